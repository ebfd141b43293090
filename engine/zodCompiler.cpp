#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Configuration

TzodConfiguration::TzodConfiguration() : FDefaultResultType(std::make_unique<TzodDefaultResultType>()) {
    FResultType = FDefaultResultType.get();
}

TzodConfiguration::~TzodConfiguration() = default;

void TzodConfiguration::SetResultType(TzodResultType* resultType) {
    FResultType = resultType ? resultType : FDefaultResultType.get();
    DetachSystemTable();
}

void TzodConfiguration::DetachSystemTable() { FSystemTable.reset(); }

TSystemSymbolTable* TzodConfiguration::SystemSymbolTable() {
    if (FSystemTable) return FSystemTable.get();
    auto sys = MakeRef<TSystemSymbolTable>();
    sys->TypInteger = sys->AddNew<TBaseIntegerSymbol>();
    sys->TypFloat = sys->AddNew<TBaseFloatSymbol>();
    sys->TypString = sys->AddNew<TBaseStringSymbol>();
    sys->TypBoolean = sys->AddNew<TBaseBooleanSymbol>();
    sys->TypVariant = sys->AddNew<TBaseVariantSymbol>(u"Variant");
    sys->TypNil = sys->AddNew<TNilSymbol>();
    sys->TypAnyType = MakeRef<TAnyTypeSymbol>(u"Any Type", nullptr);
    if (FResultType) FResultType->AddResultSymbols(sys.get());
    FSystemTable = std::move(sys);
    return FSystemTable.get();
}

// ---------------------------------------------------------------------------

void TzodOptimizationMessageList::AddMessage(const RefPtr<TzodMessage>& msg) {
    TzodRuntimeMessageList::AddMessage(msg);
    if (Compiler && Compiler->Msgs) Compiler->Msgs->AddMessage(msg);
}

TzodCompilerExecution::TzodCompilerExecution(const TStackLimits& limits, TzodCompiler* compiler)
    : TzodExecution(limits), Compiler(compiler), FMsgs(compiler) {}

TzodProgram* TzodCompilerExecution::CallStackLastProg() { return Compiler->CurrentProg; }

// ---------------------------------------------------------------------------

TzodCompiler::TzodCompiler() : Rules(std::make_unique<TPascalTokenizerStateRules>()) {
    TStackLimits limits;
    limits.MaxLevel = 1;
    limits.ChunkSize = 512;
    limits.MaxDataSize = 2147483647;
    limits.MaxRecursionDepth = 1024;
    limits.MaxExceptionDepth = 10;
    CompilerExecution = MakeRef<TzodCompilerExecution>(limits, this);
}

bool TzodCompiler::OptimizationAllowed() const { return HasOption(coOptimize) && Msgs && !Msgs->HasErrors(); }

RefPtr<IzodProgram> TzodCompiler::Compile(const UnicodeString& text, TzodConfiguration& config,
                                          const UnicodeString& mainFileName) {
    TDateTime start = Now();
    Aborted.store(false, std::memory_order_release);
    Options = config.CompilerOptions;

    TzodStackParameters params;
    params.MaxByteSize = config.MaxDataSize < 1 ? 2147483647 : config.MaxDataSize;
    ZOD_ASSERT(config.StackChunkSize >= 1);
    params.ChunkSize = config.StackChunkSize;
    params.MaxRecursionDepth = config.MaxRecursionDepth;
    params.MaxExceptionDepth = config.MaxExceptionDepth;
    LineCount = 0;

    TSystemSymbolTable* sys = config.SystemSymbolTable();
    MainProg = MakeRef<TzodMainProgram>(sys, mainFileName, params, config.ResultType());
    Msgs = &MainProg->Msgs();
    Msgs->HintsLevel = HasOption(coHintsDisabled) ? hlDisabled : config.HintsLevel;
    Msgs->WarningsDisabled = HasOption(coWarningsDisabled);
    MainProg->TimeoutMilliseconds = config.TimeoutMilliseconds;
    CurrentProg = MainProg.get();

    try {
        auto source = MakeRef<TSourceFile>(UnicodeString(cMainModuleName), text);
        MainProg->SourceList.push_back(source);
        ReadScript(source.get());
        if (!MainProg->Expr) MainProg->Expr = MakeRef<TNullExpr>(NullScriptPos);
        MainProg->OwnTable->Initialize(*Msgs);
        MainProg->UnitMains().Initialize(*Msgs);
    } catch (const ECompileError&) {
        // already recorded
    } catch (const ECompileException& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(e.Message(), e.ScriptPos);
    } catch (const Exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(e.Message(), NullScriptPos);
    } catch (const std::exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(UnicodeString(e.what()), NullScriptPos);
    }
    if (Msgs->State() == mlsInProgress) Msgs->SetState(mlsCompleted);
    Msgs->DropInvalidMessages();
    MainProg->TimeStamp = start;
    MainProg->CompileDuration = Now() - start;
    MainProg->FLineCount = LineCount;
    RefPtr<IzodProgram> result = RefPtr<IzodProgram>::Share(MainProg.get());
    CleanupAfterCompile();
    return result;
}

