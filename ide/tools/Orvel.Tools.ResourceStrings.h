// The resource strings of a compiled main program and the four files they
// export to: tab-separated lines (".csv"), a PO template (".pot"), JSON
// (".json") and JSONP (".jsonp", "$R = " and the JSON).
#pragma once

#include <string>
#include <vector>

#include "zodExprs.h"

namespace orvel {

struct TResourceStringEntry {
    std::string Name;
    std::string Value;
    // Where it is declared: the source file's name and the 1-based line;
    // empty and 0 when unknown.
    std::string FileName;
    int32_t Line = 0;
};

enum class TResourceStringFormat { Csv = 0, Pot = 1, Json = 2, Jsonp = 3 };

// The format entries of the export dialog, in order.
inline const std::vector<std::string>& ResourceStringFormats() {
    static const std::vector<std::string> formats = {".csv", ".pot", ".json", ".jsonp"};
    return formats;
}

// In declaration order; empty without a program.
std::vector<TResourceStringEntry> CollectResourceStrings(zod::IzodProgram* program);
// The format a file name's extension (any case) selects; -1 for none.
int ResourceStringFormatOf(const std::string& fileName);
// The file's text (UTF-8). Escapes what each format gives a meaning: JSON
// as JSON requires; ".pot" \" \\ \t \n (with a header entry declaring
// UTF-8); ".csv" \t \r \n \\. Lines end in CR LF.
std::string FormatResourceStrings(const std::vector<TResourceStringEntry>& entries, TResourceStringFormat format);
// Writes through a temporary file beside it, so a failed write keeps the
// old file. Raises "Unknown format!" for an index outside the four.
void ExportResourceStrings(const std::vector<TResourceStringEntry>& entries, int format, const std::string& fileName);

} // namespace orvel
