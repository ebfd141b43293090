/*
 * Gives host code access to a running script's variables, parameters, result and functions by
 * name, index or symbol. TProgramInfo finds a symbol in its table, turns it into a data context
 * over the cells that hold it, and asks the current services object to wrap that context in an
 * IInfo view; the view then does the reading and writing. Parameter and result accessors skip the
 * view and go straight to the stack cell. Frame lookups depend on SetFuncSym having set the
 * function and level, because these decide which base pointer an address is added to. The services
 * object is process-wide and can be swapped, and the built-in one offers plain cell views but
 * raises for function and host variable views.
 */
#include "zodExprsProgramInfo.h"

#include <atomic>

#include "zodClasses.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Being noreturn, this lets callers use the checked pointer right after the test without an else
// branch.
[[noreturn]] void RaiseVariableNotFound(const UnicodeString& name) {
    throw Exception(Format(u"Variable \"%s\" not found", {name}));
}

// Plain cells of any type: what every typed view shares for values and whole
// data. Used until the info unit installs its views.
class TCellsInfo final : public TInterfacedSelfObject, public virtual IInfo {
    ZOD_CLASS(TCellsInfo, TInterfacedSelfObject)
public:
    // A nil info is accepted and leaves FExecution nil; a master would then be called with a nil
    // execution.
    TCellsInfo(TProgramInfo* info, RefPtr<IDataMaster> master, RefPtr<IDataContext> data, TTypeSymbol* typ)
        : FExecution(info ? info->Execution() : nullptr), FTyp(typ), FData(std::move(data)),
          FMaster(std::move(master)) {}

    RefPtr<IInfo> Call() override { NotPossible(u"Call"); }
    RefPtr<IInfo> Call(const std::vector<Variant>&) override { NotPossible(u"Call"); }
    RefPtr<IInfo> Element(const std::vector<int64_t>&) override { NotPossible(u"Element"); }
    RefPtr<IInfo> GetConstructor(const UnicodeString&, TObject*) override { NotPossible(u"GetConstructor"); }
    TObject* ExternalObject() override { NotPossible(u"ExternalObject"); }
    RefPtr<IInfo> Member(const UnicodeString&) override { NotPossible(u"Member"); }
    // Answers nil instead of raising like its neighbours, so a caller can ask any view for its
    // field names.
    TStrings* FieldMemberNames() override { return nullptr; }
    RefPtr<IInfo> Method(const UnicodeString&) override { NotPossible(u"Method"); }
    RefPtr<IInfo> Parameter(const UnicodeString&) override { NotPossible(u"Parameter"); }
    RefPtr<IInfo> GetInherited() override { NotPossible(u"GetInherited"); }
    void SetExternalObject(TObject*) override { NotPossible(u"SetExternalObject"); }
    TTypeSymbol* TypeSym() override { return FTyp; }
    TzodExecution* Execution() override { return FExecution; }

    // Returns the whole value as Size() cells. With a master the cells are refreshed first; a
    // context with no cells gives an empty result instead of a copy past its end.
    TData Data() override {
        ReadMaster();
        TData result;
        if (FData->CellCount() > 0) {
            result.resize(static_cast<size_t>(Size()));
            FData->CopyCellsTo(result, 0, Size());
        }
        return result;
    }

