/*
 * Turns inotify events for one folder into calls of a change callback, made on a thread of its
 * own. The constructor opens the descriptors, adds the watches and starts the thread, which sleeps
 * in poll until a change or the stop signal arrives. ReadBatch decodes the events and Report
 * filters out ignored names before calling back. The watch map has no lock: the constructor fills
 * it before the thread starts, and from then on only the thread uses it. The thread must be joined
 * before the descriptors are closed.
 */
#include "zodDirectoryNotifier.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "zodBase.h"
#include "zodXPlatform.h"

namespace zod {

namespace {

// IN_ONLYDIR makes adding a watch fail for anything but a folder.
constexpr uint32_t cWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_ONLYDIR;

} // namespace

TzodFileNotifier::TzodFileNotifier(const std::string& folder, int mode, TChangedEvent onChanged, TErrorEvent onError,
                                   TzodFileNotifierPaths ignoredPaths)
    : folder_(folder), mode_(mode), onChanged_(std::move(onChanged)), onError_(std::move(onError)),
      ignoredPaths_(std::move(ignoredPaths)), buffer_(cBufferSize) {
    // AddWatch and Report build names by plain joining and cutting, so "src" has to become "src/"
    // first.
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) EOSError::RaiseLastOSError(errno, UnicodeString(folder_));
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        close(inotify_);
        EOSError::RaiseLastOSError(error, UnicodeString(folder_));
    }
    try {
        AddWatch(folder_, false);
    } catch (...) {
        // The destructor does not run when a constructor throws, so both descriptors are closed
        // here.
        close(inotify_);
        close(wake_);
        throw;
    }
    // Set before the thread starts, so that it cannot overwrite the false that Execute stores when
    // it ends.
    active_ = true;
    thread_ = std::thread([this] { Execute(); });
}

TzodFileNotifier::~TzodFileNotifier() {
    Stop();
    close(inotify_);
    close(wake_);
}

// Must not be called from the callbacks: they run on the very thread that is joined here.
void TzodFileNotifier::Stop() {
    if (!thread_.joinable()) return;
    terminated_ = true;
    uint64_t one = 1;
    ssize_t written = write(wake_, &one, sizeof one);
    (void)written; // an eventfd write of 1 cannot fail short of overflow
    thread_.join();
}

// The top folder raises when it cannot be watched; a sub-folder that goes
// away while it is added is skipped.
void TzodFileNotifier::AddWatch(const std::string& folder, bool report) {
    int wd = inotify_add_watch(inotify_, folder.c_str(), cWatchMask);
    // With folder_ "/src/", the folder "/src/a/b/" gives "a/b/", and the top folder gives an empty
    // string.
    std::string relative = folder.substr(folder_.size());
    if (wd < 0) {
        if (relative.empty()) EOSError::RaiseLastOSError(errno, UnicodeString(folder));
        return;
    }
    watches_[wd] = relative;
    if (mode_ != 1) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // is_directory follows links, so links are tested apart: a linked folder counts as a file
        // and is not entered, which also rules out endless cycles.
        if (!it->is_directory(typeError) || it->is_symlink(typeError)) {
            // Files made in a new folder before its watch existed.
            if (report) Report(relative + it->path().filename().string(), faAdded);
            continue;
        }
        AddWatch(it->path().string() + "/", report);
    }
}

void TzodFileNotifier::Report(const std::string& relative, int action) {
    // Prefixes are compared with the path relative to folder_: "logs/" drops "logs/a.txt" but not
    // "old/logs/a.txt".
    for (const std::string& prefix : ignoredPaths_)
        if (!prefix.empty() && relative.compare(0, prefix.size(), prefix) == 0) return;
    if (onChanged_) onChanged_(*this, folder_ + relative, action);
}

void TzodFileNotifier::Execute() {
    SetThreadNameForDebugger("FileNotifier");
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!terminated_) {
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (onError_) onError_(*this, std::string("Waiting for folder changes failed: ") + std::strerror(errno));
            break;
        }
        // Tested before the changes, so a stop does not wait for pending events to be reported.
        if (fds[1].revents || terminated_) break;
        if (fds[0].revents && !ReadBatch()) break;
    }
    active_ = false;
}

// False when the changes can no longer be read: the thread ends.
bool TzodFileNotifier::ReadBatch() {
    for (;;) {
        ssize_t length = read(inotify_, buffer_.data(), buffer_.size());
        if (length < 0) {
            // The descriptor does not block, so EAGAIN means that the queue is drained.
            if (errno == EAGAIN) return true;
            if (errno == EINTR) continue;
            if (onError_) onError_(*this, std::string("Reading folder changes failed: ") + std::strerror(errno));
            return false;
        }
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, buffer_.data() + at, sizeof event);
            // The name is padded with zeros up to event.len: "a.txt" arrives with a length of 16,
            // and strnlen cuts it back to 5 characters.
            std::string name(buffer_.data() + at + sizeof event, strnlen(buffer_.data() + at + sizeof event, event.len));
            at += ssize_t(sizeof event + event.len);
            // Tested before the lookup, as an overflow event belongs to no watch.
            if (event.mask & IN_Q_OVERFLOW) {
                if (onError_) onError_(*this, "Too many folder changes at once: some were not reported");
                continue;
            }
            auto watch = watches_.find(event.wd);
            if (event.mask & IN_IGNORED) {
                if (watch != watches_.end()) watches_.erase(watch);
                continue;
            }
            // Events about a watched folder itself carry no name and are skipped.
            if (watch == watches_.end() || name.empty()) continue;
            std::string relative = watch->second + name;
            bool folder = event.mask & IN_ISDIR;
            int action = event.mask & IN_CREATE       ? faAdded
                         : event.mask & IN_DELETE     ? faRemoved
                         : event.mask & IN_MOVED_FROM ? faRenamedOld
                         : event.mask & IN_MOVED_TO   ? faRenamedNew
                                                      : faModified;
            // Runs before the folder itself is reported, so files already inside it are reported
            // first.
            if (folder && mode_ == 1 && (action == faAdded || action == faRenamedNew)) AddWatch(folder_ + relative + "/", true);
            Report(relative, action);
        }
        std::memset(buffer_.data(), 0, buffer_.size());
    }
}

} // namespace zod
