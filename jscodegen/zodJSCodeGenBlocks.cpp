// Emitters of blocks, variables, assignments and constants.
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodJSCodeGenExprs.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodSysUtils.h"

#include <cmath>
#include <unordered_set>

namespace zod {

// Without locations an empty string literal is written instead of nothing, so the argument keeps
// its position and the routines are called the same way under both settings.
void TJSExprCodeGen::WriteLocation(TzodCodeGen* codeGen, TExprBase* expr) {
    if (codeGen->HasOption(cgoNoSourceLocation)) codeGen->WriteString(u"\"\"");
    else codeGen->WriteLiteralString(codeGen->LocationString(expr));
}

// The common way to write a call to a run-time routine: it records the dependency, then writes
// each argument as its kind asks. For "$Idx" with an index i and the texts 1 and 10 the result is
// "$Idx(i,1,10,location)". No statement end is written, so the call can be part of an expression.
void WriteJSCall(TzodCodeGen* codeGen, std::u16string_view routine, std::initializer_list<TJSArg> args) {
    codeGen->Dependencies.Add(routine);
    codeGen->WriteString(routine);
    codeGen->WriteChar(u'(');
    bool first = true;
    for (const TJSArg& a : args) {
        if (!first) codeGen->WriteChar(u',');
        first = false;
        switch (a.Kind) {
        // A comma separates arguments more weakly than the operators inside them, so most need no
        // parentheses. The kind akCompile asks for the ordinary form, with whatever wrapping the
        // node's emitter adds.
        case TJSArg::akNoWrap: codeGen->CompileNoWrap(a.Expr); break;
        case TJSArg::akCompile: codeGen->Compile(a.Expr); break;
        // The static cast relies on the caller: this kind may be used only with a typed
        // expression.
        case TJSArg::akValue: codeGen->CompileValue(static_cast<TTypedExpr*>(a.Expr)); break;
        case TJSArg::akText: codeGen->WriteString(a.Text); break;
        case TJSArg::akLocation: TJSExprCodeGen::WriteLocation(codeGen, a.Expr); break;
        case TJSArg::akDefault: TJSExprCodeGen::JS(codeGen)->WriteDefaultValue(a.Type, false); break;
        }
    }
    codeGen->WriteChar(u')');
}

void WriteJSCallStatement(TzodCodeGen* codeGen, std::u16string_view routine, std::initializer_list<TJSArg> args) {
    WriteJSCall(codeGen, routine, args);
    codeGen->WriteStatementEnd();
}

// Leaves out the wrapping for nodes that are written as a single unit, such as a variable or a
// member access. All others go through Compile, whose emitters can add parentheses.
void TJSExprCodeGen::CompileOperand(TzodCodeGen* codeGen, TExprBase* expr) {
    if (expr->Is<TVarExpr>() || expr->Is<TFieldExpr>() || expr->Is<TRecordExpr>() || expr->Is<TArrayExpr>() ||
        expr->Is<TConstExpr>())
        codeGen->CompileNoWrap(expr);
    else
        codeGen->Compile(expr);
}

namespace {

// Null means that the node is not a variable. A variable without a symbol has no name to write, so
// generation stops with an error and does not produce a wrong name.
TDataSymbol* DataSymbolOf(TExprBase* expr) {
    auto* var = As<TVarExpr>(expr);
    if (!var) return nullptr;
    if (!var->DataSym)
        throw ECodeGenUnsupportedSymbol(Format(u"Var not found at StackAddr %d", {int64_t(var->StackAddr)}));
    return var->DataSym;
}

// Mutable records need copying, because JavaScript assignment would make both sides the same
// object. Immutable ones can be shared, and symbols derived from the record class are not counted
// here.
bool IsMutableRecord(TTypeSymbol* typ) {
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    return t && t->IsExactly<TRecordSymbol>() && !static_cast<TRecordSymbol*>(t)->IsImmutable();
}

} // namespace

// ---------------------------------------------------------------------------
// Blocks

namespace {

// Assignments of the form "x = value", which can declare x.
bool IsPlainAssignment(TExprBase* stmt) {
    // "var x = 5" is valid JavaScript but "var x += 5" is not, so the compound, increment and
    // append forms are excluded although they also derive from the assignment.
    return stmt->Is<TAssignExpr>() && !stmt->Is<TOpAssignExpr>() && !stmt->IsExactly<TIncIntVarExpr>() &&
           !stmt->IsExactly<TDecIntVarExpr>() && !stmt->IsExactly<TAppendStringVarExpr>() &&
           !stmt->IsExactly<TAppendConstStringVarExpr>();
}

// Walks the initialization statements, including nested blocks, and turns the first write of each
// variable into its declaration. The set is passed by reference through the recursion, so a
// variable declared in an inner block is not declared again in an outer one.
void WriteInitBlock(TzodCodeGen* codeGen, TBlockExprBase* block, std::unordered_set<const TDataSymbol*>& declared) {
    TzodJSCodeGen* js = TJSExprCodeGen::JS(codeGen);
    for (int32_t i = 0; i < block->StatementCount(); ++i) {
        TProgramExpr* stmt = block->Statement(i);
        if (auto* nested = As<TBlockExprBase>(stmt)) {
            auto* withTable = As<TBlockExpr>(nested);
            bool enter = withTable && withTable->Table;
            // The nested block's table has to be current while its names are written. The catch
            // leaves it again before rethrowing, so the generator's table stack stays balanced
            // after an error.
            if (enter) codeGen->EnterTable(withTable->Table.get());
            try {
                WriteInitBlock(codeGen, nested, declared);
            } catch (...) {
                if (enter) codeGen->LeaveTable();
                throw;
            }
            if (enter) codeGen->LeaveTable();
            continue;
        }
        // The block also runs the initialization code of units: only the
        // first write of a variable declares it.
        TExprBase* first = stmt->GetSubExprCount() > 0 ? stmt->GetSubExpr(0) : nullptr;
        bool declares = (stmt->Is<TInitDataExpr>() || IsPlainAssignment(stmt)) && first && first->Is<TVarExpr>() &&
                        !first->Is<TByRefParamExpr>() && !declared.count(static_cast<TVarExpr*>(first)->DataSym);
        // Calls, compound assignments, by-reference targets and later writes of a declared
        // variable are ordinary statements.
        if (!declares) {
            codeGen->CompileStatement(stmt);
            continue;
        }
        // Throws if the variable has no symbol. Such a null is never found in the set, so it
        // reaches this line.
        TDataSymbol* sym = DataSymbolOf(first);
        // External data gets neither a declaration nor an initial value.
        if (IsExternalData(sym)) continue;
        if (stmt->Is<TInitDataExpr>()) {
            // When the next statement assigns a constant to the same variable, the default is
            // dropped. For a default followed by 5, only "var x = 5;" appears. The symbol is not
            // yet put into the set, so that the next pass still writes the declaration.
            if (i + 1 < block->StatementCount()) {
                auto* next = As<TAssignConstExpr>(block->Statement(i + 1));
                auto* nextVar = next ? As<TVarExpr>(next->Left.get()) : nullptr;
                if (nextVar && nextVar->DataSym == sym) continue;
            }
            declared.insert(sym);
            codeGen->WriteString(u"var ");
            codeGen->WriteSymbolName(sym);
            TzodProgram* context = codeGen->Context();
            TTypeSymbol* variant = context && context->Root ? context->Root->TypVariant : nullptr;
            // A variable of the root's Variant type is declared without a value and so starts as
            // undefined. Others get their type's default, wrapped in a box if the variable is
            // boxed.
            if (!sym->Typ || sym->Typ != variant) {
                codeGen->WriteString(u" = ");
                js->WriteDefaultValue(sym->Typ, js->IsBoxed(sym));
            }
            codeGen->WriteStatementEnd();
        } else {
            declared.insert(sym);
            codeGen->WriteString(u"var ");
            // "var x.v = 5" would not be valid, so the box comes first and the assignment follows:
            // "var x = {};" and then "x.v = 5;". An unboxed variable has the assignment placed
            // straight after "var".
            if (js->IsBoxed(sym)) {
                codeGen->WriteSymbolName(sym);
                codeGen->WriteString(u" = {}");
                codeGen->WriteStatementEnd();
            }
            codeGen->Compile(stmt);
        }
    }
}

} // namespace

// Starts with an empty set for the whole initialization block, so the rule of one declaration per
// variable holds across its nested blocks.
void TJSBlockInitExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    std::unordered_set<const TDataSymbol*> declared;
    WriteInitBlock(codeGen, static_cast<TBlockExprBase*>(expr), declared);
}

