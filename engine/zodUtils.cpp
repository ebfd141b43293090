/*
 * Interns strings, compares and hashes names without regard to case, converts numbers, variants
 * and dates to and from text, and searches name-value lists. Case-blind comparison, prefix tests,
 * the text hash and the sorted list search share one per-character key, so they agree on which
 * names are equal. Interning picks one of 64 separately locked shards by the low bits of a text's
 * hash and hands that shard the remaining bits. The decimal and hex writers fill a small buffer
 * from its end backwards, and the ISO 8601 writer uses the same table of digit pairs as the
 * decimal one.
 */
#include "zodUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <unicode/uchar.h>

#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Interning

namespace {

// Six bits give 64 shards. The count must stay a power of two, because UnifyString masks with the
// count minus one and shifts by the bit number.
constexpr int cUnifierShardBits = 6;
constexpr int cUnifierShardCount = 1 << cUnifierShardBits;

struct TStringUnifierShards {
    std::array<std::unique_ptr<TStringUnifier>, cUnifierShardCount> shards;
    TStringUnifierShards() {
        for (auto& s : shards) s = std::make_unique<TStringUnifier>();
    }
};

TStringUnifierShards& UnifierShards() {
    // A local static is built on first use, once, even if several threads arrive together.
    static TStringUnifierShards vShards;
    return vShards;
}

} // namespace

// Doubles the table and rehashes it; the caller must hold lock_. The capacity stays a power of two
// so that a mask can replace a modulo. growth_ is the number of inserts left before the table is
// three quarters full: 24 at the first capacity of 32, then 48 - 24 = 24 more at 64. The buckets
// kept empty this way are what ends a probe.
void TStringUnifier::Grow() {
    int32_t newCapacity = capacity_ == 0 ? 32 : capacity_ * 2;
    std::vector<TBucket> old = std::move(buckets_);
    buckets_.assign(static_cast<std::size_t>(newCapacity), TBucket{});
    capacity_ = newCapacity;
    growth_ = newCapacity * 3 / 4 - count_;
    uint32_t mask = static_cast<uint32_t>(newCapacity - 1);
    for (TBucket& b : old) {
        // Entries in the old table are distinct, so moving one needs only a free bucket and no
        // text comparison.
        if (b.hash == 0) continue;
        uint32_t i = b.hash & mask;
        while (buckets_[i].hash != 0) i = (i + 1) & mask;
        buckets_[i] = std::move(b);
    }
}

UnicodeString TStringUnifier::UnifyAssumingHash(const UnicodeString& s, uint32_t hash) {
    // 0 marks an empty bucket, so a text whose bucket hash is 0 would be
    // stored where every probe overwrites it.
    if (hash == 0) hash = 1;
    std::lock_guard guard(lock_);
    // Grows before probing, since an insert into a full table would never find an empty bucket. A
    // new or cleared table has growth_ 0 and gets its first buckets here.
    if (growth_ <= 0) Grow();
    uint32_t mask = static_cast<uint32_t>(capacity_ - 1);
    uint32_t i = hash & mask;
    for (;;) {
        TBucket& b = buckets_[i];
        if (b.hash == 0) {
            b.hash = hash;
            b.str = s;
            ++count_;
            --growth_;
            return s;
        }
        // The hash is compared first, so texts are compared only when their hashes match. The copy
        // stored by the first caller is the one handed back.
        if (b.hash == hash && b.str == s) return b.str;
        i = (i + 1) & mask;
    }
}

// Puts the counters back to their starting values, so the next text goes through Grow and starts
// again at 32 buckets.
void TStringUnifier::Clear() {
    std::lock_guard guard(lock_);
    buckets_.clear();
    buckets_.shrink_to_fit();
    count_ = 0;
    growth_ = 0;
    capacity_ = 0;
}

// The low 6 bits choose the shard and the rest become the bucket hash. For h = 4660 that is shard
// 52 and hash 72, which starts at bucket 8 of 32. Passing h whole would give the texts of one
// shard the same low bits and crowd them into a few buckets.
UnicodeString UnifyString(const UnicodeString& s) {
    if (s.empty()) return {};
    uint32_t h = SimpleStringHash(s);
    return UnifierShards().shards[h & (cUnifierShardCount - 1)]->UnifyAssumingHash(s, h >> cUnifierShardBits);
}

