#include "Orvel.StandIn.Services.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "zodXPlatform.h"

namespace orvel::standin {

namespace {

// The unit's file name as the folders hold it: ".pas" added unless the name
// ends in ".pas" or ".inc" (a dotted unit name such as OrvelCL.Components
// has no extension).
std::string UnitFileName(const std::string& unitName) {
    return HasFileExt(unitName, ExtPascal) || HasFileExt(unitName, ExtInclude) ? unitName : unitName + ExtPascal;
}

} // namespace

bool TSourceCodeRepository::GetFileName(const std::string& unitName, std::string& fileName) const {
    std::string name = UnitFileName(unitName);
    for (const std::string& folder : {TGlobalFiles::GetRTLFolder(), TGlobalFiles::GetLibrariesFolder()})
        if (FindFile(folder, name, fileName, true, true)) return true;
    fileName.clear();
    return false;
}

bool TSourceCodeRepository::GetSource(const std::string& unitName, std::string& source) const {
    std::string fileName;
    if (!GetFileName(unitName, fileName)) return false;
    return TryLoadTextFile(fileName, source);
}

std::string TSourceCodeRepository::FindData(int, const std::string&) const { return {}; }

void TZODSymbolDB::LoadFromFile(const std::string& fileName) {
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    (void)bytes;
    fileName_ = fileName;
}

} // namespace orvel::standin
