#include "Orvel.StandIn.Project.h"

#include <filesystem>

#include <pugixml.hpp>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Files.h"

namespace orvel::standin {

void TOrvelProjectFile::SetFileName(const std::string& name) {
    if (name == fileName_) return;
    fileName_ = name;
    if (project_) project_->Changed();
}

void TOrvelProjectFile::SetSource(const std::string& text) {
    source_ = text;
    if (project_) project_->Changed();
}

std::string TOrvelProjectFile::GetFullFileName() const {
    if (fileName_.empty()) return {};
    std::string name = NormalizePathSeparators(fileName_);
    if (!name.empty() && name.front() == '/') return name;
    return (project_ ? project_->GetProjectPath() : std::string()) + name;
}

TIDEProject::TIDEProject(const std::string& fileName) : FileName(fileName) {
    if (!fileName.empty()) Name = ChangeFileExt(ExtractFileNameEx(fileName), "");
}

std::string TIDEProject::GetProjectPath() const { return FileName.empty() ? std::string() : ExtractFilePath(FileName); }

std::string TIDEProject::GetUnitNames() const {
    std::string names;
    for (const auto& f : Files) {
        if (f->FileType() != pftUnit && f->FileType() != pftForm) continue;
        if (!names.empty()) names += ", ";
        names += f->Name;
    }
    return names;
}

TOrvelProjectFile* TIDEProject::FindByName(std::string_view name) const {
    for (const auto& f : Files)
        if (SameText(f->Name, name)) return f.get();
    return nullptr;
}

TOrvelProjectFile* TIDEProject::FindByType(TOrvelProjectFileType type) const {
    for (const auto& f : Files)
        if (f->FileType() == type) return f.get();
    return nullptr;
}

void TIDEProject::AddFile(std::unique_ptr<TOrvelProjectFile> item, int index) {
    bool present = false;
    for (const auto& f : Files) present = present || f.get() == item.get();
    if (present || (item->FileType() == pftProject && FindByType(pftProject)))
        throw zod::Exception("You cannot add this file to the project");
    if (index < 0 || index >= static_cast<int>(Files.size())) Files.push_back(std::move(item));
    else Files.insert(Files.begin() + index, std::move(item));
    Changed();
}

void TIDEProject::SaveToFile(const std::string&) {
    throw zod::Exception("Projects cannot be saved by this version");
}

std::string TIDEProject::GetNewProjectName(const std::string& baseFolder) {
    std::string base = IncludeTrailingPathDelimiter(baseFolder);
    for (int i = 1;; ++i) {
        std::string name = "Project " + std::to_string(i);
        std::error_code ec;
        if (!std::filesystem::exists(base + name, ec) && !std::filesystem::exists(base + name + ExtProject, ec))
            return name;
    }
}

void TProjectGeneratorRepository::LoadFromFolder(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::string> files;
    FindFilesByMasks(files, folder, "*.kpg", true, true);
    for (const std::string& file : files) {
        pugi::xml_document document;
        if (!TryLoadXmlDocument(file, document)) continue;
        pugi::xml_node node = document.child(cXmlRootName).child("Generator");
        if (!node) continue;
        auto g = std::make_unique<TProjectGenerator>();
        g->Name = GetNodeText(node, "Name");
        g->Category = GetNodeText(node, "Category");
        g->Description = GetNodeText(node, "Description");
        g->FileName = file;
        items_.push_back(std::move(g));
    }
}

TProjectGenerator* TProjectGeneratorRepository::FindByName(std::string_view name) const {
    for (const auto& g : items_)
        if (SameText(g->Name, name)) return g.get();
    return nullptr;
}

TProjectGeneratorRepository& ProjectGenerators() {
    static TProjectGeneratorRepository repository;
    return repository;
}

TOrvelPackages& GlobalPackages() {
    static TOrvelPackages packages;
    return packages;
}

void LoadPackages(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    FindFilesByMasks(GlobalPackages().PackageFiles, folder, "*.kpk", false);
}

} // namespace orvel::standin
