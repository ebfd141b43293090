/*
 * Carries out conversions, arithmetic, logic, comparison and array access for values whose type is
 * known only at run time. The binary operators class their operands with cat, settle Null first,
 * refuse what can't be computed with, and read texts and Empty as numbers through numeric before
 * working in Int64, Currency or double. Payloads marked with kRefBit are counted references:
 * assigning takes a reference to the new one before dropping the old, and a shared array is copied
 * before it is written. Failures leave through the raising helpers at the top.
 */
#include "zodVariant.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>

#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Names and errors.

UnicodeString VarTypeAsText(TVarType vt) {
    static const char16_t* const names[] = {
        u"Empty",   u"Null",  u"Smallint", u"Integer", u"Single",  u"Double",   u"Currency", u"Date",
        u"OleStr",  u"Dispatch", u"Error", u"Boolean", u"Variant", u"Unknown",  u"Decimal",  nullptr,
        u"ShortInt", u"Byte", u"Word",     u"LongWord", u"Int64",  u"UInt64"};
    TVarType base = vt & varTypeMask;
    UnicodeString name;
    // The type code is the index into the table, and the nullptr entry marks a code without a
    // name. Such a code ends up in hexadecimal, like one that none of the branches below knows.
    if (base < sizeof names / sizeof names[0] && names[base]) name = names[base];
    else if (base == varStrArg) name = u"StrArg";
    else if (base == 0x100) name = u"String";
    else if (base == varAny) name = u"Any";
    else if (base == varUString) name = u"UnicodeString";
    else name = u"$" + IntToHex(base, 4);
    // The array prefix goes on first, so both flags together read "Ref to Array of Variant".
    if (vt & varArray) name = u"Array of " + name;
    if (vt & varByRef) name = u"Ref to " + name;
    return name;
}

// Callers end value-returning branches with this helper or one of those below and put no return
// after it, so each of them must keep throwing.
void VarCastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                                VarTypeAsText(to) + u")");
}
void VarInvalidOp() { throw EVariantInvalidOpError(u"Invalid variant operation"); }
void VarOverflowError() { throw EVariantOverflowError(u"Variant overflow"); }
void VarBadIndexError() { throw EVariantBadIndexError(u"Variant or safe array index out of bounds"); }
void VarBadTypeError() { throw EVariantBadVarTypeError(u"Invalid variant type"); }
void VarInvalidArgError() { throw EVariantInvalidArgError(u"Invalid argument"); }
void VarDivByZeroError() { throw EDivByZero(u"Division by zero"); }

// ---------------------------------------------------------------------------
// Number helpers.

