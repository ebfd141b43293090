// The project options dialog over fixture projects, driven through the
// window's "Project options" command: what "Run in:" offers, OK's checks
// (all or nothing), the output path, the forms' order, the themes, the
// build events, and the default options of the project types.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "MainWindowFixture.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Dialog.Options.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.Project.h"

using namespace shelltest;

namespace {

// Opens the options dialog over small projects and compares its fields with what OK writes into
// the project or the project types. Most tests on an open project go through options(), which
// hooks the prompt, runs the window's command and lets a callback act as the user. Others build a
// TOptionsDialogSite and the dialog themselves, to supply a themes folder, a program lookup or a
// list of generators. Setting a field does not run its handler, so tests call the Change or Click
// method after the assignment where the reaction matters. DefaultOptionsTest adds copies of the
// shipped generators, which its tests may rewrite.
class ProjectOptionsTest : public MainWindowTest {
protected:
    // A project of the target with a main program (and the forms given).
    std::string targetProject(const std::string& target, const std::string& extra = {}) {
        std::string file = tmp / "projects/Demo/Demo.kproj";
        // extra is pasted as it stands after the main program, so it must consist of complete File
        // elements. The version is 1.2.3, and the test of failed checks relies on the 1.
        writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                        "<Name>Demo</Name><Target>" + target + "</Target><Version><Major>1</Major><Minor>2</Minor>"
                        "<Revision>3</Revision></Version><Files><File type=\"main\"><Name>Demo</Name><Source><![CDATA["
                        "begin end.]]></Source></File>" + extra + "</Files></Project></ORVEL>");
        return file;
    }
    // Runs the command; edit pokes the dialog and answers its modal result.
    void options(const std::function<int(TfrmOptions&)>& edit) {
        // The hook holds edit by reference, so it is valid just for the command run below and is
        // cleared right after. A dialog of another class fails the test and is cancelled, which
        // avoids using a null pointer.
        prompt.OnDialog = [&](IModalDialog& dialog) -> int {
            auto* o = dynamic_cast<TfrmOptions*>(&dialog);
            EXPECT_TRUE(o) << dialog.DialogClassName();
            return o ? edit(*o) : mrCancel;
        };
        main->Action("ActionCompilerOptions").Execute();
        prompt.OnDialog = nullptr;
    }
    TFrameProjectManager& panel() { return *dynamic_cast<TFrameProjectManager*>(main->Services().ProjectManager); }
    // A site without a project makes the dialog edit the default options of the generators. The
    // site keeps plain pointers, so the generators have to outlive the dialog; a test may still
    // set Project afterwards, as the revert test does.
    TOptionsDialogSite defaults(TProjectGeneratorRepository* generators) {
        TOptionsDialogSite site;
        site.Prompt = &prompt;
        site.Generators = generators;
        return site;
    }
    // OK as the button does it: the dialog closes only when it applied.
    static int ok(TfrmOptions& o) { return o.ActionOK() ? mrOk : mrCancel; }
};

TEST_F(ProjectOptionsTest, RunInOffersWhatTheTargetAllows) {
    start();
    main->OpenProject(targetProject("Node.js"));
    ASSERT_TRUE(main->Project());
    // The callback returns an int, so its checks use EXPECT; the ASSERT macros leave a function
    // with a plain return and would not compile here.
    options([](TfrmOptions& o) {
        EXPECT_EQ(o.ComboBoxExecute, std::vector<std::string>{"Node.js server"});
        EXPECT_FALSE(o.GroupBoxHtmlCssVisible);
        EXPECT_TRUE(o.ComboBoxExecuteEnabled);
        // The index counts within the offered list, not within the execute types. Here 0 is the
        // Node.js server, while for a browser project it is the internal browser.
        o.ComboBoxExecuteChange(0);
        EXPECT_EQ(o.EditCommandLine, "node");
        EXPECT_EQ(o.EditParameters, "%output%");
        EXPECT_TRUE(o.CommandLineEnabled);
        return ok(o);
    });
    EXPECT_EQ(main->Project()->Options.Execution.ExecuteType, etNodeJs);
    main->CloseProject();

    // With nothing to choose, the list and its label are disabled. OK still goes through, stores
    // etNone and marks the project as modified.
    main->OpenProject(targetProject("None"));
    ASSERT_TRUE(main->Project());
    options([](TfrmOptions& o) {
        EXPECT_TRUE(o.ComboBoxExecute.empty());
        EXPECT_FALSE(o.ComboBoxExecuteEnabled);
        EXPECT_FALSE(o.LabelExecuteEnabled);
        return ok(o);
    });
    EXPECT_EQ(main->Project()->Options.Execution.ExecuteType, etNone);
    EXPECT_TRUE(main->Project()->Modified());
}

