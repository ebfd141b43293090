// Emitters of arrays, strings and sets.
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodJSCodeGenExprs.h"
#include "zodMethodExprs.h"
#include "zodSetOfExprs.h"

namespace zod {

namespace {

// Yields the static type of an expression with aliases removed, or null when the node carries no
// type. Callers test the result with As or Is, so an untyped operand simply fails those tests and
// takes their general path.
TTypeSymbol* TypeOf(TExprBase* expr) {
    auto* typed = As<TTypedExpr>(expr);
    return typed ? TTypeSymbol::SafeUnAliasedType(typed->Typ()) : nullptr;
}

// Null when the expression is not an array. The element type comes back as declared, possibly an
// alias, so code that classifies it has to unalias it again, as IsBaseElement does.
TTypeSymbol* ElementTypeOf(TExprBase* arrayExpr) {
    auto* arr = As<TArraySymbol>(TypeOf(arrayExpr));
    return arr ? arr->Typ : nullptr;
}

// Tells whether one default value can stand in every slot of an array. Numbers, strings and null
// references cannot be altered in place, so sharing them is harmless. A record or nested array is
// a JavaScript object, and a shared one would make a write to one element show up in the others.
// An unknown type gives false, which leads callers to the form that makes a value for each
// element.
bool IsBaseElement(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->IsBaseType() || t->Is<TEnumerationSymbol>() || t->Is<TClassSymbol>() || t->Is<TClassOfSymbol>() ||
                 t->Is<TInterfaceSymbol>() || t->Is<TFuncSymbol>());
}

// Picks out items that JavaScript compares by identity. Two records with equal fields are
// different objects to ===, so the search and remove emitters need a routine of their own for
// them.
bool IsRecordOrStaticArray(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->Is<TRecordSymbol>() || t->Is<TStaticArraySymbol>());
}

// Opens a call to a run-time routine and records the dependency on it. The caller must write the
// arguments and the closing parenthesis itself. WriteJSCall suits calls whose arguments are known
// up front; this one serves those with function bodies or optional parts in between.
void Call(TzodCodeGen* codeGen, const char16_t* routine) {
    codeGen->Dependencies.Add(routine);
    codeGen->WriteString(routine);
    codeGen->WriteChar(u'(');
}

// The index, then "from" or "0".
TJSArg FromIndex(TExprBase* from) { return ArgNoWrapOr(from, u"0"); }

// The false asks for the bare value, not the boxed form that holds a variable in a ".v" property,
// because array elements are stored unboxed.
void WriteDefault(TzodCodeGen* codeGen, TTypeSymbol* t) { TJSExprCodeGen::JS(codeGen)->WriteDefaultValue(t, false); }

// Written twice, it reads the same and does nothing else: a variable, a
// parameter or a constant.
bool IsPlain(TExprBase* e) { return e && (e->IsConstant() || e->Is<TVarExpr>() || e->Is<TByRefParamExpr>()); }

// An index that the inline check may repeat: plain, or plain plus or minus a
// constant ("i + 1").
bool IsPlainIndex(TExprBase* e) {
    // The inline checks write the index two or three times, so a call such as f(i) must be turned
    // down here: it would run again with each copy.
    if (IsPlain(e)) return true;
    auto* bin = As<TBinaryOpExpr>(e);
    // Exact classes are asked for, so a node derived from the addition or subtraction does not
    // pass. "i - 1" qualifies, while "i + j" does not, since its right side is no constant.
    return bin && (bin->IsExactly<TAddIntExpr>() || bin->IsExactly<TSubIntExpr>()) && IsPlain(bin->Left.get()) &&
           bin->Right->IsConstant();
}

} // namespace

// ---------------------------------------------------------------------------
// Creating and sizing

namespace {

bool RangeChecked(TzodCodeGen* codeGen) { return !codeGen->HasOption(cgoNoRangeChecking); }

// A length the interpreter may refuse: not a constant within its bounds.
bool LengthNeedsCheck(TzodCodeGen* codeGen, TTypedExpr* len) {
    // Null for any length that is not an integer literal node, in which case the check stays.
    auto* c = As<TConstIntExpr>(len);
    // The upper limit is 67108864. With range checks on, a literal 10 is written bare, while -1,
    // 67108865 or a variable n goes through the checking routine. With them off nothing is
    // checked.
    return RangeChecked(codeGen) && !(c && c->Value >= 0 && c->Value <= (int64_t(1) << 26));
}

// The length, through checkFn when range checks ask for it.
void WriteCheckedLength(TzodCodeGen* codeGen, const char16_t* checkFn, TTypedExpr* len, TExprBase* at) {
    // The checking routine's result takes the place of the length, so with checks on a variable n
    // becomes "$NewLen(n,location)" inside the outer call. The location is that of the whole array
    // expression, not of the length.
    if (LengthNeedsCheck(codeGen, len)) WriteJSCall(codeGen, checkFn, {ArgNoWrap(len), ArgLocation(at)});
    else codeGen->CompileNoWrap(len);
}

// Several dimensions with checks: the lengths are checked together, before
// anything is made, as the interpreter does.
bool WriteCheckedNewArray(TzodCodeGen* codeGen, TNewArrayExpr* e) {
    int32_t n = e->LengthExprCount();
    // False means that nothing has been written, so the caller can go on with its own form. One
    // dimension is left to the caller, which checks it through WriteCheckedLength.
    if (n < 2 || !RangeChecked(codeGen)) return false;
    // For lengths n and m the text is "$NewArrayMD([n,m],function (){return 0},location)" when the
    // element default is 0. Putting the lengths in one array makes JavaScript evaluate all of
    // them, left to right, before the routine starts.
    Call(codeGen, u"$NewArrayMD");
    codeGen->WriteChar(u'[');
    TTypeSymbol* t = e->Typ();
    for (int32_t d = 0; d < n; ++d) {
        if (d > 0) codeGen->WriteChar(u',');
        codeGen->CompileNoWrap(e->GetLengthExpr(d));
        // Steps one level into the array type for each dimension. After the loop t is the type of
        // the innermost element, the one whose default is needed. A missing type stays null
        // instead of being followed.
        t = t ? t->Typ : nullptr;
    }
    // The default is wrapped in a function so that the routine can call it for each cell and get a
    // separate record or array each time.
    codeGen->WriteString(u"],function (){return ");
    WriteDefault(codeGen, t);
    codeGen->WriteString(u"},");
    TJSExprCodeGen::WriteLocation(codeGen, e);
    codeGen->WriteChar(u')');
    return true;
}

} // namespace

