// The logic behind the image converter and the two service imports: the
// image constant, the RODL reader, type table and template expander with
// the shipped templates, the DataSnap generator (a local description file,
// a stub HTTP service) and what an import does to the project's folder.
#include <gmock/gmock.h>

#include <httplib.h>

#include <filesystem>
#include <thread>

#include "DSProxyGenerator.ErrorCodes.h"
#include "DSProxyGenerator.Import.h"
#include "Orvel.Common.ShippedData.h"
#include "Orvel.Common.XML.h"
#include "Orvel.Tools.DataSnapGenerator.h"
#include "Orvel.Tools.ImageToTextConverter.h"
#include "Orvel.Tools.ROUtils.h"
#include "Orvel.Tools.ServiceImport.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks image constants, RODL conversion and DataSnap proxies, largely by looking for expected
// pieces in generated text. A RODL file is read into a library description, its types are mapped,
// and a template is expanded into a Pascal unit or a JavaScript client. DataSnap builds a similar
// pair from a JSON description that comes from a file, a string or a local HTTP server. The import
// tests keep the project's units in a map and look at what is added, asked and written. Failures
// are compared by message through ErrorOf, or by code for the DataSnap generator.
const std::string cFixtures = ORVEL_TOOLS_TEST_DATA_DIR;
// Ends in a slash, so template names are appended directly; cFixtures is used with a slash added.
const std::string cTemplates = ORVEL_SHIPPED_DIR "/ROTemplates/";

// Gives the message of the exception that f throws. The text for no exception differs from the
// expected messages, so a call that wrongly succeeds fails its comparison readably.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// ---------------------------------------------------------------------------
// Image constant

TEST(ImageToText, TypeComesFromTheExtensionInAnyCase) {
    // The last extension decides, so "f.png.txt" is no image. An unknown or absent extension gives
    // an empty type.
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "png"}, {"A.PNG", "png"}, {"b.gif", "gif"}, {"c.jpg", "jpeg"}, {"c.JPEG", "jpeg"},
        {"d.BMP", "bmp"}, {"e.tiff", ""},   {"noext", ""},    {"f.png.txt", ""}};
    for (auto [name, type] : cases) EXPECT_EQ(ImageDataType(name), type) << name;
}

TEST(ImageToText, ThreeLinesWhoseQuotedTextDecodesToTheBytes) {
    // Zero and 0xFF show that the bytes are not treated as text. Seven bytes are no multiple of
    // three, so the Base64 text needs padding as well.
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 0xFF, 0x10};
    std::string text = BuildImageConstant("png", bytes);
    EXPECT_THAT(text, ::testing::StartsWith("const CNT_IMAGEDATA = 'data:image/png;base64,' +\r\n'"));
    // second is where the second line starts, just behind the first CR LF; third is the CR LF that
    // ends it. Between them lies the quoted Base64 text.
    std::size_t second = text.find("\r\n") + 2, third = text.find("\r\n", second);
    std::string quoted = text.substr(second, third - second);
    // Must stop the test here: with fewer than two characters, size() - 2 below would wrap around
    // to a huge length.
    ASSERT_GE(quoted.size(), 2u);
    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(quoted.substr(1, quoted.size() - 2), decoded));
    EXPECT_EQ(decoded, bytes);
    EXPECT_EQ(text.substr(third), "\r\n;");
    // No bytes still give three lines, with an empty pair of quotes in the middle.
    EXPECT_EQ(BuildImageConstant("gif", {}), "const CNT_IMAGEDATA = 'data:image/gif;base64,' +\r\n''\r\n;");
}

TEST(ImageToText, SizeWarningNamesKilobytesRoundedDown) {
    // 40961 is one byte more than 40 * 1024 and still counts as 40 KB.
    EXPECT_THAT(ImageSizeWarningText(40961), ::testing::StartsWith("The file you have selected is 40 KB!\r"));
    // 2047 is one byte short of 2 KB. The blank before the 1 keeps a number such as 11 from
    // matching.
    EXPECT_THAT(ImageSizeWarningText(2047), HasSubstr(" 1 KB!"));
}

// ---------------------------------------------------------------------------
// RODL reader and type table

