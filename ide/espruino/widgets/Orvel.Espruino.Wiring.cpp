/*
 * Hangs its handlers on the main window in the constructor and takes them off in the destructor,
 * because they capture this. Uploads and the board manager share the one serial port of the
 * globals, so both commands first look whether an upload is running. Each upload gets a fresh
 * TFormEspruino, and that window's OnUploadFinished writes the outcome to the run log and settles
 * how the window is freed.
 */
#include "Orvel.Espruino.Wiring.h"

#include "Orvel.Common.XML.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Window.Espruino.h"
#include "Orvel.Window.EspruinoBoardManager.h"

namespace orvel {

TEspruinoWiring::TEspruinoWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : Ports(&systemPorts_), BoardsAddress(EspruinoBoardsAddress()), window_(window), globals_(globals),
      prompt_(prompt) {
    globals_.SerialPort().SetQueue(QtMainThreadQueue());
    TfrmMain& main = window.Main();
    main.OnUploadToEspruino = [this](const std::string& file, const std::string& parameters) {
        Upload(file, parameters);
    };
    if (TCustomAction* a = main.FormActions.Find("ActionToolsBoardsManager")) {
        a->OnExecute = [this](TCustomAction&) {
            if (form_ && form_->Uploading()) {
                prompt_.ShowMessage("Wait for the upload to the board to end: the board manager uses the same port.");
                return;
            }
            // Ports and BoardsAddress are read at the click, so values put in after construction
            // still count.
            TfrmEspruinoBoardManager dialog(globals_.SerialPort(), *Ports, BoardsAddress, &window_);
            prompt_.ShowModal(dialog);
        };
        if (TMenuItem* tools = main.MainMenu.Items.Find("&Tools"))
            if (TMenuItem* item = tools->Find("Espruino Boards Manager")) item->Visible = true;
    }
}

TEspruinoWiring::~TEspruinoWiring() {
    TfrmMain& main = window_.Main();
    main.OnUploadToEspruino = nullptr;
    if (TCustomAction* a = main.FormActions.Find("ActionToolsBoardsManager")) {
        a->OnExecute = nullptr;
        a->OnUpdate = nullptr;
    }
    // form_ is a QPointer: it is null once the window has deleted itself, and deleting null does
    // nothing.
    delete form_.data();
}

TFormEspruino* TEspruinoWiring::Window() const { return form_.data(); }

void TEspruinoWiring::Upload(const std::string& file, const std::string& parameters) {
    TfrmMain& main = window_.Main();
    if (form_ && form_->Uploading()) {
        prompt_.ShowMessage("An upload to " + globals_.SerialPort().Port + " is still running.");
        return;
    }
    // The old window must go before the new one is made: its destructor clears the port's receive
    // handler and would otherwise remove the new window's.
    delete form_.data();
    TComPort& port = globals_.SerialPort();
    // Without parameters the port is the last one the board manager asked.
    if (std::string name = TrimBlanks(parameters); !name.empty()) port.Port = name;
    auto* form = new TFormEspruino(port, &window_);
    form_ = form;
    form->ShowAfterUpload = globals_.Preferences().IDE.EspruinoWindow;
    form->OnUploadFinished = [this, form, &main, port = port.Port](size_t sent, bool cancelled,
                                                                   const std::string& error) {
        // This runs inside the window's own UploadFinished, so a hidden window is freed with
        // deleteLater and not on the spot. WA_DeleteOnClose is set only here, so closing the
        // window during an upload merely hides it.
        if (!error.empty()) main.RunLog(error);
        else if (cancelled) main.RunLog("The upload to " + port + " was cancelled after " + std::to_string(sent) + " lines.");
        else main.RunLog(std::to_string(sent) + " lines sent to " + port + ".");
        // A window nobody needs to read goes at once; one shown stays until closed.
        if (form->isVisible()) form->setAttribute(Qt::WA_DeleteOnClose);
        else form->deleteLater();
    };
    std::string error;
    main.RunLog("Uploading " + file + " to " + port.Port);
    // A refused upload has not shown the window, so it can be deleted directly; form_ then becomes
    // null by itself.
    if (!form->UploadFile(file, error)) {
        delete form;
        main.RunLog(error);
        prompt_.ShowMessage(error);
    }
}

} // namespace orvel
