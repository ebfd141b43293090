/*
 * Generates a Pascal interface unit and a JavaScript file from a RODL description and puts both
 * into the project. ImportRODL checks its input files, derives the unit name and generates both
 * texts before ApplyServiceImport changes anything, so a failed conversion leaves the project as
 * it was. ApplyServiceImport asks and updates the project through the callbacks of the site, but
 * writes the JavaScript file itself.
 */
#include "Orvel.Tools.ServiceImport.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Tools.ROUtils.h"

namespace fs = std::filesystem;

namespace orvel {

std::string RODLInterfaceUnitName(const std::string& rodlFile) {
    // The stem drops the last extension: "Library.rodl" gives "Library_intf".
    std::string unit = fs::path(rodlFile).stem().string() + "_intf";
    if (!IsGeneratedUnitName(unit))
        throw EROUtils("The RODL file name " + fs::path(rodlFile).filename().string() + " gives no valid unit name");
    return unit;
}

bool ApplyServiceImport(TServiceImportSite& site, const std::string& unit, const std::string& pascal,
                        const std::string& javaScript, const char* mark) {
    if (!IsGeneratedUnitName(unit)) throw EROUtils("Invalid unit name: " + unit);
    const std::string folder = site.ProjectFolder ? site.ProjectFolder() : std::string();
    if (folder.empty()) throw EROUtils("The project has no folder yet: save it first");
    // The unit name holds no separator, so the file stays in the folder.
    const fs::path jsFile = fs::path(folder) / (unit + ".js");
    std::error_code ec;
    // Both paths are resolved before they are compared, so an existing link of that name that
    // leads to a file in another folder is refused as well.
    if (fs::weakly_canonical(jsFile, ec).parent_path() != fs::weakly_canonical(fs::path(folder), ec))
        throw EROUtils("The file " + jsFile.string() + " would be written outside the project folder");
    std::string existing;
    const bool exists = site.UnitSource && site.UnitSource(unit, existing);
    // A unit that contains the mark counts as the work of an earlier import and is replaced
    // without a question. With no Confirm callback the answer is taken as no; nothing has been
    // written at this point.
    if (exists && existing.find(mark) == std::string::npos &&
        !(site.Confirm && site.Confirm("The project already has a unit " + unit +
                                       " that this import did not make.\rDo you want to replace it?")))
        return false;
    if (!exists && site.CheckNewUnit)
        if (std::string refused = site.CheckNewUnit(unit); !refused.empty()) throw EROUtils(refused);
    // Saved before the project is changed: if the write raises, the project's units are still the
    // old ones.
    SaveTextFile(jsFile.string(), javaScript);
    if (exists) site.ReplaceUnit(unit, pascal);
    else site.AddUnit(unit, pascal);
    return true;
}

bool ImportRODL(TServiceImportSite& site, const std::string& rodlFile, const std::string& pascalTemplate,
                const std::string& jsTemplate) {
    // The checks in the order of the conversion: file names, then templates.
    std::error_code ec;
    if (rodlFile.empty()) throw EROUtils("Invalid RODL filename error");
    if (!fs::is_regular_file(rodlFile, ec)) throw EROUtils("RODL file does not exist error");
    // Both templates are there before the description is read at all.
    for (const std::string& t : {pascalTemplate, jsTemplate}) {
        if (t.empty()) throw EROUtils("Invalid template filename error");
        if (!fs::is_regular_file(t, ec)) throw EROUtils("Template file does not exist error");
    }
    const std::string unit = RODLInterfaceUnitName(rodlFile);
    std::string pascal = GenerateFromRODL(rodlFile, pascalTemplate, unit);
    std::string javaScript = GenerateFromRODL(rodlFile, jsTemplate, unit);
    return ApplyServiceImport(site, unit, pascal, javaScript, cRODLImportMark);
}

} // namespace orvel