TEST(RODL, ReadsServicesOperationsStructuresEnumerationsAndArrays) {
    TRODLLibrary lib = ReadRODLFile(cFixtures + "/Calculator.rodl");
    EXPECT_EQ(lib.Name, "CalculatorLibrary");
    // The sizes are asserted before an element is read, so a short list ends the test instead of
    // being indexed past its end.
    ASSERT_EQ(lib.Services.size(), 1u);
    EXPECT_EQ(lib.Services[0].Name, "Calculator");
    ASSERT_EQ(lib.Services[0].Operations.size(), 2u);
    const TRODLOperation& sum = lib.Services[0].Operations[0];
    EXPECT_EQ(sum.Name, "Sum");
    EXPECT_EQ(sum.ResultType, "Integer");
    ASSERT_EQ(sum.Params.size(), 2u);
    EXPECT_EQ(sum.Params[1].Name, "B");
    EXPECT_EQ(sum.Params[1].Flag, "In");
    ASSERT_EQ(lib.Structs.size(), 1u);
    EXPECT_EQ(lib.Structs[0].Fields[1].DataType, "Utf8String");
    ASSERT_EQ(lib.Enums.size(), 1u);
    EXPECT_EQ(lib.Enums[0].Values, (std::vector<std::string>{"rmUp", "rmDown"}));
    ASSERT_EQ(lib.Arrays.size(), 1u);
    EXPECT_EQ(lib.Arrays[0].ElementType, "TOperand");
}

TEST(RODL, MissingNamesAndTypesFailWithTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Library>\n</Library>", "Missing name of library (line 1)"},
        {"<Library Name=\"L\">\n<Services>\n<Service>\n</Service></Services></Library>", "Missing name of service (line 3)"},
        {"<Library Name=\"L\"><Structs>\n<Struct Name=\"S\"><Elements>\n<Element Name=\"F\"/></Elements></Struct></Structs></Library>",
         "Missing type of field F (line 3)"},
        {"<Library Name=\"L\"><Unknown><Thing/></Unknown>\n<Arrays><Array Name=\"A\"/></Arrays></Library>",
         "Missing element type of array A (line 2)"},
        {"<Library Name=\"L\">\n<Oops", "(line 2)"},
    };
    for (const auto& [xml, expected] : cases) {
        const std::string text = xml; // clang cannot capture a structured binding in a lambda
        EXPECT_THAT(ErrorOf([&] { ReadRODL(text); }), HasSubstr(expected)) << xml;
    }
}

TEST(RODL, TypeTableMapsDescriptionTypes) {
    TRODLLibrary lib = ReadRODLFile(cFixtures + "/Calculator.rodl");
    // Names are matched without regard to case, and a type declared in the library comes back in
    // its declared spelling: "toperand" gives "TOperand". Several description types fall together,
    // such as Double and Currency in Float.
    const std::pair<const char*, const char*> cases[] = {
        {"Integer", "Integer"}, {"int64", "Integer"},   {"Double", "Float"},       {"Currency", "Float"},
        {"AnsiString", "String"}, {"WideString", "String"}, {"Boolean", "Boolean"}, {"DateTime", "TDateTime"},
        {"Binary", "String"},   {"Variant", "Variant"}, {"toperand", "TOperand"},  {"TRounding", "TRounding"},
        {"TOperandArray", "TOperandArray"}};
    for (auto [from, to] : cases) EXPECT_EQ(DialectTypeOf(lib, from), to) << from;
    // A type that is neither in the table nor declared in the library is an error; it is not
    // passed through.
    EXPECT_EQ(ErrorOf([&] { DialectTypeOf(lib, "Widget"); }), "Unknown type Widget");
}

// ---------------------------------------------------------------------------
// Template expander

TEST(Template, SectionsFirstLastInverseFiltersAndStandaloneLines) {
    TTemplateItem root;
    root.Values["title"] = "it's \"x\"";
    for (const char* n : {"a", "b", "c"}) {
        TTemplateItem item;
        item.Values["name"] = n;
        root.Lists["items"].push_back(item);
    }
    // operator[] creates an empty list. The name is thereby known to the template, its section
    // yields nothing and the inverse section yields "empty".
    root.Lists["none"];
    // The comment runs to its own closing mark, so the tags inside it do not end it. Lines holding
    // just a comment or a section tag vanish with their line break. Inside the items, title is
    // found in the root, and the inverse of last puts a comma after a and b but not after c.
    const std::string t = "{{! a comment with {{tags}} !}}\n"
                          "'{{title|pas}}' \"{{title|js}}\"\n"
                          "{{#items}}\n"
                          "{{name}}{{^last}},{{/last}} of {{title}}\n"
                          "{{/items}}\n"
                          "[{{#none}}x{{/none}}{{^none}}empty{{/none}}]\n";
    EXPECT_EQ(ExpandTemplate(t, root), "'it''s \"x\"' \"it\\'s \\\"x\\\"\"\n"
                                       "a, of it's \"x\"\nb, of it's \"x\"\nc of it's \"x\"\n[empty]\n");
}

