/*
 * Gives host code views on script values, objects, arrays, functions and properties. SetChild
 * picks the view class for a type, and Member, Element, Parameter and Call return further views
 * that mostly share the cells of what they came from, so a write through a view reaches the
 * script's data. A view with a data master reads through it before answering and writes through it
 * after a change. Calls are built as expression trees and run by RunHostCall on the execution's
 * own stack, whose pointer and host object are put back afterwards. Misuse such as a wrong size or
 * an unknown member raises an exception.
 */
#include "zodInfo.h"

#include <mutex>

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

namespace {

[[noreturn]] void Raise(const UnicodeString& fmt, std::initializer_list<Variant> args) {
    throw Exception(Format(fmt, args));
}

TTypeSymbol* UnAliased(TTypeSymbol* t) { return TTypeSymbol::SafeUnAliasedType(t); }

// The pointer is borrowed: the cell's reference keeps the object alive, so it must not be used
// after the cell changes. A cell that holds no interface gives null.
IScriptObj* ScriptObjOfCell(const Variant& cell) {
    return cell.IsInterface() ? InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()) : nullptr;
}

IScriptDynArray* DynArrayOfCell(const Variant& cell) {
    return cell.IsInterface() ? InterfaceCast<IScriptDynArray>(cell.AsInterfaceUnchecked()) : nullptr;
}

// Wraps cells that belong to no script variable. Called with {} it makes a context of no cells,
// which CreateCallExpr takes as a direct call of the symbol instead of a call through a function
// pointer.
RefPtr<IDataContext> OwnContext(TData data) {
    return MakeRef<TDataContext>(MakeRef<TSharedData>(std::move(data)), 0);
}

// A stack area reserved above the stack pointer for the length of a host
// call, cleared and given back on every exit.
class TStackReservation {
public:
    TStackReservation(TzodExecution* exec, int32_t size) : FStack(exec->Stack), FBase(exec->Stack.StackPointer) {
        // Computed in 64 bits so that a large size cannot wrap around and pass the check. Moving
        // the stack pointer past the area keeps the frames of the called function above it.
        int64_t top = int64_t(FBase) + size;
        if (top > INT32_MAX) throw EScriptStackException(u"Stack overflow");
        if (top > FStack.AllocatedCells) FStack.GrowTo(static_cast<int32_t>(top));
        FSize = size;
        FStack.StackPointer = static_cast<int32_t>(top);
    }
    TStackReservation(const TStackReservation&) = delete;
    TStackReservation& operator=(const TStackReservation&) = delete;
    ~TStackReservation() {
        FStack.StackPointer = FBase;
        // The cells are emptied so that strings and interfaces left by the call are not kept alive
        // by unused stack space.
        for (int32_t i = FBase + FSize - 1; i >= FBase; --i) FStack.Cell(i).Clear();
    }

    int32_t Base() const noexcept { return FBase; }

private:
    TStackMixIn& FStack;
    int32_t FBase;
    int32_t FSize = 0;
};

// The execution's host object for the length of a call; a call made from
// inside a host body gives the body's own back afterwards.
class THostObjectScope {
public:
    THostObjectScope(TzodExecution* exec, TObject* obj) : FExec(exec), FSaved(exec->HostObject) {
        exec->HostObject = obj;
    }
    ~THostObjectScope() { FExec->HostObject = FSaved; }
    THostObjectScope(const THostObjectScope&) = delete;
    THostObjectScope& operator=(const THostObjectScope&) = delete;

private:
    TzodExecution* FExec;
    TObject* FSaved;
};

// Finds the program in which to build a call: the execution's own if it is a program execution,
// otherwise the root of the last program on its call stack. A null answer trips the assertion in
// RunHostCall.
TzodMainProgram* ProgramOf(TzodExecution* exec) {
    if (auto* pexec = As<TzodProgramExecution>(exec)) return pexec->Program();
    TzodProgram* current = exec ? exec->CallStackLastProg() : nullptr;
    return current ? current->Root : nullptr;
}

// Initialises a call built by a view and runs it; the result's cells are
// copied into result (left empty for a procedure).
void RunHostCall(TzodExecution* exec, TzodMainProgram* prog, TFuncExprBase* expr, TTypeSymbol* resultType,
                 TData& result) {
    ZOD_ASSERT(exec && prog);
    // The expression is initialised before it is bound to the execution, and its arguments must
    // have been added by the caller by then.
    expr->Initialize(prog);
    BindHostCall(exec, expr);
    result.clear();
    if (!resultType) {
        expr->EvalNoResult(exec);
        return;
    }
    int32_t size = resultType->Size;
    // A result of at most one cell comes back as a variant, so no stack has to be reserved. result
    // then holds exactly one cell.
    if (size <= 1) {
        Variant v;
        expr->Eval(exec, v);
        result.push_back(std::move(v));
        return;
    }
    // A result of several cells is copied by the call into cells addressed
    // from the frame base: reserve them on the stack.
    TStackReservation area(exec, size);
    // The call addresses its result relative to the frame base: an area at cell 120 with a base
    // pointer of 100 gives 20.
    expr->ResultFrameAddr = area.Base() - exec->Stack.BasePointer;
    RefPtr<IDataContext> data = expr->GetDataPtr(exec);
    result.resize(static_cast<size_t>(size));
    // The cells have to be copied out here, because the reservation clears them when it goes out
    // of scope.
    data->CopyCellsTo(result, 0, size);
}

// Fields of cls and its ancestors, ancestors first, each class's in its
// own order.
void CollectFields(TCompositeTypeSymbol* cls, TStringList& list) {
    // Inserting at the front puts the root ancestor first. The field list reached from cls is then
    // walked once per class and filtered by owner, which groups the fields by class and keeps
    // their order.
    std::vector<TCompositeTypeSymbol*> chain;
    for (TCompositeTypeSymbol* c = cls; c; c = c->Parent) chain.insert(chain.begin(), c);
    TFieldSymbol* first = cls ? cls->FirstField() : nullptr;
    for (TCompositeTypeSymbol* c : chain)
        for (TFieldSymbol* f = first; f; f = f->NextField)
            if (f->StructSymbol == c) list.AddObject(f->Name, f);
}

