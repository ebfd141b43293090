// The tools that bring outside material into a project, driven offscreen
// from the main window's Tools menu: the image converter, the binary-to-
// image window, the colour picker and the two service imports (the RODL
// one built by orvelbuild and run in headless Chromium against a stub JSON
// service).
#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>

#include <httplib.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "DSProxyGenerator.Import.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ShippedData.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.Tools.BinaryToImage.Window.h"
#include "Orvel.Tools.ImageToTextConverter.Window.h"
#include "Orvel.Tools.ImportWiring.h"
#include "Orvel.Window.ColorPicker.h"
#include "Orvel.Window.ServiceImport.h"
#include "PngExport.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::readFile;
using orveltest::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The program writes its outcome into a paragraph with the id "out", which RunPage reads back. It
// takes the service address from the page's hash, calls Sum(2, 3) and shows Greeting plus the
// answer, so 5 gives "sum 5"; an error gives "error " and its text. TCalculator is declared
// nowhere in the project: it must come from the imported unit, so the project builds only after
// the import.
const char* const cImportProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Calc</Name>
    <Options><Compiler /><Codegen /><ConditionalDefines /><Linker /><Output><HtmlFileName>index.html</HtmlFileName><OutputFilePath>www/</OutputFilePath></Output><Import /><Execute /></Options>
    <Files>
      <File type="main">
        <Name>Calc</Name>
        <Source><![CDATA[uses Greeter;

procedure Show(s: String);
begin
  asm
    var p = document.createElement("p");
    p.id = "out";
    p.textContent = @s;
    document.body.appendChild(p);
  end;
end;

procedure Done(Value: Integer; Error: String);
begin
  if Error <> '' then
    Show('error ' + Error)
  else
    Show(Greeting + IntToStr(Value));
end;

var Url: String;
asm @Url = window.location.hash.substr(1); end;
TCalculator.Create(Url).Sum(2, 3, Done);
]]></Source>
      </File>
      <File type="unit">
        <Name>Greeter</Name>
        <Source><![CDATA[unit Greeter;

interface

function Greeting: String;

implementation

function Greeting: String;
begin
  Result := 'sum ';
end;

end.]]></Source>
      </File>
    </Files>
  </Project>
</ORVEL>
)";

class ImportToolsWindowTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // Puts the shipped files in place anew for each test; one test deletes the interface
        // template, and the others must still find it.
        InstallShippedData();
    }
    TScriptedPrompt prompt;
    TRecordingLog log;
};

// Member order matters: the window is built from globals, and the wiring from both, so they are
// constructed in this order and destroyed in reverse. The caller's prompt and log must outlive the
// whole struct.
struct TShown {
    TGlobalValues globals;
    TMainWindowWidget window;
    TImportToolsWiring imports;
    TShown(TScriptedPrompt& prompt, TRecordingLog& log)
        : globals({&prompt, &log, {}, {}}), window(globals, {}), imports(window, globals, prompt) {
        window.show();
        QApplication::processEvents();
    }
    TfrmMain& Main() { return window.Main(); }
};

// Turns a callback for one dialog type into the general one that the prompt expects. Any other
// dialog is answered with mrCancel and f is not called, so tests set a flag or a result inside f
// to prove that it ran. f is captured by value, so the returned function does not depend on the
// argument's lifetime.
template <class T> std::function<int(IModalDialog&)> Poke(std::function<int(T&)> f) {
    return [f](IModalDialog& dialog) -> int {
        if (auto* d = dynamic_cast<T*>(&dialog)) return f(*d);
        return mrCancel;
    };
}

// Copies the characters as unsigned bytes, so file contents can be compared with decoded or stored
// data, zero bytes included.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

// ---------------------------------------------------------------------------
// Image converter

