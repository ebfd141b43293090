// Variant: the engine's 16-byte tagged value. Every script value lives in
// Variant cells, so copying, typed access and the arithmetic of the hot kinds
// (Int64, Double, Boolean, UnicodeString, interface) are inline and never
// allocate; only strings, interfaces and variant arrays hold a reference.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "zodBase.h"
#include "zodString.h"

namespace zod {

// ---------------------------------------------------------------------------
// Type codes, with the platform's values.

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varStrArg = 0x0048;
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varUString = 0x0102; // the script's String kind
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// The platform's name of a type code: "Int64", "UnicodeString",
// "Array of Variant"; unknown codes as "$" and four hexadecimal digits.
UnicodeString VarTypeAsText(TVarType vt);

// ---------------------------------------------------------------------------
// Errors.

ZOD_EXCEPTION(EVariantError, Exception);
ZOD_EXCEPTION(EVariantTypeCastError, EVariantError);     // "Could not convert variant of type (%s) into type (%s)"
ZOD_EXCEPTION(EVariantInvalidOpError, EVariantError);    // "Invalid variant operation"
ZOD_EXCEPTION(EVariantOverflowError, EVariantError);     // "Variant overflow"
ZOD_EXCEPTION(EVariantBadIndexError, EVariantError);     // "Variant or safe array index out of bounds"
ZOD_EXCEPTION(EVariantBadVarTypeError, EVariantError);   // "Invalid variant type"
ZOD_EXCEPTION(EVariantInvalidArgError, EVariantError);   // "Invalid argument"
ZOD_EXCEPTION(EVariantArrayCreateError, EVariantError);  // "Error creating variant or safe array"

[[noreturn]] void VarCastError(TVarType from, TVarType to);
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarOverflowError();
[[noreturn]] void VarBadIndexError();
[[noreturn]] void VarBadTypeError();
[[noreturn]] void VarInvalidArgError();
// EDivByZero "Division by zero".
[[noreturn]] void VarDivByZeroError();

// ---------------------------------------------------------------------------
// Currency: a fixed-point value with four decimals.

struct Currency {
    int64_t scaled = 0; // value × 10000

    static constexpr int64_t Scale = 10000;
    static constexpr Currency FromScaled(int64_t s) noexcept { return Currency{s}; }
    // Rounded half to even; NaN, infinities and values beyond the range raise
    // EVariantOverflowError.
    static Currency FromDouble(double d);
    double ToDouble() const noexcept { return static_cast<double>(scaled) / Scale; }
    friend bool operator==(Currency a, Currency b) noexcept { return a.scaled == b.scaled; }
};

class TVariantArray;

// ---------------------------------------------------------------------------

// A cell holds no pointer to itself, so runs of cells may be moved as raw
// memory when the source cells are forgotten afterwards.
class Variant {
public:
    // --- construction -------------------------------------------------------