TSymbol* FindMember(TCompositeTypeSymbol* cls, const UnicodeString& name) {
    return cls && cls->Members ? cls->Members->FindSymbol(name, cvMagic) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Data masters

int32_t TExternalVarDataMaster::Size() {
    auto* sym = static_cast<TExternalVarSymbol*>(FSym);
    return sym->Typ ? sym->Typ->Size : 0;
}

void TExternalVarDataMaster::Read(TzodExecution* exec, TData& data) {
    auto* sym = static_cast<TExternalVarSymbol*>(FSym);
    TFuncSymbol* read = sym->ReadFunc();
    // Without a read function data is left as it was, so the view goes on showing its present
    // cells.
    if (!read) return;
    TzodMainProgram* prog = ProgramOf(exec);
    auto expr = MakeRef<TFuncSimpleExpr>(prog, NullScriptPos, read);
    TData value;
    RunHostCall(exec, prog, expr.get(), read->Typ, value);
    // Copies no more than both sides hold: with a shorter result the remaining cells of data keep
    // their values, and surplus result cells are dropped.
    size_t n = std::min(value.size(), data.size());
    for (size_t i = 0; i < n; ++i) data[i] = value[i];
}

void TExternalVarDataMaster::Write(TzodExecution* exec, const TData& data) {
    auto* sym = static_cast<TExternalVarSymbol*>(FSym);
    TFuncSymbol* write = sym->WriteFunc();
    // Without a write function the write is silently dropped: the view's own cells have changed,
    // but nothing is called.
    if (!write) return;
    TzodMainProgram* prog = ProgramOf(exec);
    auto expr = MakeRef<TFuncSimpleExpr>(prog, NullScriptPos, write);
    if (write->ParamCount() > 0) {
        TTypeSymbol* typ = write->GetParamType(0);
        // More cells than the parameter needs are accepted, and the constant is built from cell 0
        // on. Fewer would make it read past the end.
        if (static_cast<int64_t>(data.size()) < (typ ? typ->Size : 1))
            Raise(u"Input data of invalid size: %d instead of %d",
                  {static_cast<int64_t>(data.size()), typ ? typ->Size : 1});
        expr->AddArg(TConstExpr::CreateFromData(typ, data, 0));
    }
    TData ignored;
    // The null result type makes RunHostCall evaluate without a result, whatever the write
    // function returns.
    RunHostCall(exec, prog, expr.get(), nullptr, ignored);
}

// ---------------------------------------------------------------------------

TTempParam::TTempParam(TParamSymbol* param)
    : TParamSymbol(param->Name, param->Typ), Data(MakeRef<TSharedData>()),
      IsVarParam(zod::Is<TVarParamSymbol>(param)) {
    // An untyped parameter gets one cell. Typed cells start with the type's initial value, so a
    // parameter the host leaves unset still goes into the call with a defined value.
    int32_t size = param->Typ ? param->Typ->Size : 1;
    Data->Cells.resize(static_cast<size_t>(size < 0 ? 0 : size));
    if (param->Typ) param->Typ->InitData(Data->Cells, 0);
    Size = Data->Count();
}

// ---------------------------------------------------------------------------
// TInfo

TInfo::TInfo(const TInfoRun& run, TTypeSymbol* typeSym, RefPtr<IDataContext> dataPtr, RefPtr<IDataMaster> dataMaster)
    : FRun(run), FTypeSym(typeSym), FDataPtr(std::move(dataPtr)), FDataMaster(std::move(dataMaster)) {}

// Chooses the view by the unaliased base type but passes typ itself on, so that messages show the
// name the script used. typ must not be null.
RefPtr<IInfo> TInfo::SetChild(const TInfoRun& run, const RefPtr<IDataMaster>& master,
                              const RefPtr<IDataContext>& data, TTypeSymbol* typ) {
    ZOD_ASSERT(typ && "a view needs a type");
    TTypeSymbol* base = typ->BaseType();
    ZOD_ASSERT(base);
    if (base->IsBaseType() || zod::Is<TEnumerationSymbol>(base) || zod::Is<TSetOfSymbol>(base))
        return MakeRef<TInfoData>(run, typ, data, master);
    // Function types are caught before the structured kinds. The view is given data, so if there
    // is a cell, it is called through the function pointer in that cell.
    if (TFuncSymbol* func = typ->AsFuncSymbol())
        return MakeRef<TInfoFunc>(run, func, data, master, nullptr, nullptr);
    if (zod::Is<TRecordSymbol>(base)) return MakeRef<TInfoRecord>(run, typ, data, master);
    // Has to be tested before the static array, because an open array symbol also passes as a
    // static one and would get a view that trusts declared bounds.
    if (zod::Is<TOpenArraySymbol>(base)) return MakeRef<TInfoOpenArray>(run, typ, data, master);
    if (zod::Is<TStaticArraySymbol>(base)) return MakeRef<TInfoStaticArray>(run, typ, data, master);
    if (zod::Is<TDynamicArraySymbol>(base)) return MakeRef<TInfoDynamicArray>(run, typ, data, master);
    if (zod::Is<TClassSymbol>(base)) return MakeRef<TInfoClassObj>(run, typ, data, master);
    if (zod::Is<TClassOfSymbol>(base)) return MakeRef<TInfoClassOf>(run, typ, data, master);
    // Interfaces, nil and other one-cell kinds are seen as plain values.
    return MakeRef<TInfoData>(run, typ, data, master);
}

// Does not return; methods end with this call in place of a return value.
void TInfo::NotPossible(const char16_t* operation) {
    Raise(u"Operation \"IInfo.%s\" not possible on a symbol of type \"%s\"",
          {UnicodeString(operation), TSymbol::SafeGetCaption(FTypeSym)});
}

UnicodeString TInfo::ValueAsString() { return VariantToString(Value()); }
std::string TInfo::ValueAsDataString() { return ScriptStringToRawByteString(ValueAsString()); }

RefPtr<IInfo> TInfo::IntegerConst(int64_t value) const {
    ZOD_ASSERT(FRun.Program);
    return MakeRef<TInfoConst>(FRun, FRun.Program->TypInteger, Variant(value));
}

// ---------------------------------------------------------------------------
// TInfoData

void TInfoData::ReadMaster() {
    // Refreshes the view's own cells from the master. Accessors call it before they look at a
    // cell, as the value may have changed since the last access.
    if (FDataMaster) FDataMaster->Read(FRun.Exec, FDataPtr->DataRef());
}

void TInfoData::WriteMaster() {
    if (FDataMaster) FDataMaster->Write(FRun.Exec, FDataPtr->DataRef());
}

// A context may start part way into its data, so the cells in view are the count minus the start
// address: with 5 cells and start 5 there are none.
bool TInfoData::HasCell() { return FDataPtr && int64_t(FDataPtr->CellCount()) - FDataPtr->StartAddr() > 0; }

// Answers a reference into the live data, not a copy, so an assignment to it changes the script's
// value. operation is used just for the message.
Variant& TInfoData::FirstCell(const char16_t* operation) {
    // A function view over no data, or a view past its cells.
    if (!HasCell()) NotPossible(operation);
    return FDataPtr->CellRefAt(0);
}

TData TInfoData::Data() {
    ReadMaster();
    TData result;
    // A view over no cells, such as that of a directly bound function, gives an empty result
    // instead of an error.
    if (HasCell()) {
        result.resize(static_cast<size_t>(TypeSize()));
        FDataPtr->CopyCellsTo(result, 0, TypeSize());
    }
    return result;
}

RefPtr<IScriptObj> TInfoData::Obj() {
    ReadMaster();
    // Succeeds for a single cell that holds an interface; a wider type or another kind of value
    // raises. If the interface is no script object the answer is a null reference.
    if (TypeSize() == 1) {
        Variant& cell = FirstCell(u"Obj");
        if (cell.IsInterface()) return RefPtr<IScriptObj>::Share(ScriptObjOfCell(cell));
    }
    NotPossible(u"Obj");
}

Variant TInfoData::Value() {
    ReadMaster();
    if (TypeSize() == 1) return FirstCell(u"Value");
    // A value of several cells does not fit into one variant, so the type's name stands in for it;
    // Data gives the cells.
    return Variant(FTypeSym->Name);
}

UnicodeString TInfoData::ValueAsString() {
    // Shortcut that reads a string straight from the cell. With a master the cell may be out of
    // date, so the general path through Value is taken, as in the integer and float versions
    // below.
    if (!FDataMaster && TypeSize() == 1) {
        Variant& cell = FirstCell(u"Value");
        if (cell.IsString()) return cell.AsStringUnchecked();
    }
    return TInfo::ValueAsString();
}

int64_t TInfoData::ValueAsInteger() {
    if (!FDataMaster && TypeSize() == 1) {
        Variant& cell = FirstCell(u"Value");
        if (cell.IsInt64()) return cell.AsInt64Unchecked();
    }
    return TInfo::ValueAsInteger();
}

double TInfoData::ValueAsFloat() {
    if (!FDataMaster && TypeSize() == 1) {
        Variant& cell = FirstCell(u"Value");
        if (cell.IsDouble()) return cell.AsDoubleUnchecked();
    }
    return TInfo::ValueAsFloat();
}

void TInfoData::SetData(const TData& data) {
    if (static_cast<int64_t>(data.size()) != TypeSize())
        Raise(u"Input data of invalid size: %d instead of %d", {static_cast<int64_t>(data.size()), TypeSize()});
    FDataPtr->WriteCellsFrom(data, 0, TypeSize());
    if (FDataMaster) {
        // A master takes whole values only, so a view whose size differs from the master's cannot
        // be written through it.
        if (FDataMaster->Size() != TypeSize())
            Raise(u"Use the .Data property of the type \"%s\" instead of \"%s\"",
                  {FDataMaster->Caption(), FTypeSym->Caption()});
        WriteMaster();
    }
}

void TInfoData::SetValue(const Variant& value) {
    if (TypeSize() != 1) Raise(u"To write values of type \"%s\" use .Data", {FTypeSym->Caption()});
    // Called for its check alone: it raises when the view has no cell, before anything is written.
    FirstCell(u"SetValue");
    // These kinds are stored unchanged. Other float kinds are widened to double and other ordinals
    // to a 64-bit integer, so a single 1.5 is stored as the double 1.5.
    if (value.IsDouble() || value.IsBoolean() || value.IsInterface() || value.IsInt64() || value.IsString())
        FDataPtr->SetAsVariant(0, value);
    else if (value.IsFloat())
        FDataPtr->SetAsFloat(0, value.ToDouble());
    else if (value.IsOrdinal())
        FDataPtr->SetAsInteger(0, value.ToInt64());
    else
        FDataPtr->SetAsVariant(0, value);
    WriteMaster();
}

// Writes the integer straight into the cell, without SetValue's choice by variant kind, and then
// passes it to the master.
void TInfoData::SetValueAsInteger(int64_t value) {
    FirstCell(u"SetValue").SetInt64(value);
    WriteMaster();
}

// ---------------------------------------------------------------------------

TInfoConst::TInfoConst(const TInfoRun& run, TTypeSymbol* typeSym, const Variant& value)
    : TInfo(run, typeSym, nullptr) {
    // There is at least one cell, so the value has a place even for a missing type or one of size
    // 0. Further cells of a wider type stay empty.
    int32_t size = typeSym && typeSym->Size > 0 ? typeSym->Size : 1;
    FData.resize(static_cast<size_t>(size));
    FData[0] = value;
}

// ---------------------------------------------------------------------------
// Objects

IScriptObj* TInfoClass::ScriptObj() {
    if (!FDataPtr || FDataPtr->CellCount() <= FDataPtr->StartAddr()) return nullptr;
    return ScriptObjOfCell(FDataPtr->CellRefAt(0));
}

RefPtr<IScriptObj> TInfoClass::Obj() { return RefPtr<IScriptObj>::Share(ScriptObj()); }

RefPtr<IInfo> TInfoClass::Method(const UnicodeString& name) {
    auto* cls = As<TClassSymbol>(FTypeSym->BaseType());
    if (!cls) Raise(u"\"%s\" is not a class and has no method \"%s\"", {FTypeSym->Caption(), name});
    auto* meth = As<TMethodSymbol>(FindMember(cls, name));
    if (!meth) Raise(u"Method \"%s\" not found in class \"%s\"", {name, FTypeSym->Caption()});
    // The view gets no cells, so it calls meth directly, and it holds its own reference to the
    // object, which keeps the object alive as long as the view. For a nil object that reference is
    // null.
    return MakeRef<TInfoFunc>(FRun, meth, OwnContext({}), nullptr, Obj(), cls);
}

RefPtr<IInfo> TInfoClass::GetConstructor(const UnicodeString& methName, TObject* extObject) {
    RefPtr<IInfo> ctor = Method(methName);
    // The host object is only stored in the view here. Evaluate makes it the execution's host
    // object while the constructor runs.
    ctor->SetExternalObject(extObject);
    return ctor;
}

RefPtr<IInfo> TInfoClass::GetInherited() {
    auto* cls = As<TClassSymbol>(FTypeSym->BaseType());
    TClassSymbol* parent = cls ? cls->ParentClass() : nullptr;
    if (!parent) NotPossible(u"GetInherited");
    // Shares the same cells and changes just the static type, so the object itself remains the
    // same.
    return Child(FDataPtr, parent);
}

UnicodeString TInfoClass::ValueAsString() {
    IScriptObj* obj = ScriptObj();
    // Nil has to be handled before the class is asked for. A destroyed object can still be named
    // here, though its fields are out of reach.
    if (!obj) return u"(nil)";
    TClassSymbol* cls = obj->ClassSym();
    if (obj->GetDestroyed()) return cls ? u"destroyed " + cls->Name : UnicodeString(u"destroyed object");
    return cls ? cls->Name : UnicodeString(u"N/A");
}

TObject* TInfoClassObj::ExternalObject() {
    IScriptObj* obj = ScriptObj();
    // Nil and destroyed objects both answer null, whereas SetExternalObject treats them as a
    // broken precondition.
    if (!obj || obj->GetDestroyed()) return nullptr;
    return obj->GetExternalObject();
}

void TInfoClassObj::SetExternalObject(TObject* extObj) {
    IScriptObj* obj = ScriptObj();
    ZOD_ASSERT(obj && "no object to bind a host object to");
    ZOD_ASSERT(!obj->GetDestroyed());
    obj->SetExternalObject(extObj);
}

RefPtr<IInfo> TInfoClassObj::Member(const UnicodeString& name) {
    IScriptObj* obj = ScriptObj();
    // The object's actual class is searched, so members that a descendant adds are found through a
    // variable of the ancestor type. A nil object falls back to the declared class, where a wrong
    // name is still reported as such.
    TCompositeTypeSymbol* cls = obj && obj->ClassSym() ? obj->ClassSym() : As<TClassSymbol>(FTypeSym->BaseType());
    TSymbol* member = FindMember(cls, name);
    if (!member) Raise(u"\"%s\" is not a member of class \"%s\"", {name, FTypeSym->Caption()});
    if (auto* field = As<TFieldSymbol>(member)) {
        // Reading a field of nil or of a destroyed object would reach cells
        // that are not there.
        if (!obj) throw Exception(u"Object not instantiated");
        if (obj->GetDestroyed()) throw Exception(u"Object already destroyed");
        // The sum is 64-bit so that it cannot wrap. In an object of 4 cells in view, a field of 2
        // cells fits at offset 2 but not at offset 3.
        if (field->Offset < 0 || int64_t(field->Offset) + (field->Typ ? field->Typ->Size : 1) >
                                     int64_t(obj->CellCount()) - obj->StartAddr())
            throw Exception(Format(u"Field \"%s\" is outside its object", {field->Name}));
        // The new context shares the object's cells, so writing through the field's view changes
        // the object.
        return Child(obj->MakeOffsetContext(field->Offset), field->Typ);
    }
    // Nothing is read at this point: the property view calls its accessor when its value is asked
    // for or set.
    if (auto* prop = As<TPropertySymbol>(member)) return MakeRef<TInfoProperty>(FRun, prop, Obj());
    Raise(u"\"%s\" is not supported as class member", {UnicodeString(member->ClassName())});
}

TStrings* TInfoClassObj::FieldMemberNames() {
    if (!FMembersCache) FMembersCache = std::make_unique<TStringList>();
    // Rebuilt on each call, because the cell may by now refer to an object of another class. The
    // view owns the list, so the answer is valid until the next call or the view's end; it is
    // empty for nil.
    FMembersCache->Clear();
    IScriptObj* obj = ScriptObj();
    if (obj && !obj->GetDestroyed()) CollectFields(obj->ClassSym(), *FMembersCache);
    return FMembersCache.get();
}

// ---------------------------------------------------------------------------
// Records

RefPtr<IInfo> TInfoRecord::Member(const UnicodeString& name) {
    auto* rec = As<TRecordSymbol>(FTypeSym->BaseType());
    TSymbol* member = rec && rec->Members ? rec->Members->FindLocal(name) : nullptr;
    auto* field = As<TFieldSymbol>(member);
    if (!field) Raise(u"No member \"%s\" found in record \"%s\"", {name, FTypeSym->Caption()});
    return Child(FDataPtr->MakeOffsetContext(field->Offset), field->Typ);
}

TStrings* TInfoRecord::FieldMemberNames() {
    // Built once and kept, since the fields depend on the record type alone, which does not change
    // during the life of the view.
    if (!FMembersCache) {
        FMembersCache = std::make_unique<TStringList>();
        auto* rec = As<TRecordSymbol>(FTypeSym->BaseType());
        for (TFieldSymbol* f = rec ? rec->FirstField() : nullptr; f; f = f->NextField)
            if (f->StructSymbol == rec) FMembersCache->AddObject(f->Name, f);
    }
    return FMembersCache.get();
}

// ---------------------------------------------------------------------------
// Static and open arrays

RefPtr<IInfo> TInfoStaticArray::Member(const UnicodeString& name) {
    auto* arr = As<TStaticArraySymbol>(FTypeSym->BaseType());
    ZOD_ASSERT(arr);
    if (FastSameText(name, u"length"))
        return IntegerConst(int64_t(arr->HighBound) - arr->LowBound + 1);
    if (FastSameText(name, u"low")) return IntegerConst(arr->LowBound);
    if (FastSameText(name, u"high")) return IntegerConst(arr->HighBound);
    Raise(u"\"%s\" is not a member of array \"%s\"", {name, FTypeSym->Caption()});
}

UnicodeString TInfoStaticArray::ValueAsString() { return FTypeSym->Description(); }

// Takes one index per dimension and sums up a single cell offset. For array[1..3] of array[0..1]
// of Integer the indices 2 and 1 give (2 - 1) * 2 + (1 - 0) * 1 = 3. Fewer indices than dimensions
// give a view of the remaining inner array.
RefPtr<IInfo> TInfoStaticArray::Element(const std::vector<int64_t>& indices) {
    if (indices.empty()) throw Exception(u"Too few indices");
    TTypeSymbol* typ = FTypeSym;
    int64_t offset = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
        auto* arr = As<TStaticArraySymbol>(UnAliased(typ));
        if (!arr || zod::Is<TOpenArraySymbol>(arr)) throw Exception(u"Too many indices");
        int64_t index = indices[i];
        // The number in the message is the position of the offending index, counted from 0, not
        // its value.
        if (index > arr->HighBound) Raise(u"Upper bound exceeded! Index %d", {static_cast<int64_t>(i)});
        if (index < arr->LowBound) Raise(u"Lower bound exceeded! Index %d", {static_cast<int64_t>(i)});
        offset += (index - arr->LowBound) * arr->ElementCells();
        typ = arr->Typ;
    }
    return Child(FDataPtr->MakeOffsetContext(static_cast<int32_t>(offset)), typ);
}

