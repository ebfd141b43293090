// What a source page shows beside its text: the gutter's bars, ticks and
// bookmark numbers, the marks of compiler messages, the minimap in step with
// the text, the hover tool tip and the Ctrl link.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "EditorTestSupport.h"
#include "InsightTestSupport.h"

namespace orvel::editortest {

namespace {

using SB = QsciScintillaBase;

// The markers QScintilla really holds on a line (1-based): what the gutter paints.
unsigned markers(QsciScintilla* e, int line) {
    return static_cast<unsigned>(e->SendScintilla(SB::SCI_MARKERGET, static_cast<unsigned long>(line - 1)));
}

// The marker number whose symbol a gutter margin paints for a line, by the
// marker's colour: yellow bar, lime bar.
bool hasMarker(QsciScintilla* e, int line, int marker) { return markers(e, line) & (1u << marker); }

} // namespace

// Edited lines carry the yellow bar, saved ones the lime one; compiled lines
// a tick; message lines their colour and the word its mark.
TEST_F(EditorTest, GutterAndMessageMarksAreReallyPainted) {
    TfrmEditorSource& p = Open("Unit1.pas", numbered(6));
    QsciScintilla* e = p.Editor();
    for (int line = 1; line <= 6; ++line) EXPECT_EQ(markers(e, line), 0u) << line;

    e->insertAt("x", 1, 0); // line 2
    EXPECT_TRUE(hasMarker(e, 2, 5)) << "the yellow bar of a modified line";
    EXPECT_FALSE(hasMarker(e, 2, 6));
    p.SavePage();
    EXPECT_TRUE(hasMarker(e, 2, 6)) << "the lime bar of a saved line";
    EXPECT_FALSE(hasMarker(e, 2, 5));
    // The bars sit in a margin of their own that shows them.
    EXPECT_GT(e->SendScintilla(SB::SCI_GETMARGINWIDTHN, 2UL), 0);
    EXPECT_TRUE(e->SendScintilla(SB::SCI_GETMARGINMASKN, 2UL) & (1 << 5));

    // A compiled line: a tick image of a few pixels, not a filled square.
    const std::string text = "var a := 1;\nPrintLn(a);\n";
    insighttest::TCompiled compiled;
    compiled.Compile(text);
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    EditorServices().ProjectName = [] { return std::string("Ticks"); };
    TfrmEditorSource& q = Open("Ticks.pas", text);
    q.MarkBreakpointableLines(compiled.prog.get());
    ASSERT_TRUE(q.LineState(2) & lsCompiled);
    EXPECT_TRUE(hasMarker(q.Editor(), 2, 0));
    EXPECT_EQ(q.Editor()->SendScintilla(SB::SCI_MARKERSYMBOLDEFINED, 0UL), SB::SC_MARK_RGBAIMAGE);

    // Messages: the warning line gets its colour, the word its mark.
    EditorServices().Messages = [] { return std::vector<TEditorMessage>{{"*MainModule*", 2, 1, mkWarning}}; };
    q.ShowMessageMarks = true;
    q.RefreshMessageMarks();
    EXPECT_TRUE(hasMarker(q.Editor(), 2, 13)) << "the warning line's background";
    EXPECT_EQ(q.Editor()->SendScintilla(SB::SCI_MARKERSYMBOLDEFINED, 13UL), SB::SC_MARK_BACKGROUND);
    EXPECT_EQ(q.Editor()->SendScintilla(SB::SCI_INDICATORVALUEAT, 9UL, q.Editor()->positionFromLineIndex(1, 0)), 1);
    // A page opened while marks are on shows them at once.
    TfrmEditorSource other;
    other.SetFileName(tmp / "Ticks.pas");
    other.ShowMessageMarks = true;
    other.OpenSource(text);
    EXPECT_TRUE(hasMarker(other.Editor(), 2, 13));
    // A line inserted stops the marks until the next build.
    q.Editor()->insertAt("\n", 0, 0);
    EXPECT_FALSE(q.ShowMessageMarks);
    EXPECT_FALSE(hasMarker(q.Editor(), 3, 13));
}

// Ctrl+K and a digit set a bookmark at the caret, Ctrl+Q and the digit go to
// it; the gutter shows the number, the minimap the line, and the bookmark
// travels with its line.
TEST_F(EditorTest, BookmarksByKeys) {
    TfrmEditorSource& p = Open("Unit1.pas", numbered(30));
    p.resize(600, 400);
    p.show();
    p.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    QsciScintilla* e = p.Editor();
    e->setFocus();
    p.SetCaretXY(3, 12);
    QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_3, Qt::ControlModifier);
    int column = 0, line = 0;
    ASSERT_TRUE(p.GetBookmark(3, column, line));
    EXPECT_EQ(line, 12);
    EXPECT_EQ(column, 3);
    EXPECT_TRUE(hasMarker(e, 12, 15 + 3));
    EXPECT_EQ(e->SendScintilla(SB::SCI_MARKERSYMBOLDEFINED, 18UL), SB::SC_MARK_RGBAIMAGE);
    EXPECT_TRUE(e->SendScintilla(SB::SCI_GETMARGINMASKN, 0UL) & (1 << 18)) << "shown in the gutter";
    EXPECT_TRUE(markers(p.MiniMap(), 12) & (1u << 16)) << "the minimap paints the line";

