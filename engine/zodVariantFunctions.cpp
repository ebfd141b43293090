/*
 * Gives scripts the means to clear, inspect and convert Variants, plus named constants for the
 * kind codes. The test, kind and string functions evaluate their argument expression directly
 * through ArgVariant, while clearing and conversion read their parameters from the program info.
 * RegisterVariantFunctions ties it together: it hands over the callback that builds the
 * enumeration, then registers the functions, two of which name that enumeration in their
 * signatures.
 */
#include "zodVariantFunctions.h"

#include "zodExprsProgramInfo.h"
#include "zodUtils.h"

namespace zod {

namespace {
// Runs the argument's expression on each call, so a caller should fetch an argument once and keep
// the result, or script side effects would repeat.
Variant ArgVariant(const TExprBaseListExec& args, int32_t i) {
    Variant v;
    args.ExprBase(i)->EvalAsVariant(args.Execution, v);
    return v;
}
} // namespace

// Clears through a pointer to the parameter, which is why the registration declares it as "@v".
void TVarClearFunc::Execute(TProgramInfo& info) { info.GetParamAsPVariant(0)->Clear(); }

bool TVarIsNullFunc::DoEvalAsBoolean(const TExprBaseListExec& args) { return ArgVariant(args, 0).IsNull(); }
bool TVarIsEmptyFunc::DoEvalAsBoolean(const TExprBaseListExec& args) { return ArgVariant(args, 0).IsEmpty(); }
bool TVarIsClearFunc::DoEvalAsBoolean(const TExprBaseListExec& args) { return ArgVariant(args, 0).IsClear(); }
int64_t TVarTypeFunc::DoEvalAsInteger(const TExprBaseListExec& args) { return ArgVariant(args, 0).VarType(); }

void TVarAsTypeFunc::Execute(TProgramInfo& info) {
    // Kept in 64 bits until the range check is done: narrowing first would turn 0x10003 into 3,
    // the code of varInteger, and convert instead of raising the error.
    int64_t vt = info.GetParamAsInteger(1);
    // Codes outside the 16-bit range are no kind at all.
    if (vt < 0 || vt > 0xFFFF) VarBadTypeError();
    info.SetResultAsVariant(VarAsType(info.GetParamAsVariant(0), static_cast<TVarType>(vt)));
}

void TVarToStrFunc::DoEvalAsString(const TExprBaseListExec& args, UnicodeString& result) {
    result = VarToStr(ArgVariant(args, 0));
}

void TVarToStrFunc::CompileTimeCheck(TzodProgram* prog, TFuncExprBase* expr) {
    if (!prog || !prog->CompileMsgs || expr->ArgCount() < 1) return;
    TTypedExpr* arg = expr->Arg(0);
    // Aliases are resolved first, so an argument whose type is merely another name for String also
    // gets the hint.
    if (!arg || !zod::Is<TBaseStringSymbol>(TTypeSymbol::SafeUnAliasedType(arg->Typ()))) return;
    // Constants and shared variable nodes carry no position of their own:
    // the call's stands in.
    TScriptPos pos = arg->ScriptPos();
    if (!pos.IsDefined()) pos = expr->ScriptPos();
    prog->CompileMsgs->AddHint(pos, u"Redundant function call");
}

namespace {

struct TVarTypeElement {
    const char16_t* Name;
    TVarType Value;
};

// The script name varString stands for varUString, so a script comparing against varString tests
// for the Unicode kind. varTypeMask, varArray and varByRef are a mask and flag bits to combine
// with a kind, not kinds themselves.
constexpr TVarTypeElement cVarTypeElements[] = {
    {u"varEmpty", varEmpty},       {u"varNull", varNull},         {u"varSmallint", varSmallint},
    {u"varInteger", varInteger},   {u"varSingle", varSingle},     {u"varDouble", varDouble},
    {u"varCurrency", varCurrency}, {u"varDate", varDate},         {u"varOleStr", varOleStr},
    {u"varDispatch", varDispatch}, {u"varError", varError},       {u"varBoolean", varBoolean},
    {u"varVariant", varVariant},   {u"varUnknown", varUnknown},   {u"varShortInt", varShortInt},
    {u"varByte", varByte},         {u"varWord", varWord},         {u"varLongWord", varLongWord},
    {u"varInt64", varInt64},       {u"varStrArg", varStrArg},     {u"varString", varUString},
    {u"varAny", varAny},           {u"varTypeMask", varTypeMask}, {u"varArray", varArray},
    {u"varByRef", varByRef},
};

void AddVarTypeSymbol(TSystemSymbolTable* systemTable, TUnitMainSymbols*, TSymbolTable* table) {
    // Without a system table the base type is looked up by name in the table being filled.
    TTypeSymbol* intType = systemTable ? systemTable->TypInteger : table->FindTypeSymbol(u"Integer", cvMagic);
    auto* enumSym = table->AddNew<TEnumerationSymbol>(UnicodeString(u"TVarType"), intType, enumClassic);
    for (const TVarTypeElement& e : cVarTypeElements) {
        RefPtr<TElementSymbol> element = MakeRef<TElementSymbol>(UnicodeString(e.Name), enumSym, e.Value, true);
        // Classic elements are names of the scope too: both tables hold one.
        enumSym->AddElement(RefPtr<TElementSymbol>(element).detach());
        // The copy above took its own reference, so this detach gives away the original one;
        // swapping the two steps would leave nothing to copy for the enumeration.
        table->AddSymbol(element.detach());
    }
}

} // namespace

void RegisterVariantFunctions() {
    RegisterInternalSymbolsProc(&AddVarTypeSymbol);
    const UnicodeString V = u"Variant", B = u"Boolean";
    RegisterInternalFunction<TVarClearFunc>(u"VarClear", {u"@v", V}, {});
    RegisterInternalFunction<TVarIsNullFunc>(u"VarIsNull", {u"v", V}, B);
    RegisterInternalFunction<TVarIsEmptyFunc>(u"VarIsEmpty", {u"v", V}, B);
    RegisterInternalFunction<TVarIsClearFunc>(u"VarIsClear", {u"v", V}, B);
    RegisterInternalFunction<TVarTypeFunc>(u"VarType", {u"v", V}, u"TVarType");
    RegisterInternalFunction<TVarAsTypeFunc>(u"VarAsType", {u"v", V, u"VarType", u"TVarType"}, V);
    RegisterInternalFunction<TVarToStrFunc>(u"VarToStr", {u"v", V}, u"String");
}

} // namespace zod
