// The property inspector's two callbacks and the view commands that speak
// to the tool windows, without a window.
#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "Orvel.Service.Refactor.h"
#include "zodSymbols.h"

using namespace shelltest;

namespace {

// A form's page as the window sees it: a source page that can select a
// component and write event handlers.
class FakeDesignPage : public FakeTextPage, public IFormDesignPage {
public:
    void SelectComponent(TOrvelComponent* c) override { selected.push_back(c); }
    // Drops the first two characters of the event name and puts a fixed component name in front,
    // so "OnClick" gives "Button1Click". The name must have at least two characters, because
    // substr(2) throws on a shorter one.
    std::string GotoEventHandler(const std::string& eventName) override {
        handlerRequests.push_back(eventName);
        return "Button1" + eventName.substr(2);
    }
    void ShowEditor() override { ++sourceShown; }
    void FocusText() override { ++focused; }
    std::vector<TOrvelComponent*> selected;
    std::vector<std::string> handlerRequests;
    int sourceShown = 0, focused = 0;
};

// The rename of a symbol as the refactoring service receives it.
class RecordingRefactor : public IOrvelRefactor {
public:
    // Holds a reference, not a copy: the vector belongs to the test and must outlive the recorder.
    // Recorders created one after another append to the same list, so the results outlast the
    // service object.
    explicit RecordingRefactor(std::vector<std::string>& renamed) : renamed_(renamed) {}
    bool AddUnitToProgramUses(const std::string&, const std::string&) override { return false; }
    void RenameSymbol(zod::TSymbol* symbol, const std::string& newName) override {
        // An empty new name leaves just the symbol's name, so "TBox" is recorded as it is, while a
        // new name "TCrate" would give "TBox -> TCrate". Expecting bare names therefore also
        // checks that the caller passed no new name.
        renamed_.push_back(symbol->Name.toUtf8() + (newName.empty() ? "" : " -> " + newName));
    }
    void RenameUnitFile(TOrvelProjectFile*, const std::string&) override {}

private:
    std::vector<std::string>& renamed_;
};

// Remembers the filter of every file dialog.
class FilterRecordingPrompt : public TScriptedPrompt {
public:
    bool PromptForFileName(TFileDialogRequest& request) override {
        // Recorded before the scripted answer is fetched, so a cancelled dialog leaves its filter
        // here too.
        filters.push_back(request.Filter);
        return TScriptedPrompt::PromptForFileName(request);
    }
    std::vector<std::string> filters;
};

// Gives the window the recording file prompt and reaches its tool frames through the service
// table. The frames are cast on each call and dereferenced at once, so the services must already
// hold FakeToolFrame objects; the tests call start() first.
class InspectorAndViewsTest : public MainWindowTest {
protected:
    // Passes the addresses of the fixture's own members, so the fixture must outlive whatever
    // keeps this value. A virtual call from the base constructor would not reach this override,
    // and filePrompt is constructed only after the base part.
    TGlobalValuesSite site() override { return {&filePrompt, &log, [this] { ++terminated; }, {}, false}; }
    FilterRecordingPrompt filePrompt;
    FakeToolFrame& inspector() { return *dynamic_cast<FakeToolFrame*>(main->Services().PropertyInspector); }
    FakeToolFrame& unitStructure() { return *dynamic_cast<FakeToolFrame*>(main->Services().UnitStructure); }
    // Replaces the page factory for a single openText and then clears it, so pages opened later
    // are plain source pages again. The tab is selected explicitly because the callbacks act on
    // the active page. The result is null if the window did not take its page from the factory,
    // hence the ASSERT_TRUE at the callers.
    FakeDesignPage* openDesignPage() {
        view.makeSourcePage = [] { return std::make_unique<FakeDesignPage>(); };
        FakeTextPage* page = openText("Form1.pas", "unit Form1;");
        view.makeSourcePage = nullptr;
        main->SelectTab(main->GetPageInfoList()->FindByFrame(page)->TabIndex);
        return dynamic_cast<FakeDesignPage*>(page);
    }
};

// The window only hands the component on; these stand for two of them.
alignas(8) char componentA, componentB;
// Only a char lives at this address, so the pointer may be compared and stored but not
// dereferenced. It has to be non-null and differ from the other one, nothing more.
TOrvelComponent* const cA = reinterpret_cast<TOrvelComponent*>(&componentA);
TOrvelComponent* const cB = reinterpret_cast<TOrvelComponent*>(&componentB);

} // namespace

