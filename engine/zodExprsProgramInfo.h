// What a host function body sees of the script call it serves: the called
// function's parameters and result, the variables and functions visible from
// it, and the script object of the method being run. The execution lends one
// for the length of a call; it belongs to the thread running the execution
// and must not be kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zodExprs.h"

namespace zod {

class TStrings;
class IInfo;

// ---------------------------------------------------------------------------
// Typed views of script data, as host code receives them. The views
// themselves are built by the info unit; program information only hands them
// out.

// Reads and writes data that does not live in script memory (host-provided
// variables) around each access of a view.
class IDataMaster : public virtual IInterface {
public:
    // Caption of the master's symbol.
    virtual UnicodeString Caption() = 0;
    // Size in cells.
    virtual int32_t Size() = 0;
    virtual void Read(TzodExecution* exec, TData& data) = 0;
    virtual void Write(TzodExecution* exec, const TData& data) = 0;
};

class IInfo : public virtual IInterface {
public:
    virtual RefPtr<IInfo> Call() = 0;
    virtual RefPtr<IInfo> Call(const std::vector<Variant>& params) = 0;
    virtual RefPtr<IInfo> Element(const std::vector<int64_t>& indices) = 0;
    virtual RefPtr<IInfo> GetConstructor(const UnicodeString& methName, TObject* extObject) = 0;
    virtual TData Data() = 0;
    virtual TObject* ExternalObject() = 0;
    virtual RefPtr<IInfo> Member(const UnicodeString& name) = 0;
    // Field names, each with its field symbol; owned by the view.
    virtual TStrings* FieldMemberNames() = 0;
    virtual RefPtr<IInfo> Method(const UnicodeString& name) = 0;
    virtual RefPtr<IScriptObj> Obj() = 0;
    virtual RefPtr<IInfo> Parameter(const UnicodeString& name) = 0;
    virtual TTypeSymbol* TypeSym() = 0;
    virtual Variant Value() = 0;
    virtual UnicodeString ValueAsString() = 0;
    // One byte per UTF-16 unit: its low byte.
    virtual std::string ValueAsDataString() = 0;
    virtual int64_t ValueAsInteger() = 0;
    virtual bool ValueAsBoolean() = 0;
    virtual double ValueAsFloat() = 0;
    virtual RefPtr<IInfo> GetInherited() = 0;
    virtual TzodExecution* Execution() = 0;
    virtual void SetData(const TData& data) = 0;
    virtual void SetExternalObject(TObject* obj) = 0;
    virtual void SetValue(const Variant& value) = 0;
    virtual void SetValueAsInteger(int64_t value) = 0;
    virtual void SetValueAsString(const UnicodeString& value) = 0;

protected:
    ~IInfo() override = default;
};

class TProgramInfo;

// What program information needs from the units built above it: the typed
// views (TInfo.SetChild, TInfoFunc, TInfoClassObj, TExternalVarDataMaster)
// and script object instances. Those units install their implementation once
// at start-up. The built-in one views data of any non-procedural type as
// plain cells (values, whole data) and raises for the rest.
class TProgramInfoServices {
public:
    virtual ~TProgramInfoServices() = default;

    // The view of data typed typ; master may be nil.
    virtual RefPtr<IInfo> CreateInfo(TProgramInfo* info, const RefPtr<IDataMaster>& master,
                                     const RefPtr<IDataContext>& data, TTypeSymbol* typ);
    // A function view over func with an empty data context, bound to
    // scriptObj (its Self) and to its class when scriptObj is not nil.
    virtual RefPtr<IInfo> CreateFuncInfo(TProgramInfo* info, TFuncSymbol* func, IScriptObj* scriptObj);
    // An object view typed typ (a class type) over data.
    virtual RefPtr<IInfo> CreateClassObjInfo(TProgramInfo* info, TTypeSymbol* typ, const RefPtr<IDataContext>& data);
    // The master of a host-provided variable.
    virtual RefPtr<IDataMaster> CreateExternalVarDataMaster(TzodExecution* exec, TExternalVarSymbol* sym);
    // A new instance of cls, entered into exec's live script objects when
    // exec is not nil.
    virtual RefPtr<IScriptObj> CreateScriptObjInstance(TClassSymbol* cls, TzodProgramExecution* exec);
};

// The services in use (never nil).
TProgramInfoServices& ProgramInfoServices() noexcept;
// Installs services (nil: the built-in ones) and answers the previous ones,
// nil for the built-in. The caller keeps the object alive while installed.
TProgramInfoServices* SetProgramInfoServices(TProgramInfoServices* services) noexcept;

// ---------------------------------------------------------------------------

class TProgramInfo : public TObject {
    ZOD_CLASS(TProgramInfo, TObject)
public:
    // Bound to the program's table and to no function. The execution is a
    // program execution, or the compiler's while it folds constant calls.
    TProgramInfo(TzodExecution* execution, TzodMainProgram* program);

