// The JavaScript minifier of packed output: drops comments and the white
// space JavaScript does not need, keeps literals intact.
#pragma once

#include <vector>

#include "zodBase.h"
#include "zodUtilsBlockStream.h"

namespace zod {

ZOD_EXCEPTION(EJSMinError, Exception);

// Appends the minified text to output; nothing is appended when it fails.
void JSMinify(const UnicodeString& text, TWriteOnlyBlockStream& output);
// The minified text; origins gets, for every character of it, the offset in
// text of the character it comes from (-1 for one the minifier added).
UnicodeString JSMinify(const UnicodeString& text, std::vector<int32_t>& origins);

} // namespace zod
