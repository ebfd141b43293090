/*
 * Keeps the panel's lines as a tree under an invisible root. AddLine and AddSearchGroup append a
 * top-level line and make it the current group; messages and hits that follow become its children,
 * so the heading must come first. The focus and the current group point into the tree and are
 * reset or checked where nodes are destroyed. Changes reach the widget through MessagesChanged,
 * which clears and search results hold back during an update.
 */
#include "Orvel.Frame.Messages.h"

#include <algorithm>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

uint8_t KindOf(zod::TzodMessage* message) {
    if (zod::Is<zod::THintMessage>(message)) return mkHint;
    if (zod::Is<zod::TWarningMessage>(message)) return mkWarning;
    if (zod::Is<zod::TErrorMessage>(message)) return mkError;
    return mkPlain;
}

// Parents come before their children. The starting node is left out, so the invisible root is not
// listed as a line.
void Visit(const TMessagesPanel::TNode& node, std::vector<TMessagesPanel::TNode*>& out) {
    for (const auto& child : node.Children) {
        out.push_back(child.get());
        Visit(*child, out);
    }
}

std::string JoinLines(const std::vector<TMessagesPanel::TNode*>& lines) {
    std::string text;
    // The last line gets its line break too; no lines give an empty text.
    for (const TMessagesPanel::TNode* n : lines) text += n->Item.Text + "\r\n";
    return text;
}

} // namespace

TMessagesPanel::TMessagesPanel() { root_.Expanded = true; }
TMessagesPanel::~TMessagesPanel() = default;

std::vector<TMessagesPanel::TNode*> TMessagesPanel::Lines() const {
    std::vector<TNode*> lines;
    Visit(root_, lines);
    return lines;
}

TMessagesPanel::TNode* TMessagesPanel::Group() {
    // Until a heading has been added after a clear, messages go straight to the top level.
    if (!currentGroup_) currentGroup_ = &root_;
    return currentGroup_;
}

void TMessagesPanel::ClearMessages() {
    // Both pointers lead into the nodes destroyed below, so they are reset first.
    currentGroup_ = nullptr;
    focused_ = nullptr;
    root_.Children.clear();
    droppedLines_ = 0;
    Changed();
}

void TMessagesPanel::AddLine(const std::string& text) {
    auto node = std::make_unique<TNode>();
    node->Item.Text = text;
    node->Parent = &root_;
    currentGroup_ = node.get();
    root_.Children.push_back(std::move(node));
    // Dropped in batches, so that a steady stream of lines moves the others rarely.
    if (root_.Children.size() > MaxLines + MaxLines / 10) {
        auto& lines = root_.Children;
        bool counted = droppedLines_ > 0;
        std::size_t first = counted ? 1 : 0; // the counting line stays first
        // Room for the counting line when it comes now.
        std::size_t excess = lines.size() - MaxLines + (counted ? 0 : 1);
        // The focus may be on a child of a dropped line, so its parents are searched as well; it
        // must be cleared before the erase destroys the node.
        for (std::size_t i = first; i < first + excess; ++i)
            for (TNode* n = focused_; n; n = n->Parent)
                if (n == lines[i].get()) {
                    focused_ = nullptr;
                    break;
                }
        // The line just added lies behind this range, so currentGroup_ stays valid.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(first + excess));
        if (!counted) {
            auto notice = std::make_unique<TNode>();
            notice->Parent = &root_;
            lines.insert(lines.begin(), std::move(notice));
        }
        droppedLines_ += excess;
        lines.front()->Item.Text = "(" + std::to_string(droppedLines_) + " earlier lines dropped)";
    }
    MessagesChanged();
}

void TMessagesPanel::AddMessages(zod::TzodMessageList& list, uint8_t source) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        zod::TzodMessage* message = list.Msgs(i);
        TNode* group = Group();
        auto node = std::make_unique<TNode>();
        node->Parent = group;
        TMessageItem& item = node->Item;
        item.Text = message->FormattedText().toUtf8();
        item.Source = source;
        if (auto* script = zod::As<zod::TScriptMessage>(message)) {
            item.Line = script->ScriptPos.Line;
            item.Column = script->ScriptPos.Col;
            if (script->ScriptPos.SourceFile) item.UnitName = script->ScriptPos.SourceFile->Name.toUtf8();
            item.Kind = KindOf(message);
        } else {
            // KindOf is not asked here: a message that is not a script message counts as plain and
            // sorts behind the errors, warnings and hints.
            item.Kind = mkPlain;
            item.Line = -1;
            item.Column = -1;
        }
        group->Children.push_back(std::move(node));
        // Errors first, then warnings, hints and plain lines; arrival order
        // among equals.
        std::stable_sort(group->Children.begin(), group->Children.end(),
                         [](const auto& a, const auto& b) { return a->Item.Kind > b->Item.Kind; });
        group->Expanded = true;
    }
    MessagesChanged();
}

// The message stays plain and goes to the end of the group without sorting. The group is not
// expanded here; ExpandMessages does that.
void TMessagesPanel::AddFileMessage(const std::string& text, const std::string& fileName, int line, int column) {
    TNode* group = Group();
    auto node = std::make_unique<TNode>();
    node->Parent = group;
    node->Item.Text = text;
    node->Item.Line = line;
    node->Item.Column = column;
    std::string name = ExtractFileNameEx(fileName);
    bool keepsExtension = HasFileExt(name, ExtHtm) || HasFileExt(name, ExtHtml) || HasFileExt(name, ExtCss) ||
                          HasFileExt(name, ExtJs);
    node->Item.UnitName = keepsExtension ? name : ChangeFileExt(name, "");
    group->Children.push_back(std::move(node));
    MessagesChanged();
}

