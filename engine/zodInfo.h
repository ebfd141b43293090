// Typed views of script data for host code: a variable, a parameter, a
// field, an array element, an object, a property or a function to call, each
// seen through IInfo over a data context and the type symbol describing it.
// Views that reach inside (members, elements, parameters, results) view the
// same cells at an offset, so writes through them land in the parent's data.
// Views hold their data by reference: a view of stack cells must not outlive
// the call that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zodClasses.h"
#include "zodExprsProgramInfo.h"

namespace zod {

// What every view needs of the run it belongs to.
struct TInfoRun {
    TzodExecution* Exec = nullptr;
    TzodMainProgram* Program = nullptr;

    static TInfoRun Of(TProgramInfo* info) noexcept {
        return info ? TInfoRun{info->Execution(), info->Program()} : TInfoRun{};
    }
};

// ---------------------------------------------------------------------------
// Data masters

class TDataMaster : public TInterfacedSelfObject, public virtual IDataMaster {
    ZOD_CLASS(TDataMaster, TInterfacedSelfObject)
public:
    TDataMaster(TzodExecution* exec, TSymbol* sym) : FExecution(exec), FSym(sym) {}

    UnicodeString Caption() override { return TSymbol::SafeGetCaption(FSym); }
    int32_t Size() override { return FSym ? FSym->Size : 0; }
    void Read(TzodExecution*, TData&) override {}
    void Write(TzodExecution*, const TData&) override {}

protected:
    TzodExecution* FExecution;
    TSymbol* FSym; // not owned
};

// A host-provided variable: reads and writes go through its functions.
class TExternalVarDataMaster : public TDataMaster {
    ZOD_CLASS(TExternalVarDataMaster, TDataMaster)
public:
    TExternalVarDataMaster(TzodExecution* exec, TExternalVarSymbol* sym) : TDataMaster(exec, sym) {}

    int32_t Size() override;
    void Read(TzodExecution* exec, TData& data) override;
    void Write(TzodExecution* exec, const TData& data) override;
};

// ---------------------------------------------------------------------------
// Parameters of a function called through a view

// A copy of one parameter that owns its data, filled with the type's
// default value.
class TTempParam : public TParamSymbol {
    ZOD_CLASS(TTempParam, TParamSymbol)
public:
    explicit TTempParam(TParamSymbol* param);

    RefPtr<TSharedData> Data;
    bool IsVarParam = false;

    int32_t DataSize() const noexcept { return Data->Count(); }
};

// ---------------------------------------------------------------------------
// Views

class TInfo : public TInterfacedSelfObject, public virtual IInfo {
    ZOD_CLASS(TInfo, TInterfacedSelfObject)
public:
    TInfo(const TInfoRun& run, TTypeSymbol* typeSym, RefPtr<IDataContext> dataPtr,
          RefPtr<IDataMaster> dataMaster = nullptr);

    // The view fitting the base type of typ.
    static RefPtr<IInfo> SetChild(const TInfoRun& run, const RefPtr<IDataMaster>& master,
                                  const RefPtr<IDataContext>& data, TTypeSymbol* typ);
    static RefPtr<IInfo> SetChild(TProgramInfo* info, const RefPtr<IDataMaster>& master,
                                  const RefPtr<IDataContext>& data, TTypeSymbol* typ) {
        return SetChild(TInfoRun::Of(info), master, data, typ);
    }

    RefPtr<IInfo> Call() override { NotPossible(u"Call"); }
    RefPtr<IInfo> Call(const std::vector<Variant>&) override { NotPossible(u"Call"); }
    RefPtr<IInfo> Element(const std::vector<int64_t>&) override { NotPossible(u"Element"); }
    RefPtr<IInfo> GetConstructor(const UnicodeString&, TObject*) override { NotPossible(u"GetConstructor"); }
    TData Data() override { NotPossible(u"Data"); }
    TObject* ExternalObject() override { NotPossible(u"ExternalObject"); }
    RefPtr<IInfo> Member(const UnicodeString&) override { NotPossible(u"Member"); }
    TStrings* FieldMemberNames() override { return nullptr; }
    RefPtr<IInfo> Method(const UnicodeString&) override { NotPossible(u"Method"); }
    RefPtr<IScriptObj> Obj() override { NotPossible(u"Obj"); }
    RefPtr<IInfo> Parameter(const UnicodeString&) override { NotPossible(u"Parameter"); }
    TTypeSymbol* TypeSym() final { return FTypeSym; }
    Variant Value() override { NotPossible(u"Value"); }
    UnicodeString ValueAsString() override;
    std::string ValueAsDataString() override;
    int64_t ValueAsInteger() override { return Value().ToInt64(); }
    bool ValueAsBoolean() override { return Value().ToBoolean(); }
    double ValueAsFloat() override { return Value().ToDouble(); }
    RefPtr<IInfo> GetInherited() override { NotPossible(u"GetInherited"); }
    TzodExecution* Execution() final { return FRun.Exec; }
    void SetData(const TData&) override { NotPossible(u"SetData"); }
    void SetExternalObject(TObject*) override { NotPossible(u"SetExternalObject"); }
    void SetValue(const Variant&) override { NotPossible(u"SetValue"); }
    void SetValueAsInteger(int64_t value) override { SetValue(Variant(value)); }
    void SetValueAsString(const UnicodeString& value) override { SetValue(Variant(value)); }

