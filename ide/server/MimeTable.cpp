/*
 * Maps a file name's extension to the content type sent with it. The constructor fills one hash
 * map, first from the built-in list and then from the system's table, and both go through
 * AddMimeType, where the first entry for an extension wins. Lookups only read the map and take no
 * lock, so types must not be added while another thread may be looking one up.
 */
#include "MimeTable.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "ServerText.h"

namespace orvel {

namespace {

// What a served web application needs, whatever the system's table says.
const std::pair<const char*, const char*> builtInTypes[] = {
    {"html", "text/html"},           {"htm", "text/html"},
    {"xhtml", "application/xhtml+xml"}, {"css", "text/css"},
    {"js", "text/javascript"},       {"mjs", "text/javascript"},
    {"json", "application/json"},    {"map", "application/json"},
    {"webapp", "application/x-web-app-manifest+json"},
    {"manifest", "text/cache-manifest"}, {"appcache", "text/cache-manifest"},
    {"txt", "text/plain"},           {"xml", "text/xml"},
    {"csv", "text/csv"},             {"svg", "image/svg+xml"},
    {"png", "image/png"},            {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},          {"gif", "image/gif"},
    {"bmp", "image/bmp"},            {"ico", "image/x-icon"},
    {"webp", "image/webp"},          {"wasm", "application/wasm"},
    {"woff", "font/woff"},           {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},             {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp3", "audio/mpeg"},           {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},            {"mp4", "video/mp4"},
    {"webm", "video/webm"},          {"pdf", "application/pdf"},
    {"zip", "application/zip"},
};

} // namespace

TMimeTable::TMimeTable() : TMimeTable("/etc/mime.types") {}

TMimeTable::TMimeTable(const std::string& systemTable) {
    // Must run before the system table is loaded: a system line "application/javascript js" then
    // leaves js at text/javascript.
    for (const auto& [ext, type] : builtInTypes) AddMimeType(ext, type);
    LoadSystemTable(systemTable);
}

void TMimeTable::AddMimeType(std::string_view extension, std::string_view type) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    if (extension.empty() || type.empty()) return;
    // Keys are stored in lower case because the lookup lowers its extension too; emplace leaves an
    // existing entry untouched.
    FTypes.emplace(LowerAscii(extension), std::string(type));
}

// A file that cannot be opened ends the loop at once, leaving just the types already added.
void TMimeTable::LoadSystemTable(const std::string& fileName) {
    // Lines of "type ext1 ext2 ..."; "#" starts a comment.
    std::ifstream in(fileName);
    std::string line;
    while (std::getline(in, line)) {
        // Without a "#", find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type, ext;
        // Blank and comment-only lines hold no type.
        if (!(words >> type)) continue;
        while (words >> ext) AddMimeType(ext, type);
    }
}

std::string TMimeTable::GetFileMIMEType(std::string_view fileName) const {
    // The directory part is cut off first, so a dot in a folder name is not taken for an
    // extension: "v1.2/readme" has none.
    std::size_t slash = fileName.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos) {
        // Only what follows the last dot counts: "a.tar.gz" looks up "gz". A name ending in a dot
        // looks up the empty string, which AddMimeType never stores.
        auto it = FTypes.find(LowerAscii(base.substr(dot + 1)));
        if (it != FTypes.end()) return it->second;
    }
    return "application/octet-stream";
}

} // namespace orvel