// An open array carries its length in its context: each element takes one cell, so the cells in
// view are the elements.
int64_t TInfoOpenArray::CellsViewed() { return int64_t(FDataPtr->CellCount()) - FDataPtr->StartAddr(); }

RefPtr<IInfo> TInfoOpenArray::Member(const UnicodeString& name) {
    int64_t length = CellsViewed();
    if (FastSameText(name, u"length")) return IntegerConst(length);
    if (FastSameText(name, u"low")) return IntegerConst(0);
    // An empty array has length 0 and therefore high -1, so a loop from low to high does not run.
    if (FastSameText(name, u"high")) return IntegerConst(length - 1);
    Raise(u"\"%s\" is not a member of class \"%s\"", {name, FTypeSym->Caption()});
}

RefPtr<IInfo> TInfoOpenArray::Element(const std::vector<int64_t>& indices) {
    if (indices.empty()) throw Exception(u"Too few indices");
    if (indices.size() > 1) throw Exception(u"Too many indices");
    int64_t index = indices[0];
    if (index >= CellsViewed()) Raise(u"Upper bound exceeded! Index %d", {index});
    if (index < 0) Raise(u"Lower bound exceeded! Index %d", {index});
    TTypeSymbol* elem = FTypeSym->BaseType()->Typ;
    // An open array without an element type holds variants; the view needs some type, because
    // SetChild asserts on null.
    if (!elem && FRun.Program) elem = FRun.Program->TypVariant;
    return Child(FDataPtr->MakeOffsetContext(static_cast<int32_t>(index)), elem);
}

