// The "Building Documentation" window driven offscreen from the main
// window's command: the tree it writes (its pages read back by headless
// Chromium), Escape during a build, closing the window during a build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <regex>

#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Wiring.h"
#include "Orvel.Window.BuildDocs.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::readFile;
using orveltest::run;
using orveltest::shellQuoted;
using orveltest::writeFile;

namespace {

// The shared services and the main window with its tool commands, shown.
struct TShownWindow {
    // Construction follows declaration order: the window takes globals, and tools takes both, so
    // these three members must keep their order. Destruction runs the other way, tools first.
    TGlobalValues globals;
    TMainWindowWidget window;
    TToolsWiring tools;
    TShownWindow(TScriptedPrompt& prompt, TRecordingLog& log)
        : globals({&prompt, &log, {}, {}}), window(globals, {}), tools(window, globals, prompt) {
        window.show();
        QApplication::processEvents();
    }
};

// The prompt and the log live in the fixture, so they outlive the TShownWindow each test makes on
// its stack, whose globals hold pointers to both.
class BuildDocsWindowTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;

    std::string docs() const { return data("Docs"); }

    // Runs the command; inWindow gets the window once its build runs.
    int BuildDocumentation(TMainWindowWidget& window, const std::function<void(TfrmBuildDocs&)>& inWindow) {
        // Stays -1 when the documentation window is never asked for. QDialog::Rejected is 0, so a
        // test comparing with it can tell an aborted build from a command that opened nothing.
        int result = -1;
        prompt.OnDialog = [&](IModalDialog& dialog) -> int {
            auto* docs = dynamic_cast<TfrmBuildDocs*>(&dialog);
            if (!docs) return mrCancel;
            // Called before ExecuteModal enters its event loop, so the OnFinished and first-page
            // handlers are in place when the loop starts delivering events.
            inWindow(*docs);
            result = dialog.ExecuteModal();
            // However the window was closed, no build may still be running once the modal loop has
            // returned.
            EXPECT_FALSE(docs->Building());
            return result;
        };
        EXPECT_TRUE(window.Main().Action("ActionBuildDocumentation").Execute());
        // The hook captures result and inWindow by reference, so it must not outlive this call.
        prompt.OnDialog = nullptr;
        return result;
    }

    // Runs f once, when the window lists its first page.
    static void OnFirstPage(TfrmBuildDocs& docs, std::function<void()> f) {
        // The flag is shared because the connected lambda outlives this function; a captured
        // reference to a local would dangle.
        auto done = std::make_shared<bool>(false);
        // With docs as the context object the connection ends with the window. rowsInserted is
        // emitted after the row is in the model, so f can already read item 0.
        QObject::connect(docs.ListBoxProgress()->model(), &QAbstractItemModel::rowsInserted, &docs, [done, f] {
            // The flag is set before f runs, since f may close the window or stop the build, and
            // rows arriving meanwhile would otherwise enter f again.
            if (*done) return;
            *done = true;
            f();
        });
    }

    // Copies the texts, so that a test can check them after the window has closed.
    static QStringList Lines(TfrmBuildDocs& docs) {
        QStringList lines;
        for (int i = 0; i < docs.ListBoxProgress()->count(); ++i) lines << docs.ListBoxProgress()->item(i)->text();
        return lines;
    }
};

// The symbol a page documents, by where it lies in the tree.
std::string ExpectedName(const fs::path& page, const fs::path& root) {
    if (page.parent_path() == root) return "Index";
    // An index page is named after its folder, another page after its file:
    // Units/OrvelCL.Forms/index.html gives "OrvelCL.Forms", while Methods/Foo.html would give
    // "Foo".
    return page.stem() == "index" ? page.parent_path().filename().string() : page.stem().string();
}

} // namespace

