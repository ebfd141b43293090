// Record member nodes built directly over a record laid out on the data
// stack: what scripts cannot reach (immutable records, resetting data, the
// folding of constant members, re-evaluated anonymous record values).
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"

using namespace zod;

namespace {

// Yields a fixed value and counts its evaluations; never constant.
class TCountingValueExpr : public TTypedExpr {
    ZOD_CLASS(TCountingValueExpr, TTypedExpr)
public:
    TCountingValueExpr(TTypeSymbol* typ, int* counter) : TTypedExpr(typ), Counter(counter) {}
    // The counter is raised before it is returned, so the first evaluation yields 1 and the second
    // 2; the value itself tells how often the node ran.
    void Eval(TzodExecution*, Variant& result) override { result = Variant(int64_t(++*Counter)); }
    int* Counter;
};

// Builds a record type TR by hand and evaluates member nodes on it directly, without any script
// naming the record. The record variable is not entered in the program's symbol table; it only
// borrows the stack address of the compiled array buf.
class RecordNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four cells of the main frame that the hand-made record variable
        // overlays.
        prog = host.Compile(u"var buf: array[0..3] of Integer;");
        ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText();
        P = prog->ProgramObject();
        exec = prog->BeginNewExecution();
        X = exec->ExecutionObject();

        rec = MakeRef<TRecordSymbol>(u"TR", nullptr);
        // The order of the three fields matters: InitDataResetsToAFreshValue writes an integer, a
        // string and a float straight into cells 0, 1 and 2.
        fieldA = AddField(u"A", P->TypInteger);
        fieldS = AddField(u"S", P->TypString);
        fieldF = AddField(u"F", P->TypFloat);
        auto* buf = As<TDataSymbol>(P->Table()->FindLocal(u"buf"));
        ASSERT_TRUE(buf);
        recVar = MakeRef<TDataSymbol>(u"r", rec.get());
        // From here the record and buf share cells. The record has to fit into the four cells of
        // buf, so a larger record needs a longer array in the script.
        recVar->StackAddress = buf->StackAddress;
    }
    void TearDown() override {
        // A failed ASSERT in SetUp returns before exec is set, and TearDown still runs, hence the
        // null test. A program that has already stopped is not ended again.
        if (exec && (exec->GetProgramState() == psRunning || exec->GetProgramState() == psStopRequested))
            exec->EndProgram();
    }

    TFieldSymbol* AddField(const char16_t* name, TTypeSymbol* typ) {
        auto f = MakeRef<TFieldSymbol>(name, typ, cvPublic);
        // The plain pointer is taken before detach, which empties the RefPtr and hands the field
        // over to the record. It stays usable as long as rec lives.
        TFieldSymbol* raw = f.get();
        rec->AddField(f.detach());
        return raw;
    }
    RefPtr<TVarExpr> Var() { return MakeRef<TVarExpr>(P, recVar.get()); }
    // The offset counts from the start of the record, not from the start of the stack.
    Variant& Cell(int32_t offset) { return X->Stack.Cell(recVar->StackAddress + offset); }

    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    TzodMainProgram* P = nullptr;
    RefPtr<IzodProgramExecution> exec;
    TzodExecution* X = nullptr;
    RefPtr<TRecordSymbol> rec;
    RefPtr<TDataSymbol> recVar;
    TFieldSymbol* fieldA = nullptr;
    TFieldSymbol* fieldS = nullptr;
    TFieldSymbol* fieldF = nullptr;
};

TEST_F(RecordNodeTest, MembersReadAndWriteTheirOwnCells) {
    // Both the in-place and the context-based node address the same cells.
    RefPtr<TRecordExpr> nodes[] = {MakeRef<TRecordVarExpr>(NullScriptPos, Var(), fieldS),
                                   MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldS)};
    for (auto& s : nodes) {
        SCOPED_TRACE(s->ClassName());
        s->AssignValueAsString(X, u"text");
        // The cell is read past the node, so a write and a read that agree on a wrong address
        // would not pass.
        EXPECT_EQ(Cell(fieldS->Offset).ToString(), u"text");
        UnicodeString out;
        s->EvalAsString(X, out);
        EXPECT_EQ(out, u"text");
        // Index 0 of the data pointer is the member's own cell, not the first cell of the record.
        EXPECT_EQ(s->GetDataPtr(X)->GetAsString(0), u"text");
    }
    auto f = MakeRef<TRecordVarExpr>(NullScriptPos, Var(), fieldF);
    Cell(fieldF->Offset) = Variant(int64_t(3));
    EXPECT_DOUBLE_EQ(f->EvalAsFloat(X), 3.0); // an integer cell reads as float
    auto a = MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldA);
    a->AssignExpr(X, TConstExpr::CreateIntegerValue(P, 42).get());
    EXPECT_EQ(Cell(fieldA->Offset).ToInt64(), 42);
    EXPECT_EQ(a->EvalAsInteger(X), 42);
    EXPECT_TRUE(Cell(fieldS->Offset).IsString()); // neighbours untouched
}

