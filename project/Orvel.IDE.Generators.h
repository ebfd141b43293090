// Project generators (".kpg" files of the repository folder): a named kind
// of project with the options a new project of that kind starts with and the
// script that builds its items. Beside them the source generators: the texts
// of a new main program, a new unit and a new form unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Orvel.Common.XML.h"
#include "Orvel.Project.Options.h"

namespace orvel {

class TOrvelProject;

inline constexpr const char* ExtGenerator = ".kpg";

class EIDEError : public zod::Exception {
    ZOD_CLASS(EIDEError, zod::Exception)
public:
    using Exception::Exception;
};

// The platform a program runs on.
enum TProjectTarget : uint8_t { ptNone, ptBrowser, ptNodeJS, ptEspruino };

// Lower-cased text: "node.js", "none"/"library"/"webworker", "espruino";
// anything else is the browser.
TProjectTarget TargetFromText(std::string_view text);
// "None", "Browser", "Node.js", "Espruino".
const char* TargetToText(TProjectTarget target);

class TProjectGenerator : public TXmlBase {
    ZOD_CLASS(TProjectGenerator, TXmlBase)
public:
    TProjectGenerator() = default;

    std::string Description;
    zod::TDateTime Created = 0;
    TProjectOptions DefaultOptions; // kept under "Default"
    bool Designer = false;
    std::string FileName;     // the ".kpg" file; Save writes there
    std::string CodeFileName; // when set, the script lives in this file (relative: beside the generator)
    // The folder the script file must lie in (empty: the repository folder).
    std::string RepositoryFolder;
    std::string Name;
    std::string Category;
    TProjectOptions Options; // what a new project starts with
    std::string Code;        // the generator script
    TProjectTarget Target = ptBrowser;
    std::string Vendor;
    TXmlVersion Version;

    // EIDEError for a missing file.
    void LoadFromFile(const std::string& fileName) override;
    void Save() { SaveToFile(FileName); }

    std::string GetElementName() const override { return "Generator"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

private:
    std::string codeFile() const;
};

class TProjectGeneratorRepository {
public:
    std::vector<std::unique_ptr<TProjectGenerator>> Items;
    // The files that could not be loaded, as "file: reason".
    std::vector<std::string> LoadErrors;

    // Appends every "*.kpg" of the repository folder and its sub-folders
    // (dot-folders passed over). A file that fails is skipped and reported
    // in LoadErrors; the others load.
    void LoadFromFolder();
    void LoadFromFolder(const std::string& folder);
    // The first whose Name equals name ignoring case.
    TProjectGenerator* FindByName(std::string_view name) const;
};

TProjectGeneratorRepository& ProjectGenerators();

// The texts of new sources: lines joined by CR LF, the last one ended too.
class TCustomSourceGenerator {
public:
    TCustomSourceGenerator(const TOrvelProject* project, TProjectTarget target) : Project(project), Target(target) {}
    virtual ~TCustomSourceGenerator() = default;
    virtual std::string Generate(const std::string& name) = 0;

    const TOrvelProject* Project; // not owned; may be null
    TProjectTarget Target;        // the project's
};

class TSourceGeneratorUnit : public TCustomSourceGenerator {
public:
    using TCustomSourceGenerator::TCustomSourceGenerator;
    std::string Generate(const std::string& name) override;
};

// The class is "T" and the name with "." as "_"; the designer's field
// declarations and creation code come in through the includes "name:intf"
// and "name:impl".
class TSourceGeneratorForm : public TCustomSourceGenerator {
public:
    using TCustomSourceGenerator::TCustomSourceGenerator;
    std::string Generate(const std::string& name) override;
};

class TSourceGeneratorProjectUnit : public TCustomSourceGenerator {
public:
    using TCustomSourceGenerator::TCustomSourceGenerator;
    std::string Generate(const std::string& name) override;
    // The main program of the project: its units, then the application of the target.
    std::string GenerateProgram(const std::string& name, const TOrvelProject& project);
};

} // namespace orvel
