// The project as the environment holds it while it is open: the project
// document plus its target platform and generator, a modified flag, the
// Pascal, include and JavaScript files of its folder that are no items (kept
// in memory for the compilers), and a watcher on its folder that reports
// changed item files (the window offers to reload them) and keeps those
// folder files current. Sources and forms come from the open editor pages
// first, through the site the window gives it. Owner's thread only; the
// background compiler reads it through a snapshot.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Repository.h"
#include "Orvel.IDE.FileChangeNotifier.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.Project.h"

namespace orvel {

class TIDEPreferences;
class TIDEPrefsIDE;

// What the project asks of the window; every member may be empty.
struct TIDEProjectSite {
    // The text of the item's open source page.
    std::function<bool(const TOrvelProjectFile& item, std::string& text)> GetPageSource;
    // Into the item's open page (which becomes modified); false without one.
    std::function<bool(const TOrvelProjectFile& item, const std::string& text)> SetPageSource;
    // The form of the item's open designer page.
    std::function<TOrvelForm*(const TOrvelProjectFile& item)> GetPageForm;
    // Items were added: the project manager is rebuilt.
    std::function<void()> ItemsChanged;
    std::function<void(const std::string& text)> ShowMessage;
    // Any thread: the folder watcher has reports; ProcessMessages should run soon.
    std::function<void()> OnPosted;
    // "BackupExternalFiles" and "ExternalItems" (null: their defaults, on and off).
    const TIDEPreferences* Preferences = nullptr;
};

class TIDEProject : public TOrvelProject {
    ZOD_CLASS(TIDEProject, TOrvelProject)
public:
    // Reads the file when it exists; watches the project folder when it exists.
    explicit TIDEProject(const std::string& fileName = {}, TIDEProjectSite site = {});
    ~TIDEProject() override;

    // (project, file name): an item's file or the project file changed on disk.
    std::function<void(TIDEProject& project, const std::string& fileName)> OnFileChanged;

    std::string Generator;
    TProjectTarget Target = ptBrowser;
    void SetSite(TIDEProjectSite site) { site_ = std::move(site); }

    bool Modified() const noexcept { return modified_; }
    bool Closing() const noexcept { return closing_; }
    void Changed() override { modified_ = true; }
    void ClearModified() { modified_ = false; }
    void MarkClosing() { closing_ = true; }

    // A ".kpp" file is read and renamed to ".kproj" (the project is then modified).
    void LoadFromFile(const std::string& fileName) override;
    // Read as a template for a new project: no file name afterwards.
    void ImportFromFile(const std::string& fileName);
    void Reload();
    void SaveToFile(const std::string& fileName) override;
    void EnsureProjectFolder() override;
    void BackupFile(const std::string& fileName) override;

    TOrvelForm* GetForm(const TOrvelProjectFile& item) const override;
    std::string GetSource(const TOrvelProjectFile& item) const override;
    void SetSource(TOrvelProjectFile& item, const std::string& text) override;

    TOrvelProjectFile* FindByName(std::string_view name) const { return Files.FindByName(name); }
    TOrvelProjectFile* FindByType(TOrvelProjectFileType type) const { return Files.FindByType(type); }
    std::vector<TOrvelProjectFileType> GetSupportedFileTypes() const;
    std::vector<TExecuteType> GetExecuteTypes() const;
    // The run type Execute takes: the project's own when its target can
    // run that way (none included), else the first the target offers, so a
    // Node.js or Espruino project that kept the browser's default still runs.
    TExecuteType GetEffectiveExecuteType() const;
    // Raises "You cannot add this file to the project" for a second main program.
    bool CanAddFileType(TOrvelProjectFileType type) const;
    // Appends (position below 0) or inserts; raises "You cannot add this file
    // to the project" for an unsupported type or an item already present.
    void AddFile(std::unique_ptr<TOrvelProjectFile> item, int position = -1);
    std::unique_ptr<TOrvelProjectFile> NewProgramFile(const std::string& name);
    void CreateProgramFile();
    TOrvelProjectFile& AddNewJavaScriptFile();
    void MakeInternal(TOrvelProjectFile& item);
    // The first base + n (n from 1) that no item is named (ignoring case).
    std::string GetNewName(const std::string& base) const;
    static std::string GetNewProjectName(const std::string& baseFolder);

    // The non-item files of the folder.
    void ScanProjectFolder();
    bool GetFolderFileSource(const std::string& fileName, std::string& source) const;
    const TFilesWithContent& FolderFiles() const noexcept { return folderFiles_; }

    void StartWatching(const std::string& folder);
    void StopWatching();
    bool Watching() const noexcept { return watcher_ && watcher_->Watching(); }
    // The watcher's reports (owner's thread).
    int ProcessMessages() { return watcher_ ? watcher_->ProcessMessages() : 0; }
    bool HasPendingChanges() const { return watcher_ && watcher_->HasPending(); }
    // The project's own writes between these are not reported as changes.
    void BeginUpdate();
    void EndUpdate();
    void FolderChanged(const std::string& fileName, bool& retry, int action);

    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void ReadElement(pugi::xml_node parent, bool optional = false) override;

    static std::string ProjectTypeCaption(const std::string& type);
    static std::string ProjectClassCaption(const std::string& type);

private:
    bool Preference(bool TIDEPrefsIDE::*field, bool fallback) const;
    bool WrittenByUs(const std::string& fileName) const;

    TIDEProjectSite site_;
    std::unique_ptr<TFileChangeNotifier> watcher_;
    int updateCount_ = 0;
    // The last stretch in which the project wrote files itself; reports of
    // files last written within it are its own writes arriving late.
    std::filesystem::file_time_type updateStart_{}, updateEnd_{};
    TFilesWithContent folderFiles_;
    bool modified_ = true;
    bool closing_ = false;
};

} // namespace orvel