TEST_F(ImportToolsWindowTest, ImageConverterPutsThreeLinesOnTheClipboard) {
    TShown shown(prompt, log);
    ASSERT_TRUE(MenuRow(shown.window, "&Tools", "Image Converter"));
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    ASSERT_TRUE(image.save(QString::fromStdString(tmp / "pic.png"), "PNG"));
    const std::string png = readFile(tmp / "pic.png");
    // Queued as the answer to the file prompt that ActionSelectFile opens below.
    prompt.FileNames.push_back(tmp / "pic.png");
    bool ran = false;
    prompt.OnDialog = Poke<TfrmConvert>([&](TfrmConvert& c) {
        ran = true;
        EXPECT_EQ(c.LabelHeadTitle->text(), "Image to text converter");
        EXPECT_EQ(c.ButtonOK->text(), "Convert");
        EXPECT_EQ(c.ButtonCancel->text(), "Close");
        EXPECT_FALSE(c.ButtonOK->isEnabled());
        c.ActionSelectFile.Execute();
        EXPECT_EQ(c.EditFileName->text().toStdString(), tmp / "pic.png");
        EXPECT_TRUE(c.ButtonOK->isEnabled());
        QTest::mouseClick(c.ButtonOK, Qt::LeftButton);
        // Closing with mrCancel does not undo the conversion; the clipboard is read after the
        // dialog is gone.
        return mrCancel;
    });
    shown.Main().Action("ActionToolsImageConvert").Execute();
    ASSERT_TRUE(ran);
    QString text = QGuiApplication::clipboard()->text();
    // The clipboard text uses CRLF between lines, while the memo in the next test is compared with
    // plain line feeds.
    QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], "const CNT_IMAGEDATA = 'data:image/png;base64,' +");
    EXPECT_EQ(lines[2], ";");
    std::string quoted = lines[1].toStdString();
    std::vector<std::uint8_t> decoded;
    // The middle line is one Pascal literal, so the first and last character are quotes and are
    // cut off before decoding.
    ASSERT_TRUE(Base64Decode(quoted.substr(1, quoted.size() - 2), decoded));
    // Equality with the file read from disk shows that the image is embedded byte for byte and not
    // encoded again.
    EXPECT_EQ(decoded, Bytes(png));
    EXPECT_TRUE(prompt.Asked("Text copied to the clipboard!"));
}

TEST_F(ImportToolsWindowTest, ImageConverterAsksAboveTheLimitAndNamesTypes) {
    TfrmConvert c(prompt, {}, nullptr);
    // Runs one conversion without the window being shown. The log is cleared first, so that Asked
    // afterwards tells only about this file.
    auto convert = [&](const std::string& name, const std::string& bytes) {
        writeFile(tmp / name, bytes);
        c.EditFileName->setText(QString::fromStdString(tmp / name));
        prompt.Log.clear();
        return c.ActionConvertExecute();
    };
    // The limit is 40 * 1024 = 40960 bytes, and a file of exactly that size raises no question;
    // one byte more does.
    EXPECT_TRUE(convert("exact.gif", std::string(40960, 'x')));
    EXPECT_FALSE(prompt.Asked("Size warning"));
    prompt.Answers.push_back(mrNo);
    // Answering No gives up the conversion. The message speaks of whole kilobytes, so 40961 bytes
    // are shown as 40 KB.
    EXPECT_FALSE(convert("big.gif", std::string(40961, 'x')));
    EXPECT_EQ(prompt.Messages.back().Caption, "Size warning!");
    EXPECT_THAT(prompt.Messages.back().Text, HasSubstr("The file you have selected is 40 KB!"));
    prompt.Answers.push_back(mrYes);
    EXPECT_TRUE(convert("big.gif", std::string(40961, 'x')));
    // The type comes from the file name, without regard to case; two bytes are no real bitmap, yet
    // the name is enough.
    EXPECT_TRUE(convert("pic.BMP", "BM"));
    EXPECT_TRUE(c.Memo->toPlainText().startsWith("const CNT_IMAGEDATA = 'data:image/bmp;base64,' +\n"));
    EXPECT_TRUE(convert("empty.jpeg", ""));
    // An empty file still gives valid source: the same three lines with an empty literal in the
    // middle.
    EXPECT_EQ(c.Memo->toPlainText(), "const CNT_IMAGEDATA = 'data:image/jpeg;base64,' +\n''\n;");
    // No broken data URL for a type the converter does not know.
    EXPECT_FALSE(convert("doc.tiff", "II"));
    c.EditFileName->setText(QString::fromStdString(tmp / "gone.png"));
    EXPECT_FALSE(c.ActionConvertExecute());
    EXPECT_TRUE(prompt.Asked("File " + (tmp / "gone.png") + " does not exist"));
    // "Close" closes without converting.
    prompt.Log.clear();
    // The file name still points to a missing file, so a conversion attempt would have left a
    // message in the cleared log.
    c.ButtonCancel->click();
    EXPECT_EQ(c.result(), mrCancel);
    EXPECT_TRUE(prompt.Log.empty());
}

// ---------------------------------------------------------------------------
// Binary to image

