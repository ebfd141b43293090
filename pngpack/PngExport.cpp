/*
 * Carries bytes in the pixels of an 8-bit RGB PNG and gets them back. StoreData lays the bytes out
 * in rows, deflates them and splits the result into IDAT chunks, which SaveToMemory writes with
 * lengths and CRCs. LoadFromMemory checks the chunk structure, but the compressed rows are checked
 * only when RecallData inflates them. Chunks point at the header of their image, so copies are
 * made through Assign, which gives them the target's header. WriteDataImage and CheckDataImage add
 * a record with magic and length, because the padding of the last row would otherwise hide where
 * the data ends.
 */
#include "PngExport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace orvel {

namespace {

const char* const SNotValidPng = "Not a valid PNG file";
const char* const SCrcError = "CRC Error";

constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The end chunk has no data, so its CRC covers just the four type letters and is the same in every
// PNG.
constexpr std::array<std::uint8_t, 4> IendCrc = {0xAE, 0x42, 0x60, 0x82};
constexpr std::array<std::uint8_t, 4> DataMagic = {'D', 'A', 'T', 'A'};
constexpr std::size_t ZlibBufferSize = 32768;
// zlib counts its input in 32-bit units, so larger buffers are handed over in pieces.
constexpr std::size_t ZlibInputPiece = std::size_t(1) << 30;

// Entry n is what eight single-bit steps make of the byte n, so UpdateCRC can take a whole byte at
// once. For n = 128 seven shifts lead to 1, and the eighth step then gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> BuildCRCTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = BuildCRCTable();

// The caller must have four bytes at p. The bytes are widened before the shift, since a first byte
// of 0x80 or more would otherwise be shifted into the sign bit of an int. 00 00 03 E8 gives 1000.
std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Grows by resize and copy: element-wise inserts of a few bytes trip false -Wstringop-overflow in g++ 12.
void Append(TBytes& out, const void* data, std::size_t size) {
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (size == 0)
        return;
    // The resize may move the buffer, so data must not point into out.
    std::size_t old = out.size();
    out.resize(old + size);
    std::memcpy(out.data() + old, data, size);
}

void WriteBigEndian32(TBytes& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    Append(out, bytes, 4);
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// The error number is a parameter because a close or unlink before the call may already have
// changed errno.
[[noreturn]] void RaiseFileError(const char* what, const std::filesystem::path& name, int error) {
    throw EPngFileError(std::string("Cannot ") + what + " file \"" + name.string() + "\". " + SystemReason(error));
}

// Ends a zlib stream on every way out; End() reports the result of the regular end.
struct ZStreamGuard {
    z_stream& s;
    bool deflating;
    bool open = true;
    // open is cleared first, so that the destructor does not end the stream a second time.
    int End() {
        open = false;
        return deflating ? deflateEnd(&s) : inflateEnd(&s);
    }
    // Covers the exits by exception, including one thrown by the sink that InflatePieces calls.
    ~ZStreamGuard() {
        if (open)
            deflating ? deflateEnd(&s) : inflateEnd(&s);
    }
};

// Hands the next piece of input to zlib once it has used up the previous one.
void FeedInput(z_stream& s, std::span<const std::uint8_t> input, std::size_t& offset) {
    // New input is set only when the old is used up, because replacing next_in earlier would drop
    // unread bytes. offset counts the bytes handed over, not those zlib has consumed.
    if (s.avail_in == 0 && offset < input.size()) {
        std::size_t take = std::min(input.size() - offset, ZlibInputPiece);
        s.next_in = const_cast<Bytef*>(input.data() + offset);
        s.avail_in = uInt(take);
        offset += take;
    }
}

std::string Dimensions(std::int32_t w, std::int32_t h) {
    return " (" + std::to_string(w) + " x " + std::to_string(h) + ")";
}

} // namespace

// ---- CRC ----------------------------------------------------------------------------------------------------

std::uint32_t UpdateCRC(std::uint32_t Crc, std::span<const std::uint8_t> Data) {
    // The complement here and at the end cancel out between calls, so a CRC can be continued: the
    // CRC of one part passed in with the next part gives the CRC of both joined. A start value of
    // 0 becomes all ones.
    std::uint32_t c = ~Crc;
    for (std::uint8_t b : Data)
        c = CrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t CalculateCRC(std::span<const std::uint8_t> Data) { return UpdateCRC(0, Data); }

bool CheckCRC(std::span<const std::uint8_t> Data, std::uint32_t Expected) { return CalculateCRC(Data) == Expected; }

// ---- zlib ---------------------------------------------------------------------------------------------------

void DeflateToStream(std::span<const std::uint8_t> Input, TBytes& Output, int Level) {
    // The zeroed fields make zlib use its own memory functions.
    z_stream s{};
    if (deflateInit(&s, Level) != Z_OK)
        throw EPngError("Error during compression");
    // Created only after a successful init, so a stream that was never set up is not ended.
    ZStreamGuard guard{s, true};
    std::uint8_t buffer[ZlibBufferSize];
    std::size_t offset = 0;
    for (;;) {
        FeedInput(s, Input, offset);
        // Z_FINISH given before the last piece would close the stream too early. Once true, this
        // stays true, as zlib wants Z_FINISH repeated until Z_STREAM_END. For empty input it holds
        // from the first round, and a valid stream of no bytes results.
        bool allHandedOver = offset == Input.size();
        s.next_out = buffer;
        s.avail_out = ZlibBufferSize;
        uInt inBefore = s.avail_in;
        int r = deflate(&s, allHandedOver ? Z_FINISH : Z_NO_FLUSH);
        std::size_t produced = ZlibBufferSize - s.avail_out;
        // Z_BUF_ERROR alone is not fatal, but a round that neither wrote output nor used input
        // would repeat forever.
        if (r == Z_STREAM_ERROR || (r == Z_BUF_ERROR && produced == 0 && s.avail_in == inBefore))
            throw EPngError("Error during compression");
        Output.insert(Output.end(), buffer, buffer + produced);
        if (r == Z_STREAM_END)
            break;
    }
    if (guard.End() < 0)
        throw EPngError("Error on stream validation");
}

namespace {

// Inflates Input and hands each piece of output to Sink as it comes, so that
// nothing of the size a header claims is held before the data has shown it.
template <class Sink> void InflatePieces(std::span<const std::uint8_t> Input, Sink&& sink) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK)
        throw EPngError("Error during decompression");
    ZStreamGuard guard{s, false};
    std::uint8_t buffer[ZlibBufferSize];
    std::size_t offset = 0;
    for (;;) {
        FeedInput(s, Input, offset);
        s.next_out = buffer;
        s.avail_out = ZlibBufferSize;
        int r = inflate(&s, Z_NO_FLUSH);
        std::size_t produced = ZlibBufferSize - s.avail_out;
        // Z_BUF_ERROR means no progress was possible: the input ended before the end of the zlib stream.
        if (r != Z_OK && r != Z_STREAM_END)
            throw EPngError("Error during decompression");
        // The next round overwrites buffer, so the sink has to copy what it wants to keep. It must
        // also accept a size of 0, which the last round can bring.
        sink(buffer, produced);
        if (r == Z_STREAM_END)
            break; // bytes after the zlib stream are ignored
    }
    if (guard.End() < 0)
        throw EPngError("Error on stream validation");
}

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits): filtered data larger than
// that bound cannot come out of the compressed data there is, and is refused before any inflating.
void CheckDataCanHold(std::uint64_t FilteredSize, std::size_t CompressedSize) {
    // The fixed allowance on top keeps very small streams from being refused for rounding. 100
    // compressed bytes may claim up to 103200 + 65536 = 168736 filtered bytes.
    if (FilteredSize > std::uint64_t(CompressedSize) * 1032 + 65536)
        throw EPngError("Not enough image data");
}

} // namespace

