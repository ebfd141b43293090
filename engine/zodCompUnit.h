// Host units: a script unit declared by the host as a component. Its
// collections of declaration items (functions, classes, enumerations,
// variables...) become the symbols of the unit whenever a compiler asks for
// it, and the items' events run host code when a script uses them.
//
// Filled by code, fluently:
//
//   TzodUnit unit;
//   unit.SetUnitName(u"HostU");
//   unit.Functions.Add(u"Twice").Param(u"x", u"Integer").Returns(u"Integer")
//       .Eval([](TProgramInfo& info) { info.SetResultAsInteger(2 * info.GetParamAsInteger(0)); });
//   unit.SetScript(&host); // host: the TDadadaVizAvador that compiles
//
// Items may be declared in any order: a reference to a type generates the
// item that declares it on demand.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "zodComp.h"
#include "zodComponent.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodScriptObjects.h"

namespace zod {

class TzodUnit;
class TzodCollection;
class TzodCallable;

// Generation failures. A handled one keeps its own text through the item
// wrapping ("%s: \"%s\" -- %s").
ZOD_EXCEPTION(EGenerationError, Exception);
ZOD_EXCEPTION(EHandledGenerationError, Exception);

enum TzodParseName : uint8_t { pnAtDesignTimeOnly, pnAlways, pnNever };

// ---------------------------------------------------------------------------
// Event signatures

using TFuncEvalEvent = std::function<void(TProgramInfo& info)>;
using TFuncFastEvalEvent = std::function<Variant(const TExprBaseListExec& args)>;
using TMethodEvalEvent = std::function<void(TProgramInfo& info, TObject* extObject)>;
using TAssignExternalObjectEvent = std::function<void(TProgramInfo& info, TObject*& extObject)>;
using TInitSymbolEvent = std::function<void(TObject* sender, TSymbol* symbol)>;
using TInitExprEvent = std::function<void(TObject* sender, TExprBase* expr)>;
using TReadVarEvent = std::function<void(TProgramInfo& info, Variant& value)>;
using TWriteVarEvent = std::function<void(TProgramInfo& info, const Variant& value)>;
using TInstantiateEvent = std::function<void(TProgramInfo& info, TObject*& extObject)>;
using TNotifyEvent = std::function<void(TObject* sender)>;
// TObjectDestroyEvent (host object going with its script object) comes from
// zodScriptObjects.h.

// ---------------------------------------------------------------------------
// Items and collections

// A declaration item of a host unit.
class TzodSymbol : public TObject {
    ZOD_CLASS(TzodSymbol, TObject)
public:
    explicit TzodSymbol(TzodCollection* collection);

    UnicodeString Name() const { return FName; }
    // Parses the text as a declaration when the unit asks for it (see
    // TzodUnit::ShouldParseName), else takes it as the name.
    void SetName(const UnicodeString& text);
    TzodCollection* Collection() const noexcept { return FCollection; }
    TzodUnit* Unit() const noexcept { return FUnit; }
    bool IsGenerating() const noexcept { return FIsGenerating; }
    void SetIsGenerating(bool v) noexcept { FIsGenerating = v; }

    // Copies the name; each item class adds its own properties.
    virtual void Assign(const TzodSymbol& source);
    // Reads text as a declaration: fills the item and answers the name.
    virtual void ParseName(const UnicodeString& text, UnicodeString& name);
    // What the designer shows.
    virtual UnicodeString GetDisplayName() const { return FName; }

    // Runs DoGenerate; failures other than handled ones are wrapped with the
    // item's class and name.
    TSymbol* Generate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym = nullptr);

    // Raises when name is empty or taken in table (an overloaded function
    // may join an overloaded one of the same name).
    static void CheckName(TSymbolTable* table, const UnicodeString& name, bool overloaded = false);
    // The type named typeName, generated on demand; raises when none.
    TTypeSymbol* GetDataType(TzodUnit* unit, TSymbolTable* table, const UnicodeString& typeName);

protected:
    virtual TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) = 0;

private:
    UnicodeString FName;
    TzodCollection* FCollection;
    TzodUnit* FUnit;
    bool FIsGenerating = false;
};

