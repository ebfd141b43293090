// Routines: procedure and function declarations with their directives,
// procedural types, bodies with local declarations and nested routines,
// and the require/ensure contracts.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodExprsCalls.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// ttFUNCTION has no case of its own: it and any other unlisted token give fkFunction, so a new
// routine keyword needs a case here to be told apart from a function.
TFuncKind FuncKindOfToken(TTokenType t) {
    switch (t) {
    case ttPROCEDURE: return fkProcedure;
    case ttCONSTRUCTOR: return fkConstructor;
    case ttDESTRUCTOR: return fkDestructor;
    case ttMETHOD: return fkMethod;
    case ttLAMBDA: return fkLambda;
    default: return fkFunction;
    }
}

// The implementation of a declaration must be of its kind.
void CompareFuncKinds(TzodCompiler& c, TFuncKind declared, TFuncKind implemented) {
    // The mismatch is only reported, so ReadProcDecl goes on to CompareSignatures and one header
    // can yield messages from both.
    if (declared == implemented) return;
    const char16_t* text = nullptr;
    switch (declared) {
    case fkFunction: text = u"Declaration should be \"function\""; break;
    case fkProcedure: text = u"Declaration should be \"procedure\""; break;
    case fkConstructor: text = u"Declaration should be \"constructor\""; break;
    case fkDestructor: text = u"Declaration should be \"destructor\""; break;
    case fkMethod:
    case fkLambda: text = u"Declaration should be \"method\""; break;
    }
    c.Msgs->AddError(c.TokenPos(), UnicodeString(text));
}

// An implementation may leave out a default that the declaration gives, but may not add or change
// one. With "a: Integer = 1" declared, writing "a: Integer" passes, while "a: Integer = 2"
// differs.
bool DefaultsDiffer(const TParamSymbol* declared, const TParamSymbol* implemented) {
    auto* d = As<TParamSymbolWithDefaultValue>(declared);
    auto* i = As<TParamSymbolWithDefaultValue>(implemented);
    if (!i) return false;
    if (!d) return true;
    // The size is the number of data cells to compare, taken from the declared type; a parameter
    // without a type is compared as one cell.
    int32_t size = declared->Typ ? declared->Typ->Size : 1;
    return !SameDataCells(d->DefaultValue, i->DefaultValue, size);
}

// The implementing signature against the declared one (or the forward).
void CompareSignatures(TzodCompiler& c, TFuncSymbol* declared, TFuncSymbol* implemented) {
    // Each mismatch becomes a message and nothing is changed. A parameter gets at most one
    // message, because a wrong name or type skips the later tests and the chain on passing mode
    // and default stops at its first hit.
    TScriptPos pos = c.TokenPos();
    // A declaration without a result type passes here; a function written for a declared procedure
    // is caught by CompareFuncKinds instead.
    if (declared->Typ && (!implemented->Typ || !declared->Typ->IsCompatible(implemented->Typ)))
        c.Msgs->AddErrorFmt(pos, u"Result type should be \"%s\"", {declared->Typ->GetCaption()});
    if (declared->ParamCount() != implemented->ParamCount()) {
        c.Msgs->AddErrorFmt(pos, u"Expected %d parameters (instead of %d)",
                            {int64_t(declared->ParamCount()), int64_t(implemented->ParamCount())});
        // The loop below indexes both lists with the same i, so it may run only when the counts
        // are equal.
        return;
    }
    for (int32_t i = 0; i < declared->ParamCount(); ++i) {
        TParamSymbol* d = declared->GetParam(i);
        TParamSymbol* m = implemented->GetParam(i);
        if (!FastSameText(d->Name, m->Name)) {
            c.Msgs->AddErrorFmt(pos, u"Parameter %d - Name \"%s\" expected", {int64_t(i), d->Name});
            continue;
        }
        if (d->Typ && !d->Typ->IsCompatible(m->Typ)) {
            c.Msgs->AddErrorFmt(pos, u"Parameter %d - Type \"%s\" expected (instead of \"%s\")",
                                {int64_t(i), d->Typ->GetCaption(), m->Typ ? m->Typ->GetCaption() : UnicodeString()});
            continue;
        }
        // The exact class decides how a parameter is passed. One that is neither TVarParamSymbol
        // nor TConstParamSymbol, such as one with a default value, counts as a value parameter.
        bool dVar = d->IsExactly<TVarParamSymbol>(), mVar = m->IsExactly<TVarParamSymbol>();
        bool dConst = d->IsExactly<TConstParamSymbol>(), mConst = m->IsExactly<TConstParamSymbol>();
        const char16_t* fmt = nullptr;
        if (dVar && !mVar) fmt = u"Parameter %d (%s) - Var-parameter expected";
        else if (mVar && !dVar) fmt = u"Parameter %d (%s) - Value-parameter expected";
        else if (dConst && !mConst) fmt = u"Parameter %d (%s) - Const-parameter expected";
        else if (mConst && !dConst) fmt = u"Parameter %d (%s) - Value-parameter expected";
        else if (DefaultsDiffer(d, m))
            fmt = u"Parameter %d (%s) - default value at implementation does not match declaration or forward";
        if (fmt) c.Msgs->AddErrorFmt(pos, UnicodeString(fmt), {int64_t(i), d->Name});
    }
}

