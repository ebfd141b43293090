/*
 * Cuts a text into short pieces, writes them to a serial port from a worker thread, and gathers
 * the board's answers into lines. Start loads and cuts the file, opens the port and launches Run;
 * Run hands progress and the final Finish to the queue, and Finish joins the worker, closes the
 * port and reports the result. lines_ is filled before the thread starts, so the worker reads it
 * without a lock, while cancel_ and running_ are atomics. alive_ tells a queued call whether the
 * object still exists.
 */
#include "Orvel.Espruino.Upload.h"

#include <algorithm>
#include <cctype>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// The pieces of one line, with its line feed.
std::vector<std::string> LinePieces(std::string_view line) {
    std::vector<std::string> pieces;
    size_t start = 0, chars = 0, i = 0;
    for (; i < line.size(); ++i) {
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // The cut waits for the character after a full piece: 16 characters stay one piece, 17
        // become 16 and 1.
        if (chars == cUploadPieceLength) {
            pieces.emplace_back(line.substr(start, i - start));
            start = i;
            chars = 0;
        }
        ++chars;
    }
    pieces.emplace_back(std::string(line.substr(start)) + "\n");
    return pieces;
}

} // namespace

std::vector<std::vector<std::string>> UploadPieces(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) lines.push_back(LinePieces(line));
        if (end == std::string_view::npos) break;
        // After a final line break start equals the text's size; the loop then runs once more,
        // finds an empty line and stops.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

TEspruinoUpload::TEspruinoUpload(TComPort& port, TComPort::TQueue queue) : port_(port), queue_(std::move(queue)) {}

TEspruinoUpload::~TEspruinoUpload() {
    // Calls still waiting in the queue fail to lock alive from here on, so they never touch the
    // destroyed object.
    alive_.reset();
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    // Still running means Finish did not run, so the port is closed here, after the join has ended
    // the writing.
    if (running_) port_.Close();
}

bool TEspruinoUpload::Start(const std::string& fileName, std::string& error) {
    if (running_) {
        error = "An upload to " + port_.Port + " is still running.";
        return false;
    }
    // Assigning to a thread that is still joinable would end the program.
    if (worker_.joinable()) worker_.join();
    std::string text;
    try {
        if (!TryLoadTextFile(fileName, text)) {
            error = "The file " + fileName + " does not exist: nothing was sent.";
            return false;
        }
    } catch (const std::exception& e) {
        error = "Cannot read " + fileName + ": " + e.what();
        return false;
    }
    lines_ = UploadPieces(text);
    try {
        port_.Open();
    } catch (const EComPort& e) {
        error = e.what();
        if (!error.ends_with('.')) error += '.';
        error += " Nothing was sent.";
        return false;
    }
    // Cleared before the thread starts; a Cancel left from the last upload would stop this one at
    // its first piece.
    cancel_ = false;
    running_ = true;
    // Taken here: the destructor resets alive_ while the worker runs.
    worker_ = std::thread([this, alive = std::weak_ptr<int>(alive_)] { Run(alive); });
    return true;
}

void TEspruinoUpload::Run(std::weak_ptr<int> alive) {
    using clock = std::chrono::steady_clock;
    size_t sent = 0;
    bool cancelled = false;
    std::string error;
    try {
        for (const auto& pieces : lines_) {
            for (const std::string& piece : pieces) {
                if (cancel_ || !port_.WriteStr(piece, &cancel_)) {
                    cancelled = true;
                    break;
                }
                port_.Drain();
                std::this_thread::sleep_for(cUploadPiecePause);
            }
            if (cancelled) break;
            // Counts whole lines: a line cancelled between its pieces is left out.
            ++sent;
            if (queue_ && OnProgress)
                queue_([this, alive, sent] {
                    if (alive.lock() && OnProgress) OnProgress(sent, lines_.size());
                });
        }
        if (!cancelled) {
            const auto done = clock::now();
            for (;;) {
                // Silence counts from the later of the last write and the last answer: an answer
                // 100 ms after the end moves the close to about 250 ms, and steady output ends at
                // cSettleLimit.
                auto last = std::max(done, port_.LastReceived());
                auto now = clock::now();
                if (cancel_ || now - last >= QuietTime || now - done >= cSettleLimit) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    auto finish = [this, alive, sent, cancelled, error] {
        if (alive.lock()) Finish(sent, cancelled, error);
    };
    if (queue_) queue_(std::move(finish));
    else finish();
}

void TEspruinoUpload::Finish(size_t sent, bool cancelled, std::string error) {
    // Queued by the worker as its last deed, so joining waits for its return only.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
    // Closed and marked as not running before the callback, so the handler already sees the final
    // state.
    port_.Close();
    running_ = false;
    if (OnFinished) OnFinished(sent, cancelled, error);
}

bool IsErrorLine(std::string_view line) {
    static constexpr std::string_view word = "error";
    auto it = std::search(line.begin(), line.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return it != line.end();
}

bool TEspruinoAnswers::Receive(std::string_view text) {
    // Only lines this text touched: an old error line does not count again.
    const size_t first = open_ ? lines_.size() - 1 : lines_.size();
    for (char c : text) {
        // afterCR_ outlives the call, so a CR LF split between two reads is still one break.
        if (c == '\n' && afterCR_) {
            afterCR_ = false;
            continue;
        }
        afterCR_ = c == '\r';
        if (c == '\r' || c == '\n') {
            if (!open_) lines_.emplace_back();
            open_ = false;
            continue;
        }
        if (!open_) {
            lines_.emplace_back();
            open_ = true;
        }
        lines_.back() += c;
    }
    bool error = false;
    for (size_t i = first; i < lines_.size(); ++i) error = error || IsErrorLine(lines_[i]);
    return error;
}

void TEspruinoAnswers::Clear() {
    lines_.clear();
    open_ = false;
    afterCR_ = false;
}

} // namespace orvel
