// The programs a run starts (a browser, Chrome, Node.js): started from an
// argument vector, never through a shell, in a session of their own so that
// they outlive the environment; what they write reaches the environment's
// log line by line.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel {

// Where a started program's lines go. Reader threads call OnLine under the
// lock; the owner clears it (under the lock) before it goes away.
struct TRunOutput {
    std::mutex Lock;
    std::function<void(const std::string& line)> OnLine;
    void Detach() {
        std::lock_guard<std::mutex> guard(Lock);
        OnLine = nullptr;
    }
};

// A started program, so that the run can end it: the signal goes to its
// session's process group (what it started too) while the program has not
// been reaped, so it never reaches a process that took over the number.
struct TRunProcess {
    std::mutex Lock;
    int Pid = 0;
    bool Exited = false;
    bool Terminated = false;
    // False when the program had ended already.
    bool Terminate();
    void MarkExited();
};

// argv[0] is searched on PATH unless it holds a "/"; folder empty: the
// current one. With pause the program runs in a terminal window that waits
// for Enter (its output stays there); else its output and error output go
// to output. Answers 0 when started, else the system's error number
// (ENOENT: no such program, ENOTDIR: no such working folder).
int StartRunProgram(const std::vector<std::string>& argv, const std::string& folder, bool pause,
                    const std::shared_ptr<TRunOutput>& output, std::shared_ptr<TRunProcess>* process = nullptr);

// Every placeholder of the text replaced by value.
std::string ReplacePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value,
                               bool ignoreCase = true);
// The placeholder (such as "%output%") replaced by value in every argument: a value
// with blanks or quotes stays one argument.
void ReplaceInArguments(std::vector<std::string>& arguments, const std::string& placeholder, const std::string& value,
                        bool ignoreCase = true);
bool ArgumentsContain(const std::vector<std::string>& arguments, const std::string& placeholder);

} // namespace orvel
