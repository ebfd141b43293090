/*
 * Supplies default answers for language extensions and an aggregator that presents a list of them
 * to the compiler as one. Its calls walk the list in order and follow one of three patterns.
 * Lookups and readers stop at the first extension that answers, notifications reach each one, and
 * the shared-table question needs unanimous consent. List order therefore decides which extension
 * wins when several could answer.
 */
#include "zodLanguageExtension.h"

#include <algorithm>

#include "zodCompiler.h"

namespace zod {

TTypeSymbol* TzodLanguageExtension::CreateVariantType(TSystemSymbolTable* table) {
    // The table records the new symbol in TypVariant as well, so the type can be reached without a
    // lookup by name.
    auto* v = table->AddNew<TBaseVariantSymbol>(u"Variant");
    table->TypVariant = v;
    return v;
}

TClassSymbol* TzodLanguageExtension::DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString&) {
    // Null while no program is being compiled, as TypObject belongs to the program.
    return compiler->CurrentProg ? compiler->CurrentProg->TypObject : nullptr;
}

void TzodLanguageExtensionAggregator::Remove(TzodLanguageExtension* extension) {
    // Drops the first match only; an extension that isn't listed is ignored.
    auto it = std::find(FList.begin(), FList.end(), extension);
    if (it != FList.end()) FList.erase(it);
}

TTypeSymbol* TzodLanguageExtensionAggregator::CreateVariantType(TSystemSymbolTable* table) {
    // The inherited default creates a type, so an extension that keeps it ends the search here.
    for (auto* e : FList)
        if (TTypeSymbol* r = e->CreateVariantType(table)) return r;
    return nullptr;
}

void TzodLanguageExtensionAggregator::AddSystemSymbols(TSystemSymbolTable* table) {
    for (auto* e : FList) e->AddSystemSymbols(table);
}

bool TzodLanguageExtensionAggregator::SharesSystemTable() {
    // One refusal settles it; an empty list gives true.
    for (auto* e : FList)
        if (!e->SharesSystemTable()) return false;
    return true;
}

RefPtr<TProgramExpr> TzodLanguageExtensionAggregator::TryReadStatement(TzodCompiler* compiler) {
    for (auto* e : FList)
        if (RefPtr<TProgramExpr> r = e->TryReadStatement(compiler)) return r;
    return nullptr;
}

RefPtr<TTypedExpr> TzodLanguageExtensionAggregator::TryReadUnknownName(TzodCompiler* compiler) {
    for (auto* e : FList)
        if (RefPtr<TTypedExpr> r = e->TryReadUnknownName(compiler)) return r;
    return nullptr;
}

bool TzodLanguageExtensionAggregator::TryReadSwitch(TzodCompiler* compiler) {
    for (auto* e : FList)
        if (e->TryReadSwitch(compiler)) return true;
    return false;
}

TSymbol* TzodLanguageExtensionAggregator::TryFindUnknownName(TzodCompiler* compiler, const UnicodeString& name) {
    for (auto* e : FList)
        if (TSymbol* r = e->TryFindUnknownName(compiler, name)) return r;
    return nullptr;
}

void TzodLanguageExtensionAggregator::SectionChanged(TzodCompiler* compiler) {
    for (auto* e : FList) e->SectionChanged(compiler);
}

void TzodLanguageExtensionAggregator::ReadScriptStarted(TzodCompiler* compiler, TSourceFile* sourceFile,
                                                        TScriptSourceType kind) {
    for (auto* e : FList) e->ReadScriptStarted(compiler, sourceFile, kind);
}

void TzodLanguageExtensionAggregator::ProvideDefaultEnvironment(RefPtr<IzodEnvironment>& environment) {
    // The same reference passes through the whole list, so a later extension sees, and may
    // replace, what an earlier one set.
    for (auto* e : FList) e->ProvideDefaultEnvironment(environment);
}

TClassSymbol* TzodLanguageExtensionAggregator::DefaultExternalAncestor(TzodCompiler* compiler,
                                                                      const UnicodeString& externalName) {
    for (auto* e : FList)
        if (TClassSymbol* r = e->DefaultExternalAncestor(compiler, externalName)) return r;
    return nullptr;
}

void TzodLanguageExtensionAggregator::GetDefaultEnvironment(RefPtr<IzodEnvironment>& environment) {
    // Cleared first so that no extension mistakes the caller's old environment for one already
    // provided.
    environment.reset();
    ProvideDefaultEnvironment(environment);
}

} // namespace zod