    const TInfoRun& Run() const noexcept { return FRun; }
    IDataContext* DataPtr() const noexcept { return FDataPtr.get(); }
    IDataMaster* DataMaster() const noexcept { return FDataMaster.get(); }

protected:
    ~TInfo() override = default;
    [[noreturn]] void NotPossible(const char16_t* operation);
    RefPtr<IInfo> Child(const RefPtr<IDataContext>& data, TTypeSymbol* typ) const {
        return SetChild(FRun, FDataMaster, data, typ);
    }
    RefPtr<IInfo> IntegerConst(int64_t value) const;
    int32_t TypeSize() const noexcept { return FTypeSym ? FTypeSym->Size : 0; }

    TInfoRun FRun;
    TTypeSymbol* FTypeSym; // not owned
    RefPtr<IDataContext> FDataPtr;
    RefPtr<IDataMaster> FDataMaster;
};

// Base types, enumerations, sets.
class TInfoData : public TInfo {
    ZOD_CLASS(TInfoData, TInfo)
public:
    using TInfo::TInfo;

    TData Data() override;
    RefPtr<IScriptObj> Obj() override;
    Variant Value() override;
    UnicodeString ValueAsString() override;
    int64_t ValueAsInteger() override;
    double ValueAsFloat() override;
    void SetData(const TData& data) override;
    void SetValue(const Variant& value) override;
    void SetValueAsInteger(int64_t value) override;

protected:
    void ReadMaster();
    void WriteMaster();
    bool HasCell();
    // The first viewed cell; raises the operation's error when there is none.
    Variant& FirstCell(const char16_t* operation);
};

// A constant value with its own data.
class TInfoConst : public TInfo {
    ZOD_CLASS(TInfoConst, TInfo)
public:
    TInfoConst(const TInfoRun& run, TTypeSymbol* typeSym, const Variant& value);

    TData Data() override { return FData; }
    Variant Value() override { return FData.empty() ? Variant() : FData[0]; }

private:
    TData FData;
};

class TInfoClass : public TInfoData {
    ZOD_CLASS(TInfoClass, TInfoData)
public:
    using TInfoData::TInfoData;

    RefPtr<IInfo> Method(const UnicodeString& name) override;
    RefPtr<IScriptObj> Obj() override;
    UnicodeString ValueAsString() override;
    RefPtr<IInfo> GetInherited() override;
    RefPtr<IInfo> GetConstructor(const UnicodeString& methName, TObject* extObject) override;

protected:
    // The object in the first cell, nil when the cell holds none.
    IScriptObj* ScriptObj();
};

class TInfoClassObj : public TInfoClass {
    ZOD_CLASS(TInfoClassObj, TInfoClass)
public:
    using TInfoClass::TInfoClass;

    TObject* ExternalObject() override;
    RefPtr<IInfo> Member(const UnicodeString& name) override;
    TStrings* FieldMemberNames() override;
    void SetExternalObject(TObject* obj) override;

private:
    std::unique_ptr<TStringList> FMembersCache;
};

class TInfoClassOf : public TInfoClass {
    ZOD_CLASS(TInfoClassOf, TInfoClass)
public:
    using TInfoClass::TInfoClass;
};

class TInfoRecord : public TInfoData {
    ZOD_CLASS(TInfoRecord, TInfoData)
public:
    using TInfoData::TInfoData;

    RefPtr<IInfo> Member(const UnicodeString& name) override;
    TStrings* FieldMemberNames() override;

private:
    std::unique_ptr<TStringList> FMembersCache;
};

class TInfoStaticArray : public TInfoData {
    ZOD_CLASS(TInfoStaticArray, TInfoData)
public:
    using TInfoData::TInfoData;

    RefPtr<IInfo> Member(const UnicodeString& name) override;
    UnicodeString ValueAsString() override;
    RefPtr<IInfo> Element(const std::vector<int64_t>& indices) override;
};

// Elements are single cells of the viewed context.
class TInfoOpenArray : public TInfoStaticArray {
    ZOD_CLASS(TInfoOpenArray, TInfoStaticArray)
public:
    using TInfoStaticArray::TInfoStaticArray;

