/*
 * Pins down the behaviour of the stream and string list classes that other code relies on, down to
 * error texts and the state left after a refused call. Stream tests write, move the position and
 * read back, in memory and through real files in a temporary folder. List tests go through
 * splitting and joining text, sorted order, name=value items, quoting, owned objects and file
 * encodings. In a sorted list the comparison, the duplicates setting and the binary search depend
 * on one another, so changing one means checking the others.
 */
#include <gtest/gtest.h>

#include "zodTestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zodClasses.h"

using namespace zod;
using zodtest::TempFolder;
using zodtest::readFile;
using zodtest::writeFile;

namespace {

// Copies the items into standard strings, so that a whole list can be compared in content and
// order with one expected vector.
std::vector<std::u16string> items(const TStrings& s) {
    std::vector<std::u16string> out;
    for (int i = 0; i < s.Count(); ++i) out.push_back(s[i].toU16());
    return out;
}

// Returns the message of an exception of class E. An exception of an unrelated class isn't caught
// and fails the test, and the text for no exception can't be mistaken for a real message. E comes
// first so that callers name it and let F be deduced.
template <class E, class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace

// ---------------------------------------------------------------------------
// Streams

TEST(ClassesMemoryStream, WriteSeekReadAndSize) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.GetSize(), 5);
    EXPECT_EQ(m.Seek(10, soBeginning), 10); // past the end is allowed
    m.WriteBuffer("!", 1);                    // and fills the gap with zeros
    // 5 bytes of text, a gap of 5 and the new byte make 11; byte 7 lies in the gap.
    EXPECT_EQ(m.GetSize(), 11);
    EXPECT_EQ(m.Memory()[7], 0);
    EXPECT_EQ(m.Seek(-1, soBeginning), -1);
    EXPECT_EQ(m.GetPosition(), 11); // a refused seek leaves the position
    m.SetPosition(1);
    char buf[4] = {};
    // Reading from position 1 gives "ello" and leaves the position at 5, which matters for
    // SetSize(3) below.
    EXPECT_EQ(m.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    EXPECT_EQ(m.Read(buf, -3), 0);
    m.SetSize(3);
    EXPECT_EQ(m.GetPosition(), 3); // beyond the new end: moved to the end
    EXPECT_EQ(m.Read(buf, 4), 0);
    // At the end Read just reports 0 bytes, whereas ReadBuffer insists on the full count and
    // throws.
    EXPECT_EQ(messageOf<EReadError>([&] { m.ReadBuffer(buf, 1); }), "Stream read error");
}

TEST(ClassesMemoryStream, CopyFromWholeAndPart) {
    TMemoryStream src, dst;
    src.WriteBuffer("abcdef", 6);
    src.SetPosition(4);
    // The source stands at 4, yet a count of 0 copies all 6 bytes. Any other count starts from the
    // current position, so the next copy takes "bc" from position 1.
    EXPECT_EQ(dst.CopyFrom(src, 0), 6); // 0: the whole source from its start
    src.SetPosition(1);
    EXPECT_EQ(dst.CopyFrom(src, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), dst.GetSize()), "abcdefbc");
    src.SetPosition(5);
    // Only one byte is left after position 5, so asking for 3 is an error and not a short copy.
    EXPECT_THROW(dst.CopyFrom(src, 3), EReadError);
}

TEST(ClassesFileStream, CreateReopenAndErrors) {
    TempFolder tmp;
    UnicodeString name(tmp / "f.bin");
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
        // Cuts the file from 10 bytes to 4, which the reopened stream confirms: a read of 8
        // returns 4.
        f.SetSize(4);
        EXPECT_EQ(f.GetSize(), 4);
    }
    {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite);
        char buf[8] = {};
        EXPECT_EQ(f.Read(buf, 8), 4);
        EXPECT_EQ(std::string(buf, 4), "0123");
        EXPECT_THROW(f.WriteBuffer("x", 1), Exception); // opened read-only
    }
    UnicodeString missing(tmp / "missing.txt");
    // The message carries the full path and the system's reason, and the exception class tells a
    // failed open from a failed create.
    EXPECT_EQ(messageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
              "Cannot open file \"" + missing.toUtf8() + "\". No such file or directory");
    UnicodeString inMissingFolder(tmp / "nofolder/x.txt");
    EXPECT_EQ(messageOf<EFCreateError>([&] { TFileStream f(inMissingFolder, fmCreate); }),
              "Cannot create file \"" + inMissingFolder.toUtf8() + "\". No such file or directory");
    // A folder is not a file, also for reading.
    EXPECT_THROW(TFileStream(UnicodeString(tmp.path()), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(UnicodeString(u"", 0), fmOpenRead), EFOpenError);
}

