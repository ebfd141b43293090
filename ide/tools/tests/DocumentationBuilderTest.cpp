// The documentation builder without a window: the template unit
// "zodSymbols" over a fixture program, the pages and folders of a small
// library in the order they are written, overloads on one page, templates
// that fail, a library that does not compile, aborting a build on its
// worker, and the shipped run-time library documented.
#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>

#include "Orvel.Tools.DocumentationBuilder.h"
#include "OrvelTestSupport.h"
#include "zodComp.h"
#include "zodSymbols.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The rows of the template test depend on these declarations. TShape has exactly three members
// (FArea, Grow, Area), which one row counts; the two Twice routines stay in this order; Single is
// the routine without overload; and Tag's default value holds quotes and angle brackets for the
// escaping check.
const char* const cFixture = R"(
type TNumbers = array of Integer;
type TShape = class
  FArea: Float;
  procedure Grow(By: Float); virtual;
  property Area: Float read FArea;
end;
procedure TShape.Grow(By: Float);
begin
  FArea := FArea + By;
end;
var Numbers: TNumbers;
procedure Greet(Name: String; Times: Integer);
begin
end;
function Twice(x: Integer): Integer; overload;
begin
  Result := 2 * x;
end;
function Twice(s: String): String; overload;
begin
  Result := s + s;
end;
function Single(x: Integer): Integer;
begin
  Result := x;
end;
const Answer = 42;
function Tag(s: String = '<b>'): String;
begin
  Result := s;
end;
)";

// The fixture's symbols by name: "Greet", "TShape.Grow" (a member), "Twice*"
// (every overload).
std::vector<zod::TSymbol*> FixtureSymbols(zod::IzodProgram& program, const std::string& path) {
    std::vector<zod::TSymbol*> found;
    // An empty path gives an empty list, which RenderPage takes as a page without a symbol, so
    // Symbol is nil in the template.
    if (path.empty()) return found;
    zod::TSymbolTable* table = program.Table();
    std::string name = path;
    bool all = !name.empty() && name.back() == '*';
    if (all) name.pop_back();
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        // For "TShape.Grow" the dot is at 6: "TShape" is looked up among the program's own
        // symbols, then the search moves to that class's members with "Grow" as the name. A prefix
        // that names no class leaves the list empty.
        auto* cls = zod::As<zod::TClassSymbol>(table->FindLocal(zod::UnicodeString(name.substr(0, dot))));
        if (!cls) return found;
        table = cls->Members.get();
        name = name.substr(dot + 1);
    }
    // The whole table is walked because overloads are separate symbols of one name. They are
    // collected in table order, and the row for "Twice*" relies on that order.
    for (int32_t i = 0; i < table->Count(); ++i)
        if (zod::FastSameText(table->GetSymbol(i)->Name, zod::UnicodeString(name))) found.push_back(table->GetSymbol(i));
    // Without the star only the first match is kept, so plain "Twice" would give the Integer
    // version alone. A name that matches nothing gives an empty list, which renders like an index
    // page instead of failing here.
    if (!all && found.size() > 1) found.resize(1);
    return found;
}

std::string Utf8(const zod::UnicodeString& s) { return s.toUtf8(); }

// The sources a build asks the repository for.
TDocumentationBuild::TSettings LibrarySettings(const std::map<std::string, std::string>& units,
                                              const std::string& output) {
    // The map is sorted by name, so the units MyLib and Kinds give "uses Kinds, MyLib;" whatever
    // order the test lists them in.
    TDocumentationBuild::TSettings s;
    for (const auto& [name, source] : units) s.UsesClause += (s.UsesClause.empty() ? "uses " : ", ") + name;
    s.UsesClause += ";";
    // The map is captured by value: tests pass a temporary one that is gone before the build asks
    // for its first source.
    s.RepositorySource = [units](const std::string& name, std::string& source) {
        // The names are compared with FastSameText, as a lookup in the map would need the exact
        // spelling. Returning false tells the build that the repository has no such unit.
        for (const auto& [unit, text] : units)
            if (zod::FastSameText(zod::UnicodeString(unit), zod::UnicodeString(name))) {
                source = text;
                return true;
            }
        return false;
    };
    s.OutputFolder = output;
    return s;
}

// Collects what a build reports, with problems and other lines apart and all keeping both in the
// order they came. The lock is there because a build begun with Start reports from its worker. The
// tests read the lists without it, which is sound only once BuildDocumentation or Wait has
// returned.
struct TLines {
    std::mutex lock;
    std::vector<std::string> pages, problems, all;
    void Attach(TDocumentationBuild& build) {
        // The handler keeps a pointer to this object, so no line may arrive after the object is
        // gone. The closing "pages written" line is no problem line and therefore lands in pages
        // as its last entry.
        build.OnLine = [this](const std::string& line, const std::string&, bool isProblem) {
            std::lock_guard<std::mutex> guard(lock);
            (isProblem ? problems : pages).push_back(line);
            all.push_back(line);
        };
    }
};

// Gives eight pages: Start, Stop, Size, the class, one for both Twice routines, the unit, the
// units index and the root index. The private field FSize gets none. A declaration added here
// changes the counts and lists expected by several tests.
const char* const cMyLib = R"(unit MyLib;

interface

type
  TThing = class
  private
    FSize: Integer;
  public
    procedure Start;
    procedure Stop;
    property Size: Integer read FSize;
  end;

procedure Twice(x: Integer); overload;
procedure Twice(s: String); overload;

implementation

procedure TThing.Start;
begin
end;

procedure TThing.Stop;
begin
end;

procedure Twice(x: Integer);
begin
end;

procedure Twice(s: String);
begin
end;

end.
)";

// The build reports paths with the platform's separator, so expected lines need the same:
// "Units/index.html" becomes "Units\index.html" on Windows and stays as it is where the slash is
// preferred.
std::string Native(const std::string& path) { return fs::path(path).make_preferred().string(); }

// One declaration of each kind that gets a page, and a variable that gets
// none.
const char* const cKinds = R"(unit Kinds;

interface

const Limit = 10;

type TColour = (Red, Green);

type
  TThing = class
  private
    FSize: Integer;
  public
    procedure Start;
    property Size: Integer read FSize;
  end;

function Half(x: Integer): Integer;

var Counter: Integer;

implementation

procedure TThing.Start;
begin
end;

function Half(x: Integer): Integer;
begin
  Result := x div 2;
end;

end.
)";

// Every file below folder, by its name relative to it, with its text.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    // The keys use forward slashes on every platform, so a test can compare the whole tree with a
    // literal map, and an unexpected file fails it as surely as a missing one.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = readFile(entry.path().string());
    return files;
}

} // namespace

// One template per row, over the fixture program's symbols.
TEST(SymbolUnit, TemplatesReadTheCompiledSymbols) {
    // The host is declared before the program and the builder, so it is destroyed after them.
    zod::TDadadaVizAvador host;
    zod::RefPtr<zod::IzodProgram> program = host.Compile(zod::UnicodeString(cFixture));
    // Stops at once when the fixture itself is wrong, and prints the compiler's messages;
    // otherwise each row would fail for a reason that hides the real one.
    ASSERT_FALSE(program->Msgs().HasErrors()) << Utf8(program->Msgs().AllMessagesText());
    TDocumentationBuilder builder(program);
    std::vector<std::string> problems;
    // One list gathers the problems of all rows and is checked after the loop, so a row that
    // unexpectedly reports something is noticed even if its page is right.
    builder.OnProblem = [&](TDocumentationBuilder&, const std::string& text) { problems.push_back(text); };

    // symbol is a path for FixtureSymbols, or null for an index page. level is handed to the page
    // as it is, not worked out from the symbol. contains is for output that can't be pinned down
    // completely, such as compiler messages; the other rows must match to the last character.
    struct Case {
        const char* what;
        const char* symbol;
        int level;
        const char* pageTemplate;
        const char* expected;
        bool contains = false;
    } cases[] = {
        {"parameter names and types", "Greet", 3,
         "<?pas var f := Symbol as TFuncSymbol; var i: Integer;"
         " for i := 0 to f.Params.Count - 1 do Print(f.Params[i].Name + ': ' + f.Params[i].Type.Name + '; '); ?>",
         "Name: String; Times: Integer; "},
        {"a procedure is seen as TFuncSymbol, its parameters as TParamSymbol", "Greet", 3,
         "<?pas var f := Symbol as TFuncSymbol; Print(Symbol.ClassName + ' ' + f.Params.ClassName + ' ' +"
         " f.Params[0].ClassName + ' ' + f.Params[1].Type.ClassName); ?>",
         "TFuncSymbol TParamsSymbolTable TParamSymbol TTypeSymbol"},
        {"level of the root index", nullptr, 0, "<?pas=Level ?>", "0"},
        {"level of the units index", nullptr, 1, "<?pas=Level ?>", "1"},
        {"level of a routine", "Greet", 3, "<?pas=Level ?>", "3"},
        {"level of a class", "TShape", 4, "<?pas=Level ?>", "4"},
        {"level of a method", "TShape.Grow", 5, "<?pas=Level ?>", "5"},
        {"file name", "Greet", 3, "[<?pas=FileName ?>]", "[]"},
        {"Symbol on an index page", nullptr, 0, "<?pas=Symbol = nil ?>", "True"},
        {"Symbol is one object", "Greet", 3, "<?pas=Symbol = Symbol ?>", "True"},
        {"FindTypeSymbol of a variable is nil, FindSymbol finds it", "Greet", 3,
         "<?pas var t := (Symbol as TFuncSymbol).Params;"
         " Print(t.FindTypeSymbol('Times', cvMagic) = nil); Print(' ' + t.FindSymbol('Times', cvMagic).Name); ?>",
         "True Times"},
        {"IsSameOverloadOf beside IsOverloaded", "Single", 3,
         "<?pas var f := Symbol as TFuncSymbol; Print(f.IsSameOverloadOf(f)); Print(' '); Print(f.IsOverloaded); ?>",
         "True False"},
        {"Type of a dynamic-array variable", "Numbers", 3, "<?pas=Symbol.Type.ClassName + ' ' + Symbol.Type.Name ?>",
         "TArraySymbol TNumbers"},
        {"indexes outside the tables", "Greet", 3,
         "<?pas var f := Symbol as TFuncSymbol; Print((f.Params[2] = nil) and (f.Params[-1] = nil) and"
         " (f.GetParamType(5) = nil) and (f.Params.GetSymbol(9) = nil) and (f.Params.Parents[7] = nil)); ?>",
         "True"},
        {"class members", "TShape", 4,
         "<?pas var c := Symbol as TClassSymbol; Print(c.Members.Count); Print(' ');"
         " Print(c.Members.HasClass(TMethodSymbol)); Print(' '); Print(c.Members.HasClass(TRecordSymbol)); ?>",
         "3 True False"},
        {"a method's class and visibility (published by default)", "TShape.Grow", 5,
         "<?pas var m := Symbol as TMethodSymbol; Print(m.StructSymbol.Name + ' ' + IntToStr(Ord(m.Visibility))); ?>",
         "TShape 4"},
        {"a property's read accessor", "TShape.Area", 5,
         "<?pas var p := Symbol as TPropertySymbol; Print(p.ReadSym.Name + ' ' + p.OwnerSymbol.Name); ?>",
         "FArea TShape"},
        {"a constant's data", "Answer", 3,
         "<?pas var c := Symbol as TConstSymbol; Print(Length(c.Data)); Print(' '); Print(c.Data[0]); ?>", "1 42"},
        {"overloads on one page", "Twice*", 3,
         "<?pas var i: Integer; for i := 0 to OverloadCount - 1 do Print((Overloads(i) as TFuncSymbol).ParamsDescription + ';'); ?>",
         "(x: Integer);(s: String);"},
        {"a template that does not compile shows its messages", "Greet", 3, "<p>\r\n<?pas=Symbol.Nonsense ?>",
         "[line: 2", true},
        {"a run-time error keeps what was printed", nullptr, 1, "before <?pas=Symbol.Name ?> after", "before "},
    };
    // The null symbol of an index row is turned into "" first, as a std::string must not be built
    // from a null pointer. For "Twice*" the list holds two symbols, so OverloadCount is 2 and the
    // page reads "(x: Integer);(s: String);".
    for (const Case& c : cases) {
        std::string page = Utf8(builder.RenderPage(zod::UnicodeString(c.pageTemplate),
                                                   FixtureSymbols(*program, c.symbol ? c.symbol : ""), c.level));
        if (c.contains) EXPECT_THAT(page, HasSubstr(c.expected)) << c.what;
        else EXPECT_EQ(page, c.expected) << c.what;
    }
    // Only the run-time error is a problem to show.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("index page"));

    // The default template escapes what it prints.
    std::string tag = Utf8(builder.RenderPage(TDocumentationBuilder::DefaultTemplate(), FixtureSymbols(*program, "Tag"), 3));
    // Tag's default value '<b>' has to arrive as text: the quotes as &#39; and the brackets as
    // &lt; and &gt;. The last check looks at the whole page, so one place that prints it raw is
    // enough to fail.
    EXPECT_THAT(tag, HasSubstr("<title>Tag</title>"));
    EXPECT_THAT(tag, HasSubstr("&#39;&lt;b&gt;&#39;"));
    EXPECT_THAT(tag, Not(HasSubstr("<b>")));
}

// The pages of one class in member order, the class, the unit, the units
// index and the root index; two overloads of a routine share a page that
// shows both.
TEST(DocumentationBuild, SmallLibraryPagesInOrder) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, docs));
    TLines lines;
    lines.Attach(build);
    // Returns when the build is over, so the lines can be read at once; a build begun with Start
    // needs Wait first.
    build.BuildDocumentation();
    EXPECT_THAT(lines.problems, ::testing::IsEmpty());
    const std::vector<std::string> expected = {
        Native("Units/MyLib/Classes/TThing/Methods/Start.html"),
        Native("Units/MyLib/Classes/TThing/Methods/Stop.html"),
        Native("Units/MyLib/Classes/TThing/Properties/Size.html"),
        Native("Units/MyLib/Classes/TThing/index.html"),
        Native("Units/MyLib/Routines/Twice.html"),
        Native("Units/MyLib/index.html"),
        Native("Units/index.html"),
        "index.html",
        "8 pages written to " + Native(docs),
    };
    // Order matters here, not just content: members come before their class, the class before its
    // unit, and the root index last. The closing line counts the eight files above it.
    EXPECT_THAT(lines.pages, ElementsAreArray(expected));

    std::string twice = readFile(docs + "/Units/MyLib/Routines/Twice.html");
    EXPECT_THAT(twice, HasSubstr("<title>Twice</title>"));
    // The page is named after the shared name, so both signatures have to be found in the one
    // file.
    EXPECT_THAT(twice, HasSubstr("<p>procedure Twice(x: Integer)</p>"));
    EXPECT_THAT(twice, HasSubstr("<p>procedure Twice(s: String)</p>"));
    // Index pages are whole documents too.
    for (const char* index : {"/index.html", "/Units/index.html"}) {
        std::string page = readFile(docs + index);
        EXPECT_THAT(page, HasSubstr("<h1 class=\"Name\">")) << index;
        // Nine characters are the seven of the closing tag and the two of its line break, so a
        // page that stops early or has text after the tag fails.
        EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n") << index;
    }
    EXPECT_THAT(readFile(docs + "/Units/index.html"), HasSubstr("<title>Units</title>"));
}

