// The in-memory copy of a source folder tree (units, includes, scripts and
// style sheets) that the compilers ask for the sources a project does not
// supply, kept current by a folder watcher. Lookups may come from any
// thread (the background compiler reads from its worker) while changes are
// applied on the owner's thread: the entries are guarded by a reader-writer
// lock and every answer is a copy.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Orvel.IDE.FileChangeNotifier.h"

namespace orvel {

// One file: its full path and its whole text.
struct TSourceCodeData {
    std::string FileName;
    std::string Source;
};

// Entries by key (the owner chooses the key: a lower-case file name or unit
// name). Copying copies every entry.
class TFilesWithContent : public std::map<std::string, TSourceCodeData> {
public:
    void Assign(const TFilesWithContent& other) { *this = other; }
    // The entry of a key, or null.
    const TSourceCodeData* Find(const std::string& key) const {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }
};

class ISourceCodeRepository {
public:
    virtual ~ISourceCodeRepository() = default;
    // The text stored under the lower-cased name as given ("unit1", "defs.inc").
    virtual bool GetSource(const std::string& unitName, std::string& source) const = 0;
    // A copy of the entry of a name; a trailing ".pas" is dropped first.
    virtual std::optional<TSourceCodeData> FindData(const std::string& name) const = 0;
    // Whether an entry has this full path (ignoring case).
    virtual bool ContainsFile(const std::string& fileName) const = 0;
};

// What a repository needs of its owner.
struct TRepositorySite {
    // A message for the user (the folder cannot be watched, or a file could
    // not be read again).
    std::function<void(const std::string& text)> ShowMessage;
    // Any thread: the watcher queued reports; the owner should call
    // ProcessMessages on its thread soon.
    std::function<void()> OnPosted;
};

class TCustomSourceCodeRepository : public ISourceCodeRepository {
public:
    // (sender, file name, new source), after a file was read again.
    using TChangeEvent = std::function<void(TCustomSourceCodeRepository& sender, const std::string& fileName,
                                            const std::string& source)>;

    // Loads the folder tree and watches it. Raises "Repository folder %s does
    // not exist" for a missing folder; a file that cannot be read raises too.
    TCustomSourceCodeRepository(const std::string& folder, TRepositorySite site = {});
    ~TCustomSourceCodeRepository() override;
    TCustomSourceCodeRepository(const TCustomSourceCodeRepository&) = delete;
    TCustomSourceCodeRepository& operator=(const TCustomSourceCodeRepository&) = delete;

    bool GetSource(const std::string& name, std::string& source) const override;
    bool GetFileName(const std::string& name, std::string& fileName) const;
    std::optional<TSourceCodeData> FindData(const std::string& name) const override;
    bool ContainsFile(const std::string& fileName) const override;
    bool IsWatching() const noexcept { return notifier_.Watching(); }
    const std::string& Folder() const noexcept { return folder_; }
    // Number of entries.
    std::size_t Count() const;

    // The watcher's reports; owner's thread. Answers how many were delivered.
    int ProcessMessages() { return notifier_.ProcessMessages(); }
    bool HasPendingChanges() const { return notifier_.HasPending(); }
    TFileChangeNotifier& Notifier() noexcept { return notifier_; }

    // A change report of the watcher (owner's thread): a known file that was
    // modified or replaced is read again (busy: retry), a removed one goes,
    // a new unit, include or script is taken up.
    void FileChanged(const std::string& fileName, bool& retry, int action);
    void DoChange(const std::string& fileName, const std::string& source);

    TChangeEvent OnChange;

    // The key of a file: the lower-case unit name of a ".pas" file, else the
    // lower-case name with its extension.
    static std::string KeyOf(const std::string& fileName);

private:
    struct TEntry {
        std::string Key;
        TSourceCodeData Data;
    };
    const TEntry* Lookup(const std::string& key) const;

    std::string folder_;
    TRepositorySite site_;
    mutable std::shared_mutex lock_;
    // In load order; the first entry of a key answers.
    std::vector<TEntry> files_;
    TFileChangeNotifier notifier_;
};

} // namespace orvel
