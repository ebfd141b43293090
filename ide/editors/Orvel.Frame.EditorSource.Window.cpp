// The source page's side toward the window: its commands as the keyboard
// shortcut manager sees them, its context menu, its tool bar with the
// window's buttons, and printing.
#include "Orvel.Frame.EditorSource.h"

#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>

#include <Qsci/qsciprinter.h>

#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.NavigationManager.h"
#include "Orvel.Widgets.Actions.h"

namespace orvel {

namespace {

// One row of the table that CategoryOf searches by name.
struct TCommandInfo {
    const char* name;
    const char* category;
};
// Actions of another category than "Edit".
constexpr TCommandInfo cCommandCategories[] = {
    {"acOpenFileAtCursor", "Navigation"},   {"acGoTo", "Navigation"},
    {"acGotoInterface", "Navigation"},      {"acGotoImplementation", "Navigation"},
    {"ActionInsertFromFile", "Wordstar"},   {"ActionWriteToFile", "Wordstar"},
};
// Block commands bound to key sequences: they keep their keys and stay out
// of the manager (which knows single keys only).
constexpr const char* cFixedCommands[] = {"acSelectionStart",   "acSelectionEnd", "acCopySelection",
                                          "acReplaceSelection", "acSelectLine",   "acDeleteSelection"};

const char* CategoryOf(const std::string& name) {
    // A linear search by exact name. A command missing from the table falls under "Edit", so only
    // the exceptions need a row.
    for (const TCommandInfo& info : cCommandCategories)
        if (name == info.name) return info.category;
    return "Edit";
}

bool IsFixed(const std::string& name) {
    for (const char* fixed : cFixedCommands)
        if (name == fixed) return true;
    // The bookmark commands are matched by prefix, whatever follows it, so they need no rows in
    // the table.
    return name.starts_with("acSetBookmark") || name.starts_with("acGotoBookmark");
}

} // namespace

// All pages share this one printer, so settings chosen for one print are still there for the next.
// It is created at the first call and deliberately never deleted.
QsciPrinter& EditorPrinter() {
    // Lives as long as the process: a printer must not outlast the application's teardown order.
    static auto* printer = new QsciPrinter(QPrinter::HighResolution);
    return *printer;
}

IEditorDebugger* TfrmEditorSource::Debugger() const {
    // Asks the services anew at each call and treats a debugger that is not available like none,
    // so callers need only a null test.
    IEditorDebugger* debugger = EditorServices().Debugger;
    return debugger && debugger->Available() ? debugger : nullptr;
}

// ---------------------------------------------------------------------------
// Commands and the context menu

void TfrmEditorSource::BuildCommands() {
    // Mirrors each page action as a command that the shortcut manager can handle. Executing the
    // command triggers the action, and a change of the command's keys flows back through SyncKeys.
    for (const auto& [name, action] : actions_) {
        TCustomAction& command = commands_.Add(name, CategoryOf(name), action->text().toStdString());
        // The tag marks a command whose keys are all kept out of the manager's reach.
        if (IsFixed(name)) command.Tag = 1;
        bool primary = false;
        for (const QKeySequence& keys : action->shortcuts()) {
            // Only a sequence of one key can be turned into a manager shortcut. Zero stands for a
            // longer sequence or a key without a counterpart.
            TShortCut shortCut = keys.count() == 1 ? QtKeyToShortCut(keys[0]) : 0;
            // Keys the manager cannot hold are remembered here, since SyncKeys would otherwise
            // drop them. An action with F2 and the sequence Ctrl+K, R gets F2 as its primary
            // shortcut, while the sequence goes into this list.
            if (!shortCut || command.Tag) fixedKeys_[name].push_back(keys);
            else if (!primary) {
                command.SetShortCut(shortCut);
                primary = true;
            } else {
                // The second and later single keys become secondary ones; the list is copied,
                // extended and set back as a whole.
                TShortCutList secondary = command.SecondaryShortCuts();
                secondary.AddShortCut(shortCut);
                command.SetSecondaryShortCuts(secondary);
            }
        }
        command.SetVisible(action->isVisible());
        command.OnExecute = [action](TCustomAction&) { action->trigger(); };
        // Attached after the keys are set, so the setup above does not call SyncKeys while the
        // fixed keys are still being collected.
        command.OnChange = [this](TCustomAction& changed) { SyncKeys(changed); };
    }

    // With this policy the editor shows no menu of its own but emits the signal connected below.
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this, &TfrmEditorSource::ShowContextMenu);
    // The surround button works on a selection only.
    connect(editor_, &QsciScintilla::selectionChanged, this, [this] {
        if (QAction* surround = Action("acSurround")) surround->setEnabled(editor_->hasSelectedText());
    });

