/*
 * Checks component packages from reading the document to finding the compiled classes, and the
 * base compiler underneath. A package holds unit files, either embedded or by reference, and
 * components with glyphs. Loading fills these in, compiling turns the units into a program, and
 * class symbols can be found only after that. Units that a package does not contain are asked for
 * through OnNeedUnit, which has to be set before Compile; here it answers from the test library
 * folder. The last test drives the compiler directly through its own callbacks.
 */
#include <gtest/gtest.h>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Packages.h"
#include "OrvelPackagesSupport.h"

using namespace orvel;
using orveltest::dataFile;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {

// A package of embedded units (name, text).
std::unique_ptr<TOrvelPackage> packageOf(std::initializer_list<std::pair<std::string, std::string>> units) {
    // Builds the package in memory, so the compile cases need no document on disk. With an empty
    // list it gives a package without files, which is a case of its own.
    auto p = std::make_unique<TOrvelPackage>();
    p->SetName("P");
    for (auto& [name, text] : units) {
        auto f = std::make_unique<TOrvelPackageFile>();
        f->SetName(name);
        f->SetMediaType(cMediaTypePascal);
        f->SetText(text);
        p->Files.push_back(std::move(f));
    }
    // Without this, units named in a uses clause, such as OrvelCL.Components, could not be found.
    p->OnNeedUnit = orveltest::rtlUnits;
    return p;
}

std::string unitText(const std::string& name, const std::string& body, const std::string& uses = "OrvelCL.Components") {
    return "unit " + name + ";\ninterface\nuses " + uses + ";\n" + body + "\nimplementation\nend.\n";
}

// Packages look into the data folder for referenced units and glyphs.
class Packages : public orveltest::AppFoldersTest {};

} // namespace

TEST_F(Packages, FixtureCompilesAndItsClassesAreFound) {
    TOrvelPackages packages;
    packages.OnNeedUnit = orveltest::rtlUnits;
    packages.LoadFromFolder(dataFile("packages"));
    // An ASSERT, because Items[0] is used right after it.
    ASSERT_EQ(packages.Items.size(), 1u);
    const TOrvelPackage& p = *packages.Items[0];
    EXPECT_EQ(p.Name(), "Test controls");
    EXPECT_EQ(p.Vendor(), "Trelvik tests");
    EXPECT_EQ(p.Version.GetAsText(), "1.2.3");
    EXPECT_EQ(p.Encryption, TOrvelPackage::TEncryption::Password);
    ASSERT_EQ(p.Components.size(), 2u);
    EXPECT_EQ(p.Components[0]->Category, "Standard");
    EXPECT_EQ(p.Components[0]->Glyph.External(), "button.png");
    EXPECT_TRUE(p.Components[0]->Glyph.Data.empty()); // PNG glyphs come from the glyphs folder
    // The bitmap glyph carries its bytes in the package itself, while the PNG one keeps only a
    // name.
    EXPECT_EQ(p.Components[1]->Glyph.Data, (std::vector<uint8_t>{'B', 'M'}));

    EXPECT_EQ(packages.FindClassSymbol("TOvButton"), nullptr); // not compiled yet
    packages.Compile();
    // More classes are looked up than the package lists as components, so the search covers the
    // compiled symbols and not just the component list.
    for (const char* name : {"TOvButton", "TOvLabel", "TOvPanel", "TOvForm", "TOvControl"})
        EXPECT_NE(zod::As<zod::TClassSymbol>(packages.FindClassSymbol(name)), nullptr) << name;
    EXPECT_EQ(packages.FindClassSymbol("TNoSuchClass"), nullptr);

    TOrvelPackages empty;
    empty.LoadFromFolder(dataFile("rtl")); // no packages there
    // Compiling an empty collection does nothing and raises no error, whereas a single package
    // without files does raise one.
    empty.Compile();
    EXPECT_TRUE(empty.Items.empty());
    EXPECT_FALSE(empty.Program);
    EXPECT_EQ(empty.FindClassSymbol("TOvButton"), nullptr);
}

