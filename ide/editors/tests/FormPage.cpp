// The form page driven offscreen through the window, as a user would: a new
// visual project's form, a button made with the palette's class and a click,
// its caption set, its click handler written by a double-click and typed
// into, the project saved, built with orvelbuild and clicked in headless
// Chromium; then reopened. And the page's views and its reading questions.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "EditorTestSupport.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Editors.Layout.h"
#include "Orvel.Editors.LayoutWiring.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.FormPage.h"
#include "Orvel.Widgets.PropertyInspector.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Runs a command and returns what it printed, with errors merged into the output. exitCode
// receives the raw status of pclose(), so compare it with 0 and not with a particular exit code.
// When the pipe can't be opened, exitCode keeps the caller's value.
std::string Shell(const std::string& command, int& exitCode) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    exitCode = pclose(pipe);
    return output;
}

// Keeps a path with spaces together as one shell argument. The text must not contain a single
// quote, which would end the quoting.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The text with LF breaks only.
std::string Lf(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Has the window create real form pages for form items and, where the window brings no component
// palette, keeps the chosen class in a string of its own.
class FormPageTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        // The page belongs to the parent it is given. wiringRef is looked up when a page is made,
        // not when the factory is set, so each test can name its own wiring first; without one the
        // page is left unattached.
        SetFormPageFactory([this](QWidget* parent) -> TFramePlainText* {
            auto* page = new TfrmEditorLayout(parent);
            if (wiringRef) wiringRef->AttachPage(*page);
            return page;
        });
    }
    void TearDown() override {
        // The factory refers to this fixture, so it is taken out before the fixture goes away.
        SetFormPageFactory(nullptr);
        editortest::WindowPagesTest::TearDown();
    }
    // The palette's part, until the palette is in the window.
    void UsePalette(TMainWindowWidget& window) {
        if (window.Main().GetComponentPalette()) return;
        // The surface asks for the selected class here and resets it after placing a component.
        // Both work on the palette member, so a test chooses a class by assigning to it.
        DesignerServices().PaletteSelection = [this] { return palette; };
        DesignerServices().ResetPalette = [this] { palette = "Select"; };
        // Left empty so that the test sees there is no palette to ask and sets the member itself.
        DesignerServices().SelectPaletteClass = nullptr;
    }
    std::string PaletteShows(TMainWindowWidget& window) {
        IComponentPaletteService* p = window.Main().GetComponentPalette();
        return p ? p->GetSelection() : palette;
    }
    // Null when no page is active and also when the active page is not a form page.
    TfrmEditorLayout* ActiveFormPage(TMainWindowWidget& window) {
        TPageInfo* page = window.Main().ActivePage();
        return page ? dynamic_cast<TfrmEditorLayout*>(page->Frame) : nullptr;
    }
    std::string palette = "Select";
};