TEST_F(InspectorAndViewsTest, PickingAnInstanceShowsItAndSelectsItOnTheActiveDesignPageOnly) {
    start();
    ASSERT_TRUE(inspector().onInstanceChange);
    // No entry selected: nothing happens.
    inspector().onInstanceChange();
    EXPECT_TRUE(inspector().inspected.empty());
    // On the welcome page the inspector shows it, no page selects it.
    inspector().selectedInstance = cA;
    inspector().onInstanceChange();
    EXPECT_EQ(inspector().inspected, std::vector<TOrvelComponent*>{cA});
    // On a form's page the design surface selects it too.
    FakeDesignPage* design = openDesignPage();
    ASSERT_TRUE(design);
    inspector().selectedInstance = cB;
    inspector().onInstanceChange();
    // The list keeps growing through the test: cA was added on the welcome page, cB by this call.
    EXPECT_EQ(inspector().inspected, (std::vector<TOrvelComponent*>{cA, cB}));
    EXPECT_EQ(design->selected, std::vector<TOrvelComponent*>{cB});
    // A plain source page selects nothing.
    FakeTextPage* plain = openText("Plain.pas", "unit Plain;");
    main->SelectTab(main->GetPageInfoList()->FindByFrame(plain)->TabIndex);
    // The inspector still has cB selected, so the callback does have a component to offer. The
    // design page is open in the background, and its count staying at 1 shows that only the active
    // page is asked.
    inspector().onInstanceChange();
    EXPECT_EQ(design->selected.size(), 1u);
}

TEST_F(InspectorAndViewsTest, DoubleClickingAnEventWritesItsHandlerOnADesignPageAndRefreshesTheEvents) {
    start();
    ASSERT_TRUE(inspector().onEventDoubleClick);
    // The callback receives this item and writes the handler's name into its Value, which is why
    // the same item is used for both calls.
    TInspectorEventItem item{"OnClick", ""};
    // Without a form's page nothing is written.
    inspector().onEventDoubleClick(item);
    EXPECT_EQ(item.Value, "");
    EXPECT_EQ(inspector().eventRefreshes, 0);
    FakeDesignPage* design = openDesignPage();
    ASSERT_TRUE(design);
    // The page is asked for "OnClick" and answers "Button1Click"; finding that text in Value shows
    // that the page's answer is stored, not a name built by the window.
    inspector().onEventDoubleClick(item);
    EXPECT_EQ(design->handlerRequests, std::vector<std::string>{"OnClick"});
    EXPECT_EQ(item.Value, "Button1Click");
    EXPECT_EQ(inspector().eventRefreshes, 1);
}

TEST_F(InspectorAndViewsTest, SymbolInfoShowsAndHidesTheUnitStructuresInformationWithItsTick) {
    start();
    TCustomAction& info = main->Action("ActionSymbolInfo");
    // The expected sequence below depends on this starting state, so the test stops here if the
    // tick is missing.
    ASSERT_TRUE(info.Checked()) << "ticked at start";
    ASSERT_TRUE(info.Execute());
    EXPECT_FALSE(info.Checked());
    ASSERT_TRUE(info.Execute());
    EXPECT_TRUE(info.Checked());
    // Exactly two entries, one for each Execute, in step with the tick. A call made during start()
    // would show up as a third.
    EXPECT_EQ(unitStructure().information, (std::vector<bool>{false, true}));
    EXPECT_FALSE(info.Hint().ends_with(cUnavailableHint));
}

