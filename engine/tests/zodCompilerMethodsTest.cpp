// Methods: what their declarations and implementations leave in the symbol
// dictionary and the context map, and the attributes the directives set.
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::TScript;

// Returns null both when the class is missing and when it has no method of that name, so callers
// assert on the result before reading from it.
TMethodSymbol* MethodOf(TScript& s, const char16_t* cls, const char16_t* name) {
    auto* c = As<TClassSymbol>(s.Main()->OwnTable->FindLocal(cls));
    // FindLocal is asked of the class's own member table. For TB it therefore yields the method
    // declared in TB, not the one inherited from TA.
    return c ? As<TMethodSymbol>(c->Members->FindLocal(name)) : nullptr;
}

TEST(CompilerMethods, DictionaryAndContextMapFollowMethods) {
    TScript s;
    // Both structures are requested before compiling; the checks below read them from the finished
    // program.
    s.host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary, coContextMap);
    s.Compile("type TFoo = class\n"
              "  function Get(a: Integer): Integer; virtual;\n"
              "  procedure Inline; begin PrintLn(1); end;\n"
              "end;\n"
              "function TFoo.Get(a: Integer): Integer;\n"
              "begin\n"
              "  Result := a;\n"
              "end;\n"
              "PrintLn(TFoo.Create.Get(2));");
    ASSERT_EQ(s.Messages(), "");
    TzodSymbolDictionary* dict = s.prog->SymbolDictionary();
    ASSERT_NE(dict, nullptr);
    TMethodSymbol* get = MethodOf(s, u"TFoo", u"Get");
    ASSERT_NE(get, nullptr);
    // The same method symbol is looked up under two usages, so declaration and body must have been
    // recorded against one symbol and not against two.
    TSymbolPosition* decl = dict->FindSymbolUsage(get, suDeclaration);
    TSymbolPosition* impl = dict->FindSymbolUsage(get, suImplementation);
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(decl->ScriptPos.Line, 2);
    EXPECT_EQ(impl->ScriptPos.Line, 5);
    // The position is that of the method name and not of the class before it: "function " takes 9
    // columns and "TFoo." five more, so Get starts at column 15.
    EXPECT_EQ(impl->ScriptPos.Col, 15);
    // The repeated parameter is the declared one: the signature read for
    // the comparison leaves nothing behind.
    TSymbolPositionList* a = dict->FindSymbolPosList(get->GetParam(0));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->Count(), 3);
    // Every context the methods opened is closed again.
    TzodSourceContextMap* map = s.prog->SourceContextMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Current(), nullptr);
    std::vector<TzodSourceContext*> found;
    map->EnumerateContextsOfSymbol(get, [&](TzodSourceContext* c) { found.push_back(c); });
    ASSERT_FALSE(found.empty());
    for (TzodSourceContext* c : found) EXPECT_EQ(c->EndPos.Line, 8);
    found.clear();
    map->EnumerateContextsOfSymbol(MethodOf(s, u"TFoo", u"Inline"), [&](TzodSourceContext* c) { found.push_back(c); });
    ASSERT_FALSE(found.empty());
    // Inline has its body within the class, so its contexts end on its own line.
    for (TzodSourceContext* c : found) EXPECT_EQ(c->EndPos.Line, 3);
    // The class's declaration context belongs to the class.
    TSymbol* foo = s.prog->Table()->FindSymbol(u"TFoo", cvMagic);
    found.clear();
    map->EnumerateContextsOfSymbol(foo, [&](TzodSourceContext* c) { found.push_back(c); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Token, ttTYPE);
    EXPECT_EQ(found[0]->StartPos.Line, 1);
    EXPECT_EQ(found[0]->EndPos.Line, 4);
}

TEST(CompilerMethods, DirectivesSetAttributesAndVirtualSlots) {
    TScript s;
    s.Compile("type TA = class\n"
              "  procedure V; virtual; empty;\n"
              "  procedure W; virtual; abstract;\n"
              "  class function S: Integer; static; begin Result := 1; end;\n"
              "  constructor Make; default; empty;\n"
              "end;\n"
              "type TB = class(TA)\n"
              "  procedure V; override; final; empty;\n"
              "  procedure W; override; empty;\n"
              "  procedure X; virtual; empty;\n"
              "end;\n"
              "var b := TB.Create;");
    ASSERT_EQ(s.Messages(), "");
    TMethodSymbol* av = MethodOf(s, u"TA", u"V");
    TMethodSymbol* aw = MethodOf(s, u"TA", u"W");
    TMethodSymbol* bv = MethodOf(s, u"TB", u"V");
    TMethodSymbol* bw = MethodOf(s, u"TB", u"W");
    TMethodSymbol* bx = MethodOf(s, u"TB", u"X");
    // The pointers are dereferenced from here on, so a missing method has to stop the test first.
    ASSERT_TRUE(av && aw && bv && bw && bx);
    EXPECT_TRUE(aw->IsAbstract());
    EXPECT_TRUE(bv->IsOverride() && bv->IsFinal());
    EXPECT_EQ(bv->ParentMeth, av);
    // An override reuses the slot of the method it replaces, which is what lets a call through TA
    // reach the TB version.
    EXPECT_EQ(bv->VMTIndex, av->VMTIndex);
    EXPECT_EQ(bw->VMTIndex, aw->VMTIndex);
    // A new virtual method takes the slot after the ancestor's table.
    auto* tb = As<TClassSymbol>(s.Main()->OwnTable->FindLocal(u"TB"));
    auto* ta = As<TClassSymbol>(s.Main()->OwnTable->FindLocal(u"TA"));
    ASSERT_TRUE(ta && tb);
    // Slots count from zero, so the number of slots in TA is also the index of the first free one.
    EXPECT_EQ(bx->VMTIndex, ta->VMTCount());
    EXPECT_TRUE(ta->IsAbstract());
    // TA is abstract because of W. TB overrides W with an empty body, so nothing abstract is left
    // in it.
    EXPECT_FALSE(tb->IsAbstract());
    TMethodSymbol* st = MethodOf(s, u"TA", u"S");
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->IsStatic());
    // A static class method is called without an instance or class reference, so it has no Self
    // symbol.
    EXPECT_EQ(st->SelfSym, nullptr);
    EXPECT_TRUE(MethodOf(s, u"TA", u"Make")->IsDefault());
}

} // namespace
