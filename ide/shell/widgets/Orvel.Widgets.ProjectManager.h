// The project manager panel's widgets: a tool bar of the main window's
// project commands, the "Units:" box and the project tree. The tree shows
// the panel's nodes and forwards selection, double clicks, in-place edits,
// drags and dropped files to the panel's logic.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

#include "Orvel.Frame.ProjectManager.h"

namespace orvel {

class TProjectTreeWidget;

// The picture behind an index of the shared small image list.
QIcon SmallImageIcon(int image);
// A node's picture: its kind's, marked when the item is a file of its own.
QIcon NodeIcon(const TProjectNode& node);

class TProjectManagerWidget : public QWidget, public TFrameProjectManager {
    Q_OBJECT
public:
    TProjectManagerWidget();
    QToolBar* ToolBar() const { return toolBar_; }
    QTreeWidget* Tree() const;
    QComboBox* UnitsCombo() const { return units_; }
    // What escapes the panel's handler goes here (the window's handler).
    std::function<void(const std::exception&)> OnError;
    // The tree's context menu, shown at a right click.
    std::function<void(const QPoint& globalPos)> OnContextMenu;

protected:
    void TreeChanged() override;
    void TreeRepaint() override;
    bool OpenEditor(TProjectNode& node) override;

private:
    friend class TProjectTreeWidget;
    void Guard(const std::function<void()>& f);
    TProjectNode* NodeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TProjectNode* node) const;

    QToolBar* toolBar_;
    QComboBox* units_;
    TProjectTreeWidget* tree_;
    bool filling_ = false;
};

} // namespace orvel
