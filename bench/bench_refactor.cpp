// Case synchronisation over a whole project, offscreen: 20 units whose
// references are spelled in the wrong letter case, about 10 000 recorded
// places in all (goal: within 1 s; each unit stored once).
//
//   bench_refactor [UNITS] [USES_PER_UNIT]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Project.h"
#include "Orvel.IDE.Refactor.h"
#include "zodComp.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

// The sources are generated in memory and compiled once, and the compiled program is handed to the
// refactoring through the editor services. Five runs then each fill a new project with the
// original texts and time one synchronisation. A project subclass counts the stores per unit on
// the way. The exit code is 0 only if the median time is within the goal and no unit was stored
// twice in the last run.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TCountingProject : public TIDEProject {
public:
    // Counts first, then lets the base class do the real store, so the project behaves as usual.
    void SetSource(TOrvelProjectFile& item, const std::string& text) override {
        ++Stores[item.Name()];
        TIDEProject::SetSource(item, text);
    }
    std::map<std::string, int> Stores;
};

// Unit k declares Value<k> and uses its own and the previous unit's value,
// spelled in capitals.
std::string buildUnit(int k, int uses) {
    std::string name = "Unit" + std::to_string(k), body;
    // For unit 3 the first line is "r := r + VALUE3(0);" while the declaration says Value3, so
    // each line holds one reference to correct.
    for (int i = 0; i < uses; ++i) body += "  r := r + VALUE" + std::to_string(k) + "(" + std::to_string(i) + ");\n";
    // Unit 0 has no uses clause; each later unit names the one before it, which forms a chain
    // without cycles.
    return "unit " + name + ";\ninterface\n" + (k > 0 ? "uses Unit" + std::to_string(k - 1) + ";\n" : "") +
           "function Value" + std::to_string(k) + "(A: Integer): Integer;\nprocedure Run" + std::to_string(k) +
           ";\nimplementation\nfunction Value" + std::to_string(k) +
           "(A: Integer): Integer;\nbegin\n  Result := A;\nend;\nprocedure Run" + std::to_string(k) +
           ";\nvar r: Integer;\nbegin\n" + body + "end;\nend.\n";
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication constructor, which loads the platform plugin. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that to 1.
    const int units = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int uses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;

    std::map<std::string, std::string> sources;
    std::string program = "uses ";
    for (int k = 0; k < units; ++k) {
        sources["Unit" + std::to_string(k)] = buildUnit(k, uses);
        program += (k ? ", Unit" : "Unit") + std::to_string(k);
    }
    program += ";\n";
    zod::TDadadaVizAvador host;
    host.Config().CompilerOptions |= zod::CompilerOptions(zod::coSymbolDictionary, zod::coContextMap);
    // The unit's text goes back through source and the returned pointer stays empty. Names are
    // compared without regard to case; an unknown name leaves source untouched.
    host.Config().OnNeedUnit = [&](const zod::UnicodeString& name, zod::UnicodeString& source) {
        for (auto& [n, text] : sources)
            if (zod::FastSameText(zod::UnicodeString::fromUtf8(n), name)) source = zod::UnicodeString::fromUtf8(text);
        return zod::RefPtr<zod::IzodUnit>();
    };
    zod::RefPtr<zod::IzodProgram> compiled = host.Compile(zod::UnicodeString::fromUtf8(program));
    if (compiled->Msgs().ErrorCount() > 0) {
        std::printf("the project does not compile: %s\n", compiled->Msgs().Msgs(0)->FormattedText().toUtf8().c_str());
        return 1;
    }
    EditorServices().Program = [&](zod::RefPtr<zod::IzodProgram>& p) {
        p = compiled;
        return true;
    };

    std::vector<double> runs;
    int stores = 0, storedUnits = 0;
    for (int run = 0; run < 5; ++run) {
        // A new project per run, because the previous one already holds corrected text and its
        // counts.
        TCountingProject project;
        project.SetName("Big");
        for (auto& [name, text] : sources) {
            auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
            item->SetName(name);
            item->SetSource(text);
            project.Files.Add(std::move(item));
        }
        TPageInfoList pages;
        const auto t0 = Clock::now();
        CreateRefactor(&project, &pages)->SynchronizeIdentifierCase({});
        runs.push_back(ms(Clock::now() - t0));
        stores = 0;
        for (auto& [name, count] : project.Stores) stores += count;
        storedUnits = static_cast<int>(project.Stores.size());
    }
    // Sorted so that index 2 of the five is the median, which one slow run cannot shift much.
    std::sort(runs.begin(), runs.end());
    std::printf("case synchronisation of %d units, %d places: median %.1f ms (goal 1000 ms); %d stores for %d units\n",
                units, units * uses, runs[runs.size() / 2], stores, storedUnits);
    // The callback refers to the local variable compiled, so it is removed before that goes out of
    // scope.
    EditorServices().Program = nullptr;
    return runs[runs.size() / 2] <= 1000 && stores == storedUnits ? 0 : 2;
}
