/*
 * Finds, in the constructor, the lines of each source file that hold code, and marks them in one
 * bit vector per file. The walk starts at the main program and the unit tables and descends into
 * routine bodies and structured types; WalkProgram and WalkTable call each other, and the two
 * visited sets end cycles and repeats. Every position ends in AddPosition, which fills the map
 * that GetSourceLines reads.
 */
#include "zodDebugger.h"

#include <algorithm>

#include "zodUnitSymbols.h"

namespace orvel {

using namespace zod;

TzodBreakpointableLines::TzodBreakpointableLines(IzodProgram* program) {
    if (!program) return;
    TzodMainProgram* main = program->ProgramObject();
    WalkProgram(main);
    TUnitMainSymbols& units = program->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) {
        TUnitMainSymbol* unit = units[i];
        WalkTable(unit->DeclTable.get());
        WalkTable(unit->InterfaceScope.get());
        WalkTable(unit->ImplementationScope.get());
    }
    if (main->FinalExpr) AddTree(main->FinalExpr.get());
}

const TLineBits* TzodBreakpointableLines::GetSourceLines(const UnicodeString& sourceName) const {
    auto it = sources_.find(sourceName);
    return it == sources_.end() ? nullptr : it->second.get();
}

void TzodBreakpointableLines::WalkProgram(TzodProgram* program) {
    if (!program || !visited_.insert(program).second) return;
    WalkTable(program->OwnTable.get() ? program->OwnTable.get() : program->Table());
    if (TBlockInitExpr* init = program->InitExpr.get()) {
        TScriptPos pos = init->ScriptPos();
        // An initializer without sub-expressions or without a source file marks no line.
        if (pos.SourceFile && init->GetSubExprCount() > 0) AddTree(init);
    }
    if (TProgramExpr* expr = program->Expr.get()) {
        AddPosition(expr->ScriptPos());
        AddTree(expr);
    }
}

void TzodBreakpointableLines::WalkTable(TSymbolTable* table) {
    // Tables are shared between scopes; structured types nest in tables.
    if (!table || !tablesWalked_.insert(table).second) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (auto* f = As<TFuncSymbol>(sym)) {
            if (f->Executable)
                if (auto* proc = dynamic_cast<TzodProcedure*>(f->Executable->GetSelf())) WalkProgram(proc);
        } else if (auto* st = As<TStructuredTypeSymbol>(sym)) {
            WalkTable(st->Members.get());
        }
    }
}

// Every non-block expression below expr.
void TzodBreakpointableLines::AddTree(TExprBase* expr) {
    TExprBase::EnumerateSubExprsRecursive(expr, [this](TExprBase*, TExprBase* e, bool&) {
        // A block's own position is left out; the expressions inside it are marked one by one.
        if (e && !e->Is<TBlockExprBase>()) AddPosition(e->ScriptPos());
    });
}

void TzodBreakpointableLines::AddPosition(const TScriptPos& pos) {
    TSourceFile* file = pos.SourceFile;
    if (!file) return;
    // The map is searched just when the file changes. The cached pointer stays valid as the map
    // grows, because the vector lives behind a unique_ptr.
    if (file != lastFile_) {
        auto& bits = sources_[file->Name];
        if (!bits) {
            // Three line feeds make four lines and five bits, so a 1-based line number is the
            // index.
            auto lines = std::count(file->Code.view().begin(), file->Code.view().end(), u'\n') + 1;
            bits = std::make_unique<TLineBits>(static_cast<size_t>(lines) + 1, false);
        }
        lastFile_ = file;
        lastBits_ = bits.get();
    }
    if (pos.Line >= 0 && static_cast<size_t>(pos.Line) < lastBits_->size()) (*lastBits_)[static_cast<size_t>(pos.Line)] = true;
}

} // namespace orvel