// ---------------------------------------------------------------------------
// Dynamic arrays

IScriptDynArray* TInfoDynamicArrayBase::DynArray() {
    // The cell holds just a reference to the array, so it is refreshed before it is followed. The
    // returned pointer is borrowed from that cell.
    ReadMaster();
    IScriptDynArray* arr = HasCell() ? DynArrayOfCell(FDataPtr->CellRefAt(0)) : nullptr;
    if (!arr) throw Exception(u"Dynamic array not assigned");
    return arr;
}

TData TInfoDynamicArray::Data() {
    IScriptDynArray* arr = DynArray();
    TData result;
    // Counts cells, not elements: 4 elements of 3 cells each give 12.
    int64_t cells = int64_t(arr->GetArrayLength()) * arr->GetElementSize();
    result.resize(static_cast<size_t>(cells));
    if (cells > 0) arr->CopyCellsTo(result, 0, static_cast<int32_t>(cells));
    return result;
}

// Replaces the whole contents, and the length follows from the data. The array object is changed
// in place, so each variable that refers to it sees the new elements.
void TInfoDynamicArray::SetData(const TData& data) {
    IScriptDynArray* arr = DynArray();
    int32_t elemSize = arr->GetElementSize();
    if (elemSize <= 0) {
        // Elements without cells cannot hold data, so nothing but an empty input is accepted; this
        // also keeps the divisions below from dividing by zero.
        if (!data.empty()) Raise(u"Input data of invalid size: %d instead of %d", {int64_t(data.size()), 0});
        return;
    }
    // The data must fill whole elements. With 3 cells per element, 7 cells are refused and the
    // message names 6, the nearest multiple below.
    if (data.size() % size_t(elemSize) != 0 || data.size() / size_t(elemSize) > size_t(INT32_MAX))
        Raise(u"Input data of invalid size: %d instead of %d",
              {int64_t(data.size()), int64_t(data.size() / size_t(elemSize) * size_t(elemSize))});
    // The length is set first so that the cells to be written exist.
    arr->SetArrayLength(static_cast<int32_t>(data.size() / size_t(elemSize)));
    if (!data.empty()) arr->WriteCellsFrom(data, 0, static_cast<int32_t>(data.size()));
}

