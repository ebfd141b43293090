/*
 * Checks the platform layer against the real system: decoding and saving files, file masks and
 * folder walks, locale text, locks, the clock, thread names and floating-point traps. The file
 * tests work in a TempFolder and compare what is on disk afterwards, including the names left in
 * the folder. The folder walks share a fixture that builds one tree with links and a pipe in it.
 * Tests about locks and thread names start threads of their own and join them before looking at
 * the results.
 */
#include <gtest/gtest.h>

#include "zodTestFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zodXPlatform.h"

using namespace zod;
using zodtest::TempFolder;
using zodtest::readFile;
using zodtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator promises no order. Hidden names are included, so a temporary
// file left behind by a save would show up in the comparison.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// Text decoding and whole files

TEST(XPlatformText, BytesToScriptStringByByteOrderMark) {
    // Inputs with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. The literal is split before "abc" because a hex escape would otherwise
    // swallow the letters as further digits.
    struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xEF\xBB\xBF" "abc", u"abc"},
        {"\xEF\xBB\xBF", u""},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {std::string("\xFF\xFE" "a\0\xE9\0", 6), u"a\u00E9"},
        {std::string("\xFE\xFF\0a\0\xE9", 6), u"a\u00E9"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), u"\U0001F600"},
        {"\xFF\xFE", u""},
        {std::string("\xFF\xFE" "a\0b", 5), u"a\uFFFD"},  // dangling byte: marked, the rest kept
        {"ok\xC3(", u""},                                 // malformed UTF-8
        {"\xEF\xBB\xBF\xC0\xAF", u""},                    // overlong form after the mark
        {"\xED\xA0\x80", u""},                            // encoded surrogate
    };
    for (auto& c : cases) {
        UnicodeString s = BytesToScriptString(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(s.toU16(), c.text) << "bytes: " << c.bytes;
    }
    // C3 opens a two-byte sequence but "(" cannot continue it. The lenient decoder puts U+FFFD for
    // the C3 alone and keeps the "(", where BytesToScriptString gives an empty text for the same
    // bytes.
    EXPECT_EQ(BytesToTextLenient(reinterpret_cast<const uint8_t*>("ok\xC3("), 4).toU16(), u"ok\uFFFD(");
}

