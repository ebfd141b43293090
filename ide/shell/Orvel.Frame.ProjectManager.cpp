/*
 * Mirrors the open project as a tree of nodes plus a flat list of unit names for the units box.
 * Rebuild makes both anew from the project's files; renames, sorting and drops then change the
 * tree alone, so their effect on captions and order lasts until the next Rebuild. Nodes point to
 * project files without owning them. User actions go out through Report to one handler, which may
 * itself rebuild the tree, so node pointers must not be used after a report.
 */
#include "Orvel.Frame.ProjectManager.h"

#include <algorithm>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

namespace {

// ASCII letters folded; everything else compares by byte.
bool CaptionLess(const std::unique_ptr<TProjectNode>& a, const std::unique_ptr<TProjectNode>& b) {
    const std::string &x = a->Data.Caption, &y = b->Data.Caption;
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        // Compared unsigned, so bytes above 127 sort after ASCII on platforms where char is signed
        // too. Digits have no numeric meaning: "unit10" comes before "Unit2".
        return static_cast<unsigned char>(fold(l)) < static_cast<unsigned char>(fold(r));
    });
}

void SortChildren(TProjectNode& node) {
    std::stable_sort(node.Children.begin(), node.Children.end(), CaptionLess);
    for (auto& child : node.Children) SortChildren(*child);
}

// A node comes before its children. The pointers collected hold only until the tree is rebuilt or
// cleared.
void Collect(TProjectNode* node, std::vector<TProjectNode*>& out) {
    if (!node) return;
    out.push_back(node);
    for (auto& child : node->Children) Collect(child.get(), out);
}

void ExpandAll(TProjectNode& node) {
    node.Expanded = true;
    for (auto& child : node.Children) ExpandAll(*child);
}

} // namespace

TProjectNode& TProjectNode::Add(TProjectNodeData data) {
    auto node = std::make_unique<TProjectNode>();
    node->Data = std::move(data);
    node->Parent = this;
    Children.push_back(std::move(node));
    // Each node is allocated on its own, so this reference stays valid while more children are
    // added; Rebuild keeps its group pointers that way.
    return *Children.back();
}

int TProjectNode::Index() const {
    // The root has no siblings and counts as the first.
    if (!Parent) return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i)
        if (Parent->Children[i].get() == this) return static_cast<int>(i);
    return -1;
}

TFrameProjectManager::TFrameProjectManager() = default;

void TFrameProjectManager::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    TreeChanged();
}

void TFrameProjectManager::SetSelectedFile(TOrvelProjectFile* file) {
    // Changes what the selected node stands for; the selection itself does not move.
    if (selected_) selected_->Data.File = file;
}

void TFrameProjectManager::SetSelectedNodeType(uint8_t type) {
    if (selected_) selected_->Data.NodeType = type;
}

void TFrameProjectManager::Clear() {
    // These pointers lead into the tree, so they are dropped before it is destroyed.
    projectNode_ = unitsNode_ = formsNode_ = resourcesNode_ = nullptr;
    selected_ = nullptr;
    root_.reset();
    unitsBox_.clear();
    unitsBoxFiles_.clear();
    unitsBoxIndex_ = -1;
    TreeChanged();
}

std::vector<TProjectNode*> TFrameProjectManager::Nodes() const {
    std::vector<TProjectNode*> nodes;
    Collect(root_.get(), nodes);
    return nodes;
}

TProjectNode* TFrameProjectManager::FindNode(const TOrvelProjectFile* file) const {
    // Group nodes carry no file, so a search for null would return the first of them.
    if (!file) return nullptr;
    for (TProjectNode* node : Nodes())
        if (node->Data.File == file) return node;
    return nullptr;
}

