// The property inspector driven offscreen over a form of the shipped
// package: rows by type, edits through the editors, colours as the run-time
// library reads them, renames and their refusals, events that a double-click
// fills, and a grid that stays as the user has it while an edit is passed on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "Orvel.Common.Components.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Widgets.PropertyInspector.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Drives the property inspector offscreen over a form with a button and a panel, following a value
// from the row's editor to the component's stored property and back to the row's text. SetUp
// builds the globals, then the form, then fills the inspector's instance list; the tests pick a
// component with InspectComponent and edit through a row's editor or CommitValue. Callbacks on the
// form and the inspector let a test act in the middle of an edit, where the grid must hold still.
// TearDown makes the inspector let go of its component before the form is destroyed.
class InspectorTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        globals = std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, {}, {}});
        form = std::make_unique<TOrvelForm>("TOvForm", GlobalPackages());
        // The order of adding fixes the places in the instance list: the root is 0, the button 1
        // and the panel 2. Tests below rely on these numbers.
        button = &form->Root().AddChild(form->CreateComponent("TOvButton"));
        panel = &form->Root().AddChild(form->CreateComponent("TOvPanel"));
        inspector.resize(300, 600);
        inspector.show();
        inspector.FillInstances(form->Root());
    }
    void TearDown() override {
        // The inspector is a member and outlives the form here, so it has to drop the component
        // while that still exists.
        inspector.InspectComponent(nullptr);
        form.reset();
        globals.reset();
    }

    // Opens the value editor of the row as a click would.
    QWidget* openEditor(const std::string& name) {
        QTreeWidgetItem* row = inspector.FindRow(name);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and null is handed back for the caller to check.
        EXPECT_TRUE(row) << name;
        if (!row) return nullptr;
        QTreeWidget* grid = row->treeWidget();
        grid->setCurrentItem(row, 1);
        grid->editItem(row, 1);
        QApplication::processEvents();
        // Column 1 holds the value. The result is null when the row opened no editor.
        return grid->indexWidget(grid->model()->index(grid->indexOfTopLevelItem(row), 1));
    }
    // Types the text into the row's editor and presses Enter.
    void type(const std::string& name, const QString& text) {
        QWidget* editor = openEditor(name);
        // Editors come in two shapes: a plain line edit, as for Caption, or a widget that holds
        // one beside a button, as for Color. The inner one is looked for first, then the editor
        // itself is tried.
        auto* edit = editor ? editor->findChild<QLineEdit*>() : nullptr;
        if (!edit) edit = qobject_cast<QLineEdit*>(editor);
        ASSERT_TRUE(edit) << name;
        // With the old value selected, the first key replaces it; otherwise the typed text would
        // be added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    std::string rowText(const std::string& name) {
        QTreeWidgetItem* row = inspector.FindRow(name);
        // The marker keeps a missing row apart from a row whose value is empty.
        return row ? row->text(1).toStdString() : "(no row)";
    }

    TScriptedPrompt prompt;
    TRecordingLog log;
    // Built on the addresses of prompt and log, which are declared earlier and so outlive it.
    std::unique_ptr<TGlobalValues> globals;
    std::unique_ptr<TOrvelForm> form;
    // Borrowed pointers into the form's tree. A test that deletes the component sets its pointer
    // to null.
    TOrvelComponent* button = nullptr;
    TOrvelComponent* panel = nullptr;
    // A widget made together with the fixture, so the application object has to exist before a
    // test object is constructed.
    TfrmPropertiesInspector inspector;
};

std::vector<std::string> rowNames(QTreeWidget* grid) {
    std::vector<std::string> names;
    for (int i = 0; i < grid->topLevelItemCount(); ++i) names.push_back(grid->topLevelItem(i)->text(0).toStdString());
    return names;
}

// A template so that it takes the property list and the event list alike; the elements of both are
// read as TOrvelProperty.
template <class List> std::vector<std::string> namesOf(const List& list) {
    std::vector<std::string> names;
    for (const TOrvelProperty& p : list) names.push_back(p.Name);
    return names;
}

} // namespace