TEST(Template, MalformedTemplatesFail) {
    TTemplateItem root;
    // An unclosed section, a close without an opening, an unfinished tag, a name without a value
    // and a filter on such a name; none of them may turn into empty output.
    for (const char* t : {"{{#a}}x", "{{/a}}", "{{x", "{{unknown}}", "{{x|sql}}"})
        EXPECT_THAT(ErrorOf([&] { ExpandTemplate(t, root); }), HasSubstr("Template")) << t;
}

TEST(Template, StringTextIsEscaped) {
    // The result is meant to stand between quotes that the template supplies. A line break
    // therefore closes the literal, adds the character code and opens the literal again: CR
    // becomes '#13'.
    EXPECT_EQ(PascalStringText("a'b\r\n"), "a''b'#13''#10'");
    // The < of a closing script tag is written as \x3c, so the text cannot end a script block in
    // an HTML page. Control characters without a short form become hex escapes.
    EXPECT_EQ(JSStringText("\"\\'\n</script>\x01"), "\\\"\\\\\\'\\n\\x3c/script>\\x01");
    // U+2028 and U+2029 count as line ends in JavaScript, and older engines do not accept them raw
    // in a string literal.
    EXPECT_EQ(JSStringText("a\u2028b\u2029"), "a\\u2028b\\u2029");
}

TEST(Template, GeneratedNamesMustBeIdentifiers) {
    for (const char* good : {"Sum", "_x1", "TCalculator", "A"}) EXPECT_TRUE(IsGeneratedIdentifier(good)) << good;
    // Well-formed words are refused too when they are reserved, such as begin and function, and so
    // are letters outside ASCII.
    for (const char* bad : {"", "1a", "x);alert(1);//", "a b", "begin", "function", "Ünit", "a.b"})
        EXPECT_FALSE(IsGeneratedIdentifier(bad)) << bad;
    // Surrounding blanks and a .pas ending in any case are removed, so " My.Tools.PAS " gives
    // "My.Tools". An empty result means that no usable unit name was typed.
    const std::pair<const char*, const char*> units[] = {
        {"Remote.pas", "Remote"}, {"Remote", "Remote"}, {" My.Tools.PAS ", "My.Tools"}, {"My.Unit", ""}, {"../x", ""},
        {"a/b", ""},              {".pas", ""},         {"x.", ""}};
    for (auto [typed, unit] : units) EXPECT_EQ(GeneratedUnitNameOf(typed), unit) << typed;
}

// ---------------------------------------------------------------------------
// RODL conversion with the shipped templates

TEST(RODL, ShippedTemplatesMakeTheUnitAndTheClient) {
    const std::string rodl = cFixtures + "/Calculator.rodl";
    std::string pas = GenerateFromRODL(rodl, cTemplates + "template.intf.orvel.pas", "Calculator_intf");
    EXPECT_THAT(pas, HasSubstr("unit Calculator_intf;"));
    // The unit names its client script after itself, so the two generated files have to share one
    // base name.
    EXPECT_THAT(pas, HasSubstr("{$R 'Calculator_intf.js'}"));
    EXPECT_THAT(pas, HasSubstr("TRounding = (rmUp, rmDown);"));
    EXPECT_THAT(pas, HasSubstr("TOperand = record\n    Value: Float;\n    Caption: String;\n  end;"));
    EXPECT_THAT(pas, HasSubstr("TOperandArray = array of TOperand;"));
    EXPECT_THAT(pas, HasSubstr("procedure Sum(A: Integer; B: Integer; ACallback: TCalculatorSumCallback);"));
    // The mark is what lets a later import recognise the unit as generated and replace it without
    // a question.
    EXPECT_THAT(pas, HasSubstr(cRODLImportMark));
    // No opening braces may remain, which shows that the tags of the template were all expanded.
    EXPECT_THAT(pas, Not(HasSubstr("{{")));
    std::string js = GenerateFromRODL(rodl, cTemplates + "template.intf.js", "Calculator_intf");
    EXPECT_THAT(js, HasSubstr("Calculator_intf_JS.Calculator = function (url)"));
    EXPECT_THAT(js, HasSubstr("\"Calculator\", \"Sum\", { \"A\": A, \"B\": B }, callback)"));
    EXPECT_THAT(js, Not(HasSubstr("{{")));
    // The client runs: Node.js checks its syntax.
    TempFolder tmp;
    writeFile(tmp / "c.js", js);
    // With --check, Node.js parses the file without executing it and exits with 0 if the syntax is
    // valid. The test needs node on the path.
    EXPECT_EQ(orveltest::run("node --check " + orveltest::shellQuoted(tmp / "c.js")).ExitCode, 0);
}