TEST_F(ProjectOptionsTest, BrowserTypesFillInTheirProgramsAndTheRulesEnableTheirFields) {
    start();
    main->OpenProject(targetProject("Browser"));
    // The dialog is built directly so that the program lookup and the port list come from the test
    // and not from the machine. The lookup knows chromium alone, which makes it the custom browser
    // wherever the test runs.
    TOptionsDialogSite site{&prompt, main->Project(), nullptr, nullptr,
                            [](const std::string& name) { return name == "chromium" ? "/usr/bin/chromium" : ""; },
                            [] { return std::vector<std::string>{"/dev/ttyACM0"}; }, tmp / "themes"};
    // The folder has to exist before FormShow, which otherwise reports a missing theme folder.
    std::filesystem::create_directories(tmp / "themes");
    TfrmOptions o(site);
    o.FormShow();
    EXPECT_EQ(o.ComboBoxExecute, (std::vector<std::string>{"Internal browser", "System default browser",
                                                           "Custom browser", "Chrome debugger"}));
    // The command line receives the program's name, not the path the lookup returned. The port
    // belongs to the debugger entry at index 3 and stays disabled for the custom browser.
    o.ComboBoxExecuteChange(2);
    EXPECT_EQ(o.EditCommandLine, "chromium");
    EXPECT_EQ(o.EditParameters, "%output%");
    EXPECT_TRUE(o.UseServerEnabled);
    EXPECT_FALSE(o.PortEnabled);
    o.ComboBoxExecuteChange(3);
    EXPECT_TRUE(o.PortEnabled);
    // Going back to the internal browser clears the command line and disables it, but the
    // parameters remain "%output%".
    o.ComboBoxExecuteChange(0);
    EXPECT_EQ(o.EditCommandLine, "");
    EXPECT_EQ(o.EditParameters, "%output%");
    EXPECT_FALSE(o.CommandLineEnabled);

    // The manifest question: Yes sets up what the manifest needs.
    o.CheckBoxEmbeddIntoHTML = true;
    o.EditJavaScriptFileName.clear();
    o.CheckBoxGenChromeManifest = true;
    prompt.Answers = {mrYes};
    o.CheckBoxGenChromeManifestClick();
    EXPECT_TRUE(prompt.Asked("'Embedd into HTML' must be disabled"));
    EXPECT_FALSE(o.CheckBoxEmbeddIntoHTML);
    EXPECT_EQ(o.EditJavaScriptFileName, "main.js");
    EXPECT_TRUE(o.CheckBoxGenChromeManifest);
    // The two boxes exclude each other from this side as well: embedding the script again takes
    // the manifest away.
    o.CheckBoxEmbeddIntoHTML = true;
    o.CheckBoxEmbeddIntoHTMLClick();
    EXPECT_FALSE(o.CheckBoxGenChromeManifest);

    o.CheckBoxUseCustomTheme = true;
    o.UpdateEnabling();
    EXPECT_FALSE(o.GroupBoxThemeVisible);
}

