// Record declarations, typed record constants and anonymous record values.

#include "zodCompiler.h"

#include <algorithm>

#include "zodConstExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

TFuncKind RecordMethodKind(TTokenType t) {
    switch (t) {
    case ttFUNCTION: return fkFunction;
    case ttPROCEDURE: return fkProcedure;
    // The callers pass function, procedure or method tokens, so this branch stands for "method".
    default: return fkMethod;
    }
}

TzodVisibility RecordVisibilityOf(TTokenType t) {
    switch (t) {
    case ttPRIVATE: return cvPrivate;
    case ttPUBLISHED: return cvPublished;
    default: return cvPublic;
    }
}

// Constants, class variables and methods do not count, since they take no space in a record value.
bool HasFieldMember(const TRecordSymbol* rec) {
    for (int32_t i = 0, n = rec->Members->Count(); i < n; ++i)
        if (rec->Members->GetSymbol(i)->Is<TFieldSymbol>()) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Declarations

TRecordSymbol* TzodCompiler::ReadRecordDecl(const UnicodeString& typeName, bool allowNonConst) {
    // Reads the body up to and including END and returns a record that the program keeps alive.
    // The name is in the table just while the body is read, so a caller that wants it there
    // afterwards has to add it itself.
    auto recRef = MakeRef<TRecordSymbol>(typeName, CurrentUnitSymbol);
    TRecordSymbol* rec = recRef.get();
    // Nodes made while reading may refer to the record whatever happens to
    // the declaration: the program keeps it.
    OrphanExpression(recRef);

    // The record's name is visible inside its own body.
    TSymbolTable* table = CurrentProg->Table();
    table->AddSymbol(RefPtr<TRecordSymbol>::Share(rec).detach());
    struct TUnregister {
        TSymbolTable* table;
        TRecordSymbol* rec;
        ~TUnregister() {
            // Runs on every way out, including an exception. The reference given to the table is
            // taken back only if the record was still found there.
            if (table->Remove(rec) >= 0) RefPtr<TRecordSymbol>::Adopt(rec);
        }
    } unregister{table, rec};
    // Holds a reference to CurrentStructure, so the enclosing structure is restored when a record
    // is declared inside another one.
    struct TRestoreStructure {
        TCompositeTypeSymbol*& slot;
        TCompositeTypeSymbol* saved;
        ~TRestoreStructure() { slot = saved; }
    } restoreStructure{CurrentStructure, CurrentStructure};
    CurrentStructure = rec;

    // Members start as published in an anonymous record and as public in a named one, until a
    // specifier changes that.
    TzodVisibility visibility = typeName.empty() ? cvPublished : cvPublic;
    bool anonymous = typeName.empty();
    // Captures visibility by reference, so each method gets the section in force when it is read,
    // not the initial one.
    auto readMethod = [&](const TScriptPos& pos, bool isClassMethod, TTokenType keyword) {
        TMethodSymbol* method = ReadMethodDecl(pos, rec, isClassMethod, visibility, RecordMethodKind(keyword));
        // An anonymous record cannot be named by a later implementation.
        if (method && (method->IsForwarded() || (anonymous && !method->Executable)))
            Msgs->AddError(pos, u"Anonymous record methods must be inline");
    };

    static constexpr TTokenTypes cMemberStart{ttCONST, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD, ttCLASS,
                                              ttPRIVATE, ttPROTECTED, ttPUBLIC, ttPUBLISHED, ttEND};
    bool more = true;
    while (more) {
        // Look at the token first: only then is its position current.
        TTokenType t = Tokenizer->CurrentIsAny(cMemberStart);
        TScriptPos pos = TokenPos();
        switch (t) {
        case ttCONST:
            Tokenizer->DiscardToken();
            ReadClassConsts(rec, visibility);
            break;
        case ttPROPERTY:
            Tokenizer->DiscardToken();
            ReadPropertyDecl(rec, visibility, false);
            break;
        case ttFUNCTION:
        case ttPROCEDURE:
        case ttMETHOD:
            Tokenizer->DiscardToken();
            readMethod(pos, false, t);
            break;
        case ttCLASS: {
            Tokenizer->DiscardToken();
            TScriptPos memberPos = TokenPos();
            TTokenType k = Tokenizer->CurrentIsAny({ttVAR, ttCONST, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD});
            if (k == ttNone) Stop(TokenPos(), u"PROCEDURE or FUNCTION expected");
            Tokenizer->DiscardToken();
            switch (k) {
            case ttVAR: ReadClassVars(rec, visibility); break;
            case ttCONST: ReadClassConsts(rec, visibility); break;
            case ttPROPERTY: ReadPropertyDecl(rec, visibility, true); break;
            default: readMethod(memberPos, true, k); break;
            }
            break;
        }
        case ttPROTECTED:
            Tokenizer->DiscardToken();
            Msgs->AddError(pos, u"Records do not supported \"protected\" visibility specifier");
            break;
        case ttPRIVATE:
        case ttPUBLIC:
        case ttPUBLISHED: {
            Tokenizer->DiscardToken();
            TzodVisibility v = RecordVisibilityOf(t);
            // The starting visibility counts too: a named record that opens with "public" gets
            // this hint.
            if (v == visibility)
                Msgs->AddHintFmt(pos, u"Redundant specifier, visibility is already \"%s\"",
                                 {VisibilityToString(v)}, hlNormal);
            visibility = v;
            break;
        }
        case ttEND:
            more = false;
            break;
        default:
            // Any token that starts no other member is taken as the start of a field list, which
            // is no longer allowed once a method was declared.
            if (rec->Members->HasMethods()) Stop(pos, u"Record fields must be declared before record methods");
            ReadFieldsDecl(rec, visibility, allowNonConst);
            // The separator may be left out after the last fields, as in "record X: Integer end".
            // Without it nothing but END may follow.
            if (!Tokenizer->AcceptToken(ttSEMI)) more = false;
            break;
        }
    }
    TScriptPos endPos = TokenPos();
    if (!Tokenizer->AcceptToken(ttEND)) Stop(endPos, u"END expected");
    if (!HasFieldMember(rec)) Msgs->AddError(endPos, u"Record has no field members");
    CheckDanglingAttributes();
    // Set last, so a record whose reading was stopped by an error does not pass for complete.
    rec->SetIsFullyDefined(true);
    return rec;
}

// ---------------------------------------------------------------------------
// Record constants

void TzodCompiler::ReadRecordConstant(TRecordSymbol* rec, TData& data) {
    // Reads a list such as "(X: 1; Y: 2)" into one cell per unit of the record's size. The cells
    // get their initial values first, so fields that are not listed, or all of them for "()", keep
    // these.
    if (!Tokenizer->AcceptToken(ttBLEFT)) Stop(TokenPos(), u"\"(\" expected.");
    data.assign(size_t(std::max(rec->Size, 0)), Variant());
    if (!data.empty()) rec->InitData(data, 0);
    if (Tokenizer->AcceptToken(ttBRIGHT)) return;

    std::vector<TFieldSymbol*> done;
    do {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString name = Tokenizer->GetToken()->Text;
        TScriptPos namePos = TokenPos();
        Tokenizer->DiscardToken();
        auto* field = As<TFieldSymbol>(rec->Members->FindLocal(name));
        if (!field) {
            Msgs->AddErrorFmt(namePos, u"There is no accessible member with name \"%s\"", {name});
        } else {
            if (field->Visibility < cvPublic)
                Msgs->AddErrorFmt(namePos, u"Member symbol \"%s\" is not visible from this scope", {name});
            if (std::find(done.begin(), done.end(), field) != done.end()) {
                Msgs->AddError(namePos, u"Field has already been set");
                // Dropping the field keeps the first value. The second one is still read below so
                // that its tokens are consumed.
                field = nullptr;
            } else {
                done.push_back(field);
                RecordSymbolUse(field, namePos, {suReference, suWrite});
            }
        }
        if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
        TScriptPos valuePos = TokenPos();
        RefPtr<TTypedExpr> value = ReadExpr(field ? field->Typ : nullptr);
        if (!field) {
            OrphanExpression(std::move(value));
            // In this loop "continue" goes to the condition at the end, so the semicolon before
            // the next field is still taken.
            continue;
        }
        if (!value || !value->IsConstant()) {
            Msgs->AddError(valuePos, u"Constant expression expected");
            OrphanExpression(std::move(value));
            continue;
        }
        // Array constants are left as they are because they deliver their cells through
        // EvalAsTData below.
        if (!value->Is<TConstExpr>() && !value->Is<TArrayConstantExpr>()) {
            RefPtr<TTypedExpr> folded = TProgramExpr::OptimizeToTypedExpr(value, CurrentProg, CompilerExecution.get(),
                                                                           valuePos);
            value = std::move(folded);
        }
        TTypeSymbol* ft = field->Typ;
        TTypeSymbol* vt = value->Typ();
        int32_t size = ft ? ft->Size : 0;
        // The sum is formed in 64 bits so that it cannot overflow. A field at offset 2 with size 2
        // fits into 4 cells, since 2 + 2 <= 4, but not into 3.
        bool inRange = field->Offset >= 0 && size >= 0 && int64_t(field->Offset) + size <= int64_t(data.size());
        if (!ft || !vt || !inRange) {
            Msgs->AddErrorFmt(valuePos, u"Invalid const type \"%s\"", {TSymbol::SafeGetCaption(vt)});
        } else if (ft->UnAliasedType()->Is<TBaseFloatSymbol>() && vt->UnAliasedType()->Is<TBaseIntegerSymbol>()) {
            // An integer constant is stored as a float, so the cell has the kind of value that the
            // field's type promises: 1 becomes 1.0.
            data[size_t(field->Offset)] = Variant(value->EvalAsFloat(CompilerExecution.get()));
        } else if (ft->IsCompatible(vt)) {
            if (auto* arrayConst = As<TArrayConstantExpr>(value.get())) {
                TData cells;
                arrayConst->EvalAsTData(CompilerExecution.get(), cells);
                // Brings the array to the size of the field, so the copy neither reads past its
                // end nor writes into the next field.
                cells.resize(size_t(size));
                CopyData(cells, 0, data, field->Offset, size);
            } else if (auto* c = As<TConstExpr>(value.get()); c && int64_t(c->Data.size()) >= size) {
                CopyData(c->Data, 0, data, field->Offset, size);
            } else if (size == 1) {
                // A constant without ready cells can still fill a field of one cell; a larger
                // field ends in the error below.
                value->EvalAsVariant(CompilerExecution.get(), data[size_t(field->Offset)]);
            } else {
                Msgs->AddError(valuePos, u"Constant expression expected");
            }
        } else {
            Msgs->AddErrorFmt(valuePos, u"Invalid const type \"%s\"", {vt->Caption()});
        }
        OrphanExpression(std::move(value));
    } while (Tokenizer->AcceptToken(ttSEMI));
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
}

// Wraps the cells in a constant typed as the record, starting at cell 0.
RefPtr<TTypedExpr> TzodCompiler::ReadRecordConstantExpr(TRecordSymbol* rec) {
    TData data;
    ReadRecordConstant(rec, data);
    return TConstExpr::CreateFromData(rec, data, 0);
}

// ---------------------------------------------------------------------------
// Anonymous record values

RefPtr<TTypedExpr> TzodCompiler::ReadAnonymousRecord(const TScriptPos& pos) {
    // The record has no name, and its fields may have initial values that are not constant.
    TRecordSymbol* rec = ReadRecordDecl({}, true);
    // ReadRecordDecl took the record out of the table on return, so it is added again here, this
    // time to stay.
    CurrentProg->Table()->AddSymbol(RefPtr<TRecordSymbol>::Share(rec).detach());
    RecordSymbolUse(rec, pos, TSymbolUsages{suDeclaration, suImplicit});
    // A dynamic record cannot be reduced to constant cells, so an expression that builds it from
    // the record's declaration is returned instead.
    if (rec->IsDynamic()) return MakeRef<TDynamicRecordExpr>(CurrentProg, rec, pos);
    TData data(size_t(std::max(rec->Size, 0)));
    if (!data.empty()) rec->InitData(data, 0);
    if (data.empty()) return MakeRef<TConstExpr>(rec);
    return TConstExpr::CreateFromData(rec, data, 0);
}

} // namespace zod
