// The name prompt of new project items, as a window.
#pragma once

#include <QDialog>

#include "Orvel.Dialog.EnterName.h"

class QLabel;
class QLineEdit;

namespace orvel {

class TfrmEnterNameWidget : public QDialog, public TfrmEnterName {
public:
    explicit TfrmEnterNameWidget(QWidget* owner);
    // Shows the fields, the name all selected, and takes the edited name on OK.
    int ExecuteModal() override;

    QLabel* LabelHeadTitle;
    QLabel* LabelHeadText;
    QLabel* LabelItemName;
    QLineEdit* EditItemName;
};

} // namespace orvel