namespace {

// Both powers of two are exact as doubles, while INT64_MAX would round up to 2^63. That is why the
// range tests use a strict less-than against these.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Rounds to the nearest integer and ties to the even one. A tie is halved, rounded and doubled:
// 2.5 gives round(1.25) = 1 and so 2, 3.5 gives round(1.75) = 2 and so 4.
double roundHalfEven(double x) {
    // x - trunc(x) is exact, so the tie test is exact.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

int64_t doubleToInt64(double d) {
    // Rounding comes before the range test, so the cast only sees a whole number that fits: -2^63
    // passes, 2^63 raises.
    double r = roundHalfEven(d);
    if (!(r >= -kTwo63 && r < kTwo63)) VarOverflowError(); // NaN fails too
    return static_cast<int64_t>(r);
}

uint64_t doubleToUInt64(double d) {
    // As the test follows the rounding, -0.5 passes as 0, while -0.6 becomes -1 and raises.
    double r = roundHalfEven(d);
    if (!(r >= 0 && r < kTwo64)) VarOverflowError();
    return static_cast<uint64_t>(r);
}

// Works in integers throughout, so nothing is lost to double. For 3.5 the remainder is exactly
// half and q = 3 is odd, which gives 4; 2.5 has an even q and stays at 2.
int64_t currencyToInt64(Currency c) {
    int64_t q = c.scaled / Currency::Scale, r = c.scaled % Currency::Scale;
    int64_t ar = r < 0 ? -r : r;
    // The sign is taken from the scaled value because q is 0 for amounts between -1 and 1: -0.7
    // has to step to -1.
    int64_t sign = c.scaled < 0 ? -1 : 1;
    if (ar > Currency::Scale / 2 || (ar == Currency::Scale / 2 && (q & 1))) q += sign;
    return q;
}

Currency int64ToCurrency(int64_t v) {
    // Dividing the limits tests the range without forming a product that could itself overflow.
    if (v > INT64_MAX / Currency::Scale || v < INT64_MIN / Currency::Scale) VarOverflowError();
    return Currency{v * Currency::Scale};
}

// Strips every character up to and including the space, so tabs and line ends go too. The result
// is a view into the caller's text and must not outlive it.
std::u16string_view trimBlanks(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

// Folds only a to z, which is enough for the fixed English words it is used with; other characters
// must match exactly.
bool sameTextAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A text read as a number: Int64 when it is an integer, else Double.
bool tryTextToNumber(const UnicodeString& text, Variant& out) {
    UnicodeString t(trimBlanks(text.view()));
    int64_t i;
    // The integer reading comes first so that large whole numbers keep all their digits:
    // 9007199254740993 has no exact double.
    if (TryStrToInt64(t, i)) {
        out = Variant(i);
        return true;
    }
    double d;
    if (TryStrToFloat(t, d)) {
        out = Variant(d);
        return true;
    }
    return false;
}

// -1 false, 1 true, 0 not a Boolean text.
int textToBooleanWord(const UnicodeString& text) {
    std::u16string_view t = trimBlanks(text.view());
    if (sameTextAscii(t, u"True")) return 1;
    if (sameTextAscii(t, u"False")) return -1;
    return 0;
}

} // namespace

Currency Currency::FromDouble(double d) {
    double x = d * static_cast<double>(Scale);
    double r = roundHalfEven(x);
    if (!(r >= -kTwo63 && r < kTwo63)) VarOverflowError();
    return Currency{static_cast<int64_t>(r)};
}

// ---------------------------------------------------------------------------
// Payload access for the code below.

struct VariantAccess {
    static const Variant::Payload& P(const Variant& v) noexcept { return v.p_; }
    static Variant::Payload& P(Variant& v) noexcept { return v.p_; }
    static void SetTag(Variant& v, uint64_t tag) noexcept { v.tag_ = tag; }

    // Value of an integer kind or Boolean; UInt64 keeps its bits.
    static int64_t IntBits(const Variant& v) noexcept {
        // The default branch reads the 64-bit field, so the caller must already know that v is an
        // integer kind or Boolean. A UInt64 of 2^63 or more comes out negative.
        const Variant::Payload& p = v.p_;
        switch (v.VarType()) {
        case varSmallint: return p.i16;
        case varInteger: return p.i32;
        case varShortInt: return p.i8;
        case varByte: return p.u8;
        case varWord: return p.u16;
        case varLongWord: return p.u32;
        case varBoolean: return p.boolean ? 1 : 0;
        default: return p.i64; // Int64, UInt64
        }
    }
    // For the four float kinds only: the default branch takes the payload of any other type for a
    // double.
    static double FloatValue(const Variant& v) noexcept {
        switch (v.VarType()) {
        case varSingle: return v.p_.sgl;
        case varCurrency: return Currency{v.p_.i64}.ToDouble();
        default: return v.p_.dbl; // Double, Date
        }
    }
};

using VA = VariantAccess;

// ---------------------------------------------------------------------------
// Variant members.

void Variant::addRefSlow() const noexcept {
    switch (VarType()) {
    case varUString: UnicodeString::retain(p_.str); break;
    case varUnknown:
    case varDispatch:
        if (p_.intf) p_.intf->AddRef();
        break;
    default:
        // An array's type code combines varArray with the element type, so it is recognised by its
        // flag and not by a case label.
        if ((VarType() & varArray) && p_.arr) p_.arr->IncRefCount();
        break;
    }
}

void Variant::ClearHeld() noexcept {
    if (!ClearSharedObject()) Clear();
}

void Variant::releaseSlow(TVarType vt, const Payload& p) noexcept {
    switch (vt) {
    case varUString: UnicodeString::release(p.str); break;
    case varUnknown:
    case varDispatch:
        if (p.intf) p.intf->Release();
        break;
    default:
        if ((vt & varArray) && p.arr) p.arr->DecRefCount();
        break;
    }
}

Variant& Variant::assignSlow(const Variant& o) noexcept {
    // The new reference is taken before the old one is dropped, so assigning a variant to itself
    // can't free the payload in between.
    if (o.tag_ & kRefBit) o.addRef();
    uint64_t oldTag = tag_;
    Payload oldP = p_;
    tag_ = o.tag_;
    p_ = o.p_;
    // The release comes last because it may destroy an object and run its destructor; by then this
    // variant already holds its new value and o is no longer needed.
    if (oldTag & kRefBit) releasePayload(static_cast<TVarType>(oldTag), oldP);
    return *this;
}

// Boolean is not ordinal here, although the operators count it as an integer through cat.
bool Variant::IsOrdinal() const noexcept {
    switch (VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
    }
}

bool Variant::IsFloat() const noexcept {
    TVarType vt = VarType();
    return vt == varSingle || vt == varDouble || vt == varCurrency || vt == varDate;
}

// Raises when value doesn't fit the requested kind instead of cutting it down: 300 as varByte is
// an overflow.
Variant Variant::OfInteger(TVarType vt, int64_t value) {
    Variant v;
    auto check = [&](int64_t lo, int64_t hi) {
        if (value < lo || value > hi) VarOverflowError();
    };
    switch (vt) {
    case varSmallint: check(INT16_MIN, INT16_MAX); v.p_.i16 = static_cast<int16_t>(value); break;
    case varInteger: check(INT32_MIN, INT32_MAX); v.p_.i32 = static_cast<int32_t>(value); break;
    case varShortInt: check(INT8_MIN, INT8_MAX); v.p_.i8 = static_cast<int8_t>(value); break;
    case varByte: check(0, UINT8_MAX); v.p_.u8 = static_cast<uint8_t>(value); break;
    case varWord: check(0, UINT16_MAX); v.p_.u16 = static_cast<uint16_t>(value); break;
    case varLongWord: check(0, UINT32_MAX); v.p_.u32 = static_cast<uint32_t>(value); break;
    case varInt64: v.p_.i64 = value; break;
    // The parameter is signed, so this branch reaches only the lower half of the UInt64 range;
    // VarAsType makes larger values with FromUInt64.
    case varUInt64: check(0, INT64_MAX); v.p_.u64 = static_cast<uint64_t>(value); break;
    default: VarBadTypeError();
    }
    v.tag_ = vt;
    return v;
}

Variant Variant::FromArray(RefPtr<TVariantArray> array) noexcept {
    ZOD_ASSERT(array);
    Variant v;
    v.tag_ = (varArray | varVariant) | kRefBit;
    // detach hands the caller's reference over to the variant, so no further reference is added.
    // The kRefBit set above is what makes assignments count and release it.
    v.p_.arr = array.detach();
    return v;
}

// Must be called before an element is changed. A count above zero means the array is shared; the
// variant then moves to a copy of its own and gives up its reference to the old array, so the
// other holders keep their contents.
TVariantArray& Variant::UniqueArray() {
    ZOD_ASSERT(IsArray());
    if (p_.arr->GetRefCount() > 0) {
        TVariantArray* copy = MakeRef<TVariantArray>(*p_.arr).detach();
        TVariantArray* old = p_.arr;
        p_.arr = copy;
        old->DecRefCount();
    }
    return *p_.arr;
}

// Fractions round with ties to even, so 2.5 gives 2. Empty counts as 0, but Null, interfaces and
// arrays raise a cast error.
int64_t Variant::toInt64Slow() const {
    switch (VarType()) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return VA::IntBits(*this);
    case varUInt64:
        if (p_.u64 > static_cast<uint64_t>(INT64_MAX)) VarOverflowError();
        return static_cast<int64_t>(p_.u64);
    case varSingle: return doubleToInt64(p_.sgl);
    case varDouble:
    case varDate: return doubleToInt64(p_.dbl);
    case varCurrency: return currencyToInt64(Currency{p_.i64});
    case varUString: {
        Variant n;
        // "12" is taken as an integer, and "2.5" is rounded like a Double; a text that is neither
        // raises.
        if (!tryTextToNumber(str(), n)) VarCastError(varUString, varInt64);
        return n.IsInt64() ? n.AsInt64Unchecked() : doubleToInt64(n.AsDoubleUnchecked());
    }
    default: VarCastError(VarType(), varInt64);
    }
}

double Variant::toDoubleSlow() const {
    switch (VarType()) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return static_cast<double>(VA::IntBits(*this));
    // Converted from the unsigned field, since IntBits would turn 2^63 and above into negative
    // numbers.
    case varUInt64: return static_cast<double>(p_.u64);
    case varSingle:
    case varDouble:
    case varDate:
    case varCurrency: return VA::FloatValue(*this);
    case varUString: {
        Variant n;
        if (!tryTextToNumber(str(), n)) VarCastError(varUString, varDouble);
        return n.IsInt64() ? static_cast<double>(n.AsInt64Unchecked()) : n.AsDoubleUnchecked();
    }
    default: VarCastError(VarType(), varDouble);
    }
}