TEST_F(BuildDocsWindowTest, BuildDocumentationWritesTheTree) {
    TShownWindow shown(prompt, log);
    TMainWindowWidget& window = shown.window;

    // The command has its row in the Help menu, with a picture.
    QAction* row = nullptr;
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == "&Help")
            for (QAction* a : menu->menu()->actions())
                if (a->text() == "Build Documentation") row = a;
    // The search leaves row null when the menu or its entry is missing, so stop before it is
    // dereferenced.
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(row->icon().isNull());

    QStringList lines;
    bool finished = false;
    BuildDocumentation(window, [&](TfrmBuildDocs& docs) {
        EXPECT_EQ(docs.windowTitle(), "Building Documentation");
        EXPECT_EQ(docs.size(), QSize(488, 348));
        // A caption and a close button only.
        const Qt::WindowFlags flags = docs.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        docs.OnFinished = [&](int, bool aborted) {
            finished = true;
            EXPECT_FALSE(aborted);
            lines = Lines(docs);
            // A finished build stays open for its last line to be read.
            EXPECT_TRUE(docs.isVisible());
            // The window does not close by itself after a complete build; without this call
            // ExecuteModal would not return.
            docs.close();
        };
    });
    ASSERT_TRUE(finished);
    ASSERT_FALSE(lines.isEmpty());
    int pages = 0;
    // Counts the files really on disk, folders left out, as an independent check on the number the
    // window reports.
    for (const auto& entry : fs::recursive_directory_iterator(docs()))
        if (entry.is_regular_file()) ++pages;
    EXPECT_EQ(lines.back().toStdString(), std::to_string(pages) + " pages written to " + docs());
    // One line per page plus the closing line: 3 files would mean 4 lines, the last being "3 pages
    // written to" and the folder.
    EXPECT_EQ(lines.size(), pages + 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(log.Lines.empty());

    // Read back by Chromium: one page of frames, each frame a page of the
    // tree, whose title and heading the page's script checks.
    const fs::path root = docs();
    std::vector<fs::path> checked = {root / "index.html", root / "Units/index.html",
                                     root / "Units/OrvelCL.Forms/index.html",
                                     root / "Units/OrvelCL.Forms/Classes/TOvForm/index.html"};
    for (const auto& entry : fs::directory_iterator(root / "Units/OrvelCL.Forms/Classes/TOvForm/Methods"))
        checked.push_back(entry.path());
    // Four pages are listed by hand, so more than five means that at least two method pages were
    // found.
    ASSERT_GT(checked.size(), 5u);
    for (const fs::path& page : checked) ASSERT_TRUE(fs::exists(page)) << page;
    // Skipping comes after the checks on files and lines, so those still count on a machine
    // without Chromium.
    if (run("command -v chromium").ExitCode != 0) GTEST_SKIP() << "chromium is not installed";
    std::string frames, expected;
    // Frames and expected names are added in the same order, because the script pairs them by
    // index.
    for (const fs::path& page : checked) {
        frames += "<iframe src=\"file://" + page.string() + "\"></iframe>\n";
        expected += "'" + ExpectedName(page, root) + "',";
    }
    writeFile(tmp / "check.html", "<!DOCTYPE html><html><body>" + frames + "<pre id=\"result\"></pre><script>\n"
              "window.onload = () => {\n"
              "  const expected = [" + expected + "];\n"
              "  const out = [];\n"
              "  document.querySelectorAll('iframe').forEach((f, i) => {\n"
              "    const d = f.contentDocument, h = d.querySelector('h1');\n"
              "    const ok = d.title === expected[i] && h && h.textContent === expected[i] &&\n"
              "      d.querySelector('p.Footer') !== null;\n"
              "    out.push((ok ? 'ok ' : 'BAD ') + f.src + ' [' + d.title + '|' + (h ? h.textContent : '') + ']');\n"
              "  });\n"
              "  document.getElementById('result').textContent = out.join('\\n');\n"
              "};\n</script></body></html>");
    // Chromium refuses to start as root with its sandbox on, which is the usual case in a
    // container.
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    // File access must be allowed because file pages otherwise count as foreign to each other and
    // contentDocument would be null. The profile folder lies under tmp, and --dump-dom prints the
    // document after the script has filled in the result.
    orveltest::TRun r = run("timeout 120 chromium --headless" + sandbox +
                            " --disable-gpu --disable-background-networking --no-first-run"
                            " --allow-file-access-from-files --user-data-dir=" +
                            shellQuoted(tmp / "chromium") + " --virtual-time-budget=10000 --dump-dom " +
                            shellQuoted("file://" + tmp / "check.html"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Output, m, std::regex("<pre id=\"result\">([^<]*)</pre>"))) << r.Output;
    std::string result = m[1];
    // The lines are joined without a trailing newline, so 6 pages give 5 newlines. If the script
    // never ran, the empty result counts as 1 and fails here instead of passing for lack of a
    // "BAD".
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n') + 1, static_cast<long>(checked.size())) << result;
    EXPECT_EQ(result.find("BAD"), std::string::npos) << result;
}

