// What the layout manager does with the named desktop layouts: the list,
// its status column and the six commands. The window system's dialog shows
// it; without one it is its own dialog that closes at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TIDEPrefsLayouts;

struct TManageLayoutsSite {
    IPrompt* Prompt = nullptr;
    TIDEPrefsLayouts* Settings = nullptr;
    // Writes the current arrangement of the tool windows to the file.
    std::function<bool(const std::string& fileName)> SaveDockLayout;
};

class TManageLayouts : public IModalDialog {
public:
    static constexpr const char* cClassName = "TfrmManageLayouts";
    explicit TManageLayouts(TManageLayoutsSite site) : site_(std::move(site)) {}

    std::vector<std::string> Names;
    int Selected = -1;
    // The layout added most recently while the dialog was open.
    std::string LastAdded;

    std::string Status(int index) const;
    bool HasSelection() const { return Selected >= 0 && Selected < static_cast<int>(Names.size()); }

    void AddLayout();
    void UpdateLayout();
    void RenameLayout();
    void DeleteLayout();
    void SetAsDefault();
    void SetAsDebug();

    // A name that is a plain file name in the layouts folder.
    static bool IsValidLayoutName(const std::string& name);

    std::string DialogClassName() const override { return cClassName; }
    int ExecuteModal() override { return mrOk; }

private:
    int IndexOf(const std::string& name) const;
    void Save(const std::string& name);

    TManageLayoutsSite site_;
};

} // namespace orvel
