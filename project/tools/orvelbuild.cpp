// Builds a project without a window and prints the build log.
//
//   orvelbuild [--style-check] [--metrics] [--no-scripts] [--script-timeout SECONDS] PROJECT [OUTPUT]
//
// --no-scripts builds without running the project's build scripts;
// --script-timeout sets how long one build script may run (600 s when not
// given).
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
#include <cstdlib>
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
    const char* const usage =
        "usage: orvelbuild [--style-check] [--metrics] [--no-scripts] [--script-timeout SECONDS] PROJECT [OUTPUT]\n";
    std::vector<std::string> args;
    uint8_t flags = 0;
    bool runScripts = true;
    int scriptTimeout = orvel::TProjectBuilder::cDefaultScriptTimeoutMilliseconds;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--style-check") {
            flags |= orvel::TCustomProjectCompiler::cfStyleCheck;
        } else if (a == "--metrics") {
            flags |= orvel::TCustomProjectCompiler::cfMetrics;
        } else if (a == "--no-scripts") {
            runScripts = false;
        } else if (a == "--script-timeout" || a.starts_with("--script-timeout=")) {
            std::string value = a.size() > 16 ? a.substr(17) : (i + 1 < argc ? argv[++i] : "");
            char* end = nullptr;
            double seconds = value.empty() ? 0 : std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(seconds > 0) || seconds > 24 * 3600) {
                std::cerr << "orvelbuild: --script-timeout wants a number of seconds above 0 (at most a day), not \""
                          << value << "\"\n" << usage;
                return 2;
            }
            scriptTimeout = static_cast<int>(seconds * 1000 + 0.5);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty() || args.size() > 2 || args[0].starts_with("-")) {
        std::cerr << usage;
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
        builder.RunScripts = runScripts;
        builder.ScriptTimeoutMilliseconds = scriptTimeout;
        // Fixed before any build script can change the current folder.
        std::string target = args.size() > 1 ? std::filesystem::absolute(args[1]).lexically_normal().string() : std::string();
        return builder.BuildProject(target) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "orvelbuild: " << e.what() << "\n";
        return 2;
    }
}
