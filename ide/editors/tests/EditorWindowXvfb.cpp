// The editor pages inside the shown Trelvik window, on a real X server with a
// window manager (xvfb-run and openbox, see run-with-openbox.sh): every kind
// of page fills its tab, a build's errors mark the open editor, View >
// MiniMap reaches every page, the preferences' colours paint the pages, the
// completion list is a pop-up that fits the screen, hover information shows
// as a tool tip, the desktop file keeps the top line and the bookmarks, and
// the welcome page shows the recent projects, and the project options open
// from the tool bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.Options.Window.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.WelcomeBrowser.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.Messages.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

using SB = QsciScintillaBase;

// A colour near enough to another: anti-aliased text and other fonts differ
// by a few levels.
bool near(QRgb c, const QColor& want, int tolerance = 48) {
    return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance &&
           std::abs(qBlue(c) - want.blue()) <= tolerance;
}

// Pixels of that colour within the band of an editor line (1-based) on the
// screen, from `from` (a share of the width: 0.5 leaves out short lines' text).
int pixelsOnLine(const QImage& screen, QsciScintilla* e, int line, const QColor& want, double from = 0) {
    const QPoint origin = e->viewport()->mapToGlobal(QPoint(0, 0));
    const long pos = e->positionFromLineIndex(line - 1, 0);
    const int y = origin.y() + static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int h = static_cast<int>(e->SendScintilla(SB::SCI_TEXTHEIGHT, static_cast<unsigned long>(line - 1)));
    int count = 0;
    for (int yy = y; yy < y + h && yy < screen.height(); ++yy)
        for (int x = origin.x() + static_cast<int>(from * e->viewport()->width());
             x < origin.x() + e->viewport()->width() && x < screen.width(); ++x)
            count += near(screen.pixel(x, yy), want);
    return count;
}

QImage grabScreen() {
    return QApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

constexpr const char* cProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Shapes</Name>
    <Files>
      <File type="main">
        <Name>Shapes</Name>
        <Source><![CDATA[uses Boxes;

var b := TBox.Create;
b.Width := 2;
]]></Source>
      </File>
      <File type="unit">
        <Name>Boxes</Name>
        <Filename>Boxes.pas</Filename>
      </File>
      <File type="javascript">
        <Name>extra.js</Name>
        <Source><![CDATA[function twice(x) { return 2 * x; }]]></Source>
      </File>
      <File type="html">
        <Name>page.html</Name>
        <Source><![CDATA[<html><body><p>Hello</p></body></html>]]></Source>
      </File>
      <File type="css">
        <Name>app.css</Name>
        <Source><![CDATA[body { color: #000000; }]]></Source>
      </File>
    </Files>
  </Project>
</ORVEL>
)";

// Forty filler lines, so that the last ones lie below a page's first screen.
std::string boxesUnit(const std::string& body = "  b.Width := 1;") {
    std::string text = "unit Boxes;\n\ninterface\n\ntype\n  TBox = class\n    Width, Height: Integer;\n"
                       "    function Area: Integer;\n  end;\n\nimplementation\n\n"
                       "function TBox.Area: Integer;\nbegin\n  Result := Width * Height;\nend;\n\n";
    for (int i = 0; i < 40; ++i) text += "// filler " + std::to_string(i) + "\n";
    text += "procedure Use;\nvar b: TBox;\nbegin\n  b := TBox.Create;\n" + body + "\nend;\n\nend.\n";
    return text;
}

class EditorWindowTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        orveltest::AppFoldersTest::SetUp();
        SetSourcePageFactory([this](QWidget* parent) -> TFramePlainText* {
            auto* page = new TfrmEditorSource(parent);
            if (wiring) wiring->AttachPage(*page);
            return page;
        });
        SetWelcomePageFactory([this](QWidget* parent) -> TFrameCustom* {
            auto* page = new TfrmBrowser(parent);
            page->History = [this] { return globals->LoadHistory(); };
            page->OpenUrl = [](const QUrl&) {};
            return page;
        });
        project = tmp / "projects/Shapes/Shapes.kproj";
        orveltest::writeFile(project, cProject);
        orveltest::writeFile(tmp / "projects/Shapes/Boxes.pas", boxesUnit());
    }
    void TearDown() override {
        Stop();
        SetSourcePageFactory(nullptr);
        SetWelcomePageFactory(nullptr);
        orveltest::AppFoldersTest::TearDown();
    }
    void Start(std::vector<std::string> arguments, QRect geometry = QRect(0, 0, 1200, 800)) {
        if (!globals) globals = std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, {}, {}});
        // Pixels are read: the face is one scripts/setup installs (fonts-dejavu-core).
        ASSERT_EQ(QFontInfo(QFont("DejaVu Sans Mono")).family(), "DejaVu Sans Mono");
        globals->Preferences().Editor.FontName = "DejaVu Sans Mono";
        globals->Preferences().Editor.FontSize = 10;
        window = std::make_unique<TMainWindowWidget>(*globals, std::move(arguments));
        wiring = std::make_unique<TEditorWiring>(*window, *globals, prompt);
        for (const auto& info : *window->Main().GetPageInfoList())
            if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame)) wiring->AttachPage(*page);
        window->setGeometry(geometry);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Settle();
    }
    void Stop() {
        if (!window) return;
        window->close();
        wiring.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lets the window lay out, paint and run its idle pass.
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    }
    TfrmEditorSource* ActiveEditor() {
        TPageInfo* info = window->Main().ActivePage();
        return info ? dynamic_cast<TfrmEditorSource*>(info->Frame) : nullptr;
    }
    TfrmEditorSource* Open(const std::string& unit) {
        if (!window->Main().GotoUnitLocation(unit, 1, 1, std::string(), false)) return nullptr;
        Settle();
        return ActiveEditor();
    }
    // Waits for the background compiler's first program.
    bool WaitForProgram() {
        zod::RefPtr<zod::IzodProgram> program;
        for (int i = 0; i < 200; ++i) {
            if (window->Main().GetCompiledProgram(program, false) && program) return true;
            window->Main().RequestBackgroundCompile();
            QTest::qWait(50);
        }
        return false;
    }

    TScriptedPrompt prompt;
    TRecordingLog log;
    std::string project;
    std::unique_ptr<TGlobalValues> globals;
    std::unique_ptr<TMainWindowWidget> window;
    std::unique_ptr<TEditorWiring> wiring;
};