TEST_F(ImportToolsWindowTest, BinaryToImageWritesACheckedPngAndAddsTheResource) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    main.FormActions.UpdateAll();
    // The converter needs an open project to be enabled, unlike the image converter, which ran
    // above without one.
    EXPECT_FALSE(main.Action("ActionToolsBinaryToImage").Enabled());
    writeFile(tmp / "calc/Calc.kproj", cImportProject);
    main.OpenProject(tmp / "calc/Calc.kproj");
    ASSERT_TRUE(main.Project());
    main.FormActions.UpdateAll();
    EXPECT_TRUE(main.Action("ActionToolsBinaryToImage").Enabled());

    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once: 3 bytes and the 11 of " first data" make 14.
    const std::string first = std::string("\x00\x01\x02 first data", 14);
    writeFile(tmp / "in/data.bin", first);
    writeFile(tmp / "in/clip.MP4", "video");
    std::error_code ec;
    const fs::path home = fs::current_path(ec);
    // Stands in the project's folder while the data lies in another, so a result written relative
    // to the current folder would not be found beside the source.
    fs::current_path(tmp / "calc", ec); // not the file's folder
    struct TBack {
        fs::path to;
        // Goes back to the old folder on every way out of the test, including a failed ASSERT,
        // since the current folder belongs to the whole process.
        ~TBack() {
            std::error_code e;
            fs::current_path(to, e);
        }
    } back{home};
    // Counts instead of merely finding, so that a second conversion which adds a duplicate is
    // noticed.
    auto resources = [&] {
        int n = 0;
        for (const auto& item : main.Project()->Files.Items())
            if (item->Name() == "data.png") ++n;
        return n;
    };
    // One name for each click on the open button, taken in this order.
    prompt.FileNames = {tmp / "in/data.bin", tmp / "in/clip.MP4"};
    prompt.OnDialog = Poke<TfrmBinaryConvert>([&](TfrmBinaryConvert& w) {
        EXPECT_TRUE(w.cbAddToProject->isChecked());
        EXPECT_THAT(w.lblNoteText->text().toStdString(), HasSubstr("deflated"));
        w.btnOpen->click();
        w.btnOpen->click(); // the media file is refused
        // Refusing the second file leaves the first choice in the box.
        EXPECT_EQ(w.edFileName->text().toStdString(), tmp / "in/data.bin");
        EXPECT_TRUE(w.acConvertExecute());
        return mrCancel;
    });
    main.Action("ActionToolsBinaryToImage").Execute();
    EXPECT_TRUE(prompt.Asked("The file you have selected is already a valid"));
    ASSERT_TRUE(fs::exists(tmp / "in/data.png"));
    // Checks the image against its source file; a thrown exception is how it reports that they do
    // not agree.
    EXPECT_NO_THROW(CheckDataImage(tmp / "in/data.bin", tmp / "in/data.png"));
    EXPECT_EQ(resources(), 1);

    // Again with new content: Cancel, No, then Yes.
    writeFile(tmp / "in/data.bin", "second data, longer than the first");
    // Read after the source was rewritten but before it is converted again, so it still holds the
    // image of the first data.
    const std::string oldPng = readFile(tmp / "in/data.png");
    int closedWith = -1;
    prompt.OnDialog = Poke<TfrmBinaryConvert>([&](TfrmBinaryConvert& w) {
        w.edFileName->setText(QString::fromStdString(tmp / "in/data.bin"));
        // Cancel at the overwrite question must leave the image on disk as it was.
        prompt.Answers = {mrCancel};
        EXPECT_FALSE(w.acConvertExecute());
        EXPECT_TRUE(prompt.Asked("Overwrite resource?") || prompt.Messages.back().Caption == "Overwrite resource?");
        EXPECT_EQ(readFile(tmp / "in/data.png"), oldPng);
        prompt.Answers = {mrNo};
        EXPECT_FALSE(w.acConvertExecute());
        // Kept for the check after the run: answering No ends the window with mrCancel. The -1 it
        // starts from would show that the callback was never reached.
        closedWith = w.result();
        prompt.Answers = {mrYes, mrYes}; // the resource, then the file on disk
        EXPECT_TRUE(w.acConvertExecute());
        return mrCancel;
    });
    main.Action("ActionToolsBinaryToImage").Execute();
    EXPECT_EQ(closedWith, mrCancel);
    // The resource was replaced in place, not added a second time.
    EXPECT_EQ(resources(), 1);
    EXPECT_NO_THROW(CheckDataImage(tmp / "in/data.bin", tmp / "in/data.png"));
    const TOrvelProjectFile* item = main.Project()->Files.FindByName("data.png");
    ASSERT_TRUE(item);
    // The project holds its own copy of the image, which must follow the new file on disk.
    EXPECT_EQ(item->Data(), Bytes(readFile(tmp / "in/data.png")));

    // Unchecked: the project is not asked and not changed.
    writeFile(tmp / "in/other.dat", "other");
    std::size_t before = main.Project()->Files.Count();
    prompt.OnDialog = Poke<TfrmBinaryConvert>([&](TfrmBinaryConvert& w) {
        w.cbAddToProject->setChecked(false);
        w.edFileName->setText(QString::fromStdString(tmp / "in/other.dat"));
        EXPECT_TRUE(w.acConvertExecute());
        return mrCancel;
    });
    main.Action("ActionToolsBinaryToImage").Execute();
    EXPECT_TRUE(fs::exists(tmp / "in/other.png"));
    EXPECT_EQ(main.Project()->Files.Count(), before);
}

