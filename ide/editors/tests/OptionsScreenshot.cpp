// Shows the project options window on a real X display (xvfb-run with a
// window manager), in project mode and in default-options mode, photographs
// the screen on every page and checks that the picture is not blank and that
// the page's controls are drawn where they stand. The pictures are kept as
// options-<mode>-<page>.png beside the test.
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <Qsci/qsciscintilla.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "Orvel.Dialog.Options.Window.h"
#include "Orvel.IDE.Project.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// Prints the reason and gives back 1, so a caller can write "return fail(...)": shootPages hands
// that 1 on through rc, and it becomes the exit code of the program.
int fail(const std::string& what) {
    std::fprintf(stderr, "options screenshot: %s\n", what.c_str());
    return 1;
}

// Runs the event loop in steps of 20 ms while real time passes, because the X server and the
// window manager are other processes that answer in their own time. The count rounds down: 300
// gives 15 rounds, and a value under 20 gives none.
void settle(int ms = 300) {
    for (int i = 0; i < ms / 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

void write(const std::string& file, const std::string& text) {
    // An ofstream does not create folders, so the parents are made first. The stream is a
    // temporary, so the file is flushed and closed before the function returns.
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Distinct colours in a rectangle of the shot: a blank area has one or two.
int colours(const QImage& shot, const QRect& r) {
    std::set<QRgb> seen;
    // Clipped to the picture, since a pixel outside it cannot be read. A rectangle wholly off the
    // screen leaves an empty area and the answer 0, which the callers' limits reject.
    const QRect area = r.intersected(shot.rect());
    // bottom() and right() of a QRect are the last pixels inside it, hence the <= in both loops.
    for (int y = area.top(); y <= area.bottom(); y += 1)
        for (int x = area.left(); x <= area.right(); x += 1) seen.insert(shot.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Photographs every visible page and checks the named controls of each.
int shootPages(TfrmOptionsWindow& window, const std::string& mode,
               const std::map<std::string, std::vector<std::string>>& controls) {
    for (int i = 0; i < window.PageControl->count(); ++i) {
        // Tabs hidden by the current mode are passed over, so the same loop serves the project
        // mode and the default-options mode.
        if (!window.PageControl->isTabVisible(i)) continue;
        const std::string page = window.PageControl->tabText(i).toStdString();
        window.PageControl->setCurrentIndex(i);
        // The new page has to be painted and reach the screen before the grab, or the picture
        // would still show the page before it.
        settle();
        // Window 0 stands for the whole screen, so pixels of the shot are found by global
        // coordinates, the ones mapToGlobal gives below.
        QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        std::string name = page;
        // "Build Events" becomes "build-events" in the file name. The cast to unsigned char is
        // needed because tolower is undefined for negative values.
        for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Saved before the checks, so a page that fails them leaves its picture to look at.
        shot.save(QString::fromStdString(std::string(SCREENSHOT_DIR) + "/options-" + mode + "-" + name + ".png"));
        const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
        // A page with its text and controls gives many shades, while a bare window gives a few;
        // under 16 distinct colours counts as blank.
        if (colours(shot, frame) < 16) return fail(mode + " " + page + ": the window is blank");
        // The map is keyed by the tab's text, letter for letter. A page without an entry passes on
        // the blank check alone.
        auto it = controls.find(page);
        if (it == controls.end()) continue;
        for (const std::string& control : it->second) {
            QWidget* w = window.Control(control);
            if (!w) return fail(mode + " " + page + ": no control " + control);
            if (!w->isVisible()) return fail(mode + " " + page + ": " + control + " is not shown");
            const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
            // The centre has to lie in the window, not the whole rectangle, so a control that
            // sticks out a little at an edge still passes.
            if (!frame.contains(r.center())) return fail(mode + " " + page + ": " + control + " lies outside");
            // One colour over the whole rectangle means nothing was painted there; a border or a
            // letter already makes two.
            if (colours(shot, r) < 2) return fail(mode + " " + page + ": " + control + " is not drawn");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The process id in the folder name keeps runs that go on at the same time out of each other's
    // files.
    const fs::path tmp = fs::temp_directory_path() / ("orvel-options-shot-" + std::to_string(::getpid()));
    // Both variables are set before the application and the dialogs are created, so whatever reads
    // them later finds the temporary folders. The 1 replaces a value already in the environment.
    setenv("ORVEL_DATA_DIR", (tmp / "data").c_str(), 1);
    setenv("ORVEL_PROJECTS_DIR", (tmp / "projects").c_str(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    // Pinned faces, so the pictures do not depend on the fonts a machine has.
    QFont face("DejaVu Sans");
    // A size in pixels, unlike one in points, does not change with the resolution of the display.
    face.setPixelSize(12);
    // QFont keeps the name it was asked for even when another face stands in for it; QFontInfo
    // tells which face was really matched.
    if (QFontInfo(face).family() != "DejaVu Sans")
        return fail("the font DejaVu Sans is missing (scripts/setup installs fonts-dejavu-core)");
    QApplication::setFont(face);

    write((tmp / "data/Themes/default.css").string(), "body{}");
    write((tmp / "data/Themes/dark.css").string(), "body{}");
    const std::string file = (tmp / "projects/Shop/Shop.kproj").string();
    // The project names dark.css, one of the two themes written above, and has an enabled
    // post-build script, so the Linker and Build Events pages have something to show.
    write(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\"><Name>Shop"
                "</Name><Author>A. Maker</Author><Target>Browser</Target><Options><Compiler/><Codegen/>"
                "<ConditionalDefines/><Linker><Theme>dark.css</Theme></Linker><Output><HtmlFileName>index.html"
                "</HtmlFileName></Output><Import/><Execute/><PostBuild><Enabled>1</Enabled><Script><![CDATA["
                "uses Shell;\nPrintLn('Built ' + GetCurrentDir);\n]]></Script></PostBuild></Options><Files>"
                "<File type=\"main\"><Name>Shop</Name><Source><![CDATA[begin end.]]></Source></File></Files>"
                "</Project></ORVEL>");
    int rc = 0;
    {
        // The prompt, the project and the site are declared before the dialog and the window that
        // use their addresses, so they are destroyed after them. The block ends all of them before
        // the second mode starts.
        TScriptedPrompt prompt;
        TIDEProject project(file);
        TOptionsDialogSite site;
        site.Prompt = &prompt;
        site.Project = &project;
        // No program is found and no serial port is listed, so these answers are the same on every
        // machine.
        site.FindProgram = [](const std::string&) { return std::string(); };
        site.SerialDevices = [] { return std::vector<std::string>{}; };
        TfrmOptions options(site);
        options.FormShow();
        // The post-build script with a hint: the messages list shows under the editor.
        options.ComboBoxBuildEventChange(2);
        // The script is set and run on the dialog object before a window exists. Its variable
        // "unused" is what yields the single hint counted below.
        options.SynEditBuildEvent = "uses Orvel;\n\nprocedure Report;\nvar unused: Integer;\nbegin\n  "
                                    "PrintLn('Built in ' + GetProjectPath);\nend;\n\nReport;\n";
        options.ButtonTestBuildEventClick();
        if (options.ListBoxScriptOutput.size() != 1) return fail("the hint of the script is not listed");
        TfrmOptionsWindow window(nullptr, &prompt);
        // The window gets a dialog whose message list is already filled, and the check of
        // ListBoxScriptOutput on the Build Events page relies on that.
        window.SetOptions(options);
        window.show();
        window.raise();
        window.activateWindow();
        // Longer than the wait between pages, since the window manager must first map, place and
        // raise the window.
        settle(600);
        rc = shootPages(window, "project",
                        {{"Project", {"EditName", "EditAuthor", "EditMajor", "MemoNotes", "EditUrl"}},
                         {"Forms", {"ListMain", "ListAuto", "ButtonMoveDown"}},
                         {"Compiler", {"CheckBoxAssertions", "ComboBoxHintLevel", "EditConditionalDefines"}},
                         {"Linker", {"EditOutputFile", "CheckBoxEmbeddIntoHTML", "ComboBoxThemes", "EditOutputPath"}},
                         {"Vendor Specific", {"CheckBoxWebAppCapable", "ComboBoxStatusBarStyle"}},
                         {"Build Events", {"ComboBoxBuildEvent", "SynEditBuildEvent", "ButtonTestBuildEvent", "ListBoxScriptOutput"}},
                         {"Execution", {"ComboBoxExecute", "EditCommandLine", "SpinChromeDebuggingPort"}}});
        window.close();
    }
    // The second mode runs only when the first has passed, so rc keeps the first failure.
    if (rc == 0) {
        // copy_file does not create the target folder. The two shipped generators are copied under
        // shorter names, and the folder then holds just these two project types.
        fs::create_directories(tmp / "data/Repository");
        fs::copy_file(ORVEL_SHIPPED_DIR "/Repository/VisualApplication.kpg", tmp / "data/Repository/Visual.kpg");
        fs::copy_file(ORVEL_SHIPPED_DIR "/Repository/NodeProgram.kpg", tmp / "data/Repository/Node.kpg");
        TProjectGeneratorRepository generators;
        generators.LoadFromFolder((tmp / "data/Repository").string());
        TScriptedPrompt prompt;
        TOptionsDialogSite site;
        site.Prompt = &prompt;
        // Generators are given and Project is left unset, which puts the dialog in default-options
        // mode.
        site.Generators = &generators;
        site.FindProgram = [](const std::string&) { return std::string(); };
        site.SerialDevices = [] { return std::vector<std::string>{}; };
        TfrmOptions options(site);
        options.FormShow();
        TfrmOptionsWindow window(nullptr, &prompt);
        window.SetOptions(options);
        window.show();
        window.raise();
        window.activateWindow();
        settle(600);
        // Just two pages have named controls to check here; other visible pages still get the
        // blank check.
        rc = shootPages(window, "defaults",
                        {{"Compiler", {"ComboBoxProjectType", "CheckBoxObfuscation"}},
                         {"Execution", {"ComboBoxExecute"}}});
        window.close();
    }
    std::error_code ec;
    // With the error code a failed clean-up is not thrown, so it cannot turn a passed run into a
    // failed one.
    fs::remove_all(tmp, ec);
    if (rc == 0) std::printf("options screenshot: every page drawn\n");
    return rc;
}
