/*
 * Ties units, configuration, language extensions and the compiler together so that a host can
 * compile scripts. The constructor lists the component as a unit of its own configuration; Compile
 * and RecompileInContext take the lock, install the extensions and hand that configuration to the
 * compiler. AddUnit and RemoveUnit keep the host list of a unit component in step with the unit
 * list.
 */
#include "zodComp.h"

#include <mutex>

#include "zodCompUnit.h"

namespace zod {

RefPtr<TSymbolTable> TzodEmptyUnit::GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                                 TOperators*) {
    auto table = MakeRef<TUnitSymbolTable>(systemTable);
    for (int32_t i = 0; i < Dependencies.Count(); ++i) {
        TUnitMainSymbol* dep = unitMains ? unitMains->Find(Dependencies[i]) : nullptr;
        // A dependency without a main symbol is skipped without an error.
        if (dep) dep->ReferenceInSymbolTable(table.get(), false);
    }
    AddUnitSymbols(table.get());
    return table;
}

TDadadaVizAvador::TDadadaVizAvador()
    : TzodEmptyUnit(u"Default"), FCompiler(MakeRef<TzodCompiler>()),
      FConfig(std::make_unique<TzodConfiguration>(this)),
      FExtensions(std::make_unique<TzodLanguageExtensionAggregator>()) {
    AddUnit(this);
}

TDadadaVizAvador::~TDadadaVizAvador() = default;

void TDadadaVizAvador::AddUnitSymbols(TSymbolTable* table) {
    if (TzodResultType* resultType = FConfig->ResultType()) resultType->AddResultSymbols(table);
}

void TDadadaVizAvador::InstallExtensions() {
    // With no extension registered the compiler gets null, which replaces an aggregator installed
    // by an earlier compilation.
    FCompiler->InstallLanguageExtension(FExtensions->Count() > 0 ? FExtensions.get() : nullptr);
}

void TDadadaVizAvador::AddUnit(IzodUnit* unit) {
    RemoveUnit(unit);
    if (!unit) return;
    FConfig->Units.push_back(RefPtr<IzodUnit>::Share(unit));
    // A component unit is not counted: it leaves the list when destroyed.
    if (auto* component = dynamic_cast<TzodAbstractUnit*>(unit)) component->JoinedHost(this);
}

bool TDadadaVizAvador::RemoveUnit(IzodUnit* unit) {
    int32_t i = FConfig->Units.IndexOf(unit);
    if (i < 0) return false;
    FConfig->Units.erase(FConfig->Units.begin() + i);
    if (auto* component = dynamic_cast<TzodAbstractUnit*>(unit)) component->LeftHost(this);
    return true;
}

RefPtr<IzodProgram> TDadadaVizAvador::Compile(const UnicodeString& text, const UnicodeString& mainFileName) {
    std::lock_guard<TFixedCriticalSection> guard(FLock);
    // Repeated for each compilation, because extensions may have been added or removed since the
    // last one.
    InstallExtensions();
    return FCompiler->Compile(text, *FConfig, mainFileName);
}

void TDadadaVizAvador::RecompileInContext(IzodProgram* program, const UnicodeString& text) {
    std::lock_guard<TFixedCriticalSection> guard(FLock);
    InstallExtensions();
    FCompiler->RecompileInContext(program, text, *FConfig);
}

} // namespace zod
