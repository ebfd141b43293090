// The IDE project on a temporary project folder, and its project compiler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "LiveTestSupport.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Templates.h"
#include "Orvel.IDE.Project.h"
#include "Orvel.IDE.ProjectCompiler.h"
#include "Orvel.IDE.Repository.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class LiveProject : public AppFoldersTest {
protected:
    void SetUp() override {
        // Has to run first: tmp and data(), used below, come from the base fixture.
        AppFoldersTest::SetUp();
        folder = tmp / "projects/Demo/";
        fs::create_directories(folder);
        // This draft lives only until the end of SetUp; the tests load their own project from the
        // saved file.
        TIDEProject draft;
        draft.SetName("Demo");
        draft.Target = ptBrowser;
        draft.CreateProgramFile();
        // The item is filled in before AddFile, because the move hands it to the project and
        // leaves unit null.
        auto unit = std::make_unique<TOrvelProjectFile>(draft, pftUnit);
        unit->SetName("Unit1");
        unit->SetFileName("Unit1.pas");
        unit->SetSource("unit Unit1; interface const Greeting = 'item'; implementation end.");
        draft.AddFile(std::move(unit));
        draft.FindByType(pftProject)->SetSource("uses Unit1; PrintLn(Greeting);");
        draft.SaveToFile(folder + "Demo.kproj");
        // Never added to the project, which makes it a folder file and not an item.
        writeFile(folder + "Other.pas", "unit Other; interface const Greeting = 'folder'; implementation end.");
        writeFile(data("Themes/default.css"), "body { color: red; }");
    }
    std::unique_ptr<TIDEProject> open(TIDEProjectSite site = {}) {
        auto project = std::make_unique<TIDEProject>(folder + "Demo.kproj", std::move(site));
        // Attached after the constructor, so a report raised while loading would not be recorded.
        // It uses the fixture's list, which outlives the projects the tests open.
        project->OnFileChanged = [this](TIDEProject&, const std::string& name) { changed.push_back(name); };
        return project;
    }
    std::string folder;
    std::vector<std::string> changed;
};

} // namespace

TEST_F(LiveProject, AnEditOnDiskIsReportedOncePerChangeAndFolderFilesFollowSilently) {
    auto project = open();
    ASSERT_TRUE(project->Watching());
    EXPECT_FALSE(project->Modified());
    std::string source;
    // The lookup does not depend on case: Other.pas is found as other.pas.
    EXPECT_TRUE(project->GetFolderFileSource("other.pas", source));
    EXPECT_FALSE(project->GetFolderFileSource("unit1.pas", source)); // an item, not a folder file
    auto pump = [&] { project->ProcessMessages(); };

    // The item's file, written in place and then saved by rename.
    writeFile(folder + "Unit1.pas", "unit Unit1; end.");
    // The second save waits for the first report. Made back to back, the two changes could be
    // delivered as one and the count would stay below two.
    ASSERT_TRUE(pumpUntil([&] { return !changed.empty(); }, pump));
    SaveTextFile(folder + "Unit1.pas", "unit Unit1; interface implementation end.");
    ASSERT_TRUE(pumpUntil([&] { return changed.size() == 2; }, pump));
    // Both reports are in by now; the extra time would bring out a third one.
    pumpFor(pump, std::chrono::milliseconds(150));
    EXPECT_THAT(changed, ElementsAre(folder + "Unit1.pas", folder + "Unit1.pas"));

    // A folder file and a new one update the copies, without a report; a
    // backup and the project's own save are not reported at all.
    changed.clear();
    project->SaveToFile(project->FileName);
    // Apart from the save by more than the file clock's tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    writeFile(folder + "Other.pas", "changed");
    // Lies in a sub folder that is new as well, and is looked up below by its bare name.
    writeFile(folder + "sub/New.inc", "{new}");
    writeFile(folder + "Unit1.bak", "backup");
    // Waits for the copies themselves, since no report is expected that could be waited for.
    ASSERT_TRUE(pumpUntil([&] {
        std::string other, added;
        return project->GetFolderFileSource("other.pas", other) && other == "changed" &&
               project->GetFolderFileSource("new.inc", added);
    }, pump));
    pumpFor(pump, std::chrono::milliseconds(150));
    EXPECT_THAT(changed, IsEmpty());

    // The project file changed by someone else is reported; a removed folder file goes.
    std::string text = readFile(folder + "Demo.kproj");
    // The same text is written back, so the report follows from the write and not from a
    // difference in content.
    writeFile(folder + "Demo.kproj", text);
    fs::remove(folder + "Other.pas");
    // Waits for both effects, because the report and the removal need not come in the same pass of
    // the pump.
    ASSERT_TRUE(pumpUntil([&] { return !changed.empty() && !project->GetFolderFileSource("other.pas", source); }, pump));
    EXPECT_THAT(changed, ElementsAre(folder + "Demo.kproj"));
}

