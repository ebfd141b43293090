/*
 * Helpers for starting and running programs, finding local network addresses and working with
 * source text positions. Programs are looked up before a fork, and a close-on-exec pipe carries a
 * failure of the child back to the caller as an errno; StartProgram detaches the program, while
 * RunProgram waits for it, passes on its output and applies the time limit. The text functions
 * count offsets, lines and columns from 1 in UTF-16 units and take only CR LF as a line end, so
 * their results can be handed from one to another.
 */
#include "Orvel.Common.Utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <chrono>
#include <csignal>
#include <thread>

#ifndef ORVEL_VERSION_MAJOR
#define ORVEL_VERSION_MAJOR 0
#endif
#ifndef ORVEL_VERSION_MINOR
#define ORVEL_VERSION_MINOR 0
#endif
#ifndef ORVEL_VERSION_RELEASE
#define ORVEL_VERSION_RELEASE 0
#endif
#ifndef ORVEL_VERSION_BUILD
#define ORVEL_VERSION_BUILD 0
#endif

// Handed to execve, so that a started program inherits this process's environment.
extern char** environ;

namespace orvel {

namespace {

constexpr TProgramVersion cProgramVersion{ORVEL_VERSION_MAJOR < 2 ? 2 : ORVEL_VERSION_MAJOR, ORVEL_VERSION_MINOR,
                                          ORVEL_VERSION_RELEASE, ORVEL_VERSION_BUILD};

// stat follows symbolic links, so a link to an executable counts. Folders are ruled out by
// S_ISREG, since their search permission would also satisfy X_OK.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}


// Runs in forked children, so it sticks to write, which is async-signal-safe. An int is far below
// PIPE_BUF, so it reaches the reader in one piece.
void writeErrno(int fd, int err) {
    ssize_t r = ::write(fd, &err, sizeof err);
    (void)r;
}

std::string errorText(int err) { return std::generic_category().message(err); }

// In a forked child: enters dir and replaces itself by the program; a
// failure is written to errFd as the errno.
[[noreturn]] void execInChild(int errFd, const char* dir, const std::string& path, std::vector<char*>& args) {
    if (dir && ::chdir(dir) != 0) {
        writeErrno(errFd, errno);
        ::_exit(127);
    }
    ::execve(path.c_str(), args.data(), environ);
    writeErrno(errFd, errno);
    ::_exit(127);
}

// The errno a child wrote before exec failed; 0 when the exec succeeded
// (the pipe's write end closed without bytes). Closes fd.
int readChildErrno(int fd) {
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(fd, &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // Anything but a full int means that no failure was reported. The caller must have closed its
    // own copy of the write end before calling, or the read would never see the end of the pipe.
    return n == static_cast<ssize_t>(sizeof childErr) ? childErr : 0;
}

// Interface of the default route with the lowest metric, from the kernel's
// routing table; empty when there is none.
std::string defaultRouteInterface() {
    std::ifstream f("/proc/net/route");
    std::string line, best;
    long bestMetric = LONG_MAX;
    std::getline(f, line); // header
    while (std::getline(f, line)) {
        std::istringstream is(line);
        std::string iface, dest, gateway, mask;
        unsigned long flags = 0;
        long refcnt = 0, use = 0, metric = 0;
        // The flags column is hexadecimal and the counters after it are decimal, hence the switch
        // of base in the middle of the row. Rows that do not parse are skipped.
        if (!(is >> iface >> dest >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask))
            continue;
        // Destination and mask both zero make a default route; flag bit 1 says that the route is
        // up.
        if (dest != "00000000" || mask != "00000000" || !(flags & 1)) continue;
        // Strictly less, so of several routes with the same metric the first one listed is kept.
        if (metric < bestMetric) {
            bestMetric = metric;
            best = iface;
        }
    }
    return best;
}

// The dot is not a delimiter, so GetWordAt takes a qualified name such as "System.Types" as one
// word.
bool isWordDelimiter(char16_t c) {
    switch (c) {
    case 8: case 32: case u'(': case u')': case u',': case u'-': case u':': case u';': case u'=': case u'{':
    case u'}':
        return true;
    default:
        return false;
    }
}

// Control characters go along with blanks. The cast to unsigned char matters: with a signed char
// the bytes of UTF-8 letters would be negative and get trimmed too.
std::string trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}

std::u16string trim16(std::u16string_view s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return std::u16string(s);
}

// A single pass that does not look at its own output: replacing two blanks by one turns four
// blanks into two, not one. An empty search text is not allowed, because the position would stop
// advancing and the loop would not end.
void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::u16string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::u16string::npos);
    s = std::move(out);
}