TEST(InspectorRules, NamesAndColours) {
    // A name needs two characters or more. An underscore passes in front, as in "_x", but not
    // inside, as in "a_b"; a leading digit, a space, a byte outside ASCII and a reserved word in
    // any case are refused.
    struct Case {
        const char* name;
        bool identifier;
    } names[] = {
        {"OvButton1", true}, {"_x", true}, {"Go", true},     {"A", false},     {"", false},
        {"a_b", false},      {"1ab", false}, {"my name", false}, {"begin", false}, {"End", false},
        {"type", false},     {"UNIT", false}, {"ab\xc3\xa9", false}, {"Caption", true},
    };
    for (const Case& c : names) EXPECT_EQ(IsComponentIdentifier(c.name), c.identifier) << c.name;

    // The low byte is red, so clRed is stored as 0x0000FF and shown as "$0000FF", which reads as
    // blue in web notation. The value 0 is a real colour, black, while clNone has no red, green
    // and blue to give.
    struct ColorCase {
        TColor color;
        const char* text;
        bool swatch;
        int red, green, blue;
    } colors[] = {
        {clRed, "$0000FF", true, 255, 0, 0},     {0x00FF00, "$00FF00", true, 0, 255, 0},
        {clBlue, "$FF0000", true, 0, 0, 255},    {0, "$000000", true, 0, 0, 0},
        {clNone, "clNone", false, 0, 0, 0},
    };
    for (const ColorCase& c : colors) {
        EXPECT_EQ(InspectorColorText(c.color), c.text);
        uint8_t r = 0, g = 0, b = 0;
        EXPECT_EQ(ColorToRgb(c.color, r, g, b), c.swatch) << c.text;
        if (c.swatch) {
            EXPECT_EQ(std::make_tuple(int(r), int(g), int(b)), std::make_tuple(c.red, c.green, c.blue));
        }
    }
    // The way back: red lands in the low byte, so 255, 0, 0 gives 0x0000FF.
    EXPECT_EQ(RgbToColor(255, 0, 0), clRed);
}

TEST_F(InspectorTest, RowsFollowTheComponentsOrderWithTheirTypes) {
    inspector.InspectComponent(button);
    EXPECT_EQ(inspector.InspectedComponent(), button);
    EXPECT_EQ(inspector.GetSelectedInstance(), button);
    EXPECT_TRUE(inspector.PageControl->isEnabled());
    // Compared as whole lists, so a row that is missing, extra or out of the component's own order
    // fails.
    EXPECT_EQ(rowNames(inspector.InspectorProperties), namesOf(button->Properties()));
    EXPECT_EQ(rowNames(inspector.InspectorEvents), namesOf(button->Events()));
    EXPECT_EQ(rowText("Name"), "OvButton1");
    EXPECT_EQ(rowText("Visible"), "True");
    // Hides the fixture's type() within this test. FindRow covers both grids, so the same helper
    // serves properties and events; the row must exist, as the pointer is used unchecked.
    auto type = [&](const char* name) {
        return static_cast<TInspectorDataType>(inspector.FindRow(name)->data(0, TfrmPropertiesInspector::cTypeRole).toInt());
    };
    EXPECT_EQ(type("Left"), TInspectorDataType::Integer);
    EXPECT_EQ(type("Caption"), TInspectorDataType::String);
    EXPECT_EQ(type("Visible"), TInspectorDataType::Boolean);
    EXPECT_EQ(type("OnClick"), TInspectorDataType::Event);
    inspector.InspectComponent(panel);
    EXPECT_EQ(type("Color"), TInspectorDataType::Color);

    // The tabs switch the sheets; no component disables them.
    EXPECT_EQ(inspector.TabSet->tabText(0), "Properties");
    EXPECT_EQ(inspector.TabSet->tabText(1), "Events");
    // The tabs and the pages are separate widgets, so a change of tab has to be carried over to
    // the page control.
    inspector.TabSet->setCurrentIndex(1);
    EXPECT_EQ(inspector.PageControl->currentIndex(), 1);
    inspector.TabSet->setCurrentIndex(0);
    EXPECT_EQ(inspector.PageControl->currentIndex(), 0);
    inspector.InspectComponent(nullptr);
    EXPECT_FALSE(inspector.PageControl->isEnabled());
    EXPECT_EQ(inspector.InspectorProperties->topLevelItemCount(), 0);
    // Qt uses -1 for a combo box with no current entry.
    EXPECT_EQ(inspector.ComboBoxInstanceList->currentIndex(), -1);
}