TEST_F(ProjectOptionsTest, OkChecksEverythingFirstAndAFailureChangesNothing) {
    start();
    main->OpenProject(targetProject("Browser"));
    TIDEProject& p = *main->Project();
    // The flag is cleared and the saved text kept, so a change made by a refused OK shows up in
    // one or the other.
    p.ClearModified();
    const std::string before = orveltest::masked(p.SaveToString());
    // One input is wrong in each row and the rest would pass, so the message and the control
    // belong to that input. Names may not be blank, start with a digit or contain a space; 100 is
    // just above the highest version number; both paths leave the project folder.
    struct Case {
        std::string name, major, minor, path, message, control;
    } const cases[] = {
        {"   ", "4", "5", "www", "Invalid project name error", "EditName"},
        {"9lives", "4", "5", "www", "Invalid project name error", "EditName"},
        {"My App", "4", "5", "www", "Invalid project name error", "EditName"},
        {"Shop", "4", "x", "www", "Invalid version number error", "EditMinor"},
        {"Shop", "4", "100", "www", "Invalid version number error", "EditMinor"},
        {"Shop", "4", "5", "../out", "must stay inside the project folder", "EditOutputPath"},
        {"Shop", "4", "5", "/etc/", "must stay inside the project folder", "EditOutputPath"},
    };
    for (const Case& c : cases) {
        // Without this, a message logged by an earlier row could satisfy the check of a later one.
        prompt.Log.clear();
        options([&](TfrmOptions& o) {
            o.EditName = c.name;
            o.EditMajor = c.major;
            o.EditMinor = c.minor;
            // The author and the assertions box are changed to valid values on purpose. If OK
            // applied fields before finishing its checks, these two would appear in the saved
            // text.
            o.EditAuthor = "Someone";
            o.CheckBoxAssertions = !o.CheckBoxAssertions;
            o.EditOutputPath = c.path;
            EXPECT_FALSE(o.ActionOK()) << c.name << " " << c.minor << " " << c.path;
            EXPECT_EQ(o.FailedControl, c.control);
            return mrCancel;
        });
        EXPECT_TRUE(prompt.Asked(c.message)) << c.control;
        EXPECT_FALSE(p.Modified()) << c.control;
        EXPECT_EQ(orveltest::masked(p.SaveToString()), before) << c.control;
    }
    EXPECT_EQ(p.Name(), "Demo");
    EXPECT_EQ(p.Version.Major(), 1);

    options([](TfrmOptions& o) {
        // The blanks around the name and the author are trimmed before checking and storing. 0 and
        // 99 are both accepted, which marks the two ends of the version range.
        o.EditName = " Shop_2 ";
        o.EditMajor = "4";
        o.EditMinor = "0";
        o.EditRevision = "99";
        o.EditAuthor = " Someone ";
        return ok(o);
    });
    EXPECT_EQ(p.Name(), "Shop_2");
    // The project's name is also that of its main program item and of the root node in the project
    // manager, so OK must carry the change to both.
    EXPECT_EQ(p.FindByType(pftProject)->Name(), "Shop_2");
    EXPECT_EQ(p.Version.Major(), 4);
    EXPECT_EQ(p.Version.Revision(), 99);
    EXPECT_EQ(p.MetaData.Author(), "Someone");
    EXPECT_TRUE(p.Modified());
    EXPECT_EQ(panel().Root()->Data.Caption, "Shop_2");
}

TEST_F(ProjectOptionsTest, VersionStepsStayWithinZeroAndNinetyNine) {
    struct {
        std::string text;
        int delta;
        std::string expected;
    } const cases[] = {{"7", 1, "8"}, {"0", -1, "0"}, {"99", 1, "99"}, {"x", 1, "x"}, {"", -1, ""}, {"12", -1, "11"}};
    for (const auto& c : cases) {
        std::string text = c.text;
        // The text is changed in place. 99 plus 1 stays 99 and 0 minus 1 stays 0, while text that
        // is not a number, including an empty one, is left as typed.
        TfrmOptions::StepVersion(text, c.delta);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.delta;
    }
}

TEST_F(ProjectOptionsTest, OutputPathKeepsTheTypedFolderBelowTheProject) {
    struct {
        std::string typed;
        bool accepted;
        std::string stored;
    } const cases[] = {{"www", true, "www/"},         {"www/", true, "www/"},        {"out\\web", true, "out/web/"},
                       {"", true, ""},                {"/p/Demo/www", true, "www/"}, {"/p/Demo/", true, ""},
                       {"../up", false, ""},          {"/p/Other/", false, ""},      {"a/../../b", false, ""}};
    for (const auto& c : cases) {
        // Starting from a text that is no expected result shows that an accepted empty path was
        // really written.
        std::string stored = "unchanged";
        EXPECT_EQ(NormalizeOutputPath(c.typed, "/p/Demo/", stored), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(stored, c.stored) << c.typed;
        }
    }
}

