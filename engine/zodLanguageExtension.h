// Language extensions: hooks through which a host changes how the compiler
// reads (extra statements, unknown names, switches, the system table), and
// the aggregator that combines the extensions of one script component.
#pragma once

#include <vector>

#include "zodExprs.h"

namespace zod {

class TzodCompiler;
class TClassSymbol;

// The neutral extension: every hook does nothing or declines.
class TzodLanguageExtension : public TObject {
    ZOD_CLASS(TzodLanguageExtension, TObject)
public:
    TzodLanguageExtension() = default;

    // Creates the Variant type, adds it to the table and records it as the
    // table's Variant type.
    virtual TTypeSymbol* CreateVariantType(TSystemSymbolTable* table);
    virtual void AddSystemSymbols(TSystemSymbolTable*) {}
    // False makes every compilation build its own system table.
    virtual bool SharesSystemTable() { return false; }
    virtual RefPtr<TProgramExpr> TryReadStatement(TzodCompiler*) { return nullptr; }
    virtual RefPtr<TTypedExpr> TryReadUnknownName(TzodCompiler*) { return nullptr; }
    virtual bool TryReadSwitch(TzodCompiler*) { return false; }
    virtual TSymbol* TryFindUnknownName(TzodCompiler*, const UnicodeString&) { return nullptr; }
    virtual void SectionChanged(TzodCompiler*) {}
    virtual void ReadScriptStarted(TzodCompiler*, TSourceFile*, TScriptSourceType) {}
    virtual void ProvideDefaultEnvironment(RefPtr<IzodEnvironment>&) {}
    // The program's root class "Object".
    virtual TClassSymbol* DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString& externalName);
};

// Asks its extensions in list order. The extensions are not owned.
class TzodLanguageExtensionAggregator : public TzodLanguageExtension {
    ZOD_CLASS(TzodLanguageExtensionAggregator, TzodLanguageExtension)
public:
    void Add(TzodLanguageExtension* extension) { FList.push_back(extension); }
    void Remove(TzodLanguageExtension* extension);
    int32_t Count() const { return static_cast<int32_t>(FList.size()); }

    TTypeSymbol* CreateVariantType(TSystemSymbolTable* table) override;
    void AddSystemSymbols(TSystemSymbolTable* table) override;
    bool SharesSystemTable() override;
    RefPtr<TProgramExpr> TryReadStatement(TzodCompiler* compiler) override;
    RefPtr<TTypedExpr> TryReadUnknownName(TzodCompiler* compiler) override;
    bool TryReadSwitch(TzodCompiler* compiler) override;
    TSymbol* TryFindUnknownName(TzodCompiler* compiler, const UnicodeString& name) override;
    void SectionChanged(TzodCompiler* compiler) override;
    void ReadScriptStarted(TzodCompiler* compiler, TSourceFile* sourceFile, TScriptSourceType kind) override;
    void ProvideDefaultEnvironment(RefPtr<IzodEnvironment>& environment) override;
    TClassSymbol* DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString& externalName) override;

    // Clears the environment, then lets every extension provide it.
    void GetDefaultEnvironment(RefPtr<IzodEnvironment>& environment);

private:
    std::vector<TzodLanguageExtension*> FList;
};

} // namespace zod