    Variant() noexcept = default; // Empty
    // Every integral type gives a varInt64: script integers are always 64-bit.
    // (Characters are refused: say whether a code or a text is meant.)
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                            !std::is_same_v<T, char> && !std::is_same_v<T, char16_t> &&
                                            !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>,
                                        int> = 0>
    Variant(T v) noexcept : tag_(varInt64) {
        p_.i64 = static_cast<int64_t>(v);
    }
    Variant(bool b) noexcept : tag_(varBoolean) { p_.boolean = b; }
    Variant(double d) noexcept : tag_(varDouble) { p_.dbl = d; }
    Variant(float f) noexcept : tag_(varDouble) { p_.dbl = f; }
    Variant(Currency c) noexcept : tag_(varCurrency) { p_.i64 = c.scaled; }
    Variant(const UnicodeString& s) noexcept : tag_(varUString | kRefBit) { p_.str = UnicodeString(s).detachRec(); }
    Variant(UnicodeString&& s) noexcept : tag_(varUString | kRefBit) { p_.str = s.detachRec(); }
    Variant(const char16_t* s) : Variant(UnicodeString(s)) {}
    Variant(char16_t* s) : Variant(UnicodeString(s)) {}
    Variant(const char* utf8) : Variant(UnicodeString(utf8)) {}
    Variant(char* utf8) : Variant(UnicodeString(utf8)) {}
    // An interface Variant (varUnknown) holding a reference; nil allowed.
    // A nil one holds nothing to count, so copying and dropping it stay on
    // the scalar paths.
    Variant(IInterface* intf) noexcept : tag_(intf ? varUnknown | kRefBit : varUnknown) {
        p_.intf = intf;
        if (intf) intf->AddRef();
    }
    Variant(std::nullptr_t) noexcept : tag_(varUnknown) { p_.intf = nullptr; }
    // An interface Variant that takes over a reference the caller holds.
    static Variant AdoptInterface(IInterface* intf) noexcept {
        Variant v;
        v.tag_ = intf ? varUnknown | kRefBit : varUnknown;
        v.p_.intf = intf;
        return v;
    }
    template <class T>
    Variant(T* p) : Variant(static_cast<IInterface*>(p)) {
        static_assert(std::is_convertible_v<T*, IInterface*>,
                      "only interfaces (and texts) make a Variant from a pointer");
    }
    template <class T, class = std::enable_if_t<std::is_convertible_v<T*, IInterface*>>>
    Variant(const RefPtr<T>& p) noexcept : Variant(static_cast<IInterface*>(p.get())) {}
    Variant(char16_t) = delete;
    Variant(char) = delete;

    static Variant Null() noexcept { Variant v; v.tag_ = varNull; return v; }
    static Variant FromDate(double dateTime) noexcept { Variant v; v.tag_ = varDate; v.p_.dbl = dateTime; return v; }
    static Variant FromCurrency(Currency c) noexcept { return Variant(c); }
    static Variant FromCurrency(double d) { return Variant(Currency::FromDouble(d)); }
    static Variant FromSingle(float f) noexcept { Variant v; v.tag_ = varSingle; v.p_.sgl = f; return v; }
    static Variant FromError(int32_t code) noexcept { Variant v; v.tag_ = varError; v.p_.i32 = code; return v; }
    static Variant FromUInt64(uint64_t u) noexcept { Variant v; v.tag_ = varUInt64; v.p_.u64 = u; return v; }
    static Variant FromDispatch(IInterface* intf) noexcept {
        Variant v(intf);
        v.tag_ = intf ? varDispatch | kRefBit : varDispatch;
        return v;
    }
    // An integer of any integer kind (varSmallint, varInteger, varShortInt,
    // varByte, varWord, varLongWord, varInt64, varUInt64); out of the kind's
    // range raises EVariantOverflowError, another code EVariantBadVarTypeError.
    static Variant OfInteger(TVarType vt, int64_t value);
    // A variant array (varArray | varVariant) sharing the given array.
    static Variant FromArray(RefPtr<TVariantArray> array) noexcept;

    // --- copy and move: scalars are two word copies -------------------------

