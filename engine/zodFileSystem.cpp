/*
 * Turns script file names into full system paths and opens streams on them, with three policies:
 * nothing, the whole disk, or only listed folders. FileExists and OpenFileStream are written once
 * for the whole disk and ask the virtual ValidateFileName first, so the restricted class changes
 * only that method and inherits the rest. An empty validated name means refusal throughout. The
 * configuration components at the end only create the matching file system object.
 */
#include "zodFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "zodXPlatform.h"

namespace zod {

namespace fs = std::filesystem;

namespace {

// The name as the system sees it, "\" read as "/". False for names that
// cannot be given to the system faithfully (empty, or holding a NUL).
bool systemName(const UnicodeString& name, std::string& out) {
    // The system calls take NUL-terminated text, so a name holding a NUL would be cut there and
    // another file reached than the one checked.
    if (name.empty() || name.indexOf(u'\0') >= 0) return false;
    out = name.toUtf8();
    // Working byte by byte is fine in UTF-8: bytes of multi-byte characters are 0x80 or above and
    // never equal a backslash.
    for (char& c : out)
        if (c == '\\') c = '/';
    return true;
}

// Absolute, with "." and ".." resolved by the text alone (links untouched).
bool expandName(const std::string& name, std::string& out) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    if (ec) return false;
    // For example "/a/b/../c" becomes "/a/c", even when b is a link to somewhere else.
    out = p.lexically_normal().string();
    return true;
}

bool isInside(const std::string& name, const std::string& folderWithSlash) {
    // The size must be strictly greater, so the folder itself does not count as inside.
    return name.size() > folderWithSlash.size() && name.compare(0, folderWithSlash.size(), folderWithSlash) == 0;
}

void addSlash(std::string& folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
}

// The real path of the existing part of the name, the rest appended.
bool realName(const std::string& name, std::string& out) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(name), ec);
    if (ec) return false;
    out = p.string();
    return true;
}

[[noreturn]] void raiseRefused(bool create, const UnicodeString& fileName) {
    UnicodeString msg(create ? u"Cannot create file \"" : u"Cannot open file \"");
    msg += fileName;
    msg += std::u16string_view(u"\". Access to this file is not allowed");
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
}

} // namespace

// ---------------------------------------------------------------------------

bool TzodNullFileSystem::FileExists(const UnicodeString&) { return false; }

std::unique_ptr<TStream> TzodNullFileSystem::OpenFileStream(const UnicodeString&, TzodFileOpenMode) { return nullptr; }

UnicodeString TzodNullFileSystem::ValidateFileName(const UnicodeString&) { return {}; }

// ---------------------------------------------------------------------------

bool TzodOSFileSystem::FileExists(const UnicodeString& fileName) {
    // The call is virtual: in the restricted class a file outside the allowed folders is reported
    // as not existing.
    UnicodeString full = ValidateFileName(fileName);
    if (full.empty()) return false;
    struct stat st;
    return ::stat(full.toUtf8().c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::unique_ptr<TStream> TzodOSFileSystem::OpenFileStream(const UnicodeString& fileName, TzodFileOpenMode mode) {
    UnicodeString full = ValidateFileName(fileName);
    // An empty name fails the way the system fails on it; any other refused
    // name says why.
    bool refused = full.empty() && !fileName.empty();
    switch (mode) {
    case fomRead:
        if (refused) raiseRefused(false, fileName);
        return std::make_unique<TFileStream>(full, fmOpenRead | fmShareDenyWrite);
    case fomCreate:
    case fomCreateEmpty: {
        if (refused) raiseRefused(true, fileName);
        auto stream = std::make_unique<TFileStream>(full, fmCreate);
        if (mode == fomCreateEmpty && stream->GetSize() != 0) stream->SetSize(0);
        return stream;
    }
    case fomFastSequentialRead: {
        if (refused) EOSError::RaiseLastOSError(EACCES, fileName);
        int fd = OpenFileForSequentialRead(full);
        if (fd < 0) return nullptr;
        // Until the stream is built nothing owns the descriptor, so a failing construction must
        // close it here.
        try {
            return std::make_unique<TFileHandleStream>(fd);
        } catch (...) {
            CloseFileHandle(fd);
            throw;
        }
    }
    }
    ZOD_ASSERT(!"unknown file open mode");
    return nullptr;
}

UnicodeString TzodOSFileSystem::ValidateFileName(const UnicodeString& fileName) {
    std::string name, full;
    if (!systemName(fileName, name) || !expandName(name, full)) return {};
    return UnicodeString::fromUtf8(full);
}

// ---------------------------------------------------------------------------

UnicodeString TzodRestrictedOSFileSystem::ValidateFileName(const UnicodeString& fileName) {
    std::string name;
    if (!systemName(fileName, name)) return {};
    // systemName has refused empty names, so front() has a character to read.
    const bool absolute = name.front() == '/';
    std::string firstAccepted;
    const int n = paths_.Count();
    for (int i = 0; i < n; ++i) {
        std::string folder, folderFull, full;
        if (!systemName(paths_[i], folder)) continue; // an empty line allows nothing
        addSlash(folder);
        if (!expandName(folder, folderFull)) continue;
        addSlash(folderFull);
        // With folder "/data/a/", the name "../x" expands to "/data/x" and is skipped.
        if (!expandName(absolute ? name : folder + name, full) || !isInside(full, folderFull)) continue;
        // Inside as written; now also where the links lead.
        std::string realFolder, real;
        // The folder is resolved too, since it may itself be reached through a link; comparing a
        // resolved file with an unresolved folder would refuse valid names.
        if (!realName(folderFull, realFolder) || !realName(full, real)) continue;
        addSlash(realFolder);
        if (!isInside(real, realFolder)) continue;
        // A folder that holds the file wins; else the first that accepts the name.
        struct stat st;
        // With folders "/data/a" and "/data/b" and "x" present only in b, the result is
        // "/data/b/x"; present in neither, it is "/data/a/x". The path is returned as written, not
        // with its links resolved.
        if (::stat(full.c_str(), &st) == 0) return UnicodeString::fromUtf8(full);
        if (firstAccepted.empty()) firstAccepted = full;
    }
    // Still empty when no folder accepted the name, which callers read as refusal.
    return UnicodeString::fromUtf8(firstAccepted);
}

// ---------------------------------------------------------------------------

TFileHandleStream::~TFileHandleStream() { CloseFileHandle(handle_); }

RefPtr<IzodFileSystem> TzodNoFileSystem::AllocateFileSystem() { return MakeRef<TzodNullFileSystem>(); }

RefPtr<IzodFileSystem> TzodRestrictedFileSystem::AllocateFileSystem() {
    return MakeRef<TzodRestrictedOSFileSystem>(paths_);
}

} // namespace zod
