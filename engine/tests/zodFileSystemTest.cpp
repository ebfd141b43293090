/*
 * Checks three file systems against a real temporary folder tree: one limited to listed folders,
 * one without limits and one that refuses everything. A name is first turned into a full path by
 * ValidateFileName, where an empty result means refused; FileExists and OpenFileStream are then
 * expected to agree with that answer. How a failed open is reported, by nullptr or by one of
 * several exceptions, depends on the open mode. The fixture rebuilds the tree for each test, so
 * tests may overwrite its files.
 */
#include <gtest/gtest.h>

#include "zodTestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zodFileSystem.h"
#include "zodXPlatform.h"

using namespace zod;
using zodtest::readFile;
using zodtest::writeFile;
namespace fs = std::filesystem;

namespace {

std::string readAll(TStream& s) {
    TBytes b = ReadStreamToEnd(s);
    return std::string(b.begin(), b.end());
}

// root/scripts (allowed), root/scripts2 (a sibling sharing the prefix),
// root/other (outside, reached through links from scripts), root/lib.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zodFileSystemTest.XXXXXX";
        root = ::mkdtemp(tmpl);
        writeFile(root + "/scripts/inc/a.pas", "unit a;");
        writeFile(root + "/scripts/b.pas", "b");
        writeFile(root + "/scripts2/x.pas", "x");
        writeFile(root + "/other/o.pas", "o");
        writeFile(root + "/lib/l.pas", "l");
        // A link's relative target is resolved from the folder holding the link: "../other" seen
        // from root/scripts is root/other.
        fs::create_symlink("../other", root + "/scripts/out");
        fs::create_symlink("../other/o.pas", root + "/scripts/lnkout.pas");
        fs::create_symlink("inc/a.pas", root + "/scripts/lnkin.pas");
    }
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override { fs::remove_all(root); }

    // Folders are passed on exactly as written, so tests can vary the trailing slash or include
    // empty entries.
    RefPtr<IzodFileSystem> restricted(std::initializer_list<std::string> folders) {
        TStringList paths;
        for (auto& f : folders) paths.Add(UnicodeString(f));
        return MakeRef<TzodRestrictedOSFileSystem>(paths);
    }
    std::string validate(IzodFileSystem& fsys, const std::string& name) {
        return fsys.ValidateFileName(UnicodeString(name)).toUtf8();
    }

    // Absolute path of this test's own tree, without a trailing slash.
    std::string root;
};

} // namespace

TEST_F(FileSystemTest, RestrictedAcceptsNamesInsideOnly) {
    auto fsys = restricted({root + "/scripts"}); // written without the trailing "/"
    std::string s = root + "/scripts/";
    // Accepted names come back with dots and backslashes resolved but links kept: lnkin.pas yields
    // its own path, not that of inc/a.pas. For the sibling, root/scripts2/x.pas does begin with
    // root/scripts, so comparing without the closing slash would wrongly accept it.
    struct {
        std::string name;
        std::string expected; // empty: refused
    } cases[] = {
        {"inc/a.pas", s + "inc/a.pas"},
        {"inc\\a.pas", s + "inc/a.pas"}, // written on Windows
        {"./inc/../b.pas", s + "b.pas"},
        {"inc/new.pas", s + "inc/new.pas"}, // need not exist (creation)
        {"lnkin.pas", s + "lnkin.pas"},     // a link that stays inside
        {s + "b.pas", s + "b.pas"},         // absolute, inside
        {"../other/o.pas", ""},
        {"inc/../../other/o.pas", ""},
        {"../scripts2/x.pas", ""},           // sibling whose name starts with the folder's
        {root + "/scripts2/x.pas", ""},
        {root + "/SCRIPTS/b.pas", ""},       // names are case-sensitive
        {"out/o.pas", ""},                   // link to a folder outside
        {"lnkout.pas", ""},                  // link to a file outside
        {"/etc/passwd", ""},
        {"", ""},
        {".", ""},                           // the folder itself is not a file
    };
    for (auto& c : cases) EXPECT_EQ(validate(*fsys, c.name), c.expected) << c.name;
    // The explicit length of 24 carries the text past the NUL: 5 characters, the NUL, then 18
    // more. Cut at the NUL, the name would be the valid b.pas.
    EXPECT_TRUE(fsys->ValidateFileName(UnicodeString(u"b.pas\0/../../other/o.pas", 24)).empty()); // NUL
    EXPECT_TRUE(fsys->FileExists(u"inc/a.pas"));
    // The link's target exists, so false here comes from the refusal and not from a missing file.
    EXPECT_FALSE(fsys->FileExists(u"lnkout.pas"));
    EXPECT_FALSE(fsys->FileExists(u"inc")); // a folder
}