// ClearMessages and the search methods report through here. The others call MessagesChanged
// directly and are shown at once even during an update.
void TMessagesPanel::Changed() {
    if (updating_ > 0) changedWhileUpdating_ = true;
    else MessagesChanged();
}

void TMessagesPanel::EndUpdate() {
    // Updates may nest: only the outermost end reports, and only if something changed. An end
    // without a begin is ignored.
    if (updating_ > 0 && --updating_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        MessagesChanged();
    }
}

void TMessagesPanel::AddSearchGroup(const std::string& fileName) {
    auto node = std::make_unique<TNode>();
    node->Item.Text = fileName;
    node->Item.FileName = fileName;
    node->Parent = &root_;
    currentGroup_ = node.get();
    root_.Children.push_back(std::move(node));
    Changed();
}

void TMessagesPanel::AddSearchResult(const std::string& lineText, const std::string& fileName, int column, int line,
                                     int length) {
    TNode* group = Group();
    auto node = std::make_unique<TNode>();
    node->Parent = group;
    node->Item.Text = lineText;
    node->Item.Line = line;
    node->Item.Column = column;
    node->Item.FileName = fileName;
    node->Item.Length = length;
    std::string name = ExtractFileNameEx(fileName);
    bool keepsExtension = HasFileExt(name, ExtHtm) || HasFileExt(name, ExtHtml) || HasFileExt(name, ExtCss) ||
                          HasFileExt(name, ExtJs);
    node->Item.UnitName = keepsExtension ? name : ChangeFileExt(name, "");
    group->Children.push_back(std::move(node));
    Changed();
}

void TMessagesPanel::ExpandSearchGroup() {
    // The root needs no expanding, as the constructor already did it.
    if (!currentGroup_ || currentGroup_ == &root_) return;
    currentGroup_->Expanded = true;
    Changed();
}

void TMessagesPanel::ExpandMessages() {
    if (!currentGroup_ || currentGroup_ == &root_) return;
    currentGroup_->Expanded = true;
    MessagesChanged();
}

std::vector<std::string> TMessagesPanel::GetMessageLines() {
    std::vector<std::string> lines;
    for (TNode* n : Lines()) lines.push_back(n->Item.Text);
    return lines;
}

void TMessagesPanel::CopyAllToClipboard() { SetClipboardText(JoinLines(Lines())); }

void TMessagesPanel::CopySelectedToClipboard() {
    std::vector<TNode*> selected;
    // Without a focus the clipboard receives an empty text.
    if (focused_) selected.push_back(focused_);
    SetClipboardText(JoinLines(selected));
}

bool TMessagesPanel::FindMessageAtLine(const std::string& unitName, int line, uint8_t& kind) {
    std::string name = unitName;
    if (OnGetProjectName) {
        std::string project = OnGetProjectName();
        // Only the exact project name is translated; the unit comparison below ignores case.
        if (!project.empty() && project == unitName) name = "*MainModule*";
    }
    for (TNode* n : Lines()) {
        // The first match in tree order wins. In a group just sorted by AddMessages that is the
        // most severe message on the line. Without a match kind is left as it was.
        if (n->Item.Line == line && SameText(n->Item.UnitName, name)) {
            kind = n->Item.Kind;
            return true;
        }
    }
    return false;
}

void TMessagesPanel::SaveToFile(const std::string& fileName) { SaveTextFile(fileName, JoinLines(Lines())); }

void TMessagesPanel::SetFocused(TNode* node) {
    focused_ = node;
    MessagesChanged();
}

TMessagesPanel::TNode* TMessagesPanel::TopVisibleLine() {
    return root_.Children.empty() ? nullptr : root_.Children.front().get();
}

void TMessagesPanel::Jump(TNode* node) {
    // The handler gets the item in the tree itself, not a copy.
    if (node && onMessageJump_) onMessageJump_(node->Item);
}

void TMessagesPanel::SelectFirstError() {
    if (root_.Children.empty()) return;
    // If there is no error, the focus stays on this top line and nothing is opened.
    SetFocused(TopVisibleLine());
    for (TNode* n : Lines()) {
        if (n->Item.Kind != mkError) continue;
        SetFocused(n);
        Jump(n);
        // The walk must end here: a handler that changes the tree would leave the collected
        // pointers dangling.
        return;
    }
}

void TMessagesPanel::GotoNextError(bool forward) {
    if (!focused_) return;
    // Only lines under the same parent are walked, so the search does not cross into another
    // group. The root, which has no parent, must not be focused.
    auto& siblings = focused_->Parent->Children;
    auto at = std::find_if(siblings.begin(), siblings.end(), [this](const auto& n) { return n.get() == focused_; });
    auto index = static_cast<std::ptrdiff_t>(at - siblings.begin());
    for (std::ptrdiff_t i = index; i >= 0 && i < static_cast<std::ptrdiff_t>(siblings.size()); i += forward ? 1 : -1) {
        TNode* n = siblings[static_cast<size_t>(i)].get();
        if (n->Item.Kind != mkError) continue;
        SetFocused(n);
        Jump(n);
        return;
    }
    // No error was left in this direction; with the focus gone, further calls do nothing until a
    // line is focused again.
    SetFocused(nullptr);
}

void TMessagesPanel::DoubleClick() { Jump(focused_); }

} // namespace orvel
