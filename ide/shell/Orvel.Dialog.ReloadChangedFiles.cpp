/*
 * Collects changed files into rows, returns those still ticked, and compares a file with the
 * editor's text. AddFile puts names into a set per group, FillRows joins a unit and its form in
 * one row, and GetFilesToReload shows the dialog and reads the ticks through CheckedFiles. Compare
 * gets the editor text through site_, then either shows a TFileCompare or writes a temporary copy
 * and starts the external program on it. Files have to be added before the first GetFilesToReload,
 * which fills the rows only while there are none.
 */
#include "Orvel.Dialog.ReloadChangedFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Orvel.Common.FileUtils.h"
#include "zodBase.h"

// POSIX leaves this declaration to the program. It gives the started program the same environment
// as this process.
extern char** environ;

namespace orvel {

const char* const TReloadChangedFiles::cGroupHeaders[3] = {"RTL Files", "Library Files", "Project Files"};

TTemporaryCopies::~TTemporaryCopies() {
    for (const std::string& file : files_) ::unlink(file.c_str()); // one that will not go is skipped
}

void TReloadChangedFiles::AddFile(const std::string& fileName, int group) {
    // The group is used as an array index on the next line, so a wrong one has to stop here.
    if (group < 0 || group > 2) throw zod::Exception("AskForFileReload: Unexpected repository tree");
    // A set stores a file reported twice only once and keeps the names sorted, which FillRows
    // builds on.
    groups_[group].insert(fileName);
}

namespace {

std::string ItemName(const std::string& fileName) {
    std::string name = ExtractFileNameEx(fileName);
    // A web file keeps its extension, so two of them that differ only in it get separate rows.
    // Other files lose it, so "Main.kfm" becomes "Main" and can meet its unit.
    return IsWebFile(name) ? name : ChangeFileExt(name, "");
}

} // namespace

void TReloadChangedFiles::FillRows() {
    rows_.clear();
    for (int group = 0; group < 3; ++group) {
        std::string lastFolder, lastItem;
        for (const std::string& fileName : groups_[group]) {
            std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(fileName));
            std::string item = ItemName(fileName);
            // Only the file just before is compared, so the pairing depends on the sorted order.
            // "/p/Main.kfm" opens a row and fills Form; "/p/Main.pas" has the same folder and item
            // and fills File of that row.
            if (rows_.empty() || rows_.back().Group != group || folder != lastFolder || item != lastItem)
                rows_.push_back({group, folder, {}, {}, true});
            lastFolder = folder;
            lastItem = item;
            (HasFileExt(fileName, ".kfm") ? rows_.back().Form : rows_.back().File) = ExtractFileNameEx(fileName);
        }
    }
}

bool TReloadChangedFiles::CanReload() const {
    for (const TReloadRow& row : rows_)
        if (row.Checked) return true;
    return false;
}

std::vector<std::string> TReloadChangedFiles::CheckedFiles() const {
    std::vector<std::string> files;
    for (const TReloadRow& row : rows_) {
        if (!row.Checked) continue;
        // Puts back the delimiter that FillRows cut off.
        const std::string folder = IncludeTrailingPathDelimiter(row.Folder);
        if (!row.File.empty()) files.push_back(folder + row.File);
        if (!row.Form.empty()) files.push_back(folder + row.Form);
    }
    return files;
}

std::vector<std::string> TReloadChangedFiles::CompareNames(const TReloadRow& row) {
    std::vector<std::string> names;
    if (!row.File.empty()) names.push_back(row.File);
    if (!row.Form.empty()) names.push_back(row.Form);
    return names;
}

int TReloadChangedFiles::GetFilesToReload(std::vector<std::string>& files, IModalDialog* window) {
    // Existing rows are kept, so ticks changed beforehand survive. A file added after that appears
    // only when FillRows is called again.
    if (rows_.empty()) FillRows();
    const int result = site_.Prompt->ShowModal(window ? *window : *this);
    // Emptied before the result is tested, so a cancelled dialog leaves no old names for the
    // caller to reload.
    files.clear();
    if (result != mrOk) return result;
    files = CheckedFiles();
    return mrOk;
}

// ---------------------------------------------------------------------------
// Compare

