// The widgets of the editor area's pages: the welcome page and the plain
// text page every source opens in until the source editor exists; and the
// tool windows' frames, which show what their panel has to show so far.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.IDE.ToolServices.h"
#include "Orvel.Widgets.Messages.h"

namespace orvel {

class TWelcomePage : public QWidget, public TFrameCustom {
    Q_OBJECT
public:
    explicit TWelcomePage(QWidget* parent);
    // The window never loads or saves the welcome page.
    void LoadPage() override;
    void SavePage() override;
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }
};

// The notices a source page's widget gives the window: edits and caret moves.
class TPageNotices {
public:
    virtual ~TPageNotices() = default;
    std::function<void()> OnContentChanged;
    std::function<void()> OnCaretMoved;
};

// Makes the widget of a source page for a file; without one installed the
// window shows sources as plain text.
using TSourcePageFactory = std::function<TFramePlainText*(QWidget* parent)>;
void SetSourcePageFactory(TSourcePageFactory factory);
const TSourcePageFactory& SourcePageFactory();
// The same for the welcome page.
using TWelcomePageFactory = std::function<TFrameCustom*(QWidget* parent)>;
void SetWelcomePageFactory(TWelcomePageFactory factory);
const TWelcomePageFactory& WelcomePageFactory();

class TPlainTextPage : public QPlainTextEdit, public TFramePlainText, public TPageNotices {
    Q_OBJECT
public:
    explicit TPlainTextPage(QWidget* parent);
    std::string GetText() const override { return toPlainText().toStdString(); }
    void SetText(const std::string& text) override;
    bool GetModified() const override { return document()->isModified(); }
    void SetModified(bool modified) override { document()->setModified(modified); }
    void SetCaretXY(int column, int line) override;
    int CaretX() const override { return textCursor().positionInBlock() + 1; }
    int CaretY() const override { return textCursor().blockNumber() + 1; }
    void FocusText() override {
        if (isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus) setFocus();
    }
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }
};

// A tool window with its panel's services; it shows a line saying what
// the panel holds.
class TToolFrame : public QWidget,
                   public TDockFrame,
                   public IUnitStructureService,
                   public ISnippetsService,
                   public IMacrosService,
                   public IPropertyInspectorService,
                   public IDebuggerStackService,
                   public IDebuggerScopeService,
                   public IDebuggerPropertiesService {
    Q_OBJECT
public:
    TToolFrame(std::string className, const QString& text);
    std::string FrameClassName() const override { return className_; }

    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    void Clear() override {}
    void SetOnAction(TToolAction callback) override { onAction_ = std::move(callback); }
    void RefreshSnippets() override {}
    void ShowInformation(bool) override {}
    void ExpandAll() override {}
    void UpdateStructure(zod::IzodProgram*, const std::string&, const std::string&) override {}
    void SetDebugger(IDebugger*) override {}
    TOrvelComponent* GetSelectedInstance() override { return nullptr; }
    void InspectComponent(TOrvelComponent*) override {}
    void RefreshEvents() override {}
    void SetOnInstanceChange(std::function<void()> handler) override { onInstanceChange_ = std::move(handler); }
    void SetOnEventDoubleClick(std::function<void(TInspectorEventItem&)> handler) override {
        onEventDoubleClick_ = std::move(handler);
    }

private:
    std::string className_;
    TToolAction onAction_;
    std::function<void()> onInstanceChange_;
    std::function<void(TInspectorEventItem&)> onEventDoubleClick_;
};

// The frame classes of the nine tool windows by class name.
TDockFrameClass ToolFrameClass(const std::string& className);

} // namespace orvel
