// The source map read back by a real consumer, the mapped sources, and the
// minifier of packed output.
#include <set>
#include <sstream>
#include <tuple>

#include "zodExprsDictionary.h"
#include "zodJSMinifier.h"
#include "zodJSTestUtils.h"

namespace zod {
namespace {

using jstest::TJSScript;

// "generated-line source line column" for the first column of every
// generated line, as the npm package source-map decodes the map.
std::string DecodeMap(const std::string& map, int lines) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time off each other's script.
    // Within a process the name repeats, which works because the file is removed before the
    // function returns.
    fs::path file = fs::temp_directory_path() / ("zodjs-map-" + std::to_string(getpid()) + ".js");
    {
        // The inner block closes the stream, so the whole script is on disk before node opens it.
        std::ofstream f(file, std::ios::binary);
        // The map's JSON is pasted in as a JavaScript object literal, so it needs no quoting. A
        // null line or column is printed as -1, because ParseDecoded reads both fields as
        // integers.
        f << "var sm; try { sm = require('source-map'); } catch (e) { sm = require('/usr/share/nodejs/source-map'); }\n"
          << "var c = new sm.SourceMapConsumer(" << map << ");\n"
          << "for (var l = 1; l <= " << lines << "; ++l) {\n"
          << "  var p = c.originalPositionFor({ line: l, column: 0 });\n"
          << "  console.log(l + ' ' + p.source + ' ' + (p.line === null ? -1 : p.line) + ' ' + (p.column === null ? -1 : p.column));\n"
          << "}\n";
    }
    jsnode::TNodeResult r = jsnode::RunNode(file.string());
    fs::remove(file);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns a string.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
}

// Lines count from 1 and columns from 0, as the consumer reports them; -1 in line or col means the
// generated line has no mapping.
struct TMapped {
    int genLine;
    std::string source;
    int line, col;
};

// Fields are split at white space, so a source name with a blank in it would break the record.
// Reading stops at the first record that does not parse, such as a node error text, and leaves the
// result short.
std::vector<TMapped> ParseDecoded(const std::string& text) {
    std::vector<TMapped> result;
    std::istringstream in(text);
    TMapped m;
    while (in >> m.genLine >> m.source >> m.line >> m.col) result.push_back(m);
    return result;
}

// Counts line feeds, so a last line without one is left out: "a\nb" gives 1.
int CountLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(JSSourceMap, ConsumerMapsStatementsToTheirPascalLines) {
    TJSScript s;
    s.Compile("var x: Integer;\n"
              "x := 1;\n"
              "  x := x + 2;\n"
              "if x > 2 then\n"
              "    PrintLn(x);\n"
              "for var i := 1 to 2 do\n"
              "      PrintLn(i);\n");
    // Generate has to come before CompiledSourceMap: it clears the generator and then compiles the
    // program whose positions the map describes.
    std::string js = s.Generate();
    std::string map = s.codeGen.CompiledSourceMap(u"Fixture", u"fixture.js", u"debug", u".pas").toUtf8();
    EXPECT_NE(map.find("\"version\" : 3"), std::string::npos) << map;
    // The folder stands in the map as a string of its own; the consumer's names below carry it as
    // the prefix "debug/".
    EXPECT_NE(map.find("\"debug\""), std::string::npos);

    std::string decodedText = DecodeMap(map, CountLines(js));
    std::vector<TMapped> decoded = ParseDecoded(decodedText);
    // The checks below index decoded by generated line, so a short result has to end the test
    // here.
    ASSERT_EQ(int(decoded.size()), CountLines(js));
    const int preamble = s.codeGen.PreambleLineCount;
    ASSERT_GT(preamble, 0);
    // The preamble maps onto the generated file itself.
    for (int k = 0; k < preamble; ++k) {
        EXPECT_EQ(decoded[size_t(k)].source, "debug/fixture.js");
        EXPECT_EQ(decoded[size_t(k)].line, k + 1);
        EXPECT_EQ(decoded[size_t(k)].col, 0);
    }
    // The first line after the preamble is the first statement.
    EXPECT_EQ(decoded[size_t(preamble)].source, "debug/Fixture.pas");
    EXPECT_EQ(decoded[size_t(preamble)].line, 1) << js;
    // A set, since several generated lines may lead back to one Pascal position.
    std::set<std::pair<int, int>> mapped;
    for (const TMapped& m : decoded)
        if (m.source == "debug/Fixture.pas") mapped.insert({m.line, m.col});
    // Each statement line of the fixture at the column the compiler gives it
    // (0-based; an assignment is at its operator).
    for (auto [line, col] : std::vector<std::pair<int, int>>{{2, 2}, {3, 4}, {4, 0}, {5, 4}, {6, 0}, {7, 6}})
        EXPECT_TRUE(mapped.count({line, col})) << "line " << line << " col " << col << "\n" << decodedText;
}

TEST(JSSourceMap, OutOfStepPositionsAreSkippedAndBeyondTheSourceIsAnError) {
    TJSScript s;
    s.Compile("PrintLn(1);\n");
    s.Generate();
    RefPtr<TSourceFile> file = MakeRef<TSourceFile>(u"*MainModule*", u"a;\nb;");
    // Drops the positions recorded by Generate and the preamble's own lines, so that the map holds
    // just the entries added below.
    s.codeGen.SourceMap.Clear();
    s.codeGen.PreambleLineCount = 0;
    // Output lines backwards, twice the same, and below the first line.
    s.codeGen.SourceMap.Add(2, TScriptPos::Create(file.get(), 2, 1));
    s.codeGen.SourceMap.Add(1, TScriptPos::Create(file.get(), 1, 3));
    s.codeGen.SourceMap.Add(1, TScriptPos::Create(file.get(), 2, 2));
    s.codeGen.SourceMap.Add(-5, TScriptPos::Create(file.get(), 1, 1));
    std::string map = s.codeGen.CompiledSourceMap(u"P", u"p.html", u"", u".pas").toUtf8();
    // Line 1: source 1 (the first item of "*MainModule*" is 0), line 0, col 2;
    // line 2: line 1, col 0 -> deltas 0, +1, -2.
    EXPECT_NE(map.find("\"mappings\" : \"AAAE;AACF;\""), std::string::npos) << map;
    EXPECT_NE(map.find("\"P.pas\""), std::string::npos) << map;

    s.codeGen.SourceMap.Add(1, TScriptPos::Create(file.get(), 3, 1));
    EXPECT_THROW(s.codeGen.CompiledSourceMap(u"P", u"p.html", u"", u".pas"), EAssertionFailed);
}

TEST(JSSourceMap, MappedSourceUsesJavaScriptNames) {
    TJSScript s;
    s.Compile("var this: Integer := 2;\n"
              "PrintLn(this);\n",
              true);
    s.Generate(CodeGenOptionBit(cgoEliminateUnused));
    TSourceFile* main = s.prog->GetSourceList().MainScript()->SourceFile.get();
    std::string mapped = s.codeGen.MappedSourceCode(main).toUtf8();
    EXPECT_EQ(jstest::Lf(mapped), "var this$1: Integer := 2;\nPrintLn(this$1);\n");

    // A reference that overlaps the one before it stays as written.
    s.codeGen.SymbolDictionary()->AddSymbol(s.codeGen.SymbolDictionary()->Items(0)->Symbol(),
                                          TScriptPos::Create(main, 1, 6), TSymbolUsages());
    EXPECT_EQ(s.codeGen.MappedSourceCode(main).toUtf8(), mapped);
    s.codeGen.SymbolDictionary()->AddSymbol(s.codeGen.SymbolDictionary()->Items(0)->Symbol(),
                                          TScriptPos::Create(main, 9, 1), TSymbolUsages());
    EXPECT_THROW(s.codeGen.MappedSourceCode(main), EAssertionFailed);
}

std::string Minify(const std::string& js) {
    TWriteOnlyBlockStream out;
    JSMinify(UnicodeString::fromUtf8(js), out);
    return out.ToString().toUtf8();
}

TEST(JSMinifier, Table) {
    // Output starts with a line feed unless nothing is left. A slash divides after a name or ")"
    // but opens a regular expression after "return", though not after "returned". Line feeds stay
    // where joining two statements would change them, as in "a=b\nc=d", and a semicolon before "}"
    // goes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"/* only */ // comments\n", ""},
        {"var a = 1; // note\nvar b = 2;", "\nvar a=1;var b=2;"},
        {"x = \"a  /* b */ // c\";", "\nx=\"a  /* b */ // c\";"},
        {"x = 'it\\'s  here';", "\nx='it\\'s  here';"},
        {"x = \"\xc3\xa9\xe2\x82\xac\";", "\nx=\"\xc3\xa9\xe2\x82\xac\";"},
        {"x = a / b / c;", "\nx=a/b/c;"},
        {"x = (a) / 2;", "\nx=(a)/2;"},
        {"x = /a  b'/g;", "\nx=/a  b'/g;"},
        {"f(/[/']/, 1);", "\nf(/[/']/,1);"},
        {"function f() { return /it's/; }", "\nfunction f(){return /it's/}"},
        {"function f() { return/\"/; }", "\nfunction f(){return/\"/}"},
        {"var returned = a / b / c;", "\nvar returned=a/b/c;"},
        {"a = b\n++c", "\na=b\n++c"},
        {"a = b\nc = d", "\na=b\nc=d"},
        {"if (a) { b }\nc()", "\nif(a){b}\nc()"},
        {"{ a();\n}", "\n{a()}"},
        {"x = a + +b;", "\nx=a+ +b;"},
        {"x = a - -b;", "\nx=a- -b;"},
        {"x = a + ++b;", "\nx=a+ ++b;"},
        {"x = a - --b;", "\nx=a- --b;"},
        {"x = a++ + b;", "\nx=a++ +b;"},
        {"x = a + -b;", "\nx=a+-b;"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Minify(input), expected) << input;
        // Every kept character knows where it came from (the call-site
        // table of packed code rests on it).
        const UnicodeString source = UnicodeString::fromUtf8(input);
        // One source index for each output character: in "\nx=(a)/2;" the "x" at 1 comes from 0
        // and the "=" at 2 from 2.
        std::vector<int32_t> origins;
        const UnicodeString packed = JSMinify(source, origins);
        EXPECT_EQ(packed.toUtf8(), expected) << input;
        ASSERT_EQ(origins.size(), size_t(packed.length())) << input;
        for (size_t i = 0; i < origins.size(); ++i) {
            char16_t c = packed.view()[i];
            // The leading line feed is the minifier's own and has no source character to compare
            // with.
            if (c == u' ' || c == u'\n') continue;
            // A negative origin must stop the test before the cast turns it into a huge index.
            ASSERT_GE(origins[i], 0) << input << " at " << i;
            EXPECT_EQ(source.view()[size_t(origins[i])], c) << input << " at " << i;
        }
    }
}

TEST(JSMinifier, SignsKeepTheirMeaningInNode) {
    // The third term raises b to 3, giving 8, and the fourth lowers it to 2, giving 3. Without its
    // blank, "a+++b" would read as a++ + b and give 7.
    std::string js = "var a = 5, b = 2;\nconsole.log(a + +b, a - -b, a + ++b, a - --b);\n";
    EXPECT_EQ(jstest::RunJS(Minify(js)), "7 7 8 3\n");
}

TEST(JSMinifier, UnterminatedLiteralsAreErrors) {
    // The number after "#$" is the hexadecimal code of the character that ended the literal: a for
    // a line feed, 0 at the end of the input.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a = 1; /* open", "Error: JSMIN Unterminated comment."},
        {"a = \"open\nb", "Error: JSMIN unterminated AnsiString literal: #$a"},
        {"a = 'open", "Error: JSMIN unterminated AnsiString literal: #$0"},
        {"a = /open\n", "Error: JSMIN unterminated Regular Expression literal : #$a"},
    };
    for (const auto& [input, message] : cases) {
        TWriteOnlyBlockStream out;
        try {
            JSMinify(UnicodeString::fromUtf8(input), out);
            ADD_FAILURE() << input;
        } catch (const EJSMinError& e) {
            EXPECT_EQ(e.Message().toUtf8(), message);
        }
        // Nothing may reach the stream on an error, not even the good text before the open
        // literal.
        EXPECT_EQ(out.Size(), 0) << input;
    }
}

} // namespace
} // namespace zod
