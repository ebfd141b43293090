/*
 * Walks a program's symbol dictionary and condenses what it finds in each script function into a
 * minimum, a maximum and an average. A concrete metric's constructor runs Measure, which calls
 * EvaluateFunction per function, and that feeds AddValue. The sum builds up in FAverage, so
 * TakeAverage must run once, after the walk.
 */
#include "zodMetrics.h"

namespace zod {

void TzodSourceFuncSymbolMetric::Measure(IzodProgram* program) {
    TzodSymbolDictionary* dict = program ? program->SymbolDictionary() : nullptr;
    if (!dict) return;
    for (int32_t i = 0; i < dict->Count(); ++i) {
        TFuncSymbol* func = TSymbol::SafeAsFuncSymbol(dict->Items(i)->Symbol());
        // Function-pointer types, built-in and host functions are not measured.
        if (!func || func->IsType() || !(func->Is<TSourceFuncSymbol>() || func->Is<TSourceMethodSymbol>())) continue;
        EvaluateFunction(program, func);
        // Raised only after the evaluation, so FCount is still 0 while the first function is
        // evaluated; the parameter metric uses that to seed FMin.
        ++FCount;
    }
}

void TzodSourceFuncSymbolMetric::AddValue(double x, bool first) {
    if (x > FMax) FMax = x;
    if (first || x < FMin) FMin = x;
    FAverage += x;
}

void TzodSourceFuncSymbolMetric::TakeAverage() {
    if (FCount > 0) FAverage /= FCount;
}

TzodParametersCountMetric::TzodParametersCountMetric(IzodProgram* program) {
    FName = u"Parameters Count";
    // Called from this constructor's body, where the virtual EvaluateFunction already resolves to
    // this class's override.
    Measure(program);
    TakeAverage();
}

void TzodParametersCountMetric::EvaluateFunction(IzodProgram*, TFuncSymbol* func) {
    AddValue(func->ParamCount(), FCount == 0);
}

TzodProcedureLengthMetric::TzodProcedureLengthMetric(IzodProgram* program) {
    FName = u"Procedure Length";
    Measure(program);
    TakeAverage();
}

void TzodProcedureLengthMetric::EvaluateFunction(IzodProgram* program, TFuncSymbol* func) {
    TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return;
    map->EnumerateContextsOfSymbol(func, [this](TzodSourceContext* context) {
        if (context->Token != ttBEGIN) return;
        int32_t lines;
        if (context->EndPos.SourceFile) {
            // Both end lines count: begin on 10 and end on 14 gives 5.
            lines = context->EndPos.Line - context->StartPos.Line + 1;
        } else {
            // Not closed: it runs to the end of its file.
            TSourceFile* file = context->StartPos.SourceFile;
            lines = (file ? file->GetLineCount() : 0) - context->StartPos.Line;
        }
        // Each length is at least 1, so a sum of 0 proves that no value came before. FCount could
        // not tell, because it stays 0 for every context of the first function.
        AddValue(lines < 1 ? 1 : lines, FAverage == 0);
    });
}

UnicodeString FormatMetric(const char16_t* fmt, IzodMetric& metric, const TFormatSettings& settings) {
    return Format(UnicodeString(fmt), {Variant(metric.Min()), Variant(metric.Average()), Variant(metric.Max())},
                  settings);
}

UnicodeString FormatMetric(const char16_t* fmt, IzodMetric& metric) {
    return Format(UnicodeString(fmt), {Variant(metric.Min()), Variant(metric.Average()), Variant(metric.Max())});
}

} // namespace zod
