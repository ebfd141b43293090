// The data that ships with the environment: installed into the data folder
// without replacing the user's edits, the run-time library compiled unit by
// unit, the default package's components in the package program, and the
// generators' projects built and run (in headless Chromium and in Node.js).
// A process of its own: the package program here is the shipped one.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "Orvel.API.ProjectGenerator.h"
#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.Common.ShippedData.h"
#include "Orvel.IDE.Generators.h"
#include "OrvelTestSupport.h"
#include "zodComp.h"
#include "zodJSLibModule.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orveltest;
using ::testing::HasSubstr;

namespace {

// Names a file in the source tree; data() names the copy installed for the test. Comparing the two
// shows what the installer did.
std::string shipped(const std::string& name) { return std::string(ORVEL_SHIPPED_DIR) + "/" + name; }

// The shipped package compiled into GlobalPackages once, its units read from
// the source tree's run-time library.
void useShippedPackages() {
    // The static's initialiser runs once per process, so later tests reuse the compiled packages.
    // They come from shipped() rather than data(), so a test that spoils its data folder does not
    // change them for the tests after it.
    static const bool done = [] {
        TOrvelPackages& packages = GlobalPackages();
        // Set before Compile, so that units the packages use can be fetched as source text.
        packages.OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source, const std::string&) {
            TryLoadTextFile(shipped("RTL/" + unit + ".pas"), source);
        };
        packages.LoadFromFolder(shipped("Packages"));
        packages.Compile();
        return true;
    }();
    (void)done;
}

// Gives each test freshly installed data, one project and its folder. A test calls generate, may
// then change the project in memory, and calls build, which saves it and runs orvelbuild on the
// file.
class Shipped : public AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // Zero would mean that nothing was installed. A fatal failure in SetUp keeps the test body
        // from running against an empty data folder.
        ASSERT_GT(InstallShippedData(), 0);
    }

    // A new project made by the named generator of the repository folder.
    void generate(const std::string& generatorFile, const std::string& name) {
        // The packages have to be compiled before the generator's script runs, because a generated
        // form needs their component classes in this process.
        useShippedPackages();
        TProjectGenerator generator;
        // Read from the data folder, so the installed copy of the generator is what gets tested.
        generator.LoadFromFile(data("Repository/" + generatorFile));
        project.SetName(name);
        // Assigned before the script runs, so the script starts from the generator's own options.
        project.Options.Assign(generator.Options);
        TGeneratorProject target(project);
        TProjectGeneratorAPI api;
        std::string shown;
        api.OnShowErrors = [&](const std::string& text) { shown += text; };
        // ASSERT macros need a function returning void, so generate hands its results over in
        // project and folder. The script's collected error texts become the failure message.
        ASSERT_TRUE(api.Execute(generator.Code, target)) << shown;
        EXPECT_EQ(target.Target, generator.Target);
        // Keeps the trailing slash, so tests can append "www/index.html" or "bin/main.js"
        // directly.
        folder = tmp / (name + "/");
        fs::create_directories(folder);
        project.FileName = folder + name + ".kproj";
    }
    // Changes made in memory reach the build through this save alone. orvelbuild is a process of
    // its own: it loads its packages itself and shares nothing with GlobalPackages here.
    TRun build() {
        project.SaveToFile(project.FileName);
        return run(shellQuoted(ORVELBUILD) + " " + shellQuoted(project.FileName));
    }

    TOrvelProject project;
    std::string folder;
};

} // namespace

// ---------------------------------------------------------------------------
// Installing

