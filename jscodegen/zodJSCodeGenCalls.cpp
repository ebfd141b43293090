// Emitters of calls, constructors and function references.
#include "zodConstExprs.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsRecords.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodJSCodeGenExprs.h"
#include "zodJSRTL.h"
#include "zodJSRTLMagic.h"
#include "zodMethodExprs.h"

namespace zod {

namespace {

// Looks through one level of alias, so the emitters below name the target and match arguments
// against the target's parameters. An alias with no AliasedFunc is returned as it is, and a call
// with no symbol gives null, which callers must test for.
TFuncSymbol* CalledFunction(TFuncExprBase* call) {
    TFuncSymbol* func = call->FuncSym;
    if (auto* alias = As<TAliasMethodSymbol>(func); alias && alias->AliasedFunc) return alias->AliasedFunc;
    return func;
}

// Asked by the CodeGenBeginParams methods after they write the receiver: WriteArguments puts a
// comma between arguments but none before the first, so the comma after the receiver has to come
// from there. For f(a,b) on x the pieces are "x", "," and "a,b".
bool HasParams(TFuncSymbol* func) { return func && func->ParamCount() > 0; }

// Works from the static type, after unaliasing: an object gives its class, a class reference gives
// the class it is declared over, and other types or a null expression give null. The class met at
// run time may be a descendant.
TClassSymbol* ClassOfExpr(TTypedExpr* expr) {
    TTypeSymbol* t = expr ? TTypeSymbol::SafeUnAliasedType(expr->Typ()) : nullptr;
    if (auto* cls = As<TClassSymbol>(t)) return cls;
    if (auto* meta = As<TClassOfSymbol>(t)) return meta->TypClassSymbol();
    return nullptr;
}

// The class a constant class reference names.
TClassSymbol* ConstantClass(TTypedExpr* expr) {
    // The constant's first data slot holds the class reference as an integer, which is mapped back
    // to the symbol. When the slot is empty, is no integer or resolves to no class, the declared
    // type decides instead.
    if (auto* c = As<TConstExpr>(expr); c && !c->Data.empty() && c->Data[0].IsInt64())
        if (TClassSymbol* cls = TClassSymbol::FromReference(c->Data[0].AsInt64Unchecked())) return cls;
    return ClassOfExpr(expr);
}

// Tells an object from a class reference. The emitters use it to pick the checker and to decide
// whether ".ClassType" must be appended to get from the object to its class.
bool IsInstance(TTypedExpr* expr) {
    return expr && ::zod::Is<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(expr->Typ()));
}

// Instance checks read the destroyed mark where the object's hierarchy keeps it.
void WriteChecked(TzodCodeGen* codeGen, TTypedExpr* value, TExprBase* at, const char16_t* checker) {
    // With instance checks switched off the bare value is written, so callers can use this
    // function without testing the option themselves.
    if (codeGen->HasOption(cgoNoInstanceChecking)) {
        codeGen->CompileNoWrap(value);
        return;
    }
    std::u16string_view name(checker);
    // Declared outside the block below because name may become a view into it, and that view is
    // still read when the call is written at the end.
    UnicodeString keyed;
    // Just these two checkers have a keyed form, and only for objects; $CheckIntf, $CheckClass and
    // $CheckFunc go out under their own names. When WriteInlineCheck returns true it has already
    // written the whole check, so nothing may follow it here.
    if ((name == u"$Check" || name == u"$Live") && IsInstance(value)) {
        if (WriteInlineCheck(codeGen, value, at, name)) return;
        keyed = TJSExprCodeGen::JS(codeGen)->KeyedCheck(value, name);
        name = keyed.view();
    }
    WriteJSCall(codeGen, name, {ArgNoWrap(value), ArgLocation(at)});
}

// A var argument that is a field, a record member or an array element: a box
// whose "v" reads and writes that place, its object and index evaluated once,
// so the callee's writes land where the interpreter puts them. Anything else
// is a temporary in a box of its own.
void WriteVarArgRef(TzodCodeGen* codeGen, TTypedExpr* arg) {
    // Gives $Ref(object,"name"). The object goes through $Check while the box is being built, so a
    // bad object is reported at the call and not at the callee's first access.
    if (auto* field = As<TFieldExpr>(arg)) {
        codeGen->Dependencies.Add(u"$Ref");
        codeGen->WriteString(u"$Ref(");
        WriteChecked(codeGen, field->ObjectExpr.get(), field, u"$Check");
        codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(field->FieldSym, false) + u"\")");
    } else if (auto* member = As<TRecordExpr>(arg); member && member->FieldSym) {
        codeGen->Dependencies.Add(u"$Ref");
        codeGen->WriteString(u"$Ref(");
        codeGen->CompileNoWrap(member->BaseExpr.get());
        codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(member->FieldSym, false) + u"\")");
    } else if (auto* element = As<TStaticArrayExpr>(arg); element && !element->Is<TStaticArrayBoolExpr>()) {
        codeGen->Dependencies.Add(u"$Ref");
        codeGen->WriteString(u"$Ref(");
        codeGen->CompileNoWrap(element->BaseExpr.get());
        codeGen->WriteChar(u',');
        WriteJSStaticArrayIndex(codeGen, element);
        codeGen->WriteChar(u')');
    } else if (auto* item = As<TArrayExpr>(arg); item && (item->Is<TDynamicArrayExpr>() || item->Is<TOpenArrayExpr>())) {
        // Without range checking the index serves directly as the property key of the box. With
        // it, $RefIdx also receives the element's location, so that a bad index can be reported
        // there.
        if (codeGen->HasOption(cgoNoRangeChecking))
            WriteJSCall(codeGen, u"$Ref", {ArgNoWrap(item->BaseExpr.get()), ArgNoWrap(item->IndexExpr.get())});
        else
            WriteJSCall(codeGen, u"$RefIdx",
                        {ArgNoWrap(item->BaseExpr.get()), ArgNoWrap(item->IndexExpr.get()), ArgLocation(item)});
    } else {
        codeGen->WriteString(u"{v:");
        codeGen->Compile(arg);
        codeGen->WriteChar(u'}');
    }
}

