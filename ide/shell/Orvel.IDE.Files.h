// File helpers of the shell: existence tests that never raise, folders made
// with their parents, and XML files read whole.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace orvel {

// A regular file (false on any error).
bool FileExists(const std::string& fileName);
// Made with all parents; whether the folder is there afterwards.
bool ForceDirectories(const std::string& folder);
// The file read (byte-order mark decides) and parsed completely; false for
// a missing, unreadable or malformed file.
bool TryLoadXmlDocument(const std::string& fileName, pugi::xml_document& document);

} // namespace orvel
