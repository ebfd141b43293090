/*
 * Checks that project options keep their values through saving, loading and copying, and that
 * incomplete or older documents give well-defined values. Options are read from the element around
 * them, so the tests pass a whole project element, either in the current form or in the older one
 * found in a data file. The older form is first read into a class of its own, whose conversion by
 * Assign is also tested directly. Much of the comparison is done on the saved text, with separate
 * checks for values that this text does not hold.
 */
#include <gtest/gtest.h>

#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.Project.Options.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::errorOf;
using orveltest::dataFile;
using orveltest::readFile;
using orveltest::TempFolder;

namespace {

// Options read from a project element's text (the element around "Options").
void readFrom(TProjectOptions& o, const std::string& projectXml) {
    pugi::xml_document doc;
    // An ASSERT only leaves this helper, which has to return void for that; the calling test goes
    // on afterwards.
    ASSERT_TRUE(doc.load_string(projectXml.c_str()));
    o.ReadElement(doc.document_element());
}


// Sets values that differ from the defaults, such as Assertions off and RangeChecking off, so that
// a value lost on the way cannot pass for a default one.
void changeEverything(TProjectOptions& o) {
    o.PostBuild.Enabled = true;
    // The CR LF matters: XML parsing commonly folds a raw one into a single LF, so this script
    // shows whether the CR survives saving and loading.
    o.PreLink.Script = "PrintLn('link');\r\nPrintLn('done');";
    o.Compiler.Assertions = false;
    o.Compiler.HintsLevel = zod::hlPedantic;
    o.Codegen.Obfuscation = true;
    o.Codegen.RangeChecking = false;
    o.Codegen.Verbosity = 3;
    o.ConditionalDefines.Defines = "A B";
    o.ConditionalDefines.AutoRefresh = true;
    o.Linker.GenerateMobileManifest = false;
    o.Linker.Theme = "Android.css";
    o.Output.JavaScriptFileName = "main.js";
    o.Output.OutputFilePath = "out/";
    o.Import.DataSnapUrl = "http://localhost:8080/datasnap";
    o.Execution.ExecuteType = etNone;
    o.Execution.ExecuteableName = "/usr/bin/node";
    // Changed although it is not saved, so that the tests can see the default of 9222 come back.
    o.Execution.ChromeDebuggingPort = 9333;
}

} // namespace

TEST(ProjectOptions, SaveAndLoadBackEqual) {
    TempFolder tmp;
    TProjectOptions original;
    changeEverything(original);
    original.SaveToFile(tmp / "options.xml");
    TProjectOptions loaded;
    loaded.LoadFromFile(tmp / "options.xml");
    // Equal texts cannot reveal a field that is never written, so some fields are also compared
    // one by one.
    EXPECT_EQ(loaded.SaveToString(), original.SaveToString());
    EXPECT_EQ(loaded.PreLink.Script, "PrintLn('link');\r\nPrintLn('done');");
    EXPECT_EQ(loaded.Execution.ExecuteType, etNone);
    EXPECT_EQ(loaded.Execution.ChromeDebuggingPort, 9222); // not stored

    TProjectOptions copy;
    copy.Assign(original);
    EXPECT_EQ(copy.SaveToString(), original.SaveToString());
    EXPECT_EQ(copy.Execution.ChromeDebuggingPort, 9222); // not copied

    TIDEPrefsIDE other;
    // Assign between unrelated classes raises an error that names the source class first and the
    // target class second.
    EXPECT_EQ(errorOf([&] { other.Assign(original); }), "EConvertError: Cannot assign a TProjectOptions to a TIDEPrefsIDE");
}

TEST(ProjectOptions, DefaultsAndTheWrittenForm) {
    TProjectOptions o;
    // The script is set while Enabled stays false, which is the case that must not be dropped on
    // saving.
    o.PreBuild.Script = "PrintLn(1);";
    std::string text = o.SaveToString();
    // Empty build events are left out; a disabled one with a script is kept.
    EXPECT_EQ(text.find("<PostBuild"), std::string::npos);
    // The searched text includes line breaks and indentation, so it also fixes the order of the
    // child elements.
    EXPECT_NE(text.find("<PreBuild>\n    <Enabled>0</Enabled>\n    <Script>PrintLn(1);</Script>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<Codegen>\n    <Obfuscation>0</Obfuscation>\n    <RangeChecking>1</RangeChecking>"),
              std::string::npos);
    EXPECT_NE(text.find("<Output>\n    <HtmlFileName>index.html</HtmlFileName>\n    <OutputFilePath>www/</OutputFilePath>"),
              std::string::npos);
    // The type is saved as a number, which makes the numeric values of TExecuteType part of the
    // file format.
    EXPECT_NE(text.find("<ExecuteType>0</ExecuteType>"), std::string::npos);
    EXPECT_EQ(text.find("ChromeDebuggingPort"), std::string::npos);
}

