// Connects the main window's commands that bring outside material into a
// project: the image converter, the binary-to-image window, the colour
// picker and the two service imports.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvel {

class IPrompt;
class TGlobalValues;
class TMainWindowWidget;
class TfrmColorPicker;

class TImportToolsWiring {
public:
    TImportToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt);
    ~TImportToolsWiring();
    TImportToolsWiring(const TImportToolsWiring&) = delete;
    TImportToolsWiring& operator=(const TImportToolsWiring&) = delete;

    // The one colour picker of the run; null until first used.
    TfrmColorPicker* ColorPicker() const noexcept { return colorPicker_; }

private:
    TMainWindowWidget& window_;
    // Owned by the window (a child), deleted with it.
    TfrmColorPicker* colorPicker_ = nullptr;
    std::vector<std::string> handledActions_;
};

} // namespace orvel
