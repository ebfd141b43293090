// The surface's gestures and commands, each with the model it leaves.
#include "DesignerTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include "Orvel.Dialog.AlignComponent.h"
#include "Orvel.Dialog.ScaleComponent.h"
#include "Orvel.Dialog.SizeComponent.h"

using namespace orvel;
using designertest::SurfaceTest;

namespace {

class SurfaceGestures : public SurfaceTest {
public:
    // Every component below the root, in pre-order: "Name l,t wxh", with
    // " in Parent" below the root's children; "*" marks the selection.
    std::string model() {
        std::string out;
        walk(root(), out);
        return out;
    }
    // The separator goes in before an entry once out holds something, so out must be shared by the
    // whole recursion. Bounds are relative to the parent, which is why a nested entry names it.
    void walk(TOrvelComponent& c, std::string& out) {
        for (int i = 0; i < c.ChildCount(); ++i) {
            TOrvelComponent& k = *c.Child(i);
            if (!out.empty()) out += " | ";
            out += k.GetName() + " " + bounds(k);
            if (&c != &root()) out += " in " + c.GetName();
            if (surface->GetSelectedComponent() == &k) out += " *";
            walk(k, out);
        }
    }

    TOrvelComponent& button() { return add("TOvButton", 40, 40, 128, 32); }
    TOrvelComponent& panel() { return add("TOvPanel", 40, 40, 200, 120); }
    void select(TOrvelComponent& c) { surface->SelectComponent(&c); }

    // The next modal dialog of type D gets fill, then closes.
    template <class D>
    void whenDialog(std::function<void(D&)> fill) {
        // Call this before the command that opens the dialog: that command blocks, and the timers
        // fire inside the dialog's own event loop. The function is kept behind a shared pointer so
        // that it can schedule itself again.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [fill, poll] {
            // The cast gives null both while no dialog is open and when another kind is, and the
            // poll then tries again after 5 ms. fill must press a button that closes the dialog,
            // or the command that opened it does not return.
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                fill(*d);
                return;
            }
            QTimer::singleShot(5, *poll);
        };
        QTimer::singleShot(0, *poll);
    }
};

// One row: setUp prepares the form, act performs the gesture, and expected is the text model()
// must give afterwards.
struct Gesture {
    const char* what;
    // May be empty; run() checks before calling it.
    std::function<void(SurfaceGestures&)> setUp;
    std::function<void(SurfaceGestures&)> act;
    const char* expected;
};

