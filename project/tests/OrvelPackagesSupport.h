// The test package of tests/data/packages compiled into GlobalPackages, with
// the run-time library units of tests/data/rtl.
#pragma once

#include <filesystem>
#include <string>

#include "Orvel.Common.Packages.h"
#include "OrvelTestSupport.h"

namespace orveltest {

// Answers units from tests/data/rtl.
inline void rtlUnits(zod::TObject&, const std::string& name, std::string& source, const std::string&) {
    std::string file = dataFile("rtl/" + name + ".pas");
    if (std::filesystem::exists(file)) source = readFile(file);
}

// Compiled once per process; forms made after it find the test controls.
inline void useTestPackages() {
    static const bool done = [] {
        orvel::TOrvelPackages& packages = orvel::GlobalPackages();
        packages.OnNeedUnit = rtlUnits;
        packages.LoadFromFolder(dataFile("packages"));
        packages.Compile();
        return true;
    }();
    (void)done;
}

} // namespace orveltest