TEST_F(FormPageTest, ANewVisualProjectsFormIsDesignedBuiltAndClickedInChromium) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    // Saved at the end of the first block, then built by the command line tool and opened again in
    // the last block.
    const std::string file = tmp / "Made/Clicker.kproj";
    {
        TMainWindowWidget window(globals, {});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        TDesignerWiring designer(window, globals);
        UsePalette(window);
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        TProjectGenerator* visual = ProjectGenerators().FindByName("Visual Application");
        ASSERT_TRUE(visual);
        main.NewProject(visual);
        ASSERT_TRUE(main.Project());
        TfrmEditorLayout* page = ActiveFormPage(window);
        ASSERT_TRUE(page) << "a form item opens as a form page";
        EXPECT_TRUE(page->IsDesignVisible());
        EXPECT_FALSE(page->IsSourceVisible());
        // The starting point for the same check after the click, which must find the page
        // modified.
        EXPECT_FALSE(page->IsModified());
        TOrvelForm* form = page->GetDesignForm();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->GetName(), "Form1");

        // The palette's class and a click: a 128 x 32 button on the grid.
        if (!(DesignerServices().SelectPaletteClass && DesignerServices().SelectPaletteClass("TOvButton")))
            palette = "TOvButton";
        // The surface is a scrolling view: the mouse reaches its viewport.
        QWidget* surface = page->Surface().Widget();
        if (auto* view = qobject_cast<QAbstractScrollArea*>(surface)) surface = view->viewport();
        // The click at (13, 21) goes down to the nearest multiples of 8 at or below it, so the
        // button is expected at (8, 16).
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(13, 21));
        ASSERT_EQ(form->Root().ChildCount(), 1);
        TOrvelComponent& button = *form->Root().Child(0);
        EXPECT_EQ(button.GetName(), "OvButton1");
        EXPECT_EQ(button.GetClassName(), "TOvButton");
        EXPECT_EQ((std::vector<int64_t>{button.GetLeft(), button.GetTop(), button.GetWidth(), button.GetHeight()}),
                  (std::vector<int64_t>{8, 16, 128, 32}));
        // Placing one component uses the selection up, so another click would not add a second
        // button.
        EXPECT_EQ(PaletteShows(window), "Select");
        EXPECT_EQ(page->Surface().GetSelectedComponent(), &button);
        EXPECT_TRUE(page->IsModified());

        // Caption "Go" through the inspector, as typed into its row: the ink
        // changes inside the button's box only.
        QApplication::processEvents();
        const QImage plain = surface->grab().toImage();
        auto* inspector = dynamic_cast<TfrmPropertiesInspector*>(main.GetPropertyInspector());
        if (inspector) {
            EXPECT_EQ(inspector->InspectedComponent(), &button);
            bool listed = false;
            // Goes through all the instances, so the button's place in the list does not matter.
            for (int i = 0; i < inspector->InstanceCount(); ++i) listed |= inspector->Instance(i) == &button;
            EXPECT_TRUE(listed) << "the inspector lists the new button";
            EXPECT_TRUE(inspector->CommitValue("Caption", "Go"));
        } else {
            std::printf("the window has no property inspector: Caption is set through the model\n");
            button.SetPropertyAsString("Caption", "Go");
        }
        EXPECT_EQ(button.GetPropertyAsString("Caption"), "Go");
        EXPECT_TRUE(page->IsModified());
        std::string formText;
        // Nothing has been saved yet, so the text must come from the open design and already hold
        // the new caption.
        ASSERT_TRUE(main.GetUnitSource("Form1.kfm", formText)) << "the form text of an open form page";
        EXPECT_NE(formText.find("<Caption>Go</Caption>"), std::string::npos) << formText;
        QApplication::processEvents();
        const QImage captioned = surface->grab().toImage();
        const QRect box(8, 16, 128, 32);
        int inside = 0, outside = 0;
        // Compares the two pictures pixel by pixel over the area they share and counts each
        // difference as inside or outside the button. The box is in viewport coordinates, which
        // match the form's as long as the view is not scrolled.
        for (int y = 0; y < std::min(plain.height(), captioned.height()); ++y)
            for (int x = 0; x < std::min(plain.width(), captioned.width()); ++x)
                if (plain.pixel(x, y) != captioned.pixel(x, y)) ++(box.contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 10) << "the caption is drawn";
        EXPECT_EQ(outside, 0) << "nothing else changed";

        // The double-click writes the handler in one undo step.
        const std::string before = page->GetText();
        // The point (20, 30) lies inside the button, which covers x from 8 to 135 and y from 16 to
        // 47.
        QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(20, 30));
        // The handler need not be there when the double-click returns, so this keeps the event
        // loop running for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(button.GetEventAsString("OnClick") == "OvButton1Click", 20000);
        if (inspector) {
            QTreeWidgetItem* row = inspector->FindRow("OnClick");
            ASSERT_TRUE(row);
            EXPECT_EQ(row->text(1).toStdString(), "OvButton1Click") << "the events grid shows the handler";
        }
        // The breaks are reduced to LF so that the expected pieces below can be written with plain
        // line ends.
        const std::string unit = Lf(page->GetText());
        const size_t classLine = unit.find("  TForm1=class(TOvForm)\n");
        ASSERT_NE(classLine, std::string::npos) << unit;
        // A result of 0 means the declaration is the first line under the class heading. The two
        // lines take 24 + 47 = 71 characters, so a piece of 80 holds them.
        EXPECT_EQ(unit.substr(classLine, 80).find("  TForm1=class(TOvForm)\n    procedure OvButton1Click(Sender: TObject);\n"),
                  0u)
            << unit;
        // The body must follow the class's comment line directly and stand before InitializeForm.
        // Its middle line holds just the two spaces of indentation where the typing goes on.
        const size_t body = unit.find("{ TForm1}\n\nprocedure TForm1.OvButton1Click(Sender: TObject);\nbegin\n  \nend;\n\nprocedure TForm1.InitializeForm;");
        ASSERT_NE(body, std::string::npos) << unit;
        EXPECT_LT(body, unit.find("procedure TForm1.InitializeForm;")) << unit;
        EXPECT_TRUE(page->IsSourceVisible());
        // Undo and redo move the caret, so its place is noted here and put back before the typing
        // test.
        const int caretLine = page->CaretY(), caretColumn = page->CaretX();
        page->Editor()->undo();
        EXPECT_EQ(page->GetText(), before) << "one undo step takes it all back";
        page->Editor()->redo();
        EXPECT_EQ(Lf(page->GetText()), unit);
        page->SetCaretXY(caretColumn, caretLine);

        // Typed where the caret was left: inside the body.
        QTest::keyClicks(page->Editor(), "OvButton1.Caption := 'Clicked';");
        EXPECT_NE(Lf(page->GetText()).find("begin\n  OvButton1.Caption := 'Clicked';\nend;"), std::string::npos)
            << page->GetText();

        // A second double-click opens the handler instead of writing another.
        page->ShowSplitView();
        page->SetSplitRatio(0.3);
        QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(20, 30));
        QApplication::processEvents();
        QTest::qWait(50);
        const std::string again = page->GetText();
        size_t declarations = 0;
        // The search text matches just the declaration in the class, since the body is headed
        // "procedure TForm1.OvButton1Click". One hit therefore means one declaration.
        for (size_t at = again.find("procedure OvButton1Click"); at != std::string::npos;
             at = again.find("procedure OvButton1Click", at + 1))
            ++declarations;
        EXPECT_EQ(declarations, 1u);
        // Set again because opening the handler may change the view. The reopened page at the end
        // is expected to come back with this state.
        page->ShowSplitView();
        page->SetSplitRatio(0.3);
        EXPECT_TRUE(page->IsSplitView());
        EXPECT_NEAR(page->GetSplitRatio(), 0.3, 0.01);

        // Built before it was ever saved (the save question answered No): the
        // program has the button the page shows.
        prompt.Answers.push_back(mrNo);
        ASSERT_TRUE(main.BuildProject());
        {
            std::string js;
            // Reads the pages and the scripts together, so it does not matter which of them the
            // build puts the form's content in.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(main.GetTemporaryOutputFolder()))
                if (entry.path().extension() == ".html" || entry.path().extension() == ".js") js += LoadTextFile(entry.path().string());
            EXPECT_NE(js.find("OvButton1"), std::string::npos) << "the unsaved design is built";
            EXPECT_NE(js.find("Go"), std::string::npos);
        }

        // Saved: unit and form together.
        std::filesystem::create_directories(tmp / "Made");
        // The pages hand over their text and design first, then the project is written; the other
        // way round the file could miss the latest changes.
        main.GetPageInfoList()->SaveProjectPages();
        main.SaveProject(file);
        EXPECT_FALSE(page->IsModified());
        ASSERT_TRUE(std::filesystem::exists(file));
        // The page, the form and the button belong to the project being closed, so the pointers to
        // them must not be used after this.
        main.CloseProject();
        window.close();
        wiringRef = nullptr;
    }

    // Starts at -1 so that a pipe that can't be opened fails the check instead of looking like
    // success.
    int rc = -1;
    std::string out = Shell(Quoted(ORVELBUILD) + " " + Quoted(file) + " " + Quoted(tmp / "Made/out"), rc);
    ASSERT_EQ(rc, 0) << out;
    std::string pageFile;
    // Searches all levels of the output, so the test does not depend on the folder the builder
    // chooses.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp / "Made/out"))
        if (entry.path().filename() == "index.html") pageFile = entry.path().string();
    ASSERT_FALSE(pageFile.empty()) << out;
    // "command -v" gives 0 when the browser is on the path. Without it this part is skipped with a
    // note and the test goes on.
    Shell("command -v chromium", rc);
    if (rc != 0) std::printf("chromium is not installed: the page is not clicked\n");
    else {
        // The timeout ends a browser that hangs after 120 seconds. The script reports the button's
        // text before and after the click: "Go" comes from the saved design, "Clicked" from the
        // typed handler.
        out = Shell("timeout 120 " + Quoted(ORVEL_TEST_PYTHON) + " " + Quoted(ORVEL_TEST_SCRIPTS "/click_page.py") +
                      " chromium " + Quoted(tmp / "chromium") + " " + Quoted("file://" + pageFile) +
                      " OvButton1 OvButton1",
                  rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("before: Go\n"), std::string::npos) << out;
        EXPECT_NE(out.find("after: Clicked\n"), std::string::npos) << out;
    }

    // Reopened: the same design and source, split view and its ratio.
    {
        TMainWindowWidget window(globals, {});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        TDesignerWiring designer(window, globals);
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        window.Main().OpenProject(file);
        QApplication::processEvents();
        TfrmEditorLayout* page = nullptr;
        // Finds the form page by its type, so the check does not depend on which page is active
        // after opening.
        for (const auto& info : *window.Main().GetPageInfoList())
            if (auto* p = dynamic_cast<TfrmEditorLayout*>(info->Frame)) page = p;
        ASSERT_TRUE(page) << "the form page is open again";
        ASSERT_TRUE(page->GetDesignForm());
        ASSERT_EQ(page->GetDesignForm()->Root().ChildCount(), 1);
        TOrvelComponent& button = *page->GetDesignForm()->Root().Child(0);
        EXPECT_EQ(button.GetPropertyAsString("Caption"), "Go");
        EXPECT_EQ(button.GetEventAsString("OnClick"), "OvButton1Click");
        EXPECT_NE(page->GetText().find("OvButton1.Caption := 'Clicked';"), std::string::npos);
        EXPECT_TRUE(page->IsSplitView());
        // Gives the splitter time to take its size before the ratio is measured.
        QTest::qWait(20);
        EXPECT_NEAR(page->GetSplitRatio(), 0.3, 0.01);
        EXPECT_FALSE(page->IsModified());
        window.Main().CloseProject();
        window.close();
        wiringRef = nullptr;
    }
}