    if (IIDEService* ide = IDEService()) shortcutManager_ = ide->GetKeyboardShortcutManager();
    // Registration comes after the loop, when the commands already carry their default keys.
    // Without a manager the page works with the shortcuts of its actions.
    if (shortcutManager_) {
        shortcutManager_->RegisterActions(commands_);
        shortcutManager_->RegisterEditor(editor_);
    }
}

void TfrmEditorSource::BuildContextMenu() {
    // BuildToolBar can call this again. The old menu must leave the manager while its items still
    // exist; on the first run there are none and nothing is to be unregistered.
    if (shortcutManager_ && contextMenu_.Items.Count()) shortcutManager_->UnregisterMenu(contextMenu_, "Editor");
    contextMenu_.Items.Clear();
    // The page's commands, the window's where there is one, and the
    // editor's own edit commands.
    TMenuItem& items = contextMenu_.Items;
    auto own = [this](const char* name) -> TCustomAction* { return commands_.Find(name); };
    auto window = [](const char* name) -> TCustomAction* {
        return EditorServices().WindowAction ? EditorServices().WindowAction(name) : nullptr;
    };
    // Skips a null action, so a command unknown to the page or not offered by the window just
    // leaves no entry.
    auto add = [](TMenuItem& menu, TCustomAction* action) {
        if (action) menu.AddAction(*action);
    };
    add(items, own("acOpenFileAtCursor"));
    for (const char* name : {"ActionClosePage", "ActionViewNextTab", "ActionViewPrevTab", "ActionViewMiniMap"})
        add(items, window(name));
    items.AddSeparator();
    using TEdit = void (QsciScintilla::*)();
    // "Select All" has a null pointer because selectAll takes an argument and does not fit the
    // member type. The click handler below calls it directly in that case.
    const std::pair<const char*, TEdit> edits[] = {{"Select All", nullptr},
                                                   {"Cut", &QsciScintilla::cut},
                                                   {"Copy", &QsciScintilla::copy},
                                                   {"Paste", &QsciScintilla::paste},
                                                   {"Delete", &QsciScintilla::removeSelectedText},
                                                   {"Undo", &QsciScintilla::undo}};
    for (auto [caption, edit] : edits) {
        items.Add(caption).OnClick = [this, edit = edit](TMenuItem&) {
            if (edit) (editor_->*edit)();
            else editor_->selectAll(true);
        };
    }
    items.AddSeparator();
    TMenuItem& search = items.Add("Search");
    for (const char* name : {"ActionSearchFind", "ActionSearchFindNext", "ActionSearchReplace"})
        add(search, window(name));
    // An empty "Search" entry is taken out again. It is still the last item at this point, so this
    // must come before anything else is added.
    if (!search.Count()) items.Delete(items.Count() - 1);
    add(items, own("acGoTo"));
    items.AddSeparator();
    for (const char* name : {"acRename", "acNormalize", "acFormatKeywords", "acSortLines"}) add(items, own(name));
    TMenuItem& surround = items.Add("Surround");
    // FillMenu recognizes the submenu by this name, not by its caption.
    surround.Name = "Surround";
    for (const char* name : {"acSurroundBeginEnd", "acSurroundComment1", "acSurroundComment2", "acSurroundProcedure",
                             "acSurroundFunction", "acSurroundRepeat", "acSurroundWhile", "acSurroundTryExcept",
                             "acSurroundTryFinally"})
        add(surround, own(name));
    add(items, own("acSwitchComment"));
    // Called before the menu is registered, so that added items are registered with the rest.
    ExtendContextMenu(items);
    // A key the user gives an edit command in the manager works in the editor too.
    contextMenu_.Items.OnChange = [this](TMenuItem&) {
        // Old keys go first. Two actions with the same shortcut would make it ambiguous in Qt, and
        // neither would be triggered.
        for (QAction* key : findChildren<QAction*>("editorMenuKey", Qt::FindDirectChildrenOnly)) delete key;
        for (int i = 0; i < contextMenu_.Items.Count(); ++i) {
            TMenuItem& item = contextMenu_.Items[i];
            // Items tied to a command are left out, since their keys belong to the command. What
            // remains are top level entries with a shortcut and a click handler of their own, such
            // as "Copy".
            if (item.Action || !item.ShortCut || !item.OnClick) continue;
            auto* key = new QAction(this);
            key->setObjectName("editorMenuKey");
            key->setShortcut(QKeySequence(ShortCutToQtKey(item.ShortCut)));
            // The key works while the focus is in the page or in a widget inside it, so other
            // pages are not affected.
            key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Holds a reference to the menu item, which must therefore live as long as this key
            // does.
            connect(key, &QAction::triggered, this, [&item] { item.Click(); });
            addAction(key);
        }
    };

    if (shortcutManager_) shortcutManager_->RegisterMenu(contextMenu_, "Editor");
    // Comes last, when the items, the change handler and the registration are all in place.
    contextMenu_.Items.Changed();
}