RefPtr<IInfo> TInfoDynamicArray::Member(const UnicodeString& name) {
    ZOD_ASSERT(FRun.Program);
    // Length, count and high are live views that look at the array on each access and can be
    // assigned to resize it; low is a constant.
    if (FastSameText(name, u"length") || FastSameText(name, u"count"))
        return MakeRef<TInfoDynamicArrayLength>(FRun, FRun.Program->TypInteger, FDataPtr, 0);
    if (FastSameText(name, u"high"))
        return MakeRef<TInfoDynamicArrayLength>(FRun, FRun.Program->TypInteger, FDataPtr, -1);
    if (FastSameText(name, u"low")) return IntegerConst(0);
    Raise(u"\"%s\" is not a member of array \"%s\"", {name, FTypeSym->Caption()});
}

UnicodeString TInfoDynamicArray::ValueAsString() { return FTypeSym->Description(); }

// Each further index follows a reference, because an inner dynamic array is an object of its own
// and not part of the outer one's cells. Fewer indices than dimensions give a view of the cell
// that refers to the inner array.
RefPtr<IInfo> TInfoDynamicArray::Element(const std::vector<int64_t>& indices) {
    if (indices.empty()) throw Exception(u"Too few indices");
    TTypeSymbol* typ = FTypeSym;
    IScriptDynArray* arr = DynArray();
    RefPtr<IDataContext> elem;
    for (size_t i = 0; i < indices.size(); ++i) {
        auto* arrType = As<TDynamicArraySymbol>(UnAliased(typ));
        if (!arrType) throw Exception(u"Too many indices");
        if (i > 0) {
            // The previous element must itself hold an array.
            arr = DynArrayOfCell(elem->CellRefAt(0));
            if (!arr) throw Exception(u"Too many indices");
        }
        int64_t index = indices[i];
        // One unsigned comparison catches both ends, as -1 becomes the largest 64-bit value. The
        // sign then decides which message is raised.
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(arr->GetArrayLength())) {
            if (index < 0) Raise(u"Lower bound exceeded! Index %d", {static_cast<int64_t>(i)});
            Raise(u"Upper bound exceeded! Index %d", {static_cast<int64_t>(i)});
        }
        // The index counts elements and the context counts cells, so it is scaled by the element
        // size: index 2 with 3 cells per element starts at cell 6.
        elem = arr->MakeOffsetContext(static_cast<int32_t>(index * arr->GetElementSize()));
        typ = arrType->Typ;
    }
    return Child(elem, typ);
}

