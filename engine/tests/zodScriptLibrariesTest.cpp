// The script libraries a host attaches: "Classes" (containers), "Symbols"
// (the program's own symbols), "COM", the dialog functions, and the boxed
// JSON values and the containers behind them.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "zodClassesLibModule.h"
#include "zodClassesStringList.h"
#include "zodComConnector.h"
#include "zodHashtables.h"
#include "zodJSONConnector.h"
#include "zodScriptTestUtils.h"
#include "zodTestFiles.h"
#include "zodSymbolsLibModule.h"
#include "zodVCLGUIFunctions.h"

using namespace zod;
using zod::scripttest::TScript;

namespace {

// Output and messages of a script compiled with the libraries attached.
std::string RunScript(const char* text, bool symbols = false, bool com = false) {
    // Locals are destroyed in reverse order, so the libraries go first and the host they are
    // attached to goes last. The opposite order is the subject of HostDestroyedBeforeTheLibrary.
    TScript s;
    TzodClassesLib classes;
    TzodSymbolsLib symbolsLib;
    TzodComConnector comUnit;
    // Attaching has to come before Compile, so that the script's uses clause can find the library.
    classes.SetScript(&s.host);
    if (symbols) symbolsLib.SetScript(&s.host);
    if (com) comUnit.SetScript(&s.host);
    s.Compile(text);
    // Compile messages come before the script's output in one string. With errors the script is
    // not run and the messages are the whole result, so an unexpected message shows up in the
    // failed comparison.
    std::string out = s.Messages();
    if (!s.prog->Msgs().HasErrors()) out += s.Run();
    std::erase(out, '\r');
    return out;
}

// Stands in for a user at the dialogs: it answers at once, records what was shown and by default
// cancels each question.
class TPromptAnswers : public IzodPrompt {
public:
    std::string Shown;
    bool Confirm = false;
    UnicodeString Answer;
    // The brackets keep an empty message visible, as "[]".
    void ShowMessage(const UnicodeString& text) override { Shown += "[" + text.toUtf8() + "]"; }
    bool InputQuery(const UnicodeString&, const UnicodeString&, UnicodeString& value) override {
        // On cancel the value keeps what the caller passed in, which is how the default text
        // survives.
        if (Confirm) value = Answer;
        return Confirm;
    }
    bool SelectFile(TzodFileDialogRequest&) override { return false; }
};

// Only the library's own Exception is turned into text; anything else escapes and fails the test.
std::string Error(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message().toUtf8();
    }
    return "no error";
}

} // namespace

// ---------------------------------------------------------------------------
// String lists

TEST(ZodStringList, TextCommaTextAndValues) {
    TzodStringList l;
    EXPECT_EQ(l.GetText().toUtf8(), "");
    // A lone CR, a lone LF and a CRLF pair each end one line, and the closing pair does not open a
    // fourth. GetText writes CRLF after each line, the last one included.
    l.SetText(u"a\rb\nc\r\n");
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.GetText().toUtf8(), "a\r\nb\r\nc\r\n");
    l.SetText(u"a\r\n");
    EXPECT_EQ(l.GetCount(), 1);
    l.SetText(u"");
    EXPECT_EQ(l.GetCount(), 0);

    for (const char16_t* s : {u"a", u"b c", u"x\"y"}) l.Add(s);
    // An item is quoted only when it needs it: for its space in "b c", for its quote in x"y, where
    // the inner quote is doubled.
    EXPECT_EQ(l.GetCommaText().toUtf8(), "a,\"b c\",\"x\"\"y\"");
    // The space after a comma is skipped, and the closing comma adds an empty fourth item.
    l.SetCommaText(u"a, b,\"c d\",");
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.Get(2).toUtf8(), "c d");
    EXPECT_EQ(l.Get(3).toUtf8(), "");
    l.Clear();
    l.Add(u"");
    EXPECT_EQ(l.GetCommaText().toUtf8(), "\"\"");

    l.Clear();
    l.Add(u"key=1");
    l.Add(u"KEY=2");
    // Both items match the name if case is ignored; the first one in the list wins.
    EXPECT_EQ(l.GetValues(u"key").toUtf8(), "1");
    EXPECT_EQ(l.GetNames(0).toUtf8(), "key");
    EXPECT_EQ(Error([&] { l.Get(2); }), "List index out of bounds (2)");
    EXPECT_EQ(Error([&] { l.Get(-1); }), "List index out of bounds (-1)");
}