TEST_F(InspectorTest, TypedEditsReachTheModelAndTheChangeNotice) {
    inspector.InspectComponent(button);
    int changes = 0;
    std::vector<std::string> announced;
    form->OnChange = [&](TOrvelForm&) { ++changes; };
    inspector.SetOnPropertyChanged([&](TOrvelComponent& c, const std::string& name) {
        EXPECT_EQ(&c, button);
        announced.push_back(name);
    });
    type("Caption", "Go");
    EXPECT_EQ(button->GetPropertyAsString("Caption"), "Go");
    type("Left", "40");
    EXPECT_EQ(button->GetLeft(), 40);
    EXPECT_EQ(rowText("Left"), "40");
    // A lower bound, since one edit may raise the form's notice more than once. The inspector's
    // own notice is checked exactly below: one name for each edit.
    EXPECT_GE(changes, 2);
    EXPECT_EQ(announced, (std::vector<std::string>{"Caption", "Left"}));

    // A Boolean is stored as 1 or 0.
    for (int value : {0, 1}) {
        // The box's index is the value itself, 0 for False and 1 for True. The button starts
        // visible, so taking 0 first makes both rounds real changes.
        auto* box = qobject_cast<QComboBox*>(openEditor("Visible"));
        ASSERT_TRUE(box);
        box->setCurrentIndex(value);
        // Qt sends activated only for a choice made by the user. Setting the index from code does
        // not raise it, so it is emitted by hand.
        emit box->activated(value);
        QApplication::processEvents();
        EXPECT_EQ(button->GetPropertyAsInteger("Visible"), value);
        EXPECT_EQ(rowText("Visible"), value ? "True" : "False");
    }
    // A text that is not a number says so and keeps the value.
    EXPECT_FALSE(inspector.CommitValue("Left", "forty"));
    EXPECT_EQ(button->GetLeft(), 40);
    EXPECT_EQ(rowText("Left"), "40");
    ASSERT_FALSE(prompt.Messages.empty());
    EXPECT_NE(prompt.Messages.back().Text.find("forty"), std::string::npos);
    // Closing an editor without a change is no edit.
    int before = changes;
    openEditor("Top");
    // Moving to another row closes the editor of Top, whose text was not touched.
    inspector.InspectorProperties->setCurrentItem(inspector.FindRow("Caption"), 1);
    QApplication::processEvents();
    EXPECT_EQ(changes, before);
}

TEST_F(InspectorTest, RenamesAreCheckedAndARefusalSaysWhy) {
    inspector.InspectComponent(button);
    // The name of another component is refused in any case, "ovpanel1" like "OvPanel1". The
    // button's own name gets a different reason, "already named", and an empty name falls under
    // the length rule.
    struct Case {
        const char* name;
        const char* why;
    } refused[] = {
        {"OvPanel1", "already exists"}, {"ovpanel1", "already exists"}, {"X", "at least two characters"},
        {"My_Button", "letters and digits"}, {"OvButton1", "already named"}, {"begin", "reserved word"},
        {"end", "reserved word"}, {"", "at least two characters"},
    };
    for (const Case& c : refused) {
        // Counted anew for each name, so that exactly one message per refusal is required, and not
        // one left from the round before.
        size_t asked = prompt.Messages.size();
        EXPECT_FALSE(inspector.CommitValue("Name", c.name)) << c.name;
        EXPECT_EQ(button->GetName(), "OvButton1") << c.name;
        EXPECT_EQ(rowText("Name"), "OvButton1") << c.name;
        ASSERT_EQ(prompt.Messages.size(), asked + 1) << c.name;
        EXPECT_NE(prompt.Messages.back().Text.find(c.why), std::string::npos) << prompt.Messages.back().Text;
    }
    // Typed into the row as a user would: accepted, and the instance list follows.
    type("Name", "GoButton");
    EXPECT_EQ(button->GetName(), "GoButton");
    EXPECT_EQ(inspector.ComboBoxInstanceList->itemText(1), "GoButton");
    // One character is too short, so the name accepted just before has to survive the refusal.
    type("Name", "Z");
    EXPECT_EQ(button->GetName(), "GoButton");
}

