// The built-in DataSnap proxy generator. It reads the service description
// at the service URL and writes a JavaScript client and the Pascal unit over
// it, through the template expander and identifier checks of the RODL layer.
//
// The URL: http or https (fetched with a time-out), or file (a local file).
// The description is a JSON document of this form (an example is shipped as
// "DataSnap/example.description.json" in the data folder):
//   {
//     "url": "http://host:8080/datasnap/rest",   optional: where the calls
//                                                 go; default the service URL
//     "classes": [
//       { "name": "TServerMethods",
//         "methods": [
//           { "name": "EchoString",
//             "params": [ { "name": "Value", "type": "String" } ],
//             "result": "String" } ] } ]
//   }
// "params" and "result" may be left out; types are those of the RODL type
// table (Integer, Double, String, Boolean, DateTime, ...). Each class
// becomes one JavaScript object whose methods call
// GET <url>/<class>/<method>/<argument>/... (each argument URL-encoded) and
// hand the answer's "result" (or the failure) to a callback.
#pragma once

#include <cstdint>
#include <string>

#include "zodBase.h"

namespace orvel {

class EDataSnapGenerator : public zod::Exception {
    ZOD_CLASS(EDataSnapGenerator, zod::Exception)
public:
    EDataSnapGenerator(std::int32_t code, const std::string& message) : Exception(message), Code(code) {}
    std::int32_t Code;
};

struct TDataSnapProxy {
    std::string JavaScript, Pascal;
};

class TDataSnapGenerator {
public:
    // How long a fetch may take.
    long TimeoutMilliseconds = 15000;
    // Largest description read.
    std::size_t MaxDescriptionSize = 4 * 1024 * 1024;

    // unitName: a valid unit name, without extension.
    TDataSnapProxy Generate(const std::string& serviceUrl, const std::string& unitName) const;
    // The description's text at the URL.
    std::string Fetch(const std::string& serviceUrl) const;
    TDataSnapProxy FromDescription(const std::string& description, const std::string& serviceUrl,
                                   const std::string& unitName) const;
};

} // namespace orvel
