// The tokenizer over a generated large source, against two reference scans
// of the same text in the same program: a plain pass that classifies every
// character, and a minimal word splitter. All three report characters per
// second, so the ratios show what the rule tables cost.
#include <benchmark/benchmark.h>

#include <string>

#include "zodErrors.h"
#include "zodPascalTokenizer.h"
#include "zodTokenizer.h"

using namespace zod;

namespace {

// About 4 MB of script text: routines with every common token kind.
const UnicodeString& Source() {
    static const UnicodeString text = [] {
        std::string s = "program Bench;\n";
        for (int i = 0; s.size() < 4'000'000; ++i) {
            std::string n = std::to_string(i);
            s += "procedure Proc" + n + "(a, b : Integer; const s : String);\n"
                 "var x" + n + " : Float;\n"
                 "begin\n"
                 "   // line comment " + n + "\n"
                 "   x" + n + " := a * 1.5e3 + b div $FF - 0b1010;\n"
                 "   if (a <> b) and not (s = 'text ''quoted'' ' + #13#10) then\n"
                 "      PrintLn(Format('%d', [a shl 2]))\n"
                 "   else for var k := 0 to 10 do x" + n + " += k;\n"
                 "   { brace comment } (* paren comment *)\n"
                 "   Result := \"double\" + IntToStr(Length(s));\n"
                 "end;\n\n";
        }
        s += "begin\nend.\n";
        return UnicodeString(s);
    }();
    return text;
}

void BM_Tokenizer(benchmark::State& state) {
    const UnicodeString& text = Source();
    TPascalTokenizerStateRules rules;
    auto file = MakeRef<TSourceFile>(UnicodeString(u"bench"), text);
    int64_t tokens = 0;
    for (auto _ : state) {
        TzodCompileMessageList msgs;
        auto tok = rules.CreateTokenizer(&msgs);
        tok->EnterSourceFile(file.get());
        int64_t n = 0;
        while (tok->HasMoreTokens()) {
            ++n;
            tok->DiscardToken();
        }
        tokens += n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.length() * 2);
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["chars/s"] =
        benchmark::Counter(double(state.iterations()) * text.length(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond);

// Reference: one pass that looks at every character.
void BM_ReferenceCharScan(benchmark::State& state) {
    const UnicodeString& text = Source();
    for (auto _ : state) {
        const char16_t* p = text.data();
        const char16_t* end = p + text.length();
        int64_t letters = 0, lines = 0;
        for (; p < end; ++p) {
            char16_t c = *p;
            letters += static_cast<unsigned>((c | 32) - u'a') < 26u;
            lines += c == u'\n';
        }
        benchmark::DoNotOptimize(letters + lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.length() * 2);
    state.counters["chars/s"] =
        benchmark::Counter(double(state.iterations()) * text.length(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceCharScan)->Unit(benchmark::kMillisecond);

// Reference: splits the text into words and single symbols, with no
// comments, strings, numbers or positions.
void BM_ReferenceWordSplit(benchmark::State& state) {
    const UnicodeString& text = Source();
    auto isWord = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    };
    int64_t tokens = 0;
    for (auto _ : state) {
        const char16_t* p = text.data();
        const char16_t* end = p + text.length();
        int64_t n = 0;
        while (p < end) {
            char16_t c = *p;
            if (c <= u' ') {
                ++p;
            } else if (isWord(c)) {
                while (p < end && isWord(*p)) ++p;
                ++n;
            } else {
                ++p;
                ++n;
            }
        }
        tokens += n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.length() * 2);
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["chars/s"] =
        benchmark::Counter(double(state.iterations()) * text.length(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceWordSplit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
