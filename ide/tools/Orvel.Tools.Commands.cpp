#include "Orvel.Tools.Commands.h"

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

TDocumentationBuild::TSettings DocumentationSettings(TfrmMain& main, TGlobalValues& globals) {
    TDocumentationBuild::TSettings settings;
    if (!globals.BuildRTLUsesClause(settings.UsesClause, true)) settings.UsesClause.clear();
    if (TIDEProject* project = main.Project()) settings.ProjectFolder = project->GetProjectPath();
    // The repository outlives every window; it answers from any thread.
    TSourceCodeRepository* repository = &globals.Repository();
    settings.RepositorySource = [repository](const std::string& unitName, std::string& source) {
        return repository->GetSource(unitName, source);
    };
    // Not beside the program, an installation folder the user may not write.
    settings.OutputFolder = (std::filesystem::path(TGlobalFiles::GetDataFolder()) / "Docs").string();
    return settings;
}

} // namespace orvel
