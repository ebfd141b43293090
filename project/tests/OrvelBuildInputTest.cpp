// The build road under hostile input: symbolic links that would lead the
// build out of the project, project files cut short or otherwise malformed
// (refused alike by the command-line build and the window's loader), a failed
// link that must leave the last good output whole, relative project names,
// missing units and the source map of JavaScript items.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <regex>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Templates.h"
#include "Orvel.IDE.Project.h"
#include "OrvelBuildSupport.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const cSecret = "SECRET-CONTENT-OUTSIDE";

struct TItem {
    std::string Type, Name, FileName, Source;
};

// A project document with the given items; sources go into CDATA unless an
// item is external.
std::string projectXml(const std::string& name, const std::vector<TItem>& items, const std::string& options = "",
                       const std::string& linker = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL>\n<Project version=\"2\">\n<Name>" + name +
                      "</Name>\n<Options>" + options + "<Compiler/><Codegen/><ConditionalDefines/><Linker><CustomTheme>1</CustomTheme>" +
                      linker + "</Linker><Output><HtmlFileName>index.html</HtmlFileName><OutputFilePath>www/"
                      "</OutputFilePath></Output><Import/><Execute/></Options>\n<Files>\n";
    for (const TItem& item : items) {
        xml += "<File type=\"" + item.Type + "\"><Name>" + item.Name + "</Name>";
        if (!item.FileName.empty()) xml += "<Filename>" + item.FileName + "</Filename>";
        else if (!item.Source.empty()) xml += "<Source><![CDATA[" + item.Source + "]]></Source>";
        xml += "</File>\n";
    }
    return xml + "</Files>\n</Project>\n</ORVEL>\n";
}

const TItem cCss{"css", "app.css", "", "body { color: #123456; }"};

// Every file below folder (links not followed) with its content; a link
// shows as its target.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::path(it->path()).lexically_relative(folder).string();
        if (it->is_symlink(ec)) files[rel] = "-> " + fs::read_symlink(it->path(), ec).string();
        else if (it->is_regular_file(ec)) files[rel] = readFile(it->path().string());
        else files[rel] = "(folder)";
    }
    return files;
}

std::string build(const std::string& project, const std::string& extra = "", int* exitCode = nullptr) {
    TRun r = run(shellQuoted(ORVELBUILD) + " " + extra + shellQuoted(project));
    if (exitCode) *exitCode = r.ExitCode;
    return r.Output;
}

class BuildInput : public AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        victim = tmp / "victim/";
        writeFile(victim + "secret.txt", cSecret);
        writeFile(victim + "Secret.pas", std::string("unit Secret; interface const S = '") + cSecret +
                                             "'; implementation end.");
        writeFile(victim + "deep/keep.txt", "keep");
    }
    std::string victim;
};

} // namespace

// ---------------------------------------------------------------------------
// The containment table: each link leads out of the project; the build is
// refused, nothing outside changes and nothing from outside is read.

