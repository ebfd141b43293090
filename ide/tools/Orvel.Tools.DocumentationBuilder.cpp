/*
 * Compiles the library units into one program and writes a tree of pages about its symbols, each
 * page being the output of a script template. TDocumentationBuild runs this on a worker thread: it
 * compiles, dropping units that fail, then hands the program to a TDocumentationBuilder, which
 * walks units, classes and members and renders page by page. Abort may come from another thread
 * while this goes on; both classes therefore pair an atomic flag, tested between steps, with a
 * mutex guarding the pointer to whatever is running. The handlers for lines, pages and the end are
 * called on the worker thread.
 */
#include "Orvel.Tools.DocumentationBuilder.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Tools.SymbolUnit.h"
#include "zodClassesLibModule.h"
#include "zodComp.h"
#include "zodExprsDictionary.h"
#include "zodHtmlFilter.h"
#include "zodSymbolsLibModule.h"
#include "zodSysUtils.h"
#include "zodUnitSymbols.h"
#include "zodUtils.h"
#include "zodXPlatform.h"

namespace orvel {

using namespace zod;
namespace fs = std::filesystem;

namespace {

// Lines of the default template. Names and descriptions are escaped; index
// pages, which have no symbol, get a title of their own.
const char16_t* const cDefaultTemplate[] = {
    u"<!DOCTYPE html>",
    u"<html>",
    u"<head>",
    u"<?pas",
    u"var title := 'Index';",
    u"if Symbol <> nil then",
    u"  title := Symbol.Name",
    u"else if Level = 1 then",
    u"  title := 'Units';",
    u"var i: Integer;",
    u"?>",
    u"  <title><?pas=StrToHtml(title) ?></title>",
    u"</head>",
    u"",
    u"<body>",
    u"<h1 class=\"Name\"><?pas=StrToHtml(title) ?></h1>",
    u"<?pas for i := 0 to OverloadCount - 1 do begin ?>",
    u"<p><?pas=StrToHtml(Overloads(i).Description) ?></p>",
    u"<?pas end; ?>",
    u"<?pas if Symbol <> nil then begin ?>",
    u"<h2 class=\"Description\">Description</h2>",
    u"<p>No description available yet!</p>",
    u"<?pas end; ?>",
    u"<p class=\"Footer\">Build on <?pas=FormatDateTime('yyyy-mmmm-dd', Now) ?></p>",
    u"</body>",
    u"",
    u"</html>",
};

// A name that can be a file or folder of its own: nothing that climbs out
// of the tree or splits into folders.
bool IsPlainFileName(const UnicodeString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : std::u16string_view(name.data(), static_cast<size_t>(name.length())))
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}

fs::path PathOf(const UnicodeString& name) { return fs::u8path(name.toUtf8()); }

void MakeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An error code alone is not a failure: the folder may be there all the same, created by
    // another process in the meantime, and is then good enough to write into.
    if (ec && !fs::is_directory(folder))
        throw EOSError(UnicodeString("Cannot create folder \"" + folder.string() + "\": " + ec.message()), ec.value());
}

// The pages of a table in table order, overloads of one name joined at the
// first of them.
struct TPageGroup {
    // The number classify gave, which the callers use as an index into their folder names.
    int Kind;
    std::vector<TSymbol*> Symbols;
};

// Classify returns a kind from 0 up, or a negative number for a symbol that gets no page. Routines
// Foo, Bar, foo in this order give two groups, {Foo, foo} and {Bar}.
template <class Classify> std::vector<TPageGroup> GroupPages(const TSymbolTable& table, Classify classify) {
    std::vector<TPageGroup> groups;
    // Maps to an index and not to a pointer, because groups moves its elements when it grows.
    std::map<std::pair<int, std::string>, size_t> byName;
    for (int32_t i = 0; i < table.Count(); ++i) {
        TSymbol* s = table.GetSymbol(i);
        int kind = classify(s);
        if (kind < 0 || !IsPlainFileName(s->Name)) continue;
        // Pascal names ignore case, and so do some file systems: two spellings of one name would
        // otherwise overwrite each other's page. The kind is part of the key because each kind has
        // its own folder.
        auto key = std::make_pair(kind, LowerCaseText(s->Name).toUtf8());
        // An existing entry is left alone by emplace, so the index stays that of the group the
        // first overload opened.
        auto [it, added] = byName.emplace(key, groups.size());
        if (added) groups.push_back({kind, {s}});
        else groups[it->second].Symbols.push_back(s);
    }
    return groups;
}

} // namespace

