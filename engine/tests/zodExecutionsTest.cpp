// What a host sets on programs and executions: the execution class,
// parameters, localizer, run-time file system and environment; the nodes of
// method values and compound assignments.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "zodCompUnit.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"
#include "zodScriptTestUtils.h"

using namespace zod;
using namespace zod::scripttest;

namespace {

// Adds nothing to its base but a class of its own, which lets IsExactly tell whether the program
// used the class it was given.
class TMarkedExecution : public TzodProgramExecution {
    ZOD_CLASS(TMarkedExecution, TzodProgramExecution)
public:
    using TzodProgramExecution::TzodProgramExecution;
};

// Output and run-time messages with LF line ends.
std::string Lf(std::string s) {
    std::erase(s, '\r');
    return s;
}

// The two methods use different brackets, so the output shows which way a text went: square ones
// for a resource string, angle ones for a string passed to the underscore function.
class TBracketLocalizer : public TInterfacedSelfObject, public virtual IzodLocalizer {
public:
    UnicodeString LocalizeSymbol(TResourceStringSymbol* sym) override { return u"[" + sym->Value + u"]"; }
    UnicodeString LocalizeString(const UnicodeString& text) override { return u"<" + text + u">"; }
};

class TBracketLocalizerComponent : public TzodLocalizerComponent {
public:
    RefPtr<IzodLocalizer> GetLocalizer() override { return MakeRef<TBracketLocalizer>(); }
};

// Has no behaviour; the test only compares pointers to its objects.
class TTestEnvironment : public TInterfacedSelfObject, public virtual IzodEnvironment {};

class TEnvironmentExtension : public TzodLanguageExtension {
public:
    // One environment is kept for the life of the extension, so the test can check that an
    // execution received this very object.
    RefPtr<IzodEnvironment> Env = MakeRef<TTestEnvironment>();
    bool SharesSystemTable() override { return true; }
    void ProvideDefaultEnvironment(RefPtr<IzodEnvironment>& environment) override { environment = Env; }
};

// Class name of the last statement of the main block.
std::string LastStatementClass(const std::string& text) {
    // The text must compile without messages. Declarations come first in it, so the statement
    // being examined is the last one. A main block that is missing or empty gives "none", which
    // matches no expected class.
    TScript s;
    s.Compile(text);
    EXPECT_EQ(s.Messages(), "") << text;
    auto* block = As<TBlockExprBase>(s.Main()->Expr.get());
    if (!block || block->StatementCount() == 0) return "none";
    return block->Statement(block->StatementCount() - 1)->ClassName();
}

} // namespace

TEST(ZodExecutions, ExecutionClassMakesEveryExecution) {
    TScript s;
    s.Compile("PrintLn('run');");
    // The class is set on a program already compiled; it takes effect on the next
    // CreateNewExecution, and null brings the standard class back.
    s.prog->SetExecutionClass(&NewExecutionOf<TMarkedExecution>);
    RefPtr<IzodProgramExecution> exec = s.prog->CreateNewExecution();
    EXPECT_TRUE(exec->ExecutionObject()->IsExactly<TMarkedExecution>());
    exec->Execute();
    EXPECT_EQ(Lf(OutputText(exec.get())), "run\n");
    s.prog->SetExecutionClass(nullptr);
    EXPECT_TRUE(s.prog->CreateNewExecution()->ExecutionObject()->IsExactly<TzodProgramExecution>());
}

TEST(ZodExecutions, ParametersFromAVariantArray) {
    TScript s;
    s.Compile("PrintLn(ParamCount); for var i := 0 to ParamCount - 1 do PrintLn(ParamStr(i));");
    const Variant two[] = {Variant(int64_t(1)), Variant(UnicodeString(u"two"))};
    // A value that is not an array counts as a single parameter, and an empty array gives none, so
    // only the count 0 is printed.
    struct Case {
        Variant params;
        const char* expected;
    } cases[] = {
        {Variant(int64_t(5)), "1\n5\n"},
        {VarArrayOf(two), "2\n1\ntwo\n"},
        {VarArrayOf(std::span<const Variant>()), "0\n"},
    };
    for (const Case& c : cases) {
        // Parameters can be passed through the program, which returns the execution, or through an
        // execution made beforehand; both must print the same. The returned reference lives until
        // the end of the full expression, long enough for OutputText to read it.
        EXPECT_EQ(Lf(OutputText(s.prog->ExecuteParam(c.params).get())), c.expected);
        RefPtr<IzodProgramExecution> exec = s.prog->CreateNewExecution();
        exec->ExecuteParam(c.params);
        EXPECT_EQ(Lf(OutputText(exec.get())), c.expected);
    }
}

