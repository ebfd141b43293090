// The preferences dialog behind "IDE Settings": six pages (Editor,
// Highlighter, Keyboard, Project Management, Layout, Misc) over the
// preferences document, the screen-size presets and the live keyboard
// shortcuts. OK first checks every digits-only field, and writes nothing
// while one does not pass; Cancel (and Esc) writes nothing and undoes the
// shortcut edits.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <string>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Dialog.Preferences.h"

namespace orvel {

class TFrameHighlighterSettings;
class TGlobalValues;

// A key-combination field: the next key pressed with its modifiers is the
// shortcut; Backspace or Delete alone clears it; Tab and Esc alone are
// left to the dialog.
class THotKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit THotKeyEdit(QWidget* parent = nullptr);
    TShortCut HotKey() const { return key_; }
    // Shows the key without reporting a change.
    void SetHotKey(TShortCut key);
signals:
    void HotKeyChanged(TShortCut key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    TShortCut key_ = 0;
};

struct TPreferencesSite {
    TGlobalValues* Globals = nullptr;
    IPrompt* Prompt = nullptr;
    zod::RefPtr<IKeyboardShortcutManager> Shortcuts;
    std::string PresetsFileName;   // empty: the data folder's "presets.xml"
    std::string ShortcutsFileName; // empty: the data folder's "keyboard_shortcuts.xml"
    std::string Path;              // where compare programs are looked for; empty: $PATH
};

class TfrmPreferences : public TCustomDialog {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TfrmPreferences";
    enum TPage { pgEditor, pgHighlighter, pgKeyboard, pgProjectManagement, pgLayout, pgMisc };

    TfrmPreferences(QWidget* owner, TPreferencesSite site);
    ~TfrmPreferences() override;

    QTabWidget* Pages;

    // Editor
    QComboBox* ComboBoxCaret;
    QComboBox* EditFontName;
    QComboBox* ComboBoxFontSize;
    QCheckBox* CheckBoxAutoIndent;
    QCheckBox* CheckBoxGroupUndo;
    QCheckBox* CheckBoxSmartTabs;
    QCheckBox* CheckBoxScrollhint;
    QCheckBox* CheckBoxScrollPastEOL;
    QCheckBox* CheckBoxTabIndent;
    QCheckBox* CheckBoxTabsToSpaces;
    QLineEdit* EditTabSize;
    QLineEdit* EditUndoBuffer;
    QLineEdit* EditRightEdge;
    QSlider* TrackBarUpdateInterval;
    QSlider* TrackBarMouseInterval;
    QLabel* LabelUpdateInterval;
    QLabel* LabelMouseInterval;
    QCheckBox* CheckBoxCodeSuggestions;
    QCheckBox* CheckBoxAutoInvoke;
    QCheckBox* CheckBoxParameterInfo;
    QCheckBox* CheckBoxPairMatching;
    QCheckBox* CheckBoxHighlightLine;

    TFrameHighlighterSettings* Highlighter;

    // Keyboard
    QListWidget* ListCategories;
    QListWidget* ListCommands;
    THotKeyEdit* EditShortcut;
    QLabel* LabelCommandHint;
    QLabel* LabelConflict;

    // Project Management
    QLineEdit* EditDefaultProjectFolder;
    QPushButton* ButtonBrowseProjectFolder;
    QCheckBox* CheckboxBackupExternalFiles;
    QCheckBox* CheckBoxSaveProjectBeforeCompiling;
    QCheckBox* CheckBoxFlatProjectStructure;
    QCheckBox* CheckBoxExternalItemsByDefault;

    // Layout
    QListWidget* ListPresets;
    QPushButton* ButtonAddPreset;
    QPushButton* ButtonEditPreset;
    QPushButton* ButtonDeletePreset;
    QPushButton* ButtonMoveUp;
    QPushButton* ButtonMoveDown;

    // Misc
    QRadioButton* RadioButtonInternalDiff;
    QRadioButton* RadioButtonExternalDiff;
    QLineEdit* EditExternalDiff;
    QPushButton* ButtonBrowseDiff;
    QCheckBox* CheckBoxShowCompilerMetrics;
    QCheckBox* CheckBoxVevavodHints;
    QLineEdit* EditServerPort;
    QCheckBox* CheckBoxEspruino;
    QCheckBox* CheckBoxProxies;

    TPresetsEditor Presets;
    TShortcutEditor Shortcuts;

    void LoadFromPreferences();
    // Checks the digits-only fields first; one that does not pass is named,
    // its page shown and the field focused, and nothing is written (false).
    bool SaveToPreferences();

    void BrowseProjectFolder();
    void BrowseCompareProgram();
    // The list and the buttons from the working presets.
    void RefreshPresets();

    int ExecuteModal() override { return exec(); }
    void done(int result) override;

protected:
    void ActionOKExecute() override;

private:
    QWidget* CreateEditorPage();
    QWidget* CreateKeyboardPage();
    QWidget* CreateProjectPage();
    QWidget* CreateLayoutPage();
    QWidget* CreateMiscPage();
    void FillFontList();
    void ShowCommands();
    void ShowCommand();
    QFont ChosenFont() const;

    TPreferencesSite site_;
    std::vector<std::string> loadedPresets_;
    bool presetsFileExisted_ = false;
};

} // namespace orvel
