// What the build pipeline asks of the code-analysis and web helpers: the
// style-sheet packer, the MIME type of a file name, the two code metrics and
// the naming-style check. The pipeline calls only these functions, so the
// helpers behind them can change without touching the compiler or the linker.
#pragma once

#include <string>

#include "zodExprs.h"

namespace orvel {

// The style sheet packed in one pass (TCSSPack).
std::string PackStyleSheet(const std::string& css);

// The MIME type of a file name by its extension, exactly as written
// (TMIMETypeCache); "application/unknown" when none is known. Not locked:
// the compiler's process-wide cache serialises the calls.
std::string LookupMimeType(const std::string& fileName);

// Minimum, average and maximum of a metric over a program's script functions.
struct TMetricValues {
    double Min = 0, Avg = 0, Max = 0;
};
TMetricValues ProcedureLengthMetric(zod::IzodProgram& program);  // TzodProcedureLengthMetric
TMetricValues ParametersCountMetric(zod::IzodProgram& program); // TzodParametersCountMetric

// Adds the naming-style findings for the symbols declared in the source file
// to the program's messages (TzodVevavod).
void CheckNamingStyle(zod::IzodProgram& program, zod::TSourceFile* sourceFile);

} // namespace orvel
