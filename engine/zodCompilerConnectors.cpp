// Connector types in declarations and expressions: specialization in type
// names, member and index access, calls, assignments, for-in and casts.
#include "zodCompiler.h"

#include "zodConnectorExprs.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

// Turns source text that uses a connector type into expression nodes, by asking the type's
// IConnectorType which members, calls, casts and enumerators it supports. The parser consumes the
// tokens, builds a node and binds it to the connector; a refusal becomes a compile error or a
// stop. Member reading is the hub: it goes on to index access at "[" and to a call at "(", and
// otherwise reads or writes a member. Nodes that fail part way are handed to OrphanExpression
// instead of being dropped. The for-in reader also changes compiler state, namely the loop stacks
// and the current symbol table, and has to undo that on each way out.
const char16_t* const cConnectorMemberMissing = u"Member \"%s\" readonly or not found in connector \"%s\"";

// A connector that raises a compile exception while asked about a use
// reports it as an error there; a stop passes on.
template <class F> bool AskConnector(TzodCompileMessageList& msgs, const TScriptPos& pos, F&& ask) {
    // The result tells whether ask ran to its end, not whether the connector said yes. Callers
    // therefore test the pointer that ask was to fill, which stays null after an error.
    try {
        ask();
        return true;
    } catch (const ECompileError&) {
        // This handler stands before the wider one so that a stop unwinds the parser instead of
        // being recorded as an ordinary error.
        throw;
    } catch (const ECompileException& e) {
        msgs.AddError(pos, e.Message());
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Types

TTypeSymbol* TzodCompiler::ReadConnectorSpecialization(TTypeSymbol* typ) {
    // Aliases are looked through to find the connector, but the failure paths return typ as it was
    // given, so an alias keeps its identity.
    auto* conn = As<TConnectorSymbol>(TTypeSymbol::SafeUnAliasedType(typ));
    if (!conn || !Tokenizer->CurrentIs(ttLESS)) return typ;
    TScriptPos pos = TokenPos();
    Tokenizer->DiscardToken();
    UnicodeString qualifier;
    // Collects the dotted name up to ">". For "<A.B>" the first pass adds "A" and then ".", the
    // second adds "B" and leaves the loop, which gives "A.B". An empty "<>" stops at the name
    // check.
    for (;;) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        qualifier += Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
        if (Tokenizer->AcceptToken(ttGTR)) break;
        if (!Tokenizer->AcceptToken(ttDOT)) Stop(TokenPos(), u"Dot \".\" expected");
        qualifier += u".";
    }
    RefPtr<TTypeSymbol> specialized;
    if (!AskConnector(*Msgs, pos, [&] { specialized = conn->Specialize(CurrentProg->Table(), qualifier); }))
        return typ;
    // Getting the connector itself back means it has no specializations, while null means this
    // qualifier was refused. Both record an error and fall back to the unspecialized type, so the
    // declaration can still be read.
    if (specialized.get() == conn) {
        Msgs->AddErrorFmt(pos, u"Connector \"%s\" cannot be specialized", {conn->Name});
        return typ;
    }
    if (!specialized) {
        Msgs->AddErrorFmt(pos, u"Connector \"%s\" specialization to \"%s\" failed", {conn->Name, qualifier});
        return typ;
    }
    // The raw pointer is taken before the move, because specialized is empty afterwards.
    TTypeSymbol* result = specialized.get();
    // Lives as long as the program that uses it.
    OrphanExpression(std::move(specialized));
    return result;
}

// ---------------------------------------------------------------------------
// Members, calls and indexes

RefPtr<TTypedExpr> TzodCompiler::ReadConnectorMember(const UnicodeString& name, const TScriptPos& pos,
                                                     RefPtr<TTypedExpr> base, bool isWrite, TConnectorSymbol* conn) {
    // Order matters here: brackets are tested first, so a name followed by "[" or "(" is not
    // looked up as a plain member. What is left depends on isWrite and on the assignment token
    // that follows.
    IConnectorType* ct = conn->GetConnectorType();
    if (Tokenizer->CurrentIs(ttALEFT)) return ReadConnectorIndex(name, pos, std::move(base), isWrite, conn);

    if (Tokenizer->CurrentIs(ttBLEFT)) {
        auto call = MakeRef<TConnectorCallExpr>(pos, name, std::move(base), false, false);
        TArgPositions positions;
        ReadArguments(ttBLEFT, ttBRIGHT, nullptr, [&](RefPtr<TTypedExpr> arg) { call->AddArg(std::move(arg)); },
                      positions);
        // A call that does not bind yields a null constant of type Variant, so the surrounding
        // expression still gets a typed operand.
        if (!call->BindConnectorCall(CurrentProg, ct)) {
            OrphanExpression(std::move(call));
            return TConstExpr::CreateTypedValue(CurrentProg, CurrentProg->TypVariant, Variant::Null());
        }
        return call;
    }

    // Moves base away, so it has to be the last step of a path that still owns base.
    auto stopMissing = [&]() {
        OrphanExpression(std::move(base));
        Msgs->AddStopFmt(pos, cConnectorMemberMissing, {name, conn->Name});
    };
    RefPtr<TConnectorReadMemberExpr> read;
    auto tryRead = [&]() {
        AskConnector(*Msgs, pos, [&] {
            // Passes base without moving it: the caller still needs it for stopMissing or for a
            // second attempt as a call.
            read = TConnectorReadMemberExpr::CreateMemberRead(CurrentProg, pos, name, ct, base);
        });
    };

    if (!isWrite) {
        tryRead();
        if (!read) stopMissing();
        return read;
    }

    if (Tokenizer->AcceptToken(ttASSIGN)) {
        RefPtr<TTypedExpr> value = ReadExpr();
        RefPtr<TConnectorWriteMemberExpr> write;
        AskConnector(*Msgs, pos, [&] {
            // Value and base are both given up here, which is why the failure below raises its
            // stop directly and does not go through stopMissing.
            write = TConnectorWriteMemberExpr::CreateMemberWrite(CurrentProg, pos, ct, std::move(value),
                                                                 std::move(base), name);
        });
        if (!write) Msgs->AddStopFmt(pos, cConnectorMemberMissing, {name, conn->Name});
        return write;
    }

    // base.name op= value: the member written with its read combined with
    // value. The base is read twice, so it must be a plain variable.
    if (TTokenType op = Tokenizer->CurrentIsAny({ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN});
        op != ttNone && zod::Is<TVarExpr>(base.get())) {
        TScriptPos opPos = TokenPos();
        Tokenizer->DiscardToken();
        // A second reference to the same variable node: one serves the read, the other the write.
        // For "v.Count += 2" the tree becomes a write of Count on v, with the value "v.Count + 2".
        RefPtr<TTypedExpr> baseAgain = base;
        tryRead();
        if (!read) stopMissing();
        RefPtr<TTypedExpr> left = std::move(read);
        RefPtr<TTypedExpr> right = ReadExpr();
        TTokenType binary = op == ttPLUS_ASSIGN ? ttPLUS : op == ttMINUS_ASSIGN ? ttMINUS
                            : op == ttTIMES_ASSIGN ? ttTIMES : ttDIVIDE;
        RefPtr<TTypedExpr> value;
        // The operands are passed as copies, so left and right are still held here and can be
        // orphaned when no operator fits their types.
        if (left && right && right->Typ()) value = CreateOperatorExpr(binary, opPos, left, right);
        if (!value) {
            OrphanExpression(std::move(left));
            OrphanExpression(std::move(right));
            OrphanExpression(std::move(baseAgain));
            Stop(opPos, u"Incompatible operands");
        }
        RefPtr<TConnectorWriteMemberExpr> write;
        AskConnector(*Msgs, pos, [&] {
            write = TConnectorWriteMemberExpr::CreateMemberWrite(CurrentProg, pos, ct, std::move(value),
                                                                 std::move(baseAgain), name);
        });
        if (!write) Msgs->AddStopFmt(pos, cConnectorMemberMissing, {name, conn->Name});
        return write;
    }

    // Write position without ":=": a member read, else a call without
    // brackets.
    tryRead();
    if (read) return read;
    auto call = MakeRef<TConnectorCallExpr>(pos, name, base, false, false);
    if (call->BindConnectorCall(CurrentProg, ct)) return call;
    OrphanExpression(std::move(call));
    stopMissing();
    return nullptr;
}

RefPtr<TTypedExpr> TzodCompiler::ReadConnectorIndex(const UnicodeString& name, const TScriptPos& pos,
                                                    RefPtr<TTypedExpr> base, bool isWrite, TConnectorSymbol* conn) {
    // The node starts with the caller's isWrite, since whether ":=" follows is not known until the
    // brackets have been read.
    auto call = MakeRef<TConnectorCallExpr>(pos, name, std::move(base), isWrite, true);
    auto fail = [&](const TScriptPos& at, const UnicodeString& text) {
        OrphanExpression(std::move(call));
        Stop(at, text);
    };
    if (!Tokenizer->AcceptToken(ttALEFT)) fail(TokenPos(), u"\"[\" expected");
    // Empty brackets are accepted and leave the call without index arguments.
    if (!Tokenizer->AcceptToken(ttARIGHT)) {
        do {
            if (!Tokenizer->HasMoreTokens()) fail(TokenPos(), u"Expression expected");
            TScriptPos argPos = TokenPos();
            RefPtr<TTypedExpr> arg = ReadExpr();
            if (OptimizationAllowed())
                arg = TProgramExpr::OptimizeToTypedExpr(std::move(arg), CurrentProg, CompilerExecution.get(), argPos);
            call->AddArg(std::move(arg));
        } while (Tokenizer->AcceptToken(ttCOMMA));
        if (!Tokenizer->AcceptToken(ttARIGHT)) fail(TokenPos(), u"\"]\" expected");
    }
    if (isWrite && Tokenizer->AcceptToken(ttASSIGN)) {
        // The assigned value becomes the last argument. "c[1, 2] := x" binds with three arguments:
        // 1, 2 and x.
        call->AddArg(ReadExpr());
    } else if (isWrite) {
        // No ":=" followed, so the access is a read after all. The write state is kept both in the
        // field and in the flag, and both must be cleared before binding.
        call->IsWrite = false;
        call->Flags &= uint8_t(~TConnectorCallExpr::cfWrite);
    }
    if (!call->BindConnectorCall(CurrentProg, conn->GetConnectorType())) {
        OrphanExpression(std::move(call));
        Msgs->AddStopFmt(pos, u"No index access in connector \"%s\"", {conn->Name});
    }
    return call;
}

// ---------------------------------------------------------------------------
// Assignments and casts

RefPtr<TProgramExpr> TzodCompiler::CreateConnectorAssignment(const TScriptPos& pos, TConnectorSymbol* conn,
                                                             RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right) {
    // Both types are fetched before the operands are moved into CreateAssignExpr, because the
    // error text needs them afterwards.
    TTypeSymbol* leftType = left->Typ();
    TTypeSymbol* rightType = right ? right->Typ() : nullptr;
    RefPtr<TProgramExpr> assign =
        conn->CreateAssignExpr(CurrentProg, pos, CompilerExecution.get(), std::move(left), std::move(right));
    if (assign) return assign;
    Msgs->AddErrorFmt(pos, u"Incompatible types: Cannot assign \"%s\" to \"%s\"",
                      {TSymbol::SafeGetCaption(rightType), TSymbol::SafeGetCaption(leftType)});
    // An empty statement stands in for the refused assignment, so the caller gets a node and goes
    // on reading.
    return MakeRef<TNullExpr>(pos);
}

RefPtr<TTypedExpr> TzodCompiler::CreateConnectorCast(const TScriptPos& pos, TTypeSymbol* target,
                                                     RefPtr<TTypedExpr> arg, TConnectorSymbol* conn) {
    RefPtr<IConnectorCast> cast;
    AskConnector(*Msgs, pos, [&] { cast = conn->GetConnectorType()->LookupCast(target); });
    // Also reached when the connector raised an error during the lookup; a cast without an
    // implementation cannot be built, so reading stops.
    if (!cast) {
        OrphanExpression(std::move(arg));
        Stop(pos, u"Invalid Operands");
    }
    auto node = MakeRef<TConnectorCastExpr>(CurrentProg, std::move(arg), std::move(cast));
    node->SetTyp(target);
    return node;
}

// ---------------------------------------------------------------------------
// For-in

RefPtr<TProgramExpr> TzodCompiler::ReadForInConnector(const TScriptPos& pos, RefPtr<TTypedExpr> source,
                                                      RefPtr<TVarExpr> var, const UnicodeString& inlineName,
                                                      const TScriptPos& inlinePos, TConnectorSymbol* conn) {
    TScriptPos sourcePos = source->GetScriptPos();
    // Some source expressions carry no position of their own; errors then point at the loop.
    if (!sourcePos.IsDefined()) sourcePos = pos;
    TTypeSymbol* elemTyp = nullptr;
    RefPtr<IConnectorEnumerator> enumerator;
    AskConnector(*Msgs, sourcePos, [&] { enumerator = conn->GetConnectorType()->LookupEnumerator(elemTyp); });
    if (!enumerator) {
        Msgs->AddError(sourcePos, u"Array expected");
        // After the error the loop is still read, with Variant elements, so that mistakes in its
        // body are reported too.
        elemTyp = CurrentProg->TypVariant;
    }
    if (!elemTyp) elemTyp = CurrentProg->TypVariant;

    // The loop variable: the given one when it takes the elements, else a
    // new one in a block scope of the loop.
    UnicodeString varName = inlineName;
    if (var) {
        TTypeSymbol* vt = var->Typ();
        // The variable fits when its type accepts the element type, or when the element type
        // descends from it, as with a base class variable over elements of a derived class.
        if (!(vt && (vt->IsCompatible(elemTyp) || elemTyp->IsOfType(vt)))) {
            Msgs->AddErrorFmt(inlinePos, u"Incompatible types: \"%s\" and \"%s\"",
                              {TSymbol::SafeGetCaption(vt), TSymbol::SafeGetCaption(elemTyp)});
            // The replacement takes the rejected variable's name, so the name in the loop body
            // resolves to a variable of the element type.
            varName = var->DataSym ? var->DataSym->Name : UnicodeString();
            var.reset();
        }
    }
    RefPtr<TBlockExpr> block;
    if (!var) {
        block = MakeRef<TBlockExpr>(CurrentProg, pos);
        auto sym = MakeRef<TScriptDataSymbol>(varName, elemTyp);
        TScriptDataSymbol* s = sym.get();
        block->Table->AddSymbol(sym.detach());
        RecordSymbolUse(s, inlinePos, {suDeclaration, suReference, suWrite});
        var = GetVarExpr(s);
        // One-cell variables get their default value from the program's initialisation block, not
        // from a statement in the loop.
        if (elemTyp->Size == 1)
            CurrentProg->InitExpr->AddStatement(MakeRef<TAssignExpr>(
                CurrentProg, inlinePos, CompilerExecution.get(), var, TConstExpr::CreateDefaultValue(CurrentProg, elemTyp)));
        if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(pos, nullptr, ttFOR);
        // Makes the loop variable visible to the body. Each path from here on needs a matching
        // LeaveSubTable, the exceptional one included.
        CurrentProg->EnterSubTable(block->Table.get());
    }

    auto node = MakeRef<TConnectorForInExpr>(pos, nullptr, std::move(source), var, std::move(enumerator));
    try {
        if (!Tokenizer->AcceptToken(ttDO)) Msgs->AddError(TokenPos(), u"DO expected");
        // The node ends the loop on break and continue, so they belong to
        // it.
        EnterLoop(node.get());
        SetLoopExitable(leBreak);
        try {
            node->DoBlock = ReadBlockOrStatement();
        } catch (...) {
            // Undoes the loop entry by hand, since LeaveLoop is not reached when the body throws.
            // Without this, later break and continue statements would be tied to a loop that is
            // gone.
            LoopStack.pop_back();
            LoopExitStack.pop_back();
            if (!FinallyStack.empty() && !FinallyStack.back()) FinallyStack.pop_back();
            throw;
        }
        LeaveLoop();
    } catch (...) {
        if (block) CurrentProg->LeaveSubTable();
        OrphanExpression(std::move(node));
        throw;
    }
    // An empty body becomes a null statement, so the node has something to run.
    if (!node->DoBlock) node->DoBlock = MakeRef<TNullExpr>(pos);
    RefPtr<TProgramExpr> loop = Optimized(RefPtr<TProgramExpr>(std::move(node)));
    // With a variable from outside there is no scope to close, and the bare loop is the result.
    if (!block) return loop;
    CurrentProg->LeaveSubTable();
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
        SourceContextMap->CloseContext(TokenPos(), ttFOR);
    block->AddStatement(std::move(loop));
    return Optimized(RefPtr<TProgramExpr>(std::move(block)));
}

} // namespace zod
