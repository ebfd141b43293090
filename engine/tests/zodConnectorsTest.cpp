// Connector types end to end: a dictionary connector registered into the
// system table by a language extension, used from scripts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zodComp.h"
#include "zodConnectorExprs.h"
#include "zodCoreExprs.h"
#include "zodLibTestUtils.h"
#include "zodScriptObjects.h"

namespace zod {
namespace {

// ---------------------------------------------------------------------------
// The dictionary behind a TDictConnector value (an interface Variant).

class TDict : public TInterfacedSelfObject {
    ZOD_CLASS(TDict, TInterfacedSelfObject)
public:
    // Kept in insertion order, which the for-in loop and the cast to an array of keys both expose.
    // Lookup is a linear scan comparing keys with ==, whereas method names are matched with
    // FastSameText.
    std::vector<std::pair<UnicodeString, Variant>> Items;

    // A missing key gives an empty Variant instead of an error, so a script can test it with
    // VarIsEmpty.
    Variant Get(const UnicodeString& key) const {
        for (const auto& [k, v] : Items)
            if (k == key) return v;
        return Variant();
    }
    // An existing key is overwritten in place and keeps its position: after writing x, Name and x
    // again, the keys still enumerate as x, Name.
    void Set(const UnicodeString& key, const Variant& value) {
        for (auto& [k, v] : Items)
            if (k == key) {
                v = value;
                return;
            }
        Items.emplace_back(key, value);
    }
};

// Gives null for an empty cell, a plain value or an interface on some other object, and callers
// treat all of these as "no dictionary". The pointer is borrowed, so it is good only while
// something else holds the object.
TDict* DictOf(const Variant& v) { return v.IsInterface() ? dynamic_cast<TDict*>(v.AsInterfaceUnchecked()) : nullptr; }

// The dictionary of a cell, created in it when it holds none.
TDict* EnsureDict(Variant& cell) {
    // Any cell without a dictionary is overwritten, not just an empty one: a variable holding 5
    // would lose the 5 on its first member write.
    if (TDict* d = DictOf(cell)) return d;
    auto d = MakeRef<TDict>();
    cell = Variant(static_cast<IInterface*>(d.get()));
    // The local reference ends here, so the returned raw pointer relies on the reference now
    // stored in the cell.
    return d.get();
}

// Empty data stands for "no value" and becomes an empty Variant, so callers need no size check
// before taking the cell.
Variant FirstCell(const TData& data) { return data.empty() ? Variant() : data[0]; }

// ---------------------------------------------------------------------------
// Connector objects

class TDictMember : public TInterfacedSelfObject, public virtual IConnectorDataMember {
public:
    explicit TDictMember(UnicodeString name) : Name(std::move(name)) {}
    // Reading never creates a dictionary; a base without one reads as an empty Variant, the same
    // as a missing key.
    TData ReadMember(const Variant& base) override {
        TDict* d = DictOf(base);
        return {d ? d->Get(Name) : Variant()};
    }
    // The base comes by reference because the first write to a freshly declared variable has to
    // put a new dictionary into it, as in "o.x := 5" straight after the declaration.
    void WriteMember(Variant& base, const TData& data) override { EnsureDict(base)->Set(Name, FirstCell(data)); }
    UnicodeString Name;
};

// Number of entries, read by evaluating the base node itself.
class TDictLength : public TInterfacedSelfObject, public virtual IConnectorFastMember {
public:
    void EvalRead(TzodExecution* exec, TExprBase* base, Variant& result) override {
        TDict* d = DictOf(base->EvalValue(exec));
        // A base without a dictionary has length 0, matching what Count answers.
        result = int64_t(d ? d->Items.size() : 0);
    }
    // LookupMember already turns a write to Length into a compile error, so this throw only backs
    // that up at run time.
    void EvalWrite(TzodExecution*, TExprBase*, TExprBase*) override { throw EScriptError(u"Length is read-only"); }
};

// IndexRead and IndexWrite have no entry in the name table of MethodOp; they are reached through
// LookupIndex, so a script cannot call them as methods.
enum class TDictOp { Inc, Count, Nothing, Fail, Boom, ArgCount, Clear, IndexRead, IndexWrite };

class TDictCall : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
public:
    explicit TDictCall(TDictOp op) : Op(op) {}
    // These two operations change the base cell itself: Clear empties it and IndexWrite may create
    // a dictionary in it. Inc changes an argument, not the base, so it is not listed.
    bool NeedsBaseRef() override { return Op == TDictOp::Clear || Op == TDictOp::IndexWrite; }
    TData Invoke(Variant& base, TConnectorArgs& args) override {
        switch (Op) {
        case TDictOp::Inc: {
            // The step is optional: Inc(v) adds 1, while Inc(v, 10) with v = 1 gives 11.
            int64_t step = args.size() > 1 ? FirstCell(args[1]).ToInt64() : 1;
            // A reference into the argument cell, so the assignment below changes args itself.
            // That is what reaches the script variable when the argument was passed by reference;
            // the same value is also returned as the call's result.
            Variant& v = args[0][0];
            v = Variant(v.ToInt64() + step);
            return {v};
        }
        case TDictOp::Count: {
            TDict* d = DictOf(base);
            return {Variant(int64_t(d ? d->Items.size() : 0))};
        }
        case TDictOp::Nothing:
            // Data with no cells at all, which the script sees as an unassigned Variant.
            return {};
        case TDictOp::Fail:
            throw EScriptError(u"Dictionary failure");
        case TDictOp::Boom:
            // Throws the general Exception, where Fail throws EScriptError, so that the tests
            // cover both kinds of failure passing from a connector into the run-time messages.
            throw Exception(u"Host failure");
        case TDictOp::ArgCount:
            // The base is not part of args here: a call with 62 arguments answers 62. In TDictSum
            // the list does start with the base.
            return {Variant(int64_t(args.size()))};
        case TDictOp::Clear:
            // Empties the variable, not the dictionary. Another variable that shares the
            // dictionary keeps it with its entries, while Count on this one now finds none and
            // answers 0.
            base.Clear();
            return {};
        case TDictOp::IndexRead: {
            TDict* d = DictOf(base);
            // The index goes through VarToStr, so a number and its text form name the same entry,
            // and o['k'] reads what o.k reads.
            return {d ? d->Get(VarToStr(FirstCell(args[0]))) : Variant()};
        }
        case TDictOp::IndexWrite:
            // args holds the key, then the assigned value; LookupIndex binds a write only when
            // there are exactly these two.
            EnsureDict(base)->Set(VarToStr(FirstCell(args[0])), FirstCell(args[1]));
            return {};
        }
        return {};
    }
    TDictOp Op;
};

// Sum of the arguments, evaluated by the call itself.
class TDictSum : public TInterfacedSelfObject, public virtual IConnectorFastCall {
public:
    void EvalCall(const TExprBaseListExec& args, Variant& result) override {
        int64_t sum = 0;
        // Slot 0 is the base expression, so the arguments start at 1. For Sum(1, 2, 3) the loop
        // visits slots 1 to 3 and gives 6.
        for (int32_t i = 1; i < args.Count(); ++i) sum += args.GetAsInteger(i);
        result = sum;
    }
};

// The state of one running loop. Because it lives here and not in TDictEnumerator, nested loops
// over the same dictionary do not disturb each other.
class TDictCursor : public TInterfacedSelfObject {
public:
    // A counted reference, so the dictionary survives the loop even if the body clears or
    // reassigns the script variable.
    RefPtr<TDict> Dict;
    // The entry to deliver next, not the one delivered last.
    size_t Index = 0;
};

// Enumerates the keys in insertion order.
class TDictEnumerator : public TInterfacedSelfObject, public virtual IConnectorEnumerator {
public:
    RefPtr<IInterface> StartEnumeration(const Variant& base, const TConnectorArgs&) override {
        TDict* d = DictOf(base);
        // No dictionary means nothing to enumerate. NextElement also accepts this null, since its
        // dynamic_cast then yields null and it reports the end.
        if (!d) return nullptr;
        auto cursor = MakeRef<TDictCursor>();
        cursor->Dict = RefPtr<TDict>::Share(d);
        return RefPtr<IInterface>(std::move(cursor));
    }
    bool NextElement(IInterface* enumerator, TData& data) override {
        auto* cursor = dynamic_cast<TDictCursor*>(enumerator);
        // The size is read again at each step, and the position is an index, not an iterator.
        // Entries added by the loop body may therefore reallocate the vector without harm, and
        // they are visited too.
        if (!cursor || cursor->Index >= cursor->Dict->Items.size()) return false;
        data[0] = cursor->Dict->Items[cursor->Index++].first;
        return true;
    }
};

// To an array of String: the keys.
class TDictKeysCast : public TInterfacedSelfObject, public virtual IConnectorCast {
public:
    explicit TDictKeysCast(TTypeSymbol* elementType) : ElementType(elementType) {}
    void ConvertValue(const Variant& base, Variant& result) override {
        RefPtr<TScriptDynamicArray> keys = TScriptDynamicArray::CreateNewArray(ElementType);
        if (TDict* d = DictOf(base)) {
            // The length must be set before the loop, which stores each key by its index.
            keys->SetArrayLength(static_cast<int32_t>(d->Items.size()));
            for (size_t i = 0; i < d->Items.size(); ++i) keys->SetAsString(static_cast<int32_t>(i), d->Items[i].first);
        }
        // The array object is cast through IScriptDynArray first, which fixes the base whose
        // IInterface goes into the Variant.
        result = Variant(static_cast<IInterface*>(static_cast<IScriptDynArray*>(keys.get())));
    }
    // The element type as the target array declares it, handed over by LookupCast; not owned here.
    TTypeSymbol* ElementType;
};

// The compile-time side of the connector. Each lookup either returns an object bound to the
// request, which later does the work at run time, or null to refuse it, which the compiler reports
// as an error. Out parameters for types matter only when an object is returned.
class TDictConnectorType : public TInterfacedSelfObject, public virtual IConnectorType {
public:
    explicit TDictConnectorType(TSystemSymbolTable* table) : Table(table) {}