TEST_F(InspectorTest, ColoursShowAsTheRunTimeLibraryReadsThem) {
    inspector.InspectComponent(panel);
    panel->SetPropertyAsInteger("Color", 0x00FF00);
    // The colour was set on the model directly, behind the inspector's back, so the row is brought
    // up to date by hand.
    inspector.RefreshComponent(panel);
    EXPECT_EQ(rowText("Color"), "$00FF00");

    // The swatch: one pixel in from the value area's top left, a square of
    // the row's height less two.
    auto swatchPixel = [&] {
        QTreeWidget* grid = inspector.InspectorProperties;
        QTreeWidgetItem* row = inspector.FindRow("Color");
        // A selected row is painted with the highlight, which would change the pixel that is read.
        grid->clearSelection();
        // The grab covers just the visible part of the grid, so the row has to be scrolled into it
        // first.
        grid->scrollToItem(row);
        QApplication::processEvents();
        QRect r = grid->visualItemRect(row);
        QRect value(grid->columnViewportPosition(1), r.top(), grid->columnWidth(1), r.height());
        QImage image = grid->viewport()->grab().toImage();
        // Half the row's height in from the left and the top is the middle of the swatch. In a row
        // 20 high the swatch covers pixels 1 to 18, and pixel 10 is read.
        return image.pixelColor(value.left() + value.height() / 2, value.top() + value.height() / 2);
    };
    EXPECT_EQ(swatchPixel(), QColor(0, 255, 0));

    // Pure red from the colour dialog stores clRed, low byte red.
    QColor offered;
    // Stands in for the colour dialog: it receives the current colour, writes the chosen one into
    // the same argument and returns true for OK.
    inspector.ChooseColor = [&](QColor& c) {
        offered = c;
        c = QColor(255, 0, 0);
        return true;
    };
    EXPECT_TRUE(inspector.ChooseColorFor("Color"));
    EXPECT_EQ(offered, QColor(0, 255, 0));
    EXPECT_EQ(panel->GetPropertyAsInteger("Color"), clRed);
    EXPECT_EQ(rowText("Color"), "$0000FF");
    EXPECT_EQ(swatchPixel(), QColor(255, 0, 0));
    // The edit button of the row's editor does the same.
    inspector.ChooseColor = [](QColor& c) {
        c = QColor(0, 0, 255);
        return true;
    };
    QWidget* editor = openEditor("Color");
    ASSERT_TRUE(editor);
    auto* edit = editor->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // The editor starts at least one row height into the value column, which leaves the swatch in
    // view while the text is edited.
    EXPECT_GE(editor->geometry().left(), inspector.InspectorProperties->columnViewportPosition(1) +
                                             inspector.InspectorProperties->visualItemRect(inspector.FindRow("Color")).height());
    editor->findChild<QToolButton*>()->click();
    EXPECT_EQ(panel->GetPropertyAsInteger("Color"), clBlue);
    // The open editor has to show the new colour as well, or it would still hold the old text when
    // it is closed.
    EXPECT_EQ(edit->text(), "$FF0000");
    inspector.InspectorProperties->closePersistentEditor(inspector.FindRow("Color"), 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    QApplication::processEvents();
    // Cancel keeps the colour.
    inspector.ChooseColor = [](QColor&) { return false; };
    EXPECT_FALSE(inspector.ChooseColorFor("Color"));
    EXPECT_EQ(panel->GetPropertyAsInteger("Color"), clBlue);
    // clNone has no swatch: the area shows the row's light background.
    EXPECT_TRUE(inspector.CommitValue("Color", "clNone"));
    EXPECT_EQ(rowText("Color"), "clNone");
    // A bound and not an exact colour, because the row's background comes from the palette. A
    // swatch painted black for clNone would fall far below it.
    EXPECT_GT(swatchPixel().lightness(), 220);
    // 0 is black, not white.
    EXPECT_TRUE(inspector.CommitValue("Color", "$000000"));
    // The value of a QColor is its largest channel, so a low one means that red, green and blue
    // are all dark.
    EXPECT_LT(swatchPixel().value(), 40);
}

TEST_F(InspectorTest, TheGridIsNotRebuiltUnderTheUsersEdit) {
    inspector.InspectComponent(button);
    // Kept to compare by address later: a rebuilt grid would have a new item for this row.
    QTreeWidgetItem* captionRow = inspector.FindRow("Caption");
    // The design page answers every change by showing the component again
    // and refilling the list, as it does on a design change.
    bool sawUpdating = false;
    // This runs while the edit is being passed on, with Updating() true. Both calls to
    // InspectComponent are then passed over, even the one for the panel, which is why the button
    // is still shown afterwards.
    form->OnChange = [&](TOrvelForm&) {
        sawUpdating = inspector.Updating();
        inspector.InspectComponent(button);
        inspector.InspectComponent(panel);
    };
    type("Caption", "Hello");
    EXPECT_TRUE(sawUpdating);
    EXPECT_FALSE(inspector.Updating());
    EXPECT_EQ(button->GetPropertyAsString("Caption"), "Hello");
    EXPECT_EQ(inspector.InspectedComponent(), button);
    EXPECT_EQ(inspector.FindRow("Caption"), captionRow);
    // Taken off before the next part. Outside an edit its calls would no longer be passed over,
    // and the inspector would move to the panel.
    form->OnChange = nullptr;

    // The surface moves the component while the user types a caption: the
    // other rows follow, the typed text stays and is what gets stored.
    QWidget* editor = openEditor("Caption");
    auto* edit = qobject_cast<QLineEdit*>(editor);
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "Wor");
    button->SetPosition(24, 32);
    inspector.RefreshComponent(button);
    // Showing the component that is already shown must not rebuild the grid either, as that would
    // close the editor with "Wor" in it.
    inspector.InspectComponent(button);
    EXPECT_EQ(rowText("Left"), "24");
    EXPECT_EQ(edit->text(), "Wor");
    EXPECT_EQ(inspector.FindRow("Caption"), captionRow);
    // These keys continue the text typed before the refresh. Had the refresh put "Hello" back or
    // selected the text, the stored caption would not come out as "World".
    QTest::keyClicks(edit, "ld");
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(button->GetPropertyAsString("Caption"), "World");
    EXPECT_EQ(rowText("Caption"), "World");
}

