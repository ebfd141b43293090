/*
 * Lists the titles of the shared snippet library in a one-column table and lets the user add,
 * edit, remove and copy entries. RefreshSnippets stores each snippet's address in its row, and
 * SelectedSnippet reads it back for the editing methods. Adding and editing save first and then
 * rebuild the rows, while deleting takes out its single row and saves last. Three actions drive
 * the toolbar, the pop-up menu and the commands given to the keyboard shortcut manager, and
 * UpdateActions keeps them in step with the selection.
 */
#include "Orvel.Frame.Snippets.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QVBoxLayout>

#include "Orvel.Dialog.AddSnippet.h"
#include "Orvel.Dialog.EditSnippet.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Widgets.Actions.h"
#include "Orvel.Widgets.Icons.h"

namespace orvel {

namespace {

constexpr const char* cCategory = "Snippets";

// Reads back the address that RefreshSnippets put under Qt::UserRole. The result is null for a
// null item or one without data. The pointer is not owned, so callers check it against the library
// with IndexOf before they change anything.
TSnippetObject* SnippetOf(const QTableWidgetItem* item) {
    return item ? static_cast<TSnippetObject*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

} // namespace

// The child widgets and actions are created before the signals are connected, because the slots
// use them. UpdateActions runs once before RegisterCommands, when commands_ is still empty, which
// is why it has to accept that Find returns nothing.
TFrameSnippets::TFrameSnippets() {
    ToolBarSnippets = new QToolBar(this);
    ToolBarSnippets->setObjectName("ToolBarSnippets");
    ToolBarSnippets->setIconSize(QSize(16, 16));
    ToolBarSnippets->setAutoFillBackground(true);
    ToolBarSnippets->setStyleSheet("QToolBar { border: none; background: palette(window); }");

    lstSnippets = new QTableWidget(0, 1, this);
    lstSnippets->setObjectName("lstSnippets");
    lstSnippets->setHorizontalHeaderLabels({"Your snippets"});
    lstSnippets->horizontalHeader()->setStretchLastSection(true);
    lstSnippets->horizontalHeader()->setHighlightSections(false);
    lstSnippets->verticalHeader()->hide();
    lstSnippets->setShowGrid(true);
    lstSnippets->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstSnippets->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSnippets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstSnippets->setWordWrap(false);
    lstSnippets->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays visible while the list has no focus.
    QPalette palette = lstSnippets->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    lstSnippets->setPalette(palette);
    // The list starts disabled and is enabled by RefreshSnippets once the library holds at least
    // one snippet.
    lstSnippets->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBarSnippets);
    layout->addWidget(lstSnippets, 1);

