// "Export Resource Strings" driven offscreen from the main window with a
// project whose main program and unit declare resource strings.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "Orvel.Dialog.ExportResourceStrings.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::readFile;
using orveltest::TShownToolsWindow;
using orveltest::writeFile;

namespace {

// The two resource strings sit in different files, and their literals mix quoted text with
// characters that JSON must escape. SMain is main, a tab and "q" in double quotes; SHello is
// Grüße, a carriage return, a line feed and one backslash. The raw string keeps that backslash as
// a single character.
const char* const cExportProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Strings</Name>
    <Options><Compiler /><Codegen /><ConditionalDefines /><Linker /><Output><HtmlFileName>index.html</HtmlFileName><OutputFilePath>www/</OutputFilePath></Output><Import /><Execute /></Options>
    <Files>
      <File type="main">
        <Name>Strings</Name>
        <Source><![CDATA[uses Unit1;
resourcestring
  SMain = 'main'#9'"q"';
PrintLn(SHello + SMain);
]]></Source>
      </File>
      <File type="unit">
        <Name>Unit1</Name>
        <Source><![CDATA[unit Unit1;

interface

resourcestring
  SHello = 'Grüße'#13#10'\';

implementation

end.]]></Source>
      </File>
    </Files>
  </Project>
</ORVEL>
)";

class ExportResourceStringsWindowTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST_F(ExportResourceStringsWindowTest, ListsTheStringsAndExportsThem) {
    TShownToolsWindow shown(prompt, log);
    TfrmMain& main = shown.window.Main();
    QAction* row = MenuRow(shown.window, "&Project", "Export Resource Strings");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->icon().isNull());
    main.FormActions.UpdateAll();
    // No project is open yet, so the command has nothing to work on; the update pass before it
    // refreshes the enabled state that is read here.
    EXPECT_FALSE(main.Action("ActionExportResourceStrings").Enabled());

    writeFile(tmp / "strings/Strings.kproj", cExportProject);
    main.OpenProject(tmp / "strings/Strings.kproj");
    ASSERT_TRUE(main.Project());
    main.RequestBackgroundCompile();
    bool shownDialog = false;
    // Takes the place of the user: the prompt hands over the dialog, and the returned number is
    // the answer of the modal run. The expectations inside count only if the callback ran, which
    // shownDialog proves afterwards.
    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* exporter = dynamic_cast<TFrmExportResourceStrings*>(&dialog);
        if (!exporter) return mrCancel;
        shownDialog = true;
        EXPECT_EQ(exporter->windowTitle(), "Export Resource Strings");
        QTreeWidget* tree = exporter->TreeStrings();
        EXPECT_EQ(tree->headerItem()->text(0), "Name");
        EXPECT_EQ(tree->headerItem()->text(1), "Value");
        EXPECT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(exporter->EditFileName()->text(), "Default.json");
        EXPECT_EQ(exporter->ComboBoxExportFormat()->currentText(), ".json");
        exporter->EditFileName()->setText("");
        EXPECT_FALSE(exporter->ButtonExport()->isEnabled());
        // The extension picks the format without regard to case, so .POT selects .pot.
        exporter->EditFileName()->setText("strings.POT");
        EXPECT_EQ(exporter->ComboBoxExportFormat()->currentText(), ".pot");
        // Choosing a format leaves the name.
        exporter->ComboBoxExportFormat()->setCurrentIndex(0);
        EXPECT_EQ(exporter->EditFileName()->text(), "strings.POT");
        exporter->EditFileName()->setText("strings.jsonp");
        EXPECT_TRUE(exporter->ButtonExport()->isEnabled());
        return exporter->Export() ? mrOk : mrCancel;
    };
    main.FormActions.UpdateAll();
    ASSERT_TRUE(main.Action("ActionExportResourceStrings").Execute());
    ASSERT_TRUE(shownDialog);
    // A bare file name lands in the project's own folder.
    const std::string text = readFile(tmp / "strings/strings.jsonp");
    EXPECT_EQ(text.substr(0, 5), "$R = ");
    // Carriage return and line feed come out as \r\n and the single backslash is doubled; in SMain
    // the tab becomes \t and the inner quotes \".
    EXPECT_NE(text.find("\"SHello\" : \"Grüße\\r\\n\\\\\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"SMain\" : \"main\\t\\\"q\\\"\""), std::string::npos) << text;
}