TEST_F(InspectorTest, ADoubleClickOnAnEventNamesItsHandler) {
    inspector.InspectComponent(button);
    std::vector<std::string> asked;
    // The callback gets the event's name and present handler, and writes the handler's name back
    // into the item. The inspector then stores it in the component and shows it in the row.
    inspector.SetOnEventDoubleClick([&](TInspectorEventItem& item) {
        asked.push_back(item.Name + "=" + item.Value);
        item.Value = "OvButton1Click";
    });
    inspector.TabSet->setCurrentIndex(1);
    QApplication::processEvents();
    QTreeWidget* grid = inspector.InspectorEvents;
    QTreeWidgetItem* row = inspector.FindRow("OnClick");
    ASSERT_TRUE(row);
    // The events tab is switched to first, since the row needs a place on a visible sheet to be
    // clicked at. The rectangle is in the viewport's coordinates, so the mouse events go to the
    // viewport.
    QRect r = grid->visualItemRect(row);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
    // The click and the double click together ask just once, with an empty handler since none was
    // set.
    EXPECT_EQ(asked, (std::vector<std::string>{"OnClick="}));
    EXPECT_EQ(button->GetEventAsString("OnClick"), "OvButton1Click");
    EXPECT_EQ(row->text(1), "OvButton1Click");
    // A second double-click opens the same handler: the page is asked with it.
    inspector.EventDoubleClicked("OnClick");
    EXPECT_EQ(asked.back(), "OnClick=OvButton1Click");
    // Without a handler the row's own editor opens.
    inspector.SetOnEventDoubleClick(nullptr);
    inspector.EventDoubleClicked("OnClick");
    QApplication::processEvents();
    EXPECT_EQ(inspector.EditingRow(), "OnClick");
}

