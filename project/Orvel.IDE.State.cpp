/*
 * Turns the open pages into a saved XML state and back, and keeps in the same file the user's
 * approval of the build scripts. SetFromPages fills the tabs, WriteToNode stores them and
 * ReadFromNode restores them; both convert file paths against ProjectFolder, so that folder must
 * be set before a load or save. The approval is a digest of the scripts, made again from the
 * project and compared when a build asks for it.
 */
#include "Orvel.IDE.State.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Protect.h"
#include "Orvel.Project.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

std::string relativeTo(const std::string& path, const std::string& folder) {
    // Works on the text of the paths, without the disk. With the folder /p/app, /p/app/src/a.pas
    // becomes src/a.pas and /p/lib/b.pas becomes ../lib/b.pas. Where no relative path exists, such
    // as on another drive, the full path is kept.
    fs::path p(NormalizePathSeparators(path));
    if (folder.empty() || !p.is_absolute()) return p.generic_string();
    fs::path rel = p.lexically_normal().lexically_relative(fs::path(NormalizePathSeparators(folder)).lexically_normal());
    return rel.empty() ? p.generic_string() : rel.generic_string();
}

std::string absoluteIn(const std::string& path, const std::string& folder) {
    fs::path p(NormalizePathSeparators(path));
    // An empty path stays empty: joined with the folder it would name the folder as the page's
    // file.
    if (path.empty() || p.is_absolute() || folder.empty()) return p.generic_string();
    return ResolveFileName((fs::path(NormalizePathSeparators(folder)) / p).lexically_normal().generic_string());
}

} // namespace

void TIDEEditorSavedState::SetFromPages(const std::vector<TIDEPageState>& pages) {
    // Pointers are sorted instead of the pages, which saves copying their texts and bookmarks;
    // pages with equal indexes keep their given order.
    std::vector<const TIDEPageState*> ordered;
    for (const TIDEPageState& p : pages) ordered.push_back(&p);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TIDEPageState* a, const TIDEPageState* b) { return a->PageIndex < b->PageIndex; });
    Tabs.clear();
    ActiveTab.clear();
    for (const TIDEPageState* p : ordered) {
        // Read before the filter below, so an active page that is no source editor is still
        // remembered by name, though it gets no tab.
        if (p->Active) ActiveTab = p->UnitName;
        if (!p->IsSourceEditor) continue;
        auto tab = std::make_unique<TIDEEditorTabState>();
        tab->FileName = p->UnitName;
        tab->FullName = p->FileName;
        tab->TopLine = p->TopLine;
        tab->Column = p->Column;
        tab->Row = p->Row;
        tab->IsDesigner = p->IsDesigner;
        // Other pages get the values that ReadFromNode takes as defaults, because WriteToNode
        // stores the split for designer pages alone.
        tab->SplitView = p->IsDesigner && p->SplitView;
        tab->Splitter = p->IsDesigner ? p->SplitRatio : 0.5;
        // Going through the numbers gives their order; of two bookmarks with the same number the
        // first is taken, and numbers outside 0 to 9 are dropped.
        for (int id = 0; id <= 9; ++id)
            for (const TIDEBookmarkInfo& b : p->Bookmarks)
                if (b.id == id) {
                    tab->Bookmarks.push_back(b);
                    break;
                }
        Tabs.push_back(std::move(tab));
    }
}

void TIDEEditorSavedState::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    Tabs.clear();
    for (pugi::xml_node t : node.children("tab")) {
        if (!t.attribute("filename")) throw EXMLException("Failed to read XML element, expected attribute filename");
        auto tab = std::make_unique<TIDEEditorTabState>();
        tab->FileName = GetAttrText(t, "filename");
        tab->FullName = absoluteIn(GetAttrText(t, "fullname"), ProjectFolder);
        tab->TopLine = GetAttrInteger(t, "topline", 1);
        tab->Column = GetAttrInteger(t, "col", 1);
        tab->Row = GetAttrInteger(t, "row", 1);
        // The presence of the attribute marks a designer page, even with the value false, so
        // WriteToNode has to write it for such a page whether or not the view is split.
        tab->IsDesigner = static_cast<bool>(t.attribute("splitview"));
        tab->SplitView = GetAttrBoolean(t, "splitview", false);
        tab->Splitter = GetAttrFloat(t, "splitter", 0.5);
        for (pugi::xml_node b : t.children("bookmark")) {
            TIDEBookmarkInfo info{GetAttrInteger(b, "id", -1), GetAttrInteger(b, "x", -1), GetAttrInteger(b, "y", -1)};
            if (info.id >= 0 && info.x >= 0 && info.y >= 0) tab->Bookmarks.push_back(info);
        }
        Tabs.push_back(std::move(tab));
    }
    ActiveTab = GetNodeText(node, "activetab");
    if (Breakpoints)
        if (pugi::xml_node b = node.child("breakpoints")) Breakpoints->LoadFromXml(b);
}

