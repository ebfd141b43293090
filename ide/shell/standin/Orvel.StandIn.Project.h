// Thin stand-ins for the project model, project generators and component
// packages of the project library, which the window uses before those
// documents exist. They keep the names and the operations the window calls,
// nothing more: a project opened from a file knows its name and file and
// holds no items. Orvel.IDE.ProjectModel.h maps the window's names onto
// them; when the project library provides the real classes, that header
// maps onto those instead and this file goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zodBase.h"

namespace orvel::standin {

enum TOrvelProjectFileType { pftUnknown, pftProject, pftUnit, pftForm, pftResource, pftCss, pftHtml, pftJS };

class TIDEProject;

class TOrvelProjectFile {
public:
    TOrvelProjectFile(TIDEProject* project, TOrvelProjectFileType type) : project_(project), type_(type) {}

    std::string Name;
    bool IsTemplate = false;
    // The form document as text (form items only).
    std::string FormText;

    TOrvelProjectFileType FileType() const noexcept { return type_; }
    TIDEProject* Project() const noexcept { return project_; }
    const std::string& FileName() const noexcept { return fileName_; }
    // An empty name makes the item internal again; a change is reported to
    // the project.
    void SetFileName(const std::string& name);
    const std::string& Source() const noexcept { return source_; }
    void SetSource(const std::string& text);
    bool IsExternal() const noexcept { return !fileName_.empty(); }
    // Empty for an internal item, else the file name against the project folder.
    std::string GetFullFileName() const;

private:
    TIDEProject* project_;
    TOrvelProjectFileType type_;
    std::string fileName_;
    std::string source_;
};

class TIDEProject {
public:
    // Without a file: an empty, unsaved project. With one: the project of
    // that file (its items are not read by this stand-in).
    explicit TIDEProject(const std::string& fileName = {});

    std::string Name;
    std::string FileName;
    std::vector<std::unique_ptr<TOrvelProjectFile>> Files;

    bool Modified() const noexcept { return modified_; }
    bool Closing() const noexcept { return closing_; }
    void Changed() { modified_ = true; }
    void ClearModified() { modified_ = false; }
    void MarkClosing() { closing_ = true; }

    // The folder of the project file with its trailing "/"; empty without one.
    std::string GetProjectPath() const;
    // Unit and form names joined by ", ".
    std::string GetUnitNames() const;
    TOrvelProjectFile* FindByName(std::string_view name) const;
    TOrvelProjectFile* FindByType(TOrvelProjectFileType type) const;
    // Appends (index -1) or inserts; raises "You cannot add this file to the
    // project" for a second main program or an item already present.
    void AddFile(std::unique_ptr<TOrvelProjectFile> item, int index = -1);
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() { if (updateCount_ > 0) --updateCount_; }
    // Writing projects needs the project document: raises until it exists.
    void SaveToFile(const std::string& fileName);

    // The first "Project " + number (from 1) for which neither a folder nor
    // a project file of that name exists under baseFolder.
    static std::string GetNewProjectName(const std::string& baseFolder);

private:
    bool modified_ = false;
    bool closing_ = false;
    int updateCount_ = 0;
};

// A project generator as the new-project dialog lists it.
class TProjectGenerator {
public:
    std::string Name;
    std::string Category;
    std::string Description;
    std::string FileName;
};

// The generators of the Repository folder and its sub-folders.
class TProjectGeneratorRepository {
public:
    // Reads the name, category and description of every "*.kpg" under the
    // folder (dot-folders passed over); files that do not read are left out.
    void LoadFromFolder(const std::string& folder);
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const TProjectGenerator& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
    TProjectGenerator* FindByName(std::string_view name) const;
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TProjectGenerator>> items_;
};
TProjectGeneratorRepository& ProjectGenerators();

// Raised when a component package does not compile.
class EOrvelPackageCompile : public zod::Exception {
    ZOD_CLASS(EOrvelPackageCompile, zod::Exception)
public:
    using Exception::Exception;
};

// The installed component packages. This stand-in finds the package files
// and compiles none of them.
class TOrvelPackages {
public:
    using TGetUnitSource = std::function<bool(const std::string& unitName, std::string& source)>;
    TGetUnitSource OnGetUnitSource;
    std::vector<std::string> PackageFiles;
    int Count() const noexcept { return static_cast<int>(PackageFiles.size()); }
    void Clear() { PackageFiles.clear(); }
};
TOrvelPackages& GlobalPackages();
// Loads the "*.kpk" files of the folder into GlobalPackages.
void LoadPackages(const std::string& folder);

} // namespace orvel::standin
