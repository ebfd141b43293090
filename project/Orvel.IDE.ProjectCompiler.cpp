/*
 * Supplies a build with unit sources, templates, resource paths and a place for messages, taken
 * from the callbacks and the repository in site_. Emptiness of the text is the signal between the
 * steps: a place that answers true but leaves the source empty counts as a miss, and the search
 * goes on. Callbacks that are not set are skipped or replaced by the base builder.
 */
#include "Orvel.IDE.ProjectCompiler.h"

#include <cassert>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Templates.h"
#include "Orvel.IDE.Project.h"

namespace orvel {

TIDEProjectCompiler::TIDEProjectCompiler(TTemplates* templates, TIDEProjectCompilerSite site)
    : TProjectBuilder(templates), site_(std::move(site)) {}

TIDEProject* TIDEProjectCompiler::IDEProject() const { return dynamic_cast<TIDEProject*>(Project()); }

void TIDEProjectCompiler::GetCustomTemplate(int kind, std::string& text) {
    TCustomProjectCompiler::GetCustomTemplate(kind, text);
    // Text set by the call above wins; kinds other than 0 and 1 get no default.
    if (!text.empty() || (kind != 0 && kind != 1)) return;
    if (kind == 1) {
        TIDEProject* project = IDEProject();
        if (project && project->Target != ptBrowser)
            throw zod::Exception("The target for this project must be the browser!");
    }
    TProjectBuilder::GetCustomTemplate(kind, text);
}

void TIDEProjectCompiler::DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) {
    assert(!unitName.empty());
    // Text left from the caller would pass for a hit in the test after the base call.
    source.clear();
    TCustomProjectCompiler::DoNeedUnit(unitName, source, unit);
    if (!source.empty()) return;
    if (TIDEProject* project = IDEProject())
        if (project->GetFolderFileSource(unitName + ExtPascal, source) && !source.empty()) return;
    if (site_.GetUnitSource && site_.GetUnitSource(unitName, source) && !source.empty()) return;
    if (site_.Repository && site_.Repository->GetSource(unitName, source) && !source.empty()) return;
    source.clear();
}

bool TIDEProjectCompiler::FindResourceFile(const std::string& name, bool& found, std::string& path) {
    // A set callback replaces the base lookup: its miss is final.
    if (site_.FindResourceFile) {
        found = site_.FindResourceFile(name, path);
        if (!found) path.clear();
        return found;
    }
    return TProjectBuilder::FindResourceFile(name, found, path);
}

void TIDEProjectCompiler::ShowMessages(zod::TzodMessageList& messages, TMessageSource source) {
    if (site_.ShowMessages) site_.ShowMessages(messages, source);
    else TProjectBuilder::ShowMessages(messages, source);
}

} // namespace orvel