// Works on the text of the paths without touching the disk. "/docs/Units/index.html" against
// "/docs" gives "Units/index.html"; a file outside the folder would start with ".." and keeps its
// full name instead.
std::string RelativePageName(const std::string& fileName, const std::string& folder) {
    fs::path rel = fs::path(fileName).lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") rel = fs::path(fileName);
    return rel.make_preferred().string();
}

// ---------------------------------------------------------------------------
// TDocumentationBuilder

TDocumentationBuilder::TDocumentationBuilder(RefPtr<IzodProgram> program)
    : FProgram(std::move(program)), FEngine(std::make_unique<TDadadaVizAvador>()),
      FFilter(std::make_unique<TzodHtmlFilter>()), FClassesLib(std::make_unique<TzodClassesLib>()),
      FSymbolsLib(std::make_unique<TzodSymbolsLib>()), FTemplate(DefaultTemplate()) {
    FEngine->Config().SetFilter(FFilter.get());
    FClassesLib->SetScript(FEngine.get());
    FSymbolsLib->SetScript(FEngine.get());
}

// The libraries were given the engine, and the engine the filter, as plain pointers. So the
// libraries go first, the filter is detached before it is freed, and the engine goes last.
TDocumentationBuilder::~TDocumentationBuilder() {
    FSymbolsLib.reset();
    FClassesLib.reset();
    FEngine->Config().SetFilter(nullptr);
    FFilter.reset();
    FEngine.reset();
}

UnicodeString TDocumentationBuilder::DefaultTemplate() {
    UnicodeString text;
    for (const char16_t* line : cDefaultTemplate) text += UnicodeString(line) + u"\r\n";
    return text;
}

// A missing file raises and leaves the current template in place. With takeExtension the pages
// take over the template's extension, so "template.html" leads to "index.html".
void TDocumentationBuilder::LoadTemplate(const std::string& fileName, bool takeExtension) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::u8path(fileName), ec))
        throw Exception(Format(u"Template file %s does not exist!", {UnicodeString(fileName)}));
    FTemplate = LoadTextFromFile(UnicodeString(fileName));
    if (takeExtension) FExtension = fs::u8path(fileName).extension().string();
}

// The flag is set before the lock is taken. An abort that finds no running execution has thus
// already left its mark for the test RenderPage makes before it executes.
void TDocumentationBuilder::Abort() noexcept {
    FAborted.store(true, std::memory_order_release);
    // Held during Stop so that the execution cannot go away meanwhile: RenderPage has to take the
    // same lock to clear FRunning before it releases the execution.
    std::lock_guard<std::mutex> guard(FRunLock);
    if (FRunning) FRunning->Stop();
}

void TDocumentationBuilder::Problem(const UnicodeString& text) {
    if (OnProblem) OnProblem(*this, text.toUtf8());
    else OutputDebugText(text);
}

// Returns the text the template printed. The level is the number of folders between the output
// folder and the page: 0 for the main index, 1 for "Units", 2 for a unit, 3 for its constants,
// routines and types, 4 for a class and 5 for a class member. The template is compiled for each
// page, since OnBeforePage may have changed it.
UnicodeString TDocumentationBuilder::RenderPage(const UnicodeString& pageTemplate, const std::vector<TSymbol*>& symbols,
                                               int32_t level) {
    // Declared first, gone last: the unit's script objects are instances of
    // the page program's classes.
    RefPtr<IzodProgram> page;
    RefPtr<IzodProgramExecution> exec;
    TSymbolUnit unit(symbols, level);
    // The unit brings the symbols and the level to the script, so it is attached to the engine
    // before the template is compiled.
    unit.SetScript(FEngine.get());
    page = FEngine->Compile(pageTemplate);
    // The compiler's messages become the page's text, so a broken template shows its errors in the
    // pages and not through OnProblem.
    if (page->Msgs().HasErrors()) return page->Msgs().AllMessagesText();

    exec = page->CreateNewExecution();
    {
        // Publishes the execution to Abort for this block only; the destructor withdraws it even
        // when Execute raises.
        struct TRunning {
            TDocumentationBuilder& builder;
            TRunning(TDocumentationBuilder& b, IzodProgramExecution* e) : builder(b) { Set(e); }
            ~TRunning() { Set(nullptr); }
            void Set(IzodProgramExecution* e) {
                std::lock_guard<std::mutex> guard(builder.FRunLock);
                builder.FRunning = e;
            }
        } running(*this, exec.get());
        // Tested after the execution is published: the other way round, an abort falling between
        // the two steps would find nothing to stop and go unnoticed.
        if (!Aborted()) exec->Execute();
    }
    UnicodeString text = exec->Result() ? exec->Result()->ToString() : UnicodeString();
    // Runtime errors are reported but do not drop the page: what was printed up to then is still
    // returned. Messages of an aborted run are not the template's fault and stay unreported.
    if (exec->RuntimeMsgs().Count() > 0 && !Aborted()) {
        UnicodeString where = symbols.empty() ? UnicodeString(u"index page") : symbols.front()->QualifiedName();
        Problem(u"Template error on the page of " + where + u": " + exec->RuntimeMsgs().AllMessagesText());
    }
    return text;
}

