/*
 * Builds component packages and keeps the installed ones. For a new package, BuildPackage compiles
 * the chosen files, FindPackageComponents then reads the compiled program for component classes,
 * and AddPackageComponents records the ticked ones. TPackageInstaller keeps two things in step,
 * the package files in a folder and the list in packages_; a package is identified by the name
 * stored inside its file, compared without case, not by the file's name. Install and Remove each
 * end by compiling the list again.
 */
#include "Orvel.Tools.Packages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Orvel.Common.FileUtils.h"
#include "zodSymbols.h"
#include "zodUnitSymbols.h"
#include "zodUtils.h"

namespace orvel {

using namespace zod;
namespace fs = std::filesystem;

namespace {

// The casts matter: tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Starts at the parent, so a base class itself is not taken for a component; the walk ends with
// false at a class without a parent.
bool IsComponentClass(const TClassSymbol* cls) {
    for (const TCompositeTypeSymbol* a = cls->Parent; a; a = a->Parent) {
        const std::string name = a->Name.toUtf8();
        if (SameText(name, cComponentBaseClass) || SameText(name, cLegacyComponentBaseClass)) return true;
    }
    return false;
}

// The unit's own declarations: the symbols of its interface table.
TSymbolTable* UnitTable(IzodProgram* program, const std::string& unitName) {
    // Null when there is no compiled program, the unit is not found or it has no declarations; the
    // caller then passes over the unit.
    if (!program || !program->Table()) return nullptr;
    auto* unit = As<TUnitSymbol>(program->Table()->FindSymbol(UnicodeString::fromUtf8(unitName), cvMagic));
    if (!unit || !unit->Main() || !unit->Main()->DeclTable) return nullptr;
    TSymbolTable* table = unit->Main()->DeclTable.get();
    // A linked table stands for a shared one, so the symbols are read from the shared table.
    if (auto* linked = As<TLinkedSymbolTable>(table)) table = linked->SharedTableObject;
    return table;
}

} // namespace

// " 7 " gives 7; an empty text, "-1" and "100" raise. With at most two digits left, stoi cannot
// overflow.
int PackageVersionPart(const std::string& field, const std::string& text) {
    std::string t = text;
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    const bool digits = !t.empty() && t.size() <= 2 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw Exception(UnicodeString("The version's " + field + " must be a number from 0 to 99, not \"" + text + "\""));
    return std::stoi(t);
}

std::unique_ptr<TOrvelPackage> BuildPackage(const TPackageBuildOptions& options,
                                            std::function<bool(const std::string&, std::string&)> unitSource,
                                            std::vector<std::string>& missing) {
    missing.clear();
    // The version is checked first, so a bad part raises before any package is made.
    const int major = PackageVersionPart("Major", options.Major);
    const int minor = PackageVersionPart("Minor", options.Minor);
    const int revision = PackageVersionPart("Revision", options.Revision);
    auto package = std::make_unique<TOrvelPackage>();
    package->SetName(options.Name);
    package->SetCreated(Now());
    package->SetVendor(options.Vendor);
    package->Version.SetMajor(major);
    package->Version.SetMinor(minor);
    package->Version.SetRevision(revision);
    package->OnNeedUnit = [unitSource](TObject&, const std::string& unit, std::string& source, const std::string&) {
        // A failed lookup must leave no partial text behind as the unit's source.
        if (unitSource && !unitSource(unit, source)) source.clear();
    };
    for (const std::string& file : options.Files) {
        std::error_code ec;
        // With the error code, a path that cannot be examined is listed as missing instead of
        // raising.
        if (!fs::is_regular_file(fs::u8path(file), ec)) {
            missing.push_back(file);
            continue;
        }
        package->AddFile(file, options.IncludeFiles);
    }
    if (package->Files.empty()) throw Exception(u"None of the package's files exists any more");
    package->Compile();
    return package;
}

// Needs a compiled package: without a program UnitTable gives null for each file and the list is
// empty.
std::vector<TComponentItem> FindPackageComponents(const TOrvelPackage& package, const std::string& category,
                                                  const std::string& glyphsFolder) {
    std::vector<TComponentItem> items;
    for (const auto& file : package.Files) {
        TSymbolTable* table = UnitTable(package.Program.get(), file->Name());
        if (!table) continue;
        for (int32_t i = table->Count() - 1; i >= 0; --i) {
            auto* cls = As<TClassSymbol>(table->GetSymbol(i));
            if (!cls || !IsComponentClass(cls)) continue;
            TComponentItem item;
            item.ClassName = cls->Name.toUtf8();
            item.UnitName = file->Name();
            item.Category = category;
            std::error_code ec;
            // The image's name is the class name as declared, so "TGrid" is ticked by "TGrid.png"
            // or "TGrid.bmp"; an empty folder name ticks nothing.
            for (const char* ext : {".png", ".bmp"})
                if (!glyphsFolder.empty() && fs::is_regular_file(fs::u8path(glyphsFolder) / (item.ClassName + ext), ec))
                    item.Use = true;
            items.push_back(std::move(item));
        }
    }
    return items;
}

void AddPackageComponents(TOrvelPackage& package, const std::vector<TComponentItem>& items) {
    for (const TComponentItem& item : items) {
        if (!item.Use) continue;
        auto component = std::make_unique<TOrvelPackageComponent>();
        component->Name = item.ClassName;
        component->Category = item.Category;
        package.Components.push_back(std::move(component));
    }
}

// ---------------------------------------------------------------------------
// TPackageInstaller

TPackageInstaller::TPackageInstaller(TOrvelPackages& packages, std::string folder, std::string standardFile)
    : packages_(packages), folder_(std::move(folder)), standardFile_(std::move(standardFile)) {}

// Decided by the name of the file the package is stored in, not the package's own name; a package
// without a file in the folder is not standard.
bool TPackageInstaller::IsStandard(const std::string& name) const {
    const std::string file = FileOf(name);
    return !file.empty() && SameText(fs::u8path(file).filename().string(), standardFile_);
}

// Loads the package files of the folder one by one until a stored name matches, so a call costs up
// to one load per file. Empty when none matches.
std::string TPackageInstaller::FileOf(const std::string& name) const {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(folder_), ec)) return {};
    FindFiles(IncludeTrailingPathDelimiter(folder_), std::string("*") + ExtPackage, files);
    for (const std::string& file : files) {
        TOrvelPackage p;
        try {
            p.LoadFromFile(file);
        } catch (const std::exception&) {
            // A file that does not load must not hide the packages after it.
            continue;
        }
        if (SameText(p.Name(), name)) return file;
    }
    return {};
}

