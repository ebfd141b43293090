/*
 * Shows one component's properties and events as editable rows and writes accepted edits back to
 * it. The delegate opens an editor to suit the row's type and hands its text to CommitValue, which
 * checks, stores and announces the value and then rereads it, so the cell shows what the model
 * holds. Two members keep this steady: editing_ names the row being typed in, which refreshes
 * skip, and updating_ is set while a change is announced, when InspectComponent does nothing. The
 * combo entries and component_ are plain pointers, so they must be dropped before a component is
 * freed.
 */
#include "Orvel.Widgets.PropertyInspector.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The type is stored on column 0 only, so an index in the value column reaches it through its
// sibling.
TInspectorDataType rowType(const QModelIndex& index) {
    return static_cast<TInspectorDataType>(
        index.sibling(index.row(), 0).data(TfrmPropertiesInspector::cTypeRole).toInt());
}

// The text of column 0 is the only tie between a row and its property; the grid keeps no pointer
// into the model.
std::string rowName(const QModelIndex& index) { return index.sibling(index.row(), 0).data().toString().toStdString(); }

// The name, then the class in grey 8 pixels after it, as the list and the
// closed box draw an entry.
void drawEntry(QPainter& painter, const QRect& rect, const QPalette& palette, TOrvelComponent* component,
               bool selected) {
    // The closed box passes null when no entry is selected, and then nothing is drawn.
    if (!component) return;
    QString name = q(component->GetName());
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, name);
    // With a name 50 pixels wide in a rectangle starting at 2, the class starts at 2 + 50 + 8 =
    // 60; the right edge stays.
    QRect classRect = rect.adjusted(painter.fontMetrics().horizontalAdvance(name) + 8, 0, 0, 0);
    painter.setPen(selected ? palette.color(QPalette::HighlightedText) : QColor(Qt::gray));
    painter.drawText(classRect, Qt::AlignLeft | Qt::AlignVCenter, q(component->GetClassName()));
}

// Paints from the component behind the entry and not from the entry's text, so a renamed component
// shows its new name at the next repaint. The pointer must therefore still be alive whenever the
// list is painted.
class TInstanceItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        // addEntry stores the pointer as a quintptr; an entry without one reads as 0 and drawEntry
        // leaves it blank.
        auto* component = reinterpret_cast<TOrvelComponent*>(index.data(Qt::UserRole).value<quintptr>());
        drawEntry(*painter, option.rect.adjusted(2, 0, -2, 0), option.palette, component, selected);
        painter->restore();
    }
};

// The editor of a colour row: the value as text and the edit button that
// opens the colour dialog.
class TColorEditor : public QWidget {
public:
    // The callback receives the editor itself, so whoever chooses the colour can put the resulting
    // text into Edit.
    TColorEditor(QWidget* parent, std::function<void(TColorEditor&)> choose) : QWidget(parent) {
        Edit = new QLineEdit(this);
        Edit->setFrame(false);
        Edit->setObjectName("ColorText");
        Button = new QToolButton(this);
        Button->setText("...");
        Button->setObjectName("ColorButton");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(Edit, 1);
        row->addWidget(Button);
        // The view gives focus to the editor widget as a whole; the proxy passes it on to the text
        // field, so typing works at once.
        setFocusProxy(Edit);
        connect(Button, &QToolButton::clicked, this, [this, choose] { choose(*this); });
    }
    QLineEdit* Edit;
    QToolButton* Button;
};

} // namespace

// ---------------------------------------------------------------------------
// TInstanceComboBox

TInstanceComboBox::TInstanceComboBox(QWidget* parent) : QComboBox(parent) {
    // Serves the drop-down list only; the closed box is painted by paintEvent through the same
    // drawEntry.
    setItemDelegate(new TInstanceItemDelegate(this));
}

TOrvelComponent* TInstanceComboBox::ComponentAt(int index) const {
    // The combo reports -1 when nothing is selected, so callers can pass currentIndex() without a
    // check.
    if (index < 0 || index >= count()) return nullptr;
    return reinterpret_cast<TOrvelComponent*>(itemData(index).value<quintptr>());
}

// The style draws the frame and the arrow with an empty text, then drawEntry fills the edit field,
// because the style itself could show the name in one colour only.
void TInstanceComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    drawEntry(painter, text.adjusted(2, 0, 0, 0), palette(), ComponentAt(currentIndex()), false);
}

