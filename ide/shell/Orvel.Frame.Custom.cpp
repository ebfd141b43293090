/*
 * Answers a page's name and type from its project item when one is bound and from its own FileName
 * otherwise, so callers need not tell the two apart. The page list searches its records in the
 * order added and reads names through the frame at each search, so a rename needs no update of the
 * list.
 */
#include "Orvel.Frame.Custom.h"

#include <algorithm>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

std::string PageUnitName(const std::string& fileName) {
    std::string name = ExtractFileNameEx(fileName);
    return IsWebFile(name) ? name : ChangeFileExt(name, "");
}

std::string TFrameCustom::GetFileName() const {
    return projectFile_ ? projectFile_->GetFullFileName() : FileName;
}

TOrvelProjectFileType TFrameCustom::GetFileType() const {
    return projectFile_ ? projectFile_->FileType() : pftUnit;
}

std::string TFrameCustom::GetUnitName() const { return projectFile_ ? projectFile_->Name() : PageUnitName(FileName); }

void TFrameCustom::SetFileName(const std::string& name) {
    if (projectFile_) projectFile_->SetFileName(name);
    else FileName = name;
}

void TFrameCustom::SetProjectFile(TOrvelProjectFile* item) {
    if (item == projectFile_) return;
    // Bound before LoadPage runs, because a page chooses its source by ProjectFile(). Unbinding
    // with null loads nothing.
    projectFile_ = item;
    if (item) LoadPage();
}

TPageInfo* TPageInfoList::AddPage(int tabIndex, TFrameCustom* frame) {
    // Records are allocated one by one, so the returned pointer survives growth of the list and
    // ends with Remove.
    pages_.push_back(std::make_unique<TPageInfo>(tabIndex, frame));
    return pages_.back().get();
}

TPageInfo* TPageInfoList::FindByFrame(const TFrameCustom* frame) const {
    // Without this test null would match a record that has no frame.
    if (!frame) return nullptr;
    for (const auto& p : pages_)
        if (p->Frame == frame) return p.get();
    return nullptr;
}

TPageInfo* TPageInfoList::FindByTabIndex(int tabIndex) const {
    if (tabIndex < 0) return nullptr;
    for (const auto& p : pages_)
        if (p->TabIndex == tabIndex) return p.get();
    return nullptr;
}

TPageInfo* TPageInfoList::FindByProjectFile(const TOrvelProjectFile* item) const {
    if (!item) return nullptr;
    for (const auto& p : pages_)
        if (p->GetProjectFile() == item) return p.get();
    return nullptr;
}

TPageInfo* TPageInfoList::FindByFileName(const std::string& fileName) const {
    for (const auto& p : pages_)
        if (p->Frame && SameFileName(p->Frame->GetFileName(), fileName)) return p.get();
    return nullptr;
}

TPageInfo* TPageInfoList::FindByName(const std::string& name) const {
    for (const auto& p : pages_) {
        std::string unitName = p->GetUnitName();
        // A unit name "forms/Main.pas" is found as such and as "main".
        if (SameText(unitName, name) || SameText(PageUnitName(unitName), name)) return p.get();
    }
    return nullptr;
}

void TPageInfoList::SaveProjectPages() const {
    for (const auto& p : pages_)
        if (p->GetProjectFile()) p->Frame->SavePage();
}

void TPageInfoList::ShowOnlyPage(TFrameCustom* frame) const {
    // Shown before the others are hidden, so the area is not empty in between; null hides all
    // pages.
    if (frame) frame->SetPageVisible(true);
    for (const auto& p : pages_)
        if (p->Frame && p->Frame != frame && p->Frame->IsPageVisible()) p->Frame->SetPageVisible(false);
}

void TPageInfoList::Remove(const TPageInfo* page) {
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.get() == page; });
    if (it != pages_.end()) pages_.erase(it);
}

} // namespace orvel
