// The environment's folder watcher: a directory notifier whose reports are
// handed to the owner's thread. The notifier thread only queues them; the
// owner delivers them with ProcessMessages (the window calls it from its
// event loop when OnPosted tells it reports wait). Delivery skips a
// modification whose file's last-write time is the one of the file's
// previous delivery, so an editor's several notices of one save reach the
// callback once. A callback that asks for a retry (the file is still busy)
// gets the report again after RetryDelayMilliseconds, at most MaxRetries
// times; then OnError names the file and the report is dropped.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zodDirectoryNotifier.h"

namespace orvel {

class TFileChangeNotifier {
public:
    // (sender, full file name, retry, action: 1 added, 2 removed, 3 modified,
    // 4 old name, 5 new name).
    using TCallback = std::function<void(TFileChangeNotifier& sender, const std::string& fileName, bool& retry, int action)>;

    TFileChangeNotifier() = default;
    ~TFileChangeNotifier();
    TFileChangeNotifier(const TFileChangeNotifier&) = delete;
    TFileChangeNotifier& operator=(const TFileChangeNotifier&) = delete;

    // False when the folder cannot be watched (it does not exist, or the
    // system refuses another watch).
    bool StartWatching(const std::string& folder, bool includeSubFolders);
    void StopWatching();
    bool Watching() const noexcept { return notifier_ != nullptr; }

    // Owner's thread: delivers the reports that are due, one at a time, and
    // answers how many reached the callback.
    int ProcessMessages();
    // Whether reports wait (due or not).
    bool HasPending() const;

    TCallback OnFileChange;
    // A report that cannot be delivered, or a notifier that stopped; owner's thread.
    std::function<void(const std::string& fileName, const std::string& message)> OnError;
    // Any thread: a report was queued. It must not call back into the notifier.
    std::function<void()> OnPosted;
    int MaxRetries = 20;
    int RetryDelayMilliseconds = 50;

private:
    using TClock = std::chrono::steady_clock;
    struct TReport {
        std::string FileName;
        int Action = 0;
        int Retries = 0;
        TClock::time_point Due{};
        std::string Error; // a failure of the notifier, not a file
    };
    void Post(TReport report);

    std::unique_ptr<zod::TzodFileNotifier> notifier_;
    mutable std::mutex lock_;
    std::deque<TReport> queue_;
    // Last-write time of each modified file at its previous delivery.
    std::map<std::string, std::filesystem::file_time_type> delivered_;
};

} // namespace orvel
