/*
 * Builds and inspects PNG files in memory as test data, by two separate routes. One goes through
 * libpng, to encode pixels and decode files; the other assembles files by hand from signature,
 * chunks and a zlib stream, so headers and pixel data can disagree. SampleFiles draws on both, and
 * on the library's own image class, to return named files. Randomness comes from fixed seeds, so a
 * given build reproduces the same inputs. The functions share no state and pass whole byte vectors
 * by value or reference.
 */
#include "PngTestData.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace pngtest {

namespace {

void PutBigEndian32(TBytes& out, std::uint32_t v) {
    // The counter is signed so that it can drop to -8 and end the loop; 258 is appended as 0, 0,
    // 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

std::uint32_t GetBigEndian32(const std::uint8_t* p) {
    // Each high byte is widened before its shift, since a promoted int would take a byte of 0x80
    // or more into its sign bit. The caller must guarantee four readable bytes.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the output vector registered through png_set_write_fn. libpng delivers a file
    // in many pieces, so each call appends.
    auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would make libpng use its default flush, which treats the io pointer as a
// FILE.
void NoFlush(png_structp) {}

} // namespace

TBytes EncodeWithLibpng(int Width, int Height, const TBytes& Pixels, const TLibpngOptions& Options) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        throw std::runtime_error("libpng: out of memory");
    TBytes out;
    int channels = Options.ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    // Works for depths of 8 and 16, giving one or two bytes per sample: four RGB pixels at 16 bits
    // take 4 * 3 * 2 = 24 bytes.
    std::size_t rowBytes = std::size_t(Width) * channels * (Options.BitDepth / 8);
    if (Pixels.size() < rowBytes * std::size_t(Height))
        throw std::runtime_error("EncodeWithLibpng: too few pixels");
    std::vector<png_bytep> rows(static_cast<std::size_t>(Height));
    for (int y = 0; y < Height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(Pixels.data() + rowBytes * std::size_t(y));
    // With no error handler installed, libpng reports failure by jumping back here, so this must
    // precede the calls below that can fail. The jump is turned into an exception after the write
    // structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: write failed");
    }
    png_set_write_fn(png, &out, WriteToVector, NoFlush);
    png_set_IHDR(png, info, png_uint_32(Width), png_uint_32(Height), Options.BitDepth, Options.ColorType,
                 Options.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, Options.Filters);
    png_text text{};
    char key[] = "Comment", value[] = "made by another encoder";
    if (Options.WithText) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = key;
        text.text = value;
        png_set_text(png, info, &text, 1);
    }
    // png_write_png takes its rows from the info struct, so rows, header and text must all be set
    // before it runs.
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TDecoded DecodeWithLibpng(const TBytes& Png) {
    TDecoded result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng rejects the struct unless the version is set, and the remaining fields must start at
    // zero.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, Png.data(), Png.size())) {
        result.Error = image.message;
        return result;
    }
    result.Width = image.width;
    result.Height = image.height;
    // Records the file's own format, so it must be read before the next line overwrites it with
    // the requested one. That request makes the buffer three bytes per pixel, whatever the file
    // holds.
    result.IsRgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    result.Pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.Pixels.data(), 0, nullptr)) {
        result.Error = image.message;
        png_image_free(&image);
        return result;
    }
    result.Ok = true;
    return result;
}

// Walks the chunks without checking the signature, and stops quietly at the first one that is cut
// short, returning those before it. A bad CRC is recorded in the chunk and doesn't end the walk.
std::vector<TChunk> ReadChunks(const TBytes& Png) {
    std::vector<TChunk> chunks;
    std::size_t pos = 8;
    while (Png.size() >= pos + 12) {
        std::uint32_t length = GetBigEndian32(Png.data() + pos);
        // The loop condition keeps this subtraction from wrapping, and a huge declared length is
        // compared without being added to the position.
        if (Png.size() - pos - 12 < length)
            break;
        TChunk chunk;
        chunk.Type.assign(reinterpret_cast<const char*>(Png.data() + pos + 4), 4);
        chunk.Data.assign(Png.begin() + std::ptrdiff_t(pos + 8), Png.begin() + std::ptrdiff_t(pos + 8 + length));
        // The CRC covers type and data but not the length field.
        std::uint32_t crc = crc32(0, Png.data() + pos + 4, 4 + length);
        chunk.CrcOk = crc == GetBigEndian32(Png.data() + pos + 8 + length);
        chunks.push_back(std::move(chunk));
        // Twelve bytes are length, type and CRC; a first chunk with 13 data bytes moves the
        // position from 8 to 33.
        pos += 12 + length;
    }
    return chunks;
}

