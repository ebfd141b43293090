#include "zodUtilsBlockStream.h"

#include <algorithm>
#include <limits>

namespace zod {

namespace {

// One parked stream for reuse; changed only by atomic exchange. The stream
// still parked at exit is destroyed with the slot.
struct TBlockStreamPoolSlot {
    std::atomic<TWriteOnlyBlockStream*> stream{nullptr};
    ~TBlockStreamPoolSlot() { std::unique_ptr<TWriteOnlyBlockStream>(stream.exchange(nullptr)); }
};
constinit TBlockStreamPoolSlot vPoolSlot;

[[noreturn]] void NotAllowed() { throw EStreamError(u"not allowed"); }

} // namespace

TWriteOnlyBlockStream::TWriteOnlyBlockStream() { AllocBlock(); }

TWriteOnlyBlockStream::~TWriteOnlyBlockStream() = default;

std::unique_ptr<TWriteOnlyBlockStream> TWriteOnlyBlockStream::AllocFromPool() {
    std::unique_ptr<TWriteOnlyBlockStream> s(vPoolSlot.stream.exchange(nullptr));
    if (!s) s = std::make_unique<TWriteOnlyBlockStream>();
    return s;
}

void TWriteOnlyBlockStream::ReturnToPool(std::unique_ptr<TWriteOnlyBlockStream> stream) noexcept {
    if (!stream) return;
    if (vPoolSlot.stream.load(std::memory_order_relaxed) != nullptr) return; // slot taken: destroyed here
    try {
        stream->Clear();
    } catch (...) {
        return; // no memory for the fresh block: not worth parking
    }
    // Another thread may have parked a stream meanwhile: that one goes.
    std::unique_ptr<TWriteOnlyBlockStream> other(vPoolSlot.stream.exchange(stream.release()));
}

void TWriteOnlyBlockStream::AllocBlock() {
    TBlock b;
    b.data = std::make_unique_for_overwrite<uint8_t[]>(cWriteOnlyBlockStreamBlockSize);
    b.capacity = cWriteOnlyBlockStreamBlockSize;
    blocks_.push_back(std::move(b));
    current_ = &blocks_.back();
}

void TWriteOnlyBlockStream::FreeBlocks() noexcept {
    blocks_.clear();
    current_ = nullptr;
    totalSize_ = 0;
}

void TWriteOnlyBlockStream::Clear() {
    // The first block is kept when it is an ordinary one: reusing it is the
    // point of the pool.
    if (!blocks_.empty() && blocks_.front().capacity == cWriteOnlyBlockStreamBlockSize) {
        blocks_.resize(1);
        current_ = &blocks_.front();
        current_->used = 0;
        totalSize_ = 0;
        return;
    }
    FreeBlocks();
    AllocBlock();
}

namespace {
// Room for extra more blocks. The list grows geometrically: reserving only
// what the next write needs moved the whole list on every spill, which made
// writing a large output quadratic in its size.
template <class V> void ReserveBlocks(V& blocks, std::size_t extra) {
    std::size_t need = blocks.size() + extra;
    if (need > blocks.capacity()) blocks.reserve(std::max(need, blocks.capacity() * 2));
}
} // namespace

void TWriteOnlyBlockStream::WriteSpilling(const uint8_t* source, int64_t count) {
    // Reserve the vector first, so that a failed allocation leaves the
    // stream as it was rather than half-written.
    ReserveBlocks(blocks_, 2);
    current_ = &blocks_.back();
    int64_t room = current_->capacity - current_->used;
    if (count <= room) { // not reached from WriteBytes; kept for safety
        std::memcpy(current_->data.get() + current_->used, source, static_cast<std::size_t>(count));
        current_->used += count;
        totalSize_ += count;
        return;
    }
    if (current_->used > 0) {
        std::memcpy(current_->data.get() + current_->used, source, static_cast<std::size_t>(room));
        current_->used = current_->capacity;
        totalSize_ += room;
        source += room;
        count -= room;
        AllocBlock();
    }
    if (count > cBigWriteThreshold) {
        WriteBigBlock(source, count);
        return;
    }
    std::memcpy(current_->data.get(), source, static_cast<std::size_t>(count));
    current_->used = count;
    totalSize_ += count;
}

void TWriteOnlyBlockStream::WriteBigBlock(const uint8_t* source, int64_t count) {
    // The big block goes in front of the current (empty) block, which stays
    // the one that receives the next writes.
    TBlock b;
    b.data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(count));
    std::memcpy(b.data.get(), source, static_cast<std::size_t>(count));
    b.used = count;
    b.capacity = count;
    ReserveBlocks(blocks_, 1);
    blocks_.insert(blocks_.end() - 1, std::move(b));
    current_ = &blocks_.back();
    totalSize_ += count;
}

