// Array and set types, array constants, element nodes and the dynamic-array
// pseudo-method nodes (most behaviour is covered by the arrays_* scripts).
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"

using namespace zod;

namespace {

// Compiles a script on construction and keeps the program for the tests to inspect and run. host
// is declared before prog so that the program is released first, while its host still exists.
struct ArrayScript {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;

    explicit ArrayScript(const char* text) { prog = host.Compile(UnicodeString(text)); }
    // Gives one line per compile message and an empty string for a clean compile, which is why
    // tests assert on it before they touch symbols or run the program.
    std::string Messages() {
        std::string r;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return r;
    }
    // Executes the program anew on each call and returns its output followed by the run-time
    // messages. PrintLn ends its lines with \r\n but the messages added here end with \n, so
    // expected strings mix the two.
    std::string Run() {
        auto exec = prog->Execute();
        std::string out = exec->Result() ? exec->Result()->ToUTF8String() : std::string();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return out;
    }
    // Looks a type up at cvPrivate visibility. A missing name or a symbol that isn't a type gives
    // null, which the callers check before using the result; IsType also guards the static_cast.
    TTypeSymbol* Type(const char16_t* name) {
        TSymbol* s = prog->Table()->FindSymbol(UnicodeString(name), cvPrivate);
        return s && s->IsType() ? static_cast<TTypeSymbol*>(s) : nullptr;
    }
    // Walks the whole expression tree of the main program and collects the nodes As<T> accepts.
    // The pointers are borrowed from that tree and are valid only as long as prog is.
    template <class T> std::vector<T*> Nodes() {
        std::vector<T*> found;
        TExprBase::EnumerateSubExprsRecursive(prog->ProgramObject()->Expr.get(), [&](TExprBase*, TExprBase* e, bool&) {
            if (auto* t = As<T>(e)) found.push_back(t);
        });
        return found;
    }
};

} // namespace

TEST(ArrayTypes, DimensionsNestFromTheFirstOutwards) {
    ArrayScript s("type T = array [1..3, 0..1] of Integer;");
    ASSERT_EQ(s.Messages(), "");
    auto* outer = As<TStaticArraySymbol>(s.Type(u"T"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->ElementCount, 3);
    // Size counts the innermost Integers, so 3 elements of 2 each give 6, while ElementCount stays
    // at the 3 of the first dimension.
    EXPECT_EQ(outer->Size, 6);
    auto* inner = As<TStaticArraySymbol>(outer->Typ);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->LowBound, 0);
    EXPECT_EQ(inner->ElementCount, 2);
    EXPECT_EQ(outer->Caption().toUtf8(), "array [1..3] of array [0..1] of Integer");
}

TEST(ArrayTypes, TypeNameBoundsAndBadBounds) {
    ArrayScript s("type B = array [Boolean] of String;\n"
                  "type R = array [5..1] of Integer;\n"
                  "var v := 1;\n"
                  "type D = array [0..v] of Integer;\n"
                  "type S = array of const;");
    // The columns tell which bound is blamed: 17 is the 5 that starts the reversed range, 20 is
    // the v after "0..". The script goes on compiling after both errors, so the types can still be
    // inspected.
    EXPECT_EQ(s.Messages(), "Syntax Error: Lower bound is greater than upper bound [line: 2, column: 17]\n"
                            "Syntax Error: Bound isn't a constant expression [line: 4, column: 20]\n");
    auto* b = As<TStaticArraySymbol>(s.Type(u"B"));
    ASSERT_NE(b, nullptr);
    // An ordinal type name stands for its whole range, so Boolean gives the bounds 0 and 1.
    EXPECT_EQ(b->LowBound, 0);
    EXPECT_EQ(b->HighBound, 1);
    auto* r = As<TStaticArraySymbol>(s.Type(u"R"));
    ASSERT_NE(r, nullptr);
    // Plain arithmetic on 5..1 would give 1 - 5 + 1 = -3 elements. The refused type still exists
    // with a count of 1, so later code never meets a negative size.
    EXPECT_EQ(r->ElementCount, 1);
    // A bad bound downgrades the declaration to a dynamic array.
    EXPECT_TRUE(s.Type(u"D") && s.Type(u"D")->IsExactly<TDynamicArraySymbol>());
    EXPECT_TRUE(s.Type(u"S") && s.Type(u"S")->Is<TOpenArraySymbol>());
}