// Type must hold at least four characters, as exactly four are copied. The CRC is computed last,
// over the type and data already in place.
TBytes MakeChunk(const std::string& Type, const TBytes& Data) {
    // Sized up front: element-wise growth here trips a false -Wstringop-overflow in g++ 12.
    TBytes out(12 + Data.size());
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(0, std::uint32_t(Data.size()));
    std::memcpy(out.data() + 4, Type.data(), 4);
    if (!Data.empty())
        std::memcpy(out.data() + 8, Data.data(), Data.size());
    put32(8 + Data.size(), std::uint32_t(crc32(0, out.data() + 4, uInt(4 + Data.size()))));
    return out;
}

TBytes Signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

TBytes Ihdr(std::uint32_t Width, std::uint32_t Height, std::uint8_t BitDepth, std::uint8_t ColorType,
            std::uint8_t Compression, std::uint8_t Filter, std::uint8_t Interlace) {
    TBytes data;
    PutBigEndian32(data, Width);
    PutBigEndian32(data, Height);
    data.insert(data.end(), {BitDepth, ColorType, Compression, Filter, Interlace});
    return MakeChunk("IHDR", data);
}

TBytes Zlib(const TBytes& Raw, int Level) {
    // Starts as the worst-case capacity; compress2 replaces it with the real length, to which the
    // buffer is then trimmed.
    uLongf size = compressBound(uLong(Raw.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, Raw.data(), uLong(Raw.size()), Level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Raw is the uncompressed scanline data, including each row's leading filter byte. Its length
// isn't compared with the dimensions, which lets callers build mismatched files.
TBytes MakePng(std::uint32_t Width, std::uint32_t Height, const TBytes& Raw) {
    TBytes out = Signature();
    for (const TBytes& part : {Ihdr(Width, Height), MakeChunk("IDAT", Zlib(Raw)), MakeChunk("IEND", {})})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TBytes RandomBytes(std::size_t Count, std::uint64_t Seed) {
    std::mt19937_64 random(Seed);
    TBytes out(Count);
    std::size_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        std::uint64_t v = random();
        std::memcpy(out.data() + i, &v, 8);
    }
    // The tail spends one full draw per byte: a count of 12 uses one draw for the first eight
    // bytes and four more for the rest.
    for (; i < Count; ++i)
        out[i] = std::uint8_t(random());
    return out;
}

std::vector<std::pair<std::string, TBytes>> SampleFiles() {
    std::vector<std::pair<std::string, TBytes>> files;
    for (std::size_t size : {0, 1, 2, 8, 9, 12, 300, 1000}) {
        orvel::TPortableNetworkGraphic image;
        // The size doubles as the seed, so each payload has its own repeatable contents.
        image.StoreData(RandomBytes(size, size));
        files.emplace_back("packed-" + std::to_string(size) + ".png", image.SaveToMemory());
    }
    orvel::TPortableNetworkGraphic record;
    record.StoreData(orvel::MakeDataRecord(RandomBytes(100, 7)));
    files.emplace_back("data-record.png", record.SaveToMemory());

    // 128 bytes are enough for every 4 by 4 variant below; the 16-bit RGB one, for instance, needs
    // 96.
    TBytes pixels = RandomBytes(4 * 4 * 8, 3);
    files.emplace_back("libpng-rgb.png", EncodeWithLibpng(4, 4, pixels));
    files.emplace_back("libpng-text.png", EncodeWithLibpng(4, 4, pixels, {.WithText = true}));
    files.emplace_back("libpng-sub.png", EncodeWithLibpng(4, 4, pixels, {.Filters = PNG_FILTER_SUB}));
    files.emplace_back("libpng-rgba.png", EncodeWithLibpng(4, 4, pixels, {.ColorType = PNG_COLOR_TYPE_RGB_ALPHA}));
    files.emplace_back("libpng-16bit.png", EncodeWithLibpng(4, 4, pixels, {.BitDepth = 16}));
    files.emplace_back("libpng-interlaced.png", EncodeWithLibpng(4, 4, pixels, {.Interlace = true}));

    // Two rows of one filter byte and two three-byte pixels, 14 bytes in all, under a header that
    // declares five rows.
    TBytes twoRows(2 * (1 + 6), 0);
    files.emplace_back("short-data.png", MakePng(2, 5, twoRows));
    // 65536 zero bytes compress to very little, yet expand far beyond what a single pixel needs.
    files.emplace_back("bomb.png", MakePng(1, 1, TBytes(1 << 16, 0)));
    TBytes twoHeaders = Signature();
    for (const TBytes& part : {Ihdr(1, 1), Ihdr(1, 1), MakeChunk("IDAT", Zlib(TBytes(4, 0))), MakeChunk("IEND", {})})
        twoHeaders.insert(twoHeaders.end(), part.begin(), part.end());
    files.emplace_back("two-headers.png", twoHeaders);
    return files;
}

} // namespace pngtest
