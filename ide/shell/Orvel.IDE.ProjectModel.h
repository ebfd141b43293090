// What the shell uses of the project library and of the services that other
// parts of the system provide, under the names the shell's code uses. Until
// those libraries exist the names point at the stand-ins in standin/; then
// this header points them at the real classes.
#pragma once

#include "standin/Orvel.StandIn.Project.h"
#include "standin/Orvel.StandIn.Services.h"

namespace orvel {

using standin::TOrvelProjectFileType;
using standin::pftUnknown;
using standin::pftProject;
using standin::pftUnit;
using standin::pftForm;
using standin::pftResource;
using standin::pftCss;
using standin::pftHtml;
using standin::pftJS;
using standin::TOrvelProjectFile;
using standin::TIDEProject;
using standin::TProjectGenerator;
using standin::TProjectGeneratorRepository;
using standin::ProjectGenerators;
using standin::EOrvelPackageCompile;
using standin::TOrvelPackages;
using standin::GlobalPackages;
using standin::LoadPackages;

using standin::TTemplates;
using standin::TSourceCodeRepository;
using standin::TDelphiLocator;
using standin::TzodBuildScriptLib;
using standin::IDebugger;
using standin::TChromeDebugger;
using standin::TZODSymbolDB;
using standin::TSerialPortSettings;
using standin::TNavigationLocation;
using standin::TNavigationManager;
using standin::TIDEBackgroundCompilation;
using standin::TIDEProjectCompiler;

} // namespace orvel
