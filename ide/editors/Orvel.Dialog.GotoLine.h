// The small modal dialog in which the user types the line to jump to. It
// takes digits only, puts back the last valid number when the text is no
// number, and keeps the numbers chosen before (newest last, no repeats,
// bounded), which its owner loads from and stores into the preferences.
#pragma once

#include <QComboBox>
#include <QDialog>

#include <cstdint>

#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

inline constexpr int cRecentLinesLimit = 20;

class TfrmGotoLineNumber : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TfrmGotoLineNumber(IPrompt& prompt, QWidget* parent = nullptr);

    std::string DialogClassName() const override { return "TfrmGotoLineNumber"; }
    int ExecuteModal() override { return exec(); }

    // Raises std::invalid_argument when the text is no number.
    int32_t GetLineNumber() const;
    void LoadRecent(const TIDEPrefsGotoLineNumber& section);
    // Stores the list and clears the box.
    void SaveRecent(TIDEPrefsGotoLineNumber& section);

    // Closes with OK (the OK button) after adding the number to the list.
    void accept() override;

    QComboBox* ComboBoxLineNumber;
    int32_t LastValidLine = 1;

private:
    void TextChanged(const QString& text);
    IPrompt& prompt_;
    bool resetting_ = false;
};

// Asks for a line of the editor (the caret's line proposed) through the
// prompt; true with the number on OK.
bool ExecuteGotoLine(TfrmGotoLineNumber& dialog, IPrompt& prompt, int currentLine, int32_t& line);

} // namespace orvel