// Each row starts from an empty form, snap to grid on, the palette on
// "Select"; a button at 40,40 and a panel are made by the rows that need them.
class GestureTable : public SurfaceGestures {
public:
    // Checks the whole model and not just the touched component, so a side effect on another one
    // or on the selection fails too. errors.front() is evaluated only when the check fails, that
    // is when there is an entry to read.
    void run(const Gesture& g) {
        SCOPED_TRACE(g.what);
        if (g.setUp) g.setUp(*this);
        g.act(*this);
        EXPECT_EQ(model(), g.expected);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
};

TEST_F(GestureTable, MouseGestures) {
    // The grid is 8 pixels. A new component's corner is rounded down, 13,21 to 8,16, while its
    // dragged size stays as drawn, 200x100. Moving and resizing go to the nearest grid line: 40 +
    // 23 = 63 becomes 64, and a right edge dragged to 190 becomes 192, which makes the width 152.
    const Gesture table[] = {
        {"drag creation, snap on", [](auto& t) { t.palette = "TOvPanel"; },
         [](auto& t) { t.drag({13, 21}, {213, 121}); }, "OvPanel1 8,16 200x100 *"},
        {"drag creation, snap off",
         [](auto& t) {
             t.palette = "TOvPanel";
             t.surface->SetSnapToGrid(false);
         },
         [](auto& t) { t.drag({13, 21}, {213, 121}); }, "OvPanel1 13,21 200x100 *"},
        {"drag creation up and to the left", [](auto& t) { t.palette = "TOvPanel"; },
         [](auto& t) { t.drag({213, 121}, {13, 21}); }, "OvPanel1 8,16 200x100 *"},
        {"click creation, snap on", [](auto& t) { t.palette = "TOvButton"; }, [](auto& t) { t.click({13, 21}); },
         "OvButton1 8,16 128x32 *"},
        {"click creation, snap off",
         [](auto& t) {
             t.palette = "TOvButton";
             t.surface->SetSnapToGrid(false);
         },
         [](auto& t) { t.click({13, 21}); }, "OvButton1 13,21 128x32 *"},
        {"click inside a selected panel creates inside it",
         [](auto& t) {
             // The new button's place is counted from the panel's corner: (61, 77) less (40, 40)
             // is (21, 37), which the grid turns into 16,32. The next row expects the same without
             // a selection.
             t.select(t.panel());
             t.palette = "TOvButton";
         },
         [](auto& t) { t.click({61, 77}); }, "OvPanel1 40,40 200x120 | OvButton1 16,32 128x32 in OvPanel1 *"},
        {"click on an unselected panel creates inside it",
         [](auto& t) {
             t.panel();
             t.palette = "TOvButton";
         },
         [](auto& t) { t.click({61, 77}); }, "OvPanel1 40,40 200x120 | OvButton1 16,32 128x32 in OvPanel1 *"},
        {"click beside the selection creates in the form",
         [](auto& t) {
             // The selected panel must not become the parent when the click falls outside it.
             t.select(t.panel());
             t.palette = "TOvButton";
         },
         [](auto& t) { t.click({300, 200}); }, "OvPanel1 40,40 200x120 | OvButton1 296,200 128x32 *"},
        {"a press drags the widget at once, snapped", [](auto& t) { t.button(); },
         [](auto& t) { t.drag({60, 50}, {83, 71}); }, "OvButton1 64,64 128x32 *"},
        {"a drag without snap moves by the pointer",
         [](auto& t) {
             t.button();
             t.surface->SetSnapToGrid(false);
         },
         [](auto& t) { t.drag({60, 50}, {83, 71}); }, "OvButton1 63,61 128x32 *"},
        {"Nudge Blocker selects without moving",
         [](auto& t) {
             t.button();
             t.surface->SetNudgeBlocker(true);
         },
         [](auto& t) { t.drag({60, 50}, {83, 71}); }, "OvButton1 40,40 128x32 *"},
        {"Ctrl+press neither selects nor moves", [](auto& t) { t.button(); },
         [](auto& t) {
             // Spelled out step by step because Ctrl has to be held at both the press and the
             // release.
             t.press({60, 50}, Qt::ControlModifier);
             t.moveTo({83, 71});
             t.release({83, 71}, Qt::ControlModifier);
         },
         "OvButton1 40,40 128x32"},
        {"a click on nothing clears the selection", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.click({300, 200}); }, "OvButton1 40,40 128x32"},
        {"a click inside a selected panel selects its child",
         [](auto& t) {
             // The child covers 48 to 112 by 48 to 72 on the form, so the click at (60, 60) hits
             // both it and the selected panel. The inner one must win.
             TOrvelComponent& p = t.panel();
             t.add("TOvButton", 8, 8, 64, 24, &p);
             t.select(p);
         },
         [](auto& t) { t.click({60, 60}); }, "OvPanel1 40,40 200x120 | OvButton1 8,8 64x24 in OvPanel1 *"},
        {"the right handle resizes, snapped", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.drag({168, 56}, {190, 56}); }, "OvButton1 40,40 152x32 *"},
        {"resize past the opposite corner stops at 1 x 1", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.drag({168, 72}, {20, 20}); }, "OvButton1 40,40 1x1 *"},
        {"the top left handle moves the corner", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.drag({40, 40}, {17, 25}); }, "OvButton1 16,24 152x48 *"},
    };
    for (const Gesture& g : table) {
        run(g);
        // The next row starts afresh.
        surface->ClearLayers();
        // The layers have gone first because they point at the form's components; they are built
        // again for the empty form. The settings below are put back because some rows change them.
        form->Clear();
        surface->BuildLayers();
        surface->SetSnapToGrid(true);
        surface->SetNudgeBlocker(false);
        palette = "Select";
    }
}

TEST_F(GestureTable, KeyboardGestures) {
    // Ctrl moves, Shift resizes, and Ctrl with Shift moves by 8. Snap is on at the start, yet
    // Ctrl+Left ends at 39: the keys work in single pixels and do not round to the grid.
    const Gesture table[] = {
        {"Ctrl+Shift+Right moves 8 pixels", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier); }, "OvButton1 48,40 128x32 *"},
        {"Ctrl+Left moves 1 pixel", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.key(Qt::Key_Left, Qt::ControlModifier); }, "OvButton1 39,40 128x32 *"},
        {"Ctrl+Up moves 1 pixel up", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.key(Qt::Key_Up, Qt::ControlModifier); }, "OvButton1 40,39 128x32 *"},
        {"Shift+Right makes it 1 pixel wider", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.key(Qt::Key_Right, Qt::ShiftModifier); }, "OvButton1 40,40 129x32 *"},
        {"Shift+Up makes it 1 pixel lower", [](auto& t) { t.select(t.button()); },
         [](auto& t) { t.key(Qt::Key_Up, Qt::ShiftModifier); }, "OvButton1 40,40 128x31 *"},
        {"arrows without a selection change nothing", [](auto& t) { t.button(); },
         [](auto& t) {
             // None of the three keys may fall back to another component or to the form when
             // nothing is selected.
             t.key(Qt::Key_Right, Qt::ControlModifier);
             t.key(Qt::Key_Right, Qt::ShiftModifier);
             t.key(Qt::Key_Delete);
         },
         "OvButton1 40,40 128x32"},
        {"Alt+Down on the last widget selects the first",
         [](auto& t) {
             t.button();
             // The label is added last and selected, so one more step down has to wrap round to
             // the button.
             t.select(t.add("TOvLabel", 40, 100, 64, 16));
         },
         [](auto& t) { t.key(Qt::Key_Down, Qt::AltModifier); }, "OvButton1 40,40 128x32 * | OvLabel1 40,100 64x16"},
        {"Alt+Down with nothing selected selects the first",
         [](auto& t) {
             t.button();
             t.add("TOvLabel", 40, 100, 64, 16);
         },
         [](auto& t) { t.key(Qt::Key_Down, Qt::AltModifier); }, "OvButton1 40,40 128x32 * | OvLabel1 40,100 64x16"},
        {"Delete of a panel deletes its children",
         [](auto& t) {
             TOrvelComponent& p = t.panel();
             t.add("TOvButton", 8, 8, 64, 24, &p);
             t.add("TOvLabel", 8, 40, 64, 24, &p);
             // Stands outside the panel and must survive, which shows that the deletion stays
             // within the subtree.
             t.add("TOvEditBox", 300, 8, 64, 24);
             t.select(p);
         },
         [](auto& t) { t.key(Qt::Key_Delete); }, "OvEditBox1 300,8 64x24"},
    };
    for (const Gesture& g : table) {
        run(g);
        // Same order as after the mouse rows: layers, form, new layers. These rows leave snap and
        // palette alone, so nothing else is put back.
        surface->ClearLayers();
        form->Clear();
        surface->BuildLayers();
    }
}

