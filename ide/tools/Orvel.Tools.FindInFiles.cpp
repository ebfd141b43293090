/*
 * Finds a literal text in files and can replace it in place. SearchFiles reads a file whole,
 * passes over what IsSearchableText rejects and hands the bytes to SearchInText, which appends the
 * hits and, when replacing, rebuilds the text. Searching without replacing spreads the files over
 * up to four threads; replacing goes file by file on the calling thread, where the answers kept in
 * all_ and cancelled_ carry over from one file to the next. CollectFiles makes a sorted file list,
 * with MatchesFileMask choosing by name.
 */
#include "Orvel.Tools.FindInFiles.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zodBase.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only and changes no length, so an offset in the folded copy is the same
// offset in the text.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes from 0x80 up, the parts of non-ASCII characters in UTF-8, count as word bytes, so a
// whole-word search for "caf" does not hit the start of "café".
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// UTF-16 code units of the UTF-8 bytes [begin, end).
int Utf16Units(const std::string& s, size_t begin, size_t end) {
    int units = 0;
    for (size_t i = begin; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Only lead bytes count: the two bytes of "é" give 1 unit, while a lead byte from 0xF0
        // starts a four-byte character, a surrogate pair in UTF-16, hence 2.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string ReadFileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw zod::Exception("Cannot open file \"" + fileName + "\"");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
    // In the same folder as the file, so the rename at the end stays within one file system.
    const std::string temporary = fileName + ".tmp~";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so the check below also sees a write that fails late, as on
        // a full disk.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw zod::Exception("Cannot write file \"" + fileName + "\"");
        }
    }
    std::error_code ec;
    // The rename puts a new file in the old one's place, so the old permissions are copied to it
    // first; failing to do so does not stop the write.
    fs::permissions(temporary, fs::status(fileName, ec).permissions(), ec);
    fs::rename(temporary, fileName);
}

} // namespace

bool IsSearchableText(const std::string& bytes) {
    const size_t n = bytes.size();
    size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t follow;
        // The lead byte tells how many continuation bytes follow; 0x80 to 0xC1 and anything above
        // 0xF4 cannot start a character.
        if (c >= 0xC2 && c <= 0xDF) follow = 1;
        else if (c >= 0xE0 && c <= 0xEF) follow = 2;
        else if (c >= 0xF0 && c <= 0xF4) follow = 3;
        else return false;
        // The last character is cut off: with 0xE2 as the final byte, n - i is 1 while follow is
        // 2.
        if (n - i <= follow) return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}

// Tries the masks from left to right until one matches; an empty list matches no file.
bool MatchesFileMask(const std::string& name, const std::string& masks) {
    size_t start = 0;
    while (start <= masks.size()) {
        size_t end = masks.find(';', start);
        if (end == std::string::npos) end = masks.size();
        std::string mask = masks.substr(start, end - start);
        // Blanks around a mask are dropped, so "*.txt; *.inc" gives two usable masks; one of
        // blanks only becomes empty and is passed over.
        mask.erase(0, mask.find_first_not_of(' '));
        mask.erase(mask.find_last_not_of(' ') + 1);
        // "*.*" is every file, with or without a dot, as users expect it.
        if (mask == "*.*" || mask == "*") return true;
        if (!mask.empty() && ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> TFindInFilesSearch::CollectFiles(const std::string& folder, const std::string& masks,
                                                          bool recurse) {
    std::vector<std::string> files;
    // Errors in listing end the walk instead of raising, so a folder that does not exist gives an
    // empty list.
    std::error_code ec;
    if (recurse) {
        // The iterator follows no symbolic link to a folder unless told to.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && MatchesFileMask(it->path().filename().string(), masks))
                files.push_back(it->path().string());
        }
    } else {
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && MatchesFileMask(it->path().filename().string(), masks))
                files.push_back(it->path().string());
        }
    }
    // Directory iterators promise no order; sorting makes the order of files, and so of hits,
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool TFindInFilesSearch::SearchInText(std::string& text, const std::string& fileName, bool replace,
                                      std::vector<TSearchHit>& hits) {
    // An empty match would be found at every position without moving pos forward, and the loop
    // below would not end.
    if (SearchText.empty()) return true;
    const size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string match = SearchText;
    std::string foldedCopy;
    if (!CaseSensitive) {
        std::transform(match.begin(), match.end(), match.begin(), Fold);
        foldedCopy.resize(text.size());
        std::transform(text.begin(), text.end(), foldedCopy.begin(), Fold);
    }
    const std::string& folded = CaseSensitive ? text : foldedCopy;
    // Searches the folded bytes from an offset; the check keeps the unsigned subtraction from
    // wrapping.
    auto find = [&](size_t from) -> size_t {
        if (from > folded.size()) return std::string::npos;
        const void* at = ::memmem(folded.data() + from, folded.size() - from, match.data(), match.size());
        return at ? static_cast<size_t>(static_cast<const char*>(at) - folded.data()) : std::string::npos;
    };
    std::string out;
    if (replace) out.reserve(text.size());
    // Bytes before copied are already in out, or replaced there; the rest is still to be copied
    // from text.
    size_t copied = 0, lineStart = bom, pos = bom;
    int lineNumber = 1;
    size_t lineScan = bom; // where line numbers were counted up to
    while ((pos = find(pos)) != std::string::npos) {
        const size_t end = pos + match.size();
        // The test against bom matters: the mark's own bytes are above 0x80 and would count as
        // word bytes in front of a match at the start of the text.
        if (WholeWords && ((pos > bom && IsWordByte(static_cast<unsigned char>(text[pos - 1]))) ||
                           (end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]))))) {
            // Moves on by one byte, not by the match's length, because a valid hit may overlap the
            // rejected one.
            ++pos;
            continue;
        }
        // Counts on from the previous hit, so the text is scanned for line ends once, however many
        // hits it has.
        for (; lineScan < pos; ++lineScan) {
            // In a CR LF pair only the LF counts, so the pair is one line end; a lone CR counts by
            // itself.
            if (text[lineScan] == '\n' || (text[lineScan] == '\r' && (lineScan + 1 >= text.size() || text[lineScan + 1] != '\n'))) {
                ++lineNumber;
                lineStart = lineScan + 1;
            }
        }
        size_t lineEnd = text.find_first_of("\r\n", pos);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        // The hit is listed before the question is asked, so hits answered with No or Cancel are
        // in the list and the count too.
        hits.push_back({fileName, lineNumber, Utf16Units(text, lineStart, pos) + 1, line});
        if (replace) {
            TReplaceAnswer answer = TReplaceAnswer::Yes;
            // Without Confirm, or after an earlier All, the answer stays Yes.
            if (Confirm && !all_) answer = Confirm(line, lineNumber);
            if (answer == TReplaceAnswer::Cancel) {
                cancelled_ = true;
                break;
            }
            if (answer == TReplaceAnswer::All) all_ = true;
            if (answer != TReplaceAnswer::No) {
                out.append(text, copied, pos - copied);
                out += ReplaceText;
                copied = end;
            }
        }
        // Resumes after the hit, so adjacent hits are found and a
        // replacement is never searched again.
        pos = end;
    }
    // Zero means nothing was replaced, and text stays as it was. After Cancel, the replacements
    // accepted earlier in this text are still applied.
    if (replace && copied > 0) {
        out.append(text, copied, std::string::npos);
        text = std::move(out);
    }
    return !cancelled_;
}