// The editor takes its tab: the page less its tool bar and the notes' head.
void ExpectEditorFillsItsPage(TfrmEditorSource* page, const char* what) {
    ASSERT_TRUE(page) << what;
    ASSERT_TRUE(page->isVisible()) << what;
    EXPECT_GT(page->height(), 250) << what;
    EXPECT_GE(page->Editor()->height(), page->height() - 30 - 30 - 16) << what;
    EXPECT_GT(page->Editor()->width(), page->width() / 2) << what;
}

} // namespace

TEST_F(EditorWindowTest, EveryKindOfPageFillsItsTab) {
    Start({project});
    const std::pair<const char*, THighlighterKind> kinds[] = {{"Boxes", THighlighterKind::Pascal},
                                                              {"Shapes", THighlighterKind::Pascal},
                                                              {"extra.js", THighlighterKind::JavaScript},
                                                              {"page.html", THighlighterKind::HTML},
                                                              {"app.css", THighlighterKind::CSS}};
    for (auto [unit, kind] : kinds) {
        TfrmEditorSource* page = Open(unit);
        ExpectEditorFillsItsPage(page, unit);
        if (page) {
            EXPECT_EQ(page->HighlighterKind(), kind) << unit;
        }
    }
    // Closed and opened again: the desktop file brings the pages back, and
    // each fills its tab again.
    window->Main().CloseProject();
    Settle();
    window->Main().OpenProject(project);
    Settle();
    int restored = 0;
    for (auto [unit, kind] : kinds) {
        TPageInfo* info = window->Main().GetPageInfoList()->FindByName(unit);
        ASSERT_TRUE(info) << unit << " was not restored";
        window->Main().SelectTab(info->TabIndex);
        Settle();
        ExpectEditorFillsItsPage(dynamic_cast<TfrmEditorSource*>(info->Frame), unit);
        ++restored;
    }
    EXPECT_EQ(restored, 5);
    // The notes shown and hidden again leave the editor where it was.
    TfrmEditorSource* page = ActiveEditor();
    ASSERT_TRUE(page);
    const int before = page->Editor()->height();
    page->SetNotesVisible(true);
    Settle();
    EXPECT_LT(page->Editor()->height(), before);
    page->SetNotesVisible(false);
    Settle();
    EXPECT_EQ(page->Editor()->height(), before);
}