// A handler the form class already declares is taken, not declared again;
// a form that does not match its class is renamed once; an event the class
// lacks says so and changes nothing.
TEST_F(FormPageTest, EventHandlersAreReusedAndTheFormRenamedOnce) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    TDesignerWiring designer(window, globals);
    UsePalette(window);
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    window.Main().NewProject(ProjectGenerators().FindByName("Visual Application"));
    TfrmEditorLayout* page = ActiveFormPage(window);
    ASSERT_TRUE(page);
    TOrvelForm& form = *page->GetDesignForm();
    TOrvelComponent& button = form.Root().AddChild(form.CreateComponent("TOvButton"));
    // The button was added to the model directly, so the surface has to build its layers anew
    // before the button can be selected there.
    page->BuildLayers();
    page->SelectComponent(&button);
    ASSERT_EQ(page->Surface().GetSelectedComponent(), &button);

    std::string unit = page->GetText();
    // The declaration goes in front of the private section and the body in front of the
    // initialization part. The design does not mention the method yet, so GotoEventHandler has to
    // find it in the source.
    unit.insert(unit.find("  private"), "    procedure OvButton1Click(Sender: TObject);\r\n");
    unit.insert(unit.find("initialization"),
                "procedure TForm1.OvButton1Click(Sender: TObject);\r\nbegin\r\n  Caption := 'x';\r\nend;\r\n\r\n");
    page->SetSource(unit);
    page->NotifyModified(); // as typing does: the next program has the method
    EXPECT_EQ(page->GotoEventHandler("OnClick"), "");
    // The name is made of the component's name and the event's without "On": OvButton1 and Click.
    EXPECT_EQ(button.GetEventAsString("OnClick"), "OvButton1Click");
    EXPECT_EQ(Lf(page->GetText()), Lf(unit)) << "nothing declared a second time";
    EXPECT_TRUE(page->IsSourceVisible());

    const std::string before = page->GetText();
    try {
        page->GotoEventHandler("OnNoSuchEvent");
        ADD_FAILURE() << "an event the class lacks";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Event property OnNoSuchEvent not found");
    }
    EXPECT_EQ(page->GetText(), before);

    // The design's name does not match the unit's class: renamed once, then found.
    form.SetName("Other");
    // Cleared so that the next call has to look the handler up again instead of following the
    // existing link.
    button.SetEventAsString("OnClick", "");
    prompt.Log.clear();
    prompt.Answers.push_back(mrOk);
    EXPECT_EQ(page->GotoEventHandler("OnClick"), "");
    EXPECT_EQ(form.GetName(), "Form1");
    ASSERT_EQ(prompt.Log.size(), 1u);
    EXPECT_NE(prompt.Log[0].find("Form TOther could not be located in the source code"), std::string::npos)
        << prompt.Log[0];
    EXPECT_EQ(button.GetEventAsString("OnClick"), "OvButton1Click");

    // No form class in the unit at all: asked once, renamed once, then it
    // says so and stops; the source is as it was.
    std::string other = page->GetText();
    // Both names have six characters, and the new one does not contain the old, so the loop ends
    // when the last TForm1 is replaced.
    for (size_t at; (at = other.find("TForm1")) != std::string::npos;) other.replace(at, 6, "TOther");
    // TOther still exists but no longer derives from TOvForm, so the unit has no form class left.
    // 21 is the length of the heading being replaced.
    other.replace(other.find("TOther=class(TOvForm)"), 21, "TOther=class(TObject)");
    page->SetSource(other);
    page->NotifyModified();
    button.SetEventAsString("OnClick", "");
    prompt.Log.clear();
    prompt.Answers.clear();
    // More answers than the one rename needs, so a question asked again would get an answer and be
    // counted below.
    for (int i = 0; i < 4; ++i) prompt.Answers.push_back(i == 1 ? mrOk : mrYes);
    try {
        page->GotoEventHandler("OnClick");
        ADD_FAILURE() << "the form class is nowhere";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Form TForm1 could not be located in the source code");
    }
    size_t asked = 0;
    // Each matching line adds 1; other questions in the log are allowed and do not count.
    for (const std::string& line : prompt.Log) asked += line.find("could not be located") != std::string::npos;
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(page->GetText(), other);
    EXPECT_EQ(button.GetEventAsString("OnClick"), "");

    // These changes are not meant to be kept, so the flags are cleared before the project is
    // closed.
    window.Main().Project()->ClearModified();
    page->SetModified(false);
    window.Main().CloseProject();
    wiringRef = nullptr;
}

