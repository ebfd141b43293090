// The about box: the product's name, the credits and the product's address.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TfrmAbout : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner);
    std::string DialogClassName() const override { return "TfrmAbout"; }
    int ExecuteModal() override { return exec(); }

    QLabel* LabelName;
    QPlainTextEdit* MemoAbout;
    QLabel* LabelLink;
    QPushButton* ButtonOK;

    static const char* cAddress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvel
