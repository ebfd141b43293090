// The environment's project compiler: the headless builder with the
// environment's places. Units come, after the project's items, from the
// project folder's other files, the open editor pages and the source
// repository (run-time library first); templates default to the templates
// folder (an HTML page only for the browser target); resources are found by
// the window's lookups. Build scripts run in the order pre-build, pre-link,
// post-build and their output reaches the build log.
#pragma once

#include <functional>
#include <string>

#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Repository.h"

namespace orvel {

class TIDEProject;

struct TIDEProjectCompilerSite {
    // The text of a unit open in an editor page.
    std::function<bool(const std::string& unitName, std::string& source)> GetUnitSource;
    // The file of a declared resource (the window's places in its order).
    std::function<bool(const std::string& name, std::string& path)> FindResourceFile;
    // Compiler messages for the messages panel; without it they are logged as lines.
    std::function<void(zod::TzodMessageList& messages, TMessageSource source)> ShowMessages;
    const ISourceCodeRepository* Repository = nullptr;
};

class TIDEProjectCompiler : public TProjectBuilder {
    ZOD_CLASS(TIDEProjectCompiler, TProjectBuilder)
public:
    explicit TIDEProjectCompiler(TTemplates* templates = nullptr, TIDEProjectCompilerSite site = {});

    void SetSite(TIDEProjectCompilerSite site) { site_ = std::move(site); }
    TIDEProject* IDEProject() const;

    void GetCustomTemplate(int kind, std::string& text) override;

protected:
    void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) override;
    bool FindResourceFile(const std::string& name, bool& found, std::string& path) override;
    void ShowMessages(zod::TzodMessageList& messages, TMessageSource source) override;

private:
    TIDEProjectCompilerSite site_;
};

} // namespace orvel
