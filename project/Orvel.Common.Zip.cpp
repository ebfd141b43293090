/*
 * Edits a zip archive as a list of entries in memory and changes the file on disk only in Save.
 * The public operations work on the list that Load reads from FileName. An entry with a Source is
 * a disk file that Save will add; one with an empty Source stays as the archive holds it. Adding
 * and freshening take files from Match and name them through EntryName, so they meet the same
 * entries only under the same BaseDirectory and StoreOptions. Save deletes what the list lacks,
 * adds what has a Source and then clears the Sources.
 */
#include "Orvel.Common.Zip.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "zodUtils.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

bool MatchesMask(const std::string& name, const std::string& mask) {
    // An empty mask matches nothing. "*.*" is turned into "*" so that names without a dot, such as
    // "README", match too.
    if (mask.empty()) return false;
    std::string m = mask == "*.*" ? "*" : mask;
    return zod::StrMatches(zod::UnicodeString(name), zod::UnicodeString(m));
}

std::string ZipErrorText(zip_error_t* error) { return zip_error_strerror(error); }

} // namespace

void TZipArchive::Load() {
    // The list is read once per FileName, so pending edits survive repeated calls. Changing
    // FileName makes the next call drop the list, unsaved edits included.
    if (FLoaded && FLoadedName == FileName) return;
    FEntries.clear();
    FLoaded = true;
    FLoadedName = FileName;
    if (FileName.empty() || !fs::exists(FileName)) return;
    int err = 0;
    zip_t* z = zip_open(FileName.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string text = ZipErrorText(&e);
        zip_error_fini(&e);
        throw EZipError("Cannot open the archive \"" + FileName + "\": " + text);
    }
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) FEntries.push_back({name, {}});
    zip_discard(z);
}

std::string TZipArchive::EntryName(const std::string& file) const {
    fs::path p = fs::path(file).lexically_normal();
    if (!BaseDirectory.empty()) {
        fs::path base = fs::path(BaseDirectory).lexically_normal();
        fs::path rel = p.lexically_relative(base);
        // With BaseDirectory "/work", "/work/src/a.txt" becomes "src/a.txt", or "a.txt" with
        // soStripPath. A relative path starting with ".." lies outside the base and falls through
        // to the naming below.
        if (!rel.empty() && *rel.begin() != "..") return (StoreOptions & soStripPath) ? rel.filename().string() : rel.generic_string();
    }
    if (StoreOptions & soStripPath) return p.filename().string();
    // Dropping the root keeps entry names relative: "/other/b.txt" is stored as "other/b.txt".
    std::string s = p.relative_path().generic_string();
    return s;
}

std::vector<std::string> TZipArchive::Match(const std::string& fileMask, const std::string& exclusionMask) const {
    std::string folder = ExtractFilePath(fileMask);
    std::string mask = ExtractFileNameEx(fileMask);
    // A mask without a folder searches BaseDirectory, or the current directory when that is empty
    // too.
    if (folder.empty()) folder = BaseDirectory.empty() ? std::string("./") : BaseDirectory;
    std::vector<std::string> files;
    std::error_code ec;
    fs::path archive = FileName.empty() ? fs::path() : fs::weakly_canonical(FileName, ec);
    auto consider = [&](const fs::directory_entry& e) {
        if (!e.is_regular_file()) return;
        std::string full = e.path().lexically_normal().string();
        std::string name = e.path().filename().string();
        if (!MatchesMask(name, mask)) return;
        if (!exclusionMask.empty() && (MatchesMask(full, exclusionMask) || MatchesMask(name, exclusionMask) ||
                                       fs::weakly_canonical(e.path(), ec) == fs::weakly_canonical(exclusionMask, ec)))
            return;
        // The archive never stores itself.
        if (!archive.empty() && fs::weakly_canonical(e.path(), ec) == archive) return;
        files.push_back(full);
    };
    if (!fs::is_directory(folder)) throw EZipError("The folder \"" + folder + "\" does not exist");
    if (StoreOptions & soRecurse) {
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            consider(*it);
    } else {
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) consider(e);
    }
    // Directory iteration has no defined order; sorting makes the entry order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

