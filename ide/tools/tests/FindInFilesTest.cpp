// Searching and replacing over the files of a fixture folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Orvel.Tools.FindInFiles.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Exercises searching and replacing without the dialog: matching in one text, collecting files by
// mask, and working through a list of files. The tests write small files into a temporary folder,
// collect their names with CollectFiles and hand the list to SearchFiles, which fills a vector of
// hits and returns a count. With its second argument true it rewrites the files, asking Confirm if
// one is set. SetUp empties the folder first, since tests in one process share its path.
class FindInFilesTest : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("orvel-fif-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
    std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Writes a blank after the last hit too, so the expected strings end in one.
std::string where(const std::vector<TSearchHit>& hits) {
    std::string out;
    for (const TSearchHit& h : hits) out += std::to_string(h.Line) + ":" + std::to_string(h.Column) + " ";
    return out;
}

} // namespace

TEST_F(FindInFilesTest, MatchTable) {
    struct Case {
        std::string text, search;
        bool caseSensitive, wholeWords;
        std::string expected;
    } const cases[] = {
        {"aaaa", "aa", false, false, "1:1 1:3 "},
        {"Foo foo FOO", "foo", false, false, "1:1 1:5 1:9 "},
        {"Foo foo FOO", "foo", true, false, "1:5 "},
        {"food foo _foo foo1 (foo)", "foo", false, true, "1:6 1:21 "},
        {"a\tb ab", "a\tb", false, false, "1:1 "},
        {"x\r\ny foo\rz\nfoo", "foo", false, false, "2:3 4:1 "},
        // Only ASCII letters fold.
        {"Ärger ärger", "ärger", false, false, "1:7 "},
        // Columns count UTF-16 units, as the editors do.
        {"\xEF\xBB\xBFé😀foo", "foo", false, false, "1:4 "},
    };
    for (const Case& c : cases) {
        TFindInFilesSearch search;
        search.SearchText = c.search;
        search.CaseSensitive = c.caseSensitive;
        search.WholeWords = c.wholeWords;
        std::vector<TSearchHit> hits;
        std::string text = c.text;
        search.SearchInText(text, "X.pas", false, hits);
        EXPECT_EQ(where(hits), c.expected) << c.text;
    }
}

TEST_F(FindInFilesTest, MasksAndFolders) {
    write(folder / "A.pas", "foo");
    write(folder / "P.kpr", "foo");
    write(folder / "note.txt", "foo");
    write(folder / "sub" / "B.PAS", "foo");
    // The link points back to a folder above it, so following it would list the same files again
    // and again. The lists below show that it is not entered.
    fs::create_directory_symlink(folder, folder / "sub" / "loop");
    auto names = [&](const std::vector<std::string>& files) {
        std::string out;
        for (const std::string& f : files) out += fs::relative(f, folder).string() + " ";
        return out;
    };
    EXPECT_EQ(names(TFindInFilesSearch::CollectFiles(folder, "*.pas;*.kpr", false)), "A.pas P.kpr ");
    // Masks ignore case: *.pas takes B.PAS as well.
    EXPECT_EQ(names(TFindInFilesSearch::CollectFiles(folder, "*.pas;*.kpr", true)), "A.pas P.kpr sub/B.PAS ");
    // Capitals sort before small letters, which puts P.kpr ahead of note.txt.
    EXPECT_EQ(names(TFindInFilesSearch::CollectFiles(folder, "*.*", true)), "A.pas P.kpr note.txt sub/B.PAS ");
    // Searched on workers, listed in file order.
    TFindInFilesSearch search;
    search.SearchText = "foo";
    std::vector<TSearchHit> hits;
    EXPECT_EQ(search.SearchFiles(TFindInFilesSearch::CollectFiles(folder, "*.*", true), false, hits), 4);
    std::vector<std::string> order;
    for (const TSearchHit& h : hits) order.push_back(fs::relative(h.FileName, folder).string());
    EXPECT_EQ(order, (std::vector<std::string>{"A.pas", "P.kpr", "note.txt", "sub/B.PAS"}));
}

