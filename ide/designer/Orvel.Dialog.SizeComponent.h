// Size...: an explicit width or height for the selected component. Minimum
// and maximum need several components and are enabled only for them.
#pragma once

#include <QDialog>

#include "Orvel.Designer.Surface.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvel {

class TfrmSizeComponent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSizeComponent(QWidget* owner, int selectedCount = 1);

    TSizeChoice GetChoice() const;

    QRadioButton* RadioWidthNoChange;
    QRadioButton* RadioWidthMinimum;
    QRadioButton* RadioWidthMaximum;
    QRadioButton* RadioWidth;
    QLineEdit* EditWidth;
    QRadioButton* RadioHeightNoChange;
    QRadioButton* RadioHeightMinimum;
    QRadioButton* RadioHeightMaximum;
    QRadioButton* RadioHeight;
    QLineEdit* EditHeight;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

private:
    // An explicit size must be a number above 0.
    void updateOK();
};

} // namespace orvel
