/*
 * Builds a fixed-size modal dialog with three text boxes and keeps its OK button in step with
 * them. A caller loads the boxes through SetValues, runs the dialog and reads the text back
 * through Values. The buttons and the Escape key end it by passing mrOk or mrCancel to done().
 */
#include "Orvel.Window.PresetSize.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>


namespace orvel {

TfrmPresetSize::TfrmPresetSize(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle("Size preset");
    auto* values = new QGroupBox("Values", this);
    auto* grid = new QGridLayout(values);
    edName = new QLineEdit(values);
    edWidth = new QLineEdit(values);
    edHeight = new QLineEdit(values);
    // Digits only (typed or pasted); backspace still works.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    // The pattern also matches empty text. setText is not filtered by the validator but is cut to
    // the maximum length, so "12000" from SetValues becomes "1200".
    for (QLineEdit* box : {edWidth, edHeight}) {
        box->setMaxLength(4);
        box->setValidator(digits);
    }
    grid->addWidget(new QLabel("Name:", values), 0, 0);
    grid->addWidget(edName, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Width:", values), 1, 0);
    grid->addWidget(edWidth, 1, 1);
    grid->addWidget(new QLabel("px", values), 1, 2);
    grid->addWidget(new QLabel("Height:", values), 2, 0);
    grid->addWidget(edHeight, 2, 1);
    grid->addWidget(new QLabel("px", values), 2, 2);

    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(values);
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    for (QLineEdit* box : {edName, edWidth, edHeight}) connect(box, &QLineEdit::textChanged, this, [this] { acOKUpdate(); });
    // The new boxes are empty and no textChanged has fired yet, so this call is what disables OK
    // at the start.
    acOKUpdate();
}

void TfrmPresetSize::SetValues(const TPresetSizeRequest& values) {
    edName->setText(QString::fromStdString(values.Name));
    edWidth->setText(QString::fromStdString(values.Width));
    edHeight->setText(QString::fromStdString(values.Height));
    acOKUpdate();
}

// Returns the text as typed: spaces around the name and leading zeros stay, and nothing is
// converted to a number.
TPresetSizeRequest TfrmPresetSize::Values() const {
    return {edName->text().toStdString(), edWidth->text().toStdString(), edHeight->text().toStdString()};
}

void TfrmPresetSize::acOKUpdate() {
    bool filled = true;
    // Trimming makes a name of spaces count as blank, while a width of "0" counts as filled.
    for (QLineEdit* box : {edName, edWidth, edHeight}) filled = filled && !box->text().trimmed().isEmpty();
    ButtonOK->setEnabled(filled);
}

void TfrmPresetSize::keyPressEvent(QKeyEvent* event) {
    // Ends with mrCancel itself instead of leaving Escape to QDialog, which would call reject()
    // with its own result code.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(mrCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvel
