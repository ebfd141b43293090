// Rounding
PrintLn(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(2.6)));
PrintLn(IntToStr(Trunc(-1.7)) + ' ' + IntToStr(Floor(-1.5)) + ' ' + IntToStr(Ceil(1.2)));
var big := 3e9;
PrintLn(IntToStr(Floor(big)) + ' ' + IntToStr(Ceil(big + 0.5)) + ' ' + IntToStr(Floor(-big - 0.5)));
PrintLn(Int(-2.75) + Frac(2.75));
PrintLn(Odd(3));
PrintLn(Odd(-4));

// Integers
var a := 5000000000;
var b := 5000000001;
PrintLn(Max(a, b) - Min(a, b));
PrintLn(Max(1.5, 2.5) + Min(1.5, 2.5));
PrintLn(MaxInt());
PrintLn(MaxInt(3, 4) + MinInt(3, 4));
PrintLn(ClampInt(10, 1, 5) + ClampInt(-10, 1, 5));
PrintLn(Clamp(NaN, 1, 2));
PrintLn(Clamp(7.5, 1, 2));
PrintLn(Sqr(3) + Sqr(1.5));
PrintLn(Unsigned32(-1));
PrintLn(Sign(-2.5) + Sign(0) * 10 + Sign(7) * 100);
var q, r: Integer;
DivMod(-17, 5, q, r);
PrintLn(IntToStr(q) + ' ' + IntToStr(r));
PrintLn(IntToStr(Gcd(12, 18)) + ' ' + IntToStr(Gcd(0, 0)) + ' ' + IntToStr(Lcm(4, 6)) + ' ' + IntToStr(Lcm(0, 5)));
PrintLn(IntToStr(LeastFactor(25)) + ' ' + IntToStr(LeastFactor(49)) + ' ' + IntToStr(LeastFactor(97)) + ' ' + IntToStr(LeastFactor(1)));
PrintLn(IsPrime(1));
PrintLn(IsPrime(2));
PrintLn(IsPrime(2147483647));
PrintLn(Factorial(0) + Factorial(1));
PrintLn(Factorial(13));

// Floats
PrintLn(Sqrt(16) + Power(2, 10) + IntPower(2, -1));
PrintLn(Hypot(3, 4));
PrintLn(Exp(0) + Ln(1) + Log2(8) + Log10(1000) + LogN(3, 81));
PrintLn(Round(RadToDeg(Pi)));
PrintLn(DegToRad(180) = Pi);
PrintLn(Round(Sin(Pi / 2) + Cos(0) + Tan(0) + ArcTan2(0, 1)));
PrintLn(IsNaN(NaN));
PrintLn(IsInfinite(Infinity));
PrintLn(IsFinite(1 / 3));
PrintLn(IsFinite(Infinity));

// Random numbers follow the seed of the execution
SetRandSeed(2026);
var x := Random;
var i := RandomInt(1000);
SetRandSeed(2026);
PrintLn(x = Random);
PrintLn(i = RandomInt(1000));
PrintLn((x >= 0) and (x < 1));
PrintLn(RandG(5, 0));