    // Without Ctrl on the digit too; another number on another line.
    p.SetCaretXY(1, 20);
    QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_7);
    ASSERT_TRUE(p.GetBookmark(7, column, line));
    EXPECT_EQ(line, 20);

    // Going there; lines inserted above carry the bookmark down.
    p.SetCaretXY(1, 1);
    QTest::keyClick(e, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(p.CaretY(), 12);
    EXPECT_EQ(p.CaretX(), 3);
    e->insertAt("a\nb\n", 0, 0);
    ASSERT_TRUE(p.GetBookmark(3, column, line));
    EXPECT_EQ(line, 14);
    p.SyncMiniMap();
    EXPECT_TRUE(markers(p.MiniMap(), 14) & (1u << 16));
    EXPECT_EQ(p.Bookmarks(), (std::vector<TIDEBookmarkInfo>{{3, 3, 14}, {7, 1, 22}}));

    // The same keys on the bookmark's own line take it away.
    p.SetCaretXY(1, 14);
    QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_3, Qt::ControlModifier);
    EXPECT_FALSE(p.GetBookmark(3, column, line));
    EXPECT_FALSE(hasMarker(e, 14, 18));
    EXPECT_FALSE(p.GotoBookmark(3));

    // What the desktop file gives back; a new text has none.
    p.SetBookmarks({{0, 2, 5}, {9, 1, 30}});
    EXPECT_EQ(p.Bookmarks(), (std::vector<TIDEBookmarkInfo>{{0, 2, 5}, {9, 1, 30}}));
    p.OpenSource(numbered(3));
    EXPECT_TRUE(p.Bookmarks().empty());
    for (int l = 1; l <= 3; ++l) EXPECT_EQ(markers(e, l) & (0x3FFu << 15), 0u);
}