// An owned, ordered collection of items of one class.
class TzodCollection : public TObject {
    ZOD_CLASS(TzodCollection, TObject)
public:
    // owner: the unit itself, or the item that holds the collection.
    TzodCollection(TzodUnit* unit, TObject* owner) : FUnit(unit), FOwner(owner) {}
    TzodCollection(const TzodCollection&) = delete;
    TzodCollection& operator=(const TzodCollection&) = delete;

    TzodUnit* Unit() const noexcept { return FUnit; }
    TObject* Owner() const noexcept { return FOwner; }
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    TzodSymbol* GetItem(int32_t index) const;
    // Assigns source into the item at index.
    void SetItem(int32_t index, const TzodSymbol& source);
    // The first item of that name ignoring case, nil when none.
    TzodSymbol* GetSymbols(const UnicodeString& name) const;
    int32_t IndexOfName(const UnicodeString& name) const;
    // Clears the generating flag of every item.
    void ResetAll();
    void Delete(int32_t index);
    void Clear() { FItems.clear(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    TzodSymbol& AddItem(std::unique_ptr<TzodSymbol> item);

private:
    TzodUnit* FUnit;
    TObject* FOwner;
    std::vector<std::unique_ptr<TzodSymbol>> FItems;
};

// Typed collection: Add makes an item of class T.
template <class T> class TzodCollectionOf : public TzodCollection {
public:
    using TzodCollection::TzodCollection;
    T& Add() { return static_cast<T&>(AddItem(std::make_unique<T>(this))); }
    // A name that does not parse leaves no item behind.
    T& Add(const UnicodeString& name) {
        T& item = Add();
        try {
            item.SetName(name);
        } catch (...) {
            Delete(Count() - 1);
            throw;
        }
        return item;
    }
    T* Items(int32_t index) const { return static_cast<T*>(GetItem(index)); }
    T* Find(const UnicodeString& name) const { return static_cast<T*>(GetSymbols(name)); }
};

// Operand type lists of operators.
class TzodTypeSymbol : public TzodSymbol {
    ZOD_CLASS(TzodTypeSymbol, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;

protected:
    TSymbol* DoGenerate(TzodUnit*, TSymbolTable*, TSymbol*) override { return nullptr; }
};
using TzodTypeSymbols = TzodCollectionOf<TzodTypeSymbol>;

// ---------------------------------------------------------------------------
// Variables and parameters

class TzodVariable : public TzodSymbol {
    ZOD_CLASS(TzodVariable, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    UnicodeString DataType;
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override { return Name() + u" : " + DataType; }
};

class TzodParameter : public TzodVariable {
    ZOD_CLASS(TzodParameter, TzodVariable)
public:
    using TzodVariable::TzodVariable;

    bool IsVarParam() const noexcept { return FIsVarParam; }
    bool IsWritable() const noexcept { return FIsWritable; }
    bool HasDefaultValue() const noexcept { return FHasDefaultValue; }
    bool IsLazy() const noexcept { return FIsLazy; }
    const Variant& DefaultValue() const noexcept { return FDefaultValue; }
    // The setters keep the flags consistent: a var parameter has no default.
    void SetIsVarParam(bool v);
    void SetIsWritable(bool v);
    void SetHasDefaultValue(bool v);
    void SetDefaultValue(const Variant& v);
    void SetIsLazy(bool v);

    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit*, TSymbolTable*, TSymbol*) override { return nullptr; }

private:
    bool IsVar() const noexcept { return FIsVarParam && FIsWritable; }
    bool FIsVarParam = false;
    bool FIsWritable = true;
    bool FHasDefaultValue = false;
    bool FIsLazy = false;
    Variant FDefaultValue;
};

class TzodParameters : public TzodCollectionOf<TzodParameter> {
public:
    using TzodCollectionOf::TzodCollectionOf;
    // "a : Integer; var b : String"
    UnicodeString GetDisplayName() const;
};

// Reads the declarations that item names may hold ("Max(a, b: Integer):
// Integer"): names, literals and punctuation.
class TzodDeclReader {
public:
    explicit TzodDeclReader(const UnicodeString& text);
    bool AtEnd() const noexcept { return FKind == tkEnd; }
    bool AtName() const noexcept { return FKind == tkName; }
    bool IsName(const char16_t* word) const;
    // Consumes the punctuation or word when it is next.
    bool Accept(const char16_t* token);
    void Next();
    // A name, else raises error.
    UnicodeString ReadName(const char16_t* error);
    // A string, integer or float literal or a name, else raises error.
    Variant ReadValue(const char16_t* error);
    // Parameter groups up to closeToken, appended to params.
    void ReadParameters(TzodParameters& params, const char16_t* closeToken);

private:
    enum TKind : uint8_t { tkEnd, tkName, tkInteger, tkFloat, tkString, tkSymbol };
    UnicodeString FText;
    int32_t FPos = 0;
    UnicodeString FToken;
    TKind FKind = tkEnd;
};

// ---------------------------------------------------------------------------
// Routines

// What the host function, method and constructor symbols run: the item's
// events, kept apart from the item so that symbols outliving their unit
// component stay safe to call (they then do nothing).
class TzodCallable : public TFunctionPrototype {
    ZOD_CLASS(TzodCallable, TFunctionPrototype)
public:
    TInitSymbolEvent OnInitSymbol;
    TInitExprEvent OnInitExpr;
    TObject* Sender = nullptr; // the item; cleared when it goes

    void InitSymbol(TSymbol* symbol, TzodCompileMessageList&) override;
    void InitExpression(TExprBase* expr) override;
};

class TzodFunctionCallable : public TzodCallable {
    ZOD_CLASS(TzodFunctionCallable, TzodCallable)
public:
    TFuncEvalEvent OnEval;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

class TzodMethodCallable : public TzodCallable {
    ZOD_CLASS(TzodMethodCallable, TzodCallable)
public:
    TMethodEvalEvent OnEval;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

class TzodConstructorCallable : public TzodCallable {
    ZOD_CLASS(TzodConstructorCallable, TzodCallable)
public:
    TAssignExternalObjectEvent OnEval;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

// Common part of functions, methods and constructors.
class TzodFunctionSymbol : public TzodSymbol {
    ZOD_CLASS(TzodFunctionSymbol, TzodSymbol)
public:
    TzodFunctionSymbol(TzodCollection* collection, RefPtr<TzodCallable> callable);
    ~TzodFunctionSymbol() override;

    TzodParameters Parameters;
    UnicodeString Deprecated;
    bool Overloaded = false;

    UnicodeString ResultType() const { return FResultType; }
    virtual void SetResultType(const UnicodeString& typeName) { FResultType = typeName; }
    // From a parsed constructor or destructor keyword.
    virtual void SetKind(TMethodKind kind);

    void SetOnInitSymbol(TInitSymbolEvent e) { FCallable->OnInitSymbol = std::move(e); }
    void SetOnInitExpr(TInitExprEvent e) { FCallable->OnInitExpr = std::move(e); }
    TzodCallable* Callable() const noexcept { return FCallable.get(); }

    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;

    // Parameters as the symbol constructors take them; raises on a repeated
    // name.
    static TParamArray BuildParamArray(TzodUnit* unit, TSymbolTable* table, const TzodParameters& params);

protected:
    // Parameter list display: "(a : Integer)" or empty.
    UnicodeString ParamsDisplay() const;
    RefPtr<TzodCallable> FCallable;
    UnicodeString FResultType;
};

// Fluent setters shared by the routine items.
template <class Self> class TzodRoutineFluent {
public:
    Self& Param(const UnicodeString& name, const UnicodeString& typeName) {
        self().Parameters.Add(name).DataType = typeName;
        return self();
    }
    Self& VarParam(const UnicodeString& name, const UnicodeString& typeName) {
        TzodParameter& p = self().Parameters.Add(name);
        p.DataType = typeName;
        p.SetIsVarParam(true);
        return self();
    }
    Self& ConstParam(const UnicodeString& name, const UnicodeString& typeName) {
        TzodParameter& p = self().Parameters.Add(name);
        p.DataType = typeName;
        p.SetIsVarParam(true);
        p.SetIsWritable(false);
        return self();
    }
    Self& Param(const UnicodeString& name, const UnicodeString& typeName, const Variant& defaultValue) {
        TzodParameter& p = self().Parameters.Add(name);
        p.DataType = typeName;
        p.SetDefaultValue(defaultValue);
        return self();
    }
    Self& Returns(const UnicodeString& typeName) {
        self().SetResultType(typeName);
        return self();
    }
    Self& SetOverloaded(bool v = true) {
        self().Overloaded = v;
        return self();
    }
    Self& SetDeprecated(const UnicodeString& message) {
        self().Deprecated = message;
        return self();
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class TzodFunction : public TzodFunctionSymbol, public TzodRoutineFluent<TzodFunction> {
    ZOD_CLASS(TzodFunction, TzodFunctionSymbol)
public:
    explicit TzodFunction(TzodCollection* collection);

    // Inline evaluation from the argument nodes, without a frame; used
    // instead of OnEval when set.
    TFuncFastEvalEvent OnFastEval;

    const TFuncEvalEvent& OnEval() const;
    void SetOnEval(TFuncEvalEvent e);
    TzodFunction& Eval(TFuncEvalEvent e) {
        SetOnEval(std::move(e));
        return *this;
    }
    TzodFunction& FastEval(TFuncFastEvalEvent e) {
        OnFastEval = std::move(e);
        return *this;
    }

    void SetKind(TMethodKind kind) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
    TSymbol* GenerateFast(TzodUnit* unit, TSymbolTable* table);
};
using TzodFunctions = TzodCollectionOf<TzodFunction>;

class TzodMethod : public TzodFunctionSymbol, public TzodRoutineFluent<TzodMethod> {
    ZOD_CLASS(TzodMethod, TzodFunctionSymbol)
public:
    explicit TzodMethod(TzodCollection* collection);

    TzodVisibility Visibility = cvPublic;

    TMethodAttributes Attributes() const noexcept { return FAttributes; }
    // maOverride brings maVirtual.
    void SetAttributes(TMethodAttributes attributes);
    TMethodKind Kind() const noexcept { return FKind; }
    void SetKind(TMethodKind kind) override { FKind = kind; }
    // A result type makes a procedure a function (and back).
    void SetResultType(const UnicodeString& typeName) override;

    const TMethodEvalEvent& OnEval() const;
    void SetOnEval(TMethodEvalEvent e);
    TzodMethod& Eval(TMethodEvalEvent e) {
        SetOnEval(std::move(e));
        return *this;
    }
    TzodMethod& ClassMethod() {
        SetKind(FResultType.empty() ? mkClassProcedure : mkClassFunction);
        return *this;
    }

    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    TMethodAttributes FAttributes = 0;
    TMethodKind FKind = mkProcedure;
};
using TzodMethods = TzodCollectionOf<TzodMethod>;

class TzodConstructor : public TzodFunctionSymbol, public TzodRoutineFluent<TzodConstructor> {
    ZOD_CLASS(TzodConstructor, TzodFunctionSymbol)
public:
    // The first constructor of its collection is named "Create".
    explicit TzodConstructor(TzodCollection* collection);

    TzodVisibility Visibility = cvPublic;

    TMethodAttributes Attributes() const noexcept { return FAttributes; }
    void SetAttributes(TMethodAttributes attributes);
    // Constructors have no result type.
    void SetResultType(const UnicodeString&) override {}
    void SetKind(TMethodKind) override {}

    const TAssignExternalObjectEvent& OnEval() const;
    void SetOnEval(TAssignExternalObjectEvent e);
    TzodConstructor& Eval(TAssignExternalObjectEvent e) {
        SetOnEval(std::move(e));
        return *this;
    }

    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    TMethodAttributes FAttributes = 0;
};
using TzodConstructors = TzodCollectionOf<TzodConstructor>;

// A procedural type.
class TzodDelegate : public TzodSymbol, public TzodRoutineFluent<TzodDelegate> {
    ZOD_CLASS(TzodDelegate, TzodSymbol)
public:
    explicit TzodDelegate(TzodCollection* collection);

    TzodParameters Parameters;
    UnicodeString Deprecated;

    UnicodeString ResultType() const { return FResultType; }
    void SetResultType(const UnicodeString& typeName) { FResultType = typeName; }

    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    UnicodeString FResultType;
};
using TzodDelegates = TzodCollectionOf<TzodDelegate>;

// ---------------------------------------------------------------------------
// Classes, interfaces, records

class TzodForward : public TzodSymbol {
    ZOD_CLASS(TzodForward, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    UnicodeString GetDisplayName() const override { return u"type " + Name() + u" = class;"; }

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodForwards = TzodCollectionOf<TzodForward>;

class TzodField : public TzodVariable {
    ZOD_CLASS(TzodField, TzodVariable)
public:
    using TzodVariable::TzodVariable;
    TzodVisibility Visibility = cvPublic;

    bool HasDefaultValue() const noexcept { return FHasDefaultValue; }
    const Variant& DefaultValue() const noexcept { return FDefaultValue; }
    void SetDefaultValue(const Variant& v) {
        FDefaultValue = v;
        FHasDefaultValue = true;
    }
    void SetHasDefaultValue(bool v) { FHasDefaultValue = v; }
    TzodField& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }

    UnicodeString GetDisplayName() const override;
    // [visibility] name [: type] [= default]
    void ParseName(const UnicodeString& text, UnicodeString& name) override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    bool FHasDefaultValue = false;
    Variant FDefaultValue;
};
using TzodFields = TzodCollectionOf<TzodField>;

class TzodProperty : public TzodSymbol {
    ZOD_CLASS(TzodProperty, TzodSymbol)
public:
    explicit TzodProperty(TzodCollection* collection);

    UnicodeString DataType;
    UnicodeString Deprecated;
    TzodVisibility Visibility = cvPublic;
    UnicodeString ReadAccess;
    UnicodeString WriteAccess;
    TzodParameters Parameters;
    UnicodeString IndexType;
    Variant IndexValue;

    // True only with index parameters; setting it clears the other
    // properties' flag.
    bool IsDefault() const;
    void SetIsDefault(bool v);

    TzodProperty& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }
    TzodProperty& Read(const UnicodeString& access) {
        ReadAccess = access;
        return *this;
    }
    TzodProperty& Write(const UnicodeString& access) {
        WriteAccess = access;
        return *this;
    }

    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;
    // [visibility] [property] name ['[' params ']'] [: type] [index value]
    // [read accessor] [write accessor] [;] [default]
    void ParseName(const UnicodeString& text, UnicodeString& name) override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    bool FIsDefault = false;
};
using TzodProperties = TzodCollectionOf<TzodProperty>;

class TzodConstant : public TzodVariable {
    ZOD_CLASS(TzodConstant, TzodVariable)
public:
    using TzodVariable::TzodVariable;
    Variant Value;
    TzodConstant& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }
    TzodConstant& SetValue(const Variant& v) {
        Value = v;
        return *this;
    }
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodConstants = TzodCollectionOf<TzodConstant>;

class TzodClassConstant : public TzodConstant {
    ZOD_CLASS(TzodClassConstant, TzodConstant)
public:
    using TzodConstant::TzodConstant;
    TzodVisibility Visibility = cvPublic;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodClassConstants = TzodCollectionOf<TzodClassConstant>;

class TzodClassOperator : public TzodSymbol {
    ZOD_CLASS(TzodClassOperator, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    UnicodeString DataType;
    TTokenType Operator = ttNone;
    UnicodeString UsesAccess;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodClassOperators = TzodCollectionOf<TzodClassOperator>;

class TzodClass : public TzodSymbol {
    ZOD_CLASS(TzodClass, TzodSymbol)
public:
    explicit TzodClass(TzodCollection* collection);

    UnicodeString Ancestor;
    bool IsSealed = false;
    bool IsAbstract = false;
    bool IsStatic = false;
    UnicodeString Deprecated;
    TzodConstructors Constructors;
    TzodFields Fields;
    TzodMethods Methods;
    TzodClassOperators Operators;
    TzodClassConstants Constants;
    TzodProperties Properties;
    // Releases the host object of an instance that goes.
    TObjectDestroyEvent OnCleanUp;

    TzodClass& Inherits(const UnicodeString& ancestor) {
        Ancestor = ancestor;
        return *this;
    }
    TzodClass& CleanUp(TObjectDestroyEvent e) {
        OnCleanUp = std::move(e);
        return *this;
    }

    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodClasses = TzodCollectionOf<TzodClass>;

class TzodInterface : public TzodSymbol {
    ZOD_CLASS(TzodInterface, TzodSymbol)
public:
    explicit TzodInterface(TzodCollection* collection);
    UnicodeString Ancestor;
    TzodMethods Methods;
    TzodProperties Properties;
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override { return u"Interface " + Name(); }

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodInterfaces = TzodCollectionOf<TzodInterface>;

class TzodMember : public TzodVariable {
    ZOD_CLASS(TzodMember, TzodVariable)
public:
    using TzodVariable::TzodVariable;
    TzodVisibility Visibility = cvPublic;
    TzodMember& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }
    void Assign(const TzodSymbol& source) override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodMembers = TzodCollectionOf<TzodMember>;

class TzodRecord : public TzodSymbol {
    ZOD_CLASS(TzodRecord, TzodSymbol)
public:
    explicit TzodRecord(TzodCollection* collection);
    TzodMembers Members;
    TzodProperties Properties;
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override { return u"Record " + Name(); }

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodRecords = TzodCollectionOf<TzodRecord>;

// ---------------------------------------------------------------------------
// Types, constants, variables, instances, operators

class TzodArray : public TzodSymbol {
    ZOD_CLASS(TzodArray, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    UnicodeString DataType;
    int32_t LowBound = 0;
    int32_t HighBound = 0;
    // Dynamic exactly when the bounds are 0 and -1.
    bool IsDynamic() const noexcept { return LowBound == 0 && HighBound == -1; }
    void SetIsDynamic(bool v);
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodArrays = TzodCollectionOf<TzodArray>;

class TzodElement : public TzodSymbol {
    ZOD_CLASS(TzodElement, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    int64_t UserDefValue() const noexcept { return FUserDefValue; }
    bool IsUserDef() const noexcept { return FIsUserDef; }
    void SetUserDefValue(int64_t v) {
        FUserDefValue = v;
        FIsUserDef = true;
    }
    void SetIsUserDef(bool v) {
        FIsUserDef = v;
        if (!v) FUserDefValue = 0;
    }
    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    int64_t FUserDefValue = 0;
    bool FIsUserDef = false;
};
using TzodElements = TzodCollectionOf<TzodElement>;

class TzodEnumeration : public TzodSymbol {
    ZOD_CLASS(TzodEnumeration, TzodSymbol)
public:
    explicit TzodEnumeration(TzodCollection* collection);
    TzodElements Elements;
    TEnumerationSymbolStyle Style = enumClassic;

    TzodEnumeration& SetStyle(TEnumerationSymbolStyle style) {
        Style = style;
        return *this;
    }
    TzodEnumeration& Element(const UnicodeString& name) {
        Elements.Add(name);
        return *this;
    }
    TzodEnumeration& Element(const UnicodeString& name, int64_t value) {
        Elements.Add(name).SetUserDefValue(value);
        return *this;
    }

    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodEnumerations = TzodCollectionOf<TzodEnumeration>;

class TzodSet : public TzodSymbol {
    ZOD_CLASS(TzodSet, TzodSymbol)
public:
    using TzodSymbol::TzodSymbol;
    UnicodeString BaseType;
    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;
    UnicodeString GetDisplayName() const override { return Name() + u" = set of " + BaseType; }

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodSets = TzodCollectionOf<TzodSet>;

class TzodSynonym : public TzodVariable {
    ZOD_CLASS(TzodSynonym, TzodVariable)
public:
    using TzodVariable::TzodVariable;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodSynonyms = TzodCollectionOf<TzodSynonym>;

// A global variable: its value lives in the host (events) or, without
// events, in the run that uses it.
class TzodGlobal : public TzodVariable {
    ZOD_CLASS(TzodGlobal, TzodVariable)
public:
    using TzodVariable::TzodVariable;
    TReadVarEvent OnReadVar;
    TWriteVarEvent OnWriteVar;

    TzodGlobal& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }
    TzodGlobal& ReadVar(TReadVarEvent e) {
        OnReadVar = std::move(e);
        return *this;
    }
    TzodGlobal& WriteVar(TWriteVarEvent e) {
        OnWriteVar = std::move(e);
        return *this;
    }
    void Assign(const TzodSymbol& source) override;
    void ParseName(const UnicodeString& text, UnicodeString& name) override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodGlobals = TzodCollectionOf<TzodGlobal>;

class TzodCustomInstance : public TzodVariable {
    ZOD_CLASS(TzodCustomInstance, TzodVariable)
public:
    using TzodVariable::TzodVariable;
    virtual void DoDestroyExternalObject(TObject* extObject) = 0;
    virtual void DoInstantiate(TProgramInfo& info, TObject*& extObject) = 0;
    virtual void DoInitSymbol(TSymbol* symbol) = 0;
    virtual void DoInitExpr(TExprBase* expr) = 0;
};

// A global object of a host class made on first use in each run.
class TzodInstance : public TzodCustomInstance {
    ZOD_CLASS(TzodInstance, TzodCustomInstance)
public:
    using TzodCustomInstance::TzodCustomInstance;
    ~TzodInstance() override;

    // Deletes the host object (a TObject) after OnObjectDestroy.
    bool AutoDestroyExternalObject = false;
    TObjectDestroyEvent OnObjectDestroy;
    TInstantiateEvent OnInstantiate;
    TInitSymbolEvent OnInitSymbol;
    TInitExprEvent OnInitExpr;

    TzodInstance& Type(const UnicodeString& typeName) {
        DataType = typeName;
        return *this;
    }
    TzodInstance& Instantiate(TInstantiateEvent e) {
        OnInstantiate = std::move(e);
        return *this;
    }

    void DoDestroyExternalObject(TObject* extObject) override;
    void DoInstantiate(TProgramInfo& info, TObject*& extObject) override;
    void DoInitSymbol(TSymbol* symbol) override;
    void DoInitExpr(TExprBase* expr) override;
    void Assign(const TzodSymbol& source) override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;

private:
    // The bodies made for this item reach it through this link, which is
    // cleared when the item goes.
    std::shared_ptr<TzodCustomInstance*> FLink = std::make_shared<TzodCustomInstance*>(this);
};
using TzodInstances = TzodCollectionOf<TzodInstance>;

// An operator overload implemented by a function of the unit.
class TzodOperator : public TzodSymbol {
    ZOD_CLASS(TzodOperator, TzodSymbol)
public:
    explicit TzodOperator(TzodCollection* collection);
    UnicodeString ResultType;
    TzodTypeSymbols Params;
    TTokenType Operator = ttNone;
    UnicodeString UsesAccess;

    void Assign(const TzodSymbol& source) override;
    UnicodeString GetDisplayName() const override;

protected:
    TSymbol* DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) override;
};
using TzodOperators = TzodCollectionOf<TzodOperator>;

// ---------------------------------------------------------------------------
// Units

// Host classes with a clean-up event register it by class symbol; the table
// holding those classes forgets the registrations when it goes.
class TzodCleanUpClasses {
public:
    TzodCleanUpClasses() = default;
    TzodCleanUpClasses(const TzodCleanUpClasses&) = delete;
    TzodCleanUpClasses& operator=(const TzodCleanUpClasses&) = delete;
    virtual ~TzodCleanUpClasses();
    void AddCleanUp(const TClassSymbol* cls, TObjectDestroyEvent handler);

private:
    std::vector<const TClassSymbol*> FClasses;
};

class TzodUnitTable : public TUnitSymbolTable, public TzodCleanUpClasses {
    ZOD_CLASS(TzodUnitTable, TUnitSymbolTable)
public:
    using TUnitSymbolTable::TUnitSymbolTable;

protected:
    ~TzodUnitTable() override = default;
};

class TzodStaticUnitTable : public TStaticSymbolTable, public TzodCleanUpClasses {
    ZOD_CLASS(TzodStaticUnitTable, TStaticSymbolTable)
public:
    using TStaticSymbolTable::TStaticSymbolTable;

protected:
    ~TzodStaticUnitTable() override = default;
};

// Registration with a script component and the unit interface answers.
class TzodAbstractUnit : public TzodComponent, public virtual IzodUnit {
    ZOD_CLASS(TzodAbstractUnit, TzodComponent)
public:
    TzodAbstractUnit();
    ~TzodAbstractUnit() override;

    // Components live as long as their owner decides: not counted.
    int32_t _AddRef() noexcept override { return -1; }
    int32_t _Release() noexcept override { return -1; }

    TDadadaVizAvador* Script() const noexcept { return FScript; }
    // Leaves the previous script component and joins the new one (nil: none).
    void SetScript(TDadadaVizAvador* script);
    // Raises "Cannot change UnitName while property \"Script\" is assigned"
    // unless designing, no script is set, or only the case differs.
    virtual void SetUnitName(const UnicodeString& name);

    TStringList Dependencies;
    UnicodeString DeprecatedMessage;
    bool ImplicitUse = false;

    // IzodUnit
    UnicodeString GetUnitName() override { return FUnitName; }
    TStrings& GetDependencies() override { return Dependencies; }
    TzodUnitFlags GetUnitFlags() override { return ImplicitUse ? TzodUnitFlags(ufImplicitUse) : TzodUnitFlags(0); }
    UnicodeString GetDeprecatedMessage() override { return DeprecatedMessage; }

    // Kept by the script components that list this unit, so that each one
    // forgets it when the unit is destroyed.
    void JoinedHost(TDadadaVizAvador* host);
    void LeftHost(TDadadaVizAvador* host);

protected:
    void Notification(TzodComponent* component) override;
    UnicodeString FUnitName;

private:
    TDadadaVizAvador* FScript = nullptr;
    std::vector<TDadadaVizAvador*> FHosts;
};

// Builds its table once and shares it between compilations when
// StaticSymbols is on.
class TzodAbstractStaticUnit : public TzodAbstractUnit {
    ZOD_CLASS(TzodAbstractStaticUnit, TzodAbstractUnit)
public:
    ~TzodAbstractStaticUnit() override;

    bool StaticSymbols() const noexcept { return FStaticSymbols; }
    // Turning it off drops the shared table.
    void SetStaticSymbols(bool v);

    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                      TOperators* operators) override;
    // The shared table now held (nil when none).
    TStaticSymbolTable* SharedTable() const noexcept { return FStaticTable.get(); }

protected:
    // Static mode: a shared table with the system table as parent; linked
    // mode: a program's view of the shared table; otherwise a unit table.
    virtual RefPtr<TSymbolTable> CreateUnitTable(TSymbolTable* parent, bool staticMode, bool linked);
    virtual void InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table,
                               TOperators* operators);
    virtual void AddUnitSymbols(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators) = 0;

private:
    bool FStaticSymbols = false;
    RefPtr<TStaticSymbolTable> FStaticTable;
    TSystemSymbolTable* FStaticSystemTable = nullptr; // kept alive as FStaticTable's parent
    std::mutex FStaticLock;
};

class TzodUnit : public TzodAbstractStaticUnit {
    ZOD_CLASS(TzodUnit, TzodAbstractStaticUnit)
public:
    TzodUnit();
    ~TzodUnit() override;

    TzodArrays Arrays;
    TzodClasses Classes;
    TzodConstants Constants;
    TzodEnumerations Enumerations;
    TzodSets Sets;
    TzodForwards Forwards;
    TzodFunctions Functions;
    TzodDelegates Delegates;
    TzodInstances Instances;
    TzodRecords Records;
    TzodInterfaces Interfaces;
    TzodGlobals Variables;
    TzodSynonyms Synonyms;
    TzodOperators Operators;

    TzodParseName ParseNameMode = pnAtDesignTimeOnly;
    TNotifyEvent OnAfterInitUnitTable;

    // Fluent shortcuts.
    TzodUnit& SetName(const UnicodeString& unitName) {
        SetUnitName(unitName);
        return *this;
    }

    // Whether an item's name text is read as a declaration.
    bool ShouldParseName(const UnicodeString& text) const;
    // A symbol by name: in the table (parents included), else the item of
    // that name generated now; nil when none.
    TSymbol* GetSymbol(TSymbolTable* table, const UnicodeString& name);
    // The table being filled (nil outside a build).
    TSymbolTable* Table() const noexcept { return FTable; }

protected:
    void InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table,
                       TOperators* operators) override;
    void AddUnitSymbols(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators) override;
    void AddCollectionSymbols(TzodCollection& collection, TSymbolTable* table, TOperators* operators);

private:
    // The collections in the order they become symbols.
    std::vector<TzodCollection*> OrderedCollections();
    TSymbolTable* FTable = nullptr;
};

// Plugs a language extension into a script component.
class TzodCustomLangageExtension : public TzodComponent {
    ZOD_CLASS(TzodCustomLangageExtension, TzodComponent)
public:
    explicit TzodCustomLangageExtension(std::unique_ptr<TzodLanguageExtension> extension);
    ~TzodCustomLangageExtension() override;

    TDadadaVizAvador* Script() const noexcept { return FScript; }
    void SetScript(TDadadaVizAvador* script);
    TzodLanguageExtension* Extension() const noexcept { return FExtension.get(); }

protected:
    void Notification(TzodComponent* component) override;

private:
    TDadadaVizAvador* FScript = nullptr;
    std::unique_ptr<TzodLanguageExtension> FExtension;
};

} // namespace zod