// A "template.html" in the output folder replaces the default one for every
// page, with its extension; one that does not compile gives pages of its
// messages; a missing template file is an error of its own.
TEST(DocumentationBuild, TemplatesOfTheOutputFolder) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    // Prints the name and the level with a bar between, so each page shows both in a few
    // characters. The test for nil is needed on the two index pages, where reading Symbol.Name
    // would be a run-time error.
    writeFile(docs + "/template.html", "<?pas if Symbol <> nil then Print(Symbol.Name); ?>|<?pas=Level ?>");
    {
        // The inner block ends this build before the template is rewritten; the second build is a
        // new object and has to read the new file.
        TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, docs));
        build.BuildDocumentation();
    }
    EXPECT_EQ(readFile(docs + "/Units/MyLib/Classes/TThing/Methods/Stop.html"), "Stop|5");
    EXPECT_EQ(readFile(docs + "/Units/MyLib/index.html"), "MyLib|2");
    EXPECT_EQ(readFile(docs + "/index.html"), "|0");

    writeFile(docs + "/template.html", "<html>\n<?pas=Symbol.Nonsense ?>");
    {
        TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, docs));
        build.BuildDocumentation();
    }
    EXPECT_THAT(readFile(docs + "/Units/MyLib/index.html"), HasSubstr("[line: 2, column: "));

    // An empty program is enough, since only LoadTemplate is called. Its error must name the path
    // it was given.
    zod::TDadadaVizAvador host;
    TDocumentationBuilder builder(host.Compile(u""));
    EXPECT_EQ(errorOf([&] { builder.LoadTemplate(tmp / "none.html", true); }),
              "Exception: Template file " + (tmp / "none.html") + " does not exist!");
}

// Each kind of declaration gets its page in its own folder at its level;
// a variable gets none.
TEST(DocumentationBuild, EveryKindOfPageInItsFolderAndLevel) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    writeFile(docs + "/template.html", "<?pas if Symbol <> nil then Print(Symbol.Name); ?>|<?pas=Level ?>");
    TDocumentationBuild build(LibrarySettings({{"Kinds", cKinds}}, docs));
    TLines lines;
    lines.Attach(build);
    build.BuildDocumentation();
    EXPECT_THAT(lines.problems, ::testing::IsEmpty());
    std::map<std::string, std::string> files = FilesBelow(docs);
    // The template lies in the output folder and stays there after the build, so it is taken out
    // before the tree is compared.
    files.erase("template.html");
    // The map is complete, so a page for Counter would fail the comparison. Level equals the
    // number of folders above the file: Units/Kinds/Constants/Limit.html has three, and the class
    // has four because it gets a folder of its own for its index and members.
    const std::map<std::string, std::string> expected = {
        {"index.html", "|0"},
        {"Units/index.html", "|1"},
        {"Units/Kinds/index.html", "Kinds|2"},
        {"Units/Kinds/Constants/Limit.html", "Limit|3"},
        // The elements of a classic enumeration are constants of the unit.
        {"Units/Kinds/Constants/Red.html", "Red|3"},
        {"Units/Kinds/Constants/Green.html", "Green|3"},
        {"Units/Kinds/Types/TColour.html", "TColour|3"},
        {"Units/Kinds/Routines/Half.html", "Half|3"},
        {"Units/Kinds/Classes/TThing/index.html", "TThing|4"},
        {"Units/Kinds/Classes/TThing/Methods/Start.html", "Start|5"},
        {"Units/Kinds/Classes/TThing/Properties/Size.html", "Size|5"},
    };
    // ContainerEq names the entries that are missing or extra, which is easier to read than two
    // printed maps.
    EXPECT_THAT(files, ::testing::ContainerEq(expected));
}