void ResetStringUnifier() {
    // Each shard is locked and cleared in turn, so another thread may intern into a cleared shard
    // before the last one is done.
    for (auto& shard : UnifierShards().shards) shard->Clear();
}

// ---------------------------------------------------------------------------
// Name comparison

namespace {

inline bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
// Unsigned wrap-around turns the range test into one comparison: for "k", 107 - 97 = 10 is below
// 26, so 32 is subtracted and 75, "K", results. For "[", 91 - 97 wraps to a huge value and nothing
// is subtracted.
inline uint32_t AsciiUpper(uint32_t c) noexcept { return c - (static_cast<uint32_t>(c - u'a' < 26u) << 5); }

// Code point at p[i] within n units; width gets 1 or 2.
inline uint32_t CodePointAt(const char16_t* p, int32_t i, int32_t n, int32_t& width) noexcept {
    char16_t c = p[i];
    // Both halves must lie inside the text; a high surrogate at the end or without its partner
    // comes back as itself with width 1.
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(p[i + 1])) {
        width = 2;
        // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(p[i + 1]) - 0xDC00u);
    }
    width = 1;
    return c;
}

// Lexicographic comparison of the per-character keys of a[0..la) and b[0..lb).
int CompareKeys(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) noexcept {
    // ASCII run with one index (the common case: all of a name).
    int32_t k = 0, common = la < lb ? la : lb;
    for (; k < common; ++k) {
        uint32_t ca = a[k], cb = b[k];
        // The OR has a bit at or above 128 as soon as either unit does, so one test covers both.
        if ((ca | cb) >= 128) break;
        uint32_t ka = AsciiUpper(ca), kb = AsciiUpper(cb);
        // Letters compare as capitals, which puts the underscore (95) after "Z" (90). Sorted lists
        // depend on this order, so folding to small letters instead would change where such names
        // belong.
        if (ka != kb) return int(ka) - int(kb);
    }
    // From here each text has its own index, because the two characters compared may differ in
    // width.
    int32_t i = k, j = k;
    while (i < la && j < lb) {
        char16_t ca = a[i], cb = b[j];
        if ((ca | cb) < 128) {
            // Branch-free folding: names mix equal and case-flipped letters.
            uint32_t ka = AsciiUpper(ca), kb = AsciiUpper(cb);
            if (ka != kb) return int(ka) - int(kb);
            ++i;
            ++j;
            continue;
        }
        // Identical units need no folding. This may step over a high surrogate alone, which the
        // check below makes up for when the low halves differ.
        if (ca == cb) {
            ++i;
            ++j;
            continue;
        }
        // A differing low surrogate after an identical high one: the pair is
        // the character, so compare from its high unit.
        if (i > 0 && j > 0 && (IsLowSurrogate(ca) || IsLowSurrogate(cb)) && IsHighSurrogate(a[i - 1]) &&
            a[i - 1] == b[j - 1]) {
            // For D801 DC00 against D801 DC28 the low halves differ, yet after stepping back the
            // code points 0x10400 and 0x10428 both fold to 0x10428 and count as equal.
            --i;
            --j;
        }
        int32_t wa, wb;
        uint32_t ka = NameCompareKey(CodePointAt(a, i, la, wa));
        uint32_t kb = NameCompareKey(CodePointAt(b, j, lb, wb));
        if (ka != kb) return ka < kb ? -1 : 1;
        i += wa;
        j += wb;
    }
    // One text is a prefix of the other under folding, and the longer one sorts later.
    if (i < la) return 1;
    if (j < lb) return -1;
    return 0;
}

} // namespace