// Builds nested creation calls from the outside in, one per dimension, and closes the outer ones
// at the end. An array of 2 by 3 integers without checks becomes "$NewArrayFn(2,function (){return
// [0,0,0]})". The creation function is needed at the outer levels, since each row must be an array
// of its own.
void TJSNewArrayExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TNewArrayExpr*>(expr);
    int32_t n = e->LengthExprCount();
    if (n == 0) {
        codeGen->WriteString(u"[]");
        return;
    }
    // Past this point either there is one dimension or range checks are off. That is why the outer
    // lengths in the loop below are written without a check.
    if (WriteCheckedNewArray(codeGen, e)) return;
    TTypeSymbol* t = e->Typ();
    for (int32_t d = 0; d < n; ++d) {
        TTypeSymbol* element = t ? t->Typ : nullptr;
        TTypedExpr* len = e->GetLengthExpr(d);
        // An outer dimension leaves its call and function body open, and the next pass of the loop
        // writes what that function returns. The matching "})" comes after the loop.
        if (d < n - 1) {
            Call(codeGen, u"$NewArrayFn");
            codeGen->Compile(len);
            codeGen->WriteString(u",function (){return ");
        } else if (TzodCodeGen::IsConstIntValue(len, 0)) {
            // The literal 0 needs neither a default nor a check, whatever the element type.
            codeGen->WriteString(u"[]");
        } else if (auto* c = As<TConstIntExpr>(len); c && c->Value >= 1 && c->Value <= 5 && IsBaseElement(element)) {
            // Short arrays of simple elements are spelled out, so a constant 3 with default 0
            // gives "[0,0,0]" and no run-time routine is needed. Elements with a creation function
            // are kept out of this branch.
            codeGen->WriteChar(u'[');
            for (int64_t i = 0; i < c->Value; ++i) {
                if (i > 0) codeGen->WriteChar(u',');
                WriteDefault(codeGen, element);
            }
            codeGen->WriteChar(u']');
        } else if (IsBaseElement(element)) {
            // One default is passed by value and used for all slots, which is right only because
            // IsBaseElement accepted the type.
            Call(codeGen, u"$NewArray");
            WriteCheckedLength(codeGen, u"$NewLen", len, expr);
            codeGen->WriteChar(u',');
            WriteDefault(codeGen, element);
            codeGen->WriteChar(u')');
        } else {
            // Here the default is a record, a nested array or some other type that was not
            // recognized as simple, so it is made anew for each slot by the function.
            Call(codeGen, u"$NewArrayFn");
            WriteCheckedLength(codeGen, u"$NewLen", len, expr);
            codeGen->WriteString(u",function (){return ");
            WriteDefault(codeGen, element);
            codeGen->WriteString(u"})");
        }
        // The next dimension is the element of this one, so the type has to move inward together
        // with d.
        t = element;
    }
    // Closes the n - 1 functions and calls left open by the outer dimensions. With one dimension
    // it writes nothing.
    for (int32_t d = 0; d < n - 1; ++d) codeGen->WriteString(u"})");
}

// Delta folds a constant offset into the length: -1 gives "(a.length-1)" and 2 gives
// "(a.length+2)". A negative number brings its own sign, so only a positive one needs a plus. The
// parentheses keep the sum whole inside a larger expression.
void TJSArrayLengthExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayLengthExpr*>(expr);
    if (e->Delta != 0) codeGen->WriteChar(u'(');
    codeGen->Compile(e->Expr.get());
    codeGen->WriteString(u".length");
    if (e->Delta > 0) codeGen->WriteChar(u'+');
    if (e->Delta != 0) {
        codeGen->WriteInteger(e->Delta);
        codeGen->WriteChar(u')');
    }
}

