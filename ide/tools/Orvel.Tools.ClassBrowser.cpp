/*
 * Lists units and classes from a symbol database and reads a class's ancestor and methods out of
 * the compiled run-time library. The lists need only the database; ScanClass compiles the library
 * when no program is held yet and keeps the result for later calls. During that compilation the
 * compiler calls back into the model for sources, which come from the repository or the settings'
 * folders.
 */
#include "Orvel.Tools.ClassBrowser.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.SymbolDatabase.h"
#include "zodUtils.h"

namespace orvel {

using namespace zod;

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char is needed, as tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string TrimmedText(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// With recursive, the file may lie in a subfolder; without it, only directly in the folder. An
// unset or absent folder counts as not found.
bool LoadFirst(const std::string& folder, const std::string& file, bool recursive, std::string& text) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    std::string found;
    if (recursive) {
        if (!LocateFile(folder, file, true, true, found)) return false;
    } else {
        found = (std::filesystem::path(folder) / file).string();
        if (!std::filesystem::is_regular_file(found, ec)) return false;
    }
    return TryLoadTextFile(found, text);
}

} // namespace

// Passes the compiler's requests for sources on to the model. It holds a plain reference, so the
// model must outlive it.
class TClassBrowserCompiler : public TCustomBaseCompiler {
    ZOD_CLASS(TClassBrowserCompiler, TCustomBaseCompiler)
public:
    explicit TClassBrowserCompiler(const TClassBrowserModel& model) : model_(model) {}

protected:
    void DoInclude(const std::string& name, std::string& text) override { text = model_.IncludeSource(name); }
    void DoNeedUnit(const std::string& unitName, std::string& source, RefPtr<IzodUnit>&) override {
        // A source the compiler already has is kept; the model is asked only when there is none.
        if (source.empty()) source = model_.UnitSource(unitName);
    }

private:
    const TClassBrowserModel& model_;
};

TClassBrowserModel::TClassBrowserModel(TSettings settings) : settings_(std::move(settings)) {}

TClassBrowserModel::~TClassBrowserModel() {
    // The program is let go before the compiler that made it, and both before the settings the
    // compiler reaches through the model.
    program_ = nullptr;
    compiler_.reset();
}

// The first entry stands for all units, and ClassesOf tests for that same name. "Forms.PAS"
// becomes "Forms"; a bare ".pas" stays, as nothing would be left of it.
std::vector<std::string> TClassBrowserModel::UnitNames(const TZODSymbolDB& db) {
    std::vector<std::string> names{cAllUnits};
    // Only a file extension goes: unit names hold dots ("OrvelCL.StdCtrls").
    for (const std::string& n : db.GetUnitNames())
        names.push_back(n.size() > 4 && Lower(n.substr(n.size() - 4)) == ".pas" ? n.substr(0, n.size() - 4) : n);
    return names;
}

std::vector<TOvClassInfo> TClassBrowserModel::ClassesOf(const TZODSymbolDB& db, const std::string& unitName) {
    std::vector<TOvClassInfo> classes;
    if (unitName == cAllUnits) {
        for (const std::string& c : db.GetClassNames()) {
            TOvClassInfo info{c, {}};
            db.GetUnitOfClass(c, info.UnitName);
            classes.push_back(std::move(info));
        }
    } else {
        for (const std::string& c : db.GetClassesOfUnit(unitName)) classes.push_back({c, unitName});
    }
    // Sorting must come before unique, which drops only neighbours. The order is by bytes, so
    // capitals precede small letters, and of equal names the one the database gave first stays.
    std::stable_sort(classes.begin(), classes.end(),
                     [](const TOvClassInfo& a, const TOvClassInfo& b) { return a.ClassName < b.ClassName; });
    // A class in two units is listed once.
    classes.erase(std::unique(classes.begin(), classes.end(),
                              [](const TOvClassInfo& a, const TOvClassInfo& b) { return a.ClassName == b.ClassName; }),
                  classes.end());
    return classes;
}