TEST_F(ImportToolsWindowTest, BinaryToImageShowsPackerErrorsAndStaysOpen) {
    // Only the prompt is filled in, which is enough because the box for adding to the project is
    // unchecked.
    TBinaryConvertSite site;
    site.Prompt = &prompt;
    TfrmBinaryConvert w(site, nullptr);
    w.cbAddToProject->setChecked(false);
    // No file was chosen, so the conversion stops with a message.
    EXPECT_FALSE(w.acConvertExecute());
    EXPECT_TRUE(prompt.Asked("does not exist!"));
    // The result is still 0, as nothing has closed the window; the user can correct the name and
    // try again.
    EXPECT_EQ(w.result(), 0);
}

// ---------------------------------------------------------------------------
// Colour picker

TEST_F(ImportToolsWindowTest, ColorPickerWebColorNumbersWheelAndClipboard) {
    TShown shown(prompt, log);
    shown.Main().Action("ActionToolsColorPicker").Execute();
    TfrmColorPicker* picker = shown.imports.ColorPicker();
    ASSERT_TRUE(picker);
    // Running the command again must bring back the same window rather than create another; the
    // child count below confirms that there is just one.
    shown.Main().Action("ActionToolsColorPicker").Execute();
    EXPECT_EQ(shown.imports.ColorPicker(), picker);
    EXPECT_EQ(shown.window.findChildren<TfrmColorPicker*>().size(), 1);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(picker->size(), QSize(259, 214));

    // Empties the box and enters the text key by key, so the handlers see each partial state as
    // they would with a user.
    auto type = [&](const char* text) {
        picker->EditColor->selectAll();
        QTest::keyClick(picker->EditColor, Qt::Key_Backspace);
        QTest::keyClicks(picker->EditColor, text);
    };
    struct TCase {
        const char* web;
        int r, g, b;
        // Whether the text over this colour should be black, for legibility: true for the light
        // green and yellow, false for red and blue.
        bool black;
    } cases[] = {{"#FF0000", 255, 0, 0, false}, {"#00FF00", 0, 255, 0, true}, {"#FFFF00", 255, 255, 0, true},
                 {"#0000FF", 0, 0, 255, false}};
    for (const TCase& c : cases) {
        type(c.web);
        EXPECT_EQ(picker->SpinEditRed->value(), c.r) << c.web;
        EXPECT_EQ(picker->SpinEditGreen->value(), c.g) << c.web;
        EXPECT_EQ(picker->SpinEditBlue->value(), c.b) << c.web;
        EXPECT_EQ(picker->TextIsBlack(), c.black) << c.web;
        // The wheel holds the colour packed as red, green, blue from the high byte down; #FFFF00
        // is 255 << 16 | 255 << 8.
        EXPECT_EQ(picker->ColorPickerGTK->Color(), std::uint32_t(c.r << 16 | c.g << 8 | c.b)) << c.web;
    }
    // Partial text stays as typed; more than six digits are refused.
    type("#F");
    EXPECT_EQ(picker->EditColor->text(), "#F");
    // Still the blue of the last case, since an unfinished value does not change the colour.
    EXPECT_EQ(picker->CurrentColor(), 0x0000FFu);
    // Continues after "#F": the first five keys complete #FF0000, and the final 1 would be a
    // seventh digit and is refused.
    QTest::keyClicks(picker->EditColor, "F00001");
    EXPECT_EQ(picker->EditColor->text(), "#FF0000");
    // Neither the partial text nor the refused key raised a message.
    EXPECT_TRUE(prompt.Log.empty());

    type("#000000");
    // Changes the colour from the other side: 16 is hexadecimal 10, so the web text, the wheel and
    // the box's background must all follow.
    picker->SpinEditRed->setValue(16);
    EXPECT_EQ(picker->EditColor->text(), "#100000");
    EXPECT_EQ(picker->ColorPickerGTK->Color(), 0x100000u);
    EXPECT_EQ(picker->EditColor->palette().color(QPalette::Base), QColor(16, 0, 0));
    picker->ButtonCopyToClipboard->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#100000");
    // Offscreen the screen cannot be read: the button says so.
    EXPECT_FALSE(picker->ButtonPickFromScreen->isEnabled());
    EXPECT_FALSE(picker->ButtonPickFromScreen->toolTip().isEmpty());
}