    Variant(const Variant& o) noexcept : tag_(o.tag_), p_(o.p_) {
        if (tag_ & kRefBit) addRef();
    }
    Variant(Variant&& o) noexcept : tag_(o.tag_), p_(o.p_) { o.tag_ = varEmpty; }
    ~Variant() {
        if (tag_ & kRefBit) release();
    }
    Variant& operator=(const Variant& o) noexcept {
        if (((tag_ | o.tag_) & kRefBit) == 0) {
            tag_ = o.tag_;
            p_ = o.p_;
            return *this;
        }
        return assignSlow(o);
    }
    // The same for the copies of object references: into a cell that holds
    // no reference (a fresh or scalar cell), an object is counted inline.
    [[gnu::always_inline]] void AssignObject(const Variant& o) noexcept {
        if ((tag_ & kRefBit) == 0 && (o.tag_ & kRefBit) == 0) {
            tag_ = o.tag_;
            p_ = o.p_;
            return;
        }
        if ((tag_ & kRefBit) == 0 && o.VarType() == varUnknown) {
            o.p_.intf->AddRef();
            tag_ = o.tag_;
            p_ = o.p_;
            return;
        }
        assignSlow(o);
    }
    // AssignObject with the count of an object changed inline as well, for
    // the paths that copy object references between cells.
    [[gnu::always_inline]] void AssignObjectCounted(const Variant& o) noexcept {
        if ((tag_ & kRefBit) == 0 && (o.tag_ & kRefBit) == 0) {
            tag_ = o.tag_;
            p_ = o.p_;
            return;
        }
        if ((tag_ & kRefBit) == 0 && o.VarType() == varUnknown) {
            o.p_.intf->AddRefInline();
            tag_ = o.tag_;
            p_ = o.p_;
            return;
        }
        assignSlow(o);
    }
    [[gnu::always_inline]] Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            // Take o first: o may live inside what this Variant releases.
            // The new value is in place before the old one goes: a
            // destructor run by the release may read this cell.
            uint64_t oldTag = tag_;
            Payload oldP = p_;
            tag_ = o.tag_;
            p_ = o.p_;
            o.tag_ = varEmpty;
            if (oldTag & kRefBit) releasePayload(static_cast<TVarType>(oldTag), oldP);
        }
        return *this;
    }
    void Swap(Variant& o) noexcept {
        std::swap(tag_, o.tag_);
        std::swap(p_, o.p_);
    }

    // --- kind ---------------------------------------------------------------

    TVarType VarType() const noexcept { return static_cast<TVarType>(tag_); }
    bool IsEmpty() const noexcept { return tag_ == varEmpty; }
    bool IsNull() const noexcept { return tag_ == varNull; }
    bool IsInt64() const noexcept { return tag_ == varInt64; }
    bool IsDouble() const noexcept { return tag_ == varDouble; }
    bool IsBoolean() const noexcept { return tag_ == varBoolean; }
    bool IsString() const noexcept { return VarType() == varUString; }
    bool IsUnknown() const noexcept { return VarType() == varUnknown; }
    // varUnknown or varDispatch.
    bool IsInterface() const noexcept { return VarType() == varUnknown || VarType() == varDispatch; }
    bool IsArray() const noexcept { return (VarType() & varArray) != 0; }
    // Empty, or an interface kind holding nil.
    bool IsClear() const noexcept { return tag_ == varEmpty || (IsInterface() && p_.intf == nullptr); }
    // An integer kind (Smallint, Integer, ShortInt, Byte, Word, LongWord,
    // Int64, UInt64); Boolean is not one.
    bool IsOrdinal() const noexcept;
    // Single, Double, Currency or Date.
    bool IsFloat() const noexcept;

    // --- typed payload access: the data stack's fast paths ------------------
    // Each asserts the kind; the references stay valid until the cell changes
    // kind.

    int64_t& Int64Ref() { ZOD_ASSERT(IsInt64()); return p_.i64; }
    double& DoubleRef() { ZOD_ASSERT(IsDouble()); return p_.dbl; }
    bool& BooleanRef() { ZOD_ASSERT(IsBoolean()); return p_.boolean; }
    UnicodeString& StringRef() { ZOD_ASSERT(IsString()); return str(); }
    // The raw pointer; the Variant owns one reference to it.
    IInterface*& InterfaceRef() { ZOD_ASSERT(IsUnknown()); return p_.intf; }
    // Reading only: the array may be shared with other Variants.
    const TVariantArray* ArrayRef() const { ZOD_ASSERT(IsArray()); return p_.arr; }
    // For writing: the array, copied first when it is shared. Store no value
    // that holds this same array (VarArrayPut takes care of that).
    TVariantArray& UniqueArray();

    int64_t AsInt64Unchecked() const noexcept { return p_.i64; }
    uint64_t AsUInt64Unchecked() const noexcept { return p_.u64; }
    double AsDoubleUnchecked() const noexcept { return p_.dbl; }
    double AsDateUnchecked() const noexcept { return p_.dbl; }
    float AsSingleUnchecked() const noexcept { return p_.sgl; }
    bool AsBooleanUnchecked() const noexcept { return p_.boolean; }
    const UnicodeString& AsStringUnchecked() const noexcept { return str(); }
    IInterface* AsInterfaceUnchecked() const noexcept { return p_.intf; }
    Currency AsCurrencyUnchecked() const noexcept { return Currency{p_.i64}; }
    int32_t AsErrorUnchecked() const noexcept { return p_.i32; }

    // --- stores: in place when the cell already holds the kind --------------

    void Clear() noexcept {
        // Empty before releasing: a destructor run by the release may look at this cell.
        uint64_t t = tag_;
        Payload p = p_;
        tag_ = varEmpty;
        p_.i64 = 0;
        if (t & kRefBit) releasePayload(static_cast<TVarType>(t), p);
    }
    bool HoldsReference() const noexcept { return (tag_ & kRefBit) != 0; }
    // Empties a cell holding an object that other holders keep alive, inline
    // (nothing runs, so no other cell can change); false, and the cell
    // untouched, for anything else.
    [[gnu::always_inline]] bool ClearSharedObject() noexcept {
        if (tag_ != (varUnknown | kRefBit) || !p_.intf->ReleaseShared()) return false;
        tag_ = varEmpty;
        p_.i64 = 0;
        return true;
    }
    // Clear for a cell that holds a reference, out of line: an object other
    // holders keep goes without the calls of the release.
    void ClearHeld() noexcept;
    // The same for the loops over frame cells, where the compiler would
    // call Clear even for the common cell that holds no reference.
    [[gnu::always_inline]] void ClearInline() noexcept {
        if (tag_ & kRefBit) {
            Clear();
            return;
        }
        tag_ = varEmpty;
        p_.i64 = 0;
    }
    // Typed stores into a cell of any kind (a fresh frame cell is Empty),
    // with the call only for a cell that holds a reference.
    [[gnu::always_inline]] void ReplaceInt64(int64_t v) noexcept {
        if (tag_ & kRefBit) Clear();
        tag_ = varInt64;
        p_.i64 = v;
    }
    [[gnu::always_inline]] void ReplaceDouble(double d) noexcept {
        if (tag_ & kRefBit) Clear();
        tag_ = varDouble;
        p_.dbl = d;
    }
    [[gnu::always_inline]] void ReplaceBoolean(bool b) noexcept {
        if (tag_ & kRefBit) Clear();
        tag_ = varBoolean;
        p_.i64 = 0;
        p_.boolean = b;
    }
    void SetNull() noexcept { Clear(); tag_ = varNull; }
    void SetInt64(int64_t v) noexcept {
        if (tag_ != varInt64) { Clear(); tag_ = varInt64; }
        p_.i64 = v;
    }
    void SetDouble(double d) noexcept {
        if (tag_ != varDouble) { Clear(); tag_ = varDouble; }
        p_.dbl = d;
    }
    void SetBoolean(bool b) noexcept {
        if (tag_ != varBoolean) { Clear(); tag_ = varBoolean; }
        p_.boolean = b;
    }
    void SetString(const UnicodeString& s) noexcept {
        if (IsString()) { str() = s; return; }
        *this = Variant(s);
    }
    void SetString(UnicodeString&& s) noexcept {
        if (IsString()) { str() = std::move(s); return; }
        *this = Variant(std::move(s));
    }
    // Stores a varUnknown holding a new reference to intf. The new value is
    // in place before the old one goes.
    void SetInterface(IInterface* intf) noexcept {
        if (intf) intf->AddRef();
        uint64_t oldTag = tag_;
        Payload oldP = p_;
        tag_ = intf ? varUnknown | kRefBit : varUnknown;
        p_.intf = intf;
        if (oldTag & kRefBit) releasePayload(static_cast<TVarType>(oldTag), oldP);
    }

    // --- checked conversions: the platform's Variant rules -----------------
    // Empty gives 0 / 0.0 / False / '' / nil; Null, interfaces (except to an
    // interface), errors and arrays raise EVariantTypeCastError "Could not
    // convert variant of type (Null) into type (Int64)"; Boolean True is 1.
    // Floats go to integers rounded half to even; NaN, infinities and values
    // beyond the target's range raise EVariantOverflowError. Texts may have
    // blanks around; numbers are decimal or "$"/"0x" hexadecimal integers, or
    // floats with the default settings' decimal separator (an integer target
    // rounds them); Booleans are "True"/"False" in any case, or a number.
    // Numbers to Boolean: non-zero is True, NaN False (as the script's Float
    // to Boolean). To text: "True"/"False", decimal integers, FloatToStr
    // (Single with 7 digits), CurrToStr, DateTimeToStr (which raises
    // EConvertError "Invalid date/time" for a date that does not decode).

    int64_t ToInt64() const { return tag_ == varInt64 ? p_.i64 : toInt64Slow(); }
    double ToDouble() const { return tag_ == varDouble ? p_.dbl : toDoubleSlow(); }
    bool ToBoolean() const { return tag_ == varBoolean ? p_.boolean : toBooleanSlow(); }
    UnicodeString ToString() const { return IsString() ? str() : toStringSlow(); }
    RefPtr<IInterface> ToInterface() const;
    Currency ToCurrency() const;
    double ToDate() const;

