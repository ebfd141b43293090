/*
 * Builds the pages of the editor area and picks the frame for a tool window by its class name. Two
 * replaceable factories for source and welcome pages are kept here for whoever creates the pages.
 * The plain text page passes its editor's signals on to the OnContentChanged and OnCaretMoved
 * callbacks and translates between 1-based caret positions and Qt's 0-based ones. ToolFrameClass
 * returns a name with a creator function, so no frame is built until that creator is called.
 */
#include "Orvel.Widgets.Pages.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>

#include "Orvel.Frame.Debugger.Views.h"
#include "Orvel.Frame.Snippets.h"
#include "Orvel.Frame.UnitStructure.h"
#include "Orvel.Widgets.ProjectManager.h"
#include "Orvel.Widgets.PropertyInspector.h"

namespace orvel {

TWelcomePage::TWelcomePage(QWidget* parent) : QWidget(parent) {
    auto* title = new QLabel("Welcome to Orvel", this);
    QFont f = title->font();
    f.setPixelSize(24);
    title->setFont(f);
    auto* text = new QLabel(
        "Open a project with File, Open project... (Ctrl+O), or open any file with File, Open....", this);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
    setAutoFillBackground(true);
    // An explicit hide keeps the page from appearing along with its parent; it shows once
    // SetPageVisible(true) is called.
    hide();
}

void TWelcomePage::LoadPage() { throw zod::EAssertionFailed("The welcome page is not loaded"); }
void TWelcomePage::SavePage() { throw zod::EAssertionFailed("The welcome page is not saved"); }

namespace {
// A static inside the function is built at its first use, so a factory can be installed even
// during the start-up of another file's globals. It stays empty until then, and callers must test
// it before calling.
TSourcePageFactory& factory() {
    static TSourcePageFactory f;
    return f;
}
TWelcomePageFactory& welcomeFactory() {
    static TWelcomePageFactory f;
    return f;
}
} // namespace

void SetWelcomePageFactory(TWelcomePageFactory f) { welcomeFactory() = std::move(f); }
const TWelcomePageFactory& WelcomePageFactory() { return welcomeFactory(); }
void SetSourcePageFactory(TSourcePageFactory f) { factory() = std::move(f); }
const TSourcePageFactory& SourcePageFactory() { return factory(); }

TPlainTextPage::TPlainTextPage(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The callback is looked up when the signal fires, so it may be set or replaced after
        // construction.
        if (OnContentChanged) OnContentChanged();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (OnCaretMoved) OnCaretMoved();
    });
    hide();
}

void TPlainTextPage::SetText(const std::string& text) {
    // setPlainText clears the document's modified flag, so the flag is read before and put back
    // after. The textChanged signal still fires, so OnContentChanged runs for a text set here as
    // well as for typing.
    bool modified = document()->isModified();
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    setPlainText(s);
    document()->setModified(modified);
}

void TPlainTextPage::SetCaretXY(int column, int line) {
    QTextBlock block = document()->findBlockByNumber(std::max(line, 1) - 1);
    if (!block.isValid()) block = document()->lastBlock();
    QTextCursor cursor(block);
    // A block's length counts its line separator, so length - 1 is the position after the last
    // character. For "abc" the length is 4: column 10 gives min(9, 3) = 3, and CaretX then reports
    // 4.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(std::max(column, 1) - 1, block.length() - 1));
    setTextCursor(cursor);
    centerCursor();
}

TToolFrame::TToolFrame(std::string className, const QString& text) : className_(std::move(className)) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addStretch(1);
}

TDockFrameClass ToolFrameClass(const std::string& className) {
    if (className == "TFrameMessages") return {className, [](IDockHost&) -> TDockFrame* { return new TMessagesFrame; }};
    if (className == TfrmPropertiesInspector::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TfrmPropertiesInspector; }};
    if (className == TFrameUnitStructure::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TFrameUnitStructure; }};
    if (className == TframDebuggerStack::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TframDebuggerStack; }};
    if (className == TframDebuggerScope::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TframDebuggerScope; }};
    if (className == TframDebuggerProperties::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TframDebuggerProperties; }};
    if (className == TFrameSnippets::cClassName)
        return {className, [](IDockHost&) -> TDockFrame* { return new TFrameSnippets; }};
    if (className == "TFrameProjectManager")
        return {className, [](IDockHost&) -> TDockFrame* { return new TProjectManagerWidget; }};
    if (className == "TFrameMacros") {
        // A tool bar of three buttons with no behaviour of its own.
        return {className, [className](IDockHost&) -> TDockFrame* {
                    auto* frame = new TToolFrame(className, QString());
                    auto* bar = new QToolBar(frame);
                    for (const char* caption : {"Play Macro", "Record Macro", "Stop Macros"}) bar->addAction(caption);
                    // The bar comes after the stretch the constructor added, so it sits at the
                    // bottom of the frame.
                    frame->layout()->addWidget(bar);
                    return frame;
                }};
    }
    // A name not matched above gets a plain frame that shows the name itself.
    QString text = QString::fromStdString(className);
    return {className, [className, text](IDockHost&) -> TDockFrame* { return new TToolFrame(className, text); }};
}

} // namespace orvel