TEST_F(ProjectOptionsTest, OutputPathWwwMakesTheBuildWriteIntoWww) {
    start();
    std::string file = targetProject("Browser");
    main->OpenProject(file);
    options([](TfrmOptions& o) {
        o.EditOutputPath = "www";
        o.EditOutputFile = "index.html";
        return ok(o);
    });
    EXPECT_EQ(main->Project()->Options.Output.OutputFilePath, "www/");
    // The builder is a separate process that reads the project from disk, so the new options must
    // be saved before it runs.
    main->SaveProject({});
    const std::string folder = ExtractFilePath(file);
    orveltest::TRun r = orveltest::run(orveltest::shellQuoted(ORVELBUILD) + " --no-scripts " +
                                       orveltest::shellQuoted(file));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(std::filesystem::exists(folder + "www/index.html")) << r.Output;
    // The page must have moved to www, not been written to both places.
    EXPECT_FALSE(std::filesystem::exists(folder + "index.html"));
}

TEST_F(ProjectOptionsTest, MovingAFormDownGivesTheOrderOfTheRows) {
    // The package is installed before the window starts. The two items are read as forms further
    // down, and the assertion there stops the test with the prompt log if they did not get their
    // form data.
    installTestPackage(data(""));
    start();
    main->OpenProject(targetProject("Browser",
                                    "<File type=\"form\"><Name>First</Name><Source><![CDATA[unit First;]]></Source>"
                                    "<AutoCreate><IsAutoCreate>1</IsAutoCreate><IsMainForm>1</IsMainForm><Order>1"
                                    "</Order></AutoCreate></File>"
                                    "<File type=\"form\"><Name>Second</Name><Source><![CDATA[unit Second;]]></Source>"
                                    "<AutoCreate><IsAutoCreate>0</IsAutoCreate><Order>2</Order></AutoCreate></File>"));
    TIDEProject& p = *main->Project();
    ASSERT_TRUE(p.FindByName("First") && p.FindByName("First")->Form()) << ::testing::PrintToString(prompt.Log);
    options([](TfrmOptions& o) {
        EXPECT_EQ(o.Forms.size(), 2u);
        EXPECT_EQ(o.FormIndex, 0);
        EXPECT_FALSE(o.CanMoveFormUp());
        EXPECT_TRUE(o.CanMoveFormDown());
        // The selection travels with the moved form, so First is now at index 1, the last row, and
        // cannot go further down.
        o.MoveFormDown();
        EXPECT_EQ(o.FormIndex, 1);
        EXPECT_FALSE(o.CanMoveFormDown());
        o.SetMainForm(0); // Second becomes main and is auto-created
        return ok(o);
    });
    auto& first = p.FindByName("First")->Form()->AutoCreate;
    auto& second = p.FindByName("Second")->Form()->AutoCreate;
    // The order numbers are given again from the rows, counting from 1: Second in row 0 gets 1 and
    // First in row 1 gets 2. Becoming the main form also turned on creation for Second, while
    // First loses the main flag but is still created.
    EXPECT_EQ(second.Order, 1);
    EXPECT_EQ(first.Order, 2);
    EXPECT_TRUE(second.IsMainForm);
    EXPECT_TRUE(second.IsAutoCreate);
    EXPECT_FALSE(first.IsMainForm);
    EXPECT_TRUE(first.IsAutoCreate);
}

