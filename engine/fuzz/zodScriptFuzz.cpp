// libFuzzer target of the compiler and the executor: any text is compiled,
// and what compiles runs under the guardian's time-out. The input may carry
// files of its own after lines "//#file NAME"; includes and units are looked
// up there first, then among the corpus's units and include files (folder
// ZOD_FUZZ_SCRIPTS_DIR). Nothing touches the disk while an input runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "zodComp.h"

using namespace zod;
namespace fs = std::filesystem;

namespace {

// Short enough that an endless loop costs the fuzzer little time.
constexpr int32_t cRunTimeoutMs = 200;

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

using TFiles = std::map<std::string, std::string>; // lower-case name -> text

void LoadFolder(const fs::path& folder, TFiles& files) {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[LowerAscii(entry.path().filename().string())] = text.str();
    }
}

const TFiles& CorpusFiles() {
    static const TFiles files = [] {
        TFiles f;
        fs::path root(ZOD_FUZZ_SCRIPTS_DIR);
        LoadFolder(root / "units", f);
        LoadFolder(root / "includes", f);
        return f;
    }();
    return files;
}

// Splits "main //#file A\n... //#file B\n..." into the main text and files.
std::string SplitFiles(std::string_view input, TFiles& files) {
    static constexpr std::string_view marker = "//#file ";
    size_t at = input.find(marker);
    std::string main(input.substr(0, at));
    while (at != std::string_view::npos) {
        size_t nameStart = at + marker.size();
        size_t lineEnd = input.find('\n', nameStart);
        if (lineEnd == std::string_view::npos) break;
        std::string name(input.substr(nameStart, lineEnd - nameStart));
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        size_t next = input.find(marker, lineEnd + 1);
        files[LowerAscii(name)] = std::string(input.substr(lineEnd + 1, next == std::string_view::npos
                                                                             ? std::string_view::npos
                                                                             : next - lineEnd - 1));
        at = next;
    }
    return main;
}

const std::string* FindFile(const TFiles& own, const std::string& name) {
    std::string key = LowerAscii(name);
    for (const TFiles* files : {&own, &CorpusFiles()}) {
        if (auto it = files->find(key); it != files->end()) return &it->second;
        if (auto it = files->find(key + ".pas"); it != files->end()) return &it->second;
    }
    return nullptr;
}

struct THost {
    TDadadaVizAvador host;
    TzodNoFileSystem noFiles;
    TFiles files; // of the current input

    THost() {
        TzodConfiguration& config = host.Config();
        config.CompileFileSystem = &noFiles;
        config.RuntimeFileSystem = &noFiles;
        config.MaxDataSize = 64 << 20;
        config.OnInclude = [this](const UnicodeString& name, UnicodeString& source) {
            if (const std::string* text = FindFile(files, name.toUtf8())) source = UnicodeString::fromUtf8(*text);
        };
        config.OnNeedUnit = [this](const UnicodeString& name, UnicodeString& source) -> RefPtr<IzodUnit> {
            if (const std::string* text = FindFile(files, name.toUtf8())) source = UnicodeString::fromUtf8(*text);
            return nullptr;
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static THost* fuzzHost = new THost; // lives as long as the process
    fuzzHost->files.clear();
    std::string main = SplitFiles(std::string_view(reinterpret_cast<const char*>(data), size), fuzzHost->files);
    RefPtr<IzodProgram> prog = fuzzHost->host.Compile(UnicodeString::fromUtf8(main));
    if (!prog->Msgs().HasErrors()) {
        RefPtr<IzodProgramExecution> exec = prog->Execute(cRunTimeoutMs);
        (void)exec->RuntimeMsgs().AllMessagesText();
    }
    return 0;
}
