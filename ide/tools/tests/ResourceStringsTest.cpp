// The resource strings of a main program and a unit, exported in the four
// formats and read back: JSON and JSONP by Node.js, the tab-separated lines
// by their own rule, the PO template by msgfmt.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Tools.ResourceStrings.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::TempFolder;
using orveltest::readFile;
using orveltest::run;
using orveltest::shellQuoted;
using orveltest::writeFile;
using ::testing::HasSubstr;

namespace {

// Adds no behaviour to TBaseCompiler; what the tests need comes from the events TCompiled assigns.
class TTestCompiler : public TBaseCompiler {
    ZOD_CLASS(TTestCompiler, TBaseCompiler)
};

const char* const cUnit1 = "unit Unit1;\n\ninterface\n\nresourcestring\n  SHello = 'Grüße'#9'a \"quoted\" C:\\path'#13#10'ñ end';\n\n"
                           "implementation\n\nend.\n";
// The main program uses SHello from the unit and ends SMain with one backslash, which would
// swallow a closing quote if an export left it unescaped.
const char* const cMain = "program Main;\nuses Unit1;\nresourcestring\n  SMain = 'tab'#9'line'#10'\\';\n"
                          "begin\n  PrintLn(SHello + SMain);\nend.\n";

// The pairs as the compiler should hold them, the unit's string before the main program's. The
// exports are compared in this order too.
std::vector<std::pair<std::string, std::string>> Expected() {
    return {{"SHello", "Grüße\ta \"quoted\" C:\\path\r\nñ end"}, {"SMain", "tab\tline\n\\"}};
}

// Keeps the compiler next to the program it produced. Both events are set before Compile, which
// needs them for the options and for the source of Unit1.
struct TCompiled {
    TTestCompiler compiler;
    zod::RefPtr<zod::IzodProgram> program;
    TCompiled() {
        compiler.OnGetOptions = [](TCustomBaseCompiler&, zod::TCompilerOptions& o) {
            o = TCustomBaseCompiler::cBaseCompilerOptions;
        };
        compiler.OnGetSource = [](TBaseCompiler&, const std::string& name, std::string& source, const std::string&) {
            // Any other unit name leaves source as it was passed in.
            if (name == "Unit1") source = cUnit1;
        };
        // EXPECT rather than ASSERT, since gtest's fatal checks return from the function and
        // cannot stand in a constructor. The compiler's messages are printed on failure.
        EXPECT_TRUE(compiler.Compile(cMain)) << compiler.Program()->Msgs().AllMessagesText().toUtf8();
        program = compiler.Program();
    }
};

// Goes byte by byte; unsigned char keeps bytes above 127 from turning negative in the shift. The
// byte 0xC3 gives digits 12 and 3, so "c3".
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) (out += digits[c >> 4]) += digits[c & 15];
    return out;
}

// Undoes the tab-separated export: cut at CR LF, then at the first tab, and only then unescape.
// The order matters, because unescaping first would bring back line breaks and tabs that belong to
// a value.
std::vector<std::pair<std::string, std::string>> ReadCsv(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        start = end + 2;
        size_t tab = line.find('\t');
        auto unescape = [](const std::string& s) {
            std::string out;
            for (size_t i = 0; i < s.size(); ++i) {
                // A lone backslash at the very end is kept as it is. Otherwise the backslash and
                // the next character are taken together, so an escaped backslash followed by "t"
                // stays a backslash and a "t" and does not become a tab.
                if (s[i] != '\\' || i + 1 == s.size()) {
                    out += s[i];
                    continue;
                }
                char c = s[++i];
                out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
            }
            return out;
        };
        pairs.emplace_back(unescape(line.substr(0, tab)), unescape(line.substr(tab + 1)));
    }
    return pairs;
}

} // namespace

