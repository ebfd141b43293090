// Leaves and a program for driving operator, conversion and constant nodes
// directly.
#pragma once

#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodConstExprs.h"

namespace zodtest {

using namespace zod;

// A value of a given type that is never constant, so nodes over it are not
// folded.
class TTestValueExpr : public TTypedExpr {
    ZOD_CLASS(TTestValueExpr, TTypedExpr)
public:
    TTestValueExpr(TTypeSymbol* typ, Variant value) : TTypedExpr(typ), Value(std::move(value)) {}
    void Eval(TzodExecution*, Variant& result) override {
        ++EvalCount;
        result = Value;
    }
    Variant Value;
    int EvalCount = 0;
};

// Data of a given type in its own cells (a set variable, a record).
class TTestDataExpr : public TDataExpr {
    ZOD_CLASS(TTestDataExpr, TDataExpr)
public:
    explicit TTestDataExpr(TTypeSymbol* typ) : TDataExpr(typ) {
        Cells->Cells.resize(static_cast<size_t>(typ->Size));
        typ->InitData(Cells->Cells, 0);
    }
    RefPtr<IDataContext> GetDataPtr(TzodExecution*) override { return MakeRef<TDataContext>(Cells, 0); }
    RefPtr<TSharedData> Cells = MakeRef<TSharedData>();
};

inline RefPtr<TTypedExpr> Value(TTypeSymbol* typ, Variant v) { return MakeRef<TTestValueExpr>(typ, std::move(v)); }

// An empty compiled program and an execution to evaluate with.
struct ProgramFixture : ::testing::Test {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString());
    TzodMainProgram* P = prog->ProgramObject();
    RefPtr<IzodProgramExecution> run = prog->CreateNewExecution();
    TzodExecution* exec = run->ExecutionObject();

    TTypeSymbol* I() const { return P->TypInteger; }
    TTypeSymbol* F() const { return P->TypFloat; }
    TTypeSymbol* S() const { return P->TypString; }
    TTypeSymbol* B() const { return P->TypBoolean; }
    TTypeSymbol* V() const { return P->TypVariant; }

    // Texts of the compile messages, one per line.
    std::string Messages() {
        std::string r;
        for (int32_t i = 0; i < P->Msgs().Count(); ++i) r += P->Msgs().Msgs(i)->Text().toUtf8() + "\n";
        return r;
    }
};

} // namespace zodtest