// Writes one page, or none when the template or the rendered text is empty, which lets a handler
// skip a page by clearing it. The first symbol stands for all overloads in the handlers; index
// pages pass null.
void TDocumentationBuilder::GeneratePage(const fs::path& file, const std::vector<TSymbol*>& symbols, int32_t level) {
    TSymbol* symbol = symbols.empty() ? nullptr : symbols.front();
    // A copy, so that a change made by OnBeforePage affects this page alone.
    UnicodeString pageTemplate = FTemplate;
    const std::string fileName = file.string();
    if (OnBeforePage) OnBeforePage(*this, fileName, pageTemplate, symbol);
    // The handler may itself have called Abort, as the one set by BuildDocumentation does.
    if (Aborted() || pageTemplate.empty()) return;
    UnicodeString page = RenderPage(pageTemplate, symbols, level);
    if (OnAfterPage) OnAfterPage(*this, fileName, page, symbol);
    if (Aborted() || page.empty()) return;
    SaveTextFile(fileName, page.toUtf8());
    // Counted before OnPageWritten, so the handler finds this page included.
    ++FPagesWritten;
    if (OnPageWritten) OnPageWritten(*this, fileName);
}

// Writes the units first, then the index of "Units", and the main index last, so an aborted build
// lacks the main index unless an earlier one is still there. Flag and count start afresh, which
// allows several builds with one builder.
void TDocumentationBuilder::Build(const std::string& outputFolder) {
    FAborted.store(false, std::memory_order_release);
    FPagesWritten = 0;
    const fs::path root = fs::u8path(outputFolder);
    MakeFolder(root);
    FOutputFolder = outputFolder;

    // Reported and not raised: the caller sees a build that ends normally with no pages.
    if (FProgram->Msgs().HasErrors()) {
        Problem(u"The program to document has errors:\r\n" + FProgram->Msgs().AllMessagesText());
        return;
    }
    TSymbolTable* table = FProgram->Table();
    if (!table || table->Count() == 0) return;

    const fs::path units = root / "Units";
    MakeFolder(units);
    // The units read from sources; the engine's own (its output routines,
    // its internals) are no part of the library.
    const TScriptSourceList& sources = FProgram->GetSourceList();
    for (int32_t i = 0; i < table->Count() && !Aborted(); ++i) {
        TSymbol* s = table->GetSymbol(i);
        if (!zod::Is<TUnitSymbol>(s) || !IsPlainFileName(s->Name)) continue;
        TScriptSourceItem* source = sources.FindScriptSourceItem(s->Name);
        if (source && source->SourceType == stUnit) BuildUnit(units, s);
    }
    if (Aborted()) return;
    // Both index pages have no symbol; the default template tells them apart by the level, titling
    // 1 "Units" and 0 "Index".
    GeneratePage(units / ("index" + FExtension), {}, 1);
    if (Aborted()) return;
    GeneratePage(root / ("index" + FExtension), {}, 0);
}

