// Align...: where the selected component goes inside its parent. "Same
// Distance" needs several components and is enabled only for them.
#pragma once

#include <QDialog>

#include "Orvel.Designer.Surface.h"

class QPushButton;
class QRadioButton;

namespace orvel {

class TfrmAlignComponent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAlignComponent(QWidget* owner, int selectedCount = 1);

    TAlignChoice GetChoice() const;

    QRadioButton* RadioHorzNoChange;
    QRadioButton* RadioLeft;
    QRadioButton* RadioHorzCenter;
    QRadioButton* RadioRight;
    QRadioButton* RadioHorzSameDistance;
    QRadioButton* RadioVertNoChange;
    QRadioButton* RadioTop;
    QRadioButton* RadioVertCenter;
    QRadioButton* RadioBottom;
    QRadioButton* RadioVertSameDistance;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};

} // namespace orvel