TEST(ColorPickerRules, WebColorAndTextColour) {
    EXPECT_EQ(WebColorText(0x1A2B3C), "#1A2B3C");
    // Only a # followed by exactly six hexadecimal digits is accepted: these cases are too short,
    // too long, without the # or hold a letter beyond F.
    for (const char* bad : {"#", "", "#12345", "#1234567", "123456", "#12345G"}) EXPECT_FALSE(ParseWebColor(bad)) << bad;
    EXPECT_EQ(ParseWebColor("#abcdef"), 0xABCDEFu);
    // The numbers are weighted sums of the channels: 255 times 61 for red, 174 for green and 21
    // for blue. Yellow adds red and green, 15555 + 44370 = 59925. Black text goes with the larger
    // sums, and the border lies somewhere between 15555 and 44370.
    EXPECT_FALSE(UseBlackText(0xFF0000)); // 15555
    EXPECT_TRUE(UseBlackText(0x00FF00));  // 44370
    EXPECT_TRUE(UseBlackText(0xFFFF00));  // 59925
    EXPECT_FALSE(UseBlackText(0x0000FF)); // 5355
}

// ---------------------------------------------------------------------------
// Service imports

namespace {

// A JSON service on 127.0.0.1 that a page opened from a file may call.
struct TStubService {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // The /ds handler reads this at the time of a request, so a test can replace it to make the
    // next import see another answer. The handler runs on the server's thread and nothing locks
    // the string, so change it only between imports.
    std::string description = R"({"classes": [{"name": "TCalc", "methods": [
      {"name": "Add", "params": [{"name": "A", "type": "Integer"}, {"name": "B", "type": "Integer"}], "result": "Integer"}]}]})";

    TStubService() {
        // A page loaded from a file has a different origin from this server, and the browser hands
        // the answer to the script only if these headers allow it.
        auto cors = [](httplib::Response& res) {
            res.set_header("Access-Control-Allow-Origin", "*");
            res.set_header("Access-Control-Allow-Headers", "Content-Type");
            res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        };
        // Before posting JSON to another origin the browser sends an OPTIONS request, and it makes
        // the real call only if that is answered with the headers.
        server.Options(".*", [cors](const httplib::Request&, httplib::Response& res) { cors(res); });
        // The RemObjects client: {"service", "method", "params"}.
        server.Post("/rpc", [cors](const httplib::Request& req, httplib::Response& res) {
            cors(res);
            std::smatch a, b;
            // Plain text search, so the client's JSON has to be written without spaces around the
            // colon to match.
            bool sum = req.body.find("\"service\":\"Calculator\"") != std::string::npos &&
                       req.body.find("\"method\":\"Sum\"") != std::string::npos;
            // Both numbers must be present; A = 2 and B = 3 give {"result":5}. Anything else gets
            // an error object, which the test program shows as text starting with "error".
            if (sum && std::regex_search(req.body, a, std::regex("\"A\":(-?[0-9]+)")) &&
                std::regex_search(req.body, b, std::regex("\"B\":(-?[0-9]+)")))
                res.set_content("{\"result\":" + std::to_string(std::stoi(a[1]) + std::stoi(b[1])) + "}",
                                "application/json");
            else
                res.set_content("{\"error\":{\"message\":\"bad request\"}}", "application/json");
        });
        // The DataSnap description and its calls.
        server.Get("/ds", [this, cors](const httplib::Request&, httplib::Response& res) {
            cors(res);
            res.set_content(description, "application/json");
        });
        // Here the arguments are part of the path: /ds/TCalc/Add/2/3 adds 2 and 3.
        server.Get(R"(/ds/TCalc/Add/(-?\d+)/(-?\d+))", [cors](const httplib::Request& req, httplib::Response& res) {
            cors(res);
            int sum = std::stoi(req.matches[1]) + std::stoi(req.matches[2]);
            // The value is wrapped in an array, so the same sum reads {"result":[5]} here.
            res.set_content("{\"result\":[" + std::to_string(sum) + "]}", "application/json");
        });
        // Binding before the thread starts makes the port known at once, and letting the system
        // choose it avoids clashes with other programs.
        port = server.bind_to_any_port("127.0.0.1");
        // Listening blocks, so it gets its own thread. The constructor then waits until the server
        // runs, so a test can use Url as soon as the object exists.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TStubService() {
        // Must come before join: the thread leaves its listening loop only when the server is
        // stopped, and a std::thread destroyed without being joined ends the program.
        server.stop();
        thread.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// The built page in headless Chromium, its address's hash naming the
// service; the text the program wrote into the page.
std::string RunPage(const std::string& page, const std::string& serviceUrl, const std::string& profile) {
    // The virtual time budget gives the page time to call the service before its DOM is printed,
    // and the outer timeout ends a browser that hangs. The profile folder is the test's own, so no
    // user profile is touched.
    orveltest::TRun r = orveltest::run(
        "timeout 120 " + orveltest::shellQuoted(ORVEL_TEST_CHROMIUM) +
        " --headless --no-sandbox --disable-gpu --no-first-run --virtual-time-budget=15000 --user-data-dir=" +
        orveltest::shellQuoted(profile) + " --dump-dom " + orveltest::shellQuoted("file://" + page + "#" + serviceUrl));
    std::smatch m;
    if (std::regex_search(r.Output, m, std::regex("<p id=\"out\">([^<]*)</p>"))) return m[1];
    // No paragraph was found, so the browser's whole output is returned and appears in the failed
    // comparison.
    return "(no answer) " + r.Output;
}

// When CMake finds no program, it leaves a value ending in NOTFOUND in the path it was asked to
// fill.
bool HaveChromium() { return std::string(ORVEL_TEST_CHROMIUM).find("NOTFOUND") == std::string::npos; }

} // namespace