// The key behind name equality and order. ASCII gets its capital form and the rest gets simple
// case folding, which maps one code point to one, so a sharp s does not become "ss".
uint32_t NameCompareKey(uint32_t codePoint) noexcept {
    if (codePoint < 128) return AsciiUpper(codePoint);
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return codePoint; // lone surrogate
    uint32_t folded = static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(codePoint), U_FOLD_CASE_DEFAULT));
    // Characters folding into ASCII (Kelvin sign, long s) meet the ASCII keys.
    return folded < 128 ? AsciiUpper(folded) : folded;
}

// Mixes the same per-character keys that CompareKeys compares, so names that compare equal, such
// as "Foo" and "FOO", hash alike. A change to the folding has to reach both, or hashed look-ups
// would miss names that differ only in case.
uint32_t FastTextHash(std::u16string_view text) noexcept {
    const char16_t* p = text.data();
    const int32_t n = static_cast<int32_t>(text.size());
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < n;) {
        uint32_t key;
        if (p[i] < 128) {
            key = AsciiUpper(p[i]);
            ++i;
        } else {
            int32_t w;
            key = NameCompareKey(CodePointAt(p, i, n, w));
            i += w;
        }
        h = (h ^ key) * 16777619u;
    }
    return h;
}

// Both buffers must hold at least n units, as nothing here checks their length.
int FastCompareTextLen(const char16_t* a, const char16_t* b, int32_t n) noexcept {
    if (n <= 0) return 0;
    return CompareKeys(a, n, b, n);
}

int FastCompareTextLen(const UnicodeString& a, const UnicodeString& b, int32_t n) noexcept {
    // Never past either text.
    if (n > a.length() || n > b.length()) {
        // Each side is cut to its own length, so a text that ends early sorts first: "ab" against
        // "abc" with n = 3 compares 2 units with 3 and gives -1.
        int32_t la = std::min(n, a.length()), lb = std::min(n, b.length());
        return CompareKeys(a.data(), la, b.data(), lb);
    }
    return FastCompareTextLen(a.data(), b.data(), n);
}

int FastCompareText(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.empty()) return b.empty() ? 0 : -1;
    if (b.empty()) return 1;
    return CompareKeys(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
}

bool FastSameText(std::u16string_view a, std::u16string_view b) noexcept {
    // Equal units first: most look-ups meet the name in the same case.
    return a.size() == b.size() && (a == b || FastCompareText(a, b) == 0);
}

bool StrIBeginsWith(const UnicodeString& text, const UnicodeString& prefix) noexcept {
    int32_t n = prefix.length();
    // An empty prefix counts as no match, whereas StrContains below answers true for an empty
    // part.
    if (n == 0 || n > text.length()) return false;
    return FastCompareTextLen(text.data(), prefix.data(), n) == 0;
}

// Compares exact units, so unlike StrIBeginsWith it respects case.
bool StrContains(const UnicodeString& text, const UnicodeString& part) noexcept {
    if (part.empty()) return true;
    if (part.length() == 1) return StrContainsChar(text, part[0]);
    return text.view().find(part.view()) != std::u16string_view::npos;
}

bool StrContainsChar(const UnicodeString& text, char16_t c) noexcept {
    return text.view().find(c) != std::u16string_view::npos;
}

int32_t StrCountChar(const UnicodeString& text, char16_t c) noexcept {
    int32_t n = 0;
    for (char16_t u : text.view()) n += (u == c);
    return n;
}

bool StrMatches(const UnicodeString& fileName, const UnicodeString& mask) { return MatchesMask(fileName, mask); }

UnicodeString StrDeleteLeft(const UnicodeString& text, int32_t n) {
    if (n <= 0) return text;
    return text.substr(n);
}

UnicodeString StrDeleteRight(const UnicodeString& text, int32_t n) {
    if (n <= 0) return text;
    if (n >= text.length()) return {};
    return text.substr(0, text.length() - n);
}

// Cuts at the first occurrence: "a.b.c" gives "b.c". Without the character the result is empty,
// while StrBeforeChar returns the whole text in that case.
UnicodeString StrAfterChar(const UnicodeString& text, char16_t c) {
    int32_t p = text.indexOf(c);
    if (p < 0) return {};
    return text.substr(p + 1);
}

