// The scripts' built-in numeric functions: trigonometry, logarithms and
// powers, rounding, integer arithmetic, minimum, maximum and clamping,
// special values and the execution's pseudo-random numbers. Each is a magic
// function; the bodies that are more than one platform call are plain
// functions here, for host code and tests.
#pragma once

#include <cstdint>

namespace zod {

class TzodExecution;

// Declares the library in the internal unit (called once at start-up by
// RegisterInternalFunctions).
void RegisterMathFunctions();

namespace MathLib {

double Factorial(int64_t v);
// Rounded to a 64-bit integer; NaN, infinities and values outside the
// Int64 range raise EMathError "Invalid floating point operation".
int64_t Floor(double v);
int64_t Ceil(double v);
int64_t Trunc(double v);
// Halves to the even neighbour.
int64_t Round(double v);
int64_t Unsigned32(int64_t v) noexcept;
int64_t Sign(double v) noexcept;
int64_t Sign(int64_t v) noexcept;
// Raises EDivByZero "Division by zero" for a zero divisor.
void DivMod(int64_t dividend, int64_t divisor, int64_t& result, int64_t& remainder);
double Max(double v1, double v2) noexcept;
double Min(double v1, double v2) noexcept;
// A NaN value gives min.
double Clamp(double v, double min, double max) noexcept;
int64_t ClampInt(int64_t v, int64_t min, int64_t max) noexcept;
// 64-bit arithmetic, wrapping; never divides by zero.
int64_t Gcd(int64_t a, int64_t b) noexcept;
int64_t Lcm(int64_t a, int64_t b) noexcept;
int64_t LeastFactor(int64_t n) noexcept;
bool IsPrime(int64_t n) noexcept;
double IntPower(double base, int64_t exponent) noexcept;
// Trunc(Random * range) of the execution's generator.
int64_t RandomInt(TzodExecution* exec, int64_t range);
// Polar method, two generator numbers per attempt.
double RandG(TzodExecution* exec, double mean, double stdDev);
// A new state for the execution's generator from the clock and the
// process-wide mixing value.
void Randomize(TzodExecution* exec);

} // namespace MathLib

} // namespace zod