TEST(ZodExecutions, SourceListHoldsEverySource) {
    TScript s;
    // The handler has to be set before Compile, which is when the include is resolved. It supplies
    // text for this one name only.
    s.host.Config().OnInclude = [](const UnicodeString& name, UnicodeString& text) {
        if (name == u"part.inc") text = u"PrintLn('included');";
    };
    s.Compile("{$I 'part.inc'} PrintLn('main');");
    ASSERT_EQ(s.Messages(), "");
    TScriptSourceList& sources = s.prog->GetSourceList();
    ASSERT_EQ(sources.Count(), 2);
    // The main script is item 0 and the included file follows it, although the included code runs
    // first.
    EXPECT_EQ(sources.MainScript(), sources.Items(0));
    EXPECT_EQ(sources.Items(1)->Name, u"part.inc");
    EXPECT_EQ(Lf(s.Run()), "included\nmain\n");
}

TEST(ZodExecutions, LocalizerTranslatesResourceStringsAndUnderscore) {
    // Declared before the script host, which is given its address, so it is destroyed after the
    // host.
    TBracketLocalizerComponent localizer;
    TScript s;
    s.host.Config().SetLocalizer(&localizer);
    s.Compile("resourcestring R = 'abc'; PrintLn(R); PrintLn(_('xyz'));");
    ASSERT_EQ(s.Messages(), "");
    // The execution gets its localizer from the host's configuration without being told, and can
    // have it replaced later.
    RefPtr<IzodProgramExecution> exec = s.prog->CreateNewExecution();
    EXPECT_NE(exec->GetLocalizer(), nullptr);
    exec->Execute();
    EXPECT_EQ(Lf(OutputText(exec.get())), "[abc]\n<xyz>\n");
    // Without one the texts are themselves.
    exec->SetLocalizer(nullptr);
    // The same execution runs again without a new compilation, so texts are translated as the
    // script runs. The output holds only the second run's lines.
    exec->Execute();
    EXPECT_EQ(Lf(OutputText(exec.get())), "abc\nxyz\n");
}

TEST(ZodExecutions, EnvironmentComesFromTheLanguageExtension) {
    // Declared before the script so that it outlives it, and removed from the host at the end of
    // the test.
    TEnvironmentExtension ext;
    TScript s;
    s.host.AddExtension(&ext);
    s.Compile("");
    RefPtr<IzodProgramExecution> exec = s.prog->CreateNewExecution();
    EXPECT_EQ(exec->GetEnvironment(), ext.Env.get());
    // The reference is held here while the execution is given the plain pointer; setting it
    // replaces the environment the extension provided.
    auto other = MakeRef<TTestEnvironment>();
    exec->SetEnvironment(other.get());
    EXPECT_EQ(exec->GetEnvironment(), other.get());
    s.host.RemoveExtension(&ext);
}

TEST(ZodExecutions, RunTimeFileSystemValidatesNames) {
    namespace fs = std::filesystem;
    // The process number keeps test runs going on at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("zod_rtfs_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Only the folder is created, never data.txt: the check is about the path, not about whether
    // the file exists.
    const std::string inside = (folder / "data.txt").string();

    // One unit serves all the cases. Each pass attaches it to a new script host and detaches it at
    // the end, before that host is destroyed.
    TzodUnit unit;
    unit.SetUnitName(u"FilesU");
    // Gives the script direct access to the execution's name check: an accepted name is returned
    // and printed, a refused one ends the run with an error.
    unit.Functions.Add(u"Check").Param(u"name", u"String").Returns(u"String").Eval([](TProgramInfo& info) {
        info.SetResultAsString(info.Execution()->ValidateFileName(info.GetParamAsString(0)));
    });
    TzodRestrictedFileSystem restricted;
    restricted.Paths().Add(UnicodeString(folder.string()));
    TzodNoFileSystem none;
    const std::string script = "PrintLn(Check('" + inside + "')); PrintLn(Check('/etc/hostname'));";
    // Stops after the line number, and only that much of the output is compared, so the column and
    // what follows it are left open.
    const std::string refused = "Runtime Error: Unauthorized file path: \"/etc/hostname\" [line: 1";
    // Without a file system any name passes. The restricted one accepts the name inside its folder
    // and refuses the second. With TzodNoFileSystem the first call already fails, so the second is
    // never reached.
    struct Case {
        TzodCustomFileSystem* fileSystem;
        std::string expected;
    } cases[] = {
        {nullptr, inside + "\n/etc/hostname\n"},
        {&restricted, inside + "\n" + refused},
        {&none, "Runtime Error: Unauthorized file path: \"" + inside + "\" [line: 1"},
    };
    for (const Case& c : cases) {
        TScript s;
        unit.SetScript(&s.host);
        s.host.Config().RuntimeFileSystem = c.fileSystem;
        s.Compile(script);
        ASSERT_EQ(s.Messages(), "");
        std::string out = Lf(s.Run());
        EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << out;
        unit.SetScript(nullptr);
    }
    fs::remove_all(folder);
}

TEST(ZodExecutions, HostComponentIsTheDefaultUnit) {
    TScript s;
    EXPECT_EQ(s.host.GetUnitName(), u"Default");
    // The host component is itself one of the configured units, which is why a script can qualify
    // its functions with the name Default.
    EXPECT_GE(s.host.Config().Units.IndexOf(&s.host), 0);
    s.Compile("Default.PrintLn('x');");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(Lf(s.Run()), "x\n");
}