// The symbol has to be a TUnitSymbol, which Build checks before the call; the cast does not. A
// unit without declarations gets neither folder nor index.
void TDocumentationBuilder::BuildUnit(const fs::path& unitsFolder, TSymbol* unit) {
    TUnitMainSymbol* main = static_cast<TUnitSymbol*>(unit)->Main();
    TSymbolTable* table = main ? main->DeclTable.get() : nullptr;
    if (!table || table->Count() == 0) return;
    const fs::path folder = unitsFolder / PathOf(unit->Name);
    MakeFolder(folder);

    // The values index cFolders, so both lists must keep the same order: pkRoutine is 2 and leads
    // to "Routines".
    enum { pkClass, pkConstant, pkRoutine, pkType };
    static const char* const cFolders[] = {"Classes", "Constants", "Routines", "Types"};
    // The first match wins, so a class is filed under "Classes" whatever the later tests would say
    // of it.
    auto classify = [](TSymbol* s) {
        if (zod::Is<TClassSymbol>(s)) return int(pkClass);
        if (zod::Is<TConstSymbol>(s)) return int(pkConstant);
        // A procedural type is a type, not a routine.
        if (zod::Is<TFuncSymbol>(s) && !s->IsType()) return int(pkRoutine);
        // The units a unit uses are no declarations of its own.
        if (zod::Is<TTypeSymbol>(s) && !zod::Is<TUnitSymbol>(s) && s->IsType()) return int(pkType);
        return -1;
    };
    for (const TPageGroup& group : GroupPages(*table, classify)) {
        if (Aborted()) return;
        const fs::path kindFolder = folder / cFolders[group.Kind];
        // Made only once a group needs it, so a unit without constants has no "Constants" folder.
        MakeFolder(kindFolder);
        TSymbol* first = group.Symbols.front();
        // A class gets a folder with pages of its own at levels 4 and 5; everything else is one
        // file at level 3, with all overloads on it.
        if (group.Kind == pkClass) BuildClass(kindFolder, static_cast<TClassSymbol*>(first));
        else GeneratePage(kindFolder / (PathOf(first->Name).string() + FExtension), group.Symbols, 3);
    }
    if (!Aborted()) GeneratePage(folder / ("index" + FExtension), {unit}, 2);
}

// Methods and properties get pages, other members do not. A class with no member table still gets
// its index page.
void TDocumentationBuilder::BuildClass(const fs::path& classesFolder, TClassSymbol* cls) {
    const fs::path folder = classesFolder / PathOf(cls->Name);
    MakeFolder(folder);
    enum { pkMethod, pkProperty };
    static const char* const cFolders[] = {"Methods", "Properties"};
    auto classify = [](TSymbol* s) {
        if (zod::Is<TMethodSymbol>(s)) return int(pkMethod);
        if (zod::Is<TPropertySymbol>(s)) return int(pkProperty);
        return -1;
    };
    if (cls->Members)
        for (const TPageGroup& group : GroupPages(*cls->Members, classify)) {
            if (Aborted()) return;
            const fs::path kindFolder = folder / cFolders[group.Kind];
            MakeFolder(kindFolder);
            GeneratePage(kindFolder / (PathOf(group.Symbols.front()->Name).string() + FExtension), group.Symbols, 5);
        }
    if (!Aborted()) GeneratePage(folder / ("index" + FExtension), {cls}, 4);
}

// ---------------------------------------------------------------------------
// TDocumentationBuild

namespace {

// The unit names of "uses a, b, c;".
std::vector<std::string> UnitsOfUsesClause(const std::string& clause) {
    std::vector<std::string> names;
    std::string text = clause;
    // Only a leading lowercase "uses" is cut off. "uses A, B;" leaves " A, B;", whose separators
    // then yield A and B.
    if (text.rfind("uses", 0) == 0) text = text.substr(4);
    std::string name;
    // Adjacent separators, such as a comma and a blank, call this with an empty name, which must
    // not become a unit.
    auto flush = [&] {
        if (!name.empty()) names.push_back(name);
        name.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else name += c;
    }
    flush();
    return names;
}

// The reverse of UnitsOfUsesClause: A and B give "uses A, B;", and no names give an empty text,
// not a clause without units.
std::string UsesClauseOf(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "uses " : ", ") + n;
    return text.empty() ? text : text + ";";
}

} // namespace

TDocumentationBuild::TDocumentationBuild(TSettings settings) : FSettings(std::move(settings)) {}