std::vector<std::string> ExternalCompareArguments(const std::string& commandLine, const std::string& editorFile,
                                                  const std::string& diskFile) {
    std::vector<std::string> arguments;
    std::string current;
    // An opening quote sets this too, so that "" gives an empty argument instead of none.
    bool inArgument = false;
    char quote = 0;
    for (char c : commandLine) {
        if (quote) {
            // Only the same kind of quote closes, so "it's" in double quotes keeps its apostrophe.
            if (c == quote) quote = 0;
            else current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next
            // argument.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    // One pass per argument, so that a marker inside an inserted file
    // name stays as it is.
    bool editorPlaced = false, diskPlaced = false;
    // Starts at 1 because the first argument is the program, whose name is not searched for
    // markers.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string replaced;
        for (size_t at = 0; at < argument.size(); ++at) {
            // The length is tested before the next character is read, so a "$" at the end is
            // copied as it is, and so is "$3".
            if (argument[at] == '$' && at + 1 < argument.size() && (argument[at + 1] == '1' || argument[at + 1] == '2')) {
                const bool editor = argument[at + 1] == '1';
                replaced += editor ? editorFile : diskFile;
                (editor ? editorPlaced : diskPlaced) = true;
                ++at;
            } else {
                replaced += argument[at];
            }
        }
        arguments[i] = std::move(replaced);
    }
    // With no markers, "meld" becomes meld, editor file, disk file, in that order.
    if (!editorPlaced) arguments.push_back(editorFile);
    if (!diskPlaced) arguments.push_back(diskFile);
    return arguments;
}

std::string StartDetachedProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::strerror(ENOENT);
    std::vector<char*> argv;
    // These pointers refer to the caller's strings, which must stay unchanged until the program is
    // started. The cast only satisfies the parameter type.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be executed in its result.
    if (int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) return std::strerror(error);
    // Not waited for; only reaped, so that it leaves no zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    // Empty means that the program was started; how it ends is not reported.
    return {};
}

void TReloadChangedFiles::Compare(const TReloadRow& row, const std::string& name) {
    std::string editorText;
    const std::string diskFile = IncludeTrailingPathDelimiter(row.Folder) + name;
    bool found = false;
    try {
        // Without a GetUnitSource callback the text counts as not found.
        found = site_.GetUnitSource && site_.GetUnitSource(name, editorText);
    } catch (const std::exception& e) {
        site_.Prompt->ShowError(e.what()); // a page that holds no form, for one
        return;
    }
    if (!found) {
        site_.Prompt->ShowMessage("The editor holds no text of " + name + " to compare with the disk");
        return;
    }
    // The external program needs both DiffTool 1 and a command line; otherwise the built-in
    // comparison is shown.
    if (site_.DiffTool != 1 || site_.ExternalTool.empty()) {
        std::string diskText;
        try {
            diskText = LoadTextFile(diskFile);
        } catch (const std::exception& e) {
            site_.Prompt->ShowError(e.what());
            return;
        }
        // Declared before the window, which may refer to it, so that it is destroyed after the
        // window.
        TFileCompare compare;
        compare.SetEditorText(editorText);
        compare.SetDiskText(diskText);
        compare.Compare();
        std::unique_ptr<IModalDialog> window = site_.CreateCompareDialog ? site_.CreateCompareDialog(compare) : nullptr;
        site_.Prompt->ShowModal(window ? *window : static_cast<IModalDialog&>(compare));
        return;
    }
    // A copy of the editor text, in UTF-8 as the disk file is, readable
    // only by its owner (mkstemp creates it 0600).
    std::string pattern = (std::filesystem::temp_directory_path() / "orvXXXXXX").string();
    // mkstemp replaces the X characters in place, so pattern holds the real file name afterwards.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        site_.Prompt->ShowError(std::strerror(errno));
        return;
    }
    // Listed before the text is written, so a partly written copy is deleted too. It can't be
    // deleted here, as the program may still be reading it.
    if (site_.TemporaryFiles) site_.TemporaryFiles->Add(pattern);
    bool written = true;
    // One write may take only part of the text: if 4 of 10 bytes go, the next turn sends the other
    // 6. An interrupted call is repeated.
    for (size_t done = 0; done < editorText.size();) {
        ssize_t n = ::write(fd, editorText.data() + done, editorText.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { written = false; break; }
        done += static_cast<size_t>(n);
    }
    // Saved at once because close may change errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        site_.Prompt->ShowError(std::strerror(writeError));
        return;
    }
    std::string error = StartDetachedProgram(ExternalCompareArguments(site_.ExternalTool, pattern, diskFile));
    if (!error.empty()) site_.Prompt->ShowError(error);
}

} // namespace orvel
