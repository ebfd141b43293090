// What the class browser's compiler reads: unit sources from the repository
// or the run-time library folder, and the include rules.
#include <gmock/gmock.h>

#include "Orvel.Tools.ClassBrowser.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::TempFolder;
using orveltest::writeFile;

// Each file's text says where it lies, so the expected strings show which source answered.
// Both.pas lies under both folders on purpose, and Deep.pas lies one level down, so it is found
// only if sub-folders are searched.
TEST(ClassBrowserModel, UnitSourcesAndIncludes) {
    TempFolder tmp;
    writeFile(tmp / "RTL/Sub/Deep.pas", "unit Deep; // from the folder");
    writeFile(tmp / "RTL/Shared.inc", "rtl include");
    writeFile(tmp / "RTL/Both.pas", "rtl both");
    writeFile(tmp / "Libraries/x/Both.pas", "library both");
    TClassBrowserModel::TSettings s;
    s.UsesClause = "uses Deep;";
    s.RTLFolder = tmp / "RTL";
    s.LibrariesFolder = tmp / "Libraries";
    // The callback refuses every name but Known, which has no file, so Deep has to come from the
    // folder and Nowhere ends as an empty string.
    s.RepositorySource = [](const std::string& name, std::string& source) {
        if (name != "Known") return false;
        source = "unit Known; // from the repository";
        return true;
    };
    TClassBrowserModel model(s);
    EXPECT_EQ(model.UnitSource("Known"), "unit Known; // from the repository");
    EXPECT_EQ(model.UnitSource("Deep"), "unit Deep; // from the folder");
    EXPECT_EQ(model.UnitSource("Nowhere"), "");

    struct TCase {
        const char* include;
        const char* text;
    };
    // " APP : name" must give what "app" gives, so letter case and blanks around the name do not
    // matter. For Both the library's copy wins. Deep gives nothing here although UnitSource finds
    // it.
    for (const TCase& c : {TCase{"app", "\" \""}, TCase{" APP : name", "\" \""}, TCase{"Unit1:intf", "//\r"},
                           TCase{"x: IMPL ", "//\r"}, TCase{"Both", "library both"}, TCase{"Shared.inc", "rtl include"},
                           TCase{"Deep", ""}, TCase{"Missing", ""}})
        EXPECT_EQ(model.IncludeSource(c.include), c.text) << c.include;
}