TEST(ZodStringList, SortedListsDuplicatesAndCase) {
    TzodStringList l;
    l.SetSorted(true);
    EXPECT_EQ(l.Add(u"b"), 0);
    // Add returns the place where the item landed: "a" sorts before "b", so it gets index 0 and
    // moves "b" to 1.
    EXPECT_EQ(l.Add(u"a"), 0);
    EXPECT_EQ(l.Add(u"b"), 1); // ignored: the existing index
    EXPECT_EQ(l.GetCount(), 2);
    // The mode decides what adding an existing string does: the initial mode ignores it, 2 raises
    // an error and 1 stores it again.
    l.SetDuplicates(2);
    EXPECT_EQ(Error([&] { l.Add(u"a"); }), "String list does not allow duplicates");
    l.SetDuplicates(1);
    l.Add(u"a");
    int32_t index = -1;
    EXPECT_TRUE(l.Find(u"a", index));
    // The list is now a, a, b, and Find reports the first of the equal items.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Error([&] { l.Put(0, u"z"); }), "Operation not allowed on sorted list");
    EXPECT_EQ(Error([&] { l.Insert(0, u"z"); }), "Operation not allowed on sorted list");
    l.Exchange(0, 2); // allowed on a sorted list
    l.PutObject(0, nullptr);

    TzodStringList c;
    c.SetSorted(true);
    // Without this mode "B" would be dropped as a duplicate of "b", because the list still ignores
    // case while the items are added.
    c.SetDuplicates(1);
    for (const char16_t* s : {u"b", u"B", u"a"}) c.Add(s);
    c.SetCaseSensitive(true);
    // Changing the case rule sorts the list again; capitals then come before small letters.
    EXPECT_EQ(c.GetCommaText().toUtf8(), "B,a,b");
    c.SetCaseSensitive(false);
    // With case ignored "b" and "B" are equal and may stand in either order, so only the place of
    // "a" is checked.
    EXPECT_EQ(c.Get(0).toUtf8(), "a");
}

TEST(ZodStringList, RefusedMoveAndSetValuesChangeNothing) {
    TzodStringList l;
    for (const char16_t* s : {u"a", u"b", u"c"}) l.Add(s);
    // The target 3 equals the count and is out of range. It has to be refused before the item is
    // taken out, or "a" would be lost.
    EXPECT_EQ(Error([&] { l.Move(0, 3); }), "List index out of bounds (3)");
    EXPECT_EQ(l.GetCommaText().toUtf8(), "a,b,c");
    // The target is the index after removal: taking "a" out leaves b, c, and index 2 puts it at
    // the end.
    l.Move(0, 2);
    EXPECT_EQ(l.GetCommaText().toUtf8(), "b,c,a");
    l.SetSorted(true);
    EXPECT_EQ(Error([&] { l.Move(0, 1); }), "Operation not allowed on sorted list");
    // No item is named "new", so setting the value would have to add one, which a sorted list
    // refuses at a given place.
    EXPECT_EQ(Error([&] { l.SetValues(u"new", u"1"); }), "Operation not allowed on sorted list");
    EXPECT_EQ(l.GetCommaText().toUtf8(), "a,b,c");
}

TEST(ZodStringList, StreamsAreUtf16FromThePosition) {
    TMemoryStream m;
    std::u16string text = u"a\r\nb";
    m.WriteBuffer(text.data(), int64_t(text.size() * 2));
    m.SetPosition(0);
    TzodStringList l;
    l.LoadFromStream(m);
    EXPECT_EQ(l.GetCommaText().toUtf8(), "a,b");
    // Four characters take eight bytes, so byte 6 is the start of "b". Loading replaces the old
    // items; otherwise the result would be a,b,b.
    m.SetPosition(6);
    l.LoadFromStream(m);
    EXPECT_EQ(l.GetCommaText().toUtf8(), "b");
}

// ---------------------------------------------------------------------------
// Hash tables

