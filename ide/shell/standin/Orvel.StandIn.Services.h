// Thin stand-ins for the services the shared-services module creates before
// their own libraries exist: the source repository
// of the RTL and Libraries folders (without folder watching), the locator
// of an installed RAD Studio (there is none on this system), the
// build-script library's events, the Chrome debugger, the symbol database
// and the serial port's settings. Each keeps the operations the shell calls;
// Orvel.IDE.ProjectModel.h maps the shell's names onto them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zodBase.h"

namespace orvel::standin {

// Unit sources of the RTL folder, then the Libraries folder, read from disk
// on each request (no folder watcher, so never "active").
class TSourceCodeRepository {
public:
    bool GetSource(const std::string& unitName, std::string& source) const;
    bool GetFileName(const std::string& unitName, std::string& fileName) const;
    // Whether a sub-repository (0 RTL, 1 Libraries) watches its folder.
    bool IsWatching(int) const noexcept { return false; }
    // The loaded file of a unit of a watching sub-repository; empty when none.
    std::string FindData(int group, const std::string& name) const;
    // The file-change callback: (file name, group 0 or 1).
    std::function<void(const std::string& fileName, int group)> OnFileChange;
};

// A RAD Studio installation cannot exist on this system: the DataSnap REST
// folder is never found.
class TDelphiLocator {
public:
    std::string DataSnapRestFolder() const { return {}; }
};

// The build-script library's questions to the environment.
class TzodBuildScriptLib {
public:
    std::function<void(std::vector<std::string>& lines)> OnGetCompilerOutput;
    std::function<std::string()> OnGetProjectName;
    std::function<std::string()> OnGetProjectPath;
};

// The debugger session as the shell holds it.
class IDebugger {
public:
    virtual ~IDebugger() = default;
    virtual void Stop() = 0;
    // The address of a script of the debugged page; empty when unknown.
    virtual std::string GetScriptUrl(const std::string& scriptId) = 0;
    // Asks for a script's source; done runs on any thread when it arrives.
    virtual void LoadScriptSource(const std::string& scriptId, std::function<void(const std::string& text)> done) = 0;
};

// No page is debugged by this stand-in: it knows no scripts.
class TChromeDebugger : public IDebugger {
public:
    void Stop() override {}
    std::string GetScriptUrl(const std::string&) override { return {}; }
    void LoadScriptSource(const std::string&, std::function<void(const std::string&)>) override {}
};

// The back and forward history of source locations.
struct TNavigationLocation {
    std::string UnitName;
    int Column = 0;
    int Line = 0;
};
class TNavigationManager {
public:
    void RecordJump(const TNavigationLocation& from, const TNavigationLocation& to) {
        Jumps.push_back({from, to});
    }
    void Clear() { Jumps.clear(); }
    std::vector<std::pair<TNavigationLocation, TNavigationLocation>> Jumps;
};

// The compiled program of the open project, delivered by the background
// compilation; this stand-in compiles nothing.
class TIDEBackgroundCompilation {
public:
    std::function<void()> OnCompiled;
    void RequestCompile(bool force) { ++(force ? ForcedRequests : Requests); }
    // False: there is no program.
    template <class P> bool GetResult(P& program, bool) { program = nullptr; return false; }
    void Reset() { ++Resets; }
    int Requests = 0, ForcedRequests = 0, Resets = 0;
};

// Builds the open project; this stand-in builds nothing.
class TIDEProjectCompiler {};

// The run-time library's symbol database ("rtldb.dbx"). This stand-in only
// checks that the file can be read.
class TZODSymbolDB {
public:
    // Raises the operating-system error for a file that cannot be read.
    void LoadFromFile(const std::string& fileName);
    bool Loaded() const noexcept { return !fileName_.empty(); }
    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

// The serial port of the Espruino tools.
struct TSerialPortSettings {
    std::string Port = "COM15";
    int BaudRate = 9600;
    int DataBits = 8;
    int StopBits = 1;
    bool Open = false;
};

} // namespace orvel::standin