// A build's error colours its line and marks its word in the open page; the
// photograph shows the coloured line and the modified bar.
TEST_F(EditorWindowTest, BuildErrorsMarkTheOpenEditor) {
    orveltest::writeFile(tmp / "projects/Shapes/Boxes.pas", boxesUnit("  b.Widht := 1;"));
    Start({project});
    TfrmEditorSource* page = Open("Boxes");
    ASSERT_TRUE(page);
    const int errorLine = page->LineCount() - 3;
    ASSERT_NE(page->Editor()->text(errorLine - 1).indexOf("Widht"), -1);
    page->SetTopLine(errorLine - 10);
    page->Editor()->insertAt("  // edited\n", 2, 0); // a modified line: the yellow bar
    window->Main().FormActions.Find("ActionCompilerCompile")->Execute();
    const int shifted = errorLine + 1;
    QsciScintilla* e = page->Editor();
    // The wiring marks the pages on its next pass.
    auto marked = [&] { return (e->SendScintilla(SB::SCI_MARKERGET, static_cast<unsigned long>(shifted - 1)) >> 14) & 1; };
    for (int i = 0; i < 100 && !marked(); ++i) QTest::qWait(20);
    ASSERT_TRUE(marked()) << "the error line is coloured";
    EXPECT_TRUE(page->ShowMessageMarks);
    bool wordMarked = false;
    for (long pos = e->positionFromLineIndex(shifted - 1, 0); pos < e->positionFromLineIndex(shifted, 0); ++pos)
        wordMarked = wordMarked || e->SendScintilla(SB::SCI_INDICATORVALUEAT, 10UL, pos) == 1;
    EXPECT_TRUE(wordMarked) << "the word is marked";

    page->SetTopLine(shifted - 5);
    Settle();
    QImage screen = grabScreen();
    screen.save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/editor-window-error-line.png"));
    const QColor errorLineColour = ColorFromValue(EditorServices().Scheme.Sample("Error Line").Background);
    EXPECT_GT(pixelsOnLine(screen, e, shifted, errorLineColour, 0.5), 200) << "the line's colour on the screen";
    EXPECT_EQ(pixelsOnLine(screen, e, shifted - 2, errorLineColour, 0.5), 0);

    // The build saved the page: line 3 has the lime bar; a line typed now the yellow one.
    page->SetTopLine(1);
    Settle();
    grabScreen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/editor-window-error.png"));
    e->insertAt("x", 4, 0);
    Settle();
    screen = grabScreen();
    const int barX = e->viewport()->mapToGlobal(QPoint(0, 0)).x() +
                     static_cast<int>(e->SendScintilla(SB::SCI_GETMARGINWIDTHN, 0UL) +
                                      e->SendScintilla(SB::SCI_GETMARGINWIDTHN, 1UL)) + 1;
    auto barAt = [&](int line) {
        const long pos = e->positionFromLineIndex(line - 1, 0);
        return screen.pixel(barX, e->viewport()->mapToGlobal(QPoint(0, 0)).y() +
                                      static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos)) + 4);
    };
    EXPECT_TRUE(near(barAt(3), QColor(0, 255, 0))) << "the saved bar: " << std::hex << barAt(3);
    EXPECT_TRUE(near(barAt(5), QColor(Qt::yellow))) << "the modified bar: " << std::hex << barAt(5);
    EXPECT_FALSE(near(barAt(2), QColor(Qt::yellow)) || near(barAt(2), QColor(0, 255, 0)));

    // With "HighlightLine" off the next build leaves the page unmarked.
    globals->Preferences().CodeInsight.HighlightLine = false;
    window->Main().FormActions.Find("ActionCompilerCompile")->Execute();
    EXPECT_FALSE(page->ShowMessageMarks);
    EXPECT_FALSE(marked());
}