UnicodeString StrBeforeChar(const UnicodeString& text, char16_t c) {
    int32_t p = text.indexOf(c);
    if (p < 0) return text;
    return text.substr(0, p);
}

// Returns the exponent, so 8 gives 3 and 1 gives 0; zero, negative values and other numbers give
// -1.
int WhichPowerOfTwo(int64_t value) noexcept {
    if (value <= 0) return -1;
    uint64_t u = static_cast<uint64_t>(value);
    // Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
    if ((u & (u - 1)) != 0) return -1;
    return std::countr_zero(u);
}

// ---------------------------------------------------------------------------
// Numbers to text

namespace {

constexpr char16_t cHexDigits[] = u"0123456789ABCDEF";

// Digit pairs for 0 to 99, built at compile time. Entry 47 holds "4" and "7", so number writers
// need one division for two digits.
struct TTwoDigits {
    char16_t pairs[100][2];
    constexpr TTwoDigits() : pairs{} {
        for (int i = 0; i < 100; ++i) {
            pairs[i][0] = static_cast<char16_t>(u'0' + i / 10);
            pairs[i][1] = static_cast<char16_t>(u'0' + i % 10);
        }
    }
};
constexpr TTwoDigits cTwoDigits;

const std::array<UnicodeString, 40>& SmallNumberTexts() {
    static const std::array<UnicodeString, 40> vTexts = [] {
        std::array<UnicodeString, 40> t;
        for (int i = 0; i < 40; ++i) {
            char16_t buf[2] = {cTwoDigits.pairs[i][0], cTwoDigits.pairs[i][1]};
            // Numbers below 10 take only the second character of the pair, which drops the leading
            // zero.
            t[static_cast<std::size_t>(i)] = i < 10 ? UnicodeString(buf + 1, 1) : UnicodeString(buf, 2);
        }
        return t;
    }();
    return vTexts;
}

// Steps p back and then writes, so digits are produced from the right. v must be below 100, as it
// indexes the table unchecked.
inline void WriteTwo(char16_t*& p, uint32_t v) noexcept {
    p -= 2;
    p[0] = cTwoDigits.pairs[v][0];
    p[1] = cTwoDigits.pairs[v][1];
}

} // namespace

// Works in blocks of eight digits while the value is large, then in pairs. 12345678901 leaves the
// block 45678901 and u = 123; the block is written as 01, 89, 67, 45 from the right, then come 23
// and 1. The longest result, a sign and 19 digits, fits the 22 units.
UnicodeString FastInt64ToStr(int64_t value) {
    if (value >= 0 && value < 40) return SmallNumberTexts()[static_cast<std::size_t>(value)];
    char16_t buf[22];
    char16_t* end = buf + 22;
    char16_t* p = end;
    bool negative = value < 0;
    // Negated as unsigned, so that the smallest Int64 comes out right.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (u > 0xFFFFFFFFu || u > 100000000u) {
        uint32_t rest = static_cast<uint32_t>(u % 100000000u);
        u /= 100000000u;
        // Four pairs are written even if rest is small, since zeros inside a number must be kept.
        // The loop condition leaves u at 1 or more, so no zeros can end up in front.
        for (int k = 0; k < 4; ++k) {
            WriteTwo(p, rest % 100);
            rest /= 100;
        }
    }
    uint32_t v = static_cast<uint32_t>(u);
    while (v >= 100) {
        WriteTwo(p, v % 100);
        v /= 100;
    }
    // One or two digits remain; the single-digit case avoids a leading zero.
    if (v >= 10) WriteTwo(p, v);
    else *--p = static_cast<char16_t>(u'0' + v);
    if (negative) *--p = u'-';
    return UnicodeString(p, static_cast<std::size_t>(end - p));
}

