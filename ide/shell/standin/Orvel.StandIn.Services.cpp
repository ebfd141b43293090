#include "Orvel.StandIn.Services.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "zodXPlatform.h"

namespace orvel::standin {

void TZODSymbolDB::LoadFromFile(const std::string& fileName) {
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    (void)bytes;
    fileName_ = fileName;
}

} // namespace orvel::standin