int64_t TInfoDynamicArrayLength::ValueAsInteger() { return int64_t(DynArray()->GetArrayLength()) + FDelta; }

void TInfoDynamicArrayLength::SetValueAsInteger(int64_t value) {
    IScriptDynArray* arr = DynArray();
    // Undoes the delta of the getter. Setting high (delta -1) to 9 gives length 10, and setting it
    // to -1 empties the array.
    int64_t length = value - FDelta;
    if (length < 0 || length > INT32_MAX) Raise(u"Invalid array length %d", {length});
    arr->SetArrayLength(static_cast<int32_t>(length));
}

// ---------------------------------------------------------------------------
// Functions

TInfoFunc::TInfoFunc(const TInfoRun& run, TTypeSymbol* func, RefPtr<IDataContext> data, RefPtr<IDataMaster> master,
                     RefPtr<IScriptObj> scriptObj, TCompositeTypeSymbol* structSym, bool forceStatic)
    : TInfoData(run, func, data ? std::move(data) : OwnContext({}), std::move(master)),
      FFuncSym(func ? func->AsFuncSymbol() : nullptr), FClassSym(structSym), FScriptObj(std::move(scriptObj)),
      FParams(FFuncSym ? FFuncSym->Params.get() : nullptr), FForceStatic(forceStatic) {
    ZOD_ASSERT(FFuncSym);
    // Sized by the declared result: a constructor yields one cell for the new object, a procedure
    // none.
    int32_t resultSize = FFuncSym->Kind == fkConstructor ? 1 : (FFuncSym->Typ ? FFuncSym->Typ->Size : 0);
    FResult.resize(static_cast<size_t>(resultSize));
}

const std::vector<RefPtr<TTempParam>>& TInfoFunc::TempParams() {
    // Built once and then kept, so values set through Parameter last from one Call to the next
    // until they are overwritten.
    if (!FTempParamsBuilt) {
        FTempParams.clear();
        FTempParamSize = 0;
        for (int32_t i = 0, n = FFuncSym->ParamCount(); i < n; ++i) {
            TParamSymbol* p = FFuncSym->GetParam(i);
            auto temp = MakeRef<TTempParam>(p);
            // Replaces the narrower test of TTempParam's constructor: each by-reference kind
            // counts here, because all of them need a stack address in Call. Their cells add up to
            // the area that Call reserves.
            temp->IsVarParam = zod::Is<TByRefParamSymbol>(p);
            if (temp->IsVarParam) FTempParamSize += temp->DataSize();
            FTempParams.push_back(std::move(temp));
        }
        FTempParamsBuilt = true;
    }
    return FTempParams;
}

RefPtr<IInfo> TInfoFunc::Parameter(const UnicodeString& name) {
    // The returned view shares the temporary's cells. What the host writes there becomes the
    // argument of the next parameterless Call, and after that call it shows what a by-reference
    // parameter was set to.
    for (const RefPtr<TTempParam>& p : TempParams())
        if (FastSameText(p->Name, name))
            return SetChild(FRun, nullptr, MakeRef<TDataContext>(p->Data, 0), p->Typ);
    Raise(u"No parameter \"%s\" found in function \"%s\"", {name, FFuncSym->Caption()});
}

RefPtr<IInfo> TInfoFunc::GetInherited() {
    auto* meth = As<TMethodSymbol>(FFuncSym);
    TMethodSymbol* parent = meth ? meth->ParentMeth : nullptr;
    if (!parent) NotPossible(u"GetInherited");
    TCompositeTypeSymbol* parentClass = FClassSym ? FClassSym->Parent : parent->StructSymbol;
    if (!parentClass) parentClass = parent->StructSymbol;
    // The last argument forces a static call. Without it a virtual method could be dispatched on
    // the object's class and end up in the override again instead of the inherited body.
    auto info = MakeRef<TInfoFunc>(FRun, parent, OwnContext({}), nullptr, FScriptObj, parentClass, true);
    info->SetExternalObject(FExternalObject);
    return info;
}

RefPtr<TFuncExprBase> TInfoFunc::CreateCallExpr() {
    ZOD_ASSERT(FRun.Program);
    // No cell in view means that the symbol itself is called, bound to the object if there is one.
    // Otherwise the first cell holds a function pointer, which may be nil and is checked before
    // the call is built.
    if (FDataPtr->CellCount() <= FDataPtr->StartAddr())
        return CreateBoundFuncExpr(FRun.Program, FFuncSym, FScriptObj.get(), FForceStatic, FClassSym);
    Variant value = FDataPtr->GetAsVariant(0);
    if (!TFuncPointer::FromVariant(value)) throw Exception(u"Function pointer is nil");
    RefPtr<TTypedExpr> code = TConstExpr::CreateFromVariant(FRun.Program, value, FFuncSym);
    return MakeRef<TFuncPtrExpr>(FRun.Program, NullScriptPos, std::move(code));
}

