/*
 * Checks how objects are stored as XML and read back, using a small sample class. fill gives a
 * sample awkward values and expectSame compares two samples by field and by saved text; the
 * round-trip and Assign tests share both. Other tests call the value functions directly on nodes
 * built in memory, or feed damaged and differently encoded input to the loader. Reading is lenient
 * about single values, which keep their default when unreadable, and strict about the enclosing
 * elements, whose absence raises an EXMLException.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "Orvel.Common.Utils.h"
#include "Orvel.Common.XML.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {

// A document with one value of every encoding.
class TSample : public TXmlBase {
    ZOD_CLASS(TSample, TXmlBase)
public:
    std::string Text = "default";
    int32_t Number = 7;
    bool Flag = false;
    double Real = 0.25;
    zod::TDateTime When = 0;
    std::vector<uint8_t> Bytes;
    std::string Source;
    std::string Label;

    std::string GetElementName() const override { return "Sample"; }
    void ReadFromNode(pugi::xml_node node) override {
        // The base call goes first because it raises when the node's name is not the one from
        // GetElementName, before a field is touched.
        TXmlBase::ReadFromNode(node);
        // The present value doubles as the default, so an element that is missing or unreadable
        // leaves the field unchanged.
        Text = GetNodeText(node, "Text", Text);
        Number = GetNodeInteger(node, "Number", Number);
        Flag = GetNodeBoolean(node, "Flag", Flag);
        Real = GetNodeFloat(node, "Real", Real);
        When = GetNodeDateTime(node, "When", When);
        Bytes = FindNodeBytes(node, "Bytes").value_or(Bytes);
        // Unlike the other fields, Source becomes empty when its element is missing. The
        // unescaping has to mirror the escaping in WriteToNode.
        Source = UnescapeCData(FindNodeCData(node, "Source").value_or(""));
        Label = GetAttrText(node, "label", Label);
    }
    void WriteToNode(pugi::xml_node node) override {
        SetAttrText(node, "label", Label);
        SetNodeText(node, "Text", Text);
        SetNodeInteger(node, "Number", Number);
        SetNodeBoolean(node, "Flag", Flag);
        SetNodeFloat(node, "Real", Real);
        SetNodeDateTime(node, "When", When);
        SetNodeBytes(node, "Bytes", Bytes);
        SetNodeCData(node, "Source", EscapeCData(Source));
    }
};

class TOther : public TXmlBase {
    ZOD_CLASS(TOther, TXmlBase)
public:
    std::string GetElementName() const override { return "Other"; }
    void WriteToNode(pugi::xml_node) override {}
};

void fill(TSample& s) {
    // An XML parser turns a plain CR LF into LF, so the carriage return survives only if it is
    // written as a character reference.
    s.Text = "Grüße & <tags>\r\nsecond line";
    s.Number = -2147483647 - 1;
    s.Flag = true;
    s.Real = 1234.5678e-10; // 15 significant digits are kept
    s.When = zod::EncodeDate(2024, 2, 29) + zod::EncodeTime(13, 14, 15, 167);
    s.Bytes = {0, 1, 2, 250, 255};
    // Holds "]]>" twice, which would end a CDATA section early if it were not escaped.
    s.Source = "if a[b[1]]>0 then x := ']]>';";
    // In an attribute an unescaped quote would end the value, and a plain tab would be read as a
    // blank.
    s.Label = "quote \" and\ttab";
}

void expectSame(TSample& a, TSample& b) {
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Number, b.Number);
    EXPECT_EQ(a.Flag, b.Flag);
    EXPECT_DOUBLE_EQ(a.Real, b.Real);
    // The tolerance is in days, here less than a tenth of a millisecond.
    EXPECT_NEAR(a.When, b.When, 1e-9);
    EXPECT_EQ(a.Bytes, b.Bytes);
    EXPECT_EQ(a.Source, b.Source);
    EXPECT_EQ(a.Label, b.Label);
    EXPECT_EQ(a.SaveToString(), b.SaveToString());
}


} // namespace

TEST(XmlDocument, EveryEncodingRoundTripsThroughStringFileAndStream) {
    TempFolder tmp;
    TSample original;
    fill(original);

    TSample fromString;
    fromString.LoadFromString(original.SaveToString());
    expectSame(original, fromString);

    original.SaveToFile(tmp / "sample.xml");
    TSample fromFile;
    fromFile.LoadFromFile(tmp / "sample.xml");
    expectSame(original, fromFile);

    std::stringstream stream;
    original.SaveToStream(stream);
    TSample fromStream;
    fromStream.LoadFromStream(stream);
    expectSame(original, fromStream);

    // UTF-8 without byte-order mark, under the root, indented; strings hold the element alone.
    std::string bytes = readFile(tmp / "sample.xml");
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL>\n  <Sample", 0), 0u) << bytes;
    EXPECT_EQ(original.SaveToString().find("<ORVEL>"), std::string::npos);
}

TEST(XmlDocument, LoadFailuresNameTheMissingElement) {
    TempFolder tmp;
    writeFile(tmp / "empty.xml", "");
    writeFile(tmp / "noroot.xml", "<Other><Sample/></Other>");
    writeFile(tmp / "noelement.xml", "<ORVEL><Other/></ORVEL>");
    // The cut-off tag brings no error of its own. The root before it is kept, so the message asks
    // for Sample and not for ORVEL.
    writeFile(tmp / "cut.xml", "<ORVEL><Other/><Samp");
    struct {
        std::string file, error;
    } cases[] = {
        {"missing.xml", "EXMLException: Failed to read XML element, expected tag ORVEL"},
        {"empty.xml", "EXMLException: Failed to read XML element, expected tag ORVEL"},
        {"noroot.xml", "EXMLException: Failed to read XML element, expected tag ORVEL"},
        {"noelement.xml", "EXMLException: Failed to read XML element, expected tag Sample"},
        {"cut.xml", "EXMLException: Failed to read XML element, expected tag Sample"},
    };
    for (auto& c : cases) {
        TSample s;
        EXPECT_EQ(errorOf([&] { s.LoadFromFile(tmp / c.file); }), c.error) << c.file;
    }
    TSample s;
    EXPECT_EQ(errorOf([&] { s.ReadElement(pugi::xml_node()); }),
              "EXMLException: Failed to read XML element, item node was nil.");
    // The temporary document lives until the call has returned, so the node stays valid. Element
    // names are case-sensitive: "sample" is not "Sample".
    EXPECT_EQ(errorOf([&] { s.ReadFromNode(pugi::xml_document().append_child("sample")); }),
              "EXMLException: Failed to read XML element, expected tag Sample");
}

TEST(XmlDocument, FilesAreReadByByteOrderMarkWhateverTheirDeclarationSays) {
    TempFolder tmp;
    const std::string body = "<ORVEL><Sample><Text>Äpfel</Text></Sample></ORVEL>";
    // UTF-16 LE with a mark.
    std::string utf16 = "\xFF\xFE";
    zod::UnicodeString wide(body);
    // Low byte first: 'Ä', U+00C4, becomes the bytes C4 00.
    for (char16_t c : wide.view()) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    struct {
        std::string name, bytes;
    } cases[] = {
        {"upper.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body},
        {"bom.xml", "\xEF\xBB\xBF" + body},
        {"utf16.xml", utf16},
        // The root may also be a child of the document element.
        {"nested.xml", "<Wrapper>" + body + "</Wrapper>"},
    };
    for (auto& c : cases) {
        writeFile(tmp / c.name, c.bytes);
        TSample s;
        s.LoadFromFile(tmp / c.name);
        EXPECT_EQ(s.Text, "Äpfel") << c.name;
    }
}

TEST(XmlDocument, ASyntaxErrorKeepsWhatWasReadBeforeIt) {
    TSample s;
    s.LoadFromString("<Sample><Text> kept </Text><Number>42</Number><Fl");
    EXPECT_EQ(s.Text, "kept"); // trimmed
    EXPECT_EQ(s.Number, 42);
    EXPECT_FALSE(s.Flag);
}

TEST(XmlValues, UnreadableValuesKeepTheDefault) {
    pugi::xml_document doc;
    doc.load_string("<v><True>True</True><true>true</true><zero>0</zero><False>false</False><num>12abc</num>"
                    "<neg>-12</neg><big>2147483648</big><real>1.5</real><comma>1,5</comma><blank>  </blank>"
                    "<date>2001-02-03</date><time>04:05:06.007</time><bad>2001-02-30</bad></v>");
    pugi::xml_node v = doc.child("v");
    EXPECT_FALSE(GetNodeBoolean(v, "True", false)); // exactly "1", "0", "true", "false"
    EXPECT_TRUE(GetNodeBoolean(v, "true", false));
    EXPECT_FALSE(GetNodeBoolean(v, "zero", true));
    EXPECT_FALSE(GetNodeBoolean(v, "False", true));
    // The whole text has to be a number in range: the leading 12 is not taken, and 2147483648
    // below, one past the largest int32_t, does not wrap around.
    EXPECT_EQ(GetNodeInteger(v, "num", 5), 5);
    EXPECT_EQ(GetNodeInteger(v, "neg", 5), -12);
    EXPECT_EQ(GetNodeInteger(v, "big", 5), 5);
    EXPECT_EQ(GetNodeInteger(v, "missing", 5), 5);
    EXPECT_DOUBLE_EQ(GetNodeFloat(v, "real", 0), 1.5);
    EXPECT_DOUBLE_EQ(GetNodeFloat(v, "comma", 9), 9);
    // An element that is there but blank yields an empty text; the default is for a missing one.
    EXPECT_EQ(GetNodeText(v, "blank", "d"), "");
    EXPECT_EQ(GetNodeText(v, "missing", "d"), "d");
    EXPECT_DOUBLE_EQ(GetNodeDateTime(v, "date", 0), zod::EncodeDate(2001, 2, 3));
    EXPECT_NEAR(GetNodeDateTime(v, "time", 0), zod::EncodeTime(4, 5, 6, 7), 1e-12);
    // February has no 30th, so the default 1 comes back instead of a date rolled over into March.
    EXPECT_DOUBLE_EQ(GetNodeDateTime(v, "bad", 1), 1);
}

TEST(XmlValues, DateTimesAreWrittenWithTheirPartsOnly) {
    struct {
        zod::TDateTime value;
        std::string text;
    } cases[] = {
        {zod::EncodeDate(2020, 1, 2), "2020-01-02"},
        {zod::EncodeDate(2020, 1, 2) + zod::EncodeTime(3, 4, 5, 6), "2020-01-02T03:04:05.006"},
        {zod::EncodeTime(23, 59, 59, 999), "23:59:59.999"},
        {zod::ComposeDateTime(zod::EncodeDate(1850, 6, 1), zod::EncodeTime(12, 0, 0, 0)), "1850-06-01T12:00:00.000"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(DateTimeToText(c.value), c.text);
        // Starts at a value that none of the cases has, so a conversion that reports success
        // without storing a result is noticed.
        zod::TDateTime back = -1;
        ASSERT_TRUE(TextToDateTime(c.text, back)) << c.text;
        EXPECT_NEAR(back, c.value, 1e-9) << c.text;
    }
}

TEST(XmlValues, CDataEscapingRoundTrips) {
    // A blank goes behind each "]]" pair, also at the end of the text, where the pair would
    // otherwise touch the section's own "]]>". Pairs are taken from the left: "]]]]" becomes "]]
    // ]] ", while "]]]" has one pair and a bracket left over.
    struct {
        std::string plain, escaped;
    } cases[] = {
        {"a]]>b", "a]] >b"}, {"]]]", "]] ]"}, {"]]]]", "]] ]] "}, {"no brackets", "no brackets"}, {"", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(EscapeCData(c.plain), c.escaped);
        EXPECT_EQ(UnescapeCData(c.escaped), c.plain);
    }
    // A rewritten CDATA value replaces the element's earlier sections.
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("n");
    SetNodeCData(n, "Code", "one");
    SetNodeCData(n, "Code", "two");
    EXPECT_EQ(FindNodeCData(n, "Code").value_or(""), "two");
    EXPECT_EQ(std::distance(n.child("Code").children().begin(), n.child("Code").children().end()), 1);
}

TEST(XmlValues, Base64) {
    std::vector<uint8_t> bytes;
    // Lengths 0 to 6 cover each remainder by three, hence no, one and two padding characters. The
    // fill bytes lie above 127, so a sign extension would show: length 2 holds A2 A2 and encodes
    // to "oqI=".
    for (int i = 0; i < 7; ++i) {
        std::vector<uint8_t> in(static_cast<std::size_t>(i), static_cast<uint8_t>(0xA0 + i));
        std::string text = Base64Encode(in);
        EXPECT_TRUE(Base64Decode(text, bytes));
        EXPECT_EQ(bytes, in);
    }
    EXPECT_EQ(Base64Encode(std::vector<uint8_t>{'M', 'a', 'n', 'y'}), "TWFueQ==");
    // Line breaks within the text are skipped, but a character outside the alphabet is refused,
    // and so is data behind the padding.
    EXPECT_TRUE(Base64Decode("TWFu\r\neQ==", bytes));
    EXPECT_FALSE(Base64Decode("TW!u", bytes));
    EXPECT_FALSE(Base64Decode("TQ==TQ==", bytes));
}

TEST(XmlDocument, AssignCopiesOnlyBetweenObjectsOfOneClass) {
    TSample a, b;
    fill(a);
    b.Assign(a);
    expectSame(a, b);
    TOther other;
    EXPECT_EQ(errorOf([&] { other.Assign(a); }), "EConvertError: Cannot assign a TSample to a TOther");
}

TEST(XmlVersion, SettersReportChangesAndMissingPartsKeepTheirValue) {
    TXmlVersion v;
    // A new version starts at 0, so setting 0 is no change and leaves Modified false.
    v.SetMajor(0);
    EXPECT_FALSE(v.Modified);
    v.SetMajor(1);
    v.SetMinor(2);
    v.SetRevision(3);
    EXPECT_TRUE(v.Modified);
    EXPECT_EQ(v.GetAsText(), "1.2.3");
    TXmlVersion w;
    w.SetRevision(9);
    w.LoadFromString("<Version><Major>4</Major><Minor>x</Minor></Version>");
    // Major is read as 4, the unreadable Minor keeps 0, and the missing Revision keeps the 9 set
    // before.
    EXPECT_EQ(w.GetAsText(), "4.0.9");
    w.Assign(v);
    EXPECT_EQ(w.GetAsText(), "1.2.3");
}

TEST(XmlVersion, NewerMajorVersionsAreRefusedWithTheirKindsText) {
    EXPECT_EQ(ProgramVersion().Major, 2);
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("Project");
    WriteDocumentVersion(n);
    EXPECT_EQ(n.attribute("version").as_int(), ProgramVersion().Major);
    EXPECT_EQ(n.attribute("subversion").as_int(), ProgramVersion().Minor);

    struct {
        TVersionedDocument kind;
        std::string error;
    } cases[] = {
        {TVersionedDocument::Project, "Exception: This project is too new for this version of the Orvel"},
        {TVersionedDocument::Package, "Exception: This package is too new for this version of the Orvel"},
        {TVersionedDocument::Form, "Exception: This form is too new for this version of the Orvel"},
        {TVersionedDocument::Generator, "EXMLException: This generator is too new for this version of the Orvel"},
    };
    // An equal major version passes whatever the minor one says, 999 here; one major version
    // higher is refused. The generator differs from the other kinds by raising EXMLException.
    for (auto& c : cases) {
        n.attribute("version").set_value(ProgramVersion().Major);
        n.attribute("subversion").set_value(999); // not read
        EXPECT_EQ(errorOf([&] { CheckDocumentVersion(n, c.kind); }), "no error");
        n.attribute("version").set_value(ProgramVersion().Major + 1);
        EXPECT_EQ(errorOf([&] { CheckDocumentVersion(n, c.kind); }), c.error);
    }
    // An element without version attributes is accepted.
    EXPECT_EQ(errorOf([&] { CheckDocumentVersion(doc.append_child("Form"), TVersionedDocument::Form); }), "no error");
}

// The save goes to a temporary file renamed into place: a write that fails
// half-way (here: the file-size limit) leaves the old file whole and no
// temporary file behind.
TEST(XmlDocument, AFailedSaveLeavesTheOldFileWhole) {
    TempFolder tmp;
    const std::string file = tmp / "sample.xml";
    TSample small;
    small.SaveToFile(file);
    const std::string before = readFile(file);

    // The file-size limit holds for a whole process, and a lowered hard limit cannot be raised
    // again without privileges. The save therefore runs in a forked child, which leaves later
    // tests unaffected.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 512 bytes fails with an error instead of killing the
        // child.
        rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TSample big;
        big.Text.assign(100000, 'x');
        // Both ways out use _exit, which runs no destructors; otherwise the child would also
        // destroy its copy of tmp while the parent still needs the folder. Exit code 0 stands for
        // the expected EOSError, 1 for a save that reported no failure.
        try {
            big.SaveToFile(file);
        } catch (const zod::EOSError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not report its failure";
    EXPECT_EQ(readFile(file), before);
    int entries = 0;
    // The bool adds 0 or 1, so a total of one means that sample.xml is the only regular file left.
    for (auto& e : std::filesystem::directory_iterator(tmp.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}