    UnicodeString DisplayName() override { return u"Dict Connector"; }
    // Without this Inc could not change a script variable. Only arguments that are variables go by
    // reference; constants and member reads still go by value.
    bool PassVarArgsByRef() override { return true; }
    // Booleans are refused, to have something to refuse.
    bool AcceptsArguments(const TConnectorParamArray& params) override {
        // Aliases are stripped before the test, so a type that merely renames Boolean is refused
        // as well.
        for (const TConnectorParam& p : params)
            if (zod::Is<TBaseBooleanSymbol>(TTypeSymbol::SafeUnAliasedType(p.ParamType))) return false;
        return true;
    }
    RefPtr<IConnectorCall> LookupMethod(const UnicodeString& name, const TConnectorParamArray&,
                                        TTypeSymbol*& resultType) override {
        // The default for all methods, Sum included; Count and ArgCount narrow it to Integer
        // below.
        resultType = Table->TypVariant;
        // Throwing puts this text into the compiler messages, while returning null leads to the
        // general "not found" message. Both ways of refusing are tested.
        if (FastSameText(name, u"Bad")) throw ECompileException(u"Method \"Bad\" is refused by the dictionary");
        if (FastSameText(name, u"Sum")) return MakeRef<TDictSum>();
        TDictOp op;
        // MethodOp sets op only when it returns true, so op must not be read before this check.
        if (!MethodOp(name, op)) return nullptr;
        if (op == TDictOp::Count || op == TDictOp::ArgCount) resultType = Table->TypInteger;
        return MakeRef<TDictCall>(op);
    }
    RefPtr<IConnectorMember> LookupMember(const UnicodeString& name, TTypeSymbol*& memberType, bool isWrite) override {
        TDictOp op;
        // Method names are kept out of the members, because the fallback below accepts any other
        // name. Without this, "PrintLn(o.Count)" would quietly read an entry called Count instead
        // of failing to compile.
        if (MethodOp(name, op) || FastSameText(name, u"Sum") || FastSameText(name, u"Bad")) return nullptr;
        if (FastSameText(name, u"Length")) {
            if (isWrite) return nullptr;
            memberType = Table->TypInteger;
            return MakeRef<TDictLength>();
        }
        // Any remaining name is a member, known or not, since entries come into being at run time.
        // A read of one never written gives an empty Variant.
        memberType = Table->TypVariant;
        return MakeRef<TDictMember>(name);
    }
    RefPtr<IConnectorCall> LookupIndex(const UnicodeString& name, const TConnectorParamArray& params,
                                       TTypeSymbol*& resultType, bool isWrite) override {
        // Only the unnamed default index exists. The assigned value counts as a parameter, so a
        // write has two and a read one; "o[1, 2] := 2" has three and is refused.
        if (!name.empty() || params.size() != (isWrite ? 2u : 1u)) return nullptr;
        resultType = Table->TypVariant;
        return MakeRef<TDictCall>(isWrite ? TDictOp::IndexWrite : TDictOp::IndexRead);
    }
    RefPtr<IConnectorEnumerator> LookupEnumerator(TTypeSymbol*& elementType) override {
        elementType = Table->TypString;
        return MakeRef<TDictEnumerator>();
    }
    // Accepts dynamic arrays whose element type is a string once aliases are stripped. An array of
    // Integer gets null, and the script's cast then fails to compile with "Invalid Operands".
    RefPtr<IConnectorCast> LookupCast(TTypeSymbol* target) override {
        auto* arr = As<TDynamicArraySymbol>(TTypeSymbol::SafeUnAliasedType(target));
        if (!arr || !zod::Is<TBaseStringSymbol>(TTypeSymbol::SafeUnAliasedType(arr->Typ))) return nullptr;
        return MakeRef<TDictKeysCast>(arr->Typ);
    }

