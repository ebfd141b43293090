// Connects the tool windows to the main window's commands.
#pragma once

#include <string>
#include <vector>

namespace orvel {

class IPrompt;
class TGlobalValues;
class TMainWindowWidget;

class TToolsWiring {
public:
    TToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt);
    ~TToolsWiring();
    TToolsWiring(const TToolsWiring&) = delete;
    TToolsWiring& operator=(const TToolsWiring&) = delete;

private:
    TMainWindowWidget& window_;
    std::vector<std::string> handledActions_;
};

} // namespace orvel