TEST_F(ProjectOptionsTest, AMissingStoredThemeStaysStoredAndAMissingFolderIsNamed) {
    start();
    main->OpenProject(targetProject("Browser"));
    TIDEProject& p = *main->Project();
    // No file of this name is in the folder, so the dialog has to offer it in addition to the two
    // it finds there.
    p.Options.Linker.Theme = "gone.css";
    writeFile(tmp / "themes/a.css", "a");
    writeFile(tmp / "themes/b.css", "b");
    TOptionsDialogSite site{&prompt, &p, nullptr, nullptr, nullptr, nullptr, tmp / "themes"};
    {
        TfrmOptions o(site);
        o.FormShow();
        // The stored theme comes first with a mark behind its name. The mark is for display: OK
        // writes back "gone.css" without it.
        EXPECT_EQ(o.ComboBoxThemes, (std::vector<std::string>{"gone.css (missing)", "a.css", "b.css"}));
        EXPECT_EQ(o.ThemeIndex, 0);
        EXPECT_TRUE(o.ActionOK());
        EXPECT_EQ(p.Options.Linker.Theme, "gone.css");
    }
    {
        // A fresh dialog reads what the previous block stored. The choice is compared by name
        // after the reload, since it is the theme that has to survive and not its position.
        TfrmOptions o(site);
        o.FormShow();
        o.ThemeIndex = 2;
        o.ReloadThemes(); // the reload button keeps the choice
        EXPECT_EQ(o.ComboBoxThemes[static_cast<size_t>(o.ThemeIndex)], "b.css");
        EXPECT_TRUE(o.ActionOK());
        EXPECT_EQ(p.Options.Linker.Theme, "b.css");
    }
    {
        // A custom theme needs the project's own style sheet: made from the chosen theme.
        TfrmOptions o(site);
        o.FormShow();
        o.CheckBoxUseCustomTheme = true;
        EXPECT_TRUE(o.ActionOK());
        ASSERT_TRUE(p.GetStyleSheetFile());
        EXPECT_EQ(p.GetStyleSheetFile()->Name(), "b.css");
        EXPECT_EQ(p.GetStyleSheetFile()->Source(), "b");
    }
    // The same site is used again with a folder that was not created. The dialog says where it
    // looked and disables the themes, yet still opens.
    site.ThemesFolder = tmp / "no-themes";
    TfrmOptions o(site);
    o.FormShow();
    EXPECT_TRUE(prompt.Asked("The RTL theme folder is missing!\r\nIt was expected to be found at: \r\n\r\n" +
                             std::string(tmp / "no-themes")));
    EXPECT_FALSE(o.ThemesEnabled);
}

TEST_F(ProjectOptionsTest, RunScriptNowRunsOnlyAScriptWithoutAnyMessage) {
    start();
    main->OpenProject(targetProject("Browser"));
    const std::string out = tmp / "ran.txt";
    // The script leaves a file behind when it runs, so whether that file exists tells if the
    // button really ran it.
    const std::string writes = "uses Classes;\nvar s := TStringList.Create;\ns.Add('ran');\ns.SaveToFile('" + out + "');\n";
    options([&](TfrmOptions& o) {
        // Index 2 selects the post-build slot; what is typed from here on ends up in
        // PostBuild.Script on OK.
        o.ComboBoxBuildEventChange(2);
        // An unused variable is a hint: listed, and the script does not run.
        o.SynEditBuildEvent = "procedure Nothing;\nvar unused: Integer;\nbegin\nend;\n" + writes;
        EXPECT_FALSE(o.ButtonTestBuildEventClick());
        EXPECT_EQ(o.ListBoxScriptOutput.size(), 1u) << ::testing::PrintToString(o.ListBoxScriptOutput);
        EXPECT_TRUE(o.ScriptOutputVisible);
        EXPECT_FALSE(std::filesystem::exists(out));

        o.SynEditBuildEvent = writes + "PrintLn('done');\n";
        // A run starts with a cleared message list, so the hint from before is gone and the output
        // is hidden again. What the script prints is collected separately from the messages.
        EXPECT_TRUE(o.ButtonTestBuildEventClick()) << ::testing::PrintToString(o.ListBoxScriptOutput);
        EXPECT_EQ(o.ScriptPrinted, std::vector<std::string>{"done"});
        EXPECT_TRUE(o.ListBoxScriptOutput.empty());
        EXPECT_FALSE(o.ScriptOutputVisible);
        // The box belongs to the slot being shown. Switching to another slot has to put both the
        // text and the box away first, which is why PostBuild is enabled in the end and PreBuild
        // is not.
        o.CheckBoxBuildEvent = true;
        o.ComboBoxBuildEventChange(0); // the post-build slot keeps its text
        return ok(o);
    });
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(main->Project()->Options.PostBuild.Script.find("s.Add('ran')") != std::string::npos, true);
    EXPECT_TRUE(main->Project()->Options.PostBuild.Enabled);
    EXPECT_FALSE(main->Project()->Options.PreBuild.Enabled);
}