    // Shared by LookupMethod, to bind a name, and LookupMember, to reject one. A method added to
    // this table is thus also closed as a member name; Sum and Bad are outside it and are tested
    // separately in both places.
    static bool MethodOp(const UnicodeString& name, TDictOp& op) {
        static const std::pair<const char16_t*, TDictOp> methods[] = {
            {u"Inc", TDictOp::Inc},   {u"Count", TDictOp::Count},       {u"Nothing", TDictOp::Nothing},
            {u"Fail", TDictOp::Fail}, {u"Boom", TDictOp::Boom},         {u"ArgCount", TDictOp::ArgCount},
            {u"Clear", TDictOp::Clear},
        };
        for (const auto& [n, o] : methods)
            if (FastSameText(name, n)) {
                op = o;
                return true;
            }
        return false;
    }

    // A plain pointer: the table holds the symbol, which holds this type, so an owning reference
    // back would form a cycle.
    TSystemSymbolTable* Table; // the table that holds the connector symbol
};

// "Strict" gives a variant that only takes other dictionaries; "Self"
// answers the connector itself; anything else fails.
class TDictConnectorSymbol : public TConnectorSymbol {
public:
    TDictConnectorSymbol(const UnicodeString& name, RefPtr<IConnectorType> type, bool strict = false)
        : TConnectorSymbol(name, std::move(type)), Strict(strict) {}