TEST_F(Shipped, InstallKeepsTheUsersFilesAndUpdatesUntouchedOnes) {
    // One file for each case: an edited file is kept, a removed one comes back, and one still as
    // an older install wrote it is updated.
    std::string edited = data("RTL/OrvelCL.System.pas");
    std::string removed = data("Packages/Glyphs/TOvButton.png");
    std::string untouched = data("Repository/NodeProgram.kpg");
    ASSERT_TRUE(fs::exists(edited) && fs::exists(removed) && fs::exists(untouched));
    EXPECT_EQ(readFile(edited), readFile(shipped("RTL/OrvelCL.System.pas")));

    // The content no longer matches the hash in the record, which marks the file as the user's.
    writeFile(edited, "unit OrvelCL.System; // mine\n");
    fs::remove(removed);
    // As an older install left it: the record names what it wrote then.
    writeFile(untouched, "older generator");
    std::string record = readFile(data(cShippedRecordName));
    // A record line is a hash, a space and the path. The leading space and the newline make the
    // search match the whole path, and line ends up on the space just behind the hash.
    std::size_t line = record.find(" Repository/NodeProgram.kpg\n");
    ASSERT_NE(line, std::string::npos);
    // FNV-1a of "older generator", as the installer records it.
    uint64_t h = 14695981039346656037ull;
    // FNV-1a takes the xor first and the multiplication second; the unsigned 64-bit product wraps
    // around by design. The bytes are unsigned so that values above 127 would not be
    // sign-extended.
    for (unsigned char c : std::string("older generator")) h = (h ^ c) * 1099511628211ull;
    // Sixteen hexadecimal digits and the terminating null.
    char hash[17];
    // Padded with zeros to a fixed width: a hash of 0x1f becomes 000000000000001f. A shorter text
    // would break the 16-character layout of the record.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(h));
    // The hash fills the 16 characters before the space. Now record and file agree with each other
    // but differ from the shipped file, which is how an outdated, unedited file looks.
    record.replace(line - 16, 16, hash);
    writeFile(data(cShippedRecordName), record);
    // A file of the user's that a later version ships too.
    writeFile(data("RTL/System.Types.pas.new"), "x");

    // Two files are written: the removed one and the outdated one. The edited file does not count.
    EXPECT_EQ(InstallShippedData(), 2);
    EXPECT_EQ(readFile(edited), "unit OrvelCL.System; // mine\n");
    EXPECT_EQ(readFile(removed), readFile(shipped("Packages/Glyphs/TOvButton.png")));
    EXPECT_EQ(readFile(untouched), readFile(shipped("Repository/NodeProgram.kpg")));
    // The first run brought the record up to date, so a second run finds nothing to do and still
    // leaves the edit alone.
    EXPECT_EQ(InstallShippedData(), 0);
    EXPECT_EQ(readFile(edited), "unit OrvelCL.System; // mine\n");
}

// ---------------------------------------------------------------------------
// The run-time library

TEST_F(Shipped, EveryRuntimeUnitCompilesWithoutAMessage) {
    std::vector<std::string> units;
    for (const TShippedFile& f : ShippedFiles()) {
        std::string path = f.Path;
        // Cuts the four characters of "RTL/" and the four of ".pas": "RTL/OrvelCL.System.pas" has
        // 22 characters, and the 14 from position 4 give "OrvelCL.System".
        if (path.starts_with("RTL/") && path.ends_with(".pas")) units.push_back(path.substr(4, path.size() - 8));
    }
    // Without a lower bound, an empty list would let the loop below pass with nothing compiled.
    ASSERT_GE(units.size(), 12u);
    for (const std::string& unit : units) {
        // A new host for each unit, so that a unit compiled earlier cannot hide a missing one.
        zod::TDadadaVizAvador host;
        zod::TzodJSLibModule js;
        js.SetScript(&host);
        // Each unit names every unit it needs.
        host.Config().CompilerOptions |= zod::CompilerOptionBit(zod::coExplicitUnitUses);
        // Hands over the installed source through the parameter and returns an empty reference, as
        // there is no ready-made unit to give.
        host.Config().OnNeedUnit = [this](const zod::UnicodeString& name, zod::UnicodeString& source) {
            std::string text;
            if (TryLoadTextFile(data("RTL/" + name.toUtf8() + ".pas"), text)) source = zod::UnicodeString(text);
            return zod::RefPtr<zod::IzodUnit>();
        };
        // A program that is nothing but a uses clause, enough to have the unit compiled.
        zod::RefPtr<zod::IzodProgram> prog = host.Compile(zod::UnicodeString("uses " + unit + ";"));
        EXPECT_EQ(prog->Msgs().Count(), 0) << unit << ":\n" << prog->Msgs().AllMessagesText().toUtf8();
        // The program is released before the module is detached, and both happen while the host
        // still exists.
        prog = nullptr;
        js.SetScript(nullptr);
    }
}

// ---------------------------------------------------------------------------
// The default package