TEST_F(LiveProject, ReadingTheOlderFormatTargetsAndGenerators) {
    // The content is that of a current project; the extension alone makes it an older one. Loading
    // turns Old.kpp into Old.kproj and leaves the project modified, as nothing has been saved
    // under the new name.
    fs::copy_file(folder + "Demo.kproj", folder + "Old.kpp");
    TIDEProject legacy(folder + "Old.kpp");
    EXPECT_EQ(legacy.FileName, folder + "Old.kproj");
    EXPECT_TRUE(legacy.Modified());

    // Variants of a saved Node.js project with an HTML page name.
    TIDEProject draft;
    draft.SetName("P");
    draft.Target = ptNodeJS;
    draft.CreateProgramFile();
    // The two output names are the reverse of what Node.js uses, so loading has to correct both:
    // the first case below expects an empty page name and index.js.
    draft.Options.Output.HtmlFileName = "index.html";
    draft.Options.Output.JavaScriptFileName = "";
    draft.SaveToFile(tmp / "draft.kproj");
    std::string saved = readFile(tmp / "draft.kproj");
    // The variants replace exactly this text. Without the check, a find that fails would make
    // replace throw an exception that says little.
    ASSERT_THAT(saved, HasSubstr("<Target>Node.js</Target>"));
    auto variant = [&](const std::string& target, const std::string& attribute) {
        std::string text = saved;
        // 24 is the length of the target element: 8 for the opening tag, 7 for the name and 9 for
        // the closing tag.
        text.replace(text.find("<Target>Node.js</Target>"), 24, target);
        // The 8 characters of the tag's start are written back with the attribute behind them, so
        // the rest of the element stays as it was.
        if (!attribute.empty()) text.replace(text.find("<Project"), 8, "<Project " + attribute);
        return text;
    };
    // Each case pairs a file's text with the values expected after loading. A generator is derived
    // from the type attribute unless the file names its own, as Mine does over console, and the
    // target library ends up as ptNone.
    struct TCase {
        std::string Text;
        TProjectTarget Target;
        const char* Generator;
        const char* Html;
        const char* Js;
    } cases[] = {
        {saved, ptNodeJS, "", "", "index.js"},
        {variant("<Target>Browser</Target>", "type=\"TIDEProjectCanvas\""), ptBrowser, "Canvas Project", "index.html", ""},
        {variant("<Target>Node.js</Target>", "type=\"nodejs\""), ptNodeJS, "Node.js  Project", "", "index.js"},
        {variant("<Target>library</Target><Generator>Mine</Generator>", "type=\"console\""), ptNone, "Mine", "", "index.js"},
        {variant("<Target>espruino</Target>", ""), ptEspruino, "", "", "index.js"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Generator);
        writeFile(tmp / "p.kproj", c.Text);
        // Made anew for each case and gone before p.kproj is written again, so no project is open
        // on the file while it is replaced.
        TIDEProject project(tmp / "p.kproj");
        EXPECT_EQ(project.Target, c.Target);
        EXPECT_EQ(project.Generator, c.Generator);
        EXPECT_EQ(project.Options.Output.HtmlFileName, c.Html);
        EXPECT_EQ(project.Options.Output.JavaScriptFileName, c.Js);
        // Filling in names or a generator while loading does not count as a modification, unlike
        // the change of extension above.
        EXPECT_FALSE(project.Modified());
    }
}