    // Succeeds only for a one-cell type whose cell holds an interface. Anything else, such as an
    // integer or a record of three cells, falls through to the raise at the end.
    RefPtr<IScriptObj> Obj() override {
        ReadMaster();
        if (Size() == 1) {
            Variant& cell = FData->CellRefAt(0);
            if (cell.IsInterface()) return RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()));
        }
        NotPossible(u"Obj");
    }

    // A value of one cell is returned as it is. A larger or empty one has no single value, so the
    // name of its type comes back as a string; a three-cell record type TFoo gives "TFoo". Use
    // Data for the contents.
    Variant Value() override {
        ReadMaster();
        if (Size() == 1) return FData->GetAsVariant(0);
        return Variant(FTyp->Name);
    }

    UnicodeString ValueAsString() override {
        // The shortcut past Value() is taken only without a master: with one, the cells are stale
        // until ReadMaster has run, which Value() does. The integer and float readers below follow
        // the same rule.
        if (!FMaster && Size() == 1) {
            Variant& cell = FData->CellRefAt(0);
            if (cell.IsString()) return cell.AsStringUnchecked();
        }
        return VariantToString(Value());
    }
    std::string ValueAsDataString() override { return ScriptStringToRawByteString(ValueAsString()); }
    int64_t ValueAsInteger() override {
        if (!FMaster && Size() == 1) {
            Variant& cell = FData->CellRefAt(0);
            if (cell.IsInt64()) return cell.AsInt64Unchecked();
        }
        return Value().ToInt64();
    }
    bool ValueAsBoolean() override { return Value().ToBoolean(); }
    double ValueAsFloat() override {
        if (!FMaster && Size() == 1) {
            Variant& cell = FData->CellRefAt(0);
            if (cell.IsDouble()) return cell.AsDoubleUnchecked();
        }
        return Value().ToDouble();
    }

    // The input must have exactly Size() cells: two cells for a three-cell record raise before
    // anything is written. With a master, the cells are filled first and then handed over whole,
    // which needs the master to have the same size as the type.
    void SetData(const TData& data) override {
        if (static_cast<int64_t>(data.size()) != Size())
            throw Exception(Format(u"Input data of invalid size: %d instead of %d",
                                   {static_cast<int64_t>(data.size()), Size()}));
        FData->WriteCellsFrom(data, 0, Size());
        if (FMaster) {
            if (FMaster->Size() != Size())
                throw Exception(Format(u"Use the .Data property of the type \"%s\" instead of \"%s\"",
                                       {FMaster->Caption(), FTyp->Caption()}));
            WriteMaster();
        }
    }

    void SetValue(const Variant& value) override {
        if (Size() != 1) throw Exception(Format(u"To write values of type \"%s\" use .Data", {FTyp->Caption()}));
        if (value.IsDouble() || value.IsBoolean() || value.IsInterface() || value.IsInt64() || value.IsString())
            FData->SetAsVariant(0, value);
        else if (value.IsFloat())
            FData->SetAsFloat(0, value.ToDouble());
        else if (value.IsOrdinal())
            FData->SetAsInteger(0, value.ToInt64());
        else
            FData->SetAsVariant(0, value);
        WriteMaster();
    }

    // Writes cell 0 without the one-cell check of SetValue, so the caller must know that the type
    // is a single cell.
    void SetValueAsInteger(int64_t value) override {
        FData->SetAsInteger(0, value);
        WriteMaster();
    }
    void SetValueAsString(const UnicodeString& value) override { SetValue(Variant(value)); }

private:
    // Size in cells, taken from the type and not from the context, which may reach further than
    // this value.
    int32_t Size() const noexcept { return FTyp->Size; }
    // Without a master the context is the storage itself and nothing needs fetching. With one, the
    // cells are a buffer that is filled before reads and pushed out by WriteMaster after writes.
    void ReadMaster() {
        if (FMaster) FMaster->Read(FExecution, FData->DataRef());
    }
    void WriteMaster() {
        if (FMaster) FMaster->Write(FExecution, FData->DataRef());
    }
    [[noreturn]] void NotPossible(const char16_t* operation) {
        throw Exception(Format(u"Operation \"IInfo.%s\" not possible on a symbol of type \"%s\"",
                               {UnicodeString(operation), TSymbol::SafeGetCaption(FTyp)}));
    }

    TzodExecution* FExecution;
    TTypeSymbol* FTyp;
    // The viewed cells. For a script variable these are the live stack cells, so a write through
    // the view changes the variable.
    RefPtr<IDataContext> FData;
    // Nil for script data; set for a host variable, whose value lives outside the cells.
    RefPtr<IDataMaster> FMaster;
};

