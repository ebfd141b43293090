#pragma once

#include "zodVariant.h"

namespace zod {

// Reads of one cell that the data contexts with cells share: an interface
// cell is shared without the conversion's checks, a string cell copied as is.
inline RefPtr<IInterface> CellInterface(Variant& c) {
    if (c.IsUnknown()) return RefPtr<IInterface>::Share(c.AsInterfaceUnchecked());
    return c.ToInterface();
}

inline void ReadCellStringInto(Variant& c, UnicodeString& result) {
    if (c.IsString()) result = c.AsStringUnchecked();
    else result = c.ToString();
}

inline void ReadCellInterfaceInto(Variant& c, RefPtr<IInterface>& result) {
    if (c.IsUnknown()) result = RefPtr<IInterface>::Share(c.AsInterfaceUnchecked());
    else result = c.ToInterface();
}

} // namespace zod