TEST_F(ImportToolsWindowTest, RODLImportAddsTheUnitAndThePageCallsTheService) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    writeFile(tmp / "calc/Calc.kproj", cImportProject);
    main.OpenProject(tmp / "calc/Calc.kproj");
    ASSERT_TRUE(main.Project());
    main.FormActions.UpdateAll();
    ASSERT_TRUE(main.Action("ActionToolsROImport").Enabled());
    // Works on a copy in the test's folder, whose path the project is expected to remember after
    // the import.
    writeFile(tmp / "rodl/Calculator.rodl", readFile(ORVEL_TOOLS_TEST_DATA_DIR "/Calculator.rodl"));
    prompt.FileNames.push_back(tmp / "rodl/Calculator.rodl");
    prompt.OnDialog = Poke<TfrmROImport>([&](TfrmROImport& w) {
        EXPECT_EQ(w.LabelHeadTitle->text(), "Remobjects SDK service wizard");
        EXPECT_EQ(w.ButtonOK->text(), "Import");
        EXPECT_FALSE(w.ButtonOK->isEnabled());
        // Takes the queued file name, and only then does the import button become available.
        w.ButtonSelect->click();
        EXPECT_TRUE(w.ButtonOK->isEnabled());
        w.ButtonOK->click();
        return w.result();
    });
    main.Action("ActionToolsROImport").Execute();
    EXPECT_EQ(main.Project()->Options.Import.RODLFile, tmp / "rodl/Calculator.rodl");
    ASSERT_TRUE(main.Project()->Files.FindByName("Calculator_intf"));
    // The generated script is written beside the project file, and the unit of the same name is
    // added to the project.
    EXPECT_THAT(readFile(tmp / "calc/Calculator_intf.js"), HasSubstr("Calculator_intf_JS.Calculator"));
    std::string program;
    ASSERT_TRUE(main.GetProjectSource(main.Project()->Files.FindByName("Calc"), program));
    // The new unit must join the clause that already names Greeter; [^;]* cannot cross a
    // semicolon, so both names have to stand in one uses clause.
    EXPECT_THAT(program, ::testing::MatchesRegex("(.|\n)*uses[^;]*Greeter[^;]*Calculator_intf[^;]*;(.|\n)*"));
    // orvelbuild reads the project from disk, so the imported unit has to be saved before it runs.
    main.Action("ActionFileSaveProject").Execute();

    orveltest::TRun b = orveltest::run(orveltest::shellQuoted(ORVELBUILD) + " " + orveltest::shellQuoted(tmp / "calc/Calc.kproj") +
                                       " " + orveltest::shellQuoted(tmp / "out"));
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    EXPECT_TRUE(fs::exists(tmp / "out/www/lib/Calculator_intf.js"));
    // Comes after the build checks, so those still count on a machine without the browser.
    if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed";
    TStubService service;
    // The whole chain in one value: the page calls Sum(2, 3), the stub answers 5, and Greeting
    // puts "sum " in front.
    EXPECT_EQ(RunPage(tmp / "out/www/index.html", service.Url("/rpc"), tmp / "chromium"), "sum 5");
}

