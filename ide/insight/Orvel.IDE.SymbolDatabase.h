// The symbol database of the run-time library: one flat table of units,
// their structured types and those types' methods and properties, stored as
// "rtldb.dbx" (an SQLite file holding the table "symbols"). Loaded whole
// into memory; lookups read that copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orvel.IDE.UnitScanner.h"

namespace orvel {

// Row kinds.
enum : int32_t {
    dbkUnit = 0xBAAB,
    dbkType = 0xABBA,
    dbkProcedure = 0xBABE,
    dbkFunction = 0xCAFE,
    dbkProperty = 0xFEAD,
};

// Visibility codes of the "scope" field.
enum : int32_t {
    dbsPrivate = 0xBA01,
    dbsProtected = 0xAB01,
    dbsPublic = 0xCD01,
    dbsPublished = 0xFA01,
};

// The scanner's visibility byte as a scope code.
int32_t SymbolDBScope(uint8_t visibility);

struct TZODSymbolDBField {
    std::string Name;
    std::string Type; // "autoinc", "integer" or "string"
    int32_t Size = 0; // strings only
};

struct TZODSymbolDBRow {
    int64_t Id = 0;
    std::optional<int64_t> Owner;
    std::optional<std::string> Ancestor;
    std::optional<std::string> Name;
    std::optional<std::string> UnitName;
    std::optional<int64_t> Kind;
    std::optional<std::string> DataType;
    std::optional<std::string> Reader;
    std::optional<std::string> Writer;
    std::optional<int64_t> Scope;
};

class TZODSymbolDB {
public:
    TZODSymbolDB();
    virtual ~TZODSymbolDB();
    TZODSymbolDB(const TZODSymbolDB&) = delete;
    TZODSymbolDB& operator=(const TZODSymbolDB&) = delete;

    // Raises "Error: Invalid Filename" for a blank name and
    // "Failed to load table:" + the reason for a file that cannot be read;
    // the object is closed with its default layout afterwards.
    void LoadFromFile(const std::string& fileName);
    bool IsActive() const noexcept { return active_; }
    void Close();
    void Reset();

    int64_t GetUnitID(const std::string& unitName) const;
    void GetUnitOfClass(const std::string& className, std::string& unitName) const;
    std::vector<std::string> GetUnitNames() const;
    std::vector<std::string> GetClassesOfUnit(const std::string& unitName) const;
    std::vector<std::string> GetClassNames() const;

    const std::string& FileName() const noexcept { return fileName_; }
    const std::vector<TZODSymbolDBField>& Fields() const noexcept { return fields_; }
    // In the file's order.
    const std::vector<TZODSymbolDBRow>& Rows() const noexcept { return rows_; }

    static std::vector<TZODSymbolDBField> DefaultLayout();

private:
    std::vector<TZODSymbolDBField> fields_;
    std::vector<TZODSymbolDBRow> rows_;
    std::string fileName_;
    bool active_ = false;
};

// Builds the table of the scanned units in the stored row order: each unit
// row, then each of its types followed by the type's methods and then its
// properties (unnamed members are left out). Ids count from 1.
std::vector<TZODSymbolDBRow> BuildSymbolDBRows(
    const std::vector<std::pair<std::string, const TIDEScanStructuredTypes*>>& units);
// Writes the rows to a temporary file beside fileName and renames it into
// place, so a failed write leaves the old file. Raises zod::Exception.
void SaveSymbolDB(const std::string& fileName, const std::vector<TZODSymbolDBRow>& rows);

} // namespace orvel
