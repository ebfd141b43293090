/*
 * Fills the settings of the three tools from the global values, the data locations and, for the
 * documentation, the open project. Each result carries a callback that holds the source repository
 * as a plain pointer, so the repository has to outlive the settings and every copy of them. A unit
 * list that cannot be built is passed on as an empty one, which leaves it to the tool to say that
 * there is nothing to do.
 */
#include "Orvel.Tools.Commands.h"

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

TDocumentationBuild::TSettings DocumentationSettings(TfrmMain& main, TGlobalValues& globals) {
    TDocumentationBuild::TSettings settings;
    if (!globals.BuildRTLUsesClause(settings.UsesClause, true)) settings.UsesClause.clear();
    // Without an open project the folder stays empty, and TDocumentationBuild::GetSource then goes
    // straight to the repository.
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

TRTLIndexBuild::TSettings RTLIndexSettings(TGlobalValues& globals) {
    TRTLIndexBuild::TSettings settings;
    if (!globals.ListRTLUnits(settings.UnitFiles, true)) settings.UnitFiles.clear();
    TSourceCodeRepository* repository = &globals.Repository();
    settings.RepositorySource = [repository](const std::string& name, std::string& source) {
        return repository->GetSource(name, source);
    };
    settings.FileName = TGlobalFiles::GetSymbolDatabaseFileName();
    return settings;
}

TClassBrowserModel::TSettings ClassBrowserSettings(TGlobalValues& globals) {
    TClassBrowserModel::TSettings settings;
    // False leaves the libraries out, where the other two settings pass true to have them
    // included.
    if (!globals.BuildRTLUsesClause(settings.UsesClause, false)) settings.UsesClause.clear();
    settings.RTLFolder = TGlobalFiles::GetRTLFolder();
    settings.LibrariesFolder = TGlobalFiles::GetLibrariesFolder();
    TSourceCodeRepository* repository = &globals.Repository();
    settings.RepositorySource = [repository](const std::string& name, std::string& source) {
        return repository->GetSource(name, source);
    };
    return settings;
}

} // namespace orvel