TEST_F(ImportToolsWindowTest, RODLImportWithoutItsTemplateFailsAndAddsNothing) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    writeFile(tmp / "calc/Calc.kproj", cImportProject);
    main.OpenProject(tmp / "calc/Calc.kproj");
    ASSERT_TRUE(main.Project());
    // Removes the template that SetUp installed, so the failure comes from this file alone while
    // the RODL file itself is good.
    fs::remove(TGlobalFiles::GetJSInterfaceTemplateFileName());
    const int before = main.Project()->Files.Count();
    prompt.OnDialog = Poke<TfrmROImport>([&](TfrmROImport& w) {
        w.EditRODLFile->setText(ORVEL_TOOLS_TEST_DATA_DIR "/Calculator.rodl");
        EXPECT_FALSE(w.Import());
        EXPECT_TRUE(w.isVisible() || w.result() == 0);
        return mrCancel;
    });
    main.Action("ActionToolsROImport").Execute();
    EXPECT_TRUE(prompt.Asked("Template file does not exist error"));
    // A failed import must leave neither a project item nor a script on disk behind.
    EXPECT_EQ(main.Project()->Files.Count(), before);
    EXPECT_FALSE(fs::exists(tmp / "calc/Calculator_intf.js"));
}

TEST_F(ImportToolsWindowTest, DataSnapImportAddsTheUnitAndThePageCallsTheService) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    std::string project = cImportProject;
    // 40 is the exact length of the call being replaced, so it has to change together with that
    // line in cImportProject.
    project.replace(project.find("TCalculator.Create(Url).Sum(2, 3, Done);"), 40, "TCalc.Create(Url).Add(2, 3, Done);");
    writeFile(tmp / "calc/Calc.kproj", project);
    main.OpenProject(tmp / "calc/Calc.kproj");
    ASSERT_TRUE(main.Project());
    // Started before the dialog, because the import fetches the description from it when the
    // button is clicked.
    TStubService service;
    int result = -1;
    prompt.OnDialog = Poke<TfrmDSImport>([&](TfrmDSImport& w) {
        EXPECT_EQ(w.LabelHeadTitle->text(), "DataSnap connector wizard");
        EXPECT_FALSE(w.ButtonOK->isEnabled());
        w.EditServiceUrl->setText(QString::fromStdString(service.Url("/ds")));
        // Typed with its extension on purpose: the options keep "Remote.pas" as entered, while the
        // project item and the script are named Remote.
        w.EditUnitName->setText("Remote.pas");
        EXPECT_TRUE(w.ButtonOK->isEnabled());
        w.ButtonOK->click();
        // Copied out so that it can be checked after the command has returned.
        result = w.result();
        return result;
    });
    main.Action("ActionToolsDataSnapImport").Execute();
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(main.Project()->Options.Import.DataSnapUnit, "Remote.pas");
    EXPECT_EQ(main.Project()->Options.Import.DataSnapUrl, service.Url("/ds"));
    ASSERT_TRUE(main.Project()->Files.FindByName("Remote")) << (prompt.Log.empty() ? "" : prompt.Log.back());
    const std::string js = readFile(tmp / "calc/Remote.js");
    EXPECT_THAT(js, HasSubstr("Remote_JS.TCalc"));
    // The script must not begin with a UTF-8 byte order mark.
    EXPECT_NE(js.substr(0, 3), "\xEF\xBB\xBF");
    main.Action("ActionFileSaveProject").Execute();
    orveltest::TRun b = orveltest::run(orveltest::shellQuoted(ORVELBUILD) + " " + orveltest::shellQuoted(tmp / "calc/Calc.kproj") +
                                       " " + orveltest::shellQuoted(tmp / "out"));
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed";
    EXPECT_EQ(RunPage(tmp / "out/www/index.html", service.Url("/ds"), tmp / "chromium"), "sum 5");
}

