// UnicodeString: the engine's script string. Reference-counted UTF-16 text,
// one pointer wide (empty = null), copy-on-write. Length and indexes count
// UTF-16 units, as the language and JavaScript do.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zod {

class UnicodeString {
public:
    // Heap block behind a non-empty string. A negative count marks a block
    // that is never freed (static literals).
    struct Rec {
        std::atomic<int32_t> refCount;
        int32_t length;
        int32_t capacity; // units available in data, not counting the terminator
        char16_t data[1]; // length units followed by a 0 terminator
    };

    UnicodeString() noexcept = default;
    UnicodeString(const char16_t* s);                // zero-terminated
    UnicodeString(const char16_t* s, std::size_t n);
    UnicodeString(std::u16string_view s) : UnicodeString(s.data(), s.size()) {}
    UnicodeString(const std::u16string& s) : UnicodeString(s.data(), s.size()) {}
    // Narrow text is UTF-8 (invalid sequences become U+FFFD).
    UnicodeString(const char* utf8);
    UnicodeString(std::string_view utf8) : UnicodeString(fromUtf8(utf8)) {}
    UnicodeString(const std::string& utf8) : UnicodeString(fromUtf8(utf8)) {}

    UnicodeString(const UnicodeString& o) noexcept : rec_(o.rec_) { retain(rec_); }
    UnicodeString(UnicodeString&& o) noexcept : rec_(o.rec_) { o.rec_ = nullptr; }
    UnicodeString& operator=(const UnicodeString& o) noexcept;
    UnicodeString& operator=(UnicodeString&& o) noexcept;
    ~UnicodeString() { release(rec_); }

    static UnicodeString fromUtf8(std::string_view utf8);
    // Strict decoding: false (and empty result) on malformed UTF-8.
    static bool tryFromUtf8(std::string_view utf8, UnicodeString& out);
    // Each byte becomes one character 0..255.
    static UnicodeString fromLatin1(std::string_view bytes);
    static UnicodeString fromChar(char16_t c) { return UnicodeString(&c, 1); }
    // Fresh string of n units, zero-filled, unique: fill through uniqueData().
    static UnicodeString ofLength(int32_t n);
    // The same without the zeroing, for a caller that overwrites every unit.
    static UnicodeString ofLengthForOverwrite(int32_t n);

    int32_t length() const noexcept { return rec_ ? rec_->length : 0; }
    bool empty() const noexcept { return rec_ == nullptr; }
    // Never null; zero-terminated.
    const char16_t* data() const noexcept { return rec_ ? rec_->data : u""; }
    char16_t operator[](int32_t i) const noexcept { return rec_->data[i]; }
    std::u16string_view view() const noexcept { return {data(), static_cast<std::size_t>(length())}; }
    std::u16string toU16() const { return std::u16string(view()); }
    std::string toUtf8() const;

    // Makes the buffer unique (copy-on-write) and returns it; null when empty.
    char16_t* uniqueData();
    bool isUnique() const noexcept;
    // Keeps the first min(n, length) units; new units are 0. n <= 0 empties.
    void setLength(int32_t n);
    void clear() noexcept { release(rec_); rec_ = nullptr; }

    // 0-based; clipped to the text.
    UnicodeString substr(int32_t start, int32_t count = INT32_MAX) const;
    int32_t indexOf(char16_t c, int32_t from = 0) const noexcept;
    int32_t indexOf(std::u16string_view part, int32_t from = 0) const noexcept;

    UnicodeString& append(const char16_t* s, std::size_t n);
    UnicodeString& operator+=(const UnicodeString& s) { return append(s.data(), s.length()); }
    UnicodeString& operator+=(std::u16string_view s) { return append(s.data(), s.size()); }
    UnicodeString& operator+=(const char16_t* s) { return *this += std::u16string_view(s ? s : u""); }
    UnicodeString& operator+=(char16_t c) { return append(&c, 1); }
    UnicodeString& operator+=(const char* utf8) { return *this += UnicodeString(utf8); }

    // Identity of the buffer: interned texts compare by this.
    bool sameInstance(const UnicodeString& o) const noexcept { return rec_ == o.rec_; }
    const void* instance() const noexcept { return rec_; }

    // Raw transfer, for cells that store the pointer in a union (Variant).
    Rec* detachRec() noexcept { Rec* r = rec_; rec_ = nullptr; return r; }
    static UnicodeString adoptRec(Rec* r) noexcept { UnicodeString s; s.rec_ = r; return s; }
    static void retain(Rec* r) noexcept {
        if (r && r->refCount.load(std::memory_order_relaxed) >= 0)
            r->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Rec* r) noexcept {
        // One atomic step decides who frees the block.
        if (r && r->refCount.load(std::memory_order_relaxed) >= 0 &&
            r->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            freeRec(r);
    }

    friend bool operator==(const UnicodeString& a, const UnicodeString& b) noexcept {
        return a.rec_ == b.rec_ || a.view() == b.view();
    }
    friend std::strong_ordering operator<=>(const UnicodeString& a, const UnicodeString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend bool operator==(const UnicodeString& a, const char16_t* b) noexcept { return a.view() == std::u16string_view(b); }
    friend bool operator==(const UnicodeString& a, std::u16string_view b) noexcept { return a.view() == b; }

    std::size_t hash() const noexcept { return std::hash<std::u16string_view>{}(view()); }

private:
    static Rec* allocRec(int32_t length, int32_t capacity);
    static void freeRec(Rec* r) noexcept;
    Rec* rec_ = nullptr;
};

UnicodeString operator+(const UnicodeString& a, const UnicodeString& b);
UnicodeString operator+(const UnicodeString& a, const char16_t* b);
UnicodeString operator+(const char16_t* a, const UnicodeString& b);
UnicodeString operator+(const UnicodeString& a, char16_t b);

// Text as UTF-8 / gtest printing.
std::ostream& operator<<(std::ostream& os, const UnicodeString& s);

// UTF-8 <-> UTF-16 helpers shared by the borders (files, XML, the IDE).
std::string Utf16ToUtf8(std::u16string_view s);

} // namespace zod

template <>
struct std::hash<zod::UnicodeString> {
    std::size_t operator()(const zod::UnicodeString& s) const noexcept { return s.hash(); }
};
