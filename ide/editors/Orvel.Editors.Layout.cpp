/*
 * Builds an editor page that pairs the source editor with a visual form designer in one splitter,
 * showing either panel or both. A private form object feeds the design surface. Loading copies the
 * project item's form into it through text, and saving assigns it back. Surface and form callbacks
 * meet in one change handler that marks the page modified and queues the live preview, while the
 * callbacks in DesignerServices() keep the inspector and palette in step. Opening an event
 * compiles the unit, then either jumps to the existing method or writes a declaration and a body.
 * The constructor needs its order: actions first, then surface wiring, then the form, then the
 * first view.
 */
#include "Orvel.Editors.Layout.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>


#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.UnitScanner.h"
#include "zodExprsDictionary.h"
#include "zodSymbols.h"
#include "Orvel.Widgets.Actions.h"
#include "Orvel.Widgets.Icons.h"

namespace orvel {

using namespace zod;

namespace {

// Thrown by both LoadDesign and ApplyDesign when the page has no project item to read from or
// write to.
constexpr const char* cNoProjectFile = "Failed to initialize form, projectfile was NIL error";
// In pixels. It is the minimum width of both panels and also the limit that ClampSplitRatio turns
// into a ratio, so the two agree.
constexpr int cMinPanelWidth = 50;
// Enabled only while a widget is selected.
constexpr const char* cSelectionActions[] = {"ActionElementBringToFront", "ActionElementSendToBack",
                                             "ActionPositionAlignToGrid", "ActionPositionAlign",
                                             "ActionPositionSize", "ActionPositionScale", "ActionComponentToCode"};

// U and S convert between the program's UTF-8 std::string and the compiler's UnicodeString. Names
// must pass through them before they are looked up or compared.
UnicodeString U(const std::string& s) { return UnicodeString::fromUtf8(s); }
std::string S(const UnicodeString& s) { return s.toUtf8(); }

// Replaces only the first %s and returns the text unchanged when there is none. A text with two
// places is filled by two calls, from left to right.
std::string Format1(std::string text, const std::string& value) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// May be null, so callers test it before showing a message.
IPrompt* Prompt() { return EditorServices().Prompt; }

// Without a prompt service the message's own default result stands in for the user's answer, so
// callers need no separate path for that case.
TModalResult Ask(const TPromptMessage& message) {
    return Prompt() ? Prompt()->MessageDlg(message) : message.DefaultResult();
}

// Null both when the program has no dictionary and when the name is unknown. Callers treat the two
// alike.
TSymbol* DictionarySymbol(IzodProgram* program, const std::string& name) {
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    TSymbolPositionList* list = dict ? dict->FindSymbolPosListByName(U(name)) : nullptr;
    return list ? list->Symbol() : nullptr;
}

// Finds where a symbol is used in one given role, such as its declaration or its implementation.
// Null when there is no dictionary.
TSymbolPosition* Usage(IzodProgram* program, TSymbol* symbol, TSymbolUsage usage) {
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    return dict ? dict->FindSymbolUsage(symbol, usage) : nullptr;
}

// A member of the class or its ancestors, of any visibility.
TSymbol* FindMember(TCompositeTypeSymbol* cls, const std::string& name, TzodVisibility visibility) {
    // A null class or one without a member table gives null, so the result of a failed cast can be
    // passed straight in.
    return cls && cls->Members ? cls->Members->FindSymbol(U(name), visibility) : nullptr;
}

// The last context of the symbol in a file named like the unit.
TzodSourceContext* ContextOf(IzodProgram* program, TSymbol* symbol, const std::string& unitName) {
    // Each match overwrites the one before, which is how the last context wins. With no match the
    // result stays null and the climb below is skipped.
    TzodSourceContext* found = nullptr;
    if (TzodSourceContextMap* map = program->SourceContextMap())
        map->EnumerateContextsOfSymbol(symbol, [&](TzodSourceContext* c) {
            if (c->StartPos.SourceFile && SameText(PageUnitName(S(c->StartPos.SourceFile->Name)), unitName))
                found = c;
        });
    // The routine's whole text, heading included, not its body's block.
    while (found && found->Parent && found->Parent->ParentSym == symbol) found = found->Parent;
    return found;
}

// Gives the source its share again once the splitter has laid out a new width.
class TRatioSplitter final : public QSplitter {
public:
    using QSplitter::QSplitter;
    // Called after the base class has handled the resize, so the handler sees the new sizes. It
    // may be empty, and the page's destructor empties it because the splitter outlives that
    // destructor's body.
    std::function<void()> OnResized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        if (OnResized) OnResized();
    }
};

// Groups the edits made during its lifetime into one undo step. The destructor closes the group,
// so an exception between two insertions cannot leave it open.
struct TUndoGroup {
    QsciScintilla* e;
    explicit TUndoGroup(QsciScintilla* editor) : e(editor) { e->beginUndoAction(); }
    ~TUndoGroup() { e->endUndoAction(); }
};

} // namespace

// One set of callbacks shared by all pages, created on first use. Members may be empty functions,
// so test one before calling it.
TDesignerServices& DesignerServices() {
    static TDesignerServices services;
    return services;
}