private:
    friend struct VariantAccess; // the conversion and operator code

    // The payload holds a reference. Interface kinds holding nil never have
    // it; every store of an interface keeps that so.
    static constexpr uint64_t kRefBit = uint64_t(1) << 16;

    union Payload {
        int64_t i64;
        uint64_t u64;
        double dbl;
        float sgl;
        int32_t i32;
        uint32_t u32;
        int16_t i16;
        uint16_t u16;
        int8_t i8;
        uint8_t u8;
        bool boolean;
        UnicodeString::Rec* str;
        IInterface* intf;
        TVariantArray* arr;
    };

    // The string cell's pointer seen as the UnicodeString it is.
    UnicodeString& str() noexcept { return *std::launder(reinterpret_cast<UnicodeString*>(&p_.str)); }
    const UnicodeString& str() const noexcept {
        return *std::launder(reinterpret_cast<const UnicodeString*>(&p_.str));
    }

    // Objects are counted inline; the other kinds out of line.
    void addRef() const noexcept {
        if (VarType() == varUnknown) p_.intf->AddRef();
        else addRefSlow();
    }
    void release() noexcept { releasePayload(VarType(), p_); }
    static void releasePayload(TVarType vt, const Payload& p) noexcept {
        if (vt == varUnknown) p.intf->Release();
        else releaseSlow(vt, p);
    }
    void addRefSlow() const noexcept;
    static void releaseSlow(TVarType vt, const Payload& p) noexcept;
    Variant& assignSlow(const Variant& o) noexcept;
    int64_t toInt64Slow() const;
    double toDoubleSlow() const;
    bool toBooleanSlow() const;
    UnicodeString toStringSlow() const;

    uint64_t tag_ = varEmpty; // type code in the low 16 bits, kRefBit above
    Payload p_{0};
};

