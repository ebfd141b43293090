// The project manager panel: the open project as a tree (the project, its
// units, forms and resources, its custom template and style sheet) and a
// "Units:" box for quick access. The panel only shows and reports: every
// change to the project is the main window's, through the one action
// handler it installs. This class holds the tree and every decision; the
// widget derived from it draws the tree and forwards the user's input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.IDE.ToolServices.h"

namespace orvel {

enum TProjectNodeType : uint8_t {
    ntProject = 1,
    ntFormGroup = 2,
    ntForm = 3,
    ntUnitGroup = 4,
    ntUnit = 5,
    ntResourceGroup = 6,
    ntJavaScript = 7,
    ntResource = 8,
    ntHtml = 9,
    ntCss = 10,
};

struct TProjectNodeData {
    std::string Caption;
    uint8_t NodeType = 0;
    TIDEProject* Project = nullptr;    // not owned
    TOrvelProjectFile* File = nullptr; // not owned; none for the groups
};

class TProjectNode {
public:
    TProjectNodeData Data;
    TProjectNode* Parent = nullptr;
    std::vector<std::unique_ptr<TProjectNode>> Children;
    bool Expanded = false;

    TProjectNode& Add(TProjectNodeData data);
    int Index() const;
};

inline constexpr const char* cBlankNameText = "New name was blank, rename aborted";

class TFrameProjectManager : public TDockFrame, public IProjectManagerService {
public:
    TFrameProjectManager();
    std::string FrameClassName() const override { return "TFrameProjectManager"; }

    // --- IProjectManagerService ------------------------------------------
    bool GetEnabled() override { return enabled_; }
    TToolAction GetOnAction() override { return onAction_; }
    TPopupMenu* GetPopupMenu() override { return popup_; }
    TOrvelProjectFile* GetSelectedFile() override { return selected_ ? selected_->Data.File : nullptr; }
    uint8_t GetSelectedNodeType() override { return selected_ ? selected_->Data.NodeType : 0; }
    void SetEnabled(bool enabled) override;
    void SetOnAction(TToolAction callback) override { onAction_ = std::move(callback); }
    void SetPopupMenu(TPopupMenu* menu) override { popup_ = menu; }
    void SetSelectedFile(TOrvelProjectFile* file) override;
    void SetSelectedNodeType(uint8_t type) override;
    void Clear() override;
    void BeginRename(TOrvelProjectFile* file, const std::string& newName) override;
    void ForEachFile(const std::function<void(TOrvelProjectFile* file, bool& next)>& visit) override;
    void Invalidate() override { TreeRepaint(); }
    void Rebuild() override;
    void RenameNodes(const std::string& oldText, const std::string& newText) override;
    void SetProjectCaption(const std::string& text) override;
    void SelectFile(TOrvelProjectFile* file) override;
    void SortAlphabetically() override;

    // --- what the widget shows -------------------------------------------
    TProjectNode* Root() const { return root_.get(); }
    TProjectNode* Selected() const { return selected_; }
    const std::vector<std::string>& UnitsBox() const { return unitsBox_; }
    int UnitsBoxIndex() const { return unitsBoxIndex_; }
    // The image of the shared small image list.
    static int ImageIndex(const TProjectNode& node);
    // Every node in tree order (depth first).
    std::vector<TProjectNode*> Nodes() const;

    // --- what the widget forwards ----------------------------------------
    void Select(TProjectNode* node);
    static bool CanEdit(const TProjectNode& node);
    // The in-place editor was committed; false when the name was refused.
    bool EditCommitted(TProjectNode& node, const std::string& text);
    void UnitsBoxChosen(const std::string& text);
    void DoubleClick();
    // Ctrl held, exactly one node selected.
    bool CanStartDrag(bool ctrl) const { return ctrl && selected_; }
    bool CanDrop(const TProjectNode* target) const;
    void Drop(TProjectNode* target);
    // Files dragged onto the tree from outside.
    void DropFiles(const std::vector<std::string>& names);

protected:
    // The widget's side: the tree's shape or captions changed, a repaint,
    // the in-place editor (true when it opened), the warning box.
    virtual void TreeChanged() {}
    virtual void TreeRepaint() {}
    virtual bool OpenEditor(TProjectNode&) { return true; }
    virtual void ShowWarning(const std::string& text, const std::string& caption);

private:
    void Report(int kind, const TActionData& data);
    TProjectNode* FindNode(const TOrvelProjectFile* file) const;

    std::unique_ptr<TProjectNode> root_;
    // The project node and the three groups (all the project node when flat).
    TProjectNode *projectNode_ = nullptr, *unitsNode_ = nullptr, *formsNode_ = nullptr, *resourcesNode_ = nullptr;
    TProjectNode* selected_ = nullptr;
    std::vector<std::string> unitsBox_;
    std::vector<TOrvelProjectFile*> unitsBoxFiles_;
    int unitsBoxIndex_ = -1;
    bool enabled_ = false;
    TToolAction onAction_;
    TPopupMenu* popup_ = nullptr;
};

} // namespace orvel