TEST(ProjectOptions, ReadingMissingAndOlderElements) {
    TProjectOptions none;
    // Set away from its default, so that a silent reset would show in the check below.
    none.Codegen.Obfuscation = true;
    readFrom(none, "<Project><Name>x</Name></Project>"); // neither form: nothing changes, no error
    EXPECT_TRUE(none.Codegen.Obfuscation);

    // The sections that must be present. Output is not among them, and without it the defaults for
    // the page name and the folder apply.
    const std::string required = "<Compiler/><Codegen/><ConditionalDefines/><Linker/><Import/><Execute/>";
    TProjectOptions noOutput;
    readFrom(noOutput, "<Project><Options>" + required + "</Options></Project>");
    EXPECT_EQ(noOutput.Output.HtmlFileName, "index.html");
    EXPECT_EQ(noOutput.Output.JavaScriptFileName, "");
    EXPECT_EQ(noOutput.Output.OutputFilePath, "www/");

    TProjectOptions noCompiler;
    // Once an Options element exists, a missing required section is an error, unlike a project
    // without options.
    EXPECT_EQ(errorOf([&] { readFrom(noCompiler, "<Project><Options><Codegen/></Options></Project>"); }),
              "EXMLException: Failed to read XML element, expected tag Compiler");

    // Numbers outside the known range fall back to the internal browser, as 6 does, and so does a
    // missing element. -1 is valid and means etNone.
    struct {
        std::string execute;
        TExecuteType type;
    } types[] = {{"<ExecuteType>5</ExecuteType>", etChromeDebugger},
                 {"<ExecuteType>-1</ExecuteType>", etNone},
                 {"<ExecuteType>6</ExecuteType>", etInternalBrowser},
                 {"", etInternalBrowser}};
    for (auto& t : types) {
        TProjectOptions o;
        readFrom(o, "<Project><Options><Compiler/><Codegen/><ConditionalDefines/><Linker/><Import/><Execute>" +
                        t.execute + "</Execute></Options></Project>");
        EXPECT_EQ(o.Execution.ExecuteType, t.type) << t.execute;
    }

    // The setting has two element names. GenerateMobileManifest wins whichever comes first, and
    // GenerateManifest counts only when it stands alone.
    struct {
        std::string linker;
        bool manifest;
    } manifests[] = {{"<GenerateManifest>0</GenerateManifest><GenerateMobileManifest>1</GenerateMobileManifest>", true},
                     {"<GenerateMobileManifest>1</GenerateMobileManifest><GenerateManifest>0</GenerateManifest>", true},
                     {"<GenerateManifest>0</GenerateManifest>", false}};
    for (auto& m : manifests) {
        TProjectOptions o;
        readFrom(o, "<Project><Options><Compiler/><Codegen/><ConditionalDefines/><Linker>" + m.linker +
                        "</Linker><Import/><Execute/></Options></Project>");
        EXPECT_EQ(o.Linker.GenerateMobileManifest, m.manifest) << m.linker;
    }

    TProjectOptions paths;
    readFrom(paths, "<Project><Options>" + required +
                        "<Output><OutputFilePath>build\\www\\</OutputFilePath></Output></Options></Project>");
    EXPECT_EQ(paths.Output.OutputFilePath, "build/www/");
}

TEST(ProjectOptions, DefinesListedForTheCompiler) {
    TProjectOptions::TConditionalDefines d;
    // Commas, semicolons and blanks all separate names, and the empty pieces between doubled
    // separators are dropped, which leaves A, B, C and D.
    d.Defines = "A, B;;C  D";
    std::vector<std::string> list{"kept"};
    // AppendTo adds to the list and does not clear it, so "kept" stays in front.
    d.AppendTo(list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "A", "B", "C", "D"}));
    // The two switches put their defines before the user's own. These are the names that the
    // generated programs test with IFDEF.
    d.AutoRefresh = d.HandleExceptions = true;
    list.clear();
    d.AppendTo(list);
    EXPECT_EQ(list, (std::vector<std::string>{"ORVEL_INTERNAL_AUTO_REFRESH", "ORVEL_INTERNAL_HANDLE_EXCEPTIONS", "A",
                                              "B", "C", "D"}));
}