// The worker uses this object, so it must have ended before the members go. It also means the
// object must not be destroyed from one of its handlers: they run on the worker, and a thread
// cannot join itself.
TDocumentationBuild::~TDocumentationBuild() {
    Abort();
    Wait();
}

void TDocumentationBuild::Start() {
    // A finished thread stays joinable until it is joined, so Wait has to come before another
    // Start.
    ZOD_ASSERT(!FWorker.joinable());
    // Set before the thread exists; set afterwards, it could overwrite the false of a worker that
    // is already done.
    FRunning.store(true, std::memory_order_release);
    FWorker = std::thread([this] {
        SetThreadNameForDebugger("Documentation");
        // An exception leaving the thread's function would end the whole program, so it becomes a
        // problem line and OnFinished still follows.
        try {
            BuildDocumentation();
        } catch (const std::exception& e) {
            Line(std::string("Documentation failed: ") + e.what(), true);
        }
        const bool aborted = FAborted.load(std::memory_order_acquire);
        // No builder exists when the compilation produced nothing, and the count is then 0.
        const int pages = FBuilder ? FBuilder->PagesWritten() : 0;
        // Cleared before OnFinished, so the handler already finds the build not running.
        FRunning.store(false, std::memory_order_release);
        if (OnFinished) OnFinished(pages, aborted);
    });
}

void TDocumentationBuild::Abort() noexcept {
    FAborted.store(true, std::memory_order_release);
    // Guards both pointers against being changed while they are used. The builder's Abort takes
    // FRunLock inside this lock, so code needing both has to take them in this order.
    std::lock_guard<std::mutex> guard(FLock);
    if (FCompiler) FCompiler->AbortCompilation();
    if (FBuilder) FBuilder->Abort();
}

void TDocumentationBuild::Wait() {
    if (FWorker.joinable()) FWorker.join();
}

// Called on the worker thread, so a handler that touches a window has to pass the line on to the
// window's thread.
void TDocumentationBuild::Line(const std::string& text, bool isProblem, const std::string& target) {
    if (OnLine) OnLine(text, target, isProblem);
}

// A file in the project folder wins over the repository; one that is found but cannot be loaded
// falls through to it. An empty source means that the unit was not found.
void TDocumentationBuild::GetSource(const std::string& unitName, std::string& source, const std::string& extension) {
    source.clear();
    std::string fileName;
    if (!FSettings.ProjectFolder.empty() &&
        LocateFile(FSettings.ProjectFolder, unitName + extension, true, true, fileName) &&
        TryLoadTextFile(fileName, source))
        return;
    if (FSettings.RepositorySource && !FSettings.RepositorySource(unitName, source)) source.clear();
}