void InflateToStream(std::span<const std::uint8_t> Input, TBytes& Output, std::uint64_t MaxOutput) {
    std::uint64_t total = 0;
    InflatePieces(Input, [&](const std::uint8_t* data, std::size_t size) {
        // The total is tested before the piece is appended, so what this call adds never exceeds
        // MaxOutput. A stream that yields less is no error here; RecallData is where missing rows
        // are noticed.
        total += size;
        if (total > MaxOutput)
            throw EPngError("Too much image data");
        Append(Output, data, size);
    });
}

// ---- chunks -------------------------------------------------------------------------------------------------

void TCustomChunk::AssignTo(TCustomChunk& Dest) const {
    throw EPngError("Cannot assign a " + ChunkNameText() + " chunk to a " + Dest.ChunkNameText() + " chunk");
}

std::string TCustomDefinedChunk::ChunkNameText() const {
    TChunkName name = ClassChunkName();
    return std::string(name.data(), name.size());
}

void TChunkPngImageHeader::ResetToDefault() {
    FWidth = 0;
    FHeight = 0;
}

void TChunkPngImageHeader::ReadFromStream(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) {
    // 13 bytes are two sizes of 4 and five single settings. A longer chunk is accepted and its
    // further bytes are not looked at.
    if (ChunkSize > Stream.size() || ChunkSize < 13)
        throw EPngError("Chunk size too small!");
    const std::uint8_t* p = Stream.data();
    // The sizes are stored before the settings are checked, so a refused header still leaves them
    // in the object. Values from 0x80000000 up turn negative here and are refused later by
    // ImageDataSize.
    FWidth = std::int32_t(ReadBigEndian32(p));
    FHeight = std::int32_t(ReadBigEndian32(p + 4));
    // Eight bits and colour type 2 mean three bytes per pixel, which the row arithmetic in
    // ImageDataSize and RecallData depends on.
    if (p[8] != 8)
        throw EPngError("Unsupported Bitdepth");
    if (p[9] != 2)
        throw EPngError("Unsupported color type");
    if (p[10] != 0)
        throw EPngError("Unsupported compression method");
    if (p[11] != 0)
        throw EPngError("Unsupported filter method");
    if (p[12] != 0)
        throw EPngError("Unsupported interlace method");
}

