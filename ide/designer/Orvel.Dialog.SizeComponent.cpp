/*
 * Asks separately for a new width and height, each as no change, minimum, maximum or a typed
 * number, and returns both as a TSizeChoice. A local helper builds the same group of widgets for
 * each dimension, and the constructor copies the pointers into the dialog's members. Radio and
 * text changes both lead to updateOK, which blocks OK while a chosen explicit size has no usable
 * number. The caller gets the result from GetChoice; no component is resized here.
 */
#include "Orvel.Dialog.SizeComponent.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Orvel.Dialog.ScaleComponent.h"

namespace orvel {

namespace {

// Carries the widgets of one dimension from makeGroup to the constructor. The pointers own
// nothing: the box is the Qt parent of the others and belongs to the dialog.
struct TSizeGroup {
    QGroupBox* Box;
    QRadioButton* NoChange;
    QRadioButton* Minimum;
    QRadioButton* Maximum;
    QRadioButton* Explicit;
    QLineEdit* Edit;
};

// The word in what serves as title and label, so "Width" gives "Width:", "Minimum Width" and
// "Maximum Width". Minimum and maximum compare components, so they stay disabled unless several is
// true.
TSizeGroup makeGroup(QWidget* parent, const QString& what, const QString& editName, bool several) {
    TSizeGroup g;
    g.Box = new QGroupBox(what + ":", parent);
    auto* grid = new QGridLayout(g.Box);
    g.NoChange = new QRadioButton(QStringLiteral("No change"), g.Box);
    g.Minimum = new QRadioButton("Minimum " + what, g.Box);
    g.Maximum = new QRadioButton("Maximum " + what, g.Box);
    g.Explicit = new QRadioButton(what + ":", g.Box);
    g.Minimum->setEnabled(several);
    g.Maximum->setEnabled(several);
    g.Edit = new QLineEdit(g.Box);
    g.Edit->setObjectName(editName);
    // Five digits cap a typed size at 99999.
    MakeNumberField(*g.Edit, 5);
    grid->addWidget(g.NoChange, 0, 0, 1, 2);
    grid->addWidget(g.Minimum, 1, 0, 1, 2);
    grid->addWidget(g.Maximum, 2, 0, 1, 2);
    grid->addWidget(g.Explicit, 3, 0);
    grid->addWidget(g.Edit, 3, 1);
    // Typing a size means that size.
    QObject::connect(g.Edit, &QLineEdit::textEdited, g.Explicit, [r = g.Explicit] { r->setChecked(true); });
    return g;
}

// The radios of one box exclude each other, so the order of the tests does not matter. None of the
// three checked, which includes a newly built dialog, means NoChange.
TSizeKind kindOf(const QRadioButton* minimum, const QRadioButton* maximum, const QRadioButton* explicitSize) {
    if (minimum->isChecked()) return TSizeKind::Minimum;
    if (maximum->isChecked()) return TSizeKind::Maximum;
    if (explicitSize->isChecked()) return TSizeKind::Explicit;
    return TSizeKind::NoChange;
}

} // namespace

TfrmSizeComponent::TfrmSizeComponent(QWidget* owner, int selectedCount)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmSizeComponent"));
    setWindowTitle(QStringLiteral("Size..."));
    setFont(QFont(QStringLiteral("Tahoma")));
    setModal(true);
    const bool several = selectedCount > 1;
    TSizeGroup w = makeGroup(this, QStringLiteral("Width"), QStringLiteral("EditWidth"), several);
    TSizeGroup h = makeGroup(this, QStringLiteral("Height"), QStringLiteral("EditHeight"), several);
    RadioWidthNoChange = w.NoChange;
    RadioWidthMinimum = w.Minimum;
    RadioWidthMaximum = w.Maximum;
    RadioWidth = w.Explicit;
    EditWidth = w.Edit;
    RadioHeightNoChange = h.NoChange;
    RadioHeightMinimum = h.Minimum;
    RadioHeightMaximum = h.Maximum;
    RadioHeight = h.Explicit;
    EditHeight = h.Edit;
    auto* buttons = new QDialogButtonBox(this);
    ButtonOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ButtonCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ButtonOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Switching to or from an explicit size can change whether OK is allowed even though no text
    // changes, so the radios are watched as well as the fields. ButtonOK must already exist,
    // because updateOK uses it.
    for (QRadioButton* r : {RadioWidthNoChange, RadioWidthMinimum, RadioWidthMaximum, RadioWidth, RadioHeightNoChange,
                            RadioHeightMinimum, RadioHeightMaximum, RadioHeight})
        connect(r, &QRadioButton::toggled, this, [this] { updateOK(); });
    connect(EditWidth, &QLineEdit::textChanged, this, [this] { updateOK(); });
    connect(EditHeight, &QLineEdit::textChanged, this, [this] { updateOK(); });
    auto* groups = new QHBoxLayout;
    groups->addWidget(w.Box);
    groups->addWidget(h.Box);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(281, 168)));
    updateOK();
}

// The numbers are copied whatever the kind. After typing 50 and then clicking No change, Width is
// still 50 while WidthKind is NoChange, so the kind has to be looked at first.
TSizeChoice TfrmSizeComponent::GetChoice() const {
    TSizeChoice c;
    c.WidthKind = kindOf(RadioWidthMinimum, RadioWidthMaximum, RadioWidth);
    c.Width = NumberFieldValue(*EditWidth);
    c.HeightKind = kindOf(RadioHeightMinimum, RadioHeightMaximum, RadioHeight);
    c.Height = NumberFieldValue(*EditHeight);
    return c;
}

// A field counts only while its explicit radio is checked. An empty width is fine under No change,
// but with RadioWidth checked it disables OK, even if the height is valid.
void TfrmSizeComponent::updateOK() {
    bool ok = !(RadioWidth->isChecked() && NumberFieldValue(*EditWidth) == 0) &&
              !(RadioHeight->isChecked() && NumberFieldValue(*EditHeight) == 0);
    ButtonOK->setEnabled(ok);
}

} // namespace orvel