TEST_F(SurfaceGestures, EveryKeyChangeReachesTheModelAtOnce) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    int changes = 0;
    form->OnChange = [&](TOrvelForm&) { ++changes; };
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(b.GetLeft(), 41);
    // One key may cause several change notices, so their number is left open, but the surface's
    // own move notice must come exactly once.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(surface->SelectionFrame(), QRectF(41, 40, 128, 32));
    // The handler refers to a local variable and must not outlive it on the form.
    form->OnChange = nullptr;
}

TEST_F(SurfaceGestures, DeleteTellsEveryComponentOfTheSubtreeChildrenFirst) {
    TOrvelComponent& p = add("TOvPanel", 40, 40, 200, 120);
    add("TOvButton", 8, 8, 64, 24, &p);
    surface->SelectComponent(&p);
    key(Qt::Key_Delete);
    // Children first means that a listener hears of the button while its parent has not yet been
    // reported as deleted.
    EXPECT_EQ(deleted, (std::vector<std::string>{"OvButton1", "OvPanel1"}));
    EXPECT_TRUE(surface->Layers().empty());
    // With the selected panel gone, the selection notice falls back to the form. The design change
    // is reported once for the whole command, not once per component.
    EXPECT_EQ(selection, "Form1");
    EXPECT_EQ(designChanged, 1);
}

TEST_F(SurfaceGestures, CreationTellsThePageAndResetsThePalette) {
    palette = "TOvLabel";
    click({100, 100});
    EXPECT_EQ(created, (std::vector<std::string>{"OvLabel1"}));
    // A palette entry serves for one component. The click at (300, 230) below would otherwise
    // create a second label instead of clearing the selection.
    EXPECT_EQ(palette, "Select");
    EXPECT_EQ(selection, "OvLabel1");
    // The palette back on "Select": the next click selects.
    click({300, 230});
    EXPECT_EQ(surface->GetSelectedComponent(), nullptr);
    EXPECT_EQ(root().ChildCount(), 1);
}

TEST_F(SurfaceGestures, AClassThePackagesLackIsAnErrorAndCreatesNothing) {
    palette = "TOvNoSuchThing";
    click({100, 100});
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("TOvNoSuchThing"), std::string::npos);
    EXPECT_EQ(root().ChildCount(), 0);
}

TEST_F(SurfaceGestures, DraggingPastTheEdgeGrowsTheSurface) {
    add("TOvButton", 40, 40, 128, 32);
    ASSERT_EQ(surface->GetBitmapSize(), QSize(320, 240));
    // The pointer goes 240 right and 180 down, so the button would land at 280,220, and 220 snaps
    // to 224. Its far corner is then 280 + 128 = 408 by 224 + 32 = 256, and the surface grows to
    // just that.
    drag({60, 50}, {300, 230});
    TOrvelComponent* b = find("OvButton1");
    EXPECT_EQ(bounds(*b), "280,224 128x32");
    EXPECT_EQ(surface->GetBitmapSize(), QSize(408, 256));
}

TEST_F(SurfaceGestures, DoubleClickOpensTheDefaultEvent) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    // The default event must open and the button must also end up selected. The bounds at the end
    // of the test show that the presses of a double click do not count as a drag.
    doubleClick(QPoint(60, 50));
    EXPECT_EQ(surface->GetSelectedComponent(), &b);
    EXPECT_EQ(editedEvents, (std::vector<std::string>{"OnClick"}));
    // Nothing selected: the form's own (OnCreate comes after OnClick in the
    // order OnChange, OnClick, OnCreate).
    surface->SelectComponent(nullptr);
    doubleClick(QPoint(300, 230));
    // Stops the test here if the second event did not arrive, since entry 1 is read next.
    ASSERT_EQ(editedEvents.size(), 2u);
    EXPECT_EQ(editedEvents[1], root().GetDefaultEvent()->Name);
    EXPECT_EQ(bounds(b), "40,40 128x32");
}

