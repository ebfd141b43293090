/*
 * Starts programs with posix_spawn and passes on what they write, line by line, from a detached
 * thread. StartRunProgram checks the program and the folder, spawns the child and hands the pipe's
 * read end to ReadLines, or in pause mode leaves a thread that only waits. Both threads go through
 * WaitForChild, which sets Exited under the TRunProcess lock before the child is reaped; Terminate
 * takes the same lock, so it cannot signal a number already given away. The placeholder functions
 * work on argument text alone.
 */
#include "Orvel.IDE.RunProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"

extern char** environ;

namespace orvel {

namespace {

// Waits for the child's end, marks it ended, then reaps it: until the
// reaping its number stays its own.
int WaitForChild(pid_t child, const std::shared_ptr<TRunProcess>& process) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    if (process) process->MarkExited();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void ReadLines(int fd, pid_t child, std::string program, std::shared_ptr<TRunOutput> output,
               std::shared_ptr<TRunProcess> process) {
    // Holds the unfinished tail of a line between reads: the chunks "ab\ncd" and "ef\n" deliver
    // "ab", then "cdef".
    std::string pending;
    char buffer[4096];
    auto deliver = [&output](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Held during the callback, so Detach returns only when no line is being delivered. OnLine
        // must not call Detach itself, since the mutex is not recursive.
        std::lock_guard<std::mutex> guard(output->Lock);
        if (output->OnLine) output->OnLine(line);
    };
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes once the last write end is closed, and programs the child started may
        // hold one longer than the child does.
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
            deliver(pending.substr(0, at));
            pending.erase(0, at + 1);
        }
    }
    if (!pending.empty()) deliver(pending);
    ::close(fd);
    int status = WaitForChild(child, process);
    if (process) {
        std::lock_guard<std::mutex> guard(process->Lock);
        if (process->Terminated) return; // ended by the run, as asked
    }
    // A program that failed says so below what it wrote (a browser that
    // cannot start often writes nothing else).
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        deliver("[ERROR] " + program + " ended with exit code " + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        deliver("[ERROR] " + program + " was ended by signal " + std::to_string(WTERMSIG(status)));
}

} // namespace

std::string ReplacePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value,
                               bool ignoreCase) {
    // An empty key would match at each position without moving i, and the loop would not end.
    if (placeholder.empty()) return text;
    std::string key = ignoreCase ? LowerCaseAscii(placeholder) : placeholder;
    std::string probe = ignoreCase ? LowerCaseAscii(text) : text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (probe.compare(i, key.size(), key) == 0) {
            // The value goes straight to out and is not scanned again, so a value that holds the
            // placeholder is not expanded twice.
            out += value;
            i += key.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

void ReplaceInArguments(std::vector<std::string>& arguments, const std::string& placeholder, const std::string& value,
                        bool ignoreCase) {
    for (std::string& a : arguments) a = ReplacePlaceholder(a, placeholder, value, ignoreCase);
}

bool ArgumentsContain(const std::vector<std::string>& arguments, const std::string& placeholder) {
    std::string key = LowerCaseAscii(placeholder);
    for (const std::string& a : arguments)
        if (LowerCaseAscii(a).find(key) != std::string::npos) return true;
    return false;
}

bool TRunProcess::Terminate() {
    std::lock_guard<std::mutex> guard(Lock);
    // With Pid 0 the kill below would reach the environment's own process group.
    if (Exited || Pid <= 0) return false;
    Terminated = true;
    // Its own session: the group's number is the program's.
    if (::kill(-Pid, SIGTERM) != 0) ::kill(Pid, SIGTERM);
    return true;
}

void TRunProcess::MarkExited() {
    std::lock_guard<std::mutex> guard(Lock);
    Exited = true;
}

int StartRunProgram(const std::vector<std::string>& arguments, const std::string& folder, bool pause,
                    const std::shared_ptr<TRunOutput>& output, std::shared_ptr<TRunProcess>* process) {
    int err = 0;
    if (arguments.empty() || FindProgram(arguments[0], err).empty()) return ENOENT;
    if (!folder.empty()) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    std::vector<std::string> argv = arguments;
    pause = pause && WrapInPausingTerminal(argv);
    // These pointers lead into argv's strings, so argv must not change from here until the spawn.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other programs started meanwhile; the dup2 actions give
    // this child its copies as 1 and 2.
    if (!pause && ::pipe2(fds, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session makes the child its group's leader, which is why Terminate can signal -Pid.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!pause) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    }
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    err = ::posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the parent kept this end open, ReadLines would not see the end of the output.
    if (!pause) ::close(fds[1]);
    if (err) {
        if (!pause) ::close(fds[0]);
        return err;
    }
    auto started = std::make_shared<TRunProcess>();
    started->Pid = child;
    if (process) *process = started;
    if (pause) {
        // Nobody reads its output; a thread only reaps it.
        std::thread([child, started] { WaitForChild(child, started); }).detach();
    } else {
        // Without a receiver the pipe is still drained, so a full pipe cannot block the program.
        std::thread(ReadLines, fds[0], child, ExtractFileNameEx(arguments[0]),
                    output ? output : std::make_shared<TRunOutput>(), started)
            .detach();
    }
    return 0;
}

} // namespace orvel
