/*
 * Runs the shared services module of the IDE against a temporary folder tree, with a scripted
 * prompt and a recording log in place of dialogs and output. A test usually puts files in place,
 * constructs the module, calls InitializeFolders where project folders, snippets or generators
 * matter, and then checks files, messages and lookups. Restarts are played by destroying the
 * module and making another over the same folders, so what survives has to come from disk. The
 * last tests need no module and check plain text functions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.Shared.h"
#include "OrvelTestSupport.h"
#include "ShellTestSupport.h"

using namespace orvel;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

// The prompt, the log and the counter are handed to the module by address, so they must outlive
// it. They do, because a test holds its module in a local variable that is gone before the fixture
// is.
class SharedServicesTest : public orveltest::AppFoldersTest {
protected:
    // The data folder as each test prepares it: nothing shipped is installed.
    std::unique_ptr<TGlobalValues> make(bool shipped = false) {
        // The lambda counts requests to terminate instead of ending the test process. With shipped
        // left false the module starts without the supplied packages and generators, so a test
        // sees just the files it wrote.
        return std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, [this] { ++terminated; }, {}, shipped});
    }
    std::string projects(const std::string& name) const { return tmp / ("projects/" + name); }

    TScriptedPrompt prompt;
    TRecordingLog log;
    int terminated = 0;
};

bool exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

TEST_F(SharedServicesTest, FirstStartMakesFoldersTemplatesAndKeepsUserTemplates) {
    // The whole data folder goes, then a single template is put back: the start has to create
    // everything else around that file without replacing it.
    std::filesystem::remove_all(tmp / "data");
    writeFile(data("Templates/default.html"), "my page");
    auto g = make();
    // The module can be reached through GlobalValues() once it is constructed; after the reset
    // below the same call gives null.
    EXPECT_EQ(GlobalValues(), g.get());
    // The repository reads RTL and Libraries: both exist before it is made.
    EXPECT_TRUE(std::filesystem::is_directory(data("RTL")));
    EXPECT_TRUE(std::filesystem::is_directory(data("Libraries")));
    EXPECT_EQ(readFile(data("Templates/default.html")), "my page");
    EXPECT_EQ(readFile(data("Templates/default.js")), "%appcode%");
    std::string text;
    // The extension is given with its dot and in capitals and still finds default.html.
    g->Templates().GetTemplate(".HTML", text);
    EXPECT_EQ(text, "my page");

    ASSERT_TRUE(g->InitializeFolders());
    EXPECT_TRUE(std::filesystem::is_directory(projects("Projects")));
    EXPECT_TRUE(std::filesystem::is_directory(data("Repository")));
    EXPECT_TRUE(std::filesystem::is_directory(projects("Snippets")));
    EXPECT_TRUE(prompt.Log.empty());
    // Destroying the module comes before the look at preferences.xml, so the file is checked as an
    // orderly exit leaves it.
    g.reset();
    EXPECT_EQ(GlobalValues(), nullptr);
    EXPECT_TRUE(exists(data("preferences.xml")));
}

TEST_F(SharedServicesTest, DefaultTemplateIsTheDocumentedPage) {
    std::string html = TTemplates::DefaultResource("html");
    int lines = 0;
    // Counts CR LF pairs; each search resumes two characters on, past the pair just found.
    for (size_t at = html.find("\r\n"); at != std::string::npos; at = html.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 28);
    // The first LF must be the second half of the first CR LF. A bare LF before it would make the
    // two positions differ.
    EXPECT_EQ(html.find('\n'), html.find("\r\n") + 1); // CR LF only
    for (const char* part : {"<!DOCTYPE html>", "Project.Options.Linker.GenerateMobileManifest", "manifest=\"app.manifest\"",
                             "Project.MetaData.AsTags", "<title><?pas=Project.Title?></title>", "Compiler.ThemeTag",
                             "Compiler.Resources('text/css')", "Compiler.Resources('text/javascript')",
                             "Compiler.InlineScriptTag", "<body><?pas=Compiler.LinkedScriptTag?></body>", "</html>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
}

TEST_F(SharedServicesTest, FolderCheckFailureShowsTheStepAndStops) {
    // A plain file sits where a folder is needed, so blocker/projects cannot be created below it
    // and the folder check has to fail.
    writeFile(tmp / "blocker", "a file, not a folder");
    auto g = make();
    // Changed between construction and InitializeFolders, which is the call that checks the
    // folder.
    g->Preferences().IDE.DefaultProjectFolder = tmp / "blocker/projects";
    writeFile(projects("snippets.xml"), "<root><TSnippetLib/></root>");
    EXPECT_FALSE(g->InitializeFolders());
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Text,
              "Failed to access projects folder.\rIDE cannot continue. Application will terminate.");
    // The failure is reported in one message and asks for termination once.
    EXPECT_EQ(terminated, 1);
    // Nothing after the failing step: the snippets were not migrated.
    EXPECT_TRUE(exists(projects("snippets.xml")));
    EXPECT_FALSE(exists(data("Repository")));
}

TEST_F(SharedServicesTest, LegacySnippetsMoveIntoTheFolderOnce) {
    // The old format keeps all snippets in one file. The titles are chosen for their characters:
    // the new format names files after them, and these hold a colon, a question mark and a dot.
    writeFile(projects("snippets.xml"), R"(<root><TSnippetLib>
  <TSnippetObject><SnippetAuthor>me</SnippetAuthor><SnippetTitle>Sort: a list?</SnippetTitle>
    <SnippetMade>41000.5</SnippetMade><SnippetText>  sort(a);</SnippetText></TSnippetObject>
  <TSnippetObject><SnippetTitle>Helpers v1.2</SnippetTitle><SnippetText>x</SnippetText></TSnippetObject>
</TSnippetLib></root>)");
    // An earlier backup is in the way; the migration must replace it with the library it has just
    // moved.
    writeFile(projects("snippets.bak"), "old backup");
    auto g = make();
    ASSERT_TRUE(g->InitializeFolders());
    EXPECT_FALSE(exists(projects("snippets.xml")));
    EXPECT_NE(readFile(projects("snippets.bak")).find("Helpers v1.2"), std::string::npos);
    // The colon and the question mark are dropped from "Sort: a list?" to make the file name.
    EXPECT_TRUE(exists(projects("Snippets/Sort a list.xml")));
    // What follows the last dot of the title gives way to the extension, so "Helpers v1.2" is
    // stored as "Helpers v1.xml". The title inside stays whole, as the search below relies on it.
    EXPECT_TRUE(exists(projects("Snippets/Helpers v1.xml")));
    ASSERT_EQ(g->SnippetLib().Count(), 2);

    // Removing a snippet and saving deletes its file and keeps the other.
    for (int i = 0; i < g->SnippetLib().Count(); ++i)
        if (g->SnippetLib().GetItem(i).Title == "Helpers v1.2") g->SnippetLib().Delete(i);
    g->SaveSnippets();
    EXPECT_FALSE(exists(projects("Snippets/Helpers v1.xml")));
    EXPECT_TRUE(exists(projects("Snippets/Sort a list.xml")));
    // A separate library reads the folder, so the checks see what is on disk and not what the
    // module holds in memory.
    TSnippetLib reread;
    reread.LoadFromFolder(projects("Snippets"));
    ASSERT_EQ(reread.Count(), 1);
    EXPECT_EQ(reread.GetItem(0).Text, "  sort(a);"); // the code keeps its indentation
    EXPECT_DOUBLE_EQ(reread.GetItem(0).Made, 41000.5); // noon, 1 April 2012
}

TEST_F(SharedServicesTest, PackagesAndGeneratorsLoadAtStart) {
    // A package whose unit does not compile is a warning; start-up goes on.
    writeFile(data("Packages/Broken.kpk"),
              "<ORVEL><Package version=\"2\" subversion=\"0\"><Name>Broken</Name><Code><Files><File>"
              "<Name>Broken.Unit</Name><MediaType>text/pascal</MediaType>"
              "<Text>unit Broken.Unit; interface implementation nonsense end.</Text></File></Files></Code>"
              "</Package></ORVEL>");
    auto g = make();
    EXPECT_TRUE(prompt.Asked("message: Loading Packages failed with error message: \r\n")) << prompt.Log.front();
    EXPECT_TRUE(prompt.Asked("The IDE will be unstable in regards of forms and visual component projects."));
    // The module goes before its package file is deleted, and the next start finds a folder
    // without it.
    g.reset();

    // The generators of the repository folder, sub-folders included; one
    // that does not load is logged and left out.
    std::filesystem::remove(data("Packages/Broken.kpk"));
    // Builds the text of a small generator file; the name is the part that varies. CDATA lets the
    // script stand in the XML without escaping.
    auto generator = [](const std::string& name) {
        return "<ORVEL><Generator version=\"2\"><Name>" + name + "</Name><Category>Web</Category><Code>"
               "<MediaType>text/pascal</MediaType><Text><![CDATA[Project.AddUnit('Unit1');]]></Text></Code>"
               "</Generator></ORVEL>";
    };
    writeFile(data("Repository/Blank.kpg"), generator("Blank"));
    writeFile(data("Repository/Servers/Node.kpg"), generator("Node server"));
    writeFile(data("Repository/Garbage.kpg"), "no generator");
    // Drops the messages about the broken package, so that the empty log expected below speaks for
    // the second start alone.
    prompt.Log.clear();
    g.reset();
    g = make();
    EXPECT_TRUE(prompt.Log.empty());
    ASSERT_TRUE(g->InitializeFolders());
    // Three files were written and two count: Blank, and Node from the sub-folder. Garbage is left
    // out.
    EXPECT_EQ(ProjectGenerators().Items.size(), 2u);
    // The search ignores case, as the generator is called "Node server".
    EXPECT_NE(ProjectGenerators().FindByName("node SERVER"), nullptr);
    ASSERT_EQ(log.Lines.size(), 1u) << log.Lines.front();
    EXPECT_NE(log.Lines[0].find("Garbage.kpg"), std::string::npos);
    // A second start finds the same generators, not twice as many.
    g.reset();
    // The reset before this matters: in a plain assignment the new module would be built while the
    // old one still existed. The list of generators is reached outside the module, so a restart
    // could add to it.
    g = make();
    ASSERT_TRUE(g->InitializeFolders());
    EXPECT_EQ(ProjectGenerators().Items.size(), 2u);
}

// A first start installs what ships: the package compiles, its classes and
// the four generators are there, and the user's edited unit stays.
TEST_F(SharedServicesTest, FirstStartInstallsTheShippedData) {
    // A unit of the user's own is there before the first start, so the installation meets a
    // Libraries folder that already exists.
    writeFile(data("Libraries/Mine.pas"), "unit Mine; interface implementation end.");
    auto g = make(true);
    EXPECT_TRUE(prompt.Log.empty()) << prompt.Log.front();
    EXPECT_NE(GlobalPackages().FindClassSymbol("TOvButton"), nullptr);
    ASSERT_TRUE(g->InitializeFolders());
    for (const char* name : {"Visual Application", "Console Application", "Node.js Program", "Espruino Program"})
        EXPECT_NE(ProjectGenerators().FindByName(name), nullptr) << name;
    g.reset();
    // Edited while no module is running, as a user might between two sessions. The next start
    // installs again and must leave this text alone.
    writeFile(data("RTL/OrvelCL.Console.pas"), "unit OrvelCL.Console; // mine\ninterface implementation end.");
    g = make(true);
    EXPECT_EQ(readFile(data("RTL/OrvelCL.Console.pas")), "unit OrvelCL.Console; // mine\ninterface implementation end.");
}

TEST_F(SharedServicesTest, UnitFileLookups) {
    auto g = make();
    writeFile(data("RTL/System/Orvel.System.pas"), "unit Orvel.System;");
    // The folder's name starts with a dot, so this unit must not be found although it lies below
    // RTL.
    writeFile(data("RTL/.hidden/Secret.pas"), "unit Secret;");
    writeFile(data("Libraries/Extra/Charts.pas"), "unit Charts;");
    // Names are trimmed, lose any folder part and may come with or without .pas.
    // "Some\\Folder\\Charts" is searched as Charts, while "Folder\\" and blanks leave no name and
    // find nothing. Charts with rtl set fails because the unit lies in Libraries.
    struct Case {
        const char* name;
        bool rtl;
        const char* found; // relative to the data folder, or null
    } cases[] = {
        {" Orvel.System.pas ", true, "RTL/System/Orvel.System.pas"},
        {"Orvel.System.pas", true, "RTL/System/Orvel.System.pas"},
        {"Some\\Folder\\Charts", false, "Libraries/Extra/Charts.pas"},
        {"Charts", true, nullptr},
        {"   ", true, nullptr},
        {"Folder\\", true, nullptr},
        {"Secret", true, nullptr}, // dot-folders are passed over
    };
    for (const Case& c : cases) {
        std::string path;
        bool ok = c.rtl ? g->FindRTLUnitFile(c.name, path) : g->FindLibraryUnitFile(c.name, path);
        EXPECT_EQ(ok, c.found != nullptr) << c.name;
        if (c.found) {
            EXPECT_EQ(path, data(c.found)) << c.name;
        }
    }
    std::string path;
    // No project is open yet, so there is no folder to search.
    EXPECT_FALSE(g->FindProjectUnitFile("Unit1", path));
    TIDEProject project;
    // The name alone sets the folder to search; the project file is not written. Unit1 lies in
    // src, so the search must go into sub-folders.
    project.FileName = tmp / "projects/Demo/Demo.kproj";
    writeFile(tmp / "projects/Demo/src/Unit1.pas", "unit Unit1;");
    g->OnGetOpenProject = [&] { return &project; };
    EXPECT_TRUE(g->FindProjectUnitFile("Unit1", path));
    EXPECT_EQ(path, tmp / "projects/Demo/src/Unit1.pas");
}

TEST_F(SharedServicesTest, RTLListsAndUsesClause) {
    auto g = make();
    // Starts with text in it to show that a failing call empties the result instead of leaving the
    // old value.
    std::string text = "stale";
    EXPECT_FALSE(g->BuildRTLUsesClause(text, true));
    EXPECT_EQ(text, "");
    // A folder without units gives no clause either.
    std::filesystem::create_directories(data("RTL"));
    EXPECT_FALSE(g->BuildRTLUsesClause(text, true));
    EXPECT_EQ(text, "");
    writeFile(data("RTL/A.pas"), "unit A;");
    writeFile(data("RTL/sub/B.pas"), "unit B;");
    writeFile(data("Libraries/C.pas"), "unit C;");
    // The flag adds the Libraries folder: false gives A and B from RTL and its sub-folder, true
    // puts C after them.
    ASSERT_TRUE(g->BuildRTLUsesClause(text, false));
    EXPECT_EQ(text, "uses A, B;");
    ASSERT_TRUE(g->BuildRTLUsesClause(text, true));
    EXPECT_EQ(text, "uses A, B, C;");

    std::filesystem::remove_all(data("RTL"));
    std::vector<std::string> list;
    // Without the RTL folder the call fails as a whole. C.pas still lies in Libraries and is asked
    // for, yet the list stays empty.
    EXPECT_FALSE(g->ListRTLUnits(list, true));
    EXPECT_TRUE(list.empty());
}

TEST_F(SharedServicesTest, FormDeclarationsHistoryClipboardAndDebugger) {
    // Installed before the module is made, because packages are loaded and compiled while it
    // starts.
    shelltest::installTestPackage(data(""));
    auto g = make();
    ASSERT_TRUE(prompt.Log.empty()) << prompt.Log.front(); // the package compiled
    std::string text = "stale";
    g->BuildFormDeclarations(text);
    EXPECT_EQ(text, "");
    TIDEProject project;
    for (auto [name, type] : {std::pair{"Main", pftForm}, {"Tools", pftUnit}, {"About", pftForm}}) {
        // The file is made for its project and named first, then ownership passes to the project;
        // f is empty after the move.
        auto f = std::make_unique<TOrvelProjectFile>(project, type);
        f->SetName(name);
        project.AddFile(std::move(f));
    }
    g->OnGetOpenProject = [&] { return &project; };
    g->BuildFormDeclarations(text);
    // The clause names units and forms alike, but variables are made for forms alone and the
    // number counts forms: About is the third file and gets 1, not 2.
    EXPECT_EQ(text, "uses Main, Tools, About;\r\nvar FormMain0: TMain;\r\nvar FormAbout1: TAbout;\r\n");
    EXPECT_EQ(g->BuildScriptLib().OnGetProjectName(nullptr), "");

    EXPECT_TRUE(g->LoadHistory().empty());
    // The empty entry in the middle must survive the round trip, since the list is kept by
    // position.
    g->SaveHistory({"/p/One.kproj", "", "/p/Two.kproj"});
    EXPECT_EQ(g->LoadHistory(), (std::vector<std::string>{"/p/One.kproj", "", "/p/Two.kproj"}));
    // Written with CR LF and a break at the end: the breaks are stripped and the last one does not
    // add an empty third entry.
    writeFile(data("history.txt"), "a\r\nb\r\n");
    EXPECT_EQ(g->LoadHistory(), (std::vector<std::string>{"a", "b"}));

    EXPECT_FALSE(g->HasDesignerClipboard());
    g->StoreDesignerClipboard("TOvButton\t<object/>");
    EXPECT_TRUE(g->HasDesignerClipboard());
    // Fetching also empties the clipboard, so the second call returns nothing.
    EXPECT_EQ(g->FetchDesignerClipboard(), "TOvButton\t<object/>");
    EXPECT_EQ(g->FetchDesignerClipboard(), "");

    ASSERT_NE(dynamic_cast<TChromeDebugger*>(g->Debugger()), nullptr);
    // Afterwards Debugger() gives null, and a second release must do no harm.
    g->ReleaseDebugger();
    EXPECT_EQ(g->Debugger(), nullptr);
    g->ReleaseDebugger(); // released once only

    std::string result;
    EXPECT_FALSE(g->ExpandDataSnapPath("$(DataSnap)\\js\\connection.js", result));
}

TEST_F(SharedServicesTest, EditorColoursFillUnsetEntriesAndLanguageEntriesWin) {
    auto first = make();
    TIDEPrefsHighlighter& h = first->Preferences().Highlighter;
    // Every entry the file did not hold takes the highlighter's own colours.
    EXPECT_TRUE(h.PascalHighlighter.AsmAttr.IsSet);
    EXPECT_EQ(h.JSHighlighter.CommentAttr.Background, clBtnFace);
    EXPECT_EQ(h.JSHighlighter.CommentAttr.Foreground, clNavy);
    EXPECT_EQ(h.JSHighlighter.KeywordAttr.Foreground, clGreen);
    EXPECT_EQ(h.PascalHighlighter.KeywordAttr.Style, fsBold);

    // Three entries in conflict: keywords are set in the general list and again for Pascal,
    // comments in the general list alone. The different colours show which entry reached the
    // highlighter.
    h.KeywordAttr.SetColorsAndStyle(clRed, clWhite, fsItalic);
    h.PascalHighlighter.KeywordAttr.SetColorsAndStyle(clLime, clBlack, fsUnderline);
    h.CommentAttr.SetColorsAndStyle(clTeal, clWhite, 0);
    first->Preferences().CodeInsight.AutoInvokeSuggestion = true;
    first->Preferences().CodeInsight.ParameterInfo = false;
    int changes = 0;
    // Counts notifications. Applying the preferences sets many attributes, and the handler must
    // hear of them as one change.
    first->SynZODSyn.OnChange = [&] { ++changes; };
    first->ApplyEditorPreferences();
    EXPECT_EQ(changes, 1); // one update bracket per highlighter
    const THighlighterAttribute& keyword = *first->SynZODSyn.Attribute("ReservedWord");
    // Lime comes from the Pascal entry; red would mean that the general one had won.
    EXPECT_EQ(keyword.Foreground, clLime);
    EXPECT_EQ(keyword.Style, fsUnderline);
    // The language's own comment entry was set from the highlighter at start:
    // it wins over the general entry.
    EXPECT_EQ(first->SynZODSyn.Attribute("Comment")->Foreground, h.PascalHighlighter.CommentAttr.Foreground);
    // The two switches are set to opposite values so that a mix-up shows: suggestions follow
    // AutoInvokeSuggestion, parameter hints follow ParameterInfo.
    EXPECT_TRUE(first->SynComplete.UseBuiltInTimer);
    EXPECT_FALSE(first->SynParameters.UseBuiltInTimer);
    EXPECT_EQ(first->SynComplete.TimerInterval, 500);
}

TEST_F(SharedServicesTest, PreferencesAreWrittenWhenTheyChange) {
    auto g = make();
    // A first start writes the filled-in defaults at once.
    EXPECT_TRUE(g->SavePreferencesIfChanged());
    std::string written = readFile(data("preferences.xml"));
    // Nothing changed since the last write, so the call reports false and leaves the file alone.
    EXPECT_FALSE(g->SavePreferencesIfChanged());
    g->Preferences().IDE.RecentFilesCount = 3;
    EXPECT_TRUE(g->SavePreferencesIfChanged());
    EXPECT_NE(readFile(data("preferences.xml")), written);
    // The recent line numbers are saved with the preferences, so a change to them alone is enough
    // for another write.
    g->GotoLineRecent().push_back(42);
    EXPECT_TRUE(g->SavePreferencesIfChanged());

    // Nothing is lost without an orderly exit: a new module reads it all.
    g->Preferences().SaveOnDestroy = false;
    g.reset();
    auto again = make();
    EXPECT_EQ(again->Preferences().IDE.RecentFilesCount, 3);
    EXPECT_EQ(again->GotoLineRecent(), std::vector<int32_t>{42});
    // Loading must reproduce what was saved: if a value differed or a default were filled in anew,
    // this call would write again.
    EXPECT_FALSE(again->SavePreferencesIfChanged());
    EXPECT_TRUE(log.Lines.empty());
}

TEST_F(SharedServicesTest, DamagedPreferencesAreReportedAndKept) {
    // The closing tags of IDE, Preferences and ORVEL are missing, so the parser has to reject the
    // file although the value in it is readable.
    writeFile(data("preferences.xml"), "<ORVEL><Preferences><IDE><RecentFilesCount>4</RecentFilesCount>");
    auto g = make();
    EXPECT_TRUE(exists(data("preferences.bak")));
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Type, TMsgDlgType::mtError);
    // rfind with position 0 tests whether the text begins with the prefix. The parser's own
    // wording after it is left open.
    EXPECT_EQ(prompt.Messages[0].Text.rfind("Exception EXMLException was thrown:\r\n", 0), 0u);
}

TEST(SharedServicesText, ExceptionHandlerTexts) {
    // With a sender the text opens with the sender's name; with null it names the exception class
    // instead, and the namespace is left off both here and for std::runtime_error.
    zod::EOSError os("disk gone", 5);
    std::string sender = "TfrmMain";
    EXPECT_EQ(ExceptionMessageText(&sender, os), "TfrmMain threw exception:\r\ndisk gone\r\n\r\n");
    EXPECT_EQ(ExceptionMessageText(nullptr, os), "Exception EOSError was thrown:\r\ndisk gone\r\n\r\n");
    EXPECT_EQ(ShortExceptionClassName(std::runtime_error("x")), "runtime_error");
}

TEST(SharedServicesText, AsmMarkerCheck) {
    // The start is a column counted from 1: in "x:=1; asm" the word begins at 7. The length stays
    // 3 when the word stands between blanks, tabs or the ends of the line and becomes 0 otherwise.
    // A bracket does not count as a separator, so "(asm)" is refused.
    struct Case {
        const char* line;
        int start;
        int expected;
    } cases[] = {
        {"asm", 1, 3},          {"  asm", 3, 3},          {"\tasm end;", 2, 3}, {"x:=1; asm", 7, 3},
        {"basm", 2, 0},         {"asmx", 1, 0},           {"(asm)", 2, 0},      {"asm\tx", 1, 3},
    };
    for (const Case& c : cases) {
        // Set anew for each case because the check changes it in place; a 0 from a refused line
        // would spoil the next one.
        int length = 3;
        SynMultiZODAsmCheckStartMarker(c.line, c.start, length);
        EXPECT_EQ(length, c.expected) << c.line;
    }
}
