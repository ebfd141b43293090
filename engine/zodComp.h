// The component through which a host compiles scripts.
#pragma once

#include <memory>

#include "zodCompiler.h"
#include "zodComponent.h"
#include "zodLanguageExtension.h"

namespace zod {

// A unit component whose symbols a descendant adds: used by every program
// without a uses clause.
class TzodEmptyUnit : public TzodComponent, public virtual IzodUnit {
    ZOD_CLASS(TzodEmptyUnit, TzodComponent)
public:
    explicit TzodEmptyUnit(const UnicodeString& unitName) : FUnitName(unitName) {}

    // Components live as long as their owner decides: not counted.
    int32_t _AddRef() noexcept override { return -1; }
    int32_t _Release() noexcept override { return -1; }

    TStringList Dependencies;

    // IzodUnit
    UnicodeString GetUnitName() override { return FUnitName; }
    // A new table under the system table, with the dependencies referenced.
    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                      TOperators* operators) override;
    TStrings& GetDependencies() override { return Dependencies; }
    TzodUnitFlags GetUnitFlags() override { return ufImplicitUse; }
    UnicodeString GetDeprecatedMessage() override { return {}; }

protected:
    virtual void AddUnitSymbols(TSymbolTable* table) = 0;

private:
    UnicodeString FUnitName;
};

// Compiles scripts. Itself the unit "Default", holding the output functions
// of the configured result type.
class TDadadaVizAvador : public TzodEmptyUnit {
    ZOD_CLASS(TDadadaVizAvador, TzodEmptyUnit)
public:
    TDadadaVizAvador();
    ~TDadadaVizAvador() override;

    // Serialised: one compilation at a time per component.
    RefPtr<IzodProgram> Compile(const UnicodeString& text, const UnicodeString& mainFileName = {});
    void RecompileInContext(IzodProgram* program, const UnicodeString& text);
    // Does not take the lock: only sets the compiler's abort flag.
    void AbortCompilation() { FCompiler->AbortCompilation(); }

    TzodConfiguration& Config() { return *FConfig; }
    void SetConfig(const TzodConfiguration& config) { FConfig->Assign(config); }
    TzodCompiler& Compiler() { return *FCompiler; }
    UnicodeString Version() const { return u"2.3"; }

    // A unit is listed once: adding it again moves it to the end.
    void AddUnit(IzodUnit* unit);
    bool RemoveUnit(IzodUnit* unit);

    // Extensions are not owned; they must outlive their registration.
    void AddExtension(TzodLanguageExtension* extension) { FExtensions->Add(extension); }
    void RemoveExtension(TzodLanguageExtension* extension) { FExtensions->Remove(extension); }

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

protected:
    void AddUnitSymbols(TSymbolTable* table) override;

private:
    void InstallExtensions();

    RefPtr<TzodCompiler> FCompiler;
    std::unique_ptr<TzodConfiguration> FConfig;
    std::unique_ptr<TzodLanguageExtensionAggregator> FExtensions;
    TFixedCriticalSection FLock;
};

} // namespace zod