TEST_F(ProjectOptionsTest, BuildScriptsLoadAndSaveInTheBuildScriptsFolder) {
    start();
    main->OpenProject(targetProject("Browser"));
    TfrmOptions o(defaults(nullptr));
    writeFile(data("Build Scripts/deploy.pas"), "PrintLn('deploy');");
    // The names are used in turn, the first by Load and the second by Save. The second has no
    // extension, and saving adds ".pas".
    prompt.FileNames = {data("Build Scripts/deploy.pas"), data("Build Scripts/copy")};
    o.ButtonLoadStylingClick();
    EXPECT_EQ(o.SynEditBuildEvent, "PrintLn('deploy');");
    o.SynEditBuildEvent += "\nPrintLn('more');";
    o.ButtonSaveStylingClick();
    EXPECT_EQ(readFile(data("Build Scripts/copy.pas")), "PrintLn('deploy');\nPrintLn('more');");
}

TEST_F(ProjectOptionsTest, RevertInAProjectTakesItsTypesOptionsOnlyOnOk) {
    start();
    main->OpenProject(targetProject("Browser"));
    TIDEProject& p = *main->Project();
    TProjectGeneratorRepository generators;
    auto g = std::make_unique<TProjectGenerator>();
    g->Name = "Shop Type";
    // The define is a marker: it is empty in the project, so finding it there later means that the
    // type's options were taken over.
    g->Options.ConditionalDefines.Defines = "FROM_TYPE";
    generators.Items.push_back(std::move(g));
    // The project names its type in another case than the generator does, and the lookup must
    // still find it.
    p.Generator = "shop type";
    TOptionsDialogSite site = defaults(&generators);
    site.Project = &p;
    TfrmOptions o(site);
    o.FormShow();
    o.EditName = "Kept";
    prompt.Answers = {mrYes};
    // Revert replaces the options shown in the dialog but not the project's identity, so the typed
    // name stays. The project itself still has an empty define until OK is pressed.
    o.ButtonRevertClick();
    EXPECT_TRUE(prompt.Asked("Project options will be overridden with default configuration. Proceed?"));
    EXPECT_EQ(o.EditConditionalDefines, "FROM_TYPE");
    EXPECT_EQ(o.EditName, "Kept");
    EXPECT_EQ(p.Options.ConditionalDefines.Defines, "");
    EXPECT_TRUE(o.ActionOK());
    EXPECT_EQ(p.Options.ConditionalDefines.Defines, "FROM_TYPE");
}

class DefaultOptionsTest : public ProjectOptionsTest {
protected:
    // The base fixture is set up first because data() is used right after it. The shipped
    // generators are copied so that tests can rewrite them, and a generator that does not load
    // stops the test with the load errors.
    void SetUp() override {
        ProjectOptionsTest::SetUp();
        std::filesystem::create_directories(data("Repository"));
        for (const char* name : {"ConsoleApplication.kpg", "NodeProgram.kpg", "VisualApplication.kpg"})
            std::filesystem::copy_file(std::string(ORVEL_SHIPPED_DIR "/Repository/") + name, data("Repository/") + name);
        generators.LoadFromFolder(data("Repository"));
        ASSERT_EQ(generators.Items.size(), 3u) << ::testing::PrintToString(generators.LoadErrors);
    }
    // A member, so it is destroyed after the dialogs that the test bodies create on it.
    TProjectGeneratorRepository generators;
};