// digits is a minimum width, held between 1 and 16: 255 with 4 gives 00FF, and with 1 gives FF. A
// negative value is written as its 64-bit pattern, so -1 gives sixteen Fs.
UnicodeString FastIntToHex(int64_t value, int digits) {
    if (digits > 16) digits = 16;
    if (digits < 1) digits = 1;
    char16_t buf[16];
    uint64_t u = static_cast<uint64_t>(value);
    int n = 0;
    // Runs at least once, so zero still yields a digit.
    do {
        buf[15 - n] = cHexDigits[u & 15];
        u >>= 4;
        ++n;
    } while (u != 0);
    while (n < digits) {
        buf[15 - n] = u'0';
        ++n;
    }
    return UnicodeString(buf + 16 - n, static_cast<std::size_t>(n));
}

UnicodeString VariantToString(const Variant& v) {
    switch (v.VarType()) {
    case varNull:
        return u"Null";
    case varBoolean:
        return v.AsBooleanUnchecked() ? u"True" : u"False";
    case varDouble:
        return FloatToStr(v.AsDoubleUnchecked());
    case varInt64:
        return FastInt64ToStr(v.AsInt64Unchecked());
    case varUString:
        return v.AsStringUnchecked();
    case varDispatch:
        return u"IDispatch (" +
               FastIntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.AsInterfaceUnchecked())),
                            static_cast<int>(2 * sizeof(void*))) +
               u")";
    case varUnknown: {
        IInterface* intf = v.AsInterfaceUnchecked();
        if (intf == nullptr) return u"nil";
        // An object that implements IGetSelf supplies its own text; other interfaces get a fixed
        // one.
        if (auto* self = dynamic_cast<IGetSelf*>(intf)) return self->ToString();
        return u"[IUnknown]";
    }
    default:
        return v.ToString();
    }
}

// Integers and Booleans are read directly and a nil interface counts as 0. Other values go through
// the variant's own conversion, whose failure is rethrown as a script cast error naming the source
// type.
int64_t VariantToInt64(const Variant& v) {
    switch (v.VarType()) {
    case varInt64:
        return v.AsInt64Unchecked();
    case varBoolean:
        return v.AsBooleanUnchecked() ? 1 : 0;
    case varUnknown:
    case varDispatch:
        if (v.AsInterfaceUnchecked() == nullptr) return 0;
        break;
    default:
        break;
    }
    try {
        return v.ToInt64();
    } catch (const EVariantError& e) {
        throw EzodVariantTypeCastError(u"Could not cast variant from \"" + VarTypeAsText(v.VarType()) +
                                       u"\" to \"Integer\" (" + UnicodeString(e.ClassName()) + u")");
    }
}

std::string ScriptStringToRawByteString(const UnicodeString& text) {
    std::string result(static_cast<std::size_t>(text.length()), '\0');
    const char16_t* p = text.data();
    // Keeps the low byte of each unit, so U+0141 becomes 0x41. Only units below 256 survive
    // unchanged.
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char>(p[i] & 0xFF);
    return result;
}

UnicodeString RawByteStringToScriptString(std::string_view bytes) { return UnicodeString::fromLatin1(bytes); }