TEST_F(BuildInput, LinksNeverLeadTheBuildOutOfTheProject) {
    const std::string program = "uses Greeter;\r\nPrintLn(Greeting);";
    const TItem unit{"unit", "Greeter", "", "unit Greeter; interface function Greeting: String; implementation "
                                            "function Greeting: String; begin Result := 'hi'; end; end."};
    struct TCase {
        const char* What;
        std::vector<TItem> Items;
        std::vector<std::pair<std::string, std::string>> Links; // link below the project -> target in the victim
        std::vector<std::pair<std::string, std::string>> Files; // plain files of the project
        int ExitCode;
        const char* Message;
        bool BuiltBefore; // a good build first, so that the output exists
    } cases[] = {
        {"output folder", {{"main", "Demo", "", program}, unit, cCss}, {{"www", ""}}, {}, 1, "is a symbolic link", false},
        {"page", {{"main", "Demo", "", program}, unit, cCss}, {{"www/index.html", "secret.txt"}}, {}, 1,
         "is a symbolic link", false},
        {"res folder",
         {{"main", "Demo", "", program}, unit, cCss, {"resource", "logo.png", "", ""}},
         {{"www/res", "deep"}}, {}, 1, "is a symbolic link", false},
        {"debug folder after a good build", {{"main", "Demo", "", program}, unit, cCss}, {{"www/debug", "deep"}}, {}, 1,
         "is a symbolic link", true},
        {"external unit", {{"main", "Demo", "", program}, {"unit", "Greeter", "Greeter.pas", ""}, cCss},
         {{"Greeter.pas", "Secret.pas"}}, {}, 2, "leads out of the project folder", false},
        {"unit in a linked sub-folder", {{"main", "Demo", "", program}, {"unit", "Greeter", "units/Greeter.pas", ""}, cCss},
         {{"units", ""}}, {}, 2, "leads out of the project folder", false},
        {"external resource", {{"main", "Demo", "", program}, unit, cCss, {"resource", "logo.png", "logo.png", ""}},
         {{"logo.png", "secret.txt"}}, {}, 2, "leads out of the project folder", false},
        {"declared resource", {{"main", "Demo", "", "{$R 'helper.js'}\r\n" + program}, unit, cCss},
         {{"helper.js", "secret.txt"}}, {}, 1, "Resource file [helper.js] not found", false},
        {"form design", {{"main", "Demo", "", program}, unit, cCss, {"form", "Form1", "Form1.pas", ""}},
         {{"Form1.kfm", "secret.txt"}}, {{"Form1.pas", "unit Form1; interface implementation end."}}, 2,
         "leads out of the project folder", false},
        {"unit of the project folder", {{"main", "Demo", "", "uses Secret;\r\nPrintLn(S);"}, cCss},
         {{"Secret.pas", "Secret.pas"}}, {}, 1, "Unknown unit \"Secret\"", false},
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string folder = tmp / ("case" + std::to_string(++index) + "/");
        std::string kproj = folder + "Demo.kproj";
        writeFile(kproj, projectXml("Demo", c.Items, "", "<SourceMap>1</SourceMap>"));
        for (auto& [name, content] : c.Files) writeFile(folder + name, content);
        if (c.BuiltBefore) {
            int code = -1;
            std::string log = build(kproj, "", &code);
            ASSERT_EQ(code, 0) << log;
            fs::remove_all(folder + "www/debug");
        }
        for (auto& [link, target] : c.Links) {
            fs::create_directories(fs::path(folder + link).parent_path());
            fs::create_symlink(victim + target, folder + link);
        }
        auto before = snapshot(victim);
        int code = -1;
        std::string log = build(kproj, "", &code);
        EXPECT_EQ(code, c.ExitCode) << log;
        EXPECT_THAT(log, HasSubstr(c.Message));
        EXPECT_EQ(snapshot(victim), before);
        for (auto& [name, content] : snapshot(folder))
            EXPECT_THAT(content, Not(HasSubstr(cSecret))) << name;
        // The links are still links: nothing was written in their place either.
        for (auto& [link, target] : c.Links) EXPECT_TRUE(fs::is_symlink(folder + link)) << link;
    }
}

// The window's own compile takes units from the files of the project folder.
TEST_F(BuildInput, TheWindowsFolderFilesLeaveOutLinks) {
    std::string folder = tmp / "proj/";
    writeFile(folder + "Demo.kproj", projectXml("Demo", {{"main", "Demo", "", "PrintLn('x');"}, cCss}));
    writeFile(folder + "Own.pas", "unit Own; end.");
    fs::create_symlink(victim + "Secret.pas", folder + "Secret.pas");
    TIDEProject window(folder + "Demo.kproj");
    std::string source;
    EXPECT_TRUE(window.GetFolderFileSource("own.pas", source));
    EXPECT_FALSE(window.GetFolderFileSource("secret.pas", source));
}

