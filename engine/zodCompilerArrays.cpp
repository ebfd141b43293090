// Array and set types, array constants, the built-in members of arrays,
// strings, sets and enumeration values, element access and "new".
#include "zodCompiler.h"

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodSetOfExprs.h"

namespace zod {

namespace {

// The position of the token that follows (the tokenizer reads it lazily).
TScriptPos NextTokenPos(TTokenizer* t) {
    t->HasMoreTokens();
    return t->TokenPos();
}

// Aliases are looked through first, so an alias of an integer, Boolean or enumeration type counts
// as ordinal too. A missing type gives false, which lets callers pass an expression's type without
// testing it for null.
bool IsOrdinalBoundType(TTypeSymbol* t) {
    TTypeSymbol* u = TTypeSymbol::SafeUnAliasedType(t);
    return u && (u->Is<TBaseIntegerSymbol>() || u->Is<TEnumerationSymbol>() || u->Is<TBaseBooleanSymbol>());
}

// One dimension as read between the brackets. The expressions carry the type of the bounds, and
// the type of Low becomes the index type of the array; the numbers are what the cell count and the
// layout are computed from.
struct TArrayDim {
    RefPtr<TTypedExpr> Low, High;
    int64_t LowValue = 0, HighValue = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Types

TTypeSymbol* TzodCompiler::ReadArrayType(const UnicodeString& typeName, bool openArrayAllowed) {
    // Reads the bracketed dimensions if there are any, then OF, then the element type. "of const"
    // gives an open array, good bounds give nested static arrays, and all else ends in a dynamic
    // array, also after a reported bound error, so the caller gets a usable type in either case.
    TzodProgram* prog = CurrentProg;
    TzodExecution* exec = CompilerExecution.get();
    std::vector<TArrayDim> dims;
    bool boundsGood = true;
    if (Tokenizer->AcceptToken(ttALEFT)) {
        for (;;) {
            TArrayDim dim;
            // Taken before the bound is read, so that messages about it point at its start and not
            // at the token behind it.
            TScriptPos pos = NextTokenPos(Tokenizer);
            // A type name gives its whole range: Boolean, or an enumeration
            // (read as a type reference below).
            TTypeSymbol* wholeRange = nullptr;
            bool isTypeName = false;
            if (Tokenizer->CurrentIsName()) {
                // The name is only looked up here, not consumed. Types such as Boolean or Integer
                // are then read by ReadTypeName, while enumerations, structured types and
                // interfaces go to ReadExpr, where a bare type name comes back as a
                // TTypeReferenceExpr.
                TSymbol* sym = prog->Table()->FindSymbol(Tokenizer->GetToken()->Text, cvPrivate);
                TTypeSymbol* u = sym && sym->IsType() ? static_cast<TTypeSymbol*>(sym)->UnAliasedType() : nullptr;
                if (u && !u->Is<TEnumerationSymbol>() && !u->Is<TStructuredTypeSymbol>() &&
                    !u->Is<TInterfaceSymbol>()) {
                    TScriptPos typePos;
                    wholeRange = ReadTypeName(typePos);
                    isTypeName = true;
                }
            }
            if (!isTypeName) {
                dim.Low = ReadExpr(prog->TypAnyType);
                if (auto* ref = As<TTypeReferenceExpr>(dim.Low.get())) {
                    wholeRange = ref->Typ();
                    isTypeName = true;
                }
            }
            if (isTypeName) {
                // Both ways of reading a type name meet here. An enumeration with bounds 0 and 2
                // gives the dimension 0..2, and Boolean gives 0..1. Integer gets this far as well
                // but is reported, since only enumerations and Booleans are taken as a whole
                // range.
                TTypeSymbol* u = TTypeSymbol::SafeUnAliasedType(wholeRange);
                if (auto* e = As<TEnumerationSymbol>(u)) {
                    dim.LowValue = e->LowBound;
                    dim.HighValue = e->HighBound;
                    dim.Low = TConstExpr::CreateTypedIntegerValue(prog, e, e->LowBound);
                    dim.High = TConstExpr::CreateTypedIntegerValue(prog, e, e->HighBound);
                } else if (u && u->Is<TBaseBooleanSymbol>()) {
                    dim.LowValue = 0;
                    dim.HighValue = 1;
                    dim.Low = UnifiedConstListOf(prog)->FalseConst;
                    dim.High = UnifiedConstListOf(prog)->TrueConst;
                } else {
                    Msgs->AddError(pos, u"Bound isn't of an ordinal type");
                    boundsGood = false;
                }
            } else {
                if (!Tokenizer->AcceptToken(ttDOTDOT)) Stop(TokenPos(), u"\"..\" expected");
                TScriptPos highPos = NextTokenPos(Tokenizer);
                dim.High = ReadExpr();
                // Tests one bound and stores its value. boundsGood is shared by both bounds and by
                // all dimensions, so after the first bad bound the later ones are not tested and
                // one mistake gives one message. Evaluating a constant can throw, and that text is
                // reported at the bound itself.
                auto check = [&](RefPtr<TTypedExpr>& bound, const TScriptPos& at, int64_t& value) {
                    if (!boundsGood) return;
                    if (!bound || !IsOrdinalBoundType(bound->Typ())) {
                        Msgs->AddError(at, u"Bound isn't of an ordinal type");
                        boundsGood = false;
                    } else if (!bound->IsConstant()) {
                        Msgs->AddError(at, u"Bound isn't a constant expression");
                        boundsGood = false;
                    } else {
                        try {
                            value = bound->EvalAsInteger(exec);
                        } catch (const Exception& ex) {
                            Msgs->AddError(at, ex.Message());
                            boundsGood = false;
                        }
                    }
                };
                check(dim.Low, pos, dim.LowValue);
                check(dim.High, highPos, dim.HighValue);
                // The unaliased types are compared by identity: two bounds of the same enumeration
                // match, while an Integer and an enumeration element do not, even if their values
                // would form a range.
                if (boundsGood && dim.Low->Typ()->UnAliasedType() != dim.High->Typ()->UnAliasedType()) {
                    Msgs->AddError(highPos, u"Array bounds are of different types");
                    boundsGood = false;
                }
                // The values are cast to int32_t when the array type is made, so a bound such as
                // 4294967296 has to be refused here or the cast would cut it down to another
                // number.
                if (boundsGood && (dim.LowValue < INT32_MIN || dim.LowValue > INT32_MAX || dim.HighValue < INT32_MIN ||
                                   dim.HighValue > INT32_MAX)) {
                    // Bounds are 32-bit: a wider range cannot be laid out.
                    Msgs->AddError(pos, u"Array too large");
                    boundsGood = false;
                }
                // A reversed range such as 5..2 is reported and then treated as 5..5. boundsGood
                // stays true on purpose of that: the result is still a static array with one cell
                // in this dimension.
                if (boundsGood && dim.HighValue < dim.LowValue) {
                    Msgs->AddError(pos, u"Lower bound is greater than upper bound");
                    dim.HighValue = dim.LowValue;
                }
            }
            // The dimension is stored even if its bounds are bad. The "of const" branch needs to
            // know that indices were written, and boundsGood keeps the bad values away from the
            // layout below.
            dims.push_back(std::move(dim));
            if (Tokenizer->AcceptToken(ttCOMMA)) continue;
            if (!Tokenizer->AcceptToken(ttARIGHT)) Stop(TokenPos(), u"\"]\" expected");
            break;
        }
    }
    if (!Tokenizer->AcceptToken(ttOF)) Stop(TokenPos(), u"OF expected");

    // Neither of the two errors here ends the reading: the open array of Variant, indexed by
    // Integer, is returned all the same, so the declaration around it can be read on.
    if (Tokenizer->CurrentIs(ttCONST)) {
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        if (!openArrayAllowed) Msgs->AddError(pos, u"Type expected");
        if (!dims.empty()) Msgs->AddError(pos, u"No indices expected for open array");
        auto open = MakeRef<TOpenArraySymbol>(typeName, prog->TypVariant, prog->TypInteger);
        TTypeSymbol* result = open.get();
        OrphanExpression(std::move(open));
        return result;
    }

    TScriptPos elemPos = NextTokenPos(Tokenizer);
    TTypeSymbol* elemType = ReadType();
    // A static array needs the size of its element for the layout, so a record still being
    // declared cannot be the element. The dynamic array below has no such test, and a record may
    // therefore hold a dynamic array of itself.
    if (!dims.empty() && boundsGood) {
        if (auto* rec = As<TRecordSymbol>(elemType->UnAliasedType()); rec && !rec->IsFullyDefined())
            Msgs->AddStopFmt(elemPos, u"Record type \"%s\" is not fully defined", {rec->Name});
        TTypeSymbol* inner = elemType;
        // Works from the last dimension to the first, because each array is the element type of
        // the one before it. For [0..2, 0..4] the array 0..4 of the element type is made first,
        // then 0..2 of that array. Only the outermost one gets typeName; the inner ones stay
        // unnamed.
        for (size_t i = dims.size(); i-- > 0;) {
            const TArrayDim& d = dims[i];
            // Cell counts are bounded: a script cannot ask for more cells
            // than an int32 counts.
            int64_t count = d.HighValue - d.LowValue + 1;
            // The product is formed in 64 bits and compared with half of INT32_MAX, which is
            // 1073741823. With an inner size of 5 and bounds 0..2 it is 3 * 5 = 15. A negative
            // size counts as 0. Going over the limit leaves the loop, and the dynamic array below
            // is returned instead.
            int64_t cells = count * int64_t(std::max(inner->Size, 0));
            if (cells > INT32_MAX / 2) {
                Msgs->AddError(elemPos, u"Array too large");
                break;
            }
            auto arr = MakeRef<TStaticArraySymbol>(i == 0 ? typeName : UnicodeString(), inner, d.Low->Typ(),
                                                   int32_t(d.LowValue), int32_t(d.HighValue));
            // The raw pointer is fetched before the reference is moved away into OrphanExpression.
            // It serves as the element type of the next round or, for dimension 0, as the result.
            inner = arr.get();
            OrphanExpression(std::move(arr));
            if (i == 0) return inner;
        }
    }
    // Reached without dimensions, which is the plain "array of" form, and after bad or too large
    // bounds. In the latter cases an error has been added already, and this type merely lets the
    // compiler go on.
    auto dyn = MakeRef<TDynamicArraySymbol>(typeName, elemType, prog->TypInteger);
    TTypeSymbol* result = dyn.get();
    OrphanExpression(std::move(dyn));
    return result;
}

// Reads OF and the element type, which must be an enumeration. A missing OF is reported but does
// not end the reading, and a wrong element type still yields a set, with the range 0 to 0, so that
// the code using the type can be compiled further.
TTypeSymbol* TzodCompiler::ReadSetOfType(const UnicodeString& typeName) {
    if (!Tokenizer->AcceptToken(ttOF)) Msgs->AddError(TokenPos(), u"OF expected");
    TScriptPos pos = NextTokenPos(Tokenizer);
    TTypeSymbol* elemType = ReadType();
    RefPtr<TSetOfSymbol> set;
    if (auto* e = As<TEnumerationSymbol>(elemType->UnAliasedType())) {
        // The range given to the set starts at 0 whatever LowBound is. The clamp keeps the upper
        // end within 0 and INT32_MAX / 2, so the cast to int32_t loses nothing: a HighBound of 5
        // stays 5 and a negative one becomes 0.
        int64_t high = std::clamp<int64_t>(e->HighBound, 0, INT32_MAX / 2);
        set = MakeRef<TSetOfSymbol>(typeName, elemType, 0, int32_t(high));
    } else {
        Msgs->AddError(pos, u"Enumeration expected");
        set = MakeRef<TSetOfSymbol>(typeName, elemType, 0, 0);
    }
    TTypeSymbol* result = set.get();
    OrphanExpression(std::move(set));
    return result;
}

// ---------------------------------------------------------------------------
// Array constants

RefPtr<TArrayConstantExpr> TzodCompiler::ReadArrayConstant(TTokenType closeToken, TTypeSymbol* expected) {
    // The opening token must have been consumed by the caller; closeToken tells which token ends
    // the list. The expected type may be null. If it is an array or a set, its element type guides
    // the reading of each element and the final preparation of the constant.
    TzodProgram* prog = CurrentProg;
    TScriptPos pos = NextTokenPos(Tokenizer);
    auto result = TArrayConstantExpr::Create(prog, pos);
    TTypeSymbol* expectedArray = TTypeSymbol::SafeUnAliasedType(expected);
    TTypeSymbol* expectedElem = expectedArray && (expectedArray->Is<TArraySymbol>() || expectedArray->Is<TSetOfSymbol>())
                                    ? expectedArray->Typ
                                    : nullptr;
    bool openArray = expectedArray && expectedArray->Is<TOpenArraySymbol>();
    // An open array takes elements of different types side by side, so no common element type is
    // pressed on them while reading, and the type check at the end is left out for it.
    if (openArray) expectedElem = nullptr;
    if (Tokenizer->AcceptToken(closeToken)) {
        // An empty constant holds Variants.
        result->Prepare(prog, prog->TypVariant);
        return result;
    }
    for (;;) {
        TScriptPos elemPos = NextTokenPos(Tokenizer);
        RefPtr<TTypedExpr> e = DataSymbolFactory ? DataSymbolFactory->ReadExpr(expectedElem) : ReadExpr(expectedElem);
        if (!e || !e->Typ()) {
            Msgs->AddError(elemPos, u"Expression expected");
            e = MakeRef<TBogusConstExpr>(prog->TypVariant, elemPos);
        }
        if (Tokenizer->AcceptToken(ttDOTDOT)) {
            TScriptPos endPos = NextTokenPos(Tokenizer);
            RefPtr<TTypedExpr> stop = ReadExpr(expectedElem);
            bool good = true;
            // Tests one end of a range. As soon as good is false the second end is not looked at,
            // so a range with two bad ends is reported once. A missing expression fails the
            // ordinal test and is never dereferenced.
            auto check = [&](TTypedExpr* b, const TScriptPos& at) {
                if (!good) return;
                TTypeSymbol* u = b ? TTypeSymbol::SafeUnAliasedType(b->Typ()) : nullptr;
                if (!u || !(u->Is<TBaseIntegerSymbol>() || u->Is<TEnumerationSymbol>() || u->Is<TBaseBooleanSymbol>())) {
                    Msgs->AddError(at, u"Ordinal expression expected");
                    good = false;
                } else if (!b->IsConstant()) {
                    Msgs->AddError(at, u"Constant expression expected");
                    good = false;
                }
            };
            check(e.get(), elemPos);
            check(stop.get(), endPos);
            if (good && e->Typ()->UnAliasedType() != stop->Typ()->UnAliasedType()) {
                Msgs->AddErrorFmt(endPos, u"Range start and range stop are of incompatible types: \"%s\" and \"%s\"",
                                  {e->Typ()->Caption(), stop->Typ()->Caption()});
                good = false;
            }
            if (good) {
                int64_t from = e->EvalAsInteger(CompilerExecution.get());
                int64_t to = stop->EvalAsInteger(CompilerExecution.get());
                // Ranges may run downwards, so the smaller value is subtracted from the larger:
                // 5..1 has the span 4. The subtraction is unsigned because the distance between
                // two int64_t values may not fit a signed one. A span of 1024 is still accepted,
                // 1025 is not.
                uint64_t span = to >= from ? uint64_t(to) - uint64_t(from) : uint64_t(from) - uint64_t(to);
                if (span > 1024) Msgs->AddError(endPos, u"Range is too large");
                else result->AddElementRange(prog, e->Typ(), from, to);
            }
        } else {
            result->AddElementExpr(prog, std::move(e));
        }
        if (Tokenizer->AcceptToken(ttCOMMA)) continue;
        if (!Tokenizer->AcceptToken(closeToken))
            Stop(TokenPos(), u"\")\" expected.");
        break;
    }
    if (openArray || result->ElementCount() == 0) {
        // (no elements left: only bad ranges, already reported)
        result->Prepare(prog, prog->TypVariant);
    } else {
        // expectedElem is null if no array or set type was expected, and then the constant has to
        // settle its element type without guidance.
        result->TypeCheckElements(prog);
        result->Prepare(prog, expectedElem);
    }
    // The result is cast back to an array constant, so this line depends on Optimize returning one
    // for an array constant.
    if (OptimizationAllowed()) result = RefCast<TArrayConstantExpr>(result->Optimize(prog, CompilerExecution.get()));
    return result;
}

// ---------------------------------------------------------------------------
// Suffixes: indexing and the built-in members

namespace {

// Shared by the string and the dynamic array assignments in ReadArrayIndices; the first
// placeholder takes the type of the value, the second the type of the element.
const char16_t* const cCannotAssignElement = u"Incompatible types: Cannot assign \"%s\" to \"%s\"";

} // namespace

// Picks the access node for one index. The type of base must be an array, which is asserted. An
// open array also passes the TStaticArraySymbol test, so it has to be singled out inside that
// branch; for the same reason other methods here ask for a static array that is not an open one.
RefPtr<TTypedExpr> TzodCompiler::CreateArrayElementAccess(const TScriptPos& pos, RefPtr<TTypedExpr> base,
                                                          RefPtr<TTypedExpr> index) {
    TzodProgram* prog = CurrentProg;
    auto* arr = As<TArraySymbol>(base->Typ()->UnAliasedType());
    ZOD_ASSERT(arr);
    if (auto* st = As<TStaticArraySymbol>(arr)) {
        if (!base->Is<TDataExpr>()) {
            Msgs->AddError(pos, u"Array expected");
            return MakeRef<TBogusConstExpr>(arr->Typ ? arr->Typ : prog->TypVariant, pos);
        }
        if (st->Is<TOpenArraySymbol>()) return MakeRef<TOpenArrayExpr>(pos, std::move(base), std::move(index), arr);
        TTypeSymbol* it = TTypeSymbol::SafeUnAliasedType(st->IndexType);
        if (it && it->Is<TBaseBooleanSymbol>())
            return MakeRef<TStaticArrayBoolExpr>(pos, std::move(base), std::move(index), st);
        return MakeRef<TStaticArrayExpr>(pos, std::move(base), std::move(index), st);
    }
    if (base->Is<TObjectVarExpr>()) return MakeRef<TDynamicArrayVarExpr>(pos, std::move(base), std::move(index), arr);
    return MakeRef<TDynamicArrayExpr>(pos, std::move(base), std::move(index), arr);
}

// Starts behind the opening bracket and handles one index per round, with the element found
// becoming the base of the next: a[1, 2] is read like a[1][2]. With isWrite, an assignment to a
// string character or a dynamic array element is consumed here and returned as a statement in
// expression form. For a static array the element is returned and ":=" is left to the caller.
RefPtr<TTypedExpr> TzodCompiler::ReadArrayIndices(RefPtr<TTypedExpr> base, bool isWrite) {
    TzodProgram* prog = CurrentProg;
    TzodExecution* exec = CompilerExecution.get();
    if (Tokenizer->CurrentIs(ttARIGHT)) Stop(TokenPos(), u"Expression expected");
    // Remembered once for the whole list. The check of constant indices below runs only while the
    // count is unchanged, so an index that has been reported is not evaluated and reported again.
    int32_t errorCount = Msgs->ErrorCount();
    for (;;) {
        TScriptPos idxPos = NextTokenPos(Tokenizer);
        RefPtr<TTypedExpr> index = ReadExpr();
        if (!index || !index->Typ()) {
            Msgs->AddError(idxPos, u"Expression expected");
            index = MakeRef<TBogusConstExpr>(prog->TypInteger, idxPos);
        }
        TTypeSymbol* bt = base->Typ() ? base->Typ()->UnAliasedType() : nullptr;
        TTypeSymbol* it = index->Typ()->UnAliasedType();
        // Strings come before arrays since they have no array symbol. A string that isn't a
        // TDataExpr does not enter this branch and ends up as "Too many indices".
        if (bt && bt->Is<TBaseStringSymbol>() && base->Is<TDataExpr>()) {
            if (!it->Is<TBaseIntegerSymbol>() && !it->Is<TBaseVariantSymbol>())
                Msgs->AddErrorFmt(idxPos, u"Array index expected \"%s\" but got \"%s\"",
                                  {prog->TypInteger->Caption(), index->Typ()->Caption()});
            bool last = !Tokenizer->CurrentIs(ttCOMMA);
            if (last) {
                if (!Tokenizer->AcceptToken(ttARIGHT)) Msgs->AddError(TokenPos(), u"\"]\" expected");
                if (isWrite && Tokenizer->CurrentIs(ttASSIGN)) {
                    TScriptPos assignPos = TokenPos();
                    Tokenizer->DiscardToken();
                    RefPtr<TTypedExpr> value = ReadExpr(prog->TypString);
                    if (!value || !value->Typ()) {
                        Msgs->AddError(assignPos, u"Assignment's right-side-argument has no return type");
                        value = MakeRef<TBogusConstExpr>(prog->TypString, assignPos);
                    } else if (!prog->TypString->IsCompatible(value->Typ())) {
                        // A constant value must be exactly one character long: assigning 'ab'
                        // reports size 2 instead of 1. For values that aren't constant only the
                        // type is checked here.
                        ReportTypePairError(assignPos, cCannotAssignElement, value->Typ(), prog->TypString);
                    } else if (auto* text = As<TConstStringExpr>(value.get()); text && text->Value.length() != 1) {
                        Msgs->AddErrorFmt(assignPos, u"Input data of invalid size: %d instead of %d",
                                          {int64_t(text->Value.length()), int64_t(1)});
                    }
                    // The cast holds because this branch is entered only with a TDataExpr. The
                    // writable test must come before base is moved into the set node.
                    auto* data = static_cast<TDataExpr*>(base.get());
                    if (!data->IsWritable()) Msgs->AddError(assignPos, u"Cannot assign a value to the left-side argument");
                    RefPtr<TProgramExpr> set;
                    if (base->Is<TStrVarExpr>())
                        set = MakeRef<TVarStringArraySetExpr>(prog, assignPos, RefCast<TDataExpr>(std::move(base)),
                                                               std::move(index), std::move(value));
                    else
                        set = MakeRef<TStringArraySetExpr>(prog, assignPos, RefCast<TDataExpr>(std::move(base)),
                                                            std::move(index), std::move(value));
                    return MakeRef<TStatementAsTypedExpr>(std::move(set));
                }
                return MakeRef<TStringArrayOpExpr>(prog, std::move(base), std::move(index), idxPos);
            }
            Tokenizer->DiscardToken();
            // With a comma following, the character access becomes the base for the next index.
            // The comma is consumed here since the code at the end of the loop is skipped.
            base = MakeRef<TStringArrayOpExpr>(prog, std::move(base), std::move(index), idxPos);
            continue;
        }
        auto* arr = As<TArraySymbol>(bt);
        if (!arr) {
            // base is left as it is and the loop goes on, so the surplus indices are still read up
            // to the closing bracket.
            Msgs->AddError(idxPos, u"Too many indices");
        } else {
            TTypeSymbol* want = TTypeSymbol::SafeUnAliasedType(arr->IndexType);
            // An index fits if its type is the index type itself or a Variant, or if both are
            // integer types. An element of another enumeration is refused even when its value lies
            // within the bounds.
            if (it != want && !it->Is<TBaseVariantSymbol>() &&
                !(want && want->Is<TBaseIntegerSymbol>() && it->Is<TBaseIntegerSymbol>()))
                Msgs->AddErrorFmt(idxPos, u"Array index expected \"%s\" but got \"%s\"",
                                  {TSymbol::SafeGetCaption(arr->IndexType), index->Typ()->Caption()});
            // Catches a constant index outside a static array while compiling: for bounds 1..3 the
            // index 0 is below and 4 is above. Open arrays are left out, as are arrays indexed by
            // Boolean. An index that isn't constant passes without a bounds test here.
            if (auto* st = As<TStaticArraySymbol>(arr); st && !st->Is<TOpenArraySymbol>() && index->IsConstant() &&
                                                         Msgs->ErrorCount() == errorCount &&
                                                         !(want && want->Is<TBaseBooleanSymbol>())) {
                try {
                    int64_t v = index->EvalAsInteger(exec);
                    if (v < st->LowBound) Msgs->AddErrorFmt(idxPos, u"Lower bound exceeded! Index %d", {v});
                    else if (v > st->HighBound) Msgs->AddErrorFmt(idxPos, u"Upper bound exceeded! Index %d", {v});
                } catch (const Exception& e) {
                    Msgs->AddError(idxPos, e.Message());
                }
            }
            RefPtr<TTypedExpr> element = CreateArrayElementAccess(idxPos, std::move(base), std::move(index));
            // Only the last index of a dynamic array can be the target of an assignment. With a
            // comma following, the element is just the base for the next round.
            if (arr->Is<TDynamicArraySymbol>() && !Tokenizer->CurrentIs(ttCOMMA)) {
                if (!Tokenizer->AcceptToken(ttARIGHT)) Msgs->AddError(TokenPos(), u"\"]\" expected");
                if (isWrite && Tokenizer->CurrentIs(ttASSIGN) && element->Is<TDynamicArrayExpr>()) {
                    TScriptPos assignPos = TokenPos();
                    Tokenizer->DiscardToken();
                    TTypeSymbol* elemType = arr->Typ;
                    RefPtr<TTypedExpr> value = ReadExpr(elemType);
                    if (!value || !value->Typ()) {
                        Msgs->AddError(assignPos, u"Assignment's right-side-argument has no return type");
                        value = MakeRef<TBogusConstExpr>(elemType, assignPos);
                    }
                    // If the element is itself an array, a constant such as [1, 2] is first given
                    // the element type of that inner array, so that the conversion below meets a
                    // prepared constant.
                    if (value->IsExactly<TArrayConstantExpr>())
                        static_cast<TArrayConstantExpr*>(value.get())->Prepare(prog, elemType->UnAliasedType()->Typ);
                    value = TConvExpr::ConvertToType(prog, assignPos, exec, cCannotAssignElement, std::move(value),
                                                     elemType);
                    auto* dyn = static_cast<TDynamicArrayExpr*>(element.get());
                    // The array and index expressions are taken over from the access node, which
                    // served to recognise the target. The set node is built from them and the read
                    // access itself is dropped.
                    RefPtr<TTypedExpr> arrayExpr = dyn->BaseExpr;
                    RefPtr<TTypedExpr> indexExpr = dyn->IndexExpr;
                    RefPtr<TProgramExpr> set;
                    // There are three kinds of store. Elements larger than one cell are copied as
                    // data, so the value must be a TDataExpr; otherwise an error is added and an
                    // empty constant of the element type takes its place. Single cells go to one
                    // of two nodes, depending on whether the array is held in a TObjectVarExpr.
                    if (elemType->Size > 1) {
                        if (!value->Is<TDataExpr>()) {
                            Msgs->AddErrorFmt(assignPos, cCannotAssignElement,
                                              {value->Typ()->Caption(), elemType->Caption()});
                            value = MakeRef<TConstExpr>(elemType);
                        }
                        set = MakeRef<TDynamicArraySetDataExpr>(prog, assignPos, std::move(arrayExpr),
                                                                std::move(indexExpr), std::move(value));
                    } else if (arrayExpr->Is<TObjectVarExpr>()) {
                        set = MakeRef<TDynamicArraySetVarExpr>(prog, assignPos, std::move(arrayExpr),
                                                               std::move(indexExpr), std::move(value));
                    } else {
                        set = MakeRef<TDynamicArraySetExpr>(prog, assignPos, std::move(arrayExpr),
                                                            std::move(indexExpr), std::move(value));
                    }
                    return MakeRef<TStatementAsTypedExpr>(Optimized(std::move(set)));
                }
                return element;
            }
            base = std::move(element);
        }
        if (Tokenizer->AcceptToken(ttCOMMA)) continue;
        if (!Tokenizer->AcceptToken(ttARIGHT)) Msgs->AddError(TokenPos(), u"\"]\" expected");
        return base;
    }
}

// ---------------------------------------------------------------------------
// Bounds

RefPtr<TTypedExpr> TzodCompiler::CreateArrayLowExpr(RefPtr<TTypedExpr>, TArraySymbol* arrayType) {
    // The array expression is not needed, since no low bound here depends on the array at run
    // time. A static array gives a constant of its index type, so an array indexed by an
    // enumeration has an enumeration element as Low; dynamic and open arrays start at 0.
    if (auto* st = As<TStaticArraySymbol>(arrayType); st && !st->Is<TOpenArraySymbol>())
        return TConstExpr::CreateTypedIntegerValue(CurrentProg, st->IndexType ? st->IndexType : CurrentProg->TypInteger,
                                                   st->LowBound);
    return TConstExpr::CreateIntegerValue(CurrentProg, 0);
}

// For a static array the bound is a constant of the index type, as with Low, and arrayExpr is
// dropped. For the others it depends on the length at run time, so arrayExpr goes into the length
// node.
RefPtr<TTypedExpr> TzodCompiler::CreateArrayHighExpr(RefPtr<TTypedExpr> arrayExpr, TArraySymbol* arrayType) {
    TzodProgram* prog = CurrentProg;
    if (auto* st = As<TStaticArraySymbol>(arrayType); st && !st->Is<TOpenArraySymbol>())
        return TConstExpr::CreateTypedIntegerValue(prog, st->IndexType ? st->IndexType : prog->TypInteger,
                                                   st->HighBound);
    RefPtr<TArrayLengthExpr> len;
    if (arrayType->Is<TOpenArraySymbol>()) len = MakeRef<TOpenArrayLengthExpr>(prog, std::move(arrayExpr), true);
    else len = MakeRef<TArrayLengthExpr>(prog, std::move(arrayExpr), true);
    // High is the length less one: 5 elements give 4, and an empty array gives -1, so a loop from
    // 0 to High does not run for it.
    len->Delta = -1;
    return len;
}

// The length of a static array is known from its type and becomes a plain integer constant,
// without evaluating arrayExpr. Unlike Low and High it is an Integer even if the index type is an
// enumeration.
RefPtr<TTypedExpr> TzodCompiler::CreateArrayLengthExpr(RefPtr<TTypedExpr> arrayExpr, TArraySymbol* arrayType) {
    TzodProgram* prog = CurrentProg;
    if (auto* st = As<TStaticArraySymbol>(arrayType); st && !st->Is<TOpenArraySymbol>())
        return TConstExpr::CreateIntegerValue(prog, st->ElementCount);
    if (arrayType->Is<TOpenArraySymbol>()) return MakeRef<TOpenArrayLengthExpr>(prog, std::move(arrayExpr), true);
    return MakeRef<TArrayLengthExpr>(prog, std::move(arrayExpr), true);
}

// ---------------------------------------------------------------------------
// Array pseudo-methods

namespace {

enum TArrayMethod {
    amLow, amHigh, amLength, amAdd, amPop, amPeek, amDelete, amIndexOf, amRemove, amInsert, amSetLength, amClear,
    amSwap, amCopy, amSort, amMap, amReverse, amUnknown,
};

// Describes one name that can follow an array. MinArgs and MaxArgs are both inclusive, and
// DynamicOnly marks the members that are refused for static and open arrays.
struct TArrayMethodInfo {
    const char16_t* Name;
    TArrayMethod Method;
    int MinArgs, MaxArgs;
    bool DynamicOnly;
};

// Two names may share a method, as count and length or add and push do. A new entry also needs its
// case in the switch of ReadArrayPseudoMethod, and one in the source function there if an argument
// should be read with an expected type.
const TArrayMethodInfo cArrayMethods[] = {
    {u"low", amLow, 0, 0, false},           {u"high", amHigh, 0, 0, false},
    {u"length", amLength, 0, 0, false},     {u"count", amLength, 0, 0, false},
    {u"add", amAdd, 1, 99, true},           {u"push", amAdd, 1, 99, true},
    {u"pop", amPop, 0, 0, true},            {u"peek", amPeek, 0, 0, true},
    {u"delete", amDelete, 1, 2, true},      {u"indexof", amIndexOf, 1, 2, true},
    {u"remove", amRemove, 1, 2, true},      {u"insert", amInsert, 2, 2, true},
    {u"setlength", amSetLength, 1, 1, true}, {u"clear", amClear, 0, 0, true},
    {u"swap", amSwap, 2, 2, true},          {u"copy", amCopy, 0, 2, true},
    {u"sort", amSort, 0, 1, true},          {u"map", amMap, 1, 1, true},
    {u"reverse", amReverse, 0, 0, true},
};

} // namespace

// An item for an element of elemType: converted from Integer to Float, or
// reported. allowArrays also takes whole arrays of such elements (Add).
RefPtr<TTypedExpr> TzodCompiler::FitArrayItem(TTypeSymbol* elemType, RefPtr<TTypedExpr> item, const TScriptPos& at,
                                              bool allowArrays) {
    // Tries the item as a single element first and only then as a whole array. An item the element
    // type accepts therefore counts as one element even if it is an array. A misfit is reported
    // and the item returned unchanged, so callers that need to know compare the error count.
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* t = item->Typ();
    // Without allowArrays an array constant can only be one element that is itself an array, so it
    // is prepared with the inner element type. With allowArrays this is still open, and the
    // constant is dealt with further down.
    if (item->IsExactly<TArrayConstantExpr>() && !allowArrays)
        static_cast<TArrayConstantExpr*>(item.get())->Prepare(prog, elemType->UnAliasedType()->Typ);
    if (elemType->IsCompatible(t)) return item;
    if (elemType->UnAliasedType()->Is<TBaseFloatSymbol>() && IsIntegerLike(t)) return ConvertToFloat(std::move(item));
    if (allowArrays) {
        TTypeSymbol* u = t->UnAliasedType();
        // A dynamic array is accepted if its elements would be accepted one by one, or if its
        // element type is missing or nil. The exact test keeps out types derived from
        // TDynamicArraySymbol.
        if (auto* dyn = As<TDynamicArraySymbol>(u); dyn && u->IsExactly<TDynamicArraySymbol>() &&
                                                    (!dyn->Typ || elemType->IsCompatible(dyn->Typ) ||
                                                     dyn->Typ->Is<TNilSymbol>()))
            return item;
        if (auto* st = As<TStaticArraySymbol>(u); st && !st->Is<TOpenArraySymbol>()) {
            // An empty constant fits every element type. For an array of Float the integers of a
            // constant such as [1, 2] are turned into floats before it is prepared with the
            // element type.
            if (auto* c = As<TArrayConstantExpr>(item.get())) {
                if (c->ElementCount() == 0) return item;
                if (elemType->UnAliasedType()->Is<TBaseFloatSymbol>() && IsIntegerLike(c->ElementType()))
                    c->ElementsToFloat(prog);
                c->Prepare(prog, elemType);
            }
            if (st->Typ && elemType->IsCompatible(st->Typ) && item->Is<TDataExpr>()) return item;
        }
    }
    Msgs->AddErrorFmt(at, u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")",
                      {elemType->Caption(), t->Caption()});
    return item;
}

// Expects the member name to be consumed and the type of arrayExpr to be an array, since the cast
// is unchecked. The name is looked up, the arguments are read with their expected types, then
// count and kind of array are checked and a node is built. A wrong number of arguments is reported
// but does not end the method, so each case has to cope with missing ones.
RefPtr<TTypedExpr> TzodCompiler::ReadArrayPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                                       RefPtr<TTypedExpr> arrayExpr) {
    TzodProgram* prog = CurrentProg;
    auto* arr = static_cast<TArraySymbol*>(arrayExpr->Typ()->UnAliasedType());
    TTypeSymbol* elemType = arr->Typ ? arr->Typ : prog->TypVariant;
    const TArrayMethodInfo* info = nullptr;
    for (const auto& m : cArrayMethods)
        if (FastSameText(name, m.Name)) info = &m;
    // AddStopFmt does not return, so info is set from here on.
    if (!info) Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
    TArrayMethod method = info->Method;

    // Expected types of the arguments, as parameters for the argument reader.
    std::vector<RefPtr<TParamSymbol>> params;
    auto param = [&](TTypeSymbol* t) {
        params.push_back(MakeRef<TParamSymbol>(UnicodeString(), t));
        return params.back().get();
    };
    TParamSymbol* elemParam = param(elemType);
    TFuncSymbol* sortType = method == amSort ? arr->SortFunctionType(prog->TypInteger) : nullptr;
    TFuncSymbol* mapType = method == amMap ? arr->MapFunctionType(prog->TypAnyType) : nullptr;
    // The mapping type's result is open: any function is read as a value
    // and checked below.
    TParamSymbol* funcParam = sortType ? param(sortType) : (mapType ? param(AnyFuncSymbol.get()) : nullptr);
    std::vector<RefPtr<TTypedExpr>> args;
    TArgPositions positions;
    // Gives the expected type of the argument about to be read. The number of arguments collected
    // so far serves as its index, so each one must be stored before the next is asked for. Insert
    // takes the position first: index 0 has no expected type and index 1 has the element type.
    auto source = [&]() -> TParamSymbol* {
        size_t i = args.size();
        switch (method) {
        case amAdd: return elemParam;
        case amIndexOf:
        case amRemove: return i == 0 ? elemParam : nullptr;
        case amInsert: return i == 1 ? elemParam : nullptr;
        case amSort:
        case amMap: return funcParam;
        default: return nullptr;
        }
    };
    ReadArguments(ttBLEFT, ttBRIGHT, source, [&](RefPtr<TTypedExpr> a) { args.push_back(std::move(a)); }, positions);
    // From here on each argument has an expression and a type, which the checks below rely on when
    // they use Typ() without a test.
    for (size_t i = 0; i < args.size(); ++i)
        if (!args[i] || !args[i]->Typ()) {
            Msgs->AddError(positions[i].Pos, u"Expression expected");
            args[i] = MakeRef<TBogusConstExpr>(prog->TypVariant, positions[i].Pos);
        }

    int n = int(args.size());
    bool countGood = n >= info->MinArgs && n <= info->MaxArgs;
    if (n > info->MaxArgs) {
        Msgs->AddError(pos, info->MaxArgs == 0 ? UnicodeString(u"No arguments expected") : UnicodeString(u"Too many arguments"));
    } else if (n < info->MinArgs) {
        Msgs->AddError(pos, u"More arguments expected");
    }
    bool isDynamic = arr->Is<TDynamicArraySymbol>();
    if (info->DynamicOnly && !isDynamic) {
        Msgs->AddErrorFmt(pos, u"Array method \"%s\" is restricted to dynamic arrays", {name});
        return MakeRef<TBogusConstExpr>(prog->TypInteger, pos);
    }
    bool isTypeName = arrayExpr->Is<TTypeReferenceExpr>();
    // A type name can answer only what the type alone determines. Low and High of a static array
    // type are fine; members of a dynamic array type, Length, and High of an open array need an
    // instance.
    if (isTypeName && (isDynamic || method == amLength || (method == amHigh && !isDynamic && arr->Is<TOpenArraySymbol>()))) {
        Msgs->AddError(pos, u"Array instance expected");
        return MakeRef<TBogusConstExpr>(prog->TypInteger, pos);
    }
    // The two helpers differ for an argument that wasn't given: arg yields null, which tells a
    // node that an optional argument is absent, while intOrZero yields a constant 0 for a required
    // one whose absence has been reported by the count check.
    auto arg = [&](int i) -> RefPtr<TTypedExpr> { return i < n ? args[size_t(i)] : nullptr; };
    auto argPos = [&](int i) { return i < n ? positions[size_t(i)].Pos : pos; };
    auto requireInt = [&](int i) {
        if (i < n && !IsIntegerLike(args[size_t(i)]->Typ())) Msgs->AddError(argPos(i), u"Integer expression expected");
    };
    auto intOrZero = [&](int i) -> RefPtr<TTypedExpr> {
        if (i < n) return args[size_t(i)];
        return TConstExpr::CreateIntegerValue(prog, 0);
    };
    auto fitItem = [&](RefPtr<TTypedExpr> item, const TScriptPos& at, bool allowArrays) {
        return FitArrayItem(elemType, std::move(item), at, allowArrays);
    };
    auto statement = [&](RefPtr<TProgramExpr> s) -> RefPtr<TTypedExpr> {
        return MakeRef<TStatementAsTypedExpr>(std::move(s));
    };

    switch (method) {
    case amLow:
        return CreateArrayLowExpr(std::move(arrayExpr), arr);
    case amHigh:
        return CreateArrayHighExpr(std::move(arrayExpr), arr);
    case amLength:
        return CreateArrayLengthExpr(std::move(arrayExpr), arr);
    case amAdd: {
        std::vector<RefPtr<TTypedExpr>> items;
        bool reported = false;
        // After the first item that doesn't fit, the rest are passed on unchecked, so a long Add
        // with wrong types gives one message. The error count is the way to notice a misfit, since
        // FitArrayItem returns the item in either case.
        for (int i = 0; i < n; ++i) {
            int32_t errors = Msgs->ErrorCount();
            items.push_back(reported ? args[size_t(i)] : fitItem(args[size_t(i)], argPos(i), true));
            if (Msgs->ErrorCount() != errors) reported = true;
        }
        return statement(MakeRef<TArrayAddExpr>(pos, std::move(arrayExpr), std::move(items)));
    }
    case amPop:
        return MakeRef<TArrayPopExpr>(prog, std::move(arrayExpr), pos);
    case amPeek:
        return MakeRef<TArrayPeekExpr>(prog, std::move(arrayExpr), pos);
    case amDelete:
        requireInt(0);
        requireInt(1);
        return statement(MakeRef<TArrayDeleteExpr>(pos, std::move(arrayExpr), intOrZero(0), arg(1)));
    case amIndexOf:
    case amRemove: {
        RefPtr<TTypedExpr> item = n > 0 ? fitItem(args[0], argPos(0), false) : MakeRef<TBogusConstExpr>(elemType, pos);
        if (n > 1 && !IsIntegerLike(args[1]->Typ())) Msgs->AddError(argPos(0), u"Integer expression expected");
        if (method == amIndexOf)
            return MakeRef<TArrayIndexOfExpr>(prog, pos, std::move(arrayExpr), std::move(item), arg(1));
        return MakeRef<TArrayRemoveExpr>(prog, pos, std::move(arrayExpr), std::move(item), arg(1));
    }
    case amInsert: {
        requireInt(0);
        RefPtr<TTypedExpr> item = n > 1 ? fitItem(args[1], argPos(1), false) : MakeRef<TBogusConstExpr>(elemType, pos);
        return statement(MakeRef<TArrayInsertExpr>(pos, std::move(arrayExpr), intOrZero(0), std::move(item)));
    }
    case amSetLength:
        requireInt(0);
        return statement(MakeRef<TArraySetLengthExpr>(pos, std::move(arrayExpr), intOrZero(0)));
    case amClear:
        // Clearing is the same as setting the length to 0, so both share one node.
        return statement(MakeRef<TArraySetLengthExpr>(pos, std::move(arrayExpr), TConstExpr::CreateIntegerValue(prog, 0)));
    case amSwap:
        requireInt(0);
        requireInt(1);
        return statement(MakeRef<TArraySwapExpr>(pos, std::move(arrayExpr), intOrZero(0), intOrZero(1)));
    case amCopy:
        requireInt(0);
        requireInt(1);
        return MakeRef<TArrayCopyExpr>(prog, pos, std::move(arrayExpr), arg(0), arg(1));
    case amSort: {
        // Without an argument the order follows from the element type, which exists for strings,
        // integers and floats. Other element types are reported, and the general node only fills
        // the place of the statement.
        if (n == 0 && countGood) {
            TTypeSymbol* u = elemType->UnAliasedType();
            if (u->Is<TBaseStringSymbol>()) return statement(MakeRef<TArraySortNaturalStringExpr>(pos, std::move(arrayExpr)));
            if (u->Is<TBaseIntegerSymbol>()) return statement(MakeRef<TArraySortNaturalIntegerExpr>(pos, std::move(arrayExpr)));
            if (u->Is<TBaseFloatSymbol>()) return statement(MakeRef<TArraySortNaturalFloatExpr>(pos, std::move(arrayExpr)));
            Msgs->AddError(pos, u"Array does not have a natural sort order");
            return statement(MakeRef<TArraySortNaturalExpr>(pos, std::move(arrayExpr)));
        }
        RefPtr<TFuncPtrExpr> comparer;
        if (countGood && n == 1) {
            TTypeSymbol* ct = args[0]->Typ();
            TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(TTypeSymbol::SafeUnAliasedType(ct));
            // The comparer must match the sort function type made for this array. If it doesn't,
            // or if there are too many arguments, an error has been added and the node is made
            // with a null comparer.
            if (f && sortType->IsCompatible(ct)) comparer = MakeRef<TFuncPtrExpr>(prog, argPos(0), args[0]);
            else
                Msgs->AddErrorFmt(argPos(0), u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")",
                                  {sortType->Caption(), ct->Caption()});
        }
        return statement(MakeRef<TArraySortExpr>(prog, pos, std::move(arrayExpr), std::move(comparer)));
    }
    case amMap: {
        RefPtr<TFuncPtrExpr> func;
        if (countGood) {
            TTypeSymbol* ft = args[0]->Typ();
            TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(TTypeSymbol::SafeUnAliasedType(ft));
            // The argument was read as any function, so the signature is checked here: it must
            // return a value and have exactly one parameter that accepts the element type. The
            // result type is free, as it decides what the mapped array holds.
            bool fits = f && f->Typ && f->ParamCount() == 1 && f->GetParam(0)->Typ &&
                        f->GetParam(0)->Typ->IsCompatible(elemType);
            if (fits) func = MakeRef<TFuncPtrExpr>(prog, argPos(0), args[0]);
            else
                Msgs->AddErrorFmt(argPos(0), u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")",
                                  {mapType->Caption(), ft->Caption()});
        }
        auto node = MakeRef<TArrayMapExpr>(prog, pos, std::move(arrayExpr), std::move(func));
        // The type of the mapped array is made by the node, yet other code may refer to it after
        // the node is gone, so it is handed over separately, as the dimension types are in
        // ReadNewArray.
        OrphanExpression(node->ResultType);
        return node;
    }
    case amReverse:
        return statement(MakeRef<TArrayReverseExpr>(pos, std::move(arrayExpr)));
    default:
        break;
    }
    Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
}

// ---------------------------------------------------------------------------
// String, set and enumeration pseudo-methods

RefPtr<TTypedExpr> TzodCompiler::ReadStringPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                                        RefPtr<TTypedExpr> stringExpr) {
    // The brackets are optional, but once opened they must be closed at once, as none of these
    // members takes an argument.
    if (Tokenizer->AcceptToken(ttBLEFT) && !Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"No parameters expected");
    TzodProgram* prog = CurrentProg;
    // Strings are indexed from 1, so High equals the length and both share a node: for 'abc' Low
    // is 1 and High is 3.
    if (FastSameText(name, u"Length") || FastSameText(name, u"High"))
        return MakeRef<TStringLengthExpr>(prog, pos, std::move(stringExpr));
    if (FastSameText(name, u"Low")) return TConstExpr::CreateIntegerValue(prog, 1);
    Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
}

RefPtr<TTypedExpr> TzodCompiler::ReadSetPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                                     RefPtr<TTypedExpr> setExpr) {
    TzodProgram* prog = CurrentProg;
    if (!Tokenizer->AcceptToken(ttBLEFT)) Stop(TokenPos(), u"\"(\" expected.");
    bool include = FastSameText(name, u"Include");
    if (!include && !FastSameText(name, u"Exclude"))
        Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
    auto* set = static_cast<TSetOfSymbol*>(setExpr->Typ()->UnAliasedType());
    TScriptPos elemPos = NextTokenPos(Tokenizer);
    RefPtr<TTypedExpr> elem = ReadExpr(set->Typ);
    if (!elem || !elem->Typ() || !elem->Typ()->IsOfType(set->Typ)) {
        Msgs->AddErrorFmt(elemPos, u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")",
                          {TSymbol::SafeGetCaption(set->Typ), elem ? TSymbol::SafeGetCaption(elem->Typ()) : UnicodeString()});
        if (!elem) elem = MakeRef<TBogusConstExpr>(prog->TypInteger, elemPos);
    }
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    auto* data = As<TDataExpr>(setExpr.get());
    // The set is changed in place, so it must be writable data; the result of a function, for
    // example, has to be refused if it isn't. The test also makes the RefCast to TDataExpr below
    // valid.
    if (!data || !data->IsWritable()) {
        Msgs->AddError(pos, u"Variable expected");
        return MakeRef<TBogusConstExpr>(prog->TypInteger, pos);
    }
    RefPtr<TProgramExpr> node;
    if (include) node = MakeRef<TSetOfIncludeExpr>(prog, RefCast<TDataExpr>(std::move(setExpr)), std::move(elem), pos);
    else node = MakeRef<TSetOfExcludeExpr>(prog, RefCast<TDataExpr>(std::move(setExpr)), std::move(elem), pos);
    return MakeRef<TStatementAsTypedExpr>(std::move(node));
}

