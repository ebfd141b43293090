/*
 * Splits and compares path names, searches folders and loads or saves text files. The plain name
 * functions work on text alone and take either slash as a separator, while the containment, link
 * and name-resolving functions also ask the file system. Each folder search first turns its path
 * to forward slashes, then recurses over listings from one shared helper, so all agree on order
 * and on not entering linked folders. Results are built by joining strings, so a folder handed to
 * the recursive helpers must be empty or end in a slash.
 */
#include "Orvel.Common.FileUtils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "zodUtils.h"
#include "zodXPlatform.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Index just past the last separator, 0 without one. For "a/b/" it is 4, the whole length, so the
// name part is empty.
std::size_t nameStart(std::string_view path) {
    std::size_t i = path.find_last_of("/\\");
    return i == std::string_view::npos ? 0 : i + 1;
}

// Position of the extension's dot within path, npos when the name has none.
std::size_t extensionDot(std::string_view path) {
    std::size_t start = nameStart(path);
    std::size_t dot = path.find_last_of('.');
    // A dot that starts the name does not count, so ".profile" has no extension. In "a.b/c" the
    // last dot is at 1 and the name starts at 4, so a folder's dot is refused too.
    if (dot == std::string_view::npos || dot <= start) return std::string_view::npos;
    return dot;
}

bool hasAnyExt(std::string_view name, std::initializer_list<const char*> exts) {
    for (const char* e : exts)
        if (HasFileExt(name, e)) return true;
    return false;
}

bool matchesMask(const std::string& name, const std::string& mask) {
    return zod::MatchesMask(zod::UnicodeString(name), zod::UnicodeString(mask));
}

struct TEntry {
    std::string name;
    bool folder;
};

// The entries of a folder in name order; "." and ".." never appear. Links to
// folders are listed as files would be, but not as folders, so searches
// cannot loop.
std::vector<TEntry> listFolder(const std::string& folder) {
    std::vector<TEntry> out;
    std::error_code ec;
    // An empty folder lists the current directory. Because errors go to ec, a missing folder gives
    // an empty list instead of an exception.
    fs::directory_iterator it(folder.empty() ? "." : folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        bool link = it->is_symlink(sec);
        // The link test comes first because is_directory follows links and would report a linked
        // folder as a real one.
        bool dir = !link && it->is_directory(sec);
        bool file = it->is_regular_file(sec); // follows links
        if (!dir && !file) continue;
        out.push_back({it->path().filename().string(), dir});
    }
    // The file system promises no order. Sorting makes results repeatable, and FindFile depends on
    // it when it takes the first match.
    std::sort(out.begin(), out.end(), [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
    return out;
}

// Walks depth first in a single pass over the sorted names, so a subfolder's files land between
// its siblings: "a.txt", "b/x.txt", "c.txt".
void scanFolder(const std::string& folder, const std::string& mask, std::vector<std::string>& list, bool recursive,
                const TFolderCallback& callback, bool skipDotFolders) {
    if (callback) {
        bool skip = false;
        // Called for the starting folder too, before anything in it is listed. Setting skip leaves
        // out the folder and its whole subtree.
        callback(folder, skip);
        if (skip) return;
    }
    for (const TEntry& e : listFolder(folder)) {
        if (e.folder) {
            if (!recursive) continue;
            if (skipDotFolders && !e.name.empty() && e.name[0] == '.') continue;
            // The flag goes down as false, so it concerns only dot folders directly in the
            // starting folder.
            scanFolder(folder + e.name + "/", mask, list, true, callback, false);
        } else if (matchesMask(e.name, mask)) {
            list.push_back(folder + e.name);
        }
    }
}

// Masks form the outer loop, so matches are grouped by mask, and a file that fits two masks is
// added twice. With "*.txt" and "a*", a folder holding a.txt and b.txt gives a.txt, b.txt, a.txt.
// A folder's own files come before those of its subfolders.
void searchByMasks(std::vector<std::string>& list, const std::string& folder, const std::vector<std::string>& masks,
                   bool recursive, bool skipDotFolders) {
    std::vector<TEntry> entries = listFolder(folder);
    for (const std::string& mask : masks) {
        std::string maskExt = ExtractFileExt(mask);
        // "*.*" has a wildcard in its extension and is left to the mask match alone; for "*.htm"
        // the file's extension must also equal ".htm".
        bool plainExt = maskExt.find_first_of("*?[") == std::string::npos;
        for (const TEntry& e : entries) {
            if (e.folder || !matchesMask(e.name, mask)) continue;
            if (plainExt && !SameFileName(ExtractFileExt(e.name), maskExt)) continue;
            list.push_back(folder + e.name);
        }
    }
    if (!recursive) return;
    for (const TEntry& e : entries) {
        if (!e.folder) continue;
        if (skipDotFolders && e.name[0] == '.') continue;
        // Below the starting folder dot folders are skipped whatever the caller passed; the
        // caller's flag decides only about those directly in it.
        searchByMasks(list, folder + e.name + "/", masks, true, true);
    }
}

// folder and relative grow by the same part at each level, so a match can be reported either way.
// depthLeft counts the levels still to list, this one included, and 0 means no limit.
void enumerate(const std::string& folder, const std::string& relative, const std::string& mask, TEnumerateKind kind,
               bool fullPaths, bool recursive, int depthLeft, bool skipDotFolders, std::vector<std::string>& out) {
    for (const TEntry& e : listFolder(folder)) {
        // A skipped dot folder is neither reported nor entered.
        if (e.folder && skipDotFolders && e.name[0] == '.') continue;
        bool wanted = (kind == TEnumerateKind::Folders) == e.folder;
        // A matching folder is listed ahead of its contents. One that does not match is still
        // entered below, since the mask applies to names, not to the walk.
        if (wanted && matchesMask(e.name, mask)) out.push_back(fullPaths ? folder + e.name : relative + e.name);
        if (e.folder && recursive && depthLeft != 1) {
            // A limit of 2 passes 1 to the subfolders, where the test above stops the descent.
            // Without a limit 0 is passed on, so it never turns into 1.
            enumerate(folder + e.name + "/", relative + e.name + "/", mask, kind, fullPaths, true,
                      depthLeft > 1 ? depthLeft - 1 : 0, skipDotFolders, out);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Names

std::string LowerCaseAscii(std::string_view text) {
    // Only A to Z change, so the bytes of other characters and the length stay as they were.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    // Settles texts that differ at most in ASCII case without building two UnicodeStrings. The
    // size test also keeps std::equal from reading past b. A mismatch here is not final, because
    // other letters may still match in the full comparison.
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
            return lower(x) == lower(y);
        }))
        return true;
    return zod::FastSameText(zod::UnicodeString(a).view(), zod::UnicodeString(b).view());
}

std::string ExtractFileNameEx(std::string_view path) { return std::string(path.substr(nameStart(path))); }

std::string ExtractFileExt(std::string_view path) {
    std::size_t dot = extensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

bool HasFileExt(std::string_view path, std::string_view ext) { return SameFileName(ExtractFileExt(path), ext); }

// ext is appended as given and must bring its own dot: "a/b.txt" with ".old" gives "a/b.old". An
// empty ext removes the extension, and a name without one simply gains ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::size_t dot = extensionDot(path);
    std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
    out += ext;
    return out;
}

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, nameStart(path))); }

