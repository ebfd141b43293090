/*
 * Numeric built-ins for scripts in two layers: plain functions in MathLib that hold the
 * arithmetic, and thin bodies that read their arguments by position, call MathLib or the C++ maths
 * library and hand the result back. RegisterMathFunctions ties those bodies to script names,
 * parameter lists and result types. Integer arithmetic that could overflow goes through unsigned
 * 64-bit values so that it wraps, and float-to-integer results pass one range check that raises
 * EMathError. The random functions draw from the generator of the execution they are given; the
 * one value shared between executions is the atomic mix that Randomize updates.
 */
#include "zodMathFunctions.h"

#include <cmath>
#include <limits>

#include "zodFunctions.h"
#include "zodLibFunctionsInternal.h"
#include "zodXPlatform.h"

namespace zod {

namespace MathLib {

namespace {

// v already integral (or NaN / infinite): the checked conversion.
int64_t ToInt64(double v) {
    // NaN fails both tests; 2^63 itself is out of range.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        throw EMathError(u"Invalid floating point operation");
    // The range test has to come first: casting a double that does not fit into int64_t is
    // undefined in C++.
    return static_cast<int64_t>(v);
}

// U and S move a value between signed and unsigned without changing its bits. Sums and products
// done on the unsigned side wrap modulo 2^64, where signed overflow would be undefined.
uint64_t U(int64_t v) noexcept { return static_cast<uint64_t>(v); }
int64_t S(uint64_t v) noexcept { return static_cast<int64_t>(v); }

// a mod b with the dividend's sign; b = -1 is special-cased since
// INT64_MIN mod -1 is undefined in C++ (and 0 in wrapping arithmetic).
int64_t Mod(int64_t a, int64_t b) noexcept { return b == -1 ? 0 : a % b; }
// Dividing by -1 is done as a wrapping negation, so INT64_MIN / -1 gives INT64_MIN again instead
// of overflowing. The caller must rule out b = 0.
int64_t Div(int64_t a, int64_t b) noexcept { return b == -1 ? S(0 - U(a)) : a / b; }

} // namespace

// Zero and negative arguments give 1. Up to 12 the value comes from the table; above that the
// product continues from 12!, so 13 gives 479001600 * 13 = 6227020800.
double Factorial(int64_t v) {
    static constexpr double cExact[] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800, 39916800, 479001600};
    if (v <= 1) return 1;
    // The test above has removed everything below 2, so the index stays within the table's 0 to
    // 12.
    if (v <= 12) return cExact[v];
    double r = cExact[12];
    // Beyond 170 the product is infinite: stop there rather than loop on.
    for (int64_t i = 13; i <= v && std::isfinite(r); ++i) r *= static_cast<double>(i);
    return r;
}

// The rounding happens in floating point and the range check follows, so the check sees the
// integral value. For -1.5, Floor gives -2 while Ceil and Trunc give -1.
int64_t Floor(double v) { return ToInt64(std::floor(v)); }
int64_t Ceil(double v) { return ToInt64(std::ceil(v)); }
int64_t Trunc(double v) { return ToInt64(std::trunc(v)); }
// Splits v into its integral part and the signed rest, then steps one away from zero if needed.
// 2.5 leaves r = 2, which is even, and stays 2; 3.5 leaves r = 3 and becomes 4; -1.5 leaves r = -1
// and becomes -2. A NaN or infinity fails these tests and reaches ToInt64, which raises.
int64_t Round(double v) {
    double r = std::trunc(v);
    double frac = v - r;
    // Explicit half-to-even, independent of the current rounding mode.
    if (std::fabs(frac) > 0.5 || (std::fabs(frac) == 0.5 && std::fmod(r, 2.0) != 0)) r += frac > 0 ? 1 : -1;
    return ToInt64(r);
}

// Keeps the low 32 bits as a non-negative number: -1 becomes 4294967295.
int64_t Unsigned32(int64_t v) noexcept { return static_cast<int64_t>(U(v) & 0xFFFFFFFFu); }
// NaN fails both comparisons and gives 0, as do both zeros.
int64_t Sign(double v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
int64_t Sign(int64_t v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The quotient truncates toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
// and -1. On a zero divisor it throws before either output is written.
void DivMod(int64_t dividend, int64_t divisor, int64_t& result, int64_t& remainder) {
    if (divisor == 0) throw EDivByZero(u"Division by zero");
    result = Div(dividend, divisor);
    // Computed back from the quotient with wrapping arithmetic, so it also holds for INT64_MIN by
    // -1: the quotient wraps to INT64_MIN and the remainder comes out as 0.
    remainder = S(U(dividend) - U(result) * U(divisor));
}

// A comparison with NaN is false, so the operand order matters here: Max then returns v2 and Min
// returns v1. Swapping the operands or the comparison would change which calls yield NaN.
double Max(double v1, double v2) noexcept { return v1 > v2 ? v1 : v2; }
double Min(double v1, double v2) noexcept { return v1 >= v2 ? v2 : v1; }
// The lower bound is tested first. If min exceeds max, a value below min gives min and any other
// gives max.
double Clamp(double v, double min, double max) noexcept {
    if (!(v >= min)) return min; // also NaN
    if (v > max) return max;
    return v;
}
int64_t ClampInt(int64_t v, int64_t min, int64_t max) noexcept { return v < min ? min : (v > max ? max : v); }

// Euclid's algorithm on truncated remainders: 12 and 18 go through (18, 12), (12, 6) and (6, 0) to
// 6. If b is 0 the result is a unchanged, sign included, so it is 0 just when both arguments are
// 0.
int64_t Gcd(int64_t a, int64_t b) noexcept {
    while (b != 0) {
        int64_t r = Mod(a, b);
        a = b;
        b = r;
    }
    return a;
}

int64_t Lcm(int64_t a, int64_t b) noexcept {
    int64_t g = Gcd(a, b);
    if (g == 0) return 0;
    // Dividing before multiplying keeps the intermediate value small: for 4 and 6 it is 4 / 2 * 6
    // = 12. A result too large for 64 bits wraps.
    return S(U(Div(a, g)) * U(b));
}

// The smallest factor above 1, found by trial division. It gives 1 for 1, 0 for zero and negative
// numbers, and n itself when n is prime.
int64_t LeastFactor(int64_t n) noexcept {
    if (n < 2) return n == 1 ? 1 : 0;
    if (n % 2 == 0) return 2;
    if (n % 3 == 0) return 3;
    // A composite number has a factor no larger than its square root, so the search can stop
    // there. Rounding to nearest rather than truncating keeps the root of a large square in range
    // when the conversion to double lands slightly below it.
    int64_t limit = static_cast<int64_t>(std::nearbyint(std::sqrt(static_cast<double>(n))));
    // With multiples of 2 and 3 gone, a prime factor must be one below or one above a multiple of
    // 6, so each pass tests k and k + 2: 5 and 7, then 11 and 13. For 49 the limit is 7 and the
    // first pass finds 7.
    for (int64_t k = 5; k <= limit; k += 6) {
        if (n % k == 0) return k;
        if (n % (k + 2) == 0) return k + 2;
    }
    return n;
}

bool IsPrime(int64_t n) noexcept {
    // Settles 2 and 3 as prime and everything below 2 as not, so that LeastFactor's special values
    // for such input are not reached.
    if (n <= 3) return n > 1;
    if (n % 2 == 0) return false;
    return LeastFactor(n) == n;
}

double IntPower(double base, int64_t exponent) noexcept {
    // Squaring keeps the loop to 64 steps whatever the exponent.
    uint64_t y = exponent < 0 ? 0 - U(exponent) : U(exponent);
    // r gathers the squares of the base that match set bits of the exponent. For 13, binary 1101,
    // it multiplies base, base^4 and base^8. Exponent 0 leaves r at 1 whatever the base.
    double r = 1, b = base;
    while (y > 0) {
        if (y & 1) r *= b;
        y >>= 1;
        // No squaring after the last bit, as its result would not be used.
        if (y) b *= b;
    }
    // A negative exponent is worked out by its magnitude and inverted at the end: 2 to the -3 is 1
    // / 8 = 0.125.
    return exponent < 0 ? 1 / r : r;
}

// A draw of 0.73 with range 10 gives 7. Truncation is toward zero, so a negative range gives
// results of zero or below.
int64_t RandomInt(TzodExecution* exec, int64_t range) {
    return ToInt64(std::trunc(exec->RandomFloat() * static_cast<double>(range)));
}

// Picks points in the square from -1 to 1 until one falls inside the unit circle, then scales u
// into a normal deviate. With u = v = 0.5, s is 0.5 and the deviate about 0.833, so mean 10 and
// stdDev 2 give about 11.67. The number of draws per call varies, which matters to code that
// counts on the generator's position.
double RandG(TzodExecution* exec, double mean, double stdDev) {
    double u, v, s;
    do {
        u = 2 * exec->RandomFloat() - 1;
        v = 2 * exec->RandomFloat() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0); // s = 0 would divide by zero
    return u * std::sqrt(-2 * std::log(s) / s) * stdDev + mean;
}

namespace {
// Carries the last seed made by Randomize over to the next call, in whichever execution that is.
std::atomic<uint64_t> gRandomizeMix{0};
} // namespace

void Randomize(TzodExecution* exec) {
    uint64_t clock = static_cast<uint64_t>(MillisecondClock());
    uint64_t mix = gRandomizeMix.load(std::memory_order_relaxed), next;
    // If another thread changes the mix first, the exchange fails, reloads mix and the seed is
    // worked out again, so no two calls build on the same update. With clock 5 and mix 0, lo is 5
    // and hi is 1280; a second call at the same clock gets lo 0 and hi 1280, a different seed.
    // Relaxed order is enough since no other data is published through this value.
    do {
        uint32_t lo = static_cast<uint32_t>(clock) ^ static_cast<uint32_t>(mix);
        uint32_t hi = static_cast<uint32_t>(clock >> 32) ^ static_cast<uint32_t>(mix >> 32) ^ (lo << 8);
        next = (uint64_t(hi) << 32) | lo;
    } while (!gRandomizeMix.compare_exchange_weak(mix, next, std::memory_order_relaxed));
    exec->SetRandomSeed(static_cast<int64_t>(next));
}

} // namespace MathLib

// ---------------------------------------------------------------------------
// The magic bodies

namespace {

using namespace LibFunctions;

// Defines a body with one float argument. The argument is read once into v, so an expression may
// use v several times without evaluating the script's argument again.
#define ZOD_FLOAT_OF_1(Cls, expr) \
    ZOD_LIB_FLOAT_FUNC(Cls) {     \
        double v = Float(args, 0); \
        result = (expr);          \
    }

// Testing the low bit also works for negative numbers, where a remainder by 2 would be -1.
ZOD_LIB_BOOL_FUNC(TOddFunc) { return (Int(args, 0) & 1) != 0; }
ZOD_FLOAT_OF_1(TSinFunc, std::sin(v))
ZOD_FLOAT_OF_1(TSinhFunc, std::sinh(v))
ZOD_FLOAT_OF_1(TCosFunc, std::cos(v))
ZOD_FLOAT_OF_1(TCoshFunc, std::cosh(v))
ZOD_FLOAT_OF_1(TTanFunc, std::tan(v))
ZOD_FLOAT_OF_1(TTanhFunc, std::tanh(v))
ZOD_FLOAT_OF_1(TArcSinFunc, std::asin(v))
ZOD_FLOAT_OF_1(TArcSinhFunc, std::asinh(v))
ZOD_FLOAT_OF_1(TArcCosFunc, std::acos(v))
ZOD_FLOAT_OF_1(TArcCoshFunc, std::acosh(v))
ZOD_FLOAT_OF_1(TArcTanFunc, std::atan(v))
ZOD_LIB_FLOAT_FUNC(TArcTan2Func) {
    // The first argument goes into a local because C++ leaves the order of calls within one
    // argument list open. The other bodies with several arguments do the same, so script arguments
    // are evaluated from left to right.
    double y = Float(args, 0);
    result = std::atan2(y, Float(args, 1));
}
ZOD_FLOAT_OF_1(TArcTanhFunc, std::atanh(v))
ZOD_FLOAT_OF_1(TCotanFunc, 1 / std::tan(v))
ZOD_LIB_FLOAT_FUNC(THypotFunc) {
    double x = Float(args, 0);
    result = std::hypot(x, Float(args, 1));
}
ZOD_LIB_FLOAT_FUNC(TFactorialFunc) { result = MathLib::Factorial(Int(args, 0)); }
ZOD_FLOAT_OF_1(TExpFunc, std::exp(v))
ZOD_FLOAT_OF_1(TLnFunc, std::log(v))
ZOD_FLOAT_OF_1(TLog2Func, std::log2(v))
ZOD_FLOAT_OF_1(TLog10Func, std::log10(v))
ZOD_LIB_FLOAT_FUNC(TLogNFunc) {
    double n = Float(args, 0);
    // Change of base: n = 2 and x = 8 give 3, up to rounding. Base 1 divides by zero and yields an
    // infinity or NaN rather than an exception.
    result = std::log(Float(args, 1)) / std::log(n);
}
ZOD_LIB_FLOAT_FUNC(TPowerFunc) {
    double b = Float(args, 0);
    result = std::pow(b, Float(args, 1));
}
ZOD_LIB_FLOAT_FUNC(TIntPowerFunc) {
    double b = Float(args, 0);
    result = MathLib::IntPower(b, Int(args, 1));
}
ZOD_LIB_INT_FUNC(TSqrIntFunc) {
    // Squared as unsigned so that overflow wraps: 2^32 squared gives 0.
    uint64_t v = static_cast<uint64_t>(Int(args, 0));
    return static_cast<int64_t>(v * v);
}
// Of the float bodies from here on, Int stays in floating point, so unlike Trunc it accepts values
// beyond the Int64 range. Frac keeps the sign of its argument: -2.75 gives -0.75.
ZOD_FLOAT_OF_1(TSqrFloatFunc, v * v)
ZOD_FLOAT_OF_1(TSqrtFunc, std::sqrt(v))
ZOD_FLOAT_OF_1(TIntFunc, std::trunc(v))
ZOD_FLOAT_OF_1(TFracFunc, std::isinf(v) ? std::numeric_limits<double>::quiet_NaN() : v - std::trunc(v))
ZOD_LIB_INT_FUNC(TFloorFunc) { return MathLib::Floor(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TCeilFunc) { return MathLib::Ceil(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TTruncFunc) { return MathLib::Trunc(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TRoundFunc) { return MathLib::Round(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TUnsigned32Func) { return MathLib::Unsigned32(Int(args, 0)); }
ZOD_FLOAT_OF_1(TDegToRadFunc, v * 0.017453292519943295769)
ZOD_FLOAT_OF_1(TRadToDegFunc, v * 57.295779513082320877)
ZOD_LIB_INT_FUNC(TSignFloatFunc) { return MathLib::Sign(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TSignIntFunc) { return MathLib::Sign(Int(args, 0)); }
ZOD_LIB_PROC(TDivModFunc) {
    // Results are gathered in locals and written to parameters 2 and 3 only after the division. A
    // zero divisor therefore raises with the script's variables untouched, and a variable may
    // serve as both dividend and result.
    int64_t dividend = Int(args, 0), divisor = Int(args, 1), result = 0, remainder = 0;
    MathLib::DivMod(dividend, divisor, result, remainder);
    args.AsInteger(2, result);
    args.AsInteger(3, remainder);
}
ZOD_LIB_FLOAT_FUNC(TMaxFloatFunc) {
    double a = Float(args, 0);
    result = MathLib::Max(a, Float(args, 1));
}
ZOD_LIB_INT_FUNC(TMaxIntFunc) {
    int64_t a = Int(args, 0), b = Int(args, 1);
    return a > b ? a : b;
}
ZOD_LIB_FLOAT_FUNC(TMinFloatFunc) {
    double a = Float(args, 0);
    result = MathLib::Min(a, Float(args, 1));
}
ZOD_LIB_INT_FUNC(TMinIntFunc) {
    int64_t a = Int(args, 0), b = Int(args, 1);
    return a < b ? a : b;
}
ZOD_LIB_FLOAT_FUNC(TClampFunc) {
    double v = Float(args, 0), lo = Float(args, 1);
    result = MathLib::Clamp(v, lo, Float(args, 2));
}
// The form of MaxInt without parameters: 2^31 - 1, although script integers are handled as 64-bit
// here.
ZOD_LIB_INT_FUNC(TMaxIntConstFunc) { return 2147483647; }
ZOD_LIB_INT_FUNC(TClampIntFunc) {
    int64_t v = Int(args, 0), lo = Int(args, 1);
    return MathLib::ClampInt(v, lo, Int(args, 2));
}
ZOD_LIB_FLOAT_FUNC(TPiFunc) { result = 3.141592653589793238462643383279502884; }
ZOD_LIB_FLOAT_FUNC(TInfinityFunc) { result = std::numeric_limits<double>::infinity(); }
ZOD_LIB_FLOAT_FUNC(TNaNFunc) { result = std::numeric_limits<double>::quiet_NaN(); }
ZOD_LIB_BOOL_FUNC(TIsNaNFunc) { return std::isnan(Float(args, 0)); }
ZOD_LIB_BOOL_FUNC(TIsInfiniteFunc) { return std::isinf(Float(args, 0)); }
ZOD_LIB_BOOL_FUNC(TIsFiniteFunc) { return std::isfinite(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TGcdFunc) {
    int64_t a = Int(args, 0);
    return MathLib::Gcd(a, Int(args, 1));
}
ZOD_LIB_INT_FUNC(TLcmFunc) {
    int64_t a = Int(args, 0);
    return MathLib::Lcm(a, Int(args, 1));
}
ZOD_LIB_BOOL_FUNC(TIsPrimeFunc) { return MathLib::IsPrime(Int(args, 0)); }
ZOD_LIB_INT_FUNC(TLeastFactorFunc) { return MathLib::LeastFactor(Int(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TRandomFunc) { result = args.Execution->RandomFloat(); }
ZOD_LIB_INT_FUNC(TRandomIntFunc) { return MathLib::RandomInt(args.Execution, Int(args, 0)); }
ZOD_LIB_PROC(TRandomizeFunc) { MathLib::Randomize(args.Execution); }
ZOD_LIB_FLOAT_FUNC(TRandGFunc) {
    double mean = Float(args, 0);
    result = MathLib::RandG(args.Execution, mean, Float(args, 1));
}
// Reads the generator's state without drawing a number from it.
ZOD_LIB_INT_FUNC(TRandSeedFunc) { return static_cast<int64_t>(args.Execution->RandomState); }
ZOD_LIB_PROC(TSetRandSeedFunc) { args.Execution->SetRandomSeed(Int(args, 0)); }

#undef ZOD_FLOAT_OF_1

} // namespace

// Parameters are listed as name and type pairs, and their order must match the argument positions
// the bodies read. The names registered twice, Sqr, Sign, Max, Min and MaxInt, carry the
// overloaded flag on both entries; a new overload needs it as well.
void RegisterMathFunctions() {
    const TRegistrationFlags S = rfStateless, SO = rfStateless | rfOverloaded;
    const UnicodeString I = u"Integer", F = u"Float", B = u"Boolean";

    RegisterInternalFunction<TOddFunc>(u"Odd", {u"i", I}, B, S);
    RegisterInternalFunction<TSinFunc>(u"Sin", {u"a", F}, F, S, u"Sin");
    RegisterInternalFunction<TSinhFunc>(u"Sinh", {u"a", F}, F, S, u"Sinh");
    RegisterInternalFunction<TCosFunc>(u"Cos", {u"a", F}, F, S, u"Cos");
    RegisterInternalFunction<TCoshFunc>(u"Cosh", {u"a", F}, F, S, u"Cosh");
    RegisterInternalFunction<TTanFunc>(u"Tan", {u"a", F}, F, S, u"Tan");
    RegisterInternalFunction<TTanhFunc>(u"Tanh", {u"a", F}, F, S, u"Tanh");
    RegisterInternalFunction<TArcSinFunc>(u"ArcSin", {u"v", F}, F, S, u"ArcSin");
    RegisterInternalFunction<TArcSinhFunc>(u"ArcSinh", {u"v", F}, F, S, u"ArcSinh");
    RegisterInternalFunction<TArcCosFunc>(u"ArcCos", {u"v", F}, F, S, u"ArcCos");
    RegisterInternalFunction<TArcCoshFunc>(u"ArcCosh", {u"v", F}, F, S, u"ArcCosh");
    RegisterInternalFunction<TArcTanFunc>(u"ArcTan", {u"v", F}, F, S, u"ArcTan");
    RegisterInternalFunction<TArcTan2Func>(u"ArcTan2", {u"y", F, u"x", F}, F, S);
    RegisterInternalFunction<TArcTanhFunc>(u"ArcTanh", {u"v", F}, F, S, u"ArcTanh");
    RegisterInternalFunction<TCotanFunc>(u"Cotan", {u"a", F}, F, S, u"Cotan");
    RegisterInternalFunction<THypotFunc>(u"Hypot", {u"x", F, u"y", F}, F, S);
    RegisterInternalFunction<TFactorialFunc>(u"Factorial", {u"v", I}, F, S, u"Factorial");
    RegisterInternalFunction<TExpFunc>(u"Exp", {u"v", F}, F, S, u"Exp");
    RegisterInternalFunction<TLnFunc>(u"Ln", {u"v", F}, F, S, u"Ln");
    RegisterInternalFunction<TLog2Func>(u"Log2", {u"v", F}, F, S, u"Log2");
    RegisterInternalFunction<TLog10Func>(u"Log10", {u"v", F}, F, S, u"Log10");
    RegisterInternalFunction<TLogNFunc>(u"LogN", {u"n", F, u"x", F}, F, S, u"LogN");
    RegisterInternalFunction<TPowerFunc>(u"Power", {u"base", F, u"exponent", F}, F, S, u"Power");
    RegisterInternalFunction<TIntPowerFunc>(u"IntPower", {u"base", F, u"exponent", I}, F, S, u"Power");
    RegisterInternalFunction<TSqrIntFunc>(u"Sqr", {u"v", I}, I, SO, u"Sqr");
    RegisterInternalFunction<TSqrFloatFunc>(u"Sqr", {u"v", F}, F, SO, u"Sqr");
    RegisterInternalFunction<TSqrtFunc>(u"Sqrt", {u"v", F}, F, S, u"Sqrt");
    RegisterInternalFunction<TIntFunc>(u"Int", {u"v", F}, F, S, u"Int");
    RegisterInternalFunction<TFracFunc>(u"Frac", {u"v", F}, F, S, u"Fraction");
    RegisterInternalFunction<TFloorFunc>(u"Floor", {u"v", F}, I, S, u"Floor");
    RegisterInternalFunction<TCeilFunc>(u"Ceil", {u"v", F}, I, S, u"Ceiling");
    RegisterInternalFunction<TTruncFunc>(u"Trunc", {u"v", F}, I, S, u"Truncate");
    RegisterInternalFunction<TRoundFunc>(u"Round", {u"v", F}, I, S, u"Round");
    RegisterInternalFunction<TUnsigned32Func>(u"Unsigned32", {u"v", I}, I, S, u"Unsigned32");
    RegisterInternalFunction<TDegToRadFunc>(u"DegToRad", {u"a", F}, F, S, u"DegToRad");
    RegisterInternalFunction<TRadToDegFunc>(u"RadToDeg", {u"a", F}, F, S, u"RadToDeg");
    RegisterInternalFunction<TSignFloatFunc>(u"Sign", {u"v", F}, I, SO, u"Sign");
    RegisterInternalFunction<TSignIntFunc>(u"Sign", {u"v", I}, I, SO, u"Sign");
    // The names marked with @ are the ones the body writes to. Unlike its neighbours, this entry
    // is not marked stateless.
    RegisterInternalFunction<TDivModFunc>(u"DivMod",
                                          {u"dividend", I, u"divisor", I, u"@result", I, u"@remainder", I}, {});
    RegisterInternalFunction<TMaxFloatFunc>(u"Max", {u"v1", F, u"v2", F}, F, SO, u"Max");
    RegisterInternalFunction<TMaxIntFunc>(u"Max", {u"v1", I, u"v2", I}, I, SO, u"Max");
    RegisterInternalFunction<TMinFloatFunc>(u"Min", {u"v1", F, u"v2", F}, F, SO, u"Min");
    RegisterInternalFunction<TMinIntFunc>(u"Min", {u"v1", I, u"v2", I}, I, SO, u"Min");
    RegisterInternalFunction<TClampFunc>(u"Clamp", {u"v", F, u"min", F, u"max", F}, F, S, u"Clamp");
    RegisterInternalFunction<TMaxIntConstFunc>(u"MaxInt", {}, I, SO);
    RegisterInternalFunction<TMaxIntFunc>(u"MaxInt", {u"v1", I, u"v2", I}, I, SO);
    RegisterInternalFunction<TMinIntFunc>(u"MinInt", {u"v1", I, u"v2", I}, I, S);
    RegisterInternalFunction<TClampIntFunc>(u"ClampInt", {u"v", I, u"min", I, u"max", I}, I, S, u"Clamp");
    RegisterInternalFunction<TPiFunc>(u"Pi", {}, F, S);
    RegisterInternalFunction<TInfinityFunc>(u"Infinity", {}, F, S);
    RegisterInternalFunction<TNaNFunc>(u"NaN", {}, F, S);
    RegisterInternalFunction<TIsNaNFunc>(u"IsNaN", {u"v", F}, B, S, u"IsNaN");
    RegisterInternalFunction<TIsInfiniteFunc>(u"IsInfinite", {u"v", F}, B, S, u"IsInfinite");
    RegisterInternalFunction<TIsFiniteFunc>(u"IsFinite", {u"v", F}, B, S, u"IsFinite");
    RegisterInternalFunction<TGcdFunc>(u"Gcd", {u"a", I, u"b", I}, I, S);
    RegisterInternalFunction<TLcmFunc>(u"Lcm", {u"a", I, u"b", I}, I, S);
    RegisterInternalFunction<TIsPrimeFunc>(u"IsPrime", {u"n", I}, B, S, u"IsPrime");
    RegisterInternalFunction<TLeastFactorFunc>(u"LeastFactor", {u"n", I}, I, S, u"LeastFactor");
    // The entries from here on use or change the execution's generator, so none is marked
    // stateless: two calls with equal arguments may differ.
    RegisterInternalFunction<TRandomFunc>(u"Random", {}, F);
    RegisterInternalFunction<TRandomIntFunc>(u"RandomInt", {u"range", I}, I);
    RegisterInternalFunction<TRandomizeFunc>(u"Randomize", {}, {});
    RegisterInternalFunction<TRandGFunc>(u"RandG", {u"mean", F, u"stdDev", F}, F);
    RegisterInternalFunction<TRandSeedFunc>(u"RandSeed", {}, I, rfDeprecated);
    RegisterInternalFunction<TSetRandSeedFunc>(u"SetRandSeed", {u"seed", I}, {});
}

} // namespace zod