// Every jump to a line (the build's first error, a message's double click, a
// declaration) shows the line in the middle of the editor, also when the page
// opens for it or the line was in sight, and leaves the keyboard there.
TEST_F(EditorWindowTest, JumpsShowTheLineCentredAndGiveTheKeyboard) {
    orveltest::writeFile(tmp / "projects/Shapes/Boxes.pas", boxesUnit("  b.Widht := 1;"));
    Start({project});
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* messages = window->findChild<TMessagesFrame*>();
    ASSERT_TRUE(messages);
    auto errorItem = [&]() -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(messages); *it; ++it)
            if ((*it)->text(0).contains("Widht")) return *it;
        return nullptr;
    };
    struct Case {
        const char* name;
        std::function<void()> jump;
        int line; // 0: the error's line
    };
    const Case cases[] = {
        {"the build's first error, the page not open",
         [&] { window->Main().FormActions.Find("ActionCompilerCompile")->Execute(); }, 0},
        {"a message's double click, the page closed",
         [&] {
             window->Main().ClosePage(window->Main().GetPageInfoList()->FindByName("Boxes")->TabIndex);
             Settle();
             QTreeWidgetItem* item = errorItem();
             ASSERT_TRUE(item);
             messages->scrollToItem(item);
             const QPoint at = messages->visualItemRect(item).center();
             QTest::mouseClick(messages->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(messages->viewport(), Qt::LeftButton, {}, at);
         },
         0},
        {"a declaration far off", [&] { window->Main().GotoUnitLocation("Boxes", 3, 30, {}, true); }, 30},
        {"a line in sight",
         [&] {
             ActiveEditor()->SetTopLine(20);
             Settle();
             window->Main().GotoUnitLocation("Boxes", 1, 22, {}, true);
         },
         22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.jump();
        Settle();
        TfrmEditorSource* page = ActiveEditor();
        ASSERT_TRUE(page);
        ASSERT_EQ(page->GetUnitName(), "Boxes");
        const int line = c.line ? c.line : page->LineCount() - 3;
        EXPECT_EQ(page->CaretY(), line);
        const int onScreen = static_cast<int>(page->Editor()->SendScintilla(SB::SCI_LINESONSCREEN));
        ASSERT_TRUE(onScreen > 10 && onScreen < 40) << onScreen; // room to centre every case
        // In the middle, as far as the text's end lets it scroll.
        const int centred = std::clamp(line - onScreen / 2, 1, std::max(1, page->Editor()->lines() - onScreen + 1));
        EXPECT_LE(std::abs(page->TopLine() - centred), 1)
            << "top line " << page->TopLine() << " of " << onScreen << " lines";
        EXPECT_EQ(QApplication::focusWidget(), page->Editor())
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }
}

// View > MiniMap and Shift+Ctrl+M turn the minimap of every page on and off,
// and the tick says what shows.
TEST_F(EditorWindowTest, MiniMapCommandReachesEveryPage) {
    Start({project});
    TfrmEditorSource* boxes = Open("Boxes");
    TfrmEditorSource* shapes = Open("Shapes");
    ASSERT_TRUE(boxes && shapes);
    TCustomAction& view = window->Main().Action("ActionViewMiniMap");
    EXPECT_EQ(boxes->GetMiniMapVisible(), view.Checked()) << "the tick agrees at the start";
    EXPECT_EQ(boxes->MiniMap()->width() > 0, view.Checked());
    const bool start = view.Checked();
    shapes->Editor()->setFocus();
    QTest::keyClick(shapes->Editor(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_NE(view.Checked(), start);
    for (TfrmEditorSource* page : {boxes, shapes}) {
        EXPECT_EQ(page->GetMiniMapVisible(), view.Checked());
        EXPECT_EQ(page->MiniMap()->width() > 0, view.Checked());
    }
    EXPECT_EQ(globals->Preferences().Editor.ShowMiniMap, view.Checked());
    ASSERT_TRUE(view.Execute()); // the menu item
    Settle();
    EXPECT_EQ(view.Checked(), start);
    for (TfrmEditorSource* page : {boxes, shapes}) EXPECT_EQ(page->MiniMap()->width() > 0, start);
    // A page opened now follows.
    TfrmEditorSource* css = Open("app.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->GetMiniMapVisible(), start);
}

// A keyword colour stored in the preferences paints every Pascal page.
TEST_F(EditorWindowTest, PreferencesColoursPaintThePages) {
    {
        TIDEPreferences prefs;
        prefs.SaveOnDestroy = false;
        prefs.LoadFromString(prefs.SaveToString());
        prefs.Highlighter.PascalHighlighter.KeywordAttr.SetColorsAndStyle(clRed, clNone, fsBold);
        prefs.SaveToFile(TGlobalFiles::GetPreferencesFileName());
    }
    Start({project});
    for (const char* unit : {"Boxes", "Shapes"}) {
        TfrmEditorSource* page = Open(unit);
        ASSERT_TRUE(page) << unit;
        EXPECT_EQ(page->Editor()->lexer()->color(tkKeyword), QColor(Qt::red)) << unit;
        EXPECT_EQ(page->MiniMap()->lexer()->color(tkKeyword), QColor(Qt::red)) << unit;
    }
    TfrmEditorSource* page = Open("Boxes");
    page->SetTopLine(1);
    Settle();
    // "interface" on line 3 in red on the screen.
    EXPECT_GT(pixelsOnLine(grabScreen(), page->Editor(), 3, QColor(Qt::red)), 10);
}

// The completion list is a window of its own with several rows; at the foot
// of the screen it opens above the line.
TEST_F(EditorWindowTest, CompletionListIsAPopupThatFitsTheScreen) {
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    Start({project}, QRect(screen.left(), screen.bottom() - 600, 1000, 600));
    TfrmEditorSource* page = Open("Boxes");
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitForProgram());
    const int line = page->LineCount() - 3; // "  b.Width := 1;"
    page->SetCaretXY(5, line);              // after "b."
    const int onScreen = static_cast<int>(page->Editor()->SendScintilla(SB::SCI_LINESONSCREEN));
    page->SetTopLine(line - onScreen + 1); // the line at the foot of the editor
    Settle();
    // The line some 60 pixels above the screen's foot, whatever the docks below it.
    auto lineBottom = [&] {
        const long at = page->Editor()->positionFromLineIndex(line - 1, 0);
        return page->Editor()->viewport()->mapToGlobal(QPoint(0, 0)).y() +
               static_cast<int>(page->Editor()->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, at) +
                                page->Editor()->SendScintilla(SB::SCI_TEXTHEIGHT, 0UL));
    };
    window->move(window->x(), window->y() + screen.bottom() - 60 - lineBottom());
    Settle();
    ASSERT_LE(std::abs(screen.bottom() - 60 - lineBottom()), 8) << "the window manager kept the window";
    page->Editor()->setFocus();
    QTest::keyClick(page->Editor(), Qt::Key_Space, Qt::ControlModifier);
    Settle();
    auto* completion = page->Editor()->findChild<TEditorCompletion*>();
    ASSERT_TRUE(completion);
    ASSERT_TRUE(completion->ListVisible());
    QListWidget* list = completion->List();
    ASSERT_TRUE(list->isWindow());
    EXPECT_GE(list->count(), 3);
    EXPECT_GE(list->height(), std::min(list->count(), 5) * list->sizeHintForRow(0)) << "several rows";
    const QRect shown = list->frameGeometry();
    EXPECT_TRUE(screen.contains(shown)) << "the list fits the screen";
    const long pos = page->Editor()->SendScintilla(SB::SCI_GETCURRENTPOS);
    const int caretTop = page->Editor()->viewport()->mapToGlobal(
                                QPoint(0, static_cast<int>(page->Editor()->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos))))
                             .y();
    EXPECT_LE(shown.bottom(), caretTop) << "above the line when there is no room below";
    grabScreen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/editor-window-completion.png"));
    QTest::keyClick(page->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(completion->ListVisible());
}

// Resting the mouse on a symbol shows what it is in a tool tip at the mouse.
TEST_F(EditorWindowTest, HoverInformationIsAToolTip) {
    Start({project});
    TfrmEditorSource* page = Open("Boxes");
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitForProgram());
    page->SetTopLine(1);
    Settle();
    QsciScintilla* e = page->Editor();
    const long pos = e->positionFromLineIndex(5, 4); // "TBox" of "  TBox = class"
    const QPoint at(static_cast<int>(e->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos)) + 3,
                    static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos)) + 5);
    QTest::mouseMove(e->viewport(), at);
    for (int i = 0; i < 100 && !QToolTip::isVisible(); ++i) QTest::qWait(30);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), page->HoverText());
    grabScreen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/editor-window-hover.png"));
    EXPECT_NE(QToolTip::text().indexOf("TBox"), -1) << QToolTip::text().toStdString();
}