std::string NormalizePathSeparators(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    // An empty path stays empty, since a lone "/" would turn the current directory into the root.
    if (!out.empty() && !isSeparator(out.back())) out += '/';
    return out;
}

// Stops at one character so that "/" remains the root; "a//" loses both slashes.
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    while (out.size() > 1 && isSeparator(out.back())) out.pop_back();
    return out;
}

bool IsImageFile(std::string_view fileName) { return hasAnyExt(fileName, {".jpg", ".jpeg", ".png", ".gif", ".bmp"}); }

bool IsMediaFile(std::string_view fileName) {
    return IsImageFile(fileName) || hasAnyExt(fileName, {".mp3", ".vob", ".ogg", ".mp4", ".mpg", ".mpeg", ".avi"});
}

bool IsWebFile(std::string_view fileName) { return hasAnyExt(fileName, {ExtHtm, ExtHtml, ExtCss, ExtJs}); }

std::string ExtractItemName(std::string_view path) {
    std::string name = ExtractFileNameEx(path);
    // Web files keep their extension as part of the item name. Others lose the last one only, so
    // "unit.a.pas" becomes "unit.a".
    return IsWebFile(name) ? name : ChangeFileExt(name, "");
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    // weakly_canonical resolves links and ".." as far as the path exists and accepts a missing
    // rest, so a file not yet created can be tested.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) continue; // the trailing "/" of a folder
        // Comparing whole parts keeps "/data/ab" out of "/data/a", which a text prefix test would
        // let in. The folder itself counts as inside.
        if (pi == p.end() || *pi != *fi) return false;
        ++pi;
    }
    return true;
}

// Returns the topmost symbolic link on the way from folder down to path, or an empty string. The
// folder itself is not tested.
std::string FindLinkBelow(const std::string& folder, const std::string& path) {
    // Normalized as text only: resolving the path on disk would replace the very links this looks
    // for.
    fs::path base = fs::path(folder).lexically_normal();
    fs::path rel = fs::path(path).lexically_normal().lexically_relative(base);
    fs::path at = base;
    std::error_code ec;
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        at /= part;
        if (fs::is_symlink(fs::symlink_status(at, ec))) return at.string();
        // Nothing can exist below a missing part, so the walk ends here.
        if (!fs::exists(fs::symlink_status(at, ec))) break;
    }
    return {};
}