TEST(ArrayTypes, HugeStaticArraysAreRefused) {
    // Each dimension fits in 32 bits, but their product is about 4 * 10^18, so the check has to
    // look at the total and not at the single bounds.
    ArrayScript s("type T = array [0..2000000000, 0..2000000000] of Integer;");
    EXPECT_NE(s.Messages().find("Array too large"), std::string::npos) << s.Messages();
}

TEST(ArrayConstants, RangesAreBounded) {
    // A range in an array constant is expanded into its items, here 1025 of them, which is why its
    // length is capped. Column 14 below is the upper bound 2000.
    EXPECT_EQ(ArrayScript("var a := [1..1025];\nPrintLn(a.Length);").Run(), "1025\r\n");
    ArrayScript tooLarge("var a := [1..2000];");
    EXPECT_EQ(tooLarge.Messages(), "Syntax Error: Range is too large [line: 1, column: 14]\n");
}

TEST(ArrayNodes, NestedConcatenationsStayFlat) {
    ArrayScript s("var a, b, c: array of Integer;\nvar d := a + b + c + [1];\nPrintLn(d.Length);");
    ASSERT_EQ(s.Messages(), "");
    auto concats = s.Nodes<TArrayConcatExpr>();
    // Left-associative parsing would give three nested nodes, ((a + b) + c) + [1]. One node with
    // four arguments shows that they were merged. Since a, b and c are empty, the result has only
    // the element 1.
    ASSERT_EQ(concats.size(), 1u);
    EXPECT_EQ(concats[0]->ArgCount(), 4);
    EXPECT_EQ(s.Run(), "1\r\n");
}

TEST(ArrayNodes, ElementAssignmentNodes) {
    ArrayScript s("var a: array of Integer := [1];\nvar s := 'ab';\na[0] := 2;\ns[1] := 'x';\nPrintLn(a[0]);\nPrintLn(s);");
    ASSERT_EQ(s.Messages(), "");
    // The target picks the node class: a dynamic array element and a character of a string
    // variable are set by different nodes. Array indexes start at 0 and string indexes at 1, so
    // s[1] := 'x' turns 'ab' into 'xb'.
    EXPECT_EQ(s.Nodes<TDynamicArraySetVarExpr>().size(), 1u);
    EXPECT_EQ(s.Nodes<TVarStringArraySetExpr>().size(), 1u);
    EXPECT_EQ(s.Run(), "2\r\nxb\r\n");
}

TEST(DynamicArrays, EachRunStartsFromAnEmptyArray) {
    // A global dynamic array starts from the program's default value: a run
    // that fills it must not leave its elements in the next run (or in the
    // default constant the code generator writes).
    ArrayScript s("var a: array of Integer; var m: array of String;\n"
                  "a.Add(3); m.Add('x', 'y');  PrintLn(a.Length); PrintLn(m.Length);");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "1\r\n2\r\n");
    // The same compiled program is run again. Elements left in the default value would show here
    // as 2 and 4.
    EXPECT_EQ(s.Run(), "1\r\n2\r\n");
    EXPECT_EQ(s.Run(), "1\r\n2\r\n");
}

TEST(DynamicArrays, LocalArraysStartEmptyOnEachCall) {
    // P is called twice within one run, so a local array that kept its element from the first call
    // would print 2 the second time.
    ArrayScript s("procedure P; var a: array of Integer; begin a.Add(1); PrintLn(a.Length); end;\n"
                  "P; P;");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "1\r\n1\r\n");
}
