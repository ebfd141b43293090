/*
 * Answers the MIME type of a file name from a map keyed by extension. A miss reads the system
 * table line by line, and its answer, including the fallback for an unknown extension, goes into
 * the map so that the file is not read again for that key.
 */
#include "zodWebServerHelpers.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace zod {

TMIMETypeCache::TMIMETypeCache(std::string systemTable) : FSystemTable(std::move(systemTable)) {
    Add(u".txt", "text/plain");
    Add(u".htm", "text/html");
    Add(u".html", "text/html");
    Add(u".js", "text/javascript");
    Add(u".css", "text/css");
    Add(u".png", "image/png");
    Add(u".jpg", "image/jpeg");
    Add(u".gif", "image/gif");
}

TMIMETypeCache::~TMIMETypeCache() { FMap.Clean(); }

void TMIMETypeCache::Add(const UnicodeString& key, std::string mimeType) {
    // The map owns its infos (freed by Clean).
    auto info = std::make_unique<TMIMETypeInfo>(std::move(mimeType));
    FMap.AddObject(key, info.get());
    // Given up only after AddObject returns, so an exception there still frees the info.
    info.release();
}

UnicodeString TMIMETypeCache::ExtractExtension(const UnicodeString& fileName) {
    // Scans from the end: "a.tar.gz" gives ".gz", and "conf.d/readme" gives nothing because the
    // separator is met before the dot.
    for (int32_t i = fileName.length(); i-- > 0;) {
        char16_t c = fileName[i];
        if (c == u'.') return fileName.substr(i);
        if (c == u'/' || c == u'\\') break;
    }
    return UnicodeString();
}

std::string TMIMETypeCache::MIMEType(const UnicodeString& fileName) {
    UnicodeString key = ExtractExtension(fileName);
    if (TMIMETypeInfo* info = FMap.Objects(key)) return info->MIMEType;
    std::string type = SystemContentType(key);
    if (type.empty()) type = cUnknownMIMEType;
    Add(key, type);
    return type;
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameExtension(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

} // namespace

std::string TMIMETypeCache::SystemContentType(const UnicodeString& key) {
    if (key.length() < 2) return {};
    std::string ext = key.substr(1).toUtf8();
    std::ifstream in(FSystemTable);
    std::string line;
    while (std::getline(in, line)) {
        // Without a "#", find returns npos; min turns it into the line's size, so erase removes
        // nothing instead of throwing.
        line.erase(std::min(line.find('#'), line.size()));
        std::istringstream words(line);
        std::string type, word;
        if (!(words >> type)) continue;
        while (words >> word)
            if (SameExtension(word, ext)) return type;
    }
    return {};
}

} // namespace zod
