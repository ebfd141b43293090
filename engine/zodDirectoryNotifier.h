// A thread that watches one folder (optionally with its sub-folders) through
// inotify and reports every changed file with its full name and an action
// code: 1 added, 2 removed, 3 modified, 4 old name of a rename, 5 new name of
// a rename. A modification is reported when the writer closes the file (or
// its attributes or times change), not for every write, so one save gives
// one report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zod {

using TzodFileNotifierPaths = std::vector<std::string>;

class TzodFileNotifier {
public:
    enum TAction : int { faAdded = 1, faRemoved = 2, faModified = 3, faRenamedOld = 4, faRenamedNew = 5 };
    // Called on the notifier thread.
    using TChangedEvent = std::function<void(TzodFileNotifier& sender, const std::string& fileName, int action)>;
    using TErrorEvent = std::function<void(TzodFileNotifier& sender, const std::string& message)>;

    static constexpr int cBufferSize = 0xFC00;

    // mode 1 watches the sub-folders too. A folder that cannot be watched
    // raises EOSError. The events must be set before: the thread runs when
    // the constructor returns.
    TzodFileNotifier(const std::string& folder, int mode, TChangedEvent onChanged, TErrorEvent onError = {},
                     TzodFileNotifierPaths ignoredPaths = {});
    ~TzodFileNotifier();
    TzodFileNotifier(const TzodFileNotifier&) = delete;
    TzodFileNotifier& operator=(const TzodFileNotifier&) = delete;

    // Wakes the thread and waits for it to end; idempotent.
    void Stop();
    bool Active() const noexcept { return active_.load(); }
    const std::string& Folder() const noexcept { return folder_; }
    int Mode() const noexcept { return mode_; }

private:
    void Execute();
    void AddWatch(const std::string& folder, bool report);
    void Report(const std::string& relative, int action);
    bool ReadBatch();

    std::string folder_; // with a trailing "/"
    int mode_;
    TChangedEvent onChanged_;
    TErrorEvent onError_;
    TzodFileNotifierPaths ignoredPaths_;
    int inotify_ = -1;
    int wake_ = -1; // eventfd: the stop signal
    std::map<int, std::string> watches_; // watch descriptor -> folder relative to folder_, with "/" or empty
    // Owned by the object, not the thread: released only after the thread
    // has been joined.
    std::vector<char> buffer_;
    std::atomic<bool> active_{false};
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

} // namespace zod
