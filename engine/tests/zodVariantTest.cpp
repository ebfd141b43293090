/*
 * Exercises the Variant cell through its public interface: storage and reference sharing,
 * conversions, operators, comparison and arrays. Most behaviour is given as tables of inputs and
 * expected text. Raised turns an exception into a string and Show turns a result into one, so a
 * row can state success or failure in the same form. The fixture swaps the global format settings
 * for invariant ones around each test, because number and date text depends on them. Reference
 * counts and destructor runs show when a shared payload is released.
 */
#include "zodVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "zodSysUtils.h"

using namespace zod;

namespace {

// Unequal to itself, so a result holding it cannot be checked with a plain equality. The tables
// look at its text, its relationship or the error it causes instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reports its own destruction by adding one to an outside counter, which lets a test see when the
// last reference goes and that the destructor ran just once.
class TCounted : public TInterfacedSelfObject {
    ZOD_CLASS(TCounted, TInterfacedSelfObject)
public:
    explicit TCounted(int* destroyed) : destroyed_(destroyed) {}
    ~TCounted() override { ++*destroyed_; }

private:
    // Not owned. The integer must outlive the last reference to the object, so the tests declare
    // the counter before the RefPtr and the variants that hold it.
    int* destroyed_;
};

// The default format settings are global state. Tests that read or print numbers and dates need
// this fixture, otherwise the expected texts would depend on the machine's locale.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the next line replaces the settings, since TearDown puts this copy
        // back. A test may therefore change the defaults halfway and leave them changed.
        saved_ = DefaultFormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    void TearDown() override { SetDefaultFormatSettings(saved_); }

private:
    TFormatSettings saved_;
};

// The exception's class name and message, or "" when nothing was raised.
std::string Raised(const std::function<void()>& f) {
    // Catches Exception and what derives from it; anything else escapes to the test framework and
    // fails the test. A division by zero gives "EDivByZero: Division by zero". The empty string
    // means success, and the table loops rely on that to tell the two outcomes apart.
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message().toUtf8();
    }
    return "";
}

Variant Str(const char16_t* s) { return Variant(UnicodeString(s)); }
// The argument counts days, with the time of day as the fraction. Day 0 is 1899-12-30, so 10 is
// 1900-01-09 and 1.5 is noon on 1899-12-31.
Variant DateV(double d) { return Variant::FromDate(d); }
Variant Cur(int64_t scaled) { return Variant::FromCurrency(Currency{scaled}); }

// Type code and text, for comparing results in one expectation.
std::string Show(const Variant& v) {
    // Streaming gives the kind's name with the value in brackets, as in Int64(5). Comparing this
    // text catches a result that has the right value but the wrong kind.
    std::ostringstream os;
    os << v;
    return os.str();
}

} // namespace

// ---------------------------------------------------------------------------
// Representation.

TEST_F(VariantTest, CellsAreSixteenBytesAndKindsHaveThePlatformCodes) {
    // Checked while compiling, so a payload that makes the cell larger stops the build before a
    // test can run.
    static_assert(sizeof(Variant) == 16);
    EXPECT_EQ(Variant().VarType(), varEmpty);
    EXPECT_EQ(Variant::Null().VarType(), varNull);
    EXPECT_EQ(Variant(1).VarType(), varInt64); // every C++ integer is a script integer
    EXPECT_EQ(Variant(uint8_t(1)).VarType(), varInt64);
    EXPECT_EQ(Variant(1.5).VarType(), varDouble);
    EXPECT_EQ(Variant(true).VarType(), varBoolean);
    // The literal number pins the code itself. A check against the named constant, as on the next
    // line, would still pass if the constant's value changed.
    EXPECT_EQ(Variant(u"a").VarType(), 258);
    EXPECT_EQ(Variant("a").VarType(), varUString);
    // A null pointer makes an interface cell that holds nil, which is a different kind from Empty
    // and from Null.
    EXPECT_EQ(Variant(nullptr).VarType(), varUnknown);
    EXPECT_EQ(DateV(1).VarType(), varDate);
    EXPECT_EQ(Cur(1).VarType(), varCurrency);
    EXPECT_EQ(Variant::FromError(5).VarType(), varError);
    EXPECT_EQ(Variant::FromSingle(1).VarType(), varSingle);
    EXPECT_EQ(VarArrayOf({1}).VarType(), varArray | varVariant);
    EXPECT_EQ(Variant::OfInteger(varWord, 65535).VarType(), varWord);
    // A value must fit the kind asked for: 65535 is the largest Word, and one more raises instead
    // of being cut down to 0.
    EXPECT_EQ(Raised([] { Variant::OfInteger(varWord, 65536); }), "EVariantOverflowError: Variant overflow");
    // The second failure has another cause: Double is a valid kind but not an integer one, so the
    // kind is refused whatever the value.
    EXPECT_EQ(Raised([] { Variant::OfInteger(varDouble, 1); }), "EVariantBadVarTypeError: Invalid variant type");
}

