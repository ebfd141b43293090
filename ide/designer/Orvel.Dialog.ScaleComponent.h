// Scale...: a percentage for the selected component's size.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orvel {

// The number fields of the Position dialogs: digits only (typed or pasted;
// the editing keys work as usual), at most maxDigits of them.
void MakeNumberField(QLineEdit& edit, int maxDigits);
// The field's number; 0 when empty.
int64_t NumberFieldValue(const QLineEdit& edit);

class TfrmScaleComponent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScaleComponent(QWidget* owner);

    // The percentage as a factor (50 gives 0.5).
    float GetScaleFactor() const;

    QLineEdit* EditScale;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

private:
    // OK only for a percentage above 0: an empty field would be no size.
    void updateOK();
};

} // namespace orvel
