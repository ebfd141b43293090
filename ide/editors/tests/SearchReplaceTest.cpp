/*
 * Checks the search and replace dialog from its text helpers up to whole sessions on a real editor
 * control. The first two tests call the free functions that decode escapes and that pack recent
 * texts into a stored string. The others share a fixture in which a scripted prompt stands in for
 * the user: Execute prepares the dialog, the test fills its boxes, and the search methods then act
 * on the editor's caret and selection. Results are read back from the editor, the logged messages
 * and the preferences.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "Orvel.Dialog.SearchReplace.h"

using namespace orvel;

TEST(ExtendedSyntax, DecodesEscapes) {
    struct Case {
        QString in, out;
    } cases[] = {
        {"\\u0041B", "AB"},
        {"a\\tb", QString("a\tb")},
        {"\\uZZZZ!", "?!"},
        {"x\\", "x\\"},
        {"\\\\n", "\\n"},
        {"\\r\\n", "\r\n"},
        {"a\\0b", QString("a") + QChar(0) + "b"},
        {"\\u41", "A"},        // fewer digits at the end
        {"\\u", "?"},          // none at all
        {"\\u+041", "?"},      // a sign is no digit
        {"\\q", "q"},
        {"\\u00e9t\\u00E9", QString::fromUtf8("été")},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeExtendedSyntax(c.in), c.out) << c.in.toStdString();
}

TEST(RecentSearchList, StoredAsUtf8WithoutRepeatsAndBounded) {
    // The second "Grüße" and the empty entry must both vanish, while the order of first appearance
    // is kept.
    QStringList list{QString::fromUtf8("Grüße"), QString::fromUtf8("日本"), "x", QString::fromUtf8("Grüße"), ""};
    std::string stored = EncodeRecentList(list);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(stored)),
              QString::fromUtf8("Grüße\r\n日本\r\nx\r\n").toUtf8());
    EXPECT_EQ(DecodeRecentList(stored), (QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("日本"), "x"}));

    // With 50 entries the limit cuts from the end: "0" is still at the front.
    QStringList many;
    for (int i = 0; i < 50; ++i) many += QString::number(i);
    QStringList kept = DecodeRecentList(EncodeRecentList(many));
    ASSERT_EQ(kept.size(), cRecentListLimit);
    EXPECT_EQ(kept.front(), "0");

    // A list written by the older 8-bit form still reads; line feeds in the stored text are ignored.
    QByteArray cp1252("caf\xe9\r\n\x80uro\r\n");
    std::string old = cp1252.toBase64().toStdString();
    old.insert(4, "\n");
    // Byte 0xE9 followed by a carriage return is not valid UTF-8, so the decoder has to fall back
    // to the 8-bit reading, where 0x80 is the euro sign.
    EXPECT_EQ(DecodeRecentList(old), (QStringList{QString::fromUtf8("café"), QString::fromUtf8("€uro")}));

    // A wrong length, a character outside the Base64 alphabet and padding in the middle each give
    // an empty list, not a partial one.
    for (const char* bad : {"abc", "ab!d", "a=bc"}) EXPECT_TRUE(DecodeRecentList(bad).isEmpty()) << bad;
}

namespace {

// The dialog is declared last and so destroyed first, while the preferences, prompt and editor it
// refers to still exist.
struct SearchFixture : ::testing::Test {
    TIDEPrefsSearchReplace prefs;
    TScriptedPrompt prompt;
    QsciScintilla editor;
    std::unique_ptr<TfrmSearchReplace> dialog;

    void SetUp() override {
        dialog = std::make_unique<TfrmSearchReplace>(prefs, prompt);
        dialog->Editor = &editor;
    }
    // Answers the dialog with OK at once, so Execute returns and the test can drive the controls
    // directly. Execute fills the search box from the editor, so a test types its own texts after
    // this call, not before.
    void Open(const char* text, uint8_t mode) {
        editor.setText(QString::fromUtf8(text));
        editor.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0L);
        prompt.OnDialog = [](IModalDialog&) { return int(mrOk); };
        dialog->Execute(mode);
    }
    void Type(QComboBox* box, const QString& text) { box->setCurrentText(text); }
};

} // namespace

TEST_F(SearchFixture, ExtendedSearchSelectsTheDecodedText) {
    Open("xx AB yy", srmSearch);
    dialog->CheckBoxExtendedSyntax->setChecked(true);
    Type(dialog->ComboBoxSearch, "\\u0041B");
    dialog->Search();
    EXPECT_EQ(editor.selectedText(), "AB");
    EXPECT_TRUE(prompt.Messages.empty());

    // Escapes reach the control as line breaks: a search over two lines.
    editor.setText("one\ntwo");
    // The search starts at the caret, so it goes back to the top after the text is changed.
    editor.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0L);
    Type(dialog->ComboBoxSearch, "e\\nt");
    dialog->Search();
    EXPECT_EQ(editor.selectedText(), "e\nt");
}

TEST_F(SearchFixture, ReplaceInsertsTheDecodedReplacement) {
    Open("ab ab", srmReplace);
    dialog->CheckBoxExtendedSyntax->setChecked(true);
    dialog->CheckBoxPromptReplace->setChecked(false);
    Type(dialog->ComboBoxSearch, "ab");
    Type(dialog->ComboBoxReplace, "a\\tb");
    dialog->Search();
    // The button state is refreshed only here by the test; Replace becomes available because
    // Search has just selected an occurrence.
    dialog->UpdateActions();
    EXPECT_TRUE(dialog->ButtonReplace->isEnabled());
    dialog->Replace();
    EXPECT_EQ(editor.text(), "a\tb ab");
    EXPECT_EQ(editor.selectedText(), "ab") << "the next occurrence is selected";
}

TEST_F(SearchFixture, ReplaceAllCountsAndConfirms) {
    Open("cat cat cat", srmReplace);
    dialog->CheckBoxPromptReplace->setChecked(true);
    Type(dialog->ComboBoxSearch, "dog");
    Type(dialog->ComboBoxReplace, "cow");
    dialog->ReplaceAll();
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Text, "0 occurrence(s) replaced.");

    // Confirmation is bound only while the replace dialog is open.
    std::vector<TSynReplaceAction> answers{TSynReplaceAction::raSkip, TSynReplaceAction::raReplaceAll};
    // Each question takes one answer off the list. The first "cat" is skipped; the second answer
    // replaces that occurrence and the third without asking again, so two answers serve three
    // matches and the count reported is 2.
    dialog->OnConfirmReplace = [&](QsciScintilla*) {
        TSynReplaceAction a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    prompt.OnDialog = [&](IModalDialog&) {
        editor.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0L);
        Type(dialog->ComboBoxSearch, "cat");
        dialog->ReplaceAll();
        return int(mrOk);
    };
    dialog->Execute(srmReplace);
    EXPECT_EQ(editor.text(), "cat cow cow");
    EXPECT_EQ(prompt.Messages.back().Text, "2 occurrence(s) replaced.");
    EXPECT_TRUE(answers.empty());
}

TEST_F(SearchFixture, SearchModeNeverReplaces) {
    Open("abc abc", srmSearch);
    Type(dialog->ComboBoxSearch, "abc");
    Type(dialog->ComboBoxReplace, "x");
    dialog->Search();
    // The same steps enable Replace in replace mode; here a selected match must not.
    dialog->UpdateActions();
    EXPECT_FALSE(dialog->ButtonReplace->isEnabled());
    EXPECT_FALSE(dialog->ButtonReplaceAll->isEnabled());
    EXPECT_FALSE(dialog->ComboBoxReplace->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Search");
}

TEST_F(SearchFixture, WrapAroundFindsAboveTheCaret) {
    Open("needle\nhay\nhay", srmSearch);
    editor.SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    Type(dialog->ComboBoxSearch, "needle");
    dialog->Search();
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Text, "Not found!");
    dialog->CheckBoxWrapAround->setChecked(true);
    dialog->Search();
    EXPECT_EQ(editor.selectedText(), "needle");
    // Still one message: the wrapped search succeeded without reporting anything.
    EXPECT_EQ(prompt.Messages.size(), 1u);
}

TEST_F(SearchFixture, SelectionDecidesTheStartText) {
    editor.setText("alpha beta\ngamma");
    editor.SendScintilla(QsciScintilla::SCI_SETSEL, 8L, 13L); // "ta\nga", caret in "gamma"
    // A selection over two lines becomes the search range, and the text comes from the word at the
    // caret. A selection within one line, as below, is itself the text, and the range option is
    // cleared again.
    dialog->Execute(srmSearch);
    EXPECT_EQ(dialog->ComboBoxSearch->currentText(), "gamma");
    EXPECT_TRUE(dialog->CheckBoxWithinSelection->isChecked());

    editor.SendScintilla(QsciScintilla::SCI_SETSEL, 0L, 5L);
    dialog->Execute(srmSearch);
    EXPECT_EQ(dialog->ComboBoxSearch->currentText(), "alpha");
    EXPECT_EQ(dialog->ComboBoxReplace->currentText(), "alpha");
    EXPECT_FALSE(dialog->CheckBoxWithinSelection->isChecked());
}

TEST_F(SearchFixture, FindNextAndPreviousStepOverTheSelection) {
    Open("ab ab ab", srmSearch);
    Type(dialog->ComboBoxSearch, "ab");
    // Matches start at 0, 3 and 6. Two steps forward reach 3, a third reaches 6, and the steps
    // back return to 3 and then 0.
    dialog->FindNext();
    dialog->FindNext();
    EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 3);
    dialog->FindNext();
    dialog->FindPrevious();
    EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 3);
    dialog->FindPrevious();
    EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 0);
    EXPECT_TRUE(dialog->RadioButtonSearchForward->isChecked()) << "the direction is restored";
}

TEST_F(SearchFixture, RecentTextsAndOptionsSurviveTheDialog) {
    Open("abc", srmSearch);
    // New texts go to the top, but a repeated one keeps its place: "ü" ends up above "abc"
    // although "abc" was searched last.
    for (const char* text : {"abc", "ü", "abc"}) {
        Type(dialog->ComboBoxSearch, QString::fromUtf8(text));
        dialog->Search();
    }
    EXPECT_EQ(dialog->ComboBoxSearch->count(), 2) << "a text already listed is not added again";
    dialog->CheckBoxCaseSensitive->setChecked(true);
    dialog->RadioButtonSearchBackward->setChecked(true);
    // With the first dialog gone, whatever the second one shows can only have come through the
    // shared preferences.
    dialog.reset();
    EXPECT_EQ(prefs.CaseSensitive, true);
    EXPECT_EQ(prefs.Direction, srdBackward);

    TfrmSearchReplace again(prefs, prompt);
    ASSERT_EQ(again.ComboBoxSearch->count(), 2);
    EXPECT_EQ(again.ComboBoxSearch->itemText(0), QString::fromUtf8("ü"));
    EXPECT_EQ(again.ComboBoxSearch->itemText(1), "abc");
    EXPECT_TRUE(again.CheckBoxCaseSensitive->isChecked());
    EXPECT_TRUE(again.RadioButtonSearchBackward->isChecked());
}
