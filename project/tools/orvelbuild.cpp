// Builds a project without a window and prints the build log.
//
//   orvelbuild [--style-check] [--metrics] PROJECT [OUTPUT]
//
// OUTPUT is the target folder (default: the project's folder; relative to
// the current folder); the output folder is the project's OutputFilePath
// below it. Exit code 0 when the project built, 1 when it did not, 2 for
// wrong arguments or a project that cannot be read whole. A package that
// cannot be loaded is named and left out; the build goes on.
//
// The shipped run-time library, package and generators are installed into
// the data folder first and the packages loaded, as the environment does at
// start.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.ShippedData.h"
#include "Orvel.Common.Templates.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    uint8_t flags = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--style-check")
            flags |= orvel::TCustomProjectCompiler::cfStyleCheck;
        else if (a == "--metrics")
            flags |= orvel::TCustomProjectCompiler::cfMetrics;
        else
            args.push_back(a);
    }
    if (args.empty() || args.size() > 2 || args[0].starts_with("-")) {
        std::cerr << "usage: orvelbuild [--style-check] [--metrics] PROJECT [OUTPUT]\n";
        return 2;
    }
    try {
        // A first build on this machine has the run-time library to find.
        orvel::InstallShippedData();
        // Forms are read with the installed packages' component classes.
        orvel::GlobalPackages().OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source,
                                                const std::string&) {
            for (const std::string& folder : {orvel::TGlobalFiles::GetRTLFolder(), orvel::TGlobalFiles::GetLibrariesFolder()})
                if (orvel::TryLoadTextFile(folder + "/" + unit + ".pas", source)) return;
        };
        try {
            orvel::LoadPackages();
        } catch (const orvel::EOrvelPackageCompile& e) {
            std::cerr << "orvelbuild: " << e.what() << "\n";
        }
        orvel::TOrvelProject project;
        project.LoadFromFile(args[0]);
        // A build without an item that did not load would be another program.
        if (!project.Files.LoadErrors.empty()) {
            for (const std::string& error : project.Files.LoadErrors)
                std::cerr << "orvelbuild: item not loaded: " << error << "\n";
            return 2;
        }
        orvel::TTemplates templates(orvel::TGlobalFiles::GetTemplatesFolder(), true);
        orvel::TProjectBuilder builder(&templates);
        builder.SetProject(&project);
        builder.SetOptions(flags);
        // Fixed before any build script can change the current folder.
        std::string target = args.size() > 1 ? std::filesystem::absolute(args[1]).lexically_normal().string() : std::string();
        return builder.BuildProject(target) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "orvelbuild: " << e.what() << "\n";
        return 2;
    }
}
