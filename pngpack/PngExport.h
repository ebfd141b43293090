// PNG packer: stores an arbitrary byte stream as the pixels of an 8-bit RGB PNG image and gets it back.
// Only what the packer itself writes is read: colour type 2, bit depth 8, no interlace, filter 0 on every
// row. Shared by Trelvik's binary-to-image tool and the Pixwrap program; plain C++ and zlib, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel {

using TBytes = std::vector<std::uint8_t>;
using TChunkName = std::array<char, 4>;

// Every failure of the packer.
class EPngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, created or written (the text names the file and the system's reason).
class EPngFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits. A chunk's data may hold at most 2^31 - 1 bytes (the PNG rule); larger compressed data is split
// over several IDAT chunks. StoreData takes at most MaxDataSize bytes, and an image whose filtered data
// (Height rows of 1 + 3 * Width bytes) exceeds MaxImageDataSize is refused before anything is allocated,
// which also caps what inflate may produce.
inline constexpr std::uint32_t MaxChunkDataSize = 0x7FFFFFFF;
inline constexpr std::uint64_t MaxDataSize = 0xFFFFFFFFull;
inline constexpr std::uint64_t MaxImageDataSize = 0x100000000ull + 0x100000ull;

// CRC-32 of the PNG standard (polynomial 0xEDB88320); Update continues a running CRC.
std::uint32_t CalculateCRC(std::span<const std::uint8_t> Data);
std::uint32_t UpdateCRC(std::uint32_t Crc, std::span<const std::uint8_t> Data);
bool CheckCRC(std::span<const std::uint8_t> Data, std::uint32_t Expected);

class TChunkPngImageHeader;

// A chunk knows its type code, the size of its data and how to read and write that data; the length, type
// and CRC around the data are written by the image.
class TCustomChunk {
public:
    virtual ~TCustomChunk() = default;
    TCustomChunk(const TCustomChunk&) = delete;
    TCustomChunk& operator=(const TCustomChunk&) = delete;

    virtual std::string ChunkNameText() const = 0;
    virtual TChunkName ChunkName() const = 0;
    virtual std::size_t ChunkDataSize() const = 0;
    // Stream holds at least the chunk's data; ChunkSize is the length recorded in the file.
    virtual void ReadFromStream(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) = 0;
    // Appends the chunk's data.
    virtual void WriteToStream(TBytes& Stream) const = 0;
    // Copies this chunk into Dest; chunks of unrelated kinds raise EPngError.
    virtual void AssignTo(TCustomChunk& Dest) const;
    void Assign(const TCustomChunk& Source) { Source.AssignTo(*this); }

protected:
    TCustomChunk() = default;
};

// A chunk whose type code is fixed by its class.
class TCustomDefinedChunk : public TCustomChunk {
public:
    virtual TChunkName ClassChunkName() const = 0;
    std::string ChunkNameText() const override;
    TChunkName ChunkName() const override { return ClassChunkName(); }
};

class TChunkPngImageHeader : public TCustomDefinedChunk {
public:
    TChunkPngImageHeader() { ResetToDefault(); }

    TChunkName ClassChunkName() const override { return {'I', 'H', 'D', 'R'}; }
    std::size_t ChunkDataSize() const override { return 13; }
    void ReadFromStream(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) override;
    void WriteToStream(TBytes& Stream) const override;
    void AssignTo(TCustomChunk& Dest) const override;
    void ResetToDefault();

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    void SetWidth(std::int32_t Value) { FWidth = Value; }
    void SetHeight(std::int32_t Value) { FHeight = Value; }
    // Width times 3; 64-bit because a foreign width may be as large as 2^31 - 1.
    std::int64_t BytesPerRow() const { return std::int64_t(FWidth) * 3; }

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
};

// A chunk that belongs to an image and refers to (does not own) the image's header.
class TCustomDefinedChunkWithHeader : public TCustomDefinedChunk {
public:
    // A null header raises EPngError "The provided header is not valid!".
    explicit TCustomDefinedChunkWithHeader(TChunkPngImageHeader* Header);
    // A new, empty chunk of the same class for the given header (the list copy uses it).
    virtual std::unique_ptr<TCustomDefinedChunkWithHeader> CreateChunk(TChunkPngImageHeader* Header) const = 0;
    void AssignTo(TCustomChunk& Dest) const override;
    TChunkPngImageHeader& Header() const { return *FHeader; }
    virtual void HeaderChanged() {}

private:
    TChunkPngImageHeader* FHeader;
};

class TChunkPngImageData : public TCustomDefinedChunkWithHeader {
public:
    explicit TChunkPngImageData(TChunkPngImageHeader* Header) : TCustomDefinedChunkWithHeader(Header) {}

    TChunkName ClassChunkName() const override { return {'I', 'D', 'A', 'T'}; }
    std::unique_ptr<TCustomDefinedChunkWithHeader> CreateChunk(TChunkPngImageHeader* Header) const override;
    std::size_t ChunkDataSize() const override { return FData.size(); }
    // Appends ChunkSize bytes of Stream to Data.
    void ReadFromStream(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize) override;
    void WriteToStream(TBytes& Stream) const override;
    // Writes this chunk's bytes over the target's data from its start.
    void AssignTo(TCustomChunk& Dest) const override;

    TBytes& Data() { return FData; }
    const TBytes& Data() const { return FData; }

private:
    TBytes FData;
};

// An owning list of chunks in file order.
class TChunkList {
public:
    TChunkList() = default;
    TChunkList(const TChunkList&) = delete;
    TChunkList& operator=(const TChunkList&) = delete;

    std::uint32_t Count() const { return std::uint32_t(FChunks.size()); }
    void Add(std::unique_ptr<TCustomChunk> Chunk);
    void Clear();
    // Frees the chunk; an index that is negative or not below Count raises "Chunk list is empty".
    void Delete(std::int64_t Index);
    std::int64_t IndexOf(const TCustomChunk* Chunk) const;
    void Remove(const TCustomChunk* Chunk) { Delete(IndexOf(Chunk)); }
    // An index that is negative or not below Count raises "Index out of bounds (%d)".
    TCustomChunk& GetChunk(std::int64_t Index) const;
    // Replaces this list's chunks by copies of Source's, made for Header. Only chunks with a header can be
    // copied; any other ends the copy with EPngError.
    void Assign(const TChunkList& Source, TChunkPngImageHeader* Header);

private:
    std::vector<std::unique_ptr<TCustomChunk>> FChunks;
};

class TPortableNetworkGraphic {
public:
    TPortableNetworkGraphic() = default;
    TPortableNetworkGraphic(const TPortableNetworkGraphic&) = delete;
    TPortableNetworkGraphic& operator=(const TPortableNetworkGraphic&) = delete;

    // Copies the header and both chunk lists; the copies refer to this image's header.
    void Assign(const TPortableNetworkGraphic& Source);

    std::int32_t Width() const { return FImageHeader.Width(); }
    std::int32_t Height() const { return FImageHeader.Height(); }
    // Size follows from the stored data: both raise EPngError.
    void SetWidth(std::int32_t Value);
    void SetHeight(std::int32_t Value);
    std::uint8_t CompressionLevel() const { return FCompressionLevel; }
    // 1 to 9, else "Invalid compression level"; a changed level recompresses the image data.
    void SetCompressionLevel(int Value);

    const TChunkPngImageHeader& ImageHeader() const { return FImageHeader; }
    const TChunkList& DataChunkList() const { return FDataChunkList; }
    // Chunks written before the data chunks; the packer itself never fills it.
    TChunkList& AdditionalChunkList() { return FAdditionalChunkList; }
    const TChunkList& AdditionalChunkList() const { return FAdditionalChunkList; }

    virtual ~TPortableNetworkGraphic() = default;
    virtual void ClearChunks();
    virtual void Recompress();
    // Replaces the image by one that holds all bytes of Source (a stream is read from its start to its end).
    virtual void StoreData(std::span<const std::uint8_t> Source);
    void StoreData(std::istream& Source);
    // Height * BytesPerRow bytes: all rows, the zero padding of the last row included.
    virtual void RecallData(TBytes& Destination) const;
    TBytes RecallData() const;
    void RecallData(std::ostream& Destination) const; // written from the stream's start
    // Reads from the stream's current position to its end.
    virtual void LoadFromStream(std::istream& Stream);
    void LoadFromMemory(std::span<const std::uint8_t> Data);
    virtual void SaveToStream(std::ostream& Stream) const;
    TBytes SaveToMemory() const;
    virtual void LoadFromFile(const std::filesystem::path& FileName);
    // Written to a temporary file beside the target and renamed into place.
    virtual void SaveToFile(const std::filesystem::path& FileName) const;

    // True when the stream holds at least the four bytes 0x89 'P' 'N' 'G' at its current position; the
    // position is restored.
    static bool CanLoad(std::istream& Stream);
    static bool CanLoad(const std::filesystem::path& FileName);

protected:
    TBytes JoinImageData() const;
    TBytes DecompressImageData() const;
    void CompressImageData(std::span<const std::uint8_t> FilteredData);
    // Replaces the data chunks by pieces of at most MaxPiece bytes (one IDAT unless the data is huge).
    void SplitImageData(std::span<const std::uint8_t> Compressed, std::size_t MaxPiece = MaxChunkDataSize);
    void AddDataChunk(std::span<const std::uint8_t> Stream, std::uint32_t ChunkSize);
    // Filtered data size that the header allows; raises EPngError for sizes that are not positive or too
    // large.
    std::uint64_t ImageDataSize() const;

private:
    std::uint8_t FCompressionLevel = 9;
    TChunkPngImageHeader FImageHeader;
    TChunkList FDataChunkList;
    TChunkList FAdditionalChunkList;
};

// zlib deflate of the whole input at Level (1 to 9), appended to Output.
void DeflateToStream(std::span<const std::uint8_t> Input, TBytes& Output, int Level);
// zlib inflate of the input, appended to Output; producing more than MaxOutput bytes raises EPngError.
void InflateToStream(std::span<const std::uint8_t> Input, TBytes& Output, std::uint64_t MaxOutput);

// The data record that both tools wrap a file in: "DATA", the length (32-bit little-endian) and the bytes.
inline constexpr std::int64_t MaxDataFileSize = 0x7FFFFFFF; // the check reads the length as signed

// The record for the given file bytes; more than MaxDataFileSize bytes raise an error.
TBytes MakeDataRecord(std::span<const std::uint8_t> FileBytes);
// Checks recalled image bytes against the file's bytes: "Magic DATA not found!", "Invalid chunk size",
// "Data mismatch".
void CheckDataRecord(std::span<const std::uint8_t> Recalled, std::span<const std::uint8_t> FileBytes);

// Packs the file into a PNG (compression level 9). "File %s does not exist!" when it is missing; a file larger
// than MaxDataFileSize, or a PNG name that is the data file itself, is refused.
void WriteDataImage(const std::filesystem::path& FileName, const std::filesystem::path& PngName);
// Loads the PNG and checks its data record against the file; returns without a message on success.
void CheckDataImage(const std::filesystem::path& FileName, const std::filesystem::path& PngName);

// Writes Bytes to a temporary file beside FileName and renames it into place (EPngFileError on failure).
void SaveBytesToFile(const std::filesystem::path& FileName, std::span<const std::uint8_t> Bytes);
// The whole file (EPngFileError when it cannot be opened or read).
TBytes LoadBytesFromFile(const std::filesystem::path& FileName);

} // namespace orvel
