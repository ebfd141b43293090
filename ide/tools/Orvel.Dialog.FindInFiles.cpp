/*
 * Carries out one search or replace from the dialog's options. Run checks the place, updates the
 * recent lists, decodes the texts, builds a fresh engine and hands over to the routine for the
 * project, the open pages or a folder. That routine feeds texts or files to the engine and passes
 * the hits to Show, which groups them in the panel through the site. The place routines use
 * engine_ and searchLength_ as they stand, so Prepare and NewSearch must have run before them.
 */
#include "Orvel.Dialog.FindInFiles.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "zodBase.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Folds only A to Z; bytes of other letters must match exactly, so "É" and "é" count as different
// texts.
bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return fold(x) == fold(y);
           });
}

// Counts UTF-16 units in UTF-8 text: continuation bytes are skipped, and a lead byte from 0xF0 up
// stands for a surrogate pair. "aé" followed by an emoji is 1 + 2 + 4 bytes and gives 1 + 1 + 2 =
// 4.
int Utf16Length(const std::string& s) {
    int units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

TFindInFiles::TFindInFiles(TFindInFilesSite site) : site_(std::move(site)) {}

// text must not refer to an entry of the list itself, since the erase moves entries before text is
// inserted.
void TFindInFiles::AddRecent(std::vector<std::string>& list, const std::string& text) {
    if (text.empty()) return;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& entry) { return entry.empty() || SameTextAscii(entry, text); }),
               list.end());
    list.insert(list.begin(), text);
    // A new text on a full list makes 21 entries, and the oldest, at the end, is cut.
    if (list.size() > static_cast<size_t>(cRecentLimit)) list.resize(cRecentLimit);
}

// Decodes into search_ and replace_, so that SearchText and ReplaceText stay as typed for the
// recent lists and the final message. The length is taken after decoding, because it marks the hit
// in the found line.
void TFindInFiles::Prepare() {
    search_ = SearchText;
    replace_ = ReplaceText;
    if (ExtendedSyntax && Decode) {
        search_ = Decode(search_);
        replace_ = Decode(replace_);
    }
    searchLength_ = Utf16Length(search_);
}

TFindInFilesSearch TFindInFiles::NewSearch() {
    TFindInFilesSearch s;
    s.SearchText = search_;
    s.ReplaceText = replace_;
    s.CaseSensitive = CaseSensitive;
    s.WholeWords = WholeWords;
    // The callback holds this, so the engine and its copies must not be used after this object is
    // gone. Without the option or a site that can ask, Confirm stays unset.
    if (ConfirmReplace && site_.Confirm)
        s.Confirm = [this](const std::string& line, int) { return site_.Confirm(question(line)); };
    return s;
}

std::string TFindInFiles::question(const std::string& line) const {
    return "Found " + search_ + " in line\n\n'" + line + "'\n\nReplace ?";
}

// A text without hits gets no group. One length serves for the whole run, as a hit itself brings
// only its line and column here.
void TFindInFiles::Show(const std::vector<TSearchHit>& hits, const std::string& groupName) {
    if (hits.empty()) return;
    if (site_.AddSearchGroup) site_.AddSearchGroup(groupName);
    if (site_.AddSearchResult)
        for (const TSearchHit& h : hits) site_.AddSearchResult(h.LineText, groupName, h.Column, h.Line, searchLength_);
    if (site_.ExpandSearchGroup) site_.ExpandSearchGroup();
}

int TFindInFiles::SearchLines(std::string& text, const std::string& groupName, bool replace) {
    std::vector<TSearchHit> hits;
    engine_.SearchInText(text, groupName, replace, hits);
    Show(hits, groupName);
    return static_cast<int>(hits.size());
}

int TFindInFiles::SearchProjectFiles(bool replace) {
    if (site_.ClearMessages) site_.ClearMessages();
    int count = 0;
    if (!site_.ProjectItems || !site_.GetProjectSource) return 0;
    for (const std::string& name : site_.ProjectItems()) {
        // A Cancel is noticed here, at the next item; what the cancelled item's text had become by
        // then has already been stored below.
        if (engine_.Cancelled()) break;
        std::string text;
        if (!site_.GetProjectSource(name, text)) continue;
        const std::string original = text;
        const int n = SearchLines(text, name, replace);
        count += n;
        // The texts are compared rather than the hits counted, so an item whose text came out the
        // same is not written back.
        if (replace && text != original && site_.SetProjectSource) site_.SetProjectSource(name, text);
    }
    return count;
}