bool Variant::toBooleanSlow() const {
    switch (VarType()) {
    case varEmpty: return false;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return VA::IntBits(*this) != 0;
    case varSingle:
    case varDouble:
    case varDate:
    case varCurrency: {
        double d = VA::FloatValue(*this);
        return d != 0 && !std::isnan(d); // as the script's Float to Boolean: NaN is False
    }
    case varUString: {
        // The words are tried before the number: "true" in any letter case is True, and after that
        // "0" is False and "2" is True.
        int word = textToBooleanWord(str());
        if (word) return word > 0;
        Variant n;
        if (!tryTextToNumber(str(), n)) VarCastError(varUString, varBoolean);
        return n.ToBoolean();
    }
    default: VarCastError(VarType(), varBoolean);
    }
}

UnicodeString Variant::toStringSlow() const {
    switch (VarType()) {
    case varEmpty: return UnicodeString();
    case varBoolean: return p_.boolean ? u"True" : u"False";
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return IntToStr(VA::IntBits(*this));
    case varUInt64: {
        std::string d = std::to_string(p_.u64);
        return UnicodeString(d);
    }
    // Seven significant digits are about what a Single holds; more would show conversion noise,
    // such as 0.100000001 for 0.1.
    case varSingle: return FloatToStrF(p_.sgl, ffGeneral, 7, 0);
    case varDouble: return FloatToStr(p_.dbl);
    case varCurrency: return CurrToStr(Currency{p_.i64});
    case varDate: return DateTimeToStr(p_.dbl);
    default: VarCastError(VarType(), varUString);
    }
}

// Empty counts as a nil interface, while Null and the other types without an interface raise a
// cast error.
RefPtr<IInterface> Variant::ToInterface() const {
    if (IsInterface()) return RefPtr<IInterface>::Share(p_.intf);
    if (IsEmpty()) return nullptr;
    VarCastError(VarType(), varUnknown);
}

Currency Variant::ToCurrency() const {
    switch (VarType()) {
    case varCurrency: return Currency{p_.i64};
    case varEmpty: return Currency{};
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return int64ToCurrency(VA::IntBits(*this));
    case varUInt64:
        if (p_.u64 > static_cast<uint64_t>(INT64_MAX)) VarOverflowError();
        return int64ToCurrency(static_cast<int64_t>(p_.u64));
    case varSingle:
    case varDouble:
    case varDate: return Currency::FromDouble(VA::FloatValue(*this));
    case varUString: {
        Variant n;
        if (!tryTextToNumber(str(), n)) VarCastError(varUString, varCurrency);
        // A text read as an integer is scaled exactly; only one read as a Double goes through the
        // rounding of FromDouble.
        return n.IsInt64() ? int64ToCurrency(n.AsInt64Unchecked()) : Currency::FromDouble(n.AsDoubleUnchecked());
    }
    default: VarCastError(VarType(), varCurrency);
    }
}