// Resizes the array in place, so other references to it see the new length. Length 0 is written as
// an assignment to the length property and needs no element default, while other lengths go
// through a routine that can fill added slots.
void TJSArraySetLengthExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArraySetLengthExpr*>(expr);
    TTypeSymbol* element = ElementTypeOf(e->ArrayExpr.get());
    if (TzodCodeGen::IsConstIntValue(e->LengthExpr.get(), 0)) {
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteString(u".length=0;");
    } else {
        // A base type's default is shared; any other element gets its own.
        bool shared = IsBaseElement(element);
        // The two routines differ in their third argument: $ArraySetLen takes the default itself,
        // $ArraySetLenC a function that makes one. The two later uses of "shared" must agree with
        // this choice, or the brace opened for the function would not be closed.
        Call(codeGen, shared ? u"$ArraySetLen" : u"$ArraySetLenC");
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteChar(u',');
        WriteCheckedLength(codeGen, u"$SetLen", e->LengthExpr.get(), expr);
        codeGen->WriteString(shared ? u"," : u",function (){return ");
        WriteDefault(codeGen, element);
        codeGen->WriteString(shared ? u");" : u"});");
    }
    codeGen->WriteLineEnd();
}

// ---------------------------------------------------------------------------
// Element access

void WriteJSStaticArrayIndex(TzodCodeGen* codeGen, TStaticArrayExpr* e) {
    // Writes only the text between the brackets, turning an index that starts at LowBound into one
    // that starts at 0. For bounds 1 to 10 and a variable i it gives
    // "i>=1&&i<=10?(i)-1:$Idx(i,1,10,location)".
    TTypedExpr* index = e->IndexExpr.get();
    int32_t low = e->LowBound;
    // A constant index gets no run-time comparison, whatever the options say.
    bool checked = !codeGen->HasOption(cgoNoRangeChecking) && !index->IsConstant();
    // Computed in 64 bits, since a low bound near the 32-bit limit plus the count could overflow.
    UnicodeString high = IntToStr(int64_t(low) + e->Count - 1);
    // A side that the enclosing loops' variables keep the index to is not compared.
    bool checkLow = checked, checkHigh = checked;
    if (checked) {
        int64_t lo, hi;
        // Asks what range the index can have at this point. cNoLow and cNoHigh mean that no limit
        // is known on that side, so that side keeps its comparison.
        JSExprRange(codeGen, index, lo, hi);
        checkLow = lo == cNoLow || lo < low;
        checkHigh = hi == cNoHigh || hi > int64_t(low) + e->Count - 1;
        // With bounds 0 to 9 and a loop variable known to run from 0 to 9, both sides drop out and
        // the bare index is written. If only the upper limit is unknown, just "i<=9" remains.
        checked = checkLow || checkHigh;
    }
    if (checked && !IsPlainIndex(index)) {
        // An index that cannot be repeated is passed once, and the result of $Idx is the subscript
        // itself. The routine therefore has to return the index already shifted to start at 0, as
        // no subtraction follows.
        WriteJSCall(codeGen, u"$Idx", {ArgNoWrap(index), ArgText(IntToStr(low)), ArgText(high), ArgLocation(e)});
        return;
    }
    if (checked) {
        // The bounds are compared in place, so that engines keep hot loops
        // free of calls; $Idx only reports the failure.
        if (checkLow) {
            codeGen->CompileNoWrap(index);
            codeGen->WriteString(u">=" + IntToStr(low));
        }
        if (checkLow && checkHigh) codeGen->WriteString(u"&&");
        if (checkHigh) {
            codeGen->CompileNoWrap(index);
            codeGen->WriteString(u"<=" + high);
        }
        codeGen->WriteChar(u'?');
    }
    if (low == 0) {
        codeGen->CompileNoWrap(index);
    } else {
        // The parentheses are needed because the index comes unwrapped. Without them the shift
        // would bind to the last operand of an index with a weaker operator.
        codeGen->WriteChar(u'(');
        codeGen->CompileNoWrap(index);
        codeGen->WriteChar(u')');
        // A low bound of -2 is written as "+2". It is widened before negation, because the lowest
        // 32-bit value has no positive counterpart in 32 bits.
        if (low > 0) codeGen->WriteString(u"-" + IntToStr(low));
        else codeGen->WriteString(u"+" + IntToStr(-int64_t(low)));
    }
    if (checked) {
        codeGen->WriteChar(u':');
        // The failing branch of the conditional. The index is read a second time here, which
        // IsPlainIndex has allowed.
        WriteJSCall(codeGen, u"$Idx", {ArgNoWrap(index), ArgText(IntToStr(low)), ArgText(high), ArgLocation(e)});
    }
}

void TJSStaticArrayExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TStaticArrayExpr*>(expr);
    codeGen->Compile(e->BaseExpr.get());
    codeGen->WriteChar(u'[');
    WriteJSStaticArrayIndex(codeGen, e);
    codeGen->WriteChar(u']');
}

// JavaScript would turn a boolean subscript into the property name "true" or "false", so the index
// is mapped to 1 or 0 first.
void TJSStaticArrayBoolExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TStaticArrayExpr*>(expr);
    codeGen->Compile(e->BaseExpr.get());
    codeGen->WriteChar(u'[');
    codeGen->Compile(e->IndexExpr.get());
    codeGen->WriteString(u"?1:0]");
}