// Offset of a position in its source's code (columns count from 1).
int32_t OffsetOf(const TScriptPos& pos) {
    if (!pos.SourceFile) return -1;
    std::u16string_view code = pos.SourceFile->Code.view();
    int32_t line = 1;
    size_t i = 0;
    while (line < pos.Line && i < code.size()) {
        if (code[i] == u'\n') ++line;
        ++i;
    }
    // The text ended before the wanted line was reached.
    if (line < pos.Line) return -1;
    size_t offset = i + size_t(pos.Col > 0 ? pos.Col - 1 : 0);
    // An offset equal to the length is accepted, so a position just after the last character can
    // still close a range.
    return offset <= code.size() ? int32_t(offset) : -1;
}

// Every character up to and including the space counts as blank, so tabs and line breaks go too. A
// string of blanks only comes back empty, as the first loop stops when a meets b.
UnicodeString TrimBlanks(const UnicodeString& s) {
    int32_t a = 0, b = s.length();
    while (a < b && s[a] <= u' ') ++a;
    while (b > a && s[b - 1] <= u' ') --b;
    return s.substr(a, b - a);
}

// The text written between two positions, trimmed, without a final ";".
UnicodeString SourceTextBetween(const TScriptPos& from, const TScriptPos& to) {
    // Offsets into two different sources cannot form a range, so the result is empty; it is also
    // empty when either position is not found or they are in reverse order.
    if (from.SourceFile != to.SourceFile) return {};
    int32_t a = OffsetOf(from), b = OffsetOf(to);
    if (a < 0 || b < a) return {};
    UnicodeString text = TrimBlanks(from.SourceFile->Code.substr(a, b - a));
    // One final ";" is dropped and the text trimmed again, so "x > 0 ;" becomes "x > 0".
    if (!text.empty() && text[text.length() - 1] == u';') text = TrimBlanks(text.substr(0, text.length() - 1));
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Declarations

RefPtr<TProgramExpr> TzodCompiler::ReadRoutine(TTokenType keyword, const TScriptPos& pos, bool isClassMethod) {
    // The attributes are taken before the header is read and attached to whatever symbol
    // ReadProcDecl returns, which can be that of an earlier forward.
    RefPtr<TSymbolAttributesBag> attributes = TakePendingAttributes();
    TFuncSymbol* func = ReadProcDecl(keyword, pos, nullptr, isClassMethod ? uint8_t(pdoClassMethod) : uint8_t(0));
    AttachAttributes(func, attributes.get());
    ReadProcBody(func);
    // A declaration leaves nothing to execute at the place where it stands, hence no expression.
    return nullptr;
}

// Reads a routine's header in one of three modes: a type (pdoType), an anonymous routine
// (pdoAnonymous) or, with neither flag, a named routine. The pointer returned is not owned by the
// caller: the symbol belongs to the current program's table, to the orphans for a type, or is that
// of an earlier forward. A class name after the keyword hands the rest to ReadMethodImpl.
TFuncSymbol* TzodCompiler::ReadProcDecl(TTokenType keyword, const TScriptPos& pos, TParamsSymbolTable* expectedParams,
                                        uint8_t options) {
    TNestingGuard guard(*this);
    TFuncKind kind = FuncKindOfToken(keyword);
    bool isType = (options & pdoType) != 0;
    bool anonymous = (options & pdoAnonymous) != 0;
    bool named = !isType && !anonymous;
    UnicodeString name;
    TScriptPos namePos = TokenPos();
    TFuncSymbol* earlierOverload = nullptr;
    TFuncSymbol* forwarded = nullptr;
    bool contextOpened = false;

    if (named) {
        if (Tokenizer->CurrentIsName()) {
            name = Tokenizer->GetToken()->Text;
            namePos = TokenPos();
            Tokenizer->DiscardToken();
            CheckReservedName(name, namePos);
        } else {
            // Reading goes on with an empty name, which is why the lookup and CheckName below both
            // test for it.
            Msgs->AddError(TokenPos(), u"Name expected");
        }
        // The symbol is not known yet, so the context opens without one. Each way out fills in
        // ParentSym, by which ReadProcBody later recognises the context it has to close.
        if (HasOption(coContextMap) && SourceContextMap) {
            SourceContextMap->OpenContext(pos, nullptr, keyword);
            contextOpened = true;
        }
        TSymbol* existing = name.empty() ? nullptr : CurrentProg->Table()->FindSymbol(name, cvPrivate);
        auto* composite = As<TCompositeTypeSymbol>(existing);
        // Only a partial class or one of the current unit can receive a method body here; the name
        // of another unit's class falls through to the tests for plain routines.
        if (composite && (composite->IsPartial() || composite->UnitSymbol == CurrentUnitSymbol)) {
            if (CurrentProg != MainProg.get()) Stop(TokenPos(), u"Unexpected method implementation");
            RecordSymbolUseReference(composite, namePos, false);
            TMethodSymbol* method = ReadMethodImpl(composite, kind, (options & pdoClassMethod) != 0);
            if (contextOpened && SourceContextMap->Current()) SourceContextMap->Current()->ParentSym = method;
            return method;
        }
        if ((options & pdoClassMethod) || kind == fkConstructor || kind == fkDestructor || kind == fkMethod)
            Stop(TokenPos(), u"Class name expected");
        // A type of that name, even a procedural one, is neither a forward nor an overload of this
        // routine, and the next line rules out methods as well.
        TFuncSymbol* existingFunc = existing && !existing->IsType() ? existing->AsFuncSymbol() : nullptr;
        if (existingFunc && zod::Is<TMethodSymbol>(existingFunc)) existingFunc = nullptr;
        // In the implementation section the unit's interface table counts as the same scope, so
        // that a body finds the declaration made in the interface.
        bool sameScope = existingFunc && (CurrentProg->Table()->HasSymbol(existingFunc) ||
                                          (CurrentUnitSymbol && UnitSection == usImplementation &&
                                           TSymbolTable::HasSymbol(CurrentUnitSymbol->DeclTable.get(), existingFunc)));
        // A forward loses its forwarded flag once implemented. This list still recognises it, so a
        // second body is matched to the same symbol and ReadProcBody can report the duplicate.
        bool implemented = sameScope && std::find(ImplementedForwards.begin(), ImplementedForwards.end(),
                                                  existingFunc) != ImplementedForwards.end();
        // With overloads the name alone does not tell which declaration is meant, so the choice
        // waits until the parameters have been read.
        if (existingFunc && existingFunc->IsOverloaded()) earlierOverload = existingFunc;
        else if (sameScope && (existingFunc->IsForwarded() || implemented)) forwarded = existingFunc;
        else if (!name.empty()) CheckName(name, namePos);
    }

    RefPtr<TSourceFuncSymbol> created;
    if (isType) {
        // A type has no stack frame of its own and takes level -1; its name is given afterwards by
        // ReadRoutineOrEnumType.
        created = MakeRef<TSourceFuncSymbol>(UnicodeString(), kind, int16_t(-1));
        created->SetIsType();
    } else {
        int32_t level = MainProg->NextStackLevel(CurrentProg->GetLevel());
        created = MakeRef<TSourceFuncSymbol>(name, kind, int16_t(level));
    }
    TSourceFuncSymbol* func = created.get();
    if (kind == fkLambda) func->SetIsLambda(true);
    func->SourcePosition = namePos;

    try {
        TParamPositions paramPositions;
        // The forward's parameters are passed along only when the name alone identified it; for an
        // overload this argument is still null.
        ReadParameterList(func, forwarded ? forwarded->Params.get() : nullptr, expectedParams, &paramPositions);
        // A lambda may omit its result type, which ReadAnonymousRoutine then takes from the
        // expected type or from the expression.
        if (kind != fkLambda || Tokenizer->CurrentIs(ttCOLON)) {
            if (TTypeSymbol* result = ReadFuncResultType(kind)) func->SetType(result);
        }

        if (isType) {
            if (Tokenizer->AcceptToken(ttOF)) {
                if (!Tokenizer->CurrentIs(ttOBJECT)) {
                    Msgs->AddError(TokenPos(), u"OF OBJECT expected");
                } else {
                    Msgs->AddHint(TokenPos(), u"OF OBJECT modifier is legacy and ignored", hlPedantic);
                    Tokenizer->DiscardToken();
                }
            }
            ReadCallingConvention(func);
        }

        if (named) {
            if (!Tokenizer->AcceptToken(ttSEMI)) Msgs->AddWarning(TokenPos(), u"\";\" expected.");
            // The parameters are known now, so an overload can be matched to its forward. A match
            // that already has its body is not taken and is left to the ambiguity test below.
            if (earlierOverload && !forwarded) {
                TFuncSymbol* match = FindPerfectForwardMatch(func);
                if (match && match->IsForwarded()) forwarded = match;
            }
            if (Tokenizer->CurrentIs(ttOVERLOAD)) {
                // The test is skipped for a body that completes a forward, since its signature
                // would conflict with its own declaration.
                if (!forwarded && HasConflictingOverload(CurrentProg->Table(), func))
                    Msgs->AddErrorFmt(TokenPos(),
                                      u"Overload of \"%s\" will be ambiguous with a previously declared version",
                                      {name});
                Tokenizer->DiscardToken();
                func->SetIsOverloaded(true);
                ReadSemiColon();
            } else if (earlierOverload && !forwarded && earlierOverload->Level() >= func->Level()) {
                Msgs->AddErrorFmt(TokenPos(),
                                  u"Overloaded procedure \"%s\" must be marked with the \"overload\" directive",
                                  {name});
                func->SetIsOverloaded(true);
            }

            // When a forward is completed, "external", "forward" and "helper" are not looked for;
            // they are read only with a first declaration.
            if (forwarded) {
                CompareFuncKinds(*this, forwarded->Kind, func->Kind);
                CompareSignatures(*this, forwarded, func);
            } else {
                if (Tokenizer->AcceptToken(ttEXTERNAL)) {
                    if (Tokenizer->CurrentIs(ttStrVal)) {
                        func->SetExternalName(Tokenizer->GetToken()->Text);
                        Tokenizer->DiscardToken();
                    }
                    func->SetIsExternal(true);
                    func->Executable = MakeRef<TExternalFuncHandler>();
                    if (Tokenizer->AcceptToken(ttPROPERTY)) {
                        func->SetIsProperty();
                        if (func->ParamCount() > 0)
                            Msgs->AddError(TokenPos(), u"External properties cannot have arguments");
                    }
                    ReadSemiColon();
                }
                if (UnitSection == usInterface) {
                    // In an interface each routine that is not external is a forward, with or
                    // without the word, so ReadProcBody returns without looking for a body.
                    if (!func->IsExternal()) func->SetForwardedPos(namePos);
                    if (Tokenizer->CurrentIs(ttFORWARD)) {
                        Msgs->AddHint(TokenPos(), u"\"forward\" is implicit here", hlNormal);
                        Tokenizer->DiscardToken();
                        ReadSemiColon();
                    }
                } else if (Tokenizer->CurrentIs(ttFORWARD)) {
                    if (func->IsExternal())
                        Msgs->AddHint(TokenPos(), u"\"forward\" is meaningless for external functions");
                    else func->SetForwardedPos(namePos);
                    Tokenizer->DiscardToken();
                    ReadSemiColon();
                }
                if (Tokenizer->AcceptToken(ttHELPER)) ReadHelperDirective(func);
            }

            ReadCallingConvention(func);
            if (Tokenizer->AcceptToken(ttINLINE)) {
                func->SetIsInline();
                ReadSemiColon();
            }
            UnicodeString deprecated = ReadDeprecatedMessage();
            if (!deprecated.empty()) func->DeprecatedMessage = deprecated;

            if (forwarded) {
                // The forward's symbol stands for the routine from now on.
                RecordSymbolUse(forwarded, namePos, suImplementation);
                // Both limits are needed: the counts can differ, because CompareSignatures reports
                // that without stopping.
                for (size_t i = 0; i < paramPositions.size() && int32_t(i) < forwarded->ParamCount(); ++i)
                    RecordSymbolUse(forwarded->GetParam(int32_t(i)), paramPositions[i], suReference);
                // The symbol built for this header has served its comparison. It leaves the
                // dictionary so that the routine is not listed twice, and created is cleared so
                // that the handler below cannot hand it over again.
                if (SymbolDictionary && HasOption(coSymbolDictionary)) SymbolDictionary->Remove(func);
                OrphanExpression(created);
                created = nullptr;
                // For a second body the flag is already clear, so the symbol enters
                // ImplementedForwards only once.
                if (forwarded->IsForwarded()) {
                    forwarded->ClearIsForwarded();
                    ImplementedForwards.push_back(forwarded);
                }
                if (contextOpened && SourceContextMap->Current()) SourceContextMap->Current()->ParentSym = forwarded;
                return forwarded;
            }
            // The table receives a reference of its own from the temporary copy, while created
            // keeps the symbol alive until this method returns.
            CurrentProg->Table()->AddSymbol(RefPtr<TSourceFuncSymbol>(created).detach());
            RecordSymbolUse(func, namePos, func->IsForwarded() || func->IsExternal()
                                               ? TSymbolUsages{suDeclaration}
                                               : TSymbolUsages{suDeclaration, suImplementation});
            // The header has consumed its semicolons and ReadProcBody reads nothing for such a
            // routine, yet the caller still expects a ";" after it, as the loop over local
            // declarations does. The inserted token satisfies that read.
            if (func->IsForwarded() || func->IsExternal()) Tokenizer->InsertToken(ttSEMI, TokenPos());
        }
    } catch (...) {
        // A half-built symbol is handed over rather than released while the exception passes.
        if (created) OrphanExpression(created);
        throw;
    }
    if (contextOpened && SourceContextMap->Current()) SourceContextMap->Current()->ParentSym = func;
    if (anonymous) CurrentProg->Table()->AddSymbol(created.detach());
    // Types live as long as the program.
    else if (isType) OrphanExpression(created);
    return func;
}

// ---------------------------------------------------------------------------
// Bodies

namespace {

// Makes a program current for one scope and restores the previous one on every exit, exceptions
// included, so nested routines unwind in the right order.
struct TCurrentProgGuard {
    TzodCompiler& c;
    TzodProgram* saved;
    TCurrentProgGuard(TzodCompiler& compiler, TzodProgram* prog) : c(compiler), saved(compiler.CurrentProg) {
        c.CurrentProg = prog;
    }
    ~TCurrentProgGuard() { c.CurrentProg = saved; }
};

} // namespace

// Reads what follows the header in a fixed order: require, local declarations, BEGIN, statements,
// ensure, END. The ";" after END is left to the caller. Forwarded and external routines return at
// once, after closing the context their header opened.
void TzodCompiler::ReadProcBody(TFuncSymbol* func) {
    TNestingGuard guard(*this);
    bool contextMap = HasOption(coContextMap) && SourceContextMap;
    // The context the declaration opened, when it did.
    auto closeDeclarationContext = [&] {
        // Only a context belonging to this routine is closed; an anonymous routine's header opens
        // none, so the surrounding context must be left alone.
        if (contextMap && SourceContextMap->Current() && SourceContextMap->Current()->ParentSym == func)
            SourceContextMap->CloseContext(TokenPos());
    };
    if (func->IsForwarded() || func->IsExternal()) {
        closeDeclarationContext();
        return;
    }
    // An executable already in place means that the routine has its body.
    bool duplicate = func->Executable != nullptr;
    if (duplicate) Msgs->AddErrorFmt(TokenPos(), u"There is already a method with name \"%s\"", {func->Name});
    if (UnitSection == usInterface) Msgs->AddError(TokenPos(), u"Unexpected implementation in interface section");
    if (!duplicate) func->SetSourcePosition(TokenPos());

    auto proc = MakeRef<TzodProcedure>(CurrentProg);
    if (duplicate) {
        // Read for its messages only: the routine keeps its first body.
        proc->OwnTable->InsertParent(0, func->Params.get());
        // The procedure knows its routine but is not bound to it, so func keeps pointing at the
        // first body; the orphans keep this one alive.
        proc->Func = func;
        OrphanExpression(proc);
    } else {
        proc->BindToFuncSymbol(func);
    }
    // From here on names, declarations and expressions are resolved in the new procedure, which
    // must already see the parameters.
    TCurrentProgGuard progGuard(*this, proc.get());
    auto* method = As<TMethodSymbol>(func);

    if (Tokenizer->AcceptToken(ttREQUIRE)) {
        if (method) proc->PreConditions = std::make_unique<TSourceMethodPreConditions>(proc.get());
        else proc->PreConditions = std::make_unique<TSourcePreConditions>(proc.get());
        if (method && method->IsOverride())
            Msgs->AddError(TokenPos(), u"Preconditions must be defined in the root method only.");
        ReadConditions(func, proc->PreConditions.get(), false);
    } else if (method && method->IsOverride() && method->ParentMeth && method->ParentMeth->HasConditions()) {
        // An override without a "require" of its own still gets a conditions object when its
        // parent method has conditions; "ensure" is handled alike after the body.
        proc->PreConditions = std::make_unique<TSourceMethodPreConditions>(proc.get());
    }

    // Local declarations and nested routines.
    for (;;) {
        TTokenType t = Tokenizer->CurrentIsAny({ttVAR, ttCONST, ttFUNCTION, ttPROCEDURE});
        if (t == ttNone) break;
        TScriptPos declPos = TokenPos();
        Tokenizer->DiscardToken();
        if (t == ttVAR) {
            // The initialisers are collected apart and join InitExpr only once the whole section
            // has been read, so an exception leaves no part of them there.
            auto inits = MakeRef<TBlockRawExpr>(declPos);
            try {
                do {
                    ReadVarDecl(DataSymbolFactory.get(), inits.get());
                    ReadSemiColon();
                } while (Tokenizer->CurrentIsName());
            } catch (...) {
                OrphanExpression(inits);
                throw;
            }
            for (auto& s : inits->Statements) proc->InitExpr->AddStatement(s);
        } else if (t == ttCONST) {
            do {
                ReadConstDecl(DataSymbolFactory.get());
                ReadSemiColon();
            } while (Tokenizer->CurrentIsName());
        } else {
            ReadRoutine(t, declPos, false);
            // For a nested forward or external routine this consumes the ";" that ReadProcDecl
            // inserted.
            ReadSemiColon();
        }
    }

    if (contextMap) {
        // This second context covers the body and lies inside the one opened by the header, so it
        // is closed first at the end.
        TzodSourceContext* ctx = SourceContextMap->OpenContext(TokenPos(), func, ttBEGIN);
        if (ctx) ctx->LocalTable = proc->Table();
    }
    // A lambda may begin its statements without BEGIN, but in this form it still has to finish
    // with END.
    if (!func->IsLambda() || Tokenizer->CurrentIs(ttBEGIN)) {
        if (!Tokenizer->AcceptToken(ttBEGIN)) {
            // "forward" is read only with a first declaration, so when a header is repeated with
            // it the word is still waiting here and gets a message of its own.
            if (Tokenizer->CurrentIs(ttFORWARD))
                Stop(TokenPos(), u"There is already a forward declaration of this function");
            Stop(TokenPos(), u"BEGIN expected");
        }
    }
    proc->SetBeginPos(TokenPos());
    TTokenType finalToken = ttNone;
    // The statements end at either word, and finalToken tells which: ENSURE means the contract and
    // its END are still to be read.
    RefPtr<TBlockExprBase> body = ReadRootStatements(TTokenTypes{ttENSURE, ttEND}, finalToken);
    RefPtr<TProgramExpr> expr = body;
    if (OptimizationAllowed()) {
        proc->PrepareOptimization();
        expr = expr->Optimize(proc.get(), CompilerExecution.get());
    }
    proc->Expr = expr;

    if (finalToken == ttENSURE) {
        if (method) proc->PostConditions = std::make_unique<TSourceMethodPostConditions>(proc.get());
        else proc->PostConditions = std::make_unique<TSourcePostConditions>(proc.get());
        ReadPostConditions(func, proc->PostConditions.get());
        if (Tokenizer->AcceptToken(ttEND)) finalToken = ttEND;
        else finalToken = ttNone;
    } else if (method && method->IsOverride() && method->ParentMeth && method->ParentMeth->HasConditions()) {
        proc->PostConditions = std::make_unique<TSourceMethodPostConditions>(proc.get());
    }
    if (finalToken != ttEND) Stop(TokenPos(), u"End of block expected");
    proc->PrepareCellPresets();
    // The hints are skipped for a duplicate, whose body is not the one the routine keeps.
    if (!duplicate) {
        HintUnusedVariables();
        HintUnusedResult(func->Result);
        HintReferenceTypeParams(func);
    }
    if (contextMap && SourceContextMap->Current()) {
        SourceContextMap->CloseContext(TokenPos(), ttBEGIN);
        closeDeclarationContext();
    }
}

// ---------------------------------------------------------------------------
// Contracts

void TzodCompiler::ReadConditions(TFuncSymbol* func, TSourceConditions* conditions, bool post) {
    // Any of these words ends the list: after "require" the local declarations or BEGIN follow,
    // after "ensure" the END. An empty list is accepted.
    static constexpr TTokenTypes cEnd{ttVAR,    ttCONST,   ttTYPE,  ttFUNCTION, ttPROCEDURE,
                                      ttENSURE, ttREQUIRE, ttBEGIN, ttEND};
    while (Tokenizer->HasMoreTokens() && Tokenizer->CurrentIsAny(cEnd) == ttNone) {
        TScriptPos pos = TokenPos();
        RefPtr<TTypedExpr> test = ReadExpr(CurrentProg->TypBoolean);
        if (!test || !test->Typ() || !test->Typ()->UnAliasedType()->Is<TBaseBooleanSymbol>()) {
            Msgs->AddError(pos, u"Boolean expected");
            // A constant True stands in for the faulty test, so the rest of the condition can be
            // read and stored as usual.
            test = TConstExpr::CreateBooleanValue(CurrentProg, true);
        } else {
            test = Optimized(test);
            if (test->IsConstant()) Msgs->AddWarning(pos, u"Constant condition");
        }
        RefPtr<TTypedExpr> message;
        if (Tokenizer->AcceptToken(ttCOLON)) {
            TScriptPos messagePos = TokenPos();
            message = ReadExpr(CurrentProg->TypString);
            if (!message || !message->Typ() || !message->Typ()->UnAliasedType()->Is<TBaseStringSymbol>()) {
                Msgs->AddError(messagePos, u"String expected");
                message = nullptr;
            } else {
                message = Optimized(message);
            }
        }
        // Without a usable message the condition's own source text serves, so "x > 0;" fails with
        // "x > 0". After a message of the wrong type the text starts at the same place and takes
        // in the colon and what followed.
        if (!message) {
            Tokenizer->HasMoreTokens();
            message = TConstExpr::CreateStringValue(CurrentProg, SourceTextBetween(pos, TokenPos()));
        }
        ReadSemiColon();
        // A token no expression can start (")") is not consumed by the reads
        // above: stop there rather than read it again for ever.
        if (TokenPos() == pos) Stop(pos, u"Boolean expected");
        conditions->AddCondition(MakeRef<TSourceCondition>(pos, test, message));
        // The condition is kept twice, once for the running program and once as a symbol of the
        // routine. Both share the same expressions, and the copies give the symbol its own
        // references to them.
        RefPtr<TTypedExpr> t2 = test, m2 = message;
        if (post) func->AddCondition(MakeRef<TPostConditionSymbol>(pos, t2.detach(), m2.detach()).detach());
        else func->AddCondition(MakeRef<TPreConditionSymbol>(pos, t2.detach(), m2.detach()).detach());
    }
}

void TzodCompiler::ReadPostConditions(TFuncSymbol* func, TSourceConditions* conditions) {
    // Numbering restarts at 1 for each "ensure" and the former value returns afterwards, also
    // after an exception, so a routine nested in an expression does not disturb the numbering
    // around it.
    int32_t saved = OldValueCounter;
    OldValueCounter = 1;
    try {
        ReadConditions(func, conditions, true);
    } catch (...) {
        OldValueCounter = saved;
        throw;
    }
    OldValueCounter = saved;
}

// Turns an old value into a hidden local variable, filled at entry and read by the postcondition.
// Two uses in one "ensure" give old$1 and old$2, even when they name the same thing.
RefPtr<TTypedExpr> TzodCompiler::ReadOldValue(const TScriptPos& pos) {
    RefPtr<TTypedExpr> expr = ReadName(false, nullptr);
    if (!expr || !expr->Typ()) {
        Msgs->AddError(pos, u"Function or value expected");
        // A default Variant replaces the faulty operand, so the code below always has a type for
        // the variable.
        expr = TConstExpr::CreateDefaultValue(CurrentProg, CurrentProg->TypVariant);
    }
    UnicodeString name = u"old$" + IntToStr(OldValueCounter);
    ++OldValueCounter;
    TDataSymbol* sym = CurrentProg->Table()->AddNew<TDataSymbol>(name, expr->Typ());
    RefPtr<TVarExpr> var = GetVarExpr(sym);
    // Taken when the routine is entered.
    CurrentProg->InitExpr->AddStatement(CreateAssignment(pos, ttASSIGN, expr, var));
    return var;
}

// Stricter than CompareSignatures: each type must be the very same symbol, not merely a compatible
// one. Passing mode, default values and result type are not compared.
bool TzodCompiler::SameMethodParams(const TMethodSymbol* a, const TMethodSymbol* b) {
    if (a->ParamCount() != b->ParamCount()) return false;
    for (int32_t i = 0; i < a->ParamCount(); ++i) {
        const TParamSymbol* p = a->GetParam(i);
        const TParamSymbol* q = b->GetParam(i);
        if (p->Typ != q->Typ || !FastSameText(p->Name, q->Name)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Anonymous routines and lambdas

RefPtr<TTypedExpr> TzodCompiler::ReadAnonymousRoutine(TTokenType keyword, const TScriptPos& pos,
                                                      TTypeSymbol* expected) {
    // The error does not end the reading, so the routine's text is still consumed.
    if (!HasOption(coAllowClosures)) Msgs->AddError(pos, u"Local procedure/function cannot be used as delegate");
    TFuncSymbol* expectedFunc = nullptr;
    // Only a lambda borrows from the expected type; a full anonymous routine must spell out its
    // own signature. An expected TAnyFuncSymbol lends neither parameters nor result.
    if (keyword == ttLAMBDA && expected) {
        TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(expected->UnAliasedType());
        if (f && !f->Is<TAnyFuncSymbol>()) expectedFunc = f;
    }
    TFuncSymbol* func = ReadProcDecl(keyword, pos, expectedFunc ? expectedFunc->Params.get() : nullptr, pdoAnonymous);
    if (keyword == ttLAMBDA && !func->Typ && expectedFunc && expectedFunc->Typ) func->SetType(expectedFunc->Typ);

    // The arrow form has a single expression as its body and no END; every other form goes through
    // ReadProcBody.
    if (keyword == ttLAMBDA && Tokenizer->CurrentIs(ttEQGTR)) {
        TScriptPos arrowPos = TokenPos();
        Tokenizer->DiscardToken();
        func->SetSourcePosition(arrowPos);
        auto proc = MakeRef<TzodProcedure>(CurrentProg);
        proc->BindToFuncSymbol(func);
        TCurrentProgGuard progGuard(*this, proc.get());
        TScriptPos exprPos = TokenPos();
        RefPtr<TTypedExpr> value = ReadExpr(func->Typ);
        // The result type comes from the first source that has one: the written type, the expected
        // type, then this expression. It is set before func->Result is tested below.
        if (!func->Typ && value && value->Typ()) func->SetType(value->Typ());
        proc->SetBeginPos(exprPos);
        // With a result, "x => x + 1" is stored as an assignment of x + 1 to Result. Without one
        // the expression itself is the body, or a null expression if none was read.
        if (func->Result && value) {
            proc->Expr = CreateAssignment(exprPos, ttASSIGN, value, GetVarExpr(func->Result));
        } else {
            proc->Expr = value;
            if (!proc->Expr) proc->Expr = MakeRef<TNullExpr>(exprPos);
        }
        if (OptimizationAllowed()) proc->Expr = proc->Expr->Optimize(proc.get(), CompilerExecution.get());
    } else {
        ReadProcBody(func);
    }
    // The call expression is only wrapped, so the caller gets a reference to the routine as a
    // value.
    auto call = MakeRef<TFuncSimpleExpr>(CurrentProg, pos, func);
    return MakeRef<TAnonymousFuncRefExpr>(CurrentProg, std::move(call));
}

// ---------------------------------------------------------------------------
// Types

TTypeSymbol* TzodCompiler::ReadRoutineOrEnumType(const UnicodeString& typeName) {
    // The test consumes nothing, so when null is returned the caller finds the same token still
    // waiting.
    TTokenType t = Tokenizer->CurrentIsAny({ttBLEFT, ttENUM, ttFLAGS, ttFUNCTION, ttPROCEDURE});
    switch (t) {
    case ttBLEFT:
        Tokenizer->DiscardToken();
        return ReadEnumeration(typeName, enumClassic);
    case ttENUM:
    case ttFLAGS:
        Tokenizer->DiscardToken();
        if (!Tokenizer->AcceptToken(ttBLEFT)) Stop(TokenPos(), u"\"(\" expected.");
        return ReadEnumeration(typeName, t == ttENUM ? enumScoped : enumFlags);
    case ttFUNCTION:
    case ttPROCEDURE: {
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        TFuncSymbol* func = ReadProcDecl(t, pos, nullptr, pdoType);
        // An unnamed use of a procedural type keeps its empty name. The symbol stays alive through
        // the orphans, so the bare pointer may be returned.
        if (!typeName.empty()) func->SetName(typeName);
        return func;
    }
    default:
        return nullptr;
    }
}

} // namespace zod
