// The project options window offscreen: its pages over the dialog's rules,
// OK that stays open on a bad field, the version keys, the build events'
// editor with "Run Script Now" and completion, and the default-options mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include "Orvel.Dialog.Options.Window.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.IDE.Project.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// The tests share one path: a project file on disk, a site that points to it, TfrmOptions with
// FormShow, then a window that receives the dialog through SetOptions. The temporary folders come
// from the base class.
class OptionsWindowTest : public orveltest::AppFoldersTest {
protected:
    // Writes a minimal project with the given target and loads it from disk. The caller must keep
    // the returned pointer until the dialog is gone, because the site holds a bare pointer to the
    // project.
    std::unique_ptr<TIDEProject> project(const std::string& target) {
        std::string file = tmp / "projects/Demo/Demo.kproj";
        orveltest::writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" "
                                   "subversion=\"0\"><Name>Demo</Name><Target>" + target + "</Target><Files><File "
                                   "type=\"main\"><Name>Demo</Name><Source><![CDATA[begin end.]]></Source></File>"
                                   "</Files></Project></ORVEL>");
        return std::make_unique<TIDEProject>(file);
    }
    // Builds the dialog's surroundings without looking at the machine: no programs, no serial
    // devices and a theme folder with one file. A null project is allowed and is used by the
    // default-options test, which adds generators.
    TOptionsDialogSite site(TIDEProject* p) {
        TOptionsDialogSite s;
        // The same prompt goes to the site and to each window, so a test can ask it afterwards
        // which messages came up.
        s.Prompt = &prompt;
        s.Project = p;
        s.ThemesFolder = tmp / "themes";
        s.FindProgram = [](const std::string&) { return std::string(); };
        s.SerialDevices = [] { return std::vector<std::string>{}; };
        orveltest::writeFile(tmp / "themes/default.css", "body{}");
        return s;
    }
    TScriptedPrompt prompt;
};

TEST_F(OptionsWindowTest, ANodeProjectShowsItsOneRunTypeAndNoHtmlGroup) {
    auto p = project("Node.js");
    TfrmOptions options(site(p.get()));
    // FormShow comes before SetOptions in every test here, so the window receives a dialog that
    // has already been filled.
    options.FormShow();
    TfrmOptionsWindow window(nullptr, &prompt);
    window.SetOptions(options);
    window.show();
    auto* execute = qobject_cast<QComboBox*>(window.Control("ComboBoxExecute"));
    ASSERT_TRUE(execute);
    // The target decides the run types: "Node.js" leaves a single entry, and it is checked by name
    // below.
    EXPECT_EQ(execute->count(), 1);
    EXPECT_EQ(execute->itemText(0), "Node.js server");
    EXPECT_FALSE(window.findChild<QWidget*>("GroupBoxHtmlCss")->isVisibleTo(&window));
    EXPECT_EQ(window.PageControl->tabText(window.PageControl->currentIndex()), "Project");
    // The project type panel belongs to the default-options mode; the last test expects it to be
    // shown there.
    EXPECT_FALSE(window.PanelProjectType->isVisibleTo(&window));
}

TEST_F(OptionsWindowTest, OkWithABadFieldStaysOpenOnItsPageAndChangesNothing) {
    auto p = project("Browser");
    TfrmOptions options(site(p.get()));
    options.FormShow();
    TfrmOptionsWindow window(nullptr, &prompt);
    window.SetOptions(options);
    window.show();
    window.ShowPage("Compiler");
    // A valid change on one page is combined with a bad field on another, to show that OK takes
    // over nothing at all when one field fails.
    qobject_cast<QCheckBox*>(window.Control("CheckBoxObfuscation"))->setChecked(true);
    // Three blanks are not an empty text, yet they must count as no name.
    qobject_cast<QLineEdit*>(window.Control("EditName"))->setText("   ");
    // The -1 stays as long as the dialog has not emitted finished, so it tells "still open" from a
    // close with some result.
    int result = -1;
    QObject::connect(&window, &QDialog::finished, [&](int r) { result = r; });
    window.ButtonOK->click();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(prompt.Asked("Invalid project name error"));
    // The window was on Compiler when OK was clicked, so being on Project now shows that the
    // refusal turned to the page of the bad field.
    EXPECT_EQ(window.PageControl->tabText(window.PageControl->currentIndex()), "Project");
    EXPECT_FALSE(p->Options.Codegen.Obfuscation);
    EXPECT_EQ(p->Name(), "Demo");

    // The window is still the same one and the check box is still ticked, so this second OK
    // delivers both changes together.
    qobject_cast<QLineEdit*>(window.Control("EditName"))->setText("Renamed");
    window.ButtonOK->click();
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(p->Name(), "Renamed");
    EXPECT_TRUE(p->Options.Codegen.Obfuscation);
}

