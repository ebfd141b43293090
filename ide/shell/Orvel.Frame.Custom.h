// The pages of the main window's editor area and the list of open pages.
// Every page is bound either to a project item or to a file outside the
// project and answers its file name, type and unit name the same way for
// both. The widgets of a page derive from TFrameCustom and implement
// loading, saving and showing; the list holds one record per open page
// (which frame, which tab) and answers the lookups the window needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Orvel.IDE.ProjectModel.h"
#include "zodBase.h"

namespace orvel {

class TFrameCustom : public zod::TObject {
    ZOD_CLASS(TFrameCustom, zod::TObject)
public:
    TFrameCustom() = default;
    TFrameCustom(const TFrameCustom&) = delete;
    TFrameCustom& operator=(const TFrameCustom&) = delete;

    // The project item shown (not owned), or null for a file outside the project.
    TOrvelProjectFile* ProjectFile() const noexcept { return projectFile_; }
    // The file shown when there is no project item.
    std::string FileName;

    virtual bool IsModified() { return false; }
    // Fills the page from its item, or from FileName on disk.
    virtual void LoadPage() = 0;
    // Stores the page into its item, or writes it to FileName.
    virtual void SavePage() = 0;

    // Pages start hidden; the window shows one at a time.
    virtual void SetPageVisible(bool visible) = 0;
    virtual bool IsPageVisible() const = 0;
    // The list of recent projects changed (the welcome page shows it).
    virtual void RecentProjectsChanged() {}

    // The item's full file name (empty for an item inside the project file),
    // else FileName.
    std::string GetFileName() const;
    // The item's type; pftUnit for a file outside the project.
    TOrvelProjectFileType GetFileType() const;
    // The item's name, else FileName without folder and, unless it is a web
    // file (.htm, .html, .css, .js), without extension.
    std::string GetUnitName() const;
    void SetFileName(const std::string& name);
    // Binding another item loads the page at once; the same item does nothing.
    void SetProjectFile(TOrvelProjectFile* item);

private:
    TOrvelProjectFile* projectFile_ = nullptr;
};

class TPageInfo {
public:
    TPageInfo(int tabIndex, TFrameCustom* frame) : TabIndex(tabIndex), Frame(frame) {}
    int32_t TabIndex;
    TFrameCustom* Frame; // not owned

    TOrvelProjectFile* GetProjectFile() const { return Frame ? Frame->ProjectFile() : nullptr; }
    std::string GetUnitName() const { return Frame ? Frame->GetUnitName() : std::string(); }
};

// The open pages in the order they were added; owns the records, not the
// frames. Searches return the first matching record, or null.
class TPageInfoList {
public:
    TPageInfo* AddPage(int tabIndex, TFrameCustom* frame);
    TPageInfo* FindByFrame(const TFrameCustom* frame) const;
    TPageInfo* FindByTabIndex(int tabIndex) const;
    TPageInfo* FindByProjectFile(const TOrvelProjectFile* item) const;
    // Ignoring case.
    TPageInfo* FindByFileName(const std::string& fileName) const;
    // The unit name, or its last path part without a non-web extension,
    // equals the name ignoring case.
    TPageInfo* FindByName(const std::string& name) const;
    // SavePage of every page bound to a project item, in list order.
    void SaveProjectPages() const;
    // Shows the frame, then hides every other visible one.
    void ShowOnlyPage(TFrameCustom* frame) const;
    void Remove(const TPageInfo* page);

    int Count() const noexcept { return static_cast<int>(pages_.size()); }
    TPageInfo& operator[](int index) const { return *pages_.at(static_cast<size_t>(index)); }
    auto begin() const { return pages_.begin(); }
    auto end() const { return pages_.end(); }

private:
    std::vector<std::unique_ptr<TPageInfo>> pages_;
};

// A name without its folder and, unless it is a web file, its extension.
std::string PageUnitName(const std::string& fileName);

} // namespace orvel