// A project item's file written through a link would land outside too.
TEST_F(BuildInput, SavingNeverWritesThroughALink) {
    std::string folder = tmp / "proj/";
    fs::create_directories(folder);
    fs::create_symlink(victim + "deep", folder + "units");
    TOrvelProject project;
    project.FileName = folder + "Demo.kproj";
    project.SetName("Demo");
    auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
    item->SetName("Greeter");
    item->SetFileName("units/Greeter.pas");
    item->SetSource("unit Greeter; end.");
    project.Files.Add(std::move(item));
    auto before = snapshot(victim);
    EXPECT_THAT(errorOf([&] { project.SaveToFile(folder + "Demo.kproj"); }), HasSubstr("leads out of the project folder"));
    EXPECT_EQ(snapshot(victim), before);
}

// ---------------------------------------------------------------------------
// The malformed-input table: the command-line build and the window's project
// loader refuse each file with the same reason; the build exits with 2.

TEST_F(BuildInput, MalformedProjectsAreRefusedByTheBuildAndTheWindowAlike) {
    const std::string good = projectXml("Demo", {{"main", "Demo", "", "uses Greeter;\r\nPrintLn(Greeting);"},
                                                 {"unit", "Greeter", "", "unit Greeter; interface function Greeting: String; "
                                                                         "implementation function Greeting: String; "
                                                                         "begin Result := 'hi'; end; end."},
                                                 cCss});
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct TCase {
        const char* What;
        std::string Text;
        const char* Reason; // what both say
    } cases[] = {
        {"cut inside the style sheet", good.substr(0, good.find("color:")), "cannot be read: "},
        {"cut after the last item", good.substr(0, good.find("</Files>")), "cannot be read: "},
        {"empty file", "", "cannot be read: "},
        {"older source that is not Base64",
         [&good] {
             // The older form keeps the source as Base64 text.
             std::string text = good;
             std::size_t from = text.find("<File type=\"unit\">"), to = text.find("</File>", from) + 7;
             return text.replace(from, to - from, "<File type=\"unit\"><Name>Greeter</Name><Source>not*base64!</Source></File>");
         }(),
         "Greeter: Can not decode source of the project item Greeter properly!"},
        {"notes that are not Base64",
         replaced("<Name>Greeter</Name>", "<Name>Greeter</Name><Notes>%%%</Notes>"),
         "Greeter: Can not decode notes of the project item Greeter properly!"},
        {"two items of one name",
         replaced("<File type=\"css\">", "<File type=\"unit\"><Name>greeter</Name><Source><![CDATA[unit greeter; end.]]>"
                                         "</Source></File><File type=\"css\">"),
         "greeter: Duplicate item names \"Greeter\" and \"greeter\""},
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string folder = tmp / ("case" + std::to_string(++index) + "/");
        std::string kproj = folder + "Demo.kproj";
        writeFile(kproj, c.Text);
        int code = -1;
        std::string log = build(kproj, "", &code);
        EXPECT_EQ(code, 2) << log;
        EXPECT_THAT(log, HasSubstr(c.Reason));
        EXPECT_FALSE(fs::exists(folder + "www/index.html"));

        // The window's loader: a file that does not parse is refused as a
        // whole; an item that does not read is named and left out.
        std::string windowSays;
        try {
            TIDEProject project(kproj);
            for (const std::string& error : project.Files.LoadErrors) windowSays += error + "\n";
        } catch (const std::exception& e) {
            windowSays = e.what();
        }
        EXPECT_THAT(windowSays, HasSubstr(c.Reason));
        // The same words in both.
        std::string first = windowSays.substr(0, windowSays.find('\n'));
        EXPECT_THAT(log, HasSubstr(first));
    }
}

