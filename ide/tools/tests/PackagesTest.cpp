// The package builder's steps and the installer without a window.
#include <gmock/gmock.h>

#include <filesystem>

#include "Orvel.Tools.Packages.h"
#include "OrvelTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::TempFolder;
using orveltest::readFile;
using orveltest::writeFile;
using ::testing::HasSubstr;

namespace {

const char* const cGauges = "unit MyGauges;\n\ninterface\n\nuses OrvelCL.Components;\n\ntype\n"
                            "  TMyBase = class(TOvControl)\n  end;\n\n"
                            "  TMyGauge = class(TMyBase)\n  public\n    Value: Integer;\n  end;\n\n"
                            "  THelper = class\n  end;\n\nimplementation\n\nend.\n";

std::function<bool(const std::string&, std::string&)> RTLSource() {
    return [](const std::string& name, std::string& source) {
        fs::path file = fs::path(ORVEL_RTL_DIR) / (name + ".pas");
        if (!fs::exists(file)) return false;
        source = readFile(file.string());
        return true;
    };
}

// what() of the exception f raises, or nothing.
std::string whatOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(PackageBuilder, OffersComponentClassesTicksThoseWithGlyphsAndSavesTheChosen) {
    TempFolder tmp;
    writeFile(tmp / "src/MyGauges.pas", cGauges);
    writeFile(tmp / "Glyphs/TMyGauge.png", "png");
    TPackageBuildOptions options;
    options.Files = {tmp / "src/MyGauges.pas"};
    options.Name = "Gauges";
    options.Vendor = "Tester";
    options.Major = "1";
    options.Minor = "2";
    options.Revision = "3";
    std::vector<std::string> missing;
    std::unique_ptr<TOrvelPackage> package = BuildPackage(options, RTLSource(), missing);
    EXPECT_TRUE(missing.empty());
    std::vector<TComponentItem> items = FindPackageComponents(*package, "Sample", tmp / "Glyphs");
    ASSERT_EQ(items.size(), 2u);
    // From the last declared to the first; THelper is no component.
    EXPECT_EQ(items[0].ClassName, "TMyGauge");
    EXPECT_TRUE(items[0].Use);
    EXPECT_EQ(items[0].UnitName, "MyGauges");
    EXPECT_EQ(items[1].ClassName, "TMyBase");
    EXPECT_FALSE(items[1].Use);
    EXPECT_EQ(items[1].Category, "Sample");

    items[1].Use = true;
    items[1].Category = "Bases";
    AddPackageComponents(*package, items);
    package->SaveToFile(tmp / "Gauges.kpk");
    TOrvelPackage loaded;
    loaded.LoadFromFile(tmp / "Gauges.kpk");
    EXPECT_EQ(loaded.Name(), "Gauges");
    EXPECT_EQ(loaded.Version.Major(), 1);
    EXPECT_EQ(loaded.Version.Revision(), 3);
    ASSERT_EQ(loaded.Components.size(), 2u);
    EXPECT_EQ(loaded.Components[0]->Name, "TMyGauge");
    EXPECT_EQ(loaded.Components[0]->Category, "Sample");
    EXPECT_EQ(loaded.Components[1]->Name, "TMyBase");
    EXPECT_EQ(loaded.Components[1]->Category, "Bases");
}

// The older libraries' base counts through an intermediate class; the base
// itself does not.
TEST(PackageBuilder, LegacyBaseCountsThroughAnIntermediateClass) {
    TempFolder tmp;
    writeFile(tmp / "Legacy.pas", "unit Legacy;\ninterface\ntype\n  RI3Vezoderev = class\n  end;\n"
                                  "  TMid = class(RI3Vezoderev)\n  end;\n  TLeaf = class(TMid)\n  end;\n"
                                  "implementation\nend.\n");
    TPackageBuildOptions options;
    options.Files = {tmp / "Legacy.pas"};
    std::vector<std::string> missing;
    auto package = BuildPackage(options, RTLSource(), missing);
    std::vector<std::string> names;
    for (const TComponentItem& i : FindPackageComponents(*package, "Sample", tmp / "none")) names.push_back(i.ClassName);
    EXPECT_EQ(names, (std::vector<std::string>{"TLeaf", "TMid"}));
}

TEST(PackageBuilder, BadVersionsMissingFilesAndCompileErrorsAreNamed) {
    TempFolder tmp;
    writeFile(tmp / "MyGauges.pas", cGauges);
    struct TCase {
        std::string major, minor, revision, field;
    };
    for (const TCase& c : {TCase{"x", "0", "1", "Major"}, TCase{"0", "", "1", "Minor"}, TCase{"0", "0", "100", "Revision"},
                           TCase{"0", "-1", "1", "Minor"}}) {
        TPackageBuildOptions options;
        options.Files = {tmp / "MyGauges.pas"};
        options.Major = c.major;
        options.Minor = c.minor;
        options.Revision = c.revision;
        std::vector<std::string> missing;
        EXPECT_THAT(whatOf([&] { BuildPackage(options, RTLSource(), missing); }),
                    HasSubstr("version's " + c.field + " must be a number from 0 to 99"))
            << c.major << "." << c.minor << "." << c.revision;
    }

    TPackageBuildOptions options;
    options.Files = {tmp / "MyGauges.pas", tmp / "Gone.pas"};
    std::vector<std::string> missing;
    EXPECT_TRUE(BuildPackage(options, RTLSource(), missing));
    EXPECT_EQ(missing, std::vector<std::string>{tmp / "Gone.pas"});

    writeFile(tmp / "Broken.pas", "unit Broken;\ninterface\nprocedure P(;\nimplementation\nend.\n");
    options.Files = {tmp / "Broken.pas"};
    EXPECT_THAT(whatOf([&] { BuildPackage(options, RTLSource(), missing); }), HasSubstr("Broken"));
}

TEST(PackageInstaller, InstallsReplacesOnlyAfterAskingAndRemoves) {
    TempFolder tmp;
    writeFile(tmp / "src/MyGauges.pas", cGauges);
    TPackageBuildOptions options;
    options.Files = {tmp / "src/MyGauges.pas"};
    options.Name = "Gauges";
    options.IncludeFiles = true;
    std::vector<std::string> missing;
    auto package = BuildPackage(options, RTLSource(), missing);
    package->SaveToFile(tmp / "Gauges.kpk");

    TOrvelPackages packages;
    packages.OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source, const std::string&) {
        RTLSource()(unit, source);
    };
    TPackageInstaller installer(packages, tmp / "Packages");
    installer.UnitSource = RTLSource();
    int asked = 0;
    installer.OnConfirmReplace = [&](const std::string& name) {
        ++asked;
        EXPECT_EQ(name, "Gauges");
        return false;
    };
    EXPECT_TRUE(installer.Install(tmp / "Gauges.kpk"));
    EXPECT_TRUE(fs::exists(tmp / "Packages/Gauges.kpk"));
    ASSERT_EQ(packages.Items.size(), 1u);
    EXPECT_TRUE(packages.Program);
    EXPECT_EQ(installer.FileOf("Gauges"), tmp / "Packages/Gauges.kpk");

    EXPECT_FALSE(installer.Install(tmp / "Gauges.kpk"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(packages.Items.size(), 1u);

    // A file that is no package changes nothing.
    writeFile(tmp / "bad.kpk", "not xml");
    EXPECT_FALSE(whatOf([&] { installer.Install(tmp / "bad.kpk"); }).empty());
    EXPECT_EQ(packages.Items.size(), 1u);
    EXPECT_FALSE(fs::exists(tmp / "Packages/bad.kpk"));

    fs::copy_file(fs::path(ORVEL_RTL_DIR) / "../Packages/OrvelStandard.kpk", tmp / "Packages/OrvelStandard.kpk");
    EXPECT_TRUE(installer.IsStandard("Orvel Standard Components"));
    EXPECT_FALSE(installer.IsStandard("Gauges"));
    EXPECT_THAT(whatOf([&] { installer.Remove("Orvel Standard Components"); }), HasSubstr("cannot be deleted"));
    EXPECT_TRUE(fs::exists(tmp / "Packages/OrvelStandard.kpk"));
    installer.Remove("Gauges");
    EXPECT_TRUE(packages.Items.empty());
    EXPECT_FALSE(fs::exists(tmp / "Packages/Gauges.kpk"));
}