    RefPtr<IInfo> Member(const UnicodeString& name) override;
    RefPtr<IInfo> Element(const std::vector<int64_t>& indices) override;

private:
    int64_t CellsViewed();
};

class TInfoDynamicArrayBase : public TInfoData {
    ZOD_CLASS(TInfoDynamicArrayBase, TInfoData)
public:
    using TInfoData::TInfoData;

protected:
    // The array held by the first cell; raises when the cell holds none.
    IScriptDynArray* DynArray();
};

class TInfoDynamicArray : public TInfoDynamicArrayBase {
    ZOD_CLASS(TInfoDynamicArray, TInfoDynamicArrayBase)
public:
    using TInfoDynamicArrayBase::TInfoDynamicArrayBase;

    TData Data() override;
    RefPtr<IInfo> Member(const UnicodeString& name) override;
    // A dynamic array is no script object: its interface is ArrayObj.
    RefPtr<IScriptObj> Obj() override { NotPossible(u"Obj"); }
    UnicodeString ValueAsString() override;
    void SetData(const TData& data) override;
    RefPtr<IInfo> Element(const std::vector<int64_t>& indices) override;

    RefPtr<IScriptDynArray> ArrayObj() { return RefPtr<IScriptDynArray>::Share(DynArray()); }
};

// The length (delta 0) or high bound (delta -1) of a dynamic array.
class TInfoDynamicArrayLength : public TInfoDynamicArrayBase {
    ZOD_CLASS(TInfoDynamicArrayLength, TInfoDynamicArrayBase)
public:
    TInfoDynamicArrayLength(const TInfoRun& run, TTypeSymbol* integerType, RefPtr<IDataContext> arrayCell,
                            int32_t delta)
        : TInfoDynamicArrayBase(run, integerType, std::move(arrayCell)), FDelta(delta) {}

    Variant Value() override { return Variant(ValueAsInteger()); }
    int64_t ValueAsInteger() override;
    void SetValue(const Variant& value) override { SetValueAsInteger(value.ToInt64()); }
    void SetValueAsInteger(int64_t value) override;

private:
    int32_t FDelta;
};

// A function, a method or a function-pointer value; calls it with
// arguments and answers its result.
class TInfoFunc : public TInfoData {
    ZOD_CLASS(TInfoFunc, TInfoData)
public:
    // data without cells: a direct call of func; else a call through the
    // function value in its first cell.
    TInfoFunc(const TInfoRun& run, TTypeSymbol* func, RefPtr<IDataContext> data, RefPtr<IDataMaster> master,
              RefPtr<IScriptObj> scriptObj, TCompositeTypeSymbol* structSym, bool forceStatic = false);

    TObject* ExternalObject() override { return FExternalObject; }
    RefPtr<IInfo> Parameter(const UnicodeString& name) override;
    RefPtr<IInfo> GetInherited() override;
    void SetExternalObject(TObject* obj) override { FExternalObject = obj; }
    RefPtr<IInfo> Call() override;
    RefPtr<IInfo> Call(const std::vector<Variant>& params) override;

    TFuncSymbol* FuncSym() const noexcept { return FFuncSym; }
    // The temporaries, built on first need.
    const std::vector<RefPtr<TTempParam>>& TempParams();

protected:
    ~TInfoFunc() override = default;

private:
    RefPtr<TFuncExprBase> CreateCallExpr();
    // Runs an initialised call; nil for a procedure.
    RefPtr<IInfo> Evaluate(TFuncExprBase* expr);

    TFuncSymbol* FFuncSym; // not owned
    TCompositeTypeSymbol* FClassSym;
    RefPtr<IScriptObj> FScriptObj;
    TObject* FExternalObject = nullptr;
    TParamsSymbolTable* FParams;
    TData FResult;
    std::vector<RefPtr<TTempParam>> FTempParams;
    bool FTempParamsBuilt = false;
    int32_t FTempParamSize = 0;
    bool FForceStatic;
};

// A property of an object.
class TInfoProperty : public TInfo {
    ZOD_CLASS(TInfoProperty, TInfo)
public:
    TInfoProperty(const TInfoRun& run, TPropertySymbol* propSym, RefPtr<IScriptObj> scriptObj);

    TData Data() override;
    RefPtr<IInfo> Parameter(const UnicodeString& name) override;
    Variant Value() override;
    void SetData(const TData& data) override;
    void SetValue(const Variant& value) override { SetData(TData{value}); }

private:
    const std::vector<RefPtr<TTempParam>>& IndexParams();
    // A view of the accessor method bound to the object, its leading
    // parameters given the index values.
    RefPtr<TInfoFunc> AccessorCall(TFuncSymbol* accessor);
    RefPtr<IDataContext> FieldData(TFieldSymbol* field);

    TPropertySymbol* FPropSym; // not owned
    RefPtr<IScriptObj> FScriptObj;
    std::vector<RefPtr<TTempParam>> FIndexParams;
    bool FIndexParamsBuilt = false;
};

// ---------------------------------------------------------------------------

// Installs these views as the ones program information hands out.
// Idempotent and thread-safe; part of the engine's start-up.
void InitializeInfoViews();

} // namespace zod