TEST_F(DefaultOptionsTest, AChangeRewritesThatGeneratorOnlyAndNewProjectsHaveIt) {
    installTestPackage(data(""));
    start();
    std::map<std::string, std::string> before;
    // The content is kept per file name so that, after OK, the changed generator can be told from
    // the untouched ones.
    for (auto& g : generators.Items) before[g->FileName] = readFile(g->FileName);
    TfrmOptions o(defaults(&generators));
    o.FormShow();
    EXPECT_EQ(o.HeadTitle, "Default project options");
    ASSERT_EQ(o.ComboBoxProjectType.size(), 3u);
    // The type is looked up by its name, so the test does not depend on the order in which the
    // folder was read.
    int visual = -1;
    for (size_t i = 0; i < o.ComboBoxProjectType.size(); ++i)
        if (o.ComboBoxProjectType[i] == "Visual Application") visual = static_cast<int>(i);
    ASSERT_GE(visual, 0);
    // A change to another type that is changed back leaves its file alone.
    o.ComboBoxProjectTypeChange(visual == 0 ? 1 : 0);
    const bool original = o.CheckBoxObfuscation;
    o.CheckBoxObfuscation = !original;
    o.ComboBoxProjectTypeChange(visual);
    EXPECT_EQ(o.ComboBoxExecute.size(), 4u);
    o.EditConditionalDefines = "FROM_DEFAULTS";
    o.ComboBoxProjectTypeChange(visual == 0 ? 1 : 0);
    o.CheckBoxObfuscation = original;
    // Coming back must show the define typed earlier, although nothing has been written to disk
    // yet.
    o.ComboBoxProjectTypeChange(visual);
    EXPECT_EQ(o.EditConditionalDefines, "FROM_DEFAULTS");
    ASSERT_TRUE(o.ActionOK());

    TProjectGenerator* g = generators.Items[static_cast<size_t>(visual)].get();
    for (auto& other : generators.Items) {
        if (other.get() == g) EXPECT_NE(readFile(other->FileName), before[other->FileName]);
        else EXPECT_EQ(readFile(other->FileName), before[other->FileName]) << other->Name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(data("Repository")))
        EXPECT_EQ(entry.path().extension(), ".kpg") << entry.path(); // no temporary file left behind
    // Read into a new generator from the file, so the define can come just from what OK wrote and
    // not from memory.
    TProjectGenerator reread;
    reread.RepositoryFolder = data("Repository");
    reread.LoadFromFile(g->FileName);
    EXPECT_EQ(reread.Options.ConditionalDefines.Defines, "FROM_DEFAULTS");
    main->NewProject(&reread);
    ASSERT_TRUE(main->Project()) << ::testing::PrintToString(prompt.Log);
    EXPECT_EQ(main->Project()->Options.ConditionalDefines.Defines, "FROM_DEFAULTS");
}

TEST_F(DefaultOptionsTest, AFailedWriteIsShownAndKeepsTheDialogOpen) {
    start();
    // A path that runs through a regular file cannot be created, which makes the write fail
    // without depending on access rights.
    writeFile(tmp / "plain-file", "x");
    TProjectGenerator& g = *generators.Items[0];
    const std::string saved = g.FileName;
    g.FileName = tmp / "plain-file/gen.kpg"; // its folder is a file
    TfrmOptions o(defaults(&generators));
    o.FormShow();
    o.EditConditionalDefines = "CHANGED";
    EXPECT_FALSE(o.ActionOK());
    EXPECT_TRUE(prompt.Asked("could not be saved to " + g.FileName)) << ::testing::PrintToString(prompt.Log);
    // After the failed write the generator in memory also keeps its old options, so it still
    // agrees with its file.
    EXPECT_EQ(g.Options.ConditionalDefines.Defines, "");
    g.FileName = saved;
    // The dialog still holds the edit, so a second OK succeeds once the path is valid, without
    // typing it again.
    EXPECT_TRUE(o.ActionOK());
    EXPECT_NE(readFile(saved).find("CHANGED"), std::string::npos);
}

TEST_F(DefaultOptionsTest, RevertGivesTheShownTypeItsFactoryDefaults) {
    start();
    TfrmOptions o(defaults(&generators));
    o.FormShow();
    o.EditConditionalDefines = "MINE";
    // No leaves the fields as they are. Yes replaces them with the generator's DefaultOptions,
    // which are held apart from the Options that an edit changes.
    prompt.Answers = {mrNo};
    o.ButtonRevertClick();
    EXPECT_EQ(o.EditConditionalDefines, "MINE");
    prompt.Answers = {mrYes};
    o.ButtonRevertClick();
    EXPECT_TRUE(prompt.Asked("Default project options will be reverted to default values. Proceed?"));
    EXPECT_EQ(o.EditConditionalDefines, generators.Items[0]->DefaultOptions.ConditionalDefines.Defines);
}

TEST_F(ProjectOptionsTest, WithoutProjectTypesOkKeepsTheDialogOpen) {
    // An empty list leaves OK nothing to store, so it returns false and the dialog stays open. The
    // main window is not needed for this and is not started.
    TProjectGeneratorRepository none;
    TfrmOptions o(defaults(&none));
    o.FormShow();
    EXPECT_FALSE(o.ActionOK());
}

} // namespace