TEST_F(VariantTest, TypeNames) {
    struct Case {
        TVarType vt;
        const char* name;
    } cases[] = {{varEmpty, "Empty"},       {varNull, "Null"},       {varSmallint, "Smallint"},
                 {varInteger, "Integer"},   {varSingle, "Single"},   {varDouble, "Double"},
                 {varCurrency, "Currency"}, {varDate, "Date"},       {varOleStr, "OleStr"},
                 {varDispatch, "Dispatch"}, {varError, "Error"},     {varBoolean, "Boolean"},
                 {varVariant, "Variant"},   {varUnknown, "Unknown"}, {varShortInt, "ShortInt"},
                 {varByte, "Byte"},         {varWord, "Word"},       {varLongWord, "LongWord"},
                 {varInt64, "Int64"},       {varUInt64, "UInt64"},   {varUString, "UnicodeString"},
                 {varAny, "Any"},           {varArray | varVariant, "Array of Variant"},
                 {0x0777, "$0777"}};
    // A code with no name still gives text: 0x0777 comes back as a dollar sign and its hex digits.
    // The array flag puts "Array of" before the element's name.
    for (const Case& c : cases) EXPECT_EQ(VarTypeAsText(c.vt), c.name);
}

TEST_F(VariantTest, CopiesShareStringsAndInterfaces) {
    UnicodeString s(u"shared text");
    Variant a(s);
    {
        Variant b = a, c;
        c = b;
        // After two copies the cell still refers to the same string instance as s. Copying a
        // variant adds a reference and does not duplicate the characters.
        EXPECT_TRUE(c.AsStringUnchecked().sameInstance(s));
        Variant d(std::move(c));
        // A moved-from variant has a defined state, Empty, and so no longer holds a reference to
        // the string.
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(d.ToString(), "shared text");
    }
    EXPECT_TRUE(s.isUnique() == false); // a still holds it
    a.Clear();
    // With a cleared and the inner variants gone, s is the sole holder again. A reference leaked
    // by any copy or move above would make this fail.
    EXPECT_TRUE(s.isUnique());

    int destroyed = 0;
    {
        RefPtr<TCounted> obj = MakeRef<TCounted>(&destroyed);
        Variant v(obj), w;
        w = v;
        v = Variant(1); // releases one reference
        Variant& self = w; // moving into itself keeps the value
        w = std::move(self);
        Variant x = w;
        EXPECT_EQ(obj->GetRefCount(), 2);
        // Dropping the test's own handle leaves w and x as holders, so the object has to survive.
        obj.reset();
        EXPECT_EQ(destroyed, 0);
        // Storing nil releases the reference held by x. The one in w remains, so the destructor
        // runs when the block ends, and the check after the block expects exactly one run.
        x.SetInterface(nullptr);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(VariantTest, TypedStoresWorkInPlaceOrChangeTheKind) {
    Variant v(u"abc");
    // A typed store replaces kind and payload together. The cell held a string here, so the string
    // has to be released as the integer goes in.
    v.SetInt64(12);
    EXPECT_TRUE(v.IsInt64());
    // The Ref accessors give a reference into the cell itself, so the change needs no second
    // store: 12 + 30 is read back as 42.
    v.Int64Ref() += 30;
    EXPECT_EQ(v.ToInt64(), 42);
    v.SetString(u"x");
    v.StringRef() += UnicodeString(u"y");
    EXPECT_EQ(v.ToString(), "xy");
    v.SetDouble(1.5);
    v.DoubleRef() *= 2;
    EXPECT_EQ(v.ToDouble(), 3.0);
    v.SetBoolean(true);
    EXPECT_TRUE(v.BooleanRef());
    // The cell holds a Boolean at this point, and a Ref accessor of another kind asserts instead
    // of reinterpreting the payload. A search from position 0 returns 0 when the text starts with
    // the class name; the rest of the message is left open.
    EXPECT_EQ(Raised([&] { v.Int64Ref(); }).rfind("EAssertionFailed", 0), 0u);
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    // IsClear is wider than IsEmpty: it also accepts a nil interface. Null does not count as
    // clear, because it is a value of its own.
    EXPECT_TRUE(Variant().IsClear());
    EXPECT_TRUE(Variant(nullptr).IsClear());
    EXPECT_FALSE(Variant::Null().IsClear());
}

// ---------------------------------------------------------------------------
// Conversions.

TEST_F(VariantTest, ToInt64) {
    // Fractions round to the nearest integer and exact halves go to the even one, for each source
    // kind: 2.5 gives 2, 3.5 gives 4, and currency 25000, which is 2.5, gives 2. Currency -15001
    // is -1.5001, past the half, so it gives -2. At the limits, the double 2^63 is one above the
    // largest Int64 and overflows, while -2^63 fits exactly.
    struct Case {
        Variant v;
        int64_t value;
        // An empty string means that the conversion must succeed. When an error is named, the
        // value in the row is a filler and is not compared.
        const char* error;
    } cases[] = {
        {Variant(), 0, ""},
        {Variant(true), 1, ""}, // True is 1, as Ord and JavaScript say
        {Variant(false), 0, ""},
        {Variant(2.5), 2, ""}, // halves to even
        {Variant(3.5), 4, ""},
        {Variant(-2.5), -2, ""},
        {Variant(-0.5), 0, ""},
        {Variant(1e18), 1000000000000000000, ""},
        {Variant::FromSingle(7.5f), 8, ""},
        {Cur(25000), 2, ""},
        {Cur(35000), 4, ""},
        {Cur(-15001), -2, ""},
        {DateV(1.75), 2, ""},
        {Variant::OfInteger(varSmallint, -5), -5, ""},
        {Variant::OfInteger(varLongWord, 4000000000), 4000000000, ""},
        {Str(u" 42 "), 42, ""},
        {Str(u"$FF"), 255, ""},
        {Str(u"0x10"), 16, ""},
        {Str(u"2.5"), 2, ""},
        {Str(u"1e3"), 1000, ""},
        {Variant::Null(), 0, "EVariantTypeCastError: Could not convert variant of type (Null) into type (Int64)"},
        {Str(u"abc"), 0, "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Int64)"},
        {Str(u""), 0, "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Int64)"},
        {Variant(nullptr), 0, "EVariantTypeCastError: Could not convert variant of type (Unknown) into type (Int64)"},
        {Variant::FromError(1), 0, "EVariantTypeCastError: Could not convert variant of type (Error) into type (Int64)"},
        {VarArrayOf({1}), 0,
         "EVariantTypeCastError: Could not convert variant of type (Array of Variant) into type (Int64)"},
        {Variant(kNaN), 0, "EVariantOverflowError: Variant overflow"},
        {Variant(std::numeric_limits<double>::infinity()), 0, "EVariantOverflowError: Variant overflow"},
        {Variant(9223372036854775808.0), 0, "EVariantOverflowError: Variant overflow"},
        {Variant(-9223372036854775808.0), INT64_MIN, ""},
        {Variant::FromUInt64(UINT64_MAX), 0, "EVariantOverflowError: Variant overflow"},
        {Str(u"1e300"), 0, "EVariantOverflowError: Variant overflow"},
    };
    for (const Case& c : cases) {
        // No row expects -777, so a conversion that neither raises nor assigns cannot pass by
        // accident.
        int64_t got = -777;
        EXPECT_EQ(Raised([&] { got = c.v.ToInt64(); }), c.error) << c.v;
        if (!*c.error) {
            EXPECT_EQ(got, c.value) << c.v;
        }
    }
}

TEST_F(VariantTest, ToDoubleBooleanAndString) {
    EXPECT_EQ(Variant(7).ToDouble(), 7.0);
    EXPECT_EQ(Variant(true).ToDouble(), 1.0);
    EXPECT_EQ(Str(u" 1.5 ").ToDouble(), 1.5);
    EXPECT_EQ(Str(u"$10").ToDouble(), 16.0);
    EXPECT_EQ(Cur(12345).ToDouble(), 1.2345);
    // Under the invariant settings a comma is not a decimal separator, so this text is no number.
    // The end of this test changes the separator and then converts such a text.
    EXPECT_EQ(Raised([] { Str(u"1,5").ToDouble(); }),
              "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)");
    EXPECT_EQ(Raised([] { Variant::Null().ToDouble(); }),
              "EVariantTypeCastError: Could not convert variant of type (Null) into type (Double)");

    // A number is true when it is not zero, even 0.0001 as in Cur(1), but NaN counts as false.
    // Text may be the word true or false in any case with blanks around it, or a number judged by
    // the same rule; other text raises.
    struct BoolCase {
        Variant v;
        bool value;
    } bools[] = {{Variant(), false},      {Variant(2), true},        {Variant(0.0), false},
                 {Variant(-0.5), true},   {Variant(kNaN), false},    {Str(u"TRUE"), true},
                 {Str(u" false "), false}, {Str(u"0"), false},       {Str(u"-1"), true},
                 {Str(u"0.0"), false},    {Cur(1), true},            {Variant::OfInteger(varByte, 0), false}};
    for (const BoolCase& c : bools) EXPECT_EQ(c.v.ToBoolean(), c.value) << c.v;
    EXPECT_EQ(Raised([] { Str(u"yes").ToBoolean(); }),
              "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Boolean)");

    // Expected texts are the short forms. A date at midnight shows no time, and a Single prints
    // with the digits it needs itself: 0.1f gives 0.1, not the longer expansion it has as a
    // Double.
    struct StrCase {
        Variant v;
        const char* text;
    } texts[] = {{Variant(), ""},
                 {Variant(true), "True"},
                 {Variant(false), "False"},
                 {Variant(INT64_MIN), "-9223372036854775808"},
                 {Variant::FromUInt64(UINT64_MAX), "18446744073709551615"},
                 {Variant(0.1), "0.1"},
                 {Variant(1e15), "1E15"},
                 {Variant::FromSingle(0.1f), "0.1"},
                 {Cur(-15000), "-1.5"},
                 {DateV(45000.5), "2023-03-15 12:00:00"},
                 {DateV(45000), "2023-03-15"},
                 {Variant::OfInteger(varShortInt, -8), "-8"}};
    for (const StrCase& c : texts) EXPECT_EQ(c.v.ToString(), c.text) << c.v;
    EXPECT_EQ(Raised([] { Variant::Null().ToString(); }),
              "EVariantTypeCastError: Could not convert variant of type (Null) into type (UnicodeString)");
    EXPECT_EQ(Raised([] { Variant(nullptr).ToString(); }),
              "EVariantTypeCastError: Could not convert variant of type (Unknown) into type (UnicodeString)");
    EXPECT_EQ(Raised([] { Variant::FromDispatch(nullptr).ToString(); }),
              "EVariantTypeCastError: Could not convert variant of type (Dispatch) into type (UnicodeString)");
    // Differs from ToString on purpose of the caller's convenience: Null becomes empty text here,
    // while ToString raises for it a few lines above.
    EXPECT_EQ(VarToStr(Variant::Null()), "");

    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = u',';
    // Affects printing and parsing alike, as both read the defaults at the time of the call. The
    // comma stays in force until TearDown restores the saved settings.
    SetDefaultFormatSettings(s);
    EXPECT_EQ(Variant(2.5).ToString(), "2,5");
    EXPECT_EQ(Str(u"2,5").ToDouble(), 2.5);
}

TEST_F(VariantTest, InterfaceCurrencyAndDateConversions) {
    int destroyed = 0;
    RefPtr<TCounted> obj = MakeRef<TCounted>(&destroyed);
    Variant v(obj);
    // Compares addresses: the conversion has to return the same interface pointer that went in,
    // not a wrapper around it.
    EXPECT_EQ(v.ToInterface().get(), static_cast<IInterface*>(obj.get()));
    EXPECT_EQ(Variant().ToInterface(), nullptr);
    EXPECT_EQ(Raised([] { Variant(1).ToInterface(); }),
              "EVariantTypeCastError: Could not convert variant of type (Int64) into type (Unknown)");

    // The amount is multiplied by 10000 and rounded to an integer, halves to even: 1.23456 becomes
    // 12345.6 and then 12346, 0.00035 becomes 3.5 and then 4, and -0.00025 becomes -2.5 and then
    // -2.
    EXPECT_EQ(Variant(1.23456).ToCurrency().scaled, 12346);
    EXPECT_EQ(Variant(0.00005).ToCurrency().scaled, 0);  // 0.5 in the last place, to even
    EXPECT_EQ(Variant(0.00035).ToCurrency().scaled, 4);
    EXPECT_EQ(Variant(-0.00025).ToCurrency().scaled, -2);
    EXPECT_EQ(Variant(7).ToCurrency().scaled, 70000);
    EXPECT_EQ(Str(u"1.5").ToCurrency().scaled, 15000);
    // An Int64 can be too large for Currency, because the scaling by 10000 has to fit in 64 bits
    // as well. NaN has no scaled value and is reported as an overflow too.
    EXPECT_EQ(Raised([] { Variant(INT64_MAX).ToCurrency(); }), "EVariantOverflowError: Variant overflow");
    EXPECT_EQ(Raised([] { Variant(1e300).ToCurrency(); }), "EVariantOverflowError: Variant overflow");
    EXPECT_EQ(Raised([] { Variant(kNaN).ToCurrency(); }), "EVariantOverflowError: Variant overflow");

    EXPECT_EQ(Str(u"2024-02-29 12:00").ToDate(), EncodeDate(2024, 2, 29) + 0.5);
    EXPECT_EQ(Variant(3).ToDate(), 3.0);
    EXPECT_EQ(Raised([] { Str(u"soon").ToDate(); }),
              "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Date)");
}

TEST_F(VariantTest, VarAsTypeProducesEveryStorableKind) {
    // Integer targets round first and then check the range, so 2.5 becomes Integer 2 while 300
    // does not fit a Byte. Some targets differ from the kind that comes back: varOleStr yields a
    // UnicodeString, and varVariant leaves the value's own kind. Error can be reached just from
    // Error, and a code that names no storable kind raises a bad-type error rather than a cast
    // error.
    struct Case {
        Variant v;
        TVarType vt;
        const char* result; // Show() of the result, or the error
    } cases[] = {
        {Variant(200), varByte, "Byte(200)"},
        {Variant(300), varByte, "EVariantOverflowError: Variant overflow"},
        {Variant(-1), varByte, "EVariantOverflowError: Variant overflow"},
        {Variant(-32768), varSmallint, "Smallint(-32768)"},
        {Variant(32768), varSmallint, "EVariantOverflowError: Variant overflow"},
        {Variant(2.5), varInteger, "Integer(2)"},
        {Variant(3e9), varInteger, "EVariantOverflowError: Variant overflow"},
        {Variant(3e9), varLongWord, "LongWord(3000000000)"},
        {Variant(-128), varShortInt, "ShortInt(-128)"},
        {Variant(65535), varWord, "Word(65535)"},
        {Variant(1.5e19), varUInt64, "UInt64(15000000000000000000)"},
        {Variant(-1), varUInt64, "EVariantOverflowError: Variant overflow"},
        {Str(u"12"), varInt64, "Int64(12)"},
        {Variant(1), varSingle, "Single(1)"},
        {Variant(1e300), varSingle, "EVariantOverflowError: Variant overflow"},
        {Variant(1), varDouble, "Double(1)"},
        {Variant(1.5), varCurrency, "Currency(1.5)"},
        {Variant(1.5), varDate, "Date(1899-12-31 12:00:00)"},
        {Variant(1.5), varUString, "UnicodeString('1.5')"},
        {Variant(true), varOleStr, "UnicodeString('True')"},
        {Variant(1), varBoolean, "Boolean(True)"},
        {Str(u"abc"), varEmpty, "Empty"},
        {Variant(1), varNull, "Null"},
        {Variant(1), varVariant, "Int64(1)"},
        {Variant(), varUnknown, "Unknown(0)"},
        {Variant(1), varError, "EVariantTypeCastError: Could not convert variant of type (Int64) into type (Error)"},
        {Variant::FromError(3), varError, "Error(3)"},
        {Variant::Null(), varInt64, "EVariantTypeCastError: Could not convert variant of type (Null) into type (Int64)"},
        {Variant(1), 14, "EVariantBadVarTypeError: Invalid variant type"},
        {Variant(1), 0x0777, "EVariantBadVarTypeError: Invalid variant type"},
    };
    for (const Case& c : cases) {
        // The first call finds out whether the conversion raises. When it does not, the next line
        // converts again to get the text, so one expected string covers both outcomes.
        std::string got = Raised([&] { Show(VarAsType(c.v, c.vt)); });
        if (got.empty()) got = Show(VarAsType(c.v, c.vt));
        EXPECT_EQ(got, c.result) << c.v << " to " << VarTypeAsText(c.vt);
    }
}

// ---------------------------------------------------------------------------
// Operators.

TEST_F(VariantTest, ArithmeticAcrossKinds) {
    using Op = Variant (*)(const Variant&, const Variant&);
    // Null wins before anything else is looked at: it gives Null even beside text that is no
    // number, or over a zero divisor. Empty acts as 0 beside a number and as empty text beside a
    // string. Integers wrap on overflow, so INT64_MAX + 1 is INT64_MIN, whereas Currency raises.
    struct Case {
        // Integer division rounds its operands before dividing: 7.5 div 2 is 8 div 2, which is 4,
        // and a divisor of 0.4 becomes 0 and raises. The quotient is cut toward zero, so -7 div 2
        // is -3 with remainder -1. INT64_MIN by -1 must be handled apart, since the plain C++
        // division overflows. Real division by zero gives an infinity or NaN instead.
        Op op;
        // The kinds of both operands decide the kind of the result. Two strings are joined by
        // VarAdd, but a string beside a number is read as a number. Date plus a number stays a
        // Date, and Date minus Date is a Double: 10 - 7.5 is 2.5 days. Currency survives adding or
        // subtracting another Currency; multiplying two, or adding an integer, gives a Double.
        Variant a, b;
        // Shift counts outside 0 to 63 give 0, and a right shift fills with zeros, so -1 shifted
        // by 60 leaves 15. The bitwise operators stay Boolean when both sides can be read as
        // Booleans, Empty and the text True included; otherwise they work on integers, where True
        // or 2 is 1 or 2, which is 3.
        const char* result;
    } cases[] = {
        {VarAdd, Variant(2), Variant(3), "Int64(5)"},
        {VarAdd, Variant(INT64_MAX), Variant(1), "Int64(-9223372036854775808)"}, // wraps
        {VarSub, Variant(INT64_MIN), Variant(1), "Int64(9223372036854775807)"},
        {VarMul, Variant(INT64_MAX), Variant(2), "Int64(-2)"},
        {VarAdd, Variant(1), Variant(0.5), "Double(1.5)"},
        {VarAdd, Variant(true), Variant(true), "Int64(2)"},
        {VarAdd, Variant::OfInteger(varByte, 255), Variant::OfInteger(varByte, 1), "Int64(256)"},
        {VarAdd, Variant(), Variant(5), "Int64(5)"},
        {VarAdd, Variant(), Variant(), "Int64(0)"},
        {VarAdd, Variant::Null(), Variant(5), "Null"},
        {VarMul, Str(u"x"), Variant::Null(), "Null"},
        {VarAdd, Str(u"ab"), Str(u"cd"), "UnicodeString('abcd')"},
        {VarAdd, Str(u"ab"), Variant(), "UnicodeString('ab')"},
        {VarAdd, Str(u"12"), Variant(3), "Int64(15)"}, // numeric, the platform's rule
        {VarAdd, Str(u"1.5"), Variant(1), "Double(2.5)"},
        {VarMul, Str(u"3"), Str(u"4"), "Int64(12)"},
        {VarSub, Str(u"ab"), Variant(1),
         "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)"},
        {VarAdd, DateV(10), Variant(1), "Date(1900-01-10)"},
        {VarAdd, Variant(0.5), DateV(10), "Date(1900-01-09 12:00:00)"},
        {VarSub, DateV(10), DateV(7.5), "Double(2.5)"},
        {VarAdd, Cur(15000), Cur(2500), "Currency(1.75)"},
        {VarSub, Cur(INT64_MIN), Cur(1), "EVariantOverflowError: Variant overflow"},
        {VarMul, Cur(15000), Cur(20000), "Double(3)"},
        {VarAdd, Cur(15000), Variant(1), "Double(2.5)"},
        {VarAdd, Variant(nullptr), Variant(1), "EVariantInvalidOpError: Invalid variant operation"},
        {VarAdd, VarArrayOf({1}), Variant(1), "EVariantInvalidOpError: Invalid variant operation"},
        {VarDivide, Variant(1), Variant(4), "Double(0.25)"},
        {VarDivide, Variant(1), Variant(0), "Double(INF)"},
        {VarDivide, Variant(-1), Variant(), "Double(-INF)"},
        {VarDivide, Variant(0.0), Variant(0), "Double(NAN)"},
        {VarDivide, Str(u"9"), Str(u"2"), "Double(4.5)"},
        {VarIntDiv, Variant(7), Variant(2), "Int64(3)"},
        {VarIntDiv, Variant(-7), Variant(2), "Int64(-3)"},
        {VarIntDiv, Variant(INT64_MIN), Variant(-1), "Int64(-9223372036854775808)"},
        {VarIntDiv, Variant(7.5), Variant(2), "Int64(4)"},
        {VarIntDiv, Variant(1), Variant(0), "EDivByZero: Division by zero"},
        {VarIntDiv, Variant(1), Variant(0.4), "EDivByZero: Division by zero"},
        {VarMod, Variant(-7), Variant(2), "Int64(-1)"},
        {VarMod, Variant(INT64_MIN), Variant(-1), "Int64(0)"},
        {VarMod, Variant(1), Variant(), "EDivByZero: Division by zero"},
        {VarMod, Variant::Null(), Variant(0), "Null"},
        {VarShl, Variant(1), Variant(63), "Int64(-9223372036854775808)"},
        {VarShl, Variant(1), Variant(64), "Int64(0)"},
        {VarShl, Variant(1), Variant(-1), "Int64(0)"},
        {VarShr, Variant(-1), Variant(60), "Int64(15)"},
        {VarShr, Variant(-1), Variant(64), "Int64(0)"},
        {VarAnd, Variant(true), Variant(false), "Boolean(False)"},
        {VarOr, Variant(true), Variant(false), "Boolean(True)"},
        {VarXor, Variant(true), Variant(true), "Boolean(False)"},
        {VarAnd, Variant(true), Str(u"True"), "Boolean(True)"},
        {VarOr, Variant(), Variant(true), "Boolean(True)"},
        {VarAnd, Variant(12), Variant(10), "Int64(8)"},
        {VarOr, Variant(true), Variant(2), "Int64(3)"},
        {VarXor, Str(u"6"), Variant(3), "Int64(5)"},
        {VarAnd, Variant::Null(), Variant(false), "Null"},
    };
    for (const Case& c : cases) {
        // The operator runs once to see whether it raises and once more for its result, so the
        // operands must not be changed by it.
        std::string got = Raised([&] { c.op(c.a, c.b); });
        if (got.empty()) got = Show(c.op(c.a, c.b));
        EXPECT_EQ(got, c.result) << c.a << " , " << c.b;
    }
}

TEST_F(VariantTest, UnaryOperators) {
    // Negating INT64_MIN wraps to itself for an Int64 but raises for Currency, since neither has a
    // positive counterpart. VarNot flips a Boolean or the words true and false, and otherwise
    // inverts the bits of the rounded integer: 2.4 becomes 2 and then -3. A negated Date counts
    // back from day 0, so day 2 turns into 1899-12-28.
    struct Case {
        Variant (*op)(const Variant&);
        Variant a;
        const char* result;
    } cases[] = {
        {VarNeg, Variant(5), "Int64(-5)"},
        {VarNeg, Variant(INT64_MIN), "Int64(-9223372036854775808)"},
        {VarNeg, Variant(1.5), "Double(-1.5)"},
        {VarNeg, Variant(true), "Int64(-1)"},
        {VarNeg, Variant(), "Int64(0)"},
        {VarNeg, Variant::Null(), "Null"},
        {VarNeg, Str(u"2"), "Int64(-2)"},
        {VarNeg, Cur(15000), "Currency(-1.5)"},
        {VarNeg, Cur(INT64_MIN), "EVariantOverflowError: Variant overflow"},
        {VarNeg, DateV(2), "Date(1899-12-28)"},
        {VarNot, Variant(true), "Boolean(False)"},
        {VarNot, Variant(0), "Int64(-1)"},
        {VarNot, Variant(2.4), "Int64(-3)"},
        {VarNot, Str(u"false"), "Boolean(True)"},
        {VarNot, Str(u"5"), "Int64(-6)"},
        {VarNot, Str(u"x"), "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Int64)"},
        {VarNot, Variant::Null(), "Null"},
        {VarNot, Variant(nullptr), "EVariantInvalidOpError: Invalid variant operation"},
    };
    for (const Case& c : cases) {
        // Same two-step check as for the binary operators: an empty answer means that the call
        // succeeded and its result can be shown.
        std::string got = Raised([&] { c.op(c.a); });
        if (got.empty()) got = Show(c.op(c.a));
        EXPECT_EQ(got, c.result) << c.a;
    }
}

TEST_F(VariantTest, ComparisonAcrossKinds) {
    // Indexed by the relationship value, so the order of these texts has to follow the order of
    // the enumeration. It makes a failure readable.
    const char* names[] = {"=", "<", ">", "unordered"};
    int destroyed = 0;
    RefPtr<TCounted> o1 = MakeRef<TCounted>(&destroyed), o2 = MakeRef<TCounted>(&destroyed);
    // Null equals itself and is less than the other values tried, Empty included. Empty compares
    // as 0, empty text or False, depending on the other side. Integer against double is exact:
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so converting it first would
    // wrongly report equality. The emoji starts with the code unit D83D, which is below FFFF
    // although its code point is higher.
    struct Case {
        Variant a, b;
        TVariantRelationship r;
    } cases[] = {
        {Variant::Null(), Variant::Null(), vrEqual},
        {Variant::Null(), Variant(), vrLessThan},
        {Variant(-5), Variant::Null(), vrGreaterThan},
        {Variant(), Variant(), vrEqual},
        {Variant(), Variant(0), vrEqual},
        {Variant(), Variant(-1), vrGreaterThan},
        {Variant(), Str(u""), vrEqual},
        {Variant(), Str(u"a"), vrLessThan},
        {Variant(), Variant(false), vrEqual},
        {Str(u"a"), Str(u"b"), vrLessThan},
        {Str(u"B"), Str(u"a"), vrLessThan}, // ordinal, case-sensitive
        {Str(u"ab"), Str(u"a"), vrGreaterThan},
        {Str(u"\U0001F600"), Str(u"\uFFFF"), vrLessThan}, // by UTF-16 code unit
        {Str(u"10"), Variant(9), vrGreaterThan},          // numeric, not textual
        {Variant(2.5), Str(u" 2.5 "), vrEqual},
        {Str(u"True"), Variant(true), vrEqual},
        {Variant(true), Variant(1), vrEqual},
        {Variant(false), Variant(0.5), vrLessThan},
        {Variant(1), Variant(1.0), vrEqual},
        {Variant(kNaN), Variant(kNaN), vrNotEqual},
        {Variant(kNaN), Variant(1), vrNotEqual},
        {Variant(1), Variant(kNaN), vrNotEqual},
        {Variant(int64_t(9007199254740993)), Variant(9007199254740992.0), vrGreaterThan}, // exact
        {Variant(INT64_MAX), Variant(9223372036854775808.0), vrLessThan},
        {Variant::FromUInt64(UINT64_MAX), Variant(-1), vrGreaterThan},
        {Variant::FromUInt64(UINT64_MAX), Variant(1.8446744073709552e19), vrLessThan},
        {Cur(15000), Variant(1.5), vrEqual},
        {Cur(15000), Cur(15001), vrLessThan},
        {DateV(2), Variant(2), vrEqual},
        {Variant::OfInteger(varByte, 5), Variant::OfInteger(varSmallint, -5), vrGreaterThan},
    };
    for (const Case& c : cases) {
        TVariantRelationship r = VarCompare(c.a, c.b);
        // Both sides are pointers into the same table, so comparing the pointers is enough to
        // compare the relationships.
        EXPECT_EQ(names[r], names[c.r]) << c.a << " vs " << c.b;
        EXPECT_EQ(VarEquals(c.a, c.b), c.r == vrEqual) << c.a << " vs " << c.b;
        EXPECT_EQ(VarLessThan(c.a, c.b), c.r == vrLessThan) << c.a << " vs " << c.b;
        // Must be tested as greater or equal, not as the negation of less: with NaN the
        // relationship is unordered, less is false, and a negation would turn that into true.
        EXPECT_EQ(VarGreaterOrEqual(c.a, c.b), c.r == vrGreaterThan || c.r == vrEqual) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(VarNotEquals(Variant(kNaN), Variant(kNaN)));
    EXPECT_FALSE(VarLessOrEqual(Variant(kNaN), Variant(1)));
    EXPECT_EQ(Raised([] { VarCompare(Str(u"abc"), Variant(1)); }),
              "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)");
    // Equality does not quietly answer false for text that is no number; it raises the same cast
    // error as the ordering does.
    EXPECT_EQ(Raised([] { VarEquals(Str(u"abc"), Variant(1)); }),
              "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)");

    // Interfaces: identity for equality, no ordering.
    Variant i1(o1), i1b(o1), i2(o2);
    EXPECT_TRUE(VarEquals(i1, i1b));
    EXPECT_FALSE(VarEquals(i1, i2));
    // An interface beside a number is simply unequal and raises nothing, and a nil interface
    // equals Empty.
    EXPECT_FALSE(VarEquals(i1, Variant(1)));
    EXPECT_TRUE(VarEquals(Variant(nullptr), Variant()));
    EXPECT_EQ(Raised([&] { VarLessThan(i1, i2); }), "EVariantInvalidOpError: Invalid variant operation");
    // VarCompare has to give an ordering, which interfaces lack, so it raises even for two
    // references to one object that VarEquals accepts as equal.
    EXPECT_EQ(Raised([&] { VarCompare(i1, i1b); }), "EVariantInvalidOpError: Invalid variant operation");
}

TEST_F(VariantTest, SameVariantOfCells) {
    int destroyed = 0;
    RefPtr<TCounted> obj = MakeRef<TCounted>(&destroyed);
    // Stricter than VarEquals, which treats 1 and 1.0 as equal: here the type codes have to match
    // before the values count. Even Int64 1 and Integer 1 differ.
    EXPECT_FALSE(SameVariant(Variant(1), Variant(1.0))); // different type codes
    EXPECT_FALSE(SameVariant(Variant(1), Variant::OfInteger(varInteger, 1)));
    EXPECT_TRUE(SameVariant(Variant(INT64_MIN), Variant(INT64_MIN)));
    EXPECT_TRUE(SameVariant(Variant(true), Variant(true)));
    EXPECT_FALSE(SameVariant(Variant(true), Variant(false)));
    EXPECT_TRUE(SameVariant(Variant(0.5), Variant(0.5)));
    // NaN stays different from itself here too, so a variant holding it is not the same as its own
    // copy.
    EXPECT_FALSE(SameVariant(Variant(kNaN), Variant(kNaN)));
    EXPECT_TRUE(SameVariant(Str(u"abc"), Str(u"abc")));
    EXPECT_FALSE(SameVariant(Str(u"abc"), Str(u"ABC")));
    EXPECT_TRUE(SameVariant(Variant(obj), Variant(obj)));
    EXPECT_FALSE(SameVariant(Variant(obj), Variant(nullptr)));
    EXPECT_TRUE(SameVariant(Variant(), Variant()));
    EXPECT_TRUE(SameVariant(Variant::Null(), Variant::Null()));
    EXPECT_TRUE(SameVariant(Cur(5), Cur(5)));
    EXPECT_TRUE(SameVariant(DateV(2.5), DateV(2.5)));
    EXPECT_TRUE(SameVariant(Variant::FromError(7), Variant::FromError(7)));
    // The two arrays are built separately, so the match comes from their elements and not from
    // shared storage.
    EXPECT_TRUE(SameVariant(VarArrayOf({1, u"a"}), VarArrayOf({1, u"a"})));
    EXPECT_FALSE(SameVariant(VarArrayOf({1, u"a"}), VarArrayOf({1, u"b"})));
}

// ---------------------------------------------------------------------------
// Variant arrays.

TEST_F(VariantTest, ArraysHaveBoundsAndValueSemantics) {
    // Each pair is a low and a high bound, both inclusive: 1 to 3 by 0 to 1 makes 3 * 2 = 6 cells.
    // Dimensions are numbered from 1 in the bound queries.
    Variant a = VarArrayCreate({{1, 3}, {0, 1}});
    EXPECT_EQ(VarArrayDimCount(a), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayHighBound(a, 2), 1);
    EXPECT_EQ(a.ArrayRef()->Count(), 6u);
    EXPECT_TRUE(VarArrayGet(a, {3, 1}).IsEmpty());
    VarArrayPut(a, Variant(u"x"), {3, 1});
    Variant b = a; // shares until written
    EXPECT_EQ(a.ArrayRef(), b.ArrayRef());
    // Writing through b gives it storage of its own first. Without that step the 5 would show up
    // in a as well. The element stored before the copy has to be present in both.
    VarArrayPut(b, Variant(5), {1, 0});
    EXPECT_NE(a.ArrayRef(), b.ArrayRef());
    EXPECT_TRUE(VarArrayGet(a, {1, 0}).IsEmpty());
    EXPECT_EQ(VarArrayGet(b, {1, 0}).ToInt64(), 5);
    EXPECT_EQ(VarArrayGet(b, {3, 1}).ToString(), "x");

    const char* badIndex = "EVariantBadIndexError: Variant or safe array index out of bounds";
    EXPECT_EQ(Raised([&] { VarArrayGet(a, {4, 0}); }), badIndex);
    EXPECT_EQ(Raised([&] { VarArrayGet(a, {0, 0}); }), badIndex);
    // The number of indices must match the number of dimensions; one index into a two-dimensional
    // array is an index error too, not a row.
    EXPECT_EQ(Raised([&] { VarArrayGet(a, {1}); }), badIndex);
    EXPECT_EQ(Raised([&] { VarArrayPut(a, Variant(1), {1, 2}); }), badIndex);
    EXPECT_EQ(Raised([&] { VarArrayLowBound(a, 3); }), "EVariantInvalidArgError: Invalid argument");
    EXPECT_EQ(Raised([] { VarArrayLowBound(Variant(1), 1); }), "EVariantInvalidArgError: Invalid argument");
    const char* createError = "EVariantArrayCreateError: Error creating variant or safe array";
    // A high bound may lie at most one below the low bound. From 5 to 4 gives 4 - 5 + 1 = 0
    // elements and is allowed, while 5 to 3 would give -1 and raises.
    EXPECT_EQ(Raised([] { VarArrayCreate({{5, 3}}); }), createError);
    EXPECT_EQ(Raised([] { VarArrayCreate(std::span<const TVarArrayBound>()); }), createError);
    // Each dimension has 2^31 elements, together 2^62. At 16 bytes a cell the size in bytes
    // exceeds 64 bits, so the request must be refused before an allocation is tried with a wrapped
    // size.
    EXPECT_EQ(Raised([] { VarArrayCreate({{0, INT32_MAX}, {0, INT32_MAX}}); }), createError);
    EXPECT_EQ(VarArrayCreate({{5, 4}}).ArrayRef()->Count(), 0u); // an empty dimension

    Variant list = VarArrayOf({1, 2.5, u"three"});
    EXPECT_EQ(VarArrayLowBound(list, 1), 0);
    EXPECT_EQ(VarArrayHighBound(list, 1), 2);
    EXPECT_EQ(VarArrayGet(list, {2}).ToString(), "three");
    // Arrays are equal by their elements, and a different length makes them unequal without
    // raising. Like interfaces, they have no order.
    EXPECT_TRUE(VarEquals(list, VarArrayOf({1, 2.5, u"three"})));
    EXPECT_FALSE(VarEquals(list, VarArrayOf({1, 2.5})));
    EXPECT_EQ(Raised([&] { VarLessThan(list, list); }), "EVariantInvalidOpError: Invalid variant operation");
}

TEST_F(VariantTest, StoringAnArrayIntoItselfMakesNoCycle) {
    Variant a = VarArrayOf({1, 2});
    // The value being stored shares its storage with the target. The write must go to a separate
    // copy, which leaves the element holding the old array [1, 2] and a holding [[1, 2], 2].
    // Storage that contained itself would keep its own count above zero and never be freed.
    VarArrayPut(a, a, {0}); // the element is the array as it was
    Variant inner = VarArrayGet(a, {0});
    // Stops the test here on failure, as the checks below make sense just for an array.
    ASSERT_TRUE(inner.IsArray());
    EXPECT_NE(inner.ArrayRef(), a.ArrayRef());
    EXPECT_EQ(VarArrayGet(inner, {0}).ToInt64(), 1);
    // The sanitizer build reports a leak if a cycle was formed.
}