RefPtr<IzodProgram> TDocumentationBuild::CompileLibrary() {
    TDocBuildCompiler compiler;
    compiler.OnGetOptions = [](TCustomBaseCompiler&, TCompilerOptions& options) {
        options = TCustomBaseCompiler::cBaseCompilerOptions;
    };
    compiler.OnGetSource = [this](TBaseCompiler&, const std::string& name, std::string& source,
                                  const std::string& extension) { GetSource(name, source, extension); };
    {
        // From here on Abort can reach the compiler.
        std::lock_guard<std::mutex> guard(FLock);
        FCompiler = &compiler;
    }
    // Declared after the compiler and so destroyed before it: on every way out Abort loses the
    // pointer while the compiler is still alive.
    struct TForget {
        TDocumentationBuild& self;
        ~TForget() {
            std::lock_guard<std::mutex> guard(self.FLock);
            self.FCompiler = nullptr;
        }
    } forget{*this};

    // A unit that does not compile is left out and the rest compiled again,
    // so that one broken library does not cost the whole documentation.
    std::vector<std::string> units = UnitsOfUsesClause(FSettings.UsesClause);
    // Each pass either returns, breaks off or removes at least one unit, so the loop ends. If B
    // fails in "uses A, B, C;", the next pass compiles "uses A, C;".
    while (!units.empty() && !FAborted.load(std::memory_order_acquire)) {
        if (compiler.Compile(UsesClauseOf(units))) return compiler.Program();
        // A stopped compilation may fail as well, and its messages must not be taken for broken
        // units.
        if (FAborted.load(std::memory_order_acquire)) break;
        IzodProgram* program = compiler.Program().get();
        if (!program) break;
        std::set<std::string> failing;
        std::vector<std::string> unplaced;
        TzodCompileMessageList& msgs = program->Msgs();
        for (int32_t i = 0; i < msgs.Count(); ++i) {
            auto* m = As<TScriptMessage>(msgs.Msgs(i));
            if (!m || !m->IsError()) continue;
            // An error inside a unit is placed by its file, "Foo.pas" giving Foo. One in the main
            // module, the uses clause, leaves the name empty for the search below.
            std::string unit = m->ScriptPos.SourceFile && !m->ScriptPos.IsMainModule()
                                   ? ChangeFileExt(ExtractFileNameEx(m->ScriptPos.SourceFile->Name.toUtf8()), "")
                                   : std::string();
            // An error in the uses clause itself names the unit it is about.
            if (unit.empty())
                for (const std::string& u : units)
                    if (m->Text().toUtf8().find("\"" + u + "\"") != std::string::npos) unit = u;
            // Compared without case, but the spelling of the list is what goes into failing,
            // because the removal below compares exactly.
            auto known = std::find_if(units.begin(), units.end(),
                                      [&](const std::string& u) { return FastSameText(UnicodeString(u), UnicodeString(unit)); });
            // The error belongs to no listed unit, so nothing can be removed for it. It is kept
            // back, as it may vanish once other units are left out.
            if (known == units.end()) {
                unplaced.push_back(m->FormattedText().toUtf8());
                continue;
            }
            // The insertion succeeds once per unit, so the heading comes once above all of that
            // unit's errors.
            if (failing.insert(*known).second) Line("Unit " + *known + " does not compile and is left out:", true);
            Line("  " + m->FormattedText().toUtf8(), true);
        }
        // With nothing to remove, another pass would fail in the same way; now the messages that
        // were kept back are shown.
        if (failing.empty()) {
            for (const std::string& text : unplaced) Line(text, true);
            break;
        }
        std::erase_if(units, [&](const std::string& u) { return failing.count(u) > 0; });
    }
    // Reached after an abort, when no units are left, or when the errors cannot be put down to a
    // unit.
    return nullptr;
}

void TDocumentationBuild::BuildDocumentation() {
    if (UnitsOfUsesClause(FSettings.UsesClause).empty()) {
        Line("There are no run-time library units to document.", true);
        return;
    }
    RefPtr<IzodProgram> program = CompileLibrary();
    if (!program) {
        // An abort was asked for and needs no problem line.
        if (!FAborted.load(std::memory_order_acquire)) Line("Nothing could be documented.", true);
        return;
    }
    auto builder = std::make_unique<TDocumentationBuilder>(program);
    const std::string folder = FSettings.OutputFolder;
    builder->OnPageWritten = [this, folder](TDocumentationBuilder&, const std::string& fileName) {
        Line(RelativePageName(fileName, folder), false, fileName);
    };
    // Build clears the builder's own flag: an abort that came before it
    // reaches it before the first page.
    builder->OnBeforePage = [this](TDocumentationBuilder& sender, const std::string&, UnicodeString&, TSymbol*) {
        if (FAborted.load(std::memory_order_acquire)) sender.Abort();
    };
    builder->OnProblem = [this](TDocumentationBuilder&, const std::string& text) { Line(text, true); };
    // A "template.html" in the output folder replaces the default template, and its extension
    // becomes that of the pages.
    const std::string customTemplate = (fs::u8path(folder) / "template.html").string();
    std::error_code ec;
    if (fs::is_regular_file(fs::u8path(customTemplate), ec)) builder->LoadTemplate(customTemplate, true);
    // Kept because ownership moves to FBuilder, where Abort can reach the builder and Start reads
    // the page count afterwards.
    TDocumentationBuilder* b = builder.get();
    {
        std::lock_guard<std::mutex> guard(FLock);
        FBuilder = std::move(builder);
    }
    // Runs outside the lock; holding it here would make Abort wait for the end of the very build
    // it should stop.
    b->Build(folder);
    if (b->Aborted()) return;
    Line(std::to_string(b->PagesWritten()) + " pages written to " + fs::u8path(folder).make_preferred().string(),
         false, folder);
}

} // namespace orvel
