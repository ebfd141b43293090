// The build pipeline: a project in, an output folder out. The command-line
// build on fixture projects, the page in real headless Chromium, the linker's
// refusals and the faults it must not have.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Templates.h"
#include "OrvelBuildSupport.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string fixture(const std::string& name) { return dataFile("build/" + name); }

// The demo project, built in process.
class Build : public TDemoBuild<> {
protected:
    // Every file the build may have written: below the temporary folder but
    // outside the application's data folder, and in the absolute case's folder.
    std::vector<std::string> writtenFiles() const {
        std::vector<std::string> files;
        for (auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file() && !e.path().string().starts_with(tmp / "data/")) files.push_back(e.path().string());
        // This path lies outside the temporary folder, so the walk above cannot see it. Anything
        // already there, from whatever source, makes the list non-empty as well.
        if (fs::exists("/tmp/absolute")) files.push_back("/tmp/absolute");
        return files;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The command-line build

TEST_F(AppFoldersTest, OrvelbuildWritesThePageTheManifestAndTheTimestamp) {
    std::string target = tmp / "out";
    TRun r = run(shellQuoted(ORVELBUILD) + " " + shellQuoted(fixture("hello/Hello.kproj")) + " " + shellQuoted(target));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_THAT(r.Output, HasSubstr("[INFO] Compiling solution Hello .."));
    EXPECT_THAT(r.Output, HasSubstr("[INFO] Linking successfull"));
    std::string page = readFile(target + "/www/index.html");
    EXPECT_THAT(page, HasSubstr("<html manifest=\"app.manifest\">"));
    EXPECT_THAT(page, HasSubstr("return \"Hello from the \"+who+\"!\";"));
    EXPECT_THAT(page, HasSubstr("<style type=\"text/css\">body { color: #000000; }</style>"));
    EXPECT_THAT(page, HasSubstr("window.onload = function () { bootstrap(); }"));
    std::string manifest = readFile(target + "/www/app.manifest");
    // regex_match has to cover the whole text, so this also checks that index.html is the sole
    // entry: script and style sheet are inside the page and get no line of their own. Only the
    // digits of the id may vary.
    EXPECT_TRUE(std::regex_match(manifest, std::regex("CACHE MANIFEST\r\n# Offline cache version 0.0.1\r\n# id:[0-9]+\r\n\r\n"
                                                      "CACHE:\r\nindex.html\r\n")))
        << manifest;
    // The time part is optional as a whole: a bare date matches, and so does a date with a time,
    // but a time must then carry exactly three digits of a second's fraction.
    EXPECT_TRUE(std::regex_match(readFile(target + "/www/timestamp.txt"),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3})?")));
    // The default templates were written for the user to edit.
    EXPECT_TRUE(fs::exists(data("Templates/default.html")));
}

TEST_F(AppFoldersTest, OrvelbuildReportsACompileErrorAndWritesNoPage) {
    std::string target = tmp / "out";
    TRun r = run(shellQuoted(ORVELBUILD) + " " + shellQuoted(fixture("broken/Broken.kproj")) + " " + shellQuoted(target));
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_THAT(r.Output, HasSubstr("[ERROR] Compilation failed! Error(s): 1\n"));
    EXPECT_THAT(r.Output, HasSubstr("Unknown name \"UnknownThing\""));
    // The output folder may exist after a failed compile; what counts is that neither the page nor
    // the timestamp was written into it.
    EXPECT_FALSE(fs::exists(target + "/www/index.html"));
    EXPECT_FALSE(fs::exists(target + "/www/timestamp.txt"));
}

// The built page in a real browser: what the program wrote to the page and
// to the console.
TEST_F(AppFoldersTest, BuiltPageRunsInHeadlessChromium) {
    if (run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    std::string target = tmp / "out";
    TRun b = run(shellQuoted(ORVELBUILD) + " " + shellQuoted(fixture("hello/Hello.kproj")) + " " + shellQuoted(target));
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    // The timeout ends a browser that hangs, and the exit code is then not zero. The profile goes
    // below the temporary folder, so no state of the user's own browser takes part. --dump-dom
    // prints the page as it stands after its script ran, and --enable-logging=stderr adds the
    // console messages; both are looked for in the one captured output.
    TRun r = run("timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                 shellQuoted(tmp / "chromium") + " --enable-logging=stderr --v=0 --dump-dom " +
                 shellQuoted("file://" + target + "/www/index.html"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_THAT(r.Output, HasSubstr("<p id=\"out\">Hello from the page!</p>"));
    // Two forms of the log line are accepted, with the line number in parentheses, as in
    // CONSOLE(12)], or after a colon, as in CONSOLE:12].
    EXPECT_TRUE(std::regex_search(r.Output, std::regex("CONSOLE\\([0-9]+\\)\\] \"Hello from the page!\"|"
                                                       "CONSOLE:[0-9]+\\] \"Hello from the page!\"")))
        << r.Output;
}

// With source maps on, the line the browser reports for a console message
// maps back, through the map file read by the source-map package, to the
// Pascal line that wrote it.
TEST_F(AppFoldersTest, SourceMapGivesAConsoleLineItsPascalLine) {
    if (run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    std::string project = readFile(fixture("hello/Hello.kproj"));
    std::size_t linker = project.find("<Linker>");
    // Must stop the test here: npos + 8 would wrap round to 7, and the option would be inserted
    // near the start of the file instead of failing.
    ASSERT_NE(linker, std::string::npos);
    // "<Linker>" has 8 characters, so the option lands directly behind the opening tag. The
    // changed project is written below the temporary folder, and the fixture stays as it is.
    project.insert(linker + 8, "<SourceMap>1</SourceMap>");
    writeFile(tmp / "hello/Hello.kproj", project);
    std::string target = tmp / "out";
    TRun b = run(shellQuoted(ORVELBUILD) + " " + shellQuoted(tmp / "hello/Hello.kproj") + " " + shellQuoted(target));
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    ASSERT_TRUE(fs::exists(target + "/www/index.html.map"));

    TRun r = run("timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                 shellQuoted(tmp / "chromium") + " --enable-logging=stderr --v=0 --dump-dom " +
                 shellQuoted("file://" + target + "/www/index.html"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    std::smatch m;
    // The group captures the number in parentheses behind the page's address, which is the line in
    // the built index.html that logged the message.
    ASSERT_TRUE(std::regex_search(r.Output, m, std::regex("\"Hello from the page!\", source: \\S+ \\(([0-9]+)\\)")))
        << r.Output;
    std::string line = m[1];

    // The script gets the map file, the line from the browser and column 0, and prints the
    // source's name and line. NODE_PATH lets Node.js find packages installed system-wide.
    TRun mapped = run("NODE_PATH=/usr/share/nodejs " + shellQuoted(ORVEL_TEST_NODE) + " " +
                      shellQuoted(ORVEL_TEST_SOURCEMAP_SCRIPT) + " " + shellQuoted(target + "/www/index.html.map") +
                      " " + line + " 0");
    ASSERT_EQ(mapped.ExitCode, 0) << mapped.Output;
    // Hello.pas line 6: "    console.log(@s);", inside the asm block of Say.
    EXPECT_EQ(mapped.Output, "debug/Hello.pas 6\n") << "console line " << line;
    // The map names the debug copy of the source that the linker wrote.
    EXPECT_TRUE(fs::exists(target + "/www/debug/Hello.pas"));
}

// ---------------------------------------------------------------------------
// The pipeline in process

TEST_F(Build, OutputPathsNeverLeaveTheOutputFolder) {
    // The first two cases move the output folder itself, upwards and to an absolute path. The
    // others keep www/ and escape by a file name: the page with "..", the script with a backslash
    // as separator, the script through its placeholder, where "%projectname%.js" becomes
    // "../../Evil.js", and the page with an absolute path. A check made before placeholders are
    // replaced would miss the fifth.
    struct TCase {
        const char* OutputFilePath;
        const char* HtmlFileName;
        const char* JavaScriptFileName;
        const char* ProjectName;
    } cases[] = {
        {"../outside/", "index.html", "", "Demo"},
        {"/tmp/absolute/", "index.html", "", "Demo"},
        {"www/", "../index.html", "", "Demo"},
        {"www/", "index.html", "..\\app.js", "Demo"},
        {"www/", "index.html", "%projectname%.js", "../../Evil"},
        {"www/", "/etc/page.html", "", "Demo"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.OutputFilePath) + " " + c.HtmlFileName + " " + c.JavaScriptFileName);
        project.Options.Output.OutputFilePath = c.OutputFilePath;
        project.Options.Output.HtmlFileName = c.HtmlFileName;
        project.Options.Output.JavaScriptFileName = c.JavaScriptFileName;
        // Taken for the fifth case and again for the sixth, which returns to the name Demo. The
        // program file is removed before the project is renamed and a new one is added after it,
        // so the main file is called Demo in every case, whatever the project's name is.
        if (project.Name() != c.ProjectName) {
            auto mainItem = project.Files.FindByType(pftProject);
            project.Files.Remove(mainItem);
            project.SetName(c.ProjectName);
            add(pftProject, "Demo", "PrintLn('x');");
        }
        EXPECT_FALSE(build());
        EXPECT_THAT(log, HasSubstr("[ERROR] Linking failed: The "));
        EXPECT_THAT(log, HasSubstr("is refused: output files must stay inside the output folder"));
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list. Nothing is cleaned up between the cases: a file written by one would show up
        // in all later ones too.
        EXPECT_TRUE(writtenFiles().empty()) << writtenFiles().front();
    }
}

TEST_F(Build, BuildScriptThatDoesNotCompileFailsTheBuild) {
    project.Options.PreBuild.Enabled = true;
    project.Options.PreBuild.Script = "this is not a program";
    // A pre-build script that fails ends the build before linking, hence no page.
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[ERROR] The pre-build script failed to compile"));
    EXPECT_THAT(log, HasSubstr("Compilation failed [The pre-build script failed to compile] error"));
    EXPECT_FALSE(fs::exists(out("index.html")));

    // A script that compiles runs and the build goes on.
    project.Options.PreBuild.Script = "var s := 'fine';";
    project.Options.PostBuild.Enabled = true;
    project.Options.PostBuild.Script = "PrintLn(1 +);";
    // The post-build script runs after the page has been written. Its failure still makes the
    // build fail, but index.html stays, so a false result does not mean that there is no output.
    EXPECT_FALSE(build());
    EXPECT_TRUE(fs::exists(out("index.html"))) << log;
    EXPECT_THAT(log, HasSubstr("[ERROR] The post-build script failed to compile"));
}

TEST_F(Build, CheckLeavesTheLastBuildsResourcesAndTheManifestListsWhatExists) {
    writeFile(folder + "helper.js", "var helper = 1;");
    main().SetSource("{$R 'helper.js'}\r\n{$R 'missing.png'}\r\nPrintLn('x');");
    // helper.js exists and missing.png does not, so the count in the message is 1. Compiling
    // succeeds here; it is the linking step that looks for the files and fails.
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("Resource file [missing.png] not found\n"));
    EXPECT_THAT(log, HasSubstr("[ERROR] Linking failed: Error: Some resources (1) were not found"));

    main().SetSource("{$R 'helper.js'}\r\n{$R 'https://cdn.example.com/lib.js?v=2'}\r\nPrintLn('x');");
    ASSERT_TRUE(build()) << log;
    // Each entry is the link as the page uses it, then "=" and the content type. A local file is
    // copied to lib/ and linked from there; an address stays as written, and its type is still
    // found although "?v=2" follows the ".js".
    std::vector<std::string> linked = {"lib/helper.js=text/javascript", "https://cdn.example.com/lib.js?v=2=text/javascript"};
    EXPECT_EQ(builder.Resources, linked);
    EXPECT_EQ(readFile(out("lib/helper.js")), "var helper = 1;");
    EXPECT_THAT(readFile(out("index.html")), HasSubstr("<script type=\"text/javascript\" src=\"lib/helper.js\"></script>"));

    main().SetSource("{$R 'other.css'}\r\nPrintLn('x');");
    // other.css is never created, yet the check passes, because checking compiles without linking
    // and so does not look for resources. It must also leave Resources as the last build filled
    // it, and the same holds for CompileToJavaScript below, whose source names a file of its own.
    EXPECT_TRUE(builder.CheckProject()) << log;
    EXPECT_EQ(builder.Resources, linked);
    std::string preview;
    EXPECT_TRUE(builder.CompileToJavaScript("{$R 'preview.css'}\r\nPrintLn('p');", preview)) << log;
    EXPECT_EQ(builder.Resources, linked);

    // The manifest: the page, no style sheet file (it is inline), the copy
    // and the address.
    main().SetSource("{$R 'helper.js'}\r\n{$R 'https://cdn.example.com/lib.js?v=2'}\r\nPrintLn('x');");
    ASSERT_TRUE(build()) << log;
    std::string manifest = readFile(out("app.manifest"));
    EXPECT_THAT(manifest, HasSubstr("CACHE:\r\nindex.html\r\nlib/helper.js\r\nhttps://cdn.example.com/lib.js?v=2\r\n"));
    EXPECT_THAT(manifest, Not(HasSubstr("res/app.css")));
}

TEST_F(Build, SourceMapsWithAnotherPageNameLinkAndCopyWhatExists) {
    project.Options.Linker.SourceMap = true;
    project.Options.Output.HtmlFileName = "main.html";
    ASSERT_TRUE(build()) << log;
    EXPECT_THAT(log, HasSubstr("[INFO] Generating Source Maps...\n[INFO] Source Maps Complete\n"));
    // The map is named after the page, not after a fixed index.html, and the page refers to it by
    // that name.
    EXPECT_THAT(readFile(out("main.html")), HasSubstr("//@ sourceMappingURL=main.html.map"));
    EXPECT_EQ(readFile(out("debug/main.html")), readFile(out("main.html")));
    // The source was set without a line end; the debug copy has one added, so the comparison
    // includes CR LF.
    EXPECT_EQ(readFile(out("debug/Demo.pas")), "PrintLn('x');\r\n");
    std::string map = readFile(out("main.html.map"));
    EXPECT_THAT(map, HasSubstr("\"version\" : 3"));
    EXPECT_THAT(map, HasSubstr("\"file\" : \"main.html\""));
    EXPECT_THAT(map, HasSubstr("\"Demo.pas\""));
    EXPECT_FALSE(fs::exists(out("index.html")));

    // Packing joins the lines the map describes: no map then.
    fs::remove(out("main.html.map"));
    // SourceMap stays on, so this shows that packing wins over it. The map of the first build was
    // deleted just before; otherwise the file check at the end would find that old one.
    project.Options.Codegen.CodePacking = true;
    ASSERT_TRUE(build()) << log;
    EXPECT_THAT(readFile(out("main.html")), Not(HasSubstr("sourceMappingURL")));
    EXPECT_FALSE(fs::exists(out("main.html.map")));
}

TEST_F(Build, ExternalStyleSheetIsLinkedWithSlashes) {
    project.Options.Linker.ExternalCSS = true;
    project.Options.Linker.GenerateMobileManifest = true;
    ASSERT_TRUE(build()) << log;
    // The link is relative to the page and uses a forward slash, since it ends up in an href. As a
    // file of its own, the style sheet also gets a line in the manifest, right after the page; an
    // inline one has none.
    EXPECT_EQ(builder.StyleSheetLink, "res/app.css");
    EXPECT_THAT(readFile(out("index.html")), HasSubstr("<link rel=\"stylesheet\" type=\"text/css\" href=\"res/app.css\"/>"));
    EXPECT_EQ(readFile(out("res/app.css")), "body { color: red; }");
    EXPECT_THAT(readFile(out("app.manifest")), HasSubstr("index.html\r\nres/app.css\r\n"));
}

TEST_F(Build, LinkedJavaScriptFileAndProjectName) {
    project.Options.Linker.EmbedJavaScript = false;
    ASSERT_TRUE(build()) << log;
    // No script name has been set at this point, and the script goes to index.js beside
    // index.html.
    EXPECT_THAT(readFile(out("index.js")), HasSubstr("PrintLn(\"x\")"));
    EXPECT_THAT(readFile(out("index.html")), HasSubstr("<script type=\"text/javascript\" src=\"index.js\"></script>"));

    project.Options.Output.JavaScriptFileName = "%projectname%.js";
    ASSERT_TRUE(build()) << log;
    EXPECT_TRUE(fs::exists(out("Demo.js")));
    EXPECT_THAT(readFile(out("index.html")), HasSubstr("src=\"Demo.js\""));

    // Without a page only the JavaScript is written.
    project.Options.Output.HtmlFileName.clear();
    fs::remove_all(folder + "www");
    // The www folder was removed first, so Demo.js must come from this build and the files checked
    // for absence cannot be left over from the earlier ones. The timestamp and the manifest go
    // with the page: with an empty page name neither is written.
    ASSERT_TRUE(build()) << log;
    EXPECT_TRUE(fs::exists(out("Demo.js")));
    EXPECT_FALSE(fs::exists(out("timestamp.txt")));
    EXPECT_FALSE(fs::exists(out("app.manifest")));
}

TEST_F(Build, TemplatesSeeTheProjectAndAFailingTemplateWritesNoPage) {
    project.MetaData.SetUrl("https://example.com/demo");
    project.MetaData.SetNotes("not the url");
    project.Options.Execution.ExecuteType = etInternalBrowser;
    writeFile(folder + "a.css", "a{}");
    // The second directive states the content type in front of the file name, separated by a
    // colon. Both files have to exist in the project's folder, even the empty boot.js, or linking
    // would fail.
    main().SetSource("{$R 'a.css'}\r\n{$R 'text/javascript:boot.js'}\r\nPrintLn('x');");
    add(pftHtml, "page.html",
            "<?pas var s: String; for s in Compiler.Resources('text/*') do Print(s + ';'); ?>|"
            "<?pas=Length(Compiler.Resources('image/png'))?>|<?pas=Project.MetaData.Url?>|"
            "<?pas=Project.Options.Execution.ExecuteType = etInternalBrowser?>|<?pas=Project.Version.Major?>|"
            "<?pas=Compiler.LinkedScriptTag?>|%apptitle%")
        .SetIsTemplate(true);
    project.Version.SetMajor(3);
    writeFile(folder + "boot.js", "");
    ASSERT_TRUE(build()) << log;
    EXPECT_EQ(readFile(out("index.html")), "lib/a.css;lib/boot.js;|0|https://example.com/demo|True|3||Demo\r\n");

    // A run-time error in the template must not leave a page cut short.
    fs::remove_all(folder + "www");
    // The template has already printed its first paragraph when it raises the exception. The page
    // may therefore be written only after the whole template has ended well, or a file holding
    // just "<p>first</p>" would remain.
    project.Files.FindTemplate(pftHtml)->SetSource("<p>first</p><?pas raise Exception.Create('stop'); ?><p>rest</p>");
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[HTML template] Runtime Error: User defined exception: stop"));
    EXPECT_THAT(log, HasSubstr("[ERROR] Failed to process HTML template\n[ERROR] Failed to write HTML output"));
    EXPECT_FALSE(fs::exists(out("index.html")));
}

TEST_F(Build, TemplatesThatDoNotEndOrPrintWithoutEndFailTheBuild) {
    builder.TemplateTimeoutMilliseconds = 200;
    auto& css = *project.Files.FindByName("app.css");
    // This loop prints nothing, so only the time limit can end it. app.css was not marked with
    // SetIsTemplate, yet its script block is run.
    css.SetSource("body { <?pas while True do ; ?> }");
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[ERROR] The CSS template did not end within 200 ms and was stopped\n"));
    EXPECT_FALSE(fs::exists(out("index.html")));

    css.SetSource("body { color: red; }");
    add(pftHtml, "page.html", "<p><?pas while True do Print('page'); ?></p>").SetIsTemplate(true);
    // The time limit is raised to a minute so that the output limit acts first. Each turn prints 4
    // characters, so about 250 turns reach the 1000.
    builder.TemplateTimeoutMilliseconds = 60 * 1000;
    builder.TemplateOutputLimit = 1000;
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("The output went over its limit of 1000 characters"));
    EXPECT_THAT(log, HasSubstr("[ERROR] Failed to process HTML template\n"));
    EXPECT_FALSE(fs::exists(out("index.html")));

    // The JavaScript file's template is bounded alike.
    project.Files.Remove(project.Files.FindTemplate(pftHtml));
    project.Options.Output.JavaScriptFileName = "app.js";
    // The limits change roles again: the loop below is silent, so time has to stop it, and the
    // output limit is set far out of reach.
    builder.TemplateTimeoutMilliseconds = 200;
    builder.TemplateOutputLimit = 1024 * 1024;
    add(pftJS, "app.js", "<?pas repeat until False; ?>").SetIsTemplate(true);
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[ERROR] The JavaScript template did not end within 200 ms and was stopped\n"));
    EXPECT_FALSE(fs::exists(out("app.js")));

    // Within its bounds a template builds as ever.
    project.Files.FindTemplate(pftJS)->SetSource("<?pas=1+1?>");
    EXPECT_TRUE(build()) << log;
    // The file holds the template's result and nothing else. The compiled program is absent
    // because this template does not ask for it.
    EXPECT_EQ(readFile(out("app.js")), "2");
}

TEST_F(Build, IncludeChunksAnswerTheProject) {
    project.Options.Codegen.Verbosity = 2;
    project.Options.Compiler.Optimize = false;
    project.MetaData.SetAuthor("O'Brien");
    // An include of this form is replaced by a value from the project. Case and blanks around the
    // name do not matter, as ' Optimize ' shows; False arrives as 0, and the apostrophe in O'Brien
    // does not break the string it is put into. An unknown group such as Other adds nothing, so
    // just the bar is printed.
    ASSERT_TRUE(builder.Compile("PrintLn({$I 'codegen:verbosity'}); PrintLn({$I 'compiler: Optimize '});"
                                "PrintLn({$I 'app:author'}); PrintLn('|' {$I 'Other:author'});"))
        << builder.Program()->Msgs().AllMessagesText().toUtf8();
    // Execute runs the program in the interpreter, not as JavaScript; PrintLn ends its lines with
    // CR LF there.
    EXPECT_EQ(builder.Program()->Execute()->Result()->ToUTF8String(), "2\r\n0\r\nO'Brien\r\n|\r\n");
    // Unlike an unknown group, an unknown name within a known group is a compile error.
    EXPECT_FALSE(builder.Compile("PrintLn({$I 'linker:nothing'});"));
    EXPECT_THAT(builder.Program()->Msgs().AllMessagesText().toUtf8(), HasSubstr("Chunktype nothing not available"));
}

TEST_F(Build, CompileErrorsAreCountedAndEndTheBuild) {
    // The three unused variables give the 3 hints and the two numbers assigned to strings give the
    // 2 errors, so the compiler goes on after its first error and counts them all.
    main().SetSource("procedure P; var u1, u2, u3: Integer; begin end;\r\nvar s: String := 1;\r\nvar t: String := 2;\r\nP;");
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[ERROR] Compilation failed! Error(s): 2 Hint(s): 3\n"));
    EXPECT_FALSE(fs::exists(out("index.html")));

    // Hints alone do not stop the build; they are shown.
    main().SetSource("procedure P; var u1: Integer; begin end;\r\nP;");
    EXPECT_TRUE(build()) << log;
    EXPECT_THAT(log, HasSubstr("Hint: "));
    EXPECT_TRUE(fs::exists(out("index.html")));
}

// ---------------------------------------------------------------------------
// Default templates

TEST_F(AppFoldersTest, DefaultTemplatesAreWrittenOnceAndFoundInAnyCase) {
    std::string folder = data("Templates/");
    {
        // With true as second argument, default templates that do not exist yet are written to the
        // folder. The object is gone at the end of this block, before the files are changed on
        // disk, and the next one reads the folder anew.
        TTemplates t(folder, true);
        std::string html;
        t.GetTemplate(".HTML", html);
        EXPECT_EQ(html, TTemplates::DefaultResource("html"));
        EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 28);
    }
    writeFile(folder + "default.html", "edited");
    fs::remove(folder + "default.js");
    TTemplates t(folder, true);
    std::string html, js;
    t.GetTemplate(".html", html);
    t.GetTemplate(".js", js);
    // The user's edit survives a second start, while the deleted default.js gets its default text
    // back.
    EXPECT_EQ(html, "edited");
    EXPECT_EQ(js, "%appcode%");

    std::string other = data("Other/");
    writeFile(other + "Default.JS", "mine");
    // With false the folder is used as it is. The file is called Default.JS and is asked for as
    // ".js", so neither the name nor the extension is matched by case.
    TTemplates loaded(other, false);
    js.clear();
    loaded.GetTemplate(".js", js);
    EXPECT_EQ(js, "mine");
}

TEST_F(Build, ManifestsDescribeTheProject) {
    project.Version.SetMajor(1);
    project.Version.SetMinor(2);
    project.Version.SetRevision(0);
    project.MetaData.SetAuthor("Ann");
    project.MetaData.SetDescription("A demo");
    project.MetaData.SetUrl("https://example.com");
    project.Options.Linker.GenerateChromeManifest = true;
    project.Options.Linker.GenerateFireFoxManifest = true;
    project.Options.Linker.GenerateWidgetPackageConfigXML = true;
    ASSERT_TRUE(build()) << log;
    std::string chrome = readFile(out("manifest.json")), firefox = readFile(out("manifest.webapp"));
    EXPECT_THAT(chrome, HasSubstr("\"version\" : \"1.2.0\""));
    // The policy allows inline code because the script is embedded in the page. Once the script is
    // a file of its own, in the second build below, the policy disappears from both manifests.
    EXPECT_THAT(chrome, HasSubstr("\"content_security_policy\" : \"default-src 'self' data: chrome-extension-resource: 'unsafe-inline'\""));
    EXPECT_THAT(firefox, HasSubstr("\"version\" : \"1.2.0\""));
    EXPECT_THAT(firefox, HasSubstr("\"launch_path\" : \"/\""));
    EXPECT_THAT(readFile(out("background.js")), HasSubstr("  chrome.app.window.create('index.html', {\r\n"));
    std::string config = readFile(out("config.xml"));
    EXPECT_THAT(config, HasSubstr("<widget xmlns=\"http://www.w3.org/ns/widgets\" version=\"2.1\" viewmodes=\"fullscreen\">"));
    EXPECT_THAT(config, HasSubstr("<author href=\"https://example.com\">Ann</author>"));
    EXPECT_THAT(config, HasSubstr("<content src=\"index.html\" />"));

    project.Options.Linker.EmbedJavaScript = false;
    ASSERT_TRUE(build()) << log;
    EXPECT_THAT(readFile(out("manifest.json")), Not(HasSubstr("content_security_policy")));
    EXPECT_THAT(readFile(out("manifest.webapp")), Not(HasSubstr("content_security_policy")));
}

TEST_F(Build, PreviewCompileWithoutProjectUsesTheFixedGeneratorOptions) {
    TProjectBuilder preview;
    // These three values differ from what a preview compile uses, to show which ones it replaces:
    // Options goes from 0xFFFF to 91 and Verbosity from 2 to 0, while MainBodyName keeps what the
    // caller set. This builder has neither templates nor a project; the fixture's own are not
    // involved.
    preview.CodeGen().MainBodyName = u"$Keep";
    preview.CodeGen().Verbosity = 2;
    preview.CodeGen().Options = 0xFFFF;
    std::string js;
    ASSERT_TRUE(preview.CompileToJavaScript("var a: array of Integer; a.Add(1); PrintLn(a[0]);", js));
    EXPECT_EQ(preview.CodeGen().Options, 91);
    EXPECT_EQ(preview.CodeGen().Verbosity, 0);
    EXPECT_EQ(preview.CodeGen().MainBodyName, u"$Keep");
    EXPECT_THAT(js, HasSubstr("PrintLn"));
}

// The packer, the metrics and the naming-style check as the build runs them.
TEST_F(Build, PackedStyleSheetMetricsAndNamingStyle) {
    project.Options.Linker.CompressCSS = true;
    add(pftUnit, "Shouts", "unit Shouts;\ninterface\nprocedure shout(Value: Integer);\nimplementation\n"
                               "procedure shout(Value: Integer);\nbegin\n  PrintLn(Value);\nend;\nend.");
    main().SetSource("uses Shouts;\nshout(1);");
    builder.SetOptions(TCustomProjectCompiler::cfStyleCheck | TCustomProjectCompiler::cfMetrics);
    ASSERT_TRUE(build()) << log;
    // Packing removes the blanks and also the semicolon before the closing brace.
    EXPECT_THAT(readFile(out("index.html")), HasSubstr("<style type=\"text/css\">body{color:red}</style>"));
    EXPECT_THAT(log, HasSubstr("[Metrics] Procedure Length: Min: 3; Avg: 3; Max: 3\n"));
    EXPECT_THAT(log, HasSubstr("[Metrics] Parameter Count: Min: 1; Avg: 1; Max: 1\n"));
    EXPECT_THAT(log, HasSubstr("Vevavod: \"shout\", Function names should follow InfixCaps and start with an upper-case "
                               "character [line: 3, column: 11, file: Shouts]"));
}

// The page has no host of the interpreter's: a built-in routine that has no
// JavaScript stops the build, naming it, where it would fail only once the
// page runs; Print and PrintLn write to the console (the standard output of
// Node.js).
TEST_F(Build, BuiltinRoutinesWithoutJavaScriptFailTheBuild) {
    main().SetSource("var n := 2;\r\nPrintLn(n + ParamCount);");
    EXPECT_FALSE(build());
    EXPECT_THAT(log, HasSubstr("[ERROR] Compilation failed!"));
    EXPECT_THAT(log, HasSubstr("\"ParamCount\" has no JavaScript implementation in this target [line: 2, column: 13"));
    EXPECT_FALSE(fs::exists(out("index.html")));

    main().SetSource("Print('one ');\r\nPrintLn(1 + 1);");
    // Puts the program into index.js, which Node.js can run without a page.
    project.Options.Linker.EmbedJavaScript = false;
    ASSERT_TRUE(build()) << log;
    TRun r = run(shellQuoted(ORVEL_TEST_NODE) + " " + shellQuoted(out("index.js")));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Print must hold back the line end so that both calls share one line; the end here is a plain
    // LF, not the interpreter's CR LF.
    EXPECT_EQ(r.Output, "one 2\n");
}
