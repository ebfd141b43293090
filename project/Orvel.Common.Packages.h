// Component packages (".kpk" files of the packages folder): Pascal units,
// embedded or referenced by file, and the components the palette offers
// with a category and a glyph. The installed packages are compiled together
// into one program; the designer and the form documents look component
// classes up in its symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Common.XML.h"
#include "zodCompUnit.h"

namespace orvel {

class EOrvelPackageCompile : public zod::Exception {
    ZOD_CLASS(EOrvelPackageCompile, zod::Exception)
public:
    using Exception::Exception;
};

inline constexpr const char* cMediaTypePascal = "text/pascal";
inline constexpr const char* cMediaTypeBitmap = "image/bmp";
inline constexpr const char* cMediaTypePng = "image/png";

// Supplies a unit the package does not hold (source empty: not found).
using TPackageNeedUnitEvent = std::function<void(zod::TObject& sender, const std::string& unitName,
                                                 std::string& source, const std::string& extension)>;

// A unit or a glyph of a package.
class TOrvelPackageFile : public TXmlBase {
    ZOD_CLASS(TOrvelPackageFile, TXmlBase)
public:
    const std::string& External() const noexcept { return FExternal; }
    const std::string& MediaType() const noexcept { return FMediaType; }
    const std::string& Name() const noexcept { return FName; }
    const std::string& Text() const noexcept { return FText; }
    // A unit inside the run-time library folder, or a glyph inside the glyphs
    // folder, keeps only its file name. Setters fire OnChange when the value
    // differs.
    void SetExternal(const std::string& value);
    void SetMediaType(const std::string& value);
    void SetName(const std::string& value);
    void SetText(const std::string& value);

    // Bytes of a glyph, or of a unit found in the run-time library folder.
    std::vector<uint8_t> Data;
    std::function<void(TOrvelPackageFile&)> OnChange;
    // The folder of the package being read (empty: the packages folder);
    // external units are found below it or the run-time library folder.
    std::string PackageFolder;

    std::string GetElementName() const override { return "File"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

private:
    void Change();
    void ReadEmbedded(pugi::xml_node node);

    std::string FExternal, FMediaType, FName, FText;
};

class TOrvelPackageFileGlyph : public TOrvelPackageFile {
    ZOD_CLASS(TOrvelPackageFileGlyph, TOrvelPackageFile)
public:
    std::string GetElementName() const override { return "Glyph"; }
};

// A palette entry: the component's class name, its palette page and glyph.
class TOrvelPackageComponent : public TXmlBase {
    ZOD_CLASS(TOrvelPackageComponent, TXmlBase)
public:
    std::string Name;
    std::string Category;
    TOrvelPackageFileGlyph Glyph;

    std::string GetElementName() const override { return "Component"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
};

// Compiles package units: fixed options and the single define
// "VisualDesigner"; units come through OnGetSource.
class TOrvelPackageCompiler : public TBaseCompiler {
    ZOD_CLASS(TOrvelPackageCompiler, TBaseCompiler)
public:
    static constexpr zod::TCompilerOptions cPackageCompilerOptions = zod::CompilerOptions(
        zod::coSymbolDictionary, zod::coContextMap, zod::coExplicitUnitUses, zod::coVariablesAsVarOnly,
        zod::coAllowClosures);

    TOrvelPackageCompiler();
    ~TOrvelPackageCompiler() override;

protected:
    void ApplyOptions(zod::TDadadaVizAvador& script) override;

private:
    zod::TzodUnit FUnit; // the empty unit "Packages"
};

class TOrvelPackage : public TXmlBase {
    ZOD_CLASS(TOrvelPackage, TXmlBase)
public:
    enum class TEncryption : uint8_t { None, Password, UserId };

    TOrvelPackage() = default;

    std::vector<std::unique_ptr<TOrvelPackageFile>> Files;
    std::vector<std::unique_ptr<TOrvelPackageComponent>> Components;
    zod::TDateTime Modified = 0; // set to now by every write
    TXmlVersion Version;
    // Kept as stored; nothing acts on them.
    TEncryption Encryption = TEncryption::None;
    std::string Password;
    zod::RefPtr<zod::IzodProgram> Program; // of the last Compile
    std::function<void(TOrvelPackage&)> OnChange;
    TPackageNeedUnitEvent OnNeedUnit;
    std::string FileName; // the ".kpk" file it was loaded from

    // Refuses a file that does not parse whole (EXMLException naming it).
    void LoadFromFile(const std::string& fileName) override;

    zod::TDateTime Created() const noexcept { return FCreated; }
    const std::string& Name() const noexcept { return FName; }
    const std::string& Vendor() const noexcept { return FVendor; }
    void SetCreated(zod::TDateTime value);
    void SetName(const std::string& value);
    void SetVendor(const std::string& value);

    // A unit read from the file: named after it (web files keep their
    // extension), referenced by its name unless embed is set.
    TOrvelPackageFile& AddFile(const std::string& fileName, bool embed);
    // Compiles the package's units; raises EOrvelPackageCompile with the
    // messages when the program has errors.
    void Compile();

    std::string GetElementName() const override { return "Package"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

private:
    zod::TDateTime FCreated = 0;
    std::string FName, FVendor;
};

// The installed packages and their one compiled program.
class TOrvelPackages : public zod::TObject {
    ZOD_CLASS(TOrvelPackages, zod::TObject)
public:
    TOrvelPackages();
    ~TOrvelPackages() override;
    TOrvelPackages(const TOrvelPackages&) = delete;
    TOrvelPackages& operator=(const TOrvelPackages&) = delete;

    std::vector<std::unique_ptr<TOrvelPackage>> Items;
    zod::RefPtr<zod::IzodProgram> Program;
    TPackageNeedUnitEvent OnNeedUnit;

    // The packages that were left out, as "file: reason".
    std::vector<std::string> LoadErrors;

    // Every "*.kpk" directly in the folder, in name order; a file that cannot
    // be read (not a package, too new, cut short) is skipped and named in
    // LoadErrors.
    void LoadFromFolder(const std::string& folder);
    // Nothing for an empty list; else every unit of every package in one
    // program. When that has errors, each package that breaks it is left out
    // (named in LoadErrors), the others make the program, and
    // EOrvelPackageCompile names the ones left out.
    void Compile();
    // Forgets the packages and the program.
    void Clear();
    // The public or published symbol of that name in the program's root
    // table; none without a program.
    zod::TSymbol* FindClassSymbol(const std::string& name) const;

private:
    zod::RefPtr<zod::IzodProgram> CompileItems(const std::vector<TOrvelPackage*>& packages);

    std::unique_ptr<TOrvelPackageCompiler> FCompiler;
};

TOrvelPackages& GlobalPackages();
// Loads the folder (empty: the packages folder) into GlobalPackages and
// compiles them; EOrvelPackageCompile names the packages left out, after
// the others were compiled.
void LoadPackages(const std::string& folder = {});

} // namespace orvel