// Constant expressions are folded into constants here, others get a node that does the work at run
// time. Only the member name is dealt with; no brackets are read.
RefPtr<TTypedExpr> TzodCompiler::ReadEnumerationPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                                             RefPtr<TTypedExpr> enumExpr) {
    TzodProgram* prog = CurrentProg;
    auto* e = As<TEnumerationSymbol>(enumExpr->Typ()->UnAliasedType());
    bool qualified = FastSameText(name, u"QualifiedName");
    if (qualified || FastSameText(name, u"Name")) {
        if (!enumExpr->IsConstant()) {
            if (qualified) return MakeRef<TEnumerationElementQualifiedNameExpr>(prog, pos, std::move(enumExpr));
            return MakeRef<TEnumerationElementNameExpr>(prog, pos, std::move(enumExpr));
        }
        int64_t v = enumExpr->EvalAsInteger(CompilerExecution.get());
        TElementSymbol* elem = e ? e->ElementByValue(v) : nullptr;
        // An enumeration value need not have a named element. For a constant this is only a hint
        // and the name becomes an empty string, so the script still compiles.
        if (!elem) {
            Msgs->AddHint(pos, u"Enumeration element is unnamed or out of range", hlNormal);
            return TConstExpr::CreateStringValue(prog, UnicodeString());
        }
        return TConstExpr::CreateStringValue(prog, qualified ? elem->QualifiedName() : elem->Name);
    }
    if (FastSameText(name, u"Value")) {
        if (enumExpr->IsConstant())
            return TConstExpr::CreateIntegerValue(prog, enumExpr->EvalAsInteger(CompilerExecution.get()));
        return MakeRef<TOrdIntExpr>(prog, pos, std::move(enumExpr));
    }
    Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
}