TfrmEditorLayout::TfrmEditorLayout(QWidget* parent) : TfrmEditorSource(parent) {
    // Without the packages' form class the page still shows its source.
    try {
        // On failure form_ stays null and the page goes on without a design. LoadDesign tries
        // again and there lets the exception out, so the reason reaches the caller.
        form_ = std::make_unique<TOrvelForm>("TOvForm");
    } catch (const std::exception&) {
    }
    // The inherited page put its source area straight into this layout. It is taken out here and
    // rehoused in the left panel, so that the splitter can take its place.
    QLayout* outer = layout();
    QLayoutItem* item = outer->takeAt(0);
    QWidget* sourceArea = item ? item->widget() : nullptr;
    // Deleting the layout item does not delete the widget it held, which is why the widget pointer
    // is fetched first and stays usable.
    delete item;
    auto* splitter = new TRatioSplitter(Qt::Horizontal, this);
    splitter->OnResized = [this] { ApplySplitWidth(); };
    split_ = splitter;
    split_->setObjectName("splitEditorDesigner");
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(5);
    outer->addWidget(split_);
    pageSource_ = new QWidget(split_);
    pageSource_->setObjectName("pageSource");
    pageSource_->setMinimumWidth(cMinPanelWidth);
    auto* sourceLayout = new QVBoxLayout(pageSource_);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    if (sourceArea) sourceLayout->addWidget(sourceArea);
    pageLayout_ = new QWidget(split_);
    pageLayout_->setObjectName("pageLayout");
    pageLayout_->setMinimumWidth(cMinPanelWidth);
    auto* designLayout = new QVBoxLayout(pageLayout_);
    designLayout->setContentsMargins(0, 0, 0, 0);
    designLayout->setSpacing(0);
    toolBarDesigner_ = new QToolBar(pageLayout_);
    toolBarDesigner_->setObjectName("ToolBarDesigner");
    toolBarDesigner_->setFixedHeight(30);
    designLayout->addWidget(toolBarDesigner_);
    surface_ = CreateDesignSurface(pageLayout_);
    TDesignerServices& services = DesignerServices();
    // Looks the service up at each call, not once here, so a callback that is later replaced or
    // emptied is respected.
    surface_->ClipboardHas = [] { return DesignerServices().ClipboardHas && DesignerServices().ClipboardHas(); };
    // Decided once, when the page is built: the clipboard services must be in place before the
    // first page is created. Without a fetch callback the surface gets no clipboard callbacks at
    // all, the one set just above included.
    if (services.ClipboardFetch) {
        surface_->ClipboardFetch = [] { return DesignerServices().ClipboardFetch(); };
        surface_->ClipboardStore = [](std::string text) { DesignerServices().ClipboardStore(std::move(text)); };
    } else {
        surface_->ClipboardHas = nullptr;
    }
    surface_->Widget()->setObjectName("ImageView32");
    surface_->Widget()->setMinimumSize(1, 1);
    designLayout->addWidget(surface_->Widget(), 1);
    split_->addWidget(pageSource_);
    split_->addWidget(pageLayout_);
    // Gives the extra width to the design panel on a resize. In split view ApplySplitWidth then
    // restores the ratio.
    split_->setStretchFactor(1, 1);
    // Only a drag by the user should change the ratio. settingSplit_ is true while the page itself
    // sets the sizes, and a signal arriving then is ignored.
    connect(split_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        if (!settingSplit_) SplitterMoved(pos);
    });

    // Must come before WireSurface and ShowDesigner, since both look actions up by name and use
    // them without a test.
    BuildDesignActions();
    // The source page built its context menu before this page existed.
    if (ContextMenu().Items.Count() && !ContextMenu().Items.Find("Switch Code/Design")) {
        ExtendContextMenu(ContextMenu().Items);
        ContextMenu().Items.Changed();
    }
    WireSurface();
    SetUpLivePreview();
    // Follows WireSurface, so the surface has its callbacks when it receives the form.
    if (form_) surface_->SetForm(form_.get());
    SplitRatio = 0.5;
    ShowDesigner();
    hide();
}

TfrmEditorLayout::~TfrmEditorLayout() {
    // The browser's frames go to the surface: it stops before the surface does.
    if (livePreviewRefresh_) livePreviewRefresh_->stop();
    // Released explicitly here, while surface_ still exists, instead of being left to member
    // destruction.
    previewBrowser_.reset();
    if (surface_) surface_->OnResized = nullptr;
    // The manager was given designMenu_, a member of this page, so it has to let go of it before
    // the page is gone.
    if (designShortcuts_) designShortcuts_->UnregisterMenu(designMenu_, "Design");
    TDesignerServices& services = DesignerServices();
    // The instance list and the inspector hold plain pointers to components owned by form_. Both
    // are emptied while these components are still alive.
    if (services.ClearInstances) services.ClearInstances();
    if (services.InspectComponent) services.InspectComponent(nullptr);
    if (surface_) {
        // These handlers reach into the page or the shared services. They are cleared before
        // SetForm(nullptr), so that detaching the form cannot call back into a page that is being
        // destroyed.
        surface_->OnSelectionChanged = nullptr;
        surface_->OnComponentDeleted = nullptr;
        surface_->OnDesignChanged = nullptr;
        surface_->SetForm(nullptr);
    }
    // form_ is destroyed after this body ends. Without a handler, changes during its teardown do
    // not reach DesignChanged.
    if (form_) form_->OnChange = nullptr;
}

// The page's own actions come first, then those inherited from the source page. That lets the view
// methods treat names from both sets alike.
QAction* TfrmEditorLayout::DesignAction(const char* name) const {
    auto it = designActions_.find(name);
    return it != designActions_.end() ? it->second : Action(name);
}