void TChunkPngImageHeader::WriteToStream(TBytes& Stream) const {
    WriteBigEndian32(Stream, std::uint32_t(FWidth));
    WriteBigEndian32(Stream, std::uint32_t(FHeight));
    const std::uint8_t fixed[5] = {8, 2, 0, 0, 0}; // bit depth, colour type, compression, filter, interlace
    Append(Stream, fixed, 5);
}

void TChunkPngImageHeader::AssignTo(TCustomChunk& Dest) const {
    if (auto* header = dynamic_cast<TChunkPngImageHeader*>(&Dest)) {
        header->FWidth = FWidth;
        header->FHeight = FHeight;
    } else {
        TCustomDefinedChunk::AssignTo(Dest);
    }
}

TCustomDefinedChunkWithHeader::TCustomDefinedChunkWithHeader(TChunkPngImageHeader* Header) : FHeader(Header) {
    // The header is not owned: it belongs to the image or to the caller and must outlive the
    // chunk. The check is made here because the other methods use the pointer untested.
    if (!Header)
        throw EPngError("The provided header is not valid!");
}

void TCustomDefinedChunkWithHeader::AssignTo(TCustomChunk& Dest) const {
    if (auto* chunk = dynamic_cast<TCustomDefinedChunkWithHeader*>(&Dest)) {
        // This writes into the header the target points at. If the target belongs to an image, the
        // image and its other chunks see the new size as well.
        chunk->Header().Assign(Header());
        chunk->HeaderChanged();
    } else {
        TCustomDefinedChunk::AssignTo(Dest);
    }
}

// Lets TChunkList::Assign make a chunk of the right type without knowing which one it copies.
std::unique_ptr<TCustomDefinedChunkWithHeader> TChunkPngImageData::CreateChunk(TChunkPngImageHeader* Header) const {
    return std::make_unique<TChunkPngImageData>(Header);
}

void TChunkPngImageData::ReadFromStream(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) {
    if (ChunkSize > Stream.size())
        throw EPngError(SNotValidPng);
    // Appends to what the chunk already holds, so reading twice into one chunk joins both parts.
    FData.insert(FData.end(), Stream.begin(), Stream.begin() + ChunkSize);
}

void TChunkPngImageData::WriteToStream(TBytes& Stream) const { Append(Stream, FData.data(), FData.size()); }

void TChunkPngImageData::AssignTo(TCustomChunk& Dest) const {
    if (auto* chunk = dynamic_cast<TChunkPngImageData*>(&Dest)) {
        TCustomDefinedChunkWithHeader::AssignTo(Dest);
        // The copy gets exactly these bytes; stale bytes of a longer target would corrupt the image data.
        if (chunk != this)
            chunk->FData = FData;
    } else {
        // A target that has a header but holds no image data receives the header alone.
        TCustomDefinedChunkWithHeader::AssignTo(Dest);
    }
}

// ---- chunk list ---------------------------------------------------------------------------------------------

void TChunkList::Add(std::unique_ptr<TCustomChunk> Chunk) {
    // A null pointer is dropped silently and the count does not change.
    if (Chunk)
        FChunks.push_back(std::move(Chunk));
}

void TChunkList::Clear() { FChunks.clear(); }

void TChunkList::Delete(std::int64_t Index) {
    if (Index < 0 || std::uint64_t(Index) >= FChunks.size())
        throw EPngError("Chunk list is empty");
    // Destroys the chunk, so references obtained from GetChunk for it end here, and the indexes of
    // the chunks after it drop by one.
    FChunks.erase(FChunks.begin() + Index);
}

// Compares addresses, not content, so an equal copy is not found. The -1 for a missing chunk is an
// index that GetChunk and Delete refuse.
std::int64_t TChunkList::IndexOf(const TCustomChunk* Chunk) const {
    for (std::size_t i = 0; i < FChunks.size(); ++i)
        if (FChunks[i].get() == Chunk)
            return std::int64_t(i);
    return -1;
}

TCustomChunk& TChunkList::GetChunk(std::int64_t Index) const {
    if (Index < 0 || std::uint64_t(Index) >= FChunks.size())
        throw EPngError("Index out of bounds (" + std::to_string(Index) + ")");
    return *FChunks[std::size_t(Index)];
}

void TChunkList::Assign(const TChunkList& Source, TChunkPngImageHeader* Header) {
    if (&Source == this)
        return;
    // The test for self-assignment has to come first, as this would empty the source. An exception
    // further down leaves the list with the chunks copied so far.
    Clear();
    for (const auto& chunk : Source.FChunks) {
        auto* withHeader = dynamic_cast<const TCustomDefinedChunkWithHeader*>(chunk.get());
        if (!withHeader)
            throw EPngError("Cannot assign a " + chunk->ChunkNameText() + " chunk to a chunk list");
        // Without a Header the copies point at the header of the source chunks, which then has to
        // outlive this list. The image passes its own header to avoid that tie.
        auto copy = withHeader->CreateChunk(Header ? Header : &withHeader->Header());
        copy->Assign(*withHeader);
        FChunks.push_back(std::move(copy));
    }
}