// A plain variable, or a field of one, that the routine's flow proves alive
// at this call.
bool KnownLiveVar(TzodCodeGen* codeGen, TExprBase* site, TTypedExpr* object) {
    // Looks through a single field access: for a.b it is a that must be a plain variable. A boxed
    // variable does not qualify, because its box can be handed to a callee as a var argument and
    // written there. The proof itself is looked up by the call site, so the same variable can be
    // live at one call and unproven at the next.
    if (auto* field = As<TFieldExpr>(object)) object = field->ObjectExpr.get();
    auto* var = As<TObjectVarExpr>(object);
    auto* js = TJSExprCodeGen::JS(codeGen);
    return var && !js->IsBoxed(var->DataSym) && js->IsKnownLive(site);
}

} // namespace

// Gives emitters outside the unnamed namespace the same box that a var argument gets.
void WriteJSPlaceRef(TzodCodeGen* codeGen, TTypedExpr* place) { WriteVarArgRef(codeGen, place); }

bool JSChecksSelfReceiver(TMethodExpr* call); // zodJSCodeGenLiveness.cpp

// True for a function implemented by an internal function object and not by a compiled procedure.
// Such a function is emitted under its run-time library name and recorded as a dependency, while
// others go out under their symbol name. A function with no executable counts as not host.
bool IsHostFunction(TFuncSymbol* func) {
    if (!func || !func->Executable || ProcedureOf(func)) return false;
    TObject* self = func->Executable->GetSelf();
    return ::zod::Is<TInternalFunction>(self) || ::zod::Is<TInternalMagicFunction>(self);
}

// ---------------------------------------------------------------------------
// TJSFuncBaseExpr

void TJSFuncBaseExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // The common shape of a call is name first, then the argument list. Derived emitters change
    // the parts by overriding CodeGenFunctionName and CodeGenBeginParams, or write a prefix and
    // then come here.
    auto* call = static_cast<TFuncExprBase*>(expr);
    TFuncSymbol* func = CalledFunction(call);
    if (IsHostFunction(func)) {
        auto* meth = As<TMethodSymbol>(func);
        if (meth && meth->StructSymbol && meth->StructSymbol->Is<TRecordSymbol>()) {
            // A host method of a record: its snippet is named Record.Method
            // and defines Record$Method.
            UnicodeString row = meth->StructSymbol->Name + u"." + meth->Name;
            codeGen->Dependencies.AddName(row.view());
            JS(codeGen)->NoteBuiltinRoutine(func, row, call);
            codeGen->WriteString(meth->StructSymbol->Name + u"$" + meth->Name);
        } else {
            // The renamed form is used for the dependency, the note and the output alike; if they
            // differed, the emitted call could name a routine that was not pulled in.
            UnicodeString name = JSRTLRenamed(MagicFunctionName(func));
            codeGen->Dependencies.Add(name);
            JS(codeGen)->NoteBuiltinRoutine(func, name, call);
            codeGen->WriteString(name);
        }
    } else {
        CodeGenFunctionName(codeGen, call, func);
    }
    // A property of an externally rooted class ends after its name, with no parentheses, so that
    // JavaScript sees a property access and not a call.
    if (func && func->IsProperty() && As<TMethodSymbol>(func) && As<TMethodSymbol>(func)->StructSymbol &&
        As<TMethodSymbol>(func)->StructSymbol->IsExternalRooted())
        return;
    WriteArguments(codeGen, call);
}

void TJSFuncBaseExpr::CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase*, TFuncSymbol* func) {
    if (auto* meth = As<TMethodSymbol>(func)) {
        // A static class method is reached through its class, as in Owner.Name. Other methods get
        // no prefix here, so their emitters write the owner and the dot before calling this.
        if (meth->IsStatic() && ::zod::Is<TClassSymbol>(meth->StructSymbol)) {
            codeGen->WriteSymbolName(meth->StructSymbol);
            codeGen->WriteChar(u'.');
        }
    }
    codeGen->WriteSymbolName(func);
    // The trailing "$" selects the dispatching entry: Owner.Name is the method itself, Owner.Name$
    // the one that finds the override. WriteVirtualCall and WriteDestructorCall set the flag just
    // around this call.
    if (FVirtualCall) codeGen->WriteChar(u'$');
}

