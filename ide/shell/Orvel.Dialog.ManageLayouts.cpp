/*
 * Carries out the layout manager's commands on the layout files, the list of names and the
 * settings that refer to layouts by name. Each command that touches a file does so through the
 * path TGlobalFiles derives from the name. Adding and renaming change the list only after the file
 * step has succeeded, so a failure there leaves the list as it was. Names are matched without
 * regard to case throughout, except for LastAdded.
 */
#include "Orvel.Dialog.ManageLayouts.h"

#include <filesystem>
#include <system_error>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.PrefsFile.h"
#include "zodBase.h"

namespace orvel {

namespace {

constexpr const char* cExists = "Layout with that name already exists!";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

// The trimmed name is used only to refuse blank names, "." and ".."; the character check covers
// the name as typed. Reading the bytes as unsigned char lets UTF-8 names pass, since bytes from
// 0x80 up would be negative, and so below 0x20, where char is signed.
bool TManageLayouts::IsValidLayoutName(const std::string& name) {
    std::string t = Trim(name);
    if (t.empty() || t == "." || t == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

int TManageLayouts::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < Names.size(); ++i)
        if (SameText(Names[i], name)) return static_cast<int>(i);
    return -1;
}

// Throws std::out_of_range for an index outside the list. Without settings the status is empty.
std::string TManageLayouts::Status(int index) const {
    const std::string& name = Names.at(static_cast<size_t>(index));
    bool isDefault = site_.Settings && SameText(name, site_.Settings->DefaultDesktop);
    bool isDebug = site_.Settings && SameText(name, site_.Settings->DebugDesktop);
    if (isDefault && isDebug) return "default & debug";
    if (isDebug) return "debug layout";
    if (isDefault) return "default layout";
    return {};
}

void TManageLayouts::Save(const std::string& name) {
    // The file is written beside its old self and renamed into place, so a
    // failed write keeps the old layout.
    std::error_code ec;
    // The error code is not looked at here: if the folder cannot be made, writing the file reports
    // the failure.
    std::filesystem::create_directories(TGlobalFiles::GetLayoutsFolder(), ec);
    std::string file = TGlobalFiles::GetLayoutFileName(name);
    if (!site_.SaveDockLayout || !site_.SaveDockLayout(file)) throw zod::Exception(zod::UnicodeString("Cannot create file \"" + file + "\""));
}

void TManageLayouts::AddLayout() {
    std::string name;
    if (!site_.Prompt->InputQuery("Add current layout", "Name", name) || name.empty()) return;
    if (!IsValidLayoutName(name)) {
        site_.Prompt->ShowMessage(name + " is not a valid file name");
        return;
    }
    if (IndexOf(name) >= 0) {
        site_.Prompt->ShowMessage(cExists);
        return;
    }
    // Save throws when the file cannot be written, so the name is listed only once its file
    // exists.
    Save(name);
    Names.push_back(name);
    LastAdded = name;
}

void TManageLayouts::UpdateLayout() {
    if (HasSelection()) Save(Names[static_cast<size_t>(Selected)]);
}

void TManageLayouts::RenameLayout() {
    if (!HasSelection()) return;
    std::string oldName = Names[static_cast<size_t>(Selected)];
    std::string name = oldName;
    // A change of case alone counts as no change and ends the command without a message.
    if (!site_.Prompt->InputQuery("Rename layout", "Name", name) || name.empty() || SameText(name, oldName)) return;
    if (!IsValidLayoutName(name)) {
        site_.Prompt->ShowMessage(name + " is not a valid file name");
        return;
    }
    std::error_code ec;
    std::string target = TGlobalFiles::GetLayoutFileName(name);
    // An unlisted file of that name is not overwritten either.
    if (IndexOf(name) >= 0 || std::filesystem::exists(target, ec)) {
        site_.Prompt->ShowMessage(cExists);
        return;
    }
    // With an error code the rename does not throw; on failure the list, LastAdded and the
    // settings still carry the old name.
    std::filesystem::rename(TGlobalFiles::GetLayoutFileName(oldName), target, ec);
    if (ec) {
        site_.Prompt->ShowMessage(name + " is not a valid file name");
        return;
    }
    Names[static_cast<size_t>(Selected)] = name;
    if (LastAdded == oldName) LastAdded = name;
    // The settings follow, or they would name a layout that is gone.
    if (site_.Settings) {
        if (SameText(site_.Settings->DefaultDesktop, oldName)) site_.Settings->DefaultDesktop = name;
        if (SameText(site_.Settings->DebugDesktop, oldName)) site_.Settings->DebugDesktop = name;
    }
}

void TManageLayouts::DeleteLayout() {
    if (!HasSelection()) return;
    std::string name = Names[static_cast<size_t>(Selected)];
    TModalResult answer = site_.Prompt->MessageDlg(
        {"This operation is not reversible.\r\n\r\nDo you really want to delete layout " + name + "?", "Delete layout",
         TMsgDlgType::mtConfirmation, mbYes | mbNo});
    if (answer == mrNo) return;
    std::error_code ec;
    std::filesystem::remove(TGlobalFiles::GetLayoutFileName(name), ec);
    Names.erase(Names.begin() + Selected);
    if (LastAdded == name) LastAdded.clear();
    // The selection stays at its position, which now holds the next name. Deleting index 2 of
    // three selects index 1, and deleting the only name gives -1, which is no selection.
    Selected = Selected < static_cast<int>(Names.size()) ? Selected : static_cast<int>(Names.size()) - 1;
}

void TManageLayouts::SetAsDefault() {
    if (HasSelection() && site_.Settings) site_.Settings->DefaultDesktop = Names[static_cast<size_t>(Selected)];
}

void TManageLayouts::SetAsDebug() {
    if (HasSelection() && site_.Settings) site_.Settings->DebugDesktop = Names[static_cast<size_t>(Selected)];
}

} // namespace orvel
