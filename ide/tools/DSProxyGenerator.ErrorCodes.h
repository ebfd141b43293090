// Error codes of the DataSnap proxy generator, as GetDataSnapProxyError
// gives them.
#pragma once

#include <cstdint>

namespace orvel {

// The operating system's "not supported": no generator is there.
inline constexpr std::int32_t cDSErrorNotSupported = 50;
// The service description could not be fetched (no answer, an HTTP error,
// the time-out, a missing file).
inline constexpr std::int32_t cDSErrorUnreachable = 1001;
// What came back is not a service description.
inline constexpr std::int32_t cDSErrorNoDescription = 1002;
// A name of the description or the unit name is no identifier.
inline constexpr std::int32_t cDSErrorBadName = 1003;
// The URL is not http, https or file.
inline constexpr std::int32_t cDSErrorBadUrl = 1004;

} // namespace orvel
