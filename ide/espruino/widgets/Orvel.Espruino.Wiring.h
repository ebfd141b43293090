// Connects the Espruino windows to the main window: the run of a board
// project uploads through the "Espruino" window, and Tools > Espruino Boards
// Manager opens the board manager.
#pragma once

#include <QPointer>

#include <memory>
#include <string>

#include "Orvel.Espruino.Boards.h"

namespace orvel {

class IPrompt;
class TFormEspruino;
class TGlobalValues;
class TMainWindowWidget;

class TEspruinoWiring {
public:
    TEspruinoWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt);
    ~TEspruinoWiring();
    TEspruinoWiring(const TEspruinoWiring&) = delete;
    TEspruinoWiring& operator=(const TEspruinoWiring&) = delete;

    // The serial devices the board manager lists (tests put their own).
    IPortEnumerator* Ports;
    std::string BoardsAddress;
    // The window of the current or last upload, while it is open.
    TFormEspruino* Window() const;

    void Upload(const std::string& file, const std::string& parameters);

private:
    TMainWindowWidget& window_;
    TGlobalValues& globals_;
    IPrompt& prompt_;
    TSystemPortEnumerator systemPorts_;
    QPointer<TFormEspruino> form_;
};

} // namespace orvel