void TzodCompiler::CleanupAfterCompile() {
    NestingDepth = 0;
    VarExprCache.clear();
    Tokenizer.reset();
    CurrentProg = nullptr;
    Msgs = nullptr;
    MainProg.reset();
}

// ---------------------------------------------------------------------------
// Sources

void TzodCompiler::ReadScript(TSourceFile* source) {
    Tokenizer = Rules->CreateTokenizer(Msgs);
    Tokenizer->EnterSourceFile(source, UnicodeString(cMainModuleName));
    auto block = MakeRef<TBlockExpr>(NullScriptPos);
    MainProg->Expr = block;
    while (Tokenizer->HasMoreTokens()) {
        if (Aborted.load(std::memory_order_acquire)) Stop(Tokenizer->TokenPos(), u"Compilation aborted");
        TTokenRecord* before = Tokenizer->GetToken();
        TScriptPos beforePos = before ? before->ScriptPos : NullScriptPos;
        RefPtr<TProgramExpr> stmt = ReadStatement();
        if (stmt && !stmt->IsExactly<TNullExpr>()) block->AddStatement(std::move(stmt));
        if (!Tokenizer->HasMoreTokens()) break;
        if (Tokenizer->AcceptToken(ttSEMI)) continue;
        TTokenRecord* now = Tokenizer->GetToken();
        // Nothing was read: the token cannot start a statement.
        if (now && TScriptPos::Equals(now->ScriptPos, beforePos))
            Stop(Tokenizer->TokenPos(), Format(u"Unexpected \"%s\".", {TokenTypeDisplayName(now->Typ)}));
        Msgs->AddError(Tokenizer->TokenPos(), u"\";\" expected.");
    }
    LineCount += source->LineCount();
    if (Tokenizer->SourceDepth() > 0) Tokenizer->LeaveSourceFile();
}

void TzodCompiler::ReadSemiColon() {
    if (!Tokenizer->AcceptToken(ttSEMI)) Msgs->AddError(Tokenizer->TokenPos(), u"\";\" expected.");
}

// ---------------------------------------------------------------------------
// Statements

TzodCompiler::TNestingGuard::TNestingGuard(TzodCompiler& c) : compiler(c) {
    if (++c.NestingDepth > cMaxNestingDepth) {
        --c.NestingDepth;
        c.Stop(c.Tokenizer->TokenPos(), u"Nesting too deep");
    }
}

RefPtr<TProgramExpr> TzodCompiler::ReadStatement() {
    TNestingGuard guard(*this);
    if (Tokenizer->AcceptToken(ttVAR)) return ReadVarDecl();
    if (Tokenizer->AcceptToken(ttBEGIN)) return ReadBlock();
    if (!Tokenizer->CurrentIsName() && !Tokenizer->CurrentIs(ttBLEFT))
        return MakeRef<TNullExpr>(Tokenizer->TokenPos());

    TScriptPos startPos = Tokenizer->TokenPos();
    int32_t errorCount = Msgs->ErrorCount();
    RefPtr<TTypedExpr> expr;
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        expr = ReadExpr();
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(Tokenizer->TokenPos(), u"\")\" expected.");
    } else {
        expr = ReadName(true);
    }
    TTokenType op = Tokenizer->AcceptAnyToken({ttASSIGN, ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN});
    if (op != ttNone) {
        TScriptPos opPos = Tokenizer->TokenPos();
        auto* data = As<TDataExpr>(expr.get());
        if (!data) {
            Msgs->AddError(startPos, u"Cannot assign a value to the left-side argument");
            ReadExpr();
            return nullptr;
        }
        if (!data->IsWritable()) Msgs->AddError(opPos, u"Cannot assign a value to the left-side argument");
        RefPtr<TDataExpr> left = RefCast<TDataExpr>(std::move(expr));
        TTypeSymbol* leftType = left->Typ();
        RefPtr<TTypedExpr> right = ReadExpr(leftType);
        return CreateAssignment(opPos, op, std::move(left), std::move(right));
    }
    if (zod::Is<TFuncExprBase>(expr.get())) {
        if (expr->IsConstant() && Msgs->ErrorCount() == errorCount)
            Msgs->AddHint(startPos, u"Constant Instruction - has no effect");
        return expr;
    }
    if (zod::Is<TConstExpr>(expr.get())) {
        if (Msgs->ErrorCount() == errorCount) Msgs->AddHint(startPos, u"Constant Instruction - has no effect");
        return MakeRef<TNullExpr>(startPos);
    }
    if (!expr) Stop(startPos, u"Invalid Instruction - function or assignment expected");
    return expr;
}