TEST_F(Shipped, PackageComponentsHaveTheirPublishedProperties) {
    useShippedPackages();
    std::set<std::string> palette;
    for (auto& package : GlobalPackages().Items)
        for (auto& component : package->Components) {
            // Name and category together, so a component that moves to another palette category
            // fails the comparison too.
            palette.insert(component->Name + " " + component->Category);
            EXPECT_TRUE(fs::exists(TGlobalFiles::GetGlyphsFolder() + "/" + component->Glyph.External())) << component->Name;
        }
    // Compared for equality: a component added to or dropped from the shipped packages needs a
    // change here. The set makes their order irrelevant.
    EXPECT_EQ(palette, (std::set<std::string>{"TOvButton Standard", "TOvLabel Standard", "TOvPanel Standard",
                                               "TOvEditBox Standard", "TOvCheckBox Standard", "TOvImage Graphics",
                                               "TOvPaintBox Graphics", "TOvToolBar Tool Bars",
                                               "TOvToolButton Tool Bars", "TOvTimer System"}));

    struct Case {
        const char* cls;
        std::vector<const char*> properties, events;
    } cases[] = {
        {"TOvForm", {"Name", "Left", "Width", "Visible", "Color", "FontName", "Caption"}, {"OnClick", "OnCreate", "OnShow"}},
        {"TOvButton", {"Caption", "Top", "Height", "Enabled", "Opacity", "FontSize", "BorderRadius"}, {"OnClick"}},
        {"TOvLabel", {"Caption", "WordWrap", "FontColor", "FontStyle"}, {"OnClick", "OnDblClick"}},
        {"TOvPanel", {"BorderWidth", "BorderColor", "StyleClass"}, {"OnMouseEnter"}},
        {"TOvEditBox", {"Text", "Placeholder", "ReadOnly", "Password"}, {"OnChange"}},
        {"TOvCheckBox", {"Caption", "Checked"}, {"OnChange"}},
        {"TOvImage", {"Url", "AltText", "Stretch"}, {"OnClick"}},
        {"TOvPaintBox", {"Width", "Hint"}, {"OnPaint"}},
        {"TOvToolBar", {"ButtonSpacing"}, {"OnClick"}},
        {"TOvToolButton", {"Caption", "Down", "ImageUrl"}, {"OnClick"}},
        {"TOvTimer", {"Name", "Tag", "Interval", "Enabled"}, {"OnTimer"}},
    };
    TOrvelForm form;
    for (const Case& c : cases) {
        // TOvForm is created in the same way as the others, although it is not on the palette
        // checked above.
        std::unique_ptr<TOrvelComponent> component = form.CreateComponent(c.cls);
        for (const char* p : c.properties) EXPECT_TRUE(component->HasProperty(p)) << c.cls << "." << p;
        for (const char* e : c.events) EXPECT_TRUE(component->HasEvent(e)) << c.cls << "." << e;
    }
    // The designer's defaults are the controls' own.
    std::unique_ptr<TOrvelComponent> button = form.CreateComponent("TOvButton");
    EXPECT_EQ(button->GetPropertyAsInteger("Opacity"), 255);
    EXPECT_EQ(button->GetPropertyAsInteger("BorderRadius"), 5);
    EXPECT_EQ(button->GetPropertyAsString("Visible"), "True");
}

// ---------------------------------------------------------------------------
// Generated projects, built and run

