// The script unit "zodSymbols" of the documentation templates: the compiled
// symbols of the documented program seen as script classes (TSymbol,
// TTypeSymbol, TFuncSymbol, TClassSymbol, the tables and the rest), each
// script object wrapping one symbol and each method answering the symbol's
// member of the same name, plus the page's context: Symbol, Level, FileName,
// and OverloadCount / Overloads for the routines and methods of one name
// that share a page.
//
// A script object only refers to its symbol; the documented program keeps
// the symbols alive for as long as the unit is used. The unit must go before
// the program compiled with it: the object Symbol keeps is an instance of
// that program's classes.
#pragma once

#include <cstdint>
#include <vector>

#include "zodCompUnit.h"

namespace orvel {

class TSymbolUnit : public zod::TzodUnit {
    ZOD_CLASS(TSymbolUnit, zod::TzodUnit)
public:
    // symbol: the page's symbol, nil on index pages.
    TSymbolUnit(zod::TSymbol* symbol, int32_t level);
    // The overloads of one name that share a page, the first of them the
    // page's symbol.
    TSymbolUnit(std::vector<zod::TSymbol*> overloads, int32_t level);
    ~TSymbolUnit() override;

    zod::TSymbol* PageSymbol() const noexcept { return FSymbols.empty() ? nullptr : FSymbols.front(); }
    int32_t Level() const noexcept { return FLevel; }

private:
    void Declare();
    // The script object of the page's overload at index (nil outside them);
    // the first one is made once.
    zod::RefPtr<zod::IScriptObj> SymbolObject(zod::TProgramInfo& info, int64_t index);

    std::vector<zod::TSymbol*> FSymbols; // not owned
    int32_t FLevel;
    zod::RefPtr<zod::IScriptObj> FSymbolObj;
};

} // namespace orvel
