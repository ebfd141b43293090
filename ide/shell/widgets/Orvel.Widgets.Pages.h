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

class TPlainTextPage : public QPlainTextEdit, public TFramePlainText {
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
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }

    // Edits and caret moves, for the window's notices.
    std::function<void()> OnContentChanged;
    std::function<void()> OnCaretMoved;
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
    void SetDebugger(IDebugger*) override {}

private:
    std::string className_;
    TToolAction onAction_;
};

// The compiler messages: a list of lines.
class TMessagesFrame : public QListWidget, public TDockFrame, public IMessagesService {
    Q_OBJECT
public:
    TMessagesFrame();
    std::string FrameClassName() const override { return "TFrameMessages"; }
    void Clear() override { clear(); }
    void AddLine(const std::string& text) override;
    std::vector<std::string> GetMessageLines() override;
    void SetPopupMenu(TPopupMenu* menu) override { popup_ = menu; }
    TPopupMenu* PopupMenu() const { return popup_; }

private:
    TPopupMenu* popup_ = nullptr;
};

// The frame classes of the nine tool windows by class name.
TDockFrameClass ToolFrameClass(const std::string& className);

} // namespace orvel