// The template is read by its byte-order mark (UTF-8 without one); the
// pages are written as UTF-8 without a mark.
TEST(DocumentationBuild, TemplateEncodingsAndPagesInUtf8) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    const std::u16string text = u"<p>Gr\u00f6\u00dfe <?pas Print('\u2713 ' + IntToStr(Level)); ?></p>";
    // Starts with the little-endian mark; the loop then adds each unit low byte first, so U+2713
    // becomes 13 27. All characters used fit in one UTF-16 unit, so no surrogate pairs arise.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : text) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    // The UTF-8 literal is split after \x9F because a hexadecimal escape runs on as long as hex
    // digits follow, and the "e" of the word would be taken into it. The expected texts below are
    // split for the same reason.
    const std::pair<std::string, const char*> templates[] = {
        {utf16, "UTF-16 with its mark"},
        {"<p>Gr\xC3\xB6\xC3\x9F" "e <?pas Print('\xE2\x9C\x93 ' + IntToStr(Level)); ?></p>", "UTF-8 without a mark"},
    };
    for (const auto& [bytes, what] : templates) {
        writeFile(docs + "/template.html", bytes);
        {
            TDocumentationBuild build(LibrarySettings({{"Kinds", cKinds}}, docs));
            build.BuildDocumentation();
        }
        // Both templates must give the same bytes. As the whole file is compared, a byte-order
        // mark at its start would fail too. The level shows that the script part ran: 1 on the
        // units index and 3 for a routine.
        EXPECT_EQ(readFile(docs + "/Units/index.html"), "<p>Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 1</p>") << what;
        EXPECT_EQ(readFile(docs + "/Units/Kinds/Routines/Half.html"), "<p>Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 3</p>")
            << what;
    }
}

// A unit's source comes from the open project's folder (any sub-folder)
// before the repository; the others still from the repository.
TEST(DocumentationBuild, ProjectFolderBeforeTheRepository) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    // This MyLib declares TOther where the repository's declares TThing, so the class folder in
    // the output tells which source was compiled. It lies in a sub-folder of the project to show
    // that the search goes below the top.
    writeFile(tmp / "Project/lib/MyLib.pas", "unit MyLib;\ninterface\ntype TOther = class\n  procedure Go;\nend;\n"
                                             "implementation\nprocedure TOther.Go;\nbegin\nend;\nend.\n");
    TDocumentationBuild::TSettings settings = LibrarySettings({{"MyLib", cMyLib}, {"Kinds", cKinds}}, docs);
    settings.ProjectFolder = tmp / "Project";
    TDocumentationBuild build(settings);
    TLines lines;
    lines.Attach(build);
    build.BuildDocumentation();
    EXPECT_THAT(lines.problems, ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(docs + "/Units/MyLib/Classes/TOther/Methods/Go.html"));
    EXPECT_FALSE(fs::exists(docs + "/Units/MyLib/Classes/TThing"));
    // Kinds has no file in the project folder, so its page proves that the repository is still
    // asked for the rest.
    EXPECT_TRUE(fs::exists(docs + "/Units/Kinds/Routines/Half.html"));
}

// Every template run-time error is a line of its own; the other pages are
// written, and the failing ones keep what was printed before the error.
TEST(DocumentationBuild, TemplateRunTimeErrorsAreListed) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    // Symbol.Name without a test for nil fails on the root index and the units index, the two
    // pages without a symbol, hence two problems below.
    writeFile(docs + "/template.html", "[<?pas=Symbol.Name ?>]");
    TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, docs));
    TLines lines;
    lines.Attach(build);
    build.BuildDocumentation();
    ASSERT_EQ(lines.problems.size(), 2u) << ::testing::PrintToString(lines.all);
    for (const std::string& problem : lines.problems) EXPECT_THAT(problem, HasSubstr("index page")) << problem;
    EXPECT_EQ(readFile(docs + "/Units/MyLib/Classes/TThing/Methods/Start.html"), "[Start]");
    // The opening bracket was printed before the error and the closing one never came, while a
    // page with a symbol reads "[Start]". The failed pages are still written, so the closing line
    // counts all eight.
    EXPECT_EQ(readFile(docs + "/index.html"), "[");
    EXPECT_EQ(lines.pages.back(), "8 pages written to " + Native(docs));
}