    RefPtr<TProgramExpr> CreateAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                          RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right) override {
        // Null makes the compiler report incompatible types. The test is for any connector symbol,
        // so a plain TDictConnector can be assigned to a strict variable, but an Integer cannot.
        if (Strict && !zod::Is<TConnectorSymbol>(TTypeSymbol::SafeUnAliasedType(right->Typ()))) return nullptr;
        return TConnectorSymbol::CreateAssignExpr(prog, pos, exec, std::move(left), std::move(right));
    }
    RefPtr<TTypeSymbol> Specialize(TSymbolTable*, const UnicodeString& qualifier) override {
        // Returning the symbol itself counts as "cannot be specialized", whereas the null at the
        // end is reported as a failed specialization.
        if (qualifier == u"Self") return RefPtr<TTypeSymbol>::Share(this);
        if (qualifier == u"Strict")
            return MakeRef<TDictConnectorSymbol>(Name + u"<Strict>", ConnectorType, true);
        return nullptr;
    }
    bool Strict;
};

class TDictExtension : public TzodLanguageExtension {
public:
    void AddSystemSymbols(TSystemSymbolTable* table) override {
        // The connector type gets the table too, because its lookups answer with the table's own
        // Variant, Integer and String types.
        table->AddNew<TDictConnectorSymbol>(u"TDictConnector", MakeRef<TDictConnectorType>(table));
    }
};

