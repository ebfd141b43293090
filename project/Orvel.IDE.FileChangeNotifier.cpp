/*
 * Carries folder reports from the notifier's thread to the owner's through one locked queue. Both
 * notifier callbacks go through Post, failures included, and ProcessMessages takes the reports out
 * again, filters them and calls the owner. The lock is held only while the queue is touched, never
 * during a callback, so a callback may post or stop the watch. The map of delivered times has no
 * lock because only ProcessMessages uses it.
 */
#include "Orvel.IDE.FileChangeNotifier.h"

namespace orvel {

TFileChangeNotifier::~TFileChangeNotifier() { StopWatching(); }

// An earlier watch ends first and its queued reports are dropped, so after a failed start nothing
// is watched.
bool TFileChangeNotifier::StartWatching(const std::string& folder, bool includeSubFolders) {
    StopWatching();
    try {
        notifier_ = std::make_unique<zod::TzodFileNotifier>(
            folder, includeSubFolders ? 1 : 0,
            [this](zod::TzodFileNotifier&, const std::string& fileName, int action) {
                Post({fileName, action, 0, TClock::now(), {}});
            },
            [this](zod::TzodFileNotifier&, const std::string& message) { Post({{}, 0, 0, TClock::now(), message}); });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TFileChangeNotifier::StopWatching() {
    // The thread ends before the queue it posts to can go.
    notifier_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    queue_.clear();
}

void TFileChangeNotifier::Post(TReport report) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(report));
    }
    if (OnPosted) OnPosted();
}

bool TFileChangeNotifier::HasPending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !queue_.empty();
}

int TFileChangeNotifier::ProcessMessages() {
    int delivered = 0;
    // Reports posted again during this pass wait for the next one.
    std::size_t count;
    {
        std::lock_guard<std::mutex> guard(lock_);
        count = queue_.size();
    }
    for (; count > 0; --count) {
        TReport report;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A callback earlier in this pass may have called StopWatching, which empties the
            // queue while count is still above zero.
            if (queue_.empty()) break;
            report = std::move(queue_.front());
            queue_.pop_front();
            // A report that is not due goes to the back and still uses up one count, so the pass
            // ends; later reports may overtake it.
            if (report.Due > TClock::now()) {
                queue_.push_back(std::move(report));
                continue;
            }
        }
        if (!report.Error.empty()) {
            if (OnError) OnError({}, report.Error);
            continue;
        }
        if (!OnFileChange) continue;
        std::error_code ec;
        bool removal = report.Action == zod::TzodFileNotifier::faRemoved ||
                       report.Action == zod::TzodFileNotifier::faRenamedOld;
        if (removal) {
            // Forgetting the time lets a file that comes back with the same write time be
            // delivered again.
            delivered_.erase(report.FileName);
        } else {
            if (!std::filesystem::exists(report.FileName, ec)) continue;
            // Only a first attempt is compared: a retry carries the time already stored below and
            // would be dropped as a duplicate.
            if (report.Action == zod::TzodFileNotifier::faModified && report.Retries == 0) {
                auto time = std::filesystem::last_write_time(report.FileName, ec);
                if (ec) continue;
                auto previous = delivered_.find(report.FileName);
                if (previous != delivered_.end() && previous->second == time) continue;
                delivered_[report.FileName] = time;
            }
        }
        bool retry = false;
        OnFileChange(*this, report.FileName, retry, report.Action);
        ++delivered;
        if (!retry) continue;
        // With MaxRetries at 20 the callback runs at most 21 times: the 21st request for a retry
        // makes Retries 21 and ends in OnError.
        if (++report.Retries > MaxRetries) {
            if (OnError)
                OnError(report.FileName, "The file " + report.FileName + " could not be read after " +
                                             std::to_string(MaxRetries) + " attempts");
            continue;
        }
        report.Due = TClock::now() + std::chrono::milliseconds(RetryDelayMilliseconds);
        Post(std::move(report));
    }
    return delivered;
}

} // namespace orvel
