// Stand-ins until the packer, the MIME cache, the metrics and the naming-style
// checker are joined: the style sheet passes unpacked, MIME types come from
// the eight built-in extensions, metrics read zero and no style is checked.
#include "Orvel.Common.BuildTools.h"

#include <map>

namespace orvel {

std::string PackStyleSheet(const std::string& css) { return css; }

std::string LookupMimeType(const std::string& fileName) {
    static const std::map<std::string, std::string> types{
        {".txt", "text/plain"}, {".htm", "text/html"}, {".html", "text/html"}, {".js", "text/javascript"},
        {".css", "text/css"},   {".png", "image/png"}, {".jpg", "image/jpeg"}, {".gif", "image/gif"}};
    std::size_t slash = fileName.find_last_of("/\\");
    std::size_t dot = fileName.rfind('.');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : fileName.substr(dot);
    auto it = types.find(ext);
    return it == types.end() ? "application/unknown" : it->second;
}

TMetricValues ProcedureLengthMetric(zod::IzodProgram&) { return {}; }
TMetricValues ParametersCountMetric(zod::IzodProgram&) { return {}; }
void CheckNamingStyle(zod::IzodProgram&, zod::TSourceFile*) {}

} // namespace orvel