// ---------------------------------------------------------------------------
// TInspectorDelegate

TInspectorDelegate::TInspectorDelegate(TfrmPropertiesInspector& inspector, QObject* parent)
    : QStyledItemDelegate(parent), inspector_(inspector) {}

// Only the value cell of a colour row is drawn by hand; names and the other types take the
// standard path.
void TInspectorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 1 || rowType(index) != TInspectorDataType::Color) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The swatch: a square of the value's height less two, one pixel in;
    // the text after it. clNone has no swatch.
    QStyleOptionViewItem text = option;
    // The style draws the background and selection from a copy with its text emptied; otherwise
    // the text would also appear at the left edge, under the swatch.
    initStyleOption(&text, index);
    text.text.clear();
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &text, painter, option.widget);
    const QRect& r = option.rect;
    const int h = r.height();
    TColor color = 0;
    TryStringToColor(index.data().toString().toStdString(), color);
    uint8_t red, green, blue;
    painter->save();
    // Without an RGB value the swatch is left out, but the text keeps its indent, so the values of
    // all colour rows line up.
    if (ColorToRgb(color, red, green, blue)) {
        // In a row 17 pixels high the swatch is 15 by 15 and starts at left + 1, and the text
        // starts at left + 18.
        QRect swatch(r.left() + 1, r.top() + 1, h - 2, h - 2);
        painter->fillRect(swatch, QColor(red, green, blue));
        painter->setPen(option.palette.color(QPalette::Text));
        // A one-pixel pen draws a rectangle one pixel wider and taller than its size, so the
        // border is shrunk to stay on the swatch's edge.
        painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r.adjusted(h + 1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    painter->restore();
}

QWidget* TInspectorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    // The editable flag covers the whole row, so the name column is kept read-only here: no
    // editor, no edit.
    if (index.column() != 1) return nullptr;
    const std::string name = rowName(index);
    QWidget* editor = nullptr;
    switch (rowType(index)) {
    case TInspectorDataType::Boolean: {
        auto* box = new QComboBox(parent);
        box->addItems({"False", "True"});
        // The activated signal comes from a user's choice and not from setCurrentIndex, so filling
        // the box in setEditorData commits nothing. A choice is stored at once without waiting for
        // the focus to leave. The casts are needed because this method is const and the signals
        // are not.
        connect(box, &QComboBox::activated, this, [this, box] {
            emit const_cast<TInspectorDelegate*>(this)->commitData(box);
            emit const_cast<TInspectorDelegate*>(this)->closeEditor(box);
        });
        editor = box;
        break;
    }
    case TInspectorDataType::Color: {
        TfrmPropertiesInspector* inspector = &inspector_;
        // The row is looked up again by name after the dialog, since the commit may have changed
        // the grid. ChooseColorFor has stored the colour by then; copying the cell's text into the
        // editor makes setModelData see no difference, so the same colour is not committed twice.
        editor = new TColorEditor(parent, [inspector, name](TColorEditor& e) {
            if (inspector->ChooseColorFor(name))
                if (QTreeWidgetItem* row = inspector->FindRow(name)) e.Edit->setText(row->text(1));
        });
        break;
    }
    case TInspectorDataType::Integer: {
        auto* edit = new QLineEdit(parent);
        // Accepts decimal with a sign or hexadecimal after a dollar sign: -12 and $1F can be
        // typed, 12a cannot. The digits are optional so that typing can begin, which means a lone
        // - or $ also passes and is left for CommitValue to judge.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(R"([-+]?\d*|\$[0-9A-Fa-f]*)"), edit));
        editor = edit;
        break;
    }
    case TInspectorDataType::Single: {
        auto* edit = new QLineEdit(parent);
        // Lets 1.5e-3 through, and also its unfinished stages such as 1.5e, so the final
        // conversion still has to cope with those.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(R"([-+]?\d*\.?\d*([eE][-+]?\d*)?)"), edit));
        editor = edit;
        break;
    }
    default: editor = new QLineEdit(parent); break;
    }
    editor->setObjectName("InspectorEditor");
    // From here until destroyEditor or a commit, refreshRow leaves this row alone, so a refresh
    // cannot overwrite what is being typed.
    inspector_.SetEditingRow(name);
    return editor;
}

void TInspectorDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Runs whether the edit was committed or cancelled, so the row takes part in refreshes again.
    inspector_.SetEditingRow({});
    QStyledItemDelegate::destroyEditor(editor, index);
}

void TInspectorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QString text = index.data().toString();
    // Any text but True, including an error text shown in the cell, selects False. The colour
    // editor is found with dynamic_cast because it has no Q_OBJECT macro for qobject_cast to use.
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setCurrentIndex(text == "True" ? 1 : 0);
    else if (auto* color = dynamic_cast<TColorEditor*>(editor)) color->Edit->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(text);
}

// Writes nothing to the item model it is given. The text goes to the component through
// CommitValue, which then refreshes the cell from there.
void TInspectorDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(editor)) text = box->currentText();
    else if (auto* color = dynamic_cast<TColorEditor*>(editor)) text = color->Edit->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor)) text = edit->text();
    else return;
    // Unchanged text is no edit: closing an editor must not mark the page.
    if (text == index.data().toString()) return;
    // The result can be ignored: on a refusal CommitValue has shown the message, and the cell was
    // never changed.
    inspector_.CommitValue(rowName(index), text.toStdString());
}

void TInspectorDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    QRect r = option.rect;
    // Keeps the swatch visible while editing: in a row 17 pixels high it ends at left + 15 and the
    // editor begins at left + 19.
    if (rowType(index) == TInspectorDataType::Color) r.setLeft(r.left() + r.height() + 2);
    editor->setGeometry(r);
}

// ---------------------------------------------------------------------------
// TfrmPropertiesInspector

TfrmPropertiesInspector::TfrmPropertiesInspector() {
    setObjectName(cClassName);
    ComboBoxInstanceList = new TInstanceComboBox(this);
    ComboBoxInstanceList->setObjectName("ComboBoxInstanceList");
    TabSet = new QTabBar(this);
    TabSet->setObjectName("TabSet");
    TabSet->setDocumentMode(true);
    TabSet->setExpanding(false);
    TabSet->addTab("Properties");
    TabSet->addTab("Events");
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName("PageControl");

    // Builds one page with its grid and appends it to the stack. The order of the calls matters:
    // properties become page 0 and events page 1, matching the tabs' order.
    auto makeGrid = [this](const char* name, const char* sheet) {
        auto* page = new QWidget(PageControl);
        page->setObjectName(sheet);
        auto* grid = new QTreeWidget(page);
        grid->setObjectName(name);
        grid->setColumnCount(2);
        grid->setHeaderHidden(true);
        grid->setRootIsDecorated(false);
        grid->setUniformRowHeights(true);
        grid->setAllColumnsShowFocus(true);
        grid->setColumnWidth(0, 96);
        // A view does not own its delegate, so the grid is made its parent. Each grid gets its
        // own.
        grid->setItemDelegate(new TInspectorDelegate(*this, grid));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        PageControl->addWidget(page);
        return grid;
    };
    InspectorProperties = makeGrid("InspectorProperties", "TabSheetProperties");
    InspectorEvents = makeGrid("InspectorEvents", "TabSheetEvents");
    InspectorProperties->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // A double-click on an event opens its handler; typing a name still works.
    InspectorEvents->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    // A click on a property's name edits its value.
    connect(InspectorProperties, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // The name cell never gets an editor, so the edit is started in column 1. Clicks on the
        // value itself are left to the edit triggers.
        if (column == 0) InspectorProperties->editItem(item, 1);
    });
    connect(InspectorEvents, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        // Copied first, because the callback can lead to InspectComponent, which deletes the rows.
        std::string name = item->text(0).toStdString();
        // An exception must not travel through Qt's event handling, so it ends here as a message.
        try {
            EventDoubleClicked(name);
        } catch (const std::exception& e) {
            ShowMessage(e.what());
        }
    });
    // The comparison gives page 1 for the events tab and page 0 for anything else, even -1.
    connect(TabSet, &QTabBar::currentChanged, this, [this](int index) { PageControl->setCurrentIndex(index == 1); });
    // Only a user's choice arrives here; selectEntryOf changes the index without raising this
    // signal, so showing a component does not call back in a loop. The callback asks
    // GetSelectedInstance what was picked.
    connect(ComboBoxInstanceList, &QComboBox::activated, this, [this](int) {
        if (onInstanceChange_) onInstanceChange_();
    });

    ShowMessage = [this](const std::string& text) {
        // Looked up at each message, so the box is used only for as long as there are no global
        // values.
        if (TGlobalValues* globals = GlobalValues()) globals->Prompt().ShowError(text);
        else QMessageBox::warning(this, "Orvel", q(text));
    };
    ChooseColor = [this](QColor& color) {
        QColor chosen = QColorDialog::getColor(color, this);
        // A cancelled dialog returns an invalid colour; the caller's colour is then left as it
        // was.
        if (!chosen.isValid()) return false;
        color = chosen;
        return true;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ComboBoxInstanceList);
    layout->addWidget(TabSet);
    layout->addWidget(PageControl, 1);
    TabSet->setCurrentIndex(0);
    PageControl->setCurrentIndex(0);
    // Stays disabled until InspectComponent is given a component.
    PageControl->setEnabled(false);
}

// As it goes through InspectComponent, it too has no effect while updating_ is set.
void TfrmPropertiesInspector::Clear() { InspectComponent(nullptr); }

// This is the combo's choice, which can differ from component_ between a user's pick and the
// InspectComponent call that follows it.
TOrvelComponent* TfrmPropertiesInspector::GetSelectedInstance() {
    return ComboBoxInstanceList->ComponentAt(ComboBoxInstanceList->currentIndex());
}

void TfrmPropertiesInspector::InspectComponent(TOrvelComponent* component) {
    // The design page asks again while an edit is passed on: the grid
    // stays as the user has it.
    if (updating_) return;
    // For the component already shown the rows are kept and only their texts reread, so an open
    // editor, the selection and the scroll position survive.
    if (component && component == component_) {
        selectEntryOf(component);
        refreshRows();
        return;
    }
    InspectorProperties->clear();
    InspectorEvents->clear();
    // A name left over from the previous component would make refreshRow skip the row of that name
    // in the new one and leave its value empty.
    editing_.clear();
    PageControl->setEnabled(component != nullptr);
    // Must be set before addRows, as refreshRow reads the values through component_ and returns at
    // once when it is null.
    component_ = component;
    if (!component) {
        ComboBoxInstanceList->setCurrentIndex(-1);
        return;
    }
    selectEntryOf(component);
    addRows(InspectorProperties, component->Properties());
    addRows(InspectorEvents, component->Events());
}

void TfrmPropertiesInspector::RefreshEvents() {
    for (int i = 0; i < InspectorEvents->topLevelItemCount(); ++i) refreshRow(InspectorEvents->topLevelItem(i));
}

void TfrmPropertiesInspector::addRows(QTreeWidget* grid, const std::vector<TOrvelProperty>& list) {
    for (const TOrvelProperty& p : list) {
        auto* row = new QTreeWidgetItem(grid);
        row->setText(0, q(p.Name));
        // Worked out once when the row is made; the delegate reads it back to choose the painting
        // and the editor.
        row->setData(0, cTypeRole, static_cast<int>(InspectorDataTypeOf(p)));
        // Tree items are not editable by default, and without the flag no trigger would open an
        // editor.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        refreshRow(row);
    }
}

void TfrmPropertiesInspector::refreshRow(QTreeWidgetItem* row) {
    if (!component_ || !row) return;
    std::string name = row->text(0).toStdString();
    // The row being typed in keeps the user's text.
    if (!editing_.empty() && SameText(editing_, name)) return;
    // Looked up afresh by name at each refresh. A row whose property is no longer found keeps its
    // last text.
    const TOrvelProperty* p = component_->FindPropertyOrEvent(name);
    if (!p) return;
    QString text;
    try {
        // Reading a value can throw. The error then becomes the cell's text, such as "Exception
        // EFoo: bad" for class EFoo with message bad, and the remaining rows are still filled.
        text = q(InspectorValueText(*component_, *p));
    } catch (const zod::Exception& e) {
        text = QString("Exception %1: %2").arg(e.ClassName(), q(e.Message().toUtf8()));
    } catch (const std::exception& e) {
        text = QString("Exception: %1").arg(e.what());
    }
    // Setting an equal text would still signal a change and repaint the cell.
    if (row->text(1) != text) row->setText(1, text);
}

void TfrmPropertiesInspector::refreshRows() {
    for (QTreeWidget* grid : {InspectorProperties, InspectorEvents})
        for (int i = 0; i < grid->topLevelItemCount(); ++i) refreshRow(grid->topLevelItem(i));
}

// Properties are searched before events, so a name present in both gives the property's row.
QTreeWidgetItem* TfrmPropertiesInspector::FindRow(const std::string& name) const {
    for (QTreeWidget* grid : {InspectorProperties, InspectorEvents})
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            if (SameText(grid->topLevelItem(i)->text(0).toStdString(), name)) return grid->topLevelItem(i);
    return nullptr;
}

bool TfrmPropertiesInspector::CommitValue(const std::string& name, const std::string& text) {
    // Kept to compare with component_ after the notices, which can remove or replace the shown
    // component.
    TOrvelComponent* component = component_;
    if (!component) return false;
    const TOrvelProperty* p = component->FindPropertyOrEvent(name);
    if (!p) return false;
    // Copied because it is needed after the notices, when p may no longer be valid.
    const std::string propertyName = p->Name;
    // An event that happens to be called Name is not a rename and skips the rename check.
    const bool isName = p->Kind != TOrvelPropertyKind::Event && SameText(propertyName, "Name");
    // Ends a refused edit: refresh the row, show the reason, and give back false for the caller to
    // return.
    auto refuse = [&](const std::string& why) {
        refreshRow(FindRow(propertyName));
        ShowMessage(why);
        return false;
    };
    if (isName) {
        // Runs before anything is written; an empty reason means the new name is allowed.
        std::string why = CheckComponentRename(*component, text);
        if (!why.empty()) return refuse(why);
    }
    try {
        // A failure here returns before Changed, so a refused value is never announced.
        WriteInspectorValue(*component, *p, text);
    } catch (const zod::Exception& e) {
        return refuse(e.Message().toUtf8());
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    {
        // The change notice repaints the widget and marks the page; the
        // page's request to show the component again is ignored meanwhile.
        struct TUpdating {
            bool& flag;
            // The destructor clears the flag however the block is left; otherwise InspectComponent
            // would stay blocked after a notice that throws.
            explicit TUpdating(bool& f) : flag(f) { flag = true; }
            ~TUpdating() { flag = false; }
        } guard(updating_);
        try {
            component->Changed(true);
            if (onPropertyChanged_) onPropertyChanged_(*component, propertyName);
        } catch (const std::exception& e) {
            // The value is stored; what failed after it is said, not thrown
            // through the grid's event handling.
            ShowMessage(e.what());
        }
    }
    // The notices may have let go of the component (it was deleted).
    if (component_ != component) return true;
    // The committed row shows what the model now holds, even while its
    // editor is still closing.
    if (SameText(editing_, propertyName)) editing_.clear();
    refreshRow(FindRow(propertyName));
    if (isName) {
        // The painted name comes from the component, but the combo uses the entry's text for its
        // width and for keyboard search, so both are kept in step. The update call repaints the
        // closed box.
        int entry = entryOf(component);
        if (entry >= 0) ComboBoxInstanceList->setItemText(entry, q(component->GetName()));
        ComboBoxInstanceList->update();
    }
    return true;
}

bool TfrmPropertiesInspector::ChooseColorFor(const std::string& name) {
    if (!component_) return false;
    const TOrvelProperty* p = component_->FindProperty(name);
    if (!p || InspectorDataTypeOf(*p) != TInspectorDataType::Color) return false;
    // The dialog starts from white when the current value has no RGB form.
    QColor color = Qt::white;
    uint8_t red, green, blue;
    if (ColorToRgb(static_cast<TColor>(component_->GetPropertyAsInteger(p->Name)), red, green, blue))
        color = QColor(red, green, blue);
    // Covers an unset hook as well as Cancel; neither changes the value.
    if (!ChooseColor || !ChooseColor(color)) return false;
    TColor chosen = RgbToColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                               static_cast<uint8_t>(color.blue()));
    // The colour is turned into text and takes the same path as typed input, with the same errors
    // and notices.
    return CommitValue(p->Name, InspectorColorText(chosen));
}