// Component To Code puts the subtree's declarations and creation code on the
// clipboard; the design commands take their keys from the shortcut manager;
// the Edit menu acts on the focused surface; View XML shows the design in a
// read-only page and writes no file.
TEST_F(FormPageTest, DesignCommandsEditMenuAndViewXml) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    TDesignerWiring designer(window, globals);
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    window.Main().NewProject(ProjectGenerators().FindByName("Visual Application"));
    TfrmEditorLayout* page = ActiveFormPage(window);
    ASSERT_TRUE(page);
    TOrvelForm& form = *page->GetDesignForm();
    TOrvelComponent& panel = form.Root().AddChild(form.CreateComponent("TOvPanel"));
    // The button sits inside the panel, so the generated code has to cover a child as well as the
    // selected component. Its event shows whether events are written too.
    panel.AddChild(form.CreateComponent("TOvButton")).SetEventAsString("OnClick", "Go");
    page->BuildLayers();
    EXPECT_FALSE(page->DesignAction("ActionComponentToCode")->isEnabled());
    page->SelectComponent(&panel);
    ASSERT_TRUE(page->DesignAction("ActionComponentToCode")->isEnabled());
    std::string clipboard;
    // Catches the text in a local variable, so the check does not depend on the system clipboard.
    DesignerServices().SetClipboardText = [&](const std::string& text) { clipboard = text; };
    page->DesignAction("ActionComponentToCode")->trigger();
    const std::string declarations = "var\r\n  OvPanel1: TOvPanel;\r\n  OvButton1: TOvButton;\r\n\r\n";
    EXPECT_EQ(clipboard.substr(0, declarations.size()), declarations) << clipboard;
    // Everything after the declarations must be the panel's own creation code. min() keeps
    // substr() from throwing when the text is shorter than expected.
    EXPECT_EQ(clipboard.substr(std::min(clipboard.size(), declarations.size())), panel.GetCreationCode(true));
    EXPECT_NE(clipboard.find("Go"), std::string::npos) << "with the events: " << clipboard;

    // The design commands are the shortcut manager's "Design" category; a key
    // given there reaches the page.
    zod::RefPtr<IKeyboardShortcutManager> manager = window.Main().GetKeyboardShortcutManager();
    zod::RefPtr<IKeyboardShortcutCategory> design = manager->GetConfig()->FindCategory("Design");
    ASSERT_TRUE(design);
    zod::RefPtr<IKeyboardShortcutItem> switchItem = design->FindItem("Switch Code/Design");
    ASSERT_TRUE(switchItem);
    EXPECT_TRUE(design->FindItem("View XML"));
    EXPECT_TRUE(design->FindItem("Scale..."));
    // The source's context menu switches too.
    TMenuItem* contextSwitch = page->ContextMenu().Items.Find("Switch Code/Design");
    ASSERT_TRUE(contextSwitch);
    // Compared with the starting state and not with a fixed one; the second click leaves the page
    // as it was found.
    const bool designShown = page->IsDesignVisible();
    contextSwitch->Click();
    EXPECT_NE(page->IsDesignVisible(), designShown);
    contextSwitch->Click();
    EXPECT_EQ(page->IsDesignVisible(), designShown);
    switchItem->SetShortcut(FKey(11));
    manager->ApplyShortcuts();
    EXPECT_EQ(page->DesignAction("ActionSwitchCodeDesign")->shortcut(), QKeySequence(Qt::Key_F11));

    // The Edit menu acts on the surface while it has the focus: Copy and
    // Paste through the designer clipboard (once), Delete.
    window.activateWindow();
    page->Surface().Widget()->setFocus();
    // The focus arrives through the event loop. Without it the Edit commands would not go to the
    // surface, so nothing below runs before it is there.
    QTRY_VERIFY_WITH_TIMEOUT(page->Surface().Widget()->hasFocus(), 5000);
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Action("ActionEditCopy").Execute());
    EXPECT_TRUE(globals.HasDesignerClipboard());
    // With nothing selected the copy goes to the form itself, so the root has two children.
    // OvPanel1 is taken, which makes the new one OvPanel2.
    page->SelectComponent(nullptr);
    ASSERT_TRUE(main.Action("ActionEditPaste").Execute());
    ASSERT_EQ(form.Root().ChildCount(), 2);
    EXPECT_EQ(form.Root().Child(1)->GetName(), "OvPanel2");
    EXPECT_FALSE(globals.HasDesignerClipboard()) << "one paste per copy";
    main.FormActions.UpdateAll();
    EXPECT_FALSE(main.Action("ActionEditPaste").Enabled());
    page->SelectComponent(form.Root().Child(1));
    ASSERT_TRUE(main.Action("ActionEditDelete").Execute());
    EXPECT_EQ(form.Root().ChildCount(), 1);
    // The selected component has just been deleted, so the selection is moved to one that still
    // exists.
    page->SelectComponent(&panel);

    // Collects the names in a set, so that the lists from before and after compare equal whatever
    // order the folder is read in.
    const auto temporary = [] {
        std::set<std::string> names;
        // What the old way left behind: "tmp....txt".
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("tmp") && name.ends_with(".txt")) names.insert(name);
        }
        return names;
    };
    const std::set<std::string> filesBefore = temporary();
    const int pages = window.Main().GetPageInfoList()->Count();
    page->DesignAction("ActionViewXML")->trigger();
    ASSERT_EQ(window.Main().GetPageInfoList()->Count(), pages + 1);
    auto* xml = dynamic_cast<TfrmEditorSource*>(window.Main().ActivePage()->Frame);
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->Editor()->isReadOnly());
    EXPECT_EQ(xml->GetText(), form.SaveToString());
    EXPECT_NE(xml->GetText().find("OvButton1"), std::string::npos);
    EXPECT_EQ(temporary(), filesBefore);
    window.Main().Project()->ClearModified();
    for (const auto& info : *window.Main().GetPageInfoList())
        if (auto* p = dynamic_cast<TfrmEditorSource*>(info->Frame)) p->SetModified(false);
    window.Main().CloseProject();
    wiringRef = nullptr;
}