// ---------------------------------------------------------------------------
// new

RefPtr<TTypedExpr> TzodCompiler::ReadNew(TClassSymbol* requiredBase, bool attribute) {
    // Handles three forms: a class reference in brackets, a type name followed by "[" for an
    // array, and a class name or class reference variable. The class forms each set cls, used for
    // the checks, and classValue, on which the constructor is called; the array form leaves early
    // through ReadNewArray.
    TzodProgram* prog = CurrentProg;
    TScriptPos pos = NextTokenPos(Tokenizer);
    TClassSymbol* cls = nullptr;
    RefPtr<TTypedExpr> classValue;
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        RefPtr<TTypedExpr> e = ReadExpr();
        // The value in brackets must be data of a class reference type. cls is then the class this
        // type is declared for, while the actual class is known only when the script runs.
        auto* meta = e && e->Is<TDataExpr>() ? As<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(e->Typ())) : nullptr;
        if (!meta) Stop(pos, u"Class reference expected");
        cls = meta->TypClassSymbol();
        classValue = std::move(e);
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    } else {
        if (!Tokenizer->CurrentIsName()) Stop(pos, u"Class reference expected");
        UnicodeString name = Tokenizer->GetToken()->Text;
        TSymbol* sym = nullptr;
        // For an attribute the longer name wins: "Foo" is looked up as "FooAttribute" first. If
        // that is missing or isn't a type, the plain name is tried.
        if (attribute) sym = prog->Table()->FindSymbol(name + u"Attribute", cvPrivate);
        if (!sym || !sym->IsType()) sym = prog->Table()->FindSymbol(name, cvPrivate);
        if (!sym) Msgs->AddStopFmt(pos, u"Unknown name \"%s\"", {name});
        Tokenizer->DiscardToken();
        RecordSymbolUseReference(sym, pos, false);
        if (Tokenizer->AcceptToken(ttALEFT)) {
            if (sym->IsType()) return ReadNewArray(static_cast<TTypeSymbol*>(sym), pos);
            // The lengths are still read, with Variant as the element type, so that the tokenizer
            // gets past the closing bracket.
            Msgs->AddError(pos, u"Type expected");
            return ReadNewArray(prog->TypVariant, pos);
        }
        TSymbol* resolved = sym->IsType() ? static_cast<TTypeSymbol*>(sym)->UnAliasedType() : sym;
        if (auto* c = As<TClassSymbol>(resolved)) {
            cls = c;
            // A class name is turned into a constant of the class reference type that holds the
            // address of the class symbol as an integer. The constructor call below can then treat
            // it like a class reference taken from a variable.
            classValue = MakeRef<TConstExpr>(prog, Variant(int64_t(reinterpret_cast<intptr_t>(c))), c->MetaSymbol.get());
        } else if (auto* d = As<TDataSymbol>(sym); d && As<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(d->Typ))) {
            cls = static_cast<TClassOfSymbol*>(d->Typ->UnAliasedType())->TypClassSymbol();
            classValue = GetVarExpr(d);
        } else {
            Stop(pos, u"Class reference expected");
        }
    }
    WarnDeprecated(pos, cls);
    if (cls->IsStatic()) {
        Msgs->AddErrorFmt(pos, u"Class \"%s\" is static, instantiation not allowed", {cls->Name});
        // A null constant of the class type lets the code around it be checked as if an object had
        // been made.
        return MakeRef<TConstExpr>(prog, Variant::Null(), cls);
    }
    if (requiredBase && !cls->IsOfType(requiredBase))
        Msgs->AddErrorFmt(pos, u"Subclass of %s expected", {requiredBase->Name});
    TMethodSymbol* ctor = cls->FindDefaultConstructor(cvPrivate);
    if (!ctor) Msgs->AddStopFmt(pos, u"Class \"%s\" has no default constructor", {cls->Name});
    RecordSymbolUseImplicitReference(ctor, pos, false);
    RefPtr<TTypedExpr> call = ctor->IsOverloaded() ? ReadOverloadedMetaMethodCall(ctor, std::move(classValue), nullptr, pos)
                                                   : ReadMetaMethodCall(ctor, std::move(classValue), nullptr, nullptr, pos);
    // A constructor call that comes back without a type is given the class, so the new object can
    // be used as a value of that class. The call may be null and is then returned as it is.
    if (call && !call->Typ()) call->SetTyp(cls);
    return call;
}

