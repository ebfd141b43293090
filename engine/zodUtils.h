// Text utilities of the engine: string interning, the case-insensitive name
// comparison every look-up uses, fast number and Variant to text conversion,
// ISO 8601, small string operations, fast-compare string lists, the
// formatting argument container and the auto-released string list. Including
// this header also gives the containers and the write-only block stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zodBase.h"
#include "zodClasses.h"
#include "zodString.h"
#include "zodUtilsBlockStream.h"
#include "zodUtilsContainers.h"
#include "zodVariant.h"
#include "zodXPlatform.h"

namespace zod {

// ---------------------------------------------------------------------------
// Interning. Equal texts give the identical instance (sameInstance), so that
// identifiers are shared and compared cheaply. Thread-safe: 64 shards, each
// with its own lock, chosen by the low bits of the text hash.

UnicodeString UnifyString(const UnicodeString& s);
// Empties every shard, each under its lock; later calls store new instances.
void ResetStringUnifier();

// One shard of the interning table.
class TStringUnifier : public TObject {
    ZOD_CLASS(TStringUnifier, TObject)
public:
    // hash: the bucket hash (the text hash without its shard bits).
    UnicodeString UnifyAssumingHash(const UnicodeString& s, uint32_t hash);
    void Clear();
    int32_t Count() const noexcept { return count_; }

private:
    struct TBucket {
        uint32_t hash = 0; // 0: empty bucket
        UnicodeString str;
    };
    void Grow();

