// Runs the script of a project generator against a new project: the script
// unit "OrvelApi.NewProject" through which it makes the main program, units,
// forms, templates, style sheets, scripts and resources. A script that does
// not compile cleanly, fails while running or overruns its time limit fails
// the generation with its messages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvel.IDE.Generators.h"
#include "Orvel.Project.h"
#include "zodClassesLibModule.h"

namespace orvel {

// The project a generator builds, with the rules of the environment's
// project for new items; the environment's own project overrides them.
class TGeneratorProject {
public:
    explicit TGeneratorProject(TOrvelProject& project) : Project(project) {}
    virtual ~TGeneratorProject() = default;

    TOrvelProject& Project;
    TProjectTarget Target = ptBrowser;
    bool ExternalItems = false;

    // The first base + 1, base + 2, ... that no item is named (ignoring case).
    virtual std::string GetNewName(const std::string& base) const;
    virtual std::unique_ptr<TOrvelProjectFile> NewProgramFile(const std::string& name);
    // "You cannot add this file to the project" for a type the target does
    // not take, a second main program or an item already there. A position
    // below 0 appends. Answers the item.
    virtual TOrvelProjectFile& AddFile(std::unique_ptr<TOrvelProjectFile> item, int position = -1);
    // Loads the project file as a template for this new project.
    virtual void ImportFromFile(const std::string& fileName);
};

class TProjectGeneratorAPI : public zod::TzodUnitModule {
    ZOD_CLASS(TProjectGeneratorAPI, zod::TzodUnitModule)
public:
    // classes: the shared "Classes" library, attached to the runner for the
    // run and back to its previous host afterwards (nil: an own one).
    explicit TProjectGeneratorAPI(zod::TzodClassesLib* classes = nullptr);
    ~TProjectGeneratorAPI() override;

    std::function<void(zod::TObject* sender, const std::string& text)> OnError;
    // Where the messages of a failed generation go (default: the prompt).
    std::function<void(const std::string& text)> OnShowErrors;
    int TimeoutMilliseconds = 30000;
    // The messages of the last failed Execute, each followed by CR LF.
    const std::string& LastErrors() const noexcept { return FLastErrors; }

    bool Execute(const std::string& script, TGeneratorProject& project);
    void DoError(const std::string& text);

    zod::TDadadaVizAvador& Runner() noexcept { return *FRunner; }
    TGeneratorProject* Project() const noexcept { return FProject; }

private:
    void Declare(zod::TzodUnit& unit);

    std::unique_ptr<zod::TDadadaVizAvador> FRunner;
    std::unique_ptr<zod::TzodRestrictedFileSystem> FRestrictedFileSystem;
    std::unique_ptr<zod::TzodNoFileSystem> FNoFileSystem;
    std::unique_ptr<zod::TzodClassesLib> FOwnClasses;
    zod::TzodClassesLib* FClasses;
    TGeneratorProject* FProject = nullptr;
    std::string FLastErrors;
};

} // namespace orvel