// The desktop file keeps each page's top line and bookmarks.
TEST_F(EditorWindowTest, DesktopKeepsTopLineAndBookmarks) {
    Start({project});
    TfrmEditorSource* page = Open("Boxes");
    ASSERT_TRUE(page);
    page->SetCaretXY(3, 30);
    page->SetTopLine(25);
    page->SetBookmark(2, 5, 28);
    page->SetBookmark(7, 1, 40);
    Settle();
    ASSERT_EQ(page->TopLine(), 25);
    window->Main().CloseProject();
    const std::string desk = orveltest::readFile(tmp / "projects/Shapes/Shapes.dsk");
    EXPECT_NE(desk.find("topline=\"25\""), std::string::npos) << desk;
    EXPECT_NE(desk.find("<bookmark id=\"2\" x=\"5\" y=\"28\""), std::string::npos) << desk;
    window->Main().OpenProject(project);
    Settle();
    TPageInfo* info = window->Main().GetPageInfoList()->FindByName("Boxes");
    ASSERT_TRUE(info);
    window->Main().SelectTab(info->TabIndex);
    Settle();
    auto* restored = dynamic_cast<TfrmEditorSource*>(info->Frame);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->TopLine(), 25);
    EXPECT_EQ(restored->CaretY(), 30);
    EXPECT_EQ(restored->Bookmarks(), (std::vector<TIDEBookmarkInfo>{{2, 5, 28}, {7, 1, 40}}));
}