namespace {

// "i>=0&&i<a.length", a check written in place.
void WriteInlineDynamicCheck(TzodCodeGen* codeGen, TExprBase* array, TExprBase* index) {
    // The array and the index are both written again by the callers after this test, so they must
    // have passed IsPlain and IsPlainIndex. The text has no parentheses of its own and relies on
    // the caller's "if (" or "(".
    codeGen->CompileNoWrap(index);
    codeGen->WriteString(u">=0&&");
    codeGen->CompileNoWrap(index);
    codeGen->WriteChar(u'<');
    codeGen->Compile(array);
    codeGen->WriteString(u".length");
}

} // namespace

// A dynamic array starts at 0, so no shift is needed. Without checks the result is "a[i]"; with
// checks and plain operands it is "(i>=0&&i<a.length?a[i]:$DIdxR(a,i,location))". The outer
// parentheses let the conditional stand inside a larger expression.
void TJSDynamicArrayExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayExpr*>(expr);
    if (codeGen->HasOption(cgoNoRangeChecking)) {
        codeGen->Compile(e->BaseExpr.get());
        codeGen->WriteChar(u'[');
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteChar(u']');
        return;
    }
    if (IsPlain(e->BaseExpr.get()) && IsPlainIndex(e->IndexExpr.get())) {
        // Compared in place as for static arrays; $DIdxR only reports.
        codeGen->WriteChar(u'(');
        WriteInlineDynamicCheck(codeGen, e->BaseExpr.get(), e->IndexExpr.get());
        codeGen->WriteChar(u'?');
        codeGen->Compile(e->BaseExpr.get());
        codeGen->WriteChar(u'[');
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteString(u"]:");
        WriteJSCall(codeGen, u"$DIdxR",
                    {ArgNoWrap(e->BaseExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgLocation(expr)});
        codeGen->WriteChar(u')');
        return;
    }
    // With a computed array or index the routine makes both the test and the read, so each operand
    // is evaluated once.
    WriteJSCall(codeGen, u"$DIdxR", {ArgNoWrap(e->BaseExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgLocation(expr)});
}

// Has the same three forms as the read, but as a statement: bare, compared in place, or through
// $DIdxW alone. The value goes through CompileValue, because it will be kept by the array.
void TJSDynamicArraySetExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TDynamicArraySetExpr*>(expr);
    if (codeGen->HasOption(cgoNoRangeChecking)) {
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteChar(u'[');
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteString(u"]=");
        codeGen->CompileValue(e->ValueExpr.get());
        codeGen->WriteStatementEnd();
        return;
    }
    if (IsPlain(e->ArrayExpr.get()) && IsPlainIndex(e->IndexExpr.get()) && IsPlain(e->ValueExpr.get())) {
        // A plain value cannot change the array, so one check in place does.
        codeGen->WriteString(u"if (");
        WriteInlineDynamicCheck(codeGen, e->ArrayExpr.get(), e->IndexExpr.get());
        codeGen->WriteString(u") ");
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteChar(u'[');
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteString(u"]=");
        codeGen->CompileValue(e->ValueExpr.get());
        // The call written below becomes the else branch, so the checked text is "if
        // (i>=0&&i<a.length) a[i]=v; else $DIdxW(a,i,v,location);". The two parts make one
        // complete if statement.
        codeGen->WriteString(u"; else ");
    }
    // When no test was written in place, this call does the whole store. JavaScript evaluates the
    // value before entering the routine, so a value that resizes the array has done so by the time
    // the index is tested.
    WriteJSCallStatement(codeGen, u"$DIdxW",
                         {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgValue(e->ValueExpr.get()),
                          ArgLocation(expr)});
}

// ---------------------------------------------------------------------------
// Pseudo-methods

void TJSArrayAddExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // Appends items that may be single elements, literals of elements or whole arrays. If
    // everything can be spread out, one push does: items 1 and [2, 3] give "a.push(1, 2, 3)". If
    // an item b is an array known only at run time, the items 1, b, 2 give
    // "a.pusha([1]).pusha(b).pusha([2])", which keeps their order.
    auto* e = static_cast<TArrayAddExpr*>(expr);
    TTypeSymbol* element = ElementTypeOf(e->ArrayExpr.get());
    auto accepts = [&](TTypeSymbol* t) { return element && t && element->IsCompatible(t); };
    auto isSingle = [&](TTypedExpr* item) {
        // Tested before the literal is looked into. For an array whose elements are arrays, a
        // literal that fits as one element must be added whole and not spread.
        if (accepts(item->Typ())) return true;
        if (auto* lit = As<TArrayConstantExpr>(item)) {
            // One element that does not fit makes the literal a non-single item. An empty literal
            // passes and later adds no text.
            for (int32_t i = 0; i < lit->ElementCount(); ++i)
                if (!accepts(lit->Element(i)->Typ())) return false;
            return true;
        }
        return false;
    };
    bool allSingle = true;
    for (auto& item : e->Items) allSingle = allSingle && isSingle(item.get());
    auto writeSingle = [&](TTypedExpr* item, bool& first) {
        // Has to repeat the order of the tests in isSingle: a literal is spread only when it does
        // not fit as an element itself.
        if (auto* lit = As<TArrayConstantExpr>(item); lit && !accepts(item->Typ())) {
            for (int32_t i = 0; i < lit->ElementCount(); ++i) {
                // The flag is shared by all items of one list, since an item can write several
                // values or none, and an item counter would then misplace the commas.
                if (!first) codeGen->WriteString(u", ");
                first = false;
                codeGen->CompileValue(lit->Element(i));
            }
            return;
        }
        if (!first) codeGen->WriteString(u", ");
        first = false;
        codeGen->CompileValue(item);
    };
    codeGen->Compile(e->ArrayExpr.get());
    if (allSingle) {
        codeGen->WriteString(u".push(");
        bool first = true;
        for (auto& item : e->Items) writeSingle(item.get(), first);
        codeGen->WriteChar(u')');
    } else {
        // The appending method is recorded by hand because it is called as a method of the array
        // and not through WriteJSCall. The calls are chained, so it must return the array.
        codeGen->Dependencies.Add(u"$Pusha");
        size_t i = 0;
        while (i < e->Items.size()) {
            if (isSingle(e->Items[i].get())) {
                codeGen->WriteString(u".pusha([");
                // Gathers a run of neighbouring single items into one temporary array. The index
                // moves on as each is written, so the outer loop resumes at the first item that is
                // not single.
                bool first = true;
                while (i < e->Items.size() && isSingle(e->Items[i].get())) writeSingle(e->Items[i++].get(), first);
                codeGen->WriteString(u"])");
            } else {
                codeGen->WriteString(u".pusha(");
                codeGen->CompileValue(e->Items[i++].get());
                codeGen->WriteChar(u')');
            }
        }
    }
    codeGen->WriteStatementEnd();
}

// Goes through the routine even with range checks off, unlike the pop below.
void TJSArrayPeekExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayDataExpr*>(expr);
    WriteJSCall(codeGen, u"$Peek", {ArgNoWrap(e->ArrayExpr.get()), ArgLocation(expr)});
}

void TJSArrayPopExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayDataExpr*>(expr);
    // Without checks an empty array is not reported: JavaScript's pop then gives undefined.
    if (codeGen->HasOption(cgoNoRangeChecking)) {
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteString(u".pop()");
        return;
    }
    WriteJSCall(codeGen, u"$Pop", {ArgNoWrap(e->ArrayExpr.get()), ArgLocation(expr)});
}

// A missing count means one element. The checked form passes that 1 explicitly so that the
// location stays the fourth argument.
void TJSArrayDeleteExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayDeleteExpr*>(expr);
    if (RangeChecked(codeGen)) {
        WriteJSCallStatement(codeGen, u"$ArrayDelete",
                             {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->IndexExpr.get()),
                              ArgNoWrapOr(e->CountExpr.get(), u"1"), ArgLocation(expr)});
        return;
    }
    codeGen->Compile(e->ArrayExpr.get());
    // Removing one element at the front is written as shift. Other cases become a splice, for
    // example "a.splice(2,1)" for index 2 with no count.
    if (TzodCodeGen::IsConstIntValue(e->IndexExpr.get(), 0) &&
        (!e->CountExpr || TzodCodeGen::IsConstIntValue(e->CountExpr.get(), 1))) {
        codeGen->WriteString(u".shift()");
    } else {
        codeGen->WriteString(u".splice(");
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteChar(u',');
        if (e->CountExpr) codeGen->CompileNoWrap(e->CountExpr.get());
        else codeGen->WriteChar(u'1');
        codeGen->WriteChar(u')');
    }
    codeGen->WriteStatementEnd();
}

// The type of the searched item picks the search. JavaScript's indexOf compares with ===, which
// would find a record only if it were the very same object.
void TJSArrayIndexOfExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayIndexOfExpr*>(expr);
    if (IsRecordOrStaticArray(TypeOf(e->ItemExpr.get()))) {
        WriteJSCall(codeGen, u"$IndexOfRecord",
                    {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->ItemExpr.get()), FromIndex(e->FromIndexExpr.get())});
        return;
    }
    codeGen->Compile(e->ArrayExpr.get());
    codeGen->WriteString(u".indexOf(");
    codeGen->CompileNoWrap(e->ItemExpr.get());
    if (e->FromIndexExpr) {
        codeGen->WriteChar(u',');
        codeGen->CompileNoWrap(e->FromIndexExpr.get());
    }
    codeGen->WriteChar(u')');
}

// Makes the same choice by item type as the search. The start index is written as 0 when absent,
// so the routine receives three arguments in both cases.
void TJSArrayRemoveExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayIndexOfExpr*>(expr);
    WriteJSCall(codeGen, IsRecordOrStaticArray(TypeOf(e->ItemExpr.get())) ? u"$RemoveRecord" : u"$Remove",
                {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->ItemExpr.get()), FromIndex(e->FromIndexExpr.get())});
}

void TJSArrayInsertExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayInsertExpr*>(expr);
    // Index 0 is valid for an array of any length, even an empty one, so it needs no check and
    // takes the short form "a.splice(0,0,v);".
    if (codeGen->HasOption(cgoNoRangeChecking) || TzodCodeGen::IsConstIntValue(e->IndexExpr.get(), 0)) {
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteString(u".splice(");
        codeGen->CompileNoWrap(e->IndexExpr.get());
        codeGen->WriteString(u",0,");
        codeGen->CompileValue(e->ItemExpr.get());
        codeGen->WriteString(u");");
    } else {
        WriteJSCall(codeGen, u"$ArrayInsert",
                    {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgValue(e->ItemExpr.get()),
                     ArgLocation(expr)});
        codeGen->WriteChar(u';');
    }
    codeGen->WriteLineEnd();
}

// Gives a new array and leaves the source alone. Without an index the whole array is cut with
// "slice(0)", and no check is needed even when range checks are on.
void TJSArrayCopyExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayCopyExpr*>(expr);
    if (codeGen->HasOption(cgoNoRangeChecking) || !e->IndexExpr) {
        codeGen->Compile(e->ArrayExpr.get());
        codeGen->WriteString(u".slice(");
        if (!e->IndexExpr) {
            codeGen->WriteChar(u'0');
        } else {
            TExprBase* index = e->IndexExpr.get();
            codeGen->CompileNoWrap(index);
            // JavaScript's slice takes an end position and not a count, so the index is written
            // twice: index i and count n give "a.slice(i,i+n)". Only a variable or a constant may
            // be repeated like this.
            if (e->CountExpr && (index->Is<TVarExpr>() || index->Is<TConstExpr>())) {
                codeGen->WriteChar(u',');
                codeGen->Compile(index);
                codeGen->WriteChar(u'+');
                codeGen->Compile(e->CountExpr.get());
            } else if (e->CountExpr) {
                // The index is computed once: cut from it, then count.
                codeGen->WriteString(u").slice(0,");
                codeGen->CompileNoWrap(e->CountExpr.get());
            }
        }
        codeGen->WriteChar(u')');
        return;
    }
    if (e->CountExpr)
        WriteJSCall(codeGen, u"$ArrayCopyLen",
                    {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgNoWrap(e->CountExpr.get()),
                     ArgLocation(expr)});
    else
        WriteJSCall(codeGen, u"$ArrayCopy",
                    {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->IndexExpr.get()), ArgLocation(expr)});
}

// Both forms use a routine, so the array and the two indexes are evaluated once each. With checks
// on, the routine also gets the location for its report.
void TJSArraySwapExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArraySwapExpr*>(expr);
    if (codeGen->HasOption(cgoNoRangeChecking))
        WriteJSCallStatement(codeGen, u"$ArraySwap",
                             {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->Index1.get()), ArgNoWrap(e->Index2.get())});
    else
        WriteJSCallStatement(codeGen, u"$ArraySwapChk",
                             {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->Index1.get()), ArgNoWrap(e->Index2.get()),
                              ArgLocation(expr)});
}

void TJSArraySortExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArraySortExpr*>(expr);
    // The checked routine receives two locations, first that of the comparer and then that of the
    // sort. Without a comparer there is nothing to guard and the plain method is used under either
    // setting.
    if (RangeChecked(codeGen) && e->CompareExpr) {
        WriteJSCallStatement(codeGen, u"$ArraySortChk",
                             {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->CompareExpr->CodeExpr.get()),
                              ArgLocation(e->CompareExpr.get()), ArgLocation(expr)});
        return;
    }
    codeGen->Compile(e->ArrayExpr.get());
    codeGen->WriteString(u".sort(");
    if (e->CompareExpr) codeGen->CompileNoWrap(e->CompareExpr->CodeExpr.get());
    codeGen->WriteChar(u')');
    codeGen->WriteStatementEnd();
}

// Unlike the sort this is an expression, so no statement end is written. The mapping function is
// passed as a value, through its CodeExpr, and not called here.
void TJSArrayMapExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayMapExpr*>(expr);
    if (RangeChecked(codeGen) && e->MapFuncExpr) {
        WriteJSCall(codeGen, u"$ArrayMapChk",
                    {ArgNoWrap(e->ArrayExpr.get()), ArgNoWrap(e->MapFuncExpr->CodeExpr.get()), ArgLocation(expr)});
        return;
    }
    codeGen->Compile(e->ArrayExpr.get());
    codeGen->WriteString(u".map(");
    if (e->MapFuncExpr) codeGen->CompileNoWrap(e->MapFuncExpr->CodeExpr.get());
    codeGen->WriteChar(u')');
}

// The first operand becomes the receiver and the others the arguments: "a.concat(b, c)". A single
// operand still goes through concat, so the result is a new array and not the operand itself. No
// operands write nothing.
void TJSArrayConcatExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TArrayConcatExpr*>(expr);
    int32_t n = e->GetSubExprCount();
    if (n == 0) return;
    codeGen->Compile(e->GetSubExpr(0));
    codeGen->WriteString(u".concat(");
    for (int32_t i = 1; i < n; ++i) {
        if (i > 1) codeGen->WriteString(u", ");
        codeGen->CompileNoWrap(e->GetSubExpr(i));
    }
    codeGen->WriteChar(u')');
}

