// Connects the tool windows to the main window's commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvel {

class IPrompt;
class TPackageInstaller;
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
    std::unique_ptr<TPackageInstaller> installer_;
    std::vector<std::string> handledActions_;
    // Commands of the main window whose state only the wiring sets.
    std::vector<std::string> updatedActions_;
    std::vector<std::string> registeredDialogs_;
};

} // namespace orvel