TEST_F(LiveProject, ItemRulesOfTheTarget) {
    TIDEProject project;
    project.SetName("P");
    project.Target = ptNodeJS;
    auto page = std::make_unique<TOrvelProjectFile>(project, pftHtml);
    EXPECT_THAT(errorOf([&] { project.AddFile(std::move(page)); }), HasSubstr("You cannot add this file to the project"));
    auto main = std::make_unique<TOrvelProjectFile>(project, pftProject);
    project.AddFile(std::move(main));
    // A main program is already there, so the check refuses a second one before any item is made.
    EXPECT_THAT(errorOf([&] { project.CanAddFileType(pftProject); }), HasSubstr("You cannot add this file to the project"));
    EXPECT_EQ(project.GetExecuteTypes(), std::vector<TExecuteType>{etNodeJs});
    for (const char* name : {"JS1", "js2"}) {
        auto js = std::make_unique<TOrvelProjectFile>(project, pftJS);
        js->SetName(name);
        project.AddFile(std::move(js));
    }
    // Names are compared without case: js2 takes up JS2, so the next free name is JS3.
    EXPECT_EQ(project.GetNewName("JS"), "JS3");
    // A name of blanks alone counts as empty.
    EXPECT_THAT(errorOf([&] { project.GetNewName("  "); }), HasSubstr("GetNewNameOf() failed: default name was empty"));
    EXPECT_THAT(errorOf([&] { project.EndUpdate(); }), HasSubstr("EndUpdate without BeginUpdate"));
}

// The run type Execute takes: the project's own where its target can run that
// way, else the target's own (a Node.js project left with the browser's default).
TEST_F(LiveProject, TheRunTypeFollowsTheTarget) {
    // The project stores set, and taken is what it has to answer. A browser project keeps the
    // Chrome debugger and a custom browser but gives up etNodeJs for the internal one, while
    // etNone is kept for Node.js. A project without a target keeps its etNodeJs.
    struct Case {
        TProjectTarget target;
        TExecuteType set, taken;
    } cases[] = {
        {ptNodeJS, etInternalBrowser, etNodeJs},  {ptNodeJS, etNone, etNone},
        {ptEspruino, etCustomBrowser, etEspruino}, {ptBrowser, etNodeJs, etInternalBrowser},
        {ptBrowser, etChromeDebugger, etChromeDebugger}, {ptBrowser, etCustomBrowser, etCustomBrowser},
        {ptNone, etNodeJs, etNodeJs},
    };
    for (const Case& c : cases) {
        TIDEProject project;
        project.Target = c.target;
        project.Options.Execution.ExecuteType = c.set;
        EXPECT_EQ(project.GetEffectiveExecuteType(), c.taken) << int(c.target) << " " << int(c.set);
    }
}

