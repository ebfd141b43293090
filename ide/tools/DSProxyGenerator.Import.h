// The DataSnap proxy generator binding: two routines that generate the
// JavaScript client and the Pascal unit of a DataSnap service, and give the
// last failure. The generator is built in (Orvel.Tools.DataSnapGenerator);
// no library is loaded.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

// Both outputs are cleared first and set only on success. Safe to call on a
// worker thread; the last failure is kept for GetDataSnapProxyError.
bool GenerateDataSnapProxy(const std::string& serviceUrl, const std::string& unitName, std::string& javaScript,
                           std::string& pascal);
// 50 and "Not supported" when no generator is there, else the generator's
// last failure.
void GetDataSnapProxyError(std::int32_t& code, std::string& message);

// Switches the built-in generator off (as if none were installed) and on.
void SetDataSnapGeneratorAvailable(bool available);
bool DataSnapGeneratorAvailable();

} // namespace orvel
