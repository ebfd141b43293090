// Thin stand-ins for the services the shared-services module creates before
// their own libraries exist: the locator of an installed RAD Studio (there is
// none on this system) and the symbol database.
// Each keeps the operations the shell calls; Orvel.IDE.ProjectModel.h maps
// the shell's names onto them.
#pragma once

#include <string>

#include "zodBase.h"

namespace orvel::standin {

// A RAD Studio installation cannot exist on this system: the DataSnap REST
// folder is never found.
class TDelphiLocator {
public:
    std::string DataSnapRestFolder() const { return {}; }
};

// The run-time library's symbol database ("rtldb.dbx"). This stand-in only
// checks that the file can be read.
class TZODSymbolDB {
public:
    // Raises the operating-system error for a file that cannot be read.
    void LoadFromFile(const std::string& fileName);
    bool Loaded() const noexcept { return !fileName_.empty(); }
    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

} // namespace orvel::standin
