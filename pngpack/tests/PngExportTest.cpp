/*
 * Checks the packer with googletest from both sides: bytes go through StoreData and SaveToMemory
 * and must come back through LoadFromMemory and RecallData, while libpng acts as the independent
 * encoder and decoder. Damaged or foreign files are mostly built in memory, from a packed sample
 * or chunk by chunk, and each must raise its exact error text. Loading and recalling are tested
 * apart, because a file may load and still fail when its pixels are inflated. The last part covers
 * the data record and real files, with a new temporary folder for each test.
 */
#include "PngExport.h"
#include "PngTestData.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orvel;
using namespace pngtest;
namespace fs = std::filesystem;

namespace {

// Runs Body and returns the text of the exception of type E it raises ("" when none).
template <typename E, typename F>
std::string ErrorOf(F&& Body) {
    // Only E is caught. EPngError and EPngFileError are siblings under std::runtime_error, so
    // asking for one lets the other escape, and googletest then fails the test.
    try {
        Body();
    } catch (const E& e) {
        // The text is copied into the returned string before the exception object is destroyed.
        return e.what();
    }
    // An exception with an empty text would look the same as no exception, so callers compare
    // against a full message.
    return "";
}

// Stops after loading, so errors that only show up when the pixels are inflated give "" here.
std::string LoadError(const TBytes& Png) {
    return ErrorOf<EPngError>([&] {
        TPortableNetworkGraphic image;
        image.LoadFromMemory(Png);
    });
}

// Loads first, so a load error would also end up in the result. A test that needs a recall error
// must compare the text, or check LoadError as well.
std::string RecallError(const TBytes& Png) {
    return ErrorOf<EPngError>([&] {
        TPortableNetworkGraphic image;
        image.LoadFromMemory(Png);
        image.RecallData();
    });
}

TBytes Pack(const TBytes& Data) {
    TPortableNetworkGraphic image;
    image.StoreData(Data);
    return image.SaveToMemory();
}

// Joins signature and chunks in the order given, which lets tests build files with chunks that are
// absent or out of order.
TBytes Concat(std::initializer_list<TBytes> Parts) {
    TBytes out;
    for (const TBytes& part : Parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pngpack-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and pattern holds the real folder name afterwards. On failure ASSERT_NE leaves
        // SetUp and googletest skips the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
    }
    void TearDown() override { fs::remove_all(Folder); }
    fs::path WriteFile(const std::string& Name, const TBytes& Bytes) {
        fs::path path = Folder / Name;
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before its path is handed out. An existing file of that name is truncated first.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
        return path;
    }
    TBytes ReadFile(const fs::path& Path) { return LoadBytesFromFile(Path); }
    fs::path Folder;
};

} // namespace

// ---- store and recall ---------------------------------------------------------------------------------------

struct SizeCase {
    // In the cases below, Width is the whole part of the square root of the whole pixels in Bytes,
    // at least 1, and Height is the number of rows then needed. For 29999 bytes: 9999 whole pixels
    // give width 99, a row is 297 bytes, and 101 rows hold only 29997, so the height is 102.
    std::size_t Bytes;
    std::int32_t Width, Height;
};

class PngStoreSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PngStoreSize, RecallsTheBytesPaddedToWholeRows) {
    const SizeCase c = GetParam();
    // The seed depends on the size, so each run of a case gets the same bytes.
    TBytes data = RandomBytes(c.Bytes, c.Bytes + 1);
    TPortableNetworkGraphic image;
    image.StoreData(data);
    EXPECT_EQ(image.Width(), c.Width);
    EXPECT_EQ(image.Height(), c.Height);

    TPortableNetworkGraphic loaded;
    loaded.LoadFromMemory(image.SaveToMemory());
    TBytes recalled = loaded.RecallData();
    // Fatal on purpose of order: the next two checks step through recalled by data's length and
    // need at least that many bytes.
    ASSERT_EQ(recalled.size(), std::size_t(c.Width) * 3 * std::size_t(c.Height));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), recalled.begin()));
    // Everything after the stored bytes must be zero. With 8 bytes in a 1 by 3 image that is one
    // byte, with 30001 bytes in 100 by 101 it is 299.
    EXPECT_TRUE(std::all_of(recalled.begin() + std::ptrdiff_t(data.size()), recalled.end(), [](auto b) { return b == 0; }));
}

// Fewer than three bytes still make one pixel (no division by zero); 3 k^2 bytes make a k by k image.
INSTANTIATE_TEST_SUITE_P(Sizes, PngStoreSize,
                         ::testing::Values(SizeCase{0, 1, 1}, SizeCase{1, 1, 1}, SizeCase{2, 1, 1}, SizeCase{3, 1, 1},
                                           SizeCase{8, 1, 3}, SizeCase{9, 1, 3}, SizeCase{12, 2, 2},
                                           SizeCase{3 * 2 * 2, 2, 2}, SizeCase{3 * 17 * 17, 17, 17},
                                           SizeCase{3 * 100 * 100, 100, 100}, SizeCase{3 * 100 * 100 + 1, 100, 101},
                                           SizeCase{3 * 100 * 100 - 1, 99, 102}));