void TfrmEditorLayout::BuildDesignActions() {
    // Creates one action, attaches it to the page and files it under its name. Later code finds
    // actions by this name, so it must match the strings used in cSelectionActions, the menus and
    // the view methods.
    auto add = [this](const char* name, const char* caption, const char* hint, std::function<void()> run) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        // The key works only while the focus is inside this page. With several pages open, each
        // has its own F12 action, and a wider context would make the key ambiguous.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
            // Exceptions must not travel through Qt's signal delivery, so they end here as a
            // message. Without a prompt service they are dropped.
            try {
                run();
            } catch (const std::exception& e) {
                if (Prompt()) Prompt()->ShowMessage(e.what());
            }
        });
        // Adding the action to the page widget makes its shortcut work even when no menu or
        // toolbar shows it.
        addAction(action);
        designActions_[name] = action;
        return action;
    };
    add("acSwitchToEditor", "Show source", "Switch to source view", [this] { ShowEditor(false); });
    QAction* split = add("ActionSplitView", "Split view", "Show source and design side by side", [this] {
        if (IsSplitView()) ShowDesigner();
        else ShowSplitView();
    });
    split->setCheckable(true);
    QAction* code = add("ActionSwitchCodeDesign", "Switch Code/Design", "Switches between code and design view", [this] {
        if (IsSourceVisible()) ShowDesigner();
        else ShowEditor(false);
    });
    code->setShortcut(QKeySequence(Qt::Key_F12));
    // Qt flips a checkable action before it emits triggered, so isChecked() already gives the new
    // state here.
    QAction* snap = add("ActionSnapToGrid", "Snap to Grid", "Enable/disable snap to grid",
                        [this] { surface_->SetSnapToGrid(DesignAction("ActionSnapToGrid")->isChecked()); });
    snap->setCheckable(true);
    // setChecked does not emit triggered, so the surface is not called here. The check mark only
    // shows the starting state.
    snap->setChecked(true);
    QAction* nudge = add("ActionNudgeBlocker", "Nudge Blocker", "",
                         [this] { surface_->SetNudgeBlocker(DesignAction("ActionNudgeBlocker")->isChecked()); });
    nudge->setCheckable(true);
    QAction* live = add("ActionLivePreview", "Live Preview", "Enable/disable live preview", [this] { ActionPreviewExecute(); });
    live->setCheckable(true);
    live->setIcon(ThemeIcon("video-display"));
    // Without a renderer the action stays visible but disabled, and its hint gives the reason.
    if (!LivePreviewRendererFactory()) {
        live->setEnabled(false);
        live->setToolTip("The live preview needs the embedded browser, which this program does not have");
        live->setStatusTip(live->toolTip());
    }
    add("ActionViewXML", "View XML", "Views the form's XML content in a text editor", [this] { ViewXML(); });
    QAction* toCode = add("ActionComponentToCode", "Component To Code",
                          "Converts the currently selected component(s) to a code fragment in the clipboard", [this] {
                              std::string text = ComponentToCode();
                              // Empty means that nothing is selected. The clipboard then keeps
                              // what it had.
                              if (text.empty()) return;
                              if (DesignerServices().SetClipboardText) DesignerServices().SetClipboardText(text);
                              else QApplication::clipboard()->setText(QString::fromStdString(text));
                          });
    add("ActionElementBringToFront", "Bring to Front", "Brings currently selected component(s) to the front",
        [this] { surface_->BringToFront(); });
    add("ActionElementSendToBack", "Send to back", "Sends currently selected component(s) to the back",
        [this] { surface_->SendToBack(); });
    add("ActionPositionAlignToGrid", "Align to Grid",
        "Aligns the position of the currently selected component(s) to a hidden grid", [this] { surface_->AlignToGrid(); });
    add("ActionPositionAlign", "Align...", "Aligns the position of the currently selected component(s)",
        [this] { surface_->Align(); });
    add("ActionPositionSize", "Size...", "Changes the size of the currently selected component(s)",
        [this] { surface_->Size(); });
    add("ActionPositionScale", "Scale...", "Scales the currently selected component(s)", [this] { surface_->Scale(); });
    // Nothing is selected yet. This has to follow the creation of all these actions, because
    // operator[] would insert a null pointer for a missing name. OnSelectionChanged switches them
    // from then on.
    for (const char* name : cSelectionActions) designActions_[name]->setEnabled(false);
    (void)toCode;

    // The inherited commands of the source page act here.
    if (QAction* design = Action("acSwitchToDesigner")) {
        connect(design, &QAction::triggered, this, [this] { ShowDesigner(); });
    }
    if (QAction* inherited = Action("acSplitView")) {
        // The view methods call setChecked on this action, which has an effect only on a checkable
        // one.
        inherited->setCheckable(true);
        connect(inherited, &QAction::triggered, this, [this] {
            if (IsSplitView()) ShowEditor(true);
            else ShowSplitView();
        });
    }
    // The surface's pop-up menu; its Edit entries are the Edit menu's
    // commands as they act on the surface.
    popDesign_ = new QMenu(this);
    popDesign_->setObjectName("PopDesign");
    QMenu* edit = popDesign_->addMenu("Edit");
    const std::pair<const char*, TEditCommand> editCommands[] = {
        {"Undo", TEditCommand::Undo}, {"Cut", TEditCommand::Cut}, {"Copy", TEditCommand::Copy},
        {"Paste", TEditCommand::Paste}, {"Delete", TEditCommand::Delete}, {"Select All", TEditCommand::SelectAll}};
    for (auto [caption, command] : editCommands) {
        QAction* a = edit->addAction(caption);
        // The command number travels with the menu entry, so that the aboutToShow handler below
        // can ask the surface about it without a second table.
        a->setData(static_cast<int>(command));
        connect(a, &QAction::triggered, this, [this, command = command] {
            try {
                surface_->Execute(command);
            } catch (const std::exception& e) {
                if (Prompt()) Prompt()->ShowMessage(e.what());
            }
        });
        if (command == TEditCommand::Undo || command == TEditCommand::Delete) edit->addSeparator();
    }
    // Availability depends on the selection and the clipboard, so it is worked out each time the
    // menu opens.
    connect(edit, &QMenu::aboutToShow, this, [this, edit] {
        for (QAction* a : edit->actions())
            if (!a->isSeparator()) a->setEnabled(surface_->CanExecute(static_cast<TEditCommand>(a->data().toInt())));
    });
    QMenu* element = popDesign_->addMenu("Element");
    element->addAction(DesignAction("ActionElementBringToFront"));
    element->addAction(DesignAction("ActionElementSendToBack"));
    popDesign_->addAction(DesignAction("ActionComponentToCode"));
    popDesign_->addSeparator();
    QMenu* position = popDesign_->addMenu("Position");
    for (const char* name : {"ActionPositionAlignToGrid", "ActionPositionAlign", "ActionPositionSize", "ActionPositionScale"})
        position->addAction(DesignAction(name));
    popDesign_->addAction(snap);
    popDesign_->addAction(nudge);
    popDesign_->addAction(live);
    popDesign_->addSeparator();
    popDesign_->addAction(DesignAction("ActionViewXML"));
    QWidget* target = surface_->Widget();
    // In a scroll area the viewport receives the mouse events and its coordinates are the ones
    // reported. Both the menu policy and mapToGlobal must therefore use the viewport.
    if (auto* view = qobject_cast<QAbstractScrollArea*>(target)) target = view->viewport();
    target->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(target, &QWidget::customContextMenuRequested, this,
            [this, target](const QPoint& at) { popDesign_->popup(target->mapToGlobal(at)); });

    // Needs the finished popDesign_, because it walks that menu to build the entries for the
    // shortcut manager.
    RegisterDesignMenu();

    toolBarDesigner_->addAction(DesignAction("acSwitchToEditor"));
    toolBarDesigner_->addAction(split);
    toolBarDesigner_->addSeparator();
    toolBarDesigner_->addAction(snap);
    toolBarDesigner_->addAction(live);
}