void TFrameProjectManager::Rebuild() {
    TGlobalValues* globals = GlobalValues();
    TIDEProject* project = globals && globals->OnGetOpenProject ? globals->OnGetOpenProject() : nullptr;
    if (!project) {
        // Set directly instead of through SetEnabled, so that the tree is reported once, by Clear.
        enabled_ = false;
        Clear();
        return;
    }
    enabled_ = true;
    // The selection outlives the rebuild when its file is still shown.
    TOrvelProjectFile* wasSelected = selected_ ? selected_->Data.File : nullptr;
    // Must be dropped before the old tree is replaced below. The remembered file is only compared
    // with those in the new tree, not read, so it may be gone from the project by now.
    selected_ = nullptr;
    bool flat = globals->Preferences().IDE.FlatProjectStructure;

    root_ = std::make_unique<TProjectNode>();
    root_->Data = {project->Name(), ntProject, project, nullptr};
    // In a flat project the groups stay the root itself, so the loop below adds units, forms and
    // resources the same way for both layouts.
    projectNode_ = unitsNode_ = formsNode_ = resourcesNode_ = root_.get();
    if (!flat) {
        unitsNode_ = &root_->Add({"Units", ntUnitGroup, project, nullptr});
        formsNode_ = &root_->Add({"Forms", ntFormGroup, project, nullptr});
        resourcesNode_ = &root_->Add({"Resources", ntResourceGroup, project, nullptr});
    }

    unitsBox_.clear();
    unitsBoxFiles_.clear();
    unitsBoxIndex_ = -1;
    // The two vectors run in parallel: the file at an index belongs to the name at that index.
    for (const auto& item : project->Files.Items()) {
        TOrvelProjectFileType type = item->FileType();
        if (type == pftProject || type == pftUnit || type == pftForm) {
            unitsBox_.push_back(item->Name());
            unitsBoxFiles_.push_back(item.get());
        }
    }

    TOrvelProjectFile* styleSheet = project->GetStyleSheetFile();
    for (const auto& owned : project->Files.Items()) {
        TOrvelProjectFile* item = owned.get();
        const std::string& name = item->Name();
        switch (item->FileType()) {
        // The project file gets no node of its own; the root stands for it, so FindNode returns
        // the root for this file.
        case pftProject: root_->Data.File = item; break;
        case pftUnit: unitsNode_->Add({name, ntUnit, project, item}); break;
        case pftForm: formsNode_->Add({name, ntForm, project, item}); break;
        case pftResource: resourcesNode_->Add({name, ntResource, project, item}); break;
        case pftCss:
            // The project's own style sheet sits directly under the root in both layouts; other
            // style sheets go with the resources.
            if (item == styleSheet) root_->Add({"Custom CSS", ntCss, project, item});
            else resourcesNode_->Add({name, ntCss, project, item});
            break;
        case pftHtml:
            if (item->IsTemplate()) root_->Add({"Custom Template", ntHtml, project, item});
            else resourcesNode_->Add({name, ntHtml, project, item});
            break;
        case pftJS: resourcesNode_->Add({name, ntJavaScript, project, item}); break;
        default: break;
        }
    }
    ExpandAll(*root_);
    // A selected group had no file and is not found again, so the selection is then empty. No
    // selection change is reported here.
    selected_ = FindNode(wasSelected);
    TreeChanged();
}

int TFrameProjectManager::ImageIndex(const TProjectNode& node) {
    const TProjectNodeData& d = node.Data;
    bool external = d.File && d.File->IsExternal();
    switch (d.NodeType) {
    case ntProject: return 40;
    case ntFormGroup: case ntUnitGroup: case ntResourceGroup: return node.Expanded ? 42 : 41;
    case ntForm: return external ? 55 : 44;
    case ntUnit: return external ? 55 : 45;
    case ntJavaScript: return 67;
    case ntResource:
        // Resources are told apart by the caption's extension, media before web files, so a
        // renamed caption can change the picture.
        if (IsMediaFile(d.Caption)) return 57;
        return IsWebFile(d.Caption) ? 56 : 55;
    case ntHtml: return 68;
    case ntCss: return 66;
    default: return 45;
    }
}

void TFrameProjectManager::Report(int kind, const TActionData& data) {
    if (onAction_) onAction_(kind, data);
}

void TFrameProjectManager::Select(TProjectNode* node) {
    // Selecting the same node again reports nothing, unlike SelectFile, which reports each time it
    // finds the node.
    if (node == selected_) return;
    selected_ = node;
    TreeRepaint();
    Report(pmaSelectionChanged, {});
}

bool TFrameProjectManager::CanEdit(const TProjectNode& node) {
    // Groups, style sheets and HTML files cannot be renamed in the tree.
    switch (node.Data.NodeType) {
    case ntProject: case ntForm: case ntUnit: case ntJavaScript: case ntResource: return true;
    default: return false;
    }
}

void TFrameProjectManager::ShowWarning(const std::string& text, const std::string& caption) {
    if (TGlobalValues* globals = GlobalValues())
        globals->Prompt().MessageDlg({text, caption, TMsgDlgType::mtWarning, mbOK});
}

bool TFrameProjectManager::EditCommitted(TProjectNode& node, const std::string& text) {
    std::string name = TrimBlanks(text);
    if (name.empty()) {
        ShowWarning(cBlankNameText, "Rename error");
        return false;
    }
    TOrvelProjectFile* file = node.Data.File;
    // Noted before the report, since the node may no longer exist after it. The root is remembered
    // by its place because a project node can be without a file, which FindNode would not find.
    bool isRoot = &node == root_.get();
    Report(pmaRenamed, {{"Node", static_cast<const void*>(file)},
                        {"NodeType", static_cast<int64_t>(node.Data.NodeType)},
                        {"NewName", name}});
    // The handler may have rebuilt the tree: the node is found again.
    if (TProjectNode* renamed = isRoot ? root_.get() : FindNode(file)) renamed->Data.Caption = name;
    TreeChanged();
    // True means the name was not blank and has been reported; the handler's own outcome is not
    // known here.
    return true;
}