TEST(ClassesFileStream, DescriptorIsClosedAndNotInherited) {
    TempFolder tmp;
    int fd;
    {
        TFileStream f(UnicodeString(tmp / "f"), fmCreate);
        fd = f.Handle();
        // Close-on-exec keeps the descriptor from leaking into programs the process starts.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // fcntl fails on a closed descriptor. The check comes right after the block, before anything
    // else could open a file and get the same number.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(ClassesMemoryStream, SaveToFileReplacesAndLoadFromFileReads) {
    TempFolder tmp;
    UnicodeString name(tmp / "m.bin");
    // The old content is longer than the new, so a save that didn't truncate would leave its tail
    // behind.
    writeFile(tmp / "m.bin", "old content that is longer");
    TMemoryStream m;
    m.WriteBuffer("new", 3);
    m.SaveToFile(name);
    EXPECT_EQ(readFile(tmp / "m.bin"), "new");
    TMemoryStream back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back.GetPosition(), 0);
    EXPECT_THROW(back.LoadFromFile(UnicodeString(tmp / "none")), EFOpenError);
}

// ---------------------------------------------------------------------------
// String lists

TEST(ClassesStringList, TextJoinsAndSplitsEveryLineBreak) {
    TStringList l;
    EXPECT_TRUE(l.Text().empty());
    l.Add(u"a");
    l.Add(u"b");
    // Each item is followed by a line break, the last one too, so splitting the text again gives
    // the same items.
    EXPECT_EQ(l.Text(), u"a\nb\n");
    l.SetLineBreak(u"\r\n");
    EXPECT_EQ(l.Text(), u"a\r\nb\r\n");

    // \r, \n and \r\n each end one line, while \n\r counts as two breaks with an empty line
    // between them. A break at the very end adds no empty item, and empty text gives no items.
    struct {
        const char16_t* text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"a\rb\nc\r\n", {u"a", u"b", u"c"}},
        {u"a\r\n", {u"a"}},
        {u"a", {u"a"}},
        {u"\n\nx", {u"", u"", u"x"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"", {}},
    };
    for (auto& c : cases) {
        // LineBreak is still \r\n from above, but it only affects joining; splitting accepts the
        // other breaks regardless.
        l.SetText(c.text);
        EXPECT_EQ(items(l), c.lines) << UnicodeString(c.text);
    }
}