// A form whose design file changed on disk: its page reloads the design.
TEST_F(FormPageTest, AChangedDesignFileIsReloadedIntoThePage) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    // Set before the project is made, so that its form gets files of its own; the IsExternal()
    // check below relies on it.
    globals.Preferences().IDE.ExternalItems = true;
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    TDesignerWiring designer(window, globals);
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    main.NewProject(ProjectGenerators().FindByName("Visual Application"));
    TfrmEditorLayout* page = ActiveFormPage(window);
    ASSERT_TRUE(page);
    std::filesystem::create_directories(tmp / "Ext");
    const std::string file = tmp / "Ext/Ext.kproj";
    main.GetPageInfoList()->SaveProjectPages();
    main.SaveProject(file);
    TOrvelProjectFile* item = main.Project()->FindByType(pftForm);
    ASSERT_TRUE(item && item->IsExternal());
    const std::string kfm = item->GetFormFileName();
    ASSERT_TRUE(std::filesystem::exists(kfm)) << kfm;

    // A second form object plays the other program. It starts from the saved file, so the label is
    // the one difference from what the page shows.
    TOrvelForm changed;
    changed.LoadFromFile(kfm);
    changed.Root().AddChild(changed.CreateComponent("TOvLabel")).SetPropertyAsString("Caption", "From disk");
    changed.SaveToFile(kfm);
    // Called by hand, so the test does not have to wait for the change to be noticed.
    main.ReloadFile(kfm);
    ASSERT_EQ(page->GetDesignForm()->Root().ChildCount(), 1);
    EXPECT_EQ(page->GetDesignForm()->Root().Child(0)->GetPropertyAsString("Caption"), "From disk");
    // What was read now matches the disk, so it must not count as an edit.
    EXPECT_FALSE(page->IsModified());
    main.CloseProject();
    wiringRef = nullptr;
}