TEST_F(SurfaceGestures, AClickWithoutMovingLeavesTheModelAlone) {
    add("TOvButton", 40, 40, 128, 32);
    int changes = 0;
    // A press starts a drag at once, so this checks that a drag of zero length writes nothing and
    // sends no notice.
    form->OnChange = [&](TOrvelForm&) { ++changes; };
    click({60, 50});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(moved, 0);
    form->OnChange = nullptr;
}

TEST_F(SurfaceGestures, F12AsksForTheOtherView) {
    int switches = 0;
    surface->OnSwitchCodeDesign = [&] { ++switches; };
    key(Qt::Key_F12);
    EXPECT_EQ(switches, 1);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(SurfaceGestures, EnabledStatesFollowTheSelectionAndTheClipboard) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    // Packs twelve answers into one string, in the order of the list below. With a selection the
    // fourth digit, paste, still waits for the clipboard; the last two, undo and select all, stay
    // 0 throughout.
    auto states = [&] {
        std::string s;
        for (bool on : {surface->CanCopy(), surface->CanCut(), surface->CanDelete(), surface->CanPaste(),
                        surface->CanBringToFront(), surface->CanSendToBack(), surface->CanAlignToGrid(),
                        surface->CanScale(), surface->CanSize(), surface->CanAlign(), surface->CanUndo(),
                        surface->CanSelectAll()})
            s += on ? '1' : '0';
        return s;
    };
    EXPECT_EQ(states(), "000000000000");
    surface->SelectComponent(&b);
    EXPECT_EQ(states(), "111011111100");
    surface->Copy();
    EXPECT_EQ(states(), "111111111100");
}

TEST_F(SurfaceGestures, PasteOnceAfterOneCopy) {
    TOrvelComponent& b = add("TOvButton", 13, 21, 128, 32);
    b.SetPropertyAsString("Caption", "Go");
    surface->SelectComponent(&b);
    surface->Copy();
    // The clipboard text is the class name, a tab and then the stored component.
    EXPECT_EQ(clipboard.substr(0, 10), "TOvButton\t");
    // With the button still selected the paste would have a selected component to go into; this
    // case is about pasting into the form.
    surface->SelectComponent(nullptr);
    ASSERT_TRUE(surface->CanPaste());
    surface->Paste();
    // The copy is placed 8 further each way and then rounded down to the grid: 13 + 8 = 21 gives
    // 16, and 21 + 8 = 29 gives 24.
    EXPECT_EQ(model(), "OvButton1 13,21 128x32 | OvButton2 16,24 128x32");
    EXPECT_EQ(find("OvButton2")->GetPropertyAsString("Caption"), "Go");
    EXPECT_EQ(created, (std::vector<std::string>{"OvButton2"}));
    // A paste uses the clipboard up, so a second one needs a new copy.
    EXPECT_FALSE(surface->CanPaste());
    EXPECT_EQ(surface->Layers().size(), 2u);
}

TEST_F(SurfaceGestures, PasteWithoutATabFailsAndChangesNothing) {
    add("TOvButton", 40, 40, 128, 32);
    // A blank stands where the tab should be.
    clipboard = "TOvButton <object type=\"TOvButton\"/>";
    // Caught by hand because the text of the message matters, and EXPECT_THROW would check the
    // type alone.
    try {
        surface->Paste();
        FAIL() << "no error";
    } catch (const zod::Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong clipboard format!");
    }
    // The clipboard is emptied even though the paste failed, so the same bad text is not offered
    // again.
    EXPECT_EQ(clipboard, "");
    EXPECT_EQ(model(), "OvButton1 40,40 128x32");
}

TEST_F(SurfaceGestures, PasteOfAClassThePackagesLackFailsAndChangesNothing) {
    // Three ways to fail, each further into the work: the class itself is unknown, a child's class
    // is unknown, and the XML ends too early. The model and the layers must be empty at the end,
    // so a panel begun in the second case may not stay behind.
    clipboard = "TOvGadget\t<Component><object type=\"TOvGadget\"><Name>Gadget1</Name></object></Component>";
    EXPECT_THROW(surface->Paste(), zod::Exception);
    // A known class whose stored child is of an unknown one.
    clipboard = "TOvPanel\t<Component><object type=\"TOvPanel\"><Name>P</Name>"
                "<object type=\"TOvGadget\"><Name>G</Name></object></object></Component>";
    EXPECT_THROW(surface->Paste(), zod::Exception);
    // Broken XML.
    clipboard = "TOvPanel\t<Component><object type=\"TOvPanel\">";
    EXPECT_THROW(surface->Paste(), zod::Exception);
    EXPECT_EQ(model(), "");
    EXPECT_TRUE(surface->Layers().empty());
}

