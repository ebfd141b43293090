// The small dialog that edits one screen-size preset: a name and a width
// and height in pixels. The caller fills the boxes, shows it and, after OK,
// checks what they hold.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TfrmPresetSize : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TfrmPresetSize";
    explicit TfrmPresetSize(QWidget* owner = nullptr);

    QLineEdit* edName;
    QLineEdit* edWidth;
    QLineEdit* edHeight;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    void SetValues(const TPresetSizeRequest& values);
    TPresetSizeRequest Values() const;
    // OK only when none of the three boxes is blank.
    void acOKUpdate();

    std::string DialogClassName() const override { return cClassName; }
    int ExecuteModal() override { return exec(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvel
