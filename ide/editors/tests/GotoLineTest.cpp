/*
 * Checks the go-to-line dialog through a scripted prompt, which collects the messages and answers
 * in place of the modal loop. Typed and pasted text is checked against the last valid number,
 * which the dialog falls back to. Recent numbers go from a preferences section into the combo box,
 * gain the accepted line through ExecuteGotoLine, and return to the section on saving.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "Orvel.Dialog.GotoLine.h"

using namespace orvel;

TEST(GotoLine, AcceptsDigitsAndRestoresTheLastValidNumber) {
    TScriptedPrompt prompt;
    TfrmGotoLineNumber dialog(prompt);
    QLineEdit* edit = dialog.ComboBoxLineNumber->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "1a2");
    EXPECT_EQ(dialog.ComboBoxLineNumber->currentText(), "12") << "letters are dropped";
    EXPECT_EQ(dialog.LastValidLine, 12);
    EXPECT_TRUE(prompt.Messages.empty());

    // Setting the text directly bypasses the key filter, so the letter gets as far as the validity
    // check.
    dialog.ComboBoxLineNumber->setCurrentText("12a"); // as pasted
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Text, "Invalid line number (12a)!");
    EXPECT_EQ(dialog.ComboBoxLineNumber->currentText(), "12");

    dialog.ComboBoxLineNumber->setCurrentText("");
    EXPECT_EQ(prompt.Messages.back().Text, "Invalid line number ()!");
    EXPECT_EQ(dialog.GetLineNumber(), 12);
}

TEST(GotoLine, RecentNumbersWithoutRepeatsAndBounded) {
    TScriptedPrompt prompt;
    TfrmGotoLineNumber dialog(prompt);
    TIDEPrefsGotoLineNumber section;
    section.Recent = {7, 40, 7, 9};
    dialog.LoadRecent(section);
    // Of the two 7s the later one stays: 7, 40, 7, 9 loads as 40, 7, 9.
    ASSERT_EQ(dialog.ComboBoxLineNumber->count(), 3);
    EXPECT_EQ(dialog.ComboBoxLineNumber->itemText(0), "40");

    prompt.OnDialog = [&](IModalDialog& d) {
        static_cast<TfrmGotoLineNumber&>(d).accept();
        return int(mrOk);
    };
    int32_t line = 0;
    ASSERT_TRUE(ExecuteGotoLine(dialog, prompt, 40, line));
    EXPECT_EQ(line, 40);
    ASSERT_TRUE(ExecuteGotoLine(dialog, prompt, 40, line));
    dialog.SaveRecent(section);
    EXPECT_EQ(section.Recent, (std::vector<int32_t>{7, 9, 40})) << "line 40 chosen twice is kept once, newest last";
    // Saving also empties the combo box, so the loop below starts from no entries.
    EXPECT_EQ(dialog.ComboBoxLineNumber->count(), 0);

    for (int i = 1; i <= 30; ++i) {
        dialog.ComboBoxLineNumber->setCurrentText(QString::number(i));
        dialog.accept();
    }
    dialog.SaveRecent(section);
    ASSERT_EQ(section.Recent.size(), static_cast<size_t>(cRecentLinesLimit));
    EXPECT_EQ(section.Recent.back(), 30);

    // A cancelled dialog must make ExecuteGotoLine return false.
    prompt.OnDialog = [](IModalDialog&) { return int(mrCancel); };
    EXPECT_FALSE(ExecuteGotoLine(dialog, prompt, 3, line));
}