double Variant::ToDate() const {
    switch (VarType()) {
    case varDate: return p_.dbl;
    case varUString: {
        double d;
        // A text has to read as a date or time; there is no second attempt to read it as a number.
        // Numeric variants, in contrast, are used directly as the date value.
        if (!TryStrToDateTime(UnicodeString(trimBlanks(str().view())), d)) VarCastError(varUString, varDate);
        return d;
    }
    case varEmpty:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varBoolean:
    case varSingle:
    case varDouble:
    case varCurrency: return ToDouble();
    default: VarCastError(VarType(), varDate);
    }
}

std::ostream& operator<<(std::ostream& os, const Variant& v) {
    os << VarTypeAsText(v.VarType());
    if (v.IsEmpty() || v.IsNull()) return os;
    os << '(';
    if (v.IsString()) os << '\'' << v.AsStringUnchecked() << '\'';
    else if (v.IsInterface()) os << static_cast<const void*>(v.AsInterfaceUnchecked());
    else if (v.IsArray()) os << v.ArrayRef()->Count() << " elements";
    else if (v.VarType() == varError) os << v.AsErrorUnchecked();
    else if (v.VarType() == varDouble) os << FloatToStrShortest(v.AsDoubleUnchecked(), TFormatSettings::Invariant());
    else {
        // Some of the types left here have no text form and make ToString raise; the question mark
        // lets the output finish all the same.
        try {
            os << v.ToString();
        } catch (const Exception&) {
            os << '?';
        }
    }
    return os << ')';
}

// ---------------------------------------------------------------------------
// Arrays.

TVariantArray::TVariantArray(std::span<const TVarArrayBound> bounds) : bounds_(bounds.begin(), bounds.end()) {
    auto fail = [] { throw EVariantArrayCreateError(u"Error creating variant or safe array"); };
    if (bounds.empty()) fail();
    // The element count is the product of the dimension lengths: bounds 1..3 and 0..1 give 3 * 2 =
    // 6.
    size_t total = 1;
    for (const TVarArrayBound& b : bounds) {
        // Widening first keeps the subtraction from overflowing 32 bits. A length of 0, with High
        // one below Low, is allowed and makes an empty array; a negative length is refused.
        int64_t n = static_cast<int64_t>(b.High) - b.Low + 1;
        if (n < 0) fail();
        // Dividing the limit tests the product before it is formed, and the test for 0 protects
        // that division.
        if (n != 0 && total > MaxElements / static_cast<size_t>(n)) fail();
        total *= static_cast<size_t>(n);
    }
    items_.resize(total);
}

TVariantArray::TVariantArray(const TVariantArray& o) : TRefCountedObject(o), bounds_(o.bounds_), items_(o.items_) {}

const TVarArrayBound& TVariantArray::Bound(int dim) const {
    // Dimensions count from 1 for callers, while bounds_ counts from 0.
    if (dim < 1 || dim > DimCount()) VarInvalidArgError();
    return bounds_[dim - 1];
}

// The last index varies fastest. With bounds 1..3 and 0..1, indices (2, 1) give k = 1 for the
// first dimension and then 1 * 2 + 1 = 3. Each index is checked against its own dimension, because
// a wrong one could otherwise land on some other element.
size_t TVariantArray::Offset(std::span<const int32_t> indices) const {
    if (indices.size() != bounds_.size()) VarBadIndexError();
    size_t offset = 0;
    for (size_t d = 0; d < bounds_.size(); ++d) {
        int64_t n = static_cast<int64_t>(bounds_[d].High) - bounds_[d].Low + 1;
        int64_t k = static_cast<int64_t>(indices[d]) - bounds_[d].Low;
        if (k < 0 || k >= n) VarBadIndexError();
        offset = offset * static_cast<size_t>(n) + static_cast<size_t>(k);
    }
    return offset;
}

Variant VarArrayCreate(std::span<const TVarArrayBound> bounds) {
    return Variant::FromArray(MakeRef<TVariantArray>(bounds));
}

Variant VarArrayCreate(std::initializer_list<TVarArrayBound> bounds) {
    return VarArrayCreate(std::span<const TVarArrayBound>(bounds.begin(), bounds.size()));
}

