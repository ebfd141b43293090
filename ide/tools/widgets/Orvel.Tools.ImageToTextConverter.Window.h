// "Image to text converter": an image file becomes a source-code constant
// holding its data URL, shown and put on the clipboard. "Convert" is the OK
// button and converts; "Close" closes.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <string>

#include "Orvel.Dialog.Custom.h"

namespace orvel {

class TfrmConvert : public TCustomDialog {
    Q_OBJECT
public:
    // startFolder: where "Open .." starts (the project's folder, else the
    // default folder).
    TfrmConvert(IPrompt& prompt, std::function<std::string()> startFolder, QWidget* owner);

    QLineEdit* EditFileName;
    QPlainTextEdit* Memo;
    QPushButton* ButtonOpen;
    TCustomAction& ActionSelectFile;
    TCustomAction& ActionConvert;

    void ActionSelectFileExecute();
    // False when nothing was converted (a missing file, a refused type, the
    // size question answered No).
    bool ActionConvertExecute();

protected:
    void ActionOKExecute() override { ActionConvertExecute(); }

private:
    void UpdateActions();
    IPrompt& prompt_;
    std::function<std::string()> startFolder_;
};

} // namespace orvel
