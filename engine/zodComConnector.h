// The script unit "COM": late-bound automation objects (ComVariant) and OLE
// variant arrays (ComVariantArray) through the engine's connector types.
//
// This platform has no COM: creating or attaching to an automation object
// raises a script error saying so, and an object can therefore never be
// called. Everything that needs no automation server works: the variant
// conversions, ComOpt, the nil-object checks and argument checks of calls,
// and the variant arrays with their bounds, indexes and enumeration.
#pragma once

#include "zodCompUnit.h"
#include "zodConnectorSymbols.h"

namespace zod {

// The text of the error of every attempt to reach an automation object.
extern const char16_t* const cComNotAvailable;

class TzodComConnector : public TzodUnit {
    ZOD_CLASS(TzodComConnector, TzodUnit)
public:
    TzodComConnector();

protected:
    // ComVariant, OleVariant and ComOpt first, the functions, then
    // ComVariantArray.
    void AddUnitSymbols(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators) override;
};

// The type ComVariantArray: a new variable holds an empty one-dimensional
// array of Variants (bounds 0 and -1).
class TComVariantArraySymbol : public TConnectorSymbol {
    ZOD_CLASS(TComVariantArraySymbol, TConnectorSymbol)
public:
    TComVariantArraySymbol(const UnicodeString& name, RefPtr<IConnectorType> connectorType, TTypeSymbol* elementType);
    TTypeSymbol* ElementType; // the engine's Variant
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;

protected:
    ~TComVariantArraySymbol() override = default;
};

} // namespace zod
