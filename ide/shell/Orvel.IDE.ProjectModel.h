// What the shell uses of the project library and of the services that other
// parts of the system provide, under the names the shell's code uses. Where
// those libraries do not exist yet the names point at the stand-ins in
// standin/; then this header points them at the real classes.
#pragma once

#include "Orvel.ChromeDebugger.h"
#include "Orvel.Common.BuildScriptModule.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.Common.Templates.h"
#include "Orvel.Espruino.ComPort.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.Project.CreateForms.h"
#include "Orvel.IDE.BackgroundCompilation.h"
#include "Orvel.IDE.Project.h"
#include "Orvel.IDE.ProjectCompiler.h"
#include "Orvel.IDE.Repository.h"
#include "Orvel.IDE.SymbolDatabase.h"
#include "Orvel.Project.h"
#include "standin/Orvel.StandIn.Services.h"

namespace orvel {

using standin::TDelphiLocator;

} // namespace orvel
