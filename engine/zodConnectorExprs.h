// The nodes that use a connector (zodConnectorSymbols.h): method and index
// calls, member reads and writes, for-in loops and casts. Each is bound to
// the connector's objects when compiled and calls them when run.
#pragma once

#include <cstdint>

#include "zodConnectorSymbols.h"
#include "zodExprs.h"
#include "zodExprsOperators.h"

namespace zod {

class TVarExpr;

// A connector call with more arguments is refused when bound.
inline constexpr int32_t cMaxConnectorArgs = 62;

class TBaseConnectorCallExpr : public TPosDataExpr {
    ZOD_CLASS(TBaseConnectorCallExpr, TPosDataExpr)
public:
    TBaseConnectorCallExpr(const TScriptPos& pos, const UnicodeString& name) : TPosDataExpr(pos, nullptr), Name(name) {}

    TExprBase* GetSubExpr(int32_t i) override { return Args[i]; }
    int32_t GetSubExprCount() override { return Args.Count(); }
    TTypedExpr* Arg(int32_t i) const { return static_cast<TTypedExpr*>(Args[i]); }

    // Argument 0 is the base object.
    TExprNodeList Args;
    // Empty for the default index.
    UnicodeString Name;

protected:
    ~TBaseConnectorCallExpr() override { Args.Clean(); }
};

class TConnectorCallExpr : public TBaseConnectorCallExpr {
    ZOD_CLASS(TConnectorCallExpr, TBaseConnectorCallExpr)
public:
    enum : uint8_t { cfWrite = 1 << 0, cfIndex = 1 << 1, cfByRefArgs = 1 << 2, cfComplexArgs = 1 << 3 };

    TConnectorCallExpr(const TScriptPos& pos, const UnicodeString& name, RefPtr<TTypedExpr> base, bool isWrite,
                       bool isIndex);

    void InsertBaseExpr(RefPtr<TTypedExpr> expr) { Args.Insert0(expr.detach()); }
    void AddArg(RefPtr<TTypedExpr> arg) { Args.Add(arg.detach()); }
    // Asks the connector for the call; problems are compile errors of prog
    // at this node. Answers whether a call was found.
    bool BindConnectorCall(TzodProgram* prog, IConnectorType* connectorType);
    // The fast call when bound to one, else the args call.
    IConnectorCall* GetConnectorCall() const;

    bool IsWritable() override { return IsWrite; }
    void Eval(TzodExecution* exec, Variant& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    RefPtr<IConnectorArgsCall> ArgsCall;
    RefPtr<IConnectorFastCall> EvalCall;
    TConnectorParamArray ConnectorParams;
    bool IsWrite = false;
    uint8_t Flags = 0;

private:
    void EvalArgsCall(TzodExecution* exec, Variant& result);
};

// ---------------------------------------------------------------------------
// Members

class TConnectorReadMemberExpr : public TPosDataExpr {
    ZOD_CLASS(TConnectorReadMemberExpr, TPosDataExpr)
public:
    TConnectorReadMemberExpr(const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> base,
                             const UnicodeString& memberName, RefPtr<IConnectorMember> member)
        : TPosDataExpr(pos, typ), BaseExpr(std::move(base)), MemberName(memberName), Member(std::move(member)) {}

    // The read node of the member, or nil when the connector has none; base
    // is taken over only when a node is made.
    static RefPtr<TConnectorReadMemberExpr> CreateMemberRead(TzodProgram* prog, const TScriptPos& pos,
                                                             const UnicodeString& memberName,
                                                             IConnectorType* connectorType,
                                                             RefPtr<TTypedExpr>& base);

    TExprBase* GetSubExpr(int32_t) override { return BaseExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }
    // A read does not write back: writes go through the write nodes.
    bool IsWritable() override { return false; }

