// The whole build of a large project: 100 generated units of about a
// thousand lines each (about 100k lines), compiled, generated and linked into
// an output folder. Prints the time of the build and the peak memory.
//
//   bench_build [UNITS] [FUNCTIONS-PER-UNIT]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Templates.h"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// Returns the text of one Pascal unit whose names all carry the unit number, so units can sit in
// one project without clashes. Each function adds 30 lines: its declaration, 28 lines of body and
// one call in Total. About 40 lines are fixed, so 30 functions give 30 * 30 + 40 = 940 lines, and
// 100 such units give 94,000.
std::string UnitSource(int unit, int functions) {
    std::string u = std::to_string(unit);
    std::string s = "unit Unit" + u + ";\r\n\r\ninterface\r\n\r\n";
    s += "type\r\n  TShape" + u + " = class\r\n  private\r\n    FWidth, FHeight: Float;\r\n  public\r\n";
    s += "    constructor Create(w, h: Float);\r\n    function Area: Float; virtual;\r\n    function Describe: String;\r\n  end;\r\n\r\n";
    for (int f = 0; f < functions; ++f) s += "function Work" + u + "_" + std::to_string(f) + "(n: Integer): Integer;\r\n";
    s += "function Total" + u + ": Integer;\r\n\r\nimplementation\r\n\r\n";
    s += "constructor TShape" + u + ".Create(w, h: Float);\r\nbegin\r\n  FWidth := w;\r\n  FHeight := h;\r\nend;\r\n\r\n";
    s += "function TShape" + u + ".Area: Float;\r\nbegin\r\n  Result := FWidth * FHeight;\r\nend;\r\n\r\n";
    s += "function TShape" + u + ".Describe: String;\r\nbegin\r\n  Result := 'Shape ' + FloatToStr(Area);\r\nend;\r\n\r\n";
    for (int f = 0; f < functions; ++f) {
        std::string name = "Work" + u + "_" + std::to_string(f);
        s += "function " + name + "(n: Integer): Integer;\r\n";
        s += "var\r\n  i, acc: Integer;\r\n  list: array of Integer;\r\n  text: String;\r\nbegin\r\n";
        s += "  acc := 0;\r\n  for i := 1 to n do begin\r\n    if i mod 3 = 0 then\r\n      acc := acc + i\r\n";
        s += "    else if i mod 5 = 0 then\r\n      acc := acc - i\r\n    else\r\n      acc := acc xor i;\r\n";
        // Worked by hand, Work(10) leaves the loop with acc at 11; its text has two characters, so
        // the case branch doubles it to 22.
        s += "    list.Add(acc);\r\n  end;\r\n  text := IntToStr(acc);\r\n  case Length(text) of\r\n";
        s += "    1: acc := acc + 1;\r\n    2: acc := acc * 2;\r\n  else\r\n    acc := acc - Length(text);\r\n  end;\r\n";
        s += "  while list.Length > 0 do\r\n    list.Delete(0);\r\n  Result := acc;\r\nend;\r\n\r\n";
    }
    s += "function Total" + u + ": Integer;\r\nbegin\r\n  Result := 0;\r\n";
    // Total calls each Work function once, which keeps all of them reachable from the main
    // program.
    for (int f = 0; f < functions; ++f) s += "  Result := Result + Work" + u + "_" + std::to_string(f) + "(10);\r\n";
    s += "end;\r\n\r\nend.\r\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int units = argc > 1 ? std::atoi(argv[1]) : 100;
    int functions = argc > 2 ? std::atoi(argv[2]) : 30;
    // The process id in the folder name keeps benches that run at the same time out of each
    // other's output.
    fs::path folder = fs::temp_directory_path() / ("bench_build." + std::to_string(::getpid()));
    // Creates the bench folder and data below it in one call. The data directory variable is set
    // right after, before the project and templates objects exist.
    fs::create_directories(folder / "data");
    ::setenv("ORVEL_DATA_DIR", (folder / "data").c_str(), 1);

    TOrvelProject project;
    project.FileName = (folder / "Big.kproj").string();
    project.SetName("Big");
    std::string mainSource = "uses ";
    std::size_t lines = 0;
    // Only the first name goes without a comma: three units give "uses Unit0, Unit1, Unit2".
    for (int u = 0; u < units; ++u) mainSource += (u ? ", Unit" : "Unit") + std::to_string(u);
    mainSource += ";\r\n\r\nvar t := 0;\r\n";
    for (int u = 0; u < units; ++u) mainSource += "t := t + Total" + std::to_string(u) + ";\r\n";
    mainSource += "PrintLn(t);\r\n";
    // Name and source are set before the move into Files, because the local pointer is empty
    // afterwards. The units and the style sheet follow the same order.
    auto main = std::make_unique<TOrvelProjectFile>(project, pftProject);
    main->SetName("Big");
    main->SetSource(mainSource);
    project.Files.Add(std::move(main));
    for (int u = 0; u < units; ++u) {
        auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
        item->SetName("Unit" + std::to_string(u));
        std::string source = UnitSource(u, functions);
        // Counts line feeds of the units only; the main program and the style sheet are not part
        // of the printed line count.
        for (char c : source) lines += c == '\n';
        item->SetSource(source);
        project.Files.Add(std::move(item));
    }
    auto css = std::make_unique<TOrvelProjectFile>(project, pftCss);
    css->SetName("app.css");
    css->SetSource("body { margin: 0px; color: #ffffff; }");
    project.Files.Add(std::move(css));
    project.Options.Linker.CustomTheme = true;

    TTemplates templates((folder / "data/Templates").string(), true);
    // The builder gets plain pointers to the templates and the project. Both are declared earlier,
    // so they are destroyed after it.
    TProjectBuilder builder(&templates);
    builder.SetProject(&project);
    std::string failures;
    // The clock starts after the sources are generated and the project is set, so neither counts
    // as build time. The log handler below captures it by reference for its time stamps.
    auto start = std::chrono::steady_clock::now();
    // Only the presence of the variable matters; an empty value switches the log on too.
    bool verbose = ::getenv("BENCH_BUILD_LOG") != nullptr;
    builder.OnLog = [&](const std::string& line) {
        if (verbose)
            std::printf("%7.3f %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                        line.c_str());
        // The match is case-sensitive: a line is kept if it starts with [ERROR] or has "Error"
        // anywhere. The kept lines are printed only when the build fails.
        if (line.starts_with("[ERROR]") || line.find("Error") != std::string::npos) failures += line + "\n";
    };
    bool ok = builder.BuildProject(folder.string());
    // Taken straight after the build, so the memory and file size queries below are not timed.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The check for the file comes first because this form of file_size throws when the file is
    // missing; a missing page is reported as 0 KB.
    std::uintmax_t pageSize = fs::exists(folder / "www/index.html") ? fs::file_size(folder / "www/index.html") : 0;
    // ru_maxrss is in kilobytes on Linux, hence one division for megabytes. It is the peak of the
    // whole process, including the generated sources held in memory.
    std::printf("build of %d units (%zu lines): %s in %.3f s, peak memory %.1f MB, page %.1f KB\n", units, lines,
                ok ? "ok" : "FAILED", seconds, usage.ru_maxrss / 1024.0, pageSize / 1024.0);
    if (!ok) std::fputs(failures.c_str(), stderr);
    std::error_code ec;
    // With an error code argument a failed cleanup does not throw, and the exit code still tells
    // only whether the build succeeded.
    fs::remove_all(folder, ec);
    return ok ? 0 : 1;
}
