/*
 * Shows units, their classes and the methods of one class, and sends the user to the matching
 * source place through OnGotoUnitLocation. A one-shot timer fills the unit and class lists from
 * the symbol database once the event loop runs; after that, selection signals drive the rest:
 * choosing a class scans it into methods_, and choosing a method shows its details. Method rows
 * hold only an index into methods_, so the rows and that vector must be rebuilt together. Long
 * steps run between BusyBegin and BusyEnd, which share a counter and may nest.
 */
#include "Orvel.Tools.ClassBrowser.Window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "Orvel.IDE.SymbolDatabase.h"

namespace orvel {

namespace {

// The class role and the method role have the same value; they are used on separate trees, so they
// do not collide.
constexpr int cClassRole = Qt::UserRole;
constexpr int cUnitRole = Qt::UserRole + 1;
constexpr int cMethodRole = Qt::UserRole;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes a label for a detail value, with "-" standing for no value, the same text that ClearValues
// puts back. The user can select the text to copy it.
QLabel* ValueLabel(QWidget* parent) {
    auto* label = new QLabel("-", parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the widgets and connects them, but loads no data: the lists stay disabled until
// ScanTimerTimer fills them. The database is held by reference and must outlive the window.
TfrmClassBrowser::TfrmClassBrowser(const TZODSymbolDB& database, TClassBrowserModel::TSettings settings,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinMaxButtonsHint),
      database_(database), model_(std::move(settings)) {
    setObjectName("frmClassBrowser");
    setWindowTitle("RTL Class Browser");
    setWindowIcon(QIcon::fromTheme("code-class"));
    setSizeGripEnabled(true);

    auto* header = new QLabel("<b>RTL Class Browser</b><br>Examine the runtime library units, their classes, methods "
                              "and properties",
                              this);
    auto* splitter = new QSplitter(this);

    // A widget created with the splitter as parent becomes its next pane, so the order of creation
    // puts the classes left and the methods right.
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel("Unit to examine", left));
    CheckBoxUnits_ = new QComboBox(left);
    CheckBoxUnits_->setObjectName("CheckBoxUnits");
    CheckBoxUnits_->setEnabled(false);
    leftLayout->addWidget(CheckBoxUnits_);
    auto* filterLabel = new QLabel("Class filter", left);
    auto* filter = new QLineEdit(left);
    filterLabel->hide();
    filter->hide();
    leftLayout->addWidget(filterLabel);
    leftLayout->addWidget(filter);
    leftLayout->addWidget(new QLabel("Classes in unit", left));
    TreeViewClasses_ = new QTreeWidget(left);
    TreeViewClasses_->setObjectName("TreeViewClasses");
    TreeViewClasses_->setHeaderHidden(true);
    TreeViewClasses_->setRootIsDecorated(false);
    TreeViewClasses_->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeViewClasses_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeViewClasses_->setEnabled(false);
    leftLayout->addWidget(TreeViewClasses_);
    auto* exceptions = new QCheckBox("Dont show exceptions", left);
    exceptions->setEnabled(false);
    leftLayout->addWidget(exceptions);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel("Methods", right));
    ListViewMethods_ = new QTreeWidget(right);
    ListViewMethods_->setObjectName("ListViewMethods");
    ListViewMethods_->setHeaderLabels({"Type", "Name", "Scope"});
    ListViewMethods_->setRootIsDecorated(false);
    ListViewMethods_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewMethods_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewMethods_->setEnabled(false);
    // Off so that the name column, set to stretch below, takes the spare width alone and the scope
    // column keeps its own.
    ListViewMethods_->header()->setStretchLastSection(false);
    ListViewMethods_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    ListViewMethods_->setColumnWidth(0, 92);
    ListViewMethods_->setColumnWidth(2, 115);
    rightLayout->addWidget(ListViewMethods_, 3);
    pages_ = new QTabWidget(right);
    auto* info = new QWidget(pages_);
    auto* form = new QFormLayout(info);
    LabelClassValue_ = ValueLabel(info);
    // Not made with ValueLabel: text interaction limited to selecting by mouse would stop the
    // ancestor link from being clicked.
    LabelAncestor_ = new QLabel("-", info);
    LabelAncestor_->setObjectName("LabelAncestor");
    LabelAncestor_->setTextFormat(Qt::RichText);
    LabelNameValue_ = ValueLabel(info);
    LabelScopeValue_ = ValueLabel(info);
    LabelSyntaxValue_ = ValueLabel(info);
    form->addRow("Class:", LabelClassValue_);
    form->addRow("Ancestor:", LabelAncestor_);
    form->addRow("Name:", LabelNameValue_);
    form->addRow("Scope:", LabelScopeValue_);
    form->addRow("Syntax:", LabelSyntaxValue_);
    pages_->addTab(info, "Info");
    pages_->addTab(new QWidget(pages_), "Implementation");
    auto* help = new QWidget(pages_);
    auto* helpLayout = new QVBoxLayout(help);
    auto* helpText = new QPlainTextEdit(help);
    helpText->setEnabled(false);
    auto* edit = new QPushButton("Edit", help);
    edit->setEnabled(false);
    helpLayout->addWidget(helpText);
    helpLayout->addWidget(edit, 0, Qt::AlignRight);
    pages_->addTab(help, "Help");
    rightLayout->addWidget(pages_, 2);
    splitter->setStretchFactor(1, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton("&Close", QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);
    resize(973, 864);

    // The activated signal comes from a user's choice only, so filling the box or setting its
    // index in code does not start a refill.
    connect(CheckBoxUnits_, &QComboBox::activated, this, [this](int index) {
        if (busy_ == 0) FillClasses(CheckBoxUnits_->itemText(index));
    });
    // This signal also follows selections made in code, which is how SelectClass and
    // AncestorClicked get the methods scanned without calling ClassSelected.
    connect(TreeViewClasses_, &QTreeWidget::itemSelectionChanged, this, [this] { ClassSelected(); });
    connect(TreeViewClasses_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ClassDoubleClicked(item); });
    connect(ListViewMethods_, &QTreeWidget::itemSelectionChanged, this, [this] { MethodSelected(); });
    connect(ListViewMethods_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { MethodDoubleClicked(item); });
    connect(LabelAncestor_, &QLabel::linkActivated, this, [this](const QString&) { AncestorClicked(); });

    // Taken after the title is set, because BusyEnd restores the title from this copy.
    savedCaption_ = windowTitle();
    // The short delay lets the window appear before the lists are read; being single-shot, the
    // timer fills them once.
    ScanTimer_.setInterval(100);
    ScanTimer_.setSingleShot(true);
    connect(&ScanTimer_, &QTimer::timeout, this, [this] { ScanTimerTimer(); });
    ScanTimer_.start();
}

// Unwinds any busy levels still open, since the override cursor belongs to the whole application
// and would outlive the window.
TfrmClassBrowser::~TfrmClassBrowser() {
    ScanTimer_.stop();
    while (busy_ > 0) BusyEnd();
}

void TfrmClassBrowser::ScanTimerTimer() {
    CheckBoxUnits_->clear();
    for (const std::string& name : TClassBrowserModel::UnitNames(database_)) CheckBoxUnits_->addItem(Q(name));
    CheckBoxUnits_->setCurrentIndex(0);
    // With one entry or none there is nothing to choose, so the box stays disabled.
    CheckBoxUnits_->setEnabled(CheckBoxUnits_->count() > 1);
    // Called directly because setCurrentIndex does not raise activated.
    FillClasses(cAllUnits);
    // Must follow FillClasses, which disables the whole window while it works; a disabled widget
    // cannot take the focus.
    if (CheckBoxUnits_->isEnabled()) CheckBoxUnits_->setFocus();
    filled_ = true;
}

// Only the outermost call changes the window. Two nested begins take busy_ to 2; the first end
// lowers it to 1 and returns, and the second reaches 0 and restores title, cursor and input.
void TfrmClassBrowser::BusyBegin() {
    if (busy_++ > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    setWindowTitle(savedCaption_ + " - Scanning RTL folder");
}

void TfrmClassBrowser::BusyEnd() {
    // An end without a begin is ignored, which keeps the counter from going negative and the
    // cursor stack untouched.
    if (busy_ == 0) return;
    if (--busy_ > 0) return;
    setWindowTitle(savedCaption_);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
}

// Replaces the class list with the classes of one unit, or with those the model gives for
// cAllUnits. The local guard ends the busy state on an exception as well.
void TfrmClassBrowser::FillClasses(const QString& unitName) {
    struct TBusy {
        TfrmClassBrowser& w;
        explicit TBusy(TfrmClassBrowser& window) : w(window) { w.BusyBegin(); }
        ~TBusy() { w.BusyEnd(); }
    } busy(*this);
    // Sorting is off during the fill so that the tree does not reorder itself at each added item.
    TreeViewClasses_->setSortingEnabled(false);
    TreeViewClasses_->clear();
    for (const TOvClassInfo& c : TClassBrowserModel::ClassesOf(database_, unitName.toStdString())) {
        auto* item = new QTreeWidgetItem(TreeViewClasses_, {Q(c.ClassName)});
        item->setData(0, cClassRole, Q(c.ClassName));
        // The unit travels with each item, so a jump to the source works when the list mixes
        // classes of several units.
        item->setData(0, cUnitRole, Q(c.UnitName));
    }
    TreeViewClasses_->setSortingEnabled(true);
    // Enabling sorting follows the header's current order; this sets it to ascending names.
    TreeViewClasses_->sortItems(0, Qt::AscendingOrder);
    TreeViewClasses_->setEnabled(TreeViewClasses_->topLevelItemCount() > 0);
}

void TfrmClassBrowser::ClearValues() {
    for (QLabel* l : {LabelClassValue_, LabelNameValue_, LabelScopeValue_, LabelSyntaxValue_}) l->setText("-");
}

// Empties the right side first, so each early return below leaves a consistent blank state. Then
// it scans the class, shows its ancestor and lists its methods.
void TfrmClassBrowser::ClassSelected() {
    ClearValues();
    LabelAncestor_->setText("-");
    ListViewMethods_->clear();
    methods_.clear();
    ListViewMethods_->setEnabled(false);
    QList<QTreeWidgetItem*> selected = TreeViewClasses_->selectedItems();
    // During FillClasses the window, and with it this tree, is disabled, so a selection change
    // raised by the refill clears the details but starts no scan.
    if (!TreeViewClasses_->isEnabled() || TreeViewClasses_->topLevelItemCount() == 0 || selected.isEmpty()) return;
    QTreeWidgetItem* node = selected.front();
    TOvClassInfo info{node->data(0, cClassRole).toString().toStdString(),
                      node->data(0, cUnitRole).toString().toStdString()};
    std::string ancestor;
    {
        struct TBusy {
            TfrmClassBrowser& w;
            explicit TBusy(TfrmClassBrowser& window) : w(window) { w.BusyBegin(); }
            ~TBusy() { w.BusyEnd(); }
        } busy(*this);
        try {
            model_.ScanClass(info, ancestor, methods_);
        } catch (const std::exception& e) {
            // A scan that threw may have left some methods behind; no rows will be made for them.
            methods_.clear();
            if (OnError) OnError(e);
            return;
        }
    }
    // The "#" target is a dummy, as the click handler reads the name from the label. Escaping
    // keeps a name like "TList<T>" from being taken for markup.
    if (!ancestor.empty())
        LabelAncestor_->setText(QString("<a href=\"#\">%1</a>").arg(Q(ancestor).toHtmlEscaped()));
    for (size_t i = 0; i < methods_.size(); ++i) {
        const TOvMethodInfo& m = methods_[i];
        auto* row = new QTreeWidgetItem(ListViewMethods_, {Q(m.Kind), Q(m.MethodName), Q(m.Scope)});
        // The row's place in methods_, not a copy of the method; MethodSelected and
        // MethodDoubleClicked check it against the size.
        row->setData(0, cMethodRole, static_cast<int>(i));
    }
    ListViewMethods_->setEnabled(ListViewMethods_->topLevelItemCount() > 0);
    // Selecting the first row fills the detail labels through MethodSelected.
    if (ListViewMethods_->topLevelItemCount() > 0) ListViewMethods_->setCurrentItem(ListViewMethods_->topLevelItem(0));
}

void TfrmClassBrowser::MethodSelected() {
    QList<QTreeWidgetItem*> selected = ListViewMethods_->selectedItems();
    if (selected.isEmpty()) {
        ClearValues();
        return;
    }
    size_t i = static_cast<size_t>(selected.front()->data(0, cMethodRole).toInt());
    if (i >= methods_.size()) return;
    const TOvMethodInfo& m = methods_[i];
    LabelClassValue_->setText(Q(m.ClassName));
    LabelScopeValue_->setText(Q(m.Scope));
    LabelNameValue_->setText(Q(m.MethodName));
    LabelSyntaxValue_->setText(Q(m.Syntax));
}

// The match is on the whole name but ignores case, so "tobject" finds "TObject". The first hit
// wins, and an unknown name leaves the selection alone.
void TfrmClassBrowser::SelectClass(const QString& className) {
    QList<QTreeWidgetItem*> found = TreeViewClasses_->findItems(className, Qt::MatchFixedString);
    if (!found.isEmpty()) TreeViewClasses_->setCurrentItem(found.front());
}

// The unit comes from the current class item and the position from methods_. The callback takes
// the column before the line.
void TfrmClassBrowser::MethodDoubleClicked(QTreeWidgetItem* item) {
    QTreeWidgetItem* node = TreeViewClasses_->currentItem();
    if (!item || !node) return;
    size_t i = static_cast<size_t>(item->data(0, cMethodRole).toInt());
    if (i >= methods_.size() || !OnGotoUnitLocation) return;
    OnGotoUnitLocation(node->data(0, cUnitRole).toString().toStdString(), methods_[i].Column, methods_[i].Line);
}

// Opens the class's unit at its first line and column, not at the class declaration.
void TfrmClassBrowser::ClassDoubleClicked(QTreeWidgetItem* item) {
    if (item && OnGotoUnitLocation) OnGotoUnitLocation(item->data(0, cUnitRole).toString().toStdString(), 1, 1);
}

void TfrmClassBrowser::AncestorClicked() {
    // Turns the link markup back into the bare, unescaped name. The "-" placeholder has length 1
    // and is dropped by the next test.
    QString name = QTextDocumentFragment::fromHtml(LabelAncestor_->text()).toPlainText().trimmed();
    if (name.length() <= 1) return;
    QList<QTreeWidgetItem*> found = TreeViewClasses_->findItems(name, Qt::MatchFixedString);
    if (found.isEmpty()) return;
    // This rescans at once and rewrites the ancestor label, which is why the name was copied out
    // first. The class tree is not rebuilt, so the found item stays valid for the jump.
    TreeViewClasses_->setCurrentItem(found.front());
    ClassDoubleClicked(found.front());
}

} // namespace orvel