// ---- image --------------------------------------------------------------------------------------------------

void TPortableNetworkGraphic::Assign(const TPortableNetworkGraphic& Source) {
    if (&Source == this)
        return;
    // The compression level is not taken over. The copied chunks keep their compressed bytes, and
    // this image's own level applies the next time it compresses.
    FImageHeader.Assign(Source.FImageHeader);
    FDataChunkList.Assign(Source.FDataChunkList, &FImageHeader);
    FAdditionalChunkList.Assign(Source.FAdditionalChunkList, &FImageHeader);
}

// Width and height result from the stored data; changed alone they would no longer match the
// compressed rows, so StoreData sets them in the header itself.
void TPortableNetworkGraphic::SetWidth(std::int32_t) { throw EPngError("Width may not be specified directly yet!"); }

void TPortableNetworkGraphic::SetHeight(std::int32_t) { throw EPngError("Height may not be specified directly yet!"); }

void TPortableNetworkGraphic::SetCompressionLevel(int Value) {
    if (Value < 1 || Value > 9)
        throw EPngError("Invalid compression level");
    if (Value != FCompressionLevel) {
        // Stored before Recompress, which reads the level from this field when it deflates the
        // rows again.
        FCompressionLevel = std::uint8_t(Value);
        Recompress();
    }
}

void TPortableNetworkGraphic::ClearChunks() {
    FAdditionalChunkList.Clear();
    FDataChunkList.Clear();
    // A size of 0 x 0 without data chunks is the state that RecallData takes for an empty image.
    FImageHeader.ResetToDefault();
}

void TPortableNetworkGraphic::Recompress() {
    if (FDataChunkList.Count() == 0)
        return; // nothing stored yet
    // The rows are unpacked into a buffer of their own first, because compressing them clears the
    // chunk list they came from.
    TBytes raw = DecompressImageData();
    CompressImageData(raw);
}

std::uint64_t TPortableNetworkGraphic::ImageDataSize() const {
    // A row takes one filter byte and three bytes per pixel: 18 x 19 needs 19 * (1 + 54) = 1045
    // bytes. The signs are tested first, since a negative size would become a huge unsigned one.
    std::int32_t w = FImageHeader.Width(), h = FImageHeader.Height();
    if (w <= 0 || h <= 0)
        throw EPngError("Invalid image size" + Dimensions(w, h));
    // Both below 2^31, so the product stays below 2^64.
    std::uint64_t size = std::uint64_t(h) * (1 + 3 * std::uint64_t(w));
    if (size > MaxImageDataSize)
        throw EPngError("Image too large" + Dimensions(w, h));
    return size;
}

TBytes TPortableNetworkGraphic::JoinImageData() const {
    // The zlib stream runs on across the chunk borders, so the pieces have to be joined in list
    // order before anything can be inflated. The first pass only adds up the sizes, to allocate
    // once.
    TBytes joined;
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < FDataChunkList.Count(); ++i)
        total += FDataChunkList.GetChunk(i).ChunkDataSize();
    joined.reserve(total);
    for (std::uint32_t i = 0; i < FDataChunkList.Count(); ++i)
        FDataChunkList.GetChunk(i).WriteToStream(joined);
    return joined;
}

TBytes TPortableNetworkGraphic::DecompressImageData() const {
    // The size from the header serves twice, as the claim the compressed data must be able to meet
    // and as the limit for inflating.
    std::uint64_t allowed = ImageDataSize();
    TBytes joined = JoinImageData();
    CheckDataCanHold(allowed, joined.size());
    TBytes raw;
    InflateToStream(joined, raw, allowed);
    return raw;
}

void TPortableNetworkGraphic::CompressImageData(std::span<const std::uint8_t> FilteredData) {
    TBytes compressed;
    DeflateToStream(FilteredData, compressed, FCompressionLevel);
    SplitImageData(compressed);
}

void TPortableNetworkGraphic::SplitImageData(std::span<const std::uint8_t> Compressed, std::size_t MaxPiece) {
    // A piece size of 0 would keep the loop from advancing, so it becomes 1; the upper end is the
    // limit that SaveToMemory enforces for a chunk.
    MaxPiece = std::clamp<std::size_t>(MaxPiece, 1, MaxChunkDataSize);
    // This frees the old chunks, so Compressed must not be a view into one of them.
    FDataChunkList.Clear();
    std::size_t offset = 0;
    // Tested at the end so that empty input still makes one, empty, chunk. Ten bytes with a
    // MaxPiece of 4 give chunks of 4, 4 and 2.
    do {
        std::size_t piece = std::min(Compressed.size() - offset, MaxPiece);
        AddDataChunk(Compressed.subspan(offset, piece), std::uint32_t(piece));
        offset += piece;
    } while (offset < Compressed.size());
}