TEST_F(Packages, SaveAndLoadBackEqual) {
    TOrvelPackage p;
    p.LoadFromFile(dataFile("packages/TestControls.kpk"));
    // Unit text is stored unescaped; "]]>" must not end its section early.
    std::string text = p.Files[0]->Text() + "// a ]]> b ]]]> c\n";
    // Both "]]>" and the longer "]]]>" are included, since splitting the section at the wrong
    // bracket would lose or double a character.
    p.Files[0]->SetText(text);
    p.Encryption = TOrvelPackage::TEncryption::UserId;
    p.SaveToFile(tmp / "Saved.kpk");

    std::string saved = readFile(tmp / "Saved.kpk");
    pugi::xml_document doc;
    // The saved text is parsed on its own first, so a badly split section shows up as invalid XML
    // and not merely as a differing text.
    EXPECT_EQ(doc.load_string(saved.c_str()).status, pugi::status_ok);
    EXPECT_NE(saved.find("<OrvelVersion />"), std::string::npos);
    EXPECT_NE(saved.find("<Encryption>User ID</Encryption>"), std::string::npos);
    // The password is written even though the encryption has been changed to the user id, and it
    // is read back unchanged below.
    EXPECT_NE(saved.find("<Password>not used</Password>"), std::string::npos);

    TOrvelPackage back;
    back.LoadFromFile(tmp / "Saved.kpk");
    EXPECT_EQ(back.Files[0]->Text(), text);
    EXPECT_EQ(back.Encryption, TOrvelPackage::TEncryption::UserId);
    EXPECT_EQ(back.Password, "not used");
    EXPECT_EQ(back.Created(), p.Created());
    EXPECT_EQ(back.Components[1]->Glyph.Data, p.Components[1]->Glyph.Data);
    EXPECT_EQ(orveltest::masked(back.SaveToString()), orveltest::masked(p.SaveToString()));

    // The package is otherwise empty, yet the version error is what comes out, so the version is
    // looked at before the contents.
    writeFile(tmp / "New.kpk", "<ORVEL><Package version=\"3\"/></ORVEL>");
    EXPECT_EQ(errorOf([&] { TOrvelPackage q; q.LoadFromFile(tmp / "New.kpk"); }),
              "Exception: This package is too new for this version of the Orvel");
}