namespace {

// Run-time library methods whose errors name the call's location, as the
// interpreter's host methods do: it is their last argument.
bool TakesCallLocation(TFuncSymbol* func) {
    // Magic functions and plain host functions are looked up by library name. Of the methods, just
    // the three named below qualify, and their owner must be exactly a TClassSymbol. A null
    // function falls through to false.
    if (func && func->Is<TMagicFuncSymbol>()) return JSRTLTakesLocation(MagicFunctionName(func));
    auto* meth = As<TMethodSymbol>(func);
    if (!meth && IsHostFunction(func)) return JSRTLTakesLocation(MagicFunctionName(func));
    TCompositeTypeSymbol* owner = meth ? meth->StructSymbol : nullptr;
    if (!owner || !owner->IsExactly<TClassSymbol>()) return false;
    if (owner->Name == u"RTTIPropertyAttribute") return meth->Name == u"Getter" || meth->Name == u"Setter";
    return owner->Name == u"RTTIMethodAttribute" && meth->Name == u"Call";
}

} // namespace

// A caller that has already opened the list, as WriteDestructorCall does, passes ',' as open to
// continue it. With leading false the receiver is left out, which is needed when it already stands
// before the dot; otherwise the object would be passed twice.
void TJSFuncBaseExpr::WriteArguments(TzodCodeGen* codeGen, TFuncExprBase* call, char16_t open, bool leading) {
    TFuncSymbol* func = CalledFunction(call);
    codeGen->WriteChar(open);
    if (leading) CodeGenBeginParams(codeGen, call);
    for (int32_t i = 0; i < call->ArgCount(); ++i) {
        if (i > 0) codeGen->WriteChar(u',');
        TTypedExpr* arg = call->Arg(i);
        // Arguments beyond the declared parameters, or of a call with no symbol, have no parameter
        // to consult and are written as plain values.
        TParamSymbol* param = func && i < func->ParamCount() ? func->GetParam(i) : nullptr;
        TTypeSymbol* paramType = param ? TTypeSymbol::SafeUnAliasedType(param->Typ) : nullptr;
        // A var parameter whose type is exactly a record gets no box and falls through to the
        // branches below.
        if (param && param->Is<TVarParamSymbol>() && !(paramType && paramType->IsExactly<TRecordSymbol>())) {
            // The variable is already a box, either because it was boxed or because it is itself a
            // var parameter. Its name alone passes that same box on, so writes made further down
            // reach the original place; a new box around it would cut that link.
            if (auto* var = As<TVarExpr>(arg); var && (JS(codeGen)->IsBoxed(var->DataSym) || var->Is<TVarParamExpr>() ||
                                                         var->Is<TVarParamParentExpr>())) {
                codeGen->WriteSymbolName(var->DataSym);
            } else {
                WriteVarArgRef(codeGen, arg);
            }
        } else if (param && param->Is<TLazyParamSymbol>()) {
            // A lazy argument is wrapped in a function, so it is evaluated when the callee asks
            // for it, and again on every further request.
            codeGen->WriteString(u"function () { return ");
            codeGen->Compile(arg);
            codeGen->WriteChar(u'}');
        } else if (param && param->Is<TByRefParamSymbol>()) {
            codeGen->Compile(arg);
        } else {
            codeGen->CompileValue(arg);
        }
    }
    // The hints are written before the location, because the location has to remain the last
    // argument.
    if (!As<TMethodSymbol>(func) && IsHostFunction(func)) WriteJSRTLHints(codeGen, call, MagicFunctionName(func));
    if (TakesCallLocation(func)) {
        codeGen->WriteChar(u',');
        WriteLocation(codeGen, call);
    }
    codeGen->WriteChar(u')');
}

// ---------------------------------------------------------------------------
// Members

void TJSRecordMethodExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // A record's instance method is a free function named Record$Method, so the prefix is written
    // before the common emission adds the name. Host methods are left out because the base emitter
    // writes their prefix itself, and class methods because they carry none here.
    auto* call = static_cast<TFuncExprBase*>(expr);
    auto* meth = As<TMethodSymbol>(CalledFunction(call));
    if (meth && !meth->IsClassMethod() && meth->StructSymbol && !IsHostFunction(meth)) {
        codeGen->WriteSymbolName(meth->StructSymbol);
        codeGen->WriteChar(u'$');
    }
    TJSFuncBaseExpr::CodeGen(codeGen, expr);
}

void TJSHelperMethodExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TFuncExprBase*>(expr);
    // This is the symbol before alias resolution. When it differs from the resolved function, the
    // helper merely renames a routine defined elsewhere, and a Helper$ prefix would name something
    // that does not exist.
    auto* meth = As<TMethodSymbol>(call->FuncSym);
    TFuncSymbol* func = CalledFunction(call);
    if (meth && func == meth && !meth->IsClassMethod() && meth->StructSymbol && !IsHostFunction(meth)) {
        codeGen->WriteSymbolName(meth->StructSymbol);
        codeGen->WriteChar(u'$');
    }
    TJSFuncBaseExpr::CodeGen(codeGen, expr);
}

