// Generator scripts build a new project's items through "OrvelApi.NewProject".
#include <filesystem>

#include "Orvel.API.ProjectGenerator.h"
#include "Orvel.Common.GlobalFiles.h"
#include "OrvelPackagesSupport.h"

using namespace orvel;
using namespace orveltest;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh project that its scripts fill through api.Execute. Members are built in
// declaration order and destroyed in reverse, so project must stay above generated and classes
// above api, which is handed its address.
class GeneratorAPITest : public AppFoldersTest {
protected:
    // The base SetUp runs first; the packages are then compiled, once per process, so that form
    // items find their controls.
    void SetUp() override {
        AppFoldersTest::SetUp();
        useTestPackages();
        project.SetName("NewApp");
        api.OnShowErrors = [this](const std::string& text) { shown += text; };
    }
    bool Run(const std::string& script) { return api.Execute("uses OrvelApi.NewProject;\n" + script, generated); }
    // Renders the items in file order for a single comparison: a main form named Form1 with order
    // 1 gives "Form1(Form1 main 1) ", and an item with a file name adds it in brackets, as in
    // "Unit1[Unit1.pas] ".
    std::string Items() const {
        std::string r;
        for (int i = 0; i < project.Files.Count(); ++i) {
            TOrvelProjectFile* f = project.Files[i];
            r += f->Name();
            if (TOrvelForm* form = f->Form())
                r += "(" + form->Root().GetName() + (form->AutoCreate.IsMainForm ? " main" : "") + " " +
                     std::to_string(form->AutoCreate.Order) + ")";
            if (!f->FileName().empty()) r += "[" + f->FileName() + "]";
            r += " ";
        }
        return r;
    }

    TOrvelProject project;
    TGeneratorProject generated{project};
    zod::TzodClassesLib classes;
    TProjectGeneratorAPI api{&classes};
    std::string shown;
};

} // namespace

TEST_F(GeneratorAPITest, ScriptBuildsTheItems) {
    zod::TDadadaVizAvador buildEvents;
    // A second host is set on the shared library so that the last check can see Execute put back
    // the script it found there.
    classes.SetScript(&buildEvents);
    ASSERT_TRUE(Run(R"(
var p := TOrvelProject.Create('App', 'program App;');
p.AddFormFile;
var f := p.AddFormFile('Second');
var u := p.AddUnitFile;
u.Generate;
var js := p.AddJavaScriptFile;
js.Name := 'Helpers';
var res := p.AddResourceFile;
PrintLn(p.Name + ' ' + f.Name + ' ' + js.Name + ' ' + res.Name);
p.AddCssFile('', 'body {}').Notes := 'theme';
p.AddTemplateFile;
)")) << shown;
    // Names left out or empty are filled in by kind (Form1, Unit1, Res1, Theme1, Template). The
    // first form becomes the main one, and the creation order counts 1, 2 over the forms.
    EXPECT_EQ(Items(), "App Form1(Form1 main 1) Second(Second 2) Unit1 Helpers Res1 Theme1 Template ");
    EXPECT_EQ(project.Files[0]->Source(), "program App;");
    EXPECT_NE(project.Files.FindByName("Unit1")->Source().find("unit Unit1;"), std::string::npos);
    EXPECT_EQ(project.Files.FindByName("Theme1")->Notes(), "theme");
    // The shared library went back to the build-event host.
    EXPECT_EQ(classes.Script(), &buildEvents);
}

TEST_F(GeneratorAPITest, ExternalItemsAndTargets) {
    generated.ExternalItems = true;
    ASSERT_TRUE(Run("var p := TOrvelProject.Create; p.AddCssFile; p.AddTemplateFile; p.AddUnitFile;")) << shown;
    // With ExternalItems set, each item here also gets a file name whose extension follows from
    // its kind.
    EXPECT_EQ(Items(), "NewApp[NewApp.kpr] Theme1[Theme1.css] Template[Template.html] Unit1[Unit1.pas] ");

    // Both runs fill the same project, so the items of the first have to go before the second.
    project.Files.Clear();
    generated.ExternalItems = false;
    EXPECT_FALSE(Run("var p := TOrvelProject.Create; p.Target := ptNodeJS; p.AddUnitFile; p.AddTemplateFile;"));
    EXPECT_NE(shown.find("You cannot add this file to the project"), std::string::npos) << shown;
    // The target the script chose stays set although the run failed.
    EXPECT_EQ(generated.Target, ptNodeJS);
}

TEST_F(GeneratorAPITest, FailuresFailTheGeneration) {
    struct Case {
        const char* script;
        const char* message;
        bool endless = false;
    } cases[] = {
        {"var p := TOrvelProject.Create; raise Exception.Create('generator broke');", "generator broke"},
        {"while True do ;", "Warning: ", true},
        {"var p := TOrvelProject.Create; while p.Notes <> 'never' do p.Notes := 'x';", "ran longer than 300 ms", true},
        {"var p := TOrvelProject.Create; p.LoadFromFile('../outside.kproj');", "outside the repository folder"},
        {"var p := TOrvelProject.Create; p.LoadFromFile('missing.kproj');", "not found"},
        {"var i := new TOrvelProjectItemUnit; PrintLn(i.Name);", "Assertion failed"},
    };
    for (const Case& c : cases) {
        // Only the endless scripts get the short limit: a loaded machine must not time out the others.
        api.TimeoutMilliseconds = c.endless ? 300 : 60000;
        // The callback appends, and LastErrors is compared with the whole of shown, so text from
        // the previous case must go first.
        shown.clear();
        project.Files.Clear();
        EXPECT_FALSE(Run(c.script)) << c.script;
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.script << "\n" << shown;
        EXPECT_EQ(api.LastErrors(), shown);
    }
}

TEST_F(GeneratorAPITest, LoadFromFileUsesTheRepositoryFolder) {
    TOrvelProject templ;
    templ.SetName("Templ");
    auto item = std::make_unique<TOrvelProjectFile>(templ, pftUnit);
    item->SetName("FromTemplate");
    templ.Files.Add(std::move(item));
    fs::create_directories(TGlobalFiles::GetRepositoryFolder() + "/templates");
    templ.SaveToFile(TGlobalFiles::GetRepositoryFolder() + "/templates/t.kproj");

    std::string errors;
    // A missing source file is reported through OnError and does not stop the script: Run still
    // returns true and the LoadFromFile after it takes effect.
    api.OnError = [&](zod::TObject*, const std::string& text) { errors += text; };
    ASSERT_TRUE(Run("var p := TOrvelProject.Create; p.LoadSourceFromFile('nowhere.pas'); p.LoadFromFile('templates/t.kproj');"))
        << shown;
    EXPECT_EQ(errors, "File not found (nowhere.pas)");
    EXPECT_NE(Items().find("FromTemplate"), std::string::npos) << Items();
    // The items of the template come in, but its path must not become the project's own file name.
    EXPECT_TRUE(project.FileName.empty());
}