TEST_F(OptionsWindowTest, VersionKeysAndSpinButtonsStayWithinZeroAndNinetyNine) {
    auto p = project("Browser");
    TfrmOptions options(site(p.get()));
    options.FormShow();
    TfrmOptionsWindow window(nullptr, &prompt);
    window.SetOptions(options);
    window.show();
    auto* major = qobject_cast<QLineEdit*>(window.Control("EditMajor"));
    // At the lower limit Down leaves 0 alone, while Up goes to 1, which proves that the keys do
    // work in the field.
    major->setText("0");
    QTest::keyClick(major, Qt::Key_Down);
    EXPECT_EQ(major->text(), "0");
    QTest::keyClick(major, Qt::Key_Up);
    EXPECT_EQ(major->text(), "1");
    major->setText("99");
    // The small buttons are found by the name of their field plus a suffix, here EditMajor and Up.
    // At 99 the click must change nothing.
    window.findChild<QToolButton*>("EditMajorUp")->click();
    EXPECT_EQ(major->text(), "99");
    QTest::keyClick(major, 'x'); // digits only
    EXPECT_EQ(major->text(), "99");
}

TEST_F(OptionsWindowTest, RunScriptNowListsAHintInSixtyFourPixelsAndCompletionUsesTheScript) {
    auto p = project("Browser");
    TfrmOptions options(site(p.get()));
    options.FormShow();
    TfrmOptionsWindow window(nullptr, &prompt);
    window.SetOptions(options);
    window.show();
    window.ShowPage("Build Events");
    // The script holds one unused variable and also prints a line. The count of 1 below means that
    // the list takes the hint and not the printed text.
    window.SynEditBuildEvent->setText("procedure Nothing;\nvar unused: Integer;\nbegin\nend;\nPrintLn('x');\n");
    window.findChild<QPushButton*>("ButtonTestBuildEvent")->click();
    EXPECT_TRUE(window.ListBoxScriptOutput->isVisibleTo(&window));
    EXPECT_EQ(window.ListBoxScriptOutput->count(), 1);
    EXPECT_EQ(window.ListBoxScriptOutput->height(), 64);
    EXPECT_TRUE(window.ListBoxScriptOutput->item(0)->text().contains("unused"));

    window.SynEditBuildEvent->setText("uses Classes;\nvar s := TStringList.Create;\ns.");
    window.SynEditBuildEvent->setCursorPosition(2, 2);
    ASSERT_TRUE(window.Completion());
    EXPECT_TRUE(window.Completion()->ExecuteCompletion());
    bool hasAdd = false;
    for (const TCompletionItem& item : window.Completion()->VisibleItems()) hasAdd |= item.Insert == "Add";
    EXPECT_TRUE(hasAdd);
    // The list is closed before the text is replaced, so it does not stay open over a script it no
    // longer fits.
    window.Completion()->CloseList();

    // Parameter hints of the script's own routine.
    window.SynEditBuildEvent->setText("procedure Greet(name: String; times: Integer);\nbegin\nend;\nGreet('a', ");
    window.SynEditBuildEvent->setCursorPosition(3, 11);
    EXPECT_TRUE(window.Completion()->ExecuteParameters());
    // An assertion and not an expectation, because front() on an empty list is undefined.
    ASSERT_FALSE(window.Completion()->HintLines().empty());
    EXPECT_NE(window.Completion()->HintLines().front().find("times"), std::string::npos);
}

TEST_F(OptionsWindowTest, DefaultOptionsModeHidesTheProjectPagesAndShowsTheTypes) {
    TProjectGeneratorRepository generators;
    std::filesystem::create_directories(data("Repository"));
    std::filesystem::copy_file(ORVEL_SHIPPED_DIR "/Repository/NodeProgram.kpg", data("Repository/NodeProgram.kpg"));
    std::filesystem::copy_file(ORVEL_SHIPPED_DIR "/Repository/VisualApplication.kpg",
                               data("Repository/VisualApplication.kpg"));
    generators.LoadFromFolder(data("Repository"));
    // Without a project but with generators the dialog works on default options. The generators
    // have to be set before the dialog is built from the site, and they must outlive it.
    TOptionsDialogSite s = site(nullptr);
    s.Generators = &generators;
    TfrmOptions options(s);
    options.FormShow();
    TfrmOptionsWindow window(nullptr, &prompt);
    window.SetOptions(options);
    window.show();
    EXPECT_EQ(window.LabelHeadTitle->text(), "Default project options");
    EXPECT_TRUE(window.PanelProjectType->isVisibleTo(&window));
    EXPECT_EQ(window.ComboBoxProjectType->count(), 2);
    // The pages still exist and can be found by name; only their tabs are hidden. The name is
    // added to the message, since the loop would not otherwise tell which page failed.
    for (const char* hidden : {"Project", "Forms", "Vendor Specific"})
        EXPECT_FALSE(window.PageControl->isTabVisible(window.PageControl->indexOf(window.Page(hidden)))) << hidden;
    // Project, the page a project opens on, is hidden here, so the window has to open on Compiler.
    EXPECT_EQ(window.PageControl->tabText(window.PageControl->currentIndex()), "Compiler");
    auto* execute = qobject_cast<QComboBox*>(window.Control("ComboBoxExecute"));
    const int first = execute->count();
    window.ComboBoxProjectType->setCurrentIndex(1);
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself.
    emit window.ComboBoxProjectType->activated(1);
    EXPECT_NE(execute->count(), first); // one type runs under Node.js, the other in browsers
}

} // namespace
