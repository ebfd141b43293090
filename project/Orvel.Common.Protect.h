// Secrets kept in settings files that all users of the machine share (the
// FTP password of the preferences). A secret is sealed with a key that
// belongs to the user and to the machine: a random key in the user's own
// configuration folder, readable by that user only, combined with the
// machine's id. Only the same user on the same machine opens it again.
// Sealed texts are marked with a prefix so they can be told from plain ones.
#pragma once

#include <string>
#include <string_view>

#include "zodBase.h"

namespace orvel {

class EProtectError : public zod::Exception {
    ZOD_CLASS(EProtectError, zod::Exception)
public:
    using Exception::Exception;
};

inline constexpr std::string_view cProtectedPrefix = "protected:v1:";

// The prefix followed by Base64 of the sealed text. The user's key is
// created on first use; failing that raises EProtectError (the secret is
// never written unsealed instead).
std::string ProtectText(std::string_view plain);
// The text carries the prefix of a sealed text.
bool IsProtectedText(std::string_view text);
// Opens a sealed text; false when it is not one, or it was sealed by another
// user or on another machine, or it was altered.
bool UnprotectText(std::string_view text, std::string& plain);

// A digest of the text (in hexadecimal) that only this user can make: a
// record of the user's own decision that a file somebody else wrote cannot
// forge. purpose keeps digests made for different things apart. Raises
// EProtectError when the user's key cannot be had.
std::string UserDigest(std::string_view purpose, std::string_view text);

} // namespace orvel