void TPortableNetworkGraphic::AddDataChunk(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) {
    auto chunk = std::make_unique<TChunkPngImageData>(&FImageHeader);
    chunk->ReadFromStream(Stream, ChunkSize);
    FDataChunkList.Add(std::move(chunk));
}

void TPortableNetworkGraphic::StoreData(std::span<const std::uint8_t> Source) {
    std::uint64_t n = Source.size();
    if (n > MaxDataSize)
        throw EPngError("Data too large for an image");
    // About square: Width is the integer square root of n div 3. Fewer than 3 bytes still make one pixel
    // (the original formula divides by zero there), and no data gives one row of padding.
    std::uint64_t q = n / 3;
    // The root in floating point can be off by one for large values, and the two loops put it
    // right. 1008 bytes give q = 336 and w = 18, as 18 * 18 = 324 fits and 19 * 19 = 361 does not.
    auto w = std::uint64_t(std::sqrt(double(q)));
    while (w * w > q)
        --w;
    while ((w + 1) * (w + 1) <= q)
        ++w;
    w = std::max<std::uint64_t>(w, 1);
    std::uint64_t bytesPerRow = 3 * w;
    // Rounded up, so that a partly filled last row counts: 1008 bytes in rows of 54 need 19 rows,
    // which hold 1026.
    std::uint64_t h = std::max<std::uint64_t>((n + bytesPerRow - 1) / bytesPerRow, 1);

    // The zeros matter: they are the filter byte of each row and the padding behind the data.
    TBytes filtered(std::size_t(h * (1 + bytesPerRow)), 0);
    std::size_t in = 0, out = 0;
    for (std::uint64_t row = 0; row < h; ++row) {
        out++; // filter type 0
        // Only the last row can get less than a full one. With 1008 bytes, 18 rows take 972, the
        // last takes 36 and its other 18 bytes stay zero.
        std::size_t take = std::size_t(std::min<std::uint64_t>(bytesPerRow, n - in));
        if (take)
            std::memcpy(filtered.data() + out, Source.data() + in, take);
        in += take;
        out += std::size_t(bytesPerRow);
    }
    FImageHeader.SetWidth(std::int32_t(w));
    FImageHeader.SetHeight(std::int32_t(h));
    CompressImageData(filtered);
}

void TPortableNetworkGraphic::StoreData(std::istream& Source) {
    // A stream left in a failed state by earlier reading would refuse to seek, so the state is
    // cleared first.
    Source.clear();
    Source.seekg(0);
    TBytes data;
    char buffer[65536];
    // The last, short read sets the end and fail flags but still delivers its bytes through
    // gcount. That is why only bad() counts as an error after the loop.
    while (Source) {
        Source.read(buffer, sizeof buffer);
        std::size_t got = std::size_t(Source.gcount());
        if (data.size() + got > MaxDataSize)
            throw EPngError("Data too large for an image");
        data.insert(data.end(), buffer, buffer + got);
    }
    if (Source.bad())
        throw EPngFileError("Stream read error");
    StoreData(data);
}

void TPortableNetworkGraphic::RecallData(TBytes& Destination) const {
    // Cleared at the start, and the first walk stores nothing, so a faulty image leaves the
    // destination empty.
    Destination.clear();
    if (FDataChunkList.Count() == 0 && FImageHeader.Width() == 0 && FImageHeader.Height() == 0)
        return; // an empty image holds no rows
    TBytes joined = JoinImageData();
    const std::uint64_t size = ImageDataSize();
    CheckDataCanHold(size, joined.size());
    const std::uint64_t bytesPerRow = std::uint64_t(FImageHeader.BytesPerRow());
    const std::uint64_t rows = std::uint64_t(FImageHeader.Height());
    // The rows are checked as they are inflated, first without keeping them: a file whose header claims
    // more than its data holds fails at its first missing row in small memory, and the destination is
    // allocated once the data has shown it is all there.
    auto walkRows = [&](TBytes* keep) {
        // Pieces end anywhere within a row, so the position is kept between calls of the sink.
        // With rows of 55 bytes, a piece of 32768 ends after 595 rows and 43 bytes, and the next
        // piece goes on there.
        std::uint64_t row = 0, inRow = 0; // inRow counts the filter byte too
        InflatePieces(joined, [&](const std::uint8_t* data, std::size_t count) {
            while (count > 0) {
                // Reached only while bytes are left, so an empty last piece after a complete image
                // raises nothing.
                if (row == rows)
                    throw EPngError("Too much image data");
                if (inRow == 0) {
                    // StoreData writes filter type 0 only. The other types store differences, and
                    // their bytes would need to be computed back before they are data.
                    if (*data != 0)
                        throw EPngError("Unsupported filter method");
                    ++data;
                    --count;
                    inRow = 1;
                    continue;
                }
                std::size_t take = std::size_t(std::min<std::uint64_t>(count, bytesPerRow + 1 - inRow));
                if (keep)
                    Append(*keep, data, take);
                data += take;
                count -= take;
                inRow += take;
                if (inRow == bytesPerRow + 1) {
                    ++row;
                    inRow = 0;
                }
            }
        });
        if (row < rows)
            throw EPngError("Not enough image data");
    };
    walkRows(nullptr);
    // One filter byte per row is left out: 1045 - 19 = 1026 in the example of 18 x 19. The padding
    // is included, so the caller has to know the true length.
    Destination.reserve(std::size_t(size - rows));
    walkRows(&Destination);
}

