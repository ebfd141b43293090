/*
 * Asks for a percentage in a digits-only field and hands it back as a factor. The two free
 * functions set up and read such a field, and the size dialog uses them too. Every text change
 * runs updateOK, so OK is enabled only while the field holds a number above 0.
 */
#include "Orvel.Dialog.ScaleComponent.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace orvel {

void MakeNumberField(QLineEdit& edit, int maxDigits) {
    // The validator refuses a non-digit whether typed or pasted, and leaves
    // Backspace, Delete and the caret keys alone.
    edit.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &edit));
    // The length limit also bounds the value: 4 digits allow at most 9999.
    edit.setMaxLength(maxDigits);
}

// Empty text fails the conversion and gives 0, the same answer as a typed 0, so callers can test
// for both with one comparison.
int64_t NumberFieldValue(const QLineEdit& edit) {
    bool ok = false;
    qlonglong v = edit.text().toLongLong(&ok);
    return ok && v > 0 ? v : 0;
}

TfrmScaleComponent::TfrmScaleComponent(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmScaleComponent"));
    setWindowTitle(QStringLiteral("Scale..."));
    setFont(QFont(QStringLiteral("Tahoma")));
    setModal(true);
    auto* group = new QGroupBox(this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("Scale factor:"), group));
    EditScale = new QLineEdit(QStringLiteral("100"), group);
    EditScale->setObjectName(QStringLiteral("EditScale"));
    MakeNumberField(*EditScale, 4);
    row->addWidget(EditScale, 1);
    row->addWidget(new QLabel(QStringLiteral("%"), group));
    auto* buttons = new QDialogButtonBox(this);
    ButtonOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ButtonCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ButtonOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(EditScale, &QLineEdit::textChanged, this, [this] { updateOK(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(169, 84)));
    // The initial 100 was set before textChanged was connected, so the button's first state has to
    // be computed here.
    updateOK();
    EditScale->selectAll();
}

// An empty field would give 0, but OK is disabled then; 9999 gives about 99.99.
float TfrmScaleComponent::GetScaleFactor() const { return static_cast<float>(NumberFieldValue(*EditScale)) * 0.01f; }

void TfrmScaleComponent::updateOK() { ButtonOK->setEnabled(NumberFieldValue(*EditScale) > 0); }

} // namespace orvel
