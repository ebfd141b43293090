/*
 * Loads, extends and saves the project document and finds free names for new projects. A load
 * parses the bytes first and changes the project only when they parse; the constructor then clears
 * the modified flag that reading has set.
 */
#include "Orvel.StandIn.Project.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "zodXPlatform.h"

namespace orvel::standin {

TIDEProject::TIDEProject(const std::string& fileName) {
    if (fileName.empty()) return;
    LoadFromFile(fileName);
    ClearModified(); // reading sets what it reads
}

void TIDEProject::LoadFromFile(const std::string& fileName) {
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        ParseXml(document, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Thrown before FileName is set, so a refused file leaves the project's name and content as
    // they were.
    if (!parsed)
        throw EXMLException("The project file " + fileName + " cannot be read: " + parsed.description() +
                            " at offset " + std::to_string(parsed.offset));
    FileName = fileName;
    LoadFromDocument(document);
}

void TIDEProject::AddFile(std::unique_ptr<TOrvelProjectFile> item, int index) {
    if (!item || Files.IndexOf(item.get()) >= 0 || (item->FileType() == pftProject && FindByType(pftProject)))
        throw zod::Exception("You cannot add this file to the project");
    if (index < 0 || index >= Files.Count()) {
        Files.Add(std::move(item));
    } else {
        Files.Insert(index, std::move(item));
        Changed();
    }
}

void TIDEProject::SaveToFile(const std::string& fileName) {
    BeginUpdate();
    try {
        TOrvelProject::SaveToFile(fileName);
    } catch (...) {
        // Both ways out call EndUpdate, which keeps the update count balanced.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TIDEProject::GetNewProjectName(const std::string& baseFolder) {
    std::string base = IncludeTrailingPathDelimiter(baseFolder);
    for (int i = 1;; ++i) {
        std::string name = "Project " + std::to_string(i);
        std::error_code ec;
        // Either kind of entry blocks a number: with a folder "Project 1" and a project file for
        // "Project 2", the result is "Project 3".
        if (!std::filesystem::exists(base + name, ec) && !std::filesystem::exists(base + name + ExtProject, ec))
            return name;
    }
}

} // namespace orvel::standin
