/*
 * Lays out a modal name prompt and exchanges its text with the plain string fields. The
 * constructor leaves the labels empty; ExecuteModal fills them from the fields at each showing, so
 * callers set the fields before calling it and read ItemName after mrOk.
 */
#include "Orvel.Widgets.EnterName.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvel {

TfrmEnterNameWidget::TfrmEnterNameWidget(QWidget* owner) : QDialog(owner) {
    setObjectName("frmEnterName");
    auto* layout = new QVBoxLayout(this);
    LabelHeadTitle = new QLabel(this);
    QFont bold = LabelHeadTitle->font();
    bold.setBold(true);
    LabelHeadTitle->setFont(bold);
    LabelHeadText = new QLabel(this);
    LabelItemName = new QLabel(this);
    EditItemName = new QLineEdit(this);
    EditItemName->setObjectName("EditItemName");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The order of this list is the order from top to bottom. The casts give the elements one
    // common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(LabelHeadTitle), static_cast<QWidget*>(LabelHeadText),
                       static_cast<QWidget*>(LabelItemName), static_cast<QWidget*>(EditItemName),
                       static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
}

int TfrmEnterNameWidget::ExecuteModal() {
    setWindowTitle(QString::fromStdString(HeadTitle));
    LabelHeadTitle->setText(QString::fromStdString(HeadTitle));
    LabelHeadText->setText(QString::fromStdString(HeadText));
    LabelItemName->setText(QString::fromStdString(HeadTitle + ":"));
    EditItemName->setText(QString::fromStdString(ItemName));
    EditItemName->selectAll();
    EditItemName->setFocus();
    // Cancelling returns before ItemName is written, so the caller's name stays unchanged.
    if (exec() != QDialog::Accepted) return mrCancel;
    ItemName = EditItemName->text().toStdString();
    return mrOk;
}

} // namespace orvel
