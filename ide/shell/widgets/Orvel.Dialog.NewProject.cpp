/*
 * Fills a two-column list with a row per project generator and keeps the one the user picks.
 * ExecuteModal has FormShow rebuild the rows before the modal loop starts, so a run begins with
 * nothing chosen. A row carries its generator as a bare pointer, which sorting, letter search and
 * the selection handler read back through GeneratorOf. The selection handler stores the choice in
 * selected_, which then decides whether OK is enabled and whether ActionOKExecute may end the
 * dialog.
 */
#include "Orvel.Dialog.NewProject.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "Orvel.IDE.Generators.h"
#include "Orvel.Widgets.Icons.h"

namespace orvel {

const char* TfrmNewProjectDialog::cPrompt = "Please select a project type";

namespace {

// Shares column 0 with ImageIndexRole, which is one higher, so the pointer and the picture number
// do not overwrite each other.
constexpr int GeneratorRole = Qt::UserRole;

// Rows order by the generator's rules for the sorted column.
class TProjectTypeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The tree calls this for each pair it compares in sortItems. A row outside a tree is compared
    // by column 0, and a row without a generator is never less than another.
    bool operator<(const QTreeWidgetItem& other) const override {
        const TProjectGenerator* a = TfrmNewProjectDialog::GeneratorOf(this);
        const TProjectGenerator* b = TfrmNewProjectDialog::GeneratorOf(&other);
        return a && b && GeneratorLess(treeWidget() ? treeWidget()->sortColumn() : 0, *a, *b);
    }
};

// Typed letters find a type by its name (column 1 holds it, column 0 only
// the picture, so the view's own search would find nothing).
class TProjectTypeTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Letters typed in quick succession build one search text: "c" then "o" looks for "co", but
    // after a longer pause "o" is looked for alone. The scan starts at the top each time, so the
    // first match in the shown order wins; with no match the current row stays.
    void keyboardSearch(const QString& search) override {
        // The timer is invalid until the first key, and elapsed() means nothing then, so validity
        // is tested first.
        if (!typedTimer_.isValid() || typedTimer_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
        typedTimer_.start();
        typed_ += search;
        const std::string typed = typed_.toStdString();
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            const TProjectGenerator* generator = TfrmNewProjectDialog::GeneratorOf(item);
            if (generator && GeneratorMatches(typed, *generator)) {
                // In single selection mode this also selects the row, so the description and OK
                // follow through TreeProjectsChange.
                setCurrentItem(item);
                return;
            }
        }
    }

private:
    QString typed_;
    QElapsedTimer typedTimer_;
};

const char* ImageName(int index) {
    static const char* names[] = {"text-html", "applications-graphics", "utilities-terminal",
                                  "application-x-sharedlib", "system-run", "input-gaming"};
    // An index outside 0 to 5 takes the first picture: both -1 and 6 give "text-html".
    return names[index >= 0 && index < 6 ? index : 0];
}

} // namespace

TfrmNewProjectDialog::TfrmNewProjectDialog(QWidget* owner) : TCustomDialog(owner, cNewProjectDialog) {
    setWindowTitle("New Project");
    LabelHeadTitle->setText("Create a new project");
    LabelHeadText->setText("Please select the type of project you wish to create from the menu below");
    ButtonOK->setDefault(true);

    TreeProjects = new TProjectTypeTree(Client);
    TreeProjects->setObjectName("TreeProjects");
    TreeProjects->setColumnCount(2);
    TreeProjects->setHeaderLabels({"Icon", "Project Type"});
    TreeProjects->setIconSize(QSize(32, 32));
    TreeProjects->setRootIsDecorated(false);
    TreeProjects->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeProjects->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    TreeProjects->header()->resizeSection(0, 36);
    TreeProjects->header()->setSectionsClickable(true);
    TreeProjects->header()->setSortIndicatorShown(true);
    TreeProjects->setSortingEnabled(false);

    auto* descriptionPanel = new QWidget(Client);
    // A plain child widget does not paint its own background, so without this the white set below
    // would not show.
    descriptionPanel->setAutoFillBackground(true);
    QPalette palette = descriptionPanel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    descriptionPanel->setPalette(palette);
    auto* descriptionHead = new QLabel("Description", descriptionPanel);
    QFont bold = descriptionHead->font();
    bold.setBold(true);
    descriptionHead->setFont(bold);
    LabelDescription = new QLabel(cPrompt, descriptionPanel);
    LabelDescription->setObjectName("LabelDescription");
    LabelDescription->setWordWrap(true);
    LabelDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* descriptionLayout = new QVBoxLayout(descriptionPanel);
    descriptionLayout->addWidget(descriptionHead);
    descriptionLayout->addWidget(LabelDescription, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, Client);
    splitter->addWidget(TreeProjects);
    splitter->addWidget(descriptionPanel);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // A widget can hold only one layout, so one already on Client is reused. It must be a box
    // layout, because the cast does not check.
    auto* layout = Client->layout() ? static_cast<QBoxLayout*>(Client->layout()) : new QVBoxLayout(Client);
    layout->addWidget(splitter);

    connect(TreeProjects, &QTreeWidget::itemSelectionChanged, this, [this] { TreeProjectsChange(); });
    connect(TreeProjects, &QTreeWidget::itemDoubleClicked, this, [this] { TreeProjectsDblClick(); });
    connect(TreeProjects->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        TreeProjects->sortItems(column, Qt::AscendingOrder);
    });
    ActionOK.SetEnabled(false);
}