TEST_F(RecordNodeTest, InitDataResetsToAFreshValue) {
    TData fresh(size_t(rec->Size));
    rec->InitData(fresh, 0);
    // Every field is given a changed value first, so that the reset has something to undo in each
    // cell.
    Cell(0) = Variant(int64_t(7));
    Cell(1) = Variant(UnicodeString(u"changed"));
    Cell(2) = Variant(1.5);
    auto init = MakeRef<TInitDataExpr>(P, NullScriptPos, Var());
    init->EvalNoResult(X);
    for (int32_t i = 0; i < rec->Size; ++i) {
        EXPECT_TRUE(SameVariant(Cell(i), fresh[size_t(i)])) << "cell " << i;
        // The variant type is compared too, so an equal value stored under another type does not
        // count as reset.
        EXPECT_EQ(Cell(i).VarType(), fresh[size_t(i)].VarType()) << "cell " << i;
    }
}

TEST_F(RecordNodeTest, ImmutableRecordMembersAreNotWritable) {
    auto m = MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldA);
    EXPECT_TRUE(m->IsWritable());
    // The same node changes its answer, so the flag is looked up on the record type at each call
    // and not stored when the node is built.
    rec->SetIsImmutable(true);
    EXPECT_FALSE(m->IsWritable());
    // The flag is cleared again so that the next refusal can come only from the constant base.
    rec->SetIsImmutable(false);
    // A member of a constant is never writable either.
    auto c = MakeRef<TRecordExpr>(NullScriptPos, TConstExpr::Create(rec.get()), fieldA);
    EXPECT_FALSE(c->IsWritable());
}

TEST_F(RecordNodeTest, SameDataExprNeedsClassFieldAndBase) {
    auto a1 = MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldA);
    auto a2 = MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldA);
    auto s = MakeRef<TRecordExpr>(NullScriptPos, Var(), fieldS);
    auto av = MakeRef<TRecordVarExpr>(NullScriptPos, Var(), fieldA);
    // Each node has its own variable node as base, so the bases are compared by what they denote
    // and not by address. The last pair below differs in the node class alone.
    EXPECT_TRUE(a1->SameDataExpr(a2.get()));
    EXPECT_FALSE(a1->SameDataExpr(s.get()));
    EXPECT_FALSE(a1->SameDataExpr(av.get()));
}

TEST_F(RecordNodeTest, MemberOfAConstantFoldsToAConstant) {
    TData data(size_t(rec->Size));
    rec->InitData(data, 0);
    data[size_t(fieldA->Offset)] = Variant(int64_t(9));
    auto node = MakeRef<TRecordExpr>(NullScriptPos, TConstExpr::CreateFromData(rec.get(), data, 0), fieldA);
    EXPECT_TRUE(node->IsConstant());
    RefPtr<TProgramExpr> folded = node->Optimize(P, X);
    // The fold goes past the record: the result is a plain integer constant holding the 9 from
    // cell A.
    ASSERT_TRUE(folded->Is<TConstIntExpr>());
    EXPECT_EQ(folded->EvalAsInteger(X), 9);
}

TEST_F(RecordNodeTest, AnonymousRecordValueIsBuiltOnEveryAccess) {
    int counter = 0;
    auto anon = MakeRef<TRecordSymbol>(UnicodeString(), nullptr);
    auto counted = MakeRef<TFieldSymbol>(u"N", P->TypInteger, cvPublished);
    // The temporary reference ends with this statement, so the field has to hold one of its own.
    counted->DefaultValueExpr.Share(MakeRef<TCountingValueExpr>(P->TypInteger, &counter).get());
    TFieldSymbol* n = counted.get();
    anon->AddField(counted.detach());
    auto withDefault = MakeRef<TFieldSymbol>(u"K", P->TypString, cvPublished);
    withDefault->DefaultValue = TData{Variant(UnicodeString(u"k"))};
    TFieldSymbol* k = withDefault.get();
    anon->AddField(withDefault.detach());
    ASSERT_TRUE(anon->IsDynamic());

    // Temporary cells are reserved in the frame; the program's frame is
    // already sized, so make room for them on the stack here.
    int32_t before = P->DataSize();
    auto value = MakeRef<TDynamicRecordExpr>(P, anon.get(), NullScriptPos);
    EXPECT_EQ(P->DataSize(), before + anon->Size);
    // Only N counts as a subexpression; the default of K is ready data with nothing to evaluate.
    EXPECT_EQ(value->GetSubExprCount(), 1);
    if (X->Stack.Data->Count() < value->TempAddr + anon->Size) X->Stack.Data->Cells.resize(size_t(value->TempAddr + anon->Size));

    auto member = MakeRef<TRecordExpr>(NullScriptPos, value, n);
    // Both reads go through one node and still give 1 and then 2, since each access builds the
    // record anew and evaluates the default of N again.
    EXPECT_EQ(member->EvalAsInteger(X), 1);
    EXPECT_EQ(member->EvalAsInteger(X), 2);
    EXPECT_EQ(counter, 2);
    // A write would go into a temporary that the next access rebuilds.
    EXPECT_FALSE(member->IsWritable());
    auto kMember = MakeRef<TRecordExpr>(NullScriptPos, value, k);
    UnicodeString out;
    kMember->EvalAsString(X, out);
    EXPECT_EQ(out, u"k");
}

} // namespace
