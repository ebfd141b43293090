/*
 * Lets the user manage the desktop layouts in a modal dialog: the window's names and selection go
 * in, the changed names come back, and the selection is found again by name, as indexes may have
 * shifted.
 */
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.PrefsFile.h"

namespace orvel {

void TfrmMain::ToolButtonEditLayoutsClick() {
    TManageLayouts layouts({&prompt_, &globals_.Preferences().Layouts,
                            [this](const std::string& file) { return view_.SaveDockLayout(file); }});
    layouts.Names = layouts_;
    layouts.Selected = layoutIndex_;
    std::string before = layoutIndex_ >= 0 && layoutIndex_ < static_cast<int>(layouts_.size())
                             ? layouts_[static_cast<size_t>(layoutIndex_)]
                             : std::string();
    std::unique_ptr<IModalDialog> dialog = view_.CreateLayoutsDialog(layouts);
    // What the dialog did stands whatever button closed it.
    prompt_.ShowModal(dialog ? *dialog : static_cast<IModalDialog&>(layouts));
    layouts_ = layouts.Names;
    // A layout just added wins over the former one; if the wanted name is gone, the index stays
    // -1.
    const std::string& wanted = layouts.LastAdded.empty() ? before : layouts.LastAdded;
    layoutIndex_ = -1;
    for (size_t i = 0; i < layouts_.size() && !wanted.empty(); ++i)
        if (SameText(layouts_[i], wanted)) layoutIndex_ = static_cast<int>(i);
    view_.LayoutsChanged();
}

} // namespace orvel