// A package can name its files instead of holding them. The test covers how such names are
// shortened, from which folders they are read and what is saved again.
TEST_F(Packages, UnitFilesByReference) {
    writeFile(tmp / "data/RTL/OrvelCL.Extra.pas", "unit OrvelCL.Extra;");
    writeFile(tmp / "data/Packages/Glyphs/extra.bmp", "BMx");
    writeFile(tmp / "data/Packages/src/Widgets.pas", unitText("Widgets", "type TOvWidget = class(TOvControl) end;"));
    // Files the package names outside its folders are never read.
    writeFile(tmp / "outside/Secret.pas", "unit Secret; // outside");
    // The link itself lies in the packages folder and only its target is outside, so comparing the
    // path as written would not be enough to catch it.
    std::filesystem::create_symlink(tmp / "outside/Secret.pas", tmp / "data/Packages/Linked.pas");

    TOrvelPackage p;
    // With false the file is kept by reference, with true it is embedded. The text is available
    // either way, but only the reference keeps a path in External.
    TOrvelPackageFile& byFile = p.AddFile(tmp / "data/Packages/src/Widgets.pas", false);
    EXPECT_EQ(byFile.Name(), "Widgets");
    EXPECT_EQ(byFile.External(), tmp / "data/Packages/src/Widgets.pas");
    TOrvelPackageFile& embedded = p.AddFile(tmp / "data/Packages/src/Widgets.pas", true);
    EXPECT_EQ(embedded.External(), "");
    EXPECT_EQ(embedded.Text(), byFile.Text());
    // Files of the run-time library and glyphs folders keep only their names.
    TOrvelPackageFile rtl;
    rtl.SetMediaType(cMediaTypePascal);
    // The full path goes in and the bare name is kept, so the reference does not depend on where
    // the library folder is.
    rtl.SetExternal(TGlobalFiles::GetRTLFolder() + "/OrvelCL.Extra.pas");
    EXPECT_EQ(rtl.External(), "OrvelCL.Extra.pas");
    TOrvelPackageFile glyph;
    glyph.SetMediaType(cMediaTypeBitmap);
    glyph.SetExternal(TGlobalFiles::GetGlyphsFolder() + "/extra.bmp");
    EXPECT_EQ(glyph.External(), "extra.bmp");

    // The order of the files matters, as they are checked by index: 0 and 1 can be read, 2 and 3
    // are absolute paths outside, 4 climbs out with "..", and 5 is the link. The operator / binds
    // tighter than +, so each path is joined before it goes into the text.
    std::string xml = "<ORVEL><Package><Code><Files>"
                      "<File><Name>Widgets</Name><MediaType>text/pascal</MediaType><External>" +
                      tmp / "data/Packages/src/Widgets.pas" +
                      "</External></File>"
                      "<File><Name>OrvelCL.Extra</Name><MediaType>text/pascal</MediaType>"
                      "<External>OrvelCL.Extra.pas</External></File>"
                      "<File><Name>Secret</Name><MediaType>text/pascal</MediaType><External>" +
                      tmp / "outside/Secret.pas" + "</External></File>"
                      "<File><Name>Hostname</Name><MediaType>text/pascal</MediaType>"
                      "<External>/etc/hostname</External></File>"
                      "<File><Name>Up</Name><MediaType>text/pascal</MediaType>"
                      "<External>../../outside/Secret.pas</External></File>"
                      "<File><Name>Linked</Name><MediaType>text/pascal</MediaType>"
                      "<External>Linked.pas</External></File>"
                      "</Files></Code><Components><Component><Name>TOvWidget</Name><Category>Extra</Category>"
                      "<Glyph><Name>W</Name><MediaType>image/bmp</MediaType><External>extra.bmp</External></Glyph>"
                      "</Component></Components></Package></ORVEL>";
    writeFile(tmp / "data/Packages/Extra.kpk", xml);
    writeFile(tmp / "data/Packages/Broken.kpk", "<ORVEL><Settings/></ORVEL>");
    TOrvelPackages packages;
    packages.LoadFromFolder(TGlobalFiles::GetPackagesFolder());
    ASSERT_EQ(packages.Items.size(), 1u); // the document without a package is skipped, named
    ASSERT_EQ(packages.LoadErrors.size(), 1u);
    EXPECT_EQ(packages.LoadErrors[0], TGlobalFiles::GetPackagesFolder() +
                                          "/Broken.kpk: Failed to read XML element, expected tag Package");
    TOrvelPackage& loaded = *packages.Items[0];
    // The refused files stay in the list under their names, with neither text nor data, and the
    // package still loads.
    for (int i : {2, 3, 4, 5}) {
        EXPECT_EQ(loaded.Files[size_t(i)]->Text(), "") << loaded.Files[size_t(i)]->Name();
        EXPECT_TRUE(loaded.Files[size_t(i)]->Data.empty()) << loaded.Files[size_t(i)]->Name();
    }
    EXPECT_EQ(loaded.Files[0]->Text(), byFile.Text());
    EXPECT_EQ(loaded.Files[1]->Text(), "");
    // The library unit arrives as raw bytes in Data and leaves Text empty, unlike the unit at
    // index 0, which has its text filled.
    EXPECT_EQ(loaded.Files[1]->Data, (std::vector<uint8_t>{'u', 'n', 'i', 't', ' ', 'O', 'r', 'v', 'e', 'l', 'C', 'L',
                                                           '.', 'E', 'x', 't', 'r', 'a', ';'}));
    EXPECT_EQ(loaded.Components[0]->Glyph.Data, (std::vector<uint8_t>{'B', 'M', 'x'}));
    // Saved by reference: the name only, no content.
    std::string saved = loaded.SaveToString();
    // Embedded unit text would be stored in a CDATA section, so none may appear here.
    EXPECT_EQ(saved.find("CDATA"), std::string::npos);
}