int TFindInFilesSearch::SearchFiles(const std::vector<std::string>& files, bool replace,
                                    std::vector<TSearchHit>& hits) {
    const size_t before = hits.size();
    if (!replace) {
        // Reading and matching run on workers, each file's hits in its own
        // slot, so they are handed on in file order.
        std::vector<std::vector<TSearchHit>> found(files.size());
        std::vector<std::string> errors(files.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            // Each thread takes the next free index, so no file is searched twice and a slow file
            // holds up only its own thread.
            for (size_t i; (i = next.fetch_add(1)) < files.size();) {
                if (Stop && Stop->load(std::memory_order_relaxed)) break;
                // Counts the file when the scope is left by any path: searched, skipped as no
                // text, or failed.
                struct Count {
                    std::atomic<size_t>* progress;
                    ~Count() {
                        if (progress) progress->fetch_add(1, std::memory_order_relaxed);
                    }
                } count{Progress};
                try {
                    std::string bytes = ReadFileBytes(files[i]);
                    if (!IsSearchableText(bytes)) continue;
                    // A copy per file, so threads share no changing state of the search.
                    TFindInFilesSearch one = *this;
                    one.Confirm = nullptr;
                    one.SearchInText(bytes, files[i], false, found[i]);
                } catch (const std::exception& e) {
                    // An exception leaving a thread's function would end the program, so its text
                    // is kept for the calling thread to raise.
                    errors[i] = e.what();
                }
            }
        };
        // hardware_concurrency may return 0 when unknown; the clamp makes that 1. The calling
        // thread is one of the count, hence the loop from 1.
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> workers;
        for (unsigned w = 1; w < count && files.size() > 1; ++w) workers.emplace_back(work);
        work();
        for (std::thread& t : workers) t.join();
        for (size_t i = 0; i < files.size(); ++i) {
            // The first failed file in list order decides the error, whichever thread failed
            // first; hits of the files before it have already been handed on.
            if (!errors[i].empty()) throw zod::Exception(errors[i]);
            hits.insert(hits.end(), std::make_move_iterator(found[i].begin()), std::make_move_iterator(found[i].end()));
        }
        return static_cast<int>(hits.size() - before);
    }
    for (const std::string& file : files) {
        // Cancel in one file keeps the rest from being opened; the file it came in has been
        // written with its accepted replacements.
        if (cancelled_) break;
        std::string bytes = ReadFileBytes(file);
        if (!IsSearchableText(bytes)) continue;
        const std::string original = bytes;
        SearchInText(bytes, file, replace, hits);
        // Without a change, neither a backup nor a new file is written.
        if (bytes == original) continue;
        std::error_code ec;
        const std::string backup = file + ".bak";
        // The first backup stays: it holds the file before any replacement.
        if (!fs::exists(backup, ec)) fs::copy_file(file, backup, ec);
        WriteFileBytes(file, bytes);
    }
    return static_cast<int>(hits.size() - before);
}

} // namespace orvel
