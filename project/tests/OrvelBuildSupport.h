/*
 * Gives a test a small project held in memory and a builder bound to it. SetUp adds the two files
 * and hands the project over; a test then changes options or sources through project, main() and
 * add(), calls build(), and checks out() paths and log. build() empties log first, so log holds
 * only the lines since the latest build() began.
 */
#pragma once
// A project "Demo" (a program and a custom style sheet) in a folder of its own
// below the test's temporary folder, built in process into its "www" folder.
#include <filesystem>
#include <memory>
#include <string>

#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Templates.h"
#include "OrvelTestSupport.h"

namespace orveltest {

template <class Base = AppFoldersTest>
class TDemoBuild : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        folder = this->tmp / "proj/";
        std::filesystem::create_directories(folder);
        project.FileName = folder + "Demo.kproj";
        project.SetName("Demo");
        add(orvel::pftProject, "Demo", "PrintLn('x');");
        add(orvel::pftCss, "app.css", "body { color: red; }");
        project.Options.Linker.CustomTheme = true;
        builder.SetProject(&project);
        builder.OnLog = [this](const std::string& line) { log += line + "\n"; };
    }

    orvel::TOrvelProjectFile& add(orvel::TOrvelProjectFileType type, const std::string& name,
                                  const std::string& source) {
        auto item = std::make_unique<orvel::TOrvelProjectFile>(project, type);
        item->SetName(name);
        item->SetSource(source);
        // Taken before the move, which hands over the pointer and leaves the object where it is.
        orvel::TOrvelProjectFile& added = *item;
        project.Files.Add(std::move(item));
        return added;
    }
    orvel::TOrvelProjectFile& main() { return *project.Files.FindByType(orvel::pftProject); }
    bool build() {
        log.clear();
        return builder.BuildProject(folder);
    }
    std::string out(const std::string& name) const { return folder + "www/" + name; }

    std::string folder;
    orvel::TOrvelProject project;
    // Members are initialised in order of declaration, so templates exists before builder gets its
    // address.
    orvel::TTemplates templates{this->tmp / "data/Templates", true};
    orvel::TProjectBuilder builder{&templates};
    std::string log;
};

} // namespace orveltest
