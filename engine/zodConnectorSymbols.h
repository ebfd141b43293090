// Connectors: outside object models (COM, JavaScript values, JSON) reached
// through a Variant-like type whose members the connector resolves, not the
// compiler's symbol tables. This unit holds the contract a connector
// implements and the connector type symbol; the nodes that call it are in
// zodConnectorExprs.h.
//
// The compiler binds each use once (asking the connector whether it takes
// the call) and the nodes call the bound objects at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "zodBase.h"
#include "zodDataContext.h"
#include "zodErrors.h"
#include "zodExprList.h"
#include "zodSymbols.h"

namespace zod {

class TzodProgram;
class TProgramExpr;
class TDataExpr;
class TTypedExpr;
class TSymbolTable;

// One argument of a connector call as the connector sees it when binding.
struct TConnectorParam {
    bool ByRefArg = false;           // passed by reference: written back after the call
    TTypeSymbol* ParamType = nullptr; // not owned
};
using TConnectorParamArray = std::vector<TConnectorParam>;
// One run of cells per argument.
using TConnectorArgs = std::vector<TData>;

class IConnectorType;
class IConnectorCall;
class IConnectorMember;
class IConnectorEnumerator;
class IConnectorCast;

// What a connector component of the environment implements to offer its
// connector type.
class IConnector : public virtual IInterface {
public:
    static constexpr const char* IID = "{8D534D1A-4C6B-11D5-8DCB-0000216D9E86}";
    virtual UnicodeString ConnectorCaption() = 0;
    virtual UnicodeString ConnectorName() = 0;
    // The connector type for a type name; nil when the connector has none.
    virtual RefPtr<IConnectorType> ConnectorType(const UnicodeString& typeName) = 0;
};

// What the compiler asks a connector type. The Lookup operations answer nil
// when the connector does not support the use; they may raise
// ECompileException, which the compiler reports at the use.
class IConnectorType : public virtual IInterface {
public:
    static constexpr const char* IID = "{8D534D1D-4C6B-11D5-8DCB-0000216D9E86}";
    // The connector's name for messages.
    virtual UnicodeString DisplayName() = 0;
    // Writable variable arguments are passed by reference.
    virtual bool PassVarArgsByRef() = 0;
    virtual bool AcceptsArguments(const TConnectorParamArray& params) = 0;
    virtual RefPtr<IConnectorCall> LookupMethod(const UnicodeString& name, const TConnectorParamArray& params,
                                                TTypeSymbol*& resultType) = 0;
    virtual RefPtr<IConnectorMember> LookupMember(const UnicodeString& name, TTypeSymbol*& memberType,
                                                  bool isWrite) = 0;
    // name is empty for the default index.
    virtual RefPtr<IConnectorCall> LookupIndex(const UnicodeString& name, const TConnectorParamArray& params,
                                               TTypeSymbol*& resultType, bool isWrite) = 0;
    virtual RefPtr<IConnectorEnumerator> LookupEnumerator(TTypeSymbol*& elementType) = 0;
    virtual RefPtr<IConnectorCast> LookupCast(TTypeSymbol* target) = 0;
};

// A bound call; one of the two call interfaces below says how it runs.
class IConnectorCall : public virtual IGetSelf {
public:
    static constexpr const char* IID = "{F9D86D4E-B48C-4B0A-8CB9-988D46278A19}";
};

// Runs with evaluated arguments. The answered cells are the result (empty
// for none); by-reference arguments may be changed in args.
class IConnectorArgsCall : public virtual IConnectorCall {
public:
    static constexpr const char* IID = "{8D534D1B-4C6B-11D5-8DCB-0000216D9E86}";
    virtual TData Invoke(Variant& base, TConnectorArgs& args) = 0;
    // Invoke receives the base object's own cell (so that it can change it)
    // rather than a copy.
    virtual bool NeedsBaseRef() = 0;
};

// Evaluates the argument nodes itself; argument 0 is the base object.
class IConnectorFastCall : public virtual IConnectorCall {
public:
    static constexpr const char* IID = "{64CE8F29-6FC3-4595-BB42-B7FDB84582C2}";
    virtual void EvalCall(const TExprBaseListExec& args, Variant& result) = 0;
};

class IConnectorMember : public virtual IGetSelf {
public:
    static constexpr const char* IID = "{10BB11D1-557B-4EAC-B9C2-6D45FCB8FAB6}";
};

class IConnectorDataMember : public virtual IConnectorMember {
public:
    static constexpr const char* IID = "{8D534D1C-4C6B-11D5-8DCB-0000216D9E86}";
    virtual TData ReadMember(const Variant& base) = 0;
    virtual void WriteMember(Variant& base, const TData& data) = 0;
};

class IConnectorFastMember : public virtual IConnectorMember {
public:
    static constexpr const char* IID = "{857F6EE6-347E-45FB-BC49-0557960F8381}";
    virtual void EvalRead(TzodExecution* exec, TExprBase* base, Variant& result) = 0;
    virtual void EvalWrite(TzodExecution* exec, TExprBase* base, TExprBase* value) = 0;
};

class IConnectorEnumerator : public virtual IGetSelf {
public:
    static constexpr const char* IID = "{13223223-94F0-42FC-89FB-D413DAD670B7}";
    // nil when there is nothing to enumerate.
    virtual RefPtr<IInterface> StartEnumeration(const Variant& base, const TConnectorArgs& args) = 0;
    // Fills the first cell of data with the next element; False at the end.
    virtual bool NextElement(IInterface* enumerator, TData& data) = 0;
};

class IConnectorCast : public virtual IGetSelf {
public:
    static constexpr const char* IID = "{DCFCCC15-585C-4F48-99E1-547628C55696}";
    virtual void ConvertValue(const Variant& base, Variant& result) = 0;
};

// ---------------------------------------------------------------------------

// A Variant-based type bound to a connector type.
class TConnectorSymbol : public TBaseVariantSymbol {
    ZOD_CLASS(TConnectorSymbol, TBaseVariantSymbol)
public:
    TConnectorSymbol(const UnicodeString& name, RefPtr<IConnectorType> connectorType);

    // The base rule, or any Variant type.
    bool DoIsOfType(const TTypeSymbol* other) const override;
    // The node for an assignment to a value of this type (the plain
    // assignment here); nil declines it.
    virtual RefPtr<TProgramExpr> CreateAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                                  RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right);
    // The type written as Name<qualifier>: this symbol itself when the
    // connector cannot be specialized, nil when it fails for that
    // qualifier. A new symbol is kept alive by the program that asked.
    virtual RefPtr<TTypeSymbol> Specialize(TSymbolTable* table, const UnicodeString& qualifier);

    IConnectorType* GetConnectorType() const noexcept { return ConnectorType.get(); }

    RefPtr<IConnectorType> ConnectorType;

protected:
    ~TConnectorSymbol() override = default;
};

} // namespace zod