TEST(ZodHashtables, GrowthClearAndShadowing) {
    TIntegerHashTable t(256, 75);
    // The threshold is 150 and not 192, which matches dividing before multiplying: 256 / 100 is 2,
    // times 75. After doubling, 512 / 100 is 5 and gives 375.
    EXPECT_EQ(t.Threshold(), 150);
    for (int i = 0; i < 150; ++i) t.Put(i, nullptr);
    EXPECT_EQ(t.Capacity(), 256);
    // Reaching the threshold does not grow the table; the item after it does.
    t.Put(150, nullptr);
    EXPECT_EQ(t.Capacity(), 512);
    EXPECT_EQ(t.Threshold(), 375);
    t.Clear();
    EXPECT_EQ(t.Capacity(), 256);
    EXPECT_EQ(t.Size(), 0);

    auto a = MakeRef<TInterfacedSelfObject>(), b = MakeRef<TInterfacedSelfObject>();
    TStringHashTable s(256, 75);
    // The two keys differ only in case and count as the same key, yet Put keeps both entries. Get
    // finds the newest, and removing that one uncovers the older.
    s.Put(u"Key", RefPtr<IInterface>(a));
    s.Put(u"KEY", RefPtr<IInterface>(b));
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Get(u"key").get(), static_cast<IInterface*>(b.get()));
    EXPECT_EQ(s.RemoveKey(u"kEy").get(), static_cast<IInterface*>(b.get()));
    EXPECT_EQ(s.Get(u"KEY").get(), static_cast<IInterface*>(a.get()));
    EXPECT_FALSE(s.HasKey(u"other"));

    EXPECT_EQ(Error([] { TIntegerHashTable bad(0, 75); }), "Invalid InitCapacity: 0");
    EXPECT_EQ(Error([] { TIntegerHashTable bad(10, 101); }), "Invalid LoadFactor: 101");
}

TEST(ZodHashtables, NegativeKeysNoLoadFactorAndSharedPrefixes) {
    TIntegerHashTable t(7, 75);
    // -1 and -8 differ by the capacity 7 and so share a bucket under a plain remainder. INT64_MIN
    // has no positive counterpart, so a hash built on the absolute value would overflow.
    for (int64_t k : {int64_t(-1), int64_t(-8), INT64_MIN, int64_t(3)}) t.Put(k, nullptr);
    for (int64_t k : {int64_t(-1), int64_t(-8), INT64_MIN, int64_t(3)}) EXPECT_TRUE(t.HasKey(k)) << k;
    EXPECT_FALSE(t.HasKey(-2));

    // Without a load factor the table grows only past one item per bucket.
    TIntegerHashTable z(256, 0);
    for (int i = 0; i < 300; ++i) z.Put(i, nullptr);
    EXPECT_EQ(z.Capacity(), 512);

    // Keys sharing their first characters still spread over the buckets.
    TStringHashTable s(256, 75);
    for (int i = 0; i < 20000; ++i) s.Put(UnicodeString("prefix" + std::to_string(i)), nullptr);
    EXPECT_GT(s.Capacity(), 2048);
    // Counts the distinct buckets the keys fall into. A hash of the first six characters alone
    // would put all 20000 keys into one.
    std::set<uint32_t> buckets;
    TStringHashItem probe;
    for (int i = 0; i < 20000; ++i) {
        probe.Key = UnicodeString("prefix" + std::to_string(i));
        buckets.insert(probe.HashCode() % uint32_t(s.Capacity()));
    }
    EXPECT_GT(buckets.size(), 10000u);
    probe.Key = u"ABC";
    TStringHashItem lower;
    lower.Key = u"abc";
    // Lookups ignore case, so the hash must too; otherwise a key in other letters would be sought
    // in the wrong bucket.
    EXPECT_EQ(probe.HashCode(), lower.HashCode());
}

// ---------------------------------------------------------------------------
// "Classes" from scripts

TEST(ZodClassesLib, ContainersKeepTheirObjects) {
    // Setting a to nil leaves the list as holder of the first object, whose name still prints. The
    // stack gives back B, A and the queue A, B, hence BAAB. On empty containers Pop reports index
    // -1 and Peek index 0. The builder's Length is 8 for the four characters of "ab12". In the
    // last lines a is nil, so HasKey answers for the key even when the stored value is nil.
    EXPECT_EQ(RunScript(R"(
uses Classes;
type TThing = class Name: String; constructor Create(n: String); begin Name := n; end; end;
var list := TList.Create;
var a := TThing.Create('a');
list.Add(a);
list += TThing.Create('b');
a := nil;
PrintLn(IntToStr(list.Count) + ' ' + TThing(list[0]).Name + TThing(list.Items[1]).Name);
PrintLn(list.IndexOf(list[1]));
PrintLn(list[1] in list);
list.Delete(0);
PrintLn(TThing(list[0]).Name);
try list.Delete(5); except on E: Exception do PrintLn(E.Message); end;
var st := TStack.Create; var q := TQueue.Create;
st.Push(TThing.Create('A')); st.Push(TThing.Create('B'));
q.Push(TThing.Create('A')); q.Push(TThing.Create('B'));
PrintLn(TThing(st.Pop).Name + TThing(st.Pop).Name + TThing(q.Pop).Name + TThing(q.Pop).Name);
try st.Pop; except on E: Exception do PrintLn(E.Message); end;
try q.Peek; except on E: Exception do PrintLn(E.Message); end;
var sb := TStringBuilder.Create;
PrintLn(sb.Append('ab').Append(12).ToString + ' ' + IntToStr(sb.Length));
var h := TStringHashtable.Create;
h.Put('Key', TThing.Create('x'));
PrintLn(TThing(h.Get('KEY')).Name + ' ' + BoolToStr('key' in h) + ' ' + IntToStr(h.Size));
h.RemoveKey('key');
PrintLn(h.Size);
var ih := TIntegerHashtable.Create;
ih.Put(-5, a);
PrintLn(ih.HasKey(-5));
)"),
              "2 ab\n1\nTrue\nb\nList index out of bounds (5)\nBAAB\nList index out of bounds (-1)\n"
              "List index out of bounds (0)\nab12 8\nx True 1\n0\nTrue\n");
}

