// Documentation of the run-time library (and the library folders given), as
// the "Building Documentation" window runs it on its worker. Goal: every page
// within 10 s, the progress list growing while it runs (the first page soon
// after the compile, no long pause between two lines). Prints the times, the
// pages and whether the goal was met.
//
//   bench_docs [--keep DIR] [ROUNDS] [FOLDER]...
//
// FOLDER: units to document (default: the shipped run-time library); --keep
// writes the pages into DIR and leaves them there.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Orvel.Tools.DocumentationBuilder.h"

using namespace orvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    std::string keep;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--keep") {
        keep = argv[2];
        first = 3;
    }
    int rounds = argc > first ? std::max(1, std::atoi(argv[first])) : 3;
    std::vector<std::string> folders;
    for (int i = first + 1; i < argc; ++i) folders.push_back(argv[i]);
    if (folders.empty()) folders.push_back(TRELVIK_SOURCE_DIR "/data/RTL");

    std::map<std::string, std::string> units;
    for (const std::string& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".pas") {
                std::ifstream f(entry.path(), std::ios::binary);
                units[entry.path().stem().string()] = std::string(std::istreambuf_iterator<char>(f), {});
            }
    TDocumentationBuild::TSettings settings;
    for (const auto& [name, source] : units) settings.UsesClause += (settings.UsesClause.empty() ? "uses " : ", ") + name;
    settings.UsesClause += ";";
    settings.RepositorySource = [&units](const std::string& name, std::string& source) {
        auto it = units.find(name);
        if (it == units.end()) return false;
        source = it->second;
        return true;
    };
    const fs::path output =
        keep.empty() ? fs::temp_directory_path() / ("bench_docs." + std::to_string(::getpid())) : fs::path(keep);
    settings.OutputFolder = output.string();

    std::printf("%zu units\n", units.size());
    double best = 1e9;
    bool growing = true;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(output);
        TDocumentationBuild build(settings);
        std::mutex lock;
        std::vector<double> pageTimes;
        int problems = 0;
        const auto start = Clock::now();
        build.OnLine = [&](const std::string&, const std::string&, bool isProblem) {
            std::lock_guard<std::mutex> guard(lock);
            if (isProblem) ++problems;
            else pageTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        };
        build.Start();
        build.Wait();
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        double longestGap = 0;
        for (size_t i = 1; i < pageTimes.size(); ++i) longestGap = std::max(longestGap, pageTimes[i] - pageTimes[i - 1]);
        const double first = pageTimes.empty() ? total : pageTimes.front();
        std::printf("round %d: %zu pages in %.3f s (first page after %.3f s, longest pause %.3f s, %d problems)\n",
                    round + 1, pageTimes.empty() ? 0 : pageTimes.size() - 1, total, first, longestGap, problems);
        best = std::min(best, total);
        // A pause of more than a second between two lines looks stuck.
        if (pageTimes.size() < 2 || longestGap > 1.0) growing = false;
    }
    if (keep.empty()) fs::remove_all(output);
    const bool met = best <= 10.0 && growing;
    std::printf("best %.3f s; goal (within 10 s, the list growing): %s\n", best, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