void TfrmEditorLayout::RegisterDesignMenu() {
    // One entry per design command; a key given in the manager reaches the action.
    TMenuItem& items = designMenu_.Items;
    for (QAction* action : popDesign_->actions()) {
        auto add = [&items](QAction* a) {
            // The Edit entries have no object name and are left out here, so the manager offers no
            // key for them. Separators and nested menus are left out as well.
            if (a->isSeparator() || a->menu() || a->objectName().isEmpty()) return;
            TMenuItem& item = items.Add(a->text().toStdString());
            item.Name = a->objectName().toStdString();
            // Only the first key of a sequence is carried over, and 0 stands for no shortcut.
            item.ShortCut = a->shortcut().isEmpty() ? 0 : QtKeyToShortCut(a->shortcut()[0]);
            // The menu item's callback may still exist when the action is gone. The guarded
            // pointer turns such a click into nothing.
            QPointer<QAction> target = a;
            item.OnClick = [target](TMenuItem&) {
                if (target) target->trigger();
            };
        };
        if (QMenu* sub = action->menu()) {
            for (QAction* a : sub->actions()) add(a);
        } else {
            add(action);
        }
    }
    // This command is not in the pop-up menu, so the walk above did not find it and it is added by
    // hand.
    designMenu_.Items.Add(DesignAction("ActionSwitchCodeDesign")->text().toStdString()).Name = "ActionSwitchCodeDesign";
    TMenuItem& code = designMenu_.Items[designMenu_.Items.Count() - 1];
    code.ShortCut = FKey(12);
    code.OnClick = [this](TMenuItem&) { DesignAction("ActionSwitchCodeDesign")->trigger(); };
    // Copies the keys back from the menu items to the actions, matched by name. Key 0 clears the
    // action's shortcut. It is set before RegisterMenu, so a key changed during registration
    // reaches its action too.
    designMenu_.Items.OnChange = [this](TMenuItem&) {
        for (int i = 0; i < designMenu_.Items.Count(); ++i) {
            TMenuItem& item = designMenu_.Items[i];
            auto it = designActions_.find(item.Name);
            if (it == designActions_.end()) continue;
            it->second->setShortcut(item.ShortCut ? QKeySequence(ShortCutToQtKey(item.ShortCut)) : QKeySequence());
        }
    };
    if (IIDEService* ide = IDEService()) designShortcuts_ = ide->GetKeyboardShortcutManager();
    if (designShortcuts_) designShortcuts_->RegisterMenu(designMenu_, "Design");
}

void TfrmEditorLayout::ExtendContextMenu(TMenuItem& items) {
    items.AddSeparator();
    // No key of its own here: F12 stays the page's command.
    items.Add("Switch Code/Design").OnClick = [this](TMenuItem&) {
        if (QAction* code = DesignAction("ActionSwitchCodeDesign")) code->trigger();
    };
}

void TfrmEditorLayout::WireSurface() {
    surface_->OnGetPaletteSelection = [] {
        // An empty string tells the surface that no palette entry is chosen.
        return DesignerServices().PaletteSelection ? DesignerServices().PaletteSelection() : std::string();
    };
    surface_->OnEditDefaultEvent = [this](const std::string& name) {
        // After the press that led here is done: the handler moves the focus.
        QTimer::singleShot(0, this, [this, name] {
            try {
                GotoEventHandler(name);
            } catch (const std::exception& e) {
                if (Prompt()) Prompt()->ShowMessage(e.what());
            }
        });
    };
    surface_->OnDesignChanged = [this] {
        DesignChanged();
        UpdatePropertyInspector();
    };
    surface_->OnComponentCreated = [this](TOrvelComponent* component) { ComponentCreated(component); };
    // A move reports only the change. The inspector is not refreshed here, unlike in
    // OnDesignChanged.
    surface_->OnComponentMoved = [this](TOrvelComponent*) { DesignChanged(); };
    surface_->OnComponentDeleted = [](TOrvelComponent* component) {
        // The inspector's list drops the component at once, as it holds a plain pointer to it.
        if (DesignerServices().RemoveInstance) DesignerServices().RemoveInstance(component);
    };
    surface_->OnSelectionChanged = [this](TOrvelComponent* component) {
        // Asks the surface itself instead of relying on the argument, so the actions follow the
        // actual selection.
        const bool selected = surface_->GetSelectedComponent() != nullptr;
        for (const char* name : cSelectionActions) DesignAction(name)->setEnabled(selected);
        if (DesignerServices().InspectComponent) DesignerServices().InspectComponent(component);
    };
    // Goes through the action, so a switch from the surface takes the same path as F12, exception
    // handling included.
    surface_->OnSwitchCodeDesign = [this] { DesignAction("ActionSwitchCodeDesign")->trigger(); };
    if (form_) form_->OnChange = [this](TOrvelForm&) { DesignChanged(); };
}

void TfrmEditorLayout::DesignChanged() {
    // Filling the form fires the same callbacks as an edit. Without this guard a page would count
    // as modified straight after loading.
    if (loadingDesign_) return;
    designModified_ = true;
    NotifyModified();
    // Every change of the design, not only moves: the picture never goes stale.
    QueueLivePreview();
}

// Completes a component the surface has just placed: it is listed and inspected, the units its
// class needs go into the uses clause, and the palette returns to no choice.
void TfrmEditorLayout::ComponentCreated(TOrvelComponent* component) {
    if (!component) return;
    TDesignerServices& services = DesignerServices();
    // A pasted component brings its children.
    std::function<void(TOrvelComponent&)> list = [&](TOrvelComponent& c) {
        if (services.AddInstance) services.AddInstance(c.GetName(), &c);
        for (int i = 0; i < c.ChildCount(); ++i) list(*c.Child(i));
    };
    list(*component);
    if (services.InspectComponent) services.InspectComponent(component);
    std::vector<std::string> units;
    // Collects the units into a list first. Units already in the uses clause are then skipped, so
    // adding a second component of the same class leaves the clause alone.
    component->CollectUnitNames(units);
    for (const std::string& unit : units) {
        try {
            if (!unit.empty() && !IsUnitInUses(unit)) AddUnitToUses(unit);
        } catch (const std::exception&) {
            // A unit that cannot be added leaves the component in place.
        }
    }
    if (services.ResetPalette) services.ResetPalette();
    // Follows the change to the uses clause, so that code insight sees the added units.
    if (IIDEService* ide = IDEService()) ide->UpdateCodeInsight();
    DesignChanged();
}

// ---------------------------------------------------------------------------
// Loading and saving

bool TfrmEditorLayout::IsModified() { return GetModified() || designModified_; }

void TfrmEditorLayout::LoadPage() {
    TfrmEditorSource::LoadPage();
    LoadDesign();
}

void TfrmEditorLayout::SavePage() {
    // The source is saved first. If that throws, the design is not applied and designModified_
    // stays set.
    TfrmEditorSource::SavePage();
    ApplyDesign();
}

// Turns the user's answer into the reader's next step: Ignore gives naSkip, Abort gives naStop,
// and OK or any other answer gives naStopList.
void TfrmEditorLayout::AskNotFound(const std::string& text, int& action) {
    switch (Ask({text, {}, TMsgDlgType::mtWarning, mbOK | mbAbort | mbIgnore})) {
    case mrIgnore: action = TOrvelComponent::naSkip; break;
    case mrAbort: action = TOrvelComponent::naStop; break;
    default: action = TOrvelComponent::naStopList; break;
    }
}