// Starts behind the opening bracket and adds one length per dimension, so new Integer[3, 4] makes
// two calls of AddLengthExpr. A length of the wrong type is reported but still added, and a
// missing one becomes 0, which keeps the number of dimensions as written.
RefPtr<TTypedExpr> TzodCompiler::ReadNewArray(TTypeSymbol* elementType, const TScriptPos& pos) {
    TzodProgram* prog = CurrentProg;
    auto node = MakeRef<TNewArrayExpr>(prog, elementType, pos);
    for (;;) {
        TScriptPos lenPos = NextTokenPos(Tokenizer);
        RefPtr<TTypedExpr> len = ReadExpr(prog->TypInteger);
        if (!len || !IsIntegerLike(len->Typ())) {
            Msgs->AddError(lenPos, u"Integer expression expected");
            if (!len) len = TConstExpr::CreateIntegerValue(prog, 0);
        }
        node->AddLengthExpr(std::move(len), prog->TypInteger);
        if (Tokenizer->AcceptToken(ttCOMMA)) continue;
        if (!Tokenizer->AcceptToken(ttARIGHT)) Stop(TokenPos(), u"\"]\" expected");
        break;
    }
    // The dimension types outlive the node: variables are declared of them.
    for (auto& t : node->Typs) OrphanExpression(t);
    return node;
}