static_assert(sizeof(Variant) == 16, "a Variant cell is 16 bytes");
static_assert(sizeof(UnicodeString) == sizeof(void*) && std::is_standard_layout_v<UnicodeString>);

// Printing for diagnostics and test output: "Int64(5)", "UnicodeString('a')".
std::ostream& operator<<(std::ostream& os, const Variant& v);

// ---------------------------------------------------------------------------
// Variant arrays: dimensions with low and high bounds, elements stored with
// the last index varying fastest. Copying a Variant shares the array; writes
// through VarArrayPut or Variant::UniqueArray copy it first when it is
// shared, so arrays behave as values.

struct TVarArrayBound {
    int32_t Low;
    int32_t High; // Low - 1 for an empty dimension
};

class TVariantArray final : public TRefCountedObject {
    ZOD_CLASS(TVariantArray, TRefCountedObject)
public:
    // Raises EVariantArrayCreateError for no dimensions, a high bound below
    // low - 1, or more elements than an array may hold.
    explicit TVariantArray(std::span<const TVarArrayBound> bounds);
    TVariantArray(const TVariantArray& o);

    static constexpr size_t MaxElements = size_t(1) << 27;

    int DimCount() const noexcept { return static_cast<int>(bounds_.size()); }
    // dim counts from 1; a bad dim raises EVariantInvalidArgError.
    const TVarArrayBound& Bound(int dim) const;
    size_t Count() const noexcept { return items_.size(); }
    std::vector<Variant>& Items() noexcept { return items_; }
    const std::vector<Variant>& Items() const noexcept { return items_; }
    // Position of an element; raises EVariantBadIndexError for a wrong number
    // of indices or an index out of its bounds.
    size_t Offset(std::span<const int32_t> indices) const;

private:
    std::vector<TVarArrayBound> bounds_;
    std::vector<Variant> items_;
};