// Makes the reader ask about unknown properties and classes. It must run before LoadFromString,
// and both loading methods call it each time.
void TfrmEditorLayout::WireReader(TOrvelComponent& root) {
    root.OnPropertyNotFound = [this](TOrvelComponent&, const std::string& element, int& action) {
        AskNotFound(Format1("Property %s not found", element), action);
    };
    root.OnClassNotFound = [this](TOrvelComponent&, const std::string& className, int& action) {
        AskNotFound(Format1("Class '%s' not found!", className), action);
    };
}

void TfrmEditorLayout::LoadDesign() {
    TOrvelProjectFile* item = ProjectFile();
    if (!item) throw zod::Exception(cNoProjectFile);
    if (!form_) form_ = std::make_unique<TOrvelForm>("TOvForm"); // says why it cannot
    // Set again on each load, because form_ may have been created only on the line above, after
    // WireSurface had run without a form.
    form_->OnChange = [this](TOrvelForm&) { DesignChanged(); };
    loadingDesign_ = true;
    try {
        if (TOrvelForm* design = item->Form()) {
            // The surface lets go of the form while its contents are replaced, so it cannot draw
            // or select components that are being removed. Both the normal path and the catch
            // block attach it again.
            surface_->SetForm(nullptr);
            WireReader(form_->Root());
            // Read from the document's text, so that what the packages lack is asked about.
            const bool itemModified = design->IsModified();
            // The modified flag is read before this call and written back after it, so that
            // reading the design leaves the item's state as it was.
            const std::string text = design->SaveToString();
            design->SetModified(itemModified);
            form_->Clear();
            form_->LoadFromString(text);
            // AutoCreate is assigned separately from the text, directly from one form to the
            // other.
            form_->AutoCreate.Assign(design->AutoCreate);
        } else {
            // A project item without a form only lends its name to the design.
            form_->SetName(item->Name());
        }
    } catch (...) {
        // Without this reset, later edits would be ignored by DesignChanged. The surface also gets
        // its form back before the exception goes on.
        loadingDesign_ = false;
        surface_->SetForm(form_.get());
        throw;
    }
    // What was read is what the item holds: nothing to save yet.
    form_->SetModified(false);
    designModified_ = false;
    loadingDesign_ = false;
    surface_->SetForm(form_.get());
    // The old component pointers are stale after a load, so the list and the inspector are rebuilt
    // from the new tree.
    UpdateInstanceList();
    UpdatePropertyInspector();
    QueueLivePreview();
}

// Replaces the design with the given text without touching the project item. Unlike LoadDesign it
// leaves designModified_ as it was, so marking the page as modified is up to the caller.
void TfrmEditorLayout::ReadDesignText(const std::string& text) {
    if (!form_) form_ = std::make_unique<TOrvelForm>("TOvForm");
    loadingDesign_ = true;
    surface_->SetForm(nullptr);
    try {
        WireReader(form_->Root());
        form_->Clear();
        form_->LoadFromString(text);
    } catch (...) {
        loadingDesign_ = false;
        surface_->SetForm(form_.get());
        throw;
    }
    loadingDesign_ = false;
    surface_->SetForm(form_.get());
    UpdateInstanceList();
    UpdatePropertyInspector();
    QueueLivePreview();
}

void TfrmEditorLayout::ApplyDesign() {
    TOrvelProjectFile* item = ProjectFile();
    if (!item) throw zod::Exception(cNoProjectFile);
    if (TOrvelForm* design = item->Form(); design && form_) {
        // Copies the whole design into the item's form. Edits live only in form_ until this point,
        // so the project sees nothing of them before a save.
        design->Assign(*form_);
        item->Project().Changed();
    }
    designModified_ = false;
}

std::string TfrmEditorLayout::GetDesignText() { return form_ ? form_->SaveToString() : std::string(); }

// ---------------------------------------------------------------------------
// Inspector

void TfrmEditorLayout::UpdateInstanceList() {
    // Rebuilds the list from nothing, in depth-first order, so a parent is added before its
    // children. It is emptied even when there is no form, which removes the entries of the page
    // shown before.
    TDesignerServices& services = DesignerServices();
    if (services.ClearInstances) services.ClearInstances();
    if (!form_ || !services.AddInstance) return;
    std::function<void(TOrvelComponent&)> walk = [&](TOrvelComponent& c) {
        services.AddInstance(c.GetName(), &c);
        for (int i = 0; i < c.ChildCount(); ++i) walk(*c.Child(i));
    };
    walk(form_->Root());
}

void TfrmEditorLayout::UpdatePropertyInspector() {
    TDesignerServices& services = DesignerServices();
    if (!services.InspectComponent) return;
    // With the designer hidden the inspector shows nothing, so properties cannot be edited out of
    // sight.
    if (!IsDesignVisible() || !form_) {
        services.InspectComponent(nullptr);
        return;
    }
    TOrvelComponent* selected = surface_->GetSelectedComponent();
    // With nothing selected the form itself is inspected.
    services.InspectComponent(selected ? selected : &form_->Root());
}

// The list and the inspector are shared by all pages, so a page that comes to the front must fill
// them with its own components.
void TfrmEditorLayout::PageActivated() {
    UpdateInstanceList();
    UpdatePropertyInspector();
}

void TfrmEditorLayout::SelectComponent(TOrvelComponent* component) { surface_->SelectComponent(component); }

// ---------------------------------------------------------------------------
// Views

// The width the two panels share beside the splitter's handle.
int TfrmEditorLayout::ClientWidth() const { return split_->width() - split_->handleWidth(); }

// Sets the focus on a later turn of the event loop, once the panels have been shown or hidden. The
// widget may be deleted or hidden again by then, hence the guarded pointer and the tests.
void TfrmEditorLayout::QueueFocus(QWidget* widget) {
    QPointer<QWidget> target = widget;
    QTimer::singleShot(0, this, [target] {
        if (target && target->isVisible() && target->isEnabled()) target->setFocus();
    });
}

// Unforced, a page whose source is already visible, as in split view, keeps its layout and only
// moves the focus. Forced, it leaves split view for the source alone.
void TfrmEditorLayout::ShowEditor(bool forced) {
    if (forced || !IsSourceVisible()) {
        // Saves the ratio before a panel is hidden, while the sizes still describe the split. With
        // 1000 pixels shared and 400 for the source, 0.4 is kept for the next split view.
        if (IsSplitView() && ClientWidth() > 0) SplitRatio = double(split_->sizes().value(0)) / ClientWidth();
        for (const char* name : {"ActionSplitView", "acSplitView"}) DesignAction(name)->setChecked(false);
        for (const char* name : {"acSwitchToEditor", "acSwitchToDesigner", "acSplitView"})
            DesignAction(name)->setVisible(true);
        splitView_ = false;
        pageLayout_->hide();
        pageSource_->show();
    }
    QueueFocus(Editor());
}