TEST(RODL, ConversionErrorsInTheirOrder) {
    TempFolder tmp;
    const std::string rodl = cFixtures + "/Calculator.rodl";
    const std::string pasT = cTemplates + "template.intf.orvel.pas";
    // Each of these calls spoils one argument and leaves the others usable, so the message belongs
    // to that one step.
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL("", pasT, "U"); }), "Invalid RODL filename error");
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL(tmp / "none.rodl", pasT, "U"); }), "RODL file does not exist error");
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL(rodl, "", "U"); }), "Invalid template filename error");
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL(rodl, tmp / "none.pas", "U"); }), "Template file does not exist error");
    // A service without a name already fails while the file is read, which gives the "load"
    // message with the reader's own text behind it.
    writeFile(tmp / "bad.rodl", "<Library Name=\"L\"><Services><Service/></Services></Library>");
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL(tmp / "bad.rodl", pasT, "U"); }),
              "Failed to load RODL file: Missing name of service (line 1)");
    // This file reads without complaint. Widget is missed when its type is mapped, so the message
    // speaks of converting instead of loading.
    writeFile(tmp / "unknown.rodl", "<Library Name=\"L\"><Structs><Struct Name=\"S\"><Elements>"
                                     "<Element Name=\"F\" DataType=\"Widget\"/></Elements></Struct></Structs></Library>");
    EXPECT_EQ(ErrorOf([&] { GenerateFromRODL(tmp / "unknown.rodl", pasT, "U"); }),
              "Failed to convert RODL file error: Unknown type Widget");
}

TEST(RODL, NamesThatAreNoIdentifiersAreRefusedNamingThem) {
    TempFolder tmp;
    // Names go into the generated source as they are, so an unfit one is refused rather than
    // escaped. "end" is refused as a reserved word, and "lclient" although it is well formed.
    const std::pair<const char*, const char*> cases[] = {
        {"<Library Name=\"L);x\"/>", "Invalid library name: L);x"},
        {"<Library Name=\"L\"><Services><Service Name=\"S\"><Interfaces><Interface Name=\"D\"><Operations>"
         "<Operation Name=\"x);alert(1);//\"/></Operations></Interface></Interfaces></Service></Services></Library>",
         "Invalid operation name: x);alert(1);//"},
        {"<Library Name=\"L\"><Enums><Enum Name=\"E\"><EnumValues><EnumValue Name=\"a'b\"/></EnumValues></Enum></Enums></Library>",
         "Invalid enumeration value name: a'b"},
        {"<Library Name=\"L\"><Structs><Struct Name=\"S\"><Elements><Element Name=\"end\" DataType=\"Integer\"/>"
         "</Elements></Struct></Structs></Library>",
         "Invalid field name: end"},
        {"<Library Name=\"L\"><Services><Service Name=\"S\"><Interfaces><Interface Name=\"D\"><Operations>"
         "<Operation Name=\"Op\"><Parameters><Parameter Name=\"lclient\" DataType=\"Integer\"/></Parameters></Operation>"
         "</Operations></Interface></Interfaces></Service></Services></Library>",
         "Invalid parameter name: lclient"},
    };
    for (auto [xml, expected] : cases) {
        writeFile(tmp / "l.rodl", xml);
        // The JavaScript template is used throughout, so the check of enumeration and field names
        // does not depend on making the Pascal unit.
        EXPECT_THAT(ErrorOf([&] { GenerateFromRODL(tmp / "l.rodl", cTemplates + "template.intf.js", "L_intf"); }),
                    HasSubstr(expected));
    }
}

// ---------------------------------------------------------------------------
// What an import does to the project

