#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Orvel.IDE.SnippetLib.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

class SnippetLibTest : public ::testing::Test {
protected:
    std::string folder() const { return tmp / "Snippets"; }
    std::string file(const std::string& name) const { return tmp / ("Snippets/" + name); }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> titlesAfterLoad() const {
        TSnippetLib lib;
        lib.LoadFromFolder(folder());
        std::vector<std::string> out;
        for (int i = 0; i < lib.Count(); ++i) out.push_back(lib.GetItem(i).Title);
        std::sort(out.begin(), out.end());
        return out;
    }
    static TSnippetObject& add(TSnippetLib& lib, const std::string& title, const std::string& text = "x") {
        TSnippetObject& s = lib.Add();
        s.Title = title;
        s.Text = text;
        return s;
    }

    orveltest::TempFolder tmp;
};

} // namespace

TEST_F(SnippetLibTest, FileNamesFromTitles) {
    struct Case {
        const char* title;
        const char* file;
    } cases[] = {
        {"Sort: a list?", "Sort a list.xml"},
        {"Helpers v1.2", "Helpers v1.xml"},
        {"New Snippet #", "New Snippet #.xml"},
        {"a\\b/c:d\"e*f?g<h>i|j", "abcdefghij.xml"},
        {"../../etc/passwd", "Snippet.xml"},
        {"a/b", "ab.xml"},
        // Never an empty or hidden name.
        {"", "Snippet.xml"},
        {".profile", "Snippet.xml"},
        {"???", "Snippet.xml"},
        {"..x.y", "x.xml"},
    };
    for (const Case& c : cases) {
        TSnippetObject s;
        s.Title = c.title;
        EXPECT_EQ(s.GetFileName(), c.file) << c.title;
    }
    // A very long title still gives a name the file system takes.
    TSnippetObject longOne;
    longOne.Title.clear();
    for (int i = 0; i < 100; ++i) longOne.Title += "\xC3\xA9"; // é
    longOne.Title += longOne.Title;
    EXPECT_LE(longOne.GetFileName().size(), 204u);
    EXPECT_EQ(longOne.GetFileName().size() % 2, 0u); // cut between characters, "é" is two bytes
}

TEST_F(SnippetLibTest, FolderRoundTripKeepsEveryField) {
    TSnippetLib lib;
    TSnippetObject& a = add(lib, "  Sort: a list?  ", "  for var i := 0 to 9 do\r\n    Sort(a);\n");
    a.Author = " me ";
    a.Made = 41000.5;
    add(lib, "Escape <&> \"here\"", "if a < b then s := '&amp;';");
    lib.SaveToFolder(folder());
    EXPECT_EQ(files(), (std::vector<std::string>{"Escape & here.xml", "Sort a list.xml"}));
    std::string xml = readFile(file("Sort a list.xml"));
    EXPECT_NE(xml.find("<ORVEL>\n  <TSnippetObject>\n    <SnippetAuthor> me </SnippetAuthor>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<SnippetMade>41000.5</SnippetMade>"), std::string::npos) << xml;

    TSnippetLib reread;
    reread.LoadFromFolder(folder());
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_TRUE(reread.LoadErrors.empty());
    const TSnippetObject& b = reread.GetItem(1);
    EXPECT_EQ(b.Title, "Sort: a list?"); // title and author trimmed
    EXPECT_EQ(b.Author, "me");
    EXPECT_DOUBLE_EQ(b.Made, 41000.5); // noon, 1 April 2012
    EXPECT_EQ(b.Text, "  for var i := 0 to 9 do\r\n    Sort(a);\n"); // the code as typed
    EXPECT_EQ(reread.GetItem(0).Text, "if a < b then s := '&amp;';");

    // The legacy single file round trip.
    std::stringstream stream;
    reread.SaveToStream(stream);
    TSnippetLib legacy;
    legacy.LoadFromStream(stream);
    ASSERT_EQ(legacy.Count(), 2);
    EXPECT_EQ(legacy.GetItem(1).Text, b.Text);
}

