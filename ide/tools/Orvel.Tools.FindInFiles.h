// The search and replace behind "Find in Files", over the files of a
// folder: a literal match (ASCII letters folded unless case-sensitive),
// optionally whole words; replacing keeps each file's byte-order mark, line
// ends and other bytes, leaves a first ".bak" copy and writes through a
// temporary file renamed into place. Files that are no UTF-8 text (NUL
// bytes, invalid sequences) are skipped and never written.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

struct TSearchHit {
    std::string FileName;
    int Line = 0;   // 1-based
    int Column = 0; // 1-based, in UTF-16 code units as the editors count
    std::string LineText;
};

enum class TReplaceAnswer { Yes, No, Cancel, All };

class TFindInFilesSearch {
public:
    std::string SearchText;
    std::string ReplaceText;
    bool CaseSensitive = false;
    bool WholeWords = false;
    // Asked before each replacement while set (the line and its number);
    // All replaces the rest of the run without asking, Cancel ends the run.
    std::function<TReplaceAnswer(const std::string& line, int lineNumber)> Confirm;
    // A search without replacing (another thread may set it) ends before
    // the next file; the files finished are counted in Progress.
    const std::atomic<bool>* Stop = nullptr;
    std::atomic<std::size_t>* Progress = nullptr;

    // The hits of one text; with replace, text changes in place. False when
    // the run was cancelled.
    bool SearchInText(std::string& text, const std::string& fileName, bool replace, std::vector<TSearchHit>& hits);
    // The files under folder that match one of the ";"-separated masks, in
    // name order; no symbolic link to a folder is followed.
    static std::vector<std::string> CollectFiles(const std::string& folder, const std::string& masks, bool recurse);
    // Searches (and replaces in) the files; returns the hit count.
    int SearchFiles(const std::vector<std::string>& files, bool replace, std::vector<TSearchHit>& hits);
    bool Cancelled() const { return cancelled_; }

private:
    bool all_ = false;
    bool cancelled_ = false;
};

// Whether the bytes are UTF-8 text without NUL bytes (a UTF-8 byte-order
// mark allowed).
bool IsSearchableText(const std::string& bytes);
bool MatchesFileMask(const std::string& name, const std::string& masks);

} // namespace orvel
