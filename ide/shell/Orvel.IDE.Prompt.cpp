/*
 * Answers prompts from queues filled beforehand and records each question. Every method records
 * first, then takes the front of its queue; an empty queue gives a fixed default instead of
 * waiting. MessageDlg and ShowModal share one queue, so their answers must be queued in the order
 * the calls come.
 */
#include "Orvel.IDE.Prompt.h"

#include <cstdio>

namespace orvel {

TModalResult TPromptMessage::DefaultResult() const {
    // Yes, No and Cancel together (11) give mrYes; No and Cancel (10) give mrNo.
    if (Buttons & mbOK) return mrOk;
    if (Buttons & mbYes) return mrYes;
    if (Buttons & mbNo) return mrNo;
    if (Buttons & mbCancel) return mrCancel;
    return mrOk;
}

void TScriptedPrompt::Record(std::string line) {
    // Passed on before the move below, which leaves the string unspecified.
    if (OnRecord) OnRecord(line);
    Log.push_back(std::move(line));
}

TModalResult TScriptedPrompt::MessageDlg(const TPromptMessage& message) {
    Record("message: " + message.Text);
    Messages.push_back(message);
    if (!Answers.empty()) {
        int answer = Answers.front();
        Answers.pop_front();
        return static_cast<TModalResult>(answer);
    }
    return message.DefaultResult();
}

int TScriptedPrompt::ShowModal(IModalDialog& dialog) {
    Record("dialog: " + dialog.DialogClassName());
    // A queued answer takes precedence over OnDialog, which is then not called.
    if (!Answers.empty()) {
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return OnDialog ? OnDialog(dialog) : mrCancel;
}

bool TScriptedPrompt::PromptForFileName(TFileDialogRequest& request) {
    Record("file: " + request.Title);
    if (FileNames.empty()) return false;
    request.FileName = FileNames.front();
    // One queued name is one chosen file, even when several were allowed.
    request.FileNames = {request.FileName};
    FileNames.pop_front();
    return true;
}

bool TScriptedPrompt::InputQuery(const std::string& caption, const std::string&, std::string& value) {
    Record("input: " + caption);
    // The caller's proposal stays untouched when no answer is queued.
    if (InputAnswers.empty()) return false;
    value = InputAnswers.front();
    InputAnswers.pop_front();
    return true;
}

bool TScriptedPrompt::SelectFolder(const std::string& caption, std::string& folder) {
    Record("folder: " + caption);
    if (Folders.empty()) return false;
    folder = Folders.front();
    Folders.pop_front();
    return true;
}

bool TScriptedPrompt::EditPresetSize(TPresetSizeRequest& request) {
    Record("preset: " + request.Name);
    // Copied before the answer overwrites the request, so what the dialog would have shown is
    // kept.
    PresetsShown.push_back(request);
    if (PresetSizes.empty()) return false;
    request = PresetSizes.front();
    PresetSizes.pop_front();
    return true;
}

bool TScriptedPrompt::Asked(const std::string& text) const {
    for (const std::string& line : Log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void TStderrLog::Error(const std::string& text) { std::fprintf(stderr, "trelvik: %s\n", text.c_str()); }

} // namespace orvel