TEST_F(Shipped, VisualApplicationButtonSetsTheLabelInChromium) {
    // Skips before anything is generated when the shell finds no such command.
    if (run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    generate("VisualApplication.kpg", "Clicker");
    TOrvelProjectFile* item = project.Files.FindByType(pftForm);
    ASSERT_TRUE(item && item->Form());
    TOrvelForm& form = *item->Form();
    TOrvelComponent& button = form.Root().AddChild(form.CreateComponent("TOvButton"));
    button.SetName("Button1");
    button.SetBounds(20, 20, 120, 32);
    button.SetPropertyAsString("Caption", "Press me");
    // The event stores just the method's name; the method itself is written into the source below.
    button.SetEventAsString("OnClick", "Button1Click");
    TOrvelComponent& label = form.Root().AddChild(form.CreateComponent("TOvLabel"));
    label.SetName("Label1");
    label.SetBounds(20, 70, 200, 24);
    label.SetPropertyAsString("Caption", "Waiting");
    std::string source = item->Source();
    std::size_t protectedAt = source.find("  protected");
    std::size_t initializationAt = source.find("initialization");
    ASSERT_TRUE(protectedAt != std::string::npos && initializationAt != std::string::npos) << source;
    // The later position is filled first. With "protected" at 100 and "initialization" at 400,
    // inserting at 400 leaves 100 valid, while the other order would shift the 400.
    source.insert(initializationAt, "procedure TForm1.Button1Click(Sender: TObject);\r\nbegin\r\n"
                                    "  Label1.Caption := 'Clicked: ' + Button1.Caption;\r\nend;\r\n\r\n");
    source.insert(protectedAt, "    procedure Button1Click(Sender: TObject);\r\n");
    // source is a copy, so the edited text has to be put back into the item before build saves the
    // project.
    item->SetSource(source);

    TRun b = build();
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    std::string page = folder + "www/index.html";
    ASSERT_TRUE(fs::exists(page)) << b.Output;
    // timeout ends a hanging browser with a non-zero exit code, which fails the assertion below
    // instead of blocking the test run.
    TRun r = run("timeout 120 " + shellQuoted(ORVEL_TEST_PYTHON) + " " + shellQuoted(ORVEL_TEST_SCRIPTS "/click_page.py") + " chromium " +
                 shellQuoted(tmp / "chromium") + " " + shellQuoted("file://" + page) + " Button1 Label1");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_THAT(r.Output, HasSubstr("before: Waiting\n"));
    // The text joins the handler's literal with the button's caption, so it appears only if the
    // click reached Button1Click.
    EXPECT_THAT(r.Output, HasSubstr("after: Clicked: Press me\n"));
}

// Without the package that declares the form class the form item cannot be
// read: the build refuses the project instead of building it without it.
TEST_F(Shipped, OrvelbuildRefusesAProjectWhoseItemsDoNotLoad) {
    generate("VisualApplication.kpg", "NoForms");
    // Overwritten rather than deleted: orvelbuild installs the shipped data first and would
    // restore a missing file, but keeps one whose content differs from the record. The form was
    // generated before this, with the packages already compiled in this process.
    writeFile(data("Packages/OrvelStandard.kpk"), "not a package");
    TRun b = build();
    // Exit code 2 stands for a project that cannot be read whole; a failed build would give 1.
    EXPECT_EQ(b.ExitCode, 2) << b.Output;
    EXPECT_THAT(b.Output, HasSubstr("orvelbuild: item not loaded: Form1"));
    EXPECT_FALSE(fs::exists(folder + "www/index.html"));
}

TEST_F(Shipped, NodeProgramBuildsAndRuns) {
    if (run("command -v node").ExitCode != 0) GTEST_SKIP() << "node is not installed";
    generate("NodeProgram.kpg", "Hello");
    TRun b = build();
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    // The quoted argument contains a space and has to arrive as one, hence "Argument 2: two
    // words".
    TRun r = run("timeout 60 node " + shellQuoted(folder + "bin/main.js") + " one 'two words'");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "Hello from Node.js!\nArgument 1: one\nArgument 2: two words\n");
}

// No board here: the program runs on Node.js with the few board functions
// it calls standing in.
TEST_F(Shipped, EspruinoProgramPrintsAndBlinks) {
    if (run("command -v node").ExitCode != 0) GTEST_SKIP() << "node is not installed";
    generate("EspruinoProgram.kpg", "Blinky");
    TRun b = build();
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    std::string board = folder + "board.js";
    writeFile(board, "global.LED1 = {name: 'LED1'}; var writes = 0;\n"
                     "global.digitalWrite = function (pin, on) { console.log(pin.name + (on ? ' on' : ' off'));\n"
                     "  if (++writes == 3) process.exit(0); };\n"
                     "require(process.argv[2]);\n");
    TRun r = run("timeout 60 node " + shellQuoted(board) + " " + shellQuoted(folder + "bin/main.js"));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "Blinking LED1\nLED1 on\nLED1 off\nLED1 on\n");
}

TEST_F(Shipped, ConsoleApplicationWritesToThePage) {
    if (run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    generate("ConsoleApplication.kpg", "Lines");
    TRun b = build();
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    // --dump-dom prints the document after the page's script has run, so output written at start
    // needs no click script.
    TRun r = run("timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                 shellQuoted(tmp / "chromium") + " --dump-dom " + shellQuoted("file://" + folder + "www/index.html"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_THAT(r.Output, HasSubstr("<pre>Hello, World!\n</pre>"));
}