// A program with errors gives no page and says why.
TEST(DocumentationBuild, AProgramWithErrorsWritesNoPage) {
    TempFolder tmp;
    zod::TDadadaVizAvador host;
    // The type is not declared, so the compile fails. The builder still takes the program, and it
    // is Build that has to refuse it.
    TDocumentationBuilder builder(host.Compile(u"var x: Nonsense;"));
    std::vector<std::string> problems;
    builder.OnProblem = [&](TDocumentationBuilder&, const std::string& text) { problems.push_back(text); };
    builder.Build(tmp / "Docs");
    // The reason and the compiler's messages come as one text, so both phrases are looked for in
    // the same entry.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("The program to document has errors"));
    EXPECT_THAT(problems[0], HasSubstr("Nonsense"));
    // is_empty throws for a path that does not exist, so this also needs the output folder to have
    // been made, though nothing was put in it.
    EXPECT_TRUE(fs::is_empty(tmp / "Docs"));
    EXPECT_EQ(builder.PagesWritten(), 0);
}

// A folder that cannot be made ends the build with a line that says so, and
// the worker still reports its end.
TEST(DocumentationBuild, AnOutputFolderThatCannotBeMadeIsListed) {
    TempFolder tmp;
    // A file already has the folder's name, so creating the folder must fail.
    writeFile(tmp / "Docs", "a file where the folder belongs");
    TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, tmp / "Docs"));
    TLines lines;
    lines.Attach(build);
    bool finished = false;
    // Set before Start, so that the worker finds it in place. A failed build is not an aborted
    // one: it reports no pages and aborted as false.
    build.OnFinished = [&](int pages, bool aborted) {
        finished = true;
        EXPECT_EQ(pages, 0);
        EXPECT_FALSE(aborted);
    };
    build.Start();
    build.Wait();
    // Read only after Wait, when the worker can no longer write the flag.
    EXPECT_TRUE(finished);
    ASSERT_EQ(lines.problems.size(), 1u) << ::testing::PrintToString(lines.all);
    EXPECT_THAT(lines.problems[0], HasSubstr("Documentation failed"));
    EXPECT_THAT(lines.problems[0], HasSubstr(tmp / "Docs"));
    // After such a failure there is no closing line either, not even one that counts no pages.
    EXPECT_THAT(lines.pages, ::testing::IsEmpty());
    // The file in the way is left as it was, neither replaced nor emptied.
    EXPECT_EQ(readFile(tmp / "Docs"), "a file where the folder belongs");
}

// A library unit that does not compile is listed and left out; the others
// are documented.
TEST(DocumentationBuild, BrokenLibraryIsListedAndLeftOut) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    TDocumentationBuild build(
        LibrarySettings({{"MyLib", cMyLib}, {"Broken", "unit Broken;\ninterface\nprocedure P(;\nimplementation\nend.\n"}},
                        docs));
    TLines lines;
    lines.Attach(build);
    build.BuildDocumentation();
    // Asserted first because the next line reads the first entry. The number of problems is left
    // open, as lines with the compiler's messages may follow the heading.
    ASSERT_FALSE(lines.problems.empty());
    EXPECT_EQ(lines.problems[0], "Unit Broken does not compile and is left out:");
    EXPECT_TRUE(fs::exists(docs + "/Units/MyLib/index.html"));
    EXPECT_FALSE(fs::exists(docs + "/Units/Broken"));
    EXPECT_THAT(lines.pages.back(), HasSubstr("pages written to"));
}

