/*
 * Builds a modal dialog with one column of radio buttons per axis and turns the checked ones into
 * a TAlignChoice. The constructor creates and links the widgets; OK and Cancel only close the
 * dialog. The answer stays in the radios until GetChoice reads it, and no component is moved here.
 */
#include "Orvel.Dialog.AlignComponent.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Fills the caller's radio pointers in place, hence the pointers to pointers. Both lists advance
// together, so texts needs at least as many entries as radios. Sharing the box as parent makes its
// radios exclude each other and keeps the two axes independent.
QGroupBox* makeGroup(QWidget* parent, const QString& title, std::initializer_list<QRadioButton**> radios,
                     std::initializer_list<const char*> texts) {
    auto* box = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(box);
    auto text = texts.begin();
    for (QRadioButton** r : radios) {
        *r = new QRadioButton(QString::fromUtf8(*text++), box);
        column->addWidget(*r);
    }
    return box;
}

} // namespace

TfrmAlignComponent::TfrmAlignComponent(QWidget* owner, int selectedCount)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAlignComponent"));
    setWindowTitle(QStringLiteral("Align..."));
    setFont(QFont(QStringLiteral("Tahoma")));
    setModal(true);
    QGroupBox* horizontal =
        makeGroup(this, QStringLiteral("Horizontal"),
                  {&RadioHorzNoChange, &RadioLeft, &RadioHorzCenter, &RadioRight, &RadioHorzSameDistance},
                  {"No change", "Left side", "Center", "Right side", "Same Distance"});
    QGroupBox* vertical =
        makeGroup(this, QStringLiteral("Vertical"),
                  {&RadioVertNoChange, &RadioTop, &RadioVertCenter, &RadioBottom, &RadioVertSameDistance},
                  {"No change", "Top", "Center", "Bottom", "Same Distance"});
    // Equal spacing needs two gaps to compare, so three components: a count of 2 leaves both
    // radios disabled, 3 enables them.
    RadioHorzSameDistance->setEnabled(selectedCount > 2);
    RadioVertSameDistance->setEnabled(selectedCount > 2);
    auto* buttons = new QDialogButtonBox(this);
    ButtonOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ButtonCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ButtonOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* groups = new QHBoxLayout;
    groups->addWidget(horizontal);
    groups->addWidget(vertical);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons);
    // Must follow the filling of the layout, which supplies the hint. The larger value wins per
    // side: a hint of 250 x 200 gives 297 x 200.
    setFixedSize(sizeHint().expandedTo(QSize(297, 183)));
}

// With No change checked, or no radio at all as in a newly built dialog, no branch matches and the
// axis keeps the struct's default, NoChange.
TAlignChoice TfrmAlignComponent::GetChoice() const {
    TAlignChoice c;
    if (RadioLeft->isChecked()) c.Horizontal = THorizontalAlign::Left;
    else if (RadioHorzCenter->isChecked()) c.Horizontal = THorizontalAlign::Center;
    else if (RadioRight->isChecked()) c.Horizontal = THorizontalAlign::Right;
    else if (RadioHorzSameDistance->isChecked()) c.Horizontal = THorizontalAlign::SameDistance;
    if (RadioTop->isChecked()) c.Vertical = TVerticalAlign::Top;
    else if (RadioVertCenter->isChecked()) c.Vertical = TVerticalAlign::Center;
    else if (RadioBottom->isChecked()) c.Vertical = TVerticalAlign::Bottom;
    else if (RadioVertSameDistance->isChecked()) c.Vertical = TVerticalAlign::SameDistance;
    return c;
}

} // namespace orvel