namespace {

// Keeps a project's units in memory for the import tests. answer is given to whatever question
// comes, and asked records the questions, so a test can tell a silent replacement from a confirmed
// one.
struct TFakeProject {
    std::map<std::string, std::string> units;
    std::vector<std::string> asked;
    bool answer = false;
    // The lambdas hold this, so the project must outlive the site. units and answer are read at
    // each call and may be changed between two imports.
    TServiceImportSite Site(const std::string& folder) {
        TServiceImportSite site;
        site.ProjectFolder = [folder] { return folder; };
        site.UnitSource = [this](const std::string& u, std::string& s) {
            auto it = units.find(u);
            if (it == units.end()) return false;
            s = it->second;
            return true;
        };
        site.Confirm = [this](const std::string& q) {
            asked.push_back(q);
            return answer;
        };
        // AddUnit and ReplaceUnit store in the same way, so the tests see the resulting source but
        // not which of the two was called.
        site.AddUnit = [this](const std::string& u, const std::string& s) { units[u] = s; };
        site.ReplaceUnit = [this](const std::string& u, const std::string& s) { units[u] = s; };
        return site;
    }
};

} // namespace

TEST(ServiceImport, RODLAddsTheUnitAndWritesTheClientBesideTheProject) {
    TempFolder tmp;
    TFakeProject project;
    TServiceImportSite site = project.Site(tmp / "p/");
    // The folder may be made after the site, since the site merely hands out its path.
    fs::create_directories(tmp / "p");
    ASSERT_TRUE(ImportRODL(site, cFixtures + "/Calculator.rodl", cTemplates + "template.intf.orvel.pas",
                           cTemplates + "template.intf.js"));
    ASSERT_TRUE(project.units.count("Calculator_intf"));
    EXPECT_THAT(readFile(tmp / "p/Calculator_intf.js"), HasSubstr("Calculator_intf_JS.Calculator"));
    // A second run replaces its own unit without asking.
    ASSERT_TRUE(ImportRODL(site, cFixtures + "/Calculator.rodl", cTemplates + "template.intf.orvel.pas",
                           cTemplates + "template.intf.js"));
    EXPECT_TRUE(project.asked.empty());
}

TEST(ServiceImport, AMissingTemplateFailsBeforeAnythingIsRead) {
    TempFolder tmp;
    TFakeProject project;
    TServiceImportSite site = project.Site(tmp / "p/");
    // Reading this file would fail with a message of its own. Getting the template's message
    // instead shows that both templates are looked at before the RODL file.
    writeFile(tmp / "p/Broken.rodl", "not xml at all");
    EXPECT_EQ(ErrorOf([&] {
                  ImportRODL(site, tmp / "p/Broken.rodl", cTemplates + "template.intf.orvel.pas", tmp / "none.js");
              }),
              "Template file does not exist error");
    EXPECT_TRUE(project.units.empty());
}

TEST(ServiceImport, AUnitTheImportDidNotMakeIsReplacedOnlyAfterAsking) {
    TempFolder tmp;
    TFakeProject project;
    // The text lacks the import's mark, so it counts as the user's own unit.
    project.units["Calculator_intf"] = "unit Calculator_intf; // mine";
    TServiceImportSite site = project.Site(tmp / "p/");
    fs::create_directories(tmp / "p");
    auto import = [&] {
        return ImportRODL(site, cFixtures + "/Calculator.rodl", cTemplates + "template.intf.orvel.pas",
                          cTemplates + "template.intf.js");
    };
    // answer is still false. A refusal must leave the unit as it was and must not write the client
    // either, or the two would no longer match.
    EXPECT_FALSE(import());
    ASSERT_EQ(project.asked.size(), 1u);
    EXPECT_EQ(project.units["Calculator_intf"], "unit Calculator_intf; // mine");
    EXPECT_FALSE(fs::exists(tmp / "p/Calculator_intf.js"));
    project.answer = true;
    EXPECT_TRUE(import());
    EXPECT_THAT(project.units["Calculator_intf"], HasSubstr(cRODLImportMark));
}

TEST(ServiceImport, NamesLeadingOutOfTheProjectFolderAreRefused) {
    TempFolder tmp;
    TFakeProject project;
    TServiceImportSite site = project.Site(tmp / "p/");
    // The unit name also becomes a file name. From the folder p, "../x" would put the client at
    // x.js in the folder above, which is the path checked below.
    for (const char* unit : {"../x", "a/b", "x;y"})
        EXPECT_THAT(ErrorOf([&] { ApplyServiceImport(site, unit, "unit x;", "", cDataSnapImportMark); }),
                    HasSubstr("Invalid unit name"))
            << unit;
    EXPECT_FALSE(fs::exists(tmp / "x.js"));
    EXPECT_TRUE(project.units.empty());
}