void TfrmPropertiesInspector::EventDoubleClicked(const std::string& name) {
    TOrvelComponent* component = component_;
    if (!component) return;
    const TOrvelProperty* p = component->FindEvent(name);
    if (!p) return;
    // Double-click is not an edit trigger in the events grid, so with no callback set the name
    // editor is opened here.
    if (!onEventDoubleClick_) {
        if (QTreeWidgetItem* row = FindRow(name)) InspectorEvents->editItem(row, 1);
        return;
    }
    TInspectorEventItem item{p->Name, component->GetEventAsString(p->Name)};
    // The callback may change item.Value. If it turns an empty value into Button1Click and the
    // component does not hold that yet, CommitValue stores it; if the component already does, all
    // event rows are reread; if nothing changed, only this row is.
    const std::string before = item.Value;
    onEventDoubleClick_(item);
    // The callback may have switched to another component, whose events must not receive this
    // value.
    if (component_ != component) return;
    // The handler's name becomes the event's value (the page has usually
    // stored it already).
    if (!item.Value.empty() && item.Value != component->GetEventAsString(item.Name)) CommitValue(item.Name, item.Value);
    else if (item.Value != before) RefreshEvents();
    else refreshRow(FindRow(item.Name));
}

// Returns the first match, or -1, which setCurrentIndex takes as no selection.
int TfrmPropertiesInspector::entryOf(TOrvelComponent* component) const {
    for (int i = 0; i < ComboBoxInstanceList->count(); ++i)
        if (ComboBoxInstanceList->ComponentAt(i) == component) return i;
    return -1;
}

void TfrmPropertiesInspector::selectEntryOf(TOrvelComponent* component) {
    ComboBoxInstanceList->setCurrentIndex(component ? entryOf(component) : -1);
}

void TfrmPropertiesInspector::addEntry(TOrvelComponent* component) {
    // The pointer goes into the entry's default user role, where ComponentAt and the list delegate
    // read it. The combo does not own the component.
    ComboBoxInstanceList->addItem(q(component->GetName()), QVariant::fromValue(reinterpret_cast<quintptr>(component)));
}

void TfrmPropertiesInspector::AddInstance(TOrvelComponent* component) {
    if (!component) return;
    addEntry(component);
    // A component can be shown before it has an entry; the selection is made up for here.
    if (component == component_) selectEntryOf(component);
}

void TfrmPropertiesInspector::RemoveInstance(TOrvelComponent* component) {
    int entry = entryOf(component);
    if (entry >= 0) ComboBoxInstanceList->removeItem(entry);
    if (component && component == component_) {
        // It is about to be freed: nothing may point at it any more. The
        // rows hold only names; while an edit is being committed they go
        // once the grid has closed its editor.
        component_ = nullptr;
        editing_.clear();
        // After a removal the combo may move on to a neighbour, which is not what the grids show.
        ComboBoxInstanceList->setCurrentIndex(-1);
        // Checks component_ again because, when delayed, another component may have been shown in
        // between, and the rows are then that one's.
        auto clearRows = [this] {
            if (component_) return;
            InspectorProperties->clear();
            InspectorEvents->clear();
            PageControl->setEnabled(false);
        };
        // While updating_ is set the call comes from inside CommitValue, possibly with the grid
        // still busy with its editor. A zero timer clears the rows once control is back in the
        // event loop, and is dropped if this widget is destroyed first.
        if (updating_) QTimer::singleShot(0, this, clearRows);
        else clearRows();
    }
}

void TfrmPropertiesInspector::ClearInstances() { ComboBoxInstanceList->clear(); }

void TfrmPropertiesInspector::FillInstances(TOrvelComponent& root) {
    ComboBoxInstanceList->clear();
    // Lists a parent before its children, depth first: a root with A, which holds B, and then C
    // gives root, A, B, C. The std::function is what lets the lambda call itself.
    std::function<void(TOrvelComponent&)> add = [&](TOrvelComponent& c) {
        addEntry(&c);
        for (int i = 0; i < c.ChildCount(); ++i) add(*c.Child(i));
    };
    add(root);
    // The first entry added to an empty combo becomes current by itself, so the shown component,
    // or none, is selected again.
    selectEntryOf(component_);
}

void TfrmPropertiesInspector::RefreshComponent(TOrvelComponent* component) {
    if (!component) return;
    int entry = entryOf(component);
    if (entry >= 0) ComboBoxInstanceList->setItemText(entry, q(component->GetName()));
    // The rows are reread even if the component has no entry in the list.
    if (component == component_) refreshRows();
}

} // namespace orvel
