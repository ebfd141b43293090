/*
 * Turns a project's main unit into JavaScript and drives the steps around it, from the pre-build
 * script through compiling, generating and linking to the post-build script. While it compiles,
 * the engine calls back for units, includes and resources, which are answered from the project.
 * Resources fills up as a side effect, so a build starts by clearing it, and a check or a
 * single-source compile puts the old list back. Errors in the source are logged and give a null
 * program or false, while internal failures travel as exceptions. The last part limits what a
 * script may print and hands its output out line by line.
 */
#include "Orvel.Common.ProjectCompiler.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Orvel.Common.BuildTools.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Project.CreateForms.h"
#include "zodSymbolsExecution.h"
#include "zodSysUtils.h"

namespace fs = std::filesystem;

using namespace zod;

namespace orvel {

namespace {

// Makes a Pascal string literal, doubling each quote: it's becomes 'it''s'.
std::string QuotedStr(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Line ends as JavaScript counts them: CR LF, CR and LF.
int32_t CountLineBreaks(const std::string& text) {
    // A CR followed by LF is passed over and its LF counted, so the pair counts once: "a", CR LF,
    // "b", CR, "c" gives 2.
    int32_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
    return n;
}

// Switches enter the source as integers, with -1 for true.
std::string BoolChunk(bool value) { return value ? "-1" : "0"; }

// The class name of an exception as the messages name it.
std::string ClassNameOf(const std::exception& e) {
    if (auto* ze = dynamic_cast<const zod::Exception*>(&e)) return ze->ClassName();
    return "Exception";
}

// The label becomes part of the format string, so it must not contain a percent sign.
std::string FormatMetric(const char* label, const TMetricValues& v) {
    return "[Metrics] " + Format(UnicodeString(std::string(label) + ": Min: %1.4g; Avg: %1.4g; Max: %1.4g"),
                                 {Variant(v.Min), Variant(v.Avg), Variant(v.Max)})
                              .toUtf8();
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TCustomProjectCompiler::TCustomProjectCompiler() : FCodeGen(std::make_unique<TzodJSCodeGen>()) {
    SetCompilerOptions(cProjectCompilerOptions);
    // The engine reports resources while it compiles, so any compile through this object adds to
    // Resources, not just a build.
    Script().Config().OnResource = [this](TzodCompiler*, const UnicodeString& name) { DoResource(name.toUtf8()); };
}

TCustomProjectCompiler::~TCustomProjectCompiler() = default;

bool TCustomProjectCompiler::IsUrl(std::string_view text) {
    std::string lower = LowerCaseAscii(text.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

std::pair<std::string, std::string> TCustomProjectCompiler::SplitResource(const std::string& entry) {
    // Splits at the last equals sign because DoResource appends the type at the end:
    // "a=b.png=image/png" gives "a=b.png" and "image/png". An entry without one has an empty type.
    std::size_t eq = entry.rfind('=');
    if (eq == std::string::npos) return {entry, std::string()};
    return {entry.substr(0, eq), entry.substr(eq + 1)};
}

// Leaves text as it was without a project or for any other kind.
void TCustomProjectCompiler::GetCustomTemplate(int kind, std::string& text) {
    if (!FProject) return;
    if (kind == 0)
        text = FProject->GetTemplateSource(pftJS);
    else if (kind == 1)
        text = FProject->GetTemplateSource(pftHtml);
}

// ---------------------------------------------------------------------------
// Build and check

bool TCustomProjectCompiler::Build(const std::string& targetFolder) {
    Resources.clear();
    if (!FProject) throw zod::Exception("Internal error, project object was NIL");
    // A missing folder is only a warning, since a project may not need any unit from it.
    for (auto [folder, text] : {std::pair{TGlobalFiles::GetRTLFolder(), "Could not locate RTL folder"},
                                std::pair{TGlobalFiles::GetLibrariesFolder(), "Could not locate library folder"}}) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            Log(Format(u"Warning: %s (%s)", {Variant(UnicodeString(text)), Variant(UnicodeString(folder))}).toUtf8());
    }
    RunBuildEvent(bePreBuild);
    CompileAndGenerate();
    RunBuildEvent(bePreLink);
    // Linking needs a program and a BuildLevel of at least 2. Below that, Build returns false even
    // after a compile without errors, and the post-build script does not run.
    if (!Program() || BuildLevel < 2 || !Link(targetFolder)) return false;
    RunBuildEvent(bePostBuild);
    return Program() && Program()->Msgs().ErrorCount() == 0;
}

void TCustomProjectCompiler::CompileAndGenerate() {
    std::vector<std::string> list;
    SetProgram(CompileProject(list));
    GeneratedJavaScript.clear();
    FJavaScriptItemLines = 0;
    // If the first of two items is "a", LF, "b", it counts two line ends with the CR LF added
    // here, so the generated code starts on the third line. The last item is the generated code
    // itself and is not counted.
    for (std::size_t i = 0; i < list.size(); ++i) {
        GeneratedJavaScript += list[i] + "\r\n";
        // The source map counts the code's lines from its first: the items
        // before it shift every line.
        if (i + 1 < list.size()) FJavaScriptItemLines += CountLineBreaks(list[i] + "\r\n");
    }
}

bool TCustomProjectCompiler::Check() {
    if (!FProject) throw zod::Exception("Internal error, project object was NIL");
    // A check must not change what the last build linked: its resources
    // would reach the next manifest.
    std::vector<std::string> saved = Resources;
    uint8_t level = BuildLevel;
    // Level 0 makes CompileProject stop after compiling, with no JavaScript generated. The level
    // has to be restored on the exception path as well, or the next build would generate nothing.
    BuildLevel = 0;
    std::vector<std::string> list;
    RefPtr<IzodProgram> prog;
    try {
        prog = CompileProject(list);
    } catch (...) {
        BuildLevel = level;
        Resources = std::move(saved);
        throw;
    }
    BuildLevel = level;
    Resources = std::move(saved);
    return prog && prog->Msgs().ErrorCount() == 0;
}

// Compiles a source beside the build: Program and GeneratedJavaScript stay as they were, and
// Resources is restored. The code generator is shared, though, so afterwards it holds this
// source's output instead of the last build's. False means that the errors have already been
// logged.
bool TCustomProjectCompiler::CompileToJavaScript(const std::string& source, std::string& javaScript) {
    std::vector<std::string> saved = Resources;
    bool ok = false;
    try {
        RefPtr<IzodProgram> prog = CompileSource(source);
        if (prog) ok = GenerateJavaScript(prog, javaScript);
    } catch (...) {
        Resources = std::move(saved);
        throw;
    }
    Resources = std::move(saved);
    return ok;
}

// The callers must have checked FProject. There are three outcomes: a program, null when the
// errors were already logged, or an exception prefixed with "Failed to build project".
RefPtr<IzodProgram> TCustomProjectCompiler::CompileProject(std::vector<std::string>& list) {
    TOrvelProjectFile* main = FProject->Files.FindByType(pftProject);
    if (!main) throw zod::Exception("Failed to build project: Main unit is not available!");
    try {
        TDateTime start = Now();
        std::string source = FProject->GetSource(*main);
        RefPtr<IzodProgram> prog = CompileSource(source);
        if (prog) {
            if (BuildLevel != 0) {
                // The project's own JavaScript goes ahead of the generated code. The generated
                // code must remain the last item, because CompileAndGenerate takes all items
                // before the last as the source map's line offset.
                for (TOrvelProjectFile* js : FProject->Files.FilterByTypes({pftJS}))
                    if (!js->IsTemplate()) list.push_back(js->Source());
                Log("[INFO] Generating JavaScript...");
                std::string code;
                // The program did compile, but null makes the build treat failed generation like a
                // failed compile.
                if (!GenerateJavaScript(prog, code)) return nullptr;
                list.push_back(std::move(code));
            }
            Log("[INFO] " + Format(u"Compilation successfull [%s]", {Variant(UnicodeString(FormatElapsedTime(Now(), start)))})
                                .toUtf8());
        }
        return prog;
    } catch (const std::exception& e) {
        throw zod::Exception("Failed to build project: " + std::string(e.what()));
    }
}

RefPtr<IzodProgram> TCustomProjectCompiler::CompileSource(const std::string& source) {
    if (FProject) {
        Log("[INFO] Compiling solution " + FProject->Name() + " ..");
        Script().Config().HintsLevel = FProject->Options.Compiler.HintsLevel;
    }
    // Applied before each compile because the script object is reused and the project's options or
    // defines may have changed since.
    ApplyOptions(Script());
    RefPtr<IzodProgram> prog;
    try {
        prog = Script().Compile(UnicodeString(source));
    } catch (const std::exception& e) {
        throw zod::Exception("Compiler threw exception " + ClassNameOf(e) + " with message \"" + e.what() + "\"");
    }
    if (!prog) throw zod::Exception("Failed to compile source error");
    // Runs before the messages are counted, so what the style check adds is counted and shown with
    // the rest.
    if (Flags & cfStyleCheck) CheckStyle(*prog);

    TzodCompileMessageList& msgs = prog->Msgs();
    int hints = 0, warnings = 0, errors = 0;
    for (int32_t i = 0; i < msgs.Count(); ++i) {
        TzodMessage* m = msgs.Msgs(i);
        if (m->Is<THintMessage>())
            ++hints;
        else if (m->Is<TWarningMessage>())
            ++warnings;
        else if (m->Is<TErrorMessage>())
            ++errors;
    }
    // Two errors and one hint give "Error(s): 2 Hint(s): 1"; the loop below drops the blank left
    // when no hint count follows.
    std::string summary;
    if (errors > 0) summary += "Error(s): " + std::to_string(errors) + " ";
    if (warnings > 0) summary += "Warning(s): " + std::to_string(warnings) + " ";
    if (hints > 0) summary += "Hint(s): " + std::to_string(hints);
    while (!summary.empty() && summary.back() == ' ') summary.pop_back();

    // Only errors fail the compile; hints and warnings are shown and the program is still
    // returned.
    if (msgs.ErrorCount() == 0) {
        if (msgs.Count() > 0) ShowMessages(msgs, msProgram);
        return prog;
    }
    // When the last message has no source position, the failure is not tied to a line of code. The
    // texts are then joined into one "Internal error" line instead of being listed as compiler
    // messages.
    if (!(msgs.LastMessagePos() == NullScriptPos)) {
        Log("[ERROR] Compilation failed!" + (summary.empty() ? std::string() : " " + summary));
        ShowMessages(msgs, msProgram);
        return nullptr;
    }
    std::string all;
    for (int32_t i = 0; i < msgs.Count(); ++i) all += msgs.Msgs(i)->Text().toUtf8() + "\r\n";
    Log("[ERROR] Compilation failed!");
    Log("[ERROR] Internal error: " + QuotedStr(all));
    return nullptr;
}

// Checks only the units named by the project, so RTL and library units are left alone unless the
// project lists them. An exception becomes an info message, so the style check cannot fail a
// compile.
void TCustomProjectCompiler::CheckStyle(IzodProgram& program) {
    try {
        std::string names = FProject ? FProject->GetUnitNames() : std::string();
        std::size_t pos = 0;
        // Walks the comma-separated names. After a trailing comma pos equals the size, which
        // substr still accepts and answers with an empty name that is skipped; a larger pos would
        // throw.
        while (pos <= names.size() && !names.empty()) {
            std::size_t comma = names.find(',', pos);
            std::string name = TrimBlanks(names.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (!name.empty())
                if (TScriptSourceItem* item = program.GetSourceList().FindScriptSourceItem(UnicodeString(name)))
                    CheckNamingStyle(program, item->SourceFile.get());
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    } catch (const std::exception& e) {
        program.Msgs().AddInfoMessage(UnicodeString("Error calling Vevavod: " + std::string(e.what())));
    }
}

// Returns false without a program or when routines are missing; a failure inside the generator is
// thrown instead. On success javaScript holds the whole generated code.
bool TCustomProjectCompiler::GenerateJavaScript(const RefPtr<IzodProgram>& program, std::string& javaScript) {
    if (!program) return false;
    javaScript.clear();
    TzodJSCodeGen& gen = *FCodeGen;
    gen.Clear();
    if (FProject) {
        const TProjectOptions::TCodegenOptions& o = FProject->Options.Codegen;
        gen.MainBodyName = o.MainBody ? u"$Application" : u"";
        // Clears as well as sets, because the generator is kept between runs and an untouched bit
        // would keep its earlier value. The cgoNo bits switch something off, so they take the
        // negated option: RangeChecking on clears cgoNoRangeChecking.
        auto set = [&gen](TzodCodeGenOption bit, bool on) {
            if (on)
                gen.Options |= CodeGenOptionBit(bit);
            else
                gen.Options &= TzodCodeGenOptions(~CodeGenOptionBit(bit));
        };
        set(cgoObfuscation, o.Obfuscation);
        if (o.CodePacking) set(cgoCodePacking, true);
        set(cgoNoRangeChecking, !o.RangeChecking);
        set(cgoNoInstanceChecking, !o.InstanceChecking);
        set(cgoNoConditionChecking, !o.ConditionChecking);
        set(cgoNoLoopChecking, !o.LoopChecking);
        set(cgoNoInlineMagics, !o.InlineMagics);
        set(cgoNoSourceLocation, !o.EmitSourceLocation);
        set(cgoNoRTTI, !o.EmitRTTI);
        set(cgoEliminateUnused, o.SmartLinking);
        set(cgoDevirtualize, o.Devirtualize);
        // A value outside 0 to 2 is ignored and the generator keeps the verbosity it had.
        if (o.Verbosity >= 0 && o.Verbosity <= 2) gen.Verbosity = static_cast<uint8_t>(o.Verbosity);
    } else {
        // Without a project the whole mask is assigned, so no switch of an earlier project's run
        // remains.
        gen.Verbosity = 0;
        gen.Options = 91;
    }
    try {
        gen.CompileProgram(program.get());
        javaScript = gen.CompiledOutput(program.get()).toUtf8();
    } catch (const std::exception& e) {
        throw zod::Exception("Internal error. Code-generator threw exception " + ClassNameOf(e) + " with message " + e.what());
    }
    // No target's page defines the interpreter's own routines (PrintLn):
    // calling one would fail only when the page runs.
    zod::TzodCompileMessageList missing;
    // The code is complete by now but would fail in the page, so it is emptied before returning
    // and no caller can pick it up.
    if (gen.ReportMissingRoutines(missing)) {
        javaScript.clear();
        Log("[ERROR] Compilation failed!");
        ShowMessages(missing, msProgram);
        return false;
    }
    if (FProject && (Flags & cfMetrics)) {
        Log(FormatMetric("Procedure Length", ProcedureLengthMetric(*program)));
        Log(FormatMetric("Parameter Count", ParametersCountMetric(*program)));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Requests of the compiler

void TCustomProjectCompiler::ApplyOptions(TDadadaVizAvador& script) {
    // The base goes first, since the lines below adjust the options it leaves in the
    // configuration.
    TCustomBaseCompiler::ApplyOptions(script);
    TzodConfiguration& config = script.Config();
    // Assertions are on by default, also without a project; only a project's option turns them
    // off.
    TCompilerOptions options = config.CompilerOptions | CompilerOptionBit(coAssertions);
    if (FProject) {
        if (!FProject->Options.Compiler.Assertions) options &= TCompilerOptions(~CompilerOptionBit(coAssertions));
        if (FProject->Options.Compiler.Optimize)
            options |= CompilerOptionBit(coOptimize);
        else
            options &= TCompilerOptions(~CompilerOptionBit(coOptimize));
        // The project's defines replace the list rather than add to it, so none of an earlier
        // compile's defines linger.
        config.Conditionals.Clear();
        for (const std::string& define : FProject->GetDefines()) config.Conditionals.Add(UnicodeString(define));
    }
    // Set last and outside the project branch, so closures are allowed whatever the project says.
    options |= CompilerOptionBit(coAllowClosures);
    config.CompilerOptions = options;
}

// An include that the base cannot fill becomes an empty Pascal comment, so it adds nothing to the
// source instead of failing.
void TCustomProjectCompiler::DoInclude(const std::string& name, std::string& text) {
    TCustomBaseCompiler::DoInclude(name, text);
    // A unit nobody has stays missing: "{}" would be compiled as its source.
    if (text.empty() && !IsUnitFileRequest(name)) text = "{}";
}

void TCustomProjectCompiler::DoNeedUnit(const std::string& unitName, std::string& source, RefPtr<IzodUnit>& unit) {
    unit = nullptr;
    if (!FProject) return;
    // The generated form-creation unit comes before the project's files, so it wins over an item
    // of the same name.
    if (GetCreateFormsSource(*FProject, unitName, source)) return;
    TOrvelProjectFile* item = FProject->Files.FindByName(unitName);
    // Returning with source untouched means "not here": the builder's override sees it empty and
    // goes on to search the folders.
    if (!item || item->FileType() == pftResource) return;
    source = FProject->GetSource(*item);
    // An empty item still answers, so the engine does not look further.
    if (source.empty()) source = "//";
}

// Supplies project data as text to be compiled in place: strings as Pascal literals, switches as
// -1 or 0, numbers as digits. An unknown chunk of a known section raises an exception, so a
// misspelt name does not pass as an empty value.
void TCustomProjectCompiler::GetInternalChunk(const std::string& unitName, const std::string& chunk, std::string& text) {
    auto unknown = [&chunk]() { return zod::Exception("Chunktype " + chunk + " not available"); };
    static const char* const cProjectOnly[] = {"codegen", "defines", "linker", "output"};
    bool projectOnly = std::find(std::begin(cProjectOnly), std::end(cProjectOnly), unitName) != std::end(cProjectOnly);
    bool known = projectOnly || unitName == "app" || unitName == "prebuild" || unitName == "prelink" ||
                 unitName == "postbuild" || unitName == "compiler" || unitName == "import";
    // Without a project, the four project-only sections raise an exception, while the other known
    // ones yield an empty string literal so that the source still compiles.
    if (known && !FProject) {
        if (projectOnly) throw zod::Exception("No project specified");
        text = "''";
        return;
    }
    if (!known) {
        // Any other name is taken as the unit of a form: "intf" gives the declarations of its
        // components, "impl" the code that creates them.
        if (chunk != "intf" && chunk != "impl") return; // the include becomes "{}"
        if (!FProject) throw zod::Exception("No project specified");
        TOrvelProjectFile* item = FProject->Files.FindByName(unitName);
        if (!item) throw zod::Exception("Unit " + unitName + " not found");
        TOrvelForm* form = FProject->GetForm(*item);
        if (!form) throw zod::Exception("Form data cannot be found for unit " + unitName);
        text = chunk == "intf" ? form->Root().GetDeclarations() : form->Root().GetCreationCode(true);
        return;
    }
    // FProject is set from here on: the branches above have returned or thrown for a missing
    // project.
    const TOrvelProject& p = *FProject;
    const TProjectOptions& o = p.Options;
    // The chunk among a section's switches.
    auto flagChunk = [&](std::initializer_list<std::pair<const char*, bool>> flags) {
        // The key must match exactly: "loopchecking" gives "-1" when that option is on, and a key
        // not in the list throws.
        for (auto& [key, value] : flags)
            if (chunk == key) return BoolChunk(value);
        throw unknown();
    };
    if (unitName == "app") {
        if (chunk == "name") text = QuotedStr(p.Name());
        else if (chunk == "author") text = QuotedStr(p.MetaData.Author());
        else if (chunk == "company") text = QuotedStr(p.MetaData.Company());
        else if (chunk == "description") text = QuotedStr(p.MetaData.Description());
        else if (chunk == "notes") text = QuotedStr(p.MetaData.Notes());
        else if (chunk == "keywords") text = QuotedStr(p.MetaData.Keywords());
        else throw unknown();
    } else if (unitName == "prebuild" || unitName == "prelink" || unitName == "postbuild") {
        const TProjectOptions::TCustomBuild& b =
            unitName == "prebuild" ? static_cast<const TProjectOptions::TCustomBuild&>(o.PreBuild)
            : unitName == "prelink" ? static_cast<const TProjectOptions::TCustomBuild&>(o.PreLink)
                                    : static_cast<const TProjectOptions::TCustomBuild&>(o.PostBuild);
        if (chunk == "enabled") text = BoolChunk(b.Enabled);
        else if (chunk == "script") text = QuotedStr(b.Script);
        else throw unknown();
    } else if (unitName == "compiler") {
        if (chunk == "assertions") text = BoolChunk(o.Compiler.Assertions);
        else if (chunk == "optimize") text = BoolChunk(o.Compiler.Optimize);
        else if (chunk == "hintslevel") text = std::to_string(int(o.Compiler.HintsLevel));
        else throw unknown();
    } else if (unitName == "codegen") {
        const auto& c = o.Codegen;
        // A number rather than a switch, so it is answered before the flag list, which would
        // reject it as unknown.
        if (chunk == "verbosity") {
            text = std::to_string(c.Verbosity);
            return;
        }
        text = flagChunk({{"rangechecking", c.RangeChecking}, {"instancechecking", c.InstanceChecking},
                          {"conditionchecking", c.ConditionChecking}, {"loopchecking", c.LoopChecking},
                          {"inlining", c.InlineMagics}, {"emitrtti", c.EmitRTTI}, {"devirtualize", c.Devirtualize},
                          {"emitsourcelocation", c.EmitSourceLocation}, {"smartlinking", c.SmartLinking},
                          {"codepacking", c.CodePacking}, {"obfuscation", c.Obfuscation}, {"mainbody", c.MainBody}});
    } else if (unitName == "defines") {
        if (chunk == "custom") text = QuotedStr(o.ConditionalDefines.Defines);
        else if (chunk == "autorefresh") text = BoolChunk(o.ConditionalDefines.AutoRefresh);
        else if (chunk == "handleexceptions") text = BoolChunk(o.ConditionalDefines.HandleExceptions);
        else throw unknown();
    } else if (unitName == "linker") {
        const auto& l = o.Linker;
        // The one string of this section, handled ahead of the switches for the same reason as the
        // verbosity above.
        if (chunk == "theme") {
            text = QuotedStr(l.Theme);
            return;
        }
        text = flagChunk({{"sourcemap", l.SourceMap}, {"usecustomtheme", l.CustomTheme},
                          {"generatemobilemanifest", l.GenerateMobileManifest},
                          {"generatechromemanifest", l.GenerateChromeManifest},
                          {"generatefirefoxmanifest", l.GenerateFireFoxManifest}, {"externalcss", l.ExternalCSS},
                          {"compresscss", l.CompressCSS}, {"embedjavascript", l.EmbedJavaScript}});
    } else if (unitName == "output") {
        if (chunk == "javascriptfilename") text = QuotedStr(o.Output.JavaScriptFileName);
        else if (chunk == "htmlfilename") text = QuotedStr(o.Output.HtmlFileName);
        else if (chunk == "outputfilepath") text = QuotedStr(o.Output.OutputFilePath);
        else throw unknown();
    } else { // import
        if (chunk == "remobjectsrodlfile") text = QuotedStr(o.Import.RODLFile);
        else if (chunk == "datasnapserviceurl") text = QuotedStr(o.Import.DataSnapUrl);
        else if (chunk == "datasnapunitname") text = QuotedStr(o.Import.DataSnapUnit);
        else throw unknown();
    }
}

// Records a resource as "name=type", the form SplitResource takes apart. "file:res/a.png" loses
// its prefix and gets its type from the file name. "image/png:res/a.png" declares its type and is
// stored whole, as "image/png:res/a.png=image/png"; the builder's FindResourceFile strips the
// prefix later.
void TCustomProjectCompiler::DoResource(const std::string& resourceName) {
    std::string name = resourceName;
    std::size_t colon = name.find(':');
    std::string scheme = colon == std::string::npos ? name : name.substr(0, colon);
    std::string lower = LowerCaseAscii(scheme);
    std::string mime;
    if (lower == "http" || lower == "https") {
        // The query is cut off for the type lookup only, as it would hide the file extension; the
        // stored entry keeps it.
        mime = TGlobalMimeTypeCache::MimeType(name.substr(0, name.find('?')));
    } else if (scheme == "file") {
        name = name.substr(colon + 1);
        mime = TGlobalMimeTypeCache::MimeType(name);
    } else if (colon == std::string::npos) {
        mime = TGlobalMimeTypeCache::MimeType(name);
    } else {
        mime = scheme;
    }
    Resources.push_back(name + "=" + mime);
}

// ---------------------------------------------------------------------------
// MIME types

std::string TGlobalMimeTypeCache::MimeType(const std::string& fileName) {
    // One lock for the whole process, so lookups made through here from several threads run one
    // after another.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    return LookupMimeType(fileName);
}

// ---------------------------------------------------------------------------
// Bounded script output

std::string TimeText(int milliseconds) {
    // 1500 gives "1500 ms" and 600000 gives "600 s"; seconds are used only when nothing is lost.
    if (milliseconds % 1000 != 0) return std::to_string(milliseconds) + " ms";
    return std::to_string(milliseconds / 1000) + " s";
}

std::unique_ptr<TzodResult> TBoundedResultType::CreateProgResult() {
    auto result = std::make_unique<TBoundedResult>(this);
    // A borrowed pointer to the newest result, which the caller owns. It is how the owner of the
    // type reaches the result to flush it or ask about an overrun.
    Current = result.get();
    return result;
}

TBoundedResult::~TBoundedResult() {
    // A newer result may have taken the place already, and that one must stay. The type is used
    // here, so it has to outlive its results.
    if (FType->Current == this) FType->Current = nullptr;
}

void TBoundedResult::AddString(const UnicodeString& text) {
    // Throws again on every later call, so a script that catches the first exception still cannot
    // go on printing.
    if (FOverrun) throw EScriptStopped(u"The output went over its limit");
    // The count is kept in the type, not in the result, so the output of programs started by a
    // build script can be added to the same sum. Reaching the limit exactly is allowed, and a
    // limit of 0 means no bound.
    FType->Used += static_cast<std::size_t>(text.length());
    if (FType->Limit > 0 && FType->Used > FType->Limit) {
        // Neither kept nor handed out: the script ends here, whatever it catches.
        FOverrun = true;
        throw EScriptStopped(UnicodeString::fromUtf8("The output went over its limit of " +
                                                     std::to_string(FType->Limit) + " characters"));
    }
    FText += text;
    if (FType->OnLine) DeliverLines(false);
}

// Hands out the complete lines in FText and keeps the unfinished rest for the next call; with all
// set, the rest goes out too.
void TBoundedResult::DeliverLines(bool all) {
    constexpr int32_t cLongestLine = 64 * 1024;
    int32_t start = 0;
    const int32_t length = FText.length();
    for (;;) {
        int32_t end = FText.indexOf(u'\n', start);
        if (end < 0) {
            // Without a line end, the rest waits until it is 65536 characters long, so endless
            // output on one line cannot pile up. A rest of 65546 characters hands out 65536 and
            // keeps 10. A longer line that does have its line end goes out in one piece.
            if (length - start < cLongestLine && !(all && start < length)) break;
            end = std::min(length, start + cLongestLine);
        }
        // Drops the CR of a CR LF: for "ab", CR, LF the line feed is at 3, the line ends at 2 and
        // the next one starts at 4.
        int32_t lineEnd = end > start && FText[end - 1] == u'\r' ? end - 1 : end;
        std::string line = FText.substr(start, lineEnd - start).toUtf8();
        // Steps over a line feed, but a piece cut at the length limit has none, so the next one
        // starts right at the cut.
        start = end < length && FText[end] == u'\n' ? end + 1 : end;
        FType->OnLine(line);
    }
    FText = start < length ? FText.substr(start) : UnicodeString();
}

// Can be called repeatedly, as a second call finds nothing left to hand out. Without OnLine the
// text simply stays in FText.
void TBoundedResult::Flush() {
    if (FType->OnLine) DeliverLines(true);
}

} // namespace orvel
