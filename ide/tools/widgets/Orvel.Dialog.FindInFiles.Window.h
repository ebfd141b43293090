// The "Find in Files" dialog on Qt: its boxes feed TFindInFiles, which does
// the search; the folder walk runs off the main thread behind a progress
// box that can cancel it. Options and recent lists live in the preferences.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <string>

#include "Orvel.Dialog.FindInFiles.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TfrmFindInFiles : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    // Reads the options and lists from prefs and writes them back when
    // destroyed; prefs must outlive the dialog.
    TfrmFindInFiles(TIDEPrefsFindInFiles& prefs, TFindInFilesSite site, IPrompt& prompt, QWidget* parent = nullptr);
    ~TfrmFindInFiles() override;

    std::string DialogClassName() const override { return "TfrmFindInFiles"; }
    int ExecuteModal() override { return exec(); }

    void Search();
    void Replace();
    void UpdateActions();
    void SelectDirectory();
    const TFindInFiles& Logic() const { return *logic_; }

    // The question before a replacement; the default asks with Yes, No,
    // Cancel and All.
    std::function<TReplaceAnswer(const std::string& question)> OnConfirmReplace;
    // Runs work on a thread of its own while the window keeps painting; a
    // progress box with "Cancel" (which sets stop) shows when it takes
    // longer than ProgressDelayMs.
    void RunInBackground(const std::function<void()>& work, const std::atomic<std::size_t>& done, std::size_t total,
                         std::atomic<bool>& stop);
    int ProgressDelayMs = 400;

    QComboBox* ComboBoxSearch;
    QComboBox* ComboBoxReplace;
    QCheckBox* CheckBoxCaseSensitive;
    QCheckBox* CheckBoxWholeWords;
    QCheckBox* CheckBoxPromptReplace;
    QCheckBox* CheckBoxExtendedSyntax;
    QRadioButton* RadioButtonProject;
    QRadioButton* RadioButtonOpenFiles;
    QRadioButton* RadioButtonDirectory;
    QComboBox* ComboBoxDirectory;
    QPushButton* ButtonDirectory;
    QComboBox* ComboBoxFileMask;
    QCheckBox* CheckBoxRecurseSubdirectories;
    QCheckBox* CheckBoxIncludeLibRTL;
    QPushButton* ButtonSearch;
    QPushButton* ButtonReplace;
    QPushButton* ButtonExit;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run(bool replace);
    void LoadPreferences();
    void StorePreferences();
    void FillLists();

    TIDEPrefsFindInFiles& prefs_;
    IPrompt& prompt_;
    std::unique_ptr<TFindInFiles> logic_;
    QButtonGroup* where_;
    bool running_ = false;
};

} // namespace orvel