namespace {

// A plain object variable of the routine: only an assignment to it changes it.
const TDataSymbol* PlainObjectVar(TzodCodeGen* codeGen, TExprBase* expr) {
    // Boxed variables are refused because their value can change through the box, for instance
    // when passed by reference. What is known about such a variable could then become untrue
    // without a visible assignment.
    auto* var = As<TObjectVarExpr>(expr);
    return var && var->DataSym && !static_cast<TzodJSCodeGen*>(codeGen)->IsBoxed(var->DataSym) ? var->DataSym : nullptr;
}

// A plain variable, or a field of one: what the flow analysis follows.
bool PlainObjectPlace(TzodCodeGen* codeGen, TExprBase* expr) {
    // Takes off at most one field level: p and p.Next qualify, p.Next.Next does not.
    if (auto* field = As<TFieldExpr>(expr)) expr = field->ObjectExpr.get();
    return PlainObjectVar(codeGen, expr) != nullptr;
}

// A field of a plain object variable that is read without an instance check.
bool UncheckedFieldRead(TzodCodeGen* codeGen, TFieldExpr* f) {
    // Three things make the check needless: checks are off, the current statement follows a store
    // that has already checked the same variable, or the analysis knows the object to be alive. A
    // boxed variable gives false even with checks off.
    const TDataSymbol* object = PlainObjectVar(codeGen, f->ObjectExpr.get());
    if (!object) return false;
    auto* js = static_cast<TzodJSCodeGen*>(codeGen);
    return codeGen->HasOption(cgoNoInstanceChecking) || (js->LiveObject && object == js->LiveObject) ||
           js->IsKnownLive(f);
}

// A place written as the same short text each time and read without running
// anything, so that a check may name it more than once.
bool RepeatablePlace(TzodCodeGen* codeGen, TExprBase* expr) {
    // A variable is repeatable by itself. A field is so only if its object is read without a
    // check, since otherwise each mention would bring the whole check with it.
    if (PlainObjectVar(codeGen, expr)) return true;
    auto* f = As<TFieldExpr>(expr);
    // The kinds of field read that TJSFieldExpr writes.
    bool plain = expr->IsExactly<TFieldExpr>() || expr->IsExactly<TFieldVarExpr>() ||
                 expr->IsExactly<TReadOnlyFieldExpr>();
    // The exact class test above matters, as a derived field node may be written as something
    // other than a simple member access.
    return f && f->FieldSym && plain && UncheckedFieldRead(codeGen, f);
}

// Reads that run no script code, so that no object can be freed while they run.
bool RunsNoCode(TExprBase* expr) {
    // Follows a chain of fields down to its start: p.Next.Value passes, GetItem().Value does not.
    // Node kinds not named here count as running code, which at worst keeps a check.
    if (!expr) return false;
    if (expr->Is<TConstExpr>() || expr->Is<TVarExpr>()) return true;
    if (auto* f = As<TFieldExpr>(expr)) return RunsNoCode(f->ObjectExpr.get());
    return false;
}

// The object variable of an assignment "V.Field := value" whose value runs
// no code: once it ran, V is alive until another kind of statement.
const TDataSymbol* FieldStoreObject(TzodCodeGen* codeGen, TExprBase* stmt) {
    // Null for any other statement, which ends the run of stores in the block emitter. The value
    // matters too: in "p.X := f()", f could free p, so nothing is concluded from it.
    auto* assign = As<TAssignExpr>(stmt);
    auto* field = assign ? As<TFieldExpr>(assign->Left.get()) : nullptr;
    if (!field || !RunsNoCode(assign->Right.get())) return nullptr;
    return PlainObjectVar(codeGen, field->ObjectExpr.get());
}

} // namespace