namespace {

// "X.Free" as a statement skips the call when X is nil (half the objects
// a tree frees are nil children); X is evaluated once, its checks kept.
bool WriteFreeStatement(TzodCodeGen* codeGen, TMethodExpr* call) {
    // All conditions are tested before the first character is written, so a false return leaves
    // the output untouched and the caller can go on with the ordinary call.
    TMethodSymbol* meth = call->MethSym();
    TTypedExpr* receiver = call->ReceiverExpr.get();
    TzodProgram* context = codeGen->Context();
    // The call must be the whole statement, since an "if" cannot stand inside a JavaScript
    // expression. The method must also be TObject's own Free, and a descendant's method of that
    // name is called in the normal way.
    if (codeGen->StatementExpr != call || codeGen->HasOption(cgoNoInstanceChecking) || !IsInstance(receiver) ||
        call->ArgCount() != 0 || !context || !context->Root || meth->StructSymbol != context->Root->TypTObject ||
        meth->Name != u"Free")
        return false;
    codeGen->Dependencies.Add(u"TObject");
    TzodJSCodeGen* js = TJSExprCodeGen::JS(codeGen);
    auto* var = As<TVarExpr>(receiver);
    bool live = KnownLiveVar(codeGen, call, receiver);
    UnicodeString temp;
    // A variable can be read repeatedly without side effects, giving if (x!==null) TObject.Free(x)
    // when x is known to be live. Other receivers are first stored in a temporary, inside a block:
    // {var t = f(); if (t!==null) ...}. The closing brace is written at the very end.
    if (var) {
        codeGen->WriteString(u"if (");
        codeGen->Compile(receiver);
    } else {
        temp = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"{var " + temp + u" = ");
        codeGen->CompileNoWrap(receiver);
        codeGen->WriteString(u"; if (" + temp);
    }
    codeGen->WriteString(u"!==null) ");
    UnicodeString free = js->KeyedCheck(receiver, u"$Free");
    // Getting the name back unchanged means there is no keyed variant for this class, so
    // TObject.Free is called instead.
    if (free == u"$Free") {
        codeGen->WriteSymbolName(meth->StructSymbol);
        free = u".Free";
    }
    codeGen->WriteString(free + u"(");
    auto* cls = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(receiver->Typ()));
    // The key stays empty when the object is proven live, or when its class is unknown or
    // externally rooted. An empty key leads to the $Live call below, or to the bare object if it
    // is live.
    UnicodeString key = !live && cls && !cls->IsExternalRooted() ? js->DestroyedKey(cls) : UnicodeString();
    auto object = [&] {
        if (var) codeGen->Compile(receiver);
        else codeGen->WriteString(temp);
    };
    if (!key.empty()) {
        // Not nil here: only the mark is left to test, in place.
        codeGen->Dependencies.Add(u"$DM");
        codeGen->WriteChar(u'(');
        object();
        // An undefined value passes the "!==null" test above, and reading a property of it would
        // throw a plain JavaScript error. It is therefore tested first and then handed on as it
        // is. For key K the whole argument reads (x!==void 0&&x.K===$DM?$Destroyed(...):x).
        codeGen->WriteString(u"!==void 0&&");
        object();
        // A key equal to $DM stands for the variable of that name and needs brackets; other keys
        // are literal property names after a dot.
        codeGen->WriteString((key == u"$DM" ? UnicodeString(u"[$DM]") : u"." + key) + u"===$DM?");
        WriteJSCall(codeGen, u"$Destroyed", {ArgLocation(call)});
        codeGen->WriteChar(u':');
        object();
        codeGen->WriteChar(u')');
    } else if (!live)
        WriteJSCall(codeGen, js->KeyedCheck(receiver, u"$Live").view(),
                    {var ? ArgCompile(receiver) : ArgText(temp), ArgLocation(call)});
    else object();
    codeGen->WriteChar(u')');
    if (!var) codeGen->WriteChar(u'}');
    return true;
}

// Compares owner and name, so an override of Destroy in a descendant does not match by itself. It
// does match when the caller passes the root of the virtual chain, as WriteDestructorCall does for
// virtual calls.
bool IsRootDestroy(TzodCodeGen* codeGen, TMethodSymbol* meth) {
    TzodProgram* context = codeGen->Context();
    return context && context->Root && meth->StructSymbol == context->Root->TypTObject && meth->Name == u"Destroy";
}

} // namespace

