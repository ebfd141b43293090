// Class declarations: what the symbols look like after reading, where a
// script cannot show it.
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

// Gives null for an unknown name or a symbol that isn't a class. The symbol belongs to the
// script's program, so it must not be used after s is gone or compiles again.
TClassSymbol* FindClass(scripttest::TScript& s, const char16_t* name) {
    return As<TClassSymbol>(s.Main()->Table()->FindSymbol(UnicodeString(name), cvMagic));
}

// Names the external class "Base" as the root of every other external class.
class TBaseRootExtension : public TzodLanguageExtension {
public:
    // Records each name it is asked for, so the test can check the calls and their order. Base
    // must be declined, since the look-up would otherwise offer the class as its own ancestor. For
    // other classes TBase is found only if it has been declared earlier in the script.
    TClassSymbol* DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString& externalName) override {
        asked.push_back(externalName.toUtf8());
        if (externalName == UnicodeString(u"Base")) return nullptr;
        return As<TClassSymbol>(compiler->CurrentProg->Table()->FindSymbol(UnicodeString(u"TBase"), cvMagic));
    }
    std::vector<std::string> asked;
};

const char* cExternalScript = R"(
type TBase = class external 'Base'
end;
type TThing = class external
end;
)";

} // namespace

TEST(CompilerClasses, ExternalClassWithoutAncestorDerivesFromObject) {
    scripttest::TScript s;
    s.Compile(cExternalScript);
    ASSERT_EQ(s.Messages(), "");
    TClassSymbol* thing = FindClass(s, u"TThing");
    ASSERT_NE(thing, nullptr);
    EXPECT_TRUE(thing->IsExternal());
    // External classes have TypObject as their root, unlike script classes, which descend from
    // TypTObject.
    EXPECT_EQ(thing->Parent, s.Main()->TypObject);
    EXPECT_EQ(FindClass(s, u"TBase")->GetExternalName().toUtf8(), "Base");
}

TEST(CompilerClasses, ExternalAncestorHookNamesTheAncestor) {
    TBaseRootExtension ext;
    scripttest::TScript s;
    s.host.AddExtension(&ext);
    s.Compile(cExternalScript);
    // Taken out again before the checks, because a failing ASSERT leaves the function at once and
    // would skip it.
    s.host.RemoveExtension(&ext);
    ASSERT_EQ(s.Messages(), "");
    // One call for each class in declaration order. TThing gives no external name of its own, so
    // the hook is asked with the class name.
    EXPECT_EQ(ext.asked, (std::vector<std::string>{"Base", "TThing"}));
    TClassSymbol* base = FindClass(s, u"TBase");
    // A hook that declines leaves the default root.
    EXPECT_EQ(base->Parent, s.Main()->TypObject);
    EXPECT_EQ(FindClass(s, u"TThing")->Parent, base);
}

TEST(CompilerClasses, FlagsAndForwardState) {
    scripttest::TScript s;
    s.Compile(R"(
type TFwd = class;
type TFwd = class abstract
  X: Integer;
end;
type TSeal = class sealed end;
type TStat = static class end;
type TPart = partial class end;
)");
    ASSERT_EQ(s.Messages(), "");
    TClassSymbol* fwd = FindClass(s, u"TFwd");
    // The second declaration completes the forward one, so the symbol found is no longer forwarded
    // and carries the flags of the full declaration.
    EXPECT_FALSE(fwd->IsForwarded());
    EXPECT_TRUE(fwd->IsExplicitAbstract());
    EXPECT_EQ(fwd->Parent, s.Main()->TypTObject);
    EXPECT_TRUE(FindClass(s, u"TSeal")->IsSealed());
    EXPECT_TRUE(FindClass(s, u"TStat")->IsStatic());
    EXPECT_TRUE(FindClass(s, u"TPart")->IsPartial());
}