// Writes the statements in order and drops repeated instance checks within runs of field stores.
// For "p.X := 1; p.Y := 2" the first store checks p, and the second is written with LiveObject set
// to p and needs no check.
void TJSBlockExprBase::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* block = static_cast<TBlockExprBase*>(expr);
    TzodJSCodeGen* js = JS(codeGen);
    const TDataSymbol* checked = nullptr;
    for (int32_t i = 0; i < block->StatementCount(); ++i) {
        TExprBase* stmt = block->Statement(i);
        const TDataSymbol* object = FieldStoreObject(codeGen, stmt);
        // The variable must be the same as in the statement directly before. In the order p, q, p
        // the last store checks p again.
        js->LiveObject = object && object == checked ? object : nullptr;
        codeGen->CompileStatement(stmt);
        // Cleared after each statement, so the knowledge does not leak into one that has not been
        // compared with its predecessor.
        js->LiveObject = nullptr;
        // Becomes null after a statement that is not such a store, so a call between two stores,
        // which might free the object, brings the check back.
        checked = object;
    }
}

// The table is compiled first, so what it declares stands in the output before the statements that
// use it.
void TJSBlockExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* block = static_cast<TBlockExpr*>(expr);
    codeGen->CompileSymbolTable(block->Table.get());
    TJSBlockExprBase::CodeGen(codeGen, expr);
}

// Used where a value is not wanted. A statement dressed up as an expression is written as a
// statement and ends itself; a true expression gets a statement end here. An empty wrapper writes
// nothing.
void TJSNoResultWrapperExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* wrapper = static_cast<TNoResultWrapperExpr*>(expr);
    if (wrapper->Expr && (wrapper->Expr->IsExactly<TStatementAsTypedExpr>() ||
                          wrapper->Expr->IsExactly<TSpecialStatementExpr>())) {
        codeGen->CompileStatement(wrapper->Expr->GetSubExpr(0));
    } else if (wrapper->Expr) {
        codeGen->CompileNoWrap(wrapper->Expr.get());
        codeGen->WriteStatementEnd();
    }
}

void TJSStatementAsTypedExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->CompileStatement(expr->GetSubExpr(0));
}

// ---------------------------------------------------------------------------
// Variables and members

void TJSVarExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TDataSymbol* sym = DataSymbolOf(expr);
    codeGen->WriteSymbolName(sym);
    // A boxed variable lives in an object with one property, so x is read and assigned as "x.v".
    // This lets other code that holds the box change the variable.
    if (JS(codeGen)->IsBoxed(sym)) codeGen->WriteString(u".v");
}

void TJSVarParamExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TDataSymbol* sym = DataSymbolOf(expr);
    codeGen->WriteSymbolName(sym);
    // Parameters by reference have their own rule for the suffix, which depends on the expression
    // and not just on its symbol.
    JS(codeGen)->WriteBoxedSuffix(static_cast<TTypedExpr*>(expr));
}