[[noreturn]] void RaiseNotInstalled(const char16_t* what, const TSymbol* sym) {
    throw Exception(Format(u"%s of \"%s\" are not available", {UnicodeString(what), TSymbol::SafeGetCaption(sym)}));
}

TProgramInfoServices gBuiltinServices;
// Nil means that gBuiltinServices is in use.
std::atomic<TProgramInfoServices*> gServices{nullptr};

} // namespace

// ---------------------------------------------------------------------------
// Built-in services

RefPtr<IInfo> TProgramInfoServices::CreateInfo(TProgramInfo* info, const RefPtr<IDataMaster>& master,
                                               const RefPtr<IDataContext>& data, TTypeSymbol* typ) {
    ZOD_ASSERT(typ);
    // A view of plain cells cannot be called, so a type based on a function is refused here rather
    // than failing later at Call.
    if (typ->BaseType() && typ->BaseType()->AsFuncSymbol()) RaiseNotInstalled(u"Function views", typ);
    return MakeRef<TCellsInfo>(info, master, data, typ);
}

RefPtr<IInfo> TProgramInfoServices::CreateFuncInfo(TProgramInfo*, TFuncSymbol* func, IScriptObj*) {
    RaiseNotInstalled(u"Function views", func);
}

RefPtr<IInfo> TProgramInfoServices::CreateClassObjInfo(TProgramInfo* info, TTypeSymbol* typ,
                                                       const RefPtr<IDataContext>& data) {
    return MakeRef<TCellsInfo>(info, nullptr, data, typ);
}

RefPtr<IDataMaster> TProgramInfoServices::CreateExternalVarDataMaster(TzodExecution*, TExternalVarSymbol* sym) {
    RaiseNotInstalled(u"Host variable views", sym);
}

// A nil exec is allowed by the caller in RegisterExternalObject, which passes one when the object
// is not to be registered with the execution.
RefPtr<IScriptObj> TProgramInfoServices::CreateScriptObjInstance(TClassSymbol* cls, TzodProgramExecution* exec) {
    return RefPtr<IScriptObj>(TScriptObjInstance::Create(cls, exec));
}

// The acquire load pairs with the exchange in SetProgramInfoServices: a thread that sees a new
// pointer also sees the object behind it fully built.
TProgramInfoServices& ProgramInfoServices() noexcept {
    TProgramInfoServices* s = gServices.load(std::memory_order_acquire);
    return s ? *s : gBuiltinServices;
}

