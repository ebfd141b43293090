// The new-project dialog: one row per project generator of the repository,
// its picture by category, its description beside the list.
#pragma once

#include <QElapsedTimer>
#include <QTreeWidget>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.IDE.NewProject.h"

namespace orvel {

class TfrmNewProjectDialog : public TCustomDialog, public INewProjectDialog {
    Q_OBJECT
public:
    explicit TfrmNewProjectDialog(QWidget* owner);

    TProjectGenerator* SelectedGenerator() const override { return selected_; }
    // The generator of a row.
    static TProjectGenerator* GeneratorOf(const QTreeWidgetItem* item);
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    QTreeWidget* TreeProjects;
    QLabel* LabelDescription;
    static const char* cPrompt;

    int ExecuteModal() override;
    void FormShow();

protected:
    void ActionOKExecute() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TreeProjectsChange();
    void TreeProjectsDblClick();
    TProjectGenerator* selected_ = nullptr;
};

} // namespace orvel