RefPtr<IInfo> TInfoFunc::Evaluate(TFuncExprBase* expr) {
    ZOD_ASSERT(FRun.Exec);
    // A constructor's result type comes from the call expression, with the view's class as
    // fallback; other functions use their declared type, which is null for a procedure.
    TTypeSymbol* resultType = FFuncSym->Kind == fkConstructor ? expr->Typ() : FFuncSym->Typ;
    if (FFuncSym->Kind == fkConstructor && !resultType) resultType = FClassSym;
    {
        // The scope ends with the inner block, so the previous host object is back before the
        // result view is built, and also when the call raises.
        THostObjectScope host(FRun.Exec, FExternalObject);
        RunHostCall(FRun.Exec, FRun.Program, expr, resultType, FResult);
    }
    if (!resultType) return nullptr;
    // Each result gets cells of its own, so a later call through this view does not change a
    // result handed out earlier.
    auto cells = MakeRef<TSharedData>(FResult);
    return SetChild(FRun, nullptr, MakeRef<TDataContext>(std::move(cells), 0), resultType);
}

RefPtr<IInfo> TInfoFunc::Call(const std::vector<Variant>& params) {
    // The count has to match exactly: a parameter left out is reported as an error and not filled
    // with a default.
    int32_t count = FFuncSym->ParamCount();
    if (static_cast<int64_t>(params.size()) != count)
        Raise(u"Invalid number of parameters (%d instead of %d) to call function %s",
              {static_cast<int64_t>(params.size()), count, FFuncSym->Caption()});
    RefPtr<TFuncExprBase> expr = CreateCallExpr();
    for (int32_t i = 0; i < count; ++i) {
        TParamSymbol* p = FFuncSym->GetParam(i);
        // A variant carries one cell, so records, static arrays and untyped parameters cannot be
        // passed this way.
        if (!p->Typ || p->Typ->Size != 1)
            Raise(u"Use 'Parameter' property to set parameter \"%s\" of Function \"%s\"", {p->Name, FFuncSym->Caption()});
        expr->AddArg(TConstExpr::CreateFromVariant(FRun.Program, params[static_cast<size_t>(i)], p->Typ));
    }
    return Evaluate(expr.get());
}

// Calls with the values held in the temporaries. By-value ones are passed as constants;
// by-reference ones are copied to the stack, passed as variables and copied back afterwards.
RefPtr<IInfo> TInfoFunc::Call() {
    // Has to come before the reservation, because building the temporaries is what computes
    // FTempParamSize.
    const std::vector<RefPtr<TTempParam>>& temps = TempParams();
    RefPtr<TFuncExprBase> expr = CreateCallExpr();
    TStackMixIn& st = FRun.Exec->Stack;
    // By-reference parameters reach their temporaries' copies on the stack,
    // addressed from the current frame.
    TStackReservation area(FRun.Exec, FTempParamSize);
    int32_t addr = area.Base();
    std::vector<std::pair<TTempParam*, int32_t>> pushed;
    for (const RefPtr<TTempParam>& p : temps) {
        if (p->IsVarParam) {
            st.CopyCellsIn(0, addr, p->DataSize(), p->Data->Cells);
            // With the area at cell 50, a base pointer of 40 and two by-reference parameters of 1
            // and 3 cells, the copies start at 50 and 51 and their frame addresses are 10 and 11.
            p->StackAddress = addr - st.BasePointer;
            p->Level = 0;
            expr->AddArg(MakeRef<TVarExpr>(FRun.Program, p.get()));
            // The absolute address is kept for the copy back, which indexes the stack directly and
            // not from a frame base.
            pushed.emplace_back(p.get(), addr);
            addr += p->DataSize();
        } else if (p->DataSize() == 1) {
            expr->AddArg(TConstExpr::CreateFromVariant(FRun.Program, p->Data->Cells[0], p->Typ));
        } else {
            expr->AddArg(TConstExpr::CreateFromData(p->Typ, p->Data->Cells, 0));
        }
    }
    // Runs while the reservation is still in place, since its destructor clears these cells. Cells
    // are looked up by index at this point, so growth of the stack during the call does no harm.
    auto copyBack = [&]() noexcept {
        for (auto& [p, at] : pushed) {
            for (int32_t i = 0; i < p->DataSize(); ++i) p->Data->Cells[size_t(i)] = st.Cell(at + i);
        }
    };
    RefPtr<IInfo> result;
    try {
        result = Evaluate(expr.get());
    } catch (...) {
        // What the function had written to its by-reference parameters before the exception still
        // reaches the temporaries.
        copyBack();
        throw;
    }
    copyBack();
    return result;
}

// ---------------------------------------------------------------------------
// Properties

TInfoProperty::TInfoProperty(const TInfoRun& run, TPropertySymbol* propSym, RefPtr<IScriptObj> scriptObj)
    : TInfo(run, propSym->Typ, nullptr), FPropSym(propSym), FScriptObj(std::move(scriptObj)) {}

const std::vector<RefPtr<TTempParam>>& TInfoProperty::IndexParams() {
    // One temporary per array index, built on first use. Values set through Parameter stay for
    // later reads and writes of the same property view.
    if (!FIndexParamsBuilt) {
        if (FPropSym->ArrayIndices)
            for (int32_t i = 0, n = FPropSym->ArrayIndices->Count(); i < n; ++i)
                FIndexParams.push_back(MakeRef<TTempParam>(FPropSym->ArrayIndices->GetSymbol(i)));
        FIndexParamsBuilt = true;
    }
    return FIndexParams;
}

RefPtr<IInfo> TInfoProperty::Parameter(const UnicodeString& name) {
    for (const RefPtr<TTempParam>& p : IndexParams())
        if (FastSameText(p->Name, name)) return SetChild(FRun, nullptr, MakeRef<TDataContext>(p->Data, 0), p->Typ);
    Raise(u"No index parameter \"%s\" found for property \"%s\"", {name, FPropSym->Name});
}