// ---------------------------------------------------------------------------
// Strings

void WriteJSStringIndex(TzodCodeGen* codeGen, TTypedExpr* index) {
    if (auto* c = As<TConstIntExpr>(index)) {
        codeGen->WriteInteger(c->Value - 1);
        return;
    }
    if (auto* add = As<TAddIntExpr>(index)) {
        if (auto* c = As<TConstIntExpr>(add->Right.get())) {
            // "i + 1" becomes just "i", as the two shifts cancel out.
            if (c->Value == 1) {
                codeGen->CompileNoWrap(add->Left.get());
            } else {
                codeGen->Compile(add->Left.get());
                // "i + 3" becomes "i+2". For "i + 0" the folded constant is -1, which brings its
                // own minus sign, so no plus may be written before it.
                if (c->Value - 1 > 0) codeGen->WriteChar(u'+');
                codeGen->WriteInteger(c->Value - 1);
            }
            return;
        }
    }
    codeGen->Compile(index);
    codeGen->WriteString(u"-1");
}

// Serves both the character and its numeric code; the flag picks charAt or charCodeAt and the
// matching checked routine. A plain checked read gives
// "(i>=1&&i<=s.length?s.charAt(i-1):$SIdx(s,i,location))". The comparison uses the index from 1,
// and only the read uses the shifted one.
void WriteJSStringRead(TzodCodeGen* codeGen, TExprBase* stringArrayOp, bool code) {
    auto* e = static_cast<TBinaryOpExpr*>(stringArrayOp);
    auto read = [&] {
        codeGen->Compile(e->Left.get());
        codeGen->WriteString(code ? u".charCodeAt(" : u".charAt(");
        WriteJSStringIndex(codeGen, e->Right.get());
        codeGen->WriteChar(u')');
    };
    if (codeGen->HasOption(cgoNoRangeChecking)) {
        read();
        return;
    }
    // Both operands appear several times in the text, so both must be repeatable. Otherwise the
    // routine alone makes the check and the read.
    const bool inPlace = IsPlain(e->Left.get()) && IsPlainIndex(e->Right.get());
    if (inPlace) {
        // Compared in place as for arrays; the run-time call only reports.
        codeGen->WriteChar(u'(');
        codeGen->CompileNoWrap(e->Right.get());
        codeGen->WriteString(u">=1&&");
        codeGen->CompileNoWrap(e->Right.get());
        codeGen->WriteString(u"<=");
        codeGen->Compile(e->Left.get());
        codeGen->WriteString(u".length?");
        read();
        codeGen->WriteChar(u':');
    }
    // Gets the original index and not the shifted one, so the routine has to do the shift itself.
    WriteJSCall(codeGen, code ? u"$SCodeIdx" : u"$SIdx",
                {ArgNoWrap(e->Left.get()), ArgNoWrap(e->Right.get()), ArgLocation(stringArrayOp)});
    if (inPlace) codeGen->WriteChar(u')');
}

void TJSStringArrayOpExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) { WriteJSStringRead(codeGen, expr, false); }

namespace {

// Finishes a call the caller has opened and given its target: index, value, an optional location,
// then the end of the statement. Leaving out the location when checks are off changes the number
// of arguments the routine sees.
void WriteStringSetTail(TzodCodeGen* codeGen, TStringArraySetExpr* e) {
    codeGen->WriteChar(u',');
    codeGen->CompileNoWrap(e->IndexExpr.get());
    codeGen->WriteChar(u',');
    codeGen->CompileNoWrap(e->ValueExpr.get());
    if (!codeGen->HasOption(cgoNoRangeChecking)) {
        codeGen->WriteChar(u',');
        TJSExprCodeGen::WriteLocation(codeGen, e);
    }
    codeGen->WriteString(u");");
    codeGen->WriteLineEnd();
}

} // namespace

// JavaScript strings cannot be changed in place, so a new string is built and assigned back: "s =
// $StrSet(s,i,v,location);". The target is written twice and has to be a place that can be both
// read and assigned.
void TJSVarStringArraySetExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TStringArraySetExpr*>(expr);
    codeGen->Dependencies.Add(u"$StrSet");
    codeGen->Compile(e->StringExpr.get());
    codeGen->WriteString(u" = $StrSet(");
    codeGen->Compile(e->StringExpr.get());
    WriteStringSetTail(codeGen, e);
}

// Sorts the targets by how they can be written back. Variables and the simple field forms take the
// assignment above. Other fields and record members pass their container and the property name to
// $StrSetF, so that the container is evaluated once. A target of another kind throws
// ECodeGenUnsupportedSymbol.
void TJSStringArraySetExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TStringArraySetExpr*>(expr);
    TExprBase* target = e->StringExpr.get();
    if (target->Is<TVarExpr>() || target->Is<TFieldVarExpr>() || target->Is<TRecordVarExpr>()) {
        TJSVarStringArraySetExpr::CodeGen(codeGen, expr);
        return;
    }
    if (auto* field = As<TFieldExpr>(target)) {
        Call(codeGen, u"$StrSetF");
        if (codeGen->HasOption(cgoNoInstanceChecking)) {
            codeGen->CompileNoWrap(field->ObjectExpr.get());
        } else {
            // The instance check wraps the object alone, and its result becomes the first argument
            // of $StrSetF. The location given to the check is that of the field, while the tail
            // adds that of the string assignment.
            codeGen->WriteString(JS(codeGen)->KeyedCheck(field->ObjectExpr.get(), u"$Check") + u"(");
            codeGen->CompileNoWrap(field->ObjectExpr.get());
            codeGen->WriteChar(u',');
            WriteLocation(codeGen, field);
            codeGen->WriteChar(u')');
        }
        // The property is passed as quoted text, so it must be the mapped name, the one under
        // which the field appears in the generated code.
        codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(field->FieldSym, false) + u"\"");
        WriteStringSetTail(codeGen, e);
        return;
    }
    // A record is not an instance of a class, so its base is passed without an instance check.
    if (auto* rec = As<TRecordExpr>(target)) {
        Call(codeGen, u"$StrSetF");
        codeGen->CompileNoWrap(rec->BaseExpr.get());
        codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(rec->FieldSym, false) + u"\"");
        WriteStringSetTail(codeGen, e);
        return;
    }
    if (auto* element = As<TArrayExpr>(target)) {
        Call(codeGen, u"$StrSetF");
        codeGen->CompileNoWrap(element->BaseExpr.get());
        codeGen->WriteChar(u',');
        codeGen->CompileNoWrap(element->IndexExpr.get());
        WriteStringSetTail(codeGen, e);
        return;
    }
    throw ECodeGenUnsupportedSymbol(u"Unsupported " + UnicodeString(target->ClassName()) + u" in " +
                                    UnicodeString(ClassName()));
}

// ---------------------------------------------------------------------------
// Sets

void TJSSetOfFunctionExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // Include and exclude differ only in the routine. The lowest element value and the element
    // count go along as numbers, as the set in JavaScript does not carry its type.
    auto* e = static_cast<TSetOfFunctionExpr*>(expr);
    WriteJSCallStatement(codeGen, expr->Is<TSetOfIncludeExpr>() ? u"$SetInc" : u"$SetExc",
                         {ArgCompile(e->SetExpr.get()), ArgCompile(e->ElemExpr.get()),
                          ArgText(IntToStr(e->SetType->MinValue)), ArgText(IntToStr(e->SetType->CountValue))});
}

// The operands change places: for "x in s" the node holds x on the left, but the routine takes the
// set first, giving "$SetIn(s,x,min,count)".
void TJSSetOfInExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TSetOfInExpr*>(expr);
    WriteJSCall(codeGen, u"$SetIn",
                {ArgNoWrap(e->Right.get()), ArgNoWrap(e->Left.get()), ArgText(IntToStr(e->SetType->MinValue)),
                 ArgText(IntToStr(e->SetType->CountValue))});
}

// Turns a list of elements into a set. If all are constants the set is worked out now and written
// as data; otherwise code is written that adds the elements one by one at run time. An empty list
// counts as constant.
void TJSConvStaticArrayToSetOfExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TConvStaticArrayToSetOfExpr*>(expr);
    auto* set = static_cast<TSetOfSymbol*>(e->Typ());
    TArrayConstantExpr* elements = e->ArrayConstant();
    bool constant = true;
    // Both tests are needed: an element may count as constant without being a constant node. The
    // loop stops at the first element that fails.
    for (int32_t i = 0; i < elements->ElementCount() && constant; ++i)
        constant = elements->Element(i)->IsConstant() && elements->Element(i)->Is<TConstExpr>();
    if (constant) {
        TData data;
        e->EvalAsTData(nullptr, data);
        JS(codeGen)->WriteConstantValue(set, data, 0);
        return;
    }
    // Elements known only at run time: the set is built where it is used.
    codeGen->Dependencies.Add(u"$SetInc");
    // The function gives the set a name inside an expression. For elements a and b it reads
    // "(function(s){$SetInc(s,a,0,8);$SetInc(s,b,0,8);return s})(empty set)", with 0 and 8 as the
    // lowest value and the count.
    codeGen->WriteString(u"(function(s){");
    for (int32_t i = 0; i < elements->ElementCount(); ++i) {
        codeGen->WriteString(u"$SetInc(s,");
        codeGen->CompileNoWrap(elements->Element(i));
        codeGen->WriteString(u"," + IntToStr(set->MinValue) + u"," + IntToStr(set->CountValue) + u");");
    }
    codeGen->WriteString(u"return s})(");
    // The argument is the empty set, written afresh at this place, so each evaluation fills a set
    // of its own.
    JS(codeGen)->WriteDefaultValue(set, false);
    codeGen->WriteChar(u')');
}

// A set is held as an array of integers, and the conversion takes the first of them. The next
// emitter does the reverse by putting the integer into an array of one.
void TJSConvSetOfToIntegerExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->CompileNoWrap(static_cast<TUnaryOpExpr*>(expr)->Expr.get());
    codeGen->WriteString(u"[0]");
}

void TJSConvIntegerToSetOfExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->WriteChar(u'[');
    codeGen->CompileNoWrap(static_cast<TConvDataExpr*>(expr)->Expr.get());
    codeGen->WriteChar(u']');
}

} // namespace zod
