// The unit structure window rebuilt from a compiled unit of many classes,
// offscreen: the tree filled, sorted and expanded after the unit's compile
// (goal: median within 100 ms for 300 classes of 20 members each).
//
//   bench_unitstructure [CLASSES] [MEMBERS]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Orvel.Frame.UnitStructure.h"
#include "Orvel.IDE.UnitScanner.h"
#include "zodComp.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Half the members are fields, half methods with their implementations,
// spread over the three visibilities.
std::string buildUnit(int classes, int members) {
    // The section changes every seventh member: 0 to 6 are private, 7 to 13 protected, 14 to 20
    // public, and member 21 is private again. With 20 members each class gets groups of 7, 7 and
    // 6.
    static const char* const sections[] = {"private", "protected", "public"};
    // Declarations and method bodies are gathered apart because the bodies must follow the whole
    // interface section.
    std::string decl, impl;
    for (int c = 0; c < classes; ++c) {
        std::string name = "TClass" + std::to_string(c);
        decl += "  " + name + " = class\n";
        for (int m = 0; m < members; ++m) {
            if (m % 7 == 0) decl += std::string("  ") + sections[(m / 7) % 3] + "\n";
            std::string member = "Member" + std::to_string(m);
            if (m % 2 == 0) {
                decl += "    F" + member + ": Integer;\n";
            } else {
                decl += "    function " + member + "(A: Integer): Integer;\n";
                impl += "function " + name + "." + member + "(A: Integer): Integer;\nbegin\n  Result := A;\nend;\n\n";
            }
        }
        decl += "  end;\n";
    }
    return "unit Big;\ninterface\ntype\n" + decl + "\nimplementation\n\n" + impl + "end.\n";
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set first. A value given by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which max turns into 1, so the unit has at least
    // one class with one member.
    const int classes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int members = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    const std::string unit = buildUnit(classes, members);
    zod::TDadadaVizAvador host;
    host.Config().CompilerOptions |= zod::CompilerOptions(zod::coSymbolDictionary, zod::coContextMap);
    // The callback supplies source text and returns an empty pointer instead of a ready unit. It
    // holds `unit` by reference, so that string must outlive the compile.
    host.Config().OnNeedUnit = [&](const zod::UnicodeString& name, zod::UnicodeString& source) {
        if (zod::FastSameText(name, zod::UnicodeString::fromUtf8("Big"))) source = zod::UnicodeString::fromUtf8(unit);
        return zod::RefPtr<zod::IzodUnit>();
    };
    zod::RefPtr<zod::IzodProgram> program = host.Compile(zod::UnicodeString::fromUtf8("uses Big;\n"));
    if (program->Msgs().ErrorCount() > 0) {
        std::printf("the unit does not compile: %s\n", program->Msgs().Msgs(0)->FormattedText().toUtf8().c_str());
        return 1;
    }

    // The unit scanner's share of it.
    std::vector<double> scans;
    // Seven is odd, so element 3 of the sorted times is the true median. Each run scans into a
    // fresh object, and the clock is read before that object is destroyed.
    for (int run = 0; run < 7; ++run) {
        const auto t0 = Clock::now();
        TIDEScanStructuredTypes types;
        ScanUnitTypes(program.get(), "Big", types);
        scans.push_back(ms(Clock::now() - t0));
    }
    std::sort(scans.begin(), scans.end());
    std::printf("scan: median %.1f ms\n", scans[scans.size() / 2]);

    TFrameUnitStructure view;
    view.resize(300, 800);
    view.show();
    // Handles the events of the first show now, so that they are not charged to the first timed
    // rebuild.
    QApplication::processEvents();
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = Clock::now();
        view.UpdateStructure(program.get(), "Big", "Pascal source");
        // Events queued by the rebuild belong to its cost, so they are handled before the clock
        // stops.
        QApplication::processEvents();
        runs.push_back(ms(Clock::now() - t0));
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    const int nodes = [&] {
        int n = 0;
        for (QTreeWidgetItemIterator it(view.Tree()); *it; ++it) ++n;
        return n;
    }();
    // A slow median only changes the printed word; the exit code stays 0. Code 1 is kept for a
    // unit that does not compile.
    std::printf("rebuild %d classes of %d members (%d nodes): median %.1f ms of %zu runs (goal 100 ms) %s\n", classes,
                members, nodes, median, runs.size(), median <= 100 ? "OK" : "SLOW");
    return 0;
}