void TIDEEditorSavedState::WriteToNode(pugi::xml_node node) {
    for (const auto& tab : Tabs) {
        pugi::xml_node t = node.append_child("tab");
        SetAttrText(t, "filename", tab->FileName);
        if (!tab->FullName.empty()) SetAttrText(t, "fullname", relativeTo(tab->FullName, ProjectFolder));
        SetAttrInteger(t, "topline", tab->TopLine);
        SetAttrInteger(t, "col", tab->Column);
        SetAttrInteger(t, "row", tab->Row);
        if (tab->IsDesigner) {
            SetAttrBoolean(t, "splitview", tab->SplitView);
            SetAttrFloat(t, "splitter", tab->Splitter);
        }
        for (const TIDEBookmarkInfo& b : tab->Bookmarks) {
            pugi::xml_node e = t.append_child("bookmark");
            SetAttrInteger(e, "id", b.id);
            SetAttrInteger(e, "x", b.x);
            SetAttrInteger(e, "y", b.y);
        }
    }
    if (!ActiveTab.empty()) SetNodeText(node, "activetab", ActiveTab);
    if (Breakpoints) {
        // An element that is already there is reused, so the node does not get a second one.
        pugi::xml_node b = node.child("breakpoints");
        Breakpoints->SaveToXml(b ? b : node.append_child("breakpoints"));
    }
}

bool TIDEProjectSavedState::LoadFromFileIfExists(const std::string& fileName) {
    std::error_code ec;
    if (!fs::exists(fileName, ec)) return false;
    // Must come before the load, which resolves the stored file names against this folder. A
    // folder set by the caller is kept.
    if (Editor.ProjectFolder.empty()) Editor.ProjectFolder = ExtractFilePath(NormalizePathSeparators(fileName));
    LoadFromFile(fileName);
    return true;
}

void TIDEProjectSavedState::SaveToFile(const std::string& fileName) {
    if (Editor.ProjectFolder.empty()) Editor.ProjectFolder = ExtractFilePath(NormalizePathSeparators(fileName));
    TXmlBase::SaveToFile(fileName);
}

void TIDEProjectSavedState::SaveState(const std::string& fileName, const std::vector<TIDEPageState>& pages,
                                      IBreakpointStore* breakpoints) {
    TIDEProjectSavedState state;
    // The pages are new; what the user decided about the scripts stays.
    try {
        // This object has no breakpoint store, so reading the old file leaves the live breakpoint
        // list alone. A file that cannot be read costs the recorded approval, not the save.
        TIDEProjectSavedState old;
        if (old.LoadFromFileIfExists(fileName)) state.ApprovedBuildScripts = old.ApprovedBuildScripts;
    } catch (const std::exception&) {
    }
    state.Editor.Breakpoints = breakpoints;
    state.Editor.SetFromPages(pages);
    state.SaveToFile(fileName);
}

void TIDEProjectSavedState::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // Without an "editor" element the editor's own reading, which also clears the tabs, does not
    // take place; tabs of an earlier load would stay.
    Editor.Tabs.clear();
    Editor.ActiveTab.clear();
    Editor.ReadElement(node, true);
    ApprovedBuildScripts = GetAttrText(node.child("buildscripts"), "approved");
}

void TIDEProjectSavedState::WriteToNode(pugi::xml_node node) {
    Editor.WriteElement(node);
    if (!ApprovedBuildScripts.empty()) SetAttrText(node.append_child("buildscripts"), "approved", ApprovedBuildScripts);
}

bool HasBuildScripts(const TOrvelProject& project) {
    const TProjectOptions& o = project.Options;
    // Has to agree with the test in BuildScriptsDigest: a script counted here but not there could
    // give an empty digest, which is taken as approved.
    auto runs = [](const TProjectOptions::TCustomBuild& section) { return section.Enabled && !section.Script.empty(); };
    return runs(o.PreBuild) || runs(o.PreLink) || runs(o.PostBuild);
}

std::string BuildScriptsDigest(const TOrvelProject& project) {
    const TProjectOptions& o = project.Options;
    std::string text;
    bool any = false;
    for (const TProjectOptions::TCustomBuild* section :
         {static_cast<const TProjectOptions::TCustomBuild*>(&o.PreBuild),
          static_cast<const TProjectOptions::TCustomBuild*>(&o.PreLink),
          static_cast<const TProjectOptions::TCustomBuild*>(&o.PostBuild)}) {
        bool runs = section->Enabled && !section->Script.empty();
        any = any || runs;
        // Each script with its length, so that no two sets read alike.
        std::string script = runs ? section->Script : std::string();
        // A lone pre-build script "ab" gives "2:ab;0:;0:;", and the same script as post-build
        // gives "0:;0:;2:ab;", so moving a script also changes the digest. Text in a disabled
        // section counts as empty and can change freely.
        text += std::to_string(script.size()) + ":" + script + ";";
    }
    return any ? UserDigest("build scripts", text) : std::string();
}

bool BuildScriptsApproved(const std::string& stateFileName, const TOrvelProject& project) {
    try {
        std::string digest = BuildScriptsDigest(project);
        // No script would run, so there is nothing to ask the user.
        if (digest.empty()) return true;
        TIDEProjectSavedState state;
        // The digest is not empty here, so a state without a recorded approval cannot match; a
        // missing file also means no.
        return state.LoadFromFileIfExists(stateFileName) && state.ApprovedBuildScripts == digest;
    } catch (const std::exception&) {
        return false;
    }
}

bool ApproveBuildScripts(const std::string& stateFileName, const TOrvelProject& project) {
    try {
        TIDEProjectSavedState state;
        // A file that exists but fails to load ends in the handler below, before the save could
        // replace it.
        state.LoadFromFileIfExists(stateFileName);
        state.ApprovedBuildScripts = BuildScriptsDigest(project);
        state.SaveToFile(stateFileName);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orvel
