/*
 * Writes a crash report from inside a signal handler. InstallCrashReporter does the work that
 * needs memory in advance: it builds the path, copies it into a static buffer and hooks five
 * signals. OnFatalSignal then uses that buffer, plain descriptor writes and stack storage, and
 * raises the signal again under its default action.
 */
#include "Orvel.IDE.CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// Fixed storage: the handler may not allocate.
char gReportFile[4096];

// Repeats after a short write until the text is out, and gives up silently on an error.
void WriteText(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnFatalSignal(int signal) {
    int fd = ::open(gReportFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char number[16];
        int i = sizeof number - 1;
        number[i] = 0;
        int value = signal;
        // Digits are filled in from the end: signal 11 puts '1' at 14 and '1' at 13, before the
        // terminator at 15.
        do {
            number[--i] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && i > 0);
        WriteText(fd, "Trelvik stopped on signal ");
        WriteText(fd, number + i);
        const char* name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGFPE ? "SIGFPE"
                         : signal == SIGILL ? "SIGILL" : signal == SIGABRT ? "SIGABRT" : "?";
        WriteText(fd, " (");
        WriteText(fd, name);
        WriteText(fd, ")\nBacktrace:\n");
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        WriteText(fd, "\n");
        ::close(fd);
    }
    // The usual course: the default action of the signal.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void InstallCrashReporter(const std::string& folder) {
    std::string file = IncludeTrailingPathDelimiter(folder) + "crash-report.txt";
    // A path that does not fit installs nothing, so gReportFile keeps its former content.
    if (file.size() >= sizeof gReportFile) return;
    memcpy(gReportFile, file.c_str(), file.size() + 1);
    // backtrace() loads its library on first use; do that now, not in the handler.
    void* frame[1];
    ::backtrace(frame, 1);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // The handler is dropped on entry, so the same signal raised again gets the default action.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(s, &action, nullptr);
}

std::string CrashReportFileName() { return gReportFile; }

} // namespace orvel