TEST(ClassesStringList, IndexErrorsAndRefusedChangesLeaveListAlone) {
    TStringList l;
    l.Add(u"x");
    EXPECT_EQ(messageOf<EListError>([&] { l.Get(1); }), "List index out of bounds (1)");
    EXPECT_EQ(messageOf<EListError>([&] { l.Delete(-1); }), "List index out of bounds (-1)");
    EXPECT_THROW(l.Insert(2, u"y"), EListError);
    EXPECT_THROW(l.Exchange(0, 3), EListError);
    // With one item the only valid target is 0, so moving to Count is refused, although inserting
    // at Count is allowed.
    EXPECT_THROW(l.Move(0, 1), EListError);
    l.Insert(1, u"y"); // Count appends
    l.SetSorted(true);
    EXPECT_EQ(messageOf<EListError>([&] { l.Insert(0, u"z"); }), "Operation not allowed on sorted list");
    // On a sorted list a position can't be chosen from outside, since it would break the order
    // that the binary search needs.
    EXPECT_THROW(l.SetStrings(0, u"z"), EListError);
    EXPECT_THROW(l.Move(0, 1), EListError);
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(ClassesStringList, SortedDuplicatesAndFind) {
    TStringList l;
    l.SetSorted(true);
    EXPECT_EQ(l.Add(u"b"), 0);
    // Add returns the place the order gives the item, not the end: "a" goes before "b" and gets 0.
    EXPECT_EQ(l.Add(u"a"), 0);
    EXPECT_EQ(l.Add(u"c"), 2);
    EXPECT_EQ(l.Add(u"B"), 1); // dupIgnore: the existing index, nothing added (case ignored)
    EXPECT_EQ(l.Count(), 3);
    l.SetDuplicates(dupError);
    EXPECT_EQ(messageOf<EListError>([&] { l.Add(u"A"); }), "String list does not allow duplicates");
    l.SetDuplicates(dupAccept);
    l.Add(u"b");
    l.Add(u"B");
    int index = -1;
    EXPECT_TRUE(l.Find(u"b", index));
    // The list now holds one a, three spellings of b and one c. The b's fill 1 to 3, so "bb" would
    // go to 4, just before c at its present index.
    EXPECT_EQ(index, 1); // the first of the equal items
    EXPECT_FALSE(l.Find(u"bb", index));
    EXPECT_EQ(index, 4); // where it would go
    EXPECT_EQ(l.IndexOf(u"C"), 4);
    EXPECT_EQ(l.IndexOf(u"zz"), -1);
}

TEST(ClassesStringList, CaseSensitivityChangeReordersSortedList) {
    TStringList l;
    l.SetDuplicates(dupAccept);
    l.SetSorted(true);
    for (auto s : {u"b", u"A", u"a", u"B"}) l.Add(s);
    // Ignoring case, the two a's take 0 and 1, so the first b is at 2.
    EXPECT_EQ(l.IndexOf(u"b"), 2);
    // The new setting changes the order itself, so the list must be sorted again; otherwise the
    // binary search would miss items that are there.
    l.SetCaseSensitive(true);
    // Every item must still be found by the binary search under the new order.
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.IndexOf(l[i]), i) << l[i];
    ASSERT_GE(l.IndexOf(u"b"), 0);
    EXPECT_EQ(l[l.IndexOf(u"b")], UnicodeString(u"b")); // no longer equal to "B"
    EXPECT_NE(l.IndexOf(u"b"), l.IndexOf(u"B"));
}

namespace {
// Ordinal list, as the engine's fast lists are: the sorted machinery must go
// through the overridden comparison.
class TOrdinalList : public TStringList {
    ZOD_CLASS(TOrdinalList, TStringList)
public:
    // Compares by character code, in which "B" < "_" < "a" < "b". Ignoring case would put the two
    // b's side by side.
    int CompareStrings(const UnicodeString& a, const UnicodeString& b) const override {
        return a < b ? -1 : a == b ? 0 : 1;
    }
};
} // namespace

TEST(ClassesStringList, OverriddenComparisonDrivesSortFindAndIndexOf) {
    TOrdinalList l;
    for (auto s : {u"b", u"a", u"B", u"_"}) l.Add(s);
    EXPECT_EQ(l.IndexOf(u"A"), -1); // unsorted linear search, ordinal
    l.SetSorted(true);
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"B", u"_", u"a", u"b"}));
    EXPECT_EQ(l.IndexOf(u"a"), 2);
    EXPECT_EQ(l.IndexOf(u"A"), -1);
    // "C" lands right after "B", which shows that inserting also uses the overridden comparison.
    EXPECT_EQ(l.Add(u"C"), 1);
}

