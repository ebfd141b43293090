// The name prompt of new project items: a head title and text, and the
// name to edit (offered all selected). The window system's dialog derives
// from it; without one, this plain object answers Cancel, and scripted
// prompts fill ItemName and answer OK.
#pragma once

#include <string>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TfrmEnterName : public IModalDialog {
public:
    static constexpr const char* cClassName = "TfrmEnterName";
    std::string DialogClassName() const override { return cClassName; }
    int ExecuteModal() override { return mrCancel; }

    std::string HeadTitle;
    std::string HeadText;
    std::string ItemName;
};

} // namespace orvel
