// What the main window's tool commands hand their windows, decided without
// a window.
#pragma once

#include "Orvel.Tools.ClassBrowser.h"
#include "Orvel.Tools.DocumentationBuilder.h"
#include "Orvel.Tools.RTLIndex.h"

namespace orvel {

class TfrmMain;
class TGlobalValues;

// "Build Documentation": every unit of the run-time library and the
// libraries, their sources from the open project's folder first, then from
// the repository, the pages into "Docs" of the data folder.
TDocumentationBuild::TSettings DocumentationSettings(TfrmMain& main, TGlobalValues& globals);

// "Rebuild RTL index": every unit of the run-time library and the
// libraries, their sources from the repository, into "rtldb.dbx".
TRTLIndexBuild::TSettings RTLIndexSettings(TGlobalValues& globals);

// "RTL Class Browser": the units of the run-time library folder (no
// libraries), their sources from the repository, else from the folder.
TClassBrowserModel::TSettings ClassBrowserSettings(TGlobalValues& globals);

} // namespace orvel