// A missing file in an existing folder is an ordinary answer: an empty text, or -1 for a handle.
// The other failures tried here, including an empty name, raise EOSError.
TEST(XPlatformFiles, LoadMissingFileIsEmptyButMissingFolderRaises) {
    TempFolder tmp;
    EXPECT_TRUE(LoadTextFromFile(UnicodeString(tmp / "missing.txt")).empty());
    EXPECT_EQ(OpenFileForSequentialRead(UnicodeString(tmp / "missing.txt")), -1);
    // Written as try and catch because the error code is checked too, which EXPECT_THROW cannot
    // do.
    try {
        LoadTextFromFile(UnicodeString(tmp / "nofolder/missing.txt"));
        FAIL() << "no error for a missing folder";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    writeFile(tmp / "file", "x");
    EXPECT_THROW(LoadTextFromFile(UnicodeString(tmp / "file/below")), EOSError); // ENOTDIR
    EXPECT_THROW(LoadTextFromFile(UnicodeString(tmp.path())), EOSError);         // a folder
    EXPECT_THROW(LoadTextFromFile(UnicodeString()), EOSError);
}

TEST(XPlatformFiles, LoadDecodesEveryMarkTheSame) {
    TempFolder tmp;
    writeFile(tmp / "u8", "\xEF\xBB\xBF" "gr\xC3\xBC\xC3\x9F");
    writeFile(tmp / "u8plain", "gr\xC3\xBC\xC3\x9F");
    // Ten bytes: the two of the mark, then four characters of two bytes each. The length is given
    // because every second byte after the mark is zero.
    writeFile(tmp / "le", std::string("\xFF\xFEg\0r\0\xFC\0\xDF\0", 10));
    writeFile(tmp / "be", std::string("\xFE\xFF\0g\0r\0\xFC\0\xDF", 10));
    writeFile(tmp / "empty", "");
    for (auto name : {"u8", "u8plain", "le", "be"})
        EXPECT_EQ(LoadTextFromFile(UnicodeString(tmp / name)).toU16(), u"gr\u00FC\u00DF") << name;
    EXPECT_TRUE(LoadTextFromFile(UnicodeString(tmp / "empty")).empty());

    TMemoryStream m;
    // Three bytes of mark, four of "skip" and three of "abc" make ten, so position 7 is the "a".
    m.WriteBuffer("\xEF\xBB\xBFskip" "abc", 10);
    m.SetPosition(7); // from the position on: no mark there
    EXPECT_EQ(LoadTextFromStream(m), u"abc");
}

TEST(XPlatformFiles, SaveReplacesAtomicallyAndKeepsPermissions) {
    TempFolder tmp;
    std::string target = tmp / "out.txt";
    writeFile(target, "previous content");
    ::chmod(target.c_str(), 0640);
    SaveTextToUTF8File(UnicodeString(target), u"\u00E9\U0001F600");
    EXPECT_EQ(readFile(target), "\xC3\xA9\xF0\x9F\x98\x80"); // UTF-8, no mark
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A save that puts a new file in the old one's place has to carry the mode over, or the file
    // would end up with the mode of a fresh one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    SaveTextToUTF8File(UnicodeString(target), UnicodeString());
    EXPECT_EQ(fs::file_size(target), 0u); // an empty text truncates
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"out.txt"}); // no temporary left

    // Through a link: the linked file gets the text, the link stays a link.
    fs::create_symlink(target, tmp / "link.txt");
    SaveTextToUTF8File(UnicodeString(tmp / "link.txt"), u"via link");
    // Renaming a new file onto the link's own path would replace the link, so the save has to work
    // on the file the link leads to.
    EXPECT_TRUE(fs::is_symlink(tmp / "link.txt"));
    EXPECT_EQ(readFile(target), "via link");

    EXPECT_THROW(SaveTextToUTF8File(UnicodeString(tmp / "nofolder/x.txt"), u"x"), EOSError);
    EXPECT_THROW(SaveTextToUTF8File(UnicodeString(tmp.path()), u"x"), EOSError);
    // The two failed saves above must not leave a temporary file in the folder either.
    EXPECT_EQ(folderEntries(tmp.path()), (std::vector<std::string>{"link.txt", "out.txt"}));
}

TEST(XPlatformFiles, SequentialWriteCreatesOrTruncates) {
    TempFolder tmp;
    // The old text is longer than the new one on purpose: without truncation the file would read
    // "abng old text".
    writeFile(tmp / "w", "long old text");
    int fd = OpenFileForSequentialWrite(UnicodeString(tmp / "w"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "ab", 2), 2);
    CloseFileHandle(fd);
    EXPECT_EQ(readFile(tmp / "w"), "ab");
    // Opening for writing raises when the folder is missing; it does not return -1 as opening a
    // missing file for reading does.
    EXPECT_THROW(OpenFileForSequentialWrite(UnicodeString(tmp / "no/w")), EOSError);
}

// ---------------------------------------------------------------------------
// Masks and file collection

