// PNG files for the packer's tests and the fuzzer's seed corpus: images made by libpng (another encoder),
// chunks made by hand, and a reader of the chunk sequence.
#pragma once

#include "PngExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using orvel::TBytes;

struct TLibpngOptions {
    int ColorType = 2;       // PNG_COLOR_TYPE_RGB
    int BitDepth = 8;
    bool Interlace = false;
    int Filters = 0x08;      // PNG_FILTER_NONE
    bool WithText = false;   // a tEXt chunk before the image data
};

// Width x Height pixels encoded by libpng; Pixels holds the rows without filter bytes.
TBytes EncodeWithLibpng(int Width, int Height, const TBytes& Pixels, const TLibpngOptions& Options = {});

struct TDecoded {
    bool Ok = false;
    std::string Error;
    std::uint32_t Width = 0, Height = 0;
    bool IsRgb = false; // the file's own format is 8-bit RGB without alpha
    TBytes Pixels;      // as RGB
};
TDecoded DecodeWithLibpng(const TBytes& Png);

struct TChunk {
    std::string Type;
    TBytes Data;
    bool CrcOk = false;
};
// Splits a file after its signature into chunks (stops at a truncated chunk).
std::vector<TChunk> ReadChunks(const TBytes& Png);
// Length, type, data and CRC (computed with zlib, independent of the packer).
TBytes MakeChunk(const std::string& Type, const TBytes& Data);
TBytes Signature();
TBytes Ihdr(std::uint32_t Width, std::uint32_t Height, std::uint8_t BitDepth = 8, std::uint8_t ColorType = 2,
            std::uint8_t Compression = 0, std::uint8_t Filter = 0, std::uint8_t Interlace = 0);
// A whole file: signature, IHDR, one IDAT holding zlib(Raw), IEND.
TBytes MakePng(std::uint32_t Width, std::uint32_t Height, const TBytes& Raw);
TBytes Zlib(const TBytes& Raw, int Level = 9);

TBytes RandomBytes(std::size_t Count, std::uint64_t Seed);

// Named sample files covering the loader's paths, for the seed corpus.
std::vector<std::pair<std::string, TBytes>> SampleFiles();

} // namespace pngtest