void TPackageInstaller::Recompile() {
    try {
        packages_.Compile();
    } catch (const std::exception&) {
        // The list stays as installed; the designer reports a program that
        // does not compile when it next needs it.
    }
}

// The package is loaded and compiled on its own first, so a bad file raises before the folder or
// the list is touched.
bool TPackageInstaller::Install(const std::string& fileName) {
    auto package = std::make_unique<TOrvelPackage>();
    package->LoadFromFile(fileName);
    package->OnNeedUnit = [this](TObject&, const std::string& unit, std::string& source, const std::string&) {
        if (UnitSource && !UnitSource(unit, source)) source.clear();
    };
    package->Compile();

    // Stays valid down to the replacement below, as the list is not changed in between.
    auto same = std::find_if(packages_.Items.begin(), packages_.Items.end(),
                             [&](const auto& p) { return SameText(p->Name(), package->Name()); });
    // Without a confirm handler a package of the same name is not replaced.
    if (same != packages_.Items.end() && !(OnConfirmReplace && OnConfirmReplace(package->Name()))) return false;
    // Looked up before copying; afterwards the folder could hold two files with this package name.
    const std::string old = same != packages_.Items.end() ? FileOf(package->Name()) : std::string();

    std::error_code ec;
    fs::create_directories(fs::u8path(folder_), ec);
    const fs::path target = fs::u8path(folder_) / fs::u8path(fileName).filename();
    // A file installed from the packages folder itself is already in place and must not be copied
    // onto itself.
    if (!fs::equivalent(fs::u8path(fileName), target, ec)) {
        // Through a temporary file, so a failed copy keeps what was there.
        const fs::path temporary = target.string() + ".tmp";
        fs::copy_file(fs::u8path(fileName), temporary, fs::copy_options::overwrite_existing, ec);
        if (ec) throw Exception(UnicodeString("Cannot copy the package into " + folder_ + ": " + ec.message()));
        // The finished copy takes the target's name in one step; on failure the temporary file is
        // removed and the error raised.
        fs::rename(temporary, target, ec);
        if (ec) {
            fs::remove(temporary);
            throw Exception(UnicodeString("Cannot copy the package into " + folder_ + ": " + ec.message()));
        }
    }
    // If the old package came from "A.kpk" and the new one from "B.kpk", "A.kpk" goes, or FileOf
    // could still find it under the same name.
    if (!old.empty() && !fs::equivalent(fs::u8path(old), target, ec)) fs::remove(fs::u8path(old), ec);
    package->OnNeedUnit = nullptr;
    // The callback refers to this installer, so it was cleared before the list, which can outlive
    // the installer, takes the package.
    if (same != packages_.Items.end()) *same = std::move(package);
    else packages_.Items.push_back(std::move(package));
    Recompile();
    return true;
}

// The file goes before the list entry, so a failed deletion raises with the list unchanged. A
// package without a file is just taken off the list.
void TPackageInstaller::Remove(const std::string& name) {
    if (IsStandard(name)) throw Exception(UnicodeString("The standard package " + name + " cannot be deleted"));
    const std::string file = FileOf(name);
    if (!file.empty()) {
        std::error_code ec;
        fs::remove(fs::u8path(file), ec);
        if (ec) throw Exception(UnicodeString("Cannot delete " + file + ": " + ec.message()));
    }
    std::erase_if(packages_.Items, [&](const auto& p) { return SameText(p->Name(), name); });
    Recompile();
}

} // namespace orvel