TEST_F(SnippetLibTest, MalformedFilesAreReportedAndKept) {
    struct Case {
        const char* name;
        const char* content;
        const char* reason; // empty: it loads
    } cases[] = {
        {"broken.xml", "<ORVEL><TSnippetObject><SnippetTitle>x</ORVEL>", "at offset"},
        {"empty.xml", "", "No document element"},
        {"other.xml", "<ORVEL><Project/></ORVEL>", "no \"TSnippetObject\" element"},
        {"text.xml", "just some text", "No document element"},
        {"foreign root.xml", "<root><TSnippetObject><SnippetTitle>Foreign</SnippetTitle></TSnippetObject></root>", ""},
        {"bad date.xml",
         "<ORVEL><TSnippetObject><SnippetTitle>Dated</SnippetTitle><SnippetMade>soon</SnippetMade></TSnippetObject></ORVEL>",
         ""},
    };
    for (const Case& c : cases) writeFile(file(c.name), c.content);
    writeFile(file("notes.txt"), "not a snippet");

    TSnippetLib lib;
    double before = zod::Now();
    lib.LoadFromFolder(folder());
    ASSERT_EQ(lib.Count(), 2);
    for (int i = 0; i < lib.Count(); ++i) {
        if (lib.GetItem(i).Title == "Dated") {
            EXPECT_GE(lib.GetItem(i).Made, before);
        }
    }
    for (const Case& c : cases) {
        auto it = std::find_if(lib.LoadErrors.begin(), lib.LoadErrors.end(),
                               [&](const std::string& e) { return e.find(file(c.name) + ": ") == 0; });
        if (*c.reason) {
            ASSERT_NE(it, lib.LoadErrors.end()) << c.name;
            EXPECT_NE(it->find(c.reason), std::string::npos) << *it;
        } else {
            EXPECT_TRUE(it == lib.LoadErrors.end()) << *it;
        }
    }
    EXPECT_EQ(lib.LoadErrors.size(), 4u);

    // Saving, even a snippet whose name one of them has, loses none of them.
    add(lib, "broken");
    lib.Delete(0);
    lib.SaveToFolder(folder());
    for (const Case& c : cases) {
        if (*c.reason) {
            EXPECT_EQ(readFile(file(c.name)), c.content) << c.name;
        }
    }
    EXPECT_EQ(readFile(file("notes.txt")), "not a snippet");
    EXPECT_TRUE(std::filesystem::exists(file("broken (2).xml")));
}

TEST_F(SnippetLibTest, TitlesOfOneFileNameKeepAFileEach) {
    TSnippetLib lib;
    add(lib, "Helpers v1.2", "one");
    add(lib, "Helpers v1.3", "two");
    add(lib, "Helpers v1", "three");
    lib.SaveToFolder(folder());
    EXPECT_EQ(files(), (std::vector<std::string>{"Helpers v1 (2).xml", "Helpers v1 (3).xml", "Helpers v1.xml"}));
    EXPECT_EQ(titlesAfterLoad(), (std::vector<std::string>{"Helpers v1", "Helpers v1.2", "Helpers v1.3"}));

    // Loaded again, each snippet keeps its own file: no one overwrites another.
    TSnippetLib reread;
    reread.LoadFromFolder(folder());
    std::map<std::string, std::string> fileOf;
    for (int i = 0; i < reread.Count(); ++i) fileOf[reread.GetItem(i).Title] = reread.GetItem(i).FileName;
    reread.GetItem(0).Text = "changed";
    reread.SaveToFolder(folder());
    EXPECT_EQ(files().size(), 3u);
    for (int i = 0; i < reread.Count(); ++i) EXPECT_EQ(reread.GetItem(i).FileName, fileOf[reread.GetItem(i).Title]);
    EXPECT_EQ(titlesAfterLoad().size(), 3u);
}

TEST_F(SnippetLibTest, RetitlingAndRemovingLeaveNoStaleFile) {
    TSnippetLib lib;
    add(lib, "sort");
    add(lib, "keep");
    lib.SaveToFolder(folder());
    TSnippetLib reread;
    reread.LoadFromFolder(folder());
    for (int i = 0; i < reread.Count(); ++i)
        if (reread.GetItem(i).Title == "sort") reread.GetItem(i).Title = "Sort"; // only the case
    reread.SaveToFolder(folder());
    EXPECT_EQ(files(), (std::vector<std::string>{"Sort.xml", "keep.xml"}));
    EXPECT_EQ(titlesAfterLoad(), (std::vector<std::string>{"Sort", "keep"}));

    // A file put there after the load is not the library's to delete.
    writeFile(file("added later.xml"),
              "<ORVEL><TSnippetObject><SnippetTitle>added later</SnippetTitle></TSnippetObject></ORVEL>");
    reread.Remove(&reread.GetItem(0));
    reread.SaveToFolder(folder());
    EXPECT_EQ(files().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(file("added later.xml")));
}

TEST_F(SnippetLibTest, AFolderThatCannotBeMadeRaises) {
    writeFile(tmp / "Snippets", "a file, not a folder");
    TSnippetLib lib;
    add(lib, "kept");
    EXPECT_NE(orveltest::errorOf([&] { lib.SaveToFolder(folder()); }).find("EOSError"), std::string::npos);
    EXPECT_EQ(lib.Count(), 1);
}
