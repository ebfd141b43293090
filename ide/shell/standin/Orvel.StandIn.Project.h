// A thin stand-in for the environment's live project, which the window uses
// before the project library provides it: the project document read from
// its file, with the modified and closing flags and the item operations the
// window calls. It does not watch the project folder and answers sources
// from the items, not from the open pages. Orvel.IDE.ProjectModel.h maps the
// window's name onto it; when the project library provides the real class,
// that header maps onto it instead and this file goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Orvel.Project.h"

namespace orvel::standin {

class TIDEProject : public TOrvelProject {
    ZOD_CLASS(TIDEProject, TOrvelProject)
public:
    // Without a file: an empty, unsaved project. With one: the project read
    // from that file (what does not read raises).
    explicit TIDEProject(const std::string& fileName = {});

    bool Modified() const noexcept { return modified_; }
    bool Closing() const noexcept { return closing_; }
    void Changed() override { modified_ = true; }
    void ClearModified() { modified_ = false; }
    void MarkClosing() { closing_ = true; }

    TOrvelProjectFile* FindByName(std::string_view name) const { return Files.FindByName(name); }
    TOrvelProjectFile* FindByType(TOrvelProjectFileType type) const { return Files.FindByType(type); }
    // Appends (index -1) or inserts; raises "You cannot add this file to the
    // project" for a second main program or an item already present.
    void AddFile(std::unique_ptr<TOrvelProjectFile> item, int index = -1);
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() { if (updateCount_ > 0) --updateCount_; }
    // A file that does not parse whole is refused (EXMLException), not read
    // as far as it goes: saving what was read would lose the rest.
    void LoadFromFile(const std::string& fileName) override;
    // Inside BeginUpdate/EndUpdate; the name becomes the project's file.
    void SaveToFile(const std::string& fileName) override;

    // The first "Project " + number (from 1) for which neither a folder nor
    // a project file of that name exists under baseFolder.
    static std::string GetNewProjectName(const std::string& baseFolder);

private:
    bool modified_ = false;
    bool closing_ = false;
    int updateCount_ = 0;
};

} // namespace orvel::standin
