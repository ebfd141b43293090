// MIME types of file names by their extension: a few built-in web types,
// the system's table ("/etc/mime.types") for the rest, every answer kept.
#pragma once

#include <string>
#include <string_view>

#include "zodUtilsContainers.h"

namespace zod {

class TMIMETypeInfo : public TObject {
    ZOD_CLASS(TMIMETypeInfo, TObject)
public:
    explicit TMIMETypeInfo(std::string mimeType) : MIMEType(std::move(mimeType)) {}
    std::string MIMEType;
};

inline constexpr char cUnknownMIMEType[] = "application/unknown";
inline constexpr char cSystemMIMETypesFile[] = "/etc/mime.types";

// No lock of its own: a cache shared between threads needs its owner to
// serialise the calls.
class TMIMETypeCache : public TObject {
    ZOD_CLASS(TMIMETypeCache, TObject)
public:
    // systemTable: the file of "type ext1 ext2 ..." lines asked for the
    // extensions that are not in the cache yet.
    explicit TMIMETypeCache(std::string systemTable = cSystemMIMETypesFile);
    TMIMETypeCache(const TMIMETypeCache&) = delete;
    TMIMETypeCache& operator=(const TMIMETypeCache&) = delete;
    ~TMIMETypeCache() override;

    // The key is the extension with its dot exactly as written: ".PNG" is
    // not ".png" for the cache, and is asked of the system's table (which
    // ignores case) on its own. No extension is the key "".
    std::string MIMEType(const UnicodeString& fileName);
    std::string MIMEType(std::string_view fileNameUtf8) { return MIMEType(UnicodeString::fromUtf8(fileNameUtf8)); }
    std::string MIMEType(const char* fileNameUtf8) { return MIMEType(std::string_view(fileNameUtf8)); }

    // ".ext" of a file name, after its last path separator ("/" or "\").
    static UnicodeString ExtractExtension(const UnicodeString& fileName);

protected:
    // The system's type of an extension (with its dot), empty when it has
    // none. Asked once per key.
    virtual std::string SystemContentType(const UnicodeString& key);

private:
    void Add(const UnicodeString& key, std::string mimeType);

    TSimpleNameObjectHash<TMIMETypeInfo> FMap;
    std::string FSystemTable;
};

} // namespace zod