TEST_F(InspectorAndViewsTest, TheTemplateCommandsOfferTheTargetsKindAndChangeReplacesTheTemplate) {
    struct Case {
        TProjectTarget target;
        std::string filter, ext;
        TOrvelProjectFileType type;
    } cases[] = {
        {ptBrowser, "Template files (*.htm,*.html)|*.htm;*.html|All files (*.*)|*.*", ".html", pftHtml},
        {ptNodeJS, "Template files (*.js)|*.js|All files (*.*)|*.*", ".js", pftJS},
        {ptEspruino, "Template files (*.js)|*.js|All files (*.*)|*.*", ".js", pftJS},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext + std::to_string(n));
        // The counter gives each round a project of its own, Tpl0 to Tpl2, so a template added in
        // one round cannot be found in the next.
        main->OpenProject(projectFile("Tpl" + std::to_string(n++)));
        ASSERT_TRUE(main->Project());
        // The target is changed on a project that is already open, so the commands have to read it
        // when they run.
        main->Project()->Target = c.target;
        std::string first = tmp / ("files/first" + c.ext), second = tmp / ("files/second" + c.ext);
        writeFile(first, "first");
        writeFile(second, "second");
        filePrompt.filters.clear();

        // Cancelled: nothing added.
        ASSERT_TRUE(main->Action("ActionProjectAddTemplate").Execute());
        EXPECT_FALSE(main->Project()->Files.FindTemplate(c.type));
        filePrompt.FileNames = {first};
        ASSERT_TRUE(main->Action("ActionProjectAddTemplate").Execute());
        TOrvelProjectFile* added = main->Project()->Files.FindTemplate(c.type);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Name(), "first" + c.ext);
        EXPECT_TRUE(added->IsTemplate());

        filePrompt.FileNames = {second};
        ASSERT_TRUE(main->Action("ActionProjectChangeTemplate").Execute());
        TOrvelProjectFile* changed = main->Project()->Files.FindTemplate(c.type);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->Name(), "second" + c.ext);
        // Looked up by name instead of through the pointer in added, which must not be used once
        // its file has been removed from the project.
        EXPECT_FALSE(main->Project()->FindByName("first" + c.ext)) << "the old template is removed";
        // Three dialogs were opened: the cancelled add, the successful add and the change. Each
        // has to offer the same filter.
        EXPECT_EQ(filePrompt.filters, std::vector<std::string>(3, c.filter));
    }
}