Variant VarArrayCreate(std::span<const TVarArrayBound> bounds);
Variant VarArrayCreate(std::initializer_list<TVarArrayBound> bounds);
// One dimension, low bound 0.
Variant VarArrayOf(std::span<const Variant> values);
Variant VarArrayOf(std::initializer_list<Variant> values);
inline bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
// 0 for a Variant that is no array.
int VarArrayDimCount(const Variant& v) noexcept;
// Raise EVariantInvalidArgError for a Variant that is no array or a bad dim.
int32_t VarArrayLowBound(const Variant& v, int dim);
int32_t VarArrayHighBound(const Variant& v, int dim);
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices);
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices);

// ---------------------------------------------------------------------------
// Conversions.

// v converted to the kind vt: any storable kind; varOleStr and 256 give a
// varUString, varVariant a copy. Unsupported codes raise
// EVariantBadVarTypeError; failures as in the Variant's conversions.
Variant VarAsType(const Variant& v, TVarType vt);
// Like ToString, but Null gives the empty text.
UnicodeString VarToStr(const Variant& v);

// ---------------------------------------------------------------------------
// Operators. Null in an operand gives Null; Empty acts as 0 in numbers and as
// '' beside a string. Integer kinds and Boolean compute in Int64 and wrap;
// Single, Double, Currency and Date compute in Double, except that Date plus
// or minus a number stays a Date (Date - Date is a Double) and Currency plus
// or minus Currency stays a Currency (overflow raises). A string beside a
// number is read as a number (Int64 when it is an integer text, else Double).
// Interfaces, errors and arrays raise EVariantInvalidOpError.

namespace detail {
Variant VarAddSlow(const Variant& a, const Variant& b);
Variant VarSubSlow(const Variant& a, const Variant& b);
Variant VarMulSlow(const Variant& a, const Variant& b);
Variant VarDivideSlow(const Variant& a, const Variant& b);
} // namespace detail

inline Variant VarAdd(const Variant& a, const Variant& b) {
    if (a.IsInt64() && b.IsInt64())
        return Variant(static_cast<int64_t>(static_cast<uint64_t>(a.AsInt64Unchecked()) +
                                            static_cast<uint64_t>(b.AsInt64Unchecked())));
    if (a.IsDouble() && b.IsDouble()) return Variant(a.AsDoubleUnchecked() + b.AsDoubleUnchecked());
    return detail::VarAddSlow(a, b);
}
inline Variant VarSub(const Variant& a, const Variant& b) {
    if (a.IsInt64() && b.IsInt64())
        return Variant(static_cast<int64_t>(static_cast<uint64_t>(a.AsInt64Unchecked()) -
                                            static_cast<uint64_t>(b.AsInt64Unchecked())));
    if (a.IsDouble() && b.IsDouble()) return Variant(a.AsDoubleUnchecked() - b.AsDoubleUnchecked());
    return detail::VarSubSlow(a, b);
}
inline Variant VarMul(const Variant& a, const Variant& b) {
    if (a.IsInt64() && b.IsInt64())
        return Variant(static_cast<int64_t>(static_cast<uint64_t>(a.AsInt64Unchecked()) *
                                            static_cast<uint64_t>(b.AsInt64Unchecked())));
    if (a.IsDouble() && b.IsDouble()) return Variant(a.AsDoubleUnchecked() * b.AsDoubleUnchecked());
    return detail::VarMulSlow(a, b);
}
// "/": always a Double, IEEE (a zero divisor gives an infinity or NaN).
inline Variant VarDivide(const Variant& a, const Variant& b) {
    if (a.IsDouble() && b.IsDouble()) return Variant(a.AsDoubleUnchecked() / b.AsDoubleUnchecked());
    return detail::VarDivideSlow(a, b);
}
// div and mod: operands converted to Int64; a zero divisor raises EDivByZero
// "Division by zero"; Low(Int64) div -1 is Low(Int64), mod -1 is 0; the
// remainder has the dividend's sign.
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
// Shifts on Int64; a count outside 0..63 (negative counts included, as they
// are huge when read unsigned) gives 0. shr is logical.
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
// Boolean with Boolean (or with a text or Empty read as Boolean) gives a
// Boolean; otherwise bitwise on Int64.
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
// Negation: integer kinds wrap in Int64; Double, Date and Currency keep their
// kind; Empty gives Int64 0.
Variant VarNeg(const Variant& a);
// not: Boolean gives Boolean, numbers the 64-bit complement.
Variant VarNot(const Variant& a);