    RefPtr<TTypedExpr> BaseExpr;
    UnicodeString MemberName;
    RefPtr<IConnectorMember> Member;

protected:
    ~TConnectorReadMemberExpr() override = default;
};

class TConnectorReadExpr : public TConnectorReadMemberExpr {
    ZOD_CLASS(TConnectorReadExpr, TConnectorReadMemberExpr)
public:
    TConnectorReadExpr(const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> base,
                       const UnicodeString& memberName, RefPtr<IConnectorDataMember> member);
    void Eval(TzodExecution* exec, Variant& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    IConnectorDataMember* DataMember; // Member seen as a data member

private:
    TData ReadData(TzodExecution* exec);
};

class TConnectorFastReadExpr : public TConnectorReadMemberExpr {
    ZOD_CLASS(TConnectorFastReadExpr, TConnectorReadMemberExpr)
public:
    TConnectorFastReadExpr(const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> base,
                           const UnicodeString& memberName, RefPtr<IConnectorFastMember> member);
    void Eval(TzodExecution* exec, Variant& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    IConnectorFastMember* FastMember; // Member seen as a fast member
};

class TConnectorWriteMemberExpr : public TTypedExpr {
    ZOD_CLASS(TConnectorWriteMemberExpr, TTypedExpr)
public:
    TConnectorWriteMemberExpr(const TScriptPos& pos, RefPtr<TTypedExpr> base, RefPtr<TTypedExpr> value,
                              const UnicodeString& memberName, RefPtr<IConnectorMember> member)
        : BaseExpr(std::move(base)), ValueExpr(std::move(value)), MemberName(memberName), FScriptPos(pos),
          Member(std::move(member)) {}

    // The write node of the member, or nil (both nodes released) when the
    // connector has none. Type problems are compile errors of prog.
    static RefPtr<TConnectorWriteMemberExpr> CreateMemberWrite(TzodProgram* prog, const TScriptPos& pos,
                                                               IConnectorType* connectorType,
                                                               RefPtr<TTypedExpr> value, RefPtr<TTypedExpr> base,
                                                               const UnicodeString& memberName);

    TScriptPos GetScriptPos() override { return FScriptPos; }
    TExprBase* GetSubExpr(int32_t i) override {
        return i == 0 ? static_cast<TExprBase*>(BaseExpr.get()) : static_cast<TExprBase*>(ValueExpr.get());
    }
    int32_t GetSubExprCount() override { return 2; }
    void Eval(TzodExecution* exec, Variant&) override { EvalNoResult(exec); }

    RefPtr<TTypedExpr> BaseExpr;
    RefPtr<TTypedExpr> ValueExpr;
    UnicodeString MemberName;
    TScriptPos FScriptPos;
    RefPtr<IConnectorMember> Member;

protected:
    ~TConnectorWriteMemberExpr() override = default;
};

class TConnectorWriteExpr : public TConnectorWriteMemberExpr {
    ZOD_CLASS(TConnectorWriteExpr, TConnectorWriteMemberExpr)
public:
    TConnectorWriteExpr(const TScriptPos& pos, RefPtr<TTypedExpr> base, RefPtr<TTypedExpr> value,
                        const UnicodeString& memberName, RefPtr<IConnectorDataMember> member);
    void EvalNoResult(TzodExecution* exec) override;

    IConnectorDataMember* DataMember; // nil when the member cannot be written
};

class TConnectorFastWriteExpr : public TConnectorWriteMemberExpr {
    ZOD_CLASS(TConnectorFastWriteExpr, TConnectorWriteMemberExpr)
public:
    TConnectorFastWriteExpr(const TScriptPos& pos, RefPtr<TTypedExpr> base, RefPtr<TTypedExpr> value,
                            const UnicodeString& memberName, RefPtr<IConnectorFastMember> member);
    void EvalNoResult(TzodExecution* exec) override;

    IConnectorFastMember* FastMember;
};

// ---------------------------------------------------------------------------
// for loopVar in value do block

class TConnectorForInExpr : public TNoResultExpr {
    ZOD_CLASS(TConnectorForInExpr, TNoResultExpr)
public:
    // loopVar must be a variable node.
    TConnectorForInExpr(const TScriptPos& pos, RefPtr<TProgramExpr> doBlock, RefPtr<TTypedExpr> inExpr,
                        RefPtr<TTypedExpr> loopVar, RefPtr<IConnectorEnumerator> enumerator);

    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TTypedExpr> InExpr;
    RefPtr<TTypedExpr> LoopVar;
    RefPtr<TProgramExpr> DoBlock;
    RefPtr<IConnectorEnumerator> Enumerator;
};

// ---------------------------------------------------------------------------

class TConnectorCastExpr : public TUnaryOpExpr {
    ZOD_CLASS(TConnectorCastExpr, TUnaryOpExpr)
public:
    TConnectorCastExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr, RefPtr<IConnectorCast> cast);
    void Eval(TzodExecution* exec, Variant& result) override;
    TScriptPos GetScriptPos() override { return Expr ? Expr->GetScriptPos() : NullScriptPos; }
    // The connector converts when the program runs, never while compiling.
    bool IsConstant() override { return false; }

    RefPtr<IConnectorCast> Cast;
};

} // namespace zod