RefPtr<TProgramExpr> TzodCompiler::ReadBlock() {
    auto block = MakeRef<TBlockExpr>(Tokenizer->TokenPos());
    while (!Tokenizer->AcceptToken(ttEND)) {
        if (!Tokenizer->HasMoreTokens()) Stop(Tokenizer->TokenPos(), u"\"END\" expected.");
        RefPtr<TProgramExpr> stmt = ReadStatement();
        if (stmt && !stmt->IsExactly<TNullExpr>()) block->AddStatement(std::move(stmt));
        if (Tokenizer->AcceptToken(ttEND)) break;
        if (!Tokenizer->AcceptToken(ttSEMI)) Stop(Tokenizer->TokenPos(), u"\";\" expected.");
    }
    return block;
}

TTypeSymbol* TzodCompiler::ReadType() {
    if (!Tokenizer->CurrentIsName()) Stop(Tokenizer->TokenPos(), u"Type expected");
    TTokenRecord* tok = Tokenizer->GetToken();
    UnicodeString name = tok->Text;
    TScriptPos pos = tok->ScriptPos;
    Tokenizer->DiscardToken();
    TTypeSymbol* typ = CurrentProg->Table()->FindTypeSymbol(name, cvPrivate);
    if (!typ) Stop(pos, Format(u"Unknown type \"%s\"", {name}));
    return typ;
}

RefPtr<TProgramExpr> TzodCompiler::ReadVarDecl() {
    std::vector<std::pair<UnicodeString, TScriptPos>> names;
    do {
        if (!Tokenizer->CurrentIsName()) Stop(Tokenizer->TokenPos(), u"Name expected");
        TTokenRecord* tok = Tokenizer->GetToken();
        names.emplace_back(tok->Text, tok->ScriptPos);
        Tokenizer->DiscardToken();
    } while (Tokenizer->AcceptToken(ttCOMMA));

    TTypeSymbol* typ = nullptr;
    if (Tokenizer->AcceptToken(ttCOLON)) typ = ReadType();
    RefPtr<TTypedExpr> init;
    TScriptPos initPos = Tokenizer->TokenPos();
    if (Tokenizer->AcceptAnyToken({ttASSIGN, ttEQ}) != ttNone) {
        if (names.size() > 1) Stop(initPos, u"Only one variable can be initialized at a time");
        initPos = Tokenizer->TokenPos();
        init = ReadExpr(typ);
        if (!typ) typ = init->Typ();
        if (!typ) Stop(initPos, u"Expression has no type");
    } else if (!typ) {
        Stop(Tokenizer->TokenPos(), u"\":\" expected.");
    }

    auto block = MakeRef<TBlockRawExpr>(names.front().second);
    TSymbolTable* table = CurrentProg->Table();
    for (auto& [name, pos] : names) {
        if (table->FindLocal(name)) Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {name});
        auto* sym = table->AddNew<TScriptDataSymbol>(name, typ);
        RefPtr<TDataExpr> left = TVarExpr::CreateTyped(CurrentProg, sym);
        RefPtr<TTypedExpr> value = init ? init : TConstExpr::CreateDefaultValue(CurrentProg, typ);
        RefPtr<TProgramExpr> assign = CreateAssignment(pos, ttASSIGN, std::move(left), std::move(value));
        block->AddStatement(std::move(assign));
    }
    if (block->StatementCount() == 1) return RefPtr<TProgramExpr>(block->Statements[0]);
    return block;
}