// A destructor called by name ends its object, also when it raises, as
// Free does: "$Dtor_K(Owner.Done,object,...)"; TObject's own Destroy only
// marks it.
bool TJSFuncBaseExpr::WriteDestructorCall(TzodCodeGen* codeGen, TMethodExpr* call, bool virtualCall) {
    TMethodSymbol* meth = call->MethSym();
    TTypedExpr* receiver = call->ReceiverExpr.get();
    // Returns before writing anything, leaving class methods, receivers that are not objects and
    // externally rooted classes to the ordinary call path.
    if (!meth || meth->Kind != fkDestructor || meth->IsClassMethod() || !IsInstance(receiver) ||
        (meth->StructSymbol && meth->StructSymbol->IsExternalRooted()))
        return false;
    // A virtual destructor is addressed through the class that first declared it, since that is
    // where the dispatching entry is looked up. A static call keeps the named method's own class.
    TMethodSymbol* root = virtualCall ? meth->RootParentMeth() : meth;
    TzodJSCodeGen* js = JS(codeGen);
    if (IsRootDestroy(codeGen, root)) {
        if (virtualCall) return false; // TObject.Destroy$ marks it
        codeGen->WriteString(js->KeyedCheck(receiver, u"$Kill"));
        WriteArguments(codeGen, call);
        return true;
    }
    codeGen->Dependencies.Add(u"TObject");
    // The destructor is passed as a function value and not called here, so no parenthesis follows
    // its name. The argument list then continues the already open $Dtor call with a comma:
    // $Dtor(Owner.Done$,object,a) for a virtual destructor with one argument.
    codeGen->WriteString(js->KeyedCheck(receiver, u"$Dtor") + u"(");
    codeGen->WriteSymbolName(root->StructSymbol);
    codeGen->WriteChar(u'.');
    FVirtualCall = virtualCall && codeGen->IsVirtualMethod(meth);
    CodeGenFunctionName(codeGen, call, meth);
    // Cleared before the arguments are written, because they may contain calls that go through
    // this same emitter and would otherwise pick up the "$".
    FVirtualCall = false;
    WriteArguments(codeGen, call, u',');
    return true;
}

void TJSMethodStaticExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    // Both helpers either write the complete call and return true, or write nothing. Free is tried
    // first because its statement form replaces the whole call.
    if (WriteFreeStatement(codeGen, call) || WriteDestructorCall(codeGen, call, false)) return;
    TMethodSymbol* meth = call->MethSym();
    TCompositeTypeSymbol* owner = meth->StructSymbol;
    bool external = owner && owner->IsExternalRooted();
    // An external object is used in JavaScript style, receiver.name(args). Classes of the program
    // are called as Owner.name(receiver,args), with the receiver added by CodeGenBeginParams.
    if (external) {
        codeGen->Compile(call->ReceiverExpr.get());
    } else {
        codeGen->Dependencies.Add(u"TObject");
        codeGen->WriteSymbolName(owner);
    }
    // An external name of "[]" turns the method into an index access. A method with no result type
    // is a setter whose last argument is the assigned value: with arguments i and v it gives
    // obj[i]=v, while a getter with i gives obj[i].
    if (meth->IsExternal() && meth->ExternalName() == u"[]") {
        codeGen->WriteChar(u'[');
        int32_t n = call->ArgCount();
        bool setter = meth->Typ == nullptr;
        for (int32_t i = 0; i < n - (setter ? 1 : 0); ++i) {
            if (i > 0) codeGen->WriteChar(u',');
            codeGen->CompileNoWrap(call->Arg(i));
        }
        codeGen->WriteChar(u']');
        if (setter && n > 0) {
            codeGen->WriteChar(u'=');
            codeGen->CompileNoWrap(call->Arg(n - 1));
        }
        return;
    }
    codeGen->WriteChar(u'.');
    CodeGenFunctionName(codeGen, call, meth);
    if (meth->IsProperty() && external) return;
    WriteArguments(codeGen, call);
}

void TJSMethodStaticExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TMethodSymbol* meth = call->MethSym();
    // The external receiver already stands before the dot, so neither it nor a comma belongs in
    // the argument list.
    if (meth->StructSymbol && meth->StructSymbol->IsExternalRooted()) return;
    // A static method takes nil (Free does) but never a destroyed object;
    // Self too may have been freed on the way.
    TTypedExpr* receiver = call->ReceiverExpr.get();
    // The check is dropped for a variable proven live at this call, and for Self unless
    // JSChecksSelfReceiver asks for it. In those cases, and with checking off, the receiver is
    // written bare.
    if (IsInstance(receiver) && !codeGen->HasOption(cgoNoInstanceChecking) &&
        (!As<TSelfObjectVarExpr>(receiver) || JSChecksSelfReceiver(call)) && !KnownLiveVar(codeGen, call, receiver))
        WriteChecked(codeGen, receiver, call, u"$Live");
    else codeGen->Compile(receiver);
    if (HasParams(meth)) codeGen->WriteChar(u',');
}

// Calls through the class that introduced the method, giving Root.Name$(receiver,args). The
// receiver comes from the derived emitter's CodeGenBeginParams, which is how methods, class
// methods and constructors share this code.
void TJSFuncBaseExpr::WriteVirtualCall(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TMethodSymbol* meth = call->MethSym();
    codeGen->Dependencies.Add(u"TObject");
    codeGen->WriteSymbolName(meth->RootParentMeth()->StructSymbol);
    codeGen->WriteChar(u'.');
    FVirtualCall = codeGen->IsVirtualMethod(meth);
    CodeGenFunctionName(codeGen, call, meth);
    FVirtualCall = false;
    WriteArguments(codeGen, call);
}

void TJSMethodVirtualExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    if (WriteDestructorCall(codeGen, call, true)) return;
    TMethodSymbol* meth = call->MethSym();
    TTypedExpr* receiver = call->ReceiverExpr.get();
    TzodJSCodeGen* js = JS(codeGen);
    auto* cls = receiver ? As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(receiver->Typ())) : nullptr;
    // Dispatch on the instance needs both the method and the receiver's static class to support
    // it. If one condition fails, the call goes through the root class's entry, which takes the
    // receiver as its first argument.
    if (!IsInstance(receiver) || !codeGen->IsVirtualMethod(meth) || !js->DispatchesOnInstance(meth) ||
        !js->HasInstanceDispatch(cls)) {
        WriteVirtualCall(codeGen, call);
        return;
    }
    // Through the instance's prototype, checked as the dispatch entry's
    // receiver is, and evaluated before the arguments as there.
    if (codeGen->HasOption(cgoNoInstanceChecking)) codeGen->Compile(receiver);
    else WriteChecked(codeGen, receiver, call, u"$Check");
    // Produces object.Name$v(args). The receiver is already written, hence the false for leading
    // below.
    codeGen->WriteChar(u'.');
    codeGen->WriteSymbolName(meth);
    codeGen->WriteString(u"$v");
    WriteArguments(codeGen, call, u'(', false);
}

void TJSMethodVirtualExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    // Uses $Check and not the $Live of static methods, because dispatch needs an actual object to
    // find the override.
    WriteChecked(codeGen, call->ReceiverExpr.get(), call, u"$Check");
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSMethodInterfaceAnonymousExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TJSFuncBaseExpr::CodeGen(codeGen, expr);
}

void TJSMethodInterfaceAnonymousExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    // The receiver goes in with no checker around it.
    codeGen->Compile(call->ReceiverExpr.get());
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSMethodInterfaceExpr::CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol* func) {
    auto* call = static_cast<TMethodExpr*>(expr);
    // The interface value is indexed by the method's number, so the callee reads
    // $CheckIntf(x,...)[2] for a VMTIndex of 2. The argument list follows directly after the
    // bracket.
    WriteChecked(codeGen, call->ReceiverExpr.get(), call, u"$CheckIntf");
    codeGen->WriteChar(u'[');
    codeGen->WriteInteger(As<TMethodSymbol>(func) ? As<TMethodSymbol>(func)->VMTIndex : 0);
    codeGen->WriteChar(u']');
}

void TJSClassMethodStaticExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TMethodSymbol* meth = call->MethSym();
    // An external owner does not need the run-time TObject, so it is pulled in just for the other
    // classes.
    if (!(meth->StructSymbol && meth->StructSymbol->IsExternal())) codeGen->Dependencies.Add(u"TObject");
    codeGen->WriteSymbolName(meth->StructSymbol);
    codeGen->WriteChar(u'.');
    CodeGenFunctionName(codeGen, call, meth);
    WriteArguments(codeGen, call);
}

namespace {

// A class method called on no object, or on no class reference.
const char16_t* ClassMethodCheck(TTypedExpr* receiver) { return IsInstance(receiver) ? u"$Check" : u"$CheckClass"; }

} // namespace

void TJSClassMethodStaticExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TTypedExpr* receiver = call->ReceiverExpr.get();
    TClassSymbol* cls = ClassOfExpr(receiver);
    // External class methods take no class argument. Returning here also skips the comma, so the
    // list starts with the first real argument.
    if (cls && cls->IsExternal()) return;
    if (!receiver) return;
    // A constant class reference names its class at compile time and needs no run-time check.
    if (codeGen->HasOption(cgoNoInstanceChecking) || receiver->IsConstant()) codeGen->CompileNoWrap(receiver);
    else WriteChecked(codeGen, receiver, call, ClassMethodCheck(receiver));
    // The callee expects a class as its first argument, so an object receiver is turned into its
    // run-time class: $Check(o,...).ClassType.
    if (IsInstance(receiver)) codeGen->WriteString(u".ClassType");
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSClassMethodVirtualExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteVirtualCall(codeGen, static_cast<TFuncExprBase*>(expr));
}

void TJSClassMethodVirtualExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TTypedExpr* receiver = call->ReceiverExpr.get();
    // Unlike the static form, this one makes no exception for constant receivers. The class passed
    // first is also the one the entry dispatches on.
    WriteChecked(codeGen, receiver, call, ClassMethodCheck(receiver));
    if (IsInstance(receiver)) codeGen->WriteString(u".ClassType");
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSConstructorStaticExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TMethodSymbol* meth = call->MethSym();
    TTypedExpr* receiver = call->ReceiverExpr.get();
    // A constant receiver names the exact class to create; otherwise the declared class is the
    // best known at compile time, and it is used to tell external classes apart.
    TClassSymbol* cls = receiver && receiver->IsConstant() ? ConstantClass(receiver) : ClassOfExpr(receiver);
    if (cls && cls->IsExternalRooted()) {
        if (receiver && receiver->IsConstant()) {
            TClassSymbol* parent = cls->ParentClass();
            // An externally rooted class whose direct parent is not itself external starts as an
            // empty object literal. The method returns at once, so no constructor name or
            // arguments are emitted.
            if (parent && !parent->IsExternal()) {
                codeGen->WriteString(u"{}");
                return;
            }
            codeGen->WriteString(u"new ");
            codeGen->WriteString(cls->GetExternalName());
        } else {
            codeGen->WriteString(u"new ");
            codeGen->Compile(receiver);
        }
        // The constructor's own arguments only: no instance goes first.
        codeGen->WriteChar(u'(');
        for (int32_t i = 0; i < call->ArgCount(); ++i) {
            if (i > 0) codeGen->WriteChar(u',');
            codeGen->CompileValue(call->Arg(i));
        }
        codeGen->WriteChar(u')');
        return;
    }
    codeGen->Dependencies.Add(u"TObject");
    TzodProgram* context = codeGen->Context();
    // Exception itself is supplied by the run-time library, so creating one must pull in its
    // definition.
    if (cls && context && context->Root && cls == context->Root->TypException) codeGen->Dependencies.Add(u"Exception");
    // The constructor is called as an ordinary function, Owner.Create(object,args), on an object
    // that CodeGenBeginParams creates in the first argument.
    codeGen->WriteSymbolName(meth->StructSymbol);
    codeGen->WriteChar(u'.');
    CodeGenFunctionName(codeGen, call, meth);
    WriteArguments(codeGen, call);
}

void TJSConstructorStaticExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TTypedExpr* receiver = call->ReceiverExpr.get();
    // The new object is allocated in one of three ways: new K.$F() when the class has its own
    // constructor function, $New(K) for other constant classes, and $NewDyn(ref,...) when the
    // class is known only at run time. The last also takes the location, since the reference may
    // turn out unusable.
    if (TClassSymbol* cls = receiver && receiver->IsConstant() ? ConstantClass(receiver) : nullptr;
        cls && JS(codeGen)->HasConstructorFunction(cls)) {
        // Its own constructor function is in place: no lookup per object.
        codeGen->WriteString(u"new ");
        codeGen->WriteSymbolName(cls);
        codeGen->WriteString(u".$F()");
    } else if (receiver && receiver->IsConstant()) {
        codeGen->Dependencies.Add(u"$New");
        codeGen->WriteString(u"$New(");
        if (TClassSymbol* cls = ConstantClass(receiver)) codeGen->WriteSymbolName(cls);
        else codeGen->CompileNoWrap(receiver);
        codeGen->WriteChar(u')');
    } else {
        WriteJSCall(codeGen, u"$NewDyn", {ArgNoWrap(receiver), ArgLocation(call)});
    }
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSConstructorVirtualExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteVirtualCall(codeGen, static_cast<TFuncExprBase*>(expr));
}

void TJSConstructorVirtualExpr::CodeGenBeginParams(TzodCodeGen* codeGen, TFuncExprBase* expr) {
    auto* call = static_cast<TMethodExpr*>(expr);
    TTypedExpr* receiver = call->ReceiverExpr.get();
    bool constant = receiver && receiver->IsConstant();
    codeGen->Dependencies.Add(constant ? u"$New" : u"$NewDyn");
    codeGen->WriteString(constant ? u"$New(" : u"$NewDyn(");
    // The class symbol is preferred over the compiled constant when the reference resolves. The
    // root class's constructor entry receives the object made here as its first argument.
    if (constant && ConstantClass(receiver)) codeGen->WriteSymbolName(ConstantClass(receiver));
    else codeGen->CompileNoWrap(receiver);
    // A constructor called on an existing object creates another of that object's run-time class,
    // so the class is read from it before the allocation.
    if (IsInstance(receiver)) codeGen->WriteString(u".ClassType");
    if (!constant) {
        codeGen->WriteChar(u',');
        WriteLocation(codeGen, call);
    }
    codeGen->WriteChar(u')');
    if (HasParams(call->MethSym())) codeGen->WriteChar(u',');
}

void TJSFuncPtrExpr::CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase* expr, TFuncSymbol*) {
    // The callee is the value of an expression and not a named routine, so the symbol is ignored
    // and the checked value stands where the name would.
    auto* call = static_cast<TFuncPtrExpr*>(expr);
    WriteChecked(codeGen, call->CodeExpr.get(), call, u"$CheckFunc");
}

// ---------------------------------------------------------------------------
// Function references

