/*
 * Checks how generator documents are found, read, saved and looked up, and the exact source text
 * produced for new programs, units and forms. The repository tests write small XML documents into
 * a temporary data folder, load them from there and compare the resulting generators or error
 * texts. The source tests need no documents: they build a source generator for a target and
 * compare its whole output, CR LF line ends included. Any change to a produced text or message
 * therefore has to be repeated here character by character.
 */
#include <gtest/gtest.h>

#include "Orvel.IDE.Generators.h"
#include "Orvel.Project.h"
#include "OrvelPackagesSupport.h"

using namespace orvel;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

// The attributes argument replaces the default instead of adding to it, so a caller that wants
// Designer must repeat the version.
std::string generatorXml(const std::string& inside, const std::string& attributes = "version=\"2\"") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Generator " + attributes + ">" + inside +
           "</Generator></ORVEL>";
}

// The smallest Code section a generator loads with, for tests that care about something else.
const std::string cScript = "<Code><MediaType>text/pascal</MediaType><Text><![CDATA[Project.AddUnit('Unit1');]]></Text></Code>";

// The option sections a document must hold besides Compiler and Linker.
const std::string cSections = "<Codegen/><ConditionalDefines/><Import/><Execute/>";

class Generators : public orveltest::AppFoldersTest {
protected:
    // Paths lie in the folder that LoadFromFolder reads when it is called without an argument.
    std::string repository(const std::string& name) const { return data("Repository/" + name); }
};

} // namespace

