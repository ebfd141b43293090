// TWriteOnlyBlockStream: the append-only memory stream every longer generated
// text is written into. Written bytes never move: they sit in a chain of
// blocks and are assembled once, when the result is asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zodBase.h"
#include "zodClasses.h"
#include "zodString.h"

namespace zod {

class TWriteOnlyBlockStream : public TStream {
    ZOD_CLASS(TWriteOnlyBlockStream, TStream)
public:
    // Data bytes of an ordinary block (a block of 8192 bytes less its header).
    static constexpr int64_t cWriteOnlyBlockStreamBlockSize = 8184;
    // A rest larger than this goes into a block of its own.
    static constexpr int64_t cBigWriteThreshold = cWriteOnlyBlockStreamBlockSize / 2;

    TWriteOnlyBlockStream();
    ~TWriteOnlyBlockStream() override;

    // Takes the parked stream (already cleared) or makes a new one.
    static std::unique_ptr<TWriteOnlyBlockStream> AllocFromPool();
    // Clears the stream and parks it when the slot is free, else destroys it.
    static void ReturnToPool(std::unique_ptr<TWriteOnlyBlockStream> stream) noexcept;

    // -- TStream. Reading is refused; the only seek allowed asks for the
    // current position, which is always the end.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return totalSize_; }
    int64_t Size() const noexcept { return totalSize_; }

    // Appends count bytes (nothing for count <= 0).
    void WriteBytes(const void* buffer, int64_t count) {
        if (count > 0 && count <= current_->capacity - current_->used) {
            std::memcpy(current_->data.get() + current_->used, buffer, static_cast<std::size_t>(count));
            current_->used += count;
            totalSize_ += count;
        } else if (count > 0) {
            WriteSpilling(static_cast<const uint8_t*>(buffer), count);
        }
    }

    // Text is stored as its UTF-16 units (no byte-order mark).
    void WriteString(const UnicodeString& s) { WriteBytes(s.data(), int64_t(s.length()) * 2); }
    void WriteString(std::u16string_view s) { WriteBytes(s.data(), int64_t(s.size()) * 2); }
    void WriteString(const char16_t* s) { WriteString(std::u16string_view(s)); }
    void WriteChar(char16_t c) { WriteBytes(&c, 2); }
    void WriteCRLF() { WriteBytes(u"\r\n", 4); }
    // UTF-8 text (literals of the generators), stored as UTF-16.
    void WriteUtf8(std::string_view utf8);
    // count characters of s from startIndex (1-based), clipped at the end.
    void WriteSubString(const UnicodeString& s, int32_t startIndex, int32_t count);
    void WriteSubStringToEnd(const UnicodeString& s, int32_t startIndex);

    // The written UTF-16 units as a text (the size must be even).
    UnicodeString ToString() const;
    // The UTF-16 units of first followed by those of second, as one text.
    static UnicodeString JoinedText(const TWriteOnlyBlockStream& first, const TWriteOnlyBlockStream& second);
    // All bytes as written.
    std::string ToRawBytes() const;
    // Appends all bytes of source (another stream) without assembling them first.
    void WriteStream(const TWriteOnlyBlockStream& source);
    // How many of the written UTF-16 units are c.
    int64_t CountChar(char16_t c) const noexcept;
    // Copies all bytes into buffer, which holds at least Size() bytes.
    void StoreData(void* buffer) const;
    // Drops everything written; the stream keeps one empty block.
    void Clear();

    // Layout, for tests and diagnostics.
    int32_t BlockCount() const noexcept { return static_cast<int32_t>(blocks_.size()); }
    int64_t BlockUsed(int32_t index) const { return blocks_.at(static_cast<std::size_t>(index)).used; }
    int64_t BlockCapacity(int32_t index) const { return blocks_.at(static_cast<std::size_t>(index)).capacity; }

private:
    struct TBlock {
        std::unique_ptr<uint8_t[]> data;
        int64_t used = 0;
        int64_t capacity = 0;
    };

    void AllocBlock();
    void FreeBlocks() noexcept;
    void WriteSpilling(const uint8_t* source, int64_t count);
    void WriteBigBlock(const uint8_t* source, int64_t count);

    // Data never moves when the vector grows: only the block pointers do.
    std::vector<TBlock> blocks_;
    TBlock* current_ = nullptr;
    // 64-bit so that a huge output cannot wrap.
    int64_t totalSize_ = 0;
};

} // namespace zod
