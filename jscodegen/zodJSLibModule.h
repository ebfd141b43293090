// The JavaScript language extension: asm blocks of raw JavaScript, the root
// class "JObject" of external classes, and a Variant that is any JavaScript
// value (the JS connector). Programs compiled with it are only ever turned
// into JavaScript: none of its nodes can be executed by the engine.
#pragma once

#include <memory>
#include <vector>

#include "zodCompUnit.h"
#include "zodConnectorSymbols.h"
#include "zodExprs.h"
#include "zodLanguageExtension.h"

namespace zod {

struct TzodJSBlockExprSymbols {
    int32_t Offset = 0; // 1-based position in the text where the name goes
    TSymbol* Symbol = nullptr;
    TSymbol* PrefixSymbol = nullptr; // Self of a marked class field, else nil
};

// One asm block: its JavaScript text with the marked names cut out.
class TzodJSBlockExpr : public TNoResultExpr {
    ZOD_CLASS(TzodJSBlockExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;

    void EvalNoResult(TzodExecution* exec) override;

    void AddSymbol(int32_t offset, TSymbol* symbol, TSymbol* prefix) { FSymbols.push_back({offset, symbol, prefix}); }
    int32_t SymbolsCount() const noexcept { return static_cast<int32_t>(FSymbols.size()); }
    int32_t GetOffset(int32_t i) const { return FSymbols[size_t(i)].Offset; }
    TSymbol* GetSymbol(int32_t i) const { return FSymbols[size_t(i)].Symbol; }
    TSymbol* GetPrefixSymbol(int32_t i) const { return FSymbols[size_t(i)].PrefixSymbol; }

    UnicodeString Code;

protected:
    ~TzodJSBlockExpr() override = default;

private:
    std::vector<TzodJSBlockExprSymbols> FSymbols;
};

// The JavaScript value type, named "Variant".
class TJSConnectorSymbol : public TConnectorSymbol {
    ZOD_CLASS(TJSConnectorSymbol, TConnectorSymbol)
public:
    using TConnectorSymbol::TConnectorSymbol;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool AllowsEmptyParam() const override { return false; }

protected:
    ~TJSConnectorSymbol() override = default;
};

class TzodJSLanguageExtension : public TzodLanguageExtension {
    ZOD_CLASS(TzodJSLanguageExtension, TzodLanguageExtension)
public:
    explicit TzodJSLanguageExtension(TTokenType symbolMarker = ttAT) : SymbolMarker(symbolMarker) {}

    TTypeSymbol* CreateVariantType(TSystemSymbolTable* table) override;
    void AddSystemSymbols(TSystemSymbolTable* table) override;
    bool SharesSystemTable() override { return true; }
    RefPtr<TProgramExpr> TryReadStatement(TzodCompiler* compiler) override;
    TClassSymbol* DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString& externalName) override;

    TTokenType SymbolMarker;

private:
    RefPtr<TzodJSBlockExpr> ReadAsmBlock(TzodCompiler* compiler);
};

// The component that gives a script host the extension.
class TzodJSLibModule : public TzodCustomLangageExtension {
    ZOD_CLASS(TzodJSLibModule, TzodCustomLangageExtension)
public:
    TzodJSLibModule();

    TTokenType SymbolMarker() const noexcept;
    void SetSymbolMarker(TTokenType marker);
    // Form files keep the marker only when it is not the at-sign.
    bool StoresSymbolMarker() const noexcept { return SymbolMarker() != ttAT; }
};

} // namespace zod