// ---------------------------------------------------------------------------
// Comparison.
// Null = Null; Null is less than anything else. Empty compares as 0 beside a
// number, '' beside a string, False beside a Boolean. Strings compare by
// UTF-16 code unit, case-sensitive; beside a number a string is read as a
// number (the cast error when it is none); beside a Boolean as a Boolean.
// Boolean beside a number is 1 or 0. Integers compare exactly, also with
// Doubles. A NaN makes the pair unordered (vrNotEqual). Interfaces and arrays
// compare for equality only (identity; arrays element by element); ordering
// them, or comparing them with other kinds, raises EVariantInvalidOpError
// (equality answers False instead).

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

namespace detail {
TVariantRelationship VarCompareSlow(const Variant& a, const Variant& b);
bool VarEqualsSlow(const Variant& a, const Variant& b);
} // namespace detail

inline TVariantRelationship VarCompare(const Variant& a, const Variant& b) {
    if (a.IsInt64() && b.IsInt64()) {
        int64_t x = a.AsInt64Unchecked(), y = b.AsInt64Unchecked();
        return x < y ? vrLessThan : x > y ? vrGreaterThan : vrEqual;
    }
    if (a.IsDouble() && b.IsDouble()) {
        double x = a.AsDoubleUnchecked(), y = b.AsDoubleUnchecked();
        return x < y ? vrLessThan : x > y ? vrGreaterThan : x == y ? vrEqual : vrNotEqual;
    }
    return detail::VarCompareSlow(a, b);
}
// =: never raises for interfaces and arrays.
inline bool VarEquals(const Variant& a, const Variant& b) {
    if (a.IsInt64() && b.IsInt64()) return a.AsInt64Unchecked() == b.AsInt64Unchecked();
    if (a.IsString() && b.IsString()) return a.AsStringUnchecked() == b.AsStringUnchecked();
    if (a.IsDouble() && b.IsDouble()) return a.AsDoubleUnchecked() == b.AsDoubleUnchecked();
    return detail::VarEqualsSlow(a, b);
}
inline bool VarSameValue(const Variant& a, const Variant& b) { return VarEquals(a, b); }
inline bool VarNotEquals(const Variant& a, const Variant& b) { return !VarEquals(a, b); }
inline bool VarLessThan(const Variant& a, const Variant& b) { return VarCompare(a, b) == vrLessThan; }
inline bool VarLessOrEqual(const Variant& a, const Variant& b) {
    TVariantRelationship r = VarCompare(a, b);
    return r == vrLessThan || r == vrEqual;
}
inline bool VarGreaterThan(const Variant& a, const Variant& b) { return VarCompare(a, b) == vrGreaterThan; }
inline bool VarGreaterOrEqual(const Variant& a, const Variant& b) {
    TVariantRelationship r = VarCompare(a, b);
    return r == vrGreaterThan || r == vrEqual;
}

// Cell equality of the data stack: different type codes are never the same;
// Int64, Double (IEEE equality) and strings (case-sensitive) compare their
// values, Booleans their truth, interfaces their identity; any other kind is
// the same when VarEquals says so.
bool SameVariant(const Variant& a, const Variant& b);

} // namespace zod