TEST_F(Generators, OneBadFileDoesNotStopTheOthers) {
    writeFile(repository("Visual.kpg"), generatorXml("<Name>Visual</Name>" + cScript, "version=\"2\" Designer=\"1\""));
    // The script is named relative to the generator's own folder, so node.pas is found in Servers
    // beside Node.kpg.
    writeFile(repository("Servers/Node.kpg"),
              generatorXml("<Name>Node</Name><Target>Node.js</Target><Code><File>node.pas</File></Code>"));
    writeFile(repository("Servers/node.pas"), "PrintLn('node');");
    // This document has no script and would be reported like NoCode.kpg if it were read. It shows
    // up neither in Items nor in LoadErrors, so the .git folder is passed over entirely.
    writeFile(repository(".git/Hidden.kpg"), generatorXml("<Name>Hidden</Name>"));
    writeFile(repository("Broken.kpg"), generatorXml("<Name>Broken</Name><Code><MediaType>text/js</MediaType></Code>"));
    writeFile(repository("Empty.kpg"), generatorXml("<Name>Empty</Name><Code><Text></Text></Code>"));
    writeFile(repository("Garbage.kpg"), "this is no generator");
    // There is no script here either, yet the expected error is about the version: that check
    // comes before the one for the script.
    writeFile(repository("Newer.kpg"), generatorXml("<Name>Newer</Name>", "version=\"3\""));
    writeFile(repository("Missing.kpg"), generatorXml("<Name>Missing</Name><Code><File>gone.pas</File></Code>"));
    // The same name in another case is no error. Both generators are kept, and the lookup has to
    // choose between them.
    writeFile(repository("Visual2.kpg"), generatorXml("<Name>VISUAL</Name>" + cScript));
    // Without a script a generator would make a project without a program.
    writeFile(repository("NoCode.kpg"), generatorXml("<Name>NoCode</Name>"));
    std::string cut = generatorXml("<Name>Cut</Name>" + cScript);
    // Keeps 10 characters from the start of the Code tag, so the document ends in the middle of a
    // tag, at "<Code><Med".
    writeFile(repository("Cut.kpg"), cut.substr(0, cut.find("<Code>") + 10));
    writeFile(repository("Outside.kpg"), generatorXml("<Name>Outside</Name><Code><File>../../outside.pas</File></Code>"));
    // The script exists, so the error for Outside.kpg comes from where the file lies and not from
    // a failed open.
    writeFile(tmp / "outside.pas", "PrintLn('outside');");

    TProjectGeneratorRepository generators;
    generators.LoadFromFolder();
    std::string names;
    for (auto& g : generators.Items) names += g->Name + " ";
    // Servers sorts before Visual.kpg, and Visual.kpg before Visual2.kpg because "." comes before
    // "2".
    EXPECT_EQ(names, "Node Visual VISUAL "); // file names in order, folders among them
    // The errors come in file name order, each starting with the path of its document. Entries
    // that end in ": " leave out the detail that follows, which is why only the beginnings are
    // compared below.
    std::vector<std::string> expected = {
        repository("Broken.kpg") + ": Media type mismatch (text/pascal expected)",
        repository("Cut.kpg") + ": The generator " + repository("Cut.kpg") + " cannot be read: ",
        repository("Empty.kpg") + ": No script provided",
        repository("Garbage.kpg") + ": The generator " + repository("Garbage.kpg") + " cannot be read: ",
        repository("Missing.kpg") + ": ",
        repository("Newer.kpg") + ": This generator is too new for this version of the Orvel",
        repository("NoCode.kpg") + ": No script provided",
        repository("Outside.kpg") + ": The script file ../../outside.pas lies outside the repository folder",
    };
    // This must be an ASSERT, because the loop indexes LoadErrors by the size of expected.
    ASSERT_EQ(generators.LoadErrors.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(generators.LoadErrors[i].substr(0, expected[i].size()), expected[i]) << generators.LoadErrors[i];

    // The lookup ignores case, so "visual" fits both Visual and VISUAL.
    EXPECT_EQ(generators.FindByName("visual"), generators.Items[1].get()); // the first loaded
    EXPECT_EQ(generators.FindByName("None"), nullptr);
    TProjectGenerator& node = *generators.FindByName("node");
    EXPECT_EQ(node.Code, "PrintLn('node');");
    EXPECT_EQ(node.CodeFileName, "node.pas");
    EXPECT_EQ(node.Target, ptNodeJS);
    EXPECT_FALSE(node.Designer);
    EXPECT_TRUE(generators.Items[1]->Designer);

    // A folder that does not exist loads nothing.
    TProjectGeneratorRepository none;
    // A folder passed in takes the place of the default one.
    none.LoadFromFolder(data("NoSuchFolder"));
    EXPECT_TRUE(none.Items.empty());
    EXPECT_TRUE(none.LoadErrors.empty());
    EXPECT_EQ(errorOf([] { TProjectGenerator g; g.LoadFromFile("/nonexistent/A.kpg"); }),
              "EIDEError: Failed to load project repository inifile, file not found:\r/nonexistent/A.kpg");
}

// Covers the target names, the defaults of a short document, and a full document that is loaded,
// changed, saved and loaded again. The last part moves the script out of the document into a file
// of its own.
TEST_F(Generators, SaveAndLoadBackEqual) {
    // Holds the text read, the target it gives and the text written back. Names are read without
    // regard to case and saved in one fixed form, so "chrome" comes back as "Browser", and
    // "webworker" and "Library" both come back as "None".
    struct Target {
        const char* text;
        TProjectTarget target;
        const char* written;
    } targets[] = {
        {"webworker", ptNone, "None"},   {"Library", ptNone, "None"},    {"NONE", ptNone, "None"},
        {"Browser", ptBrowser, "Browser"}, {"chrome", ptBrowser, "Browser"}, {"NODE.JS", ptNodeJS, "Node.js"},
        {"espruino", ptEspruino, "Espruino"},
    };
    for (const Target& t : targets) {
        TProjectGenerator g;
        // A bare Generator element without the ORVEL root and without a version is accepted too.
        g.LoadFromString(std::string("<Generator><Name>G</Name><Target>") + t.text + "</Target>" + cScript +
                         "</Generator>");
        EXPECT_EQ(g.Target, t.target) << t.text;
        EXPECT_NE(g.SaveToString().find(std::string("<Target>") + t.written + "</Target>"), std::string::npos);
    }
    TProjectGenerator plain;
    plain.LoadFromString("<Generator><Name>G</Name>" + cScript + "</Generator>");
    // A missing Target element means the browser, whereas "None" has to be written out.
    EXPECT_EQ(plain.Target, ptBrowser);
    // The Designer attribute is written only when it is set.
    EXPECT_EQ(plain.SaveToString().find("Designer"), std::string::npos);

    // The two option sets differ on purpose, so that mixing them up would show: Default switches
    // Assertions off, Options leaves Compiler empty. The script holds "]]>", which would end a
    // CDATA section, so it is split over two: "a ]]" and "> b" join to "a ]]> b".
    writeFile(repository("Full.kpg"),
              generatorXml("<Name>Full</Name><Category>Visual</Category><Description>A visual application</Description>"
                           "<Vendor>Trelvik</Vendor><Created>2020-02-03T04:05:06.007</Created>"
                           "<Version><Major>1</Major><Minor>2</Minor><Revision>3</Revision></Version>"
                           "<Default><Options><Compiler><Assertions>0</Assertions></Compiler>" + cSections +
                           "<Linker/></Options></Default>"
                           "<Options><Compiler/>" + cSections + "<Linker><Theme>Dark.css</Theme></Linker></Options>"
                           "<Code><MediaType>text/pascal</MediaType><Text><![CDATA[a ]]]]><![CDATA[> b]]></Text></Code>",
                           "version=\"2\" Designer=\"1\""));
    TProjectGenerator g;
    g.LoadFromFile(repository("Full.kpg"));
    EXPECT_EQ(g.FileName, repository("Full.kpg"));
    EXPECT_EQ(g.Category, "Visual");
    EXPECT_EQ(g.Version.GetAsText(), "1.2.3");
    EXPECT_FALSE(g.DefaultOptions.Compiler.Assertions);
    // The empty Compiler element leaves the default, true, and the 0 in the Default section does
    // not reach this set.
    EXPECT_TRUE(g.Options.Compiler.Assertions);
    EXPECT_EQ(g.Options.Linker.Theme, "Dark.css");
    EXPECT_EQ(g.Code, "a ]]> b");
    // The fraction .007 in the document is 7 milliseconds, the last argument of EncodeTime.
    EXPECT_EQ(g.Created, zod::EncodeDate(2020, 2, 3) + zod::EncodeTime(4, 5, 6, 7));
    g.Options.Linker.Theme = "Light.css";
    // Save takes no path: it writes to the FileName that LoadFromFile has set.
    g.Save();
    TProjectGenerator back;
    back.LoadFromFile(repository("Full.kpg"));
    // Comparing the saved texts also covers the fields that have no check of their own here, such
    // as the vendor and the description.
    EXPECT_EQ(back.SaveToString(), g.SaveToString());
    EXPECT_EQ(back.Options.Linker.Theme, "Light.css");
    EXPECT_EQ(back.Code, "a ]]> b");

    // A script kept in its own file is written there, and only its name into the generator.
    back.CodeFileName = "Full.pas";
    // The bare name Full.pas is resolved against the folder of the generator, so the script lands
    // beside Full.kpg.
    back.Code = "PrintLn('saved');";
    back.Save();
    EXPECT_EQ(readFile(repository("Full.pas")), "PrintLn('saved');");
    std::string saved = readFile(repository("Full.kpg"));
    EXPECT_NE(saved.find("<File>Full.pas</File>"), std::string::npos);
    // The word occurs only in the script, so its absence proves that the code was not stored a
    // second time in the document.
    EXPECT_EQ(saved.find("saved"), std::string::npos);
    EXPECT_EQ(saved.find("<Text>"), std::string::npos);
}

TEST_F(Generators, NewProgramTexts) {
    // Must come before the form item is made, since only forms made after it find the test
    // controls.
    orveltest::useTestPackages();
    TOrvelProject project;
    // The item Shop of type pftProject is there to be left out: the expected uses clause names
    // Unit1 and Form1 only.
    for (auto [name, type] : {std::pair{"Unit1", pftUnit}, {"Form1", pftForm}, {"Shop", pftProject}}) {
        auto item = std::make_unique<TOrvelProjectFile>(project, type);
        item->SetName(name);
        project.Files.Add(std::move(item));
    }
    TOrvelProject empty;
    // Without items, both the uses clause and the OrvelCL.System block drop out. The target
    // decides the main object: TApplication for the browser, TThread for none, TServer for Node.js
    // and nothing for Espruino. The IFDEF parts are written whatever the options say, as they are
    // settled when the program is compiled, through the defines that the conditional options list.
    struct Case {
        TOrvelProject* project;
        TProjectTarget target;
        const char* text;
    } cases[] = {
        {&project, ptBrowser,
         "uses Unit1, Form1;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n{$ENDIF}\r\n\r\n"
         "{$IFDEF ORVEL_INTERNAL_AUTO_REFRESH}\r\nuses OrvelCL.AutoRefresh;\r\nTOvAutoRefresh.Create.Start;\r\n"
         "{$ENDIF}\r\n\r\nvar Application: TApplication;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\ntry\r\n"
         "{$ENDIF}\r\n\r\n  Application := TApplication.Create;\r\n  Application.RunApp;\r\n\r\n"
         "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nexcept\r\n  on e: Exception do\r\n"
         "    ShowMessage(e.Message);\r\nend;\r\n{$ENDIF}\r\n"},
        {&empty, ptNone,
         "{$IFDEF ORVEL_INTERNAL_AUTO_REFRESH}\r\nuses OrvelCL.AutoRefresh;\r\nTOvAutoRefresh.Create.Start;\r\n"
         "{$ENDIF}\r\n\r\nvar Thread: TThread;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\ntry\r\n"
         "{$ENDIF}\r\n\r\n  Thread := TThread.Create;\r\n  Thread.Run;\r\n\r\n"
         "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nexcept\r\n  on e: Exception do\r\n"
         "    asm console.error(e) end;\r\nend;\r\n{$ENDIF}\r\n"},
        {&empty, ptNodeJS,
         "{$IFDEF ORVEL_INTERNAL_AUTO_REFRESH}\r\nuses OrvelCL.AutoRefresh;\r\nTOvAutoRefresh.Create.Start;\r\n"
         "{$ENDIF}\r\n\r\nvar Server: TServer;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\ntry\r\n"
         "{$ENDIF}\r\n\r\n  Server := TServer.Create;\r\n\r\n"
         "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nexcept\r\n  on e: Exception do\r\n"
         "    asm console.error(e) end;\r\nend;\r\n{$ENDIF}\r\n"},
        {&project, ptEspruino,
         "uses Unit1, Form1;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n{$ENDIF}\r\n\r\n"},
        {&empty, ptEspruino, ""},
    };
    for (const Case& c : cases) {
        TSourceGeneratorProjectUnit generator(c.project, c.target);
        // GenerateProgram is handed the project, while Generate falls back on the one given to the
        // constructor. Both must agree, and neither uses the name passed in.
        EXPECT_EQ(generator.GenerateProgram("Ignored", *c.project), c.text) << int(c.target);
        EXPECT_EQ(generator.Generate("Ignored"), c.text);
    }
}

// No project is needed for these texts, so the generators get nullptr and the test runs without
// the folder fixture.
TEST(SourceGenerators, NewUnitAndFormTexts) {
    const char* withUses = "unit Tools;\r\n\r\ninterface\r\n\r\nuses \r\n  OrvelCL.System;\r\n\r\n"
                           "implementation\r\n\r\n\r\n\r\nend.\r\n";
    const char* without = "unit Tools;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n\r\n\r\nend.\r\n";
    // The first entry spells out std::pair to fix the type for the braced entries after it.
    // Browser and none get a uses clause for OrvelCL.System; Node.js and Espruino get a unit
    // without one.
    for (auto [target, text] : {std::pair{ptBrowser, withUses}, {ptNone, withUses}, {ptNodeJS, without},
                                {ptEspruino, without}}) {
        TSourceGeneratorUnit unit(nullptr, target);
        EXPECT_EQ(unit.Generate("Tools"), text) << int(target);
    }

    TSourceGeneratorForm form(nullptr, ptBrowser);
    // A dot is not allowed in a class name, so Main.Form becomes TMain_Form there, while the unit
    // name and the include chunks ('Main.Form:intf', 'Main.Form:impl') keep the dot. The blanks
    // before some line ends belong to the expected text.
    EXPECT_EQ(form.Generate("Main.Form"),
              "unit Main.Form;\r\n\r\ninterface\r\n\r\nuses \r\n"
              "  System.Types, OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components, OrvelCL.Forms,\r\n"
              "  OrvelCL.Fonts, OrvelCL.Borders, OrvelCL.Application;\r\n\r\n"
              "type\r\n  TMain_Form=class(TOvform)\r\n  private\r\n    {$I 'Main.Form:intf'}\r\n  protected\r\n"
              "    procedure InitializeForm; override;\r\n    procedure InitializeObject; override;\r\n"
              "    procedure Resize; override;\r\n  end;\r\n\r\n"
              "implementation\r\n\r\n{ TMain_Form}\r\n\r\n"
              "procedure TMain_Form.InitializeForm;\r\nbegin\r\n  inherited;\r\n"
              "  // this is a good place to initialize components\r\nend;\r\n\r\n"
              "procedure TMain_Form.InitializeObject;\r\nbegin\r\n  inherited;\r\n  {$I 'Main.Form:impl'}\r\nend;\r\n \r\n"
              "procedure TMain_Form.Resize;\r\nbegin\r\n  inherited;\r\nend;\r\n \r\n"
              "initialization\r\n  Forms.RegisterForm({$I %FILE%}, TMain_Form);\r\nend.\r\n");
}
