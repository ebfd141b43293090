// The build pipeline's view of the packer, the MIME cache, the metrics and the
// naming-style checker.
#include "Orvel.Common.BuildTools.h"

#include "simpleserver/zodCSSPack.h"
#include "zodMetrics.h"
#include "zodVevavod.h"
#include "zodWebServerHelpers.h"

namespace orvel {

std::string PackStyleSheet(const std::string& css) {
    zod::TCSSPack packer;
    return packer.Compress(zod::UnicodeString::fromUtf8(css)).toUtf8();
}

std::string LookupMimeType(const std::string& fileName) {
    // Remembers every answer for the life of the process.
    static zod::TMIMETypeCache cache;
    return cache.MIMEType(std::string_view(fileName));
}

namespace {
TMetricValues ValuesOf(zod::IzodMetric& metric) { return {metric.Min(), metric.Average(), metric.Max()}; }
} // namespace

TMetricValues ProcedureLengthMetric(zod::IzodProgram& program) {
    auto metric = zod::MakeRef<zod::TzodProcedureLengthMetric>(&program);
    return ValuesOf(*metric);
}

TMetricValues ParametersCountMetric(zod::IzodProgram& program) {
    auto metric = zod::MakeRef<zod::TzodParametersCountMetric>(&program);
    return ValuesOf(*metric);
}

void CheckNamingStyle(zod::IzodProgram& program, zod::TSourceFile* sourceFile) {
    auto checker = zod::MakeRef<zod::TzodVevavod>();
    checker->Evaluate(&program, sourceFile);
}

} // namespace orvel