// Abort on the worker's first page: the pages written stay, no more follow,
// and the worker has ended when Wait returns.
TEST(DocumentationBuild, AbortStopsTheWorker) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    TDocumentationBuild build(LibrarySettings({{"MyLib", cMyLib}}, docs));
    std::vector<std::string> pages;
    std::mutex lock;
    // Runs on the worker, so Abort is called from inside the build it ends: it may only ask for
    // the stop, as waiting there would mean the worker waiting for itself. Problem lines are
    // skipped so that pages counts only the others, and a closing line after the abort would show
    // as a second entry.
    build.OnLine = [&](const std::string&, const std::string& target, bool isProblem) {
        std::lock_guard<std::mutex> guard(lock);
        if (isProblem) return;
        pages.push_back(target);
        build.Abort();
    };
    bool finished = false, aborted = false;
    build.OnFinished = [&](int, bool wasAborted) {
        finished = true;
        aborted = wasAborted;
    };
    build.Start();
    build.Wait();
    EXPECT_FALSE(build.Running());
    EXPECT_TRUE(finished);
    EXPECT_TRUE(aborted);
    // One entry means that the request was seen before the next page. The target is a path that
    // can be opened, unlike the line's text, which is relative to the output folder.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(fs::exists(pages[0]));
    // The indexes of the unit and the root are written after the member pages, so after a stop at
    // the first page neither may exist.
    EXPECT_FALSE(fs::exists(docs + "/index.html"));
    EXPECT_FALSE(fs::exists(docs + "/Units/MyLib/index.html"));
}

// The shipped run-time library: every unit compiles, the tree holds the
// forms unit and its form class, and each page's title and heading are its
// symbol's name.
TEST(DocumentationBuild, RunTimeLibraryTree) {
    TempFolder tmp;
    const std::string docs = tmp / "Docs";
    std::map<std::string, std::string> units;
    // Takes the .pas files of the folder itself, not of sub-folders. stem drops only the last
    // extension, so "OrvelCL.Forms.pas" gives the unit name "OrvelCL.Forms".
    for (const auto& entry : fs::directory_iterator(ORVEL_RTL_DIR))
        if (entry.path().extension() == ".pas") units[entry.path().stem().string()] = readFile(entry.path().string());
    TDocumentationBuild build(LibrarySettings(units, docs));
    TLines lines;
    lines.Attach(build);
    build.BuildDocumentation();
    EXPECT_THAT(lines.problems, ::testing::IsEmpty());
    for (const char* page : {"index.html", "Units/index.html", "Units/OrvelCL.Forms/index.html",
                             "Units/OrvelCL.Forms/Classes/TOvForm/index.html"})
        EXPECT_TRUE(fs::exists(docs + "/" + page)) << page;
    // Throws if the Methods folder is missing, so the form class must have at least one method
    // page.
    EXPECT_FALSE(fs::is_empty(docs + "/Units/OrvelCL.Forms/Classes/TOvForm/Methods"));

    const std::regex title("<title>([^<]*)</title>"), heading("<h1 class=\"Name\">([^<]*)</h1>");
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(docs)) {
        if (!entry.is_regular_file()) continue;
        std::string page = readFile(entry.path().string());
        std::smatch t, h;
        // The matches refer into page and not to copies, so page has to live as long as t and h
        // are used.
        ASSERT_TRUE(std::regex_search(page, t, title)) << entry.path();
        ASSERT_TRUE(std::regex_search(page, h, heading)) << entry.path();
        EXPECT_EQ(t[1], h[1]) << entry.path();
        std::string stem = entry.path().stem().string();
        // An index page is named after its folder: Units/OrvelCL.Forms/index.html must be titled
        // "OrvelCL.Forms" and Units/index.html "Units". For other pages the file name without
        // .html is the symbol's name.
        std::string expected = stem == "index" ? entry.path().parent_path().filename().string() : stem;
        // The root index would get the name of the output folder, "Docs", by that rule, so it has
        // its own title.
        if (entry.path().parent_path() == fs::path(docs)) expected = "Index";
        EXPECT_EQ(t[1], expected) << entry.path();
        ++checked;
    }
    // Compares the files found with the number the build reports. Two symbols written to one path
    // would count twice but leave one file, and the numbers would differ.
    EXPECT_EQ(std::to_string(checked) + " pages written to " + Native(docs), lines.pages.back());
}