TEST(PngStore, EightBytesRecallNineWithTrailingZero) {
    TPortableNetworkGraphic image;
    image.StoreData(TBytes{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(image.RecallData(), (TBytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST(PngStore, StreamFormsReadAndWriteFromTheStart) {
    std::stringstream source(std::string("abcdefghi"));
    // The read position is moved off the start to show that StoreData rewinds; without that only
    // "efghi" would be stored.
    source.seekg(4);
    TPortableNetworkGraphic image;
    image.StoreData(source);
    std::stringstream destination(std::string("zzzzzzzzzzzz"));
    // The nine recalled bytes must land at offset 0, not 5. The twelve-byte target keeps its last
    // three characters, so writing does not truncate the stream.
    destination.seekp(5);
    image.RecallData(destination);
    EXPECT_EQ(destination.str(), "abcdefghizzz");
}

// ---- the written file ---------------------------------------------------------------------------------------

TEST(PngSave, FileIsSignatureHeaderOneDataChunkAndEndAndDecodesAsRgb) {
    TBytes data = RandomBytes(107, 11); // 5 by 8 pixels, the last row padded
    TBytes png = Pack(data);
    TBytes signature = Signature();
    // Fatal, because ReadChunks below is meant for a file that starts with the signature.
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    auto chunks = ReadChunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    EXPECT_EQ(chunks[1].Type, "IDAT");
    EXPECT_EQ(chunks[2].Type, "IEND");
    for (const auto& c : chunks)
        EXPECT_TRUE(c.CrcOk) << c.Type;
    // Width 5 and height 8 as big-endian 32-bit numbers, then bit depth 8, colour type 2, and
    // zeros for compression, filter and interlace method.
    EXPECT_EQ(chunks[0].Data, (TBytes{0, 0, 0, 5, 0, 0, 0, 8, 8, 2, 0, 0, 0}));
    EXPECT_TRUE(chunks[2].Data.empty());
    // The end chunk has no data, so its CRC covers only the type code and is the same in every PNG
    // file.
    EXPECT_EQ(TBytes(png.end() - 4, png.end()), (TBytes{0xAE, 0x42, 0x60, 0x82}));
    std::size_t chunkBytes = 0;
    for (const auto& c : chunks)
        chunkBytes += 12 + c.Data.size();
    // Each chunk costs 12 bytes besides its data: length, type and CRC at four bytes each.
    // Equality proves that nothing follows the end chunk.
    EXPECT_EQ(png.size(), 8 + chunkBytes);

    TDecoded decoded = DecodeWithLibpng(png);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_TRUE(decoded.IsRgb);
    EXPECT_EQ(decoded.Width, 5u);
    EXPECT_EQ(decoded.Height, 8u);
    // 5 by 8 pixels take 120 bytes, so 13 zeros are added to the 107 stored ones before comparing
    // with libpng's pixels.
    data.resize(5 * 8 * 3, 0);
    EXPECT_EQ(decoded.Pixels, data);
}

// Opens the protected join and split steps to the test, so that several data chunks can be made
// without gigabytes of input.
class PngSplit : public TPortableNetworkGraphic {
public:
    void Split(std::size_t Piece) {
        // The joined bytes are held in a local buffer, since SplitImageData replaces the very
        // chunks they came from.
        TBytes joined = JoinImageData();
        SplitImageData(joined, Piece);
    }
};

TEST(PngSave, HugeCompressedDataIsSplitOverSeveralDataChunks) {
    // Random bytes hardly compress, so the stream stays above 3000 bytes and pieces of 500 give
    // more than five chunks.
    TBytes data = RandomBytes(3000, 5);
    PngSplit image;
    image.StoreData(data);
    image.Split(500);
    EXPECT_GT(image.DataChunkList().Count(), 5u);
    TBytes png = image.SaveToMemory();
    TDecoded decoded = DecodeWithLibpng(png);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    TPortableNetworkGraphic loaded;
    loaded.LoadFromMemory(png);
    // Loading keeps the chunk boundaries of the file; the chunks are not merged into one.
    EXPECT_EQ(loaded.DataChunkList().Count(), image.DataChunkList().Count());
    EXPECT_EQ(loaded.RecallData(), image.RecallData());
}

TEST(PngSave, EmptyImageIsRefused) {
    TPortableNetworkGraphic image;
    // An image that never stored or loaded anything recalls as empty without an error, while
    // saving it is refused because a PNG needs at least one pixel.
    EXPECT_TRUE(image.RecallData().empty());
    EXPECT_EQ(ErrorOf<EPngError>([&] { image.SaveToMemory(); }), "Invalid image size (0 x 0)");
}

// ---- images of another encoder ------------------------------------------------------------------------------

TEST(PngLoad, ForeignRgbImageWithTextLoadsAndLosesTheTextOnSave) {
    TBytes pixels = RandomBytes(5 * 3 * 3, 2);
    TBytes png = EncodeWithLibpng(5, 3, pixels, {.WithText = true});
    bool hasText = false;
    for (const auto& c : ReadChunks(png))
        hasText |= c.Type == "tEXt";
    // Guards the test itself: if the encoder wrote no text chunk, the check for its loss on saving
    // would prove nothing.
    ASSERT_TRUE(hasText);

    TPortableNetworkGraphic image;
    image.LoadFromMemory(png);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(image.RecallData(), pixels);
    auto saved = ReadChunks(image.SaveToMemory());
    // Header, data and end are all that is left, so the text chunk was dropped at loading and not
    // kept in the additional list.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1].Type, "IDAT");
}

TEST(PngLoad, ErrorsOfForeignFiles) {
    // 128 bytes are enough for the widest format used here, 16-bit RGB with 6 bytes a pixel, which
    // needs 96.
    TBytes pixels = RandomBytes(4 * 4 * 8, 9);
    EXPECT_EQ(LoadError(EncodeWithLibpng(4, 4, pixels, {.ColorType = PNG_COLOR_TYPE_RGB_ALPHA})), "Unsupported color type");
    EXPECT_EQ(LoadError(EncodeWithLibpng(4, 4, pixels, {.BitDepth = 16})), "Unsupported Bitdepth");
    EXPECT_EQ(LoadError(EncodeWithLibpng(4, 4, pixels, {.Interlace = true})), "Unsupported interlace method");
    // Loads, but the rows are filtered: only filter type 0 is read.
    TBytes sub = EncodeWithLibpng(4, 4, pixels, {.Filters = PNG_FILTER_SUB});
    // The filter type is the first byte of each row inside the compressed data, so it cannot be
    // seen until the data is inflated.
    EXPECT_EQ(LoadError(sub), "");
    EXPECT_EQ(RecallError(sub), "Unsupported filter method");
}

// ---- load errors --------------------------------------------------------------------------------------------

struct LoadCase {
    const char* Name;
    // A function and not ready bytes, so a file is built only when its own case runs.
    TBytes (*Make)();
    // The whole message is compared, so a reworded error in the packer must be changed here too.
    const char* Error;
};

// 100 bytes become 5 by 7 pixels: 33 whole pixels give width 5, and seven rows of 15 bytes are
// needed.
TBytes Sample() { return Pack(RandomBytes(100, 1)); }
// Signature, then the header chunk with its 12 bytes of framing and 13 of data: the data chunk
// starts at byte 33 in every file the packer writes.
std::size_t IdatOffset(const TBytes&) { return 8 + 12 + 13; }

TBytes FlippedDataByte() {
    TBytes png = Sample();
    // Skips the chunk's length and type and changes its fourth data byte; the stored CRC no longer
    // fits.
    png[IdatOffset(png) + 8 + 3] ^= 0x40;
    return png;
}
TBytes FlippedWidthByte() {
    TBytes png = Sample();
    // The lowest byte of the big-endian width: 5 becomes 4, still a legal size, so only the CRC
    // can reveal the change.
    png[8 + 8 + 3] ^= 0x01;
    return png;
}
TBytes FlippedEndCrc() {
    TBytes png = Sample();
    png.back() ^= 1;
    return png;
}
TBytes CutInsideData() {
    TBytes png = Sample();
    // Leaves the data chunk's length and type but only ten of its data bytes, so the recorded
    // length reaches past the end of the file.
    png.resize(IdatOffset(png) + 8 + 10);
    return png;
}
TBytes CutInsideLength() {
    TBytes png = Sample();
    // Removes the 12-byte end chunk except for two bytes of its length field. Without those two
    // bytes the file would be accepted.
    png.resize(png.size() - 12 + 2);
    return png;
}
TBytes CutInsideEndCrc() {
    TBytes png = Sample();
    png.resize(png.size() - 2);
    return png;
}
TBytes CutInsideHeader() {
    TBytes png = Sample();
    // Signature, length and type of the header chunk, then only five of its 13 data bytes.
    png.resize(8 + 8 + 5);
    return png;
}
TBytes SecondHeader() {
    TBytes png = Sample();
    TBytes header = Ihdr(1, 1);
    // The extra header is a legal chunk by itself; only its being the second one makes the file
    // invalid.
    png.insert(png.begin() + std::ptrdiff_t(IdatOffset(png)), header.begin(), header.end());
    return png;
}
TBytes ShortHeaderChunk() {
    // The interlace byte is left out, which gives 12 data bytes where 13 are required.
    TBytes header = MakeChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0});
    return Concat({Signature(), header, MakeChunk("IEND", {})});
}
TBytes NotPng() { return TBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}; }
TBytes SevenBytes() {
    TBytes png = Signature();
    // One byte short of a full signature, so there are no complete eight bytes to compare.
    png.pop_back();
    return png;
}
// The data chunk comes where the header must be, so the file fails before any size is known.
TBytes DataFirst() { return Concat({Signature(), MakeChunk("IDAT", Zlib({0, 0, 0, 0})), MakeChunk("IEND", {})}); }
TBytes ZeroWidth() { return Concat({Signature(), Ihdr(0, 3), MakeChunk("IEND", {})}); }
// The size fields are read as signed 32-bit numbers, so 0x80000000 shows up as -2147483648 in the
// message.
TBytes NegativeHeight() { return Concat({Signature(), Ihdr(2, 0x80000000u), MakeChunk("IEND", {})}); }
// Both sides are positive, so the size check passes and the limit has to catch it. The product of
// about 3 * 2^62 bytes fits unsigned 64-bit arithmetic but not signed.
TBytes HugeImage() { return Concat({Signature(), Ihdr(0x7FFFFFFF, 0x7FFFFFFF), MakeChunk("IEND", {})}); }
TBytes RgbaHeader() { return Concat({Signature(), Ihdr(1, 1, 8, 6), MakeChunk("IEND", {})}); }
TBytes CompressionOne() { return Concat({Signature(), Ihdr(1, 1, 8, 2, 1), MakeChunk("IEND", {})}); }
TBytes FilterOne() { return Concat({Signature(), Ihdr(1, 1, 8, 2, 0, 1), MakeChunk("IEND", {})}); }

class PngLoadError : public ::testing::TestWithParam<LoadCase> {};

// The name of each case comes from LoadCase::Name, so names must be unique and use only letters,
// digits and underscores, as googletest demands.
TEST_P(PngLoadError, RaisesItsMessage) { EXPECT_EQ(LoadError(GetParam().Make()), GetParam().Error); }

INSTANTIATE_TEST_SUITE_P(
    Files, PngLoadError,
    ::testing::Values(LoadCase{"FlippedDataByte", FlippedDataByte, "CRC Error"},
                      LoadCase{"FlippedWidthByte", FlippedWidthByte, "CRC Error"},
                      LoadCase{"FlippedEndCrc", FlippedEndCrc, "CRC Error"},
                      LoadCase{"CutInsideData", CutInsideData, "Not a valid PNG file"},
                      LoadCase{"CutInsideLength", CutInsideLength, "Not a valid PNG file"},
                      LoadCase{"CutInsideEndCrc", CutInsideEndCrc, "Not a valid PNG file"},
                      LoadCase{"CutInsideHeader", CutInsideHeader, "Not a valid PNG file"},
                      LoadCase{"SecondHeader", SecondHeader, "Not a valid PNG file"},
                      LoadCase{"ShortHeaderChunk", ShortHeaderChunk, "Chunk size too small!"},
                      LoadCase{"NotPng", NotPng, "Not a valid PNG file"},
                      LoadCase{"SevenBytes", SevenBytes, "Not a valid PNG file"},
                      LoadCase{"DataFirst", DataFirst, "Not a valid PNG file"},
                      LoadCase{"ZeroWidth", ZeroWidth, "Invalid image size (0 x 3)"},
                      LoadCase{"NegativeHeight", NegativeHeight, "Invalid image size (2 x -2147483648)"},
                      LoadCase{"HugeImage", HugeImage, "Image too large (2147483647 x 2147483647)"},
                      LoadCase{"RgbaHeader", RgbaHeader, "Unsupported color type"},
                      LoadCase{"CompressionOne", CompressionOne, "Unsupported compression method"},
                      LoadCase{"FilterOne", FilterOne, "Unsupported filter method"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PngLoad, FileWithoutEndChunkIsAcceptedAndBytesAfterTheEndAreIgnored) {
    TBytes png = Sample();
    TBytes expected = [&] {
        TPortableNetworkGraphic image;
        image.LoadFromMemory(png);
        return image.RecallData();
    }();
    // The end chunk is exactly 12 bytes, having no data, so this cut falls on a chunk boundary,
    // unlike the cuts that must fail above.
    TBytes noEnd(png.begin(), png.end() - 12);
    TBytes trailing = Concat({png, TBytes{1, 2, 3}});
    for (const TBytes& file : {noEnd, trailing}) {
        TPortableNetworkGraphic image;
        image.LoadFromMemory(file);
        EXPECT_EQ(image.RecallData(), expected);
    }
}

TEST(PngLoad, StreamIsReadFromItsCurrentPosition) {
    TBytes png = Sample();
    std::string text = "junk" + std::string(png.begin(), png.end());
    std::istringstream stream(text);
    // Skips "junk"; reading from the stream's start would meet those four bytes instead of the
    // signature.
    stream.seekg(4);
    TPortableNetworkGraphic image;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.Width(), 5);
}

// ---- recall errors ------------------------------------------------------------------------------------------

TEST(PngRecall, DamagedOrMissingImageDataFails) {
    // The header allows one pixel (4 bytes with the filter byte): a stream inflating to 64 KiB stops early.
    EXPECT_EQ(RecallError(MakePng(1, 1, TBytes(1 << 16, 0))), "Too much image data");
    // A row of two pixels takes 7 bytes with its filter byte, so five rows need 35 bytes and only
    // 14 are there.
    EXPECT_EQ(RecallError(MakePng(2, 5, TBytes(2 * 7, 0))), "Not enough image data");
    TBytes badZlib = Zlib(TBytes(40, 0));
    // Leaves the two-byte zlib header intact and damages the deflate data behind it.
    badZlib[3] ^= 0xFF;
    EXPECT_EQ(RecallError(Concat({Signature(), Ihdr(2, 2), MakeChunk("IDAT", badZlib), MakeChunk("IEND", {})})),
              "Error during decompression");
    TBytes rows = RandomBytes(10 * 31, 4);
    for (std::size_t r = 0; r < 10; ++r)
        rows[r * 31] = 0; // filter bytes
    TBytes cutZlib = Zlib(rows);
    cutZlib.resize(cutZlib.size() / 2);
    EXPECT_EQ(RecallError(Concat({Signature(), Ihdr(10, 10), MakeChunk("IDAT", cutZlib), MakeChunk("IEND", {})})),
              "Error during decompression");
    // Without a data chunk there is an empty stream to inflate. That is an error once a header
    // gives a size, unlike the untouched image that recalls as empty.
    EXPECT_EQ(RecallError(Concat({Signature(), Ihdr(2, 2), MakeChunk("IEND", {})})), "Error during decompression");
}

namespace {

// A zlib stream of Count zero bytes, built from one compressed block repeated (each ends with a full
// flush, so each compresses alike): a stream of a gigabyte in a few milliseconds.
TBytes ZlibOfZeros(std::uint64_t Count) {
    // One MiB of zeros per block. The count of whole blocks decides how often the compressed form
    // is repeated; the rest is compressed separately.
    constexpr std::size_t Block = 1 << 20;
    auto deflateRaw = [](std::size_t size, int flush) {
        z_stream s{};
        // Negative window bits ask for raw deflate without zlib header and checksum, so pieces can
        // be joined freely; both are added by hand below.
        EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        // The extra 64 bytes leave room for the flush marker behind the data, so a single deflate
        // call can finish its work.
        TBytes in(size, 0), out(deflateBound(&s, uLong(size)) + 64);
        s.next_in = in.data();
        s.avail_in = uInt(size);
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        deflate(&s, flush);
        out.resize(out.size() - s.avail_out);
        deflateEnd(&s);
        return out;
    };
    // A full flush ends on a byte boundary and resets the dictionary, so a copy of the block
    // decodes the same at any position.
    TBytes block = deflateRaw(Block, Z_FULL_FLUSH);
    // The zlib header: deflate with a 32 KiB window. As a 16-bit number it is 30938, a multiple of
    // 31 as the format requires.
    TBytes out = {0x78, 0xDA};
    for (std::uint64_t i = 0; i < Count / Block; ++i)
        out.insert(out.end(), block.begin(), block.end());
    // Z_FINISH marks the last block of the stream. It is needed even when Count is a multiple of
    // Block and no bytes are left over.
    TBytes last = deflateRaw(std::size_t(Count % Block), Z_FINISH);
    out.insert(out.end(), last.begin(), last.end());
    std::uint32_t adler = std::uint32_t(Count % 65521) << 16 | 1; // of zeros: a stays 1, b adds it Count times
    // zlib stores the Adler-32 checksum with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(adler >> shift));
    return out;
}

} // namespace

// The work is bounded by the data there is, not by what the header claims.
TEST(PngRecall, HeaderClaimingMoreRowsThanTheDataFails) {
    // One row is 3001 bytes, while the header of 1000 by 1000 pixels asks for 3001000.
    TBytes oneRow(1 + 3 * 1000, 0);
    TBytes damaged = Zlib(oneRow);
    damaged.back() ^= 0xFF; // never reached: far too little data for a thousand rows
    EXPECT_EQ(RecallError(Concat({Signature(), Ihdr(1000, 1000), MakeChunk("IDAT", damaged), MakeChunk("IEND", {})})),
              "Not enough image data");
    // A file of about 100 KB whose rows stop one short of the 18000 x 1988 pixels it claims: the rows are
    // counted as they come, none is kept.
    const std::uint64_t rowSize = 1 + 3 * 18000;
    // 54001 bytes a row times 1987 rows is 107299987 bytes: 102 repeated blocks and a rest of
    // 345235 bytes. The zeros also serve as filter type 0 of every row.
    TBytes zeros = ZlibOfZeros(rowSize * 1987);
    EXPECT_LT(zeros.size(), std::size_t(110000));
    EXPECT_EQ(RecallError(Concat({Signature(), Ihdr(18000, 1988), MakeChunk("IDAT", zeros), MakeChunk("IEND", {})})),
              "Not enough image data");
    // The same stream read as the rows it holds recalls them all.
    TPortableNetworkGraphic image;
    // 40 rows are 2160040 bytes, two blocks and a rest, so a good stream built from repeated
    // blocks is shown to inflate fully, checksum included.
    TBytes small = ZlibOfZeros(rowSize * 40);
    image.LoadFromMemory(Concat({Signature(), Ihdr(18000, 40), MakeChunk("IDAT", small), MakeChunk("IEND", {})}));
    EXPECT_EQ(image.RecallData(), TBytes(3 * 18000 * 40, 0));
}

// ---- image properties and copies ----------------------------------------------------------------------------

TEST(PngImage, SizeCannotBeSetAndCompressionLevelIsChecked) {
    TPortableNetworkGraphic image;
    EXPECT_EQ(ErrorOf<EPngError>([&] { image.SetWidth(3); }), "Width may not be specified directly yet!");
    EXPECT_EQ(ErrorOf<EPngError>([&] { image.SetHeight(3); }), "Height may not be specified directly yet!");
    EXPECT_EQ(image.CompressionLevel(), 9);
    // The values next to both ends of 1 to 9, and a negative one, which the int parameter lets
    // through to the check unchanged.
    for (int level : {0, 10, -1})
        EXPECT_EQ(ErrorOf<EPngError>([&] { image.SetCompressionLevel(level); }), "Invalid compression level");
    image.SetCompressionLevel(5); // nothing stored yet: nothing to recompress

    TBytes data(30000, 'a');
    image.StoreData(data);
    TBytes before = image.RecallData();
    // Taken at level 5. The test needs level 1 to give another size for the same data, as proof
    // that the chunk was compressed anew.
    std::size_t size5 = image.DataChunkList().GetChunk(0).ChunkDataSize();
    image.SetCompressionLevel(1);
    EXPECT_EQ(image.DataChunkList().Count(), 1u);
    EXPECT_NE(image.DataChunkList().GetChunk(0).ChunkDataSize(), size5);
    EXPECT_EQ(image.RecallData(), before);
}

TEST(PngImage, AssignCopiesChunksThatReferToTheNewHeader) {
    TPortableNetworkGraphic source;
    source.StoreData(RandomBytes(500, 3));
    TPortableNetworkGraphic copy;
    copy.Assign(source);
    EXPECT_EQ(copy.SaveToMemory(), source.SaveToMemory());
    // The cast to a reference throws std::bad_cast if the copied chunk is of another class, which
    // fails the test.
    auto& chunk = dynamic_cast<TChunkPngImageData&>(copy.DataChunkList().GetChunk(0));
    // Addresses are compared, not sizes: a copy still bound to the source's header would follow
    // the source's later changes and dangle once it is gone.
    EXPECT_EQ(&chunk.Header(), &copy.ImageHeader());
    TBytes recalled = source.RecallData();
    // Storing 10 bytes changes the source's header and replaces its chunks. The copy must keep the
    // 12 by 14 pixels that 500 bytes gave.
    source.StoreData(RandomBytes(10, 3));
    EXPECT_EQ(copy.Width(), 12);
    EXPECT_EQ(copy.Height(), 14);
    EXPECT_EQ(copy.RecallData(), recalled);
}

TEST(PngChunks, ListIndexErrorsAndDataCopy) {
    TChunkPngImageHeader header;
    TChunkList list;
    auto owned = std::make_unique<TChunkPngImageData>(&header);
    owned->Data() = {1, 2, 3};
    // Taken before the move. Moving a unique_ptr does not move the chunk, so this pointer stays
    // valid while the list owns it.
    TCustomChunk* chunk = owned.get();
    list.Add(std::move(owned));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.IndexOf(chunk), 0);
    EXPECT_EQ(list.GetChunk(0).ChunkNameText(), "IDAT");
    EXPECT_EQ(ErrorOf<EPngError>([&] { list.GetChunk(1); }), "Index out of bounds (1)");
    EXPECT_EQ(ErrorOf<EPngError>([&] { list.GetChunk(-1); }), "Index out of bounds (-1)");
    EXPECT_EQ(ErrorOf<EPngError>([&] { list.Delete(1); }), "Chunk list is empty");
    TChunkPngImageData stranger(&header);
    EXPECT_EQ(list.IndexOf(&stranger), -1);
    // Remove looks the chunk up first; a chunk that is not in the list gives index -1, which
    // Delete refuses with its own message.
    EXPECT_EQ(ErrorOf<EPngError>([&] { list.Remove(&stranger); }), "Chunk list is empty");
    EXPECT_EQ(ErrorOf<EPngError>([&] { TChunkPngImageData orphan(nullptr); }), "The provided header is not valid!");

    // A copy over a longer chunk holds exactly the source's bytes.
    TChunkPngImageData longer(&header);
    longer.Data() = {9, 9, 9, 9, 9};
    longer.Assign(*chunk);
    EXPECT_EQ(longer.Data(), (TBytes{1, 2, 3}));

    TChunkList headers;
    // A header chunk is not of the kind that refers to a header, so the list has no way to create
    // a copy of it for another image.
    headers.Add(std::make_unique<TChunkPngImageHeader>());
    TChunkList target;
    EXPECT_EQ(ErrorOf<EPngError>([&] { target.Assign(headers, &header); }), "Cannot assign a IHDR chunk to a chunk list");

    // Frees the chunk, so the pointer must not be used after this line.
    list.Remove(chunk);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(PngImage, CanLoadLooksAtTheFirstFourBytes) {
    // The hex escape ends at 'P', which is not a hex digit, so the string has exactly three bytes:
    // a right start, but too short.
    std::istringstream three("\x89PN");
    EXPECT_FALSE(TPortableNetworkGraphic::CanLoad(three));
    TBytes png = Sample();
    std::istringstream full("xx" + std::string(png.begin(), png.end()));
    full.seekg(2);
    EXPECT_TRUE(TPortableNetworkGraphic::CanLoad(full));
    // The look at the first bytes must leave the position unchanged, so that LoadFromStream can
    // follow on the same stream.
    EXPECT_EQ(full.tellg(), 2);
    std::istringstream gif("GIF89a");
    EXPECT_FALSE(TPortableNetworkGraphic::CanLoad(gif));
}

// ---- files and the data record ------------------------------------------------------------------------------

class PngFiles : public TempFolder {};

TEST_F(PngFiles, DataRecordRoundTripsRecallExactly) {
    std::vector<std::size_t> sizes = {0, 1, 2, 3, 8, 9, 3 * 40 * 40, 10 * 1024 * 1024};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // Each size has its own seed, and the same two file names are used again, so every round
        // after the first also replaces an existing PNG.
        TBytes data = RandomBytes(size, 20240611 + size);
        fs::path dataFile = WriteFile("data.bin", data);
        fs::path pngFile = Folder / "data.png";
        WriteDataImage(dataFile, pngFile);
        CheckDataImage(dataFile, pngFile);

        TPortableNetworkGraphic image;
        image.LoadFromFile(pngFile);
        TBytes recalled = image.RecallData();
        ASSERT_GE(recalled.size(), 8 + size);
        EXPECT_EQ(TBytes(recalled.begin(), recalled.begin() + 4), (TBytes{'D', 'A', 'T', 'A'}));
        // The length is little-endian. The top byte is cast before its shift because 24 places
        // would reach the sign bit of int.
        std::uint32_t length = recalled[4] | recalled[5] << 8 | recalled[6] << 16 | std::uint32_t(recalled[7]) << 24;
        ASSERT_EQ(length, size);
        EXPECT_TRUE(TBytes(recalled.begin() + 8, recalled.begin() + 8 + std::ptrdiff_t(size)) == data);
        if (size == 0) {
            // An empty file still gives the 8-byte record "DATA" and length 0: two whole pixels
            // give width 1, and three rows are needed to hold 8 bytes.
            EXPECT_EQ(image.Width(), 1);
            EXPECT_EQ(image.Height(), 3);
        }
        TDecoded decoded = DecodeWithLibpng(ReadFile(pngFile));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_TRUE(decoded.IsRgb);
    }
}

TEST_F(PngFiles, CheckFailuresNameTheDifference) {
    fs::path a = WriteFile("a.bin", RandomBytes(50, 1));
    // One byte longer than a.bin, so the recorded length of 50 already differs. c.bin has the same
    // length and gets as far as the comparison of the bytes.
    fs::path b = WriteFile("b.bin", RandomBytes(51, 2));
    fs::path c = WriteFile("c.bin", RandomBytes(50, 3));
    fs::path png = Folder / "a.png";
    WriteDataImage(a, png);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataImage(b, png); }), "Invalid chunk size");
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataImage(c, png); }), "Data mismatch");

    fs::path foreign = WriteFile("foreign.png", EncodeWithLibpng(4, 4, RandomBytes(48, 4)));
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataImage(a, foreign); }), "Magic DATA not found!");
    fs::path rgba = WriteFile("rgba.png", EncodeWithLibpng(2, 2, RandomBytes(16, 4), {.ColorType = PNG_COLOR_TYPE_RGB_ALPHA}));
    // The packer's own load error comes through CheckDataImage unchanged, before any record is
    // looked at.
    EXPECT_EQ(ErrorOf<EPngError>([&] { CheckDataImage(a, rgba); }), "Unsupported color type");

    fs::path missing = Folder / "missing.bin";
    std::string expected = "File " + missing.string() + " does not exist!";
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { WriteDataImage(missing, png); }), expected);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataImage(missing, png); }), expected);
    // A folder does exist, but it is not a file that can be packed, so it is reported like a
    // missing one.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { WriteDataImage(Folder, png); }), "File " + Folder.string() + " does not exist!");
    EXPECT_NE(ErrorOf<EPngFileError>([&] { CheckDataImage(a, Folder / "missing.png"); }).find("Cannot open file"),
              std::string::npos);

    // Read first so that the refusal can be shown to come before anything is written over the data
    // file.
    TBytes before = ReadFile(a);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { WriteDataImage(a, a); }),
              "The PNG file " + a.string() + " is the data file itself");
    EXPECT_EQ(ReadFile(a), before);
}