TEST_F(ImportToolsWindowTest, DataSnapFailuresAddNothing) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    writeFile(tmp / "calc/Calc.kproj", cImportProject);
    main.OpenProject(tmp / "calc/Calc.kproj");
    ASSERT_TRUE(main.Project());
    TStubService service;
    const int before = main.Project()->Files.Count();
    // Runs one import with the given unit name and returns the text of the last message, or an
    // empty string if there was none. It also checks that the window closes with mrOk even when
    // the import fails, so callers have to tell failure by the message.
    auto import = [&](const std::string& unit, std::deque<int> answers = {}) {
        int result = -1;
        prompt.Messages.clear();
        prompt.OnDialog = Poke<TfrmDSImport>([&](TfrmDSImport& w) {
            // Queued here, once the dialog is open, so that they answer the questions asked by the
            // import itself.
            prompt.Answers = answers;
            w.EditServiceUrl->setText(QString::fromStdString(service.Url("/ds")));
            w.EditUnitName->setText(QString::fromStdString(unit));
            w.Import();
            result = w.result();
            return result;
        });
        main.Action("ActionToolsDataSnapImport").Execute();
        EXPECT_EQ(result, mrOk);
        return prompt.Messages.empty() ? std::string() : prompt.Messages.back().Text;
    };
    // A switch outside the test's objects, so it is turned on again right after the one import
    // that needs it off.
    SetDataSnapGeneratorAvailable(false);
    EXPECT_EQ(import("Remote.pas"), "Failed to import DataSnap connector.\r\n\r\nError [50]Not supported");
    SetDataSnapGeneratorAvailable(true);
    // The method name contains characters that cannot be part of an identifier; the import must
    // refuse it and quote it in the message.
    service.description = R"({"classes": [{"name": "TCalc", "methods": [{"name": "x);alert(1);//"}]}]})";
    EXPECT_THAT(import("Remote.pas"), HasSubstr("Invalid method name: x);alert(1);//"));
    // An answer that is not JSON at all must end in an error message too.
    service.description = "<html>not a description</html>";
    EXPECT_THAT(import("Remote"), HasSubstr("Error [1002]"));
    // A unit name must not carry a path. The last check looks for x.js one level above the
    // project, where this name would have led.
    EXPECT_THAT(import("../x"), HasSubstr("Invalid unit name: ../x"));
    // A name the project's other items hold is refused before anything is written.
    service.description = R"({"classes": []})";
    EXPECT_THAT(import("Greeter.pas", {mrNo}), HasSubstr("already has a unit Greeter that this import did not make"));
    std::string greeter;
    // Greeter's own source must be unchanged after the refused import, besides no script having
    // been written.
    ASSERT_TRUE(main.GetProjectSource(main.Project()->Files.FindByName("Greeter"), greeter));
    EXPECT_THAT(greeter, HasSubstr("Result := 'sum ';"));
    EXPECT_FALSE(fs::exists(tmp / "calc/Greeter.js"));
    // Calc is the name of the main program. The reason is taken from CheckItemName, so the test
    // follows whatever wording the window uses for a name already in use.
    EXPECT_EQ(import("Calc"), "Failed to import DataSnap connector.\r\n\r\n" +
                                  main.CheckItemName("Calc", nullptr));
    EXPECT_FALSE(fs::exists(tmp / "calc/Calc.js"));
    // Compared with the count from before the first import, so this covers all the attempts above
    // together.
    EXPECT_EQ(main.Project()->Files.Count(), before);
    EXPECT_FALSE(fs::exists(tmp / "calc/Remote.js"));
    EXPECT_FALSE(fs::exists(tmp / "x.js"));
}

TEST_F(ImportToolsWindowTest, DataSnapImportSavesANewProjectUnderANameFirst) {
    TShown shown(prompt, log);
    TfrmMain& main = shown.Main();
    TProjectGenerator generator;
    generator.LoadFromFile(ORVEL_SHIPPED_DIR "/Repository/ConsoleApplication.kpg");
    main.NewProject(&generator);
    ASSERT_TRUE(main.Project());
    // A project made from a generator has no file yet, so there is no folder that the generated
    // script could go to.
    ASSERT_TRUE(main.Project()->FileName.empty());
    bool shownWizard = false;
    // Only notes that the wizard appeared and closes it again; this test is about what happens
    // before it.
    prompt.OnDialog = Poke<TfrmDSImport>([&](TfrmDSImport&) {
        shownWizard = true;
        return mrCancel;
    });
    // Save as cancelled: no wizard.
    main.Action("ActionToolsDataSnapImport").Execute();
    // No file name is queued yet, so the question for one counts as cancelled and the command must
    // stop there.
    EXPECT_TRUE(prompt.Asked("file: Save project as"));
    EXPECT_FALSE(shownWizard);
    // Saved under a name: the wizard opens on the saved project.
    const std::string file = tmp / "projects/Made/Made.kproj";
    // Created beforehand so that the save has a folder to write into.
    fs::create_directories(tmp / "projects/Made");
    prompt.FileNames.push_back(file);
    main.Action("ActionToolsDataSnapImport").Execute();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(shownWizard);
}