// Carries a command's current keys over to the page's action, in the order primary, secondary,
// fixed. A command without an action of that name is ignored.
void TfrmEditorSource::SyncKeys(TCustomAction& command) {
    QAction* action = Action(command.Name.c_str());
    if (!action) return;
    QList<QKeySequence> keys;
    // A shortcut of zero means that no key is assigned.
    if (command.ShortCut()) keys.push_back(QKeySequence(ShortCutToQtKey(command.ShortCut())));
    const TShortCutList& secondary = command.SecondaryShortCuts();
    for (int i = 0; i < secondary.Count(); ++i)
        if (TShortCut s = secondary.ShortCuts(i)) keys.push_back(QKeySequence(ShortCutToQtKey(s)));
    auto fixed = fixedKeys_.find(command.Name);
    // setShortcuts replaces the whole list, so the key sequences set aside in BuildCommands have
    // to be added back each time.
    if (fixed != fixedKeys_.end()) keys.append(fixed->second);
    action->setShortcuts(keys);
}

void TfrmEditorSource::FillMenu(QMenu* target, TMenuItem& items) {
    // Translates the menu model into Qt entries and calls itself for submenus. Separators and
    // submenus are handled before the commands, because those have no action to look up.
    for (int i = 0; i < items.Count(); ++i) {
        TMenuItem& item = items[i];
        if (!item.IsShown()) continue;
        // Rename and the templates belong to Pascal pages only.
        if (kind_ != THighlighterKind::Pascal &&
            (item.Name == "Surround" || (item.Action && item.Action->Name == "acRename")))
            continue;
        if (item.IsSeparator()) {
            target->addSeparator();
        } else if (item.Count()) {
            // The surround submenu is the page's ready-made one and is not filled from the items;
            // other submenus are built anew.
            if (item.Name == "Surround") target->addMenu(surroundMenu_);
            else FillMenu(target->addMenu(QString::fromStdString(item.DisplayCaption())), item);
        } else if (QAction* own = item.Action ? Action(item.Action->Name.c_str()) : nullptr) {
            // A command of the page itself is shown through its own action, which brings its text,
            // state and keys with it.
            target->addAction(own);
        } else {
            // A window command or an edit command: a menu entry of its own.
            QAction* entry = target->addAction(QString::fromStdString(item.DisplayCaption()));
            // A key given to the menu item wins over the one of its command.
            TShortCut keys = item.ShortCut ? item.ShortCut : (item.Action ? item.Action->ShortCut() : 0);
            // Qt shows the text after a tab in the shortcut column. The key is only displayed here
            // and not set on the entry, so it does not compete with the action that really owns
            // it.
            if (keys) entry->setText(entry->text() + "\t" + QString::fromStdString(ShortCutToText(keys)));
            if (TCustomAction* command = item.Action) {
                // The command refreshes its state first, because the enabled and checked values
                // are read right after.
                command->Update();
                entry->setEnabled(command->Enabled());
                // A command without AutoCheck becomes checkable only while it is checked, so
                // ordinary commands show no check box.
                entry->setCheckable(command->AutoCheck || command->Checked());
                entry->setChecked(command->Checked());
            }
            connect(entry, &QAction::triggered, this, [&item] { item.Click(); });
        }
    }
}

void TfrmEditorSource::ShowContextMenu(const QPoint& at) {
    // Built for each request, so the entries reflect the state of this moment. The menu runs until
    // it is closed and is then destroyed together with the entries made for it.
    QMenu menu(this);
    FillMenu(&menu, contextMenu_.Items);
    menu.exec(editor_->mapToGlobal(at));
}

// ---------------------------------------------------------------------------
// Tool bar