int64_t TWriteOnlyBlockStream::Read(void*, int64_t) { NotAllowed(); }

int64_t TWriteOnlyBlockStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    WriteBytes(buffer, count);
    return count;
}

int64_t TWriteOnlyBlockStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == soCurrent) return totalSize_;
    NotAllowed();
}

void TWriteOnlyBlockStream::WriteUtf8(std::string_view utf8) {
    // Plain ASCII (most generated code) is widened without a conversion.
    char16_t buf[256];
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t n = 0;
        while (n < std::size(buf) && i + n < utf8.size() && static_cast<unsigned char>(utf8[i + n]) < 0x80) {
            buf[n] = static_cast<char16_t>(utf8[i + n]);
            ++n;
        }
        if (n > 0) {
            WriteBytes(buf, int64_t(n) * 2);
            i += n;
            continue;
        }
        // A non-ASCII run: convert it up to the next ASCII byte.
        std::size_t j = i;
        while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
        WriteString(UnicodeString::fromUtf8(utf8.substr(i, j - i)));
        i = j;
    }
}

void TWriteOnlyBlockStream::WriteSubString(const UnicodeString& s, int32_t startIndex, int32_t count) {
    ZOD_ASSERT(startIndex >= 1);
    int32_t len = s.length();
    if (count <= 0 || startIndex > len) return;
    int32_t avail = len - startIndex + 1;
    if (count > avail) count = avail;
    WriteBytes(s.data() + (startIndex - 1), int64_t(count) * 2);
}

void TWriteOnlyBlockStream::WriteSubStringToEnd(const UnicodeString& s, int32_t startIndex) {
    WriteSubString(s, startIndex, s.length());
}

void TWriteOnlyBlockStream::StoreData(void* buffer) const {
    auto* dest = static_cast<uint8_t*>(buffer);
    for (const TBlock& b : blocks_) {
        if (b.used == 0) continue;
        std::memcpy(dest, b.data.get(), static_cast<std::size_t>(b.used));
        dest += b.used;
    }
}

void TWriteOnlyBlockStream::WriteStream(const TWriteOnlyBlockStream& source) {
    if (&source == this) NotAllowed(); // its blocks would grow under the loop
    for (const TBlock& b : source.blocks_)
        WriteBytes(b.data.get(), b.used);
}

int64_t TWriteOnlyBlockStream::CountChar(char16_t c) const noexcept {
    // A unit may straddle two blocks only after an odd-sized raw write;
    // text streams never have one, so units are counted block by block
    // and a straddling unit is put together from both sides.
    int64_t count = 0;
    uint8_t carry[2];
    bool carrying = false;
    for (const TBlock& b : blocks_) {
        const uint8_t* p = b.data.get();
        int64_t n = b.used;
        if (n == 0) continue;
        if (carrying) {
            carry[1] = *p++;
            --n;
            char16_t u;
            std::memcpy(&u, carry, 2);
            if (u == c) ++count;
            carrying = false;
        }
        const int64_t units = n / 2;
        for (int64_t i = 0; i < units; ++i) {
            char16_t u;
            std::memcpy(&u, p + 2 * i, 2);
            if (u == c) ++count;
        }
        if (n & 1) {
            carry[0] = p[n - 1];
            carrying = true;
        }
    }
    return count;
}

UnicodeString TWriteOnlyBlockStream::ToString() const {
    if (totalSize_ == 0) return {};
    ZOD_ASSERT((totalSize_ & 1) == 0);
    if (totalSize_ / 2 > std::numeric_limits<int32_t>::max() - 64)
        throw EStreamError(u"Stream too large for a string");
    // StoreData fills every unit.
    UnicodeString result = UnicodeString::ofLengthForOverwrite(static_cast<int32_t>(totalSize_ / 2));
    StoreData(result.uniqueData());
    return result;
}

UnicodeString TWriteOnlyBlockStream::JoinedText(const TWriteOnlyBlockStream& first,
                                                const TWriteOnlyBlockStream& second) {
    const int64_t size = first.totalSize_ + second.totalSize_;
    if (size == 0) return {};
    ZOD_ASSERT((first.totalSize_ & 1) == 0 && (second.totalSize_ & 1) == 0);
    if (size / 2 > std::numeric_limits<int32_t>::max() - 64)
        throw EStreamError(u"Stream too large for a string");
    UnicodeString result = UnicodeString::ofLengthForOverwrite(static_cast<int32_t>(size / 2));
    auto* dest = reinterpret_cast<uint8_t*>(result.uniqueData());
    first.StoreData(dest);
    second.StoreData(dest + first.totalSize_);
    return result;
}

std::string TWriteOnlyBlockStream::ToRawBytes() const {
    std::string result(static_cast<std::size_t>(totalSize_), '\0');
    if (totalSize_ > 0) StoreData(result.data());
    return result;
}

} // namespace zod
