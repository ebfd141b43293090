// What the main window's tool commands hand their windows, decided without
// a window.
#pragma once

#include "Orvel.Tools.DocumentationBuilder.h"

namespace orvel {

class TfrmMain;
class TGlobalValues;

// "Build Documentation": every unit of the run-time library and the
// libraries, their sources from the open project's folder first, then from
// the repository, the pages into "Docs" of the data folder.
TDocumentationBuild::TSettings DocumentationSettings(TfrmMain& main, TGlobalValues& globals);

} // namespace orvel