TEST_F(SurfaceGestures, PastedChildrenWhoseNamesAreTakenGetFreshNames) {
    TOrvelComponent& p = add("TOvPanel", 40, 40, 200, 120);
    add("TOvButton", 8, 8, 64, 24, &p);
    add("TOvLabel", 8, 40, 64, 24, &p);
    surface->SelectComponent(&p);
    surface->Copy();
    surface->SelectComponent(nullptr);
    surface->Paste();
    // The names are numbered afresh through the whole subtree. The pasted panel moves by 8, while
    // its children keep their places, since those are relative to it.
    EXPECT_EQ(model(),
              "OvPanel1 40,40 200x120 | OvButton1 8,8 64x24 in OvPanel1 | OvLabel1 8,40 64x24 in OvPanel1 | "
              "OvPanel2 48,48 200x120 | OvButton2 8,8 64x24 in OvPanel2 | OvLabel2 8,40 64x24 in OvPanel2");
    // A name the form does not use yet is kept.
    TOrvelComponent& q = add("TOvPanel", 300, 0, 100, 100);
    TOrvelComponent& keep = add("TOvButton", 0, 0, 10, 10, &q);
    keep.SetName("Unique");
    surface->SelectComponent(&q);
    // Cutting removes the original first, so the name Unique is free again when the paste reads
    // it.
    surface->Cut();
    surface->Paste();
    EXPECT_NE(find("Unique"), nullptr);
    // Three layers from the first panel, three from its copy and two from the panel that was cut
    // and pasted.
    EXPECT_EQ(surface->Layers().size(), 8u);
}

TEST_F(SurfaceGestures, PasteGoesIntoTheSelectedComponent) {
    TOrvelComponent& p = add("TOvPanel", 40, 40, 200, 120);
    TOrvelComponent& b = add("TOvButton", 300, 8, 64, 24);
    surface->SelectComponent(&b);
    surface->Copy();
    surface->SelectComponent(&p);
    surface->Paste();
    // The pasted place comes from the stored 300,8 alone: 308 rounds down to 304, and 16 stays. It
    // is not fitted to the panel, although 304 lies beyond the panel's width. The panel keeps the
    // selection.
    EXPECT_EQ(model(), "OvPanel1 40,40 200x120 * | OvButton2 304,16 64x24 in OvPanel1 | OvButton1 300,8 64x24");
}

TEST_F(SurfaceGestures, BringToFrontAndSendToBackReorderThePicturesOnly) {
    TOrvelComponent& a = add("TOvButton", 40, 40, 128, 32);
    TOrvelComponent& b = add("TOvLabel", 60, 50, 128, 32);
    std::string before = form->SaveToString();
    surface->SelectComponent(&a);
    surface->BringToFront();
    // The layer list runs from the bottom to the top, so back() is the picture in front.
    EXPECT_EQ(surface->Layers().back()->Component(), &a);
    // The press now finds the button on top.
    surface->SelectComponent(nullptr);
    // The point (100, 60) lies in both pictures: the button covers 40 to 168 by 40 to 72, the
    // label 60 to 188 by 50 to 82. The click therefore shows which one is on top.
    click({100, 60});
    EXPECT_EQ(surface->GetSelectedComponent(), &a);
    surface->SendToBack();
    EXPECT_EQ(surface->Layers().front()->Component(), &a);
    click({100, 60});
    EXPECT_EQ(surface->GetSelectedComponent(), &b);
    // The order in the model is the same as before; the two commands change the layers alone.
    EXPECT_EQ(root().Child(0), &a);
    (void)before;
}

TEST_F(SurfaceGestures, AlignToGridSnapsTheSelection) {
    TOrvelComponent& b = add("TOvButton", 13, 21, 130, 31);
    surface->SelectComponent(&b);
    // Only the corner is rounded, and downwards: 13 to 8 and 21 to 16. The odd size 130x31 must
    // stay.
    surface->AlignToGrid();
    EXPECT_EQ(bounds(b), "8,16 130x31");
    EXPECT_EQ(surface->SelectionFrame(), QRectF(8, 16, 130, 31));
    EXPECT_EQ(designChanged, 1);
}