// On a 1600x1000 screen the window shows the recent projects of the welcome
// page without scrolling.
TEST_F(EditorWindowTest, WelcomePageShowsRecentProjects) {
    const QRect screen = QApplication::primaryScreen()->geometry();
    ASSERT_GE(screen.width(), 1600);
    // One project opened before: it is in the history.
    Start({project}, screen);
    window->Main().CloseProject();
    Stop();
    Start({}, QRect(0, 0, 1600, 1000));
    window->showMaximized();
    Settle();
    TPageInfo* info = window->Main().GetPageInfoList()->FindByTabIndex(0);
    ASSERT_TRUE(info);
    auto* welcome = dynamic_cast<TfrmBrowser*>(info->Frame);
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(welcome->isVisible());
    ASSERT_FALSE(welcome->RecentLinks().empty());
    EXPECT_TRUE(welcome->RecentPanel()->isVisible());
    QLabel* link = welcome->RecentLinks().front();
    EXPECT_EQ(link->text().toStdString(), project);
    const QPoint bottom = link->mapTo(welcome->viewport(), QPoint(0, link->height()));
    EXPECT_LE(bottom.y(), welcome->viewport()->height()) << "below the visible area";
    grabScreen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/editor-window-welcome.png"));

    // A project opened while the page shows heads its list at once.
    const std::string other = tmp / "projects/Other/Other.kproj";
    orveltest::writeFile(other, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" "
                                "subversion=\"0\"><Name>Other</Name><Files><File type=\"main\"><Name>Other</Name>"
                                "<Source><![CDATA[PrintLn('other');\n]]></Source></File></Files></Project></ORVEL>\n");
    window->Main().OpenProject(other);
    ASSERT_TRUE(window->Main().Project());
    ASSERT_GE(welcome->RecentLinks().size(), 2u);
    EXPECT_EQ(welcome->RecentLinks()[0]->text().toStdString(), other);
    EXPECT_EQ(welcome->RecentLinks()[1]->text().toStdString(), project);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}