TEST_F(PngFiles, RecordLengthsThatCannotMatchAreRefused) {
    TBytes file = {1, 2, 3};
    TBytes record = MakeDataRecord(file);
    EXPECT_NO_THROW(CheckDataRecord(record, file));
    TBytes negative = record;
    // The highest byte of the length: 0xFF000003 read as signed is -16777213, which can match no
    // file size.
    negative[7] = 0xFF;
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataRecord(negative, file); }), "Invalid chunk size");
    // Six bytes hold the magic but only half of the length field.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataRecord(TBytes(record.begin(), record.begin() + 6), file); }),
              "Invalid chunk size");
    // Three bytes cannot hold the four-byte magic, so that is the first check to fail.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataRecord(TBytes(record.begin(), record.begin() + 3), file); }),
              "Magic DATA not found!");
    // The length matches, but the recalled bytes end before the file does.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataRecord(TBytes(record.begin(), record.end() - 1), file); }),
              "Data mismatch");
}

TEST_F(PngFiles, FileTooLargeForTheLengthFieldIsRefusedBeforeReading) {
    fs::path big = Folder / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    std::error_code ec;
    // The size is 2^31 bytes, one more than a signed 32-bit length can record. Passing ec reports
    // a file system that cannot do this without throwing, and the test is then skipped.
    fs::resize_file(big, std::uint64_t(MaxDataFileSize) + 1, ec); // sparse: nothing is written
    if (ec)
        GTEST_SKIP() << "cannot make a sparse file here: " << ec.message();
    fs::path png = Folder / "big.png";
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { WriteDataImage(big, png); }),
              "File " + big.string() + " is too large (more than 2147483647 bytes)");
    EXPECT_FALSE(fs::exists(png));
    WriteDataImage(WriteFile("small.bin", {1, 2}), png);
    // The recorded length of 2 does not match the big file's size, so the check fails on the size.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { CheckDataImage(big, png); }), "Invalid chunk size");
}