// The unit structure view's jumps, fired as the view sends them: the active
// page's caret goes to the record's declaration (2) or implementation (3).
TEST_F(InspectorAndViewsTest, TheUnitStructuresJumpsPutTheCaretOnTheNodesPosition) {
    using K = TUnitNodeData;
    // A position of -1 is one that is not known. A function asked for its implementation goes to
    // 20,10 and not to its declaration at 7,14; with -1 there it stays put, whereas a field falls
    // back to its declaration at 11,5. Groups and the unit have positions filled in, so it is
    // their kind that prevents the jump.
    struct Case {
        const char* what;
        int request;
        uint8_t kind;
        int declLine, declColumn, implLine, implColumn;
        int line, column; // where the caret ends; 0: it stays
    } cases[] = {
        {"class declaration", usaFindDeclaration, K::nkClass, 6, 3, -1, -1, 6, 3},
        {"record declaration", usaFindDeclaration, K::nkRecord, 9, 3, -1, -1, 9, 3},
        {"function declaration", usaFindDeclaration, K::nkFunction, 7, 14, 20, 10, 7, 14},
        {"function implementation", usaFindImplementation, K::nkFunction, 7, 14, 20, 10, 20, 10},
        {"procedure implementation", usaFindImplementation, K::nkProcedure, 8, 5, 30, 11, 30, 11},
        {"a field's implementation is its declaration", usaFindImplementation, K::nkField, 11, 5, -1, -1, 11, 5},
        {"no implementation known", usaFindImplementation, K::nkFunction, 7, 14, -1, -1, 0, 0},
        {"no declaration known", usaFindDeclaration, K::nkClass, -1, -1, -1, -1, 0, 0},
        {"a group has no position", usaFindDeclaration, K::nkGroup, 4, 1, 4, 1, 0, 0},
        {"nor has a group's implementation", usaFindImplementation, K::nkGroup, 4, 1, 4, 1, 0, 0},
        {"the unit has no declaration", usaFindDeclaration, K::nkUnit, 1, 1, 1, 1, 0, 0},
    };
    start();
    ASSERT_TRUE(unitStructure().onAction);
    FakeTextPage* page = openText("Shapes.pas", "unit Shapes;");
    main->SelectTab(main->GetPageInfoList()->FindByFrame(page)->TabIndex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page->SetCaretXY(2, 2);
        K node;
        node.Kind = c.kind;
        node.Name = "Area";
        node.DeclarationLine = c.declLine;
        node.DeclarationColumn = c.declColumn;
        node.ImplementationLine = c.implLine;
        node.ImplementationColumn = c.implColumn;
        // The node travels as an untyped pointer to a local variable, so it is valid only during
        // this call and the receiver must not keep it.
        unitStructure().onAction(c.request, {{"Node", static_cast<const void*>(&node)}});
        EXPECT_EQ(page->CaretY(), c.line ? c.line : 2);
        EXPECT_EQ(page->CaretX(), c.column ? c.column : 2);
    }
    // A record the view has already freed, and a request without one.
    K stale;
    stale.Kind = K::nkClass;
    stale.DeclarationLine = stale.DeclarationColumn = 5;
    // Kind and position would allow a jump to 5,5, so the cleared Magic is the one thing that can
    // stop it. The memory itself is still valid here; only the mark of a freed record is imitated.
    stale.Magic = 0;
    page->SetCaretXY(2, 2);
    unitStructure().onAction(usaFindDeclaration, {{"Node", static_cast<const void*>(&stale)}});
    unitStructure().onAction(usaFindImplementation, {});
    EXPECT_EQ(page->CaretY(), 2);

    // A form's page shows its source before the caret moves, then takes the keyboard.
    FakeDesignPage* design = openDesignPage();
    ASSERT_TRUE(design);
    K method;
    method.Kind = K::nkProcedure;
    method.DeclarationLine = 8;
    method.ImplementationLine = 25;
    method.ImplementationColumn = 11;
    unitStructure().onAction(usaFindImplementation, {{"Node", static_cast<const void*>(&method)}});
    EXPECT_EQ(design->sourceShown, 1);
    EXPECT_EQ(design->CaretY(), 25);
    EXPECT_EQ(design->CaretX(), 11);
    EXPECT_EQ(design->focused, 1);
    // Without a source page nothing moves.
    main->SelectTab(0);
    ASSERT_EQ(main->Tabs()[0], "Welcome");
    // The design page is still open behind the welcome page; its count staying at 1 shows that the
    // request does not fall back to a page in the background.
    unitStructure().onAction(usaFindImplementation, {{"Node", static_cast<const void*>(&method)}});
    EXPECT_EQ(design->sourceShown, 1);
}

// Update runs under the wait cursor; Expand all expands the view as well.
TEST_F(InspectorAndViewsTest, TheUnitStructuresUpdateWaitsUnderTheWaitCursorAndExpandAllExpands) {
    start();
    main->OpenProject(projectFile());
    unitStructure().onAction(usaUpdate, {});
    // The cursor is switched on once and off again, in that order; a missing false would leave the
    // window waiting.
    EXPECT_EQ(view.waitCursor, (std::vector<bool>{true, false}));
    unitStructure().onAction(usaExpandAll, {});
    EXPECT_EQ(unitStructure().expansions, 1);
    EXPECT_TRUE(globals->Preferences().Editor.FullRecurseMiniMap);
    // Goes back to classes by clearing the preference that Expand all had set. The view's
    // expansion count stays at 1, since this command does not expand it.
    unitStructure().onAction(usaExpandClasses, {});
    EXPECT_EQ(unitStructure().expansions, 1);
    EXPECT_FALSE(globals->Preferences().Editor.FullRecurseMiniMap);
    // Still the two entries from Update: neither of the expand commands touches the wait cursor.
    EXPECT_EQ(view.waitCursor.size(), 2u);
}