// The units of the library folders are documented with the run-time
// library, and a unit's file in the open project's folder is read before
// the library's own.
TEST_F(BuildDocsWindowTest, LibrariesAndTheOpenProjectsFolder) {
    TShownWindow shown(prompt, log);
    TMainWindowWidget& window = shown.window;
    // This library unit and the one in the project's lib folder share the name Shapes but declare
    // different functions, so the page that exists tells which file was read.
    writeFile(data("Libraries/Extra/Shapes.pas"),
              "unit Shapes;\ninterface\nfunction Area(w, h: Float): Float;\nimplementation\n"
              "function Area(w, h: Float): Float;\nbegin\n  Result := w * h;\nend;\nend.\n");
    const std::string project = tmp / "projects/Demo/Demo.kproj";
    writeFile(project, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                       "<Name>Demo</Name><Files>"
                       "<File type=\"main\"><Name>Demo</Name><Source><![CDATA[uses Stored;]]></Source></File>"
                       "<File type=\"unit\"><Name>Stored</Name><Source><![CDATA[unit Stored;]]></Source></File>"
                       "</Files></Project></ORVEL>");
    writeFile(tmp / "projects/Demo/lib/Shapes.pas",
              "unit Shapes;\ninterface\nfunction Perimeter(w, h: Float): Float;\nimplementation\n"
              "function Perimeter(w, h: Float): Float;\nbegin\n  Result := 2 * (w + h);\nend;\nend.\n");
    window.Main().OpenProject(project);
    ASSERT_TRUE(window.Main().Project());

    bool finished = false;
    BuildDocumentation(window, [&](TfrmBuildDocs& docs) {
        docs.OnFinished = [&](int, bool aborted) {
            finished = true;
            EXPECT_FALSE(aborted);
            docs.close();
        };
    });
    ASSERT_TRUE(finished);
    EXPECT_TRUE(fs::exists(docs() + "/Units/Shapes/Routines/Perimeter.html"));
    // Area is declared in the library's copy alone; a page for it would mean that copy was used or
    // the two were merged.
    EXPECT_FALSE(fs::exists(docs() + "/Units/Shapes/Routines/Area.html"));
    EXPECT_TRUE(fs::exists(docs() + "/Units/OrvelCL.Forms/index.html"));
}

// Escape while pages are being written stops the build: the pages written
// stay, the window closes by itself and its worker has ended.
TEST_F(BuildDocsWindowTest, EscapeStopsTheBuildAndClosesTheWindow) {
    TShownWindow shown(prompt, log);
    TMainWindowWidget& window = shown.window;

    std::string firstPage;
    bool finished = false;
    int result = BuildDocumentation(window, [&](TfrmBuildDocs& docs) {
        // Unlike the complete build, this handler does not close the window: ExecuteModal returns
        // only if the abort closes it.
        docs.OnFinished = [&](int, bool aborted) {
            finished = true;
            EXPECT_TRUE(aborted);
        };
        OnFirstPage(docs, [&] {
            // The item's user data holds the path of the page written, which is checked on disk
            // after the build has stopped.
            firstPage = docs.ListBoxProgress()->item(0)->data(Qt::UserRole).toString().toStdString();
            docs.ListBoxProgress()->setFocus();
            // The key goes to the list, not to the window, so the test also covers Escape being
            // pressed while the list has the focus.
            QTest::keyClick(docs.ListBoxProgress(), Qt::Key_Escape);
        });
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(finished);
    ASSERT_FALSE(firstPage.empty());
    EXPECT_TRUE(fs::exists(firstPage));
    // A complete build writes the root index, so its absence shows that this one ended early.
    EXPECT_FALSE(fs::exists(docs() + "/index.html"));
}

// Closing the window during a build stops it and waits for the worker.
TEST_F(BuildDocsWindowTest, ClosingDuringABuildWaitsForTheWorker) {
    TShownWindow shown(prompt, log);
    TMainWindowWidget& window = shown.window;

    bool closedWhileBuilding = false;
    BuildDocumentation(window, [&](TfrmBuildDocs& docs) {
        OnFirstPage(docs, [&] {
            // Taken before the close; if the build had already ended, the check after it would
            // prove nothing.
            closedWhileBuilding = docs.Building();
            docs.close();
            // close() must not return before the worker has ended, so this is checked at once,
            // with no event processing in between.
            EXPECT_FALSE(docs.Building());
        });
    });
    EXPECT_TRUE(closedWhileBuilding);
    EXPECT_FALSE(fs::exists(docs() + "/index.html"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Must come before QApplication, whose constructor loads the platform plugin. A platform set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
