#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodScriptObjects.h"

using namespace zod;

namespace {

struct Compiled {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    explicit Compiled(const char* text) { prog = host.Compile(UnicodeString(text)); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
};

const char* const cAttributedScript = R"(
type TTagAttribute = class(TCustomAttribute)
  Text: String;
end;
type TMarkAttribute = class(TCustomAttribute)
end;

type
  [TTag] [TMark]
  TFoo = class
  end;

[TMark]
procedure P;
begin
end;

type TBar = class
end;
[TTagAttribute.Create]
type TBaz = class
end;
)";

} // namespace

// The attributes a script writes reach the main program in declaration
// order, each bound to the symbol declared after it; the constructor call
// builds the attribute object when it is run.
TEST(ZodAttributes, AttachedInOrderToTheNextDeclaration) {
    Compiled c(cAttributedScript);
    TzodMainProgram* main = c.Main();
    ASSERT_EQ(main->Msgs().ErrorCount(), 0);
    const TzodSymbolAttributes& list = main->Attributes;
    ASSERT_EQ(list.Count(), 4);
    const char* const symbols[] = {"TFoo", "TFoo", "P", "TBaz"};
    const char* const classes[] = {"TTagAttribute", "TMarkAttribute", "TMarkAttribute", "TTagAttribute"};
    for (int32_t i = 0; i < list.Count(); ++i) {
        TzodSymbolAttribute* a = list.Items(i);
        ASSERT_NE(a->Symbol, nullptr);
        EXPECT_EQ(a->Symbol->Name.toUtf8(), symbols[i]) << i;
        ASSERT_NE(a->AttributeConstructor, nullptr);
        EXPECT_EQ(TSymbol::SafeGetCaption(a->AttributeConstructor->Typ()).toUtf8(), classes[i]) << i;
    }
    EXPECT_EQ(list.AttributesOf(list.Items(0)->Symbol).size(), 2u);
    EXPECT_TRUE(list.AttributesOf(main->Table()->FindSymbol(u"TBar", cvMagic)).empty());

    RefPtr<IzodProgramExecution> exec = c.prog->CreateNewExecution();
    ASSERT_TRUE(exec->BeginProgram());
    RefPtr<IScriptObj> obj;
    list.Items(3)->AttributeConstructor->EvalAsScriptObj(exec->ExecutionObject(), obj);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ClassSym()->Name.toUtf8(), "TTagAttribute");
    obj.reset();
    exec->EndProgram();
}

// Attributes never reach the program when the declaration after them
// cannot take them.
TEST(ZodAttributes, DanglingOnesAreNotKept) {
    Compiled c(R"(
type TMarkAttribute = class(TCustomAttribute)
end;
[TMark]
var x: Integer;
[TMark]
)");
    EXPECT_EQ(c.Main()->Attributes.Count(), 0);
    EXPECT_EQ(c.Main()->Msgs().ErrorCount(), 2);
}