TEST_F(SurfaceGestures, ScaleSizeAndAlignThroughTheirDialogs) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    // The rows build on one another and must keep their order: 128x32 is halved to 64x16, becomes
    // 100 wide and then 50 high, and is aligned at that size. A row that cancels expects the
    // bounds of the row before it.
    struct Row {
        const char* what;
        std::function<void(SurfaceGestures&)> act;
        const char* expected;
    } rows[] = {
        {"Scale 50", [](auto& t) {
             // Set up before Scale() is called, because Scale() does not return until the dialog
             // closes. The word template is needed since t has a deduced type here.
             t.template whenDialog<TfrmScaleComponent>([](TfrmScaleComponent& d) {
                 d.EditScale->setText("50");
                 d.ButtonOK->click();
             });
             t.surface->Scale();
         }, "40,40 64x16"},
        {"Scale 100", [](auto& t) {
             // Nothing is typed: OK alone must leave the size as it is.
             t.template whenDialog<TfrmScaleComponent>([](TfrmScaleComponent& d) { d.ButtonOK->click(); });
             t.surface->Scale();
         }, "40,40 64x16"},
        {"Scale 0: OK stays disabled", [](auto& t) {
             t.template whenDialog<TfrmScaleComponent>([](TfrmScaleComponent& d) {
                 d.EditScale->setText("0");
                 EXPECT_FALSE(d.ButtonOK->isEnabled());
                 d.EditScale->clear();
                 EXPECT_FALSE(d.ButtonOK->isEnabled());
                 // Clicking a disabled button does nothing in Qt, so Cancel has to close the
                 // dialog afterwards.
                 d.ButtonOK->click();
                 d.ButtonCancel->click();
             });
             t.surface->Scale();
         }, "40,40 64x16"},
        {"Scale 200 with Cancel", [](auto& t) {
             t.template whenDialog<TfrmScaleComponent>([](TfrmScaleComponent& d) {
                 d.EditScale->setText("200");
                 d.ButtonCancel->click();
             });
             t.surface->Scale();
         }, "40,40 64x16"},
        {"Size: width 100 with OK", [](auto& t) {
             t.template whenDialog<TfrmSizeComponent>([](TfrmSizeComponent& d) {
                 // With a single component selected there is nothing to take a minimum or maximum
                 // from.
                 EXPECT_FALSE(d.RadioWidthMinimum->isEnabled());
                 EXPECT_FALSE(d.RadioHeightMaximum->isEnabled());
                 d.RadioWidth->setChecked(true);
                 // A chosen radio button without a number is not enough for OK.
                 EXPECT_FALSE(d.ButtonOK->isEnabled());
                 d.EditWidth->setText("100");
                 d.ButtonOK->click();
             });
             t.surface->Size();
         }, "40,40 100x16"},
        {"Size: height 50 with Cancel", [](auto& t) {
             t.template whenDialog<TfrmSizeComponent>([](TfrmSizeComponent& d) {
                 d.RadioHeight->setChecked(true);
                 d.EditHeight->setText("50");
                 d.ButtonCancel->click();
             });
             t.surface->Size();
         }, "40,40 100x16"},
        {"Size: height 50 with OK", [](auto& t) {
             t.template whenDialog<TfrmSizeComponent>([](TfrmSizeComponent& d) {
                 d.RadioHeight->setChecked(true);
                 d.EditHeight->setText("50");
                 d.ButtonOK->click();
             });
             t.surface->Size();
         }, "40,40 100x50"},
        {"Align: right and bottom with OK", [](auto& t) {
             t.template whenDialog<TfrmAlignComponent>([](TfrmAlignComponent& d) {
                 EXPECT_FALSE(d.RadioHorzSameDistance->isEnabled());
                 // The form is 320x240, so the 100x50 button ends at 320 - 100 = 220 and 240 - 50
                 // = 190.
                 d.RadioRight->setChecked(true);
                 d.RadioBottom->setChecked(true);
                 d.ButtonOK->click();
             });
             t.surface->Align();
         }, "220,190 100x50"},
        {"Align: left with Cancel", [](auto& t) {
             t.template whenDialog<TfrmAlignComponent>([](TfrmAlignComponent& d) {
                 d.RadioLeft->setChecked(true);
                 d.ButtonCancel->click();
             });
             t.surface->Align();
         }, "220,190 100x50"},
        {"Align: centre both ways with OK", [](auto& t) {
             t.template whenDialog<TfrmAlignComponent>([](TfrmAlignComponent& d) {
                 // Centred, the place is (320 - 100) / 2 = 110 and (240 - 50) / 2 = 95.
                 d.RadioHorzCenter->setChecked(true);
                 d.RadioVertCenter->setChecked(true);
                 d.ButtonOK->click();
             });
             t.surface->Align();
         }, "110,95 100x50"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.act(*this);
        EXPECT_EQ(bounds(b), r.expected);
    }
}

TEST_F(SurfaceGestures, AlignInsideAPanel) {
    TOrvelComponent& p = add("TOvPanel", 40, 40, 200, 100);
    TOrvelComponent& b = add("TOvButton", 10, 10, 50, 20, &p);
    surface->SelectComponent(&b);
    // Aligned within the parent and not the form: 200 - 50 = 150, and (100 - 20) / 2 = 40.
    surface->AlignSelected({THorizontalAlign::Right, TVerticalAlign::Center});
    EXPECT_EQ(bounds(b), "150,40 50x20");
    surface->AlignSelected({THorizontalAlign::Left, TVerticalAlign::Top});
    EXPECT_EQ(bounds(b), "0,0 50x20");
    // The frame is in form coordinates, so the button at 0,0 shows at the panel's own corner,
    // 40,40.
    EXPECT_EQ(surface->SelectionFrame(), QRectF(40, 40, 50, 20));
}

// The number fields take digits only, typed or pasted; the editing keys work.
TEST(PositionDialogs, NumberFieldsTakeDigitsOnly) {
    TfrmScaleComponent scale(nullptr);
    TfrmSizeComponent size(nullptr);
    for (QLineEdit* edit : {scale.EditScale, size.EditWidth, size.EditHeight}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setText("12");
        edit->setFocus();
        edit->end(false);
        // Typed one at a time, so that a single accepted character would show in the text.
        for (const char* typed : {"a", "-", ".", " ", "+"}) QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text(), "12");
        QTest::keyClicks(edit, "3");
        EXPECT_EQ(edit->text(), "123");
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "12");
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), "2");
        // A paste that holds a non-digit is refused whole.
        edit->selectAll();
        // insert() replaces the selection, so a refusal has to bring back the old text as well,
        // not merely drop the new.
        edit->insert("4x");
        EXPECT_EQ(edit->text(), "2");
        edit->selectAll();
        edit->insert("45");
        EXPECT_EQ(edit->text(), "45");
    }
    EXPECT_EQ(scale.EditScale->text(), "45");
    // The field holds a percentage and the result is a factor.
    EXPECT_FLOAT_EQ(scale.GetScaleFactor(), 0.45f);
}

} // namespace