// An extra package that cannot be used is named and left out; the build
// goes on with the others.
TEST_F(BuildInput, ABrokenOrTooNewPackageIsNamedAndTheBuildGoesOn) {
    std::string kproj = tmp / "proj/Demo.kproj";
    writeFile(kproj, projectXml("Demo", {{"main", "Demo", "", "PrintLn('x');"}, cCss}));
    // The shipped package is installed by the first build.
    int code = -1;
    std::string log = build(kproj, "", &code);
    ASSERT_EQ(code, 0) << log;
    writeFile(data("Packages/Newer.kpk"), "<ORVEL><Package version=\"99\"><Name>Newer</Name></Package></ORVEL>");
    writeFile(data("Packages/Cut.kpk"), "<ORVEL><Package><Name>Cut</Name><Code><Files><File><Na");
    writeFile(data("Packages/Wrong.kpk"),
              "<ORVEL><Package><Name>Wrong</Name><Code><Files><File><Name>WrongUnit</Name><MediaType>text/pascal"
              "</MediaType><Text><![CDATA[unit WrongUnit; interface type TX = class(TNoSuchBase) end; implementation "
              "end.]]></Text></File></Files></Code></Package></ORVEL>");
    log = build(kproj, "", &code);
    EXPECT_EQ(code, 0) << log;
    EXPECT_THAT(log, HasSubstr(data("Packages/Newer.kpk") + ": This package is too new for this version of the Orvel"));
    EXPECT_THAT(log, HasSubstr(data("Packages/Cut.kpk") + ": The package " + data("Packages/Cut.kpk") + " cannot be read"));
    EXPECT_THAT(log, HasSubstr(data("Packages/Wrong.kpk") + ": Package compilation failed"));
    EXPECT_THAT(log, HasSubstr("[INFO] Linking successfull"));
}

// ---------------------------------------------------------------------------
// Relative project names and the current folder

TEST_F(BuildInput, ARelativeProjectNameBuildsIntoItsOwnFolder) {
    std::string folder = tmp / "proj/";
    // The pre-build script moves the current folder away.
    std::string options = "<PreBuild><Enabled>1</Enabled><Script>SetCurrentDir('" + tmp / "elsewhere" +
                          "');</Script></PreBuild>";
    fs::create_directories(tmp / "elsewhere");
    writeFile(folder + "Hello.kproj", projectXml("Hello", {{"main", "Hello", "", "PrintLn('x');"}, cCss}, options));
    TRun r = run("cd " + shellQuoted(folder) + " && " + shellQuoted(ORVELBUILD) + " Hello.kproj");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(fs::exists(folder + "www/index.html"));
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));

    // A relative output folder is taken from the current folder.
    r = run("cd " + shellQuoted(tmp.path()) + " && " + shellQuoted(ORVELBUILD) + " proj/Hello.kproj out");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(fs::exists(tmp / "out/www/index.html"));
}

// ---------------------------------------------------------------------------
// In process

namespace {

class LinkOutput : public TDemoBuild<BuildInput> {
protected:
    // The line (from 1) of the page or file that holds text.
    int lineOf(const std::string& file, const std::string& text) {
        std::string content = readFile(file);
        std::size_t at = content.find(text);
        if (at == std::string::npos) return -1;
        return int(std::count(content.begin(), content.begin() + std::ptrdiff_t(at), '\n')) + 1;
    }
    std::string mapped(const std::string& map, int line) {
        TRun r = run("NODE_PATH=/usr/share/nodejs " + shellQuoted(ORVEL_TEST_NODE) + " " +
                     shellQuoted(ORVEL_TEST_SOURCEMAP_SCRIPT) + " " + shellQuoted(map) + " " + std::to_string(line) +
                     " 0");
        return r.ExitCode == 0 ? r.Output : "failed: " + r.Output;
    }
};

} // namespace

