// The script unit "Symbols": a running script walks the compiled symbols of
// its own program (the root table, a unit's declarations, the members of a
// class or record, a function's parameters, a class's ancestor) through
// TSymbols cursors.
#pragma once

#include "zodClassesLibModule.h"

namespace zod {

// The host object behind a script TSymbols: a cursor over a table, or over
// one symbol (no table, Count 0).
class TSymbols : public TObject {
    ZOD_CLASS(TSymbols, TObject)
public:
    explicit TSymbols(TSymbolTable* table);
    explicit TSymbols(TSymbol* symbol);

    int32_t Index = 0;
    int32_t Count = 0;
    TSymbolTable* Table = nullptr; // not owned: the program keeps it
    TSymbol* Current = nullptr;

    void MoveTo(int32_t index);
    bool Locate(const UnicodeString& name);
};

// Values of the script enumeration TSymbolType.
enum class TSymbolType : int8_t {
    stUnknown = -1, stArray, stAlias, stClass, stConstant, stField, stFunction, stParam, stProperty, stRecord,
    stUnit, stVariable, stInterface
};
TSymbolType SymbolTypeOf(TSymbol* symbol);
// The table a path of names separated by "$" descends through.
TSymbol* FindSymbolByUid(TSymbolTable* root, const UnicodeString& uid);

class TzodSymbolsLib : public TzodUnitModule {
    ZOD_CLASS(TzodSymbolsLib, TzodUnitModule)
public:
    TzodSymbolsLib();
    TzodUnit& Unit() noexcept { return *FUnit; }

private:
    TzodUnit* FUnit;
};

} // namespace zod
