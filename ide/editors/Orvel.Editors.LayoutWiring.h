// Connects the form pages to the window: the inspector and the palette
// through the window's services, View XML as a read-only page, and the
// Edit menu on the design surface while it has the focus.
#pragma once

namespace orvel {

class TGlobalValues;
class TMainWindowWidget;
class TfrmEditorLayout;

class TDesignerWiring {
public:
    TDesignerWiring(TMainWindowWidget& window, TGlobalValues& globals);
    ~TDesignerWiring();
    TDesignerWiring(const TDesignerWiring&) = delete;
    TDesignerWiring& operator=(const TDesignerWiring&) = delete;

private:
    TMainWindowWidget& window_;
};

} // namespace orvel