int TFindInFiles::SearchOpenFiles(bool replace) {
    if (site_.ClearMessages) site_.ClearMessages();
    int count = 0;
    if (!site_.OpenPages) return 0;
    for (const TFindInFilesPage& page : site_.OpenPages()) {
        if (engine_.Cancelled()) break;
        if (!page.GetText) continue;
        std::string text = page.GetText();
        const std::string original = text;
        count += SearchLines(text, page.UnitName, replace);
        if (replace && text != original && page.SetText) page.SetText(text);
    }
    return count;
}

// Keeps one slot of hits per file, so that texts at hand and files read later still come out in
// the order of files. With A, B and C, where only B's text is at hand, B fills found[1], others is
// {A, C} and otherIndex {0, 2}, so C's hits go to found[2].
int TFindInFiles::SearchFilesReadOnly(const std::vector<std::string>& files,
                                      const std::function<bool(const std::string&, std::string&)>& textOf) {
    std::vector<std::vector<TSearchHit>> found(files.size());
    std::vector<std::string> others;
    std::vector<size_t> otherIndex;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string text;
        if (textOf && textOf(files[i], text)) {
            engine_.SearchInText(text, files[i], false, found[i]);
        } else {
            others.push_back(files[i]);
            otherIndex.push_back(i);
        }
    }
    if (!others.empty()) {
        std::atomic<size_t> done{0};
        std::atomic<bool> stop{false};
        std::vector<TSearchHit> hits;
        std::exception_ptr error;
        // Works on a copy, because Stop and Progress point at locals of this block and must not
        // stay behind in engine_. Confirm is dropped since the work may run off the window's
        // thread, where no question can be put.
        TFindInFilesSearch search = engine_;
        search.Confirm = nullptr;
        search.Stop = &stop;
        search.Progress = &done;
        // Exceptions are caught inside the work, as one leaving a worker thread would not reach
        // the caller; it is rethrown below. RunInBackground must not return before the work has
        // ended, because the work refers to locals here.
        auto work = [&] {
            try {
                search.SearchFiles(others, false, hits);
            } catch (...) {
                error = std::current_exception();
            }
        };
        if (site_.RunInBackground) site_.RunInBackground(work, done, others.size(), stop);
        else work();
        // The stop flag is local to this call, so cancelled_ carries the news to Run, which then
        // leaves out the library. Hits found before the stop are still shown.
        if (stop.load()) cancelled_ = true;
        if (error) std::rethrow_exception(error);
        // The hits come in file order: each goes to its file's slot.
        size_t j = 0;
        // j only moves forward, which is enough while hits follow the order of others and name
        // files with the very same strings.
        for (TSearchHit& h : hits) {
            while (j < others.size() && others[j] != h.FileName) ++j;
            if (j == others.size()) break;
            found[otherIndex[j]].push_back(std::move(h));
        }
    }
    int count = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        Show(found[i], files[i]);
        count += static_cast<int>(found[i].size());
    }
    return count;
}

