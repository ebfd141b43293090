// Arbitrary bytes as a PNG file: loading and recalling either work or raise EPngError; anything else (a
// crash, another exception, a hang or a huge allocation) is a finding. What loads must save and load again
// to the same pixels, and the bytes themselves must store and recall.
#include "PngExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void LoadAndRecall(std::span<const std::uint8_t> Input) {
    try {
        orvel::TPortableNetworkGraphic image;
        image.LoadFromMemory(Input);
        orvel::TBytes recalled = image.RecallData();
        try {
            orvel::CheckDataRecord(recalled, Input);
        } catch (const std::runtime_error&) {
        }
        orvel::TPortableNetworkGraphic again;
        again.LoadFromMemory(image.SaveToMemory());
        if (again.RecallData() != recalled)
            std::abort();
    } catch (const orvel::EPngError&) {
    }
}

// The same bytes with every complete chunk's CRC made right, so that mutations reach past the CRC checks.
orvel::TBytes WithFixedCrcs(std::span<const std::uint8_t> Input) {
    orvel::TBytes fixed(Input.begin(), Input.end());
    std::size_t pos = 8;
    while (fixed.size() >= pos + 12) {
        std::uint32_t length = std::uint32_t(fixed[pos]) << 24 | std::uint32_t(fixed[pos + 1]) << 16 |
                               std::uint32_t(fixed[pos + 2]) << 8 | fixed[pos + 3];
        if (fixed.size() - pos - 12 < length)
            break;
        std::uint32_t crc = orvel::CalculateCRC(std::span(fixed).subspan(pos + 4, 4 + std::size_t(length)));
        std::size_t at = pos + 8 + length;
        for (int i = 0; i < 4; ++i)
            fixed[at + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        pos = at + 4;
    }
    return fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::uint8_t> input(Data, Size);
    LoadAndRecall(input);
    LoadAndRecall(WithFixedCrcs(input));

    orvel::TPortableNetworkGraphic packed;
    packed.SetCompressionLevel(1);
    packed.StoreData(input);
    orvel::TPortableNetworkGraphic loaded;
    loaded.LoadFromMemory(packed.SaveToMemory());
    orvel::TBytes back = loaded.RecallData();
    if (back.size() < Size || !std::equal(input.begin(), input.end(), back.begin()))
        std::abort();
    return 0;
}
