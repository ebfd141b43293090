// The run-time library index and the class browser's scan, as the
// "Building RTL index" window and the "RTL Class Browser" run them.
//
// 1. The index of the shipped run-time library plus a generated library of
//    200 units, each with 5 classes of 20 methods: the time and the rows.
// 2. The class browser's second class selection, with the compiled library
//    reused. Goal: under 200 ms.
//
// Prints the times and whether the goal was met.
//
//   bench_rtlindex [UNITS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Orvel.IDE.SymbolDatabase.h"
#include "Orvel.Tools.ClassBrowser.h"
#include "Orvel.Tools.RTLIndex.h"

using namespace orvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Shipped units are read from disk and generated ones made in memory, and both end up in one map
// from unit name to text. The index build and the class browser get their sources from that map
// through the same callback, so reading files is not part of the measured times. The index goes
// into a temporary folder that is removed at the end. The browser model is then asked for two
// classes in turn, and the order matters: the first scan bears the cost of compiling.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string GeneratedUnit(int unit) {
    std::ostringstream s;
    s << "unit GenLib" << unit << ";\n\ninterface\n\nuses OrvelCL.Components;\n\ntype\n";
    for (int c = 0; c < 5; ++c) {
        s << "  TGen" << unit << "_" << c << " = class(TOvComponent)\n  public\n";
        // Odd numbers become functions and even ones procedures, so a class has P0, F1, P2 and so
        // on up to F19.
        for (int m = 0; m < 20; ++m)
            s << (m % 2 ? "    function F" : "    procedure P") << m << "(A: Integer)" << (m % 2 ? ": Integer;\n" : ";\n");
        s << "  end;\n\n";
    }
    s << "implementation\n\n";
    // Repeats the parity rule of the declarations; the two loops must agree, or a declared method
    // would have no matching body.
    for (int c = 0; c < 5; ++c)
        for (int m = 0; m < 20; ++m) {
            if (m % 2)
                s << "function TGen" << unit << "_" << c << ".F" << m << "(A: Integer): Integer;\nbegin\n  Result := A;\nend;\n\n";
            else
                s << "procedure TGen" << unit << "_" << c << ".P" << m << "(A: Integer);\nbegin\nend;\n\n";
        }
    s << "end.\n";
    return s.str();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    // Zero is allowed and measures the shipped library alone.
    const int units = argc > 1 ? std::max(0, std::atoi(argv[1])) : 200;
    const fs::path rtl = fs::path(TRELVIK_SOURCE_DIR) / "data/RTL";
    std::map<std::string, std::string> sources;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(rtl))
        if (entry.path().extension() == ".pas") files.push_back(entry.path().string());
    // Directory iteration has no fixed order; sorting gives the same unit order on each run.
    std::sort(files.begin(), files.end());
    // stem drops only the last extension, so OrvelCL.StdCtrls.pas is stored as OrvelCL.StdCtrls.
    for (const std::string& f : files) sources[fs::path(f).stem().string()] = ReadFile(f);
    for (int u = 0; u < units; ++u) {
        std::string name = "GenLib" + std::to_string(u);
        sources[name] = GeneratedUnit(u);
        // No such file is created. The path only lists the unit, and its /lib/ prefix tells it
        // apart from shipped units further down.
        files.push_back("/lib/" + name + ".pas");
    }
    // Looks up the exact name, including its case, and returns false with text unchanged if there
    // is none. It refers to sources, which must outlive the build and the model.
    auto source = [&sources](const std::string& name, std::string& text) {
        auto it = sources.find(name);
        if (it == sources.end()) return false;
        text = it->second;
        return true;
    };

    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/bench_rtlindexXXXXXX";
    if (!mkdtemp(folder)) return 1;
    TRTLIndexBuild::TSettings settings{files, source, std::string(folder) + "/rtldb.dbx"};
    TRTLIndexBuild build(settings);
    Clock::time_point start = Clock::now();
    TRTLIndexBuild::TResult result = build.Run();
    double indexMs = Ms(Clock::now() - start);
    std::printf("index: %zu units (%d generated), %d rows in %.0f ms%s\n", files.size(), units, result.Rows, indexMs,
                result.Complete() ? "" : " (incomplete)");

    TClassBrowserModel::TSettings browse;
    // Joins the shipped units only: two units A and B give "uses A, B", and the semicolon follows
    // after the loop.
    for (const auto& f : files)
        if (f.rfind("/lib/", 0) != 0) browse.UsesClause += (browse.UsesClause.empty() ? "uses " : ", ") + fs::path(f).stem().string();
    browse.UsesClause += ";";
    browse.RepositorySource = source;
    browse.RTLFolder = rtl.string();
    TClassBrowserModel model(browse);
    std::string ancestor;
    std::vector<TOvMethodInfo> methods;
    start = Clock::now();
    model.ScanClass({"TOvButton", "OrvelCL.StdCtrls"}, ancestor, methods);
    double firstMs = Ms(Clock::now() - start);
    start = Clock::now();
    // Another class from the same unit on the same model, so this time shows what a selection
    // costs once the library is compiled.
    model.ScanClass({"TOvLabel", "OrvelCL.StdCtrls"}, ancestor, methods);
    double secondMs = Ms(Clock::now() - start);
    std::printf("class browser: first selection %.1f ms (compiles the library), second %.2f ms (goal < 200 ms: %s)\n",
                firstMs, secondMs, secondMs < 200 ? "met" : "missed");
    // Reached whether or not the goal was met; a miss shows only in the printed line, not in the
    // exit code.
    fs::remove_all(folder);
    return 0;
}
