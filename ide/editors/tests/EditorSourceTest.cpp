/*
 * Runs the commands of a source page one by one and checks the text, the caret and the state of
 * the lines afterwards. A typical test opens a short text, places a caret or selection, calls one
 * command and compares the whole result. Calls on the inner editor count lines and columns from 0,
 * those on the page itself from 1. Where a command needs symbols, the test compiles the same text
 * first and offers the program through the EditorServices callbacks, which have to be set before
 * the command runs.
 */
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include "EditorTestSupport.h"
#include "InsightTestSupport.h"
#include "Orvel.Editors.PairMatcher.h"

namespace orvel::editortest {

namespace {

} // namespace

// Lines inserted above a breakpoint carry it down and show as modified
// until saved; editing a saved line makes it modified again.
TEST_F(EditorTest, LineStatesFollowInsertsAndSaves) {
    // Set before the page opens, so that the page finds the breakpoint while loading.
    debugger.Breakpoints.insert({"Unit1", 5});
    TfrmEditorSource& p = Open("Unit1.pas", numbered(8));
    ASSERT_TRUE(p.LineState(5) & lsBreakpoint);

    p.Editor()->insertAt("new a\nnew b\n", 2, 0); // above line 3
    EXPECT_EQ(p.LineState(5), 0);
    EXPECT_TRUE(p.LineState(7) & lsBreakpoint);
    // Being pushed down is not an edit: the moved line keeps its breakpoint but does not count as
    // modified.
    EXPECT_FALSE(p.LineState(7) & lsModified);
    EXPECT_EQ(p.LineState(3), lsModified);
    EXPECT_EQ(p.LineState(4), lsModified);
    EXPECT_EQ(p.LineState(2), 0);
    EXPECT_TRUE(p.IsModified());

    p.SavePage();
    EXPECT_FALSE(p.IsModified());
    // Saving keeps the modified flag and adds lsSaved to it, so lines changed since the page was
    // opened can still be told from untouched ones.
    EXPECT_EQ(p.LineState(3), lsModified | lsSaved);
    EXPECT_EQ(LoadTextFile(tmp / "Unit1.pas"), "line1\nline2\nnew a\nnew b\nline3\nline4\nline5\nline6\nline7\nline8\n");

    p.Editor()->insertAt("x", 2, 0);
    // The exact comparison shows that a new edit also takes lsSaved away again.
    EXPECT_EQ(p.LineState(3), lsModified);

    // Deleting the two lines brings the breakpoint back.
    p.Editor()->setSelection(2, 0, 4, 0);
    p.Editor()->removeSelectedText();
    EXPECT_TRUE(p.LineState(5) & lsBreakpoint);
}

TEST_F(EditorTest, GutterShowsNumbersAndTicks) {
    TfrmEditorSource& p = Open("Unit1.pas", numbered(40));
    p.SetCaretXY(1, 12);
    EXPECT_EQ(p.GutterText(1), "1");
    EXPECT_EQ(p.GutterText(30), "30");
    EXPECT_EQ(p.GutterText(25), "--");
    EXPECT_EQ(p.GutterText(23), "-");
    EXPECT_EQ(p.GutterText(12), "12");
}

TEST_F(EditorTest, BreakpointsToggleOnlyOnCompiledLines) {
    TfrmEditorSource& p = Open("Unit1.pas", numbered(3));
    // No program has marked any line as compiled yet, so the request is ignored.
    p.ToggleBreakpoint(2);
    EXPECT_TRUE(debugger.Breakpoints.empty());
    // Without a debugger the page has nowhere to keep a breakpoint, and the call must leave the
    // line state at 0.
    EditorServices().Debugger = nullptr;
    p.ToggleBreakpoint(2);
    EXPECT_EQ(p.LineState(2), 0);
}

// Switch Comment: the range, and whether all of it is commented already.
TEST_F(EditorTest, SwitchComment) {
    struct Case {
        const char* text;
        int fromLine, toLine, toIndex; // selection (0-based); fromLine < 0: caret on line 1
        const char* expected;
    };
    const Case cases[] = {
        {"a\n//b\n//c\n", 0, 2, 3, "//a\n////b\n////c\n"},
        {"  //a\n//b\nc\n", 0, 2, 0, "  a\nb\nc\n"},
        {"x := 1;\ny\n", -1, 0, 0, "//x := 1;\ny\n"},
        {"//x := 1;\ny\n", -1, 0, 0, "x := 1;\ny\n"},
    };
    for (const Case& c : cases) {
        TfrmEditorSource& p = Open("Unit1.pas", c.text);
        if (c.fromLine >= 0) p.Editor()->setSelection(c.fromLine, 0, c.toLine, c.toIndex);
        else p.Editor()->setCursorPosition(0, 2);
        p.SwitchComment();
        EXPECT_EQ(p.GetText(), c.expected) << c.text;
    }
    // One undo step.
    TfrmEditorSource& p = Open("Unit1.pas", "a\nb\n");
    p.Editor()->setSelection(0, 0, 1, 1);
    p.SwitchComment();
    // Both lines changed, yet a single undo has to restore them together.
    p.Editor()->undo();
    EXPECT_EQ(p.GetText(), "a\nb\n");
}

TEST_F(EditorTest, SurroundFramesTheSelection) {
    TfrmEditorSource& p = Open("Unit1.pas", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n");
    p.Editor()->setSelection(4, 0, 7, 0); // whole lines 5 to 7
    p.Surround(7);
    EXPECT_EQ(p.GetText(), "l1\nl2\nl3\nl4\ntry\nl5\nl6\nl7\nexcept\n  \nend;\nl8\n");
    EXPECT_EQ(p.CaretY(), 10);
    EXPECT_EQ(p.CaretX(), 3);

    TfrmEditorSource& q = Open("Unit1.pas", "a\nb\n");
    q.Editor()->setSelection(0, 0, 1, 0);
    q.Surround(3);
    EXPECT_EQ(q.GetText(), "procedure MyProcedure;\nbegin\na\nend;\nb\n");
    // The placeholder name is left selected so that typing replaces it.
    EXPECT_EQ(q.Editor()->selectedText(), "MyProcedure");

    // Frames the line a inside the procedure made above, so the second frame is nested in the
    // first.
    q.Editor()->setSelection(2, 0, 3, 0);
    q.Surround(5);
    EXPECT_EQ(q.GetText(), "procedure MyProcedure;\nbegin\nrepeat \na\nuntil ;\nend;\nb\n");
    EXPECT_EQ(q.CaretY(), 5);
    // "until " takes six columns, so the caret stands right before the semicolon, where the
    // condition belongs.
    EXPECT_EQ(q.CaretX(), 7);
}

TEST_F(EditorTest, MoveAndSortLines) {
    TfrmEditorSource& p = Open("Unit1.pas", "c\nB\na\n");
    // The text ends in a line break, so the editor has an empty fourth line; a still counts as the
    // last line and does not move below it.
    p.Editor()->setCursorPosition(2, 0);
    p.MoveLines(true); // the last line stays
    EXPECT_EQ(p.GetText(), "c\nB\na\n");
    // The first line has nowhere to go upwards, so the text must stay as it is.
    p.Editor()->setCursorPosition(0, 1);
    p.MoveLines(false);
    EXPECT_EQ(p.GetText(), "c\nB\na\n");
    p.MoveLines(true);
    EXPECT_EQ(p.GetText(), "B\nc\na\n");
    // The caret travels with the moved line and keeps its column.
    EXPECT_EQ(p.CaretY(), 2);
    EXPECT_EQ(p.CaretX(), 2);

    p.Editor()->setSelection(0, 1, 3, 0);
    EXPECT_FALSE(p.CanSortLines());
    p.Editor()->setSelection(0, 0, 3, 0);
    ASSERT_TRUE(p.CanSortLines());
    p.SortLines();
    // Letter case is ignored in the order; by character code B would come before a.
    EXPECT_EQ(p.GetText(), "a\nB\nc\n");
}

TEST_F(EditorTest, FormatKeywordsLeavesAsmAlone) {
    // The asm and end that bound the block are Pascal keywords and change, while Begin between
    // them is JavaScript and stays. The string literal is left alone as well.
    TfrmEditorSource& p = Open("Unit1.pas", "BEGIN\n  ASM var Begin = 1; END;\n  Writeln('BEGIN');\nEnd;\n");
    p.FormatKeywords();
    EXPECT_EQ(p.GetText(), "begin\n  asm var Begin = 1; end;\n  Writeln('BEGIN');\nend;\n");
}

TEST_F(EditorTest, BlockCommands) {
    TfrmEditorSource& p = Open("Unit1.pas", "abcdef\n");
    p.Editor()->setSelection(0, 1, 0, 4); // "bcd", caret at its end
    p.CopySelectionToCaret();
    // The copy goes in behind the d, where the caret is: abcd, then bcd, then ef.
    EXPECT_EQ(p.GetText(), "abcdbcdef\n");
    EXPECT_FALSE(p.Editor()->hasSelectedText());
    p.Editor()->setSelection(0, 2, 0, 5);
    p.CaretToSelection(false);
    // False sends the caret to the start of the selection, index 2 and so column 3; its end would
    // be column 6.
    EXPECT_EQ(p.CaretX(), 3);
}

// Go to interface and implementation follow the newest program.
TEST_F(EditorTest, GoesBetweenDeclarationAndImplementation) {
    const std::string unit =
        "unit Unit1;\ninterface\nprocedure P;\nimplementation\nprocedure P;\nbegin\nend;\nend.\n";
    insighttest::TCompiled compiled;
    compiled.units["Unit1"] = unit;
    compiled.Compile("uses Unit1;\nP;\n");
    // The program comes from the same text as the page, so its line numbers can be used on the
    // page directly.
    EditorServices().Program = [&](zod::RefPtr<zod::IzodProgram>& program) {
        program = compiled.prog;
        return true;
    };
    TfrmEditorSource& p = Open("Unit1.pas", unit);
    p.SetCaretXY(12, 3);
    p.GotoSection(true);
    EXPECT_GT(p.CaretY(), 4); // in the implementation
    p.GotoSection(false);
    EXPECT_EQ(p.CaretY(), 3);
}

TEST(ResourceStrings, NamesAndQuotes) {
    // Quotes and spaces are dropped, and a letter after a space becomes a capital, so world turns
    // into World. The first word keeps its small letter behind the prefix.
    EXPECT_EQ(ProposeResourceStringName("'hello world 2'"), "StrhelloWorld2");
    // The two functions undo each other: an apostrophe is doubled inside a literal and single in
    // the plain text.
    EXPECT_EQ(UnquotePascalString("'it''s'"), "it's");
    EXPECT_EQ(QuotePascalString("it's"), "'it''s'");
}

// The literal becomes a resource string of the implementation section,
// its apostrophes doubled again.
TEST_F(EditorTest, ExtractResourceStringKeepsValidSource) {
    const std::string unit =
        "unit Unit1;\ninterface\nprocedure P;\nimplementation\nprocedure P;\nbegin\n  PrintLn('it''s');\nend;\nend.\n";
    insighttest::TCompiled compiled;
    compiled.units["Unit1"] = unit;
    compiled.Compile("uses Unit1;\nP;\n");
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    EditorServices().Program = [&](zod::RefPtr<zod::IzodProgram>& program) {
        program = compiled.prog;
        return true;
    };
    QString asked, proposed;
    // Receives the text without its quotes and the proposed name by reference. Overwriting the
    // name shows that the caller's choice is used rather than the proposal, and true lets the
    // extraction go ahead.
    EditorServices().AskResourceStringName = [&](const QString& text, QString& name) {
        asked = text;
        proposed = name;
        name = "StrIts";
        return true;
    };
    TfrmEditorSource& p = Open("Unit1.pas", unit);
    p.SetCaretXY(13, 7);
    p.ExtractResourceString();
    EXPECT_EQ(asked, "it's");
    // The apostrophe vanishes from the name but, unlike a space, does not make the next letter a
    // capital.
    EXPECT_EQ(proposed, "Strits");
    // The new section stands directly under implementation, ahead of the routine that uses it,
    // because Pascal wants a declaration before its use.
    EXPECT_EQ(p.GetText(), "unit Unit1;\ninterface\nprocedure P;\nimplementation\n\nresourcestring\n  StrIts = 'it''s';\n"
                           "procedure P;\nbegin\n  PrintLn(StrIts);\nend;\nend.\n");
    compiled.units["Unit1"] = p.GetText();
    compiled.Compile("uses Unit1;\nP;\n");
    EXPECT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
}

// The main program is "*MainModule*" in the compiled program whatever the
// case of the project's name: it gets breakpointable lines and word marks.
TEST_F(EditorTest, MainProgramGetsMarksLikeAnyUnit) {
    const std::string main = "var x: Integer;\nx := 1;\nPrintLn(x);\n";
    insighttest::TCompiled compiled;
    compiled.Compile(main);
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    // Differs from the file name below only in letter case, which must not keep the page from
    // being recognised as the main program.
    EditorServices().ProjectName = [] { return std::string("MyProject"); };
    // One message for this page and one for another unit, on different lines and of different
    // kinds, so a mark from the wrong unit would show.
    EditorServices().Messages = [] {
        return std::vector<TEditorMessage>{{"*MainModule*", 2, 1, mkWarning},
                                           {"Other", 3, 1, mkError}};
    };
    TfrmEditorSource& p = Open("myproject.pas", main);
    EXPECT_EQ(p.ProgramUnitName(), "*MainModule*");
    p.MarkBreakpointableLines(compiled.prog.get());
    EXPECT_TRUE(p.LineState(2) & lsCompiled);
    EXPECT_TRUE(p.LineState(3) & lsCompiled);
    p.ToggleBreakpoint(2);
    // The breakpoint is filed under the page's own file name, not under *MainModule*.
    EXPECT_TRUE(debugger.Breakpoints.count({"myproject", 2}));

    p.ShowMessageMarks = true;
    p.RefreshMessageMarks();
    QsciScintilla* e = p.Editor();
    long pos = e->positionFromLineIndex(1, 0);
    EXPECT_EQ(e->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 9L, pos), 1); // the warning word
    long other = e->positionFromLineIndex(2, 0);
    EXPECT_EQ(e->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 10L, other), 0);
}