void TZipArchive::AddFiles(const std::string& fileMask, const std::string& exclusionMask) {
    Load();
    for (const std::string& file : Match(fileMask, exclusionMask)) {
        std::string name = EntryName(file);
        // Entry names are unique in the list. A name already there keeps its position and takes
        // the new Source, so when soStripPath reduces "/a/x.txt" and "/b/x.txt" to "x.txt", the
        // later one in sorted order wins.
        auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Name == name; });
        if (it != FEntries.end())
            it->Source = file;
        else
            FEntries.push_back({name, file});
    }
}

void TZipArchive::FreshenFiles(const std::string& fileMask, const std::string& exclusionMask) {
    Load();
    for (const std::string& file : Match(fileMask, exclusionMask)) {
        std::string name = EntryName(file);
        // Files whose name is not in the list yet are passed over; freshening adds no entries.
        for (TEntry& e : FEntries)
            if (e.Name == name) e.Source = file;
    }
}

void TZipArchive::DeleteFiles(const std::string& entryMask) {
    Load();
    // The mask is tried on the whole entry name and on its last part, so "x.txt" also removes
    // "docs/x.txt".
    std::erase_if(FEntries, [&](const TEntry& e) { return MatchesMask(e.Name, entryMask) || MatchesMask(ExtractFileNameEx(e.Name), entryMask); });
}

void TZipArchive::DeleteAt(int64_t index) {
    Load();
    if (index < 0 || static_cast<size_t>(index) >= FEntries.size())
        throw EZipError("Archive index out of bounds (" + std::to_string(index) + ")");
    // Later entries move down by one, so a caller deleting several positions should go from the
    // highest to the lowest.
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<std::string> TZipArchive::EntryNames() {
    Load();
    std::vector<std::string> names;
    for (const TEntry& e : FEntries) names.push_back(e.Name);
    return names;
}

void TZipArchive::Save() {
    if (FileName.empty()) throw EZipError("The archive has no file name");
    // Must come before the deletion loop: with a list that was not read yet, every entry of an
    // existing archive would count as dropped.
    Load();
    int err = 0;
    zip_t* z = zip_open(FileName.c_str(), ZIP_CREATE, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string text = ZipErrorText(&e);
        zip_error_fini(&e);
        throw EZipError("Cannot create the archive \"" + FileName + "\": " + text);
    }
    auto fail = [&](const std::string& what) {
        // The text is copied first because zip_discard frees the handle that owns it. Discarding
        // also abandons all changes made so far.
        std::string text = zip_strerror(z);
        zip_discard(z);
        throw EZipError("Cannot write the archive \"" + FileName + "\": " + what + ": " + text);
    };
    // Entries the archive holds but the list no longer names go.
    zip_int64_t n = zip_get_num_entries(z, 0);
    // zip_delete only marks an entry until zip_close, so the indices stay valid while the loop
    // goes upward.
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        bool kept = std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Name == name; });
        if (!kept && zip_delete(z, static_cast<zip_uint64_t>(i)) != 0) fail(name);
    }
    zip_int32_t method = CompressionMethodToUse == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // The default DeflationOption 1 gives level 6, 2 gives 9, and 3 or more gives 1.
    zip_uint32_t level = DeflationOption == 2 ? 9 : (DeflationOption >= 3 ? 1 : 6);
    for (const TEntry& e : FEntries) {
        if (e.Source.empty()) continue;
        zip_source_t* src = zip_source_file(z, e.Source.c_str(), 0, -1);
        if (!src) fail(e.Source);
        zip_int64_t index = zip_file_add(z, e.Name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes ownership of the source only when it succeeds; after a failure it
            // must be freed here.
            zip_source_free(src);
            fail(e.Name);
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), method, level);
        // Only entries added in this run are encrypted with Password; kept ones are not touched.
        if (!Password.empty() &&
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, Password.c_str()) != 0)
            fail(e.Name);
    }
    // libzip reads the source files during the close, so they must still exist at this point.
    if (zip_close(z) != 0) fail("closing");
    // Reached only after a successful close. After a failure the Sources remain, so Save can be
    // called again; here they are cleared so that the next Save does not add the same files again.
    for (TEntry& e : FEntries) e.Source.clear();
    FLoadedName = FileName;
}

} // namespace orvel