TBytes TPortableNetworkGraphic::RecallData() const {
    TBytes data;
    RecallData(data);
    return data;
}

void TPortableNetworkGraphic::RecallData(std::ostream& Destination) const {
    // Everything is recalled before the stream is touched, so a faulty image does not change it.
    TBytes data = RecallData();
    Destination.seekp(0);
    Destination.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!Destination)
        throw EPngFileError("Stream write error");
}

void TPortableNetworkGraphic::LoadFromMemory(std::span<const std::uint8_t> Data) {
    // The old content is gone from here on; a load that fails later leaves the image with whatever
    // was read up to then.
    ClearChunks();
    if (Data.size() < 8 || !std::equal(PngSignature.begin(), PngSignature.end(), Data.begin()))
        throw EPngError(SNotValidPng);
    std::size_t pos = 8;
    auto left = [&] { return Data.size() - pos; };

    // The header chunk comes first: length, type, data, CRC.
    if (left() < 8)
        throw EPngError(SNotValidPng);
    std::uint32_t length = ReadBigEndian32(Data.data() + pos);
    pos += 4;
    // The length counts the data alone, so 8 bytes are added for type and CRC. The sum is made in
    // 64 bits, where a length near 2^32 cannot wrap round to a small one.
    if (std::uint64_t(length) + 8 > left() || !std::equal(Data.begin() + pos, Data.begin() + pos + 4, "IHDR"))
        throw EPngError(SNotValidPng);
    // The CRC covers type and data but not the length, so both are kept together in one span.
    auto typeAndData = Data.subspan(pos, 4 + std::size_t(length));
    FImageHeader.ReadFromStream(typeAndData.subspan(4), length);
    pos += typeAndData.size();
    if (!CheckCRC(typeAndData, ReadBigEndian32(Data.data() + pos)))
        throw EPngError(SCrcError);
    pos += 4;
    // Width and height come from outside: refuse what no image of ours can be before any size is used.
    ImageDataSize();

    while (pos < Data.size()) {
        if (left() < 8)
            throw EPngError(SNotValidPng);
        length = ReadBigEndian32(Data.data() + pos);
        pos += 4;
        const std::uint8_t* type = Data.data() + pos;
        pos += 4;
        if (std::equal(type, type + 4, "IEND")) {
            if (left() < 4)
                throw EPngError(SNotValidPng);
            if (!std::equal(IendCrc.begin(), IendCrc.end(), Data.begin() + pos))
                throw EPngError(SCrcError);
            break; // whatever follows the end chunk is ignored
        }
        // The type has already been passed here, so only the 4 bytes of the CRC are added. This
        // check is what allows the span and the CRC to be read below.
        if (std::uint64_t(length) + 4 > left())
            throw EPngError(SNotValidPng);
        typeAndData = Data.subspan(pos - 4, 4 + std::size_t(length));
        // A second header would contradict the size that has already been checked.
        if (std::equal(type, type + 4, "IHDR"))
            throw EPngError(SNotValidPng);
        // Chunks of other types are skipped once their CRC fits. They are not kept, so saving a
        // loaded image does not write them again.
        if (std::equal(type, type + 4, "IDAT"))
            AddDataChunk(typeAndData.subspan(4), length);
        pos += length;
        if (!CheckCRC(typeAndData, ReadBigEndian32(Data.data() + pos)))
            throw EPngError(SCrcError);
        pos += 4;
    }
}

void TPortableNetworkGraphic::LoadFromStream(std::istream& Stream) {
    TBytes data;
    char buffer[65536];
    // Reads from the current position to the end of the stream, without the rewind that StoreData
    // does.
    while (Stream) {
        Stream.read(buffer, sizeof buffer);
        data.insert(data.end(), buffer, buffer + Stream.gcount());
    }
    if (Stream.bad())
        throw EPngFileError("Stream read error");
    LoadFromMemory(data);
}

