// What the kernel benchmarks share: finding the kernels (the shared ones and
// the project's own in bench/kernels), reading them and scaling their size.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zod::benchkernels {

struct Kernel {
    std::string name;
    std::string size; // replacement for N; empty keeps the file's
};

// "NAME" or "NAME=N"; a name alone takes its size from the defaults.
inline Kernel ParseKernel(const std::string& arg, const std::vector<Kernel>& defaults) {
    auto eq = arg.find('=');
    Kernel k{arg.substr(0, eq), eq == std::string::npos ? std::string() : arg.substr(eq + 1)};
    if (k.size.empty())
        for (const Kernel& d : defaults)
            if (d.name == k.name) k.size = d.size;
    return k;
}

inline bool ReadText(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Without CR and final line ends.
inline std::string Normalize(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Replaces the first definition of N in any of the kernels' languages
// ("N = 10;", "local N = 10", "const N = 10;").
inline bool ReplaceSize(std::string& source, const std::string& size) {
    static const std::regex def(R"((^|\n)(\s*(local\s+|const\s+)?N\s*=\s*)[0-9]+)");
    std::smatch m;
    if (!std::regex_search(source, m, def)) return false;
    source.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)),
                   m.str(1) + m.str(2) + size);
    return true;
}

// The kernels sit in the shared folder beside the checkout (or beside the
// folder of worktrees), unless TRELVIK_KERNELS names them.
inline std::filesystem::path DefaultKernelDir(const std::filesystem::path& sourceDir) {
    if (const char* env = std::getenv("TRELVIK_KERNELS")) return env;
    for (std::filesystem::path p = sourceDir; !p.empty(); p = p.parent_path()) {
        std::filesystem::path candidate = p / "shared" / "bench" / "kernels";
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
        if (p == p.parent_path()) break;
    }
    return {};
}

// The project's own kernels, beside the benchmarks in the checkout.
inline std::filesystem::path OwnKernelDir(const std::filesystem::path& sourceDir) {
    return sourceDir / "bench" / "kernels";
}

// The first folder of `dirs` that holds NAME.pas (empty when none does).
inline std::filesystem::path FindKernel(const std::string& name, const std::vector<std::filesystem::path>& dirs) {
    for (const std::filesystem::path& d : dirs) {
        std::error_code ec;
        if (!d.empty() && std::filesystem::is_regular_file(d / (name + ".pas"), ec)) return d;
    }
    return {};
}

} // namespace zod::benchkernels