TEST_F(EditorWindowTest, ProjectOptionsFromTheToolBarRenameTheProjectOnOk) {
    Start({project});
    ASSERT_TRUE(window->Main().Project());
    QAction* button = nullptr;
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->text().remove('&') == "Project options") button = a;
    ASSERT_TRUE(button) << "no Project options button on the tool bar";
    bool shown = false;
    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* options = dynamic_cast<TfrmOptionsWindow*>(&dialog);
        if (!options) return mrCancel;
        QTimer::singleShot(300, options, [&, options] {
            shown = options->isVisible() && options->isModal();
            grabScreen().save(ORVEL_SCREENSHOT_DIR "/options-in-window.png");
            qobject_cast<QLineEdit*>(options->Control("EditName"))->setText("Figures");
            options->ButtonOK->click();
        });
        return options->ExecuteModal();
    };
    button->trigger();
    prompt.OnDialog = nullptr;
    Settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(window->Main().Project()->Name(), "Figures");
    EXPECT_TRUE(window->Main().Project()->Modified());
    bool rootRenamed = false;
    for (QTreeWidget* tree : window->findChildren<QTreeWidget*>())
        for (int i = 0; i < tree->topLevelItemCount(); ++i) rootRenamed |= tree->topLevelItem(i)->text(0) == "Figures";
    EXPECT_TRUE(rootRenamed);
}

// The Refactor menu on a Pascal page: its commands enabled with their
// pictures; Rename Symbol... shows the rename dialog over the window with
// the symbol's occurrences, and OK renames it in the page.
TEST_F(EditorWindowTest, TheRefactorMenuRenamesTheSymbolAtTheCaret) {
    Start({project});
    TfrmEditorSource* boxes = Open("Boxes");
    ASSERT_TRUE(boxes);
    ASSERT_TRUE(WaitForProgram());
    boxes->SetCaretXY(4, 6); // in "TBox = class"
    QMenu* refactor = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->text() == "Re&factor") refactor = a->menu();
    ASSERT_TRUE(refactor);
    window->menuBar()->setActiveAction(refactor->menuAction());
    Settle();
    ASSERT_TRUE(refactor->isVisible());
    grabScreen().save(ORVEL_SCREENSHOT_DIR "/editor-window-refactor-menu.png");
    QAction* rename = nullptr;
    for (QAction* a : refactor->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        if (a->text() == "Rename Symbol...") rename = a;
    }
    refactor->hide();
    ASSERT_TRUE(rename);
    int rows = 0;
    bool caretAtEnd = false;
    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* d = dynamic_cast<TfrmRenameSymbol*>(&dialog);
        if (!d) return mrCancel;
        QTimer::singleShot(300, d, [&, d] {
            rows = d->Occurrences->topLevelItemCount();
            caretAtEnd = !d->NewName->hasSelectedText() && d->NewName->cursorPosition() == 4;
            grabScreen().save(ORVEL_SCREENSHOT_DIR "/editor-window-rename.png");
            d->NewName->setText("TCrate");
            d->accept();
        });
        return d->ExecuteModal() == QDialog::Accepted ? mrOk : mrCancel;
    };
    rename->trigger();
    prompt.OnDialog = nullptr;
    Settle();
    EXPECT_EQ(rows, 5) << "each place once";
    EXPECT_TRUE(caretAtEnd);
    EXPECT_NE(boxes->GetText().find("  TCrate = class"), std::string::npos);
    EXPECT_NE(boxes->GetText().find("var b: TCrate;"), std::string::npos);
    std::string program;
    ASSERT_TRUE(window->Main().GetUnitSource("Shapes", program));
    EXPECT_NE(program.find("var b := TCrate.Create;"), std::string::npos) << program;

    // Without a Pascal page the symbol commands say why they cannot act.
    ASSERT_TRUE(Open("app.css"));
    window->Main().Action("ActionSymbolRename").Update();
    EXPECT_FALSE(rename->isEnabled());
    EXPECT_EQ(window->Main().Action("ActionSymbolRename").Hint(),
              "Put the caret on a symbol in a Pascal page to rename it");
}