TEST(ResourceStrings, ExportsReadBackInEveryFormat) {
    TCompiled compiled;
    std::vector<TResourceStringEntry> entries = CollectResourceStrings(compiled.program.get());
    // Fatal, because the checks below index entries[0].
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& e : entries) pairs.emplace_back(e.Name, e.Value);
    EXPECT_EQ(pairs, Expected());
    EXPECT_EQ(entries[0].FileName, "Unit1.pas");
    EXPECT_EQ(entries[0].Line, 6);

    TempFolder tmp;
    // The extension of each name picks its format, so one list of entries yields all four files.
    for (const char* name : {"out.json", "out.jsonp", "out.csv", "out.pot"})
        ExportResourceStrings(entries, ResourceStringFormatOf(name), tmp / name);

    const std::string json = readFile(tmp / "out.json");
    EXPECT_EQ(json.substr(0, 4), "{\r\n\t");
    EXPECT_THAT(json, HasSubstr("\"SMain\" : "));
    // JSONP is the same text behind a five-character prefix, which the Node script below cuts off
    // with slice(5).
    EXPECT_EQ(readFile(tmp / "out.jsonp"), "$R = " + json);
    EXPECT_EQ(ReadCsv(readFile(tmp / "out.csv")), Expected());

    // Without Node.js this part is passed over and the test goes on.
    if (run("command -v node").ExitCode == 0) {
        std::string expected;
        // Values travel as hex, so the line breaks inside them cannot be confused with those
        // between the output lines.
        for (const auto& [n, v] : Expected()) expected += n + "=" + Hex(v) + "\n";
        for (const char* name : {"out.json", "out.jsonp"}) {
            // With -e there is no script path, so the file name is process.argv[1].
            auto r = run("node -e " + shellQuoted("let t=require(\"fs\").readFileSync(process.argv[1],\"utf8\");"
                                                  "if(t.startsWith(\"$R = \"))t=t.slice(5);"
                                                  "for(const [k,v] of Object.entries(JSON.parse(t)))"
                                                  "console.log(k+\"=\"+Buffer.from(v).toString(\"hex\"));") +
                         " " + shellQuoted(tmp / name));
            EXPECT_EQ(r.ExitCode, 0) << r.Output;
            EXPECT_EQ(r.Output, expected) << name;
        }
    }
    const std::string pot = readFile(tmp / "out.pot");
    EXPECT_THAT(pot, HasSubstr("#: Unit1.pas:6\r\nmsgid \"SHello\"\r\n"));
    // In the file this reads as the escapes for tab, line feed and backslash, inside one pair of
    // quotes.
    EXPECT_THAT(pot, HasSubstr("msgstr \"tab\\tline\\n\\\\\"\r\n"));
    // GTEST_SKIP leaves the test at once, so this check comes last, after those that need no tool.
    if (run("command -v msgfmt").ExitCode != 0) GTEST_SKIP() << "msgfmt is not installed";
    auto checked = run("msgfmt --check-format -o /dev/null " + shellQuoted(tmp / "out.pot") + " 2>&1");
    EXPECT_EQ(checked.ExitCode, 0) << checked.Output;
}

TEST(ResourceStrings, FormatsOfFileNamesAndEmptyPrograms) {
    struct TCase {
        const char* name;
        int format;
    };
    // The format is the number expected by ExportResourceStrings. Case does not matter, and only
    // the extension of the last path part counts: "dir.json/file" gives -1 like any unknown
    // extension.
    for (const TCase& c : {TCase{"a.csv", 0}, TCase{"A.POT", 1}, TCase{"x/Default.json", 2}, TCase{"r.JsonP", 3},
                           TCase{"plain", -1}, TCase{"a.txt", -1}, TCase{"dir.json/file", -1}})
        EXPECT_EQ(ResourceStringFormatOf(c.name), c.format) << c.name;

    TempFolder tmp;
    ExportResourceStrings({}, 0, tmp / "e.csv");
    EXPECT_EQ(readFile(tmp / "e.csv"), "");
    ExportResourceStrings({}, 2, tmp / "e.json");
    EXPECT_EQ(readFile(tmp / "e.json"), "{}");
    // Formats run from 0 to 3; 4 must be refused before the file is created, as the next check
    // shows.
    EXPECT_THROW(ExportResourceStrings({}, 4, tmp / "e.x"), std::exception);
    EXPECT_FALSE(fs::exists(tmp / "e.x"));
}
