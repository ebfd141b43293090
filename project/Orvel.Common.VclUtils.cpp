/*
 * Asks before an existing file is replaced and, once agreed, moves it to its backup name so the
 * caller can write a new one.
 */
#include "Orvel.Common.VclUtils.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

bool ConfirmOverwrite(const std::string& fileName,
                      const std::function<bool(const std::string& caption, const std::string& text)>& ask) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return true;
    std::string text = "A file with that name already exists:\r" + fileName + "\r\rBackup and overwrite existing file?";
    // Without a function to ask, the answer is No and the file stays.
    if (!ask || !ask("Overwrite file", text)) return false;
    std::filesystem::rename(fileName, ChangeFileExt(fileName, ExtBackup), ec);
    return !ec;
}

} // namespace orvel
