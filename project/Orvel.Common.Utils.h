// Small utilities the whole environment shares: the program's version,
// starting programs and documents, the machine's IPv4 addresses, the
// elapsed-time text of a build, text positions (1-based offsets and
// column/line pairs, in UTF-16 units like the compiler's columns), the word
// at a position, and reading a uses clause.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zodSysUtils.h"

namespace orvel {

// ---------------------------------------------------------------------------
// Version of the running program, fixed when it is built. Major is never
// below 2: documents carry it as their "version", and older programs wrote 2.

struct TProgramVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

const TProgramVersion& ProgramVersion() noexcept;
// "Major.Minor.Release.Build".
std::string GetVersionText();

// Assigns value when it differs; true when it did (a setter then reports the change).
template <class T, class V> bool SetIfChanged(T& field, const V& value) {
    if (field == value) return false;
    field = value;
    return true;
}

// A trace hook that does nothing.
inline void DebugLog(std::string_view) noexcept {}

// A letter first, then ASCII letters, digits, "_" and "."; not empty.
bool IsValidUnitName(std::string_view text);

// ---------------------------------------------------------------------------
// Starting programs. Nothing goes through a shell command line: programs get
// an argument vector, and a program started is left to run on its own.

// Raised when a program exists but cannot be started.
class EExecuteError : public zod::Exception {
    ZOD_CLASS(EExecuteError, zod::Exception)
public:
    using Exception::Exception;
};

// A command line split into arguments: blanks separate, double quotes group
// (and are removed), "" inside quotes is one quote character.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument vector of a tool command line such as an external compare
// tool: "$1" and "$2" are replaced, inside each argument, by the two file
// names (which stay whole arguments whatever they contain); a command line
// without either gets the second file appended as its last argument.
std::vector<std::string> ExpandToolCommandLine(std::string_view commandLine, const std::string& file1,
                                               const std::string& file2);

// The file that exec would run for name (searched on PATH unless it holds a
// "/"), or empty with err set (ENOENT when there is none).
std::string FindProgram(const std::string& name, int& err);

// Makes argv run in a terminal window that stays open until Enter is
// pressed; false (argv unchanged) when the system has no terminal emulator.
bool WrapInPausingTerminal(std::vector<std::string>& argv);

// Starts argv[0] (searched on PATH unless it holds a "/") with the other
// arguments in folder (empty: the current one). Answers 0 when started, else
// the system's error number (ENOENT for a program that is not there).
int StartProgram(const std::vector<std::string>& argv, const std::string& folder = {});

// Runs argv[0] (searched as StartProgram does) with the other arguments in
// folder (empty: the current one) and waits at most timeoutMilliseconds
// (0: no limit) for it to end; a program still running then is killed with
// its process group. Answers the exit code. A program that cannot be started
// or overruns raises EExecuteError; a child ended by a signal answers 128 plus
// the signal's number.
//
// With onOutput, the program's standard and error output are read as it
// writes them and handed over line by line (without the line break; very
// long lines in pieces); an answer of false stops the program and raises
// EExecuteError. Without it the program shares the caller's output.
using TProgramOutput = std::function<bool(const std::string& line)>;
int RunProgram(const std::vector<std::string>& argv, const std::string& folder, int timeoutMilliseconds,
               const TProgramOutput& onOutput = {});

// Starts a program with its parameters (split as SplitCommandLine does) in the
// working folder. With pauseAfter it runs in a terminal window that stays open
// until Enter is pressed (when the system has a terminal emulator). An empty
// program starts nothing and answers true; a program that is not found
// answers false; any other failure to start raises EExecuteError.
bool ExecuteFile(const std::string& program, const std::string& parameters, const std::string& workingFolder,
                 bool pauseAfter = false);

// Opens a document, folder or web address with the desktop's default
// application. Nothing for an empty argument. False when the opener could
// not be started.
bool ShellOpen(const std::string& target);
bool ShellExplore(const std::string& folder);

// ---------------------------------------------------------------------------
// Network.

// The machine's IPv4 addresses, one per interface in the system's order
// ("127.0.0.1" only with includeLoopback); best is the address of the
// interface of the default route (empty when there is none). False when the
// interfaces cannot be read. list may be null.
bool GetLocalIPAddresses(std::vector<std::string>* list, bool includeLoopback, std::string& best);
// The address of the default route's interface; false as above.
bool GetLocalIPAddress(std::string& address);

// ---------------------------------------------------------------------------
// Texts.

// "1 minutes,5 seconds,300 msec." for 65.3 seconds; parts that are 0 are left
// out, and so is a comma at either end. Empty under one millisecond.
std::string FormatElapsedTime(zod::TDateTime later, zod::TDateTime earlier);

// 1-based offset of a 1-based (column, line) position, or -1 when the text
// ends first. CR LF ends a line and counts as one column.
int LineColToOffset(std::u16string_view text, int column, int line);
void OffsetToLineCol(std::u16string_view text, int offset, int& column, int& line);
// 1-based position of the first ";" after position; without one the
// text's length (or position itself when it is not below the length).
int FindSemicolon(std::u16string_view text, int position);
// Deletes every line feed; carriage returns stay.
void RemoveLineFeeds(std::string& text);
void RemoveLineFeeds(std::u16string& text);

// The word around a 1-based position; delimiters are backspace, blank and
// ( ) , - : ; = { }. Empty for a word of one character or a delimiter.
std::u16string GetWordAt(std::u16string_view text, int position);
// Moves a 1-based position back to the start of the word before it (up to a
// blank or ","); true when more than one step was taken.
bool MoveToWordStart(std::u16string_view text, int& position);

// The unit names of the uses clause starting at a 1-based offset (at the
// keyword or at the first name), replacing what list held.
void ParseUsesClause(std::u16string_view text, int start, std::vector<std::u16string>& list);
void ParseUsesClauseAt(std::u16string_view text, int column, int line, std::vector<std::u16string>& list);

} // namespace orvel
