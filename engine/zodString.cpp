/*
 * Implements a shared UTF-16 string together with its conversions from and to UTF-8. Text lives in
 * one counted heap block, and an empty string has no block, so code that makes or shrinks strings
 * returns a null pointer instead of a zero-length block. Writers first check that they hold the
 * sole reference: they then change the block in place, or else build a new one and release the
 * old. Lengths are kept as 32-bit counts of units, with a terminator after the last.
 */
#include "zodString.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace zod {

namespace {

// Bytes in front of the text; allocRec adds the units and the terminator to this.
constexpr std::size_t kHeader = offsetof(UnicodeString::Rec, data);

// Decodes UTF-8; strict mode stops at the first malformed sequence.
// Returns false only in strict mode. Surrogate code points and overlong
// forms are malformed.
template <bool Strict>
bool decodeUtf8(std::string_view in, std::u16string& out) {
    out.clear();
    // Enough for any input: sequences of one to three bytes yield one unit, four bytes yield two,
    // and a malformed byte yields one.
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        uint32_t minCp;
        // minCp is the smallest code point that needs this many bytes. C0 80 decodes to 0, which
        // is below 0x80, and is refused as overlong.
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minCp = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minCp = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minCp = 0x10000; }
        else { extra = -1; cp = 0; minCp = 0; }
        // The lead byte and all its continuation bytes must lie inside the input before p[i] is
        // read.
        bool ok = extra > 0 && end - p > extra;
        if (ok) {
            for (int i = 1; i <= extra; ++i) {
                unsigned cc = p[i];
                if ((cc & 0xC0) != 0x80) { ok = false; break; }
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        if (ok && (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            if (Strict) { out.clear(); return false; }
            out.push_back(0xFFFD);
            // Only one byte is skipped, so decoding resumes at the very next one. A cut-off E2 82
            // at the end therefore gives two U+FFFD.
            ++p;
            continue;
        }
        p += extra + 1;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose high bits 0x3D give D83D
            // and low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

} // namespace

UnicodeString::Rec* UnicodeString::allocRec(int32_t length, int32_t capacity) {
    if (capacity < length) capacity = length;
    std::size_t bytes = kHeader + (static_cast<std::size_t>(capacity) + 1) * sizeof(char16_t);
    void* mem = std::malloc(bytes);
    if (!mem) throw std::bad_alloc();
    Rec* r = static_cast<Rec*>(mem);
    // malloc returns raw memory, so the atomic is constructed in place. The count of 1 belongs to
    // the caller, who must store or release the block. The text units are left uninitialised.
    new (&r->refCount) std::atomic<int32_t>(1);
    r->length = length;
    r->capacity = capacity;
    r->data[length] = 0;
    return r;
}

void UnicodeString::freeRec(Rec* r) noexcept { std::free(r); }

UnicodeString::UnicodeString(const char16_t* s) : UnicodeString(s, s ? std::char_traits<char16_t>::length(s) : 0) {}

UnicodeString::UnicodeString(const char16_t* s, std::size_t n) {
    // Leaves the block null, which is what empty() tests.
    if (n == 0) return;
    if (n > static_cast<std::size_t>(INT32_MAX - 64)) throw std::length_error("string too long");
    rec_ = allocRec(static_cast<int32_t>(n), static_cast<int32_t>(n));
    std::memcpy(rec_->data, s, n * sizeof(char16_t));
}

UnicodeString::UnicodeString(const char* utf8) : UnicodeString(fromUtf8(utf8 ? std::string_view(utf8) : std::string_view())) {}

UnicodeString& UnicodeString::operator=(const UnicodeString& o) noexcept {
    // Retaining before releasing keeps the block alive when both sides share it, including
    // self-assignment.
    retain(o.rec_);
    release(rec_);
    rec_ = o.rec_;
    return *this;
}

UnicodeString& UnicodeString::operator=(UnicodeString&& o) noexcept {
    // Without this test a self-move would release the block and then lose the pointer.
    if (this != &o) {
        release(rec_);
        rec_ = o.rec_;
        o.rec_ = nullptr;
    }
    return *this;
}

UnicodeString UnicodeString::fromUtf8(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    // Pure ASCII maps byte for unit, so it is widened straight into the final block without the
    // temporary that decoding needs.
    if (ascii) {
        UnicodeString s = ofLengthForOverwrite(static_cast<int32_t>(utf8.size()));
        char16_t* d = s.uniqueData();
        for (std::size_t i = 0; i < utf8.size(); ++i) d[i] = static_cast<unsigned char>(utf8[i]);
        return s;
    }
    std::u16string tmp;
    decodeUtf8<false>(utf8, tmp);
    return UnicodeString(tmp);
}

bool UnicodeString::tryFromUtf8(std::string_view utf8, UnicodeString& out) {
    std::u16string tmp;
    if (!decodeUtf8<true>(utf8, tmp)) {
        // A failed decode also wipes whatever out held before.
        out.clear();
        return false;
    }
    out = UnicodeString(tmp);
    return true;
}

UnicodeString UnicodeString::fromLatin1(std::string_view bytes) {
    UnicodeString s = ofLengthForOverwrite(static_cast<int32_t>(bytes.size()));
    char16_t* d = s.uniqueData();
    for (std::size_t i = 0; i < bytes.size(); ++i) d[i] = static_cast<unsigned char>(bytes[i]);
    return s;
}

UnicodeString UnicodeString::ofLength(int32_t n) {
    UnicodeString s;
    if (n <= 0) return s;
    s.rec_ = allocRec(n, n);
    std::memset(s.rec_->data, 0, static_cast<std::size_t>(n) * sizeof(char16_t));
    return s;
}

// Until the caller has written all n units, their contents are indeterminate; only the terminator
// is set.
UnicodeString UnicodeString::ofLengthForOverwrite(int32_t n) {
    UnicodeString s;
    if (n <= 0) return s;
    s.rec_ = allocRec(n, n);
    return s;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
            // step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string UnicodeString::toUtf8() const { return Utf16ToUtf8(view()); }

bool UnicodeString::isUnique() const noexcept {
    // The acquire load pairs with the decrement in release(), so writes made through a dropped
    // reference are visible before this owner writes. A static block has a negative count and
    // never counts as unique, so it is copied before a change.
    return rec_ && rec_->refCount.load(std::memory_order_acquire) == 1;
}

// The pointer is good for writing only until the string is next copied, resized or assigned; after
// a copy, writes would show in both strings.
char16_t* UnicodeString::uniqueData() {
    if (!rec_) return nullptr;
    if (!isUnique()) {
        Rec* r = allocRec(rec_->length, rec_->length);
        std::memcpy(r->data, rec_->data, static_cast<std::size_t>(rec_->length) * sizeof(char16_t));
        release(rec_);
        rec_ = r;
    }
    return rec_->data;
}

void UnicodeString::setLength(int32_t n) {
    if (n <= 0) { clear(); return; }
    int32_t old = length();
    if (n == old) return;
    if (rec_ && isUnique() && n <= rec_->capacity) {
        // Units past the old length may hold text from before an earlier shrink, so they are
        // zeroed when exposed again.
        if (n > old) std::memset(rec_->data + old, 0, static_cast<std::size_t>(n - old) * sizeof(char16_t));
        rec_->length = n;
        rec_->data[n] = 0;
        return;
    }
    Rec* r = allocRec(n, n);
    int32_t keep = old < n ? old : n;
    // With no block the old length is 0, so keep is 0 and the null rec_ is not read.
    if (keep) std::memcpy(r->data, rec_->data, static_cast<std::size_t>(keep) * sizeof(char16_t));
    if (n > keep) std::memset(r->data + keep, 0, static_cast<std::size_t>(n - keep) * sizeof(char16_t));
    release(rec_);
    rec_ = r;
}

UnicodeString UnicodeString::substr(int32_t start, int32_t count) const {
    int32_t len = length();
    // The part before the text is cut off the count: substr(-2, 5) returns the first three units.
    if (start < 0) { count += start; start = 0; }
    if (start >= len || count <= 0) return {};
    // Comparing with len - start avoids the overflow that start + count would hit with the default
    // count of INT32_MAX.
    if (count > len - start) count = len - start;
    // The whole text shares the block instead of copying it.
    if (start == 0 && count == len) return *this;
    return UnicodeString(rec_->data + start, static_cast<std::size_t>(count));
}

int32_t UnicodeString::indexOf(char16_t c, int32_t from) const noexcept {
    int32_t len = length();
    if (from < 0) from = 0;
    for (int32_t i = from; i < len; ++i)
        if (rec_->data[i] == c) return i;
    return -1;
}

int32_t UnicodeString::indexOf(std::u16string_view part, int32_t from) const noexcept {
    if (from < 0) from = 0;
    // from may equal the length, where an empty part is still found.
    if (from > length()) return -1;
    auto pos = view().find(part, static_cast<std::size_t>(from));
    return pos == std::u16string_view::npos ? -1 : static_cast<int32_t>(pos);
}

UnicodeString& UnicodeString::append(const char16_t* s, std::size_t n) {
    if (n == 0) return *this;
    int32_t old = length();
    // The limit is reduced by old rather than adding n to old, so the check happens before any sum
    // is narrowed to 32 bits.
    if (n > static_cast<std::size_t>(INT32_MAX - 64 - old)) throw std::length_error("string too long");
    int32_t total = old + static_cast<int32_t>(n);
    if (rec_ && isUnique() && total <= rec_->capacity) {
        // memmove, because s may point into this same buffer.
        std::memmove(rec_->data + old, s, n * sizeof(char16_t));
        rec_->length = total;
        rec_->data[total] = 0;
        return *this;
    }
    // Grow by half so that repeated appends stay linear overall.
    int32_t cap = total;
    if (old > 0) {
        // A total of 10 units reserves 15. The sum is 64-bit since half as much again can pass
        // INT32_MAX; then the exact size is used. A first append to an empty string also gets no
        // spare room.
        int64_t want = static_cast<int64_t>(total) + total / 2;
        cap = want > INT32_MAX - 64 ? total : static_cast<int32_t>(want);
    }
    Rec* r = allocRec(total, cap);
    if (old) std::memcpy(r->data, rec_->data, static_cast<std::size_t>(old) * sizeof(char16_t));
    std::memcpy(r->data + old, s, n * sizeof(char16_t)); // s may point into the old buffer: copy before release
    release(rec_);
    rec_ = r;
    return *this;
}

namespace {

// One allocation for the joined text, with no temporary for either side.
UnicodeString Concat(std::u16string_view a, std::u16string_view b) {
    if (a.size() + b.size() > static_cast<std::size_t>(INT32_MAX - 64)) throw std::length_error("string too long");
    UnicodeString r = UnicodeString::ofLengthForOverwrite(static_cast<int32_t>(a.size() + b.size()));
    // The operators below call this only with a non-empty result, so d is not null.
    char16_t* d = r.uniqueData();
    std::memcpy(d, a.data(), a.size() * sizeof(char16_t));
    std::memcpy(d + a.size(), b.data(), b.size() * sizeof(char16_t));
    return r;
}

} // namespace

UnicodeString operator+(const UnicodeString& a, const UnicodeString& b) {
    // When one side is empty the other's block is shared and nothing is allocated.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Concat(a.view(), b.view());
}

UnicodeString operator+(const UnicodeString& a, const char16_t* b) {
    // A null pointer counts as empty text.
    std::u16string_view bv(b ? b : u"");
    if (bv.empty()) return a;
    if (a.empty()) return UnicodeString(bv);
    return Concat(a.view(), bv);
}

UnicodeString operator+(const char16_t* a, const UnicodeString& b) {
    std::u16string_view av(a ? a : u"");
    if (av.empty()) return b;
    if (b.empty()) return UnicodeString(av);
    return Concat(av, b.view());
}

UnicodeString operator+(const UnicodeString& a, char16_t b) {
    if (a.empty()) return UnicodeString::fromChar(b);
    // The view points at the parameter b, which outlives the copy made in Concat.
    return Concat(a.view(), std::u16string_view(&b, 1));
}

std::ostream& operator<<(std::ostream& os, const UnicodeString& s) { return os << s.toUtf8(); }

} // namespace zod
