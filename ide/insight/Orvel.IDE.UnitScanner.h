// What the compiler recorded about a unit, as a small model of its
// structured types; the completion and parameter-hint queries; and the
// editor's navigation and hover queries. Everything reads the last compiled
// program the caller hands in (which may be nil) and never compiles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zodExprs.h"
#include "zodExprsDictionary.h"
#include "zodSuggestions.h"
#include "zodSymbols.h"
#include "zodUnitSymbols.h"

namespace orvel {

// The -1 pair means that no position is known; the scanner leaves it in place when the dictionary
// has no matching usage.
struct TIDEPosition {
    int32_t Column = -1;
    int32_t Line = -1;
};

// Identifies the concrete class of a scan object without a dynamic_cast, as the derived
// constructors set it. The value 1 is not assigned.
enum : uint8_t {
    skStructuredType = 0,
    skClass = 2,
    skRecord = 3,
    skInterface = 4,
    skProcedure = 5,
    skFunction = 6,
    skField = 7,
    skProperty = 8,
};

// Method attribute bits of the scan model.
enum : uint8_t {
    // Separate bits, so they can be combined: a virtual class method has 1 | 8 = 9.
    saVirtual = 1 << 0,
    saAbstract = 1 << 1,
    saFinal = 1 << 2,
    saClassMethod = 1 << 3,
};

class TIDEScanBase {
public:
    // Must stay virtual: the scanner stores derived entries in unique_ptrs to their base classes
    // and destroys them through those.
    virtual ~TIDEScanBase() = default;
    std::string Name;
    // For a member this is the name of its type, for a type the name of its unit.
    std::string OwnerName;
};

class TIDEScanObj : public TIDEScanBase {
public:
    TIDEScanObj() = default;
    TIDEPosition DeclarationPos;
    TIDEPosition ImplementationPos;
    // Derived constructors overwrite this default in their bodies; a plain structured type keeps
    // it.
    uint8_t Kind = skStructuredType;
    uint8_t Visibility = 0; // 0 private, 1 protected, 2 public, 3 published
    std::string GetVisibilityText() const;
};

class TIDEScanVariable : public TIDEScanObj {
public:
    TIDEScanVariable() { Kind = skField; }
    // The type's name, or the field's qualified name when it has no type.
    std::string DataType;
};

// The common part of procedures and functions. The scanner creates only those two, so the kind of
// a scanned method is one of theirs.
class TIDEScanMethod : public TIDEScanObj {
public:
    uint8_t Attributes = 0;
    std::vector<std::unique_ptr<TIDEScanVariable>> Parameters; // left empty by the scanner
    // The whole parameter list as one text, placed directly after the name in the declaration.
    std::string ParameterText;
    // Owner "." name, the parameter text and ";".
    virtual std::string DeclarationText() const;
};

class TIDEScanProcedure : public TIDEScanMethod {
public:
    TIDEScanProcedure() { Kind = skProcedure; }
    std::string DeclarationText() const override;
};

class TIDEScanFunction : public TIDEScanMethod {
public:
    TIDEScanFunction() { Kind = skFunction; }
    // Falls back to the name of the result symbol when the result has no type.
    std::string ResultType;
    std::string DeclarationText() const override;
};

class TIDEScanProperty : public TIDEScanObj {
public:
    TIDEScanProperty() { Kind = skProperty; }
    std::string DataType;
    // Empty means no such accessor, and a trailing () marks a routine. A property that reads
    // through GetValue and cannot be written has GetValue() here and an empty WriteAccessor.
    std::string ReadAccessor;
    std::string WriteAccessor;
};

// Owns its members. Each list follows the order of the member table, but the order between a
// method and a field is not kept.
class TIDEScanStructuredType : public TIDEScanObj {
public:
    // Empty for a type without a parent.
    std::string AncestorName;
    std::vector<std::unique_ptr<TIDEScanMethod>> Methods;
    std::vector<std::unique_ptr<TIDEScanVariable>> Fields;
    std::vector<std::unique_ptr<TIDEScanProperty>> Properties;
};

class TIDEScanClass : public TIDEScanStructuredType {
public:
    TIDEScanClass() { Kind = skClass; }
};

class TIDEScanRecord : public TIDEScanStructuredType {
public:
    TIDEScanRecord() { Kind = skRecord; }
};

class TIDEScanInterface : public TIDEScanStructuredType {
public:
    TIDEScanInterface() { Kind = skInterface; }
};

using TIDEScanStructuredTypes = std::vector<std::unique_ptr<TIDEScanStructuredType>>;

// Collects the names of a uses clause.
class TUsesList {
public:
    // Keeps a reference to the caller's vector, which must outlive this object. Names already in
    // it stay.
    explicit TUsesList(std::vector<std::string>& names) : names_(names) {}
    void Add(zod::TSymbol* sym);

private:
    // Being a reference, it also rules out assigning one TUsesList to another.
    std::vector<std::string>& names_;
};

// Scanner and queries (6.142 in the editor's terms: completion and hints).
bool ScanUnitTypes(zod::IzodProgram* program, const std::string& unitName, TIDEScanStructuredTypes& types);
// Returns the sa bits; throws for null and for symbols other than methods.
uint8_t GetSymbolAttributes(const zod::TSymbol* method);
// Returns 0 to 3 as stored in TIDEScanObj::Visibility, and throws for null.
uint8_t GetSymbolScope(const zod::TSymbol* symbol);
std::string GetFunctionDataType(const zod::TSymbol* method);
// On false both outputs are -1, so a caret kept in the same variables is lost.
bool GetDeclarationPos(const zod::TSymbol* symbol, zod::IzodProgram* program, int32_t& column, int32_t& line);
bool GetImplementationPos(const zod::TSymbol* symbol, zod::IzodProgram* program, int32_t& column, int32_t& line);
// Any suggestions passed in are dropped, even if the call then fails.
bool GetCodeSuggestions(zod::IzodProgram* program, const std::string& unitName, int32_t column, int32_t line,
                        zod::RefPtr<IzodSuggestions>& suggestions);
// The index counts parameters from zero and hides overloads that are too short for it. The items
// pointer is required.
void GetParameterProposals(zod::IzodProgram* program, const std::string& fileName, int32_t column, int32_t line,
                           std::vector<std::string>* items, int32_t parameterIndex);

// Navigation and hover.
bool FindImplementationAtCaret(zod::IzodProgram* program, const std::string& fileName, int32_t& column,
                               int32_t& line);
bool FindRoutineDeclarationAtCaret(zod::IzodProgram* program, const std::string& fileName, int32_t& column,
                                   int32_t& line);
bool FindDeclarationAtPos(zod::IzodProgram* program, zod::TScriptPos& pos);
void GetSymbolHintText(zod::IzodProgram* program, const std::string& fileName, int32_t column, int32_t line,
                       int32_t width, std::string& text);
bool GetUsesClause(zod::IzodProgram* program, zod::TUnitMainSymbol* unit, int32_t& startColumn, int32_t& startLine,
                   int32_t& endColumn, int32_t& endLine, std::vector<std::string>* names);
// The list comes back through a unique_ptr, so the caller owns it.
bool GetUnitUses(zod::TUnitSymbol* unit, zod::IzodProgram* program, std::unique_ptr<std::vector<std::string>>& names);
bool GetUsesClauseStart(zod::TUnitSymbol* unit, zod::IzodProgram* program, int32_t& column, int32_t& line);
zod::TSymbolPositionList* GetUnitPositions(zod::IzodProgram* program, const std::string& unitName);
bool FindImplementationEnd(zod::IzodProgram* program, const std::string& fileName, int32_t& column, int32_t& line);
void FindTypeDeclarationContext(zod::IzodProgram* program, zod::TStructuredTypeSymbol* type,
                                zod::TzodSourceContext*& context);
zod::TSymbol* FindSymbolInSource(zod::IzodProgram* program, const std::string& fileName,
                                 const std::string& symbolName);

} // namespace orvel