    TFixedCriticalSection lock_;
    std::vector<TBucket> buckets_;
    int32_t count_ = 0;
    int32_t growth_ = 0;   // insertions left before the next growth
    int32_t capacity_ = 0; // 0 or a power of two
};

// ---------------------------------------------------------------------------
// Name comparison ignoring case. A total order over any text: each character
// (a surrogate pair counting as one) compares by a fixed key, ASCII letters
// by their upper-case code (so "_" sorts after every letter), other
// characters by their Unicode simple case folding. Locale collation plays no
// part, so sorted look-ups and binary searches stay consistent. ASCII-only
// texts never leave the inline fast path.

// n units of a and of b (a surrogate pair cut at n compares as its first unit).
// Negative, 0 or positive.
int FastCompareTextLen(const char16_t* a, const char16_t* b, int32_t n) noexcept;
int FastCompareTextLen(const UnicodeString& a, const UnicodeString& b, int32_t n) noexcept;
// Whole texts: a text sorts after its prefixes.
int FastCompareText(std::u16string_view a, std::u16string_view b) noexcept;
inline int FastCompareText(const UnicodeString& a, const UnicodeString& b) noexcept {
    return FastCompareText(a.view(), b.view());
}
bool FastSameText(std::u16string_view a, std::u16string_view b) noexcept;
inline bool FastSameText(const UnicodeString& a, const UnicodeString& b) noexcept {
    return a.sameInstance(b) || FastSameText(a.view(), b.view());
}
// The comparison key of one code point.
uint32_t NameCompareKey(uint32_t codePoint) noexcept;
// Hash of the comparison keys: texts that FastSameText finds equal hash
// alike.
uint32_t FastTextHash(std::u16string_view text) noexcept;

// Prefix test ignoring case; false for an empty prefix.
bool StrIBeginsWith(const UnicodeString& text, const UnicodeString& prefix) noexcept;
// Case-sensitive; true for an empty part.
bool StrContains(const UnicodeString& text, const UnicodeString& part) noexcept;
bool StrContainsChar(const UnicodeString& text, char16_t c) noexcept;
int32_t StrCountChar(const UnicodeString& text, char16_t c) noexcept;
// Wildcard match of file masks ("*", "?", "[...]"), ignoring case.
bool StrMatches(const UnicodeString& fileName, const UnicodeString& mask);
// The text without its first n characters / its last n characters.
UnicodeString StrDeleteLeft(const UnicodeString& text, int32_t n);
UnicodeString StrDeleteRight(const UnicodeString& text, int32_t n);
// The part after the first c (empty when c is absent) / before it (the whole
// text when c is absent).
UnicodeString StrAfterChar(const UnicodeString& text, char16_t c);
UnicodeString StrBeforeChar(const UnicodeString& text, char16_t c);

// n when value is 2 to the n (0..62), else -1.
int WhichPowerOfTwo(int64_t value) noexcept;

// ---------------------------------------------------------------------------
// Numbers and Variants to text; never locale-dependent except where a
// Double goes through FloatToStr with the default format settings.

// Decimal; 0 to 39 are shared instances.
UnicodeString FastInt64ToStr(int64_t value);
// Upper-case hexadecimal of the 64-bit two's complement, left-padded with "0"
// to digits (clamped to 1..16).
UnicodeString FastIntToHex(int64_t value, int digits);

UnicodeString VariantToString(const Variant& v);
// Boolean True gives 1. Failed conversions raise EzodVariantTypeCastError.
int64_t VariantToInt64(const Variant& v);

// Binary data carried in script strings: one byte per character.
std::string ScriptStringToRawByteString(const UnicodeString& text);
UnicodeString RawByteStringToScriptString(std::string_view bytes);

// Replaces every non-overlapping occurrence, left to right, case-sensitive.
void FastStringReplace(UnicodeString& text, const UnicodeString& pattern, const UnicodeString& replacement);

class EzodVariantTypeCastError : public EVariantTypeCastError {
    ZOD_CLASS(EzodVariantTypeCastError, EVariantTypeCastError)
public:
    using EVariantTypeCastError::EVariantTypeCastError;
};

// ---------------------------------------------------------------------------
// ISO 8601, in fixed forms that do not depend on the locale. Values are taken
// as UTC; no time-zone conversion is made.

ZOD_EXCEPTION(EISO8601Exception, Exception);

// YYYYMMDDThhmm[ss]Z or YYYY-MM-DDThh:mm[:ss]Z; seconds only when not zero,
// milliseconds dropped.
UnicodeString DateTimeToISO8601Text(bool extendedFormat, double dateTime);
// Accepts the basic and extended date forms alone or with a time after "T"
// or a blank, optionally ending in "Z". Raises EISO8601Exception, or the
// date encoding's EConvertError for an impossible date or time.
double ISO8601ToDateTime(const UnicodeString& text);

// ---------------------------------------------------------------------------
// String lists with the engine's comparisons.

// Ordinal, case-sensitive.
class TFastCompareStringList : public TStringList {
    ZOD_CLASS(TFastCompareStringList, TStringList)
public:
    using TStringList::TStringList;
    int CompareStrings(const UnicodeString& a, const UnicodeString& b) const override;
    int IndexOfName(const UnicodeString& name) const override;
};

// Ignoring case with FastCompareText.
class TFastCompareTextList : public TStringList {
    ZOD_CLASS(TFastCompareTextList, TStringList)
public:
    using TStringList::TStringList;
    int CompareStrings(const UnicodeString& a, const UnicodeString& b) const override;
    int IndexOfName(const UnicodeString& name) const override;
    // Binary search of a sorted list for "name<separator>...": true when
    // found; index is where it is or would go.
    bool FindName(const UnicodeString& name, int& index) const;
};

// ---------------------------------------------------------------------------
// Formatting arguments built from Variants, in the kinds Format accepts:
// Boolean, Int64, Double, text, and nil for everything else.

class TVarRecArrayContainer : public TObject {
    ZOD_CLASS(TVarRecArrayContainer, TObject)
public:
    TVarRecArrayContainer() = default;
    explicit TVarRecArrayContainer(std::span<const Variant> values) { CreateFromVariants(values); }

    void CreateFromVariants(std::span<const Variant> values);
    void AddVariant(const Variant& v);
    void AddBoolean(bool b);
    void AddInt64(int64_t i);
    void AddFloat(double f);
    void AddString(const UnicodeString& s);
    void AddNil();
    // Kept for callers written against the two-step protocol; the argument
    // array is always ready.
    void Initialize() noexcept {}

    std::span<const Variant> VarRecArray() const noexcept { return items_; }
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<Variant> items_;
};

// ---------------------------------------------------------------------------
// A string list handed out as a reference-counted interface.

class IAutoStrings : public virtual IInterface {
public:
    virtual TStringList& Value() = 0;
    virtual RefPtr<IAutoStrings> Clone() = 0;
};

class TAutoStrings : public TInterfacedSelfObject, public virtual IAutoStrings {
    ZOD_CLASS(TAutoStrings, TInterfacedSelfObject)
public:
    TAutoStrings();
    // A copy of list with the same items, case sensitivity and sorting.
    static RefPtr<TAutoStrings> CreateClone(const TStringList& list);

    TStringList& Value() override { return *list_; }
    RefPtr<IAutoStrings> Clone() override;

protected:
    ~TAutoStrings() override;

private:
    std::unique_ptr<TStringList> list_;
};

} // namespace zod