namespace {

TEST_F(SurfaceGestures, GesturesOnAScrolledOrScaledViewLandInFormCoordinates) {
    surface->SetBitmapSize(QSize(1200, 1200));
    ASSERT_TRUE(surface->GetSnapToGrid()); // on at start
    struct Row {
        const char* what;
        double scale;
        QPoint scroll;
        QPoint clickAt;
        const char* expected;
    } rows[] = {
        {"as is", 1, {0, 0}, {13, 21}, "8,16 128x32"},
        {"scrolled", 1, {30, 20}, {13, 21}, "40,40 128x32"},
        {"scaled", 2, {0, 0}, {26, 42}, "8,16 128x32"},
        {"scaled and scrolled", 2, {60, 40}, {26, 42}, "40,40 128x32"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        surface->SetScale(r.scale);
        surface->horizontalScrollBar()->setValue(r.scroll.x());
        surface->verticalScrollBar()->setValue(r.scroll.y());
        // Set for each row, because a creation puts the palette back on "Select".
        palette = "TOvButton";
        click(r.clickAt);
        TOrvelComponent* b = surface->GetSelectedComponent();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(bounds(*b), r.expected);
        // A drag of the new button moves it by the pointer's way on the form.
        surface->SetSnapToGrid(false);
        // Snap is off so that the way is exact: 16 view pixels are 16 on the form at scale 1 and 8
        // at scale 2.
        drag(r.clickAt + QPoint(4, 4), r.clickAt + QPoint(4 + 16, 4 + 8));
        // stoi stops at the comma, so it reads the left value from the expected text.
        EXPECT_EQ(b->GetLeft() - std::stoi(r.expected), int(16 / r.scale));
        surface->SetSnapToGrid(true);
        // The next row clicks near the same place, and a button left there would be in the way.
        surface->DeleteSelected();
    }
}

TEST_F(SurfaceGestures, AnEditOutsideTheSurfaceMovesThePictureAndTheFrame) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    b.SetPropertyAsInteger("Left", 100);
    b.SetPropertyAsInteger("Width", 64);
    // The properties were written straight to the model, so the surface has to be told; it then
    // refreshes both the picture and the selection frame.
    surface->RepaintComponent(b);
    EXPECT_EQ(surface->LayerOf(&b)->Box(), QRectF(100, 40, 64, 32));
    EXPECT_EQ(surface->SelectionFrame(), QRectF(100, 40, 64, 32));
    // Moving a panel moves the pictures of its children.
    TOrvelComponent& p = add("TOvPanel", 200, 100, 100, 100);
    TOrvelComponent& c = add("TOvLabel", 10, 10, 50, 20, &p);
    // No repaint call follows: the move itself has to reach the child's layer, whose box is the
    // sum of both places, 210 + 10 and 120 + 10.
    p.SetPosition(210, 120);
    EXPECT_EQ(surface->LayerOf(&c)->Box(), QRectF(220, 130, 50, 20));
}

TEST_F(SurfaceGestures, TheOwnerHearsNothingWhileTheSurfaceGoes) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    bool heard = false;
    // Installed after the selection was made, so a notice can come only from the destruction
    // below, which happens with a component still selected.
    surface->OnSelectionChanged = [&](TOrvelComponent*) { heard = true; };
    surface.reset();
    EXPECT_FALSE(heard);
}

TEST_F(SurfaceGestures, ATimerIsShownAndCannotBeMoved) {
    palette = "TOvTimer";
    click({200, 200});
    ASSERT_TRUE(errors.empty()) << errors.front();
    TOrvelComponent* t = find("OvTimer1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(surface->GetSelectedComponent(), t);
    EXPECT_FALSE(surface->CanScale());
    EXPECT_FALSE(surface->CanAlignToGrid());
    EXPECT_TRUE(surface->CanCopy());
    const QRectF shown = surface->LayerOf(t)->Box();
    // The click at (200, 200) does not decide the place: a component without a position of its own
    // is drawn in a row that starts at 8,8.
    EXPECT_EQ(shown, QRectF(8, 8, 128, 32));
    // The drag starts on the timer's picture, and the key follows with the timer selected, so both
    // would move an ordinary component.
    drag({20, 20}, {100, 100});
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(surface->LayerOf(t)->Box(), shown);
    EXPECT_EQ(surface->SelectionFrame(), shown);
    surface->Copy();
    surface->Paste();
    EXPECT_NE(find("OvTimer2"), nullptr);
    // The second timer stands to the right of the first: 8 + 128 + 8 = 144.
    EXPECT_EQ(surface->LayerOf(find("OvTimer2"))->Box(), QRectF(144, 8, 128, 32));
}

} // namespace