// Replaces matches from left to right without overlap and does not search inserted text again.
// Equal, shorter and longer replacements take separate paths, so that the first two can work
// inside the existing buffer. An empty pattern changes nothing.
void FastStringReplace(UnicodeString& text, const UnicodeString& pattern, const UnicodeString& replacement) {
    int32_t lp = pattern.length(), lr = replacement.length();
    if (text.empty() || lp == 0) return;
    std::u16string_view pv = pattern.view();
    int32_t first = text.indexOf(pv);
    if (first < 0) return;

    if (lp == lr) {
        // Overwrite in place.
        char16_t* d = text.uniqueData();
        int32_t n = text.length();
        if (lp == 1) {
            char16_t from = pattern[0], to = replacement[0];
            for (int32_t i = first; i < n; ++i)
                if (d[i] == from) d[i] = to;
            return;
        }
        for (int32_t i = first; i >= 0 && i <= n - lp;) {
            std::copy(replacement.data(), replacement.data() + lr, d + i);
            // Moves past the inserted text before searching on, so a replacement that contains the
            // pattern is not replaced again.
            i += lp;
            auto pos = std::u16string_view(d, static_cast<std::size_t>(n)).find(pv, static_cast<std::size_t>(i));
            if (pos == std::u16string_view::npos) break;
            i = static_cast<int32_t>(pos);
        }
        return;
    }

    if (lr < lp) {
        // Compact in place, shorten once.
        char16_t* d = text.uniqueData();
        int32_t n = text.length();
        std::u16string_view all(d, static_cast<std::size_t>(n));
        // dst never passes src because the replacement is shorter, so the part still to be
        // searched is intact although all views the buffer being written. For "aabbaa" with "bb"
        // to "c", the match leaves src 4 and dst 3, and the final length is 5.
        int32_t src = first, dst = first;
        while (src < n) {
            if (src <= n - lp && all.compare(static_cast<std::size_t>(src), static_cast<std::size_t>(lp), pv) == 0) {
                std::copy(replacement.data(), replacement.data() + lr, d + dst);
                dst += lr;
                src += lp;
            } else {
                d[dst++] = d[src++];
            }
        }
        text.setLength(dst);
        return;
    }

    // Longer replacement: count, then build the result once.
    std::u16string_view all = text.view();
    int64_t hits = 0;
    for (std::size_t hit = static_cast<std::size_t>(first); hit != std::u16string_view::npos;
         hit = all.find(pv, hit + static_cast<std::size_t>(lp)))
        ++hits;
    // Counted in 64 bits so that the limit can be tested before narrowing. "a.b.c" with "." to
    // "::" has 2 hits and needs 5 + 2 * 1 = 7 units.
    int64_t newLength = int64_t(all.size()) + hits * (lr - lp);
    if (newLength > INT32_MAX - 64) throw std::length_error("string too long");
    UnicodeString result = UnicodeString::ofLength(static_cast<int32_t>(newLength));
    char16_t* d = result.uniqueData();
    std::size_t pos = 0;
    for (std::size_t hit = static_cast<std::size_t>(first); hit != std::u16string_view::npos;
         hit = all.find(pv, pos)) {
        d = std::copy(all.data() + pos, all.data() + hit, d);
        d = std::copy(replacement.data(), replacement.data() + lr, d);
        pos = hit + static_cast<std::size_t>(lp);
    }
    // Copies what follows the last match.
    std::copy(all.data() + pos, all.data() + all.size(), d);
    text = std::move(result);
}

// ---------------------------------------------------------------------------
// ISO 8601

UnicodeString DateTimeToISO8601Text(bool extendedFormat, double dateTime) {
    int year, month, day, hour, minute, second, msec;
    DecodeDate(dateTime, year, month, day);
    DecodeTime(dateTime, hour, minute, second, msec);
    // The longest form, extended with seconds, takes 20 units.
    char16_t buf[24];
    char16_t* p = buf;
    auto two = [&p](auto value) {
        uint32_t v = static_cast<uint32_t>(value);
        *p++ = cTwoDigits.pairs[v % 100][0];
        *p++ = cTwoDigits.pairs[v % 100][1];
    };
    two(static_cast<uint32_t>(year) / 100u);
    two(static_cast<uint32_t>(year) % 100u);
    if (extendedFormat) *p++ = u'-';
    two(month);
    if (extendedFormat) *p++ = u'-';
    two(day);
    *p++ = u'T';
    two(hour);
    if (extendedFormat) *p++ = u':';
    two(minute);
    // Seconds are left out when zero, and milliseconds are not written, so reading the text back
    // can lose a fraction of a second.
    if (second != 0) {
        if (extendedFormat) *p++ = u':';
        two(second);
    }
    *p++ = u'Z';
    return UnicodeString(buf, static_cast<std::size_t>(p - buf));
}

namespace {

class TISO8601Reader {
public:
    explicit TISO8601Reader(const UnicodeString& text) : p_(text.data()), n_(text.length()) {}

    // Returns 0 at the end of the text, so callers can test for a character without a bounds
    // check, and Digit rejects a text that stops too early.
    char16_t Peek() const noexcept { return pos_ < n_ ? p_[pos_] : char16_t(0); }
    bool AtEnd() const noexcept { return pos_ >= n_; }
    void Skip() noexcept { ++pos_; }

