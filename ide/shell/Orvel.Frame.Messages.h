// The compiler messages panel without its widget: build progress lines,
// compiler messages and find-in-files results in two levels, errors first
// within a group, with the focus, the error walk, the clipboard text and the
// file. The window system's frame shows the tree and forwards clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.IDE.ToolServices.h"

namespace orvel {

enum TMessageKind : uint8_t { mkPlain = 0, mkHint = 1, mkWarning = 2, mkError = 3 };

// One line of the panel.
struct TMessageItem {
    std::string Text;
    uint8_t Kind = mkPlain;
    int32_t Line = 0;   // -1: the message has no position
    int32_t Column = 0; // -1: the message has no position
    std::string UnitName; // "*MainModule*" for the main program
    uint8_t Source = 0;   // 0 program, 1 JavaScript, 2 HTML, 3 CSS template
    // A search hit: the file or item searched and the hit's length (UTF-16
    // units), so that opening it selects the match; a file outside the
    // project is found by this name, not by its unit name.
    std::string FileName;
    int32_t Length = 0;
};

class TMessagesPanel : public IMessagesService {
public:
    struct TNode {
        TMessageItem Item;
        TNode* Parent = nullptr;
        std::vector<std::unique_ptr<TNode>> Children;
        bool Expanded = false;
    };

    TMessagesPanel();
    ~TMessagesPanel() override;

    // IMessagesService
    void ClearMessages() override;
    void SelectFirstError() override;
    void GotoNextError(bool forward) override;
    void ExpandMessages() override;
    void CopyAllToClipboard() override;
    void CopySelectedToClipboard() override;
    void AddLine(const std::string& text) override;
    void AddMessages(zod::TzodMessageList& list, uint8_t source) override;
    void AddFileMessage(const std::string& text, const std::string& fileName, int line, int column) override;
    // Find in files: a top-level line per file (the current group), a child
    // per hit, and the current group expanded.
    void AddSearchGroup(const std::string& fileName);
    void AddSearchResult(const std::string& lineText, const std::string& fileName, int column, int line,
                         int length = 0);
    void ExpandSearchGroup();
    // Between these the tree is shown once, at the end, however many
    // lines came (a search adds thousands).
    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    int MessageCount() override { return static_cast<int>(root_.Children.size()); }
    // At most this many top-level lines are kept (a long run serving files
    // adds one per file): the oldest go, and a first line counts them.
    static constexpr std::size_t MaxLines = 10000;
    std::size_t DroppedLines() const { return droppedLines_; }
    bool HasFocusedMessage() override { return focused_ != nullptr; }
    std::vector<std::string> GetMessageLines() override;
    bool FindMessageAtLine(const std::string& unitName, int line, uint8_t& kind) override;
    void SaveToFile(const std::string& fileName) override;
    void SetOnMessageJump(std::function<void(TMessageItem& item)> handler) override {
        onMessageJump_ = std::move(handler);
    }
    void SetPopupMenu(TPopupMenu* menu) override { popup_ = menu; }

    // The open project's name: messages of the main program are stored
    // under "*MainModule*", editors ask by the project's name.
    std::function<std::string()> OnGetProjectName;

    // --- for the widget and tests ----------------------------------------
    const TNode& Root() const { return root_; }
    TNode* Focused() const { return focused_; }
    void SetFocused(TNode* node);
    // A double click: the focused line is opened.
    void DoubleClick();
    // Every line in tree order, children included.
    std::vector<TNode*> Lines() const;
    TPopupMenu* PopupMenu() const { return popup_; }

protected:
    // The tree changed: the widget shows it again.
    virtual void MessagesChanged() {}
    // The line shown at the top of the visible area; the first top-level
    // line when the widget does not say.
    virtual TNode* TopVisibleLine();
    virtual void SetClipboardText(const std::string& text) { clipboard_ = text; }

public:
    // What the base class put on the clipboard (no window system).
    const std::string& ClipboardText() const { return clipboard_; }

private:
    void Jump(TNode* node);
    TNode* Group();
    void Changed();

    TNode root_;
    TNode* currentGroup_ = nullptr; // null: unset; &root_: the invisible root
    TNode* focused_ = nullptr;
    std::function<void(TMessageItem& item)> onMessageJump_;
    TPopupMenu* popup_ = nullptr;
    std::string clipboard_;
    std::size_t droppedLines_ = 0;
    int updating_ = 0;
    bool changedWhileUpdating_ = false;
};

} // namespace orvel
