/*
 * Puts two dialogs over model objects that hold the data: a list of changed files to tick for
 * reloading, and a side-by-side view of differences. In the first, Fill builds the tree from
 * dialog_.Rows(), a tick is written straight back to its row, and the OK action follows CanReload.
 * In the second, changing an option runs the comparison again and rebuilds the grid from its rows.
 * Items refer to the model through item data, a row number in the list and a change kind in the
 * grid, so the list has to be filled again when rows are added, removed or reordered.
 */
#include "Orvel.Widgets.ReloadChangedFiles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Holds the file's index in dialog_.Rows(). Group headers do not carry it, so a valid value is
// what tells a file from a header.
constexpr int cRowRole = Qt::UserRole + 1;

} // namespace

TfrmReloadChangedFiles::TfrmReloadChangedFiles(QWidget* owner, TReloadChangedFiles& dialog)
    : TCustomDialog(owner, TReloadChangedFiles::cClassName), dialog_(dialog) {
    LabelHeadTitle->setText("Reload Changed Files");
    LabelHeadText->setText("These files were changed outside the editor. Choose the files to reload");
    ActionOK.SetCaption("Reload");

    ListView = new QTreeWidget(Client);
    ListView->setColumnCount(4);
    ListView->setHeaderLabels({"", "File", "Form", "Path"});
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setStretchLastSection(true);
    ListView->header()->resizeSection(0, 20);
    ListView->header()->resizeSection(1, 160);
    ListView->header()->resizeSection(2, 160);

    CompareFileName = new QComboBox(Client);
    CompareFileName->setObjectName("CompareFileName");
    ButtonCompare = new QPushButton("Compare", Client);
    auto* compareRow = new QHBoxLayout;
    compareRow->addStretch(1);
    compareRow->addWidget(CompareFileName);
    compareRow->addWidget(ButtonCompare);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(ListView, 1);
    layout->addLayout(compareRow);

    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCompare(); });
    connect(ListView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // The signal also comes for every text and check state that Fill sets, which must not be
        // written back. The check box is in column 0, so changes in other columns do not matter.
        if (filling_ || column != 0) return;
        QVariant row = item->data(0, cRowRole);
        if (!row.isValid()) return;
        dialog_.Rows()[row.toUInt()].Checked = item->checkState(0) == Qt::Checked;
        // Reload is available only while the model agrees, so it is asked again after every tick.
        ActionOK.SetEnabled(dialog_.CanReload());
    });
    connect(ButtonCompare, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = ListView->currentItem();
        // The index is -1 when the row offers no names to compare with, and a header has no row
        // behind it.
        if (!item || !item->data(0, cRowRole).isValid() || CompareFileName->currentIndex() < 0) return;
        try {
            dialog_.Compare(dialog_.Rows()[item->data(0, cRowRole).toUInt()],
                            CompareFileName->currentText().toStdString());
        } catch (const std::exception&) {
            // Compare reports its own failures; nothing may leave a slot.
        }
    });
    // Comes last because Fill, through UpdateCompare, uses the list, the name box and the button.
    Fill();
}

void TfrmReloadChangedFiles::Fill() {
    // Keeps the itemChanged handler quiet until all rows are in place; the OK action is then set
    // once at the end.
    filling_ = true;
    ListView->clear();
    // Headers are made when their first row turns up, so a group without files shows none. Rows of
    // groups 1, 0, 1 give header 1, then header 0, and the third row joins the first header. Group
    // must be between 0 and 2.
    QTreeWidgetItem* groups[3] = {};
    const auto& rows = dialog_.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TReloadRow& row = rows[i];
        // A reference to the array slot, so the header created below is remembered for later rows
        // of the same group.
        QTreeWidgetItem*& group = groups[row.Group];
        if (!group) {
            group = new QTreeWidgetItem(ListView);
            // Column 0 is only 20 pixels wide, so the header text has to run across all columns.
            // Spanning works only for an item already in a tree, which the constructor call above
            // has seen to.
            group->setFirstColumnSpanned(true);
            // Enabled only: a header can be neither selected nor ticked.
            group->setFlags(Qt::ItemIsEnabled);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            group->setText(0, TReloadChangedFiles::cGroupHeaders[row.Group]);
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group);
        item->setData(0, cRowRole, static_cast<uint>(i));
        // These flags replace the defaults and make the check box respond to the user.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
        item->setText(1, QString::fromStdString(row.File));
        item->setText(2, QString::fromStdString(row.Form));
        item->setText(3, QString::fromStdString(row.Folder));
    }
    ListView->expandAll();
    filling_ = false;
    ActionOK.SetEnabled(dialog_.CanReload());
    // Clearing the list dropped the selection, so the compare controls have to be brought in line.
    UpdateCompare();
}

// Searches below the headers for the item that carries this index, wherever its group was placed;
// null if there is none.
QTreeWidgetItem* TfrmReloadChangedFiles::RowItem(int row) const {
    for (int g = 0; g < ListView->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = ListView->topLevelItem(g);
        for (int c = 0; c < group->childCount(); ++c)
            if (group->child(c)->data(0, cRowRole).toInt() == row) return group->child(c);
    }
    return nullptr;
}

void TfrmReloadChangedFiles::UpdateCompare() {
    // Emptied first, so names from the previously selected file never remain when a header or
    // nothing is selected.
    CompareFileName->clear();
    QTreeWidgetItem* item = ListView->selectedItems().isEmpty() ? nullptr : ListView->selectedItems().first();
    const bool selected = item && item->data(0, cRowRole).isValid();
    if (selected)
        for (const std::string& name : TReloadChangedFiles::CompareNames(dialog_.Rows()[item->data(0, cRowRole).toUInt()]))
            CompareFileName->addItem(QString::fromStdString(name));
    if (CompareFileName->count() > 0) CompareFileName->setCurrentIndex(0);
    // Both controls follow the selection and not the number of names; with an empty box the
    // button's handler simply returns.
    CompareFileName->setEnabled(selected);
    ButtonCompare->setEnabled(selected);
}

int TfrmReloadChangedFiles::ExecuteModal() { return TCustomDialog::ExecuteModal(); }

// ---------------------------------------------------------------------------
// File Compare

namespace {

// Present on all four cells of a difference row and absent on the header row; the painting relies
// on that distinction.
constexpr int cKindRole = Qt::UserRole + 2;

// Paints the cells entirely by itself, since the colour depends on the column and the kind of
// change. Columns 0 and 2 are the number gutters, 1 and 3 the text of the two files, and grid row
// 0 is the heading.
class TCompareCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const int column = index.column();
        const bool header = index.row() == 0;
        const QVariant kindValue = index.data(cKindRole);
        // True once the first difference row carries a kind. Until then the gutters stay white and
        // no dividing lines are drawn, so an empty result looks like a blank sheet.
        const bool hasRows = index.model()->rowCount() > 1 && index.model()->index(1, 0).data(cKindRole).isValid();
        const QColor face = option.palette.color(QPalette::Button);
        QColor background = Qt::white;
        // The order decides: the heading first, then the gutters, so the change colour reaches
        // only the two text columns.
        if (header) background = face;
        else if (column == 0 || column == 2) background = hasRows ? face : QColor(Qt::white);
        else if (kindValue.isValid()) background = TfrmFileCompare::KindColor(static_cast<TChangeKind>(kindValue.toInt()));
        painter->fillRect(r, background);
        painter->setPen(Qt::black);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect inner = r.adjusted(5, 0, -5, 0);
        if (column == 1 || column == 3) {
            painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text);
        } else {
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, text);
            if (!header && kindValue.isValid())
                painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                                  TfrmFileCompare::KindMarker(static_cast<TChangeKind>(kindValue.toInt())));
        }
        // The grid's own lines are off, so the dividers are drawn here: a dark one between the two
        // files, a light one left of each text, and a white one at the right of each gutter.
        if (hasRows) {
            if (column == 1) {
                painter->setPen(QColor(51, 51, 51));
                painter->drawLine(r.topRight(), r.bottomRight());
            }
            if (column == 1 || column == 3) {
                painter->setPen(QColor(192, 192, 192));
                painter->drawLine(r.topLeft(), r.bottomLeft());
            }
            if (column == 0 || column == 2) {
                painter->setPen(Qt::white);
                painter->drawLine(r.topRight(), r.bottomRight());
            }
        }
        // A selected row gets a dotted frame and no fill, so its change colour stays readable. The
        // frame is drawn with the last column, when the cells to its left are already painted, and
        // reaches back to the left edge of column 0.
        if (column == 3 && (option.state & QStyle::State_Selected)) {
            auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
            QRect row = r;
            if (view) row.setLeft(view->visualRect(index.siblingAtColumn(0)).left());
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter->drawRect(row.adjusted(0, 0, -1, -1));
        }
    }
};

} // namespace

