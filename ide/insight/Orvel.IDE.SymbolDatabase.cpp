/*
 * Reads and writes the symbol table as an SQLite file and answers name lookups from memory. For
 * writing, BuildSymbolDBRows flattens scanned units into numbered rows that refer to their owner
 * by id, and SaveSymbolDB stores them in one transaction. For reading, LoadFromFile takes the
 * columns from the file itself, copies the rows into the object and closes the file, so lookups
 * touch no database. The lookups walk those rows linearly and find nothing until a load has
 * succeeded. A file has to offer id, name and kind; other known columns may be absent and then
 * read as empty optionals.
 */
#include "Orvel.IDE.SymbolDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "zodBase.h"
#include "zodUtils.h"

namespace orvel {

namespace {

const char* const cTableName = "symbols";

// Strips spaces and control characters, every byte up to 32, from both ends. The unsigned casts
// keep UTF-8 bytes from 128 up from counting as negative and being cut off.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b) {
    return zod::FastSameText(zod::UnicodeString::fromUtf8(a), zod::UnicodeString::fromUtf8(b));
}

// Owns the connection. Declare it before any Stmt that uses it: locals die in reverse order, and
// SQLite refuses to close a connection that still has unfinalized statements.
struct Db {
    sqlite3* h = nullptr;
    ~Db() {
        if (h) sqlite3_close(h);
    }
    [[noreturn]] void Fail(const char* what) const {
        // The text is copied because SQLite owns the message, and the throw unwinds the Db that
        // holds the connection. A null handle means SQLite could not even allocate one.
        std::string msg = h ? sqlite3_errmsg(h) : "out of memory";
        throw zod::Exception(zod::UnicodeString::fromUtf8(std::string(what) + msg));
    }
};

struct Stmt {
    sqlite3_stmt* h = nullptr;
    ~Stmt() {
        if (h) sqlite3_finalize(h);
    }
};

// A negative col stands for a column the file lacks and gives the same empty optional as a stored
// NULL.
std::optional<std::string> TextColumn(sqlite3_stmt* st, int col) {
    if (col < 0 || sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
    const unsigned char* t = sqlite3_column_text(st, col);
    // The length comes from sqlite3_column_bytes, asked after the text conversion, so the byte
    // count fits the UTF-8 text and embedded zero bytes survive.
    return std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

std::optional<int64_t> IntColumn(sqlite3_stmt* st, int col) {
    if (col < 0 || sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st, col);
}

// Declared types as the field definitions: "INTEGER", "VARCHAR(n)".
TZODSymbolDBField FieldFromDeclared(const std::string& name, const std::string& declared, bool primaryKey) {
    TZODSymbolDBField f{name, "integer", 0};
    std::string upper;
    for (char c : declared) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The primary key flag wins over the declared type. Otherwise VARCHAR(64) becomes a string of
    // size 64, TEXT a string of size 0, and anything else stays an integer.
    if (primaryKey) f.Type = "autoinc";
    else if (upper.rfind("VARCHAR", 0) == 0 || upper.find("TEXT") != std::string::npos) {
        f.Type = "string";
        size_t open = upper.find('(');
        if (open != std::string::npos) f.Size = std::atoi(upper.c_str() + open + 1);
    }
    return f;
}

// Inverse of FieldFromDeclared for the three field types, so a written layout reads back with the
// same types and sizes.
std::string DeclaredType(const TZODSymbolDBField& f) {
    if (f.Type == "autoinc") return "INTEGER PRIMARY KEY AUTOINCREMENT";
    if (f.Type == "string") return "VARCHAR(" + std::to_string(f.Size) + ")";
    return "INTEGER";
}

// The layout the index writes: sizes differ from the default layout's.
std::vector<TZODSymbolDBField> WrittenLayout() {
    return {{"id", "autoinc", 0},        {"owner", "integer", 0},   {"ancestor", "string", 128},
            {"name", "string", 128},     {"unitname", "string", 64}, {"kind", "integer", 0},
            {"datatype", "string", 64},  {"reader", "string", 64},  {"writer", "string", 64},
            {"scope", "integer", 0}};
}

} // namespace

int32_t SymbolDBScope(uint8_t visibility) {
    switch (visibility) {
    case 1: return dbsProtected;
    case 2: return dbsPublic;
    case 3: return dbsPublished;
    default: return dbsPrivate;
    }
}

TZODSymbolDB::TZODSymbolDB() : fields_(DefaultLayout()) {}

TZODSymbolDB::~TZODSymbolDB() { Close(); }

std::vector<TZODSymbolDBField> TZODSymbolDB::DefaultLayout() {
    return {{"id", "autoinc", 0},       {"owner", "integer", 0},  {"ancestor", "string", 128},
            {"name", "string", 128},    {"unitname", "string", 128}, {"kind", "integer", 0},
            {"datatype", "string", 128}, {"reader", "string", 128}, {"writer", "string", 128}};
}

// Leaves fields_ as loaded; Reset is the call that also restores the default layout.
void TZODSymbolDB::Close() {
    if (active_) {
        rows_.clear();
        active_ = false;
    }
    fileName_.clear();
}

void TZODSymbolDB::Reset() {
    Close();
    fields_ = DefaultLayout();
}

void TZODSymbolDB::LoadFromFile(const std::string& fileName) {
    // A trimmed copy, so passing the object's own FileName() works even though Close clears that
    // string.
    std::string name = Trimmed(fileName);
    if (name.empty()) throw zod::Exception(u"Error: Invalid Filename");
    Close();
    try {
        Db db;
        // Read-only and never created: a missing file is an error, not an empty table.
        if (sqlite3_open_v2(name.c_str(), &db.h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) db.Fail("");
        std::vector<TZODSymbolDBField> fields;
        {
            Stmt info;
            // table_info yields no rows for a missing table instead of an error, so that case
            // surfaces at the field check below. Its columns 1, 2 and 5 are name, declared type
            // and primary key flag.
            if (sqlite3_prepare_v2(db.h, "PRAGMA table_info(symbols)", -1, &info.h, nullptr) != SQLITE_OK)
                db.Fail("");
            int rc;
            while ((rc = sqlite3_step(info.h)) == SQLITE_ROW) {
                std::string col = TextColumn(info.h, 1).value_or("");
                std::string declared = TextColumn(info.h, 2).value_or("");
                fields.push_back(FieldFromDeclared(col, declared, sqlite3_column_int(info.h, 5) != 0));
            }
            if (rc != SQLITE_DONE) db.Fail("");
        }
        auto indexOf = [&](const char* n) -> int {
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].Name == n) return static_cast<int>(i);
            return -1;
        };
        if (indexOf("id") < 0 || indexOf("name") < 0 || indexOf("kind") < 0)
            throw zod::Exception(u"Table \"symbols\" not found or without the fields id, name and kind");
        std::string sql = "SELECT ";
        // Selecting the columns in the order of fields makes an index from indexOf valid as a
        // result column too. With the fields id and name the text starts SELECT "id", "name".
        for (size_t i = 0; i < fields.size(); ++i) sql += (i ? ", \"" : "\"") + fields[i].Name + "\"";
        sql += std::string(" FROM ") + cTableName + " ORDER BY rowid";
        Stmt st;
        if (sqlite3_prepare_v2(db.h, sql.c_str(), -1, &st.h, nullptr) != SQLITE_OK) db.Fail("");
        std::vector<TZODSymbolDBRow> rows;
        int cId = indexOf("id"), cOwner = indexOf("owner"), cAncestor = indexOf("ancestor"), cName = indexOf("name"),
            cUnit = indexOf("unitname"), cKind = indexOf("kind"), cType = indexOf("datatype"),
            cReader = indexOf("reader"), cWriter = indexOf("writer"), cScope = indexOf("scope");
        int rc;
        while ((rc = sqlite3_step(st.h)) == SQLITE_ROW) {
            TZODSymbolDBRow r;
            r.Id = IntColumn(st.h, cId).value_or(0);
            r.Owner = IntColumn(st.h, cOwner);
            r.Ancestor = TextColumn(st.h, cAncestor);
            r.Name = TextColumn(st.h, cName);
            r.UnitName = TextColumn(st.h, cUnit);
            r.Kind = IntColumn(st.h, cKind);
            r.DataType = TextColumn(st.h, cType);
            r.Reader = TextColumn(st.h, cReader);
            r.Writer = TextColumn(st.h, cWriter);
            r.Scope = IntColumn(st.h, cScope);
            rows.push_back(std::move(r));
        }
        // The loop also ends on an error such as a damaged page; only SQLITE_DONE proves that all
        // rows were read.
        if (rc != SQLITE_DONE) db.Fail("");
        fields_ = std::move(fields);
        rows_ = std::move(rows);
    } catch (const zod::Exception& e) {
        // By now the statements and the connection are closed. Reset gives callers a closed object
        // with the default layout before the reason is passed on.
        Reset();
        throw zod::Exception(u"Failed to load table:" + e.Message());
    }
    fileName_ = name;
    active_ = true;
}

int64_t TZODSymbolDB::GetUnitID(const std::string& unitName) const {
    std::string name = Trimmed(unitName);
    if (!active_ || name.empty()) return -1;
    // An empty Kind never equals a constant, so rows without a kind are skipped. The first match
    // in file order wins.
    for (const TZODSymbolDBRow& r : rows_)
        if (r.Kind == dbkUnit && r.Name && SameText(*r.Name, name)) return r.Id;
    return -1;
}

void TZODSymbolDB::GetUnitOfClass(const std::string& className, std::string& unitName) const {
    unitName.clear();
    std::string name = Trimmed(className);
    if (!active_ || name.empty()) return;
    for (const TZODSymbolDBRow& r : rows_)
        if (r.Kind == dbkType && r.Name && SameText(*r.Name, name)) {
            if (r.UnitName) unitName = *r.UnitName;
            return;
        }
}

std::vector<std::string> TZODSymbolDB::GetUnitNames() const {
    std::vector<std::string> names;
    if (!active_) return names;
    for (const TZODSymbolDBRow& r : rows_)
        if (r.Kind == dbkUnit && r.Name) names.push_back(*r.Name);
    return names;
}

std::vector<std::string> TZODSymbolDB::GetClassesOfUnit(const std::string& unitName) const {
    std::vector<std::string> names;
    int64_t id = GetUnitID(unitName);
    if (id == -1) return names;
    for (const TZODSymbolDBRow& r : rows_)
        if (r.Kind == dbkType && r.Owner == id && r.Name) names.push_back(*r.Name);
    return names;
}

std::vector<std::string> TZODSymbolDB::GetClassNames() const {
    std::vector<std::string> names;
    if (!active_) return names;
    for (const TZODSymbolDBRow& r : rows_) {
        if (r.Kind != dbkType || !r.Name) continue;
        // Classes of the same name in several units are listed once, in the spelling met first.
        // Comparing against all collected names makes the cost grow quadratically.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, *r.Name); }))
            names.push_back(*r.Name);
    }
    return names;
}

// Ids are handed out as rows are appended, so each parent's id is known before its children need
// it. A unit with one type holding a method and a property gives ids 1 to 4 with owners -1, 1, 2
// and 2.
std::vector<TZODSymbolDBRow> BuildSymbolDBRows(
    const std::vector<std::pair<std::string, const TIDEScanStructuredTypes*>>& units) {
    std::vector<TZODSymbolDBRow> rows;
    int64_t nextId = 1;
    auto add = [&](TZODSymbolDBRow r) {
        r.Id = nextId++;
        rows.push_back(std::move(r));
        return rows.back().Id;
    };
    for (const auto& entry : units) {
        const auto& unitName = entry.first;
        const auto& types = entry.second;
        TZODSymbolDBRow unit;
        unit.Owner = -1;
        unit.Name = unitName;
        unit.UnitName = unitName;
        unit.Kind = dbkUnit;
        int64_t unitId = add(unit);
        if (!types) continue;
        for (const auto& t : *types) {
            TZODSymbolDBRow type;
            type.Owner = unitId;
            type.Ancestor = t->AncestorName;
            type.Name = t->Name;
            type.UnitName = unitName;
            type.Kind = dbkType;
            type.Scope = dbsPrivate; // the scanner records no visibility for a type
            int64_t typeId = add(type);
            auto member = [&](const TIDEScanObj& obj, int32_t kind) {
                TZODSymbolDBRow row;
                row.Owner = typeId;
                row.Name = obj.Name;
                row.UnitName = unitName;
                row.Kind = kind;
                row.Scope = SymbolDBScope(obj.Visibility);
                return row;
            };
            for (const auto& m : t->Methods) {
                if (m->Name.empty()) continue;
                // Whatever is not skFunction is stored as a procedure without a result type. The
                // cast below relies on skFunction marking TIDEScanFunction objects.
                bool function = m->Kind == skFunction;
                TZODSymbolDBRow row = member(*m, function ? dbkFunction : dbkProcedure);
                if (function) row.DataType = static_cast<const TIDEScanFunction*>(m.get())->ResultType;
                add(row);
            }
            for (const auto& p : t->Properties) {
                if (p->Name.empty()) continue;
                TZODSymbolDBRow row = member(*p, dbkProperty);
                row.DataType = p->DataType;
                row.Reader = p->ReadAccessor;
                row.Writer = p->WriteAccessor;
                add(row);
            }
        }
    }
    return rows;
}

void SaveSymbolDB(const std::string& fileName, const std::vector<TZODSymbolDBRow>& rows) {
    namespace fs = std::filesystem;
    fs::path target(fileName);
    fs::path temp = target;
    temp += ".tmp";
    std::error_code ec;
    // A leftover temporary file could already contain the table and make CREATE TABLE fail. A
    // missing one is normal, so ec is ignored.
    fs::remove(temp, ec);
    {
        // The inner scope closes the database before the rename; Windows would refuse to move a
        // file that is still open.
        Db db;
        if (sqlite3_open_v2(temp.c_str(), &db.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            db.Fail("Cannot write the symbol database: ");
        std::string create = std::string("CREATE TABLE ") + cTableName + " (";
        std::vector<TZODSymbolDBField> layout = WrittenLayout();
        for (size_t i = 0; i < layout.size(); ++i)
            create += (i ? ", \"" : "\"") + layout[i].Name + "\" " + DeclaredType(layout[i]);
        create += ")";
        if (sqlite3_exec(db.h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db.h, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            db.Fail("Cannot write the symbol database: ");
        Stmt ins;
        if (sqlite3_prepare_v2(db.h,
                               "INSERT INTO symbols (id, owner, ancestor, name, unitname, kind, datatype, reader, "
                               "writer, scope) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               -1, &ins.h, nullptr) != SQLITE_OK)
            db.Fail("Cannot write the symbol database: ");
        auto bindText = [&](int i, const std::optional<std::string>& v) {
            if (v) sqlite3_bind_text(ins.h, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(ins.h, i);
        };
        auto bindInt = [&](int i, const std::optional<int64_t>& v) {
            if (v) sqlite3_bind_int64(ins.h, i, *v);
            else sqlite3_bind_null(ins.h, i);
        };
        for (const TZODSymbolDBRow& r : rows) {
            // A stepped statement must be reset before new values can be bound. All ten parameters
            // are bound for each row, so nothing carries over from the previous one.
            sqlite3_reset(ins.h);
            // The id is written explicitly instead of being left to AUTOINCREMENT, because the
            // owner values refer to it.
            sqlite3_bind_int64(ins.h, 1, r.Id);
            bindInt(2, r.Owner);
            bindText(3, r.Ancestor);
            bindText(4, r.Name);
            bindText(5, r.UnitName);
            bindInt(6, r.Kind);
            bindText(7, r.DataType);
            bindText(8, r.Reader);
            bindText(9, r.Writer);
            bindInt(10, r.Scope);
            if (sqlite3_step(ins.h) != SQLITE_DONE) db.Fail("Cannot write the symbol database: ");
        }
        if (sqlite3_exec(db.h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            db.Fail("Cannot write the symbol database: ");
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp);
        throw zod::Exception(zod::UnicodeString::fromUtf8("Cannot write the symbol database: " + ec.message()));
    }
}

} // namespace orvel
