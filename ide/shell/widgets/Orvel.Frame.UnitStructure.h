// The unit structure tool window: the classes, records and interfaces of the
// active unit as a tree with their private, protected and public members,
// a line with the selected method's declaration, and the commands the main
// window serves (expand, jump, update, rename).
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <string>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.IDE.Actions.h"
#include "Orvel.IDE.ToolServices.h"
#include "Orvel.IDE.Types.h"
#include "Orvel.Service.KeyboardShortcutManager.h"

namespace orvel {

// A tree node with its record; the record lives exactly as long as the node.
class TUnitNodeItem : public QTreeWidgetItem {
public:
    TUnitNodeItem() = default;
    ~TUnitNodeItem() override { Data.Magic = 0; }
    // Each level is kept sorted by caption, ignoring case.
    bool operator<(const QTreeWidgetItem& other) const override;
    TUnitNodeData Data;
};

// The declaration line of a procedure or function record ("public function
// Area():Float"); empty for every other node.
std::string UnitNodeDeclarationText(const TUnitNodeData* data);

class TFrameUnitStructure : public QWidget, public TDockFrame, public IUnitStructureService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TFrameUnitStructure";
    TFrameUnitStructure();
    ~TFrameUnitStructure() override;
    std::string FrameClassName() const override { return cClassName; }

    // IUnitStructureService
    void SetEnabled(bool enabled) override;
    void Clear() override;
    void SetOnAction(TToolAction callback) override { onAction_ = std::move(callback); }
    void ExpandAll() override;
    void ShowInformation(bool visible) override;
    void UpdateStructure(zod::IzodProgram* program, const std::string& unitName,
                         const std::string& rootCaption) override;

    std::string GetSymbolInfoText() const { return info_->text().toStdString(); }
    bool GetSymbolInfoVisible() const { return !infoPanel_->isHidden(); }
    bool GetEnabled() const { return tree_->isEnabled(); }
    // The first node's record, or null for an empty tree.
    const TUnitNodeData* GetRootNodeData() const;
    const TUnitNodeData* GetSelectedNodeData() const;
    // The declaration position of the type of that caption (ignoring case)
    // directly under the root.
    bool FindTypePosition(const std::string& name, int32_t& line, int32_t& column) const;

    QTreeWidget* Tree() const { return tree_; }
    QMenu* PopupMenu() const { return popup_; }
    QAction* ActionExpandClasses() const { return expandClasses_; }
    QAction* ActionExpandAll() const { return expandAll_; }
    QAction* ActionUpdate() const { return update_; }
    QAction* ActionFindDeclaration() const { return findDeclaration_; }
    QAction* ActionFindImplementation() const { return findImplementation_; }
    QAction* ActionRename() const { return rename_; }
    // The commands as the keyboard shortcut manager knows them ("Unit Map").
    TActionList& Commands() { return commands_; }

private:
    void Send(int kind, const TActionData& data = {});
    void SelectionChanged();
    void UpdateActions();
    void Rename();
    static const TUnitNodeData* DataOf(const QTreeWidgetItem* item);
    void RegisterCommands();

    QToolBar* bar_;
    QTreeWidget* tree_;
    QSplitter* splitter_;
    QWidget* infoPanel_;
    QLabel* info_;
    QMenu* popup_;
    QAction* expandClasses_;
    QAction* expandAll_;
    QAction* update_;
    QAction* findDeclaration_;
    QAction* findImplementation_;
    QAction* rename_;
    TToolAction onAction_;
    TActionList commands_;
    zod::RefPtr<IKeyboardShortcutManager> shortcuts_;
};

} // namespace orvel