// Rename: the symbol of that name inside that unit of the compiled program
// goes to the refactoring service, which asks for the new name.
TEST_F(InspectorAndViewsTest, TheUnitStructuresRenameHandsTheSymbolToTheRefactoring) {
    std::vector<std::string> renamed;
    SetRefactorFactory([&](TOrvelProject*, TPageInfoList*) { return std::make_unique<RecordingRefactor>(renamed); });
    // The destructor also runs when an ASSERT leaves the test early, so the factory does not leak
    // into other tests. Being declared after the renamed list, it is destroyed first and removes
    // the factory before the list it refers to is gone.
    struct Reset {
        ~Reset() { SetRefactorFactory(nullptr); }
    } reset;
    std::string file = tmp / "projects/Shapes/Shapes.kproj";
    // Two scopes to search: the main program with the variable Total, and the unit Boxes with the
    // class TBox, which holds the field Width.
    writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                    "<Name>Shapes</Name><Files>"
                    "<File type=\"main\"><Name>Shapes</Name><Source><![CDATA[uses Boxes;\nvar Total: Integer;\n"
                    "Total := 1;\n]]></Source></File>"
                    "<File type=\"unit\"><Name>Boxes</Name><Source><![CDATA[unit Boxes;\ninterface\ntype\n"
                    "  TBox = class\n    Width: Integer;\n  end;\nimplementation\nend.\n]]></Source></File>"
                    "</Files></Project></ORVEL>");
    start();
    auto rename = [&](const std::string& root, const std::string& name) {
        unitStructure().onAction(usaRename, {{"RootName", root}, {"NodeName", name}});
    };
    // Its result is checked further down, where the list has to hold exactly the two later
    // renames.
    rename("Boxes", "TBox"); // no project: nothing
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    zod::RefPtr<zod::IzodProgram> program;
    // The symbols come from a compiled program. Stopping on a compile error keeps a faulty source
    // from looking like a failed rename.
    ASSERT_TRUE(main->GetCompiledProgram(program, true));
    ASSERT_EQ(program->Msgs().ErrorCount(), 0);
    rename("Boxes", "TBox");
    // Width is a member of TBox, not a declaration of the unit itself, so the search has to go
    // into the class.
    rename("Boxes", "Width");
    EXPECT_EQ(renamed, (std::vector<std::string>{"TBox", "Width"}));
    // The main program's own symbols by the project's name.
    rename("Shapes", "Total");
    EXPECT_EQ(renamed.back(), "Total");
    // Names match exactly, inside that unit only; nothing else is renamed.
    renamed.clear();
    // Each pair spoils one thing: the letter case, the unit (Shapes uses Boxes but does not
    // declare TBox), a name that does not exist, an empty name and an empty unit.
    for (auto [root, name] : {std::pair{"Boxes", "tbox"}, {"Shapes", "TBox"}, {"Boxes", "Missing"}, {"Boxes", ""},
                              {"", "TBox"}})
        rename(root, name);
    unitStructure().onAction(usaRename, {});
    EXPECT_TRUE(renamed.empty()) << ::testing::PrintToString(renamed);
}

// After a compile the view shows the active source page's unit, titled
// "Pascal source"; without a source page it is emptied.
TEST_F(InspectorAndViewsTest, TheUnitStructureShowsTheActiveUnitOfTheCompiledProgram) {
    std::string file = tmp / "projects/Shapes/Shapes.kproj";
    writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                    "<Name>Shapes</Name><Files>"
                    "<File type=\"main\"><Name>Shapes</Name><Source><![CDATA[uses Boxes;\n]]></Source></File>"
                    "<File type=\"unit\"><Name>Boxes</Name><Source><![CDATA[unit Boxes;\ninterface\ntype\n"
                    "  TBox = class\n    Width: Integer;\n  end;\nimplementation\nend.\n]]></Source></File>"
                    "</Files></Project></ORVEL>");
    start();
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    main->SelectTab(main->OpenProjectFilePage(main->Project()->FindByName("Boxes")));
    // Opening the project and its page may already have sent structures to the view; clearing them
    // leaves only what the Update below sends.
    unitStructure().structures.clear();
    unitStructure().onAction(usaUpdate, {});
    ASSERT_EQ(unitStructure().structures.size(), 1u);
    EXPECT_TRUE(unitStructure().structures[0].Program);
    EXPECT_EQ(unitStructure().structures[0].UnitName, "Boxes");
    EXPECT_EQ(unitStructure().structures[0].Caption, "Pascal source");
    // Taken as a baseline, since the view may have been emptied earlier; only the one further
    // clear counts.
    int clears = unitStructure().clears;
    main->SelectTab(0);
    unitStructure().onAction(usaUpdate, {});
    EXPECT_EQ(unitStructure().structures.size(), 1u);
    EXPECT_EQ(unitStructure().clears, clears + 1);
}