void TfrmEditorLayout::ShowDesigner() {
    // The same saving as in ShowEditor: it must happen before pageSource_ is hidden.
    if (IsSplitView() && ClientWidth() > 0) SplitRatio = double(split_->sizes().value(0)) / ClientWidth();
    for (const char* name : {"ActionSplitView", "acSplitView"}) DesignAction(name)->setChecked(false);
    for (const char* name : {"acSwitchToEditor", "acSwitchToDesigner", "acSplitView"})
        DesignAction(name)->setVisible(true);
    splitView_ = false;
    pageSource_->hide();
    pageLayout_->show();
    // A page without a parent does not ask for the focus. This matters because the constructor
    // already calls this method.
    if (parentWidget()) QueueFocus(surface_->Widget());
}

void TfrmEditorLayout::ShowSplitView() {
    for (const char* name : {"ActionSplitView", "acSplitView"}) DesignAction(name)->setChecked(true);
    // With both panels visible these switches are hidden. ActionSplitView on the designer's
    // toolbar stays and leads back to the design alone.
    for (const char* name : {"acSwitchToEditor", "acSwitchToDesigner", "acSplitView"})
        DesignAction(name)->setVisible(false);
    // Must be set before ApplySplitWidth, which does nothing outside split view.
    splitView_ = true;
    pageSource_->show();
    pageLayout_->show();
    ClampSplitRatio();
    ApplySplitWidth();
}

void TfrmEditorLayout::ClampSplitRatio() {
    const int width = ClientWidth();
    // A page not laid out yet has no width of its own to keep 50 pixels of.
    if (width <= 0 || !split_->isVisible()) return;
    // Keeps the source at 50 pixels or more. At a width of 800 and a ratio of 0.01 the source
    // would get 8 pixels, so the ratio becomes 50 / 800 = 0.0625.
    if (std::lround(width * SplitRatio) < cMinPanelWidth) SplitRatio = double(cMinPanelWidth) / width;
    // The same limit for the design panel: at 800 pixels a ratio of 0.99 gives 792, more than 750,
    // so it becomes 0.9375. When the width is too small for both, this later test wins: at 80
    // pixels the source ends with 30.
    if (std::lround(width * SplitRatio) > width - cMinPanelWidth) SplitRatio = 1.0 - double(cMinPanelWidth) / width;
}

// Turns the ratio into pixel widths: 1000 pixels at 0.4 give 400 and 600. Other code changes
// SplitRatio and then calls this, and each resize of the splitter calls it too.
void TfrmEditorLayout::ApplySplitWidth() {
    if (!IsSplitView()) return;
    const int width = ClientWidth();
    if (width <= 0) return;
    const int source = static_cast<int>(std::lround(width * SplitRatio));
    settingSplit_ = true;
    split_->setSizes({source, std::max(0, width - source)});
    settingSplit_ = false;
    // A panel just shown is laid out by the splitter on a later turn, which
    // shares the width its own way: the ratio is given again after it.
    if (!applyQueued_) {
        // At most one repeat is pending at a time, however many resizes arrive before it runs.
        applyQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            applyQueued_ = false;
            // The user may have left split view before this turn, so everything is checked and
            // computed again from the current width and ratio.
            if (!IsSplitView() || ClientWidth() <= 0) return;
            const int source = static_cast<int>(std::lround(ClientWidth() * SplitRatio));
            settingSplit_ = true;
            split_->setSizes({source, std::max(0, ClientWidth() - source)});
            settingSplit_ = false;
        });
    }
}

// The source is the first panel, so the handle's position equals its width. The position becomes a
// ratio, is limited, and is applied again, which moves a handle dragged too far back to the limit.
void TfrmEditorLayout::SplitterMoved(int sourceWidth) {
    const int width = ClientWidth();
    if (width <= 0) return;
    SplitRatio = double(sourceWidth) / width;
    ClampSplitRatio();
    ApplySplitWidth();
}

double TfrmEditorLayout::GetSplitRatio() const {
    // In split view the actual sizes count. Otherwise the ratio saved when split view was last
    // left is returned.
    if (IsSplitView() && ClientWidth() > 0) return double(split_->sizes().value(0)) / ClientWidth();
    return SplitRatio;
}

void TfrmEditorLayout::SetSplitRatio(double value) {
    // Limits the value to 0.1 to 0.9, so 0.95 becomes 0.9. NaN passes through std::clamp unchanged
    // because its comparisons are false, which is why the next line tests for it and falls back to
    // 0.5.
    SplitRatio = std::clamp(value, 0.1, 0.9);
    if (std::isnan(value)) SplitRatio = 0.5;
    ApplySplitWidth();
}

// Nothing more is needed here: the splitter's own resize calls ApplySplitWidth when it gets its
// new width.
void TfrmEditorLayout::resizeEvent(QResizeEvent* event) { TfrmEditorSource::resizeEvent(event); }


void TfrmEditorLayout::ShowLine(int column, int line) {
    // The source must be showing before the caret moves. Unforced, so that split view is kept.
    ShowEditor(false);
    TfrmEditorSource::ShowLine(column, line);
}

// ---------------------------------------------------------------------------
// Component To Code, View XML

std::string TfrmEditorLayout::ComponentToCode() const {
    TOrvelComponent* selected = surface_->GetSelectedComponent();
    if (!selected) return {};
    // Builds a var block that declares the selected component and everything below it, followed by
    // the creation code. A component Button1 of class TOvButton is declared as "  Button1:
    // TOvButton;".
    std::string text = "var\r\n";
    std::function<void(const TOrvelComponent&)> declare = [&](const TOrvelComponent& c) {
        // The form itself is not declared, but its children still are when the form is selected.
        if (c.GetClassName() != "TOvForm") text += "  " + c.GetName() + ": " + c.GetClassName() + ";\r\n";
        for (int i = 0; i < c.ChildCount(); ++i) declare(*c.Child(i));
    };
    declare(*selected);
    text += "\r\n";
    text += selected->GetCreationCode(true);
    return text;
}

void TfrmEditorLayout::ViewXML() {
    if (!form_) return;
    // The document is shown from memory: no file is written for it.
    std::string xml = form_->SaveToString();
    if (DesignerServices().ShowText) DesignerServices().ShowText(form_->GetName() + ".xml", xml);
}

// ---------------------------------------------------------------------------
// Event handlers

std::string TfrmEditorLayout::GotoEventHandler(const std::string& eventName) {
    // Only this first attempt may rename the form. A retry runs with false, so a mismatch that
    // remains after renaming ends in an exception instead of another question.
    return GotoEventHandlerOnce(eventName, true);
}