    int Digit() {
        char16_t c = Peek();
        if (c < u'0' || c > u'9')
            throw EISO8601Exception(u"Unexpected character (" + FastInt64ToStr(c) + u") instead of digit");
        ++pos_;
        return c - u'0';
    }
    int TwoDigits() {
        // The first digit is read in its own statement because the operands of + have no fixed
        // order of evaluation in C++, and the digits could be swapped.
        int hi = Digit();
        return hi * 10 + Digit();
    }

private:
    const char16_t* p_;
    int32_t n_;
    int32_t pos_ = 0;
};

} // namespace

// Reads a date with an optional time in basic or extended form, such as 20240229T1230 or
// 2024-02-29T12:30:15Z. Empty text gives 0, and a date alone returns without a time part.
// Malformed text throws EISO8601Exception.
double ISO8601ToDateTime(const UnicodeString& text) {
    if (text.empty()) return 0;
    TISO8601Reader r(text);
    int year = r.TwoDigits() * 100;
    year += r.TwoDigits();
    int month, day;
    // The first dash decides the form of the date, and the second one is then required.
    if (r.Peek() == u'-') {
        r.Skip();
        month = r.TwoDigits();
        if (r.Peek() != u'-') throw EISO8601Exception(u"\"-\" expected after month");
        r.Skip();
        day = r.TwoDigits();
    } else {
        month = r.TwoDigits();
        day = r.TwoDigits();
    }
    double date = EncodeDate(year, month, day);
    if (r.AtEnd()) return date;
    if (r.Peek() != u' ' && r.Peek() != u'T') throw EISO8601Exception(u"\"T\" expected after date");
    r.Skip();

    int hour = r.TwoDigits();
    // The time has its own form, decided by the colon after the hour, so a basic date may be
    // followed by an extended time.
    bool extended = r.Peek() == u':';
    if (extended) r.Skip();
    int minute = r.TwoDigits();
    int second = 0;
    char16_t c = r.Peek();
    // Seconds are optional: a digit or a colon announces them, and anything else is left for the
    // check at the end.
    if ((c >= u'0' && c <= u'9') || c == u':') {
        if (extended) {
            if (c != u':') throw EISO8601Exception(u"\":\" expected after minutes");
            r.Skip();
        } else if (c == u':') {
            throw EISO8601Exception(u"Unexpected \":\" after minutes");
        }
        second = r.TwoDigits();
    }
    // Before 1899-12-30 the day is negative while the time of day still
    // counts forward: a plain sum would move the value to another time.
    double result = ComposeDateTime(date, EncodeTime(hour, minute, second, 0));

    if (!r.AtEnd()) {
        // Z or the end of the text is accepted here; an offset such as +01:00 throws.
        if (r.Peek() == u'Z') {
            r.Skip();
            if (!r.AtEnd()) throw EISO8601Exception(u"Unsupported or invalid ISO8601 format");
        } else {
            throw EISO8601Exception(u"Unsupported ISO8601 time zone");
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// String lists

int TFastCompareStringList::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
    int c = a.view().compare(b.view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TFastCompareStringList::IndexOfName(const UnicodeString& name) const {
    int32_t n = name.length();
    char16_t sep = NameValueSeparator();
    for (int i = 0; i < GetCount(); ++i) {
        const UnicodeString& s = Item(i).str;
        // The length test comes first so that s[n] exists. Requiring the separator there keeps
        // "ab" from matching "abc=1".
        if (s.length() > n && s[n] == sep && s.view().substr(0, static_cast<std::size_t>(n)) == name.view())
            return i;
    }
    return -1;
}

int TFastCompareTextList::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
    return FastCompareText(a, b);
}

// Binary search for name plus separator as a prefix; the list must be sorted by CompareStrings.
// With "alpha=1", "beta=2", "gamma=3" and name "beta", the key "beta=" matches the middle item at
// once. On failure index is where the name would belong.
bool TFastCompareTextList::FindName(const UnicodeString& name, int& index) const {
    UnicodeString key = name + NameValueSeparator();
    int32_t keyLen = key.length();
    int low = 0, high = GetCount() - 1;
    bool found = false;
    while (high >= low) {
        int middle = static_cast<int>((static_cast<unsigned>(low) + static_cast<unsigned>(high)) / 2);
        const UnicodeString& item = Item(middle).str;
        int c;
        if (item.length() < keyLen) {
            // Whole texts: cutting the key at the item's length could split
            // a surrogate pair and disagree with the list's order.
            c = FastCompareText(item, key);
            // An item shorter than the key cannot begin with it, so equality is ruled out and the
            // item counts as smaller.
            if (c == 0) c = -1;
        } else {
            c = FastCompareTextLen(item.data(), key.data(), keyLen);
        }
        if (c < 0) {
            low = middle + 1;
        } else {
            // A match also moves left, so with duplicates allowed the search goes on to the first
            // matching item.
            high = middle - 1;
            if (c == 0) {
                found = true;
                // Without duplicates one match is final: low = middle is above the new high and
                // ends the loop.
                if (Duplicates() != dupAccept) low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TFastCompareTextList::IndexOfName(const UnicodeString& name) const {
    // A sorted list takes the binary search; otherwise the items are scanned and the first match
    // wins.
    if (Sorted()) {
        int index;
        return FindName(name, index) ? index : -1;
    }
    int32_t n = name.length();
    char16_t sep = NameValueSeparator();
    for (int i = 0; i < GetCount(); ++i) {
        const UnicodeString& s = Item(i).str;
        if (s.length() > n && s[n] == sep && FastCompareTextLen(s.data(), name.data(), n) == 0) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// TVarRecArrayContainer

void TVarRecArrayContainer::CreateFromVariants(std::span<const Variant> values) {
    // Adds to the items already present, and Initialize runs once, after the last of them is in
    // place.
    items_.reserve(items_.size() + values.size());
    for (const Variant& v : values) AddVariant(v);
    Initialize();
}

void TVarRecArrayContainer::AddVariant(const Variant& v) {
    TVarType vt = v.VarType();
    // Boolean and UInt64 are picked out before the general ordinal test, so neither passes through
    // ToInt64. A type with no branch becomes nil and still takes a place, which keeps the items in
    // step with the variants.
    if (vt == varBoolean) AddBoolean(v.AsBooleanUnchecked());
    else if (vt == varUInt64) AddInt64(v.AsInt64Unchecked()); // same bits, as the platform passes it
    else if (v.IsOrdinal()) AddInt64(v.ToInt64());
    else if (vt == varSingle || vt == varDouble || vt == varCurrency) AddFloat(v.ToDouble());
    else if (vt == varUString || vt == varOleStr) AddString(v.ToString());
    else AddNil();
}

void TVarRecArrayContainer::AddBoolean(bool b) { items_.emplace_back(b); }
void TVarRecArrayContainer::AddInt64(int64_t i) { items_.emplace_back(i); }
void TVarRecArrayContainer::AddFloat(double f) { items_.emplace_back(f); }
void TVarRecArrayContainer::AddString(const UnicodeString& s) { items_.emplace_back(s); }
void TVarRecArrayContainer::AddNil() { items_.emplace_back(nullptr); }

// ---------------------------------------------------------------------------
// TAutoStrings

TAutoStrings::TAutoStrings() : list_(std::make_unique<TStringList>()) {}

TAutoStrings::~TAutoStrings() = default;

// Makes an independent list with the same strings and settings. Sorted is set last, once the
// strings and the case rule that sorting depends on are in place.
RefPtr<TAutoStrings> TAutoStrings::CreateClone(const TStringList& list) {
    RefPtr<TAutoStrings> result = MakeRef<TAutoStrings>();
    TStringList& mine = *result->list_;
    mine.SetDuplicates(list.Duplicates());
    mine.SetCaseSensitive(list.CaseSensitive());
    mine.Assign(list);
    mine.SetSorted(list.Sorted());
    return result;
}

RefPtr<IAutoStrings> TAutoStrings::Clone() { return CreateClone(*list_); }

} // namespace zod
