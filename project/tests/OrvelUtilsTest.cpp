/*
 * Exercises text positions, uses clauses, elapsed times, command lines, program starts, local
 * addresses, file drops and the overwrite prompt. Program starts are checked with a small shell
 * script that records its arguments: writeRecorder creates it, ExecuteFile starts it detached, and
 * waitForFile polls for its output. The script takes its output path from ARGS_OUT, so a test has
 * to set that variable before starting it. An EnvironmentGuard puts the old values back when the
 * test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Orvel.Common.DragDrop.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.VclUtils.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::EnvironmentGuard;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {

// A program that writes each of its arguments on a line of its own, and
// the folder it ran in, into the file named by ARGS_OUT.
void writeRecorder(const std::string& path) {
    // The script writes under a ".tmp" name and then renames, so a poller that sees the final name
    // finds complete contents. Quoting "$@" keeps an argument with blanks on one line.
    writeFile(path, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$ARGS_OUT.tmp\"\n"
                    "mv \"$ARGS_OUT.tmp\" \"$ARGS_OUT\"\n");
    ::chmod(path.c_str(), 0755);
}

// What the recorder wrote, waiting for the detached program to finish.
std::string waitForFile(const std::string& path) {
    // Gives up after 500 naps of 10 ms, about five seconds, so a program that never starts cannot
    // hang the run.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readFile(path);
}

} // namespace

TEST(TextPositions, LineColumnAndOffsets) {
    std::u16string text = u"ab\r\ncd";
    struct {
        int column, line, offset;
    } cases[] = {{1, 1, 1}, {3, 1, 3}, {4, 1, -1}, {1, 2, 5}, {2, 2, 6}, {3, 2, -1}};
    for (auto& c : cases) EXPECT_EQ(LineColToOffset(text, c.column, c.line), c.offset) << c.column << "," << c.line;
    int column = 0, line = 0;
    OffsetToLineCol(text, 5, column, line);
    EXPECT_EQ(std::make_pair(column, line), std::make_pair(1, 2));
    // An offset past the end is pulled back to the last character, 'd'.
    OffsetToLineCol(text, 99, column, line);
    EXPECT_EQ(std::make_pair(column, line), std::make_pair(2, 2));
    // The search begins behind the given position: from 2, itself a semicolon, it finds the one at
    // 4. Without a hit the text's length comes back, or the start position if that is larger.
    EXPECT_EQ(FindSemicolon(u"a;b;", 2), 4);
    EXPECT_EQ(FindSemicolon(u"abc", 1), 3);
    EXPECT_EQ(FindSemicolon(u"abc", 5), 5);
}

TEST(TextPositions, WordsAndUsesClauses) {
    std::u16string text = u"uses Foo, Bar;";
    struct {
        int position;
        std::u16string word;
    } cases[] = {{8, u"Foo"}, {6, u"Foo"}, {12, u"Bar"}, {5, u""}, {99, u""}, {0, u"uses"}};
    for (auto& c : cases) EXPECT_EQ(GetWordAt(text, c.position), c.word) << c.position;
    EXPECT_EQ(GetWordAt(u"a b", 1), u""); // one letter
    EXPECT_EQ(GetWordAt(u"", 1), u"");

    // Position 9 is the comma right behind "Foo". The result does not tell whether the position
    // moved: 9 to 6 gives true, 7 to 6 gives false.
    int position = 9;
    EXPECT_TRUE(MoveToWordStart(text, position));
    EXPECT_EQ(position, 6);
    position = 7;
    EXPECT_FALSE(MoveToWordStart(text, position)); // one step, to the word's start
    EXPECT_EQ(position, 6);

    // The old entry shows that parsing replaces the list and does not append to it.
    std::vector<std::u16string> units{u"old"};
    ParseUsesClause(u"uses\r\n  A,\r\n  B;", 1, units);
    EXPECT_EQ(units, (std::vector<std::u16string>{u"A", u"B"}));
    ParseUsesClauseAt(u"unit X;\r\ninterface\r\nuses Orvel.Forms,SysUtils ;", 1, 3, units);
    EXPECT_EQ(units, (std::vector<std::u16string>{u"Orvel.Forms", u"SysUtils"}));
    // From the first name, where the compiler's clause starts: nothing is cut.
    ParseUsesClause(u"uses Users, B;", 6, units);
    EXPECT_EQ(units, (std::vector<std::u16string>{u"Users", u"B"}));
    ParseUsesClause(u"uses A;", 0, units);
    EXPECT_EQ(units.size(), 2u); // nothing at offset 0

    std::string lines = "a\r\nb\n";
    RemoveLineFeeds(lines);
    EXPECT_EQ(lines, "a\rb");
}

TEST(Utilities, ElapsedTimeUnitNamesAndVersion) {
    const double ms = 1.0 / 86400000.0;
    // Parts that are zero are left out, and the unit words stay plural for one: 65300 ms is 1
    // minute, 5 seconds and 300 ms. A span that rounds to no milliseconds, or an end before the
    // start, gives an empty text.
    struct {
        double span;
        std::string text;
    } cases[] = {{65300 * ms, "1 minutes,5 seconds,300 msec."},
                 {120000 * ms, "2 minutes"},
                 {1 + 2000 * ms, "1 days,2 seconds"},
                 {3600000 * ms + 7 * ms, "1 hours,7 msec."},
                 {0.4 * ms, ""},
                 {-1, ""}};
    for (auto& c : cases) EXPECT_EQ(FormatElapsedTime(45000.5 + c.span, 45000.5), c.text) << c.span;

    for (const char* good : {"Unit1", "Orvel.Forms", "a_b"}) EXPECT_TRUE(IsValidUnitName(good)) << good;
    for (const char* bad : {"1Unit", "my-unit", "", "_x", "Ünit"}) EXPECT_FALSE(IsValidUnitName(bad)) << bad;

    EXPECT_GE(ProgramVersion().Major, 2);
    EXPECT_EQ(GetVersionText().rfind(std::to_string(ProgramVersion().Major) + ".", 0), 0u);
}

TEST(Programs, CommandLinesBecomeArgumentVectors) {
    struct {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"  a  b ", {"a", "b"}},
        {"\"C:/Program Files/x.exe\" -v", {"C:/Program Files/x.exe", "-v"}},
        {"say \"he said \"\"hi\"\"\" ''", {"say", "he said \"hi\"", "''"}},
        {"\"\" x", {"", "x"}},
        {"a;rm -rf $HOME", {"a;rm", "-rf", "$HOME"}},
    };
    // Double quotes group words, and a doubled one inside a group stands for one quote character.
    // An empty pair still yields an argument, while single quotes, semicolons and $ are ordinary
    // characters.
    for (auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;

    // Splitting comes before the placeholders are filled in, so the blank in "/tmp/a b" does not
    // cut the argument although $1 is unquoted.
    EXPECT_EQ(ExpandToolCommandLine("meld --diff $1 \"$2\"", "/tmp/a b", "/p/c;d"),
              (std::vector<std::string>{"meld", "--diff", "/tmp/a b", "/p/c;d"}));
    // A template without placeholders gets the second file appended, and a "$1" inside that file's
    // name is not expanded.
    EXPECT_EQ(ExpandToolCommandLine("kdiff3", "x", "/p/$1.pas"), (std::vector<std::string>{"kdiff3", "/p/$1.pas"}));
}

TEST(Programs, ExecuteFileStartsWithAnArgumentVector) {
    TempFolder tmp;
    EnvironmentGuard env;
    env.set("ARGS_OUT", tmp / "args.txt");
    writeRecorder(tmp / "my tool");
    std::filesystem::create_directories(tmp / "work dir");

    // Shell syntax in the parameters reaches the program as plain text.
    EXPECT_TRUE(ExecuteFile(tmp / "my tool", "\"two words\" ;touch $HOME/x `id` *", tmp / "work dir"));
    EXPECT_EQ(waitForFile(tmp / "args.txt"), tmp / "work dir" + "\ntwo words\n;touch\n$HOME/x\n`id`\n*\n");

    // A program that cannot be found gives false, while a found file that will not start, or a
    // missing working folder, raises EExecuteError further down.
    EXPECT_FALSE(ExecuteFile(tmp / "missing", "", ""));
    EXPECT_FALSE(ExecuteFile("orvel-no-such-program", "", ""));
    EXPECT_TRUE(ExecuteFile("  ", "x", ""));

    writeFile(tmp / "plain.txt", "not a program");
    EXPECT_THROW(ExecuteFile(tmp / "plain.txt", "", ""), EExecuteError);
    EXPECT_THROW(ExecuteFile(tmp / "my tool", "", tmp / "no such folder"), EExecuteError);
}

TEST(Programs, PauseAfterRunsTheProgramInATerminal) {
    TempFolder tmp;
    EnvironmentGuard env;
    env.set("ARGS_OUT", tmp / "args.txt");
    std::filesystem::create_directories(tmp / "bin");
    // The recorder poses as the terminal. Its folder comes first in PATH to win over an installed
    // one; the system folders stay for the mv the script calls.
    writeRecorder(tmp / "bin/x-terminal-emulator");
    env.set("PATH", tmp / "bin" + ":/usr/bin:/bin");
    writeFile(tmp / "my prog", "#!/bin/sh\n");
    ::chmod((tmp / "my prog").c_str(), 0755);

    EXPECT_TRUE(ExecuteFile(tmp / "my prog", "a \"b c\"", tmp.path(), true));
    std::string args = waitForFile(tmp / "args.txt");
    // The program and its arguments stay separate arguments of a fixed script.
    EXPECT_NE(args.find("\n-e\nsh\n-c\n"), std::string::npos) << args;
    // With sh -c the word behind the script becomes $0, so "sh" fills that place and the program's
    // path arrives as $1.
    EXPECT_NE(args.find("\nsh\n" + tmp / "my prog" + "\na\nb c\n"), std::string::npos) << args;
    EXPECT_FALSE(ExecuteFile(tmp / "gone", "", "", true));
}

TEST(Network, LocalAddresses) {
    std::vector<std::string> all, outside;
    std::string best;
    ASSERT_TRUE(GetLocalIPAddresses(&all, true, best));
    EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
    ASSERT_TRUE(GetLocalIPAddresses(&outside, false, best));
    EXPECT_EQ(std::find(outside.begin(), outside.end(), "127.0.0.1"), outside.end());
    // Leaving out the loopback address must shorten the list by exactly one.
    EXPECT_EQ(outside.size() + 1, all.size());
    if (!best.empty()) {
        EXPECT_NE(std::find(all.begin(), all.end(), best), all.end());
    }
}

TEST(DropTarget, AsksTheHandlerOnlyForFiles) {
    struct THandler : IDragDrop {
        std::vector<std::vector<std::string>> asked, dropped;
        bool take = true, fail = false;
        bool CanDropFiles(const std::vector<std::string>& names) override {
            asked.push_back(names);
            if (fail) throw std::runtime_error("broken");
            return take;
        }
        void DropFiles(const std::vector<std::string>& names) override {
            dropped.push_back(names);
            if (fail) throw std::runtime_error("drop failed");
        }
    } handler;
    std::string shown;
    TDropTarget target(&handler, [&](const std::exception& e) { shown = e.what(); });

    EXPECT_EQ(target.DragEnter({}), TDropEffect::None); // plain text: no files
    EXPECT_TRUE(handler.asked.empty());
    EXPECT_EQ(target.DragEnter({"/p/a.kproj"}), TDropEffect::Copy);
    EXPECT_EQ(target.DragOver(), TDropEffect::Copy);
    target.Drop({"/p/a.kproj"});
    EXPECT_EQ(handler.dropped.size(), 1u);

    handler.fail = true;
    EXPECT_EQ(target.DragEnter({"/p/b.kproj"}), TDropEffect::None);
    // Drop reaches the handler even after a refused DragEnter, and its exception ends in the
    // callback instead of leaving Drop.
    target.Drop({"/p/b.kproj"});
    EXPECT_EQ(shown, "drop failed");

    target.Revoke();
    handler.fail = false;
    EXPECT_EQ(target.DragEnter({"/p/c.kproj"}), TDropEffect::None);
    // Two questions, for a and b: DragOver did not ask again, and after Revoke the handler is left
    // alone.
    EXPECT_EQ(handler.asked.size(), 2u);
}

TEST(ConfirmOverwrite, KeepsABackupOnYes) {
    TempFolder tmp;
    std::string asked;
    auto ask = [&](bool answer) {
        return [&asked, answer](const std::string& caption, const std::string& text) {
            asked = caption + "|" + text;
            return answer;
        };
    };
    // With no file in the way the result is true without a question, though the answer would have
    // been no.
    EXPECT_TRUE(ConfirmOverwrite(tmp / "new.pas", ask(false)));
    EXPECT_EQ(asked, "");

    writeFile(tmp / "Unit1.pas", "old");
    EXPECT_FALSE(ConfirmOverwrite(tmp / "Unit1.pas", ask(false)));
    EXPECT_EQ(asked, "Overwrite file|A file with that name already exists:\r" + tmp / "Unit1.pas" +
                         "\r\rBackup and overwrite existing file?");
    EXPECT_TRUE(ConfirmOverwrite(tmp / "Unit1.pas", ask(true)));
    EXPECT_EQ(readFile(tmp / "Unit1.bak"), "old");
    EXPECT_FALSE(std::filesystem::exists(tmp / "Unit1.pas"));
}