// Prepares a call of the getter or setter with its leading parameters filled: array indices first,
// then the index specifier. For Items[i, j] with index 3 a setter receives i, j, 3 and, last, the
// value that SetData puts in.
RefPtr<TInfoFunc> TInfoProperty::AccessorCall(TFuncSymbol* accessor) {
    TCompositeTypeSymbol* cls = FScriptObj && FScriptObj->ClassSym() ? FScriptObj->ClassSym() : FPropSym->OwnerSymbol;
    auto func = MakeRef<TInfoFunc>(FRun, accessor, OwnContext({}), nullptr, FScriptObj, cls);
    const std::vector<RefPtr<TTempParam>>& temps = func->TempParams();
    const std::vector<RefPtr<TTempParam>>& indices = IndexParams();
    size_t i = 0;
    // Copies the values, so the accessor cannot change the property's own index temporaries. The
    // bound on temps guards against an accessor with fewer parameters than the property has
    // indices.
    for (; i < indices.size() && i < temps.size(); ++i) temps[i]->Data->Cells = indices[i]->Data->Cells;
    // An index specifier comes after the array indices.
    if (FPropSym->IndexSym && i < temps.size()) {
        TData& cells = temps[i]->Data->Cells;
        for (size_t k = 0; k < cells.size() && k < FPropSym->IndexValue.size(); ++k) cells[k] = FPropSym->IndexValue[k];
    }
    return func;
}

RefPtr<IDataContext> TInfoProperty::FieldData(TFieldSymbol* field) {
    // Nil and destroyed objects are refused and the field must lie within the object's cells, as
    // when a field is read through the object's view.
    if (!FScriptObj) throw Exception(u"Object not instantiated");
    if (FScriptObj->GetDestroyed()) throw Exception(u"Object already destroyed");
    int32_t size = field->Typ ? field->Typ->Size : 1;
    if (field->Offset < 0 || int64_t(field->Offset) + size > int64_t(FScriptObj->CellCount()) - FScriptObj->StartAddr())
        throw Exception(Format(u"Field \"%s\" is outside its object", {field->Name}));
    return FScriptObj->MakeOffsetContext(field->Offset);
}

TData TInfoProperty::Data() {
    // A getter takes precedence over a field. A property with neither is write-only and raises.
    if (TFuncSymbol* read = TSymbol::SafeAsFuncSymbol(FPropSym->ReadSym)) {
        RefPtr<IInfo> result = AccessorCall(read)->Call();
        return result ? result->Data() : TData{};
    }
    if (auto* field = As<TFieldSymbol>(FPropSym->ReadSym)) {
        TData data(static_cast<size_t>(field->Typ ? field->Typ->Size : 1));
        FieldData(field)->CopyCellsTo(data, 0, static_cast<int32_t>(data.size()));
        return data;
    }
    throw Exception(u"Cannot read a write only property");
}

Variant TInfoProperty::Value() {
    TData data = Data();
    // Answers the first cell alone, even for a wider type; Data gives the whole value. No data at
    // all gives an empty variant.
    return data.empty() ? Variant() : data[0];
}

void TInfoProperty::SetData(const TData& data) {
    if (TFuncSymbol* write = TSymbol::SafeAsFuncSymbol(FPropSym->WriteSym)) {
        RefPtr<TInfoFunc> func = AccessorCall(write);
        const std::vector<RefPtr<TTempParam>>& temps = func->TempParams();
        if (temps.empty()) throw Exception(u"Cannot set a value for a read-only property");
        // The value parameter is the last one, behind the indices that AccessorCall has filled in.
        // Its cells must be replaced by equally many, because the parameter's size is fixed by its
        // type.
        TData& last = temps.back()->Data->Cells;
        if (data.size() != last.size())
            Raise(u"Input data of invalid size: %d instead of %d", {int64_t(data.size()), int64_t(last.size())});
        last = data;
        func->Call();
        return;
    }
    if (auto* field = As<TFieldSymbol>(FPropSym->WriteSym)) {
        int32_t size = field->Typ ? field->Typ->Size : 1;
        if (static_cast<int64_t>(data.size()) != size)
            Raise(u"Input data of invalid size: %d instead of %d", {int64_t(data.size()), size});
        // Writes straight into the object's cells; no script code runs for a property backed by a
        // field.
        FieldData(field)->WriteCellsFrom(data, 0, size);
        return;
    }
    throw Exception(u"Cannot set a value for a read-only property");
}

// ---------------------------------------------------------------------------
// Services

namespace {

// Lets code that knows just the TProgramInfoServices interface create the views defined here. It
// has no state of its own, so one shared instance is enough.
class TInfoServices final : public TProgramInfoServices {
public:
    RefPtr<IInfo> CreateInfo(TProgramInfo* info, const RefPtr<IDataMaster>& master, const RefPtr<IDataContext>& data,
                             TTypeSymbol* typ) override {
        return TInfo::SetChild(info, master, data, typ);
    }
    RefPtr<IInfo> CreateFuncInfo(TProgramInfo* info, TFuncSymbol* func, IScriptObj* scriptObj) override {
        // A plain function has no object, and then the view has no class either.
        TCompositeTypeSymbol* cls = scriptObj ? scriptObj->ClassSym() : nullptr;
        return MakeRef<TInfoFunc>(TInfoRun::Of(info), func, OwnContext({}), nullptr,
                                  RefPtr<IScriptObj>::Share(scriptObj), cls);
    }
    RefPtr<IInfo> CreateClassObjInfo(TProgramInfo* info, TTypeSymbol* typ, const RefPtr<IDataContext>& data) override {
        return MakeRef<TInfoClassObj>(TInfoRun::Of(info), typ, data);
    }
    RefPtr<IDataMaster> CreateExternalVarDataMaster(TzodExecution* exec, TExternalVarSymbol* sym) override {
        return MakeRef<TExternalVarDataMaster>(exec, sym);
    }
};

} // namespace

void InitializeInfoViews() {
    static std::once_flag once;
    // Static because its address is handed out and used after this function returns. The once flag
    // makes repeated or concurrent calls install it a single time.
    static TInfoServices services;
    std::call_once(once, [] { SetProgramInfoServices(&services); });
}

} // namespace zod
