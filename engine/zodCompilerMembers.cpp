// Suffixes of a name (".member", "[index]", "(arguments)"), member access by
// the type of the base, properties, and the reference tests of the
// expression reader: "is", "implements", comparisons of references and
// "in" over a list of values.
#include "zodCompiler.h"

#include "zodCompilerUtils.h"
#include "zodConnectorSymbols.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"

namespace zod {

namespace {

// Accepts a null expression, so an absent base simply matches none of the type tests that follow.
TTypeSymbol* UnaliasedTypeOf(TTypedExpr* e) { return e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr; }

// True when the expression is a reference to a structured type rather than an instance. Callers
// use it to refuse fields and instance accessors, which need an object.
bool IsMetaTyped(TTypedExpr* e) { return zod::Is<TStructuredTypeMetaSymbol>(UnaliasedTypeOf(e)); }

// The structure a meta type stands for.
TCompositeTypeSymbol* MetaStructure(TTypeSymbol* t) {
    // Gives nullptr both for a type that is no meta type and for a meta type whose target is not a
    // composite type.
    if (auto* meta = As<TStructuredTypeMetaSymbol>(t)) return As<TCompositeTypeSymbol>(meta->Typ);
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The suffix chain

RefPtr<TTypedExpr> TzodCompiler::ReadSymbolSuffixes(RefPtr<TTypedExpr> expr, bool isWrite, TTypeSymbol* expected) {
    // Each suffix wraps the node before it: a long chain makes a deep tree.
    TChainGuard chain(*this);
    // Each pass handles one suffix and feeds the result to the next. For "a.b[1].c" the base is a,
    // then a.b, then a.b[1], and the loop returns at the first token that is no suffix.
    for (;;) {
        if (!expr) return expr;
        // Counted just when a suffix really follows, so a plain name adds nothing to the chain
        // guard.
        if (Tokenizer->CurrentIsAny({ttDOT, ttBLEFT, ttALEFT}) != ttNone) chain.Next();
        if (Tokenizer->CurrentIs(ttDOT)) {
            Tokenizer->DiscardToken();
            expr = ReadMemberAccess(std::move(expr), isWrite, expected);
            continue;
        }
        if (Tokenizer->CurrentIs(ttBLEFT)) {
            TFuncSymbol* funcType = TSymbol::SafeAsFuncSymbol(UnaliasedTypeOf(expr.get()));
            // A call without a function value ends the chain: its own
            // arguments have been read.
            if (!funcType || !expr->Typ()) {
                if (zod::Is<TFuncExprBase>(expr.get()) || !expr->Typ()) return expr;
                // Before every stop in this method the node is passed to OrphanExpression; keep
                // that order when adding an exit.
                OrphanExpression(std::move(expr));
                Stop(TokenPos(), u"Not a method");
            }
            TScriptPos pos = TokenPos();
            // The opening bracket is still the current token here. The result of the call becomes
            // the new base, so a function that returns a function can be called as "f(1)(2)".
            expr = ReadFuncCall(funcType, pos, std::move(expr), nullptr, expected);
            continue;
        }
        if (Tokenizer->CurrentIs(ttALEFT)) {
            TScriptPos pos = TokenPos();
            TTypeSymbol* t = UnaliasedTypeOf(expr.get());
            // Indexing an instance or a class reference means its default property: "list[3]" is
            // read as if that property had been named.
            TCompositeTypeSymbol* structure = As<TStructuredTypeSymbol>(t);
            if (!structure) structure = MetaStructure(t);
            if (structure) {
                TPropertySymbol* prop = FindDefaultProperty(structure);
                if (!prop) {
                    // The name is copied before expr is moved away, as the message still needs it.
                    UnicodeString name = expr->Typ() ? expr->Typ()->Name : UnicodeString();
                    OrphanExpression(std::move(expr));
                    Msgs->AddStopFmt(pos, u"Class \"%s\" has no default property", {name});
                }
                RecordSymbolUseImplicitReference(prop, pos, isWrite);
                // The "[" is not consumed here, because ReadPropertyIndices expects to read it;
                // the array branch below discards it itself.
                expr = ReadPropertyAccess(std::move(expr), prop, isWrite, pos);
                continue;
            }
            if (auto* conn = As<TConnectorSymbol>(t)) {
                expr = Optimized(ReadConnectorIndex({}, pos, std::move(expr), isWrite, conn));
                continue;
            }
            // A string can be indexed if it is a TDataExpr; any other string expression ends in
            // the "Array expected" stop.
            if (t && (t->Is<TArraySymbol>() || (t->Is<TBaseStringSymbol>() && expr->Is<TDataExpr>()))) {
                Tokenizer->DiscardToken();
                expr = Optimized(ReadArrayIndices(std::move(expr), isWrite));
                continue;
            }
            OrphanExpression(std::move(expr));
            Stop(pos, u"Array expected");
        }
        return expr;
    }
}

// ---------------------------------------------------------------------------
// Members

RefPtr<TTypedExpr> TzodCompiler::ReadMemberAccess(RefPtr<TTypedExpr> base, bool isWrite, TTypeSymbol* expected) {
    // Expects the dot to be consumed. Every stop in this method first passes the base to
    // OrphanExpression.
    if (!Tokenizer->CurrentIsAnyName()) {
        OrphanExpression(std::move(base));
        Stop(TokenPos(), u"Name expected");
    }
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos pos = TokenPos();
    // Helper members come first, so a helper's member hides a member of the same name in the type
    // itself. The name token is still current at this point and is discarded only when no helper
    // matched.
    if (RefPtr<TTypedExpr> helped = ReadHelperMember(base, name, true, isWrite, expected, pos)) return helped;
    Tokenizer->DiscardToken();

    TTypeSymbol* t = UnaliasedTypeOf(base.get());
    auto* structure = As<TStructuredTypeSymbol>(t);
    // At most one of the two is set: structure for an instance, metaStructure for a reference to
    // the type. The rest of the branch uses that to tell instance access from class access.
    TCompositeTypeSymbol* metaStructure = structure ? nullptr : MetaStructure(t);
    if (structure || metaStructure) {
        TCompositeTypeSymbol* owner = structure ? structure : metaStructure;
        TSymbol* member = FindMemberSymbol(owner, name, pos);
        if (!member) {
            OrphanExpression(std::move(base));
            Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
        }
        if (!HasOption(coHintsDisabled)) CheckDeclarationCase(name, member, pos);
        RecordSymbolUseReference(member, pos, isWrite);

        // Four readers share the work, chosen by class reference or instance and by overloaded or
        // not. Overloaded methods take no ready argument list, so their readers have to settle on
        // the overload first.
        if (auto* method = As<TMethodSymbol>(member)) {
            RefPtr<TTypedExpr> call;
            if (metaStructure) {
                call = method->IsOverloaded() ? ReadOverloadedMetaMethodCall(method, std::move(base), expected, pos)
                                              : ReadMetaMethodCall(method, std::move(base), nullptr, expected, pos);
            } else {
                call = method->IsOverloaded() ? ReadOverloadedObjectMethodCall(method, std::move(base), expected, pos)
                                              : ReadObjectMethodCall(method, std::move(base), nullptr, expected, pos);
            }
            return call;
        }
        if (auto* prop = As<TPropertySymbol>(member)) return ReadPropertyAccess(std::move(base), prop, isWrite, pos);
        if (auto* classVar = As<TClassVarSymbol>(member)) {
            // A class variable does not depend on the instance, so the base is dropped and does
            // not become part of the result.
            base.reset();
            return GetVarExpr(classVar);
        }
        if (auto* classConst = As<TClassConstSymbol>(member)) {
            // The constant's value comes from its symbol; the base is dropped here too.
            base.reset();
            return TConstExpr::CreateForConstSymbol(CurrentProg, classConst);
        }
        if (auto* field = As<TFieldSymbol>(member)) {
            // A class reference has no instance whose field could be read, so this is a stop and
            // not an error to continue from.
            if (metaStructure) {
                OrphanExpression(std::move(base));
                Stop(pos, u"Class method or constructor expected");
            }
            return ReadFieldAccess(pos, std::move(base), field);
        }
        OrphanExpression(std::move(base));
        if (metaStructure) Stop(pos, u"Class method or constructor expected");
        Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
    }

    // Types without a member table of their own come last, each with a reader that takes the
    // member's name as text.
    if (auto* conn = As<TConnectorSymbol>(t)) return ReadConnectorMember(name, pos, std::move(base), isWrite, conn);
    // Pseudo-methods of arrays, strings, sets and enumerations belong to the
    // array reader.
    if (t && t->Is<TArraySymbol>()) return ReadArrayPseudoMethod(name, pos, std::move(base));
    if (t && t->IsOfType(CurrentProg->TypString)) return ReadStringPseudoMethod(name, pos, std::move(base));
    if (t && t->Is<TSetOfSymbol>()) return ReadSetPseudoMethod(name, pos, std::move(base));
    if (t && t->Is<TEnumerationSymbol>()) return ReadEnumerationPseudoMethod(name, pos, std::move(base));
    OrphanExpression(std::move(base));
    Stop(pos, u"No member expected");
}

TPropertySymbol* TzodCompiler::FindDefaultProperty(TCompositeTypeSymbol* typ) {
    // Searches the type itself and then its ancestors, so the nearest default property wins and a
    // child class can replace its parent's. Returns nullptr when there is none, and also for a
    // null type.
    for (TCompositeTypeSymbol* c = typ; c; c = c->Parent) {
        TMembersSymbolTable* members = c->Members.get();
        // The continue still moves on to the parent, so a type without members does not end the
        // search.
        if (!members) continue;
        for (int32_t i = 0, n = members->Count(); i < n; ++i)
            if (auto* p = As<TPropertySymbol>(members->GetSymbol(i)); p && p->IsDefault()) return p;
    }
    return nullptr;
}

RefPtr<TTypedExpr> TzodCompiler::ReadFieldAccess(const TScriptPos& pos, RefPtr<TTypedExpr> object,
                                                 TFieldSymbol* field) {
    // No object means an unqualified field inside a method, which is taken as a field of Self.
    // This holds just where the current method has a Self symbol, hence the assertion.
    if (!object) {
        TMethodSymbol* context = CurrentProg->ContextMethodSymbol();
        ZOD_ASSERT(context && context->SelfSym && "field access outside of a method");
        object = GetParamExpr(context->SelfSym);
    }
    // The type that declares the field decides, not the expression: record fields are addressed
    // inside the record's data, other fields through an object reference.
    if (zod::Is<TRecordSymbol>(field->StructSymbol)) {
        if (!zod::Is<TDataExpr>(object.get())) {
            // Only data has members to address; a value without cells is
            // an error, not a crash.
            OrphanExpression(std::move(object));
            Msgs->AddError(pos, u"Invalid Operands");
            // The placeholder carries the field's type, so the surrounding expression can still be
            // read and checked after the error.
            return MakeRef<TBogusConstExpr>(field->Typ, pos);
        }
        // IsExactly leaves out classes derived from TVarExpr; those go through the general
        // TRecordExpr below.
        if (object->IsExactly<TVarExpr>())
            return MakeRef<TRecordVarExpr>(pos, RefCast<TVarExpr>(std::move(object)), field);
        return MakeRef<TRecordExpr>(pos, RefCast<TDataExpr>(std::move(object)), field);
    }
    // An object held directly in a variable gets its own node type; the general TFieldExpr takes
    // any other object expression.
    if (zod::Is<TObjectVarExpr>(object.get())) return MakeRef<TFieldVarExpr>(pos, std::move(object), field);
    return MakeRef<TFieldExpr>(pos, std::move(object), field);
}

// ---------------------------------------------------------------------------
// Properties

RefPtr<TTypedExpr> TzodCompiler::ReadPropertyAccess(RefPtr<TTypedExpr> object, TPropertySymbol* prop, bool isWrite,
                                                    const TScriptPos& pos) {
    // Reads and writes both pass through here, so the deprecation warning is issued in one place.
    if (prop->IsDeprecated()) WarnDeprecated(pos, prop);
    if (isWrite) return ReadPropertyWrite(std::move(object), prop, pos);
    return ReadPropertyRead(std::move(object), prop, pos);
}

std::vector<RefPtr<TTypedExpr>> TzodCompiler::ReadPropertyIndices(TPropertySymbol* prop) {
    std::vector<RefPtr<TTypedExpr>> indices;
    // A property without indices consumes no token, so callers may call this unconditionally.
    if (!prop->HasArrayIndices()) return indices;
    TArgPositions positions;
    TParamsSymbolTable* params = prop->ArrayIndices.get();
    // The first lambda names the parameter expected for the next argument, using the number
    // gathered so far. With two parameters the first argument gets number 0, the second number 1
    // and a third gets nullptr; surplus arguments are still collected and reach the accessor
    // call's argument check.
    ReadArguments(
        ttALEFT, ttARIGHT,
        [&]() -> TParamSymbol* {
            int32_t i = static_cast<int32_t>(indices.size());
            return i < params->Count() ? As<TParamSymbol>(params->GetSymbol(i)) : nullptr;
        },
        [&](RefPtr<TTypedExpr> arg) { indices.push_back(std::move(arg)); }, positions);
    return indices;
}

RefPtr<TTypedExpr> TzodCompiler::ReadPropertyRead(RefPtr<TTypedExpr> object, TPropertySymbol* prop,
                                                  const TScriptPos& pos) {
    // What the property reads from decides the result: a field, a method call, a class variable or
    // a constant. The name of the reader is recorded as an implicit use because it does not appear
    // in the source at this spot.
    TSymbol* reader = prop->ReadSym;
    if (reader) RecordSymbolUseImplicitReference(reader, pos, false);
    if (auto* field = As<TFieldSymbol>(reader)) {
        if (IsMetaTyped(object.get())) Msgs->AddError(pos, u"Object reference needed to read/write an object field");
        return ReadFieldAccess(pos, std::move(object), field);
    }
    if (zod::Is<TMethodSymbol>(reader)) {
        // Indices are read just for a method, since the other readers have no arguments to pass
        // them to.
        std::vector<RefPtr<TTypedExpr>> indices = ReadPropertyIndices(prop);
        return CreatePropertyAccessorCall(std::move(object), prop, false, pos, std::move(indices));
    }
    if (auto* classVar = As<TClassVarSymbol>(reader)) {
        object.reset();
        return GetVarExpr(classVar);
    }
    if (auto* c = As<TConstSymbol>(reader)) {
        object.reset();
        return TConstExpr::CreateForConstSymbol(CurrentProg, c);
    }
    // The message depends on whether a writer exists. A default value of the property's type is
    // returned, so the enclosing expression stays typed.
    Msgs->AddError(pos, prop->WriteSym ? u"Cannot read a write only property" : u"Property cannot be read-accessed");
    object.reset();
    return TConstExpr::CreateDefaultValue(CurrentProg, prop->Typ);
}

RefPtr<TTypedExpr> TzodCompiler::ReadPropertyWrite(RefPtr<TTypedExpr> object, TPropertySymbol* prop,
                                                   const TScriptPos& pos) {
    // Read before looking for the operator, because in "p[1] := 5" the ":=" stands after the
    // indices.
    std::vector<RefPtr<TTypedExpr>> indices = ReadPropertyIndices(prop);
    static const TTokenTypes cPropertyAssignTokens{ttASSIGN, ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN,
                                                   ttDIVIDE_ASSIGN};
    TTokenType op = Tokenizer->CurrentIsAny(cPropertyAssignTokens);
    // In an anonymous writer, a property named alone before the closing ")"
    // is assigned the written value; the ")" stays for the writer.
    bool pendingValue = op == ttNone && PendingPropertyValue && Tokenizer->CurrentIs(ttBRIGHT);
    // No assignment token exists in this case, which is why the discards below are skipped when
    // pendingValue is set.
    if (pendingValue) op = ttASSIGN;
    TSymbol* writer = prop->WriteSym;
    if (op != ttNone) {
        TScriptPos opPos = TokenPos();
        // The error does not end the reading; "+=" and its kin are treated like ":=" from here on.
        if (op != ttASSIGN) Msgs->AddError(opPos, u"Cannot use combined assignment on property");
        if (auto* field = As<TFieldSymbol>(writer)) {
            // The statement reader reads the assignment to the field.
            RecordSymbolUseImplicitReference(field, pos, true);
            if (IsMetaTyped(object.get()))
                Msgs->AddError(pos, u"Object reference needed to read/write an object field");
            return ReadFieldAccess(pos, std::move(object), field);
        }
        // As with a field, the assignment token is left in place and just the target is returned.
        if (auto* classVar = As<TClassVarSymbol>(writer)) {
            RecordSymbolUseImplicitReference(classVar, pos, true);
            object.reset();
            return GetVarExpr(classVar);
        }
        if (zod::Is<TMethodSymbol>(writer)) {
            // Recorded as a plain reference, not as a write: the method is called, not assigned
            // to.
            RecordSymbolUseImplicitReference(writer, pos, false);
            // Here the token must go, because CreatePropertyAccessorCall reads the value itself
            // and adds it as the last argument.
            if (!pendingValue) Tokenizer->DiscardToken();
            return CreatePropertyAccessorCall(std::move(object), prop, true, pos, std::move(indices));
        }
        Msgs->AddError(pos, u"Cannot set a value for a read-only property");
        if (!pendingValue) Tokenizer->DiscardToken();
        OrphanExpression(std::move(object));
        // The value is read and thrown away, so that reading resumes behind it rather than in its
        // middle.
        RefPtr<TTypedExpr> ignored = ReadExpr(prop->Typ);
        OrphanExpression(std::move(ignored));
        return TConstExpr::CreateDefaultValue(CurrentProg, prop->Typ);
    }

    TTypeSymbol* propType = TTypeSymbol::SafeUnAliasedType(prop->Typ);
    // Without an assignment the property can still be the start of a longer target, as in
    // "obj.Prop.X := 1", or hold a function to call. It is then read, and the suffix loop goes on
    // from the result.
    if (Tokenizer->CurrentIsAny({ttDOT, ttALEFT}) != ttNone || TSymbol::SafeAsFuncSymbol(propType)) {
        TSymbol* reader = prop->ReadSym;
        // The indices have been consumed already, so the call is built directly with them;
        // ReadPropertyRead would try to read them a second time.
        if (zod::Is<TMethodSymbol>(reader))
            return CreatePropertyAccessorCall(std::move(object), prop, false, pos, std::move(indices));
        if (auto* field = As<TFieldSymbol>(reader)) {
            if (IsMetaTyped(object.get()))
                Msgs->AddError(pos, u"Object reference needed to read/write an object field");
            return MakeRef<TReadOnlyFieldExpr>(pos, std::move(object), field);
        }
        // Left for class variables, constants and properties without a reader; its method and
        // field branches cannot be reached from here.
        return ReadPropertyRead(std::move(object), prop, pos);
    }
    Msgs->AddError(pos, u"Invalid Instruction - function or assignment expected");
    OrphanExpression(std::move(object));
    return TConstExpr::CreateDefaultValue(CurrentProg, prop->Typ);
}

RefPtr<TTypedExpr> TzodCompiler::CreatePropertyAccessorCall(RefPtr<TTypedExpr> object, TPropertySymbol* prop,
                                                            bool isWrite, const TScriptPos& pos,
                                                            std::vector<RefPtr<TTypedExpr>> indices) {
    // The callers have already checked that the symbol is a method, which the assertion relies on.
    auto* accessor = As<TMethodSymbol>(isWrite ? prop->WriteSym : prop->ReadSym);
    ZOD_ASSERT(accessor);
    // The reference kind follows the base first: a class reference needs a class method, an
    // interface uses rkIntfRef. A class method reached through an instance is called with
    // rkClassOfRef, and what remains is an ordinary object call.
    TRefKind kind = rkObjRef;
    if (IsMetaTyped(object.get())) {
        if (!accessor->IsClassMethod())
            Msgs->AddError(pos, isWrite ? u"Write access of property should be a static method"
                                        : u"Read access of property should be a static method");
        kind = rkClassOfRef;
    } else if (zod::Is<TInterfaceSymbol>(UnaliasedTypeOf(object.get()))) {
        kind = rkIntfRef;
    } else if (accessor->IsClassMethod()) {
        kind = rkClassOfRef;
    }
    RefPtr<TFuncExprBase> call = CreateMethodCall(accessor, std::move(object), kind, pos, false);
    // The order of arguments is fixed: array indices, then the constant of the index directive,
    // then the written value. With index i, constant 3 and value v the setter is called as (i, 3,
    // v), and its parameters must be declared that way.
    for (RefPtr<TTypedExpr>& index : indices) call->AddArg(std::move(index));
    if (!prop->IndexValue.empty() && prop->IndexSym)
        call->AddArg(TConstExpr::CreateTypedData(CurrentProg, prop->IndexSym, prop->IndexValue, 0));
    if (isWrite) call->AddArg(ReadExpr(prop->Typ));
    // Must come last, when all arguments are in place.
    TypeCheckArguments(call.get(), nullptr);
    return call;
}

// ---------------------------------------------------------------------------
// Reference tests of the expression reader

RefPtr<TTypedExpr> TzodCompiler::CreateIsExpr(const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                              RefPtr<TTypedExpr> right) {
    // The first failed check reports its error, and the node is built all the same, so the caller
    // gets an expression in every case.
    TTypeSymbol* lt = UnaliasedTypeOf(left.get());
    TTypeSymbol* rt = UnaliasedTypeOf(right.get());
    auto* leftClass = As<TClassSymbol>(lt);
    auto* rightMeta = As<TClassOfSymbol>(rt);
    if (!leftClass) Msgs->AddError(pos, u"Object expected");
    else if (!rightMeta) Msgs->AddError(pos, u"Class reference expected");
    else if (TClassSymbol* rightClass = rightMeta->TypClassSymbol();
             rightClass && !rightClass->IsOfType(leftClass) && !leftClass->IsOfType(rightClass))
        ReportTypePairWarning(pos, u"Incompatible types: \"%s\" and \"%s\"", rightClass, left->Typ());
    return MakeRef<TIsOpExpr>(CurrentProg, pos, std::move(left), std::move(right));
}

RefPtr<TTypedExpr> TzodCompiler::CreateImplementsExpr(const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                                      RefPtr<TTypedExpr> right) {
    if (!zod::Is<TInterfaceSymbol>(UnaliasedTypeOf(right.get()))) Msgs->AddError(pos, u"Interface expected");
    TTypeSymbol* lt = UnaliasedTypeOf(left.get());
    // A class reference on the left asks the class itself and gets its own node; otherwise the
    // left side has to be an instance.
    if (zod::Is<TClassOfSymbol>(lt))
        return MakeRef<TClassImplementsIntfOpExpr>(CurrentProg, pos, std::move(left), std::move(right));
    if (!zod::Is<TClassSymbol>(lt)) Msgs->AddError(pos, u"Object expected");
    return MakeRef<TImplementsIntfOpExpr>(CurrentProg, pos, std::move(left), std::move(right));
}

RefPtr<TTypedExpr> TzodCompiler::CreateReferenceComparison(TTokenType op, const TScriptPos& pos,
                                                           RefPtr<TTypedExpr>& left, RefPtr<TTypedExpr>& right) {
    // A null result means that this is no reference comparison. Both operands are taken by
    // reference and stay untouched in that case, so the caller can go on with them; when a node is
    // returned they have been moved from.
    if ((op != ttEQ && op != ttNOTEQ) || !left || !right || !right->Typ()) return nullptr;
    TTypeSymbol* lt = UnaliasedTypeOf(left.get());
    TTypeSymbol* rt = UnaliasedTypeOf(right.get());
    bool leftClass = zod::Is<TClassSymbol>(lt);
    bool leftMeta = zod::Is<TClassOfSymbol>(lt);
    bool leftIntf = zod::Is<TInterfaceSymbol>(lt);
    bool leftNil = zod::Is<TNilSymbol>(lt);
    // The left operand alone decides whether the comparison is handled here.
    if (!leftClass && !leftMeta && !leftIntf && !leftNil) return nullptr;
    bool rightNil = zod::Is<TNilSymbol>(rt);
    if (!rightNil && rt->ClassType() != lt->ClassType())
        Msgs->AddError(pos, leftClass ? u"Object expected" : u"Interface expected");
    TzodProgram* prog = CurrentProg;
    if (leftClass) {
        if (op == ttEQ) return MakeRef<TObjCmpEqualExpr>(prog, pos, std::move(left), std::move(right));
        return MakeRef<TObjCmpNotEqualExpr>(prog, pos, std::move(left), std::move(right));
    }
    if (leftMeta) {
        if (rightNil) {
            // Against nil the comparison becomes a test for being assigned, so the nil operand is
            // dropped: "ref <> nil" is the test itself and "ref = nil" its negation.
            right.reset();
            RefPtr<TTypedExpr> assigned = MakeRef<TAssignedMetaClassExpr>(prog, pos, std::move(left));
            if (op == ttEQ) return MakeRef<TNotBoolExpr>(prog, pos, std::move(assigned));
            return assigned;
        }
        // Two class references of any class-of types compare by value.
        if (op == ttEQ) return MakeRef<TRelEqualMetaExpr>(prog, pos, std::move(left), std::move(right));
        return MakeRef<TRelNotEqualMetaExpr>(prog, pos, std::move(left), std::move(right));
    }
    // One node covers equality for interfaces, and "<>" is that node wrapped in a negation.
    RefPtr<TTypedExpr> cmp = MakeRef<TIntfCmpExpr>(prog, pos, std::move(left), std::move(right));
    if (op == ttNOTEQ) return MakeRef<TNotBoolExpr>(prog, pos, std::move(cmp));
    return cmp;
}

} // namespace zod

namespace zod {

RefPtr<TTypedExpr> TzodCompiler::ReadInListExpr(const TScriptPos&, RefPtr<TTypedExpr> left) {
    // Expects the "[" to be consumed. The list uses the syntax of case labels, so "x in [1, 3..5]"
    // yields a comparison with 1 and a range 3..5, each checked against the type of x.
    TCaseConditions conditions;
    // The empty list has to be caught first, because ReadCaseConditions reads at least one
    // expression. It gives a node without conditions.
    if (!Tokenizer->AcceptToken(ttARIGHT)) {
        ReadCaseConditions(conditions, left.get());
        if (!Tokenizer->AcceptToken(ttARIGHT)) {
            // The left operand and the conditions read so far are both passed on before the stop.
            OrphanExpression(std::move(left));
            for (RefPtr<TCaseCondition>& c : conditions) OrphanExpression(std::move(c));
            Stop(TokenPos(), u"\"]\" expected");
        }
    }
    // left is moved just now, since the conditions above needed its type. Unlike in a case
    // statement, the conditions get no TrueExpr here.
    auto node = MakeRef<TInOpExpr>(CurrentProg, std::move(left));
    for (RefPtr<TCaseCondition>& c : conditions) node->AddCaseCondition(std::move(c));
    return Optimized(RefPtr<TTypedExpr>(std::move(node)));
}

} // namespace zod
