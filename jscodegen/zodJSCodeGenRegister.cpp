// Which emitter writes each class of node: one generator object per
// registered class.
#include "zodConnectorExprs.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodCoreExprsAppend.h"
#include "zodCoreExprsRecords.h"
#include "zodCoreExprsSpecial.h"
#include "zodJSCodeGenExprs.h"
#include "zodJSLibModule.h"
#include "zodJSRTL.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"
#include "zodSetOfExprs.h"

namespace zod {

namespace {

// Fills the generator table of a TzodJSCodeGen, so that a node class met in a program leads to the
// object that writes its JavaScript. RegisterJSCodeGens is a long list of rows passed to small
// helpers. Each pairs node classes with a dedicated emitter class, Template describes the output
// as text with numbered operands, and BinOp and Compound give a shared emitter its operator. The
// helpers keep no state of their own: what they build is handed to cg. In Each the emitter comes
// first and the node classes follow, the reverse of the order in cg->Register.
template <class TGen, class... TExprs> void Each(TzodJSCodeGen* cg) { (cg->Register<TExprs, TGen>(), ...); }

// Numbers in items pick an operand by position and the text items frame them, so {u'(', 0, u">=",
// 1, u')'} gives (a>=b) for operands a and b. The fold builds a separate generator for each class
// of the pack from the same items. Without the last two arguments the row is an expression that
// depends on no helper.
template <class... TExprs> void Template(TzodJSCodeGen* cg, std::initializer_list<TzodTemplateItem> items,
                                         bool statement = false, const UnicodeString& dependency = {}) {
    (cg->RegisterCodeGen(TExprs::StaticClass(),
                         std::make_unique<TzodExprGenericCodeGen>(items, statement, dependency)),
     ...);
}

// Hands the operator text and the chained flag to a new emitter per class. The flag is true in the
// rows for string + and for *, and false for /, so a new row has to decide whether its operator
// may be regrouped.
template <class... TExprs> void BinOp(TzodJSCodeGen* cg, const char16_t* op, bool chained) {
    (cg->RegisterCodeGen(TExprs::StaticClass(), std::make_unique<TJSBinOpExpr>(op, chained)), ...);
}

// The two texts are spellings of one operation: the JavaScript operator and the name of a $DIdx
// helper. They have to agree, since += paired with $DIdxMinus would give different results
// depending on which one is written.
template <class... TExprs> void Compound(TzodJSCodeGen* cg, const char16_t* op, const char16_t* checked) {
    (cg->RegisterCodeGen(TExprs::StaticClass(), std::make_unique<TJSCompoundExpr>(op, checked)), ...);
}

// Passed as the third argument of Template; rows that omit it take the default false.
constexpr bool S = true; // a statement template

} // namespace

// Must run before cg is asked to write nodes of these classes, and cg must not be null, since it
// is used at once. Generators made by Template, BinOp, Compound and the bit operator rows are
// passed over as unique_ptr, so nothing here has to free them. In a template row a bare number is
// an operand index, while a digit inside a string is output text.
void RegisterJSCodeGens(TzodJSCodeGen* cg) {
    // Blocks, null, wrapper, constants.
    Each<TJSBlockInitExpr, TBlockInitExpr>(cg);
    Each<TJSBlockExprBase, TBlockFinalExpr, TBlockExprNoTable, TBlockExprNoTable2, TBlockExprNoTable3,
         TBlockExprNoTable4>(cg);
    Each<TJSBlockExprBase, TBlockRawExpr>(cg);
    Each<TJSBlockExpr, TBlockExpr>(cg);
    Each<TJSRAWBlockExpr, TzodJSBlockExpr>(cg);
    // Writes a comment, which has no effect when the script runs. The text brings its own line
    // end, and the row leaves the statement flag false.
    Template<TNullExpr>(cg, {u"/* null */\r\n"});
    Each<TJSNoResultWrapperExpr, TNoResultWrapperExpr>(cg);
    Each<TJSStatementAsTypedExpr, TStatementAsTypedExpr, TSpecialStatementExpr>(cg);
    Each<TJSConstExpr, TConstExpr, TUnifiedConstExpr>(cg);
    Each<TJSConstIntExpr, TConstIntExpr>(cg);
    Each<TJSConstStringExpr, TConstStringExpr>(cg);
    Each<TJSConstFloatExpr, TConstFloatExpr>(cg);
    Each<TJSConstBooleanExpr, TConstBooleanExpr>(cg);
    // Nil is JavaScript null, not undefined. The Assigned templates below test with !==null and
    // depend on this choice.
    Template<TConstNilExpr>(cg, {u"null"});
    Each<TJSConstArrayExpr, TConstArrayExpr>(cg);
    Each<TJSResourceStringExpr, TResourceStringExpr>(cg);
    Each<TJSArrayConstantExpr, TArrayConstantExpr>(cg);
    Each<TJSSegmentedExpr, TSegmentedExpr>(cg);
    Each<TJSTypeReferenceExpr, TTypeReferenceExpr>(cg);

    // Assignments, variables, parameters, records.
    Each<TJSAssignExpr, TAssignExpr, TAppendPartsVarExpr>(cg);
    Each<TJSAssignClassOfExpr, TAssignClassOfExpr>(cg);
    Each<TJSAssignDataExpr, TAssignDataExpr>(cg);
    Each<TJSAssignFuncExpr, TAssignFuncExpr>(cg);
    Each<TJSAssignConstToIntegerVarExpr, TAssignConstToIntegerVarExpr>(cg);
    Each<TJSAssignConstToFloatVarExpr, TAssignConstToFloatVarExpr>(cg);
    Each<TJSAssignConstToBoolVarExpr, TAssignConstToBoolVarExpr>(cg);
    Each<TJSAssignConstToStringVarExpr, TAssignConstToStringVarExpr>(cg);
    Each<TJSAssignNilToVarExpr, TAssignNilToVarExpr, TAssignNilClassToVarExpr>(cg);
    Each<TJSAssignConstDataToVarExpr, TAssignConstDataToVarExpr>(cg);
    Each<TJAssignArrayConstantExpr, TAssignArrayConstantExpr>(cg);
    Each<TJSVarExpr, TVarExpr, TBaseTypeVarExpr, TSelfVarExpr, TSelfObjectVarExpr, TVarParentExpr, TIntVarExpr,
         TFloatVarExpr, TStrVarExpr, TBoolVarExpr, TObjectVarExpr>(cg);
    Each<TJSVarParamExpr, TVarParamExpr, TVarParamParentExpr>(cg);
    Each<TJSLazyParamExpr, TLazyParamExpr>(cg);
    Each<TJSConstParamExpr, TConstParamExpr, TConstParamParentExpr>(cg);
    Each<TJSRecordExpr, TRecordExpr, TRecordVarExpr>(cg);
    Each<TJSDynamicRecordExpr, TDynamicRecordExpr>(cg);
    Each<TJSInitDataExpr, TInitDataExpr>(cg);

    // Conversions.
    Template<TConvIntToBoolExpr, TConvFloatToBoolExpr, TConvVarToBoolExpr>(cg, {u'(', 0, u"?true:false)"});
    // The template is just the operand, so these conversions add no JavaScript: a stays a.
    Template<TConvVariantExpr, TConvExternalExpr, TOrdIntExpr>(cg, {0});
    Each<TJSConvIntegerExpr, TConvOrdToIntegerExpr, TConvVarToIntegerExpr, TConvFloatToIntegerExpr>(cg);
    Each<TJSConvFloatExpr, TConvIntToFloatExpr, TConvVarToFloatExpr>(cg);
    Each<TJSConvStringExpr, TConvVarToStringExpr>(cg);
    Each<TJSConvStaticArrayToDynamicExpr, TConvStaticArrayToDynamicExpr>(cg);

    // Class and interface casts and tests.
    Each<TJSClassAsClassExpr, TClassAsClassExpr>(cg);
    Each<TJSObjAsClassExpr, TObjAsClassExpr>(cg);
    Each<TJSIsOpExpr, TIsOpExpr>(cg);
    Each<TJSObjAsIntfExpr, TObjAsIntfExpr>(cg);
    Each<TJSObjToClassTypeExpr, TObjToClassTypeExpr>(cg);
    Each<TJSIntfAsClassExpr, TIntfAsClassExpr>(cg);
    Each<TJSIntfAsIntfExpr, TIntfAsIntfExpr>(cg);
    Each<TJSTImplementsIntfOpExpr, TImplementsIntfOpExpr>(cg);
    Each<TJSTClassImplementsIntfOpExpr, TClassImplementsIntfOpExpr>(cg);
    // The strict === compares references without converting them, so two objects with equal
    // contents still differ, and null does not equal undefined.
    Template<TIntfCmpExpr, TObjCmpEqualExpr>(cg, {u'(', 0, u"===", 1, u')'});

    // Arithmetic, concatenation, compound assignment.
    BinOp<TAddStrExpr>(cg, u"+", true);
    Each<TJSAddOpExpr, TAddIntExpr, TAddFloatExpr, TAddVariantExpr>(cg);
    Each<TJSSubOpExpr, TSubIntExpr, TSubFloatExpr, TSubVariantExpr>(cg);
    BinOp<TMultIntExpr, TMultFloatExpr, TMultVariantExpr>(cg, u"*", true);
    // Not chained, because grouping matters in division: 8/(4/2) is 4, while 8/4/2 is 1.
    BinOp<TDivideExpr>(cg, u"/", false);
    Each<TJSModExpr, TModExpr, TModConstExpr>(cg);
    Each<TJSMultIntPow2Expr, TMultIntPow2Expr>(cg);
    Each<TJSDivExpr, TDivExpr, TDivConstExpr>(cg);
    Each<TJSSqrExpr, TSqrFloatExpr, TSqrIntExpr>(cg);
    // The outer parentheses keep the minus apart from an operator in front of it. Subtracting -b
    // gives a-(-b); without them it would read a--b, which JavaScript takes for a decrement.
    Template<TNegIntExpr, TNegFloatExpr, TNegVariantExpr>(cg, {u'(', u'-', 0, u')'});
    // JavaScript uses += both to append text and to add a number, so one template serves both
    // nodes. It is a statement, so the value of the assignment is not meant for an enclosing
    // expression.
    Template<TAppendStringVarExpr, TIncIntVarExpr>(cg, {0, u"+=", -1}, S);
    Each<TJSAppendConstStringVarExpr, TAppendConstStringVarExpr>(cg);
    Template<TDecIntVarExpr>(cg, {0, u"-=", -1}, S);
    // The first text is what JavaScript can do on a plain target; the second names the helper that
    // belongs to the same operation. The three rows below follow the same pattern.
    Compound<TPlusAssignIntExpr, TPlusAssignFloatExpr, TPlusAssignStrExpr, TPlusAssignExpr>(cg, u"+=", u"$DIdxAdd");
    Compound<TMinusAssignIntExpr, TMinusAssignFloatExpr, TMinusAssignExpr>(cg, u"-=", u"$DIdxMinus");
    Compound<TMultAssignIntExpr, TMultAssignFloatExpr, TMultAssignExpr>(cg, u"*=", u"$DIdxMult");
    Compound<TDivideAssignExpr>(cg, u"/=", u"$DIdxDiv");

    // Increments, successor and predecessor, absolute value, shifts, bits.
    Each<TJSIncVarFuncExpr, TIncVarFuncExpr>(cg);
    Each<TJSDecVarFuncExpr, TDecVarFuncExpr>(cg);
    // The 1 is an operand index, not the number one: the step is the second operand, so a and 3
    // give (a+3). The next row subtracts the step in the same way.
    Template<TSuccFuncExpr>(cg, {u'(', 0, u'+', 1, u')'});
    Template<TPredFuncExpr>(cg, {u'(', 0, u'-', 1, u')'});
    Template<TAbsIntExpr, TAbsFloatExpr, TAbsVariantExpr>(cg, {u"Math.abs", u'(', 0, u')'});
    Each<TJSShrExpr, TShrExpr>(cg);
    Each<TJSShlExpr, TShlExpr>(cg);
    Each<TJSSarExpr, TSarExpr>(cg);
    // The emitter gets the operator and the name of a helper. The difference matters for large
    // numbers, because JavaScript's own bit operators first reduce their operands to 32 bits:
    // 4294967296|1 is 1.
    cg->RegisterCodeGen(TIntAndExpr::StaticClass(), std::make_unique<TJSBitOpExpr>(u"&", u"$And"));
    cg->RegisterCodeGen(TIntOrExpr::StaticClass(), std::make_unique<TJSBitOpExpr>(u"|", u"$Or"));
    cg->RegisterCodeGen(TIntXorExpr::StaticClass(), std::make_unique<TJSBitOpExpr>(u"^", u"$Xor"));
    // Plain ^ with no helper, so the operands are reduced to 32 bits and the result is a number
    // even for Booleans: true^false is 1.
    Template<TVariantXorExpr>(cg, {u'(', 0, u'^', 1, u')'});
    // The complement in two's complement, exact for every number.
    Template<TNotIntExpr>(cg, {u"(-1-", 0, u')'});

    // Boolean and variant logic.
    Template<TBoolAndExpr, TVariantAndExpr>(cg, {u'(', 0, u"&&", 1, u')'});
    // As with && above, the right operand is not evaluated when the left one decides. With
    // operands that are not Booleans, JavaScript returns one of the operands and not true or
    // false: (0||5) is 5.
    Template<TBoolOrExpr, TVariantOrExpr>(cg, {u'(', 0, u"||", 1, u')'});
    // The two negations turn both sides into real Booleans before they are compared. For 1 and
    // true, a direct strict comparison would see two different values, but !1 and !true are both
    // false, so the xor is false.
    Template<TBoolXorExpr>(cg, {u"(!", 0, u" != !", 1, u')'});
    // False just when the left side holds and the right side does not. The right operand is
    // evaluated only if the left one is true.
    Template<TBoolImpliesExpr>(cg, {u"(!", 0, u" || ", 1, u')'});
    // In JavaScript ! binds tighter than a comparison, so a compound operand has to bring its own
    // parentheses, as the comparison templates do: (a==b) becomes (!(a==b)).
    Template<TNotBoolExpr, TNotVariantExpr>(cg, {u'(', u'!', 0, u')'});

    // Assigned and Defined.
    Template<TAssignedInstanceExpr, TAssignedInterfaceExpr, TAssignedMetaClassExpr, TAssignedFuncPtrExpr>(
        cg, {u'(', 0, u"!==null", u')'});
    // Tests against undefined, so a value of null counts as defined, unlike in the Assigned
    // templates above.
    Template<TDefinedExpr>(cg, {u'(', 0, u"!==undefined", u')'});

    // Comparisons.
    Template<TRelEqualBoolExpr, TRelEqualIntExpr, TRelEqualStringExpr, TRelEqualFloatExpr, TRelEqualVariantExpr,
             TRelEqualMetaExpr>(cg, {u'(', 0, u"==", 1, u')'});
    // The loose != converts operands of different kinds, so 1 and "1" count as equal, and so do
    // null and undefined. Object comparisons use the strict operators instead.
    Template<TRelNotEqualBoolExpr, TRelNotEqualIntExpr, TRelNotEqualStringExpr, TRelNotEqualFloatExpr,
             TRelNotEqualVariantExpr, TRelNotEqualMetaExpr>(cg, {u'(', 0, u"!=", 1, u')'});
    // Looks for operand 0 inside operand 1, hence the reversed order. The inner parentheses make
    // .indexOf apply to the whole of a compound operand: (a+b).indexOf(c), where a+b.indexOf(c)
    // would search b alone. The test is >=0 because a match at the start returns 0 and a miss
    // returns -1.
    Template<TStringInStringExpr>(cg, {u'(', u'(', 1, u')', u".indexOf", u'(', 0, u')', u">=0)"});
    // The same test without parentheses round operand 1, which therefore has to be something that
    // takes .indexOf directly, as a name or a string literal does.
    Template<TVarStringInConstStringExpr, TConstStringInVarStringExpr>(
        cg, {u'(', 1, u".indexOf", u'(', 0, u')', u">=0)"});
    Template<TObjCmpNotEqualExpr>(cg, {u'(', 0, u"!==", 1, u')'});
    // For strings JavaScript compares UTF-16 code units, without regard to language or case:
    // "Z">="a" is false.
    Template<TRelGreaterEqualIntExpr, TRelGreaterEqualStringExpr, TRelGreaterEqualFloatExpr,
             TRelGreaterEqualVariantExpr>(cg, {u'(', 0, u">=", 1, u')'});
    Template<TRelLessEqualIntExpr, TRelLessEqualStringExpr, TRelLessEqualFloatExpr, TRelLessEqualVariantExpr>(
        cg, {u'(', 0, u"<=", 1, u')'});
    Template<TRelGreaterIntExpr, TRelGreaterStringExpr, TRelGreaterFloatExpr, TRelGreaterVariantExpr>(
        cg, {u'(', 0, u'>', 1, u')'});
    Template<TRelLessIntExpr, TRelLessStringExpr, TRelLessFloatExpr, TRelLessVariantExpr>(
        cg, {u'(', 0, u'<', 1, u')'});
    // The zero is part of the text here, so these two nodes have one operand: a gives (a==0).
    Template<TRelIntIsZeroExpr>(cg, {u'(', 0, u"==0)"});
    Template<TRelIntIsNotZeroExpr>(cg, {u'(', 0, u"!=0)"});

    // Conditionals, "in" and case.
    Each<TJSIfThenElseValueExpr, TIfThenElseValueExpr>(cg);
    Each<TJSIfThenExpr, TIfThenExpr>(cg);
    Each<TJSIfThenElseExpr, TIfThenElseExpr>(cg);
    Each<TJSInOpExpr, TInOpExpr, TStringInOpExpr, TIntegerInOpExpr>(cg);
    Each<TJSBitwiseInOpExpr, TBitwiseInOpExpr>(cg);
    Each<TJSCaseExpr, TCaseExpr, TCaseStringExpr, TCaseIntegerExpr>(cg);

    // Loops, loop control, exit, raise, exceptions.
    Each<TJSForUpwardExpr, TForUpwardExpr>(cg);
    Each<TJSForDownwardExpr, TForDownwardExpr>(cg);
    Each<TJSForUpwardStepExpr, TForUpwardStepExpr>(cg);
    Each<TJSForDownwardStepExpr, TForDownwardStepExpr>(cg);
    Each<TJSForCharCodeInStrExpr, TForCharCodeInStrExpr>(cg);
    Each<TJSForCharInStrExpr, TForCharInStrExpr>(cg);
    Each<TJSWhileExpr, TWhileExpr>(cg);
    // Operand 0 is the condition and operand 1 the body, although the body is written first. A
    // repeat loop ends when its condition becomes true while do-while goes on as long as it is
    // true, hence the negation.
    Template<TRepeatExpr>(cg, {u"do {", u'\t', 1, u'\b', u"} while (!", 0, u')'}, S);
    // The body is operand 1, as in the repeat template. The condition is constant, so the loop
    // ends only through a jump out of it, such as break, return or throw.
    Template<TLoopExpr>(cg, {u"while (1) {", u'\t', 1, u'\b', u'}'}, S);
    Template<TContinueExpr>(cg, {u"continue"}, S);
    // Carries no label, so it leaves the innermost loop or switch of the JavaScript around it. An
    // emitter that puts a switch or an extra loop around statements changes what this break
    // leaves.
    Template<TBreakExpr>(cg, {u"break"}, S);
    Each<TJSExitValueExpr, TExitValueExpr>(cg);
    Each<TJSExitExpr, TExitExpr>(cg);
    Each<TJSRaiseExpr, TRaiseExpr>(cg);
    // The name $e is fixed in the text, so the JavaScript around this statement has to bind the
    // caught value to exactly that name.
    Template<TReraiseExpr>(cg, {u"throw $e"}, S);
    Each<TJSExceptExpr, TExceptExpr>(cg);
    Each<TJSFinallyExpr, TFinallyExpr>(cg);
    Each<TJSDebugBreakExpr, TDebugBreakExpr>(cg);

    // Sets.
    Each<TJSSetOfFunctionExpr, TSetOfIncludeExpr, TSetOfExcludeExpr>(cg);
    Each<TJSSetOfInExpr, TSetOfInExpr, TSetOfSmallInExpr>(cg);
    Each<TJSConvStaticArrayToSetOfExpr, TConvStaticArrayToSetOfExpr>(cg);
    Each<TJSConvSetOfToIntegerExpr, TConvSetOfToIntegerExpr>(cg);
    Each<TJSConvIntegerToSetOfExpr, TConvIntegerToSetOfExpr>(cg);

    // Arrays and strings.
    Each<TJSNewArrayExpr, TNewArrayExpr>(cg);
    Each<TJSArraySetLengthExpr, TArraySetLengthExpr>(cg);
    Each<TJSArrayAddExpr, TArrayAddExpr>(cg);
    Each<TJSArrayPeekExpr, TArrayPeekExpr>(cg);
    Each<TJSArrayPopExpr, TArrayPopExpr>(cg);
    Each<TJSArrayDeleteExpr, TArrayDeleteExpr>(cg);
    Each<TJSArrayIndexOfExpr, TArrayIndexOfExpr>(cg);
    Each<TJSArrayRemoveExpr, TArrayRemoveExpr>(cg);
    Each<TJSArrayInsertExpr, TArrayInsertExpr>(cg);
    Each<TJSArrayCopyExpr, TArrayCopyExpr>(cg);
    Each<TJSArraySwapExpr, TArraySwapExpr>(cg);
    Each<TJSArraySortExpr, TArraySortExpr>(cg);
    Each<TJSArrayMapExpr, TArrayMapExpr>(cg);
    Each<TJSArrayConcatExpr, TArrayConcatExpr>(cg);
    // JavaScript reverses the array in place, so the returned reference can be dropped and a
    // statement is enough.
    Template<TArrayReverseExpr>(cg, {0, u".reverse()"}, S);
    // Without a comparison function JavaScript sorts by the text of the elements, which is the
    // order wanted for strings.
    Template<TArraySortNaturalStringExpr>(cg, {0, u".sort()"}, S);
    // Numbers need the comparison function, since the default order by text would put 10 before 9.
    // The last argument names $CmpNum as a dependency because the emitted call refers to it.
    Template<TArraySortNaturalIntegerExpr, TArraySortNaturalFloatExpr>(cg, {0, u".sort($CmpNum)"}, S, u"$CmpNum");
    Each<TJSStaticArrayExpr, TStaticArrayExpr>(cg);
    Each<TJSStaticArrayBoolExpr, TStaticArrayBoolExpr>(cg);
    Each<TJSDynamicArrayExpr, TDynamicArrayExpr, TDynamicArrayVarExpr, TOpenArrayExpr>(cg);
    Each<TJSDynamicArraySetExpr, TDynamicArraySetExpr, TDynamicArraySetVarExpr, TDynamicArraySetDataExpr>(cg);
    Each<TJSStringArrayOpExpr, TStringArrayOpExpr>(cg);
    Each<TJSStringArraySetExpr, TStringArraySetExpr>(cg);
    Each<TJSVarStringArraySetExpr, TVarStringArraySetExpr>(cg);
    Each<TJSArrayLengthExpr, TArrayLengthExpr, TOpenArrayLengthExpr>(cg);
    Template<TStringLengthExpr>(cg, {0, u".length"});

    // Ordinals and enumeration names.
    Each<TJSOrdExpr, TOrdExpr>(cg);
    // The parentheses are needed because ?: binds more weakly than arithmetic: 2+(b?1:0) adds,
    // while 2+b?1:0 would test the sum.
    Template<TOrdBoolExpr>(cg, {u'(', 0, u"?1:0)"});
    Each<TJSEnumerationElementNameExpr, TEnumerationElementNameExpr>(cg);
    Each<TJSEnumerationElementQualifiedNameExpr, TEnumerationElementQualifiedNameExpr>(cg);
    Each<TJSOrdStrExpr, TOrdStrExpr>(cg);

    // Calls.
    Each<TJSFuncBaseExpr, TFuncExpr, TFuncSimpleExpr>(cg);
    Each<TJSMagicFuncExpr, TMagicIntFuncExpr, TMagicStringFuncExpr, TMagicFloatFuncExpr, TMagicBoolFuncExpr,
         TMagicVariantFuncExpr, TMagicProcedureExpr, TMagicDataFuncExpr>(cg);
    Each<TJSRecordMethodExpr, TRecordMethodExpr>(cg);
    Each<TJSHelperMethodExpr, THelperMethodExpr>(cg);
    Each<TJSConstructorStaticExpr, TConstructorStaticExpr, TConstructorStaticDefaultExpr>(cg);
    Each<TJSConstructorVirtualExpr, TConstructorVirtualExpr>(cg);
    // A constructor run on an existing object and a destructor share the emitter of ordinary
    // virtual methods; TConstructorVirtualExpr has its own in the row above. The static forms in
    // the next row are split the same way.
    Each<TJSMethodVirtualExpr, TConstructorVirtualObjExpr, TDestructorVirtualExpr, TMethodVirtualExpr>(cg);
    Each<TJSMethodStaticExpr, TConstructorStaticObjExpr, TDestructorStaticExpr, TMethodStaticExpr>(cg);
    Each<TJSMethodInterfaceExpr, TMethodInterfaceExpr>(cg);
    Each<TJSMethodInterfaceAnonymousExpr, TMethodInterfaceAnonymousExpr>(cg);
    Each<TJSClassMethodStaticExpr, TClassMethodStaticExpr>(cg);
    Each<TJSClassMethodVirtualExpr, TClassMethodVirtualExpr>(cg);
    Each<TJSConnectorCallExpr, TConnectorCallExpr>(cg);
    // Fast and ordinary reads get the same emitter class, so picking the fast node does not by
    // itself select other output code. The same holds for the writes below.
    Each<TJSConnectorReadExpr, TConnectorReadExpr, TConnectorFastReadExpr>(cg);
    Each<TJSConnectorWriteExpr, TConnectorWriteExpr, TConnectorFastWriteExpr>(cg);
    Each<TJSConnectorForInExpr, TConnectorForInExpr>(cg);
    Each<TJSConnectorCastExpr, TConnectorCastExpr>(cg);
    Each<TJSFuncPtrExpr, TFuncPtrExpr>(cg);
    Each<TJSFuncRefExpr, TFuncRefExpr>(cg);
    Each<TJSAnonymousFuncRefExpr, TAnonymousFuncRefExpr>(cg);

    // Fields; Assert, Declared, Defined, Swap.
    Each<TJSFieldExpr, TFieldExpr, TFieldVarExpr, TReadOnlyFieldExpr>(cg);
    Each<TJSAssertExpr, TAssertExpr>(cg);
    Each<TJSDeclaredExpr, TDeclaredExpr>(cg);
    // Separate from TDefinedExpr, which is a plain template that compares its operand with
    // undefined.
    Each<TJSConditionalDefinedExpr, TConditionalDefinedExpr>(cg);
    Each<TJSSwapExpr, TSwapExpr>(cg);
}

} // namespace zod
