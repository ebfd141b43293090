// Helpers behind the environment's dialogs that need no window themselves.
#pragma once

#include <functional>
#include <string>

namespace orvel {

// Whether the caller may write fileName. True at once when it does not
// exist. Otherwise ask (caption "Overwrite file" and the question) decides:
// No answers false; Yes renames the file to its name with ".bak" and answers
// true, or false when that rename fails (the file is never overwritten
// without its backup).
bool ConfirmOverwrite(const std::string& fileName,
                      const std::function<bool(const std::string& caption, const std::string& text)>& ask);

} // namespace orvel
