// The editor pages inside the window: every unit page gets completion, and the
// window's go-to-line and search commands act on the active page's editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "Orvel.Dialog.GotoLine.h"
#include "Orvel.Dialog.SearchReplace.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

class EditorWiringTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST_F(EditorWiringTest, UnitPagesGetCompletionAndTheWindowsCommands) {
    std::filesystem::copy(ORVEL_SHELL_TEST_DATA_DIR "/data/Desk", tmp / "Desk",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(tmp / "Desk/Desk.dsk");
    // Without the run-time library the main program must not print.
    std::string project = orveltest::readFile(tmp / "Desk/Desk.kproj");
    const std::string print = "WriteLn(Greeting(Twice('desk')));";
    ASSERT_NE(project.find(print), std::string::npos);
    project.replace(project.find(print), print.size(), "var s := Greeting(Twice('desk'));");
    orveltest::writeFile(tmp / "Desk/Desk.kproj", project);
    TGlobalValues globals({&prompt, &log, {}, {}});
    TEditorWiring* wiringRef = nullptr;
    SetSourcePageFactory([&wiringRef](QWidget* parent) -> TFramePlainText* {
        auto* page = new TfrmEditorSource(parent);
        if (wiringRef) wiringRef->AttachPage(*page);
        return page;
    });
    {
        TMainWindowWidget window(globals, {tmp / "Desk/Desk.kproj"});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.show();
        QApplication::processEvents();
        ASSERT_TRUE(window.Main().GotoUnitLocation("Helper", 1, 1, std::string(), false));
        auto* page = dynamic_cast<TfrmEditorSource*>(window.Main().ActivePage()->Frame);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->Editor()->findChild<TEditorCompletion*>()) << "the list opens by itself after '.'";

        // Go to line: the dialog's answer moves the caret and is remembered.
        prompt.OnDialog = [](IModalDialog& d) {
            auto& dialog = static_cast<TfrmGotoLineNumber&>(d);
            dialog.ComboBoxLineNumber->setCurrentText("9");
            dialog.accept();
            return int(mrOk);
        };
        ASSERT_TRUE(EditorServices().GoToLine);
        EditorServices().GoToLine(page->Editor());
        EXPECT_EQ(page->CaretY(), 9);
        EXPECT_EQ(globals.Preferences().GotoLineNumber.Recent, (std::vector<int32_t>{9}));

        // Find Next searches the active page with the dialog's text.
        auto* search = window.findChild<TfrmSearchReplace*>();
        ASSERT_TRUE(search);
        search->ComboBoxSearch->setCurrentText("Result");
        window.Main().FormActions.Find("ActionSearchFindNext")->Execute();
        EXPECT_EQ(page->Editor()->selectedText(), "Result");

        // The background compiler's program marks the lines a breakpoint can take.
        for (int i = 0; i < 200 && !(page->LineState(11) & lsCompiled); ++i) {
            window.Main().RequestBackgroundCompile();
            QTest::qWait(50);
        }
        EXPECT_TRUE(page->LineState(11) & lsCompiled) << "Result := s + ' ' + s;";
        EXPECT_FALSE(page->LineState(9) & lsCompiled) << "the routine's heading";

        // Normalize Symbols (Ctrl+N) compiles the page's text and gives the
        // heading the declaration's letter case.
        std::string text = page->GetText();
        text.replace(text.rfind("function Twice"), 14, "function twice");
        page->SetSource(text);
        ASSERT_TRUE(window.Main().DispatchShortCut(ShortCutOf('N', scCtrl)));
        EXPECT_EQ(page->GetText().find("function twice"), std::string::npos) << page->GetText();
        EXPECT_FALSE(prompt.Asked("Program has errors"));
        window.close();
        wiringRef = nullptr;
    }
    SetSourcePageFactory(nullptr);
}