// ---------------------------------------------------------------------------
// DataSnap generator

namespace {

// Add has parameters and a result, Ping has neither, so the description is also read with both of
// these left out.
const char* const cDescription = R"({"classes": [{"name": "TCalc", "methods": [
  {"name": "Add", "params": [{"name": "A", "type": "Integer"}, {"name": "B", "type": "Integer"}], "result": "Integer"},
  {"name": "Ping"}]}]})";

} // namespace

TEST(DataSnap, AFileDescriptionGivesTheClientAndTheUnit) {
    TempFolder tmp;
    writeFile(tmp / "d.json", cDescription);
    // The temporary path begins with a slash, so the URL gets three slashes in a row.
    TDataSnapProxy proxy = TDataSnapGenerator().Generate("file://" + std::string(tmp / "d.json"), "Remote");
    EXPECT_THAT(proxy.Pascal, HasSubstr("unit Remote;"));
    EXPECT_THAT(proxy.Pascal, HasSubstr("{$R 'Remote.js'}"));
    // The callback type is named T, class, method, Callback; with the class TCalc this gives the
    // doubled T in TTCalcAddCallback.
    EXPECT_THAT(proxy.Pascal, HasSubstr("procedure Add(A: Integer; B: Integer; ACallback: TTCalcAddCallback);"));
    // Ping has no result, so its callback takes the error alone.
    EXPECT_THAT(proxy.Pascal, HasSubstr("TTCalcPingCallback = procedure(Error: String);"));
    EXPECT_THAT(proxy.JavaScript, HasSubstr("Remote_JS.TCalc.prototype.Add = function (A, B, callback)"));
    writeFile(tmp / "Remote.js", proxy.JavaScript);
    EXPECT_EQ(orveltest::run("node --check " + orveltest::shellQuoted(tmp / "Remote.js")).ExitCode, 0);
    // The shipped example is a description.
    EXPECT_NO_THROW(TDataSnapGenerator().Generate("file://" ORVEL_SHIPPED_DIR "/DataSnap/example.description.json", "Ex"));
}

TEST(DataSnap, FailuresHaveTheirOwnCodes) {
    TempFolder tmp;
    // Returns the code and message of a generator error, or 0 and an empty text if nothing is
    // thrown. An exception of another type is not caught and fails the test.
    auto codeOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EDataSnapGenerator& e) {
            return std::make_pair(e.Code, std::string(e.what()));
        }
        return std::make_pair(0, std::string());
    };
    TDataSnapGenerator g;
    auto [c1, m1] = codeOf([&] { g.Generate("ftp://127.0.0.1/x", "Remote"); });
    EXPECT_EQ(c1, cDSErrorBadUrl);
    // A file that does not exist has the same code as a service that cannot be reached.
    auto [c2, m2] = codeOf([&] { g.Generate("file://" + std::string(tmp / "none.json"), "Remote"); });
    EXPECT_EQ(c2, cDSErrorUnreachable);
    // This is valid JSON, but an array and not an object with classes.
    auto [c3, m3] = codeOf([&] { g.FromDescription("[1, 2]", "http://h/", "Remote"); });
    EXPECT_EQ(c3, cDSErrorNoDescription);
    auto [c4, m4] = codeOf([&] {
        g.FromDescription(R"({"classes": [{"name": "T", "methods": [{"name": "x);alert(1);//"}]}]})", "http://h/", "Remote");
    });
    EXPECT_EQ(c4, cDSErrorBadName);
    EXPECT_EQ(m4, "Invalid method name: x);alert(1);//");
    auto [c5, m5] = codeOf([&] { g.FromDescription(cDescription, "http://h/", "../x"); });
    EXPECT_EQ(c5, cDSErrorBadName);
    auto [c6, m6] = codeOf([&] {
        // The generated procedure ends with a parameter ACallback of its own, as in Add above, so
        // a described parameter of that name would be declared twice.
        g.FromDescription(R"js({"classes": [{"name": "T", "methods": [{"name": "M", "params": [{"name": "ACallback", "type": "Integer"}]}]}]})js",
                          "http://h/", "Remote");
    });
    EXPECT_EQ(m6, "Invalid parameter name: ACallback");
    // A line break in the URL would end a comment or a literal.
    auto [c7, m7] = codeOf([&] { g.FromDescription("{\"url\": \"http://h/\\nalert(1)\", \"classes\": []}", "http://h/", "Remote"); });
    EXPECT_EQ(c7, cDSErrorNoDescription);
    auto [c8, m8] = codeOf([&] { g.Generate("http://h/\r\nx", "Remote"); });
    EXPECT_EQ(c8, cDSErrorBadUrl);
    // The service URL goes into string literals escaped.
    TDataSnapProxy p = g.FromDescription(cDescription, "http://h/'x\"</script>", "Remote");
    EXPECT_THAT(p.Pascal, HasSubstr("DefaultServiceUrl = 'http://h/''x\"</script>';"));
    EXPECT_THAT(p.JavaScript, HasSubstr("\"http://h/\\'x\\\"\\x3c/script>\""));
}

