// The unit structure window offscreen over a compiled unit: its tree, the
// declaration line, the double-click, the tool bar and the pop-up's Rename...
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>

#include "Orvel.Frame.UnitStructure.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.Pages.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.IDE.Shared.h"
#include "OrvelTestSupport.h"
#include "zodComp.h"

using namespace orvel;

namespace {

const char* const cShapes = R"(unit Shapes;
interface
type
  TShape = class
  private
    FName: String;
  protected
    procedure Changed;
  public
    function Area(Scale: Float): Float;
  published
    Color: Integer;
  end;
  TPoint = record
    X, Y: Integer;
  end;
  IDrawable = interface
    procedure Draw;
  end;
  TAll = class
  public
    procedure zeta;
    procedure Alpha;
    function Beta: Integer;
  end;

implementation

procedure TShape.Changed;
begin
end;

function TShape.Area(Scale: Float): Float;
begin
  Result := Scale;
end;

procedure TAll.zeta;
begin
end;

procedure TAll.Alpha;
begin
end;

function TAll.Beta: Integer;
begin
  Result := 1;
end;

end.
)";

int LineOf(const std::string& text) {
    std::string source = cShapes;
    size_t at = source.find(text);
    return static_cast<int>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// A program using the unit, compiled with a symbol dictionary as the
// background compiler hands it over.
struct TCompiledShapes {
    // Declared before prog, so it is destroyed after it and the program never outlives its host.
    zod::TDadadaVizAvador host;
    zod::RefPtr<zod::IzodProgram> prog;
    TCompiledShapes() {
        // Set before Compile, since the options decide what the compiler records while it works.
        host.Config().CompilerOptions |= zod::CompilerOptions(zod::coSymbolDictionary, zod::coContextMap);
        // Supplies the unit as text: the source is filled in and the returned pointer stays null,
        // so the unit is compiled from cShapes. For another name the source is left as it was.
        host.Config().OnNeedUnit = [](const zod::UnicodeString& name, zod::UnicodeString& source) {
            if (zod::FastSameText(name, zod::UnicodeString::fromUtf8("Shapes"))) source = zod::UnicodeString::fromUtf8(cShapes);
            return zod::RefPtr<zod::IzodUnit>();
        };
        // Errors do not stop the constructor; SetUp checks that the error count is 0 before a test
        // uses the program.
        prog = host.Compile(zod::UnicodeString::fromUtf8("uses Shapes;\nvar s := TShape.Create;\n"));
    }
};

// Captions of the item's subtree, one level a line of indentation.
std::string Outline(QTreeWidgetItem* item, int depth = 0) {
    // A trailing " +" marks an expanded item. The children of a collapsed item are listed as well,
    // so the outline shows the whole tree and not just the rows in view.
    std::string s = std::string(depth * 2, ' ') + item->text(0).toStdString() + (item->isExpanded() ? " +" : "") + "\n";
    for (int i = 0; i < item->childCount(); ++i) s += Outline(item->child(i), depth + 1);
    return s;
}

// Searches all levels for the full caption, so a field needs its type ("FName: String") while a
// method is found by its bare name ("Area"). With repeated captions such as "public" the first
// match is returned. Items found before a rebuild of the tree must be looked up again.
QTreeWidgetItem* Find(QTreeWidget* tree, const QString& caption) {
    QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// One call of the frame's action handler, kept so that a test can check the order and the contents
// of what was sent.
struct TSent {
    int kind;
    TActionData data;
};

class UnitStructureTest : public orveltest::AppFoldersTest {
protected:
    // The base class sets up its folders first. The frame is given a size and shown because
    // doubleClick needs items with a real position in the viewport.
    void SetUp() override {
        AppFoldersTest::SetUp();
        ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0);
        frame.resize(300, 600);
        frame.show();
        frame.SetOnAction([this](int kind, const TActionData& data) { sent.push_back({kind, data}); });
    }
    // The node travels as an untyped pointer, so it is cast back here. Tests compare the address
    // with the tree item's own Data, which proves that the very node was sent and not an equal
    // one. Null means that the entry holds another type; a missing entry or index throws.
    const TUnitNodeData* sentNode(size_t i) const {
        auto* p = std::get_if<const void*>(&sent.at(i).data.at("Node"));
        return p ? static_cast<const TUnitNodeData*>(*p) : nullptr;
    }
    // Scrolls first, as the click needs a point inside the viewport. The single click before the
    // double-click selects the item, as it would under a user's hand.
    void doubleClick(QTreeWidgetItem* item) {
        QTreeWidget* tree = frame.Tree();
        tree->scrollToItem(item);
        QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }

    // Declared before the frame, so the compiled program is still alive when the frame filled from
    // it is destroyed.
    TCompiledShapes compiled;
    TFrameUnitStructure frame;
    std::vector<TSent> sent;
};

TEST_F(UnitStructureTest, TheTreeShowsTheUnitsTypesWithTheirNonEmptyGroupsSorted) {
    EXPECT_FALSE(frame.GetEnabled()) << "empty and disabled until the first compile";
    EXPECT_EQ(frame.GetRootNodeData(), nullptr);
    // The second argument picks the unit and becomes the root's Name; the third is only the root's
    // caption. The two differ here, so a mix-up would show.
    frame.UpdateStructure(compiled.prog.get(), "Shapes", "Pascal source");
    ASSERT_TRUE(frame.GetEnabled());
    ASSERT_EQ(frame.Tree()->topLevelItemCount(), 1);
    // The published field joins the public group; empty groups are left out;
    // the root and each type are open one level, public groups fully.
    EXPECT_EQ(Outline(frame.Tree()->topLevelItem(0)), "Pascal source +\n"
                                                      "  IDrawable +\n"
                                                      "    public +\n"
                                                      "      Draw\n"
                                                      "  TAll +\n"
                                                      "    public +\n"
                                                      "      Alpha\n"
                                                      "      Beta\n"
                                                      "      zeta\n"
                                                      "  TPoint +\n"
                                                      "    public +\n"
                                                      "      X: Integer\n"
                                                      "      Y: Integer\n"
                                                      "  TShape +\n"
                                                      "    private\n"
                                                      "      FName: String\n"
                                                      "    protected\n"
                                                      "      Changed\n"
                                                      "    public +\n"
                                                      "      Area\n"
                                                      "      Color: Integer\n");
    const TUnitNodeData* root = frame.GetRootNodeData();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Kind, TUnitNodeData::nkUnit);
    EXPECT_EQ(root->Name, "Shapes");
    EXPECT_EQ(frame.GetSelectedNodeData(), root) << "the root is selected";

    // Visibility runs 0 private, 1 protected, 2 public, 3 published, and the types themselves
    // carry 0. Color sits in the public group of the tree but keeps 3 in its data, so the grouping
    // does not lose the real visibility. TypeText is the field's type or the function's result and
    // is empty for the others.
    struct Case {
        const char* caption;
        uint8_t kind;
        uint8_t visibility;
        const char* typeText;
    } cases[] = {
        {"TShape", TUnitNodeData::nkClass, 0, ""},
        {"TPoint", TUnitNodeData::nkRecord, 0, ""},
        {"IDrawable", TUnitNodeData::nkInterface, 0, ""},
        {"FName: String", TUnitNodeData::nkField, 0, "String"},
        {"Changed", TUnitNodeData::nkProcedure, 1, ""},
        {"Area", TUnitNodeData::nkFunction, 2, "Float"},
        {"Color: Integer", TUnitNodeData::nkField, 3, "Integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QTreeWidgetItem* item = Find(frame.Tree(), c.caption);
        ASSERT_TRUE(item);
        // The tree's items are created as TUnitNodeItem, which is what makes this cast valid.
        const auto& d = static_cast<TUnitNodeItem*>(item)->Data;
        EXPECT_EQ(d.Kind, c.kind);
        EXPECT_EQ(d.Visibility, c.visibility);
        EXPECT_EQ(d.TypeText, c.typeText);
        EXPECT_GT(d.DeclarationLine, 3);
        EXPECT_GT(d.DeclarationColumn, 0);
    }
    const auto& area = static_cast<TUnitNodeItem*>(Find(frame.Tree(), "Area"))->Data;
    EXPECT_EQ(area.DeclarationLine, 10);
    EXPECT_EQ(area.ImplementationLine, LineOf("function TShape.Area"));

    int32_t line = 0, column = 0;
    EXPECT_TRUE(frame.FindTypePosition("tshape", line, column));
    EXPECT_EQ(line, 4);
    EXPECT_FALSE(frame.FindTypePosition("TNothing", line, column));

    // A unit the program does not hold: the root alone.
    frame.UpdateStructure(compiled.prog.get(), "Missing", "Pascal source");
    EXPECT_EQ(Outline(frame.Tree()->topLevelItem(0)), "Pascal source +\n");
    // Without a program the root still stands, only childless; it takes Clear to remove the root
    // as well.
    frame.UpdateStructure(nullptr, "Shapes", "Pascal source");
    EXPECT_EQ(frame.Tree()->topLevelItem(0)->childCount(), 0);
    frame.Clear();
    EXPECT_EQ(frame.GetRootNodeData(), nullptr);
}

TEST_F(UnitStructureTest, WithTheExpandAllPreferenceTheWholeTreeOpens) {
    TScriptedPrompt prompt;
    TRecordingLog log;
    // The frame is not handed these globals. It reaches the preferences through the global
    // instance that this object sets up, so the object must exist before UpdateStructure.
    TGlobalValues globals(TGlobalValuesSite{&prompt, &log, {}, {}});
    globals.Preferences().Editor.FullRecurseMiniMap = true;
    frame.UpdateStructure(compiled.prog.get(), "Shapes", "Pascal source");
    EXPECT_TRUE(Find(frame.Tree(), "private")->isExpanded());
    EXPECT_TRUE(Find(frame.Tree(), "protected")->isExpanded());
    // Changing the preference alone does not touch the tree; it takes effect at the next
    // UpdateStructure, hence the second call.
    globals.Preferences().Editor.FullRecurseMiniMap = false;
    frame.UpdateStructure(compiled.prog.get(), "Shapes", "Pascal source");
    EXPECT_FALSE(Find(frame.Tree(), "private")->isExpanded());
    // The explicit command opens the private group even with the preference off.
    frame.ExpandAll();
    EXPECT_TRUE(Find(frame.Tree(), "private")->isExpanded());
}

TEST_F(UnitStructureTest, SelectingAMethodShowsItsDeclarationAndADoubleClickAsksForItsImplementation) {
    frame.UpdateStructure(compiled.prog.get(), "Shapes", "Pascal source");
    QTreeWidgetItem* area = Find(frame.Tree(), "Area");
    ASSERT_TRUE(area);
    doubleClick(area);
    // The text is built from the visibility, the kind, the name, the parameters and the result
    // type. A function ends with its result type and a procedure with a semicolon, as the cases
    // below show, and empty brackets stand for no parameters.
    EXPECT_EQ(frame.GetSymbolInfoText(), "public function Area(Scale: Float):Float");
    EXPECT_EQ(area->toolTip(0).toStdString(), frame.GetSymbolInfoText()) << "the hint says the same";
    // Exactly one action: the selecting click before the double-click sends nothing of its own.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, usaFindImplementation);
    EXPECT_EQ(sentNode(0), &static_cast<TUnitNodeItem*>(area)->Data);

    // Fields and types leave the panel empty, so text from the method selected before must be
    // cleared and not left standing.
    struct Case {
        const char* caption;
        const char* info;
    } cases[] = {
        {"Changed", "protected procedure Changed();"},
        {"Beta", "public function Beta():Integer"},
        {"FName: String", ""},
        {"TShape", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Changing the current item is enough to update the panel; no mouse event is needed.
        frame.Tree()->setCurrentItem(Find(frame.Tree(), c.caption));
        EXPECT_EQ(frame.GetSymbolInfoText(), c.info);
    }
    frame.ShowInformation(false);
    EXPECT_FALSE(frame.GetSymbolInfoVisible());
    frame.ShowInformation(true);
    EXPECT_TRUE(frame.GetSymbolInfoVisible());
}

TEST_F(UnitStructureTest, TheToolBarSendsItsCommandsAndRenameOnlyForTypesAndMembers) {
    frame.UpdateStructure(compiled.prog.get(), "Shapes", "Pascal source");
    QTreeWidgetItem* shape = Find(frame.Tree(), "TShape");
    // The jumps and Rename work on the current item, so it is set before they are triggered.
    frame.Tree()->setCurrentItem(shape);
    frame.ActionExpandAll()->trigger();
    frame.ActionExpandClasses()->trigger();
    frame.ActionUpdate()->trigger();
    frame.ActionFindDeclaration()->trigger();
    frame.ActionFindImplementation()->trigger();
    ASSERT_EQ(sent.size(), 5u);
    std::vector<int> kinds;
    for (const TSent& s : sent) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<int>{usaExpandAll, usaExpandClasses, usaUpdate, usaFindDeclaration,
                                       usaFindImplementation}));
    // Index 3 is the Find declaration call, fourth in the order triggered above; it carries the
    // selected node.
    EXPECT_EQ(sentNode(3), &static_cast<TUnitNodeItem*>(shape)->Data);
    // The two expand commands exclude each other: Expand classes was triggered last, so it holds
    // the tick and Expand all has lost it.
    EXPECT_TRUE(frame.ActionExpandClasses()->isChecked());
    EXPECT_FALSE(frame.ActionExpandAll()->isChecked());

    // The name sent is the bare identifier, so the caption "FName: String" gives "FName". A
    // visibility group and the root have nothing to rename and send no action.
    struct Case {
        const char* caption;
        const char* renamed; // empty: nothing is sent
    } cases[] = {
        {"TShape", "TShape"}, {"Area", "Area"}, {"FName: String", "FName"}, {"public", ""}, {"Pascal source", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Cleared for each case, so the size check counts only what this Rename sent.
        sent.clear();
        frame.Tree()->setCurrentItem(Find(frame.Tree(), c.caption));
        frame.ActionRename()->trigger();
        if (!*c.renamed) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, usaRename);
        // The unit's name and not the root's caption "Pascal source".
        EXPECT_EQ(std::get<std::string>(sent[0].data.at("RootName")), "Shapes");
        EXPECT_EQ(std::get<std::string>(sent[0].data.at("NodeName")), c.renamed);
    }
    // The pop-up holds Update, Rename..., Find declaration and Find implementation.
    QStringList entries;
    for (QAction* a : frame.PopupMenu()->actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Update", "Rename...", "Find declaration", "Find implementation"}));

    // A key the shortcut editor gives a command reaches its button.
    TCustomAction* update = frame.Commands().Find("ActionUnitMapUpdate");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Category(), "Unit Map");
    // The key is set on the command, not on the button; that the button then has it shows that the
    // two are linked.
    update->SetShortCut(ShortCutOf('U', scCtrl));
    EXPECT_EQ(frame.ActionUpdate()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));

    // A disabled tree sends nothing from the jumps.
    frame.SetEnabled(false);
    EXPECT_FALSE(frame.ActionFindDeclaration()->isEnabled());
    EXPECT_FALSE(frame.ActionUpdate()->isEnabled());
    // Rename stays enabled while the tree is off, unlike the jumps and Update.
    EXPECT_TRUE(frame.ActionRename()->isEnabled());
}

