// The reload dialog's rows, the line difference of "File Compare" and the
// external compare program, without a window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Dialog.Diff.h"
#include "Orvel.Dialog.ReloadChangedFiles.h"

using namespace orvel;

namespace {

using K = TChangeKind;

std::string kinds(const std::vector<TDiffRec>& rows) {
    std::string out;
    for (const TDiffRec& r : rows) {
        out += r.Kind == K::ckNone ? "=" : r.Kind == K::ckAdd ? "+" : r.Kind == K::ckDelete ? "-" : "~";
        out += std::to_string(r.EditorIndex) + "," + std::to_string(r.DiskIndex) + " ";
    }
    return out;
}

// The process id in the name keeps two test runs apart, and a folder left over under the same name
// is emptied first.
std::filesystem::path tempFolder(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() / ("orvel-compare-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Binary, so that line ends come back as they are in the file; the copy's \r\n is compared byte
// for byte.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::filesystem::path& file, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when write returns.
    std::ofstream(file, std::ios::binary) << text;
}

// The defaults describe a dialog with the built-in compare and no editor text. A diffTool of 1
// selects the external program, which then needs externalTool and a list for the copies.
TReloadChangedFilesSite site(IPrompt* prompt, std::function<bool(const std::string&, std::string&)> source = {},
                             int diffTool = 0, std::string externalTool = {}, TTemporaryCopies* copies = nullptr) {
    TReloadChangedFilesSite s;
    s.Prompt = prompt;
    s.GetUnitSource = std::move(source);
    s.DiffTool = diffTool;
    s.ExternalTool = std::move(externalTool);
    s.TemporaryFiles = copies;
    return s;
}

// Polls up to 1000 times with 10 ms between, so it gives up after about ten seconds, with one last
// look at the end.
template <class F> bool waitUntil(F&& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

TEST(FileCompareTest, DifferenceTable) {
    // Example: for "a\nb" against "b\na" one line can stay paired. That is b, so a is removed
    // before it and added after it: "-0,-1 =1,0 +-1,1 ". A line end at the end of a text adds no
    // further line, so "only\n" counts as one.
    struct Case {
        std::string editor, disk;
        bool ignoreBlanks, ignoreCase;
        std::string expected;
    } const cases[] = {
        {"a\nb\nc", "a\nb\nc", true, true, "=0,0 =1,1 =2,2 "},
        {"a\nb\nc", "a\nc", true, true, "=0,0 -1,-1 =2,1 "},
        {"a\nc", "a\nb\nc", true, true, "=0,0 +-1,1 =1,2 "},
        {"a\nx\nc", "a\ny\nc", true, true, "=0,0 ~1,1 =2,2 "},
        // A run of two removed against one added: one pair, one removal.
        {"a\nx\ny\nc", "a\nz\nc", true, true, "=0,0 ~1,1 -2,-1 =3,2 "},
        {"  begin\n\tend;", "begin\nend;", true, true, "=0,0 =1,1 "},
        {"  begin\n\tend;", "begin\nend;", false, true, "~0,0 ~1,1 "},
        {"Begin", "BEGIN", true, true, "=0,0 "},
        {"Begin", "BEGIN", true, false, "~0,0 "},
        {"ÄRGER", "ärger", true, true, "=0,0 "},
        // An empty side is no lines: every line of the other side shows.
        {"", "one\ntwo\nthree", true, true, "+-1,0 +-1,1 +-1,2 "},
        {"one\r\ntwo\r", "", true, true, "-0,-1 -1,-1 "},
        {"", "", true, true, ""},
        {"only\n", "new\nonly", true, true, "+-1,0 =0,1 "},
        {"a\nb", "b\na", true, true, "-0,-1 =1,0 +-1,1 "},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no text or option carries over. Options and both texts
        // are set before Compare, which builds the rows.
        TFileCompare compare;
        compare.IgnoreBlanks = c.ignoreBlanks;
        compare.IgnoreCase = c.ignoreCase;
        compare.SetEditorText(c.editor);
        compare.SetDiskText(c.disk);
        compare.Compare();
        EXPECT_EQ(kinds(compare.Rows()), c.expected) << c.editor << " | " << c.disk;
    }
}

TEST(FileCompareTest, EqualHashesAreConfirmedByTheLines) {
    // Two different values of one hash: the lines decide.
    std::vector<uint32_t> a{7, 7}, b{7, 7};
    // The hashes of all lines are equal, but the callback accepts the first pair alone. The second
    // pair must therefore show as changed, not as equal.
    auto rows = TDiff::Execute(a, b, [](int i, int j) { return i == 0 && j == 0; });
    EXPECT_EQ(kinds(rows), "=0,0 ~1,1 ");
    // Long texts with one change in the middle stay exact.
    std::string editor, disk;
    for (int i = 0; i < 2000; ++i) {
        editor += "line " + std::to_string(i) + "\n";
        disk += (i == 1000 ? std::string("changed") : "line " + std::to_string(i)) + "\n";
    }
    TFileCompare compare;
    compare.SetEditorText(editor);
    compare.SetDiskText(disk);
    compare.Compare();
    ASSERT_EQ(compare.Rows().size(), 2000u);
    EXPECT_EQ(compare.Rows()[1000], (TDiffRec{K::ckModify, 1000, 1000}));
    EXPECT_EQ(compare.Rows()[1999], (TDiffRec{K::ckNone, 1999, 1999}));
}

// Two long texts without a common line: the search stops at its bound and
// the texts show as one changed block, with every line in its place.
TEST(FileCompareTest, UnrelatedLongTextsStayBounded) {
    std::string editor, disk;
    for (int i = 0; i < 8000; ++i) {
        editor += "editor " + std::to_string(i) + "\n";
        disk += "disk " + std::to_string(i) + "\n";
    }
    // The shared first and last lines must still be paired when the middle is given up. The disk
    // text has one line more, so the sides have 8002 and 8003 lines.
    editor = "same\n" + editor + "tail\n";
    disk = "same\n" + disk + "extra\ntail\n";
    TFileCompare compare;
    compare.SetEditorText(editor);
    compare.SetDiskText(disk);
    compare.Compare();
    const auto& rows = compare.Rows();
    // One equal row, 8000 changed pairs, one added line and one equal row make 8003. The added
    // line shifts the last pair to 8001 against 8002.
    ASSERT_EQ(rows.size(), 8003u);
    EXPECT_EQ(rows[0], (TDiffRec{K::ckNone, 0, 0}));
    EXPECT_EQ(rows[1], (TDiffRec{K::ckModify, 1, 1}));
    EXPECT_EQ(rows[8000], (TDiffRec{K::ckModify, 8000, 8000}));
    EXPECT_EQ(rows[8001], (TDiffRec{K::ckAdd, -1, 8001}));
    EXPECT_EQ(rows[8002], (TDiffRec{K::ckNone, 8001, 8002}));
}

// Follows files from AddFile through the rows to the list handed back for reloading.
TEST(FileCompareTest, ReloadRows) {
    TScriptedPrompt prompt;
    TReloadChangedFiles dialog(site(&prompt));
    dialog.AddFile("/p/Unit1.pas", 2);
    // A .kfm joins the row of the .pas with the same name and folder, so it does not get a row of
    // its own.
    dialog.AddFile("/p/Unit1.kfm", 2);
    dialog.AddFile("/p/Unit1.pas", 2); // again: one row
    // The same file name in another folder is another file and gets its own row.
    dialog.AddFile("/p/sub/Unit1.pas", 2);
    dialog.AddFile("/lib/Extra.pas", 1);
    dialog.AddFile("/p/index.html", 2);
    // The rows are read after this call. Group 1 comes first although its file was added late,
    // then the rows of /p, then those of /p/sub.
    dialog.FillRows();
    const auto& rows = dialog.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Group, 1);
    EXPECT_EQ(rows[0].File, "Extra.pas");
    EXPECT_EQ(rows[1].File, "Unit1.pas");
    EXPECT_EQ(rows[1].Form, "Unit1.kfm");
    EXPECT_EQ(rows[1].Folder, "/p");
    EXPECT_EQ(rows[2].File, "index.html");
    EXPECT_EQ(rows[3].Folder, "/p/sub");
    EXPECT_EQ(TReloadChangedFiles::CompareNames(rows[1]), (std::vector<std::string>{"Unit1.pas", "Unit1.kfm"}));
    EXPECT_TRUE(dialog.CanReload());

    prompt.Answers = {mrOk};
    std::vector<std::string> files;
    EXPECT_EQ(dialog.GetFilesToReload(files), mrOk);
    // Four checked rows give five files, in the order of the rows, with the form straight after
    // its unit.
    EXPECT_EQ(files, (std::vector<std::string>{"/lib/Extra.pas", "/p/Unit1.pas", "/p/Unit1.kfm", "/p/index.html",
                                               "/p/sub/Unit1.pas"}));
    for (auto& row : dialog.Rows()) row.Checked = false;
    EXPECT_FALSE(dialog.CanReload());
    dialog.Rows()[0].Checked = true;
    // The list still holds the five names from the first call. Cancel has to empty it, even with a
    // row checked.
    prompt.Answers = {mrCancel};
    EXPECT_EQ(dialog.GetFilesToReload(files), mrCancel);
    EXPECT_TRUE(files.empty());
    // The group is 1 or 2; the call with 3 throws.
    EXPECT_THROW(dialog.AddFile("/x.pas", 3), zod::Exception);
}

TEST(FileCompareTest, ExternalArguments) {
    // $1 is the copy of the editor's text and $2 the file on disk. A marker the command lacks is
    // added at the end: "meld" gets both, and the command with --left=$1 gets the disk file after
    // -R. Quotes and blanks split the command before the paths go in, so "/p d;x/U.pas" stays one
    // argument.
    struct Case {
        std::string command;
        std::vector<std::string> expected;
    } const cases[] = {
        {"meld $1 $2", {"meld", "/t/orv1", "/p d;x/U.pas"}},
        {"meld $2 $1", {"meld", "/p d;x/U.pas", "/t/orv1"}},
        {"meld", {"meld", "/t/orv1", "/p d;x/U.pas"}},
        {"\"/opt/my tool/diff\" --left=$1 -R", {"/opt/my tool/diff", "--left=/t/orv1", "-R", "/p d;x/U.pas"}},
        {"kdiff3  '$1'   $2  ", {"kdiff3", "/t/orv1", "/p d;x/U.pas"}},
        // A marker inside a file name is not replaced again.
        {"diff $2", {"diff", "/p d;x/U.pas", "/t/orv1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExternalCompareArguments(c.command, "/t/orv1", "/p d;x/U.pas"), c.expected) << c.command;
    // Here the copy's own name contains $2. It must come out unchanged, so text that was put in is
    // not searched for markers again.
    EXPECT_EQ(ExternalCompareArguments("d $2", "/t/$2", "/d"), (std::vector<std::string>{"d", "/d", "/t/$2"}));
}

// A fake compare program first on PATH records its arguments and the copy
// it was given.
TEST(FileCompareTest, ExternalProgramGetsEachFileAsOneArgument) {
    auto folder = tempFolder("external");
    auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    // The script writes the arguments under a temporary name, copies its first file and renames
    // the record last. Once the record exists, both results are complete.
    write(bin / "fakediff", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKEDIFF_RECORD.tmp\"\n"
                            "cat \"$1\" > \"$FAKEDIFF_RECORD.copy\"\nmv \"$FAKEDIFF_RECORD.tmp\" \"$FAKEDIFF_RECORD\"\n");
    ::chmod((bin / "fakediff").c_str(), 0755);
    // Copied into a string, because the setenv below may invalidate the pointer from getenv. The
    // value is put back at the end of the test.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    // A blank and a semicolon in the folder name would split or end the command if it went through
    // a shell unquoted.
    auto project = folder / "my project;x";
    std::filesystem::create_directories(project);
    write(project / "Unit1.pas", "unit Unit1; // disk\n");
    // Differs from the disk text and has a letter outside ASCII and mixed line ends, so the check
    // below shows that the copy holds the editor's bytes unchanged.
    const std::string editorText = "unit Unit1; // ëditor\r\nend.\n";

    for (const std::string command : {"fakediff $1 $2", "fakediff"}) {
        const auto record = folder / "record";
        // Without this the record of the first command would end the wait of the second at once.
        std::filesystem::remove(record);
        ::setenv("FAKEDIFF_RECORD", record.c_str(), 1);
        TScriptedPrompt prompt;
        // Declared outside the block, as the name is needed after the list of copies is gone.
        std::string copy;
        {
            // Declared before the dialog, which holds a pointer to it, so it is destroyed after
            // the dialog.
            TTemporaryCopies copies;
            TReloadChangedFiles dialog(site(&prompt,
                                        [&](const std::string& name, std::string& text) {
                                            text = name == "Unit1.pas" ? editorText : "";
                                            return !text.empty();
                                        },
                                        1, command, &copies));
            dialog.AddFile((project / "Unit1.pas").string(), 2);
            dialog.FillRows();
            dialog.Compare(dialog.Rows()[0], "Unit1.pas");
            // The program runs as a process of its own, so the test waits for its record and does
            // not assume that it finished with Compare.
            ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); })) << command;
            std::string args = read(record);
            ASSERT_EQ(copies.Files().size(), 1u);
            copy = copies.Files()[0];
            // One argument on each line: the copy first, then the disk file with its blank and
            // semicolon intact. Both commands must give the same result.
            EXPECT_EQ(args, copy + "\n" + (project / "Unit1.pas").string() + "\n") << command;
            EXPECT_EQ(ExtractFileNameEx(copy).substr(0, 3), "orv");
            EXPECT_EQ(read(folder / "record.copy"), editorText);
            struct stat st {};
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            // The copy holds the user's source, and just its owner may read or write it.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_TRUE(prompt.Log.empty()) << prompt.Log.front();
        }
        // The list deletes its files when it is destroyed, at the end of the block above.
        EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy outlived its list";
    }

    // A program that cannot start: the system's text.
    TScriptedPrompt prompt;
    TTemporaryCopies copies;
    // The source does supply text here, so the one thing that can fail is the start of the
    // program.
    TReloadChangedFiles dialog(site(&prompt, [&](const std::string&, std::string& text) { text = "x"; return true; }, 1,
                                "no-such-compare-program $1 $2", &copies));
    dialog.AddFile((project / "Unit1.pas").string(), 2);
    dialog.FillRows();
    dialog.Compare(dialog.Rows()[0], "Unit1.pas");
    EXPECT_TRUE(prompt.Asked("No such file or directory")) << ::testing::PrintToString(prompt.Log);
    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::remove_all(folder);
}

// When the editor's text cannot be had, the user gets a message and no compare window, whether the
// source returns false or throws.
TEST(FileCompareTest, CompareWithoutEditorTextSaysSo) {
    TScriptedPrompt prompt;
    TReloadChangedFiles dialog(site(&prompt, [](const std::string&, std::string&) { return false; }));
    dialog.AddFile("/p/Gone.pas", 2);
    dialog.FillRows();
    dialog.Compare(dialog.Rows()[0], "Gone.pas");
    EXPECT_TRUE(prompt.Asked("The editor holds no text of Gone.pas")) << ::testing::PrintToString(prompt.Log);
    EXPECT_FALSE(prompt.Asked("dialog:"));

    // The exception must not leave Compare; its text goes to the prompt. Both dialogs share one
    // prompt, so the last check covers the whole test.
    TReloadChangedFiles throwing(site(&prompt, [](const std::string&, std::string&) -> bool {
                                      throw zod::Exception("Form not available");
                                  }));
    throwing.AddFile("/p/Gone.kfm", 2);
    throwing.FillRows();
    throwing.Compare(throwing.Rows()[0], "Gone.kfm");
    EXPECT_TRUE(prompt.Asked("Form not available"));
    EXPECT_FALSE(prompt.Asked("dialog:"));
}

TEST(FileCompareTest, BuiltInCompareShowsTheDialog) {
    auto folder = tempFolder("builtin");
    write(folder / "U.pas", "a\nb\n");
    TScriptedPrompt prompt;
    std::vector<TDiffRec> shown;
    // The rows are copied while the dialog is open, as the test has no other access to the object
    // that Compare passes in.
    prompt.OnDialog = [&](IModalDialog& d) {
        if (auto* compare = dynamic_cast<TFileCompare*>(&d)) shown = compare->Rows();
        return mrClose;
    };
    TReloadChangedFiles dialog(site(&prompt, [](const std::string&, std::string& text) { text = "a\nc\n"; return true; }));
    dialog.AddFile((folder / "U.pas").string(), 2);
    dialog.FillRows();
    dialog.Compare(dialog.Rows()[0], "U.pas");
    EXPECT_TRUE(prompt.Asked("dialog: TfrmFileCompare"));
    EXPECT_EQ(kinds(shown), "=0,0 ~1,1 ");
    std::filesystem::remove_all(folder);
}