// The page stands alone here, without a window or wiring, so what is tested is its own handling of
// views and sizes.
TEST_F(FormPageTest, ViewsSplitAndTheFiftyPixelRule) {
    TfrmEditorLayout page;
    page.resize(600, 400);
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(page.IsDesignVisible());
    EXPECT_FALSE(page.IsSourceVisible());
    EXPECT_DOUBLE_EQ(page.SplitRatio, 0.5);
    // F12 toggles.
    page.DesignAction("ActionSwitchCodeDesign")->trigger();
    EXPECT_TRUE(page.IsSourceVisible());
    EXPECT_FALSE(page.IsDesignVisible());
    page.DesignAction("ActionSwitchCodeDesign")->trigger();
    EXPECT_TRUE(page.IsDesignVisible());

    page.DesignAction("ActionSplitView")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(page.IsSplitView());
    EXPECT_TRUE(page.DesignAction("ActionSplitView")->isChecked());
    EXPECT_FALSE(page.DesignAction("acSwitchToEditor")->isVisible());
    // The room the two panes share, without the handle between them. Pane 0 is the source and pane
    // 1 the design.
    const int width = page.Splitter()->width() - page.Splitter()->handleWidth();
    EXPECT_NEAR(page.Splitter()->sizes().value(0), width / 2, 1);

    struct Case {
        int drag;
        int source;
    };
    // A drag to 10 is pushed out to 50, one that leaves the design 10 pixels is pulled back to
    // leave it 50, and 200 stays as it is.
    for (Case c : {Case{10, 50}, Case{width - 10, width - 50}, Case{200, 200}}) {
        page.Splitter()->setSizes({c.drag, width - c.drag});
        // setSizes() does not send the splitter's moved signal, so the handler is called directly,
        // as a drag would do.
        page.SplitterMoved(c.drag);
        EXPECT_NEAR(page.Splitter()->sizes().value(0), c.source, 1) << c.drag;
        EXPECT_GE(page.Splitter()->sizes().value(1), 1);
    }
    // Ratios are held between 0.1 and 0.9: 0.95 becomes 0.9, 0.05 becomes 0.1, and 0.4 is kept.
    for (auto [value, stored] : {std::pair{0.95, 0.9}, std::pair{0.05, 0.1}, std::pair{0.4, 0.4}}) {
        page.SetSplitRatio(value);
        EXPECT_NEAR(page.GetSplitRatio(), stored, 0.01) << value;
    }
    // Split view's ratio survives a trip to the design view and back.
    page.SetSplitRatio(0.4);
    page.DesignAction("ActionSplitView")->trigger();
    EXPECT_FALSE(page.IsSplitView());
    EXPECT_NEAR(page.GetSplitRatio(), 0.4, 0.01);
    page.ShowSplitView();
    EXPECT_NEAR(page.Splitter()->sizes().value(0), std::lround(width * 0.4), 2);
    // It is the ratio that must survive a resize, not the pixels, so the expected size is worked
    // out again from the new width.
    page.resize(800, 400);
    QApplication::processEvents();
    EXPECT_NEAR(page.Splitter()->sizes().value(0),
                std::lround((page.Splitter()->width() - page.Splitter()->handleWidth()) * 0.4), 2);
    page.ShowEditor(true);
    EXPECT_TRUE(page.IsSourceVisible());
    EXPECT_FALSE(page.IsDesignVisible());
}