TBytes TPortableNetworkGraphic::SaveToMemory() const {
    // An image without rows would be a file that no decoder (this one included) accepts.
    ImageDataSize();
    TBytes out(PngSignature.begin(), PngSignature.end());
    TBytes scratch;
    auto writeChunk = [&](const TCustomChunk& chunk) {
        // Written as the length field, so ChunkDataSize has to agree with the number of bytes
        // WriteToStream appends.
        std::size_t size = chunk.ChunkDataSize();
        if (size > MaxChunkDataSize)
            throw EPngError("Chunk too large");
        // Type and data are collected in one buffer because the CRC runs over both; the buffer is
        // reused from chunk to chunk.
        scratch.clear();
        TChunkName name = chunk.ChunkName();
        Append(scratch, name.data(), name.size());
        chunk.WriteToStream(scratch);
        WriteBigEndian32(out, std::uint32_t(size));
        Append(out, scratch.data(), scratch.size());
        WriteBigEndian32(out, CalculateCRC(scratch));
    };
    // The order is part of the format: the header first, and the data chunks directly behind one
    // another with nothing in between.
    writeChunk(FImageHeader);
    for (std::uint32_t i = 0; i < FAdditionalChunkList.Count(); ++i)
        writeChunk(FAdditionalChunkList.GetChunk(i));
    for (std::uint32_t i = 0; i < FDataChunkList.Count(); ++i)
        writeChunk(FDataChunkList.GetChunk(i));
    WriteBigEndian32(out, 0);
    Append(out, "IEND", 4);
    Append(out, IendCrc.data(), IendCrc.size());
    return out;
}

void TPortableNetworkGraphic::SaveToStream(std::ostream& Stream) const {
    TBytes bytes = SaveToMemory();
    Stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!Stream)
        throw EPngFileError("Stream write error");
}

void TPortableNetworkGraphic::LoadFromFile(const std::filesystem::path& FileName) {
    LoadFromMemory(LoadBytesFromFile(FileName));
}

void TPortableNetworkGraphic::SaveToFile(const std::filesystem::path& FileName) const {
    // The image is built completely in memory before a file is created, so an image that cannot be
    // saved leaves the disk untouched.
    SaveBytesToFile(FileName, SaveToMemory());
}

