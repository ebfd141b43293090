/*
 * Wraps file system and XML loading so that the failures handled here come back as false.
 */
#include "Orvel.IDE.Files.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "zodBase.h"

namespace orvel {

bool FileExists(const std::string& fileName) {
    std::error_code ec;
    return std::filesystem::is_regular_file(fileName, ec);
}

bool ForceDirectories(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories answers false for a folder that already exists, so the disk is asked
    // instead.
    return std::filesystem::is_directory(folder, ec);
}

bool TryLoadXmlDocument(const std::string& fileName, pugi::xml_document& document) {
    std::string text;
    try {
        if (!TryLoadTextFile(fileName, text)) return false;
    } catch (const zod::Exception&) {
        // A zod exception while reading counts as an unreadable file.
        return false;
    }
    return static_cast<bool>(ParseXml(document, text));
}

} // namespace orvel