TEST_F(FormPageTest, ReadingAsksAboutWhatThePackagesLack) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    // There is no wiring in this test, so the page's questions are sent to the fixture's prompt by
    // hand.
    EditorServices().Prompt = &prompt;
    TfrmEditorLayout page;
    ASSERT_TRUE(page.GetDesignForm());
    // A design as the model writes it, with what no package declares added.
    TOrvelForm& form = *page.GetDesignForm();
    form.Root().AddChild(form.CreateComponent("TOvButton")).SetPropertyAsString("Caption", "Go");
    std::string xml = form.SaveToString();
    const size_t button = xml.find("<object type=\"TOvButton\"");
    ASSERT_NE(button, std::string::npos) << xml;
    // Both unknown parts go in front of the button, so finding the button afterwards shows that
    // the reading went on past them.
    xml.insert(button, "<Bogus>1</Bogus><object type=\"TNoSuchClass\"><Name>X1</Name></object>");
    // Ignore drops the unknown property and the unknown class and keeps the button, giving one
    // child. Abort leaves the form without children.
    for (auto [answer, children] : {std::pair{mrIgnore, 1}, std::pair{mrAbort, 0}}) {
        prompt.Log.clear();
        prompt.Answers.clear();
        // Ignore leads to two questions, one for the property and one for the class. An answer
        // left over after Abort is cleared at the start of a round.
        prompt.Answers.push_back(answer);
        prompt.Answers.push_back(answer);
        page.ReadDesignText(xml);
        ASSERT_GE(prompt.Log.size(), 1u);
        EXPECT_NE(prompt.Log[0].find("Property Bogus not found"), std::string::npos) << prompt.Log[0];
        if (answer == mrIgnore) {
            ASSERT_GE(prompt.Log.size(), 2u);
            EXPECT_NE(prompt.Log[1].find("Class 'TNoSuchClass' not found!"), std::string::npos) << prompt.Log[1];
        }
        EXPECT_EQ(page.GetDesignForm()->Root().ChildCount(), children) << answer;
    }
}

} // namespace