// Compacts in place: w trails r, so no character is overwritten before it has been read. Carriage
// returns stay.
template <class S> void removeLineFeeds(S& text) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < text.size(); ++r)
        if (text[r] != 10) text[w++] = text[r];
    text.resize(w);
}

} // namespace

// ---------------------------------------------------------------------------
// Version

const TProgramVersion& ProgramVersion() noexcept { return cProgramVersion; }

std::string GetVersionText() {
    const TProgramVersion& v = ProgramVersion();
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) + "." +
           std::to_string(v.Build);
}

// ASCII only: a letter first, then letters, digits, underscores and dots. An empty text is refused
// before its first character is looked at.
bool IsValidUnitName(std::string_view text) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.empty() || !letter(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.') return false;
    return true;
}

// ---------------------------------------------------------------------------
// Programs

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    // Quotes group text and may start in the middle of an argument; a doubled quote inside them
    // stands for one quote. The line a "b ""c"" d" gives two arguments: a, and b "c" d.
    // Backslashes have no special meaning, and an unclosed quote runs to the end.
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        char c = commandLine[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == '"') {
            // Setting inArg here keeps an empty quoted argument, which adds no characters and
            // would otherwise be lost.
            quoted = inArg = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inArg) args.push_back(std::move(current));
            // Needed after the move as well, since a moved-from string has no defined content.
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

std::vector<std::string> ExpandToolCommandLine(std::string_view commandLine, const std::string& file1,
                                               const std::string& file2) {
    // Splitting comes before the macros are filled in, so a file name with blanks or quotes stays
    // a single argument.
    std::vector<std::string> args = SplitCommandLine(commandLine);
    bool macro = false;
    for (std::string& a : args) {
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '$' && i + 1 < a.size() && (a[i + 1] == '1' || a[i + 1] == '2')) {
                // The inserted name is not scanned again, so a "$2" inside file1 stays as it is.
                // Only one digit is read: "$12" becomes file1 followed by "2".
                out += a[i + 1] == '1' ? file1 : file2;
                macro = true;
                ++i;
            } else {
                out += a[i];
            }
        }
        a = std::move(out);
    }
    // A command without macros gets the second file as its last argument: "tool -a" becomes tool,
    // -a, file2. An empty command line stays empty, which the callers of the result must expect.
    if (!macro && !args.empty()) args.push_back(file2);
    return args;
}

std::string FindProgram(const std::string& name, int& err) {
    err = 0;
    if (name.empty()) {
        err = ENOENT;
        return {};
    }
    // A name with a slash is not searched for in PATH. Here a file that exists but cannot be
    // executed gives EACCES, whereas the PATH search passes over such files and ends with ENOENT.
    if (name.find('/') != std::string::npos) {
        struct stat st;
        if (::stat(name.c_str(), &st) != 0) err = errno;
        else if (!S_ISREG(st.st_mode) || ::access(name.c_str(), X_OK) != 0) err = EACCES;
        return err ? std::string() : name;
    }
    const char* pathEnv = std::getenv("PATH");
    std::string path = pathEnv && *pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes the end position, so that a trailing colon yields one last empty
    // entry. Empty entries mean the current folder: "/bin:" searches "/bin" and then ".".
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = end > start ? path.substr(start, end - start) : ".";
        std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    err = ENOENT;
    return {};
}

