// "Register Components": the component classes a package build found, each
// with a "Use" box, its name, an editable category and its unit.
#pragma once

#include <QDialog>
#include <QTreeWidget>

#include <vector>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.Packages.h"

namespace orvel {

class TFrmRegisterComponents : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TFrmRegisterComponents(QWidget* parent);

    std::string DialogClassName() const override { return "TFrmRegisterComponents"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    void AddComponent(const TComponentItem& item);
    // Every row, with its box and category as the user left them.
    std::vector<TComponentItem> Items() const;
    // The ticked rows, in tree order.
    std::vector<TComponentItem> GetChosenComponents() const;

    QTreeWidget* TreeViewComponents() const noexcept { return TreeViewComponents_; }

private:
    QTreeWidget* TreeViewComponents_;
};

} // namespace orvel