TEST(XPlatformMask, Table) {
    // Rules the rows fix: case is ignored, also beyond ASCII; "*.*" needs a real dot; "]" directly
    // after "[" or "[!" is a member of the set; "-" at the end of a set stands for itself; a "["
    // that is never closed is a plain character. "?" and a set take one whole character, even
    // where it fills two UTF-16 units, as U+1F600 does.
    struct {
        const char16_t* name;
        const char16_t* mask;
        bool match;
    } cases[] = {
        {u"abc", u"a*c", true},     {u"ABC", u"a?c", true},       {u"abc", u"*", true},
        {u"", u"*", true},          {u"", u"?", false},           {u"", u"", true},
        {u"a", u"", false},         {u"a.pas", u"*.PAS", true},   {u"a.pas.bak", u"*.pas", false},
        {u"abc", u"*.*", false},    {u"a.b", u"*.*", true},       {u"abcbc", u"a*bc", true},
        {u"b", u"[abc]", true},     {u"d", u"[abc]", false},      {u"M", u"[a-z]", true},
        {u"5", u"[a-z]", false},    {u"a", u"[!a]", false},       {u"b", u"[!a]", true},
        {u"A", u"[!a]", false},     {u"x9", u"x[0-9]", true},     {u"-", u"[a-]", true},
        {u"]", u"[]]", true},       {u"a", u"[!]]", true},        {u"a[b", u"a[b", true},
        {u"a[", u"a[", true},       {u"ab", u"a[b", false},       {u"\u00E9", u"\u00C9", true},
        {u"x\U0001F600y", u"x?y", true}, {u"\U0001F600", u"[\U0001F600]", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match)
            << UnicodeString(c.name) << " ~ " << UnicodeString(c.mask);
    // Many stars against a long name that fails at the end: linear-ish, not exponential.
    UnicodeString longName = UnicodeString(std::u16string(5000, u'a')) + u"b";
    EXPECT_FALSE(MatchesMask(longName, u"*a*a*a*a*a*a*a*a*a*a*a*a*c"));
    EXPECT_TRUE(MatchesMask(longName, u"*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

class XPlatformCollect : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(tmp / "a.pas", "");
        writeFile(tmp / "b.txt", "");
        writeFile(tmp / ".git/c.pas", "");
        writeFile(tmp / "sub/d.pas", "");
        writeFile(tmp / "sub/deep/e.PAS", "");
        writeFile(tmp / "skip/f.pas", "");
        // The link points at the root itself, so following it would find the same files again and
        // again below "loop/".
        fs::create_symlink(tmp.path(), tmp / "loop");          // a link to a folder: not followed
        fs::create_symlink(tmp / "a.pas", tmp / "lnk.pas");   // a link to a file: listed
        fs::create_symlink(tmp / "gone", tmp / "broken.pas"); // a broken link: not a file
        ::mkfifo((tmp / "p.pas").c_str(), 0600);               // reading it could block
        root = UnicodeString(tmp.path());
    }
    // Cuts the temporary folder, which differs between runs, off each path so that the lists can
    // be compared with fixed names. The root folder with its closing slash becomes "". A path
    // outside the root is reported as a failure here.
    std::vector<std::string> relative(const std::vector<UnicodeString>& list) {
        std::vector<std::string> out;
        std::string prefix = tmp.path() + "/";
        for (auto& s : list) {
            std::string u = s.toUtf8();
            EXPECT_EQ(u.compare(0, prefix.size(), prefix), 0) << u;
            out.push_back(u.substr(prefix.size()));
        }
        return out;
    }
    TempFolder tmp;
    // Has no slash at its end; tests that want one add it.
    UnicodeString root;
};

TEST_F(XPlatformCollect, RecursesDepthFirstInNameOrderAndSkips) {
    std::vector<UnicodeString> list, folders;
    // The callback gets each folder with a closing slash, the root included. Setting skip leaves
    // out what is in the folder, but the folder has been announced by then: "skip/" is among the
    // folders while "skip/f.pas" is not in the list.
    CollectFiles(root, u"*.pas", list, true, [&](const UnicodeString& folder, bool& skip) {
        folders.push_back(folder);
        skip = folder.toUtf8() == tmp / "skip/";
    });
    // Files and folders of one level are sorted together, so ".git/" is entered before "a.pas" is
    // listed, and "sub/d.pas" comes before "sub/deep/" because "." sorts before "e". The mask's
    // case does not matter, hence "e.PAS".
    EXPECT_EQ(relative(list), (std::vector<std::string>{".git/c.pas", "a.pas", "lnk.pas", "sub/d.pas", "sub/deep/e.PAS"}));
    EXPECT_EQ(relative(folders), (std::vector<std::string>{"", ".git/", "skip/", "sub/", "sub/deep/"}));
}

TEST_F(XPlatformCollect, FlatIntoStringsAndMissingFolder) {
    TStringList list;
    CollectFiles(root + u"/", u"*.pas", list);
    // The slash already at the end of the root is not doubled, and without the recursion flag
    // nothing below the root is listed. In the expected text / binds tighter than +, so it is two
    // paths, each with its line break.
    EXPECT_EQ(list.Text().toUtf8(), tmp / "a.pas\n" + tmp / "lnk.pas\n");
    std::vector<UnicodeString> none;
    // A folder that does not exist gives an empty list and no exception.
    CollectFiles(root + u"/nothere", u"*", none, true);
    EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------
// Locale text

TEST(XPlatformLocale, Comparisons) {
    EXPECT_EQ(LocaleCompareText(u"abc", u"ABC"), 0);
    EXPECT_LT(LocaleCompareText(u"abc", u"ABD"), 0);
    EXPECT_GT(LocaleCompareText(u"abc", u"AB"), 0);
    EXPECT_EQ(LocaleCompareText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
    EXPECT_NE(LocaleCompareText(u"e", u"\u00E9"), 0); // accents count
    EXPECT_EQ(LocaleCompareText(UnicodeString(), UnicodeString()), 0);
    EXPECT_LT(LocaleCompareText(UnicodeString(), u"a"), 0);
    // Ignorable characters do not make different texts equal.
    EXPECT_NE(LocaleCompareText(UnicodeString(u"a\u0001", 2), u"a"), 0);
    EXPECT_NE(LocaleCompareStr(u"a", u"A"), 0);
    EXPECT_EQ(LocaleCompareStr(u"\u00E9", u"\u00E9"), 0);
    // Antisymmetric, as sorting needs.
    EXPECT_EQ(LocaleCompareStr(u"a", u"A"), -LocaleCompareStr(u"A", u"a"));

    // With a length of 0 nothing is compared, so different texts are equal.
    EXPECT_EQ(LocaleCompareTextLen(u"abc", u"xyz", 0), 0);
    EXPECT_EQ(LocaleCompareTextLen(u"abcX", u"ABCy", 3), 0);
    // The result is exactly 1 or -1 here, not just a number of that sign.
    EXPECT_EQ(LocaleCompareTextLen(u"abd", u"ABC", 3), 1);
    // The first characters are equal apart from case, so the second ones decide: "b" comes before
    // "c".
    EXPECT_EQ(LocaleCompareTextLen(u"\u00E0b", u"\u00C0c", 2), -1);
    // A length beyond the end counts as the end: "ab" is compared with "abc" and is less because
    // it is shorter.
    EXPECT_EQ(LocaleCompareTextLen(UnicodeString(u"ab"), UnicodeString(u"abc"), 10), -1); // clipped
}

TEST(XPlatformLocale, CaseMapping) {
    EXPECT_EQ(LowerCaseText(u"\u00C0\u00C9\u00CEx"), u"\u00E0\u00E9\u00EEx");
    // The result can be longer than the source, here seven characters from six, so code must not
    // assume that the length stays the same.
    EXPECT_EQ(UpperCaseText(u"stra\u00DFe"), u"STRASSE"); // full mapping
    // Mapping each UTF-16 unit by itself would leave this letter as it is; the pair has to be
    // taken as one character.
    EXPECT_EQ(LowerCaseText(u"\U00010400"), u"\U00010428"); // surrogate pair
    EXPECT_EQ(UpperCaseText(u"i"), u"I");                   // root locale: no Turkish dotted I
    EXPECT_EQ(UpperCaseText(u"Mixed 1_a"), u"MIXED 1_A");
    EXPECT_TRUE(LowerCaseText(UnicodeString()).empty());
    UnicodeString lower(u"already lower");
    // A text that needs no change comes back as the same instance, without a copy.
    EXPECT_TRUE(LowerCaseText(lower).sameInstance(lower));
    UnicodeString shared(u"ABC");
    UnicodeString copy = shared;
    EXPECT_EQ(LowerCaseText(copy), u"abc");
    EXPECT_EQ(shared, u"ABC"); // the source is never changed
}

// ---------------------------------------------------------------------------
// Locks, clock, threads, floating point

TEST(XPlatformLocks, CriticalSectionIsReentrantAndExclusive) {
    TFixedCriticalSection cs;
    EXPECT_EQ(alignof(TFixedCriticalSection), 64u);
    cs.Enter();
    cs.Enter();
    bool otherGot = true;
    // The attempt needs another thread, because the owner would get in again. The join comes
    // before otherGot is read, so the two threads never touch it at once.
    std::thread([&] { otherGot = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    // Two Enter calls need two Leave calls before another thread can get in.
    cs.Leave();
    cs.Leave();
    std::thread([&] {
        otherGot = cs.TryEnter();
        // The thread that got the section has to leave it before it ends, as only the owner may.
        if (otherGot) cs.Leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

namespace {
// Whether a second reader gets in while the first holds the lock.
bool secondReaderEntersWhileFirstHolds(TMultiReadSingleWrite& lock) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    lock.BeginRead();
    std::thread reader([&] {
        lock.BeginRead();
        {
            std::lock_guard<std::mutex> g(m);
            entered = true;
        }
        cv.notify_all();
        lock.EndRead();
    });
    bool result;
    {
        std::unique_lock<std::mutex> g(m);
        // Waiting releases m, so the reader can set entered. The value returned is that of the
        // condition: true as soon as the reader is in, false if it is still outside after 300
        // milliseconds.
        result = cv.wait_for(g, std::chrono::milliseconds(300), [&] { return entered; });
    }
    // Has to come before the join: with the fallback the reader is waiting for exactly this
    // release, and joining first would never end.
    lock.EndRead();
    reader.join();
    EXPECT_TRUE(entered); // got in at the latest after the first left
    return result;
}
} // namespace

TEST(XPlatformLocks, FallbackSerialisesReaders) {
    // Passing true forces the fallback, in which readers shut each other out; the default
    // constructor gives the lock that readers share.
    TMultiReadSingleWrite fallback(true);
    EXPECT_TRUE(fallback.UsesFallback());
    EXPECT_FALSE(secondReaderEntersWhileFirstHolds(fallback));
    TMultiReadSingleWrite shared;
    EXPECT_FALSE(shared.UsesFallback());
    EXPECT_TRUE(secondReaderEntersWhileFirstHolds(shared));
    shared.BeginWrite();
    shared.EndWrite();
}

TEST(XPlatformTime, ClockAndUtcDate) {
    int64_t a = MillisecondClock();
    int64_t b = MillisecondClock();
    EXPECT_LE(a, b);
    double now = CurrentUTCDateTime();
    // The date counts days, with the time as a fraction, and 25569 is the day number of 1 January
    // 1970. A value of 25570.5 is thus 1.5 days, or 129600 seconds, after the Unix epoch.
    double unixSeconds = (now - 25569.0) * 86400.0;
    EXPECT_NEAR(unixSeconds, static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(XPlatformThreads, ThreadNameIsCutAtACharacterBoundary) {
    std::string got1, got2;
    // Runs in a thread of its own, so the name of the test's thread is not changed.
    std::thread([&] {
        char buf[32] = {};
        SetThreadNameForDebugger("ZEVeroru Guardian");
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        got1 = buf;
        SetThreadNameForDebugger("abcdefghijklmn\xE2\x82\xAC"); // the euro sign would be split
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        got2 = buf;
    }).join();
    // Linux keeps 15 bytes of a thread name plus the closing zero, and this name has 17, so two
    // letters go.
    EXPECT_EQ(got1, "ZEVeroru Guardi");
    // Fourteen letters and the three bytes of the euro sign make 17. A cut at 15 would keep one
    // byte of the sign, so the whole sign is dropped.
    EXPECT_EQ(got2, "abcdefghijklmn");
    SetThreadNameForDebugger("x", 0x7FFFFFF0); // no such thread: nothing happens
}

TEST(XPlatformFloat, GuardMasksExceptionsAndRestores) {
    // Starts from clear flags, so that the check after the guard can tell whether the division's
    // flag was taken back.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO);
    // Volatile keeps the compiler from working out the division beforehand, so it happens at run
    // time under the guard.
    volatile double zero = 0.0;
    double r;
    {
        TFPUExceptionsMasked guard;
        EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
        r = 1.0 / zero; // would trap without the guard
        EXPECT_TRUE(fetestexcept(FE_DIVBYZERO));
    }
    EXPECT_TRUE(std::isinf(r));
    EXPECT_NE(fegetexcept() & FE_DIVBYZERO, 0);
    EXPECT_FALSE(fetestexcept(FE_DIVBYZERO)); // flags as before the guard
    // Turns the traps off again, or a later test in the same process could be stopped by a
    // division by zero.
    fedisableexcept(FE_ALL_EXCEPT);
}
