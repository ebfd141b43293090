// Code metrics of a compiled program: parameter counts and body lengths of
// the functions declared in script source. A metric measures everything in
// its constructor and is only read afterwards.
#pragma once

#include "zodExprs.h"
#include "zodSysUtils.h"

namespace zod {

class TFuncSymbol;

class IzodMetric : public virtual IGetSelf {
public:
    virtual UnicodeString Name() = 0;
    // How many functions were measured.
    virtual int32_t Count() = 0;
    virtual double Average() = 0;
    virtual double Min() = 0;
    virtual double Max() = 0;
};

class TzodMetric : public TInterfacedSelfObject, public virtual IzodMetric {
    ZOD_CLASS(TzodMetric, TInterfacedSelfObject)
public:
    UnicodeString Name() override { return FName; }
    int32_t Count() override { return FCount; }
    double Average() override { return FAverage; }
    double Min() override { return FMin; }
    double Max() override { return FMax; }

protected:
    TzodMetric() = default;
    ~TzodMetric() override = default;

    UnicodeString FName;
    double FAverage = 0; // the running sum while measuring
    double FMin = 0;
    double FMax = 0;
    int32_t FCount = 0;
};

// Measures every function of the symbol dictionary that is declared in
// script source (not types, built-in or host functions).
class TzodSourceFuncSymbolMetric : public TzodMetric {
    ZOD_CLASS(TzodSourceFuncSymbolMetric, TzodMetric)
protected:
    TzodSourceFuncSymbolMetric() = default;

    // The walk; each measured function is evaluated once and counted once.
    void Measure(IzodProgram* program);
    virtual void EvaluateFunction(IzodProgram* program, TFuncSymbol* func) = 0;
    // Min, Max and the sum take one value.
    void AddValue(double x, bool first);
    void TakeAverage();
};

// "Parameters Count": the number of each function's parameters.
class TzodParametersCountMetric : public TzodSourceFuncSymbolMetric {
    ZOD_CLASS(TzodParametersCountMetric, TzodSourceFuncSymbolMetric)
public:
    explicit TzodParametersCountMetric(IzodProgram* program);

protected:
    void EvaluateFunction(IzodProgram* program, TFuncSymbol* func) override;
};

// "Procedure Length": the line span of each begin..end context of each
// function (at least 1); a function with several contributes each.
class TzodProcedureLengthMetric : public TzodSourceFuncSymbolMetric {
    ZOD_CLASS(TzodProcedureLengthMetric, TzodSourceFuncSymbolMetric)
public:
    explicit TzodProcedureLengthMetric(IzodProgram* program);

protected:
    void EvaluateFunction(IzodProgram* program, TFuncSymbol* func) override;
};

// The lines the build log shows after "[Metrics] ".
inline constexpr char16_t cMetricsProcedureLengthFmt[] = u"Procedure Length: Min: %1.4g; Avg: %1.4g; Max: %1.4g";
inline constexpr char16_t cMetricsParameterCountFmt[] = u"Parameter Count: Min: %1.4g; Avg: %1.4g; Max: %1.4g";

// fmt with the metric's Min, Average and Max.
UnicodeString FormatMetric(const char16_t* fmt, IzodMetric& metric);
UnicodeString FormatMetric(const char16_t* fmt, IzodMetric& metric, const TFormatSettings& settings);

} // namespace zod
