// Component packages from the environment: the package builder's steps
// (make the package of the chosen units and compile it, find its component
// classes, add the chosen ones), and installing a package file into the
// packages folder and the installed packages.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Packages.h"

namespace orvel {

// A class a component can derive from: the library's base, and the name
// packages of older libraries derive from.
inline constexpr const char* cComponentBaseClass = "TOvComponent";
inline constexpr const char* cLegacyComponentBaseClass = "RI3Vezoderev";

struct TPackageBuildOptions {
    std::vector<std::string> Files; // full paths, in tree order
    bool IncludeFiles = false;
    std::string Name;
    std::string Vendor;
    std::string Major = "0";
    std::string Minor = "0";
    std::string Revision = "1";
    std::string Category = "Sample";
};

struct TComponentItem {
    std::string ClassName;
    std::string UnitName;
    std::string Category;
    bool Use = false;
};

// The part of a version ("Major", "Minor", "Revision") as a number from 0
// to 99; raises naming the field otherwise.
int PackageVersionPart(const std::string& field, const std::string& text);

// Makes the package of the options' existing files and compiles it. Files
// that no longer exist are left out and listed in missing. Raises, before
// anything is made, for a bad version or when no file is left, and the
// compiler's messages when it does not compile.
std::unique_ptr<TOrvelPackage> BuildPackage(const TPackageBuildOptions& options,
                                            std::function<bool(const std::string&, std::string&)> unitSource,
                                            std::vector<std::string>& missing);

// The component classes of the package's units, per file in order and per
// unit from the last declared to the first: classes whose ancestors (not
// the class itself) include a component base. Ticked when the glyphs folder
// holds "<class>.png" or "<class>.bmp".
std::vector<TComponentItem> FindPackageComponents(const TOrvelPackage& package, const std::string& category,
                                                  const std::string& glyphsFolder);

// Adds a package component per item that is used, in order.
void AddPackageComponents(TOrvelPackage& package, const std::vector<TComponentItem>& items);

// Installs package files into the packages folder and the installed list.
class TPackageInstaller {
public:
    // packages: the installed list; folder: where package files live; the
    // package of the shipped file cannot be removed.
    TPackageInstaller(TOrvelPackages& packages, std::string folder, std::string standardFile = "OrvelStandard.kpk");

    // Asked before a package of the same name is replaced (its name).
    std::function<bool(const std::string& name)> OnConfirmReplace;
    // A unit no package holds (the repository).
    std::function<bool(const std::string&, std::string&)> UnitSource;

    // Loads and compiles the file; when it compiles, copies it into the
    // folder and adds (or, confirmed, replaces) it in the list. Raises the
    // loader's or compiler's error, changing nothing. False when the user
    // kept the package of the same name.
    bool Install(const std::string& fileName);
    // Removes the package from the list and its file from the folder;
    // raises for the standard package.
    void Remove(const std::string& name);
    bool IsStandard(const std::string& name) const;
    // The file the package was installed as.
    std::string FileOf(const std::string& name) const;

private:
    void Recompile();

    TOrvelPackages& packages_;
    std::string folder_;
    std::string standardFile_;
};

} // namespace orvel