TEST_F(PngFiles, SaveReplacesThroughATemporaryFileAndReportsFailures) {
    fs::path png = Folder / "out.png";
    // The old file is longer than the new PNG, so writing over it in place without truncating
    // would leave old bytes at the end.
    WriteFile("out.png", TBytes(5000, 7));
    TPortableNetworkGraphic image;
    image.StoreData(TBytes{1, 2, 3});
    image.SaveToFile(png);
    EXPECT_EQ(ReadFile(png), image.SaveToMemory());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Folder))
        ++entries;
    // Only the target is left, so the temporary file was renamed and no second file remains beside
    // it.
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(TPortableNetworkGraphic::CanLoad(png));

    fs::path nowhere = Folder / "no-such-folder" / "x.png";
    // The folder is missing, so not even the temporary file can be created. The message must still
    // name the target the caller asked for.
    EXPECT_EQ(ErrorOf<EPngFileError>([&] { image.SaveToFile(nowhere); }),
              "Cannot create file \"" + nowhere.string() + "\". No such file or directory");
    EXPECT_EQ(ErrorOf<EPngFileError>([&] { image.LoadFromFile(Folder / "none.png"); }),
              "Cannot open file \"" + (Folder / "none.png").string() + "\". No such file or directory");
}

TEST(PngSamples, EverySampleLoadsOrFailsWithAPackerError) {
    // The fuzzer's seeds: each one either recalls or raises EPngError, nothing else.
    for (const auto& [name, bytes] : SampleFiles()) {
        // Adds the sample's name to failure messages, including the one for an exception of
        // another type that leaves the loop.
        SCOPED_TRACE(name);
        try {
            TPortableNetworkGraphic image;
            image.LoadFromMemory(bytes);
            image.RecallData();
        } catch (const EPngError&) {
        }
    }
}
