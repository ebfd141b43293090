// The saved state of a project's editors: a small document beside the
// project file (its name with ".dsk") that remembers the open pages, their
// caret, top line and bookmarks, the split of designer pages, the active
// page and the project's breakpoints. The main window writes it when it
// saves, closes or reloads a project and reads it after opening one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.XML.h"

namespace orvel {

struct TIDEBookmarkInfo {
    int32_t id; // bookmark number 0..9
    int32_t x;  // column
    int32_t y;  // line
    friend bool operator==(const TIDEBookmarkInfo&, const TIDEBookmarkInfo&) = default;
};

class TIDEEditorTabState {
public:
    std::string FileName; // the page's unit name, or its file name for pages that are no unit
    std::string FullName; // full path of the page's file, or empty
    int32_t TopLine = 1;
    int32_t Column = 1;
    int32_t Row = 1;
    // Designer pages only: code and design side by side, and the width of
    // the code part over the page's width.
    bool IsDesigner = false;
    bool SplitView = false;
    double Splitter = 0.5;
    std::vector<TIDEBookmarkInfo> Bookmarks;
};

// What the state needs of one open page; the main window fills these from
// its page list.
struct TIDEPageState {
    int PageIndex = 0;
    bool IsSourceEditor = false; // a source editor or a page derived from one
    bool IsDesigner = false;
    bool Active = false;
    std::string UnitName;
    std::string FileName; // full path, or empty
    int32_t TopLine = 1;
    int32_t Column = 1;
    int32_t Row = 1;
    bool SplitView = false;
    double SplitRatio = 0.5;
    std::vector<TIDEBookmarkInfo> Bookmarks; // those set in the editor, any order
};

// What the state file needs of the debugger's breakpoint list, which stores
// itself in the state while the debugger service exists.
class IBreakpointStore {
public:
    virtual ~IBreakpointStore() = default;
    virtual void LoadFromXml(pugi::xml_node node) = 0;
    virtual void SaveToXml(pugi::xml_node node) = 0;
};

class TIDEEditorSavedState : public TXmlBase {
    ZOD_CLASS(TIDEEditorSavedState, TXmlBase)
public:
    std::vector<std::unique_ptr<TIDEEditorTabState>> Tabs;
    std::string ActiveTab; // the unit name of the active page
    // "fullname" is stored relative to this folder (the project's) and read
    // back as an absolute path below it.
    std::string ProjectFolder;
    IBreakpointStore* Breakpoints = nullptr;

    // Tabs from the source-editor pages in page order, bookmarks 0 to 9 in
    // number order, and the active page.
    void SetFromPages(const std::vector<TIDEPageState>& pages);

    std::string GetElementName() const override { return "editor"; }
    // A "tab" without "filename" fails the load; bookmarks with a missing or
    // negative value are dropped; other values that do not convert take
    // their defaults.
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TIDEProjectSavedState : public TXmlBase {
    ZOD_CLASS(TIDEProjectSavedState, TXmlBase)
public:
    TIDEEditorSavedState Editor;
    // The build scripts the user let run, as BuildScriptsDigest made it.
    std::string ApprovedBuildScripts;

    // Loads the file when it exists; the project folder defaults to the file's folder.
    bool LoadFromFileIfExists(const std::string& fileName);
    void SaveToFile(const std::string& fileName) override;
    // Writes the state of these pages to the file.
    static void SaveState(const std::string& fileName, const std::vector<TIDEPageState>& pages,
                          IBreakpointStore* breakpoints = nullptr);

    std::string GetElementName() const override { return "state"; }
    // A "state" without "editor" is an empty state.
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

class TOrvelProject;

// The project's enabled build scripts as only this user can record them
// (UserDigest): a state file that came with a project cannot approve its
// scripts. Empty when no script would run.
std::string BuildScriptsDigest(const TOrvelProject& project);
// Whether a build of the project would run a script.
bool HasBuildScripts(const TOrvelProject& project);
// Whether the user let the project's present scripts run, as the state file
// records; a changed script is a new question.
bool BuildScriptsApproved(const std::string& stateFileName, const TOrvelProject& project);
// Records that the user lets them run, keeping the rest of the state file.
// False when that could not be recorded (the user is then asked again).
bool ApproveBuildScripts(const std::string& stateFileName, const TOrvelProject& project);

} // namespace orvel