TEST_F(InspectorTest, TheInstanceListShowsNamesAndGreyClassesAndPicks) {
    ASSERT_EQ(inspector.InstanceCount(), 3);
    EXPECT_EQ(inspector.Instance(0), &form->Root());
    EXPECT_EQ(inspector.Instance(1), button);
    EXPECT_EQ(inspector.Instance(2), panel);
    EXPECT_EQ(inspector.ComboBoxInstanceList->itemText(2), "OvPanel1");

    int picks = 0;
    // The callback plays the page's part: the entry picked is already the selected instance when
    // it is called, and showing it is left to the callback.
    inspector.SetOnInstanceChange([&] {
        ++picks;
        inspector.InspectComponent(inspector.GetSelectedInstance());
    });
    inspector.ComboBoxInstanceList->setCurrentIndex(2);
    emit inspector.ComboBoxInstanceList->activated(2);
    // Setting the index from code did not count as a pick; only the activated signal did.
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(inspector.InspectedComponent(), panel);
    // Showing a component from the page selects its entry, without a pick.
    inspector.InspectComponent(button);
    EXPECT_EQ(inspector.ComboBoxInstanceList->currentIndex(), 1);
    EXPECT_EQ(picks, 1);

    // An entry: the name in the text colour, the class 8 pixels after it in grey.
    QFont font("DejaVu Sans");
    // A size in pixels keeps the text's width apart from the screen's resolution.
    font.setPixelSize(12);
    QImage image(240, 18, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.setFont(font);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = inspector.palette();
        // Black on white is set explicitly, so the brightness limits below hold whatever palette
        // the desktop has.
        option.palette.setColor(QPalette::Base, Qt::white);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.font = font;
        inspector.ComboBoxInstanceList->itemDelegate()->paint(
            &painter, option, inspector.ComboBoxInstanceList->model()->index(1, 0));
    }
    // The name starts 2 pixels in, so it ends at its measured width plus 2. The class starts 8
    // pixels further, and the gap between is not counted as class text.
    int nameEnd = QFontMetrics(font).horizontalAdvance("OvButton1") + 2;
    int darkInName = 0, darkInClass = 0, greyInClass = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (x < nameEnd && c.value() < 60) ++darkInName;
            if (x >= nameEnd + 8 && c.value() < 60) ++darkInClass;
            // Nearly colourless pixels of middle brightness count as grey. The smoothed edges of
            // the black name can look the same, so this is counted only right of the gap.
            if (x >= nameEnd + 8 && c.value() >= 140 && c.value() <= 200 && c.saturation() < 20) ++greyInClass;
        }
    EXPECT_GT(darkInName, 10);
    EXPECT_EQ(darkInClass, 0);
    EXPECT_GT(greyInClass, 10);

    // A deleted component leaves the list and the grids.
    inspector.RemoveInstance(button);
    EXPECT_EQ(inspector.InstanceCount(), 2);
    // Removing the component that is being shown also clears the inspector, so it keeps no pointer
    // to it.
    EXPECT_EQ(inspector.InspectedComponent(), nullptr);
    EXPECT_EQ(inspector.InspectorProperties->topLevelItemCount(), 0);
    inspector.ClearInstances();
    EXPECT_EQ(inspector.InstanceCount(), 0);
}

TEST_F(InspectorTest, AFailingNoticeOrADeletionDuringAnEditLosesNothing) {
    inspector.InspectComponent(button);
    // The value is stored; the notice's failure is said.
    form->OnChange = [](TOrvelForm&) { throw zod::Exception("the page is busy"); };
    // Returns true although the notice throws: the value was stored before, and the exception ends
    // as a message in the prompt instead of reaching the caller.
    EXPECT_TRUE(inspector.CommitValue("Caption", "Busy"));
    EXPECT_EQ(button->GetPropertyAsString("Caption"), "Busy");
    ASSERT_FALSE(prompt.Messages.empty());
    EXPECT_EQ(prompt.Messages.back().Text, "the page is busy");
    // The flag has to be cleared on the failing path too. Left set, it would make the inspector
    // pass over later calls to show a component.
    EXPECT_FALSE(inspector.Updating());

    // The notice deletes the component under its open editor.
    form->OnChange = [&](TOrvelForm&) {
        form->OnChange = nullptr;
        // The inspector lets go first and the form deletes after, so no row refers to a destroyed
        // component in between.
        inspector.RemoveInstance(button);
        form->DeleteComponent(button);
        button = nullptr;
    };
    type("Caption", "Gone");
    QApplication::processEvents();
    EXPECT_FALSE(button);
    EXPECT_EQ(inspector.InspectedComponent(), nullptr);
    // The root and the panel are left.
    EXPECT_EQ(inspector.InstanceCount(), 2);
    EXPECT_EQ(inspector.InspectorProperties->topLevelItemCount(), 0);
}

TEST_F(InspectorTest, TheWindowsInspectorShowsWhatIsPickedInItsList) {
    TMainWindowWidget window(*globals, {});
    window.show();
    QApplication::processEvents();
    IPropertyInspectorService* service = window.Main().GetPropertyInspector();
    // This is the window's own inspector and not the fixture's. The service is an interface, and
    // the cast reaches the widget behind it.
    auto* frame = dynamic_cast<TfrmPropertiesInspector*>(service);
    ASSERT_TRUE(frame);
    EXPECT_EQ(window.Main().Services().PropertyInspector, service);
    frame->FillInstances(form->Root());
    frame->ComboBoxInstanceList->setCurrentIndex(2);
    emit frame->ComboBoxInstanceList->activated(2);
    // No callback is set in this test, so it is the window that answers the pick by showing the
    // panel.
    EXPECT_EQ(frame->InspectedComponent(), panel);
    EXPECT_EQ(frame->FindRow("Name")->text(1), "OvPanel1");
    // The form belongs to the fixture and not to the window, so its components are taken out of
    // the frame before the window closes.
    frame->InspectComponent(nullptr);
    frame->ClearInstances();
    window.close();
}
