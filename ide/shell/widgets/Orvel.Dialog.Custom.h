// The look most dialogs share: a white header with a bold title and a
// description, the dialog's own controls, and Cancel and OK at the bottom.
// Esc ends a dialog with Close (8), Cancel with 2, OK with 1; settings are
// applied only on OK. The caption is always the application's title.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "Orvel.IDE.Actions.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

// The application's title ("Orvel").
QString ApplicationTitle();

class TCustomDialog : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TCustomDialog(QWidget* owner, std::string className = "TCustomDialog");

    std::string DialogClassName() const override { return className_; }
    int ExecuteModal() override { return exec(); }

    QWidget* Header;
    QLabel* LabelHeadTitle;
    QLabel* LabelHeadText;
    // The dialog's own controls go here, between the header and the buttons.
    QWidget* Client;
    QWidget* PanelCancelOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonOK;

    TActionList DialogActionList;
    TCustomAction& ActionCloseForm;
    TCustomAction& ActionCancel;
    TCustomAction& ActionOK;

protected:
    // Derived dialogs that do more first call these.
    virtual void FormCreate();
    virtual void ActionOKExecute() { done(mrOk); }
    virtual void ActionCancelExecute() { done(mrCancel); }
    virtual void ActionCloseFormExecute() { done(mrClose); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BindButton(QPushButton* button, TCustomAction& action);
    std::string className_;
};

} // namespace orvel