bool WrapInPausingTerminal(std::vector<std::string>& argv) {
    int err;
    // Without a terminal argv is left untouched, so the caller can still start the program without
    // the pause.
    std::string terminal = FindProgram("x-terminal-emulator", err);
    if (err) return false;
    // A fixed script; the program and its arguments are its positional
    // parameters, so nothing in them is read as shell syntax.
    std::vector<std::string> wrapped{terminal, "-e", "sh", "-c",
                                     "\"$@\"; printf '\\n%s' 'Press Enter to continue...'; read -r _", "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    argv = std::move(wrapped);
    return true;
}

int StartProgram(const std::vector<std::string>& argv, const std::string& folder) {
    if (argv.empty()) return ENOENT;
    int err;
    std::string path = FindProgram(argv[0], err);
    if (err) return err;
    if (!folder.empty()) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    }

    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which must outlive the fork. execve takes them
    // as non-const but does not change them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* dir = folder.empty() ? nullptr : folder.c_str();

    int fds[2];
    // Close-on-exec makes the pipe a success signal: a working exec closes the last write end and
    // the parent reads nothing, while a failed one sends its errno first.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t child = ::fork();
    if (child < 0) {
        err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return err;
    }
    if (child == 0) {
        // The intermediate child starts a new session and leaves at once, so
        // the program is nobody's zombie and outlives a closing environment.
        ::close(fds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            writeErrno(fds[1], errno);
            ::_exit(127);
        }
        if (grandchild > 0) ::_exit(0);
        execInChild(fds[1], dir, path, args);
    }
    ::close(fds[1]);
    int status;
    // Reaps the intermediate child, which exits right after its fork; the program itself is not
    // waited for.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Blocks until the grandchild has either become the program or reported why it could not, so 0
    // means that the exec took place, not that the program succeeded.
    return readChildErrno(fds[0]);
}

int RunProgram(const std::vector<std::string>& argv, const std::string& folder, int timeoutMilliseconds,
               const TProgramOutput& onOutput) {
    std::string name = argv.empty() ? std::string() : argv[0];
    int err = 0;
    std::string path = argv.empty() ? std::string() : FindProgram(argv[0], err);
    // All checks on the program and the folder raise before any pipe or process exists, so these
    // paths have nothing to clean up.
    if (argv.empty()) err = ENOENT;
    if (!err && !folder.empty()) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw EExecuteError("Failed to start \"" + name + "\": the working folder \"" + folder +
                                "\" does not exist");
    }
    if (err) throw EExecuteError("Failed to start \"" + name + "\": " + errorText(err));

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* dir = folder.empty() ? nullptr : folder.c_str();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw EExecuteError("Failed to start \"" + name + "\": " + errorText(errno));
    // The program's standard and error output, when the caller wants it.
    int out[2] = {-1, -1};
    // A caller without a callback gets no second pipe: the program then keeps the inherited input
    // and output, and the polling below is skipped.
    if (onOutput && ::pipe2(out, O_CLOEXEC) != 0) {
        err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw EExecuteError("Failed to start \"" + name + "\": " + errorText(err));
    }
    pid_t child = ::fork();
    if (child < 0) {
        err = errno;
        for (int fd : {fds[0], fds[1], out[0], out[1]})
            if (fd >= 0) ::close(fd);
        throw EExecuteError("Failed to start \"" + name + "\": " + errorText(err));
    }
    if (child == 0) {
        // Its own process group, so that a time-out stops what it started too.
        ::setpgid(0, 0);
        ::close(fds[0]);
        // The copies made by dup2 do not inherit close-on-exec, so they survive the exec while the
        // original pipe ends close. Input comes from /dev/null, so a program that reads it finds
        // the end at once and does not wait for a user.
        if (out[1] >= 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, 0);
        }
        execInChild(fds[1], dir, path, args);
    }
    ::close(fds[1]);
    // The parent must give up its write end, or reading the output would not reach an end when the
    // program closes its side.
    if (out[1] >= 0) ::close(out[1]);
    int childErr = readChildErrno(fds[0]);
    int status = 0;
    // The child is about to exit after reporting the failure; it is reaped before raising so that
    // no zombie remains.
    if (childErr) {
        if (out[0] >= 0) ::close(out[0]);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        throw EExecuteError("Failed to start \"" + name + "\": " + errorText(childErr));
    }
    // Used only when the limit is above zero; zero or a negative limit means waiting without end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // The negative pid addresses the child's whole process group. The group exists by now, because
    // the child sets it before the exec that readChildErrno has waited for. The wait after the
    // kill reaps the child.
    auto stopChild = [&] {
        ::kill(-child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (out[0] >= 0) ::close(out[0]);
    };
    // Lines go out as they come; a line longer than this goes in pieces, so
    // that a program that never ends a line cannot grow it without bound.
    constexpr std::size_t cLongestLine = 64 * 1024;
    std::string pending;
    // Hands the complete lines in pending to the callback and keeps the unfinished rest; with all
    // set, the rest goes out as well. From "ab\r\ncd" it delivers "ab" and keeps "cd". A false
    // answer of the callback empties pending and is passed on, and the caller must then stop the
    // program.
    auto deliver = [&](bool all) {
        std::size_t start = 0;
        for (;;) {
            std::size_t end = pending.find('\n', start);
            if (end == std::string::npos) {
                // Without a newline, the rest waits until it reaches 65536 bytes or all is set. Of
                // 70000 bytes without a line end, 65536 go out as a piece and 4464 stay.
                if (pending.size() - start < cLongestLine && !(all && start < pending.size())) break;
                end = std::min(pending.size(), start + cLongestLine);
            }
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Skips the newline after a whole line; after a piece there is none to skip, and the
            // next piece starts exactly at the cut.
            start = end < pending.size() && pending[end] == '\n' ? end + 1 : end;
            if (!onOutput(line)) {
                pending.clear();
                return false;
            }
        }
        pending.erase(0, start);
        return true;
    };
    bool outputOpen = out[0] >= 0;
    // Each round waits briefly for output, then checks for the child's end, and only then for the
    // deadline, so a program that has ended by that time still counts as finished.
    for (;;) {
        if (outputOpen) {
            int wait = 100;
            if (timeoutMilliseconds > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // Clamping at 0 matters once the deadline has passed, because poll takes a
                // negative wait as endless. The upper bound of 100 ms keeps the check for the
                // child's end regular while the program is silent.
                wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100));
            }
            struct pollfd p{out[0], POLLIN, 0};
            int r = ::poll(&p, 1, wait);
            if (r > 0) {
                char buffer[16384];
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, static_cast<std::size_t>(n));
                    if (!deliver(false)) {
                        stopChild();
                        throw EExecuteError("\"" + name + "\" was stopped: its output went over the limit");
                    }
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // End of output does not mean end of program, so the loop goes on with waiting
                    // alone. Setting out[0] to -1 keeps stopChild and the code after the loop from
                    // closing the descriptor again.
                    outputOpen = false;
                    ::close(out[0]);
                    out[0] = -1;
                    if (!deliver(true)) {
                        stopChild();
                        throw EExecuteError("\"" + name + "\" was stopped: its output went over the limit");
                    }
                }
            }
        }
        // Blocks only when there is neither output to read nor a limit to watch; otherwise it just
        // looks, and 0 means still running.
        pid_t r = outputOpen ? ::waitpid(child, &status, WNOHANG)
                             : ::waitpid(child, &status, timeoutMilliseconds > 0 ? WNOHANG : 0);
        if (r == child) break;
        if (r < 0 && errno != EINTR) {
            if (out[0] >= 0) ::close(out[0]);
            throw EExecuteError("Failed to wait for \"" + name + "\": " + errorText(errno));
        }
        if (timeoutMilliseconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            stopChild();
            throw EExecuteError("\"" + name + "\" did not end within " + std::to_string(timeoutMilliseconds) +
                                " ms and was stopped");
        }
        // With the output closed poll no longer paces the loop, so this pause keeps it from
        // spinning.
        if (r == 0 && !outputOpen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out[0] >= 0) {
        // What the program wrote just before it ended; a child it left
        // behind that keeps the pipe open is not waited for.
        int flags = ::fcntl(out[0], F_GETFL);
        ::fcntl(out[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[16384];
        ssize_t n;
        bool ok = true;
        // The pipe is non-blocking here, so read ends the loop both at the end of the output and
        // when nothing more is waiting.
        while (ok && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            ok = deliver(false);
        }
        ::close(out[0]);
        // A refusal in the loop skips the final delivery. The child itself has already been reaped
        // at this point; the signal is for processes of its group that are still running.
        if (!ok || !deliver(true)) {
            ::kill(-child, SIGKILL);
            throw EExecuteError("\"" + name + "\" was stopped: its output went over the limit");
        }
    }
    // A program ended by a signal answers 128 plus its number, as shells do: SIGKILL (9) gives
    // 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

bool ExecuteFile(const std::string& program, const std::string& parameters, const std::string& workingFolder,
                 bool pauseAfter) {
    std::string prog = trim(program);
    // A blank program name counts as done, not as an error.
    if (prog.empty()) return true;
    std::vector<std::string> argv{prog};
    for (std::string& a : SplitCommandLine(parameters)) argv.push_back(std::move(a));

    int err;
    // Looked up before the terminal is wrapped around it: afterwards the terminal would be the
    // program that starts, and a missing program could no longer be answered with false.
    FindProgram(prog, err);
    if (err == ENOENT) return false;
    if (pauseAfter && err == 0) WrapInPausingTerminal(argv);
    if (err == 0) err = StartProgram(argv, workingFolder);
    if (err == ENOENT) return false;
    if (err == ENOTDIR && !workingFolder.empty())
        throw EExecuteError("Failed to start \"" + prog + "\": the working folder \"" + workingFolder +
                            "\" does not exist");
    if (err) throw EExecuteError("Failed to start \"" + prog + "\": " + errorText(err));
    return true;
}

bool ShellOpen(const std::string& target) {
    if (target.empty()) return true;
    // A name starting with "-" would be read as an option.
    std::string arg = target[0] == '-' ? "./" + target : target;
    // True says that xdg-open was started; whether it could open the target is not known here.
    return StartProgram({"xdg-open", arg}) == 0;
}

bool ShellExplore(const std::string& folder) { return ShellOpen(folder); }

// ---------------------------------------------------------------------------
// Network

bool GetLocalIPAddresses(std::vector<std::string>* list, bool includeLoopback, std::string& best) {
    // Both results are cleared first, so a failure does not leave old addresses behind. On success
    // best may still be empty, when there is no default route or its interface has no address in
    // the walk.
    best.clear();
    if (list) list->clear();
    ifaddrs* addrs = nullptr;
    if (::getifaddrs(&addrs) != 0) return false;
    std::string bestIf = defaultRouteInterface();
    std::set<std::string> seen;
    for (ifaddrs* p = addrs; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_name) continue;
        if (!seen.insert(p->ifa_name).second) continue; // the interface's first address only
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        if (!includeLoopback && std::strcmp(text, "127.0.0.1") == 0) continue;
        if (list) list->push_back(text);
        if (bestIf == p->ifa_name) best = text;
    }
    ::freeifaddrs(addrs);
    return true;
}

// The answer tells only that the interfaces could be listed; callers must also check for an empty
// address.
bool GetLocalIPAddress(std::string& address) { return GetLocalIPAddresses(nullptr, true, address); }

// ---------------------------------------------------------------------------
// Texts

std::string FormatElapsedTime(zod::TDateTime later, zod::TDateTime earlier) {
    // Date values count days, so the factor is the number of milliseconds in a day; rounding
    // removes the floating-point error of the subtraction.
    double span = std::round((later - earlier) * 86400000.0);
    // Written as a negation so that NaN is refused along with zero and negative spans. The upper
    // bound keeps the cast to int64_t in range.
    if (!(span > 0) || span > 9e15) return {};
    auto ms = static_cast<int64_t>(span);
    const int64_t parts[] = {ms / 86400000, ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    const char* names[] = {" days,", " hours,", " minutes,", " seconds,", " msec."};
    std::string out;
    // Parts that are zero are left out: 1.5 days gives "1 days,12 hours" once the last comma is
    // removed.
    for (int i = 0; i < 5; ++i)
        if (parts[i] > 0) out += std::to_string(parts[i]) + names[i];
    if (out.size() > 1) {
        if (out.front() == ',') out.erase(0, 1);
        if (!out.empty() && out.back() == ',') out.pop_back();
    }
    return out;
}

int LineColToOffset(std::u16string_view text, int column, int line) {
    const int n = static_cast<int>(text.size());
    int col = 1, ln = 1;
    for (int off = 1; off <= n;) {
        if (col == column && ln == line) return off;
        if (text[off - 1] == u'\r' && off < n && text[off] == u'\n') {
            off += 2;
            ++ln;
            col = 1;
        } else {
            ++off;
            ++col;
        }
    }
    return -1;
}

void OffsetToLineCol(std::u16string_view text, int offset, int& column, int& line) {
    const int n = static_cast<int>(text.size());
    if (offset > n) offset = n;
    column = 1;
    line = 1;
    for (int off = 1; off < offset;) {
        if (text[off - 1] == u'\r' && off < n && text[off] == u'\n') {
            off += 2;
            ++line;
            column = 1;
        } else {
            ++off;
            ++column;
        }
    }
}

int FindSemicolon(std::u16string_view text, int position) {
    const int n = static_cast<int>(text.size());
    // The search starts after the position, so a semicolon exactly at it is not found.
    for (int i = std::max(position + 1, 1); i <= n; ++i)
        if (text[i - 1] == u';') return i;
    return position < n ? n : position;
}

void RemoveLineFeeds(std::string& text) { removeLineFeeds(text); }
void RemoveLineFeeds(std::u16string& text) { removeLineFeeds(text); }

std::u16string GetWordAt(std::u16string_view text, int position) {
    const int n = static_cast<int>(text.size());
    if (n == 0) return {};
    // Positions outside the text are moved to its first or last character, so the scans below
    // start on a valid index. In "a(foo)" position 4 grows right to 5 and left to 3, giving "foo";
    // a position on a delimiter gives an empty text.
    position = std::clamp(position, 1, n);
    int end = position;
    while (end <= n && !isWordDelimiter(text[end - 1])) ++end;
    --end;
    int start = position;
    while (start >= 1 && !isWordDelimiter(text[start - 1])) --start;
    ++start;
    if (end <= start) return {};
    return std::u16string(text.substr(start - 1, end - start + 1));
}

bool MoveToWordStart(std::u16string_view text, int& position) {
    int steps = 1;
    // Steps back once in any case, then on to the character after the nearest blank or comma. In
    // "ab, cd" position 7 ends at 5, the "c", with true. The position has moved even when the
    // answer is false.
    --position;
    while (position > 1 && position - 1 <= static_cast<int>(text.size()) && text[position - 2] != u' ' &&
           text[position - 2] != u',') {
        --position;
        ++steps;
    }
    return steps > 1;
}

void ParseUsesClause(std::u16string_view text, int start, std::vector<std::u16string>& list) {
    // Covers the -1 that LineColToOffset gives for a place outside the text. On this and the other
    // early returns the list keeps its old content.
    if (start <= 0) return;
    const int n = static_cast<int>(text.size());
    // Up to the semicolon, or without one up to the text's last character.
    int last = FindSemicolon(text, start) - 1;
    if (start > n || last < start) return;
    std::u16string piece(text.substr(start - 1, last - start + 1));
    if (piece.empty()) return;
    // Line ends become blanks before the keyword is tested; otherwise "uses" alone on its line
    // would be followed by a CR and not be recognised.
    replaceAll(piece, u"\r\n", u" ");
    replaceAll(piece, u"  ", u" ");
    // The compiler's clause starts at the first name, after the keyword.
    piece = trim16(piece);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    // The keyword must be followed by a blank, a tab or the end, so that a unit whose name merely
    // begins with "uses" keeps its full name.
    if (piece.size() >= 4 && lower(piece[0]) == u'u' && lower(piece[1]) == u's' && lower(piece[2]) == u'e' &&
        lower(piece[3]) == u's' && (piece.size() == 4 || piece[4] == u' ' || piece[4] == u'\t'))
        piece.erase(0, 4);
    piece = trim16(piece);
    list.clear();
    std::size_t pos = 0;
    while (pos < piece.size()) {
        std::size_t end = piece.find_first_of(u",\r\n", pos);
        if (end == std::u16string::npos) end = piece.size();
        // Takes whatever stands between two separators, trimmed: "uses A, B;" gives "A" and "B".
        // Two commas in a row give an empty entry, a comma at the very end gives none.
        list.push_back(trim16(std::u16string_view(piece).substr(pos, end - pos)));
        if (end < piece.size() && piece[end] == u'\r' && end + 1 < piece.size() && piece[end + 1] == u'\n') ++end;
        pos = end + 1;
    }
}

void ParseUsesClauseAt(std::u16string_view text, int column, int line, std::vector<std::u16string>& list) {
    ParseUsesClause(text, LineColToOffset(text, column, line), list);
}

} // namespace orvel