bool TPortableNetworkGraphic::CanLoad(std::istream& Stream) {
    auto position = Stream.tellg();
    char magic[4] = {};
    Stream.read(magic, 4);
    // Four bytes are enough for a first guess; a true result does not mean that the rest of the
    // file will load.
    bool ok = Stream.gcount() == 4 && std::equal(magic, magic + 4, PngSignature.begin(),
                                                 [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
    // A short read sets flags that would make the seek fail, so they are cleared before the
    // position is restored for the caller.
    Stream.clear();
    Stream.seekg(position);
    return ok;
}

bool TPortableNetworkGraphic::CanLoad(const std::filesystem::path& FileName) {
    int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseFileError("open", FileName, errno);
    std::uint8_t magic[4];
    ssize_t got = 0;
    // read may return fewer bytes than asked for or be interrupted by a signal. A file shorter
    // than four bytes, or a read error, ends the loop and gives false.
    while (got < 4) {
        ssize_t r = ::read(fd, magic + got, std::size_t(4 - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    ::close(fd);
    return got == 4 && std::equal(magic, magic + 4, PngSignature.begin());
}

// ---- files --------------------------------------------------------------------------------------------------

void SaveBytesToFile(const std::filesystem::path& FileName, std::span<const std::uint8_t> Bytes) {
    // The bytes go to a temporary file that replaces the target by a rename once it is complete,
    // so a failed write leaves an existing target as it was. Process number and counter keep
    // parallel saves apart: out.png in process 4711 first becomes out.png.4711-0.tmp. It lies in
    // the target's folder because rename does not work across file systems.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = FileName;
    std::string suffix = ".";
    suffix += std::to_string(::getpid());
    suffix += '-';
    suffix += std::to_string(counter++);
    suffix += ".tmp";
    temp += suffix;
    // O_EXCL makes the call fail instead of writing into a file that already has this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        RaiseFileError("create", FileName, errno);
    // Takes the error number by value, before close and unlink can change errno. It does not
    // return, and the write loop relies on that: adding a result of -1 to done would be wrong.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseFileError("write", FileName, error);
    };
    std::size_t done = 0;
    while (done < Bytes.size()) {
        ssize_t r = ::write(fd, Bytes.data() + done, std::min<std::size_t>(Bytes.size() - done, 1 << 30));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += std::size_t(r);
    }
    // The data has to be on the disk before the rename, or a crash could leave the final name on a
    // file with missing content.
    if (::fsync(fd) != 0)
        fail(errno);
    // close can still report a write error. The descriptor must not be closed again after that, so
    // this branch does its own cleanup and does not use fail.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        RaiseFileError("write", FileName, error);
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        RaiseFileError("create", FileName, error);
    }
}

TBytes LoadBytesFromFile(const std::filesystem::path& FileName) {
    int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseFileError("open", FileName, errno);
    struct stat st {};
    // A directory can be opened for reading and would fail only at the first read; here it is
    // reported as a file that cannot be opened.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseFileError("open", FileName, EISDIR);
    }
    TBytes data;
    // The size is just a hint for the allocation. The loop reads until the end, so a file that has
    // grown, or one that reports 0, is still read whole.
    if (st.st_size > 0)
        data.reserve(std::size_t(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            RaiseFileError("read", FileName, error);
        }
        if (r == 0)
            break;
        data.insert(data.end(), buffer, buffer + r);
    }
    ::close(fd);
    return data;
}

// ---- data record --------------------------------------------------------------------------------------------

TBytes MakeDataRecord(std::span<const std::uint8_t> FileBytes) {
    if (FileBytes.size() > std::uint64_t(MaxDataFileSize))
        throw std::runtime_error("Data too large for the data record");
    // The record is the magic, the length with its lowest byte first, and the file's bytes. 1000
    // is stored as E8 03 00 00, the reverse of the byte order in PNG chunks.
    TBytes record(DataMagic.begin(), DataMagic.end());
    auto length = std::uint32_t(FileBytes.size());
    for (int i = 0; i < 4; ++i)
        record.push_back(std::uint8_t(length >> (8 * i)));
    record.insert(record.end(), FileBytes.begin(), FileBytes.end());
    return record;
}

namespace {

// The magic and the length field; the length is read as a signed value.
void CheckDataRecordHead(std::span<const std::uint8_t> Recalled, std::uint64_t FileSize) {
    if (Recalled.size() < 4 || !std::equal(DataMagic.begin(), DataMagic.end(), Recalled.begin()))
        throw std::runtime_error("Magic DATA not found!");
    if (Recalled.size() < 8)
        throw std::runtime_error("Invalid chunk size");
    std::uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= std::uint32_t(Recalled[4 + i]) << (8 * i);
    auto length = std::int32_t(raw);
    // Four bytes of FF read as -1 and are refused by the first test. Only the stored length is
    // compared with the file, as the recalled data is usually longer because of the padding.
    if (length < 0 || std::uint64_t(length) != FileSize)
        throw std::runtime_error("Invalid chunk size");
}

bool IsExistingFile(const std::filesystem::path& FileName) {
    // With the error code an unreachable path counts as missing and raises no exception of its
    // own.
    std::error_code ec;
    return !FileName.empty() && std::filesystem::is_regular_file(FileName, ec);
}

[[noreturn]] void RaiseMissingFile(const std::filesystem::path& FileName) {
    throw std::runtime_error("File " + FileName.string() + " does not exist!");
}

} // namespace

void CheckDataRecord(std::span<const std::uint8_t> Recalled, std::span<const std::uint8_t> FileBytes) {
    // Has to come first: it makes sure there are at least 8 bytes, so the subtraction below cannot
    // wrap. Bytes behind the file's length are padding and are not compared.
    CheckDataRecordHead(Recalled, FileBytes.size());
    // The length matched the file; a recalled image too short to hold it differs from the file.
    if (Recalled.size() - 8 < FileBytes.size() ||
        !std::equal(FileBytes.begin(), FileBytes.end(), Recalled.begin() + 8))
        throw std::runtime_error("Data mismatch");
}

void WriteDataImage(const std::filesystem::path& FileName, const std::filesystem::path& PngName) {
    if (!IsExistingFile(FileName))
        RaiseMissingFile(FileName);
    // Takes the errors of both queries. If the size cannot be measured, the check after reading
    // decides, and a PNG that does not exist yet counts as a different file.
    std::error_code ec;
    auto size = std::filesystem::file_size(FileName, ec);
    if (!ec && size > std::uint64_t(MaxDataFileSize))
        throw std::runtime_error("File " + FileName.string() + " is too large (more than " +
                                 std::to_string(MaxDataFileSize) + " bytes)");
    // Writing the image over its own data file would leave the data only inside the image.
    if (std::filesystem::equivalent(FileName, PngName, ec))
        throw std::runtime_error("The PNG file " + PngName.string() + " is the data file itself");
    TBytes fileBytes = LoadBytesFromFile(FileName);
    if (fileBytes.size() > std::uint64_t(MaxDataFileSize)) // grew since it was measured
        throw std::runtime_error("File " + FileName.string() + " is too large (more than " +
                                 std::to_string(MaxDataFileSize) + " bytes)");
    TBytes record = MakeDataRecord(fileBytes);
    // Assigning an empty buffer gives the memory back, which clear would not; the record already
    // holds a copy, and packing needs several more buffers of similar size.
    fileBytes = TBytes();
    TPortableNetworkGraphic image;
    image.StoreData(record);
    image.SaveToFile(PngName);
}

void CheckDataImage(const std::filesystem::path& FileName, const std::filesystem::path& PngName) {
    if (!IsExistingFile(FileName))
        RaiseMissingFile(FileName);
    TPortableNetworkGraphic image;
    image.LoadFromFile(PngName);
    TBytes recalled = image.RecallData();
    std::error_code ec;
    auto size = std::filesystem::file_size(FileName, ec);
    if (ec)
        RaiseFileError("open", FileName, ec.value());
    // Head first, so that a file of the wrong size is never read in.
    CheckDataRecordHead(recalled, size);
    // Checks the head again with the number of bytes really read, so a file that changed size
    // after it was measured is still noticed.
    CheckDataRecord(recalled, LoadBytesFromFile(FileName));
}

} // namespace orvel
