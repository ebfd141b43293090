// What the "RTL Class Browser" lists, without a window: the units and
// classes of the symbol database, and the methods of a class scanned from
// the run-time library compiled once per opening.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.IDE.UnitScanner.h"
#include "zodExprs.h"

namespace orvel {

class TZODSymbolDB;

inline constexpr const char* cAllUnits = "All units";

struct TOvClassInfo {
    std::string ClassName;
    std::string UnitName;
};

struct TOvMethodInfo {
    std::string Syntax;
    std::string ClassName;
    std::string Scope;
    std::string MethodName;
    std::string Kind;       // "function" or "procedure"
    std::string ResultType; // "-" for a procedure
    int32_t Column = -1;
    int32_t Line = -1;
};

class TClassBrowserModel {
public:
    struct TSettings {
        // "uses <every unit of the run-time library folder>;"; empty when
        // there are none.
        std::string UsesClause;
        std::string RTLFolder;
        std::string LibrariesFolder;
        // A unit's source from the repository; false when unknown.
        std::function<bool(const std::string& unitName, std::string& source)> RepositorySource;
    };

    explicit TClassBrowserModel(TSettings settings);
    ~TClassBrowserModel();

    // "All units", then the database's units without extension.
    static std::vector<std::string> UnitNames(const TZODSymbolDB& db);
    // The classes of a unit (or of "All units", each once), sorted by name.
    static std::vector<TOvClassInfo> ClassesOf(const TZODSymbolDB& db, const std::string& unitName);

    // The first scanned type of the class's unit named exactly className:
    // its ancestor and its methods in scan order. Compiles the library on
    // the first call only. Raises the compiler's messages when it does not
    // compile; false when the class is not found.
    bool ScanClass(const TOvClassInfo& info, std::string& ancestor, std::vector<TOvMethodInfo>& methods);
    // The library program, compiled once; null before the first scan.
    zod::IzodProgram* Program() const noexcept { return program_.get(); }
    int Compilations() const noexcept { return compilations_; }

    // The compiler's source and include answers (public for tests).
    std::string UnitSource(const std::string& unitName) const;
    std::string IncludeSource(const std::string& name) const;

private:
    void CompileLibrary();

    TSettings settings_;
    // The program may refer to its compiler's engine: both live as long.
    std::unique_ptr<class TClassBrowserCompiler> compiler_;
    zod::RefPtr<zod::IzodProgram> program_;
    int compilations_ = 0;
};

} // namespace orvel
