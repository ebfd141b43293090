// The data that comes with the environment: the run-time library ("RTL"),
// the default component package ("Packages") and the project generators
// ("Repository"), kept in the source tree's data folder and built into the
// program. Installing copies them into the data folder without ever
// replacing a file the user has edited.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvel {

struct TShippedFile {
    const char* Path; // relative to the data folder, "/" between folders
    const unsigned char* Data;
    std::size_t Size;
};

// Every shipped file, sorted by path.
const std::vector<TShippedFile>& ShippedFiles();

// Name of the record of what was installed, in the data folder.
inline constexpr const char* cShippedRecordName = "shipped.txt";

// Writes every shipped file that the data folder lacks. A file that is
// there is replaced only when it still holds what an earlier install wrote
// (a newer shipped version then takes its place); a file the user changed
// or made stays. The record of installed contents is kept in the data
// folder's "shipped.txt"; the "Libraries" folder is made too. Answers how many files were written; failures to
// write raise (files written before stay).
int InstallShippedData(const std::string& dataFolder);
// The same into TGlobalFiles' data folder.
int InstallShippedData();

} // namespace orvel
