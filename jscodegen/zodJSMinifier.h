// The JavaScript minifier of packed output: drops comments and the white
// space JavaScript does not need, keeps literals intact.
#pragma once

#include "zodBase.h"
#include "zodUtilsBlockStream.h"

namespace zod {

ZOD_EXCEPTION(EJSMinError, Exception);

// Appends the minified text to output; nothing is appended when it fails.
void JSMinify(const UnicodeString& text, TWriteOnlyBlockStream& output);

} // namespace zod
