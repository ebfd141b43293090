// File-extension to MIME-type table of the built-in server.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace orvel {

class TMimeTable {
public:
    // The built-in web types, then what the system's table ("/etc/mime.types")
    // adds for other extensions.
    TMimeTable();
    explicit TMimeTable(const std::string& systemTable);

    // By the extension, ignoring case; "application/octet-stream" for unknown ones.
    std::string GetFileMIMEType(std::string_view fileName) const;
    // Extension with or without its dot; an extension already known keeps its type.
    void AddMimeType(std::string_view extension, std::string_view type);

private:
    void LoadSystemTable(const std::string& fileName);

    std::unordered_map<std::string, std::string> FTypes;
};

} // namespace orvel