void TfrmEditorSource::BuildToolBar() {
    const bool window = static_cast<bool>(EditorServices().WindowButton);
    // Can be called repeatedly: a filled bar is rebuilt only when the window's buttons have
    // appeared or gone away since the last time.
    if (!toolbar_->actions().isEmpty() && windowButtons_ == window) return;
    windowButtons_ = window;
    toolbar_->clear();
    // The two history buttons are widgets made below, not plain actions, so they are deleted
    // separately. The pointers are then reset, because the loop may not create them again.
    delete backButton_;
    delete forwardButton_;
    backButton_ = forwardButton_ = nullptr;
    // The context menu holds the window's commands too.
    BuildContextMenu();
    auto button = [](const char* name) -> QAction* {
        return EditorServices().WindowButton ? EditorServices().WindowButton(name) : nullptr;
    };
    auto addButtons = [this, &button](std::initializer_list<const char*> names) {
        // Buttons the window does not provide are left out without a gap.
        for (const char* name : names)
            if (QAction* a = button(name)) toolbar_->addAction(a);
    };
    toolbar_->addAction(Action("acSwitchToDesigner"));
    toolbar_->addAction(Action("acSplitView"));
    addButtons({"ActionMacroPlay", "ActionMacroRecord", "ActionMacroStop"});
    IIDEService* ide = IDEService();
    for (bool back : {true, false}) {
        QAction* command = button(back ? "ActionBack" : "ActionNext");
        // Without the window's command there is no button in this direction, and its pointer stays
        // null.
        if (!command) continue;
        auto* tool = new QToolButton(toolbar_);
        tool->setDefaultAction(command);
        if (ide && ide->GetNavigationManager()) {
            auto* history = new QMenu(tool);
            // The list is filled each time the menu opens, as the navigation history changes while
            // the bar stays the same.
            connect(history, &QMenu::aboutToShow, history, [history, back] {
                history->clear();
                IIDEService* service = IDEService();
                TNavigationManager* navigation = service ? service->GetNavigationManager() : nullptr;
                if (!navigation) return;
                for (const TNavigationManager::TMenuItem& entry : back ? navigation->BackMenu() : navigation->ForwardMenu()) {
                    // The tag is copied, since the click comes after this loop when the entry may
                    // no longer exist.
                    const uint64_t tag = entry.Tag;
                    QAction* item = history->addAction(QString::fromStdString(entry.Caption));
                    connect(item, &QAction::triggered, history, [back, tag] {
                        // The service and its manager are asked for again at the click instead of
                        // being kept from the time the menu was filled.
                        IIDEService* now = IDEService();
                        if (TNavigationManager* n = now ? now->GetNavigationManager() : nullptr) n->MenuItemClick(back, tag);
                    });
                }
            });
            tool->setMenu(history);
            // A click on the button runs the command, and the arrow beside it opens the history.
            tool->setPopupMode(QToolButton::MenuButtonPopup);
        }
        toolbar_->addWidget(tool);
        (back ? backButton_ : forwardButton_) = tool;
    }
    QAction* surround = Action("acSurround");
    toolbar_->addAction(surround);
    // The tool bar creates this button for the action itself, so it has to be looked up. A click
    // anywhere on it then opens the menu.
    if (auto* tool = qobject_cast<QToolButton*>(toolbar_->widgetForAction(surround)))
        tool->setPopupMode(QToolButton::InstantPopup);
    // The selection signal reports only later changes, so the state at this moment is set by hand.
    surround->setEnabled(editor_->hasSelectedText());
    addButtons({"ActionRunRun", "ActionRunDebugging", "ActionRunPause", "ActionRunStop", "ActionRunStepOver",
                "ActionRunStepInto"});
}

// ---------------------------------------------------------------------------
// Printing

void TfrmEditorSource::PrintSource(bool ask) {
    QsciPrinter& printer = EditorPrinter();
    if (ask) {
        // The host can supply its own print question, which then takes the place of the Qt dialog.
        // A refusal from either one ends the method before the printer's title or wrap mode is
        // touched.
        const auto& askPrint = EditorServices().AskPrint;
        bool accepted = false;
        if (askPrint) accepted = askPrint(printer);
        else {
            QPrintDialog dialog(&printer, this);
            accepted = dialog.exec() == QDialog::Accepted;
        }
        if (!accepted) return;
    }
    const TOrvelProjectFileType type = GetFileType();
    // Project, unit and form files print under a common title. Other types, and a page without a
    // project file, use the unit name.
    const bool pascal = ProjectFile() && (type == pftProject || type == pftUnit || type == pftForm);
    // Another page's title would otherwise stay on the printer.
    printer.setDocName(pascal ? QString("Pascal source") : QString::fromStdString(GetUnitName()));
    try {
        printer.setWrapMode(QsciScintilla::WrapWord);
        // Called without line numbers, this prints the whole text and not just the selection.
        printer.printRange(editor_);
    } catch (...) {
        // A printer that fails leaves the page as it was.
    }
}

} // namespace orvel