// Hover restarts on any mouse move and answers from the newest program
// without waiting; without one it answers nothing.
TEST_F(EditorTest, HoverNeverWaits) {
    const std::string main = "var counter: Integer;\ncounter := 1;\n";
    insighttest::TCompiled compiled;
    compiled.Compile(main);
    // Starts out null, so the callback reports no program until the test assigns one.
    zod::RefPtr<zod::IzodProgram> newest;
    EditorServices().Program = [&](zod::RefPtr<zod::IzodProgram>& program) {
        program = newest;
        return bool(newest);
    };
    EditorServices().ProjectName = [] { return std::string("Hover"); };
    TfrmEditorSource& p = Open("Hover.pas", main);
    p.resize(600, 400);
    p.show();
    (void)QTest::qWaitForWindowExposed(&p);
    QApplication::processEvents();
    QWidget* view = p.Editor()->viewport();
    auto move = [&](int mx, int my) {
        // Sent straight to the viewport, so the test does not depend on where the real pointer is.
        QMouseEvent event(QEvent::MouseMove, QPointF(mx, my), view->mapToGlobal(QPointF(mx, my)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    move(80, 20);
    ASSERT_TRUE(p.HoverTimer()->isActive());
    // Stopped before each further move, so an active timer proves that this very move started it.
    p.HoverTimer()->stop();
    move(82, 20); // along the line
    EXPECT_TRUE(p.HoverTimer()->isActive());
    p.HoverTimer()->stop();
    move(82, 30); // down a column
    EXPECT_TRUE(p.HoverTimer()->isActive());
    const int pos = static_cast<int>(p.Editor()->positionFromLineIndex(1, 2));
    // Called directly instead of letting the timer run out, which keeps the test independent of
    // timing.
    p.HoverAt(pos);
    EXPECT_TRUE(symbolInfo.empty()); // no program yet: no answer, no wait

    newest = compiled.prog;
    p.HoverAt(pos); // the same position is not asked again
    EXPECT_TRUE(symbolInfo.empty());
    // Forgets the last line asked about, so the unchanged position counts as new and the program
    // is finally consulted.
    p.LastHoverLine = -1;
    p.HoverAt(pos);
    ASSERT_EQ(symbolInfo.size(), 1u);
    EXPECT_FALSE(symbolInfo[0].empty());
}

// Ctrl+A selects the editor's text and no frame command claims it.
TEST_F(EditorTest, SelectAllIsTheEditorsAlone) {
    QMainWindow window;
    int windowSelectAll = 0;
    QAction* selectAll = window.addAction("Select All");
    selectAll->setShortcut(QKeySequence("Ctrl+A"));
    QObject::connect(selectAll, &QAction::triggered, [&] { ++windowSelectAll; });
    // The window becomes the parent and deletes the frame, hence the plain new.
    auto* frame = new TfrmEditorSource(&window);
    window.setCentralWidget(frame);
    frame->OpenSource("abc\ndef\n");
    // A frame action with the same key would compete with the editor for it.
    for (QAction* a : frame->actions()) EXPECT_NE(a->shortcut(), QKeySequence("Ctrl+A")) << a->objectName().toStdString();
    window.show();
    frame->show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    // A key press reaches the editor's own handling only in an active window with the focus on the
    // editor.
    frame->Editor()->setFocus();
    QTest::keyClick(frame->Editor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(frame->Editor()->selectedText(), "abc\ndef\n");
    // The window's action has the same shortcut and must not fire while the editor handles the
    // key.
    EXPECT_EQ(windowSelectAll, 0);
}

TEST_F(EditorTest, WebPagesHaveNoPairMatcher) {
    TfrmEditorJSSource js;
    EXPECT_EQ(js.PairMatcher(), nullptr);
    EXPECT_EQ(js.HighlighterKind(), THighlighterKind::JavaScript);
    TfrmEditorSource& p = Open("Unit1.pas", "begin end;");
    EXPECT_NE(p.PairMatcher(), nullptr);
    // A page for a .css file follows its file.
    SaveTextFile(tmp / "site.css", "body { color: red; }\n");
    // A plain source page, unlike the JavaScript class above: here the kind can only come from the
    // file's extension once the page is loaded.
    TfrmEditorSource css;
    css.SetFileName(tmp / "site.css");
    css.LoadPage();
    EXPECT_EQ(css.HighlighterKind(), THighlighterKind::CSS);
    EXPECT_EQ(css.PairMatcher(), nullptr);
}

TEST_F(EditorTest, LoadAndSaveErrors) {
    TfrmEditorSource p;
    p.SetFileName(tmp / "missing.pas");
    EXPECT_THROW(p.LoadPage(), zod::Exception);
    TfrmEditorSource q;
    // This page was never given a file name, so saving has no target and must throw.
    EXPECT_THROW(q.SavePage(), zod::Exception);
}

} // namespace orvel::editortest
