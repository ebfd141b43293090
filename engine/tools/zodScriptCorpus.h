// What the corpus runners share: reading a script and its expected text,
// comparing outputs, and the per-script options line.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zodComp.h"

namespace zod::corpus {

// Returns false only when the file cannot be opened; an empty file gives an empty text and true.
// Binary mode keeps line ends as they are for Normalize. A UTF-8 mark is dropped, so that an
// options line can be recognised at position 0.
inline bool ReadFile(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

// CR LF and lone CR become LF; one final line break at most.
inline std::string Normalize(const std::string& s) {
    // For example "a\r\n\rb\n\n" becomes "a\n\nb": the pair gives one break, the lone CR another,
    // and the breaks at the end go.
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            r += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            r += s[i];
        }
    }
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

inline std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares by position and does not realign, so after one inserted line the following lines
// usually show as different too. A null pointer marks the side that has run out of lines.
inline void ShowDiff(const std::string& expected, const std::string& actual) {
    auto e = Lines(expected), a = Lines(actual);
    size_t n = std::max(e.size(), a.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string* el = i < e.size() ? &e[i] : nullptr;
        const std::string* al = i < a.size() ? &a[i] : nullptr;
        if (el && al && *el == *al) continue;
        std::cout << "  line " << (i + 1) << ":\n";
        if (el) std::cout << "    - " << *el << "\n";
        if (al) std::cout << "    + " << *al << "\n";
    }
}

// A first line "// options: coSymbolDictionary hlPedantic timeout=500 ..."
// sets compiler options, the hints level and the run's time-out in
// milliseconds for that script alone.
inline void ApplyScriptOptions(TzodConfiguration& config, const std::string& source, int32_t* timeoutMs = nullptr) {
    // Changes config in place: options are only added and the last level named wins. The caller
    // has to put the old values back before the next script.
    static const std::pair<const char*, TCompilerOption> options[] = {
        {"coSymbolDictionary", coSymbolDictionary}, {"coContextMap", coContextMap},
        {"coHintsDisabled", coHintsDisabled},       {"coWarningsDisabled", coWarningsDisabled},
        {"coAllowClosures", coAllowClosures},
    };
    static const std::pair<const char*, TzodHintsLevel> levels[] = {
        {"hlDisabled", hlDisabled}, {"hlNormal", hlNormal}, {"hlStrict", hlStrict}, {"hlPedantic", hlPedantic},
    };
    const std::string prefix = "// options:";
    if (source.compare(0, prefix.size(), prefix) != 0) return;
    // Without a line break find gives npos; the count is then still huge, and substr stops at the
    // end of the text. A CR before the break is white space to the stream.
    std::istringstream words(source.substr(prefix.size(), source.find('\n') - prefix.size()));
    // Words that match nothing below are passed over silently.
    for (std::string word; words >> word;) {
        for (auto& o : options)
            if (word == o.first) config.CompilerOptions |= CompilerOptionBit(o.second);
        for (auto& l : levels)
            if (word == l.first) config.HintsLevel = l.second;
        // The number starts after the eight characters of "timeout=". Text that is no number makes
        // stoi throw.
        if (timeoutMs && word.compare(0, 8, "timeout=") == 0) *timeoutMs = std::stoi(word.substr(8));
    }
}

} // namespace zod::corpus
