// Sending a built JavaScript file to an Espruino board's console, and the
// lines the board answers with.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Orvel.Espruino.ComPort.h"

namespace orvel {

// The board's console reads a line at a time from a small buffer: a line
// goes out in pieces of this many characters with a pause after each.
inline constexpr size_t cUploadPieceLength = 16;
inline constexpr std::chrono::milliseconds cUploadPiecePause{1};

// The lines of the text as they are written: empty lines left out, each line
// cut into pieces of 16 characters (never inside a UTF-8 sequence), the last
// piece of a line ending with a line feed. Line breaks are LF, CR LF or CR.
std::vector<std::vector<std::string>> UploadPieces(std::string_view text);

// Sends a file line by line on a thread of its own, so the window stays
// usable during the seconds a file takes at 9600 baud.
class TEspruinoUpload {
public:
    explicit TEspruinoUpload(TComPort& port, TComPort::TQueue queue);
    // Cancels a running upload and waits for its thread.
    ~TEspruinoUpload();
    TEspruinoUpload(const TEspruinoUpload&) = delete;
    TEspruinoUpload& operator=(const TEspruinoUpload&) = delete;

    // Reads the file (by its byte-order mark, UTF-8 without one) and opens
    // the port; false with the reason when either fails, and then nothing
    // was sent and the port is closed.
    bool Start(const std::string& fileName, std::string& error);
    void Cancel() { cancel_ = true; }
    bool Running() const noexcept { return running_; }
    size_t LineCount() const noexcept { return lines_.size(); }

    // On the main thread: lines written so far of all.
    std::function<void(size_t sent, size_t total)> OnProgress;
    // On the main thread, once, with the port closed again: the lines sent,
    // whether it was cancelled, and a write error (empty when none).
    std::function<void(size_t sent, bool cancelled, const std::string& error)> OnFinished;

    // After the last line the port stays open until the board has been quiet
    // this long (at most cSettleLimit), so that its answer to the last lines
    // still arrives.
    std::chrono::milliseconds QuietTime{150};
    static constexpr std::chrono::milliseconds cSettleLimit{2000};

private:
    void Run(std::weak_ptr<int> alive);
    void Finish(size_t sent, bool cancelled, std::string error);

    TComPort& port_;
    TComPort::TQueue queue_;
    std::vector<std::vector<std::string>> lines_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// What the board answers, as lines of a list. A line goes on growing while
// its characters arrive in several pieces, so a word split between two reads
// is still one word of one line.
class TEspruinoAnswers {
public:
    // Adds the text; true when a line touched by it contains "error" in any
    // letter case.
    bool Receive(std::string_view text);
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    void Clear();

private:
    std::vector<std::string> lines_;
    bool open_ = false; // the last line has not ended yet
    bool afterCR_ = false;
};

// Whether the line contains "error" in any letter case.
bool IsErrorLine(std::string_view line);

} // namespace orvel
