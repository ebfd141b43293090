// Reading received JSON by the debugger's rule: a missing member reads
// "undefined" as text, 0 as integer and false as Boolean; a member that is an
// object or array where a value is expected raises "Not a value".
#pragma once

#include <cmath>
#include <string>

#include "zodJSON.h"
#include "zodJSONConnector.h"

namespace orvel::debuggerjson {

inline zod::TzodJSONRef Root(const zod::RefPtr<zod::IBoxedJSONValue>& box) {
    return box ? zod::TzodJSONRef(box->Value()) : zod::TzodJSONRef();
}

inline std::string Text(zod::TzodJSONRef value) { return value.GetAsString().toUtf8(); }

// Numbers beyond 32 bits do not come from a browser as lines or ids; they
// are clamped rather than wrapped.
inline int32_t Integer(zod::TzodJSONRef value) {
    if (!value) return 0;
    double d = value.GetAsNumber();
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(std::llround(d));
}

} // namespace orvel::debuggerjson
