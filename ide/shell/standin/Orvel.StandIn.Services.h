// Thin stand-ins for the services the shared-services module creates before
// their own libraries exist: the locator of an installed RAD Studio (there is
// none on this system).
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

} // namespace orvel::standin