TEST_F(LiveProject, TheCompilerTakesUnitsFromItemsFolderPagesAndRepositoryInThatOrder) {
    // The same unit name as the file in the project folder, with another greeting: finding
    // "folder" in the page proves that the folder comes before the repository.
    writeFile(data("RTL/Other.pas"), "unit Other; interface const Greeting = 'rtl'; implementation end.");
    writeFile(data("RTL/OnlyRtl.pas"), "unit OnlyRtl; interface const Where = 'rtl'; implementation end.");
    TSourceCodeRepository repository;
    // Both callbacks below hold this map by reference, so a page added later counts from the next
    // build on. It is declared before the project and the compiler and therefore outlives them.
    std::map<std::string, std::string> pages;
    // The project asks by the name of an item and the compiler, further down, by the name of a
    // unit. False means that no page is open, and the search goes on elsewhere.
    auto project = open({[&](const TOrvelProjectFile& item, std::string& text) {
                             auto it = pages.find(item.Name());
                             if (it == pages.end()) return false;
                             text = it->second;
                             return true;
                         },
                         {}, {}, {}, {}, {}, nullptr});
    TTemplates templates(data("Templates"), true);
    std::vector<std::string> log;
    TIDEProjectCompiler compiler(&templates, {[&](const std::string& unit, std::string& text) {
                                                  auto it = pages.find(unit);
                                                  if (it == pages.end()) return false;
                                                  text = it->second;
                                                  return true;
                                              },
                                              {}, {}, &repository});
    compiler.OnLog = [&](const std::string& line) { log.push_back(line); };
    compiler.SetProject(project.get());
    TOrvelProjectFile& main = *project->FindByType(pftProject);
    // Builds the given program and returns the page written for it. The log is cleared first so
    // that a failure prints this build alone. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    auto output = [&](const std::string& source) {
        project->SetSource(main, source);
        log.clear();
        EXPECT_TRUE(compiler.BuildProject(folder)) << ::testing::PrintToString(log);
        // Each build writes to the same path, which is why each check below looks for a different
        // word.
        return readFile(folder + "www/index.html");
    };
    EXPECT_THAT(output("uses Other; PrintLn(Greeting);"), HasSubstr("\"folder\""));
    EXPECT_THAT(output("uses OnlyRtl; PrintLn(Where);"), HasSubstr("\"rtl\""));
    // This unit has neither an item nor a file, so its text can come from the callback alone.
    pages["Paged"] = "unit Paged; interface const Where = 'page'; implementation end.";
    EXPECT_THAT(output("uses Paged; PrintLn(Where);"), HasSubstr("\"page\""));
    // The open page of an item wins over its stored text.
    pages["Unit1"] = "unit Unit1; interface const Greeting = 'editor'; implementation end.";
    EXPECT_THAT(output("uses Unit1; PrintLn(Greeting);"), HasSubstr("\"editor\""));
}

TEST_F(LiveProject, BuildScriptsRunInOrderAndTheirOutputReachesTheLog) {
    auto project = open();
    // The options are set on the open project and not saved; the compiler works on this same
    // object.
    project->Options.PreBuild.Enabled = true;
    project->Options.PreBuild.Script = "PrintLn('before the compile');";
    project->Options.PreLink.Enabled = true;
    project->Options.PreLink.Script = "PrintLn('before the link');";
    project->Options.PostBuild.Enabled = true;
    project->Options.PostBuild.Script = "PrintLn('after the link'); PrintLn('second line');";
    // Made without templates, callbacks or a repository: the program needs nothing beyond the item
    // Unit1.
    TIDEProjectCompiler compiler;
    std::vector<std::string> log;
    compiler.OnLog = [&](const std::string& line) { log.push_back(line); };
    compiler.SetProject(project.get());
    ASSERT_TRUE(compiler.BuildProject(folder)) << ::testing::PrintToString(log);
    std::vector<std::string> steps;
    // Keeps the script lines and the two milestones in their order, so other log lines do not
    // matter to the comparison.
    for (const std::string& line : log)
        if (line.find("script:") != std::string::npos || line.find("Compiling solution") != std::string::npos ||
            line.find("Linking successfull") != std::string::npos)
            steps.push_back(line);
    // Each PrintLn becomes a log line of its own, so the post-build script gives two. The linking
    // line is matched by its start because more text may follow.
    EXPECT_THAT(steps, ElementsAre("[INFO] pre-build script: before the compile", "[INFO] Compiling solution Demo ..",
                                   "[INFO] pre-link script: before the link", ::testing::StartsWith("[INFO] Linking successfull"),
                                   "[INFO] post-build script: after the link", "[INFO] post-build script: second line"));

    // A page template for another target is refused.
    project->Target = ptNodeJS;
    log.clear();
    // The compiler still holds the project, so the new target counts without another SetProject.
    // The refusal comes back as false, with its reason in the log.
    EXPECT_FALSE(compiler.BuildProject(folder));
    EXPECT_THAT(::testing::PrintToString(log), HasSubstr("The target for this project must be the browser!"));
}
