// "Reload Changed Files": the changed files that are open in pages, one row
// per unit, from which the user chooses what to reload; for one file it
// shows the difference between the editor's text and the disk.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Orvel.Dialog.Diff.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

struct TReloadRow {
    int Group = 0; // 0 "RTL Files", 1 "Library Files", 2 "Project Files"
    std::string Folder;
    std::string File;
    std::string Form;
    bool Checked = true;
};

// Temporary copies handed to the external compare program, deleted when the
// list goes (at program end).
class TTemporaryCopies {
public:
    ~TTemporaryCopies();
    void Add(const std::string& fileName) { files_.push_back(fileName); }
    const std::vector<std::string>& Files() const { return files_; }

private:
    std::vector<std::string> files_;
};

struct TReloadChangedFilesSite {
    IPrompt* Prompt = nullptr;
    // The editor's text of a file name (a form's data for ".kfm").
    std::function<bool(const std::string& name, std::string& text)> GetUnitSource;
    int DiffTool = 0;
    std::string ExternalTool;
    TTemporaryCopies* TemporaryFiles = nullptr;
    // The compare dialog's window over the model; null: the model alone.
    std::function<std::unique_ptr<IModalDialog>(TFileCompare&)> CreateCompareDialog;
};

// The external program's arguments: the command line split at blanks
// (double or single quotes keep blanks), "$1" and "$2" replaced inside each
// argument, and a file without its marker appended as an argument of its
// own. No shell ever sees the names.
std::vector<std::string> ExternalCompareArguments(const std::string& commandLine, const std::string& editorFile,
                                                  const std::string& diskFile);
// Starts the program without waiting; an empty result, or the system's
// error text when it cannot start.
std::string StartDetachedProgram(const std::vector<std::string>& arguments);

class TReloadChangedFiles : public IModalDialog {
public:
    static constexpr const char* cClassName = "TfrmReloadChangedFiles";
    static const char* const cGroupHeaders[3];
    explicit TReloadChangedFiles(TReloadChangedFilesSite site) : site_(std::move(site)) {}
    std::string DialogClassName() const override { return cClassName; }
    int ExecuteModal() override { return mrOk; }

    void AddFile(const std::string& fileName, int group);
    // The rows from the files added, checked.
    void FillRows();
    std::vector<TReloadRow>& Rows() { return rows_; }
    bool CanReload() const;
    // The checked rows' files, "File" before "Form".
    std::vector<std::string> CheckedFiles() const;
    // The names the drop-down offers for a row.
    static std::vector<std::string> CompareNames(const TReloadRow& row);
    // Fills the rows, shows window (this model when null) and lists the
    // chosen files on OK.
    int GetFilesToReload(std::vector<std::string>& files, IModalDialog* window = nullptr);
    // The editor's text against the disk file of row's folder + name.
    void Compare(const TReloadRow& row, const std::string& name);

private:
    TReloadChangedFilesSite site_;
    std::set<std::string> groups_[3];
    std::vector<TReloadRow> rows_;
};

} // namespace orvel