TEST(ProjectOptions, AnOlderProjectsOptionsAreConverted) {
    TProjectOptions o;
    // A leftover value that the conversion has to clear, as checked further down.
    o.Import.DataSnapUnit = "Stale";
    pugi::xml_document project;
    ASSERT_TRUE(project.load_string(readFile(dataFile("old-project.kpp")).c_str()));
    o.ReadElement(project.child("ORVEL").child("project"));
    EXPECT_TRUE(o.Codegen.Obfuscation);
    EXPECT_FALSE(o.Codegen.RangeChecking);
    // The older keys with "no" in their names switch something off, so the value is turned round:
    // 0 gives true and 1 gives false.
    EXPECT_TRUE(o.Codegen.InlineMagics);        // use_noinlinemagics 0
    EXPECT_FALSE(o.Codegen.EmitSourceLocation); // use_nosourcelocation 1
    EXPECT_TRUE(o.Codegen.EmitRTTI);            // use_nortti 0
    EXPECT_EQ(o.Codegen.Verbosity, 2);
    EXPECT_TRUE(o.Linker.SourceMap);
    EXPECT_TRUE(o.Linker.CompressCSS); // missing key: true
    EXPECT_TRUE(o.Linker.EmbedJavaScript);
    EXPECT_FALSE(o.Linker.CustomTheme);
    EXPECT_EQ(o.Linker.Theme, "Android.css");
    EXPECT_FALSE(o.Compiler.Assertions);
    EXPECT_EQ(o.Compiler.HintsLevel, zod::hlPedantic);
    EXPECT_TRUE(o.Execution.ServeManifest);
    EXPECT_FALSE(o.Execution.PauseAfterExecution); // not carried over
    EXPECT_EQ(o.Execution.ExecuteType, etNodeJs);
    EXPECT_EQ(o.Execution.ExecuteableName, "C:/Program Files/nodejs/node.exe");
    EXPECT_EQ(o.Execution.ExecuteableParams, "--inspect \"app.js\"");
    EXPECT_EQ(o.Import.RODLFile, "services/Shop.rodl");
    EXPECT_EQ(o.Import.DataSnapUnit, "");
    EXPECT_TRUE(o.PreBuild.Enabled);
    EXPECT_EQ(o.PreBuild.Script, "PrintLn('before');");
    EXPECT_FALSE(o.PostBuild.Enabled);
    // A disabled event keeps its script, so it can be switched on again later.
    EXPECT_EQ(o.PostBuild.Script, "PrintLn('after');");
    EXPECT_EQ(o.ConditionalDefines.Defines, ""); // not carried over
    // A JavaScript-only project: its own JavaScript file in "output/", no page.
    EXPECT_EQ(o.Output.JavaScriptFileName, "app.js");
    EXPECT_EQ(o.Output.HtmlFileName, "");
    EXPECT_EQ(o.Output.OutputFilePath, "output/");

    TOldProjectOptions page;
    // The extension is replaced and not added to, so start.htm gives start.html.
    page.OutputName = "start.htm";
    page.Assign(page); // same class: nothing to do
    TProjectOptions fromPage;
    fromPage.Assign(page);
    EXPECT_EQ(fromPage.Output.HtmlFileName, "start.html");
    EXPECT_EQ(fromPage.Output.JavaScriptFileName, "");
    EXPECT_EQ(fromPage.Output.OutputFilePath, "www/");
    TOldProjectOptions unnamed;
    // Without an output name, the JavaScript file falls back to output.js. fromPage is used again
    // here, so its empty name from the page case has to be overwritten.
    unnamed.JavaScriptOnly = true;
    fromPage.Assign(unnamed);
    EXPECT_EQ(fromPage.Output.JavaScriptFileName, "output.js");

    // The older form itself loads, saves and loads back equal.
    TOldProjectOptions old, back;
    old.ReadElement(project.child("ORVEL").child("project"));
    back.LoadFromString(old.SaveToString());
    EXPECT_EQ(back.SaveToString(), old.SaveToString());
    // Two empty objects would also save alike, so one value from the data file is checked as well.
    EXPECT_EQ(back.OutputName, "app");
}