// Through the window: a project's unit open on the active page shows in
// the view after its background compile; double-clicking the function puts
// the page's caret on its implementation and the panel shows its declaration.
TEST_F(UnitStructureTest, TheWindowShowsTheActiveUnitAndJumpsToTheImplementation) {
    TScriptedPrompt prompt;
    TRecordingLog log;
    // Declared outside the inner block, so the window is destroyed before the globals, and these
    // before the log and the prompt they point to.
    TGlobalValues globals({&prompt, &log, {}, {}});
    std::string file = tmp / "projects/Demo/Demo.kproj";
    // The sources stand in CDATA sections, so Pascal text needs no escaping as long as it does not
    // contain the closing mark "]]>". The main file uses Shapes, so compiling the project brings
    // the unit in.
    orveltest::writeFile(file, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" "
                                           "subversion=\"0\"><Name>Demo</Name><Files><File type=\"main\"><Name>Demo"
                                           "</Name><Source><![CDATA[uses Shapes;\n]]></Source></File><File type=\"unit\">"
                                           "<Name>Shapes</Name><Source><![CDATA[") +
                                   cShapes + "]]></Source></File></Files></Project></ORVEL>");
    {
        TMainWindowWidget window(globals, {});
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        auto* view = window.findChild<TFrameUnitStructure*>();
        ASSERT_TRUE(view);
        // Its commands can be given keys in the shortcut editor.
        zod::RefPtr<IKeyboardShortcutCategory> commands = main.GetKeyboardShortcutManager()->GetConfig()->FindCategory("Unit Map");
        ASSERT_TRUE(commands);
        EXPECT_EQ(commands->GetCount(), 6);
        EXPECT_TRUE(commands->FindItem("Find implementation"));
        main.OpenProject(file);
        ASSERT_TRUE(main.Project());
        TOrvelProjectFile* unit = main.Project()->FindByType(pftUnit);
        ASSERT_TRUE(unit);
        // The view follows the active page, so the unit's page must be opened and selected before
        // its structure can appear.
        main.SelectTab(main.OpenProjectFilePage(unit));
        auto* page = dynamic_cast<TPlainTextPage*>(main.ActivePage()->Frame);
        ASSERT_TRUE(page);
        // The background compile that opening the project asked for fills it.
        QElapsedTimer clock;
        // The clock is started once and both waiting loops read it, so they share one limit of 30
        // seconds. A loop that runs out just ends; the check after it reports the failure.
        clock.start();
        while (!Find(view->Tree(), "Area") && clock.elapsed() < 30000) QTest::qWait(20);
        QTreeWidgetItem* area = Find(view->Tree(), "Area");
        ASSERT_TRUE(area);
        EXPECT_EQ(view->Tree()->topLevelItem(0)->text(0), "Pascal source");
        EXPECT_EQ(view->GetRootNodeData()->Name, "Shapes");
        QTreeWidgetItem* shape = Find(view->Tree(), "TShape");
        ASSERT_TRUE(shape);
        // The children are private, protected and public, so child(2) is the public group, and its
        // child(1) is Color, sorted after Area.
        ASSERT_EQ(shape->childCount(), 3);
        EXPECT_EQ(shape->child(2)->child(1)->text(0), "Color: Integer");
        // The default layout keeps the view hidden; its command shows it.
        ASSERT_TRUE(main.Action("ActionViewUnitStructure").Execute());
        while (!view->Tree()->isVisible() && clock.elapsed() < 30000) QTest::qWait(20);
        QTest::qWait(50);
        // A later compile may have rebuilt the tree meanwhile.
        area = Find(view->Tree(), "Area");
        ASSERT_TRUE(area);
        ASSERT_TRUE(view->Tree()->isEnabled());
        // The user's double-click, as the tree reports it.
        view->Tree()->setCurrentItem(area);
        // The signal is emitted directly, so the test does not depend on where the row lies in the
        // docked view. The current item is set first because the panel follows the selection and
        // not this signal.
        emit view->Tree()->itemDoubleClicked(area, 0);
        EXPECT_EQ(page->CaretY(), LineOf("function TShape.Area"));
        EXPECT_EQ(view->GetSymbolInfoText(), "public function Area(Scale: Float):Float");
        // The tick of the view menu's symbol information hides the panel.
        main.Action("ActionSymbolInfo").Execute();
        EXPECT_FALSE(view->GetSymbolInfoVisible());
        // Closing the project must empty the view as well as disable it, or its nodes would
        // describe a unit that is no longer open.
        main.CloseProject();
        EXPECT_FALSE(view->GetEnabled());
        EXPECT_EQ(view->GetRootNodeData(), nullptr);
        window.close();
    }
}

} // namespace