TEST_F(Packages, CompileFailures) {
    std::string button = unitText("Buttons", "type TOvBigButton = class(TOvControl) end;");
    // The unique_ptr makes a case movable but not copyable, so the array is initialized in place
    // and the loop goes over it by reference.
    struct Case {
        std::unique_ptr<TOrvelPackage> package;
        const char* error; // empty: compiles
    };
    Case cases[] = {
        {packageOf({}), "Exception: No file available"},
        {packageOf({{"Buttons", button}}), ""},
        // Only hints: still a success.
        {packageOf({{"Hinted", unitText("Hinted", "var unusedThing: Integer;")}}), ""},
        {packageOf({{"Needy", unitText("Needy", "", "OrvelCL.Components, Nowhere")}}),
         "EOrvelPackageCompile: Package compilation failed: Syntax Error: Package Unit (Nowhere) not found\r\n"},
        {packageOf({{"Broken", unitText("Broken", "type TX = class(TNoSuchBase) end;")}}),
         "EOrvelPackageCompile: Package compilation failed: Syntax Error: Unknown name \"TNoSuchBase\" [line: 4, "
         "column: 16, file: Broken]\r\n"},
    };
    for (Case& c : cases) {
        std::string error = errorOf([&] { c.package->Compile(); });
        // errorOf answers "no error" when nothing was thrown, which stands for the empty text in
        // the table.
        EXPECT_EQ(error, *c.error ? c.error : "no error");
        if (!*c.error) {
            EXPECT_TRUE(c.package->Program);
        }
    }

    // Two packages with a unit of the same name: the first one's is used.
    TOrvelPackages packages;
    packages.OnNeedUnit = orveltest::rtlUnits;
    packages.Items.push_back(packageOf({{"Shared", unitText("Shared", "type TOvFirst = class(TOvControl) end;")}}));
    packages.Items.push_back(packageOf({{"Shared", unitText("Shared", "type TOvSecond = class(TOvControl) end;")}}));
    // The clash of names is not an error: the second unit is left out, and its class cannot be
    // found afterwards.
    packages.Compile();
    EXPECT_NE(packages.FindClassSymbol("TOvFirst"), nullptr);
    EXPECT_EQ(packages.FindClassSymbol("TOvSecond"), nullptr);
}

TEST(BaseCompiler, IncludeChunksAndSources) {
    TBaseCompiler compiler;
    std::vector<std::string> asked;
    // Names that are not known here leave source untouched. The lambda holds asked by reference,
    // so asked has to live as long as the compiler may call it.
    compiler.OnGetSource = [&](TBaseCompiler&, const std::string& name, std::string& source, const std::string& ext) {
        asked.push_back(name + "|" + ext);
        if (name == "Greeting") source = "unit Greeting; interface const Hello = 'hello'; implementation end.";
        if (name == "body.inc") source = "PrintLn(Hello);";
    };
    // An expected result that ends in a line break means the program compiles and prints it;
    // anything else means failure. The entry "error" accepts any message. The chunk part after the
    // colon may have blanks and capitals, as in ' AUTHOR ', but the prefix 'App' is not taken for
    // 'app'.
    struct Case {
        const char* program;
        const char* result; // printed text, or the error
    } cases[] = {
        {"uses Greeting; {$I 'body.inc'}", "hello\r\n"},
        {"PrintLn('[' + {$I 'app:name'} + ']');", "[]\r\n"},
        {"PrintLn('[' + {$I 'app: AUTHOR '} + ']');", "[]\r\n"},
        {"PrintLn({$I 'App:name'});", "error"},
        {"{$I 'Unit1: INTF '}", "Not supported in base compiler"},
        {"{$I 'Unit1:impl'}", "Not supported in base compiler"},
        {"{$I 'Unit1:other'}", "Unknown internal chunk type"},
    };
    for (const Case& c : cases) {
        bool ok = compiler.Compile(c.program);
        // A program object exists even after a failed compile, and the messages are read from it.
        ASSERT_TRUE(compiler.Program());
        std::string messages = compiler.Program()->Msgs().AllMessagesText().toUtf8();
        if (ok) {
            EXPECT_EQ(compiler.Program()->Execute()->Result()->ToUTF8String(), c.result) << c.program;
        } else if (std::string(c.result) != "error") {
            EXPECT_NE(messages.find(c.result), std::string::npos) << messages;
        }
        // Tells from the line break in the table whether the compile should have succeeded, so a
        // program that wrongly compiles or fails is caught in either branch.
        EXPECT_EQ(ok, std::string(c.result).find("\r\n") != std::string::npos) << c.program << messages;
    }
    // A used unit is asked for by name with the extension .pas passed separately, while an include
    // file keeps its extension in the name and gets an empty one.
    EXPECT_EQ(asked[0], "Greeting|.pas");
    EXPECT_EQ(asked[1], "body.inc|");
    EXPECT_EQ(compiler.GetCompilerOptions(), TCustomBaseCompiler::cBaseCompilerOptions);

    int asks = 0;
    // The handler receives the option set by reference and may add to it. It is asked once for one
    // compile, and GetCompilerOptions then reports the changed set in place of the base options.
    compiler.OnGetOptions = [&](TCustomBaseCompiler&, zod::TCompilerOptions& o) {
        ++asks;
        o |= zod::CompilerOptionBit(zod::coOptimize);
    };
    EXPECT_TRUE(compiler.Compile("PrintLn(1);"));
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(compiler.GetCompilerOptions(), 511);
}