// Compiler messages, then the output and the run-time messages (LF line
// ends); a program with errors is not run.
class ZodConnectors : public ::testing::Test {
protected:
    std::string Run(const std::string& source) {
        // The program stays in prog_ after the run, so a test can examine its messages and nodes
        // until the next call replaces it.
        prog_ = host_.Compile(UnicodeString(source));
        std::string out;
        // Hints and warnings land in the text as well, so a test comparing the whole output also
        // proves that the compiler had nothing to say.
        for (int32_t i = 0; i < prog_->Msgs().Count(); ++i)
            out += prog_->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        if (!prog_->Msgs().HasErrors()) {
            RefPtr<IzodProgramExecution> exec = prog_->Execute();
            if (exec->Result()) out += exec->Result()->ToUTF8String();
            for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
                out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        }
        std::erase(out, '\r');
        return out;
    }
    // Every node of the last compiled program of class T.
    template <class T> std::vector<T*> Nodes() {
        // The pointers belong to the program in prog_ and must not be used after another Run. The
        // walk starts at the main program's expression and does not enter procedure bodies.
        std::vector<T*> found;
        TExprBase::EnumerateSubExprsRecursive(prog_->ProgramObject()->Expr.get(), [&](TExprBase*, TExprBase* e, bool&) {
            if (auto* n = As<T>(e)) found.push_back(n);
        });
        return found;
    }

    libtest::TPinnedFormatSettings pinned_;
    // Declared before host_, which is given its address, so that it is destroyed after the host.
    TDictExtension extension_;
    TDadadaVizAvador host_;
    RefPtr<IzodProgram> prog_;

    // The extension has to be added before the first Compile, or scripts would not know the name
    // TDictConnector.
    void SetUp() override { host_.AddExtension(&extension_); }
};

// A call of ArgCount with n arguments.
std::string ArgCountCall(int n) {
    std::string s = "var o: TDictConnector;\nPrintLn(o.ArgCount(";
    // The comma goes before each argument but the first: n = 3 gives "1,1,1".
    for (int i = 0; i < n; ++i) s += (i ? ",1" : "1");
    return s + "));\n";
}

// ---------------------------------------------------------------------------

TEST_F(ZodConnectors, MembersCallsAndForInFromAScript) {
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "o.x := 5;\n"
                  "var v := 1;\n"
                  "o.Inc(v);\n"
                  "PrintLn(v);\n"
                  "for var e in o do PrintLn(e);\n"),
              "2\nx\n");
    // x goes from 5 to 10 to 11. Rewriting it leaves it ahead of Name in the loop, and after Clear
    // the variable has no dictionary, so Count is 0.
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "o.x := 5;\n"
                  "o.Name := 'dict';\n"
                  "o.x := o.x * 2;\n"
                  "o.x += 1;\n"
                  "PrintLn(o.x);\n"
                  "PrintLn(o.Name + '!');\n"
                  "PrintLn(o.Count());\n"
                  "PrintLn(o.Length);\n"
                  "PrintLn(o.Sum(1, 2, 3));\n"
                  "var s: String;\n"
                  "for s in o do Print(s + ';');\n"
                  "PrintLn('');\n"
                  "o.Clear;\n"
                  "PrintLn(o.Count());\n"),
              "11\ndict!\n2\n2\n6\nx;Name;\n0\n");
}

TEST_F(ZodConnectors, DefaultIndexReadsAndWrites) {
    // The entry k goes from 3 to 4, and o.k shows that index and member access share one set of
    // keys.
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "o['k'] := 3;\n"
                  "o['k'] := o['k'] + 1;\n"
                  "PrintLn(o['k']);\n"
                  "PrintLn(o.k);\n"
                  "PrintLn(VarIsEmpty(o['none']));\n"),
              "4\n4\nTrue\n");
}

TEST_F(ZodConnectors, ByReferenceArgumentsAreWrittenBack) {
    // A variable changes; a constant and a member read go by value.
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "var v := 1;\n"
                  "o.Inc(v, 10);\n"
                  "PrintLn(v);\n"
                  "PrintLn(o.Inc(5));\n"
                  "o.n := 7;\n"
                  "PrintLn(o.Inc(o.n));\n"
                  "PrintLn(o.n);\n"),
              "11\n6\n8\n7\n");
    // The walk meets o.Inc(v, 10) first: v is passed by reference and the constant 10 by value,
    // which the checks below rely on.
    auto calls = Nodes<TConnectorCallExpr>();
    ASSERT_FALSE(calls.empty());
    TConnectorCallExpr* first = calls.front();
    ASSERT_EQ(first->ConnectorParams.size(), 2u);
    EXPECT_TRUE(first->ConnectorParams[0].ByRefArg);
    EXPECT_FALSE(first->ConnectorParams[1].ByRefArg);
    EXPECT_TRUE(first->Flags & TConnectorCallExpr::cfByRefArgs);
    EXPECT_TRUE(first->ArgsCall);
    EXPECT_EQ(first->GetConnectorCall(), static_cast<IConnectorCall*>(first->ArgsCall.get()));
    // The base plus the two arguments.
    EXPECT_EQ(first->GetSubExprCount(), 3); // base first
}

