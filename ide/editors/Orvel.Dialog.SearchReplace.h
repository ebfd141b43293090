// The one search-and-replace dialog: it runs the editor control's search
// with the options of its boxes, keeps recent texts and options in the
// preferences, and offers an extended syntax where escapes such as "\n"
// stand for control characters.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

#include "Orvel.Editors.Search.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

// "\\", "\r", "\n", "\t", "\0" and "\uXXXX" (fewer digits at the text's
// end; "?" when they are no hexadecimal number); any other escaped
// character stands for itself, a trailing "\" is kept.
QString DecodeExtendedSyntax(const QString& text);

// Recent lists are kept newest first, without repeats, at most this long.
inline constexpr int cRecentListLimit = 20;
// The stored form: each entry followed by CR LF, as UTF-8, in Base64.
std::string EncodeRecentList(const QStringList& list);
// Line feeds are ignored; text that is not Base64 gives an empty list. Lists
// written in the older 8-bit form (Windows-1252) are still read.
QStringList DecodeRecentList(const std::string& stored);
// Without empty entries and repeats (the first kept), cut to the limit.
QStringList NormalizeRecentList(const QStringList& list);

enum TSearchReplaceMode : uint8_t { srmSearch = 1, srmReplace = 2 };

class TfrmSearchReplace : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    // Reads the options and recent lists from prefs, writes them back when
    // destroyed; prefs must outlive the dialog. Messages go to prompt.
    TfrmSearchReplace(TIDEPrefsSearchReplace& prefs, IPrompt& prompt, QWidget* parent = nullptr);
    ~TfrmSearchReplace() override;

    std::string DialogClassName() const override { return "TfrmSearchReplace"; }
    int ExecuteModal() override { return exec(); }

    // Not owned; set before Execute.
    QsciScintilla* Editor = nullptr;
    uint8_t Mode = srmSearch;

    // Replace mode is modal (through the prompt), search mode modeless.
    void Execute(uint8_t mode);
    void FindNext();
    void FindPrevious();

    // The dialog's actions.
    void Search();
    void Replace();
    void ReplaceAll();
    void UpdateActions();

    // Asked for each replacement with "Confirm replace"; the default asks
    // "Confirm replacement?" with Yes, No, Cancel and All.
    std::function<TSynReplaceAction(QsciScintilla*)> OnConfirmReplace;

    QComboBox* ComboBoxSearch;
    QComboBox* ComboBoxReplace;
    QLabel* LabelReplace;
    QCheckBox* CheckBoxCaseSensitive;
    QCheckBox* CheckBoxWholeWords;
    QCheckBox* CheckBoxWithinSelection;
    QCheckBox* CheckBoxPromptReplace;
    QCheckBox* CheckBoxExtendedSyntax;
    QCheckBox* CheckBoxWrapAround;
    QRadioButton* RadioButtonSearchForward;
    QRadioButton* RadioButtonSearchBackward;
    QRadioButton* RadioButtonFromCursor;
    QRadioButton* RadioButtonEntireScope;
    QCheckBox* CheckBoxAlphaTransparency;
    QPushButton* ButtonSearch;
    QPushButton* ButtonReplace;
    QPushButton* ButtonReplaceAll;
    QPushButton* ButtonExit;

protected:
    void changeEvent(QEvent* event) override;

private:
    void SearchOnce(bool backward);
    void LoadPreferences();
    void StorePreferences();
    TSynSearchOptions Options() const;
    QString SearchText() const;
    QString ReplaceText() const;
    bool SelectionMatchesSearch() const;
    bool CanReplace() const;
    void AddRecent(QComboBox* box);
    void UpdateTransparency();
    TSynReplaceAction ConfirmReplace(QsciScintilla* editor);

    TIDEPrefsSearchReplace& prefs_;
    IPrompt& prompt_;
    bool confirmBound_ = false;
    QMetaObject::Connection editorConnection_;
};

} // namespace orvel