RefPtr<TProgramExpr> TzodCompiler::CreateAssignment(const TScriptPos& pos, TTokenType op, RefPtr<TDataExpr> left,
                                                    RefPtr<TTypedExpr> right) {
    TzodProgram* prog = CurrentProg;
    TzodExecution* exec = CompilerExecution.get();
    TTypeSymbol* lt = left->Typ();
    TTypeSymbol* rt = right ? right->Typ() : nullptr;
    bool intOps = lt == prog->TypInteger && rt == prog->TypInteger;
    bool floatOps = lt == prog->TypFloat && (rt == prog->TypFloat || rt == prog->TypInteger);
    bool strOps = lt == prog->TypString && rt == prog->TypString;
    RefPtr<TProgramExpr> result;
    auto invalid = [&] {
        Msgs->AddError(pos, u"Invalid Operands");
        return MakeRef<TNullExpr>(pos);
    };
    switch (op) {
    case ttASSIGN:
        result = MakeRef<TAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
        break;
    case ttPLUS_ASSIGN:
        if (intOps) result = MakeRef<TPlusAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        else if (floatOps) result = MakeRef<TPlusAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        else if (strOps) result = MakeRef<TPlusAssignStrExpr>(prog, pos, exec, std::move(left), std::move(right));
        else result = invalid();
        break;
    case ttMINUS_ASSIGN:
        if (intOps) result = MakeRef<TMinusAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        else if (floatOps) result = MakeRef<TMinusAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        else result = invalid();
        break;
    case ttTIMES_ASSIGN:
        if (intOps) result = MakeRef<TMultAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        else if (floatOps) result = MakeRef<TMultAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        else result = invalid();
        break;
    case ttDIVIDE_ASSIGN:
        if (floatOps) result = MakeRef<TDivideAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
        else result = invalid();
        break;
    default:
        ZOD_ASSERT(false);
    }
    return Optimized(std::move(result));
}

// ---------------------------------------------------------------------------
// Expressions

RefPtr<TTypedExpr> TzodCompiler::ReadExpr(TTypeSymbol* expected) { return ReadAdditiveExpr(expected); }

RefPtr<TTypedExpr> TzodCompiler::ToFloat(RefPtr<TTypedExpr> expr) {
    if (expr->Typ() == CurrentProg->TypInteger) return MakeRef<TConvIntToFloatExpr>(CurrentProg, NullScriptPos, std::move(expr));
    return expr;
}

RefPtr<TTypedExpr> TzodCompiler::CreateBinaryOperator(TTokenType op, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                                      RefPtr<TTypedExpr> right) {
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* lt = left->Typ();
    TTypeSymbol* rt = right->Typ();
    bool ints = lt == prog->TypInteger && rt == prog->TypInteger;
    bool nums = (lt == prog->TypInteger || lt == prog->TypFloat) && (rt == prog->TypInteger || rt == prog->TypFloat);
    bool strs = lt == prog->TypString && rt == prog->TypString;
    RefPtr<TTypedExpr> r;
    switch (op) {
    case ttPLUS:
        if (ints) r = CreateBinaryOp<TAddIntExpr>(prog, pos, std::move(left), std::move(right));
        else if (nums) r = CreateBinaryOp<TAddFloatExpr>(prog, pos, ToFloat(std::move(left)), ToFloat(std::move(right)));
        else if (strs) r = CreateBinaryOp<TAddStrExpr>(prog, pos, std::move(left), std::move(right));
        break;
    case ttMINUS:
        if (ints) r = CreateBinaryOp<TSubIntExpr>(prog, pos, std::move(left), std::move(right));
        else if (nums) r = CreateBinaryOp<TSubFloatExpr>(prog, pos, ToFloat(std::move(left)), ToFloat(std::move(right)));
        break;
    case ttTIMES:
        if (ints) r = CreateBinaryOp<TMultIntExpr>(prog, pos, std::move(left), std::move(right));
        else if (nums) r = CreateBinaryOp<TMultFloatExpr>(prog, pos, ToFloat(std::move(left)), ToFloat(std::move(right)));
        break;
    case ttDIVIDE:
        if (nums) r = CreateBinaryOp<TDivideExpr>(prog, pos, ToFloat(std::move(left)), ToFloat(std::move(right)));
        break;
    case ttDIV:
        if (ints) r = CreateBinaryOp<TDivExpr>(prog, pos, std::move(left), std::move(right));
        break;
    case ttMOD:
        if (ints) r = CreateBinaryOp<TModExpr>(prog, pos, std::move(left), std::move(right));
        break;
    default:
        break;
    }
    if (!r) {
        Msgs->AddError(pos, u"Invalid Operands");
        // A placeholder that keeps reading going; never run (errors).
        return TConstExpr::CreateIntegerValue(prog, 0);
    }
    return Optimized(std::move(r));
}