TEST_F(ZodConnectors, EmptyAnswerIsUnassigned) {
    // r starts as 1, so True can only come from the empty answer having replaced it.
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "var r: Variant := 1;\n"
                  "r := o.Nothing();\n"
                  "PrintLn(VarIsEmpty(r));\n"),
              "True\n");
}

TEST_F(ZodConnectors, BreakContinueAndExitInsideForIn) {
    // The first loop skips a, prints b and stops at c. In P the loop prints a, then exit at b
    // leaves the whole procedure, so "not reached" is missing and the main program goes on to
    // "done".
    EXPECT_EQ(Run("var o: TDictConnector;\n"
                  "o.a := 1; o.b := 2; o.c := 3;\n"
                  "for var k in o do begin\n"
                  "  if k = 'a' then continue;\n"
                  "  if k = 'c' then break;\n"
                  "  PrintLn(k);\n"
                  "end;\n"
                  "PrintLn('after');\n"
                  "procedure P(d: TDictConnector);\n"
                  "begin\n"
                  "  for var k in d do begin\n"
                  "    if k = 'b' then exit;\n"
                  "    PrintLn(k);\n"
                  "  end;\n"
                  "  PrintLn('not reached');\n"
                  "end;\n"
                  "P(o);\n"
                  "PrintLn('done');\n"),
              "b\nafter\na\ndone\n");
    auto loops = Nodes<TConnectorForInExpr>();
    ASSERT_EQ(loops.size(), 1u); // the procedure's loop is in its own program
    EXPECT_EQ(loops[0]->GetSubExprCount(), 3);
    EXPECT_EQ(loops[0]->GetSubExpr(0), loops[0]->LoopVar.get());
    EXPECT_EQ(loops[0]->GetSubExpr(1), loops[0]->InExpr.get());
}

TEST_F(ZodConnectors, SixtyTwoArgumentsBindSixtyThreeDoNot) {
    // Checks both sides of the limit: 62 arguments run and are all counted, while 63 stop at
    // compile time with the count in the message.
    EXPECT_EQ(Run(ArgCountCall(62)), "62\n");
    std::string out = Run(ArgCountCall(63));
    EXPECT_NE(out.find("Too many arguments for connector call (63)"), std::string::npos) << out;
}

TEST_F(ZodConnectors, CompileErrors) {
    struct TCase {
        const char* source;
        const char* message;
    };
    const TCase cases[] = {
        {"var o: TDictConnector; o.Bad(1);", "Method \"Bad\" is refused by the dictionary"},
        {"var o: TDictConnector; o.Missing(1);", "Method \"Missing\" not found in connector \"Dict Connector\""},
        {"var o: TDictConnector; o.Inc(True);",
         "Method \"Inc\" of connector \"Dict Connector\" does not accepts those parameters"},
        {"var o: TDictConnector; o[True] := 1;", "Connector \"Dict Connector\" does not accepts those parameters"},
        {"var o: TDictConnector; o.Length := 3;",
         "Member \"Length\" readonly or not found in connector \"TDictConnector\""},
        {"var o: TDictConnector; PrintLn(o.Count);",
         "Member \"Count\" readonly or not found in connector \"TDictConnector\""},
        {"var o: TDictConnector; o[1, 2] := 2;", "No index access in connector \"TDictConnector\""},
        {"var o: TDictConnector<Self>;", "Connector \"TDictConnector\" cannot be specialized"},
        {"var o: TDictConnector<Nope.Thing>;",
         "Connector \"TDictConnector\" specialization to \"Nope.Thing\" failed"},
        {"var o: TDictConnector<Strict>; o := 1;",
         "Incompatible types: Cannot assign \"Integer\" to \"TDictConnector<Strict>\""},
        {"type TI = array of Integer; var o: TDictConnector; var a := TI(o);", "Invalid Operands"},
    };
    for (const TCase& c : cases) {
        std::string out = Run(c.source);
        // Only part of the output is compared, since the formatted message may carry more than the
        // text itself.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.source << "\n" << out;
        EXPECT_TRUE(prog_->Msgs().HasErrors()) << c.source;
    }
    // A method the connector refuses leaves a call that does not bind.
    Run("var o: TDictConnector; var x := o.Bad(1);");
    // Nodes looks at the program compiled by the Run just above, not at one from the table.
    EXPECT_TRUE(Nodes<TConnectorCallExpr>().empty());
}

