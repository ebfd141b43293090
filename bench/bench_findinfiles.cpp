// The folder search of Find in Files over a generated tree of 10,000 files
// (about 100 MB in sub-folders, mask "*.*") against `grep -rF --count` for
// the same text, in the same run. Prints both times and both hit counts;
// the goal is within twice grep's time.
//
//   bench_findinfiles [FILES] [KB-PER-FILE]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Orvel.Tools.FindInFiles.h"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// grep's count of matching lines, summed over the files it lists. Each
// generated line holds at most one hit, so lines and hits agree.
long GrepCount(const fs::path& folder, const std::string& text) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execlp("grep", "grep", "-rF", "--count", "--", text.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    long total = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        size_t colon = out.rfind(':', end);
        if (colon != std::string::npos && colon >= at) total += std::atol(out.c_str() + colon + 1);
        at = end + 1;
    }
    return total;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int kb = argc > 2 ? std::atoi(argv[2]) : 10;
    const fs::path folder = fs::temp_directory_path() / ("orvel-bench-fif-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const std::string needle = "TargetWord";
    std::string line;
    for (int i = 0; i < files; ++i) {
        fs::path sub = folder / ("d" + std::to_string(i % 50)) / ("e" + std::to_string(i % 7));
        if (i < 350) fs::create_directories(sub);
        std::string text;
        for (int l = 0; text.size() < static_cast<size_t>(kb) * 1024; ++l) {
            line = "  Value" + std::to_string(l) + " := Compute(" + std::to_string(i) + ", " + std::to_string(l) +
                   "); // some ordinary text of a unit line";
            if ((i * 31 + l) % 97 == 0) line += " " + needle;
            text += line + "\r\n";
        }
        std::ofstream(sub / ("Unit" + std::to_string(i) + ".pas"), std::ios::binary) << text;
    }

    auto start = std::chrono::steady_clock::now();
    const long grepHits = GrepCount(folder, needle);
    const double grepTime = Seconds(start);

    start = std::chrono::steady_clock::now();
    TFindInFilesSearch search;
    search.SearchText = needle;
    search.CaseSensitive = true;
    std::vector<TSearchHit> hits;
    const int ours = search.SearchFiles(TFindInFilesSearch::CollectFiles(folder.string(), "*.*", true), false, hits);
    const double ourTime = Seconds(start);

    std::printf("find in files: %d files of %d KB, \"%s\"\n", files, kb, needle.c_str());
    std::printf("  grep -rF --count: %ld hits in %.3f s\n", grepHits, grepTime);
    std::printf("  Find in Files:    %d hits in %.3f s (%.2fx grep's time)\n", ours, ourTime,
                grepTime > 0 ? ourTime / grepTime : 0.0);
    std::printf("  counts %s\n", grepHits == ours ? "equal" : "DIFFER");
    fs::remove_all(folder);
    return grepHits == ours ? 0 : 1;
}
