// Code completion in a large unit: a generated unit of about 10k lines,
// compiled once with its symbol dictionary and context map, then the
// completion list built at 20 positions (after a dot on an object, a class
// and a record, and at statement starts). Prints the median and the worst
// answer; the goal is every answer under 50 ms.
//
//   bench_insight [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Orvel.IDE.UnitScanner.h"
#include "zodComp.h"

using namespace zod;
using namespace orvel;

namespace {

// Line and column count from 1, and the column names the character just after the caret: in "
// s.Scale7(2);" the dot is column 4, so the caret after it is 5. The text is a string literal, so
// the pointer stays valid.
struct TCaret {
    int32_t line;
    int32_t col;
    const char* what;
};

class TUnitWriter {
public:
    std::string text;
    // Number of the line that the next Add will write, not of the last one written. This holds
    // only while each Add gets a single line without a line break of its own.
    int32_t line = 1;
    void Add(const std::string& s) {
        text += s;
        text += "\n";
        ++line;
    }
};

// Classes with fields and methods, records, and routines whose bodies use
// them; carets are taken at every kind of position along the way.
std::string BigUnit(std::vector<TCaret>& carets) {
    // The sizes give 10,385 lines and 20 carets, four of each kind. A caret is pushed just before
    // the Add of its target line, because w.line then holds that line's number; moving a push past
    // its Add would aim it one line too low.
    TUnitWriter w;
    const int classes = 120, routines = 330;
    w.Add("unit Big;");
    w.Add("interface");
    w.Add("type");
    for (int c = 0; c < classes; ++c) {
        std::string n = std::to_string(c);
        // Each class derives from the one before, so TShape119 ends a chain of 120 classes and
        // inherits the members of them all.
        std::string parent = c == 0 ? "TObject" : "TShape" + std::to_string(c - 1);
        w.Add("  TPoint" + n + " = record");
        w.Add("    X, Y: Integer;");
        w.Add("  end;");
        w.Add("  TShape" + n + " = class(" + parent + ")");
        w.Add("  private");
        w.Add("    FWidth" + n + ", FHeight" + n + ": Float;");
        w.Add("  public");
        w.Add("    class var Count" + n + ": Integer;");
        w.Add("    constructor Create" + n + "(w, h: Float);");
        w.Add("    function Area" + n + ": Float;");
        w.Add("    procedure Scale" + n + "(f: Float);");
        w.Add("    property Width" + n + ": Float read FWidth" + n + ";");
        w.Add("  end;");
    }
    // These headings must match the bodies written under implementation below.
    for (int r = 0; r < routines; ++r) w.Add("function Work" + std::to_string(r) + "(n: Integer): Integer;");
    w.Add("implementation");
    for (int c = 0; c < classes; ++c) {
        std::string n = std::to_string(c);
        w.Add("constructor TShape" + n + ".Create" + n + "(w, h: Float);");
        w.Add("begin");
        w.Add("  FWidth" + n + " := w;");
        w.Add("  FHeight" + n + " := h;");
        w.Add("end;");
        w.Add("function TShape" + n + ".Area" + n + ": Float;");
        w.Add("begin");
        w.Add("  Result := FWidth" + n + " * FHeight" + n + ";");
        w.Add("end;");
        w.Add("procedure TShape" + n + ".Scale" + n + "(f: Float);");
        w.Add("begin");
        // True for classes 5, 35, 65 and 95; column 3 is the first character after the two-space
        // indent.
        if (c % 30 == 5) carets.push_back({w.line, 3, "statement start in a method"});
        w.Add("  FWidth" + n + " := FWidth" + n + " * f;");
        w.Add("end;");
    }
    for (int r = 0; r < routines; ++r) {
        std::string n = std::to_string(r);
        // Routines outnumber classes, so the numbers wrap: Work173 uses TShape53 and TPoint53.
        std::string c = std::to_string(r % classes);
        w.Add("function Work" + n + "(n: Integer): Integer;");
        w.Add("var");
        w.Add("  i, acc: Integer;");
        w.Add("  s: TShape" + c + ";");
        w.Add("  p: TPoint" + c + ";");
        w.Add("  list: array of Integer;");
        w.Add("begin");
        w.Add("  acc := 0;");
        w.Add("  s := TShape" + c + ".Create" + c + "(1, 2);");
        if (r % 83 == 7) carets.push_back({w.line, 5, "after an object and a dot"});
        w.Add("  s.Scale" + c + "(2);");
        // The column moves with the digits of the class number. For routine 92, "  TShape92." is
        // 11 characters long, so the caret is at 10 + 2 = 12.
        if (r % 83 == 9) carets.push_back({w.line, 10 + static_cast<int32_t>(c.size()), "after a class name and a dot"});
        w.Add("  TShape" + c + ".Count" + c + " := 1;");
        if (r % 83 == 11) carets.push_back({w.line, 5, "after a record and a dot"});
        w.Add("  p.X := n;");
        w.Add("  for i := 1 to n do begin");
        w.Add("    if i mod 3 = 0 then");
        w.Add("      acc := acc + i");
        w.Add("    else");
        w.Add("      acc := acc - i;");
        if (r % 83 == 13) carets.push_back({w.line, 10, "after a dynamic array and a dot"});
        w.Add("    list.Add(acc);");
        w.Add("  end;");
        w.Add("  Result := acc + Length(list) + p.Y;");
        w.Add("end;");
    }
    w.Add("end.");
    return w.text;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    // At least one run, also for text that is not a number, so the medians below have an element
    // to read.
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<TCaret> carets;
    std::string unit = BigUnit(carets);
    int32_t lines = static_cast<int32_t>(std::count(unit.begin(), unit.end(), '\n'));

    TDadadaVizAvador host;
    // Set before Compile, since the completion calls below work on the program that it returns.
    // The |= keeps the options already there.
    host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary, coContextMap);
    // Hands over the generated text through source and returns an empty reference in place of a
    // ready unit. The text is captured by reference, so it has to outlive the compile.
    host.Config().OnNeedUnit = [&](const UnicodeString& name, UnicodeString& source) {
        if (FastSameText(name, UnicodeString(u"Big"))) source = UnicodeString::fromUtf8(unit);
        return RefPtr<IzodUnit>();
    };
    auto t0 = std::chrono::steady_clock::now();
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"uses Big;\nPrintLn(Work1(3));\n"));
    double compileMs = Ms(std::chrono::steady_clock::now() - t0);
    if (prog->Msgs().ErrorCount() > 0) {
        std::fprintf(stderr, "%s", prog->Msgs().AllMessagesText().toUtf8().c_str());
        return 1;
    }
    std::printf("unit of %d lines compiled in %.0f ms; %zu positions, %d runs each\n", lines, compileMs,
                carets.size(), repeats);

    std::vector<double> answers;
    double worst = 0;
    // Points into carets, which must not grow or be reordered from here on.
    const TCaret* worstAt = nullptr;
    for (const TCaret& c : carets) {
        std::vector<double> runs;
        int32_t count = 0;
        for (int r = 0; r < repeats; ++r) {
            auto start = std::chrono::steady_clock::now();
            RefPtr<IzodSuggestions> s;
            // The column goes before the line here, the reverse of TCaret's order.
            GetCodeSuggestions(prog.get(), "Big", c.col, c.line, s);
            // The popup reads every caption.
            if (s)
                for (int32_t i = 0; i < s->Count(); ++i) (void)s->GetCaption(i);
            // Taken while s still holds the list, so letting go of it is not part of the time.
            double ms = Ms(std::chrono::steady_clock::now() - start);
            runs.push_back(ms);
            answers.push_back(ms);
            count = s ? s->Count() : 0;
            if (ms > worst) {
                worst = ms;
                worstAt = &c;
            }
        }
        std::sort(runs.begin(), runs.end());
        std::printf("  line %5d col %2d  %-32s %5d entries  median %7.2f ms\n", c.line, c.col, c.what, count,
                    runs[runs.size() / 2]);
    }
    // Pools the runs of all positions: with 5 repeats that is 100 times, and the median is the
    // 51st smallest.
    std::sort(answers.begin(), answers.end());
    double median = answers[answers.size() / 2];
    std::printf("completion: median %.2f ms, worst %.2f ms (%s); goal every answer under 50 ms: %s\n", median, worst,
                worstAt ? worstAt->what : "-", worst < 50 ? "met" : "NOT met");
    // The exit code tells only that the unit compiled; whether the goal was met is in the printed
    // line.
    return 0;
}