TEST_F(FileSystemTest, RestrictedWithTwoFolders) {
    // The empty entry in the middle is skipped; it stands for neither the current folder nor the
    // root, and the folder after it still counts.
    auto fsys = restricted({root + "/scripts/", "", root + "/lib"});
    EXPECT_EQ(validate(*fsys, "l.pas"), root + "/lib/l.pas");             // found under the second
    EXPECT_EQ(validate(*fsys, root + "/lib/l.pas"), root + "/lib/l.pas"); // absolute, second
    EXPECT_EQ(validate(*fsys, "new.pas"), root + "/scripts/new.pas");     // nowhere: the first
    EXPECT_EQ(validate(*fsys, "b.pas"), root + "/scripts/b.pas");
    EXPECT_EQ(validate(*fsys, "../other/o.pas"), "");
    auto none = restricted({""}); // an empty line allows nothing
    EXPECT_EQ(validate(*none, "b.pas"), "");
}

TEST_F(FileSystemTest, OpenModes) {
    auto fsys = restricted({root + "/scripts"});
    auto s = fsys->OpenFileStream(u"inc/a.pas", fomRead);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsExactly<TFileStream>());
    EXPECT_EQ(readAll(*s), "unit a;");

    auto fast = fsys->OpenFileStream(u"inc/a.pas", fomFastSequentialRead);
    ASSERT_TRUE(fast);
    EXPECT_TRUE(fast->IsExactly<TFileHandleStream>());
    EXPECT_EQ(readAll(*fast), "unit a;");
    // The descriptor number is saved before the stream goes away, so that fcntl can be asked about
    // it afterwards.
    int fd = static_cast<THandleStream&>(*fast).Handle();
    fast.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // the handle stream closed its descriptor

    // Only the fast mode reports a missing file as nullptr; fomRead throws for it. A missing
    // folder makes the fast mode throw as well.
    EXPECT_EQ(fsys->OpenFileStream(u"inc/missing.pas", fomFastSequentialRead), nullptr);
    EXPECT_THROW(fsys->OpenFileStream(u"inc/missing.pas", fomRead), EFOpenError);
    EXPECT_THROW(fsys->OpenFileStream(u"nofolder/x.pas", fomFastSequentialRead), EOSError);

    {
        // The inner scope destroys the stream, and so closes the file, before its content is read
        // back. The old "b" must be replaced by "new".
        auto c = fsys->OpenFileStream(u"b.pas", fomCreate);
        c->WriteBuffer("new", 3);
    }
    EXPECT_EQ(readFile(root + "/scripts/b.pas"), "new");
    // The returned stream is dropped at once; opening in this mode is enough to cut the file from
    // 3 bytes to 0.
    fsys->OpenFileStream(u"b.pas", fomCreateEmpty);
    EXPECT_EQ(fs::file_size(root + "/scripts/b.pas"), 0u);
}