// Returns the name of a handler it has just written. The result is empty when an existing handler
// was opened, when the user declined, or when there is no form or program to work with. Unsuitable
// classes, events and positions end in exceptions.
std::string TfrmEditorLayout::GotoEventHandlerOnce(const std::string& eventName, bool mayRename) {
    if (!form_) return {};
    RefPtr<IzodProgram> program;
    if (!FetchProgram(program) || !program) return {};
    if (!ConfirmProgramErrors(program.get(), mbYes | mbNo)) return {};

    TOrvelComponent* selected = surface_->GetSelectedComponent();
    // With no selection the event is taken from the form itself.
    TOrvelComponent& component = selected ? *selected : form_->Root();
    const std::string className = component.GetClassName();
    auto* componentClass = As<TCompositeTypeSymbol>(DictionarySymbol(program.get(), className));
    if (!componentClass || !As<TStructuredTypeSymbol>(componentClass))
        throw zod::Exception(Format1("Symbol %s does not appear to be a class", className));

    // The form's class is expected to carry the form's name with a leading T: a form MainForm
    // needs a class TMainForm in the source.
    const std::string formClassName = "T" + form_->GetName();
    TSymbol* formSymbol = DictionarySymbol(program.get(), formClassName);
    if (!formSymbol && !mayRename)
        throw zod::Exception(Format1("Form %s could not be located in the source code", formClassName));
    if (!formSymbol) {
        TModalResult answer = Ask({Format1("Form %s could not be located in the source code", formClassName) +
                                       "\n\rAttempt to rename the form to a matching name?",
                                   {}, TMsgDlgType::mtError, mbOK | mbCancel});
        if (answer != mrOk) return {};
        // This reference is given up before RenameFormToMatch fetches a program of its own.
        // Symbols found so far must not be used after this line.
        program = nullptr;
        RenameFormToMatch();
        return GotoEventHandlerOnce(eventName, false);
    }
    auto* formClass = As<TStructuredTypeSymbol>(formSymbol);
    if (!formClass) throw zod::Exception(Format1("Symbol %s does not appear to be a class", formClassName));

    TSymbol* eventSymbol = FindMember(componentClass, eventName, cvPublished);
    auto* eventProperty = As<TPropertySymbol>(eventSymbol);
    if (!eventProperty) throw zod::Exception(Format1("Event property %s not found", eventName));
    // Aliases are resolved first, so an event declared through a renamed procedural type is
    // accepted too.
    auto* eventType = As<TFuncSymbol>(TTypeSymbol::SafeUnAliasedType(eventProperty->Typ));
    if (!eventType) throw zod::Exception(Format1("Property %s does not seem to be an event", eventName));

    // At least 1, because the caret columns below are computed from it.
    const int tabWidth = std::max(1, EditorServices().TabWidth);
    // An existing handler opens; a method of the handler's name is reused.
    std::string handler = component.HasEvent(eventName) ? component.GetEventAsString(eventName) : std::string();
    // Drops the first two characters of the event name: component Button1 and event OnClick give
    // Button1Click. A name of two characters or fewer adds nothing.
    std::string proposed = component.GetName() + (eventName.size() > 2 ? eventName.substr(2) : std::string());
    // A method of this name already in the form's class is adopted: the event is linked to it here
    // and the block below opens it, so no second one is written.
    if (handler.empty() && As<TMethodSymbol>(FindMember(formClass, proposed, cvMagic))) {
        handler = proposed;
        component.SetEventAsString(eventName, handler);
    }
    if (!handler.empty()) {
        if (TSymbol* method = FindMember(formClass, handler, cvMagic)) {
            TSymbolPosition* impl = Usage(program.get(), method, suImplementation);
            if (!impl) throw zod::Exception(Format1("Implementation for %s not found!", handler));
            // The heading's position is the fallback. When the context tree has a nested block,
            // the caret then moves to the line below that block's start, indented by one tab.
            SetCaretXY(impl->ScriptPos.Col, impl->ScriptPos.Line);
            if (TzodSourceContextMap* map = program->SourceContextMap())
                if (TzodSourceContext* c = map->FindContextAtPos(impl->ScriptPos))
                    if (c->Count() > 0 && c->SubContexts(0)->Count() > 0)
                        SetCaretXY(tabWidth + 1, c->SubContexts(0)->SubContexts(0)->StartPos.Line + 1);
            program = nullptr; // released before the page changes
            ShowEditor(false);
            FocusText();
            return {};
        }
    }

    std::string keyword;
    if (eventType->Kind == fkFunction) keyword = "function ";
    else if (eventType->Kind == fkProcedure) keyword = "procedure ";
    else throw zod::Exception("Only procedures and functions supported so far");
    handler = proposed;
    const std::string params = eventType->ParamCount() > 0 ? S(eventType->ParamsDescription()) : std::string();
    const std::string declaration = keyword + handler + params + ";";

    // The new text goes into this page's editor, so the form's class must be declared in this
    // page's unit. If it lies elsewhere, renaming the form to a class from this unit is offered.
    TSymbolPosition* formDeclaration = Usage(program.get(), formClass, suDeclaration);
    const std::string unitName = GetUnitName();
    if (!formDeclaration || !formDeclaration->ScriptPos.SourceFile ||
        !SameText(PageUnitName(S(formDeclaration->ScriptPos.SourceFile->Name)), unitName)) {
        std::string where = formDeclaration && formDeclaration->ScriptPos.SourceFile
                                ? S(formDeclaration->ScriptPos.SourceFile->Name)
                                : std::string("?");
        // This first call fills in the class name, and the next one fills the remaining %s with
        // the unit's file name.
        std::string text = Format1("Form class %s is not located in this unit, but in unit %s!", formClassName);
        text = Format1(text, where) + "\n\rAttempt to rename the form to a matching name?";
        // Without a retry the question makes no sense, so the text is cut at the first line break
        // and only the statement is thrown.
        if (!mayRename) throw zod::Exception(text.substr(0, text.find('\n')));
        if (Ask({text, {}, TMsgDlgType::mtError, mbOK | mbCancel}) != mrOk) return {};
        program = nullptr;
        RenameFormToMatch();
        return GotoEventHandlerOnce(eventName, false);
    }

    // Where the body goes, decided before the text moves.
    const std::string implementation = "\n" + keyword + formClassName + "." + handler + params + ";\nbegin\n\nend;";
    // A positioned method found in the class decides the place: before stop if there is one,
    // otherwise after last. With neither, the end of the implementation section is used.
    TFuncSymbol* stop = nullptr;
    TFuncSymbol* last = nullptr;
    const std::string formName = LowerCaseAscii(form_->GetName());
    if (formClass->Members)
        for (int32_t i = 0; i < formClass->Members->Count(); ++i) {
            auto* method = As<TMethodSymbol>(formClass->Members->GetSymbol(i));
            if (!method) continue;
            TScriptPos pos = method->GetSourcePosition();
            if (pos.Line == 0 && pos.Col == 0) continue;
            last = method;
            if (LowerCaseAscii(S(method->Name)) > formName) {
                stop = method;
                break;
            }
        }
    enum class TPlace { None, Before, After, End } place = TPlace::None;
    int placeLine = 0, placeColumn = 0;
    if (stop) {
        if (TzodSourceContext* c = ContextOf(program.get(), stop, unitName)) {
            place = TPlace::Before;
            placeLine = c->StartPos.Line;
            placeColumn = c->StartPos.Col;
        }
    } else if (last) {
        if (TzodSourceContext* c = ContextOf(program.get(), last, unitName)) {
            place = TPlace::After;
            placeLine = c->EndPos.Line + 2;
            placeColumn = c->EndPos.Col + 1;
        }
    } else {
        // Reached only when the form's class has no method with a source position.
        int32_t column = 0, line = 0;
        if (FindImplementationEnd(program.get(), ProgramUnitName(), column, line)) {
            place = TPlace::End;
            placeLine = line;
            placeColumn = std::max(1, column - 4);
        }
    }
    // Copied before editing starts. The program describes the text as it was compiled, so its line
    // numbers no longer fit once something has been inserted.
    const int declarationLine = formDeclaration->ScriptPos.Line;

    QsciScintilla* editor = Editor();
    // The unit's own line breaks.
    const QString eol = editor->text().contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The caret may stand past the end of its line: text typed there is
    // preceded by blanks up to it, as in an editor that scrolls past the end.
    int pendingBlanks = 0;
    // Asks for a position and notes how far short of the column the caret stopped. On an empty
    // line a request for column 5 leaves the caret at 1, so 4 blanks are owed to the next
    // insertion.
    auto putCaret = [&](int column, int line) {
        SetCaretXY(column, line);
        pendingBlanks = std::max(0, column - CaretX());
    };
    auto insertAtCaret = [&](const std::string& raw) {
        // std::exchange uses the owed blanks once and resets the count, so a following insertion
        // does not add them again.
        QString text = QString(std::exchange(pendingBlanks, 0), ' ') + QString::fromStdString(raw);
        // The texts here are written with plain \n and take on the unit's own line breaks at this
        // point, before the length is measured.
        text.replace("\n", eol);
        // QScintilla's insert leaves the caret in front of the new text. The step after it moves
        // by the length in UTF-8, since Scintilla positions count bytes and not characters.
        editor->insert(text);
        // The caret goes past the text, as typing would put it.
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                              editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) +
                                  static_cast<long>(text.toUtf8().size()));
    };
    auto moveLines = [&](int delta) { putCaret(tabWidth + 1, CaretY() + delta); };
    {
        TUndoGroup group(editor);
        // The declaration, on a new line after the class's own.
        putCaret(1, declarationLine + 1);
        // Opens an empty line directly below the line of the class's declaration. The next caret
        // request points at that new line.
        insertAtCaret("\n");
        // Indents by two tabs: with a tab width of 2 the declaration starts in column 5.
        putCaret(tabWidth * 2 + 1, declarationLine + 1);
        insertAtCaret(declaration);
        // Below the declaration every line moved one down.
        switch (place) {
        case TPlace::Before:
            // The handler and then a blank line before the routine: the blank
            // line above it stays the one that separated the routines.
            putCaret(placeColumn, placeLine + 1);
            // The body text begins with a line break that the other two places need. It is cut off
            // here, so the heading starts right at the caret.
            insertAtCaret(implementation.substr(1) + "\n\n");
            // The caret stands on the routine that was pushed down. Going up passes the blank line
            // and "end;" and stops at the third line, the empty one inside the body.
            moveLines(-3);
            break;
        case TPlace::After:
            putCaret(placeColumn, placeLine + 1);
            insertAtCaret("\n\n" + implementation);
            // The inserted text ends with "end;", so the body's empty line is just one line up.
            moveLines(-1);
            break;
        case TPlace::End:
            putCaret(placeColumn, placeLine + 1);
            // The first method of a class gets a comment line with the class name above it. The
            // two line breaks at the end put the caret two lines below "end;", which makes the
            // body's empty line three lines up.
            insertAtCaret("{ " + formClassName + " }\n\n" + implementation + "\n\n");
            moveLines(-3);
            break;
        case TPlace::None: break;
        }
        // The body's empty line takes the blanks, so typing starts indented.
        if (pendingBlanks > 0) insertAtCaret("");
    }
    // Linked only after the text has been written, so an exception during the insertions does not
    // leave the event pointing at a method that does not exist.
    component.SetEventAsString(eventName, handler);
    if (DesignerServices().RefreshEvents) DesignerServices().RefreshEvents();
    // Released before the view changes, as on the path that opens an existing handler.
    program = nullptr;
    NotifyModified();
    ShowEditor(false);
    FocusText();
    return handler;
}

