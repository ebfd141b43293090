// The project compiler without a window: progress lines and compiler messages
// go to one callback, units come from the project, its folder and the
// application's RTL and library folders, templates from the templates folder,
// and build scripts run on a host of their own with the build-script
// library, the "Classes" and "COM" units and the FTP and SMTP clients. What
// a script and the programs it starts print reaches the log as it is
// printed; a script that fails to compile, raises, overruns its time or
// prints too much fails the build at once. The command-line build and the
// tests use it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvel.Common.Internet.h"
#include "Orvel.Common.ProjectCompiler.h"

namespace orvel {

class TTemplates;
class TzodBuildScriptLib;

// A build script that does not compile or fails while it runs.
class EBuildScriptError : public zod::Exception {
    ZOD_CLASS(EBuildScriptError, zod::Exception)
public:
    using Exception::Exception;
};

class TProjectBuilder : public TCustomProjectCompiler {
    ZOD_CLASS(TProjectBuilder, TCustomProjectCompiler)
public:
    // templates: the default templates (nil: the project must carry its own).
    explicit TProjectBuilder(TTemplates* templates = nullptr);
    ~TProjectBuilder() override;

    // Every line of the build log; standard output when not set.
    std::function<void(const std::string& line)> OnLog;
    // Without it the project's build scripts are not run (and the log says so).
    bool RunScripts = true;
    // Time limit of one build script run, programs it starts included.
    int ScriptTimeoutMilliseconds = cDefaultScriptTimeoutMilliseconds;
    static constexpr int cDefaultScriptTimeoutMilliseconds = 10 * 60 * 1000;
    // What one build script and the programs it starts may print, in
    // characters; more fails the script.
    std::size_t ScriptOutputLimit = 16 * 1024 * 1024;

    // The FTP and SMTP clients of Upload and SendEmail; their settings last
    // from one script to the next.
    TFtpClient& FTP() noexcept { return *FFtp; }
    TSmtpClient& SMTP() noexcept { return *FSmtp; }

    // The build; an exception becomes the line "Compilation failed [...] error".
    bool BuildProject(const std::string& targetFolder);
    bool CheckProject();

    void GetCustomTemplate(int kind, std::string& text) override;

protected:
    void RunBuildEvent(TBuildEvent event) override;
    bool FindResourceFile(const std::string& name, bool& found, std::string& path) override;
    void Log(const std::string& line) override;
    void ShowMessages(zod::TzodMessageList& messages, TMessageSource source) override;
    void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) override;

private:
    void RunScript(const std::string& what, const std::string& text);
    // The project folder, then the RTL, then the libraries.
    std::vector<std::string> SearchFolders() const;

    TTemplates* FTemplates;
    std::vector<std::string> FCompilerOutput;
    std::unique_ptr<TFtpClient> FFtp;
    std::unique_ptr<TSmtpClient> FSmtp;
};

} // namespace orvel