RefPtr<TTypedExpr> TzodCompiler::ReadAdditiveExpr(TTypeSymbol* expected) {
    RefPtr<TTypedExpr> left = ReadMultiplicativeExpr(expected);
    for (;;) {
        TTokenType op = Tokenizer->AcceptAnyToken({ttPLUS, ttMINUS});
        if (op == ttNone) return left;
        TScriptPos pos = Tokenizer->TokenPos();
        RefPtr<TTypedExpr> right = ReadMultiplicativeExpr();
        left = CreateBinaryOperator(op, pos, std::move(left), std::move(right));
    }
}

RefPtr<TTypedExpr> TzodCompiler::ReadMultiplicativeExpr(TTypeSymbol* expected) {
    RefPtr<TTypedExpr> left = ReadTerm(false, expected);
    for (;;) {
        TTokenType op = Tokenizer->AcceptAnyToken({ttTIMES, ttDIVIDE, ttDIV, ttMOD});
        if (op == ttNone) return left;
        TScriptPos pos = Tokenizer->TokenPos();
        RefPtr<TTypedExpr> right = ReadTerm();
        left = CreateBinaryOperator(op, pos, std::move(left), std::move(right));
    }
}

RefPtr<TTypedExpr> TzodCompiler::ReadTerm(bool isWrite, TTypeSymbol* expected) {
    TNestingGuard guard(*this);
    TzodProgram* prog = CurrentProg;
    if (!Tokenizer->HasMoreTokens()) Stop(Tokenizer->TokenPos(), u"Expression expected");
    TTokenRecord* tok = Tokenizer->GetToken();
    TScriptPos pos = tok->ScriptPos;
    switch (tok->Typ) {
    case ttIntVal: {
        int64_t v = tok->IntValue;
        Tokenizer->DiscardToken();
        return TConstExpr::CreateIntegerValue(prog, v);
    }
    case ttFloatVal: {
        double v = tok->FloatValue;
        Tokenizer->DiscardToken();
        return TConstExpr::CreateFloatValue(prog, v);
    }
    case ttStrVal: {
        UnicodeString v = tok->Text;
        Tokenizer->DiscardToken();
        return TConstExpr::CreateStringValue(prog, v);
    }
    case ttTRUE:
    case ttFALSE: {
        bool v = tok->Typ == ttTRUE;
        Tokenizer->DiscardToken();
        return TConstExpr::CreateBooleanValue(prog, v);
    }
    case ttBLEFT: {
        Tokenizer->DiscardToken();
        RefPtr<TTypedExpr> e = ReadExpr(expected);
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(Tokenizer->TokenPos(), u"\")\" expected.");
        return e;
    }
    case ttMINUS: {
        Tokenizer->DiscardToken();
        RefPtr<TTypedExpr> e = ReadTerm();
        RefPtr<TTypedExpr> r;
        if (e->Typ() == prog->TypInteger) r = CreateUnaryOp<TNegIntExpr>(prog, pos, std::move(e));
        else if (e->Typ() == prog->TypFloat) r = CreateUnaryOp<TNegFloatExpr>(prog, pos, std::move(e));
        else {
            Msgs->AddError(pos, u"Invalid Operands");
            return TConstExpr::CreateIntegerValue(prog, 0);
        }
        return Optimized(std::move(r));
    }
    case ttPLUS:
        Tokenizer->DiscardToken();
        return ReadTerm();
    default:
        break;
    }
    if (Tokenizer->CurrentIsName()) return ReadName(isWrite);
    Stop(pos, u"Expression expected");
}

RefPtr<TTypedExpr> TzodCompiler::ReadName(bool) {
    TTokenRecord* tok = Tokenizer->GetToken();
    UnicodeString name = tok->Text;
    TScriptPos pos = tok->ScriptPos;
    Tokenizer->DiscardToken();
    TSymbol* sym = CurrentProg->Table()->FindSymbol(name, cvPrivate);
    if (!sym) Stop(pos, Format(u"Unknown name \"%s\"", {name}));
    if (sym->Is<TParamSymbol>()) return GetParamExpr(static_cast<TDataSymbol*>(sym));
    if (auto* data = As<TDataSymbol>(sym)) return GetVarExpr(data);
    if (auto* c = As<TConstSymbol>(sym)) return TConstExpr::CreateForConstSymbol(CurrentProg, c);
    if (TFuncSymbol* f = sym->AsFuncSymbol()) {
        if (f->IsOverloaded()) return ReadOverloadedFuncCall(f, pos, CurrentProg->Table(), nullptr, nullptr);
        return ReadFuncCall(f, pos, nullptr, nullptr, nullptr);
    }
    Stop(pos, Format(u"Unknown name \"%s\"", {name}));
}

} // namespace zod
