// Run-time type information for scripts: type identities (TypeOf and its
// comparison), the attributes attached to classes, and descriptors of the
// published properties, fields and methods of classes, read, written and
// called by descriptor.
//
// A type identity handed to a script is only resolved back to its symbol
// through the identities the run itself handed out, and a class reference
// only through the live class symbols: a forged value gives a script error.
#pragma once

#include <cstdint>
#include <vector>

#include "zodFunctions.h"

namespace zod {

class TOperators;

// Declares TRTTITypeInfo, TRTTIRawAttribute, TRTTIRawAttributes,
// RTTIPropertyAttribute, RTTIMethodAttribute and "SameRTTITypeInfo" in the
// system table (once per system table), with the "=" operator on
// TRTTITypeInfo.
void DeclareRTTITypes(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table);
// The "=" operator of two TRTTITypeInfo values, carried out by
// "SameRTTITypeInfo" found in table; entered once per operator table.
void RegisterRTTIOperators(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators);

// The published properties, fields and methods of the classes of every unit
// of prog (implementation tables skipped when asked) and of its main table.
std::vector<TSymbol*> CollectRTTISymbols(TzodMainProgram* prog, bool skipImplementation);

// The identity a script sees for typ (0 for nil), remembered by the run so
// that it can be resolved back.
int64_t RTTITypeInfoID(TzodExecution* exec, TTypeSymbol* typ);
// The type symbol of an identity the run handed out; nil for 0. Any other
// value raises EScriptError "Invalid type information".
TTypeSymbol* RTTITypeOfID(TzodExecution* exec, int64_t id);

// Declares the library in the internal unit (called once at start-up by
// RegisterInternalFunctions).
void RegisterRTTIFunctions();

} // namespace zod
