// "Find in Files" without its window: the options and recent lists of the
// dialog, and the search (or replace) over the project's items, the open
// pages or the files of a folder, optionally with the run-time library and
// the library sources. Hits go to the messages panel grouped by file; what
// the search needs of the window comes through the site.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Orvel.Tools.FindInFiles.h"

namespace orvel {

// An open page that shows text.
struct TFindInFilesPage {
    std::string UnitName;
    std::string FileName; // empty for an item kept inside the project file
    std::function<std::string()> GetText;
    // Replaces the page's text as one edit the user can undo.
    std::function<void(const std::string& text)> SetText;
};

struct TFindInFilesSite {
    // The messages panel.
    std::function<void()> ClearMessages;
    std::function<void(const std::string& fileName)> AddSearchGroup;
    std::function<void(const std::string& lineText, const std::string& fileName, int column, int line, int length)>
        AddSearchResult;
    std::function<void()> ExpandSearchGroup;
    // Around a run, so that the panel shows its lines once.
    std::function<void()> BeginUpdate, EndUpdate;

    // The open project's item names in list order (none without a project),
    // and their texts (the open page's when the item is open).
    std::function<std::vector<std::string>()> ProjectItems;
    std::function<bool(const std::string& name, std::string& text)> GetProjectSource;
    std::function<void(const std::string& name, const std::string& text)> SetProjectSource;
    std::function<std::vector<TFindInFilesPage>()> OpenPages;

    // The run-time library's and the libraries' folders, and the
    // repository's cached text of a file there.
    std::vector<std::string> LibraryFolders;
    std::function<bool(const std::string& fileName, std::string& text)> CachedText;

    // The question before a replacement (Yes, No, Cancel, All).
    std::function<TReplaceAnswer(const std::string& question)> Confirm;
    std::function<void(const std::string& text)> ShowMessage;

    // Runs work (which counts the files it finished in done, and looks at
    // stop) while the window stays alive; the default runs it at once.
    std::function<void(const std::function<void()>& work, const std::atomic<std::size_t>& done, std::size_t total,
                       std::atomic<bool>& stop)>
        RunInBackground;
};

class TFindInFiles {
public:
    enum TLocation { flProject = 0, flOpenFiles = 1, flDirectory = 2 };
    static constexpr int cRecentLimit = 20;

    explicit TFindInFiles(TFindInFilesSite site);

    // The boxes, as typed (not decoded).
    std::string SearchText;
    std::string ReplaceText;
    bool CaseSensitive = false;
    bool WholeWords = false;
    bool ConfirmReplace = true;
    bool ExtendedSyntax = false;
    int Location = flOpenFiles;
    std::string Directory;
    std::string FileMask = "*.pas;*.kpr";
    bool RecurseSubdirectories = false;
    bool IncludeLibRTL = false;
    // The extended syntax's decoder (the search dialog's).
    std::function<std::string(const std::string&)> Decode;

    // Newest first.
    std::vector<std::string> RecentSearch, RecentReplace, RecentDirectory, RecentFileMask;
    // Puts text first in list (an entry equal ignoring case goes), at most
    // cRecentLimit entries; an empty text changes nothing.
    static void AddRecent(std::vector<std::string>& list, const std::string& text);

    bool CanSearch() const { return !SearchText.empty(); }
    bool CanReplace() const { return !SearchText.empty() && SearchText != ReplaceText; }

    // The chosen place (and the library when asked), reported by a message;
    // the number of hits. Raises "Unknown location!" and the errors of
    // folders and files.
    int Search();
    int Replace();
    // Whether the last run was cancelled (a question's Cancel, or the
    // progress's).
    bool Cancelled() const { return cancelled_; }

    // The places; each clears the panel first and returns its hit count.
    int SearchProjectFiles(bool replace);
    int SearchOpenFiles(bool replace);
    int SearchDirectory(bool replace);
    int SearchLibraryFiles();

private:
    int Run(bool replace);
    void Prepare();
    TFindInFilesSearch NewSearch();
    // The hits of one text, shown under its group; with replace, text
    // changes in place. Returns the count.
    int SearchLines(std::string& text, const std::string& groupName, bool replace);
    void Show(const std::vector<TSearchHit>& hits, const std::string& groupName);
    // Files searched read-only: texts the callback gives are searched here,
    // the others read on workers through RunInBackground; hits in file order.
    int SearchFilesReadOnly(const std::vector<std::string>& files,
                            const std::function<bool(const std::string&, std::string&)>& textOf);
    std::string question(const std::string& line) const;

    TFindInFilesSite site_;
    std::string search_, replace_;
    int searchLength_ = 0;
    TFindInFilesSearch engine_;
    bool cancelled_ = false;
};

} // namespace orvel
