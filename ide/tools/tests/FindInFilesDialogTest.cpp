// The find-in-files dialog's search over its places, with a recording
// messages panel: the project's items, the open pages, a folder, and the
// library folders beside them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Orvel.Dialog.FindInFiles.h"
#include "zodBase.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Runs the find-in-files dialog against callbacks instead of an IDE and compares what it reports
// as plain text. Site() builds the callbacks: project items and open pages come from maps in the
// fixture, files from a temporary folder, and results are appended to one panel string. A test
// fills these sources, sets the dialog's options, calls Search or Replace, then checks the panel,
// the messages, the questions and the stored texts. The callbacks read the fixture when they are
// called, so a test may change the maps between two runs of one dialog; the library folders are
// copied when Site() is called.
class FindInFilesDialogTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side out of each other's files. Tests
    // within one program share the path, so SetUp empties it first.
    fs::path folder = fs::temp_directory_path() / ("orvel-fifd-" + std::to_string(::getpid()));
    std::string panel;   // one line per call: "G name", "  line:column+length text", "E"
    std::vector<std::string> messages, questions;
    std::map<std::string, std::string> items; // the project: name -> source
    std::vector<std::string> itemOrder;
    std::map<std::string, std::string> pageTexts; // open pages: unit -> text
    std::map<std::string, std::string> pageFiles; // unit -> file name
    // Answers for Confirm, taken from the front; once they run out, further questions get Yes.
    std::vector<TReplaceAnswer> answers;
    std::vector<std::string> libraryFolders;

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
    }
    void TearDown() override { fs::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so a read that follows sees the
    // whole file. Binary mode keeps CR LF as given.
    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
    // A missing file reads as an empty string, so a match with non-empty text also shows that the
    // file exists.
    std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The lambdas hold this, so a dialog built from the site must not outlive the fixture.
    TFindInFilesSite Site() {
        TFindInFilesSite s;
        s.ClearMessages = [this] { panel.clear(); };
        s.AddSearchGroup = [this](const std::string& f) { panel += "G " + fs::path(f).filename().string() + "\n"; };
        s.AddSearchResult = [this](const std::string& text, const std::string&, int column, int line, int length) {
            panel += "  " + std::to_string(line) + ":" + std::to_string(column) + "+" + std::to_string(length) + " " +
                     text + "\n";
        };
        s.ExpandSearchGroup = [this] { panel += "E\n"; };
        s.ProjectItems = [this] { return itemOrder; };
        s.GetProjectSource = [this](const std::string& name, std::string& text) {
            auto it = items.find(name);
            if (it == items.end()) return false;
            text = it->second;
            return true;
        };
        s.SetProjectSource = [this](const std::string& name, const std::string& text) { items[name] = text; };
        s.OpenPages = [this] {
            std::vector<TFindInFilesPage> pages;
            for (auto& [unit, text] : pageTexts) {
                TFindInFilesPage p;
                p.UnitName = unit;
                // A unit without an entry in pageFiles gets an empty file name, because operator[]
                // adds one.
                p.FileName = pageFiles[unit];
                // Both lambdas look the page up by name at each call, so a text set through
                // SetText is what the next GetText returns.
                p.GetText = [this, unit = unit] { return pageTexts[unit]; };
                p.SetText = [this, unit = unit](const std::string& t) { pageTexts[unit] = t; };
                pages.push_back(std::move(p));
            }
            return pages;
        };
        s.LibraryFolders = libraryFolders;
        s.Confirm = [this](const std::string& q) {
            questions.push_back(q);
            if (answers.empty()) return TReplaceAnswer::Yes;
            TReplaceAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        s.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
        return s;
    }
};

// The search dialog's decoder, as far as these tests need it.
std::string DecodeForTest(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept. Before characters other
        // than t and n it is dropped, so two backslashes give one.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

TEST_F(FindInFilesDialogTest, OptionsOverAFolder) {
    write(folder / "A.pas", "Foo foo\r\nfood\tFOO\r\n");
    write(folder / "P.kpr", "<x>foo</x>\n");
    write(folder / "note.txt", "foo\n");
    write(folder / "sub" / "B.pas", "x foo\n");
    // Positions count from 1 and a tab is one column, so in the second line of A.pas "FOO" stands
    // at 2:6. With extended on, the four typed characters d\tF become d, tab, F and hit 2:4 with
    // length 3; with it off they are sought as they stand and nothing is found.
    struct Case {
        const char* name;
        std::string text;
        bool caseSensitive, wholeWords, extended, recurse;
        std::string mask;
        std::string expected;
    } cases[] = {
        {"folded", "foo", false, false, false, false, "*.pas",
         "G A.pas\n  1:1+3 Foo foo\n  1:5+3 Foo foo\n  2:1+3 food\tFOO\n  2:6+3 food\tFOO\nE\n"},
        {"case", "foo", true, false, false, false, "*.pas", "G A.pas\n  1:5+3 Foo foo\n  2:1+3 food\tFOO\nE\n"},
        {"whole words", "foo", false, true, false, false, "*.pas",
         "G A.pas\n  1:1+3 Foo foo\n  1:5+3 Foo foo\n  2:6+3 food\tFOO\nE\n"},
        {"extended tab", "d\\tF", true, false, true, false, "*.pas", "G A.pas\n  2:4+3 food\tFOO\nE\n"},
        {"escape kept without extended", "d\\tF", true, false, false, false, "*.pas", ""},
        {"mask list", "foo", true, false, false, false, "*.pas;*.kpr",
         "G A.pas\n  1:5+3 Foo foo\n  2:1+3 food\tFOO\nE\nG P.kpr\n  1:4+3 <x>foo</x>\nE\n"},
        {"recursing", "x foo", false, false, false, true, "*.*", "G B.pas\n  1:1+5 x foo\nE\n"},
        {"not recursing", "x foo", false, false, false, false, "*.*", ""},
    };
    for (const Case& c : cases) {
        // messages grows from run to run and is emptied here. The panel is not, so the comparison
        // also relies on the search calling ClearMessages.
        messages.clear();
        TFindInFiles dialog(Site());
        dialog.Decode = DecodeForTest;
        dialog.SearchText = c.text;
        dialog.CaseSensitive = c.caseSensitive;
        dialog.WholeWords = c.wholeWords;
        dialog.ExtendedSyntax = c.extended;
        dialog.RecurseSubdirectories = c.recurse;
        dialog.Location = TFindInFiles::flDirectory;
        dialog.Directory = folder.string();
        dialog.FileMask = c.mask;
        const int count = dialog.Search();
        EXPECT_EQ(panel, c.expected) << c.name;
        ASSERT_EQ(messages.size(), 1u) << c.name;
        // The message quotes the text as typed, before decoding, and says "times" for a single hit
        // too.
        EXPECT_EQ(messages[0], count ? "'" + c.text + "' found " + std::to_string(count) + " times" : "Not found!")
            << c.name;
    }
}

TEST_F(FindInFilesDialogTest, ProjectItemsAndOpenPages) {
    itemOrder = {"Project1", "Unit1", "Unit2"};
    items = {{"Project1", "uses Unit1;\n"}, {"Unit1", "unit Unit1;\nvar a, aa: Integer;\n"}, {"Unit2", "unit Unit2;\n"}};
    TFindInFiles dialog(Site());
    dialog.Location = TFindInFiles::flProject;
    dialog.SearchText = "unit1";
    // Case is folded here, so "unit1" hits "Unit1" behind four letters and a blank, at column 6.
    // Unit2 has no hit and gets no group.
    EXPECT_EQ(dialog.Search(), 2);
    EXPECT_EQ(panel, "G Project1\n  1:6+5 uses Unit1;\nE\nG Unit1\n  1:6+5 unit Unit1;\nE\n");

    // Replacing in the project goes through the project, without asking
    // while "Confirm replace" is off.
    dialog.ConfirmReplace = false;
    dialog.SearchText = "aa";
    dialog.ReplaceText = "bb";
    EXPECT_EQ(dialog.Replace(), 1);
    EXPECT_EQ(items["Unit1"], "unit Unit1;\nvar a, bb: Integer;\n");
    EXPECT_TRUE(questions.empty());

    // Open pages change in their editors; "aa" in "aaaa" is two hits.
    pageTexts = {{"Notes", "aaaa\n"}, {"Unit9", "nothing\n"}};
    dialog.Location = TFindInFiles::flOpenFiles;
    dialog.ConfirmReplace = true;
    // No keeps the first pair and Yes changes the second, so "aaaa" becomes "aabb". Replace still
    // returns 2, since the declined hit is counted as well.
    answers = {TReplaceAnswer::No, TReplaceAnswer::Yes};
    EXPECT_EQ(dialog.Replace(), 2);
    EXPECT_EQ(pageTexts["Notes"], "aabb\n");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Found aa in line\n\n'aaaa'\n\nReplace ?");
    // Both results show the line as it was before the replacement. Unit9 has no hit and no group.
    EXPECT_EQ(panel, "G Notes\n  1:1+2 aaaa\n  1:3+2 aaaa\nE\n");
    // Two replaces with the same text leave one entry.
    EXPECT_EQ(dialog.RecentReplace, std::vector<std::string>{"bb"});
}

TEST_F(FindInFilesDialogTest, OpenPageOfAFolderFileAndTheLibrary) {
    write(folder / "A.pas", "old text\n");
    write(folder / "B.pas", "old text\n");
    // The page differs from its file on disk: two hits in the page against one in the file, so the
    // count tells which text was searched.
    pageTexts = {{"A", "edited old old\n"}};
    pageFiles = {{"A", (folder / "A.pas").string()}};
    fs::path lib = folder / "lib";
    fs::create_directories(lib / "deep");
    write(lib / "deep" / "Lib.pas", "old library\n");
    // The second library folder does not exist; the search must pass over it without an error.
    libraryFolders = {lib.string(), (folder / "missing").string()};

    TFindInFiles dialog(Site());
    dialog.Location = TFindInFiles::flDirectory;
    dialog.Directory = folder.string();
    dialog.FileMask = "*.pas";
    dialog.IncludeLibRTL = true;
    dialog.SearchText = "old";
    // The page's text counts for its file; the library's hits are added.
    EXPECT_EQ(dialog.Search(), 4);
    EXPECT_EQ(panel, "G A.pas\n  1:8+3 edited old old\n  1:12+3 edited old old\nE\n"
                     "G B.pas\n  1:1+3 old text\nE\nG Lib.pas\n  1:1+3 old library\nE\n");
    EXPECT_EQ(messages.back(), "'old' found 4 times");

    dialog.ReplaceText = "new";
    dialog.ConfirmReplace = false;
    // The count includes the library hit although its file stays as it is: two in the page, one in
    // B.pas, one in Lib.pas.
    EXPECT_EQ(dialog.Replace(), 4);
    EXPECT_EQ(pageTexts["A"], "edited new new\n");
    EXPECT_EQ(read(folder / "A.pas"), "old text\n"); // the page is not saved
    // The backup is made from the file on disk even though the change went to the page.
    EXPECT_EQ(read(folder / "A.pas.bak"), "old text\n");
    EXPECT_EQ(read(folder / "B.pas"), "new text\n");
    EXPECT_EQ(read(lib / "deep" / "Lib.pas"), "old library\n"); // never written
    EXPECT_FALSE(fs::exists(lib / "deep" / "Lib.pas.bak"));
}

TEST_F(FindInFilesDialogTest, CancelAllAndBadInput) {
    write(folder / "A.pas", "foo foo\n");
    write(folder / "B.pas", "foo foo\n");
    write(folder / "C.pas", "foo\n");
    TFindInFiles dialog(Site());
    dialog.Location = TFindInFiles::flDirectory;
    dialog.Directory = folder.string();
    dialog.FileMask = "*.pas";
    dialog.SearchText = "foo";
    dialog.ReplaceText = "bar";
    // All replaces the rest without asking.
    answers = {TReplaceAnswer::No, TReplaceAnswer::All};
    // Two hits in A.pas, two in B.pas and one in C.pas; the declined first one counts too. The
    // second question is answered All, so the last three are replaced unasked.
    EXPECT_EQ(dialog.Replace(), 5);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(read(folder / "A.pas"), "foo bar\n");
    EXPECT_EQ(read(folder / "C.pas"), "bar\n");

    // Cancel ends the whole run: files changed before stay changed.
    dialog.SearchText = "bar";
    dialog.ReplaceText = "baz";
    questions.clear();
    answers = {TReplaceAnswer::Yes, TReplaceAnswer::Cancel};
    // A.pas has one "bar", which is answered Yes. Cancel meets the first hit in B.pas, so B.pas is
    // unchanged and C.pas is not reached.
    dialog.Replace();
    EXPECT_TRUE(dialog.Cancelled());
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(read(folder / "A.pas"), "foo baz\n");
    EXPECT_EQ(read(folder / "B.pas"), "bar bar\n");
    EXPECT_EQ(read(folder / "C.pas"), "bar\n");

    // A stop from the progress ends a search; what was found is kept.
    TFindInFilesSite site = Site();
    // This callback runs the work on the calling thread and sets stop beforehand, so the outcome
    // does not depend on timing. A.pas still holds "foo", so a result of 0 comes from the stop.
    site.RunInBackground = [](const std::function<void()>& work, const std::atomic<size_t>&, size_t total,
                              std::atomic<bool>& stop) {
        EXPECT_EQ(total, 3u);
        stop = true;
        work();
    };
    TFindInFiles stopped(site);
    stopped.Location = TFindInFiles::flDirectory;
    stopped.Directory = folder.string();
    stopped.FileMask = "*.pas";
    stopped.SearchText = "foo";
    EXPECT_EQ(stopped.Search(), 0);
    EXPECT_TRUE(stopped.Cancelled());

    // A folder that is not there, and a location that is none, say so.
    dialog.Directory = (folder / "nowhere").string();
    // Caught by hand rather than with EXPECT_THROW because the message is compared; ADD_FAILURE
    // reports a search that does not throw.
    try {
        dialog.Search();
        ADD_FAILURE() << "no error";
    } catch (const zod::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The folder \"" + dialog.Directory + "\" does not exist");
    }
    dialog.Location = 7;
    EXPECT_THROW(dialog.Search(), zod::Exception);
}

TEST_F(FindInFilesDialogTest, RecentListsAndEnabling) {
    std::vector<std::string> list = {"Alpha", "beta"};
    // The comparison folds case: "BETA" takes the place of "beta" and moves to the front in its
    // new spelling. An empty text is not added.
    TFindInFiles::AddRecent(list, "BETA");
    TFindInFiles::AddRecent(list, "");
    EXPECT_EQ(list, (std::vector<std::string>{"BETA", "Alpha"}));
    // Without a limit the list would reach 32 entries; it must end at cRecentLimit with the latest
    // text in front.
    for (int i = 0; i < 30; ++i) TFindInFiles::AddRecent(list, "t" + std::to_string(i));
    EXPECT_EQ(list.size(), static_cast<size_t>(TFindInFiles::cRecentLimit));
    EXPECT_EQ(list.front(), "t29");

    TFindInFiles dialog(Site());
    EXPECT_FALSE(dialog.CanSearch());
    dialog.SearchText = "a";
    dialog.ReplaceText = "a";
    EXPECT_TRUE(dialog.CanSearch());
    // Replacing a text with itself changes nothing, so it is not offered. This comparison minds
    // case: "a" to "A" is allowed.
    EXPECT_FALSE(dialog.CanReplace());
    dialog.ReplaceText = "A";
    EXPECT_TRUE(dialog.CanReplace());
}