TEST(ZodClassesLib, StringListsFromScripts) {
    zodtest::TempFolder dir;
    std::string file = dir / "list.txt";
    // The file path is spliced into the script between single quotes. Sorted is switched off
    // before Values adds an entry, because a sorted list refuses that; "key=v" then lands at the
    // end, as index 2.
    std::string text = R"(
uses Classes;
var l := TStringList.Create;
l.Add('b'); l += 'a';
l.Sorted := True;
PrintLn(l.CommaText);
l.Duplicates := dupError;
try l.Add('a'); except on E: Exception do PrintLn(E.Message); end;
var i: Integer;
PrintLn(BoolToStr(l.Find('b', i)) + IntToStr(i));
l.Sorted := False;
l.Values['key'] := 'v';
PrintLn(l.Names[2] + '=' + l.Values['KEY']);
l.SaveToFile(')" + file + R"(');
var m := TStringList.Create;
m.LoadFromFile(')" + file + R"(');
PrintLn(m.Text = l.Text);
PrintLn('a' in m);
)";
    EXPECT_EQ(RunScript(text.c_str()), "a,b\nString list does not allow duplicates\nTrue1\nkey=v\nTrue\nTrue\n");
    // UTF-16 little-endian, two bytes per character, no byte-order mark.
    EXPECT_EQ(zodtest::readFile(file).size(), size_t(2 * 13));
}

// ---------------------------------------------------------------------------
// "Symbols"

TEST(ZodSymbolsLib, CursorsWalkTheProgram) {
    // Walks symbols by cursor: Eof ends the parameter loop, and Locate ignores case while Name
    // gives the declared spelling. TBase names no parent and still reports TObject, whereas a
    // record has no superclass and gives nil. After Last and Next the cursor stands past the end,
    // where Name and Description are empty and Caption is "void" instead of raising an error.
    EXPECT_EQ(RunScript(R"(
uses Symbols;
type TBase = class end;
type TArr = array of Integer;
type TAlias = Integer;
type TRec = record X: Integer; end;
type TFoo = class(TBase) procedure Run(a: Integer; b: String); end;
procedure TFoo.Run(a: Integer; b: String); begin end;
var s := TSymbols.CreateUid('TFoo$Run');
PrintLn(s.Name + ' ' + IntToStr(Ord(s.SymbolType)));
var p := s.GetParameters;
while not p.Eof do begin PrintLn(p.Name + ' ' + IntToStr(Ord(p.SymbolType))); p.Next; end;
var m := TSymbols.CreateMain;
PrintLn(m.Locate('tfoo'));
PrintLn(m.Name);
PrintLn(m.GetSuperClass.Name);
PrintLn(m.GetSuperClass.GetSuperClass.Name);
m.Locate('TArr'); PrintLn(Ord(m.SymbolType));
m.Locate('TAlias'); PrintLn(Ord(m.SymbolType));
m.Locate('TRec'); PrintLn(m.GetSuperClass = nil);
m.Last; m.Next;
PrintLn(m.Eof);
PrintLn('[' + m.Name + '][' + m.Description + '][' + m.Caption + ']');
try TSymbols.CreateUnit('Nowhere'); except on E: Exception do PrintLn(E.Message); end;
)",
                  true),
              "Run 5\na 6\nb 6\nTrue\nTFoo\nTBase\nTObject\n0\n1\nTrue\nTrue\n[][][void]\nUnit \"Nowhere\" not found!\n");
}

// ---------------------------------------------------------------------------
// "COM"