int TFindInFiles::SearchDirectory(bool replace) {
    if (site_.ClearMessages) site_.ClearMessages();
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no folder and gives the same
    // message instead of a file system exception.
    if (Directory.empty() || !fs::is_directory(Directory, ec))
        throw zod::Exception("The folder \"" + Directory + "\" does not exist");
    const std::vector<std::string> files = TFindInFilesSearch::CollectFiles(Directory, FileMask, RecurseSubdirectories);
    // The pages are fetched once and kept to the end, so the pointers pageOf gives stay valid
    // throughout the loop.
    std::vector<TFindInFilesPage> pages;
    if (site_.OpenPages) pages = site_.OpenPages();
    auto pageOf = [&](const std::string& file) -> const TFindInFilesPage* {
        for (const TFindInFilesPage& p : pages) {
            if (p.FileName.empty() || !p.GetText) continue;
            std::error_code e;
            // The plain comparison spares a disk access; equivalent also finds the same file under
            // another spelling or link, and gives false on an error.
            if (p.FileName == file || fs::equivalent(p.FileName, file, e)) return &p;
        }
        return nullptr;
    };
    // A plain search can go to workers; a replacement goes file by file below, since it may ask
    // and it changes texts.
    if (!replace)
        return SearchFilesReadOnly(files, [&](const std::string& file, std::string& text) {
            const TFindInFilesPage* page = pageOf(file);
            if (page) text = page->GetText();
            return page != nullptr;
        });
    int count = 0;
    for (const std::string& file : files) {
        if (engine_.Cancelled()) break;
        std::vector<TSearchHit> hits;
        // For an open page the new text goes into the page, and its file is not written here, only
        // copied to the backup. Other files are left to the engine.
        if (const TFindInFilesPage* page = pageOf(file)) {
            std::string text = page->GetText();
            const std::string original = text;
            engine_.SearchInText(text, file, true, hits);
            if (text != original) {
                // The file as it was before the first replacement stays.
                const std::string backup = file + ".bak";
                std::error_code e;
                if (!fs::exists(backup, e)) fs::copy_file(file, backup, e);
                if (page->SetText) page->SetText(text);
            }
        } else {
            engine_.SearchFiles({file}, true, hits);
        }
        Show(hits, file);
        count += static_cast<int>(hits.size());
    }
    return count;
}

// Does not clear the panel, so its groups follow those of the chosen place. It takes *.pas with
// subfolders whatever FileMask and RecurseSubdirectories say.
int TFindInFiles::SearchLibraryFiles() {
    std::vector<std::string> files;
    for (const std::string& folder : site_.LibraryFolders) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) continue;
        auto some = TFindInFilesSearch::CollectFiles(folder, "*.pas", true);
        files.insert(files.end(), some.begin(), some.end());
    }
    return SearchFilesReadOnly(files, site_.CachedText);
}

int TFindInFiles::Run(bool replace) {
    // Checked before the recent lists change, so a bad place leaves no trace in them; it also lets
    // the switch below take its default for the folder.
    if (Location < flProject || Location > flDirectory) throw zod::Exception("Unknown location!");
    AddRecent(RecentSearch, SearchText);
    if (replace) AddRecent(RecentReplace, ReplaceText);
    if (Location == flDirectory) {
        AddRecent(RecentDirectory, Directory);
        AddRecent(RecentFileMask, FileMask);
    }
    Prepare();
    cancelled_ = false;
    // A new engine also drops the cancelled state of the run before. It copies search_ and
    // replace_, so Prepare has to come first.
    engine_ = NewSearch();
    if (site_.BeginUpdate) site_.BeginUpdate();
    // Closes the panel's update from a destructor, so that it also happens when a folder or file
    // error leaves Run.
    struct EndUpdate {
        const TFindInFilesSite& site;
        ~EndUpdate() {
            if (site.EndUpdate) site.EndUpdate();
        }
    } endUpdate{site_};
    int count = 0;
    switch (Location) {
    case flProject: count = SearchProjectFiles(replace); break;
    case flOpenFiles: count = SearchOpenFiles(replace); break;
    default: count = SearchDirectory(replace); break;
    }
    // The library adds its hits to the place's; it is never written.
    if (IncludeLibRTL && !cancelled_ && !engine_.Cancelled()) count += SearchLibraryFiles();
    // Adds a Cancel seen by engine_ to one from the background stop, so Cancelled() answers for
    // both.
    if (engine_.Cancelled()) cancelled_ = true;
    return count;
}

int TFindInFiles::Search() {
    const int count = Run(false);
    // Names the text as typed, not decoded; the count includes the library's hits. An exception
    // from Run skips the message.
    if (site_.ShowMessage)
        site_.ShowMessage(count == 0 ? std::string("Not found!")
                                     : "'" + SearchText + "' found " + std::to_string(count) + " times");
    return count;
}

int TFindInFiles::Replace() {
    const int count = Run(true);
    if (site_.ShowMessage)
        site_.ShowMessage(count == 0 ? std::string("Not found!")
                                     : "'" + SearchText + "' found " + std::to_string(count) + " times");
    return count;
}

} // namespace orvel
