// Every message box, modal dialog and file dialog of the environment goes
// through one prompt interface. The window system's prompt shows them; the
// scripted prompt answers them without showing anything, so tests (and runs
// without a user) never block, and it records what was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

// The modal results of dialogs and message boxes.
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrClose = 8
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgButton : uint8_t { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbRetry = 16, mbAbort = 32, mbIgnore = 64 };
using TMsgDlgButtons = uint8_t;

struct TPromptMessage {
    std::string Text;
    std::string Caption; // empty: the application's title
    TMsgDlgType Type = TMsgDlgType::mtCustom;
    TMsgDlgButtons Buttons = mbOK;

    // OK when offered, else Yes, else the first button offered.
    TModalResult DefaultResult() const;
};

// A modal dialog the prompt can run.
class IModalDialog {
public:
    virtual ~IModalDialog() = default;
    virtual std::string DialogClassName() const = 0;
    // Shows the dialog and waits for its modal result.
    virtual int ExecuteModal() = 0;
};

struct TFileDialogRequest {
    bool Save = false;
    std::string Title;
    std::string Filter; // "Caption|*.ext|Caption|*.*"
    int FilterIndex = 1;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName; // in: proposed name; out: the chosen file
    bool MustExist = false;
    bool ConfirmOverwrite = false;
    // Several files at once (open only): out, every chosen file, the first
    // also in FileName.
    bool MultiSelect = false;
    std::vector<std::string> FileNames;
};

// The three boxes of the size-preset dialog, as texts: in, what the dialog
// shows; out, what the user left in them on OK. The caller checks them.
struct TPresetSizeRequest {
    std::string Name;
    std::string Width;
    std::string Height;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    virtual TModalResult MessageDlg(const TPromptMessage& message) = 0;
    virtual int ShowModal(IModalDialog& dialog) = 0;
    // True with request.FileName set when the user chose a file.
    virtual bool PromptForFileName(TFileDialogRequest& request) = 0;
    // A line of text asked for under the caption; value holds the proposal
    // and, when the user answered OK, the answer.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The folder picker titled caption, starting at folder; true with folder
    // set to the chosen one when the user confirmed.
    virtual bool SelectFolder(const std::string& caption, std::string& folder) = 0;
    // The size-preset dialog ("Size preset"); true when closed with OK.
    virtual bool EditPresetSize(TPresetSizeRequest& request) = 0;

    // A plain message with an OK button.
    void ShowMessage(const std::string& text) { MessageDlg({text, {}, TMsgDlgType::mtCustom, mbOK}); }
    void ShowError(const std::string& text) { MessageDlg({text, {}, TMsgDlgType::mtError, mbOK}); }
};

// Answers without showing anything: with the next queued answer, else the
// message's default button, Cancel for dialogs and no file for file
// dialogs, folder pickers and size presets. Each question is recorded as
// a line: "message: <text>", "dialog: <class name>", "file: <title>",
// "folder: <caption>", "preset: <name shown>".
class TScriptedPrompt : public IPrompt {
public:
    std::deque<int> Answers;
    std::deque<std::string> InputAnswers;
    // Called instead of the default answer for a dialog (tests poke the
    // dialog and give its result).
    std::function<int(IModalDialog&)> OnDialog;
    // Answers of file dialogs, in order: the next one is the chosen file.
    std::deque<std::string> FileNames;
    // Answers of folder pickers, in order.
    std::deque<std::string> Folders;
    // Answers of the size-preset dialog, in order; each is what the boxes
    // hold when OK is pressed. The request as shown is kept in PresetsShown.
    std::deque<TPresetSizeRequest> PresetSizes;
    std::vector<TPresetSizeRequest> PresetsShown;
    std::vector<std::string> Log;
    std::vector<TPromptMessage> Messages;
    // Each recorded line is also passed here (a run without a user writes
    // them to the error output).
    std::function<void(const std::string&)> OnRecord;

    TModalResult MessageDlg(const TPromptMessage& message) override;
    int ShowModal(IModalDialog& dialog) override;
    bool PromptForFileName(TFileDialogRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool SelectFolder(const std::string& caption, std::string& folder) override;
    bool EditPresetSize(TPresetSizeRequest& request) override;

    // Whether a recorded line contains the text.
    bool Asked(const std::string& text) const;

private:
    void Record(std::string line);
};

// Where errors go that have no one to show them to (at close, for
// instance): the error output, unless a test listens.
class ILog {
public:
    virtual ~ILog() = default;
    virtual void Error(const std::string& text) = 0;
};

class TStderrLog : public ILog {
public:
    void Error(const std::string& text) override;
};

class TRecordingLog : public ILog {
public:
    void Error(const std::string& text) override { Lines.push_back(text); }
    std::vector<std::string> Lines;
};

} // namespace orvel