    // The object name given here also becomes the command's name in RegisterCommands, and
    // UpdateActions looks the commands up by it, so the three places must keep the same spelling.
    auto make = [this](const char* name, const char* caption, const char* hint, const char* icon) {
        auto* a = new QAction(ThemeIcon(icon), caption, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    ActionSnippetAdd = make("ActionSnippetAdd", "Add", "Create a new snippet for your library", "list-add");
    ActionSnippetDelete =
        make("ActionSnippetDelete", "Remove", "Remove selected snippet from your library", "list-remove");
    ActionSnippetCopy = make("ActionSnippetCopy", "Copy to clipboard", "Copy selected snippet to the clipboard", "edit-copy");
    SnippetPop = new QMenu(this);
    SnippetPop->setObjectName("SnippetPop");
    // The toolbar and the menu share the same QAction objects, so one setEnabled or setShortcuts
    // call covers both.
    for (QAction* a : {ActionSnippetAdd, ActionSnippetDelete, ActionSnippetCopy}) {
        ToolBarSnippets->addAction(a);
        SnippetPop->addAction(a);
    }

    connect(ActionSnippetAdd, &QAction::triggered, this, [this] { AddSnippet(); });
    connect(ActionSnippetDelete, &QAction::triggered, this, [this] { DeleteSnippet(); });
    connect(ActionSnippetCopy, &QAction::triggered, this, [this] { CopySnippet(); });
    connect(lstSnippets, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(lstSnippets, &QTableWidget::itemDoubleClicked, this, [this] { EditSnippet(); });
    connect(lstSnippets, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click on a row selects it first, so Remove and Copy act on the row under the
        // mouse. A click on the empty area leaves the selection as it was.
        if (QTableWidgetItem* item = lstSnippets->itemAt(pos)) lstSnippets->selectRow(item->row());
        UpdateActions();
        SnippetPop->popup(lstSnippets->viewport()->mapToGlobal(pos));
    });
    UpdateActions();
    RegisterCommands();
}

TFrameSnippets::~TFrameSnippets() {
    // From here on RefreshSnippets returns at once, even if it is called while the shortcut
    // manager is being told to let go.
    destroying_ = true;
    // The list outlives the commands while the widget base tears down its children.
    disconnect(lstSnippets, nullptr, this, nullptr);
    if (shortcuts_) {
        // Undoes the registration in reverse order, menu before actions, while popupModel_ and
        // commands_ still exist.
        shortcuts_->UnregisterMenu(popupModel_, cCategory);
        shortcuts_->UnregisterActions(commands_);
    }
}

// The user can give the commands keys of their own in the shortcut editor.
void TFrameSnippets::RegisterCommands() {
    for (QAction* a : {ActionSnippetAdd, ActionSnippetDelete, ActionSnippetCopy}) {
        TCustomAction& command = commands_.Add(a->objectName().toStdString(), cCategory, a->text().toStdString());
        command.SetHint(a->toolTip().toStdString());
        // Executing the command triggers the action, so a key and a click end in the same slot.
        command.OnExecute = [a](TCustomAction&) { a->trigger(); };
        command.OnUpdate = [a](TCustomAction& self) { self.SetEnabled(a->isEnabled()); };
        command.OnChange = [a](TCustomAction& changed) {
            // Rebuilds the whole key list on each change: the main shortcut first, then the
            // secondary ones, leaving out those that are zero. A main key with secondary keys of
            // which one is zero and one is set gives two keys, and no keys at all clears the
            // action's shortcuts.
            QList<QKeySequence> keys;
            if (changed.ShortCut()) keys.push_back(QKeySequence(ShortCutToQtKey(changed.ShortCut())));
            const TShortCutList& secondary = changed.SecondaryShortCuts();
            for (int i = 0; i < secondary.Count(); ++i)
                if (TShortCut s = secondary.ShortCuts(i)) keys.push_back(QKeySequence(ShortCutToQtKey(s)));
            a->setShortcuts(keys);
        };
        popupModel_.Items.AddAction(command);
    }
    popupModel_.Name = "SnippetPop";
    // Without an IDE service shortcuts_ stays empty. The commands still exist then, but nothing
    // registers them, and the destructor skips its part too.
    if (IIDEService* ide = IDEService()) shortcuts_ = ide->GetKeyboardShortcutManager();
    if (shortcuts_) {
        shortcuts_->RegisterActions(commands_);
        shortcuts_->RegisterMenu(popupModel_, cCategory);
    }
}

// Null when there are no global values. A non-null library therefore means that GlobalValues() is
// set, which the dialog methods rely on when they call Prompt() without a check of their own.
TSnippetLib* TFrameSnippets::Library() { return GlobalValues() ? &GlobalValues()->SnippetLib() : nullptr; }

void TFrameSnippets::Save() {
    TGlobalValues* globals = GlobalValues();
    if (!globals) return;
    // A std::exception stops here, so callers go on to refresh the list after a failed save.
    try {
        globals->SaveSnippets();
    } catch (const std::exception& e) {
        globals->ApplicationEventsException(nullptr, &e);
    }
}

void TFrameSnippets::RefreshSnippets() {
    TSnippetLib* library = Library();
    if (destroying_ || !library) return;
    // Painting is held back until all rows are filled. Row i shows library item i.
    lstSnippets->setUpdatesEnabled(false);
    lstSnippets->clearContents();
    lstSnippets->setRowCount(library->Count());
    for (int i = 0; i < library->Count(); ++i) {
        TSnippetObject& snippet = library->GetItem(i);
        auto* item = new QTableWidgetItem(QString::fromStdString(snippet.Title));
        // The row keeps the bare address of the library's object, so the rows must be rebuilt or
        // removed whenever the library's content changes.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(&snippet)));
        item->setToolTip(QString::fromStdString(snippet.Title));
        lstSnippets->setItem(i, 0, item);
    }
    lstSnippets->setUpdatesEnabled(true);
    lstSnippets->setEnabled(library->Count() > 0);
    // Replacing the items need not signal a selection change, so the actions are updated
    // explicitly.
    UpdateActions();
}

TSnippetObject* TFrameSnippets::SelectedSnippet() const {
    QList<QTableWidgetItem*> selected = lstSnippets->selectedItems();
    return selected.isEmpty() ? nullptr : SnippetOf(selected.first());
}

void TFrameSnippets::SelectSnippet(const TSnippetObject* snippet) {
    // Clearing first means that null, or a snippet without a row, ends with nothing selected.
    lstSnippets->clearSelection();
    for (int row = 0; row < lstSnippets->rowCount(); ++row)
        if (snippet && SnippetOf(lstSnippets->item(row, 0)) == snippet) {
            lstSnippets->selectRow(row);
            lstSnippets->scrollToItem(lstSnippets->item(row, 0));
        }
    UpdateActions();
}

void TFrameSnippets::UpdateActions() {
    TSnippetLib* library = Library();
    bool selected = library && library->Count() > 0 && SelectedSnippet();
    ActionSnippetAdd->setEnabled(library != nullptr);
    ActionSnippetDelete->setEnabled(selected);
    ActionSnippetCopy->setEnabled(selected);
    // The commands copy the enabled state through OnUpdate, so this has to follow the setEnabled
    // calls above.
    for (TCustomAction* command : {commands_.Find("ActionSnippetAdd"), commands_.Find("ActionSnippetDelete"),
                                   commands_.Find("ActionSnippetCopy")})
        if (command) command->Update();
}

void TFrameSnippets::AddSnippet() {
    TSnippetLib* library = Library();
    if (!library) return;
    TfrmAddSnippet dialog(this, library);
    // The dialog itself adds to the library. The count taken before shows whether it did: with 4
    // snippets before and 5 after, the new one is read from index 4. OK with an unchanged count
    // saves nothing.
    int count = library->Count();
    if (GlobalValues()->Prompt().ShowModal(dialog) != mrOk || library->Count() == count) return;
    const TSnippetObject* added = &library->GetItem(library->Count() - 1);
    Save();
    RefreshSnippets();
    SelectSnippet(added);
}

void TFrameSnippets::EditSnippet() {
    TSnippetObject* snippet = SelectedSnippet();
    // IndexOf confirms that the stored address still belongs to the library before the dialog gets
    // a reference to it.
    if (!snippet || !Library() || Library()->IndexOf(snippet) < 0) return;
    TfrmEditSnippet dialog(this, *snippet);
    if (GlobalValues()->Prompt().ShowModal(dialog) != mrOk) return;
    Save();
    RefreshSnippets();
    // The rows were rebuilt, so the selection is restored by the snippet's address, which also
    // works when its title has changed.
    SelectSnippet(snippet);
}

void TFrameSnippets::DeleteSnippet() {
    TSnippetObject* snippet = SelectedSnippet();
    TSnippetLib* library = Library();
    if (!snippet || !library || library->IndexOf(snippet) < 0) return;
    TPromptMessage question{"Are you sure you want to delete\n\"" + snippet->Title + "\"\nThis action is permanent.",
                            "Delete snippet", TMsgDlgType::mtWarning, mbYes | mbNo};
    if (GlobalValues()->Prompt().MessageDlg(question) != mrYes) return;
    int row = lstSnippets->currentRow();
    // Looks the row up by address and falls back on the current row. This happens before the
    // removal, and snippet is not read after library->Remove.
    for (int r = 0; r < lstSnippets->rowCount(); ++r)
        if (SnippetOf(lstSnippets->item(r, 0)) == snippet) row = r;
    library->Remove(snippet);
    // The row goes whether or not the save succeeds.
    lstSnippets->removeRow(row);
    // Nothing is selected afterwards, so a second Remove cannot take a neighbour.
    lstSnippets->clearSelection();
    lstSnippets->setCurrentItem(nullptr);
    lstSnippets->setEnabled(lstSnippets->rowCount() > 0);
    UpdateActions();
    Save();
}

void TFrameSnippets::CopySnippet() {
    TSnippetObject* snippet = SelectedSnippet();
    if (!snippet) return;
    QApplication::clipboard()->setText(QString::fromStdString(snippet->Text));
    // Pending events run here and may call other slots of this frame, so nothing after this point
    // uses snippet.
    QCoreApplication::processEvents();
}

} // namespace orvel
