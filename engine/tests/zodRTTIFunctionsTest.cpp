/*
 * Compiles and runs small scripts, then works on the live program from the host to check that a
 * type's numeric ID resolves back to a type only in the run that handed it out. Running compiles a
 * text, starts and runs the program and leaves it open, so that a test can call script functions
 * and read or overwrite script variables; its destructor ends the program. ScriptErrorOf turns the
 * outcome of a call into text, so that an expected failure is compared like an ordinary value.
 */
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodExprsProgramInfo.h"
#include "zodInfo.h"
#include "zodLibTestUtils.h"
#include "zodRTTIFunctions.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

struct Running {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    RefPtr<IzodProgramExecution> exec;

    // Problems are recorded with EXPECT because the fatal ASSERT macros cannot be used in a
    // constructor, so a bad script is reported and construction goes on.
    explicit Running(const char* text) {
        prog = host.Compile(UnicodeString(text));
        EXPECT_EQ(prog->Msgs().Count(), 0) << Utf8(prog->Msgs().AllMessagesText());
        exec = prog->CreateNewExecution();
        EXPECT_TRUE(exec->BeginProgram());
        exec->RunProgram();
        EXPECT_EQ(exec->RuntimeMsgs().Count(), 0) << Utf8(exec->RuntimeMsgs().AllMessagesText());
    }
    ~Running() { exec->EndProgram(); }

    TProgramInfo* Info() { return exec->Info(); }
};

std::string ScriptErrorOf(IInfo* func) {
    try {
        func->Call();
    } catch (const EScriptError& e) {
        return e.Message().toUtf8();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "(no error)";
}

} // namespace

// A type identity is resolved only through the identities the run handed
// out: a value written into the record by other means is an error.
TEST(ZodRTTI, ForgedTypeInfoIsAScriptError) {
    Running r("var t := TypeOf(Exception); var blank: TRTTITypeInfo;\n"
              "function NameOfT: String; begin Result := t.Name; end;\n"
              "function NameOfBlank: String; begin Result := blank.Name; end;");
    TProgramInfo* info = r.Info();
    EXPECT_EQ(Utf8(info->GetFunc(u"NameOfT")->Call()->ValueAsString()), "Exception");
    EXPECT_EQ(Utf8(info->GetFunc(u"NameOfBlank")->Call()->ValueAsString()), "");

    int64_t real = info->GetVars(u"t")->Member(u"ID")->ValueAsInteger();
    EXPECT_NE(real, 0);
    RTTITypeOfID(r.exec->ExecutionObject(), real); // handed out: resolves
    // The candidates are an arbitrary number, a near miss of a real ID and a negative one. The
    // real ID was read before the first write, as each pass overwrites it in the script's
    // variable.
    for (int64_t forged : {int64_t(12345), real + 16, int64_t(-8)}) {
        info->GetVars(u"t")->Member(u"ID")->SetValue(Variant(forged));
        EXPECT_EQ(ScriptErrorOf(info->GetFunc(u"NameOfT").get()), "Invalid type information") << forged;
    }
}

TEST(ZodRTTI, IdentitiesBelongToTheirRun) {
    int64_t id = 0;
    {
        Running r("var t := TypeOf(TObject);");
        id = r.Info()->GetVars(u"t")->Member(u"ID")->ValueAsInteger();
        EXPECT_EQ(Utf8(RTTITypeOfID(r.exec->ExecutionObject(), id)->Name), "TObject");
    }
    // Another run of its own never handed it out.
    Running other("var u := TypeOf(Exception);");
    EXPECT_THROW(RTTITypeOfID(other.exec->ExecutionObject(), id), EScriptError);
    // Zero stands for no type and gives null, not an error.
    EXPECT_EQ(RTTITypeOfID(other.exec->ExecutionObject(), 0), nullptr);
}

TEST(ZodRTTI, RawAttributesAreKeptForTheRun) {
    // The second call answers the array the first one made.
    EXPECT_EQ(libtest::RunScript("var a := RTTIRawAttributes; PrintLn(Length(a)); a.SetLength(2);\n"
                                 "var b := RTTIRawAttributes; PrintLn(Length(b));"),
              "0\n2\n");
}