TEST_F(FileSystemTest, RefusedNamesRaiseClearErrors) {
    auto fsys = restricted({root + "/scripts"});
    // Caught by hand to compare the text, which quotes the name as the caller wrote it, not the
    // resolved path.
    try {
        fsys->OpenFileStream(u"../other/o.pas", fomRead);
        FAIL() << "opened a refused name";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"../other/o.pas\". Access to this file is not allowed");
    }
    // The exception type for one refused name follows the mode: create modes raise EFCreateError,
    // the fast mode EOSError.
    EXPECT_THROW(fsys->OpenFileStream(u"lnkout.pas", fomCreate), EFCreateError);
    EXPECT_THROW(fsys->OpenFileStream(u"lnkout.pas", fomCreateEmpty), EFCreateError);
    EXPECT_THROW(fsys->OpenFileStream(u"lnkout.pas", fomFastSequentialRead), EOSError);
    // Had a create mode followed the link before refusing, this file would now be empty.
    EXPECT_EQ(readFile(root + "/other/o.pas"), "o"); // untouched
    EXPECT_THROW(fsys->OpenFileStream(UnicodeString(), fomRead), EFOpenError);
    EXPECT_THROW(fsys->OpenFileStream(UnicodeString(), fomFastSequentialRead), EOSError);
    // The name is acceptable, so the assertion can come only from the mode value, which matches no
    // known mode.
    EXPECT_THROW(fsys->OpenFileStream(u"b.pas", static_cast<TzodFileOpenMode>(7)), EAssertionFailed);
}

TEST_F(FileSystemTest, OSFileSystemExpandsNames) {
    auto fsys = MakeRef<TzodOSFileSystem>();
    EXPECT_EQ(validate(*fsys, root + "/scripts/inc/../b.pas"), root + "/scripts/b.pas");
    EXPECT_EQ(validate(*fsys, root + "\\lib\\l.pas"), root + "/lib/l.pas");
    // Relative names are completed from the current folder even if nothing exists there, while an
    // empty name stays empty instead of becoming that folder.
    EXPECT_EQ(validate(*fsys, "rel/x"), (fs::current_path() / "rel/x").string());
    EXPECT_EQ(validate(*fsys, ""), "");
    EXPECT_TRUE(fsys->FileExists(UnicodeString(root + "/scripts/lnkout.pas"))); // links followed
    EXPECT_FALSE(fsys->FileExists(UnicodeString(root + "/scripts")));
    EXPECT_FALSE(fsys->FileExists(UnicodeString(root + "/none")));
}

TEST_F(FileSystemTest, NoFileSystemRefusesEverything) {
    TzodNoFileSystem component;
    auto fsys = component.AllocateFileSystem();
    ASSERT_TRUE(fsys);
    // An existing file is used so that each negative answer comes from the file system and not
    // from absence.
    std::string existing = root + "/scripts/b.pas";
    EXPECT_FALSE(fsys->FileExists(UnicodeString(existing)));
    EXPECT_TRUE(fsys->ValidateFileName(UnicodeString(existing)).empty());
    // Create modes are included: refusal here is a plain nullptr, with no exception as in the
    // restricted file system.
    for (auto mode : {fomRead, fomCreate, fomCreateEmpty, fomFastSequentialRead})
        EXPECT_EQ(fsys->OpenFileStream(UnicodeString(existing), mode), nullptr);
    EXPECT_EQ(readFile(existing), "b");
}

TEST_F(FileSystemTest, AllocatedFileSystemKeepsItsFolders) {
    TzodRestrictedFileSystem component;
    component.Paths().Add(UnicodeString(root + "/scripts"));
    auto first = component.AllocateFileSystem();
    // The folder list is changed after the first allocation. first must go on serving scripts, and
    // only second may see lib, so each allocation takes its own copy of the list.
    component.Paths().Clear();
    component.Paths().Add(UnicodeString(root + "/lib"));
    auto second = component.AllocateFileSystem();
    EXPECT_TRUE(first->FileExists(u"b.pas"));
    EXPECT_FALSE(first->FileExists(u"l.pas"));
    EXPECT_TRUE(second->FileExists(u"l.pas"));
    EXPECT_FALSE(second->FileExists(u"b.pas"));
    EXPECT_NE(first.get(), second.get());

    TStringList lines;
    lines.Add(UnicodeString(root + "/other"));
    component.SetPaths(lines);
    lines.Clear();
    EXPECT_EQ(component.Paths().Count(), 1); // a copy, not a reference
    // The new list replaced lib, and a file system allocated from now on finds o.pas under
    // root/other.
    EXPECT_TRUE(component.AllocateFileSystem()->FileExists(u"o.pas"));
}