TEST(ClassesStringList, CustomSortIsStableAndSeesTheList) {
    TStringList l;
    for (auto s : {u"bb", u"a", u"cc", u"d", u"ee"}) l.Add(s);
    // Compares by length only, so items of equal length are ties. Stability then keeps a before d,
    // and bb, cc, ee in the order they were added.
    l.CustomSort([](TStringList& list, int i, int j) { return list[i].length() - list[j].length(); });
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"a", u"d", u"bb", u"cc", u"ee"}));
    // An inconsistent comparison must not corrupt or crash.
    l.CustomSort([](TStringList&, int, int) { return std::rand() % 3 - 1; });
    // After a comparison with random answers no order can be expected, only that no item was lost
    // or doubled.
    EXPECT_EQ(l.Count(), 5);
    l.SetSorted(true);
    EXPECT_THROW(l.CustomSort([](TStringList&, int, int) { return 0; }), EListError);
}

TEST(ClassesStringList, NamesAndValues) {
    TStringList l;
    l.SetText(u"Key=1\nplain\nOther=a=b\nEmpty=");
    EXPECT_EQ(l.Names(0), u"Key");
    EXPECT_TRUE(l.Names(1).empty());
    EXPECT_EQ(l.Values(u"key"), u"1"); // names ignore case
    // The first separator splits the item; later ones belong to the value.
    EXPECT_EQ(l.Values(u"Other"), u"a=b");
    EXPECT_EQ(l.ValueFromIndex(2), u"a=b");
    EXPECT_TRUE(l.ValueFromIndex(1).empty()); // no separator: no value
    EXPECT_EQ(l.IndexOfName(u"Empty"), 3);
    EXPECT_EQ(l.IndexOfName(u"plain"), -1);
    // SetValues changes an existing name in place, appends a new one, and removes the item when
    // the value is empty. "Empty=" stays because it came in as text and not through SetValues.
    l.SetValues(u"Key", u"2");
    l.SetValues(u"New", u"3");
    l.SetValues(u"Other", u"");
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"Key=2", u"plain", u"Empty=", u"New=3"}));
    l.SetNameValueSeparator(u':');
    l.Add(u"x:y");
    EXPECT_EQ(l.Values(u"X"), u"y");
}

TEST(ClassesStringList, CommaAndDelimitedText) {
    TStringList l;
    for (auto s : {u"a", u"b c", u"x\"y"}) l.Add(s);
    // An item with a blank or a quote is put in quotes, and quotes inside it are doubled.
    EXPECT_EQ(l.CommaText(), u"a,\"b c\",\"x\"\"y\"");
    l.SetText(u"\n");
    // A single empty item is written as a pair of quotes, since a bare empty text could not be
    // told from a list without items.
    EXPECT_EQ(l.CommaText(), u"\"\"");
    l.SetCommaText(u"a, b,\"c d\",");
    // Blanks after a comma are skipped, and a comma at the end stands for one more, empty item.
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"a", u"b", u"c d", u""}));
    l.SetCommaText(u"a b,,\"q\"\"\"");
    // A blank outside quotes separates like a comma, two commas enclose an empty item, and a
    // doubled quote inside quotes gives one quote.
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"a", u"b", u"", u"q\""}));
    l.SetCommaText(UnicodeString(u"a\0b", 3)); // a NUL separates like a blank, never loops
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"a", u"b"}));

    l.SetDelimiter(u';');
    // With a strict delimiter only that character separates, so blanks become part of the items
    // and need no quotes.
    l.SetStrictDelimiter(true);
    l.SetDelimitedText(u" a b ;c");
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u" a b ", u"c"}));
    EXPECT_EQ(l.DelimitedText(), u" a b ;c");
    // CommaText always uses a comma and quotes blanks, whatever the list's own settings, and must
    // put those settings back afterwards.
    EXPECT_EQ(l.CommaText(), u"\" a b \",c");
    EXPECT_EQ(l.Delimiter(), u';'); // left as it was
}

