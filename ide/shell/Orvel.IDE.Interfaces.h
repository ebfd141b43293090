// The main window's two services to the rest of the environment. The main
// window publishes itself in two process-wide variables when it is created
// and clears them when it closes; a caller tests for none (no main window
// yet, or no more). The window is not owned through them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Orvel.Common.GUID.h"
#include "Orvel.Frame.Custom.h"
#include "Orvel.IDE.ProjectModel.h"
#include "Orvel.Service.KeyboardShortcutManager.h"
#include "zodExprs.h"

namespace orvel {

class TNavigationManager;
class IPropertyInspectorService;
class IComponentPaletteService;

inline constexpr TGUID IID_IIDEService = TGUID::Parse("{6E85439C-08C6-4157-8D5B-5FDEC6423912}");
inline constexpr TGUID IID_IIDEProjectService = TGUID::Parse("{AA1568E5-A83E-4B35-B181-B8A859090DEA}");

// The main window's state flags.
enum TMainStateFlag : uint8_t {
    msOpeningProject = 1, // a project is being opened or reloaded
    msReloadTimer = 2,    // the reload timer is at work
    msClosing = 4,        // the window is closing
};

class IIDEService {
public:
    virtual ~IIDEService() = default;
    virtual zod::RefPtr<IKeyboardShortcutManager> GetKeyboardShortcutManager() = 0;
    virtual TNavigationManager* GetNavigationManager() = 0;
    // Opens a page of that name only to replace its text when one is open;
    // otherwise adds a unit item (a file of its own with ExternalItems,
    // asking before overwriting when ask is set) and opens it.
    virtual void AddUnit(const std::string& name, const std::string& source, bool ask) = 0;
    virtual uint8_t GetStateFlags() = 0;
    // The last program of the background compilation; false without a
    // project or a program.
    virtual bool GetCompiledProgram(zod::RefPtr<zod::IzodProgram>& program, bool wait) = 0;
    virtual TPageInfoList* GetPageInfoList() = 0;
    virtual void RequestBackgroundCompile() = 0;
    // Never raises for a unit it cannot open: shows "Unit %s not found" and
    // answers false.
    virtual bool GotoUnitLocation(const std::string& unit, int column, int line, const std::string& fileName,
                                  bool recordJump) = 0;
    // The tab index of the opened page, or -1. For "scriptid=N" the page
    // opens once the debugger delivers the source; then callback runs.
    virtual int RegisterUnitAsTabSheet(const std::string& unitName, const std::string& fileName,
                                       std::function<void()> callback) = 0;
    virtual bool GetUnitSource(const std::string& name, std::string& source) = 0;
    virtual bool SetUnitSource(const std::string& name, const std::string& source) = 0;
    virtual void ShowSymbolInfo(const std::string& text) = 0;
    virtual void RenameUnit(const std::string& oldName, const std::string& newName) = 0;
    virtual void UpdateCodeInsight() = 0;
    // The property inspector and the component palette, for the form pages;
    // none while the window has not made them.
    virtual IPropertyInspectorService* GetPropertyInspector() { return nullptr; }
    virtual IComponentPaletteService* GetComponentPalette() { return nullptr; }
};

class IIDEProjectService {
public:
    virtual ~IIDEProjectService() = default;
    virtual bool GetProjectSource(TOrvelProjectFile* item, std::string& source) = 0;
    virtual void SetProjectSource(TOrvelProjectFile* item, const std::string& source) = 0;
    virtual void OpenProject(const std::string& fileName) = 0;
    // An empty name: the project's own file.
    virtual void SaveProject(const std::string& fileName) = 0;
    virtual void CloseProject() = 0;
    virtual void ReloadProject() = 0;
    virtual void NewProject(TProjectGenerator* generator) = 0;
};

// The process-wide service variables; null while there is no main window.
IIDEService* IDEService();
IIDEProjectService* IDEProjectService();
void SetIDEServices(IIDEService* ideService, IIDEProjectService* projectService);

} // namespace orvel
