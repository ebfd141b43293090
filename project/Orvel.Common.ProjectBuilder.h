// The project compiler without a window: progress lines and compiler messages
// go to one callback, units come from the project, its folder and the
// application's RTL and library folders, templates from the templates folder,
// and build scripts run on a host of their own with the build-script
// library. The command-line build and the tests use it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvel.Common.ProjectCompiler.h"

namespace orvel {

class TTemplates;
class TzodBuildScriptLib;

// A build script that does not compile.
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
    // Time limit of one build script run.
    int ScriptTimeoutMilliseconds = 10 * 60 * 1000;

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
};

} // namespace orvel
