/*
 * Exercises a project from its XML text to its files on disk and back. Most tests build a project
 * in the temporary folder, load or save it, and compare the items, the files written or the exact
 * error text; the fixture project is also turned into one long text and compared with golden
 * files. Later tests cover names and paths, older file formats, output paths and style sheets. The
 * last ones check the generated unit that registers the forms, finally by compiling and running
 * it. The fixture class supplies the temporary folder and the component packages, so tests that
 * touch forms depend on its SetUp.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Project.CreateForms.h"
#include "Orvel.Project.h"
#include "OrvelPackagesSupport.h"

using namespace orvel;
using orveltest::dataFile;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;
namespace fs = std::filesystem;

namespace {

// Indexed directly with FileType(), so the order has to follow the enumeration, with unknown at 0.
const char* cTypeNames[] = {"unknown", "main", "unit", "form", "resource", "css", "html", "javascript"};

// Makes carriage returns readable as the two characters \r while line feeds stay real line breaks.
// A golden file thus shows which line ends a text uses and can still be compared line by line.
std::string visible(std::string text) {
    std::string out;
    for (char c : text) out += c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

// Everything a user sees of a project, as text.
std::string dump(const TOrvelProject& p) {
    std::string out = "project " + p.Name() + " version " + p.Version.GetAsText() + "\n";
    out += "author " + p.MetaData.Author() + "; description " + p.MetaData.Description() + "; url " +
           p.MetaData.Url() + "\n";
    // The switches are printed as numbers, so they appear as 0 or 1.
    out += "apple " + std::to_string(p.AppleSpecific.FormatDetection()) + " " + p.AppleSpecific.StatusBarStyle() +
           " " + std::to_string(p.AppleSpecific.WebAppCapable()) + "\n";
    out += "created " + DateTimeToText(p.Created) + "\n";
    out += "units " + p.GetUnitNames() + "\n";
    out += "defines";
    for (const std::string& d : p.GetDefines()) out += " " + d;
    out += "\n";
    for (auto& f : p.Files.Items()) {
        out += "== " + std::string(cTypeNames[f->FileType()]) + " " + f->Name();
        if (f->IsExternal()) out += " external " + f->FileName();
        if (f->IsTemplate()) out += " template";
        // Either flag marks the item, so comparing two dumps also compares whether their items
        // count as changed.
        if (f->IsModified() || f->IsSourceDirty()) out += " modified";
        out += "\n";
        if (!f->Notes().empty()) out += "-- notes\n" + visible(f->Notes()) + "\n";
        if (f->FileType() == pftResource) {
            out += "-- data " + std::to_string(f->Data().size()) + " bytes " + Base64Encode(f->Data()) + "\n";
            // A resource has neither source nor form, so its bytes in Base64 are the last thing
            // printed for it.
            continue;
        }
        out += "-- source\n" + visible(f->Source()) + "\n";
        // Form() gives null for an item without a form, which then ends with its source.
        if (TOrvelForm* form = f->Form()) {
            const TOrvelForm::TAutoCreate& a = form->AutoCreate;
            out += "-- auto create " + std::to_string(a.IsAutoCreate) + " main " + std::to_string(a.IsMainForm) +
                   " order " + std::to_string(a.Order) + "\n";
            pugi::xml_document doc;
            form->Root().WriteToNode(doc);
            out += "-- design\n" + XmlToText(doc);
            out += "-- declarations\n" + visible(form->Root().GetDeclarations());
            out += "-- creation code\n" + visible(form->Root().GetCreationCode(true));
        }
    }
    out += "== Pseudo.CreateForms\n" + visible(BuildCreateFormsUnit(p)) + "\n";
    // Dropped items are part of the text as well: an entry that fails to load shows up as a
    // difference instead of just being absent.
    for (const std::string& e : p.Files.LoadErrors) out += "dropped " + e + "\n";
    return out;
}

// The golden file's text; ORVEL_UPDATE_GOLDEN=1 writes it from actual instead.
std::string golden(const std::string& name, const std::string& actual) {
    std::string file = dataFile("golden/" + name);
    // The mere presence of the variable counts, so a value of 0 also rewrites the file. The text
    // read back is then the one just written, and the comparison in the calling test passes.
    if (std::getenv("ORVEL_UPDATE_GOLDEN")) writeFile(file, actual);
    return readFile(file);
}

class Project : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        // The base class goes first, as it prepares the folders; the packages are then in place
        // before a test creates or reads a form.
        AppFoldersTest::SetUp();
        orveltest::useTestPackages();
    }
    // The fixture project copied into the temporary folder.
    std::string copyFixture() {
        // Tests save into and change the project they open, so they work on a copy and leave the
        // fixture as it is.
        fs::copy(dataFile("project"), tmp / "App", fs::copy_options::recursive);
        return tmp / "App/App.kproj";
    }
    // The files text goes in unescaped. A caller can therefore close the Files element inside it
    // and place other elements beside it, as the path test does for entries in the older spelling.
    std::string projectXml(const std::string& files, const std::string& attributes = "version=\"2\"") {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project " + attributes +
               "><Name>P</Name><Files>" + files + "</Files></Project></ORVEL>";
    }
    // A project read from its text, saved in the temporary folder as P.kproj.
    void load(TOrvelProject& p, const std::string& xml) {
        // The project has to come from a real file, because relative file names of its items are
        // resolved against the folder of that file: Gone.pas becomes P/Gone.pas below the
        // temporary folder.
        writeFile(tmp / "P/P.kproj", xml);
        p.LoadFromFile(tmp / "P/P.kproj");
    }
};

// Records the files the project is asked to back up.
class RecordingProject : public TOrvelProject {
public:
    // Replaces the real backup, so no copy is made; the name is kept without its folder, which
    // keeps the expected lists independent of the temporary path.
    void BackupFile(const std::string& fileName) override { Backups.push_back(ExtractFileNameEx(fileName)); }
    void Changed() override { ++Changes; }
    std::vector<std::string> Backups;
    int Changes = 0;
};

// TZ for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Runs also when a failed assertion leaves the test early, so later tests see the former zone.
    // The tzset call is needed for the C library to take up the changed variable.
    ~TimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is restored by removing the variable, not by setting
    // it to an empty text.
    std::optional<std::string> old_;
};

} // namespace

TEST_F(Project, FixtureRoundTripEqualsGoldenFiles) {
    std::string file = copyFixture();
    // Both texts are taken before anything is saved, to prove afterwards that saving did not
    // rewrite them.
    std::string helper = readFile(tmp / "App/units/Helper.pas");
    std::string kfm = readFile(tmp / "App/forms/About.kfm");

    TOrvelProject opened;
    opened.LoadFromFile(file);
    std::string dumped = dump(opened);
    EXPECT_EQ(dumped, golden("App.dump.txt", dumped));

    // Saved under another name but in the same folder, so the relative names of the external files
    // still lead to the same places.
    opened.SaveToFile(tmp / "App/Saved.kproj");
    std::string saved = orveltest::masked(readFile(tmp / "App/Saved.kproj"));
    EXPECT_EQ(saved, golden("App.saved.kproj", saved));
    // Unchanged external files are left alone.
    EXPECT_EQ(readFile(tmp / "App/units/Helper.pas"), helper);
    EXPECT_EQ(readFile(tmp / "App/forms/About.kfm"), kfm);

    TOrvelProject reopened;
    reopened.LoadFromFile(tmp / "App/Saved.kproj");
    // The whole dump has to match, including sources, designs, flags and dropped entries, so
    // anything lost in saving shows here.
    EXPECT_EQ(dump(reopened), dumped);

    TOrvelProjectFiles& files = reopened.Files;
    EXPECT_EQ(files.FindByName("UTILS"), files[1]);
    EXPECT_EQ(files.FindByType(pftProject)->Name(), "App");
    EXPECT_EQ(files.FindTemplate(pftHtml)->Name(), "index.html");
    // The project does have a style sheet, app.css, but it is not marked as a template, and being
    // of the right type is not enough.
    EXPECT_EQ(files.FindTemplate(pftCss), nullptr);
    EXPECT_EQ(files.FilterByTypes({pftForm, pftCss}).size(), 3u);
    EXPECT_TRUE(files.ContainsExternal(true));
    EXPECT_TRUE(files.ContainsExternal(false));
    EXPECT_EQ(files.GetMaxAutoCreateOrder(), 0); // About (order 1) is not auto-created
    EXPECT_EQ(reopened.GetTemplateSource(pftHtml), "<html><body><?pas=Project.Name?></body></html>");
    EXPECT_EQ(reopened.GetStyleSheetFile()->Name(), "app.css");
    std::string source;
    EXPECT_TRUE(GetCreateFormsSource(reopened, "pseudo.createforms", source));
    // 22 is the length of the heading with its line feed. The comparison runs to the end of the
    // dump, so it also requires that the fixture has no dropped entries, which would follow the
    // unit.
    EXPECT_EQ(visible(source) + "\n", dumped.substr(dumped.find("== Pseudo.CreateForms\n") + 22));
}

TEST_F(Project, ExternalItemsAreWrittenWhenChanged) {
    std::string file = copyFixture();
    RecordingProject p;
    p.LoadFromFile(file);
    p.Files.FindByName("Helper")->SetSource("unit Helper;\ninterface\nimplementation\nend.\n");
    TOrvelProjectFile* about = p.Files.FindByName("About");
    // The property is changed in the design tree, and the form is then flagged as modified
    // explicitly so that saving writes the design.
    about->Form()->Root().SetPropertyAsString("Caption", "Changed");
    about->Form()->SetModified(true);
    std::vector<uint8_t> logo = {1, 2, 3};
    p.Files.FindByName("logo.png")->SetData(logo);
    p.SaveToFile(file);
    // The list is exact, in the order of saving. Just the design of About was changed, so its .kfm
    // file appears alone, and the project file itself is not reported through this method.
    EXPECT_EQ(p.Backups, (std::vector<std::string>{"Helper.pas", "About.kfm", "logo.png"}));
    EXPECT_EQ(readFile(tmp / "App/units/Helper.pas"), "unit Helper;\ninterface\nimplementation\nend.\n");
    EXPECT_NE(readFile(tmp / "App/forms/About.kfm").find("<Caption>Changed</Caption>"), std::string::npos);
    // The three bytes contain no zero, so the literal can be compared as an ordinary string.
    EXPECT_EQ(readFile(tmp / "App/res/logo.png"), std::string("\1\2\3"));

    TOrvelProject back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.Files.FindByName("About")->Form()->Root().GetPropertyAsString("Caption"), "Changed");
    EXPECT_EQ(back.Files.FindByName("logo.png")->Data(), logo);
}

TEST_F(Project, PathsNeverReachOutsideTheProjectFolder) {
    // The file really exists, so a refusal below is due to the path and not to a missing file.
    writeFile(tmp / "outside.pas", "unit Outside; secret");
    // The rows cover parent steps, absolute paths, drive letters and item names that are no file
    // names. Backslashes are turned into slashes before the check: sub\..\..\outside.pas goes one
    // folder down and two up, ends above the project folder, and is reported as
    // sub/../../outside.pas.
    struct Case {
        const char* entry;
        const char* error;
    } cases[] = {
        {"<File type=\"unit\"><Name>U</Name><Filename>../outside.pas</Filename></File>",
         "EProjectFileName: The file name \"../outside.pas\" of the project item \"U\" lies outside the project folder"},
        {"<File type=\"unit\"><Name>U</Name><Filename>sub\\..\\..\\outside.pas</Filename></File>",
         "EProjectFileName: The file name \"sub/../../outside.pas\" of the project item \"U\" lies outside the "
         "project folder"},
        {"<File type=\"resource\"><Name>R</Name><Filename>/etc/passwd</Filename></File>",
         "EProjectFileName: The file name \"/etc/passwd\" of the project item \"R\" lies outside the project folder"},
        {"<File type=\"unit\"><Name>U</Name><Filename>C:\\Work\\U.pas</Filename></File>",
         "EProjectFileName: The file name \"C:/Work/U.pas\" of the project item \"U\" lies outside the project "
         "folder"},
        {"<File type=\"unit\"><Name>../U</Name><Source><![CDATA[x]]></Source></File>",
         "EProjectFileName: The project item name \"../U\" is not a valid file name"},
        {"<File type=\"resource\"><Name>/etc/logo.png</Name><Data>AA==</Data></File>",
         "EProjectFileName: The project item name \"/etc/logo.png\" is not a valid file name"},
        {"<file clsid=\"TIDEProjectFileSource\"><name>..</name></file>",
         "EProjectFileName: The project item name \"..\" is not a valid file name"},
    };
    for (const Case& c : cases) {
        TOrvelProject p;
        // An entry in the older lower-case spelling needs a lower-case files element. The text
        // closes the Files element, adds a files element with the entry and opens Files again, so
        // the closing tag from projectXml still matches.
        std::string files = std::string(c.entry).find("<file ") == 0 ? "</Files><files>" + std::string(c.entry) +
                                                                           "</files><Files>"
                                                                     : c.entry;
        // Such a name makes the whole load fail, unlike an entry that merely cannot be read, which
        // is dropped and listed in LoadErrors.
        EXPECT_EQ(errorOf([&] { load(p, projectXml(files)); }), c.error) << c.entry;
    }

    // A name below the project folder is a name like any other.
    TOrvelProject inside;
    load(inside, projectXml("<File type=\"resource\"><Name>res\\logo.png</Name><Data>AA==</Data></File>"));
    ASSERT_EQ(inside.Files.Count(), 1);
    // The name keeps its backslash as it was stored.
    EXPECT_EQ(inside.Files[0]->Name(), "res\\logo.png");

    // Saving refuses such names before anything is written.
    TOrvelProject p;
    p.SetName("P");
    auto unit = std::make_unique<TOrvelProjectFile>(p, pftUnit);
    unit->SetName("U");
    unit->SetSource("unit U;");
    // Accepted here without complaint; the path is checked when the project is saved.
    unit->SetFileName("../written.pas");
    // The list takes ownership and unit is null from here on, so the item is reached through Files
    // afterwards.
    p.Files.Add(std::move(unit));
    EXPECT_EQ(errorOf([&] { p.SaveToFile(tmp / "Q/Q.kproj"); }),
              "EProjectFileName: The file name \"../written.pas\" of the project item \"U\" lies outside the project "
              "folder");
    EXPECT_FALSE(fs::exists(tmp / "Q/Q.kproj"));
    EXPECT_FALSE(fs::exists(tmp / "written.pas"));

    // Renaming too.
    TOrvelProjectFile* item = p.Files[0];
    // A valid file name comes first, so the exceptions below can only be caused by the new item
    // name.
    item->SetFileName("U.pas");
    for (const char* name : {"../U2", "sub/../../U2", "/U2", "sub/", ".", ""})
        EXPECT_THROW(item->SetName(name), EProjectFileName) << name;
    // A refused rename leaves the item as it was.
    EXPECT_EQ(item->Name(), "U");
    EXPECT_EQ(readFile(tmp / "outside.pas"), "unit Outside; secret");
}

TEST_F(Project, UnitTextWithCdataEndLoadsBackEqual) {
    // A CDATA section ends at the first ]]>, so that sequence cannot be stored as it is. The text
    // has it in quotes, again behind an extra bracket, and ends in ]] right before the closing
    // mark. It also contains ]] > with a space, which has to come back with the space although
    // older files use that form to stand for ]]>.
    const std::string text = "const A = ']]>'; // ]] > ]]]> ]]";
    TOrvelProject p;
    p.SetName("P");
    auto unit = std::make_unique<TOrvelProjectFile>(p, pftUnit);
    unit->SetName("U");
    unit->SetSource(text);
    p.Files.Add(std::move(unit));
    p.SaveToFile(tmp / "P/P.kproj");

    pugi::xml_document doc;
    std::string saved = readFile(tmp / "P/P.kproj");
    // A separate parser has to accept the file, so the text is not merely readable by the code
    // that wrote it.
    EXPECT_EQ(doc.load_string(saved.c_str()).status, pugi::status_ok);
    EXPECT_EQ(saved.find("']]>'"), std::string::npos);
    TOrvelProject back;
    back.LoadFromFile(tmp / "P/P.kproj");
    EXPECT_EQ(back.Files[0]->Source(), text);
}

TEST_F(Project, CreationTimesAreStoredAsUtc) {
    // Central European time written as a rule: one hour ahead of UTC, two in summer, from the last
    // Sunday in March to the last Sunday in October. The expected values thus do not depend on the
    // machine's zone.
    TimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    // Noon on 1 June is summer time, so two hours come off and 10:00 is stored. Half past midnight
    // on 15 January loses one hour, which moves it to 23:30 on the day before; the milliseconds
    // are kept.
    struct Case {
        zod::TDateTime local;
        const char* stored;
    } cases[] = {
        {zod::EncodeDate(2021, 6, 1) + zod::EncodeTime(12, 0, 0, 0), "2021-06-01T10:00:00.000Z"},
        {zod::EncodeDate(2021, 1, 15) + zod::EncodeTime(0, 30, 0, 250), "2021-01-14T23:30:00.250Z"},
    };
    for (const Case& c : cases) {
        TOrvelProject p;
        p.SetName("P");
        auto unit = std::make_unique<TOrvelProjectFile>(p, pftUnit);
        unit->SetName("U");
        unit->Created = c.local;
        p.Files.Add(std::move(unit));
        std::string xml = p.SaveToString();
        EXPECT_NE(xml.find(std::string("<Created>") + c.stored + "</Created>"), std::string::npos) << xml;
        TOrvelProject back;
        back.LoadFromString(xml);
        // The value goes through text and two zone shifts, so a tiny rounding difference is
        // allowed.
        EXPECT_NEAR(back.Files[0]->Created, c.local, 1e-9);
    }
    // Older entries without the "Z" hold local times, read whole.
    TOrvelProject older;
    load(older, projectXml("<File type=\"unit\"><Name>U</Name><Created>2021-06-01T10:00:00.000</Created></File>"
                           "<File type=\"unit\"><Name>V</Name><Created>2021-06-01</Created></File>"));
    ASSERT_EQ(older.Files.Count(), 2);
    // No shift is applied although the summer zone is still active: 10:00 stays 10:00. A date
    // alone, as in the second entry, means midnight.
    EXPECT_EQ(older.Files[0]->Created, zod::EncodeDate(2021, 6, 1) + zod::EncodeTime(10, 0, 0, 0));
    // Without a stored time of change, the creation time is used for it.
    EXPECT_EQ(older.Files[0]->Modified, older.Files[0]->Created);
    EXPECT_EQ(older.Files[1]->Created, zod::EncodeDate(2021, 6, 1));
}

TEST_F(Project, EntriesThatCannotBeReadAreDroppedAndReported) {
    TOrvelProject p;
    // Each of the first four entries fails for its own reason: no name, data that is not Base64, a
    // missing external file and an unreadable time. The load still succeeds with the fifth, whose
    // type is unknown but harmless to the rest.
    load(p, projectXml("<File type=\"unit\"><Source><![CDATA[no name]]></Source></File>"
                       "<File type=\"resource\"><Name>bad.bin</Name><Data>!!!</Data></File>"
                       "<File type=\"unit\"><Name>Gone</Name><Filename>Gone.pas</Filename></File>"
                       "<File type=\"unit\"><Name>Late</Name><Created>yesterday</Created></File>"
                       "<File type=\"widget\"><Name>Kept</Name><Source><![CDATA[w]]></Source></File>"));
    ASSERT_EQ(p.Files.Count(), 1);
    EXPECT_EQ(p.Files[0]->Name(), "Kept");
    EXPECT_EQ(p.Files[0]->FileType(), pftUnknown);
    std::string gone = tmp / "P/Gone.pas";
    // The messages follow the order of the entries and start with the item's name, or with (no
    // name) where there is none to give.
    EXPECT_EQ(p.Files.LoadErrors,
              (std::vector<std::string>{"(no name): Project name not found!",
                                        "bad.bin: Can not decode data for resource bad.bin properly!",
                                        "Gone: File " + gone + " doesn't exist.",
                                        "Late: The creation time \"yesterday\" is not valid"}));
    // A type this version does not know is written back as it was.
    EXPECT_NE(p.SaveToString().find("<File type=\"widget\">"), std::string::npos);
}

TEST_F(Project, OlderProjectsAreRead) {
    // Older files hold sources, designs and data as Base64 of the raw bytes.
    auto b64 = [](const std::string& s) { return Base64Encode(s.data(), s.size()); };
    // The older design uses other class names and calls the label's text property text; after
    // loading it has to be found as Caption.
    std::string design = "<DFM><OvForm><name>Form1</name><children><item clsid=\"TOvLabel\"><name>Label1</name>"
                         "<text>Buy</text></item></children></OvForm></DFM>";
    // Nearly all elements are in lower case here, and the sources come in both storage forms,
    // Base64 and CDATA. Cart has a second Source element, which has to lose against the lower-case
    // one, and its ]] > stands for ]]>.
    std::string kpp =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVEL><project version=\"1\"><name>OldShop</name>"
        "<author>A. Author</author><company>Firm</company><Url>https://old.example</Url>"
        "<version><major>1</major><minor>4</minor><revision>2</revision></version>"
        "<apple_specific><format_detection>0</format_detection></apple_specific>"
        "<options><javascript_only>1</javascript_only><output_name>shop</output_name></options>"
        "<files>"
        "<file clsid=\"TIDEProjectFileProjectSource\"><name>OldShop</name><created>2019-02-03T04:05:06.007</created>"
        "<source>" + b64("uses Cart;\r\nbegin\r\nend.") + "</source></file>"
        "<file clsid=\"TIDEProjectFileSource\"><name>Cart</name><notes>" + std::string("RnLkdWxlaW4=") +
        "</notes><source><![CDATA[unit Cart; // ]] >]]></source><Source>ignored</Source></file>"
        "<file clsid=\"TIDEProjectFileForm\"><name>Form1</name><design>" + b64(design) + "</design>"
        "<auto_create><is_auto_create>1</is_auto_create><order>3</order></auto_create></file>"
        "<file clsid=\"TIDEProjectFileJScript\"><name>first.js</name><source><![CDATA[1]]></source></file>"
        "<file clsid=\"TIDEProjectFileJScript\"><name>second.js</name><source><![CDATA[2]]></source></file>"
        "<file clsid=\"TIDEProjectFileResource\"><name>blob.bin</name><data>" + b64("\1\2") + "</data></file>"
        "</files></project></ORVEL>";
    TOrvelProject p;
    load(p, kpp);
    EXPECT_EQ(p.Name(), "OldShop");
    EXPECT_EQ(p.MetaData.Author(), "A. Author");
    EXPECT_EQ(p.MetaData.Company(), "Firm");
    EXPECT_EQ(p.MetaData.Url(), "https://old.example");
    EXPECT_EQ(p.Version.GetAsText(), "1.4.2");
    EXPECT_FALSE(p.AppleSpecific.FormatDetection());
    // The style is absent from the file, so its default applies, while the format detection beside
    // it was switched off explicitly.
    EXPECT_EQ(p.AppleSpecific.StatusBarStyle(), "default");
    // The older format stores the bare name shop, and loading adds the extension.
    EXPECT_EQ(p.Options.Output.JavaScriptFileName, "shop.js");
    ASSERT_EQ(p.Files.Count(), 6) << (p.Files.LoadErrors.empty() ? "" : p.Files.LoadErrors[0]);
    EXPECT_EQ(p.Files[0]->Source(), "uses Cart;\r\nbegin\r\nend.");
    EXPECT_EQ(p.Files[0]->Created, zod::EncodeDate(2019, 2, 3) + zod::EncodeTime(4, 5, 6, 7));
    EXPECT_EQ(p.Files[1]->Source(), "unit Cart; // ]]>");
    EXPECT_EQ(p.Files[1]->Notes(), "Fr\xC3\xA4ulein"); // stored in the Windows code page
    TOrvelForm* form = p.Files[2]->Form();
    EXPECT_EQ(form->Root().Child(0)->GetPropertyAsString("Caption"), "Buy");
    EXPECT_TRUE(form->AutoCreate.IsAutoCreate);
    EXPECT_EQ(form->AutoCreate.Order, 3);
    // The older format does not mark templates. For a version 1 project the first script is taken
    // as the template and later ones are not.
    EXPECT_TRUE(p.Files[3]->IsTemplate());
    EXPECT_FALSE(p.Files[4]->IsTemplate());
    EXPECT_EQ(p.Files[5]->Data(), (std::vector<uint8_t>{1, 2}));

    // Saved in the current form and read back alike.
    p.SaveToFile(tmp / "P/P2.kproj");
    TOrvelProject back;
    back.LoadFromFile(tmp / "P/P2.kproj");
    EXPECT_EQ(back.SaveToString().substr(0, 40), p.SaveToString().substr(0, 40));
    EXPECT_EQ(back.Files[2]->Form()->Root().Child(0)->GetPropertyAsString("Caption"), "Buy");
    EXPECT_EQ(back.Files[1]->Notes(), p.Files[1]->Notes());
}

TEST_F(Project, StoredSourcesOfEveryForm) {
    // Where both spellings exist, a CDATA section wins over plain text, as in the first row; if
    // both are CDATA, the lower-case element wins, as in the second. Plain text that stands alone
    // is decoded as Base64.
    struct Case {
        const char* entry;
        const char* source;
    } cases[] = {
        {"<Source><![CDATA[cdata]]></Source><source>older text</source>", "cdata"},
        {"<Source><![CDATA[current]]></Source><source><![CDATA[older]]></source>", "older"},
        {"<Source>dW5pdCBCNjQ7DQo=</Source>", "unit B64;\r\n"},
    };
    for (const Case& c : cases) {
        TOrvelProject p;
        load(p, projectXml(std::string("<File type=\"unit\"><Name>U</Name>") + c.entry + "</File>"));
        ASSERT_EQ(p.Files.Count(), 1);
        EXPECT_EQ(p.Files[0]->Source(), c.source) << c.entry;
    }
    // A text that does not decode is no empty source: the item is refused.
    TOrvelProject p;
    // An item loaded with an empty source could overwrite the real text at the next save, so it is
    // better left out and reported.
    load(p, projectXml("<File type=\"unit\"><Name>U</Name><Source>not base64!</Source></File>"));
    EXPECT_EQ(p.Files.Count(), 0);
    EXPECT_EQ(p.Files.LoadErrors, std::vector<std::string>{"U: Can not decode source of the project item U properly!"});
}

TEST_F(Project, VersionsAndMigration) {
    TOrvelProject tooNew;
    // A main version above 2 stops the load.
    EXPECT_EQ(errorOf([&] { load(tooNew, projectXml("", "version=\"3\"")); }),
              "Exception: This project is too new for this version of the Orvel");
    TOrvelProject minor;
    // A high subversion alone does not stop it. What the short file leaves out keeps its defaults.
    load(minor, projectXml("", "version=\"2\" subversion=\"99\""));
    EXPECT_EQ(minor.Name(), "P");
    EXPECT_EQ(minor.Version.GetAsText(), "0.0.0");
    EXPECT_EQ(minor.AppleSpecific.StatusBarStyle(), "default");

    std::string scripts = "<File type=\"javascript\"><Name>a.js</Name></File>"
                          "<File type=\"javascript\"><Name>b.js</Name></File>"
                          "<File type=\"html\"><Name>a.html</Name></File>";
    std::string options = "<Options><Compiler/><Codegen/><ConditionalDefines/><Linker/><Import/><Execute/>"
                          "<Output><JavaScriptFileName>main.js</JavaScriptFileName></Output></Options>";
    // The options are given in full, so the three cases differ in nothing but the attributes of
    // the project element.
    auto projectWith = [&](const std::string& attributes) {
        return "<ORVEL><Project " + attributes + "><Name>P</Name>" + options + "<Files>" + scripts +
               "</Files></Project></ORVEL>";
    };
    // For version 1 the first script and the first page become templates, which gives a.js and
    // a.html but not b.js. A project without a version attribute is left alone just like one of
    // version 2. The names are joined with a space after each, hence the one at the end.
    struct Case {
        const char* attributes;
        const char* templates;
    } cases[] = {{"version=\"1\"", "a.js a.html "}, {"", ""}, {"version=\"2\"", ""}};
    for (const Case& c : cases) {
        TOrvelProject p;
        load(p, projectWith(c.attributes));
        std::string templates;
        for (auto& f : p.Files.Items())
            if (f->IsTemplate()) templates += f->Name() + " ";
        EXPECT_EQ(templates, c.templates) << c.attributes;
    }

    TOrvelProject notAProject;
    writeFile(tmp / "P/prefs.kproj", "<ORVEL><Preferences/></ORVEL>");
    EXPECT_EQ(errorOf([&] { notAProject.LoadFromFile(tmp / "P/prefs.kproj"); }),
              "EXMLException: Failed to read XML element, expected tag Project");
}

TEST_F(Project, NamesAndSaving) {
    RecordingProject p;
    // The missing name is noticed after the folder has been made and FileName set. The rest of the
    // test relies on both, since the project path is needed to find and move external files.
    EXPECT_EQ(errorOf([&] { p.SaveToFile(tmp / "New/Sub/P.kproj"); }), "Exception: A name must be specified!");
    EXPECT_TRUE(fs::is_directory(tmp / "New/Sub"));
    EXPECT_EQ(p.FileName, tmp / "New/Sub/P.kproj");
    EXPECT_EQ(p.GetProjectPath(), tmp / "New/Sub/");

    // The main program is renamed with the project; an external one moves.
    writeFile(tmp / "New/Sub/units/Old.pas", "program Old;");
    writeFile(tmp / "New/Sub/units/Form1.pas", "unit Form1;");
    // The design lies beside the unit under the same base name and belongs to the same item.
    writeFile(tmp / "New/Sub/units/Form1.kfm", "design");
    auto main = std::make_unique<TOrvelProjectFile>(p, pftProject);
    main->SetName("Old");
    main->SetFileName("units\\Old.pas");
    p.Files.Add(std::move(main));
    auto form = std::make_unique<TOrvelProjectFile>(p, pftForm);
    form->SetName("Form1");
    form->SetFileName("units/Form1.pas");
    p.Files.Add(std::move(form));
    // Adding items may already have counted as changes, so the rename is measured against the
    // number reached so far.
    int changes = p.Changes;
    // Renames the main program from Old to Shop and moves units/Old.pas to Shop.pas in the project
    // folder itself, because the new file name is built from the item name without the former
    // folder. The text inside is not adapted and still says program Old.
    p.SetName("Shop");
    EXPECT_GT(p.Changes, changes);
    EXPECT_EQ(p.Files[0]->Name(), "Shop");
    EXPECT_EQ(p.Files[0]->FileName(), "Shop.pas");
    EXPECT_EQ(readFile(tmp / "New/Sub/Shop.pas"), "program Old;");
    EXPECT_FALSE(fs::exists(tmp / "New/Sub/units/Old.pas"));
    // For a form both files move, the unit and the design.
    p.Files[1]->SetName("Main");
    EXPECT_EQ(p.Files[1]->GetFullFileName(), tmp / "New/Sub/Main.pas");
    EXPECT_EQ(readFile(tmp / "New/Sub/Main.kfm"), "design");

    // Removing the style sheet item forgets it.
    auto css = std::make_unique<TOrvelProjectFile>(p, pftCss);
    css->SetName("app.css");
    css->SetFileName("app.css");
    css->SetSource("body {}");
    p.Files.Add(std::move(css));
    // This lookup comes before the item is renamed and removed, so the last check shows that the
    // project does not hold on to an item it had already found.
    TOrvelProjectFile* sheet = p.GetStyleSheetFile();
    ASSERT_NE(sheet, nullptr);
    // A web file may be known by a path below the project folder; saving makes the folder.
    sheet->SetName("styles/app.css");
    // The file name follows the item name, including the new folder part.
    EXPECT_EQ(sheet->FileName(), "styles/app.css");
    p.SaveToFile(p.FileName);
    EXPECT_EQ(readFile(tmp / "New/Sub/styles/app.css"), "body {}");
    std::string removed;
    // The handler runs while the item still exists, so its name can be read. It has to pass the
    // removal on to FileRemoved, which is what lets the project forget its style sheet.
    p.Files.OnRemove = [&](TOrvelProjectFile& f) {
        removed = f.Name();
        p.FileRemoved(f);
    };
    p.Files.Remove(sheet);
    EXPECT_EQ(removed, "styles/app.css");
    EXPECT_EQ(p.GetStyleSheetFile(), nullptr);
}

TEST_F(Project, OutputPathsAndStyleSheets) {
    // The library folder name is appended to the output path as it stands: out gives outlib, while
    // www/ gives www/lib. An absolute output path replaces the project folder, and a base folder,
    // when given, takes its place for a relative one.
    struct Case {
        const char* outputPath;
        const char* base;
        const char* library;
    } cases[] = {
        {"out", "", "/p/outlib/"},
        {"www/", "", "/p/www/lib/"},
        {"", "", "/p/lib/"},
        {"/srv/site/", "", "/srv/site/lib/"},
        {"www/", "/tmp/build/", "/tmp/build/www/lib/"},
    };
    for (const Case& c : cases) {
        TOrvelProject p;
        // The path is only used to build names, so no such file has to exist.
        p.FileName = "/p/P.kproj";
        p.Options.Output.OutputFilePath = c.outputPath;
        EXPECT_EQ(p.GetLibraryPath(c.base), c.library) << c.outputPath;
    }
    TOrvelProject p;
    p.FileName = "/p/P.kproj";
    // A new project has www/ as its output path.
    EXPECT_EQ(p.GetResourcePath(), "/p/www/res/");
    EXPECT_EQ(p.GetHtmlFileName(), "/p/www/index.html");

    // Has to come before the theme files are written, since default.css would otherwise be found
    // as a fallback.
    EXPECT_EQ(errorOf([&] { p.GetStyleSheet(); }),
              "Exception: Failed to obtain any CSS code from project or disk error");
    writeFile(data("Themes/default.css"), "default");
    writeFile(data("Themes/Dark.css"), "dark");
    writeFile(tmp / "secret.css", "secret");
    // A theme that is missing or lies outside the theme folder falls back to default.css. The
    // project's own sheet is already present for all four rows, yet it is used just in the last,
    // where CustomTheme is set and wins over the existing Dark.css.
    struct Sheet {
        const char* theme;
        bool custom;
        const char* css;
    } sheets[] = {
        {"Dark.css", false, "dark"},
        {"Missing.css", false, "default"},
        {"../../secret.css", false, "default"},
        {"Dark.css", true, "own"},
    };
    auto css = std::make_unique<TOrvelProjectFile>(p, pftCss);
    css->SetName("app.css");
    css->SetSource("own");
    p.Files.Add(std::move(css));
    for (const Sheet& s : sheets) {
        p.Options.Linker.Theme = s.theme;
        p.Options.Linker.CustomTheme = s.custom;
        EXPECT_EQ(p.GetStyleSheet(), s.css) << s.theme;
    }
}

TEST_F(Project, FormsRegisteredByTheGeneratedUnit) {
    TOrvelProject none;
    EXPECT_EQ(BuildCreateFormsUnit(none),
              "unit Pseudo.CreateForms;\r\n\r\n"
              "//this unit is automatically generated each time the project is recompiled\r\n"
              "//source code below is displayed for informational purposes only\r\n\r\n"
              "interface\r\n\r\nuses OrvelCL.Application;\r\n\r\nimplementation\r\n\r\ninitialization\r\nend.");

    TOrvelProject p;
    // Added in the order 2, 0, 1 so that sorting by Order is visible in the output. Middle is not
    // created automatically but still gets its registration, with False as its first switch.
    struct Form {
        const char* name;
        int order;
        bool autoCreate, main;
    } forms[] = {{"Second", 2, true, false}, {"First", 0, true, true}, {"Middle", 1, false, false}};
    for (const Form& f : forms) {
        auto item = std::make_unique<TOrvelProjectFile>(p, pftForm);
        item->SetName(f.name);
        item->Form()->AutoCreate.Order = f.order;
        item->Form()->AutoCreate.IsAutoCreate = f.autoCreate;
        item->Form()->AutoCreate.IsMainForm = f.main;
        p.Files.Add(std::move(item));
    }
    std::string text = BuildCreateFormsUnit(p);
    // The part before this word is already checked above with the empty project.
    EXPECT_EQ(text.substr(text.find("initialization")),
              "initialization\r\n"
              "  Forms.RegisterAutoCreate('First', True, True);\r\n"
              "  Forms.RegisterAutoCreate('Middle', False, False);\r\n"
              "  Forms.RegisterAutoCreate('Second', True, False);\r\n"
              "end.");

    std::string source = "unchanged";
    EXPECT_TRUE(IsCreateFormsUnit("pseudo.createforms.PAS"));
    EXPECT_TRUE(IsCreateFormsUnit("Pseudo.CreateForms"));
    EXPECT_FALSE(IsCreateFormsUnit("Pseudo.CreateForms2"));
    // The name with its extension is recognised by IsCreateFormsUnit but is no unit name for this
    // function, which returns false and leaves the source untouched.
    EXPECT_FALSE(GetCreateFormsSource(p, "Pseudo.CreateForms.pas", source));
    EXPECT_EQ(source, "unchanged");
    EXPECT_TRUE(GetCreateFormsSource(p, "PSEUDO.CREATEFORMS", source));
    EXPECT_EQ(source, text);
}

TEST_F(Project, QuotesInFormNamesCannotBreakTheGeneratedUnit) {
    // Read from a project file, where anything may stand in a name.
    TOrvelProject p;
    // The quote in the name would end the string literal early and turn the rest into a call of
    // its own. Doubling the quotes keeps the whole name one literal.
    load(p, projectXml("<File type=\"form\"><Name>It's');PrintLn('injected</Name>"
                       "<AutoCreate><IsAutoCreate>1</IsAutoCreate></AutoCreate></File>"
                       "<File type=\"form\"><Name>Plain</Name><AutoCreate><Order>1</Order></AutoCreate></File>"));
    ASSERT_EQ(p.Files.Count(), 2);
    TBaseCompiler compiler;
    // The generated unit is tried first. The stub for OrvelCL.Application creates Forms in its own
    // initialization, so the object exists when the generated unit, which uses it, makes its
    // calls.
    compiler.OnGetSource = [&](TBaseCompiler&, const std::string& name, std::string& source, const std::string&) {
        if (GetCreateFormsSource(p, name, source)) return;
        if (name == "OrvelCL.Application")
            source = "unit OrvelCL.Application;\ninterface\ntype TForms = class\n"
                     "  procedure RegisterAutoCreate(name: String; auto, main: Boolean);\nend;\n"
                     "var Forms: TForms;\nimplementation\n"
                     "procedure TForms.RegisterAutoCreate(name: String; auto, main: Boolean);\n"
                     "begin\n  PrintLn(name + ' ' + BoolToStr(auto) + ' ' + BoolToStr(main));\nend;\n"
                     "initialization\n  Forms := TForms.Create;\nend.\n";
    };
    // Compiling alone would not be proof enough, as a broken-out call could compile too; the
    // output below settles it.
    ASSERT_TRUE(compiler.Compile("uses Pseudo.CreateForms;"))
        << compiler.Program()->Msgs().AllMessagesText().toUtf8();
    // Two lines mean two registrations, the first with the complete name as its argument. A
    // separate PrintLn call would have added a line or split the name.
    EXPECT_EQ(compiler.Program()->Execute()->Result()->ToUTF8String(),
              "It's');PrintLn('injected True False\r\nPlain False False\r\n");
}