// Gives the form the name of a form class declared in this unit, so that "T" plus the name matches
// the source again. It changes only the design and leaves the source text alone.
void TfrmEditorLayout::RenameFormToMatch() {
    if (!form_) return;
    RefPtr<IzodProgram> program;
    if (!FetchProgram(program) || !program) return;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    auto* base = As<TClassSymbol>(DictionarySymbol(program.get(), "TOvForm"));
    std::string name;
    if (base && dict) {
        const std::string unitName = GetUnitName();
        // Takes the first suitable class and stops, so with several form classes in the unit the
        // dictionary's order decides.
        for (int32_t i = 0; i < dict->Count() && name.empty(); ++i) {
            auto* cls = As<TClassSymbol>(dict->Items(i)->Symbol());
            // Only direct descendants of TOvForm count. A class derived through another form class
            // is passed over.
            if (!cls || cls->Parent != base) continue;
            TSymbolPosition* declared = dict->Items(i)->FindUsage(suDeclaration);
            if (declared && declared->ScriptPos.SourceFile &&
                SameText(PageUnitName(S(declared->ScriptPos.SourceFile->Name)), unitName))
                name = S(cls->Name).substr(1);
        }
    }
    // Used when the base class is unknown, there is no dictionary, or the unit declares no
    // matching class. The retry then throws if the unit name does not lead to a class either.
    if (name.empty()) name = GetUnitName();
    form_->SetName(name);
}

} // namespace orvel