// The same as Add with a single argument, for callers that have the item already. The array must
// be dynamic, which is asserted. Since arrays are allowed as the item, a whole array of fitting
// elements can be appended too.
RefPtr<TProgramExpr> TzodCompiler::CreateArrayAddItem(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                                                      RefPtr<TTypedExpr> item) {
    auto* dyn = As<TDynamicArraySymbol>(arrayExpr->Typ()->UnAliasedType());
    ZOD_ASSERT(dyn);
    std::vector<RefPtr<TTypedExpr>> items;
    items.push_back(FitArrayItem(dyn->Typ ? dyn->Typ : CurrentProg->TypVariant, std::move(item), pos, true));
    return MakeRef<TArrayAddExpr>(pos, std::move(arrayExpr), std::move(items));
}

// ---------------------------------------------------------------------------
// Concatenation

RefPtr<TTypedExpr> TzodCompiler::CreateArrayConcat(const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                                   RefPtr<TTypedExpr>& right) {
    // Returns null if this is not a concatenation of arrays. left and right are references and are
    // moved from only when the node is built, so after a null result the caller still holds both.
    // An array constant on the right may have been prepared for the element type of the left by
    // then.
    if (!left || !left->Typ() || !right || !right->Typ()) return nullptr;
    auto* dyn = As<TDynamicArraySymbol>(left->Typ()->UnAliasedType());
    if (!dyn) return nullptr;
    TTypeSymbol* rt = right->Typ()->UnAliasedType();
    if (auto* c = As<TArrayConstantExpr>(right.get())) {
        // Integers in the constant become floats before it is prepared, so that an array of Float
        // can be joined with [1, 2].
        if (dyn->Typ && dyn->Typ->UnAliasedType()->Is<TBaseFloatSymbol>() && IsIntegerLike(c->ElementType()))
            c->ElementsToFloat(CurrentProg);
        c->Prepare(CurrentProg, dyn->Typ);
    }
    bool fits = false;
    // Dynamic arrays fit if the types or their element types are compatible. A static array must
    // be data and either empty or of a compatible element type; open arrays do not fit.
    if (auto* rd = As<TDynamicArraySymbol>(rt)) fits = dyn->IsCompatible(rd) || (dyn->Typ && rd->Typ && dyn->Typ->IsCompatible(rd->Typ));
    else if (auto* rs = As<TStaticArraySymbol>(rt); rs && !rs->Is<TOpenArraySymbol>())
        fits = right->Is<TDataExpr>() && (rs->IsEmptyArray() || (dyn->Typ && dyn->Typ->IsCompatible(rs->Typ)));
    if (!fits) {
        // Arrays of different elements do not join; anything else is left to
        // the operator table (which reports it).
        auto* ra = As<TArraySymbol>(rt);
        if (!ra || !dyn->Typ || !ra->Typ || dyn->Typ->IsCompatible(ra->Typ)) return nullptr;
        // After the report the node is built all the same. The result has the type of the left
        // array, and no second message about the operator follows.
        ReportIncompatibleTypes(CurrentProg, pos, u"Incompatible types: \"%s\" and \"%s\"", left->Typ(), right->Typ());
    }
    auto node = MakeRef<TArrayConcatExpr>(pos, dyn);
    node->AddArg(std::move(left));
    node->AddArg(std::move(right));
    return node;
}

} // namespace zod