    TzodExecution* Execution() const noexcept { return FExecution; }
    // The program execution, nil for the compiler's execution.
    TzodProgramExecution* ProgramExecution() const noexcept { return As<TzodProgramExecution>(FExecution); }
    TzodMainProgram* Program() const noexcept { return FProgram; }
    TFuncSymbol* FuncSym() const noexcept { return FFuncSym; }
    int32_t Level() const noexcept { return FLevel; }
    IScriptObj* ScriptObj() const noexcept { return FScriptObj.get(); }
    TSymbolTable* Table() const noexcept { return FTable; }

    // Binds to func and takes its stack level (0 for nil).
    void SetFuncSym(TFuncSymbol* func) noexcept;
    void SetScriptObj(IScriptObj* obj) noexcept { FScriptObj = RefPtr<IScriptObj>::Share(obj); }
    // Where names are looked up.
    void SetTable(TSymbolTable* table) noexcept { FTable = table; }
    // Takes the script object of the method running in the execution.
    void PrepareScriptObj();
    // The object in the Self cell of the method called (nil for none or
    // for a function), read straight from its frame.
    IScriptObj* SelfCellObject() const;

    // Lookup by name (ignoring case, parent tables included).
    RefPtr<IInfo> GetVars(const UnicodeString& name);
    RefPtr<IInfo> GetFunc(const UnicodeString& name);
    RefPtr<IInfo> GetFuncBySym(TFuncSymbol* func);
    RefPtr<IInfo> GetResultVars() { return GetVars(u"Result"); }
    // The view of a symbol by its class; nil for a type that is not a class.
    RefPtr<IInfo> GetSymbolInfo(TSymbol* sym);
    // First symbol of the name declared in a unit of the program, in the
    // order of the units in the program's root table.
    TSymbol* FindSymbolInUnits(const UnicodeString& name);

    // Values by name.
    Variant GetValueAsVariant(const UnicodeString& name);
    void SetValueAsVariant(const UnicodeString& name, const Variant& value);
    TData GetData(const UnicodeString& name);
    void SetData(const UnicodeString& name, const TData& value);
    UnicodeString GetValueAsString(const UnicodeString& name);
    void SetValueAsString(const UnicodeString& name, const UnicodeString& value);
    // First character; 0 for an empty string.
    char16_t GetValueAsChar(const UnicodeString& name);
    std::string GetValueAsDataString(const UnicodeString& name);
    void SetValueAsDataString(const UnicodeString& name, const std::string& value);
    int64_t GetValueAsInteger(const UnicodeString& name);
    void SetValueAsInteger(const UnicodeString& name, int64_t value);
    bool GetValueAsBoolean(const UnicodeString& name);
    void SetValueAsBoolean(const UnicodeString& name, bool value);
    double GetValueAsFloat(const UnicodeString& name);
    void SetValueAsFloat(const UnicodeString& name, double value);
    // The host object of the script object held; nil for none.
    TObject* GetValueAsObject(const UnicodeString& name);
    // The class held by a class-reference variable.
    TClassSymbol* GetValueAsClassSymbol(const UnicodeString& name);
    // The host object checked to be a string list; nil for none.
    TStrings* GetValueAsTStrings(const UnicodeString& name);

