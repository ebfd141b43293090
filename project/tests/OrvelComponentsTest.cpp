/*
 * Checks the component model of a form designer, from classes found in packages through to forms
 * saved as documents and read back. Small helpers flatten a component or a whole tree into text,
 * so one string comparison covers names, kinds, values and order together. The fixture loads the
 * test packages before each test body, because component classes are looked up by name in one
 * global package set. The expected strings therefore depend on what those packages declare as well
 * as on the code under test. Errors are compared as text too, exception class first and then the
 * message.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.Components.h"
#include "OrvelPackagesSupport.h"

using namespace orvel;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {

// Gives each test the base fixture's setup followed by the test packages. The tmp folder that
// several tests write to is inherited from the base class.
class Components : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        orveltest::useTestPackages();
    }

    // A component of the class, named name, attached to parent.
    TOrvelComponent& add(TOrvelForm& form, TOrvelComponent& parent, const std::string& cls, const std::string& name) {
        // CreateComponent picks a generated name first, and SetName then replaces it. The result
        // stays usable after the temporary is gone because the parent now holds the component; it
        // must not be used once that component is deleted.
        TOrvelComponent& c = parent.AddChild(form.CreateComponent(cls));
        c.SetName(name);
        return c;
    }
};

// "Name:kind=value" of every property, then "!Event" for each event.
std::string describe(const TOrvelComponent& c) {
    // Indexed by the numeric property kind, so the order here must follow the enum, and a kind
    // added there needs an entry here before describe meets it.
    static const char* kinds[] = {"int", "bool", "float", "string", "other", "event"};
    std::string out;
    for (const TOrvelProperty& p : c.Properties())
        out += p.Name + ":" + kinds[int(p.Kind)] + "=" + OrvelValueToText(p.Value) + " ";
    // Just the event's name is printed, so an assigned handler does not show up in the result.
    for (const TOrvelProperty& e : c.Events()) out += "!" + e.Name + " ";
    return out;
}

// The tree as "Class Name" lines, indented by depth.
std::string tree(const TOrvelComponent& c, int depth = 0) {
    // Depth counts from the component the call starts at, not from the form's root: a grandchild
    // of it is at depth 2 and gets four spaces.
    std::string out = std::string(depth * 2, ' ') + c.GetClassName() + " " + c.GetName() + "\n";
    for (int i = 0; i < c.ChildCount(); ++i) out += tree(*c.Child(i), depth + 1);
    return out;
}

// Works only once the packages are loaded, since the name is looked up in the global set and not
// in a form.
zod::TClassSymbol* classOf(const char* name) {
    return zod::As<zod::TClassSymbol>(GlobalPackages().FindClassSymbol(name));
}

// A form document around the root's "object" element.
std::string formXml(const std::string& object, int version = 2) {
    // The Created stamp is fixed so that a test can compare the parsed date down to its 6
    // milliseconds. Passing version 3 produces a document that is refused as too new.
    return "<Form version=\"" + std::to_string(version) + "\" subversion=\"0\"><Created>2020-01-02T03:04:05.006</Created>" +
           object + "</Form>";
}

// Numbers are written with "," by the C and C++ libraries for the life of the object.
class DecimalCommaLocale {
public:
    // Both old settings are copied before anything changes. The C library's pointer has to become
    // a string at once, because a later setlocale call may overwrite the text it points to.
    DecimalCommaLocale() : cOld_(std::setlocale(LC_ALL, nullptr)), cppOld_(std::locale()) {
        // setlocale returns null and changes nothing when the locale is not installed. Asking it
        // first matters because constructing std::locale with an unknown name throws.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            std::locale::global(std::locale("de_DE.UTF-8"));
            return;
        }
        // No system locale (scripts/setup generates one): the C++ library's at least.
        struct Comma : std::numpunct<char> {
            // Just the decimal point is overridden. The base facet has no digit grouping, so 1000
            // is still written without separators.
            char do_decimal_point() const override { return ','; }
        };
        // The new locale takes over the facet and deletes it with the last locale that uses it, so
        // there is no delete here.
        std::locale::global(std::locale(std::locale::classic(), new Comma));
    }
    // Restoring in the destructor means that an exception inside the scope cannot leave the comma
    // behind for later tests.
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, cOld_.c_str());
        std::locale::global(cppOld_);
    }

private:
    std::string cOld_;
    std::locale cppOld_;
};

// Panels inside panels, depth levels.
std::string nested(int depth) {
    // Opening and closing tags are collected separately and joined at the end. Depth 2 gives two
    // opening tags followed by two closing ones, so the second panel lies inside the first.
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<object type=\"TOvPanel\">";
        close += "</object>";
    }
    return open + close;
}

} // namespace

// Compares complete property lists, so a missing, extra, reordered or retyped property fails. The
// lists also show the starting texts: Name, and Caption or Text, hold the class name without its
// leading T.
TEST_F(Components, PublishedPropertiesBecomeTypedPropertiesAndEvents) {
    // Own members before the ancestors', each class's in declaration order;
    // a property redeclared (Tag) is the subclass's; read-only and public
    // properties are not designer properties.
    struct Case {
        const char* cls;
        const char* expected;
    } cases[] = {
        {"TOvButton",
         "Caption:string=OvButton Enabled:bool=True BorderRadius:int=5 Tag:string= Visible:bool=True Opacity:int=255 "
         "Color:int=536870911 StyleClass:string= Name:string=OvButton Left:int=0 Top:int=0 Width:int=0 "
         "Height:int=0 !OnClick "},
        {"TOvPanel",
         "Text:string=OvPanel Data:other= Zoom:float=1 Visible:bool=True Opacity:int=255 Color:int=536870911 "
         "StyleClass:string= Tag:int=0 Name:string=OvPanel Left:int=0 Top:int=0 Width:int=0 Height:int=0 !OnClick "},
        {"TOvForm",
         "Caption:string=OvForm Zoom:float=1 Visible:bool=True Opacity:int=255 Color:int=536870911 "
         "StyleClass:string= Tag:int=0 Name:string=OvForm Left:int=0 Top:int=0 Width:int=0 Height:int=0 !OnCreate "
         "!OnClick "},
    };
    for (const Case& c : cases) {
        // Made directly from the class symbol, without a form, so the name carries no number:
        // OvButton and not OvButton1.
        TOrvelComponent component(classOf(c.cls), GlobalPackages().Program);
        EXPECT_EQ(describe(component), c.expected) << c.cls;
        // The unit is the one that declares the component's own class, which is why the form's
        // differs from that of the two controls.
        EXPECT_EQ(component.GetUnitName(), std::string(c.cls) == "TOvForm" ? "OrvelCL.Components" : "Test.Controls");
    }
    TOrvelComponent panel(classOf("TOvPanel"), GlobalPackages().Program);
    EXPECT_EQ(panel.GetDefaultEvent()->Name, "OnClick");
    TOrvelComponent form(classOf("TOvForm"), GlobalPackages().Program);
    // OnCreate comes before OnClick in the form's event list, yet OnClick is the default, so
    // preference decides and not position.
    EXPECT_EQ(form.GetDefaultEvent()->Name, "OnClick"); // OnChange, then OnClick, then OnCreate
    // This lookup ignores case. FindEvent considers events alone, so the existing property Caption
    // gives null.
    EXPECT_EQ(form.FindPropertyOrEvent("oncreate")->Kind, TOrvelPropertyKind::Event);
    EXPECT_EQ(form.FindEvent("Caption"), nullptr);
}

// Covers the choice of free names, the defaults of a new component and the errors for unknown
// classes, properties and events.
TEST_F(Components, NewComponentsAreNamedAfterTheirClass) {
    TOrvelForm form;
    form.SetName("Form1");
    // This component is never attached, so its name is not reserved and the next line can use
    // OvButton1 again.
    EXPECT_EQ(form.CreateComponent("TOvButton")->GetName(), "OvButton1");
    add(form, form.Root(), "TOvButton", "OvButton1");
    add(form, form.Root(), "TOvPanel", "Panel1");
    add(form, *form.Root().Child(1), "TOvButton", "OvButton3"); // names of the whole form count
    // OvButton1 and OvButton3 are taken, the latter one level down, so the first free number is 2.
    // The caption keeps the plain class text without a number.
    auto fresh = form.CreateComponent("TOvButton");
    EXPECT_EQ(fresh->GetName(), "OvButton2");
    EXPECT_EQ(fresh->GetPropertyAsString("Caption"), "OvButton");
    EXPECT_EQ(fresh->GetPropertyAsInteger("Opacity"), 255);
    EXPECT_EQ(OrvelValueToText(fresh->GetPropertyAsVariant("Visible")), "True");
    EXPECT_FALSE(form.Root().IsNameUnused("OvButton3"));
    EXPECT_TRUE(form.Root().IsNameUnused("ovbutton3")); // exact names

    // Only what differs from the defaults is stored.
    TOrvelComponent button(classOf("TOvButton"), GlobalPackages().Program);
    pugi::xml_document doc;
    button.WriteToNode(doc);
    // Caption and Name are written although nobody set them: construction filled them from the
    // class name, which differs from their declared defaults. Opacity 255 and Visible True equal
    // theirs and are left out.
    EXPECT_EQ(XmlToText(doc), "<object type=\"TOvButton\">\n  <Caption>OvButton</Caption>\n  <Name>OvButton</Name>\n</object>\n");

    EXPECT_EQ(errorOf([&] { form.CreateComponent("TNoSuchButton"); }),
              "EClassInvalid: Component TNoSuchButton does not appear to be available");
    EXPECT_EQ(errorOf([] { TOrvelForm f("TOvButtonForm"); }), "EClassInvalid: Form class TOvButtonForm not found");
    EXPECT_EQ(errorOf([&] { button.GetPropertyAsString("Nope"); }), "EPropertyInvalid: Property 'Nope' not found!");
    EXPECT_EQ(errorOf([&] { button.SetEventAsString("OnNope", "X"); }), "EPropertyInvalid: Property 'OnNope' not found!");
    // Setting a value from text is strict and throws. Loading a form document is lenient instead
    // and turns such a value into 0.
    EXPECT_EQ(errorOf([&] { button.SetPropertyAsString("Left", "abc"); }),
              "EConvertError: 'abc' is not a valid integer value");
}

// Each setter is used on a property of another kind or with loose text, and the value is then read
// back through a getter that may convert again.
TEST_F(Components, PropertyValuesConvertToTheirKind) {
    TOrvelComponent panel(classOf("TOvPanel"), GlobalPackages().Program);
    // The property name matches without regard to case, and the blanks around the number are
    // ignored.
    panel.SetPropertyAsString("left", " 12 ");
    panel.SetPropertyAsString("Visible", "false");
    panel.SetPropertyAsString("Zoom", "2.5");
    // Opacity is an integer, so 99.6 is rounded to 100, not cut to 99.
    panel.SetPropertyAsFloat("Opacity", 99.6);
    panel.SetPropertyAsInteger("Text", 7);
    // Data has the kind "other" and takes the boolean as it is, which then reads as the text True.
    panel.SetPropertyAsVariant("Data", true);
    EXPECT_EQ(panel.GetLeft(), 12);
    EXPECT_EQ(panel.GetPropertyAsInteger("Visible"), 0);
    EXPECT_EQ(panel.GetPropertyAsFloat("Zoom"), 2.5);
    EXPECT_EQ(panel.GetPropertyAsInteger("Opacity"), 100);
    EXPECT_EQ(panel.GetPropertyAsString("Text"), "7");
    EXPECT_EQ(panel.GetPropertyAsString("Data"), "True");
    panel.SetEventAsString("onclick", "PanelClick");
    EXPECT_EQ(panel.GetEventAsString("OnClick"), "PanelClick");
}

TEST_F(Components, BoundsAndGrid) {
    TOrvelForm form;
    TOrvelComponent& panel = add(form, form.Root(), "TOvPanel", "Panel1");
    TOrvelComponent& button = add(form, panel, "TOvButton", "Button1");
    TOrvelComponent& inner = add(form, button, "TOvButton", "Inner");

    // A zero width becomes 128 and a zero height 32. A negative size moves the edge and turns
    // positive: top 50 with height -10 covers 40 to 50, so top is 40 and height 10. Likewise left
    // 10 with width -30 gives left -20 and width 30.
    struct Bounds {
        int64_t left, top, width, height;
        const char* expected; // left top width height
    } bounds[] = {
        {10, 50, 0, -10, "10 40 128 10"},
        {10, 20, 0, 0, "10 20 128 32"},
        {10, 20, -30, 5, "-20 20 30 5"},
        {1, 2, 3, 4, "1 2 3 4"},
    };
    for (const Bounds& b : bounds) {
        // The same button is reused for each row, so the result must come from the arguments alone
        // and not from the previous bounds.
        button.SetBounds(b.left, b.top, b.width, b.height);
        EXPECT_EQ(std::to_string(button.GetLeft()) + " " + std::to_string(button.GetTop()) + " " +
                      std::to_string(button.GetWidth()) + " " + std::to_string(button.GetHeight()),
                  b.expected);
    }

    // Positions are cut towards zero to a multiple of the grid: with grid 8, 13 becomes 8 and 17
    // becomes 16, while -13 becomes -8 rather than -16 and -1 becomes 0. A grid of 0 leaves the
    // position alone.
    struct Snap {
        int64_t grid, left, top;
        int64_t left2, top2;
    } snaps[] = {{8, 13, 17, 8, 16}, {8, -13, -1, -8, 0}, {8, 16, 7, 16, 0}, {0, 13, 17, 13, 17}};
    for (const Snap& s : snaps) {
        button.SetPosition(s.left, s.top);
        inner.SetPosition(s.left, s.top);
        // With false the child keeps its own position, which the check on inner confirms.
        button.SnapToGrid(s.grid, false);
        EXPECT_EQ(button.GetLeft(), s.left2) << s.grid << " " << s.left;
        EXPECT_EQ(button.GetTop(), s.top2) << s.grid << " " << s.top;
        EXPECT_EQ(inner.GetLeft(), s.left);
    }
    // With children: the direct children only.
    panel.SetPosition(13, 13);
    button.SetPosition(13, 13);
    inner.SetPosition(13, 13);
    // Panel and button move from 13 to 8, but inner is a grandchild of the panel and stays at 13.
    panel.SnapToGrid(8, true);
    EXPECT_EQ(panel.GetLeft(), 8);
    EXPECT_EQ(button.GetLeft(), 8);
    EXPECT_EQ(inner.GetLeft(), 13);
    // Positions are relative to the parent, so the absolute one adds up the chain: 8 for the
    // panel, 8 for the button and 13 for inner make 29.
    EXPECT_EQ(inner.GetAbsoluteLeft(), 8 + 8 + 13);
    EXPECT_EQ(inner.GetAbsoluteTop(), 8 + 8 + 13);
}

TEST_F(Components, TreeChangesAndDeletion) {
    TOrvelForm form;
    form.SetName("Form1");
    int formChanges = 0;
    // Installed before the components are added, yet the count below is exactly 2, so adding and
    // naming do not fire it here.
    form.OnChange = [&](TOrvelForm&) { ++formChanges; };
    TOrvelComponent& panel = add(form, form.Root(), "TOvPanel", "Panel1");
    TOrvelComponent& button = add(form, panel, "TOvButton", "Button1");
    add(form, button, "TOvLabel", "Label1");
    TOrvelComponent& label2 = add(form, form.Root(), "TOvLabel", "Label2");

    button.SetPosition(1, 2); // tells the form, for the component and each descendant
    // One call for Button1 and one for Label1. Setting left and top together counts once per
    // component.
    EXPECT_EQ(formChanges, 2);

    // The moved component goes behind the children already there, so Label2 follows Label1, and it
    // still has the same root.
    label2.SetParent(&button);
    EXPECT_EQ(tree(form.Root()), "TOvForm Form1\n  TOvPanel Panel1\n    TOvButton Button1\n      TOvLabel Label1\n"
                                 "      TOvLabel Label2\n");
    EXPECT_EQ(&label2.GetRoot(), &form.Root());
    // Label2 now lies below the panel, so accepting this would close a loop and cut both off from
    // the root.
    EXPECT_THROW(panel.SetParent(&label2), zod::Exception); // below itself

    std::vector<std::string> units;
    // Each unit is listed once, although the panel and the button both come from Test.Controls.
    form.Root().CollectUnitNames(units);
    EXPECT_EQ(units, (std::vector<std::string>{"OrvelCL.Components", "Test.Controls"}));

    std::string deleted;
    // The handler reads the name, so it has to run while the component still exists.
    form.OnComponentDelete = [&](TOrvelForm&, TOrvelComponent& c) { deleted += c.GetName() + " "; };
    form.DeleteComponent(&panel);
    // Deletion goes from the bottom up and from the last child to the first, so Label2 precedes
    // Label1 and the panel comes last. The references panel, button and label2 must not be used
    // from here on.
    EXPECT_EQ(deleted, "Label2 Label1 Button1 Panel1 ");
    EXPECT_EQ(tree(form.Root()), "TOvForm Form1\n");

    add(form, form.Root(), "TOvLabel", "Label3").SetEventAsString("OnClick", "X");
    form.Root().SetPropertyAsString("Caption", "Changed");
    form.Clear();
    EXPECT_EQ(form.Root().ChildCount(), 0);
    // Caption is the first property described, so position 0 together with the space after "="
    // proves that it is empty, neither "Changed" nor "OvForm".
    EXPECT_EQ(describe(form.Root()).find("Caption:string= "), 0u); // back to the default, not the new name
}

// Builds a small form with values chosen for their effect on the generated Pascal text: a quote, a
// line break, a fraction, a value that cannot be written and one equal to its default.
TEST_F(Components, DeclarationsAndCreationCode) {
    TOrvelForm form;
    TOrvelComponent& root = form.Root();
    root.SetName("MainForm");
    root.SetPropertyAsString("Caption", "Main window");
    root.SetEventAsString("OnCreate", "FormCreate");
    TOrvelComponent& button = add(form, root, "TOvButton", "Button1");
    button.SetBounds(8, 16, 100, 24);
    button.SetPropertyAsString("Caption", "It's done");
    button.SetPropertyAsString("Enabled", "False");
    button.SetEventAsString("OnClick", "Button1Click");
    TOrvelComponent& panel = add(form, root, "TOvPanel", "Panel1");
    panel.SetPropertyAsFloat("Zoom", 0.25);
    panel.SetPropertyAsString("Text", "two\r\nlines");
    // Properties of the kind "other" have no form in the generated code, so this value must not
    // appear there.
    panel.SetPropertyAsString("Data", "not written");
    TOrvelComponent& label = add(form, panel, "TOvLabel", "Label1");
    // An empty caption is the declared default, so Label1 gets no Caption line. Without this call
    // its starting text would differ from the default.
    label.SetPropertyAsString("Caption", "");

    // Parents come before their children, and the root is not declared since the code belongs to
    // its own class.
    EXPECT_EQ(root.GetDeclarations(), "Button1: TOvButton;\r\nPanel1: TOvPanel;\r\nLabel1: TOvLabel;\r\n");
    // Each component is created before its properties are set, and a parent before its children,
    // because Label1 passes Panel1 to Create. Events follow the properties. A quote inside a text
    // is doubled, and a line break is written as #13#10 between two quoted parts.
    EXPECT_EQ(root.GetCreationCode(true),
              "Self.Caption := 'Main window';\r\n"
              "Self.Name := 'MainForm';\r\n"
              "Self.OnCreate := FormCreate;\r\n"
              "Button1 := TOvButton.Create(Self);\r\n"
              "Button1.Caption := 'It''s done';\r\n"
              "Button1.Enabled := False;\r\n"
              "Button1.Name := 'Button1';\r\n"
              "Button1.Left := 8;\r\n"
              "Button1.Top := 16;\r\n"
              "Button1.Width := 100;\r\n"
              "Button1.Height := 24;\r\n"
              "Button1.OnClick := Button1Click;\r\n"
              "Panel1 := TOvPanel.Create(Self);\r\n"
              "Panel1.Text := 'two'#13#10'lines';\r\n"
              "Panel1.Zoom := 0.25;\r\n"
              "Panel1.Name := 'Panel1';\r\n"
              "Label1 := TOvLabel.Create(Panel1);\r\n"
              "Label1.Name := 'Label1';\r\n");
    std::string noEvents = root.GetCreationCode(false);
    EXPECT_EQ(noEvents.find("OnClick"), std::string::npos);
    EXPECT_EQ(noEvents.find("OnCreate"), std::string::npos);
}

// Round trips are compared by saving again: equal text means that the tree, the values and their
// order survived.
TEST_F(Components, FormDocumentsLoadBackEqual) {
    TOrvelForm form;
    form.SetName("Form1");
    form.Root().SetPropertyAsFloat("Zoom", 1.5);
    TOrvelComponent& panel = add(form, form.Root(), "TOvPanel", "Panel1");
    // Holds the XML special characters and also "]]>", the end mark of a CDATA section, which
    // would break a document that wrote the text raw.
    panel.SetPropertyAsString("Text", "a < b & c > d ]]> \"e\"");
    panel.SetEventAsString("OnClick", "PanelClick");
    add(form, panel, "TOvButton", "Button1").SetPropertyAsInteger("Left", -4);

    std::string text = form.SaveToString();
    // Saving to a string already counts as saved and clears the modified flag.
    EXPECT_FALSE(form.IsModified());
    TOrvelForm copy;
    copy.LoadFromString(text);
    EXPECT_EQ(copy.SaveToString(), text);
    EXPECT_EQ(copy.Root().Child(0)->GetPropertyAsString("Text"), "a < b & c > d ]]> \"e\"");

    form.SaveToFile(tmp / "Form1.kfm");
    TOrvelForm fromFile;
    fromFile.LoadFromFile(tmp / "Form1.kfm");
    EXPECT_EQ(fromFile.SaveToString(), text);
    EXPECT_NE(readFile(tmp / "Form1.kfm").find("<ORVEL>"), std::string::npos);

    TOrvelForm assigned;
    form.SetModified(true);
    // Set after text was taken. The assigned form still saves to that same text, so the order
    // travels with Assign but is not part of the form document.
    form.AutoCreate.Order = 3;
    assigned.Assign(form);
    EXPECT_EQ(assigned.SaveToString(), text);
    EXPECT_EQ(assigned.AutoCreate.Order, 3);
    // Assign also clears the modified flag of the source, which was set just before.
    EXPECT_FALSE(form.IsModified());
}

TEST_F(Components, FloatsUseADecimalPointWhateverTheLocale) {
    TOrvelForm form;
    form.SetName("Form1");
    form.Root().SetPropertyAsFloat("Zoom", 1.25);
    TOrvelComponent& panel = add(form, form.Root(), "TOvPanel", "Panel1");
    // Small enough to be written with an exponent, which makes 1E-7 the second notation to check.
    panel.SetPropertyAsFloat("Zoom", 1e-7);
    std::string text, code;
    // Declared outside the scope so that the checks run after the normal locale is back.
    TOrvelForm back;
    {
        DecimalCommaLocale comma;
        text = form.SaveToString();
        code = form.Root().GetCreationCode(false);
        back.LoadFromString(text);
        // Designs written by older versions under such a locale hold commas.
        TOrvelForm older;
        // A comma is accepted as the decimal mark on reading, although it is not written any more.
        older.LoadFromString(formXml("<object type=\"TOvForm\"><Zoom>2,5</Zoom></object>"));
        EXPECT_EQ(older.Root().GetPropertyAsFloat("Zoom"), 2.5);
    }
    EXPECT_NE(text.find("<Zoom>1.25</Zoom>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Zoom>1E-7</Zoom>"), std::string::npos) << text;
    EXPECT_NE(code.find("Self.Zoom := 1.25;"), std::string::npos) << code;
    EXPECT_EQ(back.Root().GetPropertyAsFloat("Zoom"), 1.25);
    EXPECT_EQ(back.Root().Child(0)->GetPropertyAsFloat("Zoom"), 1e-7);
}

TEST_F(Components, ReadingDesigns) {
    TOrvelForm form;
    // Values that do not convert give 0 or false; unknown elements are skipped.
    form.LoadFromString(formXml("<object type=\"TOvForm\"><Name>F</Name><Left>12abc</Left><Visible>yes</Visible>"
                                "<Zoom>x</Zoom><Opacity>7</Opacity><Unknown>1</Unknown><OnClick>FormClick</OnClick>"
                                "<object type=\"TOvLabel\"><Name>L</Name><Visible>0</Visible></object></object>"));
    EXPECT_EQ(form.GetName(), "F");
    // The whole text has to be a number: "12abc" gives 0 and not 12. The failed value also
    // replaces the default, so Visible ends up False and Zoom 0 instead of 1.
    EXPECT_EQ(form.Root().GetLeft(), 0);
    EXPECT_EQ(form.Root().GetPropertyAsString("Visible"), "False");
    EXPECT_EQ(form.Root().GetPropertyAsFloat("Zoom"), 0);
    EXPECT_EQ(form.Root().GetPropertyAsInteger("Opacity"), 7);
    EXPECT_EQ(form.Root().GetEventAsString("OnClick"), "FormClick");
    EXPECT_EQ(tree(form.Root()), "TOvForm F\n  TOvLabel L\n");
    EXPECT_EQ(form.Root().Child(0)->GetPropertyAsString("Visible"), "False");
    EXPECT_EQ(form.Created, zod::EncodeDate(2020, 1, 2) + zod::EncodeTime(3, 4, 5, 6));

    // Reading again replaces the tree.
    form.LoadFromString(formXml("<object type=\"TOvForm\"><Name>G</Name></object>"));
    EXPECT_EQ(tree(form.Root()), "TOvForm G\n");

    // A handler may stop reading the component at an unknown element.
    TOrvelForm stopping;
    stopping.Root().OnPropertyNotFound = [](TOrvelComponent&, const std::string& name, int& action) {
        if (name == "Stop") action = TOrvelComponent::naStop;
    };
    stopping.LoadFromString(formXml("<object type=\"TOvForm\"><Name>A</Name><Stop/><Tag>5</Tag></object>"));
    // Name stands before the Stop element and was read. Tag stands after it, so its 5 is never
    // taken and the default 0 remains.
    EXPECT_EQ(stopping.GetName(), "A");
    EXPECT_EQ(stopping.Root().GetPropertyAsInteger("Tag"), 0);

    // Documents that must be refused as a whole, unlike single bad values. The last one nests
    // 100000 panels and has to end in the 256-level error, not in a crash.
    struct Bad {
        std::string xml;
        const char* error;
    } bad[] = {
        {formXml("<object type=\"TOvPanel\"/>"), "Exception: Class type mismatch! Should be TOvForm, but was TOvPanel"},
        {formXml("<object type=\"TOvForm\"><object type=\"TOvSlider\"/></object>"),
         "EClassInvalid: Component class TOvSlider is not available in the installed packages"},
        {formXml("<object type=\"TOvForm\"/>", 3), "Exception: This form is too new for this version of the Orvel"},
        {formXml("<object type=\"TOvForm\">" + nested(100000) + "</object>"),
         "EXMLException: Components are nested more than 256 levels deep"},
    };
    for (const Bad& b : bad) {
        // A new form for each row keeps a partly read tree from influencing the next one.
        TOrvelForm f;
        EXPECT_EQ(errorOf([&] { f.LoadFromString(b.xml); }), b.error);
    }
    // Well-formed XML whose root element is not that of a form.
    writeFile(tmp / "plain.xml", "<Settings/>");
    EXPECT_EQ(errorOf([&] { form.LoadFromFile(tmp / "plain.xml"); }), "EXMLException: Form can not be loaded");
}

TEST_F(Components, OlderDesignsAreImported) {
    // The older layout differs in several ways: lower-case property names, a root element without
    // the leading T, and children as item elements with a clsid.
    const std::string dfm =
        "<DFM><OvForm><name>Form1</name><font.color>clRed</font.color><stylename>dialog</stylename>"
        "<color>clRed</color><left>oops</left>"
        "<children>"
        "<item clsid=\"TOvLabel\"><name>Label1</name><text>Hello</text><color>$00FF00</color></item>"
        "<item clsid=\"TOvSlider\"><name>Slider1</name></item>"
        "<item clsid=\"TOvPanel\"><name>Panel1</name><text>Panel text</text>"
        "<children><item clsid=\"TOvButton\"><name>Button1</name><visible>False</visible></item></children>"
        "</item>"
        "</children></OvForm></DFM>";
    writeFile(tmp / "Form1.dfm", dfm);
    TOrvelForm form;
    std::vector<std::string> notFound;
    // Both handlers append to one list, so the comparison also checks the order of the reports.
    // They leave the action untouched, and reading goes on: the slider is dropped, but the panel
    // after it is loaded.
    form.Root().OnClassNotFound = [&](TOrvelComponent&, const std::string& cls, int&) { notFound.push_back(cls); };
    form.Root().OnPropertyNotFound = [&](TOrvelComponent&, const std::string& name, int&) { notFound.push_back(name); };
    form.LoadFromFile(tmp / "Form1.dfm");
    EXPECT_TRUE(form.Converted);
    EXPECT_EQ(tree(form.Root()), "TOvForm Form1\n  TOvLabel Label1\n  TOvPanel Panel1\n    TOvButton Button1\n");
    EXPECT_EQ(notFound, (std::vector<std::string>{"font.color", "TOvSlider"}));
    TOrvelComponent& root = form.Root();
    // The older name stylename maps to StyleClass. Likewise text becomes Caption on a label,
    // whereas a panel has a Text property of its own and keeps it there.
    EXPECT_EQ(root.GetPropertyAsString("StyleClass"), "dialog");
    EXPECT_EQ(root.GetPropertyAsInteger("Color"), clRed);
    EXPECT_EQ(root.GetLeft(), 0); // an older value that does not convert keeps the default
    EXPECT_EQ(root.Child(0)->GetPropertyAsString("Caption"), "Hello");
    // The older value is a Pascal hexadecimal number with a leading $, read alongside color names
    // such as clRed.
    EXPECT_EQ(root.Child(0)->GetPropertyAsInteger("Color"), 0x00FF00);
    EXPECT_EQ(root.Child(1)->GetPropertyAsString("Text"), "Panel text");
    EXPECT_EQ(root.Child(1)->Child(0)->GetPropertyAsString("Visible"), "False");

    // Saving a converted design keeps the replaced file once.
    writeFile(tmp / "Form1.kfm", "previous design");
    form.SaveToFile(tmp / "Form1.kfm");
    EXPECT_EQ(readFile(tmp / "Form1.kfm.old"), "previous design");
    // The form no longer counts as converted after the first save. If this save made a copy too,
    // it would replace the previous design with the converted one.
    form.SaveToFile(tmp / "Form1.kfm");
    EXPECT_EQ(readFile(tmp / "Form1.kfm.old"), "previous design");
    TOrvelForm reread;
    reread.LoadFromFile(tmp / "Form1.kfm");
    EXPECT_FALSE(reread.Converted);
    EXPECT_EQ(tree(reread.Root()), tree(form.Root()));

    TOrvelForm kfm;
    kfm.LoadFromString("<KFM><OvForm><name>K</name></OvForm></KFM>");
    EXPECT_EQ(kfm.GetName(), "K");
    EXPECT_TRUE(kfm.Converted);
    // Saving to a string is enough to end the converted state; no file is needed.
    kfm.SaveToString();
    EXPECT_FALSE(kfm.Converted);
}

// The settings are read under both spellings of their element names, and a file without them
// leaves false, false and 0.
TEST_F(Components, AutoCreateSettings) {
    struct Case {
        const char* xml;
        const char* expected; // auto main order
    } cases[] = {
        {"<File><AutoCreate><IsAutoCreate>1</IsAutoCreate><Order>4</Order></AutoCreate></File>", "1 0 4"},
        {"<File><auto_create><is_main_form>1</is_main_form><order>2</order></auto_create></File>", "0 1 2"},
        {"<File/>", "0 0 0"},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        doc.load_string(c.xml);
        TOrvelForm::TAutoCreate a;
        a.ReadElement(doc.document_element(), true);
        // std::to_string writes a bool as 1 or 0, which gives the three-number texts of the table.
        EXPECT_EQ(std::to_string(a.IsAutoCreate) + " " + std::to_string(a.IsMainForm) + " " + std::to_string(a.Order),
                  c.expected)
            << c.xml;
    }
}
