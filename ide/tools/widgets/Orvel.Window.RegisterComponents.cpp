/*
 * Lists component classes as rows of a tree and reads the user's choices back from those rows. The
 * tree is the only store: AddComponent turns an item into a row, Items turns every row back into
 * an item, and GetChosenComponents filters that result.
 */
#include "Orvel.Window.RegisterComponents.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

TFrmRegisterComponents::TFrmRegisterComponents(QWidget* parent)
    : QDialog(parent), TreeViewComponents_(new QTreeWidget(this)) {
    setObjectName("FrmRegisterComponents");
    setWindowTitle("Register Components");
    setWindowIcon(QIcon::fromTheme("run-build"));
    TreeViewComponents_->setObjectName("TreeViewComponents");
    TreeViewComponents_->setHeaderLabels({"Use", "Name", "Category", "Unit"});
    TreeViewComponents_->setRootIsDecorated(false);
    // Only the category is edited.
    TreeViewComponents_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are editable as a whole, since the item flag knows no columns; this check on column 2
    // is what keeps name and unit fixed.
    connect(TreeViewComponents_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 2) TreeViewComponents_->editItem(item, 2);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TreeViewComponents_);
    layout->addWidget(buttons);
    resize(520, 360);
}

void TFrmRegisterComponents::AddComponent(const TComponentItem& item) {
    auto* row = new QTreeWidgetItem(TreeViewComponents_,
                                    {QString(), QString::fromStdString(item.ClassName),
                                     QString::fromStdString(item.Category), QString::fromStdString(item.UnitName)});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    row->setCheckState(0, item.Use ? Qt::Checked : Qt::Unchecked);
}

std::vector<TComponentItem> TFrmRegisterComponents::Items() const {
    std::vector<TComponentItem> items;
    for (int i = 0; i < TreeViewComponents_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = TreeViewComponents_->topLevelItem(i);
        // The values follow the field order of TComponentItem, unit before category, while the
        // columns have category (2) before unit (3). All are strings, so a mix-up would still
        // compile.
        items.push_back({row->text(1).toStdString(), row->text(3).toStdString(), row->text(2).toStdString(),
                         row->checkState(0) != Qt::Unchecked});
    }
    return items;
}

std::vector<TComponentItem> TFrmRegisterComponents::GetChosenComponents() const {
    std::vector<TComponentItem> chosen;
    // Items returns fresh copies that live until the loop ends, so moving from them leaves the
    // tree untouched. Three rows with the second unticked give the first and third.
    for (TComponentItem& item : Items())
        if (item.Use) chosen.push_back(std::move(item));
    return chosen;
}

} // namespace orvel