// The argument arrives as a function, and each read calls it, so "x()" evaluates the caller's
// expression anew every time. With a box the function is taken out first: "x.v()".
void TJSLazyParamExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* lazy = static_cast<TLazyParamExpr*>(expr);
    codeGen->WriteSymbolName(lazy->DataSym);
    if (JS(codeGen)->IsBoxed(lazy->DataSym)) codeGen->WriteString(u".v");
    codeGen->WriteString(u"()");
}

void TJSConstParamExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TDataSymbol* sym = DataSymbolOf(expr);
    codeGen->WriteSymbolName(sym);
    if (JS(codeGen)->IsBoxed(sym)) codeGen->WriteString(u".v");
}

namespace {

// The temporary of an enclosing loop that holds the element, or null.
const UnicodeString* CachedElement(TzodCodeGen* codeGen, TExprBase* base) {
    // Applies only to an element such as a[i] where both the static array and the index are plain
    // variables. A field as the array or "i + 1" as the index finds no cached name.
    auto* element = As<TStaticArrayExpr>(base);
    auto* array = element ? As<TVarExpr>(element->BaseExpr.get()) : nullptr;
    auto* index = element ? As<TVarExpr>(element->IndexExpr.get()) : nullptr;
    if (!array || !index) return nullptr;
    // Searched from the back, so the innermost loop wins if the same pair was cached twice. The
    // returned pointer refers into the list and is valid only until the list changes.
    for (auto it = codeGen->ElementCaches.rbegin(); it != codeGen->ElementCaches.rend(); ++it)
        if (it->Array == array->DataSym && it->Index == index->DataSym) return &it->Name;
    return nullptr;
}

} // namespace

// Writes "base.field". Inside a loop that has cached a[i] in a temporary, "a[i].X" is written as
// the temporary's name and ".X", which saves both the subscript and its range check.
void TJSRecordExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* rec = static_cast<TRecordExpr*>(expr);
    if (const UnicodeString* cached = CachedElement(codeGen, rec->BaseExpr.get())) codeGen->WriteString(*cached);
    else codeGen->Compile(rec->BaseExpr.get());
    codeGen->WriteChar(u'.');
    TFieldSymbol* field = rec->FieldSym;
    if (!field) {
        // Some nodes carry only a byte offset, so the field is looked up in the record type by it.
        // If that finds nothing, the emitter throws, as there would be no property name to write.
        auto* recType = As<TRecordSymbol>(TTypeSymbol::SafeUnAliasedType(rec->BaseExpr->Typ()));
        field = recType ? recType->FieldAtOffset(rec->MemberOffset) : nullptr;
    }
    if (!field) throw ECodeGenUnsupportedSymbol(u"Record field not found");
    codeGen->WriteSymbolName(field);
}

// Writes the object, guarded as far as needed, then the member name. There are four levels: no
// check, a test for null only, a full check in place, and a call to the checking routine. They are
// tried from the cheapest on, each needing less knowledge about the object than the one before.
void TJSFieldExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* f = static_cast<TFieldExpr*>(expr);
    const TDataSymbol* live = JS(codeGen)->LiveObject;
    const TDataSymbol* object = PlainObjectVar(codeGen, f->ObjectExpr.get());
    bool followed = PlainObjectPlace(codeGen, f->ObjectExpr.get());
    // Either the block emitter has set LiveObject to this variable or the flow analysis vouches
    // for the object. The analysis is asked only about places it follows.
    if (codeGen->HasOption(cgoNoInstanceChecking) || (live && object == live) ||
        (followed && JS(codeGen)->IsKnownLive(expr))) {
        codeGen->Compile(f->ObjectExpr.get());
    } else if (followed && JS(codeGen)->IsKnownNotDestroyed(expr)) {
        // Read again on the way to the error. Compared with null and
        // undefined rather than tested for truth, which engines make a
        // generic conversion of.
        codeGen->WriteChar(u'(');
        // The object is known not to be destroyed but may be null. A variable p gives
        // "(p!==null&&p!==void 0?p:$CheckFail(p,location)).F".
        codeGen->Compile(f->ObjectExpr.get());
        if (RepeatablePlace(codeGen, f->ObjectExpr.get())) {
            codeGen->WriteString(u"!==null&&");
            codeGen->Compile(f->ObjectExpr.get());
            codeGen->WriteString(u"!==void 0?");
            codeGen->Compile(f->ObjectExpr.get());
            codeGen->WriteChar(u':');
        } else codeGen->WriteString(u"||");
        WriteJSCall(codeGen, u"$CheckFail", {ArgNoWrap(f->ObjectExpr.get()), ArgLocation(expr)});
        codeGen->WriteChar(u')');
    } else if (!WriteInlineCheck(codeGen, f->ObjectExpr.get(), expr, u"$Check"))
        WriteJSCall(codeGen, JS(codeGen)->KeyedCheck(f->ObjectExpr.get(), u"$Check").view(),
                    {ArgNoWrap(f->ObjectExpr.get()), ArgLocation(expr)});
    codeGen->WriteChar(u'.');
    codeGen->WriteSymbolName(f->FieldSym);
}

// Decides whether an expression can be written more than once without changing its value or
// repeating a check. It is broader than RepeatablePlace: it also takes constants and variables
// that hold no object, and it follows the object of a field by recursion.
bool RepeatableRead(TzodCodeGen* codeGen, TExprBase* expr) {
    if (!expr) return false;
    if (expr->Is<TConstExpr>()) return true;
    if (expr->Is<TVarExpr>()) {
        // A parameter by reference may be a getter of another place.
        if (expr->Is<TByRefParamExpr>()) return false;
        // Variables of simple types pass. An object variable must be unboxed and have a symbol, as
        // PlainObjectVar requires.
        return !As<TObjectVarExpr>(expr) || PlainObjectVar(codeGen, expr);
    }
    auto* f = As<TFieldExpr>(expr);
    bool plain = expr->IsExactly<TFieldExpr>() || expr->IsExactly<TFieldVarExpr>() ||
                 expr->IsExactly<TReadOnlyFieldExpr>();
    if (!f || !f->FieldSym || !plain || !RepeatableRead(codeGen, f->ObjectExpr.get())) return false;
    // Written without a check, as TJSFieldExpr writes it.
    auto* js = static_cast<TzodJSCodeGen*>(codeGen);
    const TDataSymbol* object = PlainObjectVar(codeGen, f->ObjectExpr.get());
    return codeGen->HasOption(cgoNoInstanceChecking) || (object && js->LiveObject && object == js->LiveObject) ||
           (PlainObjectPlace(codeGen, f->ObjectExpr.get()) && js->IsKnownLive(f));
}

// Writes the instance check as one conditional expression and returns true, or writes nothing and
// returns false so that the caller can use a routine. All reasons to refuse are tested before the
// first character goes out, and this order has to stay.
bool WriteInlineCheck(TzodCodeGen* codeGen, TTypedExpr* object, TExprBase* at, std::u16string_view base) {
    if (codeGen->HasOption(cgoNoInstanceChecking) || !object || !RepeatablePlace(codeGen, object)) return false;
    auto* cls = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(object->Typ()));
    if (!cls || cls->IsExternalRooted()) return false;
    UnicodeString key = TJSExprCodeGen::JS(codeGen)->DestroyedKey(cls);
    // Without a key there is no property to compare, so a destroyed object of this class cannot be
    // recognized in place.
    if (key.empty()) return false;
    codeGen->Dependencies.Add(u"$DM");
    // Not a truth test, which engines make a generic conversion of.
    codeGen->WriteChar(u'(');
    codeGen->Compile(object);
    codeGen->WriteString(u"!==null&&");
    codeGen->Compile(object);
    codeGen->WriteString(u"!==void 0&&");
    codeGen->Compile(object);
    // An ordinary key is read as a named property, "p.key". The key "$DM" stands for the variable
    // of that name, so it is used as a computed property, "p[$DM]".
    codeGen->WriteString(key == u"$DM" ? UnicodeString(u"[$DM]") : u"." + key);
    // The two bases treat null differently. For "$Check" both null and a destroyed object end in
    // $CheckFail. For others only a destroyed object ends in $Destroyed, and null passes through
    // as the value of the expression.
    if (base == u"$Check") {
        codeGen->WriteString(u"!==$DM?");
        codeGen->Compile(object);
        codeGen->WriteChar(u':');
        WriteJSCall(codeGen, u"$CheckFail", {ArgNoWrap(object), ArgLocation(at)});
    } else {
        codeGen->WriteString(u"===$DM?");
        WriteJSCall(codeGen, u"$Destroyed", {ArgLocation(at)});
        codeGen->WriteChar(u':');
        codeGen->Compile(object);
    }
    codeGen->WriteChar(u')');
    return true;
}

// Writes a record as an object literal with one property per field. If the type is not a record or
// has no members, the literal is empty.
void TJSDynamicRecordExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TzodJSCodeGen* js = JS(codeGen);
    auto* rec = As<TRecordSymbol>(TTypeSymbol::SafeUnAliasedType(static_cast<TTypedExpr*>(expr)->Typ()));
    codeGen->WriteBlockBegin(u"");
    bool first = true;
    for (int32_t i = 0; rec && rec->Members && i < rec->Members->Count(); ++i) {
        auto* field = As<TFieldSymbol>(rec->Members->GetSymbol(i));
        if (!field) continue;
        if (!first) codeGen->WriteChar(u',');
        // The comma depends on fields already written and not on i, since members of other kinds
        // are skipped and may come first.
        first = false;
        codeGen->WriteSymbolName(field);
        codeGen->WriteString(u" : ");
        // The sources of a value are tried in order: the field's default expression, then stored
        // default data, then the default of its type.
        if (field->DefaultValueExpr) codeGen->CompileNoWrap(field->DefaultValueExpr.Get());
        else if (!field->DefaultValue.empty()) js->WriteConstantValue(field->Typ, field->DefaultValue, 0);
        else js->WriteDefaultValue(field->Typ, false);
        codeGen->WriteLineEnd();
    }
    codeGen->WriteBlockEnd();
}

// ---------------------------------------------------------------------------
// Assignments

namespace {

// Values that JavaScript holds by reference but the language copies.
bool IsCopiedData(TTypeSymbol* typ) {
    // Sets belong here because they are JavaScript arrays. With a plain assignment, a later change
    // to one variable would show in the other.
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    return t && (IsMutableRecord(t) || t->IsExactly<TStaticArraySymbol>() || t->IsExactly<TSetOfSymbol>());
}

} // namespace

bool JSFieldStoreValueFirst(TExprBase* assign); // zodJSCodeGenLiveness.cpp

void TJSAssignExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* assign = static_cast<TAssignExpr*>(expr);
    // The compiler also assigns records, static arrays and sets with this
    // node: they are copied as by the data assignment.
    if (IsExactly<TJSAssignExpr>() && IsCopiedData(assign->Left->Typ())) {
        TJSAssignDataExpr().CodeGen(codeGen, expr);
        return;
    }
    if (IsExactly<TJSAssignExpr>() && JSFieldStoreValueFirst(expr)) {
        // JavaScript evaluates the object on the left before the value on the right. Where the
        // value has to come first, it is held in a temporary: "{var t = value; p.F = t;}". The
        // braces keep the two parts one statement, for example as the body of an if.
        UnicodeString t = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"{var " + t + u" = ");
        CodeGenRight(codeGen, expr);
        codeGen->WriteString(u"; ");
        codeGen->Compile(assign->Left.get());
        codeGen->WriteString(u" = " + t + u";}");
        codeGen->WriteStringLn(u"");
        return;
    }
    codeGen->Compile(assign->Left.get());
    codeGen->WriteString(u" = ");
    CodeGenRight(codeGen, expr);
    codeGen->WriteStatementEnd();
}

// The derived emitters below replace just this part and keep the common form "left = right". The
// value is written as it is, without a copy.
void TJSAssignExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->CompileNoWrap(static_cast<TAssignExpr*>(expr)->Right.get());
}

// Copies the contents of a mutable record into the existing target with "Copy$T(source,target);",
// so other references to the target stay valid. The result of a function is its own record and can
// be assigned directly, unless the target is a parameter by reference: there the caller's record
// must be filled, not replaced.
void TJSAssignDataExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* assign = static_cast<TAssignExpr*>(expr);
    TTypeSymbol* leftType = assign->Left->Typ();
    if (IsMutableRecord(leftType) &&
        (assign->Left->Is<TVarParamExpr>() || assign->Left->Is<TVarParamParentExpr>() ||
         !assign->Right->Is<TFuncExprBase>())) {
        codeGen->WriteString(u"Copy$");
        codeGen->WriteSymbolName(TTypeSymbol::SafeUnAliasedType(leftType));
        codeGen->WriteChar(u'(');
        codeGen->Compile(assign->Right.get());
        codeGen->WriteChar(u',');
        codeGen->Compile(assign->Left.get());
        codeGen->WriteChar(u')');
        codeGen->WriteStatementEnd();
        return;
    }
    // What remains, such as sets, static arrays and function results, is written as an assignment,
    // with the right side coming from the override below.
    TJSAssignExpr::CodeGen(codeGen, expr);
}

void TJSAssignDataExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    // CompileValue is used so that the target gets a value of its own and not a reference to the
    // source's array.
    codeGen->CompileValue(static_cast<TAssignExpr*>(expr)->Right.get());
}

void TJSAssignClassOfExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    TTypedExpr* right = static_cast<TAssignExpr*>(expr)->Right.get();
    codeGen->CompileNoWrap(right);
    // If the right side is an object and not a class reference, the class is taken from the
    // instance through its ClassType property.
    if (::zod::Is<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(right->Typ()))) codeGen->WriteString(u".ClassType");
}

void TJSAssignFuncExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    TTypedExpr* right = static_cast<TAssignExpr*>(expr)->Right.get();
    // A function named on the right must be stored and not called, so a reference to it is
    // written. A value that already is a function reference goes out as an ordinary expression.
    if (auto* call = As<TFuncExprBase>(right)) WriteJSFunctionReference(codeGen, call);
    else codeGen->CompileNoWrap(right);
}

// In this and the next three emitters the constant sits in the assignment node itself, so the
// right side is written from that value without going through a constant expression.
void TJSAssignConstToIntegerVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteInteger(static_cast<TAssignConstToIntegerVarExpr*>(expr)->Value);
}

void TJSAssignConstToFloatVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteFloat(static_cast<TAssignConstToFloatVarExpr*>(expr)->Value);
}

void TJSAssignConstToBoolVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteString(static_cast<TAssignConstToBoolVarExpr*>(expr)->Value ? u"true" : u"false");
}

void TJSAssignConstToStringVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteLiteralString(static_cast<TAssignConstToStringVarExpr*>(expr)->Value);
}

void TJSAssignNilToVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase*) { codeGen->WriteString(u"null"); }

void TJSAssignConstDataToVarExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    TTypedExpr* right = static_cast<TAssignExpr*>(expr)->Right.get();
    // A named array constant is one array: the variable gets a copy.
    if (right->Is<TConstArrayExpr>()) codeGen->CompileValue(right);
    else codeGen->CompileNoWrap(right);
}

void TJAssignArrayConstantExpr::CodeGenRight(TzodCodeGen* codeGen, TExprBase* expr) {
    // A literal such as "[1, 2]" makes a new array each time it runs, so it needs no copy, unlike
    // a named constant.
    codeGen->CompileNoWrap(static_cast<TAssignExpr*>(expr)->Right.get());
}

// The text to append is stored in the node and not as a right operand. For s and "abc" the result
// is s+="abc" with the quotes supplied by WriteLiteralString.
void TJSAppendConstStringVarExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* append = static_cast<TAppendConstStringVarExpr*>(expr);
    codeGen->Compile(append->Left.get());
    codeGen->WriteString(u"+=");
    codeGen->WriteLiteralString(append->AppendString);
    codeGen->WriteStatementEnd();
}

// Writes "left op= right" with the operator given to the emitter. A checked element of a dynamic
// array is the exception: it is written as a call or a conditional, which JavaScript cannot assign
// to, so the routine given to the emitter reads, computes and stores.
void TJSCompoundExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* assign = static_cast<TAssignExpr*>(expr);
    auto* element = As<TDynamicArrayExpr>(assign->Left.get());
    if (element && !codeGen->HasOption(cgoNoRangeChecking)) {
        WriteJSCall(codeGen, FCheckedRoutine.view(),
                    {ArgCompile(element->BaseExpr.get()), ArgNoWrap(element->IndexExpr.get()),
                     ArgNoWrap(assign->Right.get()), ArgLocation(element)});
    } else {
        codeGen->CompileNoWrap(assign->Left.get());
        codeGen->WriteString(FOp);
        codeGen->CompileNoWrap(assign->Right.get());
    }
    codeGen->WriteStatementEnd();
}

// Writes an increment or decrement that also gives the new value. A step of 1 becomes "++x" or
// "--x"; the prefix form matters, as "x++" would give the old value. A step of 5 becomes "(x+=
// 5)", with parentheses only when wrap is set, since an assignment binds more weakly than nearly
// all other operators.
void TJSIncDecVarFuncExpr::Write(TzodCodeGen* codeGen, TExprBase* expr, bool wrap) {
    auto* e = static_cast<TMagicIteratorFuncExpr*>(expr);
    // A checked element of a dynamic array is no place JavaScript can
    // increment: the checking routine updates it and gives the new value.
    if (auto* element = As<TDynamicArrayExpr>(e->Value.get());
        element && !codeGen->HasOption(cgoNoRangeChecking)) {
        WriteJSCall(codeGen, FSign == u'+' ? u"$DIdxAdd" : u"$DIdxMinus",
                    {ArgCompile(element->BaseExpr.get()), ArgNoWrap(element->IndexExpr.get()),
                     ArgNoWrap(e->Step.get()), ArgLocation(element)});
        return;
    }
    if (TzodCodeGen::IsConstIntValue(e->Step.get(), 1)) {
        codeGen->WriteChar(FSign);
        codeGen->WriteChar(FSign);
        codeGen->Compile(e->Value.get());
        return;
    }
    if (wrap) codeGen->WriteChar(u'(');
    codeGen->Compile(e->Value.get());
    codeGen->WriteChar(FSign);
    codeGen->WriteString(u"= ");
    codeGen->Compile(e->Step.get());
    if (wrap) codeGen->WriteChar(u')');
}

void TJSIncDecVarFuncExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) { Write(codeGen, expr, true); }
void TJSIncDecVarFuncExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) { Write(codeGen, expr, false); }

namespace {

// A place written in place: reading and writing it twice evaluates nothing
// twice that could differ.
bool IsStablePlace(TExprBase* e) {
    // An element is stable only if its array and its index both are, so a[i] and p.Items[i] pass,
    // while a[f()] does not. Anything not listed, including arithmetic, counts as unstable and
    // gets a box, which costs a little but is still right.
    if (e->Is<TVarExpr>() || e->Is<TConstExpr>()) return true;
    if (auto* f = As<TFieldExpr>(e)) return IsStablePlace(f->ObjectExpr.get());
    if (auto* r = As<TRecordExpr>(e)) return IsStablePlace(r->BaseExpr.get());
    if (auto* a = As<TArrayExpr>(e)) return IsStablePlace(a->BaseExpr.get()) && IsStablePlace(a->IndexExpr.get());
    return false;
}

} // namespace

// Exchanges two places through a temporary. For integers a and b the text is "var t; t = a; a = b;
// b = t;". The kind of the type decides how the value is moved, because records and static arrays
// must not end up shared between the places.
void TJSSwapExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* swap = static_cast<TSwapExpr*>(expr);
    UnicodeString t = codeGen->GetNewTempSymbol();
    TTypedExpr* places[2] = {swap->First.get(), swap->Second.get()};
    UnicodeString refs[2];
    TTypeSymbol* typ = TTypeSymbol::SafeUnAliasedType(swap->First->Typ());
    codeGen->WriteString(u"var " + t);
    // An element with a computed index, or a field of a computed object: a
    // box of the place, so that the index and the object are evaluated once.
    for (int i = 0; i < 2; ++i) {
        if (IsStablePlace(places[i])) continue;
        // The box is declared in the same "var" list as the temporary, before anything is moved.
        // Both computed places are therefore fixed before the first write could change an index or
        // an object.
        refs[i] = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u", " + refs[i] + u" = ");
        WriteJSPlaceRef(codeGen, places[i]);
    }
    codeGen->WriteString(u"; " + t);
    // Reads and writes of a place use the same text: the place itself, or its box followed by
    // ".v". An empty name in refs marks a stable place.
    auto place = [&](int i) {
        if (refs[i].empty()) codeGen->CompileNoWrap(places[i]);
        else codeGen->WriteString(refs[i] + u".v");
    };
    // Records keep their identity and only their contents move: the first into an empty object,
    // the second into the first, the saved contents into the second. The source is the first
    // argument of the copy routine and the target the second.
    if (IsMutableRecord(typ)) {
        UnicodeString copy = u"Copy$" + codeGen->SymbolMappedName(typ, false) + u"(";
        codeGen->WriteString(u" = {}; " + copy);
        place(0);
        codeGen->WriteString(u"," + t + u"); " + copy);
        place(1);
        codeGen->WriteChar(u',');
        place(0);
        codeGen->WriteString(u"); " + copy + t + u",");
        place(1);
        codeGen->WriteChar(u')');
    } else if (typ && typ->Is<TStaticArraySymbol>()) {
        codeGen->WriteString(u" = ");
        place(0);
        codeGen->WriteString(u".slice(0); ");
        place(0);
        codeGen->WriteString(u" = ");
        place(1);
        codeGen->WriteString(u".slice(0); ");
        place(1);
        codeGen->WriteString(u" = " + t + u".slice(0)");
    } else {
        codeGen->WriteString(u" = ");
        place(0);
        codeGen->WriteString(u"; ");
        place(0);
        codeGen->WriteString(u" = ");
        place(1);
        codeGen->WriteString(u"; ");
        place(1);
        codeGen->WriteString(u" = " + t);
    }
    codeGen->WriteStatementEnd();
}

// ---------------------------------------------------------------------------
// Constants

void TJSConstExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // Writes the value from the constant's raw data, starting at offset 0, in the form its type
    // calls for.
    auto* c = static_cast<TConstExpr*>(expr);
    JS(codeGen)->WriteConstantValue(c->Typ(), c->Data, 0);
}

void TJSConstStringExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteLiteralString(static_cast<TConstStringExpr*>(expr)->Value);
}

// A negative number is put in parentheses so that its sign cannot join an operator before it: a
// minus -5 must read "a-(-5)", because "a--5" is a syntax error.
void TJSConstNumExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    bool negative = false;
    if (auto* i = As<TConstIntExpr>(expr)) negative = i->Value < 0;
    else if (auto* f = As<TConstFloatExpr>(expr)) negative = f->Value < 0 || std::signbit(f->Value);
    if (negative) {
        codeGen->WriteChar(u'(');
        CodeGenNoWrap(codeGen, expr);
        codeGen->WriteChar(u')');
    } else {
        CodeGenNoWrap(codeGen, expr);
    }
}

void TJSConstIntExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteInteger(static_cast<TConstIntExpr*>(expr)->Value);
}

void TJSConstFloatExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteFloat(static_cast<TConstFloatExpr*>(expr)->Value);
}

void TJSConstBooleanExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteString(static_cast<TConstBooleanExpr*>(expr)->Value ? u"true" : u"false");
}

// Only the name is written, so every use refers to the same array. Code that stores it in a
// variable has to ask for a value copy, as the constant assignment above does.
void TJSConstArrayExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteSymbolName(static_cast<TConstArrayExpr*>(expr)->Symbol);
}

// Elements are separated by commas and need no parentheses. An empty constant gives "[]".
void TJSArrayConstantExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* arr = static_cast<TArrayConstantExpr*>(expr);
    codeGen->WriteChar(u'[');
    for (int32_t i = 0; i < arr->ElementCount(); ++i) {
        if (i > 0) codeGen->WriteString(u", ");
        codeGen->CompileNoWrap(arr->Element(i));
    }
    codeGen->WriteChar(u']');
}

// The text is not written in place: the string is looked up by its index in the table $R each time
// the expression runs, for example "$R[3]".
void TJSResourceStringExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->Dependencies.Add(u"$R");
    codeGen->WriteString(u"$R[");
    codeGen->WriteInteger(static_cast<TResourceStringExpr*>(expr)->ResSymbol->Index);
    codeGen->WriteChar(u']');
}

} // namespace zod