TEST_F(ZodConnectors, SpecializationAssignmentAndCast) {
    // Assigning o to p shares one dictionary, so the entry written through p appears in the keys
    // taken from o: first, second. The last lines show that a connector variable that is not
    // strict takes a plain 5.
    EXPECT_EQ(Run("type TS = array of String;\n"
                  "var o: TDictConnector;\n"
                  "var p: TDictConnector<Strict>;\n"
                  "o.first := 1;\n"
                  "p := o; // both hold the same dictionary\n"
                  "p.second := 2;\n"
                  "var keys := TS(o);\n"
                  "PrintLn(keys.Length);\n"
                  "PrintLn(keys[1]);\n"
                  "var q: TDictConnector;\n"
                  "q := 5;\n"
                  "PrintLn(q);\n"),
              "2\nsecond\n5\n");
    EXPECT_FALSE(Nodes<TConnectorCastExpr>().empty());
}

TEST_F(ZodConnectors, RunTimeFailuresArePlacedAtTheNode) {
    std::string out = Run("var o: TDictConnector;\nPrintLn('a');\n  o.Fail();\n");
    EXPECT_NE(out.find("Dictionary failure"), std::string::npos) << out;
    // The position is that of the method name, not of the base: after two spaces, o is column 3,
    // the dot 4 and Fail 5. In the second script three spaces move the name to column 6.
    EXPECT_NE(out.find("line: 3, column: 5"), std::string::npos) << out;
    out = Run("var o: TDictConnector;\nPrintLn('a');\n   o.Boom();\nPrintLn('b');\n");
    EXPECT_NE(out.find("Host failure"), std::string::npos) << out;
    EXPECT_NE(out.find("line: 3, column: 6"), std::string::npos) << out;
    // The failure ends the script, so the PrintLn after it must leave no output.
    EXPECT_EQ(out.find("b\n"), std::string::npos) << out;
}

// Counts the debugger's call notifications of connector calls.
class TCallCountingDebugger : public TInterfacedSelfObject, public virtual IDebugger {
public:
    void BeginDebug(TzodExecution*) override {}
    void StepDebug(TzodExecution*, TExprBase*) override {}
    void EndDebug(TzodExecution*) override {}
    // Adds 1 for a connector call and 0 for any other node, so calls such as PrintLn would not
    // affect the count.
    void EnterCall(TzodExecution*, TExprBase* e) override { Entered += zod::Is<TConnectorCallExpr>(e); }
    void LeaveCall(TzodExecution*, TExprBase* e) override { Left += zod::Is<TConnectorCallExpr>(e); }
    TExprBase* CurrentStepExpr() override { return nullptr; }
    void ExceptionRaised(TzodExecution*, const Variant&) override {}
    int Entered = 0;
    int Left = 0;
};

TEST_F(ZodConnectors, DebuggerSeesEveryCallAlsoAFailingOne) {
    // Run is not used because the debugger has to be attached between creating the execution and
    // starting it.
    prog_ = host_.Compile(u"var o: TDictConnector;\no.Sum(1);\no.Count();\no.Fail();\n");
    ASSERT_FALSE(prog_->Msgs().HasErrors());
    RefPtr<IzodProgramExecution> exec = prog_->CreateNewExecution();
    auto debugger = MakeRef<TCallCountingDebugger>();
    exec->SetDebugger(debugger.get());
    exec->Execute();
    EXPECT_EQ(exec->RuntimeMsgs().Count(), 1);
    EXPECT_EQ(debugger->Entered, 3);
    // The three calls cover a fast call, an ordinary one and one that throws. Equal counts show
    // that LeaveCall is also sent when the call ends in an exception.
    EXPECT_EQ(debugger->Left, 3);
}

} // namespace
} // namespace zod