void WriteJSFunctionReference(TzodCodeGen* codeGen, TFuncExprBase* funcExpr) {
    auto* methodCall = As<TMethodExpr>(funcExpr);
    // An interface's methods are closures bound to the object already: the
    // reference is the closure itself (binding it again would pass the
    // object twice).
    if (auto* intfCall = As<TMethodInterfaceExpr>(funcExpr); intfCall && intfCall->ReceiverExpr) {
        WriteChecked(codeGen, intfCall->ReceiverExpr.get(), intfCall, u"$Check");
        codeGen->WriteChar(u'[');
        codeGen->WriteInteger(intfCall->MethSym()->VMTIndex);
        codeGen->WriteChar(u']');
        return;
    }
    if (methodCall && methodCall->ReceiverExpr) {
        TMethodSymbol* meth = methodCall->MethSym();
        int32_t n = meth->ParamCount();
        // Up to three parameters there is a binder per count, formed by adding the count to the
        // digit '0': two parameters give $Event2. From four on the general $Event is used. The
        // result reads $Event2(object,Owner.Name).
        UnicodeString binder = n <= 3 ? u"$Event" + UnicodeString(std::u16string(1, char16_t(u'0' + n))) : u"$Event";
        codeGen->Dependencies.Add(binder);
        codeGen->WriteString(binder);
        codeGen->WriteChar(u'(');
        // A method of no object fails where it is taken, not where it is called.
        if (codeGen->HasOption(cgoNoInstanceChecking)) codeGen->Compile(methodCall->ReceiverExpr.get());
        else WriteChecked(codeGen, methodCall->ReceiverExpr.get(), methodCall, u"$Check");
        if (funcExpr->Is<TMethodVirtualExpr>() || funcExpr->Is<TClassMethodVirtualExpr>()) {
            // A class method's forwarder dispatches on the class, as a call does.
            if (meth->IsClassMethod() && meth->Kind != fkConstructor && IsInstance(methodCall->ReceiverExpr.get()))
                codeGen->WriteString(u".ClassType");
            // For a virtual method the reference holds the root class's dispatching entry, so the
            // override is chosen when the reference is called and not when it is taken.
            codeGen->WriteChar(u',');
            codeGen->WriteSymbolName(meth->RootParentMeth()->StructSymbol);
            codeGen->WriteChar(u'.');
            codeGen->WriteSymbolName(meth);
            if (codeGen->IsVirtualMethod(meth)) codeGen->WriteChar(u'$');
        } else if (funcExpr->Is<TMethodStaticExpr>()) {
            // A class method is bound to the object's class, matching what a direct call passes as
            // its first argument.
            if (meth->IsClassMethod() && IsInstance(methodCall->ReceiverExpr.get()))
                codeGen->WriteString(u".ClassType");
            codeGen->WriteChar(u',');
            codeGen->WriteSymbolName(meth->StructSymbol);
            codeGen->WriteChar(u'.');
            codeGen->WriteSymbolName(meth);
        } else {
            // A call with a receiver that neither branch covers stops code generation here, so no
            // reference is emitted without its function.
            throw ECodeGenUnknownExpression(u"Unsupported AssignFuncExpr for " + UnicodeString(funcExpr->ClassName()));
        }
        codeGen->WriteChar(u')');
        return;
    }
    // With no receiver there is nothing to bind, and the function's name alone is the reference.
    // Methods of a class are still qualified by that class.
    TFuncSymbol* func = CalledFunction(funcExpr);
    if (auto* meth = As<TMethodSymbol>(func); meth && ::zod::Is<TClassSymbol>(meth->StructSymbol)) {
        codeGen->WriteSymbolName(meth->StructSymbol);
        codeGen->WriteChar(u'.');
    }
    // A host function is referenced by its library name. It has to be recorded as a dependency
    // here too, since the program may mention it without calling it directly.
    if (IsHostFunction(func)) {
        UnicodeString name = JSRTLRenamed(MagicFunctionName(func));
        codeGen->Dependencies.Add(name);
        TJSExprCodeGen::JS(codeGen)->NoteBuiltinRoutine(func, name, funcExpr);
        codeGen->WriteString(name);
    } else {
        codeGen->WriteSymbolName(func);
    }
}

void TJSFuncRefExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* ref = static_cast<TAnonymousFuncRefExpr*>(expr);
    // A reference to a call through a function pointer is the pointer's own value, so its
    // expression is compiled directly and no new wrapper is built.
    if (auto* ptr = As<TFuncPtrExpr>(ref->FuncExpr.get())) codeGen->Compile(ptr->CodeExpr.get());
    else WriteJSFunctionReference(codeGen, ref->FuncExpr.get());
}

void TJSAnonymousFuncRefExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* ref = static_cast<TAnonymousFuncRefExpr*>(expr);
    TFuncSymbol* func = ref->FuncExpr ? ref->FuncExpr->FuncSym : nullptr;
    TzodProcedure* proc = ProcedureOf(func);
    // With no procedure behind the symbol there is no body to write in place, so the function is
    // referenced by name. If there is no function expression either, nothing is written.
    if (!proc) {
        if (ref->FuncExpr) WriteJSFunctionReference(codeGen, ref->FuncExpr.get());
        return;
    }
    // Both guards must be in force before the body is compiled, so that its names and statements
    // are handled in the function's own scope and procedure. They are released on return, which
    // puts the surrounding routine back in charge.
    TzodScopeGuard scope(codeGen, func);
    TzodContextGuard context(codeGen, proc);
    JS(codeGen)->CompileFuncSymbol(func, false);
}

} // namespace zod