// Gives null for a null item and for a row with no pointer stored. The row does not own the
// generator.
TProjectGenerator* TfrmNewProjectDialog::GeneratorOf(const QTreeWidgetItem* item) {
    return item ? static_cast<TProjectGenerator*>(item->data(0, GeneratorRole).value<void*>()) : nullptr;
}

void TfrmNewProjectDialog::FormShow() {
    // Reset before the rows go: clearing a selected row can fire TreeProjectsChange, which keeps
    // the old choice when no row is selected.
    selected_ = nullptr;
    TreeProjects->setUpdatesEnabled(false);
    TreeProjects->clear();
    for (const auto& generator : ProjectGenerators().Items) {
        // Passing the tree as parent appends the row and gives the tree its ownership.
        auto* item = new TProjectTypeItem(TreeProjects);
        item->setData(0, GeneratorRole, QVariant::fromValue(static_cast<void*>(generator.get())));
        const int image = GeneratorImageIndex(*generator);
        item->setData(0, ImageIndexRole, image);
        item->setIcon(0, ThemeIcon(ImageName(image)));
        item->setText(1, QString::fromStdString(generator->Name));
        // Leaves 2 pixels on each side of the 32 pixel icon.
        item->setSizeHint(0, QSize(36, 36));
    }
    TreeProjects->sortItems(0, Qt::AscendingOrder);
    TreeProjects->setUpdatesEnabled(true);
    LabelDescription->setText(cPrompt);
    TreeProjects->setToolTip(cPrompt);
    ActionOK.SetEnabled(false);
}

// The rows are made here and not in the constructor, so calling exec() directly on a new dialog
// would show an empty list.
int TfrmNewProjectDialog::ExecuteModal() {
    FormShow();
    TreeProjects->setFocus();
    return exec();
}

void TfrmNewProjectDialog::TreeProjectsChange() {
    const QList<QTreeWidgetItem*> chosen = TreeProjects->selectedItems();
    TProjectGenerator* generator = chosen.size() == 1 ? GeneratorOf(chosen.front()) : nullptr;
    if (generator) {
        TreeProjects->setToolTip(QString::fromStdString(generator->Name));
        LabelDescription->setText(QString::fromStdString(generator->Description));
        selected_ = generator;
    } else {
        // The type chosen before stays the one OK makes.
        TreeProjects->setToolTip(cPrompt);
        LabelDescription->setText(cPrompt);
    }
    // Tests the stored choice and not the current selection, so OK stays enabled when a chosen row
    // is deselected.
    ActionOK.SetEnabled(selected_ != nullptr);
}

// The first click of the pair has already selected the row, so selected_ is set by now. This calls
// the handler directly and not through the action, so the handler's own check still matters.
void TfrmNewProjectDialog::TreeProjectsDblClick() {
    if (TreeProjects->isEnabled() && TreeProjects->selectedItems().size() == 1 && TreeProjects->currentItem())
        ActionOKExecute();
}

// Unlike the base version this does nothing without a generator, so a result of mrOk means
// SelectedGenerator() is not null.
void TfrmNewProjectDialog::ActionOKExecute() {
    if (selected_) done(mrOk);
}

// Esc gives the same result as the Cancel button here, where the base dialog would report a close.
// Other keys keep the base handling.
void TfrmNewProjectDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(mrCancel);
        return;
    }
    TCustomDialog::keyPressEvent(event);
}

} // namespace orvel