    // Parameters of the called function by position (from 0), straight on
    // the stack cells.
    RefPtr<IInfo> GetParams(int32_t index);
    // The parameter's cell; for a by-reference parameter the caller's cell.
    Variant* GetParamAsPVariant(int32_t index);
    Variant GetParamAsVariant(int32_t index) { return *GetParamAsPVariant(index); }
    void SetParamAsVariant(int32_t index, const Variant& value) { *GetParamAsPVariant(index) = value; }
    int64_t GetParamAsInteger(int32_t index);
    void SetParamAsInteger(int32_t index, int64_t value);
    UnicodeString GetParamAsString(int32_t index);
    void SetParamAsString(int32_t index, const UnicodeString& value);
    std::string GetParamAsDataString(int32_t index);
    void SetParamAsDataString(int32_t index, const std::string& value);
    double GetParamAsFloat(int32_t index);
    bool GetParamAsBoolean(int32_t index);
    // The host object of the script object passed; nil for nil.
    TObject* GetParamAsObject(int32_t index);

    // Result of the called function.
    Variant* GetResultAsPVariant();
    void SetResultAsVariant(const Variant& value) { *GetResultAsPVariant() = value; }
    void SetResultAsString(const UnicodeString& value) { GetResultAsPVariant()->SetString(value); }
    void SetResultAsInteger(int64_t value) { GetResultAsPVariant()->SetInt64(value); }
    void SetResultAsBoolean(bool value) { GetResultAsPVariant()->SetBoolean(value); }

    // A script object of the script class named like the host object's class
    // (or, without exact match, like its nearest ancestor that has one),
    // bound to the host object; registered with a program execution only.
    RefPtr<IScriptObj> RegisterExternalObject(TObject* obj, bool registerWithExecution = true,
                                              bool exactClassMatch = true);
    TClassSymbol* FindClassSymbolForObject(TObject* obj, bool exactClassMatch);

private:
    // The value view of a name; raises when there is none.
    RefPtr<IInfo> ValueInfo(const UnicodeString& name);
    TParamSymbol* ParamSymbol(int32_t index) const;
    // Absolute stack address of a data symbol of the running frames.
    int32_t CellAddress(const TDataSymbol* sym) const;
    Variant& StackCell(const TDataSymbol* sym) const;
    // The data context in the cell of a by-reference symbol.
    static IDataContext* ContextInCell(const Variant& cell);
    RefPtr<IDataContext> DataSymbolContext(TDataSymbol* sym);

    TzodExecution* FExecution = nullptr;
    TzodMainProgram* FProgram = nullptr;
    TFuncSymbol* FFuncSym = nullptr;
    int32_t FLevel = 0;
    RefPtr<IScriptObj> FScriptObj;
    TSymbolTable* FTable = nullptr;
};

// Program information for a call of func running in exec (nil func: the
// program's own), and its return. Program executions recycle them; the
// compiler's execution gets a new one each time.
std::unique_ptr<TProgramInfo> AcquireProgramInfo(TzodExecution* exec, TFuncSymbol* func);
void ReleaseProgramInfo(TzodExecution* exec, std::unique_ptr<TProgramInfo> info) noexcept;

// Program information lent for the length of one host call.
class TProgramInfoLease {
public:
    TProgramInfoLease(TzodExecution* exec, TFuncSymbol* func) : FExec(exec), FInfo(AcquireProgramInfo(exec, func)) {}
    TProgramInfoLease(const TProgramInfoLease&) = delete;
    TProgramInfoLease& operator=(const TProgramInfoLease&) = delete;
    ~TProgramInfoLease() { ReleaseProgramInfo(FExec, std::move(FInfo)); }

    TProgramInfo& operator*() const noexcept { return *FInfo; }
    TProgramInfo* operator->() const noexcept { return FInfo.get(); }
    TProgramInfo* get() const noexcept { return FInfo.get(); }

private:
    TzodExecution* FExec;
    std::unique_ptr<TProgramInfo> FInfo;
};

} // namespace zod
