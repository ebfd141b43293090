/*
 * Keeps the text of source files below one folder in memory and follows changes on disk. The
 * constructor loads the files and then starts a notifier, whose events reach FileChanged and
 * update the list. Lookups take lock_ shared and hand out copies, while updates take it
 * exclusively, so readers on other threads see whole entries. OnChange is raised only when the
 * text of a file already listed really differs.
 */
#include "Orvel.Common.Repository.h"

#include <filesystem>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "Orvel.Common.FileUtils.h"
#include "zodBase.h"

namespace orvel {

namespace {

// On Linux the first thread of a process has a thread id equal to the process id.
bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The text must contain %s, or replace throws std::out_of_range; only the first one is filled in.
std::string FormatFolder(const char* text, const std::string& folder) {
    std::string out = text;
    out.replace(out.find("%s"), 2, folder);
    return out;
}

} // namespace

// Only the Pascal extension is dropped: Main.pas is filed under "main", but Defs.inc under
// "defs.inc".
std::string TCustomSourceCodeRepository::KeyOf(const std::string& fileName) {
    std::string name = ExtractFileNameEx(fileName);
    if (HasFileExt(name, ExtPascal)) name = ChangeFileExt(name, "");
    return LowerCaseAscii(name);
}

TCustomSourceCodeRepository::TCustomSourceCodeRepository(const std::string& folder, TRepositorySite site)
    : folder_(IncludeTrailingPathDelimiter(folder)), site_(std::move(site)) {
    if (!OnMainThread()) throw zod::Exception("Repository expects to be created in the main thread");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw zod::Exception(FormatFolder("Repository folder %s does not exist", folder));
    std::vector<std::string> found;
    FindFilesByMasks(found, folder_, "*.pas;*.inc;*.js;*.css", true, true);
    // No lock is needed yet, as watching hasn't started and nobody else can reach the object.
    for (const std::string& file : found) files_.push_back({KeyOf(file), {file, LoadTextFile(file)}});

    notifier_.OnPosted = site_.OnPosted;
    notifier_.OnFileChange = [this](TFileChangeNotifier&, const std::string& fileName, bool& retry, int action) {
        FileChanged(fileName, retry, action);
    };
    notifier_.OnError = [this](const std::string&, const std::string& message) {
        if (site_.ShowMessage) site_.ShowMessage(message);
    };
    // Watching starts last, once the callbacks are set and the list is filled. If it can't start,
    // the repository still serves what it loaded.
    if (!notifier_.StartWatching(folder_, true) && site_.ShowMessage)
        site_.ShowMessage(FormatFolder("Files in the %s folder will not be monitored for changes because the file "
                                       "system doesn't support that functionality.",
                                       folder));
}

// The callbacks hold this, so watching is stopped before the members they use are destroyed.
TCustomSourceCodeRepository::~TCustomSourceCodeRepository() { notifier_.StopWatching(); }

// The caller must hold lock_ for as long as it uses the pointer, since adding or erasing entries
// moves them. When several files share a key, the first in the list wins.
const TCustomSourceCodeRepository::TEntry* TCustomSourceCodeRepository::Lookup(const std::string& key) const {
    std::string lower = LowerCaseAscii(key);
    for (const TEntry& entry : files_)
        if (entry.Key == lower) return &entry;
    return nullptr;
}

// The result tells an empty file from an unknown name, as source is empty in both cases.
bool TCustomSourceCodeRepository::GetSource(const std::string& name, std::string& source) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    const TEntry* entry = Lookup(name);
    source = entry ? entry->Data.Source : std::string();
    return entry != nullptr;
}

bool TCustomSourceCodeRepository::GetFileName(const std::string& name, std::string& fileName) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    const TEntry* entry = Lookup(name);
    fileName = entry ? entry->Data.FileName : std::string();
    return entry != nullptr;
}

// Accepts a name with or without the Pascal extension, which GetSource and GetFileName don't
// strip. The entry is copied while the guard is still held.
std::optional<TSourceCodeData> TCustomSourceCodeRepository::FindData(const std::string& name) const {
    std::string key = HasFileExt(name, ExtPascal) ? ChangeFileExt(name, "") : name;
    std::shared_lock<std::shared_mutex> guard(lock_);
    if (const TEntry* entry = Lookup(key)) return entry->Data;
    return std::nullopt;
}

// Compares whole file names rather than keys, so a file of the same name in another folder doesn't
// count.
bool TCustomSourceCodeRepository::ContainsFile(const std::string& fileName) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    for (const TEntry& entry : files_)
        if (SameFileName(entry.Data.FileName, fileName)) return true;
    return false;
}

std::size_t TCustomSourceCodeRepository::Count() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return files_.size();
}

void TCustomSourceCodeRepository::DoChange(const std::string& fileName, const std::string& source) {
    if (OnChange) OnChange(*this, fileName, source);
}

// Looks the file up by its full name, then either updates or removes the known entry, or adds a
// new one. A failed read leaves the list as it was and sets retry.
void TCustomSourceCodeRepository::FileChanged(const std::string& fileName, bool& retry, int action) {
    using N = zod::TzodFileNotifier;
    // Read outside the lock: lookups go on while the file loads.
    auto read = [&retry](const std::string& file, std::string& text) {
        try {
            text = LoadTextFile(file);
            return true;
        } catch (const zod::EOSError&) {
            retry = true; // still locked by its writer, or gone for a moment
            return false;
        }
    };
    std::ptrdiff_t index = -1;
    {
        std::shared_lock<std::shared_mutex> guard(lock_);
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (SameFileName(files_[i].Data.FileName, fileName)) {
                index = std::ptrdiff_t(i);
                break;
            }
    }
    if (index >= 0) {
        // The old name of a rename counts as a removal; the new name arrives as an event of its
        // own.
        if (action == N::faRemoved || action == N::faRenamedOld) {
            std::unique_lock<std::shared_mutex> guard(lock_);
            files_.erase(files_.begin() + index);
            return;
        }
        // A file saved by renaming a new copy over it was changed as much as
        // one written in place.
        if (action != N::faModified && action != N::faRenamedNew) return;
        std::string text;
        if (!read(fileName, text)) return;
        {
            std::unique_lock<std::shared_mutex> guard(lock_);
            // An event that brings the same text, such as a second one for a single save, ends
            // here without raising OnChange.
            if (files_[std::size_t(index)].Data.Source == text) return;
            files_[std::size_t(index)].Data.Source = text;
        }
        // The lock has been released by now: a handler that calls GetSource would otherwise wait
        // for a lock its own thread holds.
        DoChange(fileName, text);
        return;
    }
    // For a file not in the list, only its appearance under this name matters. It is added without
    // raising OnChange.
    if (action != N::faAdded && action != N::faRenamedNew) return;
    if (!HasFileExt(fileName, ExtPascal) && !HasFileExt(fileName, ExtInclude) && !HasFileExt(fileName, ExtJs)) return;
    std::string text;
    if (!read(fileName, text)) return;
    std::unique_lock<std::shared_mutex> guard(lock_);
    files_.push_back({KeyOf(fileName), {fileName, std::move(text)}});
}

} // namespace orvel