TEST(DataSnap, FetchesTheDescriptionOverHttpWithATimeOut) {
    httplib::Server server;
    server.Get("/ds", [](const httplib::Request&, httplib::Response& res) { res.set_content(cDescription, "application/json"); });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // Five times the time-out set below, so a slow test machine does not change the outcome.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content(cDescription, "application/json");
    });
    // The system picks a free port. Binding happens before the thread starts, so the number is
    // known when the base URL is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    TDataSnapGenerator g;
    EXPECT_THAT(g.Generate(base + "/ds", "Remote").JavaScript, HasSubstr("TCalc"));
    // Set after the first request, which thus runs with the default time-out.
    g.TimeoutMilliseconds = 300;
    try {
        g.Generate(base + "/slow", "Remote");
        ADD_FAILURE() << "no time-out";
    } catch (const EDataSnapGenerator& e) {
        EXPECT_EQ(e.Code, cDSErrorUnreachable);
    }
    // listen_after_bind returns once the server is stopped, so stop has to come before join.
    // Without the join, destroying the running thread object would end the program.
    server.stop();
    t.join();
}

TEST(DataSnap, TheBindingGivesNotSupportedWithTheGeneratorOff) {
    // Filled beforehand to show that a failing call empties both outputs.
    std::string js = "x", pas = "y";
    // The switch lies outside any object and outlasts this test, so it is turned on again below
    // for the tests that follow.
    SetDataSnapGeneratorAvailable(false);
    EXPECT_FALSE(GenerateDataSnapProxy("http://127.0.0.1:1/", "Remote", js, pas));
    EXPECT_TRUE(js.empty() && pas.empty());
    std::int32_t code = 0;
    std::string message;
    GetDataSnapProxyError(code, message);
    EXPECT_EQ(code, 50);
    EXPECT_EQ(message, "Not supported");
    SetDataSnapGeneratorAvailable(true);
    // The scheme is refused before any connection. The error read next is the one from this call,
    // no longer the 50 from the call before.
    EXPECT_FALSE(GenerateDataSnapProxy("gopher://x/", "Remote", js, pas));
    GetDataSnapProxyError(code, message);
    EXPECT_EQ(code, cDSErrorBadUrl);
}

// ---------------------------------------------------------------------------
// The templates come with the application data; an edited copy is kept.

TEST(ServiceImport, TemplatesAreInstalledAndAnEditedCopyIsKept) {
    TempFolder tmp;
    InstallShippedData(tmp / "data");
    const std::string js = tmp / "data/ROTemplates/template.intf.js";
    const std::string pas = tmp / "data/ROTemplates/template.intf.orvel.pas";
    EXPECT_EQ(readFile(js), readFile(cTemplates + "template.intf.js"));
    EXPECT_EQ(readFile(pas), readFile(cTemplates + "template.intf.orvel.pas"));
    EXPECT_TRUE(fs::exists(tmp / "data/DataSnap/example.description.json"));
    writeFile(js, "// mine\n{{#services}}{{name}}{{/services}}\n");
    // The second installation finds a file that differs from the shipped one and must leave it
    // alone.
    InstallShippedData(tmp / "data");
    EXPECT_EQ(readFile(js), "// mine\n{{#services}}{{name}}{{/services}}\n");
    // The edited copy is a working template: the services section yields the one name, and as its
    // tags share the line with other text, the line break stays.
    EXPECT_EQ(GenerateFromRODL(cFixtures + "/Calculator.rodl", js, "Calculator_intf"), "// mine\nCalculator\n");
}