TEST(ZodExecutions, InternalErrorsNameNoFolder) {
    std::string text;
    try {
        // The expected line number is counted back from the EXPECT_EQ below with __LINE__ - 4, so
        // adding or removing a line between the two, even a comment, breaks the test. The message
        // must give the bare file name, whatever path the compiler was called with.
        ZOD_ASSERT(1 + 1 == 3);
    } catch (const EAssertionFailed& e) {
        text = e.Message().toUtf8();
    }
    EXPECT_EQ(text, "Internal error: 1 + 1 == 3 (zodExecutionsTest.cpp, line " + std::to_string(__LINE__ - 4) + ")");
}

// ---------------------------------------------------------------------------
// Nodes

TEST(ZodMethodValues, AssignmentsAndArgumentsBuildFunctionReferences) {
    TScript s;
    s.Compile(R"(
type TNotify = procedure(s: String) of object;
type TA = class
  procedure Say(s: String); virtual;
  procedure Plain(s: String);
end;
procedure TA.Say(s: String); begin PrintLn('say ' + s); end;
procedure TA.Plain(s: String); begin PrintLn('plain ' + s); end;
procedure Use(n: TNotify); begin n('use'); end;
var a := TA.Create;
var n: TNotify;
n := a.Say;
n := @a.Plain;
Use(a.Say);
var m: TNotify := n;
m('m');
)");
    ASSERT_EQ(s.Messages(), "");
    auto* block = As<TBlockExprBase>(s.Main()->Expr.get());
    ASSERT_NE(block, nullptr);
    std::vector<TProgramExpr*> statements;
    for (int32_t i = 0; i < block->StatementCount(); ++i) statements.push_back(block->Statement(i));
    ASSERT_GE(statements.size(), 5u);
    // The five statements of interest are found from the end, so whatever the declarations and the
    // creation of the object add in front does not shift them.
    size_t first = statements.size() - 5;

    // Assigning a method without calling it builds a TAssignFuncExpr around the call node. The
    // node follows the declaration, virtual for Say and static for Plain, and keeps the object as
    // its receiver.
    auto* say = As<TAssignFuncExpr>(statements[first]);
    ASSERT_NE(say, nullptr);
    ASSERT_TRUE(say->FuncExpr()->IsExactly<TMethodVirtualExpr>());
    EXPECT_EQ(say->FuncExpr()->FuncSym->Name, u"Say");
    EXPECT_NE(static_cast<TMethodExpr*>(say->FuncExpr())->ReceiverExpr, nullptr);
    auto* plain = As<TAssignFuncExpr>(statements[first + 1]);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->FuncExpr()->IsExactly<TMethodStaticExpr>());

    // The argument is a reference to the call, made into a value at the call.
    auto* use = As<TFuncExprBase>(statements[first + 2]);
    ASSERT_NE(use, nullptr);
    ASSERT_EQ(use->ArgCount(), 1);
    auto* ref = As<TFuncRefExpr>(use->Arg(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->FuncExpr->IsExactly<TMethodVirtualExpr>());

    // A value copied from another is a plain assignment.
    EXPECT_TRUE(statements[first + 3]->IsExactly<TAssignExpr>());
    // Use receives a.Say directly and leaves n alone. By then n holds a.Plain from the second
    // assignment, and m copies it, hence "plain m".
    EXPECT_EQ(Lf(s.Run()), "say use\nplain m\n");
}

// The target picks the node. Record fields get the integer or float form, even where a float field
// is given the integer 2. A plain integer variable gets the increment and decrement nodes, a
// Variant the general ones, and += on an array becomes an append.
TEST(ZodCompoundAssignments, OperandTypesPickTheirNode) {
    const std::string decls = "type TR = record x: Integer; y: Float; end; var r: TR; var i := 1; var v: Variant;"
                              "var a: array of Integer;\n";
    const std::pair<const char*, const char*> cases[] = {
        {"r.x += 2;", "TPlusAssignIntExpr"},     {"r.x -= 2;", "TMinusAssignIntExpr"},
        {"r.x *= 2;", "TMultAssignIntExpr"},     {"r.y += 2;", "TPlusAssignFloatExpr"},
        {"r.y -= 0.5;", "TMinusAssignFloatExpr"}, {"r.y *= 2.5;", "TMultAssignFloatExpr"},
        {"r.y /= 2;", "TDivideAssignExpr"},      {"i += 2;", "TIncIntVarExpr"},
        {"i -= 2;", "TDecIntVarExpr"},           {"v += 1;", "TPlusAssignExpr"},
        {"v *= 2;", "TMultAssignExpr"},          {"a += 1;", "TArrayAddExpr"},
    };
    // Each statement is compiled on its own after the shared declarations, and its text is shown
    // when the class differs.
    for (const auto& [statement, expected] : cases)
        EXPECT_EQ(LastStatementClass(decls + statement), expected) << statement;
}
