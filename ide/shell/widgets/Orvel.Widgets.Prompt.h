// The window system's prompt: message boxes, modal dialogs and file dialogs.
#pragma once

#include <QWidget>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TQtPrompt : public IPrompt {
public:
    // Message boxes are centred on the active window, else on parent.
    explicit TQtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    TModalResult MessageDlg(const TPromptMessage& message) override;
    int ShowModal(IModalDialog& dialog) override { return dialog.ExecuteModal(); }
    bool PromptForFileName(TFileDialogRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool SelectFolder(const std::string& caption, std::string& folder) override;
    bool EditPresetSize(TPresetSizeRequest& request) override;

    // "Caption|*.a;*.b|Other|*.*" as Qt writes filters: "Caption (*.a *.b);;Other (*.*)".
    static QString QtFilter(const std::string& filter, int index, QString* selected);

private:
    QWidget* parent_;
};

} // namespace orvel