std::string ResolveFileName(std::string_view path) {
    std::string normal = NormalizePathSeparators(path);
    std::error_code ec;
    // A name that exists as written is returned without listing any folder.
    if (normal.empty() || fs::exists(normal, ec)) return normal;

    // Walk from the root, taking each part as it is when it exists and else
    // the first entry that matches it ignoring case.
    fs::path p(normal);
    fs::path found = p.root_path();
    for (const fs::path& part : p.relative_path()) {
        fs::path exact = found / part;
        // "." and ".." never appear in a directory listing, so they are taken over without a
        // search.
        if (part == "." || part == ".." || fs::exists(exact, ec)) {
            found = exact;
            continue;
        }
        std::string wanted = part.string();
        bool hit = false;
        for (fs::directory_iterator it(found.empty() ? "." : found, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (SameFileName(name, wanted)) {
                found /= name;
                hit = true;
                break;
            }
        }
        // One part without a match gives back the whole name as asked for, with forward slashes,
        // rather than a half-resolved path.
        if (!hit) return normal;
    }
    return found.string();
}

// ---------------------------------------------------------------------------
// Folder search

void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list, bool recursive,
               const TFolderCallback& callback, bool skipDotFolders) {
    // Matches are appended; list is not cleared. An empty folder stays empty, so the names come
    // out relative to the current directory.
    scanFolder(IncludeTrailingPathDelimiter(NormalizePathSeparators(folder)), mask, list, recursive, callback,
               skipDotFolders);
}

bool FindFile(const std::string& folder, const std::string& mask, std::string& fileName, bool recursive,
              bool skipDotFolders) {
    // Cleared first, so a false result leaves no earlier name behind.
    fileName.clear();
    if (folder.empty()) return false;
    std::vector<std::string> list;
    // The search runs to its end before the first match in scan order is taken, so the cost
    // depends on the tree, not on where the match lies.
    FindFiles(folder, mask, list, recursive, {}, skipDotFolders);
    if (list.empty()) return false;
    fileName = list.front();
    return true;
}

bool LocateFile(const std::string& folder, const std::string& mask, bool recursive, bool skipDotFolders,
                std::string& fileName) {
    return FindFile(folder, mask, fileName, recursive, skipDotFolders);
}

void FindFilesByMasks(std::vector<std::string>& list, const std::string& folder, const std::string& masks,
                      bool recursive, bool skipDotFolders) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Without a further ";" end becomes the size and start the size plus 1, which ends the loop.
    // Empty pieces are dropped: "*.pas;;*.inc" gives two masks.
    while (start <= masks.size()) {
        std::size_t end = masks.find(';', start);
        if (end == std::string::npos) end = masks.size();
        if (end > start) pieces.push_back(masks.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty()) return;
    searchByMasks(list, IncludeTrailingPathDelimiter(NormalizePathSeparators(folder)), pieces, recursive,
                  skipDotFolders);
}

std::vector<std::string> EnumerateFiles(const std::string& pathMask, TEnumerateKind kind, bool fullPaths,
                                        bool recursive, int maxDepth, bool skipDotFolders) {
    std::string normal = NormalizePathSeparators(pathMask);
    std::string folder = ExtractFilePath(normal);
    std::string mask = ExtractFileNameEx(normal);
    if (mask.empty()) mask = "*";
    std::vector<std::string> out;
    // A negative maxDepth becomes 0, which means no limit.
    enumerate(folder, "", mask, kind, fullPaths, recursive, std::max(maxDepth, 0), skipDotFolders, out);
    return out;
}

// ---------------------------------------------------------------------------
// Text files

std::string DecodeText(const void* bytes, std::size_t count) {
    return zod::BytesToTextLenient(static_cast<const uint8_t*>(bytes), count).toUtf8();
}

bool TryLoadTextFile(const std::string& fileName, std::string& text) {
    text.clear();
    std::error_code ec;
    // Only an empty name or a file not found gives false. Whatever LoadBytesFromFile raises for an
    // existing file passes to the caller, with text already emptied.
    if (fileName.empty() || !fs::exists(fileName, ec)) return false;
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    text = DecodeText(bytes.data(), bytes.size());
    return true;
}

std::string LoadTextFile(const std::string& fileName) {
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    return DecodeText(bytes.data(), bytes.size());
}

void SaveTextFile(const std::string& fileName, std::string_view text) {
    // The bytes go out as given; no byte order mark or line end conversion is added here.
    zod::SaveBytesToFile(zod::UnicodeString(fileName), text.data(), text.size());
}

} // namespace orvel