// The minimap holds the editor's text after every kind of edit.
TEST_F(EditorTest, MiniMapKeepsInStep) {
    struct Case {
        const char* name;
        std::function<void(QsciScintilla*)> edit;
    };
    const Case cases[] = {
        {"delete the last line", [](QsciScintilla* e) { e->setSelection(8, 0, 9, 0), e->removeSelectedText(); }},
        {"delete the last line without its break",
         [](QsciScintilla* e) {
             e->setSelection(7, 5, 8, 5);
             e->removeSelectedText();
         }},
        {"delete a middle line", [](QsciScintilla* e) { e->setSelection(4, 0, 5, 0), e->removeSelectedText(); }},
        {"join two lines", [](QsciScintilla* e) { e->setSelection(3, 5, 4, 0), e->removeSelectedText(); }},
        {"join the last two lines", [](QsciScintilla* e) { e->setSelection(7, 5, 8, 0), e->removeSelectedText(); }},
        {"paste at the end",
         [](QsciScintilla* e) {
             e->setCursorPosition(9, 0);
             e->insert("pasted1\npasted2\nline8\n");
         }},
        {"undo a deletion",
         [](QsciScintilla* e) {
             e->setSelection(6, 0, 9, 0);
             e->removeSelectedText();
             e->undo();
         }},
        {"undo a paste at the end",
         [](QsciScintilla* e) {
             e->setCursorPosition(9, 0);
             e->insert("x\ny\n");
             e->undo();
         }},
    };
    for (const Case& c : cases) {
        // Two equal lines at the end: a line merged into its neighbour shows.
        TfrmEditorSource& p = Open("Unit1.pas", numbered(7) + "line8\nline8\n");
        p.SyncMiniMap();
        c.edit(p.Editor());
        p.SyncMiniMap();
        EXPECT_EQ(p.MiniMap()->text().toStdString(), p.Editor()->text().toStdString()) << c.name;
        EXPECT_EQ(p.MiniMap()->lines(), p.Editor()->lines()) << c.name;
    }
}

// Hover information shows as a tool tip at the mouse; the link under the
// mouse lasts only while Ctrl is held.
TEST_F(EditorTest, HoverToolTipAndCtrlLink) {
    const std::string main = "var counter: Integer;\ncounter := 1;\n";
    insighttest::TCompiled compiled;
    compiled.Compile(main);
    EditorServices().Program = [&](zod::RefPtr<zod::IzodProgram>& program) {
        program = compiled.prog;
        return true;
    };
    EditorServices().ProjectName = [] { return std::string("Hover"); };
    TfrmEditorSource& p = Open("Hover.pas", main);
    p.resize(600, 400);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QsciScintilla* e = p.Editor();
    const long pos = e->positionFromLineIndex(1, 2);
    const int x = static_cast<int>(e->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos)) + 4;
    QWidget* view = e->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(p.LinkLine(), 2) << "Ctrl held over an identifier";
    EXPECT_EQ(e->SendScintilla(SB::SCI_INDICATORVALUEAT, 11UL, pos), 1);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(e, &release);
    EXPECT_EQ(p.LinkLine(), -1);
    EXPECT_EQ(e->SendScintilla(SB::SCI_INDICATORVALUEAT, 11UL, pos), 0) << "the underline goes with Ctrl";

    p.HoverTick();
    ASSERT_FALSE(symbolInfo.empty());
    EXPECT_FALSE(p.HoverText().isEmpty());
    EXPECT_EQ(p.HoverText().toStdString(), symbolInfo.back());
}

// The notes panel hidden before the page has a size leaves the whole page
// to the source once it has one, and shows again at its own height.
TEST_F(EditorTest, NotesHiddenBeforeTheSizeLeaveTheSourceItsRoom) {
    TfrmEditorSource& p = Open("Unit1.pas", numbered(3)); // OpenSource hides the notes
    EXPECT_FALSE(p.GetNotesVisible());
    p.resize(1200, 800);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QApplication::processEvents();
    EXPECT_GT(p.Editor()->height(), 600) << p.Notes()->parentWidget()->height() << " " << p.Notes()->parentWidget()->maximumHeight();
    p.SetNotesVisible(true);
    QApplication::processEvents();
    EXPECT_GT(p.Notes()->height(), 100);
    EXPECT_GT(p.Editor()->height(), 400);
    p.SetNotesVisible(false);
    QApplication::processEvents();
    EXPECT_GT(p.Editor()->height(), 600);
}

} // namespace orvel::editortest