TfrmFileCompare::TfrmFileCompare(QWidget* owner, TFileCompare& compare)
    : TCustomDialog(owner, TFileCompare::cClassName), compare_(compare) {
    LabelHeadTitle->setText("File Compare");
    LabelHeadText->setText("Displays differences between two versions of the same file");
    // There is nothing to confirm here, so only the cancel action remains, captioned Close.
    ButtonOK->hide();
    ActionOK.SetVisible(false);
    ActionCancel.SetCaption("Close");
    cbIgnoreBlanks = new QCheckBox("Ignore white space", Client);
    cbIgnoreCase = new QCheckBox("Ignore case", Client);
    // Set before the toggled signals are connected, so taking over the current options does not
    // start a comparison.
    cbIgnoreBlanks->setChecked(compare_.IgnoreBlanks);
    cbIgnoreCase->setChecked(compare_.IgnoreCase);
    ResultGrid = new QTableWidget(2, 4, Client);
    ResultGrid->setObjectName("ResultGrid");
    ResultGrid->horizontalHeader()->hide();
    ResultGrid->verticalHeader()->hide();
    ResultGrid->verticalHeader()->setDefaultSectionSize(17);
    ResultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultGrid->setShowGrid(false);
    // The grid is made the delegate's parent because a view does not take ownership of it.
    ResultGrid->setItemDelegate(new TCompareCellDelegate(ResultGrid));
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    ResultGrid->setFont(font);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(cbIgnoreBlanks);
    boxes->addWidget(cbIgnoreCase);
    boxes->addStretch(1);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(boxes);
    layout->addWidget(ResultGrid, 1);
    // Resizable, unlike the other dialogs.
    setMinimumSize(537, 400);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    resize(900, 529);
    connect(cbIgnoreBlanks, &QCheckBox::toggled, this, [this] { Recompare(); });
    connect(cbIgnoreCase, &QCheckBox::toggled, this, [this] { Recompare(); });
    // Shows the rows that compare_ already holds; Compare itself is run only by Recompare.
    FillGrid();
}

// Kinds without a colour of their own get white, the same as the background of an unmarked cell.
QColor TfrmFileCompare::KindColor(TChangeKind kind) {
    switch (kind) {
    case TChangeKind::ckAdd: return {170, 170, 255};
    case TChangeKind::ckDelete: return {255, 170, 170};
    case TChangeKind::ckModify: return {170, 255, 170};
    default: return Qt::white;
    }
}

QString TfrmFileCompare::KindMarker(TChangeKind kind) {
    switch (kind) {
    case TChangeKind::ckAdd: return "+";
    case TChangeKind::ckDelete: return "-";
    case TChangeKind::ckModify: return QString::fromUtf8("≠");
    default: return {};
    }
}

// Grid row n stands for difference n - 1, as row 0 is the heading. A position with no item counts
// as ckNone.
TChangeKind TfrmFileCompare::RowKind(int gridRow) const {
    QTableWidgetItem* item = ResultGrid->item(gridRow, 0);
    return item ? static_cast<TChangeKind>(item->data(cKindRole).toInt()) : TChangeKind::ckNone;
}

void TfrmFileCompare::Recompare() {
    // The options must be in place before Compare runs, and the grid is rebuilt afterwards because
    // its cells are copies of the old result.
    compare_.IgnoreBlanks = cbIgnoreBlanks->isChecked();
    compare_.IgnoreCase = cbIgnoreCase->isChecked();
    compare_.Compare();
    FillGrid();
}

void TfrmFileCompare::FillGrid() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto& rows = compare_.Rows();
    ResultGrid->clearContents();
    // One more than the differences, for the heading row; an empty result leaves that row alone.
    ResultGrid->setRowCount(static_cast<int>(rows.size()) + 1);
    // A null record leaves the kind unset, which marks the heading cells. The grid takes ownership
    // of each item.
    auto cell = [this](int row, int column, const QString& text, const TDiffRec* rec) {
        auto* item = new QTableWidgetItem(text);
        if (rec) item->setData(cKindRole, static_cast<int>(rec->Kind));
        ResultGrid->setItem(row, column, item);
    };
    cell(0, 0, {}, nullptr);
    cell(0, 1, "Editor file", nullptr);
    cell(0, 2, {}, nullptr);
    cell(0, 3, "Disk file", nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TDiffRec& rec = rows[i];
        const int row = static_cast<int>(i) + 1;
        // An added line exists only on disk and a deleted one only in the editor, so each index is
        // used only when its side has the line. An added record with DiskIndex 4 leaves columns 0
        // and 1 empty and shows 5 and the fifth disk line in columns 2 and 3.
        const bool editor = rec.Kind != TChangeKind::ckAdd, disk = rec.Kind != TChangeKind::ckDelete;
        cell(row, 0, editor ? QString::number(rec.EditorIndex + 1) : QString(), &rec);
        cell(row, 1, editor ? QString::fromStdString(compare_.EditorLines()[rec.EditorIndex]) : QString(), &rec);
        cell(row, 2, disk ? QString::number(rec.DiskIndex + 1) : QString(), &rec);
        cell(row, 3, disk ? QString::fromStdString(compare_.DiskLines()[rec.DiskIndex]) : QString(), &rec);
    }
    QApplication::restoreOverrideCursor();
    SizeColumns();
}

void TfrmFileCompare::SizeColumns() {
    // The two text columns share what the number columns leave.
    QHeaderView* header = ResultGrid->horizontalHeader();
    // The gutters are fixed so that only the text columns react to resizing. In a viewport 900
    // pixels wide, 900 - 2 * 64 = 772 remain, which gives each text 386.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    ResultGrid->setColumnWidth(0, 64);
    ResultGrid->setColumnWidth(2, 64);
}

int TfrmFileCompare::ExecuteModal() { return TCustomDialog::ExecuteModal(); }

} // namespace orvel
