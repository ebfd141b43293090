/*
 * Lets a script read symbol tables through cursor objects. The constructor at the end registers
 * the enumeration and the class; each script method fetches its TSymbols host with Cursor and
 * moves it or reads Current. A null Current is the shared sign for "no symbol here", and Eof
 * reports it. Methods that lead to other symbols leave the present cursor where it is and return a
 * new one through ReturnCursor, or nil where there is nothing to walk.
 */
#include "zodSymbolsLibModule.h"

#include <memory>

#include "zodUnitSymbols.h"
#include "zodUtils.h"

namespace zod {

// Count is taken once, so symbols added to the table later lie beyond this cursor's end. An empty
// or null table gives Count 0 and starts at Eof.
TSymbols::TSymbols(TSymbolTable* table) : Count(table ? table->Count() : 0), Table(table) { MoveTo(0); }

// With no table behind it, the first move in any direction leaves Current null.
TSymbols::TSymbols(TSymbol* symbol) : Current(symbol) {}

// Index is stored even when it is out of range, so a step back can return. With Count 3, Next from
// 2 gives Index 3 and a null Current, and Previous then lands on 2 again.
void TSymbols::MoveTo(int32_t index) {
    Index = index;
    Current = Table && index >= 0 && index < Count ? Table->GetSymbol(index) : nullptr;
}

// The first match in table order wins. A failed search leaves the cursor on its old symbol.
bool TSymbols::Locate(const UnicodeString& name) {
    if (!Table) return false;
    for (int32_t i = 0; i < Count; ++i)
        if (FastSameText(Table->GetSymbol(i)->Name, name)) {
            MoveTo(i);
            return true;
        }
    return false;
}

namespace {

// Gives null for a symbol that is no unit and for a unit without a Main.
TSymbolTable* UnitTable(TSymbol* symbol) {
    auto* unit = As<TUnitSymbol>(symbol);
    return unit && unit->Main() ? unit->Main()->DeclTable.get() : nullptr;
}

TSymbolTable* MembersOf(TSymbol* symbol) {
    if (auto* s = As<TStructuredTypeSymbol>(symbol)) return s->Members.get();
    return nullptr;
}

TSymbolTable* ParamsOf(TSymbol* symbol) {
    auto* func = As<TFuncSymbol>(symbol);
    return func ? func->Params.get() : nullptr;
}

} // namespace

// The first test that holds decides, so a type must be tested before any ancestor of it that is
// listed too.
TSymbolType SymbolTypeOf(TSymbol* s) {
    if (!s) return TSymbolType::stUnknown;
    if (Is<TArraySymbol>(s)) return TSymbolType::stArray;
    if (Is<TAliasSymbol>(s)) return TSymbolType::stAlias;
    if (Is<TClassSymbol>(s)) return TSymbolType::stClass;
    if (Is<TConstSymbol>(s)) return TSymbolType::stConstant;
    if (Is<TFieldSymbol>(s)) return TSymbolType::stField;
    if (Is<TFuncSymbol>(s)) return TSymbolType::stFunction;
    if (Is<TParamSymbol>(s)) return TSymbolType::stParam;
    if (Is<TPropertySymbol>(s)) return TSymbolType::stProperty;
    if (Is<TRecordSymbol>(s)) return TSymbolType::stRecord;
    if (Is<TUnitSymbol>(s)) return TSymbolType::stUnit;
    if (Is<TDataSymbol>(s)) return TSymbolType::stVariable;
    if (Is<TInterfaceSymbol>(s)) return TSymbolType::stInterface;
    return TSymbolType::stUnknown;
}

// For "A$B$C" the root is searched for A, the table A opens for B, and the table B opens for C,
// which is returned. Empty text gives null, and a trailing "$" changes nothing, since the loop
// ends once no text is left.
TSymbol* FindSymbolByUid(TSymbolTable* root, const UnicodeString& uidText) {
    TSymbolTable* table = root;
    TSymbol* symbol = nullptr;
    UnicodeString uid = uidText;
    while (!uid.empty()) {
        int32_t p = uid.indexOf(u'$');
        UnicodeString segment = p < 0 ? uid : uid.substr(0, p);
        uid = p < 0 ? UnicodeString() : uid.substr(p + 1);
        symbol = table ? table->FindLocal(segment) : nullptr;
        if (uid.empty()) break;
        TSymbolTable* next = UnitTable(symbol);
        if (!next) next = MembersOf(symbol);
        if (!next) next = ParamsOf(symbol);
        // A symbol that opens no table leaves the search in the present one for the next segment.
        if (next) table = next;
    }
    return symbol;
}

namespace {

TSymbols& Cursor(TObject* ext) { return HostAs<TSymbols>(ext); }

TSymbolTable* RootTable(TProgramInfo& info) { return info.Program()->Table(); }

// A new script TSymbols over host (nil gives nil).
void ReturnCursor(TProgramInfo& info, std::unique_ptr<TSymbols> host) {
    if (!host) {
        SetObjectResult(info, nullptr);
        return;
    }
    // The unique_ptr keeps the host until the call has returned, so an exception still frees it.
    RefPtr<IInfo> made = info.GetVars(u"TSymbols")->GetConstructor(u"Create", host.get())->Call();
    host.release(); // the script object owns it now
    info.SetResultAsVariant(made->Value());
}

} // namespace

TzodSymbolsLib::TzodSymbolsLib() {
    TzodUnit& unit = AddUnit(u"Symbols");
    FUnit = &unit;
    unit.Dependencies.Add(u"Classes");
    TzodEnumeration& types = unit.Enumerations.Add(u"TSymbolType");
    // SymbolType casts the C++ enum straight to an integer, so these numbers must equal those of
    // TSymbolType in the header.
    for (auto [name, value] :
         {std::pair{u"stUnknown", -1}, {u"stArray", 0}, {u"stAlias", 1}, {u"stClass", 2}, {u"stConstant", 3},
          {u"stField", 4}, {u"stFunction", 5}, {u"stParam", 6}, {u"stProperty", 7}, {u"stRecord", 8},
          {u"stUnit", 9}, {u"stVariable", 10}, {u"stInterface", 11}})
        types.Element(name, value);

    TzodClass& cls = unit.Classes.Add(u"TSymbols");
    // Frees the host that the constructors below give up with release().
    cls.CleanUp([](TObject* obj) { std::unique_ptr<TObject> owned(obj); });
    cls.Constructors.Add(u"CreateMain").Eval([](TProgramInfo& info, TObject*& ext) {
        ext = std::make_unique<TSymbols>(RootTable(info)).release();
    });
    cls.Constructors.Add(u"CreateUnit").Param(u"Name", u"String").Eval([](TProgramInfo& info, TObject*& ext) {
        UnicodeString name = info.GetParamAsString(0);
        // Units are looked up by name in the root table; a symbol of that name that is not a unit
        // raises the same exception as a missing one.
        TSymbolTable* table = UnitTable(RootTable(info)->FindLocal(name));
        if (!table) throw Exception(u"Unit \"" + name + u"\" not found!");
        ext = std::make_unique<TSymbols>(table).release();
    });
    cls.Constructors.Add(u"CreateUid").Param(u"Uid", u"String").Eval([](TProgramInfo& info, TObject*& ext) {
        // An unknown path raises nothing: the script gets a cursor that is at Eof from the start.
        ext = std::make_unique<TSymbols>(FindSymbolByUid(RootTable(info), info.GetParamAsString(0))).release();
    });
    cls.Methods.Add(u"First").Eval([](TProgramInfo&, TObject* ext) { Cursor(ext).MoveTo(0); });
    // On an empty table this moves to -1, which is Eof as well.
    cls.Methods.Add(u"Last").Eval([](TProgramInfo&, TObject* ext) { Cursor(ext).MoveTo(Cursor(ext).Count - 1); });
    cls.Methods.Add(u"Next").Eval([](TProgramInfo&, TObject* ext) { Cursor(ext).MoveTo(Cursor(ext).Index + 1); });
    cls.Methods.Add(u"Previous").Eval([](TProgramInfo&, TObject* ext) { Cursor(ext).MoveTo(Cursor(ext).Index - 1); });
    cls.Methods.Add(u"Eof").Returns(u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(Cursor(ext).Current == nullptr);
    });
    // Past either end the cursor names nothing: an empty text.
    cls.Methods.Add(u"Name").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        TSymbol* s = Cursor(ext).Current;
        info.SetResultAsString(s ? s->Name : UnicodeString());
    });
    cls.Methods.Add(u"Caption").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(TSymbol::SafeGetCaption(Cursor(ext).Current));
    });
    cls.Methods.Add(u"Description").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        TSymbol* s = Cursor(ext).Current;
        info.SetResultAsString(s ? s->Description() : UnicodeString());
    });
    cls.Methods.Add(u"SymbolType").Returns(u"TSymbolType").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(static_cast<int64_t>(SymbolTypeOf(Cursor(ext).Current)));
    });
    cls.Methods.Add(u"GetMembers").Returns(u"TSymbols").Eval([](TProgramInfo& info, TObject* ext) {
        TSymbol* s = Cursor(ext).Current;
        // Symbols other than records and classes are tried as units, so the rest give nil.
        TSymbolTable* table = zod::Is<TRecordSymbol>(s) || zod::Is<TClassSymbol>(s) ? MembersOf(s) : UnitTable(s);
        ReturnCursor(info, table ? std::make_unique<TSymbols>(table) : nullptr);
    });
    cls.Methods.Add(u"GetParameters").Returns(u"TSymbols").Eval([](TProgramInfo& info, TObject* ext) {
        TSymbolTable* table = ParamsOf(Cursor(ext).Current);
        ReturnCursor(info, table ? std::make_unique<TSymbols>(table) : nullptr);
    });
    cls.Methods.Add(u"GetSuperClass").Returns(u"TSymbols").Eval([](TProgramInfo& info, TObject* ext) {
        auto* c = As<TClassSymbol>(Cursor(ext).Current);
        // Nil means the current symbol is no class. A class without an ancestor gives a cursor at
        // Eof instead.
        ReturnCursor(info, c ? std::make_unique<TSymbols>(static_cast<TSymbol*>(c->ParentClass())) : nullptr);
    });
    cls.Methods.Add(u"Locate").Param(u"Name", u"String").Returns(u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(Cursor(ext).Locate(info.GetParamAsString(0)));
    });
}

} // namespace zod