TEST(ZodComConnector, NoAutomationButVariantArraysWork) {
    std::string out = RunScript(R"(
uses COM;
try var o := CreateOleObject('Word.Application'); except on E: Exception do PrintLn(E.Message); end;
var v: ComVariant;
try PrintLn(v.Name); except on E: Exception do PrintLn(E.Message); end;
try v.Name := 1; except on E: Exception do PrintLn(E.Message); end;
try v.Run(1); except on E: Exception do PrintLn(E.Message); end;
var c := OleCurrency(1);
v := OleInt32(5);
try v.Run(c); except on E: Exception do PrintLn(E.Message); end;
var a: ComVariantArray;
var n := 0;
for var x in a do Inc(n);
PrintLn(IntToStr(a.length) + ' ' + IntToStr(n));
a.high := 9;
PrintLn(IntToStr(a.length) + ' ' + IntToStr(a.dimcount) + ' ' + IntToStr(a.low));
a[3] := 'three';
PrintLn(a[3]);
a.high := 1;
a[0] := 10; a[1] := 20;
n := 0;
for var x in a do n := n + x;
PrintLn(n);
PrintLn(VarType(OleInt16(70000)));
)",
                          false, true);
    EXPECT_EQ(out,
              "COM automation is not available on this platform (Word.Application)\n"
              "Attempt to read on a nil connector [line: 5, column: 15]\n"
              "Attempt to write on a nil connector [line: 6, column: 7]\n"
              "Attempt to call on a nil connector [line: 7, column: 7]\nUnsupported data type (6) for ZEVeroru COM Connector!\n"
              "0 0\n10 1 0\nthree\n30\n2\n");
}

// ---------------------------------------------------------------------------
// Dialog functions and boxed JSON values

TEST(ZodGUIFunctions, PromptAnswersWithoutBlocking) {
    TPromptAnswers answers;
    // The prompt is shared by all scripts, so the earlier one is kept and put back.
    IzodPrompt* previous = SetPrompt(&answers);
    const char* text = "ShowMessage(''); ShowMessage('hi'); PrintLn(InputBox('Title', 'Name:', 'x'));";
    EXPECT_EQ(RunScript(text), "x\n");
    answers.Confirm = true;
    answers.Answer = u"edited";
    EXPECT_EQ(RunScript(text), "edited\n");
    // The text gathers over both runs, each showing an empty message and "hi".
    EXPECT_EQ(answers.Shown, "[][hi][][hi]");
    // This line has to be reached before answers goes out of scope, or the shared pointer would
    // outlive its object. The checks above are EXPECT for that reason of order: an ASSERT would
    // return early.
    SetPrompt(previous);
    // Without an installed prompt every question is cancelled.
    EXPECT_EQ(RunScript("PrintLn(InputBox('T', 'P', 'default'));"), "default\n");
}

TEST(ZodJSONConnector, BoxOwnsItsValue) {
    RefPtr<TzodJSONValue> parsed = TzodJSONValue::ParseString(u"{\"a\":1}");
    RefPtr<TzodJSONValue> clone = parsed->Clone();
    // Taken before the move, which leaves clone empty. The box is then expected to hold this very
    // object and not a copy.
    TzodJSONValue* raw = clone.get();
    RefPtr<IBoxedJSONValue> box;
    BoxJSONValue(std::move(clone), box);
    EXPECT_EQ(box->Value(), raw);
    EXPECT_EQ(dynamic_cast<IGetSelf*>(box.get())->ToString().toUtf8(), "{\"a\":1}");
    EXPECT_EQ(Supports<IBoxedJSONValue>(static_cast<IInterface*>(box.get())), box.get());
    EXPECT_EQ(Supports<IConnector>(static_cast<IInterface*>(box.get())), nullptr);

    // A value another holder references survives the box.
    RefPtr<TzodJSONValue> kept = parsed;
    {
        RefPtr<IBoxedJSONValue> second;
        // The box gets a further reference while parsed and kept hold theirs, so its end at the
        // closing brace releases only its own.
        BoxJSONValue(parsed, second);
    }
    EXPECT_EQ(kept->ToJSONString().toUtf8(), "{\"a\":1}");
}

TEST(ZodClassesLib, HostDestroyedBeforeTheLibrary) {
    TzodClassesLib classes;
    {
        TDadadaVizAvador host;
        classes.SetScript(&host);
    }
    // The library outlives its host here, so the host's end has to clear the pointer in both the
    // library and its inner unit; a later SetScript can then attach to another host.
    EXPECT_EQ(classes.Script(), nullptr);
    EXPECT_EQ(classes.Unit().Script(), nullptr);
    TDadadaVizAvador other;
    classes.SetScript(&other);
    EXPECT_EQ(classes.Unit().Script(), &other);
}