// A link that fails on the way leaves the last good output as it was: no
// page of the new build with the old script, nor the reverse.
TEST_F(LinkOutput, AFailedLinkLeavesTheLastGoodOutputWhole) {
    project.Options.Linker.EmbedJavaScript = false;
    project.Options.Linker.GenerateMobileManifest = true;
    add(pftResource, "logo.png", "").SetData({'P', 'N', 'G'});
    main().SetSource("PrintLn('first');");
    ASSERT_TRUE(build()) << log;
    auto good = snapshot(folder + "www");
    ASSERT_THAT(good["index.js"], HasSubstr("first"));

    struct TCase {
        const char* What;
        std::function<void()> Break;
        const char* Message;
    } cases[] = {
        {"a declared resource is missing", [&] { main().SetSource("{$R 'missing.js'}\r\nPrintLn('second');"); },
         "Some resources (1) were not found"},
        {"the page template fails", [&] {
             main().SetSource("PrintLn('second');");
             add(pftHtml, "page.html", "<?pas raise Exception.Create('stop'); ?>").SetIsTemplate(true);
         }, "Failed to process HTML template"},
        {"the style sheet template fails", [&] {
             project.Files.Remove(project.Files.FindTemplate(pftHtml));
             project.GetStyleSheetFile()->SetSource("<?pas raise Exception.Create('css'); ?>");
         }, "Failed to process CSS template"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Break();
        EXPECT_FALSE(build());
        EXPECT_THAT(log, HasSubstr(c.Message));
        EXPECT_EQ(snapshot(folder + "www"), good);
    }
}

TEST_F(LinkOutput, AMissingUnitIsTheEnginesUnknownUnit) {
    main().SetSource("uses Greeter;\r\nPrintLn('x');");
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("Unknown unit \"Greeter\""));
    EXPECT_THAT(log, Not(HasSubstr("\"unit\" expected")));
    // A file include of that name still becomes an empty comment.
    main().SetSource("{$I 'Greeter.pas'}\r\nPrintLn('x');");
    EXPECT_TRUE(build()) << log;
}

// JavaScript items come before the generated code: the map still gives
// each line its Pascal line, in the page and in a JavaScript file of its
// own, which then carries the map's address and is named by the map.
TEST_F(LinkOutput, SourceMapCountsTheJavaScriptItemsAndFollowsTheJavaScriptFile) {
    project.Options.Linker.SourceMap = true;
    add(pftJS, "first.js", "var a = 1;\r\nvar b = 2;\r\nvar c = 3;");
    add(pftJS, "second.js", "var d = 4;\nvar e = 5;\n");
    main().SetSource("var n := 1;\r\nasm\r\n  console.log('marker-line');\r\nend;\r\nPrintLn(n);");
    ASSERT_TRUE(build()) << log;
    int line = lineOf(out("index.html"), "marker-line");
    ASSERT_GT(line, 0);
    EXPECT_EQ(mapped(out("index.html.map"), line), "debug/Demo.pas 3\n");

    project.Options.Linker.EmbedJavaScript = false;
    project.Options.Output.JavaScriptFileName = "js/app.js";
    fs::remove_all(folder + "www");
    ASSERT_TRUE(build()) << log;
    std::string js = readFile(out("js/app.js"));
    EXPECT_THAT(js, HasSubstr("//@ sourceMappingURL=app.js.map"));
    EXPECT_THAT(readFile(out("index.html")), Not(HasSubstr("sourceMappingURL")));
    std::string map = readFile(out("js/app.js.map"));
    EXPECT_THAT(map, HasSubstr("\"file\" : \"app.js\""));
    EXPECT_THAT(map, HasSubstr("\"sourceRoot\" : \"../debug\""));
    EXPECT_FALSE(fs::exists(out("index.html.map")));
    line = lineOf(out("js/app.js"), "marker-line");
    ASSERT_GT(line, 0);
    EXPECT_EQ(mapped(out("js/app.js.map"), line), "../debug/Demo.pas 3\n");
}

// A project without a page (JavaScript only) or with its output in the
// project folder keeps that through a save.
TEST_F(LinkOutput, EmptyOutputNamesSurviveASave) {
    project.Options.Output.HtmlFileName.clear();
    project.Options.Output.OutputFilePath.clear();
    project.Options.Output.JavaScriptFileName = "app.js";
    project.SaveToFile(project.FileName);
    TOrvelProject back;
    back.LoadFromFile(project.FileName);
    EXPECT_EQ(back.Options.Output.HtmlFileName, "");
    EXPECT_EQ(back.Options.Output.OutputFilePath, "");
    EXPECT_EQ(back.Options.Output.JavaScriptFileName, "app.js");
}