TEST_F(FindInFilesTest, ReplaceKeepsBytesAndTheFirstBackup) {
    const std::string original = "\xEF\xBB\xBFunit X; // foo \xC3\xA9t\xC3\xA9\r\nfoo := 'Foo';\r\n";
    write(folder / "X.pas", original);
    // The length is given because the string would otherwise end at the zero byte.
    write(folder / "Bin.dat", std::string("foo\0foo", 7));
    write(folder / "Bad.pas", "foo \xFF");
    TFindInFilesSearch search;
    search.SearchText = "foo";
    search.ReplaceText = "bar";
    std::vector<TSearchHit> hits;
    auto files = TFindInFilesSearch::CollectFiles(folder, "*.*", false);
    // The three hits are all in X.pas, "Foo" included. Bin.dat has a zero byte and Bad.pas has
    // 0xFF, which cannot occur in UTF-8; both contain "foo" but are passed over uncounted.
    EXPECT_EQ(search.SearchFiles(files, true, hits), 3);
    const std::string once = "\xEF\xBB\xBFunit X; // bar \xC3\xA9t\xC3\xA9\r\nbar := 'bar';\r\n";
    EXPECT_EQ(read(folder / "X.pas"), once);
    EXPECT_EQ(read(folder / "X.pas.bak"), original);
    EXPECT_EQ(read(folder / "Bin.dat"), std::string("foo\0foo", 7));
    EXPECT_EQ(read(folder / "Bad.pas"), "foo \xFF");
    EXPECT_FALSE(fs::exists(folder / "Bin.dat.bak"));
    // A second run keeps the first backup.
    TFindInFilesSearch again;
    again.SearchText = "bar";
    again.ReplaceText = "baz";
    hits.clear();
    // The backup must go on holding the text from before the first run, not the one with "bar"
    // that this run starts from.
    EXPECT_EQ(again.SearchFiles({(folder / "X.pas").string()}, true, hits), 3);
    EXPECT_EQ(read(folder / "X.pas.bak"), original);
    EXPECT_FALSE(fs::exists(folder / "X.pas.bak.bak"));
}

TEST_F(FindInFilesTest, ConfirmAllAndCancel) {
    write(folder / "A.pas", "foo foo\nfoo\n");
    write(folder / "B.pas", "foo foo\n");
    auto files = TFindInFilesSearch::CollectFiles(folder, "*.pas", false);
    {
        TFindInFilesSearch search;
        search.SearchText = "foo";
        search.ReplaceText = "x";
        std::vector<TReplaceAnswer> answers{TReplaceAnswer::No, TReplaceAnswer::All};
        int asked = 0;
        // asked counts the questions and also picks the next answer.
        search.Confirm = [&](const std::string&, int) { return answers[static_cast<size_t>(asked++)]; };
        std::vector<TSearchHit> hits;
        // Three hits in A.pas and two in B.pas, the declined one included. All carries over from
        // A.pas to B.pas, so there is no third question.
        EXPECT_EQ(search.SearchFiles(files, true, hits), 5);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(read(folder / "A.pas"), "foo x\nx\n");
        EXPECT_EQ(read(folder / "B.pas"), "x x\n");
    }
    write(folder / "A.pas", "foo foo\n");
    write(folder / "B.pas", "foo\n");
    // A new object, so the All given above cannot carry over. The file list is reused because the
    // paths are the same.
    TFindInFilesSearch search;
    search.SearchText = "foo";
    search.ReplaceText = "x";
    std::vector<TReplaceAnswer> answers{TReplaceAnswer::Yes, TReplaceAnswer::Cancel};
    int asked = 0;
    search.Confirm = [&](const std::string&, int) { return answers[static_cast<size_t>(asked++)]; };
    std::vector<TSearchHit> hits;
    search.SearchFiles(files, true, hits);
    EXPECT_TRUE(search.Cancelled());
    EXPECT_EQ(asked, 2);
    // The file being asked about keeps what was replaced before Cancel; the
    // next file is not touched.
    EXPECT_EQ(read(folder / "A.pas"), "x foo\n");
    EXPECT_EQ(read(folder / "B.pas"), "foo\n");
}