void TFrameProjectManager::BeginRename(TOrvelProjectFile* file, const std::string& newName) {
    if (!file) throw zod::EAssertionFailed("BeginRename needs a file");
    TProjectNode* node = FindNode(file);
    if (!node || !CanEdit(*node) || !OpenEditor(*node)) return;
    // A single zero character is the sign to leave the editor open. Other names are committed at
    // once, and a blank one gets the same warning as a typed one.
    if (newName == std::string(1, '\0')) return; // the user types the name
    EditCommitted(*node, newName);
}

void TFrameProjectManager::ForEachFile(const std::function<void(TOrvelProjectFile*, bool&)>& visit) {
    bool next = true;
    // The nodes are collected once before the first visit, so the visitor must not rebuild or
    // clear the tree. It sets next to false to stop after the current file.
    for (TProjectNode* node : Nodes()) {
        if (!node->Data.File) continue;
        visit(node->Data.File, next);
        if (!next) return;
    }
}

void TFrameProjectManager::RenameNodes(const std::string& oldText, const std::string& newText) {
    bool changed = false;
    for (TProjectNode* node : Nodes()) {
        // Only captions change: the files keep their names, and the units box is not updated.
        if (!SameText(node->Data.Caption, oldText)) continue;
        node->Data.Caption = newText;
        changed = true;
    }
    if (changed) TreeChanged();
}

void TFrameProjectManager::SetProjectCaption(const std::string& text) {
    if (!projectNode_ || SameText(projectNode_->Data.Caption, text)) return;
    projectNode_->Data.Caption = text;
    TreeChanged();
}

void TFrameProjectManager::SelectFile(TOrvelProjectFile* file) {
    if (!file) return;
    // The box follows the file's name even if the tree has no node for it; in that case the tree
    // selection stays and nothing is reported.
    for (size_t i = 0; i < unitsBox_.size(); ++i)
        if (SameText(unitsBox_[i], file->Name())) {
            unitsBoxIndex_ = static_cast<int>(i);
            break;
        }
    TProjectNode* node = FindNode(file);
    if (!node) {
        TreeRepaint();
        return;
    }
    selected_ = node;
    TreeRepaint();
    Report(pmaSelectionChanged, {});
}

void TFrameProjectManager::SortAlphabetically() {
    if (!root_) return;
    // The groups are sorted too: Units, Forms, Resources become Forms, Resources, Units.
    SortChildren(*root_);
    TreeChanged();
}

void TFrameProjectManager::UnitsBoxChosen(const std::string& text) {
    std::string name = TrimBlanks(text);
    if (name.empty()) return;
    for (size_t i = 0; i < unitsBox_.size(); ++i)
        if (unitsBox_[i] == name) unitsBoxIndex_ = static_cast<int>(i);
    // Found by the tree's captions: a file renamed since the last rebuild
    // has none of the old name.
    for (TProjectNode* node : Nodes()) {
        if (node->Data.File && node->Data.Caption == name && node->Data.File->Name() == name) {
            Report(pmaUnitChosen, {{"Node", static_cast<const void*>(node->Data.File)}});
            return;
        }
    }
}

void TFrameProjectManager::DoubleClick() {
    // Reported without a selection as well, with a null file and node type 0.
    Report(pmaDoubleClick, {{"Node", static_cast<const void*>(selected_ ? selected_->Data.File : nullptr)},
                            {"NodeType", static_cast<int64_t>(selected_ ? selected_->Data.NodeType : 0)}});
}

bool TFrameProjectManager::CanDrop(const TProjectNode* target) const {
    // Only siblings can change places, which keeps each file in its group. The root has no sibling
    // and so cannot be moved.
    return selected_ && target && target != selected_ && target->Parent == selected_->Parent;
}

void TFrameProjectManager::Drop(TProjectNode* target) {
    if (!CanDrop(target)) return;
    TProjectNode* parent = selected_->Parent;
    // Both indexes are taken before the erase. With A B C D, dropping A on C (0 to 2) leaves B C D
    // and inserts at 2: B C A D. Dropping D on B (3 to 1) gives A D B C.
    int from = selected_->Index(), to = target->Index();
    // The node itself stays where it is in memory, so selected_ still points to it after the move.
    std::unique_ptr<TProjectNode> moving = std::move(parent->Children[static_cast<size_t>(from)]);
    parent->Children.erase(parent->Children.begin() + from);
    // Before a target above it; after one below it, whose index fell by one.
    parent->Children.insert(parent->Children.begin() + to, std::move(moving));
    TreeChanged();
}

void TFrameProjectManager::DropFiles(const std::vector<std::string>& names) {
    if (!onAction_ || names.empty()) return;
    std::string list;
    // The names travel as one text with line feeds between them and none at the end.
    for (const std::string& n : names) list += (list.empty() ? "" : "\n") + n;
    Report(pmaFilesDropped, {{"Files", list}});
}

} // namespace orvel
