// Style sheet packer of the output linker: one pass that reacts to
// characters and to the last character written, without parsing CSS.
#pragma once

#include "zodString.h"

namespace zod {

// State of one run. The output is never longer than the input, so one
// buffer of the input's length holds it.
struct TCSSPackContext {
    const char16_t* Source = nullptr; // the input; it ends at a character 0
    int32_t SourceLength = 0;         // units before that 0
    int32_t SourcePos = 0;
    UnicodeString Output;
    char16_t* Out = nullptr;
    int32_t OutputPos = 0;
    char16_t Last = u'}';
    int32_t Depth = 0; // parenthesis nesting
};

class TCSSPack {
public:
    // Removes comments (but not "/*!" ones) and needless white space, drops
    // redundant semicolons, shortens six-digit colours made of repeated digit
    // pairs and drops the units of zero lengths.
    void Compress(const UnicodeString& text, UnicodeString& result);
    UnicodeString Compress(const UnicodeString& text) {
        UnicodeString r;
        Compress(text, r);
        return r;
    }
};

} // namespace zod