namespace {

TEST_F(SurfaceGestures, ARightPressSelectsForTheContextMenu) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    QPoint menuAt;
    surface->OnContextMenu = [&](const QPoint& at) { menuAt = at; };
    QTest::mousePress(view(), Qt::RightButton, {}, QPoint(60, 50));
    QTest::mouseRelease(view(), Qt::RightButton, {}, QPoint(60, 50));
    // The menu request is sent as an event of its own, after the press has made the selection. It
    // carries the global point, and that is what OnContextMenu must pass on.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(60, 50), view()->mapToGlobal(QPoint(60, 50)));
    QApplication::sendEvent(view(), &e);
    EXPECT_EQ(surface->GetSelectedComponent(), &b);
    EXPECT_EQ(menuAt, view()->mapToGlobal(QPoint(60, 50)));
    EXPECT_EQ(bounds(b), "40,40 128x32");
}

TEST_F(SurfaceGestures, ThePointerShowsTheHandleUnderIt) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    struct Row {
        QPoint at;
        Qt::CursorShape shape;
    } rows[] = {{{168, 72}, Qt::SizeFDiagCursor}, {{168, 56}, Qt::SizeHorCursor}, {{104, 40}, Qt::SizeVerCursor},
                {{168, 40}, Qt::SizeBDiagCursor}, {{100, 56}, Qt::ArrowCursor}};
    for (const Row& r : rows) {
        // No button is held, so this is plain hovering and cannot start a drag.
        QMouseEvent e(QEvent::MouseMove, QPointF(r.at), view()->mapToGlobal(QPointF(r.at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
        EXPECT_EQ(view()->cursor().shape(), r.shape) << r.at.x() << "," << r.at.y();
    }
}

// Without the shared services, surfaces share one clipboard for the run.
TEST_F(SurfaceGestures, SurfacesWithoutTheSharedServicesShareOneClipboard) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    TDesignSurface other;
    // other owns its form, while source below merely shows the fixture's form by pointer.
    other.AdoptForm(std::make_unique<TOrvelForm>("TOvForm"));
    TDesignSurface source;
    source.SetForm(form);
    source.SelectComponent(&b);
    // Holds only if no earlier test in the run left something on the shared clipboard; the paste
    // below empties it again.
    ASSERT_FALSE(other.CanPaste());
    source.Copy();
    EXPECT_TRUE(other.CanPaste());
    other.Paste();
    EXPECT_FALSE(other.CanPaste());
    ASSERT_EQ(other.GetDesignForm()->Root().ChildCount(), 1);
    // Names are unique per form, so the copy keeps its name in the other form.
    EXPECT_EQ(other.GetDesignForm()->Root().Child(0)->GetName(), "OvButton1");
    // source must let go of the fixture's form before it is destroyed, since it does not own it.
    source.ClearForm();
    surface->SetForm(form); // the form's deletion notice is the test surface's again
}

} // namespace

namespace {

TEST_F(SurfaceGestures, ScaleNeverMakesASizeOfZero) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    surface->SelectComponent(&b);
    // A factor of zero is ignored rather than clamped.
    surface->ScaleSelected(0);
    EXPECT_EQ(bounds(b), "40,40 128x32");
    // 128 * 0.01 is 1.28 and 32 * 0.01 is 0.32; both sides end at 1, so the component stays
    // visible and can be scaled up again.
    surface->ScaleSelected(0.01);
    EXPECT_EQ(bounds(b), "40,40 1x1");
    // The argument is a factor and not a percentage, so 1x1 becomes 50x50.
    surface->ScaleSelected(50);
    EXPECT_EQ(bounds(b), "40,40 50x50");
}

TEST_F(SurfaceGestures, AReleaseWithoutAPressHereDoesNothing) {
    TOrvelComponent& b = add("TOvButton", 40, 40, 128, 32);
    // Ctrl keeps the press from starting a gesture, so no pending press may be left for the
    // releases below.
    click({60, 50}, Qt::ControlModifier);
    surface->SelectComponent(&b);
    // A full click on this empty spot would clear the selection.
    release({300, 200});
    EXPECT_EQ(surface->GetSelectedComponent(), &b);
    palette = "TOvLabel";
    // With a class on the palette a full click would create a label here.
    release({300, 200});
    EXPECT_EQ(root().ChildCount(), 1);
}

TEST_F(SurfaceGestures, ANewComponentGoesBesideASelectedTimer) {
    TOrvelComponent& t = add("TOvTimer", 0, 0, 0, 0);
    surface->SelectComponent(&t);
    palette = "TOvButton";
    // On the timer's picture: the selection stays, the button goes into the form.
    click({20, 20});
    EXPECT_EQ(find("OvButton1")->Parent(), &root());
    // The timer cannot hold children, so the place is counted from the form: 20,20 rounds down to
    // 16,16.
    EXPECT_EQ(bounds(*find("OvButton1")), "16,16 128x32");
    // Selected again because the creation above moved the selection to the button.
    surface->SelectComponent(&t);
    surface->Copy();
    surface->SelectComponent(&t);
    // Replaces what Copy stored, so the paste brings a label while the timer is selected. It too
    // must land beside the timer and not in it.
    clipboard = "TOvLabel\t<Component><object type=\"TOvLabel\"><Name>L</Name></object></Component>";
    surface->Paste();
    EXPECT_EQ(find("OvLabel1")->Parent(), &root());
}

} // namespace