Variant VarArrayOf(std::span<const Variant> values) {
    if (values.size() > TVariantArray::MaxElements) throw EVariantArrayCreateError(u"Error creating variant or safe array");
    // An empty list gives the bounds 0..-1, a length of 0, which the constructor accepts.
    TVarArrayBound b{0, static_cast<int32_t>(values.size()) - 1};
    auto array = MakeRef<TVariantArray>(std::span<const TVarArrayBound>(&b, 1));
    for (size_t i = 0; i < values.size(); ++i) array->Items()[i] = values[i];
    return Variant::FromArray(std::move(array));
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

// The constructor refuses an empty list of bounds, so 0 can only mean that v is not an array.
int VarArrayDimCount(const Variant& v) noexcept { return v.IsArray() ? v.ArrayRef()->DimCount() : 0; }

int32_t VarArrayLowBound(const Variant& v, int dim) {
    if (!v.IsArray()) VarInvalidArgError();
    return v.ArrayRef()->Bound(dim).Low;
}

int32_t VarArrayHighBound(const Variant& v, int dim) {
    if (!v.IsArray()) VarInvalidArgError();
    return v.ArrayRef()->Bound(dim).High;
}

Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices) {
    if (!a.IsArray()) VarInvalidArgError();
    const TVariantArray* arr = a.ArrayRef();
    return arr->Items()[arr->Offset(indices)];
}

Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices) {
    return VarArrayGet(a, std::span<const int32_t>(indices.begin(), indices.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices) {
    if (!a.IsArray()) VarInvalidArgError();
    // Holding the value first makes an array that is being stored into itself
    // count as shared, so it is copied and no cycle forms.
    Variant v(value);
    // Finding the offset first means that a bad index raises before anything is copied. The offset
    // stays valid afterwards, as the copy has the same bounds.
    size_t offset = a.ArrayRef()->Offset(indices);
    a.UniqueArray().Items()[offset] = std::move(v);
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices) {
    VarArrayPut(a, value, std::span<const int32_t>(indices.begin(), indices.size()));
}

// ---------------------------------------------------------------------------
// Conversions.

Variant VarAsType(const Variant& v, TVarType vt) {
    // This is also what lets an array or an error value be converted to its own type, which the
    // switch below refuses.
    if (v.VarType() == vt) return v;
    switch (vt) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord: return Variant::OfInteger(vt, v.ToInt64());
    case varInt64: return Variant(v.ToInt64());
    case varUInt64: {
        TVarType from = v.VarType();
        // Float values skip ToInt64, which would raise from 2^63 on although UInt64 reaches almost
        // 2^64.
        if (from == varSingle || from == varDouble || from == varDate)
            return Variant::FromUInt64(doubleToUInt64(VA::FloatValue(v)));
        int64_t i = v.ToInt64();
        if (i < 0) VarOverflowError();
        return Variant::FromUInt64(static_cast<uint64_t>(i));
    }
    case varSingle: {
        double d = v.ToDouble();
        // A finite value beyond the range of Single, such as 1e39, raises; infinities and NaN are
        // passed on.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) VarOverflowError();
        return Variant::FromSingle(static_cast<float>(d));
    }
    case varDouble: return Variant(v.ToDouble());
    case varCurrency: return Variant(v.ToCurrency());
    case varDate: return Variant::FromDate(v.ToDate());
    case varOleStr:
    case 0x100:
    case varUString: return Variant(v.ToString());
    case varBoolean: return Variant(v.ToBoolean());
    case varUnknown: return Variant(v.ToInterface().get());
    case varDispatch: return Variant::FromDispatch(v.ToInterface().get());
    case varVariant: return v;
    case varError: VarCastError(v.VarType(), varError);
    default:
        // Keeps two failures apart: a type code that is known but can't be converted to raises a
        // cast error, an unknown one a bad type error.
        if ((vt & varArray) || vt == varAny || vt == varStrArg || (vt & varByRef)) VarCastError(v.VarType(), vt);
        VarBadTypeError();
    }
}

// ToString raises a cast error for Null; here Null becomes an empty text.
UnicodeString VarToStr(const Variant& v) { return v.IsNull() ? UnicodeString() : v.ToString(); }

// ---------------------------------------------------------------------------
// Operators.

namespace {

enum Cat { cNull, cEmpty, cInt, cFloat, cCurrency, cDate, cString, cBad };

// Boolean counts as an integer, so True takes part in arithmetic as 1. Interfaces, arrays and
// error values end up as cBad, which the operators refuse and VarEqualsSlow handles itself.
Cat cat(const Variant& v) {
    switch (v.VarType()) {
    case varEmpty: return cEmpty;
    case varNull: return cNull;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varBoolean: return cInt;
    case varSingle:
    case varDouble: return cFloat;
    case varCurrency: return cCurrency;
    case varDate: return cDate;
    case varUString: return cString;
    default: return cBad;
    }
}

// An operand as a number: texts are read (Int64 or Double), Empty is 0.
Variant numeric(const Variant& v) {
    // The result is never a text or Empty. arith, compareNumbers and the recursion in VarNeg
    // depend on that.
    if (v.IsString()) {
        Variant n;
        if (!tryTextToNumber(v.AsStringUnchecked(), n)) VarCastError(varUString, varDouble);
        return n;
    }
    if (v.IsEmpty()) return Variant(int64_t(0));
    return v;
}

// A numeric operand (after numeric()) as Int64.
int64_t intOf(const Variant& n) {
    switch (cat(n)) {
    // A UInt64 keeps its bits, so 2^63 and above turn negative here, where toInt64Slow would
    // raise.
    case cInt: return VA::IntBits(n);
    case cCurrency: return currencyToInt64(n.AsCurrencyUnchecked());
    default: return doubleToInt64(VA::FloatValue(n));
    }
}

double intAsDouble(const Variant& n) {
    return n.VarType() == varUInt64 ? static_cast<double>(n.AsUInt64Unchecked()) : static_cast<double>(VA::IntBits(n));
}

// Signed overflow is undefined in C++, so these three calculate unsigned and convert back. The
// result wraps: the highest Int64 plus 1 is the lowest.
inline int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

enum class ArithOp { Add, Sub, Mul };

Variant arith(const Variant& a, const Variant& b, ArithOp op) {
    Cat ca = cat(a), cb = cat(b);
    // Null is tested before cBad, so Null with an array or interface gives Null instead of
    // raising.
    if (ca == cNull || cb == cNull) return Variant::Null();
    if (ca == cBad || cb == cBad) VarInvalidOp();
    if (op == ArithOp::Add) {
        // Two texts are joined and not added: "1" + "2" is "12", but "1" + 2 is 3. The joint
        // length is summed in 64 bits and checked before the new text is built.
        if (ca == cString && cb == cString) {
            CheckStringLength(int64_t(a.AsStringUnchecked().length()) + b.AsStringUnchecked().length());
            return Variant(a.AsStringUnchecked() + b.AsStringUnchecked());
        }
        // Beside a text, Empty acts as an empty text, but only when adding. In the other two
        // operations it is 0 and the text must be a number.
        if (ca == cString && cb == cEmpty) return a;
        if (ca == cEmpty && cb == cString) return b;
    }
    // Only texts and Empty need reading as numbers; other operands are used as they are.
    Variant hx, hy;
    // hx and hy keep converted operands alive, so x and y can be references either way and an
    // operand that needs no reading isn't copied.
    const Variant& x = (ca == cString || ca == cEmpty) ? (hx = numeric(a)) : a;
    const Variant& y = (cb == cString || cb == cEmpty) ? (hy = numeric(b)) : b;
    ca = cat(x);
    cb = cat(y);
    // The result is Int64 whatever the widths of the operands. Booleans come here as well: True +
    // True is 2.
    if (ca == cInt && cb == cInt) {
        int64_t i = VA::IntBits(x), j = VA::IntBits(y);
        return Variant(op == ArithOp::Add ? wrapAdd(i, j) : op == ArithOp::Sub ? wrapSub(i, j) : wrapMul(i, j));
    }
    // Sums of scaled values are exact, and they raise on overflow where integers wrap. A product
    // would carry the scale twice, so multiplication goes on in double and gives a Double.
    if (ca == cCurrency && cb == cCurrency && op != ArithOp::Mul) {
        int64_t r;
        int64_t i = x.AsCurrencyUnchecked().scaled, j = y.AsCurrencyUnchecked().scaled;
        bool overflow = op == ArithOp::Add ? __builtin_add_overflow(i, j, &r) : __builtin_sub_overflow(i, j, &r);
        if (overflow) VarOverflowError();
        return Variant(Currency{r});
    }
    double dx = ca == cInt ? intAsDouble(x) : VA::FloatValue(x);
    double dy = cb == cInt ? intAsDouble(y) : VA::FloatValue(y);
    double r = op == ArithOp::Add ? dx + dy : op == ArithOp::Sub ? dx - dy : dx * dy;
    // A Date plus or minus a number stays a Date, while the difference of two Dates is a plain
    // Double.
    if (op != ArithOp::Mul && (ca == cDate) != (cb == cDate)) return Variant::FromDate(r);
    return Variant(r);
}

// Both operands of a div, mod or shift as Int64; false when one is Null.
bool intOperands(const Variant& a, const Variant& b, int64_t& i, int64_t& j) {
    Cat ca = cat(a), cb = cat(b);
    if (ca == cNull || cb == cNull) return false;
    if (ca == cBad || cb == cBad) VarInvalidOp();
    // Both operands are rounded before the operation: 7.5 div 2 works on 8 and gives 4.
    i = intOf(numeric(a));
    j = intOf(numeric(b));
    return true;
}

enum class LogicOp { And, Or, Xor };

Variant logic(const Variant& a, const Variant& b, LogicOp op) {
    Cat ca = cat(a), cb = cat(b);
    if (ca == cNull || cb == cNull) return Variant::Null();
    if (ca == cBad || cb == cBad) VarInvalidOp();
    auto boolish = [](const Variant& v) { return v.IsString() || v.IsEmpty(); };
    // Truth values are combined only when one operand is Boolean and the other is Boolean, a text
    // or Empty. Beside a number a Boolean is 0 or 1 and the operation is bitwise: True and 6 is 1
    // & 6 = 0.
    if ((a.IsBoolean() && (b.IsBoolean() || boolish(b))) || (b.IsBoolean() && boolish(a))) {
        bool x = a.ToBoolean(), y = b.ToBoolean();
        return Variant(op == LogicOp::And ? (x && y) : op == LogicOp::Or ? (x || y) : (x != y));
    }
    // Two texts must both be numbers: "6" and "3" combined with And give 2, while "True" and
    // "False" raise a cast error.
    int64_t i = intOf(numeric(a)), j = intOf(numeric(b));
    return Variant(op == LogicOp::And ? (i & j) : op == LogicOp::Or ? (i | j) : (i ^ j));
}

} // namespace

namespace detail {

Variant VarAddSlow(const Variant& a, const Variant& b) { return arith(a, b, ArithOp::Add); }
Variant VarSubSlow(const Variant& a, const Variant& b) { return arith(a, b, ArithOp::Sub); }
Variant VarMulSlow(const Variant& a, const Variant& b) { return arith(a, b, ArithOp::Mul); }

Variant VarDivideSlow(const Variant& a, const Variant& b) {
    Cat ca = cat(a), cb = cat(b);
    if (ca == cNull || cb == cNull) return Variant::Null();
    if (ca == cBad || cb == cBad) VarInvalidOp();
    // Calculates in floating point even for two integers, so 7 / 2 is 3.5, and gives a Double for
    // Currency and Date operands too.
    return Variant(numeric(a).ToDouble() / numeric(b).ToDouble());
}

} // namespace detail

Variant VarIntDiv(const Variant& a, const Variant& b) {
    int64_t i, j;
    if (!intOperands(a, b, i, j)) return Variant::Null();
    if (j == 0) VarDivByZeroError();
    if (j == -1) return Variant(wrapSub(0, i)); // Low(Int64) div -1 = Low(Int64)
    // Truncates toward zero: -7 div 2 is -3.
    return Variant(i / j);
}

Variant VarMod(const Variant& a, const Variant& b) {
    int64_t i, j;
    if (!intOperands(a, b, i, j)) return Variant::Null();
    if (j == 0) VarDivByZeroError();
    // The remainder by -1 is 0 for every integer, and leaving it to % would be undefined for the
    // lowest Int64.
    if (j == -1) return Variant(int64_t(0));
    return Variant(i % j);
}

Variant VarShl(const Variant& a, const Variant& b) {
    int64_t i, n;
    if (!intOperands(a, b, i, n)) return Variant::Null();
    // The cast turns a negative count into a huge one, so that gives 0 as well. C++ leaves shifts
    // by 64 bits or more undefined.
    if (static_cast<uint64_t>(n) >= 64) return Variant(int64_t(0));
    return Variant(static_cast<int64_t>(static_cast<uint64_t>(i) << n));
}

Variant VarShr(const Variant& a, const Variant& b) {
    int64_t i, n;
    if (!intOperands(a, b, i, n)) return Variant::Null();
    if (static_cast<uint64_t>(n) >= 64) return Variant(int64_t(0));
    // Shifting unsigned brings in zero bits at the top, so -1 shifted right by 1 is
    // 9223372036854775807 and not -1.
    return Variant(static_cast<int64_t>(static_cast<uint64_t>(i) >> n));
}

Variant VarAnd(const Variant& a, const Variant& b) { return logic(a, b, LogicOp::And); }
Variant VarOr(const Variant& a, const Variant& b) { return logic(a, b, LogicOp::Or); }
Variant VarXor(const Variant& a, const Variant& b) { return logic(a, b, LogicOp::Xor); }

Variant VarNeg(const Variant& a) {
    switch (cat(a)) {
    case cNull: return Variant::Null();
    case cBad: VarInvalidOp();
    case cEmpty: return Variant(int64_t(0));
    // The lowest Int64 wraps to itself, while the lowest Currency raises further down. True gives
    // -1.
    case cInt: return Variant(wrapSub(0, VA::IntBits(a)));
    case cFloat: return Variant(-VA::FloatValue(a));
    case cDate: return Variant::FromDate(-a.AsDoubleUnchecked());
    case cCurrency: {
        int64_t s = a.AsCurrencyUnchecked().scaled;
        if (s == INT64_MIN) VarOverflowError();
        return Variant(Currency{-s});
    }
    case cString: return VarNeg(numeric(a));
    }
    return Variant();
}

Variant VarNot(const Variant& a) {
    switch (cat(a)) {
    case cNull: return Variant::Null();
    case cBad: VarInvalidOp();
    default: break;
    }
    if (a.IsBoolean()) return Variant(!a.AsBooleanUnchecked());
    if (a.IsString()) {
        Variant n;
        // A numeric text is inverted bit by bit, "5" giving -6. Only a text that isn't a number is
        // tried as a Boolean word, and as "False" reads as -1, it gives True.
        if (tryTextToNumber(a.AsStringUnchecked(), n)) return Variant(~intOf(n));
        int word = textToBooleanWord(a.AsStringUnchecked());
        if (word) return Variant(word < 0);
        VarCastError(varUString, varInt64);
    }
    // Empty is read as 0 and gives -1.
    return Variant(~intOf(numeric(a)));
}

// ---------------------------------------------------------------------------
// Comparison.

namespace {

// For integers only: a NaN would fail both tests and come out as equal, which is why doubles have
// compareDoubles.
template <class T> TVariantRelationship order(T x, T y) { return x < y ? vrLessThan : x > y ? vrGreaterThan : vrEqual; }

TVariantRelationship flip(TVariantRelationship r) {
    return r == vrLessThan ? vrGreaterThan : r == vrGreaterThan ? vrLessThan : r;
}

// An integer operand: a UInt64 beyond the Int64 range keeps its bits.
struct IntValue {
    int64_t v;
    bool big; // v holds a uint64_t of 2^63 or more
};

IntValue intValue(const Variant& n) {
    if (n.VarType() == varUInt64 && n.AsUInt64Unchecked() > static_cast<uint64_t>(INT64_MAX))
        return {static_cast<int64_t>(n.AsUInt64Unchecked()), true};
    return {VA::IntBits(n), false};
}

TVariantRelationship compareInts(IntValue a, IntValue b) {
    // When just one side is big it is the greater, since the other is at most INT64_MAX. Comparing
    // the stored bits would get this wrong, as a big value looks negative.
    if (a.big != b.big) return a.big ? vrGreaterThan : vrLessThan;
    if (a.big) return order(static_cast<uint64_t>(a.v), static_cast<uint64_t>(b.v));
    return order(a.v, b.v);
}

// Exact: the conversion to double is monotonic, so only ties need the
// integer comparison.
TVariantRelationship compareIntDouble(IntValue a, double d) {
    if (std::isnan(d)) return vrNotEqual;
    if (a.big) {
        uint64_t u = static_cast<uint64_t>(a.v);
        double du = static_cast<double>(u);
        if (du != d) return du < d ? vrLessThan : vrGreaterThan;
        if (d >= kTwo64) return vrLessThan;
        return order(u, static_cast<uint64_t>(d));
    }
    double di = static_cast<double>(a.v);
    // For 9007199254740993 against 9007199254740992.0 the integer rounds to the same double, so
    // this test sees a tie and the integer comparison below finds it greater.
    if (di != d) return di < d ? vrLessThan : vrGreaterThan;
    // INT64_MAX also rounds to 2^63 and can tie with it. It is really less, and casting that
    // double to Int64 would be out of range.
    if (d >= kTwo63) return vrLessThan;
    return order(a.v, static_cast<int64_t>(d));
}

TVariantRelationship compareDoubles(double x, double y) {
    if (x < y) return vrLessThan;
    if (x > y) return vrGreaterThan;
    return x == y ? vrEqual : vrNotEqual;
}

// Two numeric operands (after numeric()).
TVariantRelationship compareNumbers(const Variant& x, const Variant& y) {
    Cat cx = cat(x), cy = cat(y);
    if (cx == cInt && cy == cInt) return compareInts(intValue(x), intValue(y));
    // Two Currency values compare exactly by their scaled integers; Currency beside another float
    // kind goes through double.
    if (cx == cCurrency && cy == cCurrency) return order(x.AsCurrencyUnchecked().scaled, y.AsCurrencyUnchecked().scaled);
    if (cx == cInt) return compareIntDouble(intValue(x), VA::FloatValue(y));
    if (cy == cInt) return flip(compareIntDouble(intValue(y), VA::FloatValue(x)));
    return compareDoubles(VA::FloatValue(x), VA::FloatValue(y));
}

} // namespace

namespace detail {

TVariantRelationship VarCompareSlow(const Variant& a, const Variant& b) {
    Cat ca = cat(a), cb = cat(b);
    // Null equals only Null and sorts below everything else. This comes before the cBad test, so
    // comparing Null with an array gives an order instead of raising.
    if (ca == cNull || cb == cNull) {
        if (ca == cb) return vrEqual;
        return ca == cNull ? vrLessThan : vrGreaterThan;
    }
    if (ca == cBad || cb == cBad) VarInvalidOp();
    if (ca == cString && cb == cString) {
        auto r = a.AsStringUnchecked() <=> b.AsStringUnchecked();
        return r < 0 ? vrLessThan : r > 0 ? vrGreaterThan : vrEqual;
    }
    if (ca == cEmpty && cb == cEmpty) return vrEqual;
    if (ca == cEmpty && cb == cString) return b.AsStringUnchecked().empty() ? vrEqual : vrLessThan;
    if (ca == cString && cb == cEmpty) return a.AsStringUnchecked().empty() ? vrEqual : vrGreaterThan;
    // The text or Empty is turned into a Boolean, with False below True. Beside a number the
    // Boolean counts as 0 or 1 instead, so True is not equal to 2.
    if (a.IsBoolean() && (cb == cString || cb == cEmpty)) return order<int>(a.AsBooleanUnchecked(), b.ToBoolean());
    if (b.IsBoolean() && (ca == cString || ca == cEmpty)) return order<int>(a.ToBoolean(), b.AsBooleanUnchecked());
    return compareNumbers(numeric(a), numeric(b));
}

bool VarEqualsSlow(const Variant& a, const Variant& b) {
    Cat ca = cat(a), cb = cat(b);
    // Interfaces, arrays and error values can be equal but have no order, so they are settled here
    // before VarCompareSlow, which would raise. A nil interface equals Empty; other mixed pairs
    // are unequal.
    if (ca == cBad || cb == cBad) {
        if (a.IsInterface() && b.IsInterface()) return a.AsInterfaceUnchecked() == b.AsInterfaceUnchecked();
        if (a.IsInterface() && b.IsEmpty()) return a.AsInterfaceUnchecked() == nullptr;
        if (b.IsInterface() && a.IsEmpty()) return b.AsInterfaceUnchecked() == nullptr;
        if (a.IsArray() && b.IsArray()) {
            const TVariantArray* x = a.ArrayRef();
            const TVariantArray* y = b.ArrayRef();
            if (x == y) return true;
            if (x->DimCount() != y->DimCount()) return false;
            // The bounds must match and not just the sizes: 0..1 and 1..2 differ even with the
            // same elements. Matching bounds also mean matching counts, which lets the next loop
            // index both arrays.
            for (int d = 1; d <= x->DimCount(); ++d)
                if (x->Bound(d).Low != y->Bound(d).Low || x->Bound(d).High != y->Bound(d).High) return false;
            for (size_t i = 0; i < x->Count(); ++i)
                if (!VarEquals(x->Items()[i], y->Items()[i])) return false;
            return true;
        }
        if (a.VarType() == varError && b.VarType() == varError) return a.AsErrorUnchecked() == b.AsErrorUnchecked();
        return false;
    }
    // Goes through the conversions of the comparison, so "1" equals 1, and a text that isn't a
    // number raises a cast error when compared with one.
    return VarCompareSlow(a, b) == vrEqual;
}

} // namespace detail

bool SameVariant(const Variant& a, const Variant& b) {
    // Nothing is converted here: an Int64 1 and a Double 1.0 are not the same, although
    // VarEqualsSlow finds them equal.
    if (a.VarType() != b.VarType()) return false;
    switch (a.VarType()) {
    case varInt64: return a.AsInt64Unchecked() == b.AsInt64Unchecked();
    case varBoolean: return a.AsBooleanUnchecked() == b.AsBooleanUnchecked();
    case varDouble: return a.AsDoubleUnchecked() == b.AsDoubleUnchecked();
    case varUnknown: return a.AsInterfaceUnchecked() == b.AsInterfaceUnchecked();
    case varUString: return a.AsStringUnchecked() == b.AsStringUnchecked();
    default: return VarEquals(a, b);
    }
}

} // namespace zod