// Returns the services installed before, or nil if the built-in ones were in use; passing that
// value back restores them. The pointer is not owned, so the object must outlive its use by any
// thread.
TProgramInfoServices* SetProgramInfoServices(TProgramInfoServices* services) noexcept {
    return gServices.exchange(services, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------

TProgramInfo::TProgramInfo(TzodExecution* execution, TzodMainProgram* program)
    : FExecution(execution), FProgram(program), FTable(program ? program->Table() : nullptr) {}

// Keeps FLevel in step with the function, since CellAddress compares it with the level of a
// symbol. No function means level 0.
void TProgramInfo::SetFuncSym(TFuncSymbol* func) noexcept {
    FFuncSym = func;
    FLevel = func ? func->Level() : 0;
}

// Takes the object from the execution's self slot. A slot without an interface clears the script
// object, so one from an earlier call does not linger.
void TProgramInfo::PrepareScriptObj() {
    ZOD_ASSERT(FExecution);
    const Variant& self = FExecution->SelfObjectSlot;
    IScriptObj* obj = self.IsInterface() ? InterfaceCast<IScriptObj>(self.AsInterfaceUnchecked()) : nullptr;
    SetScriptObj(obj);
}

// Reads the object from the Self cell of the method's frame, where PrepareScriptObj uses the
// execution's slot. Gives nil for a plain function, for a method without a Self symbol and for a
// Self cell that holds no interface.
IScriptObj* TProgramInfo::SelfCellObject() const {
    auto* method = As<TMethodSymbol>(FFuncSym);
    if (!method || !method->SelfSym) return nullptr;
    const Variant& cell = StackCell(method->SelfSym);
    return cell.IsInterface() ? InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()) : nullptr;
}

// ---------------------------------------------------------------------------
// Frames

int32_t TProgramInfo::CellAddress(const TDataSymbol* sym) const {
    // Computes base pointer plus StackAddress. The base is that of the running frame for a symbol
    // of the current level, and otherwise the one saved for the symbol's level.
    ZOD_ASSERT(FExecution);
    TStackMixIn& stack = FExecution->Stack;
    int32_t base;
    if (sym->Level == FLevel) {
        base = stack.BasePointer;
    } else {
        ZOD_ASSERT(sym->Level >= 0 && static_cast<size_t>(sym->Level) < stack.LevelBaseStacks.size());
        // The top of the saved bases belongs to the latest activation of that level, which matters
        // under recursion. With 40 and 90 saved for level 1, a level 1 symbol at address 3 seen
        // from level 2 is cell 93.
        const TSimpleIntegerStack& saved = stack.LevelBaseStacks[static_cast<size_t>(sym->Level)];
        ZOD_ASSERT(saved.Count() > 0);
        base = saved.Peek();
    }
    // A symbol of a frame that is not running (host misuse) must not reach
    // past the live cells.
    int64_t addr = int64_t(base) + sym->StackAddress;
    // The sum is made in 64 bits, so a large address cannot wrap into range before the test. With
    // base 100 and StackPointer 110, address 9 gives cell 109 and passes, while address 10 fails.
    ZOD_ASSERT(addr >= 0 && addr < stack.StackPointer);
    return static_cast<int32_t>(addr);
}

Variant& TProgramInfo::StackCell(const TDataSymbol* sym) const { return FExecution->Stack.Cell(CellAddress(sym)); }

// For cells that must hold a reference to a data context. A cell without an interface and one
// whose interface is of another kind both end in the assertion.
IDataContext* TProgramInfo::ContextInCell(const Variant& cell) {
    IDataContext* ctx = cell.IsInterface() ? InterfaceCast<IDataContext>(cell.AsInterfaceUnchecked()) : nullptr;
    ZOD_ASSERT(ctx);
    return ctx;
}

// Gives a context over the storage of the symbol, whether its cell is the data or only refers to
// it.
RefPtr<IDataContext> TProgramInfo::DataSymbolContext(TDataSymbol* sym) {
    int32_t addr = CellAddress(sym);
    TStackMixIn& stack = FExecution->Stack;
    // The cell of a by-reference parameter, of an open array and of Self in a record method holds
    // a reference to a context elsewhere. These must be followed, or the view would show the
    // reference as the value. Self of a class is left out: its cell holds the object reference,
    // which is the value. The record type is tested after removing aliases.
    bool holdsContext = zod::Is<TByRefParamSymbol>(sym) || zod::Is<TOpenArraySymbol>(sym->Typ) ||
                        (zod::Is<TSelfSymbol>(sym) && zod::Is<TRecordSymbol>(TTypeSymbol::SafeUnAliasedType(sym->Typ)));
    if (holdsContext) return RefPtr<IDataContext>::Share(ContextInCell(stack.Cell(addr)));
    // An ordinary variable gets a context that starts at its address in the stack data.
    return stack.ContextPool->Acquire(stack.Data, addr);
}

// ---------------------------------------------------------------------------
// Lookup by name

RefPtr<IInfo> TProgramInfo::GetVars(const UnicodeString& name) {
    // Without a table no name can be found, so this ends in the same error as an unknown name. The
    // result can still be nil for a type that is not a class; the value accessors go through
    // ValueInfo to rule that out.
    TSymbol* sym = FTable ? FTable->FindSymbol(name, cvMagic) : nullptr;
    if (!sym) RaiseVariableNotFound(name);
    return GetSymbolInfo(sym);
}

RefPtr<IInfo> TProgramInfo::GetFunc(const UnicodeString& name) {
    TSymbol* sym = FTable ? FTable->FindSymbol(name, cvMagic) : nullptr;
    if (!sym) throw Exception(Format(u"Function/Method \"%s\" not found", {name}));
    auto* func = As<TFuncSymbol>(sym);
    if (!func)
        throw Exception(Format(u".Func[] cannot handle this symbol: \"%s\". Use .Vars[] instead", {sym->Caption()}));
    return GetFuncBySym(func);
}

RefPtr<IInfo> TProgramInfo::GetFuncBySym(TFuncSymbol* func) {
    // The current script object goes along so that a method can be tied to it. The built-in
    // services raise here.
    return ProgramInfoServices().CreateFuncInfo(this, func, FScriptObj.get());
}

// Chooses the storage by the kind of symbol: stack cells, constant data, a field inside its owner,
// a buffer for a host variable, or an empty object cell for a class type.
RefPtr<IInfo> TProgramInfo::GetSymbolInfo(TSymbol* sym) {
    ZOD_ASSERT(sym);
    TProgramInfoServices& services = ProgramInfoServices();
    if (auto* data = As<TDataSymbol>(sym)) return services.CreateInfo(this, nullptr, DataSymbolContext(data), data->Typ);
    if (auto* c = As<TConstSymbol>(sym)) {
        // A constant has no place in a frame, so its data is given shared cells with a context
        // starting at 0.
        auto cells = MakeRef<TSharedData>(c->Data);
        return services.CreateInfo(this, nullptr, MakeRef<TDataContext>(std::move(cells), 0), c->Typ);
    }
    if (auto* field = As<TFieldSymbol>(sym)) {
        RefPtr<IDataContext> owner;
        if (zod::Is<TRecordSymbol>(field->StructSymbol)) {
            // In a record method the record is reached through Self, whose cell refers to the
            // record's context; DataSymbolContext follows it.
            auto* self = As<TDataSymbol>(FTable ? FTable->FindSymbol(u"Self", cvMagic) : nullptr);
            if (!self) RaiseVariableNotFound(u"Self");
            owner = DataSymbolContext(self);
        } else {
            // A field of a class is only reachable through the object of
            // the method being run.
            if (!FScriptObj) throw Exception(Format(u"Field \"%s\" has no object to read from", {field->Name}));
            owner = RefPtr<IDataContext>::Share(FScriptObj.get());
        }
        // The field's view starts Offset cells into its owner: a field at offset 2 of a record at
        // cell 50 is read from cell 52.
        return services.CreateInfo(this, nullptr, owner->MakeOffsetContext(field->Offset), field->Typ);
    }
    if (auto* ext = As<TExternalVarSymbol>(sym)) {
        ZOD_ASSERT(ext->Typ);
        // These cells are only a buffer of the type's size; the value itself is moved by the
        // master. Creating the master raises with the built-in services, so this branch needs
        // installed ones.
        auto cells = MakeRef<TSharedData>(TData(static_cast<size_t>(ext->Typ->Size)));
        RefPtr<IDataMaster> master = services.CreateExternalVarDataMaster(FExecution, ext);
        // An object is fetched now, so its cell is already filled when the view is created. Other
        // types wait until the view is read.
        if (zod::Is<TClassSymbol>(ext->Typ->BaseType())) master->Read(FExecution, cells->Cells);
        return services.CreateInfo(this, master, MakeRef<TDataContext>(std::move(cells), 0), ext->Typ);
    }
    if (auto* typ = As<TTypeSymbol>(sym)) {
        // Constructors and class methods are reached through a class
        // type's view, which holds no object.
        if (!zod::Is<TClassSymbol>(typ->BaseType())) return nullptr;
        // One cell with an empty interface stands for the missing object.
        auto cells = MakeRef<TSharedData>(TData{EmptyInterfaceCell()});
        return services.CreateClassObjInfo(this, typ, MakeRef<TDataContext>(std::move(cells), 0));
    }
    throw Exception(
        Format(u".Vars[] cannot handle this symbol: \"%s\". Use .Func[] or .Method[] instead", {sym->Caption()}));
}

// Searches the declarations of each unit in the program's own table and returns the first hit, so
// when two units declare the same name the earlier one wins. Units without a main part or a
// declaration table are skipped.
TSymbol* TProgramInfo::FindSymbolInUnits(const UnicodeString& name) {
    ZOD_ASSERT(FProgram);
    TSymbolTable* root = FProgram->OwnTable.get();
    for (int32_t i = 0, n = root->Count(); i < n; ++i) {
        auto* unit = As<TUnitSymbol>(root->GetSymbol(i));
        if (!unit || !unit->Main() || !unit->Main()->DeclTable) continue;
        if (TSymbol* sym = unit->Main()->DeclTable->FindLocal(name)) return sym;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Values by name

RefPtr<IInfo> TProgramInfo::ValueInfo(const UnicodeString& name) {
    RefPtr<IInfo> info = GetVars(name);
    // A type that is not a class has no view and no value.
    if (!info) RaiseVariableNotFound(name);
    return info;
}

Variant TProgramInfo::GetValueAsVariant(const UnicodeString& name) { return ValueInfo(name)->Value(); }
void TProgramInfo::SetValueAsVariant(const UnicodeString& name, const Variant& value) {
    ValueInfo(name)->SetValue(value);
}
TData TProgramInfo::GetData(const UnicodeString& name) { return ValueInfo(name)->Data(); }
void TProgramInfo::SetData(const UnicodeString& name, const TData& value) { ValueInfo(name)->SetData(value); }
UnicodeString TProgramInfo::GetValueAsString(const UnicodeString& name) { return ValueInfo(name)->ValueAsString(); }
void TProgramInfo::SetValueAsString(const UnicodeString& name, const UnicodeString& value) {
    // Writes by name go through SetValue, which refuses types of more than one cell and widens the
    // value where needed.
    ValueInfo(name)->SetValue(Variant(value));
}

// Gives the first UTF-16 unit: "abc" gives 'a' and an empty string gives 0. A character outside
// the basic plane yields only its first surrogate.
char16_t TProgramInfo::GetValueAsChar(const UnicodeString& name) {
    UnicodeString s = ValueInfo(name)->ValueAsString();
    return s.empty() ? u'\0' : s[0];
}

std::string TProgramInfo::GetValueAsDataString(const UnicodeString& name) {
    return ScriptStringToRawByteString(ValueInfo(name)->ValueAsString());
}
void TProgramInfo::SetValueAsDataString(const UnicodeString& name, const std::string& value) {
    ValueInfo(name)->SetValue(Variant(RawByteStringToScriptString(value)));
}

int64_t TProgramInfo::GetValueAsInteger(const UnicodeString& name) { return ValueInfo(name)->ValueAsInteger(); }
void TProgramInfo::SetValueAsInteger(const UnicodeString& name, int64_t value) {
    ValueInfo(name)->SetValue(Variant(value));
}
bool TProgramInfo::GetValueAsBoolean(const UnicodeString& name) { return ValueInfo(name)->Value().ToBoolean(); }
void TProgramInfo::SetValueAsBoolean(const UnicodeString& name, bool value) {
    ValueInfo(name)->SetValue(Variant(value));
}
double TProgramInfo::GetValueAsFloat(const UnicodeString& name) { return ValueInfo(name)->ValueAsFloat(); }
void TProgramInfo::SetValueAsFloat(const UnicodeString& name, double value) {
    ValueInfo(name)->SetValue(Variant(value));
}

TObject* TProgramInfo::GetValueAsObject(const UnicodeString& name) {
    // Uses GetVars and not ValueInfo, so a type that is not a class gives nil instead of an error.
    // A variable that holds no object still raises in Obj.
    RefPtr<IInfo> info = GetVars(name);
    if (!info) return nullptr;
    RefPtr<IScriptObj> obj = info->Obj();
    return obj ? obj->GetExternalObject() : nullptr;
}

TClassSymbol* TProgramInfo::GetValueAsClassSymbol(const UnicodeString& name) {
    RefPtr<IInfo> info = ValueInfo(name);
    // Only a class reference holds a class symbol; any other integer read
    // as one would be a wild pointer.
    ZOD_ASSERT(zod::Is<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(info->TypeSym())));
    int64_t ref = info->ValueAsInteger();
    TClassSymbol* cls = TClassSymbol::FromReference(ref);
    // Zero is the nil reference and passes without an error. Any other value must be recognised by
    // FromReference.
    if (ref != 0 && !cls) throw Exception(u"Invalid class reference");
    return cls;
}

TStrings* TProgramInfo::GetValueAsTStrings(const UnicodeString& name) {
    TObject* obj = GetValueAsObject(name);
    if (!obj) return nullptr;
    // A nil object has already returned nil, so failing here means that there is an object of some
    // other class.
    auto* list = As<TStrings>(obj);
    if (!list) throw Exception(u"Invalid class typecast");
    return list;
}

// ---------------------------------------------------------------------------
// Parameters

TParamSymbol* TProgramInfo::ParamSymbol(int32_t index) const {
    // With no function set the count is 0 and every index raises.
    int32_t count = FFuncSym ? FFuncSym->ParamCount() : 0;
    // One unsigned comparison covers both ends: -1 becomes 4294967295 and fails just like an index
    // equal to count.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count))
        throw Exception(Format(u"Incorrect parameter index %d", {index}));
    return FFuncSym->GetParam(index);
}

RefPtr<IInfo> TProgramInfo::GetParams(int32_t index) { return GetSymbolInfo(ParamSymbol(index)); }

// Returns the variant that holds the argument. For a by-reference parameter this is the first cell
// of the variable passed in, so the setters below change the caller's variable; otherwise it is
// the parameter's own cell. The pointer aims into live storage and should not be kept beyond the
// call.
Variant* TProgramInfo::GetParamAsPVariant(int32_t index) {
    TParamSymbol* param = ParamSymbol(index);
    Variant& cell = StackCell(param);
    if (zod::Is<TByRefParamSymbol>(param)) return &ContextInCell(cell)->CellRefAt(0);
    return &cell;
}

int64_t TProgramInfo::GetParamAsInteger(int32_t index) {
    Variant* p = GetParamAsPVariant(index);
    // The type test makes the unchecked read valid; other types are converted. The string, float
    // and boolean readers below do the same.
    return p->IsInt64() ? p->AsInt64Unchecked() : p->ToInt64();
}

void TProgramInfo::SetParamAsInteger(int32_t index, int64_t value) { GetParamAsPVariant(index)->SetInt64(value); }

UnicodeString TProgramInfo::GetParamAsString(int32_t index) {
    Variant* p = GetParamAsPVariant(index);
    return p->IsString() ? p->AsStringUnchecked() : VariantToString(*p);
}

void TProgramInfo::SetParamAsString(int32_t index, const UnicodeString& value) {
    GetParamAsPVariant(index)->SetString(value);
}

std::string TProgramInfo::GetParamAsDataString(int32_t index) {
    return ScriptStringToRawByteString(GetParamAsString(index));
}

void TProgramInfo::SetParamAsDataString(int32_t index, const std::string& value) {
    SetParamAsString(index, RawByteStringToScriptString(value));
}

double TProgramInfo::GetParamAsFloat(int32_t index) {
    Variant* p = GetParamAsPVariant(index);
    return p->IsDouble() ? p->AsDoubleUnchecked() : p->ToDouble();
}

bool TProgramInfo::GetParamAsBoolean(int32_t index) {
    Variant* p = GetParamAsPVariant(index);
    return p->IsBoolean() ? p->AsBooleanUnchecked() : p->ToBoolean();
}

TObject* TProgramInfo::GetParamAsObject(int32_t index) {
    Variant* p = GetParamAsPVariant(index);
    // The cell must hold an interface. A nil one gives nil, while one that is no script object
    // raises, so nil from here does not hide a wrong type.
    ZOD_ASSERT(p->IsInterface());
    IInterface* intf = p->AsInterfaceUnchecked();
    if (!intf) return nullptr;
    auto* obj = InterfaceCast<IScriptObj>(intf);
    if (!obj) throw Exception(u"Interface not supported");
    return obj->GetExternalObject();
}

// ---------------------------------------------------------------------------
// Result

Variant* TProgramInfo::GetResultAsPVariant() {
    // A procedure has no result symbol and is reported as a missing variable, as is a call with no
    // function set.
    TResultSymbol* result = FFuncSym ? FFuncSym->Result : nullptr;
    if (!result) RaiseVariableNotFound(u"Result");
    return &StackCell(result);
}

// ---------------------------------------------------------------------------
// Host objects

TClassSymbol* TProgramInfo::FindClassSymbolForObject(TObject* obj, bool exactClassMatch) {
    // A symbol with the name of the object's own class ends the search. If it is no class symbol
    // the result is nil, and the ancestors are not tried.
    if (TSymbol* hit = FindSymbolInUnits(UnicodeString(obj->ClassName()))) return As<TClassSymbol>(hit);
    if (exactClassMatch) return nullptr;
    // Climbs from the direct parent, so the nearest declared ancestor wins. If TLeaf derives from
    // TMid and TMid from TBase, and the script declares only TBase, a TLeaf object gets TBase.
    for (TClass c = obj->ClassType()->parent; c; c = c->parent)
        if (auto* cls = As<TClassSymbol>(FindSymbolInUnits(UnicodeString(c->name)))) return cls;
    return nullptr;
}

// Wraps a host object in a new script object of the matching class. A nil object gives nil, and a
// class that the script does not declare raises before anything is created.
RefPtr<IScriptObj> TProgramInfo::RegisterExternalObject(TObject* obj, bool registerWithExecution,
                                                        bool exactClassMatch) {
    ZOD_ASSERT(FExecution);
    if (!obj) return nullptr;
    TClassSymbol* cls = FindClassSymbolForObject(obj, exactClassMatch);
    if (!cls)
        throw Exception(Format(u"Unable to register external object of type \"%s\". Class not found",
                               {UnicodeString(obj->ClassName())}));
    RefPtr<IScriptObj> scriptObj =
        ProgramInfoServices().CreateScriptObjInstance(cls, registerWithExecution ? ProgramExecution() : nullptr);
    scriptObj->SetExternalObject(obj);
    return scriptObj;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TProgramInfo> AcquireProgramInfo(TzodExecution* exec, TFuncSymbol* func) {
    ZOD_ASSERT(exec);
    // A program execution supplies the info itself, and ReleaseProgramInfo hands it back to the
    // same place. Pass the same execution to both.
    if (auto* pexec = As<TzodProgramExecution>(exec)) return pexec->AcquireProgramInfo(func);
    // Other executions get a fresh info, for the root of the program last on the call stack.
    TzodProgram* current = exec->CallStackLastProg();
    ZOD_ASSERT(current && current->Root);
    auto info = std::make_unique<TProgramInfo>(exec, current->Root);
    info->SetFuncSym(func);
    // Lookups by name then start at the function's parameters. Without a function the table of the
    // main program set by the constructor stays.
    if (func) info->SetTable(func->Params.get());
    return info;
}

void ReleaseProgramInfo(TzodExecution* exec, std::unique_ptr<TProgramInfo> info) noexcept {
    // For other executions the info is not handed on and is destroyed on return.
    if (auto* pexec = As<TzodProgramExecution>(exec)) pexec->ReleaseProgramInfo(std::move(info));
}

} // namespace zod