std::string TClassBrowserModel::UnitSource(const std::string& unitName) const {
    std::string source;
    // An empty text from the repository counts as none, and the run-time library's folder is tried
    // next. An empty result means neither had the unit.
    if (settings_.RepositorySource && settings_.RepositorySource(unitName, source) && !source.empty()) return source;
    source.clear();
    LoadFirst(settings_.RTLFolder, unitName + ".pas", true, source);
    return source;
}

// A name may have the form "unit:chunk", compared without case or outer blanks. " App : x" gives a
// quoted blank, "Foo: Intf" an empty comment line, both without a look at the disk.
std::string TClassBrowserModel::IncludeSource(const std::string& name) const {
    size_t colon = name.find(':');
    std::string unitPart = Lower(TrimmedText(name.substr(0, colon)));
    std::string chunkPart = colon == std::string::npos ? std::string() : Lower(TrimmedText(name.substr(colon + 1)));
    if (unitPart == "app") return "\" \"";
    if (chunkPart == "intf" || chunkPart == "impl") return "//\r";
    std::string file = name;
    // "utils" becomes "utils.pas", while "consts.inc" keeps its own extension.
    if (std::filesystem::path(file).extension().empty()) file += ".pas";
    std::string text;
    // The libraries' folder is searched with its subfolders and wins over the run-time library's,
    // where only the folder itself is looked at.
    if (LoadFirst(settings_.LibrariesFolder, file, true, text)) return text;
    text.clear();
    if (LoadFirst(settings_.RTLFolder, file, false, text)) return text;
    return {};
}

void TClassBrowserModel::CompileLibrary() {
    compiler_ = std::make_unique<TClassBrowserCompiler>(*this);
    compiler_->OnGetOptions = [](TCustomBaseCompiler&, TCompilerOptions& options) {
        options = TCustomBaseCompiler::cBaseCompilerOptions;
    };
    ++compilations_;
    const bool compiled = compiler_->Compile(settings_.UsesClause);
    RefPtr<IzodProgram> program = compiler_->Program();
    if (!compiled || !program) {
        // The messages belong to the program, so they are read before the compiler is dropped.
        std::string text = program ? program->Msgs().AllMessagesText().toUtf8() : std::string();
        // program_ is still null after a failure, so the next ScanClass compiles again.
        compiler_.reset();
        throw Exception(UnicodeString(text.empty() ? std::string("The run-time library does not compile") : text));
    }
    program_ = program;
}

// False means an empty uses clause, a unit that cannot be scanned or a class not found in it, and
// leaves both outputs empty. A library that does not compile raises an exception instead.
bool TClassBrowserModel::ScanClass(const TOvClassInfo& info, std::string& ancestor, std::vector<TOvMethodInfo>& methods) {
    ancestor.clear();
    methods.clear();
    if (settings_.UsesClause.empty()) return false;
    if (!program_) CompileLibrary();
    TIDEScanStructuredTypes types;
    if (!ScanUnitTypes(program_.get(), info.UnitName, types)) return false;
    // The name must match in case too, as ClassesOf gives it.
    auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t->Name == info.ClassName; });
    if (it == types.end()) return false;
    ancestor = (*it)->AncestorName;
    for (const auto& m : (*it)->Methods) {
        TOvMethodInfo row;
        // Whatever is not skFunction is listed as a procedure with "-" as its result. The cast to
        // TIDEScanFunction below relies on this test.
        const bool function = m->Kind == skFunction;
        row.Syntax = m->DeclarationText();
        row.ClassName = info.ClassName;
        row.Scope = m->GetVisibilityText();
        row.MethodName = m->Name;
        row.Kind = function ? "function" : "procedure";
        row.ResultType = function ? static_cast<const TIDEScanFunction*>(m.get())->ResultType : "-";
        row.Column = m->DeclarationPos.Column;
        row.Line = m->DeclarationPos.Line;
        methods.push_back(std::move(row));
    }
    return true;
}

} // namespace orvel