TEST(ClassesStringList, OwnedObjectsAreReleasedWithTheirItems) {
    // Static because the local classes below can't use the function's automatic variables. It is
    // reset so that repeated runs start from 0.
    static int destroyed;
    destroyed = 0;
    struct TThing : TObject {
        ~TThing() override { ++destroyed; }
    };
    struct TCounted : TRefCountedObject {
        ~TCounted() override { ++destroyed; }
    };
    {
        // The argument makes the list own its objects. release and detach hand over a reference
        // without dropping it, so nothing else may free these objects.
        TStringList l(true);
        l.AddObject(u"a", std::make_unique<TThing>().release());
        l.AddObject(u"b", std::make_unique<TThing>().release());
        l.AddObject(u"c", MakeRef<TCounted>().detach());
        auto shared = MakeRef<TCounted>();
        l.AddObject(u"d", RefPtr<TCounted>(shared).detach()); // the list holds one reference
        // The object has to move together with its string; the counts below rely on b being first
        // when item 0 is deleted.
        l.Move(0, 2);
        EXPECT_EQ(items(l), (std::vector<std::u16string>{u"b", u"c", u"a", u"d"}));
        EXPECT_EQ(destroyed, 0);
        l.Delete(0);
        EXPECT_EQ(destroyed, 1);
        l.Clear();
        EXPECT_EQ(destroyed, 3); // b, a and c; d lives on in shared
        // Clear gave up the list's reference to d, so shared is now its only owner and the count
        // is back to 0.
        EXPECT_EQ(shared->GetRefCount(), 0);
    }
    EXPECT_EQ(destroyed, 4);
    // This object lives on the stack, so a list that wrongly took ownership would delete memory
    // that was never allocated with new. Its own destructor runs after the last check.
    TThing kept;
    {
        TStringList notOwning;
        notOwning.AddObject(u"k", &kept);
        EXPECT_EQ(notOwning.IndexOfObject(&kept), 0);
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(ClassesStringList, AssignCopiesItemsAndSettings) {
    TStringList src;
    src.SetCaseSensitive(true);
    src.SetDuplicates(dupAccept);
    src.SetSorted(true);
    src.Add(u"b");
    src.Add(u"a");
    src.Add(u"a");
    src.SetNameValueSeparator(u':');
    TStringList dst;
    dst.Add(u"old");
    dst.Assign(src);
    EXPECT_TRUE(dst.Equals(src));
    EXPECT_TRUE(dst.Sorted());
    EXPECT_TRUE(dst.CaseSensitive());
    EXPECT_EQ(dst.Duplicates(), dupAccept);
    EXPECT_EQ(dst.NameValueSeparator(), u':');
    // The source grows while it is read, so the number of items has to be fixed beforehand: 3
    // become 6 instead of growing without end.
    dst.AddStrings(dst); // adding a list to itself doubles it once
    EXPECT_EQ(dst.Count(), 6);
}

TEST(ClassesStringList, FilesByByteOrderMarkAndSavedAsUtf8) {
    TempFolder tmp;
    TStringList l;
    // The length is given because the UTF-16 text contains zero bytes: 2 for the byte order mark
    // and 2 for each of 5 characters. The literal is split since an a right after \xFE would be
    // read as another hexadecimal digit.
    writeFile(tmp / "le.txt", std::string("\xFF\xFE" "a\0\xE9\0\r\0\n\0b\0", 12));
    l.LoadFromFile(UnicodeString(tmp / "le.txt"));
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"a\u00E9", u"b"}));
    // \xC3 announces a two-byte character, but "(" can't continue it. Only the lead byte is
    // replaced, and the valid text after it is kept.
    writeFile(tmp / "bad.txt", "ok\n\xC3(x");
    l.LoadFromFile(UnicodeString(tmp / "bad.txt")); // malformed bytes are replaced, not lost
    EXPECT_EQ(items(l), (std::vector<std::u16string>{u"ok", u"\uFFFD(x"}));
    l.SaveToFile(UnicodeString(tmp / "out.txt"));
    // Saving writes UTF-8 without a byte order mark; the replacement character takes the three
    // bytes EF BF BD.
    EXPECT_EQ(readFile(tmp / "out.txt"), "ok\n\xEF\xBF\xBD(x\n");
    EXPECT_THROW(l.LoadFromFile(UnicodeString(tmp / "none.txt")), EFOpenError);
    // A load that fails on opening leaves the previous items in place.
    EXPECT_EQ(l.Count(), 2);
}
