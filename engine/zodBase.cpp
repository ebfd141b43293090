#include "zodBase.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace zod {

void EOSError::RaiseLastOSError(int errorCode, const UnicodeString& context) {
    if (errorCode < 0) errorCode = errno;
    std::string text = "System Error.  Code: " + std::to_string(errorCode) + ".\n" + std::strerror(errorCode);
    UnicodeString msg(text);
    if (!context.empty()) msg += UnicodeString(u"\n") + context;
    throw EOSError(msg, errorCode);
}

void CheckStringLength(int64_t length) {
    if (length <= cMaxStringLength) return;
    throw EStringLengthError(UnicodeString("String length " + std::to_string(length) + " exceeds the limit of " +
                                           std::to_string(cMaxStringLength)));
}

// The text reaches scripts' error messages: it names the source file, not
// the folder the engine was built in.
void AssertionFailure(const char* expr, const char* file, int line) {
    const char* name = std::strrchr(file, '/');
    name = name ? name + 1 : file;
    std::string text = std::string("Internal error: ") + expr + " (" + name + ", line " + std::to_string(line) + ")";
    throw EAssertionFailed(UnicodeString(text));
}

} // namespace zod
