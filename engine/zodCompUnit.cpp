// Host units: the unit components, the common item behaviour, and the
// routine items (functions, methods, constructors, delegates, parameters).
#include "zodCompUnit.h"

#include <algorithm>

#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Items

TzodSymbol::TzodSymbol(TzodCollection* collection)
    : FCollection(collection), FUnit(collection ? collection->Unit() : nullptr) {}

// Where the unit allows it, the text may be a whole declaration: "Foo(a: Integer): String" stores
// "Foo" as the name, while ParseName fills parameters and result type. An item without a unit
// stores the text as given.
void TzodSymbol::SetName(const UnicodeString& text) {
    if (FUnit && FUnit->ShouldParseName(text)) {
        UnicodeString parsed;
        // Parsed into a local, so a syntax error leaves the old name in place.
        ParseName(text, parsed);
        FName = parsed;
        return;
    }
    FName = text;
}

void TzodSymbol::Assign(const TzodSymbol& source) { SetName(source.Name()); }

// An item kind without a declaration syntax of its own takes the whole text as its name.
void TzodSymbol::ParseName(const UnicodeString& text, UnicodeString& name) { name = text; }

// Runs DoGenerate and puts class and item name before the message of a failure, as in:
// TzodFunction: "Foo" -- Name "Foo" already exists. An item generated on demand by another one
// adds its own prefix first, so the message shows the chain.
TSymbol* TzodSymbol::Generate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    try {
        return DoGenerate(unit, table, parentSym);
    } catch (const EHandledGenerationError&) {
        // Passed on unchanged, so it gets no further prefix here.
        throw;
    } catch (const Exception& e) {
        throw Exception(Format(u"%s: \"%s\" -- %s", {UnicodeString(ClassName()), FName, e.Message()}));
    }
}

// Looks in the given table alone and not in its parents, so an item may hide a name from an outer
// scope.
void TzodSymbol::CheckName(TSymbolTable* table, const UnicodeString& name, bool overloaded) {
    if (name.empty()) throw Exception(u"Name property must not be empty");
    TSymbol* found = table->FindLocal(name);
    if (!found) return;
    if (overloaded) {
        TFuncSymbol* f = found->AsFuncSymbol();
        // An overload may join only a routine that is itself marked overloaded. A delegate is a
        // function symbol too, but a type, hence the IsType test.
        if (f && !found->IsType() && f->IsOverloaded()) return;
        throw Exception(Format(u"Previous symbol \"%s\" not marked as overloaded", {name}));
    }
    throw Exception(Format(u"Name \"%s\" already exists", {name}));
}

// Resolves a type name through the unit, which may generate another item of the unit at this
// moment. This is what lets items refer to types listed later.
TTypeSymbol* TzodSymbol::GetDataType(TzodUnit* unit, TSymbolTable* table, const UnicodeString& typeName) {
    TSymbol* sym = unit->GetSymbol(table, typeName);
    if (!sym || !sym->IsType()) throw Exception(Format(u"DataType \"%s\" not found", {typeName}));
    return static_cast<TTypeSymbol*>(sym);
}

// ---------------------------------------------------------------------------
// Collections

TzodSymbol& TzodCollection::AddItem(std::unique_ptr<TzodSymbol> item) {
    FItems.push_back(std::move(item));
    // The vector holds pointers, so the returned reference stays valid when the list grows, until
    // the item itself is deleted.
    return *FItems.back();
}

TzodSymbol* TzodCollection::GetItem(int32_t index) const {
    if (index < 0 || size_t(index) >= FItems.size())
        throw Exception(Format(u"List index out of bounds (%d)", {Variant(int64_t(index))}));
    return FItems[size_t(index)].get();
}

// The item object stays and takes over the content of the source, so pointers to it remain valid.
void TzodCollection::SetItem(int32_t index, const TzodSymbol& source) { GetItem(index)->Assign(source); }

TzodSymbol* TzodCollection::GetSymbols(const UnicodeString& name) const {
    int32_t i = IndexOfName(name);
    return i >= 0 ? FItems[size_t(i)].get() : nullptr;
}

// Returns the first match, so of several overloads with one name the later ones are not reached
// this way.
int32_t TzodCollection::IndexOfName(const UnicodeString& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FastSameText(FItems[i]->Name(), name)) return int32_t(i);
    return -1;
}

// The flag stays set after an item has been generated. It must be cleared before the next table is
// filled, or the items would be skipped there.
void TzodCollection::ResetAll() {
    for (auto& item : FItems) item->SetIsGenerating(false);
}

void TzodCollection::Delete(int32_t index) {
    // Called for its range check alone, which raises before erase could see a bad index.
    GetItem(index);
    FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------------------
// Variables and parameters

void TzodVariable::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    // A source of another class gives just its name.
    if (auto* v = As<TzodVariable>(&source)) DataType = v->DataType;
}

// A parameter passed by writable reference cannot have a default, so the flag goes when both
// settings meet. Either value of v also ends lazy, which excludes the other two modes.
void TzodParameter::SetIsVarParam(bool v) {
    FIsVarParam = v;
    if (v && FIsWritable) FHasDefaultValue = false;
    FIsLazy = false;
}

void TzodParameter::SetIsWritable(bool v) {
    FIsWritable = v;
    if (FIsVarParam && v) FHasDefaultValue = false;
    FIsLazy = false;
}

// Turning lazy on clears the by-reference settings; turning it off leaves them as they are.
void TzodParameter::SetIsLazy(bool v) {
    FIsLazy = v;
    if (v) {
        FIsVarParam = false;
        FIsWritable = false;
    }
}

// For a var parameter a request for a default is dropped without an error.
void TzodParameter::SetHasDefaultValue(bool v) { FHasDefaultValue = v && !IsVar(); }

// The value is stored in any case, but counts as a default only if the parameter is not var.
void TzodParameter::SetDefaultValue(const Variant& v) {
    FDefaultValue = v;
    FHasDefaultValue = !IsVar();
}

void TzodParameter::Assign(const TzodSymbol& source) {
    TzodVariable::Assign(source);
    if (auto* p = As<TzodParameter>(&source)) {
        FIsVarParam = p->FIsVarParam;
        FIsWritable = p->FIsWritable;
    }
}

namespace {
// Strings are quoted so that the text '5' and the number 5 look different in a declaration.
UnicodeString DefaultValueDisplay(const Variant& v) {
    if (v.IsEmpty()) return u"Unassigned";
    if (v.IsNull()) return u"Null";
    if (v.IsString()) return u"'" + VariantToString(v) + u"'";
    return VariantToString(v);
}
} // namespace

// A by-reference parameter that is not writable reads as const: name a, type Integer and default 5
// give "const a : Integer = 5".
UnicodeString TzodParameter::GetDisplayName() const {
    UnicodeString r;
    if (FIsVarParam) r = FIsWritable ? u"var " : u"const ";
    else if (FIsLazy) r = u"lazy ";
    r += Name() + u" : " + DataType;
    if (FHasDefaultValue) r += u" = " + DefaultValueDisplay(FDefaultValue);
    return r;
}

UnicodeString TzodParameters::GetDisplayName() const {
    UnicodeString r;
    for (auto& item : *this) {
        if (!r.empty()) r += u"; ";
        r += item->GetDisplayName();
    }
    return r;
}

// ---------------------------------------------------------------------------
// Callables

void TzodCallable::InitSymbol(TSymbol* symbol, TzodCompileMessageList&) {
    if (OnInitSymbol) OnInitSymbol(Sender, symbol);
}

void TzodCallable::InitExpression(TExprBase* expr) {
    if (OnInitExpr) OnInitExpr(Sender, expr);
}

// Without a handler the call does nothing. The program info is leased for the duration of the
// call, so a handler should not keep the reference.
void TzodFunctionCallable::Call(TzodExecution* exec, TFuncSymbol* func) {
    if (!OnEval) return;
    TProgramInfoLease info(exec, func);
    OnEval(*info);
}

// Passes the host object behind the script object to the handler. An instance method must have a
// script object, while a class method may run without one and then gets null.
void TzodMethodCallable::Call(TzodExecution* exec, TFuncSymbol* func) {
    if (!OnEval) return;
    TProgramInfoLease info(exec, func);
    auto* method = As<TMethodSymbol>(func);
    // A method symbol without a Self symbol is treated as a class method. A symbol that is no
    // method counts as an instance method and so needs an object.
    bool classMethod = method && (method->IsClassMethod() || !method->SelfSym);
    // Runs before ScriptObj is read below; a class method has no instance to prepare.
    if (!classMethod) info->PrepareScriptObj();
    IScriptObj* obj = info->ScriptObj();
    if (obj) {
        OnEval(*info, obj->GetExternalObject());
    } else {
        if (!classMethod) throw Exception(u"Object not instantiated");
        OnEval(*info, nullptr);
    }
}

void TzodConstructorCallable::Call(TzodExecution* exec, TFuncSymbol* func) {
    TProgramInfoLease info(exec, func);
    info->PrepareScriptObj();
    IScriptObj* obj = info->ScriptObj();
    // Without a handler the script object keeps the host object it has.
    if (!OnEval || !obj) return;
    // A local that the handler can change; it is written back on both the normal and the failing
    // path below.
    TObject* ext = obj->GetExternalObject();
    // What the event leaves becomes the object's host object, also when it
    // raises after setting it.
    try {
        OnEval(*info, ext);
    } catch (...) {
        obj->SetExternalObject(ext);
        throw;
    }
    obj->SetExternalObject(ext);
}

// ---------------------------------------------------------------------------
// Routine items

TzodFunctionSymbol::TzodFunctionSymbol(TzodCollection* collection, RefPtr<TzodCallable> callable)
    : TzodSymbol(collection), Parameters(collection ? collection->Unit() : nullptr, this),
      FCallable(std::move(callable)) {
    // A raw pointer back to the item. The callable is counted and shared with generated symbols,
    // so the destructor has to clear this.
    FCallable->Sender = this;
}

TzodFunctionSymbol::~TzodFunctionSymbol() {
    // Symbols may outlive the item: their init events must not see it.
    FCallable->Sender = nullptr;
}

// ParseName gets here through the words constructor and destructor, so a routine item that cannot
// be one refuses such a declaration.
void TzodFunctionSymbol::SetKind(TMethodKind) {
    throw Exception(u"Only methods of a class can be constructors or destructors");
}

void TzodFunctionSymbol::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    auto* f = As<TzodFunctionSymbol>(&source);
    if (!f) return;
    SetResultType(f->ResultType());
    // The old parameters go first; the copies are new items of this collection, not shared with
    // the source.
    Parameters.Clear();
    for (auto& p : f->Parameters) Parameters.Add().Assign(*p);
    Deprecated = f->Deprecated;
    Overloaded = f->Overloaded;
}

// ---------------------------------------------------------------------------
// Declarations in item names

TzodDeclReader::TzodDeclReader(const UnicodeString& text) : FText(text) { Next(); }

// Moves to the next token and leaves its kind and text in FKind and FToken. Blanks and control
// characters are skipped, and the reader holds exactly one token ahead of its caller.
void TzodDeclReader::Next() {
    int32_t n = FText.length();
    while (FPos < n && FText[FPos] <= u' ') ++FPos;
    FToken.clear();
    // Set in advance, so running out of text leaves an empty token of kind tkEnd.
    FKind = tkEnd;
    if (FPos >= n) return;
    char16_t c = FText[FPos];
    int32_t start = FPos;
    auto isIdent = [](char16_t ch, bool first) {
        // A dot belongs to a name after its first character, so a qualified name such as
        // "Unit1.TFoo" is a single token. Characters above 127 count as letters.
        return ch == u'_' || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch > 127 ||
               (!first && ((ch >= u'0' && ch <= u'9') || ch == u'.'));
    };
    if (isIdent(c, true)) {
        while (FPos < n && isIdent(FText[FPos], false)) ++FPos;
        FKind = tkName;
    } else if ((c >= u'0' && c <= u'9') || (c == u'-' && FPos + 1 < n && FText[FPos + 1] >= u'0' && FText[FPos + 1] <= u'9')) {
        // Steps over the first digit or the minus sign. A minus is part of a number only with a
        // digit right behind it; otherwise it becomes a symbol.
        ++FPos;
        bool isFloat = false;
        while (FPos < n && ((FText[FPos] >= u'0' && FText[FPos] <= u'9') || FText[FPos] == u'.')) {
            // A dot makes the number a float: "15" is tkInteger and "1.5" is tkFloat.
            if (FText[FPos] == u'.') isFloat = true;
            ++FPos;
        }
        FKind = isFloat ? tkFloat : tkInteger;
    } else if (c == u'\'') {
        ++FPos;
        UnicodeString value;
        while (FPos < n) {
            if (FText[FPos] == u'\'') {
                // A doubled quote stands for one quote in the value and does not end the literal:
                // 'it''s' gives it's.
                if (FPos + 1 < n && FText[FPos + 1] == u'\'') {
                    value += u'\'';
                    FPos += 2;
                    continue;
                }
                ++FPos;
                break;
            }
            value += FText[FPos++];
        }
        FToken = value;
        FKind = tkString;
        // Leaves early because the last line of the method would replace the decoded value with
        // the raw text including its quotes.
        return;
    } else {
        // Any other character is a token of its own, which covers brackets, colon, comma,
        // semicolon and equals sign.
        ++FPos;
        FKind = tkSymbol;
    }
    FToken = FText.substr(start, FPos - start);
}

// The kind is tested as well, so a string literal with the same text is not taken for the word.
bool TzodDeclReader::IsName(const char16_t* word) const { return FKind == tkName && FastSameText(FToken, word); }

// Moves on only when the token matches, so callers can try one token after another without losing
// their place.
bool TzodDeclReader::Accept(const char16_t* token) {
    // A string literal holding "(" must not pass for the bracket itself.
    if (FKind == tkEnd || FKind == tkString) return false;
    if (!FastSameText(FToken, token)) return false;
    Next();
    return true;
}

UnicodeString TzodDeclReader::ReadName(const char16_t* error) {
    if (FKind != tkName) throw Exception(error);
    // Copied before Next, which overwrites the token.
    UnicodeString r = FToken;
    Next();
    return r;
}

Variant TzodDeclReader::ReadValue(const char16_t* error) {
    Variant v;
    switch (FKind) {
    case tkString: v = Variant(FToken); break;
    case tkInteger: v = Variant(StrToInt64(FToken)); break;
    // Read with invariant settings, so "1.5" means the same whatever the decimal separator of the
    // system is.
    case tkFloat: v = Variant(StrToFloat(FToken, TFormatSettings::Invariant())); break;
    // A name stays text at this point. BuildParamArray later turns it into a value if the
    // parameter's type is an enumeration.
    case tkName: v = Variant(FToken); break;
    default: throw Exception(error);
    }
    Next();
    return v;
}

// Reads groups such as "const a, b: Integer" until the closing token or the end of the text. The
// opening bracket has already been taken by the caller.
void TzodDeclReader::ReadParameters(TzodParameters& params, const char16_t* closeToken) {
    while (!AtEnd() && !Accept(closeToken)) {
        bool isLazy = false, isVar = false, isConst = false;
        if (IsName(u"lazy")) isLazy = true;
        else if (IsName(u"var")) isVar = true;
        else if (IsName(u"const")) isConst = true;
        if (isLazy || isVar || isConst) Next();
        // Names are collected first, because the type that applies to all of them comes only after
        // the colon.
        std::vector<UnicodeString> names{ReadName(u"Parameter name expected")};
        while (Accept(u",")) names.push_back(ReadName(u"Parameter name expected"));
        if (!Accept(u":")) throw Exception(u"Colon expected");
        UnicodeString typeName = ReadName(u"Data type expected");
        bool hasDefault = false;
        Variant defaultValue;
        if (Accept(u"=")) {
            // One default for several names is refused: "a: Integer = 1" passes and "a, b: Integer
            // = 1" raises.
            if (names.size() > 1) throw Exception(u"Default value not allowed for a list of more than 1 parameter");
            defaultValue = ReadValue(u"Default value expected");
            hasDefault = true;
        }
        for (const UnicodeString& n : names) {
            TzodParameter& p = params.Add();
            // The name is a single identifier token without bracket, colon or equals sign, so
            // SetName stores it and does not parse again.
            p.TzodSymbol::SetName(n);
            p.DataType = typeName;
            if (isLazy) p.SetIsLazy(true);
            if (isVar || isConst) p.SetIsVarParam(true);
            // Const is by reference without write access, which takes both this and the setter
            // above.
            if (isConst) p.SetIsWritable(false);
            // Comes last because the setters above can clear the default flag. For a var parameter
            // the value is stored but does not count as a default.
            if (hasDefault) p.SetDefaultValue(defaultValue);
        }
        // Optional, since the last group is followed by the closing token instead.
        Accept(u";");
    }
}

// Takes a declaration apart: "function Foo(a: Integer): String" skips the keyword, returns Foo as
// the name, adds parameter a and sets the result type String. The keyword may be missing;
// function, procedure and method are equal here, because the result type decides.
void TzodFunctionSymbol::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    if (r.AtEnd()) throw Exception(u"Token expected");
    if (r.IsName(u"constructor")) {
        SetKind(mkConstructor);
        r.Next();
    } else if (r.IsName(u"destructor")) {
        SetKind(mkDestructor);
        r.Next();
    } else if (r.IsName(u"function") || r.IsName(u"procedure") || r.IsName(u"method")) {
        r.Next();
    }
    name = r.ReadName(u"Name expected");
    if (r.Accept(u"(")) r.ReadParameters(Parameters, u")");
    if (r.Accept(u":")) SetResultType(r.ReadName(u"Data type expected"));
}

// Without parameters the brackets are left out as well.
UnicodeString TzodFunctionSymbol::ParamsDisplay() const {
    return Parameters.Count() ? u"(" + Parameters.GetDisplayName() + u")" : UnicodeString();
}

// Turns parameter items into the records from which symbols are created; functions, methods,
// constructors and delegates all use it. Each parameter is compared with the earlier ones, so a
// repeated name raises before a symbol is created.
TParamArray TzodFunctionSymbol::BuildParamArray(TzodUnit* unit, TSymbolTable* table, const TzodParameters& params) {
    TParamArray result;
    for (int32_t i = 0; i < params.Count(); ++i) {
        TzodParameter* p = params.Items(i);
        for (int32_t j = 0; j < i; ++j)
            if (FastSameText(params.Items(j)->Name(), p->Name()))
                throw Exception(Format(u"Parameter name \"%s\" already exists", {p->Name()}));
        TParamRec rec;
        rec.Name = p->Name();
        rec.TypeName = p->DataType;
        // A writable reference is ByRef, a reference without write access is IsConst, and a
        // parameter by value is neither.
        rec.ByRef = p->IsVarParam() && p->IsWritable();
        rec.IsConst = p->IsVarParam() && !p->IsWritable();
        rec.HasDefault = p->HasDefaultValue();
        // Done for each parameter, also without a default: an unknown type name raises here, and a
        // type of this unit that is still pending is generated.
        TTypeSymbol* typ = p->GetDataType(unit, table, p->DataType);
        if (rec.HasDefault) {
            Variant value = p->DefaultValue();
            // A default for an enumeration may be given as text and is turned into the value of
            // the element. The alias is resolved first so that a renamed enumeration works too.
            if (auto* e = As<TEnumerationSymbol>(typ->UnAliasedType())) {
                UnicodeString text = VariantToString(value);
                int32_t dot = text.indexOf(u'.');
                // Removes the type's own name in front: for an enumeration TColor, "TColor.Red"
                // becomes "Red". Another prefix stays and is not found as an element.
                if (dot >= 0 && FastSameText(text.substr(0, dot), e->Name)) text = text.substr(dot + 1);
                // Text that names no element must convert to a number, so a default of 2 stays 2.
                if (auto* elem = As<TElementSymbol>(e->Elements->FindLocal(text))) value = Variant(elem->Value());
                else value = Variant(VariantToInt64(value));
            }
            rec.DefaultData = TData{value};
        }
        result.push_back(std::move(rec));
    }
    return result;
}

TzodFunction::TzodFunction(TzodCollection* collection)
    : TzodFunctionSymbol(collection, MakeRef<TzodFunctionCallable>()) {}

// The cast holds because the constructor above created the callable with this very class; the same
// goes for methods and constructors below.
const TFuncEvalEvent& TzodFunction::OnEval() const { return static_cast<TzodFunctionCallable*>(FCallable.get())->OnEval; }
void TzodFunction::SetOnEval(TFuncEvalEvent e) { static_cast<TzodFunctionCallable*>(FCallable.get())->OnEval = std::move(e); }

void TzodFunction::SetKind(TMethodKind kind) { TzodFunctionSymbol::SetKind(kind); }

// The result type decides the keyword: Foo with parameter a and result String reads "function
// Foo(a : Integer) : String;".
UnicodeString TzodFunction::GetDisplayName() const {
    UnicodeString r = FResultType.empty() ? u"procedure " + Name() + ParamsDisplay() + u";"
                                          : u"function " + Name() + ParamsDisplay() + u" : " + FResultType + u";";
    if (Overloaded) r += u" overloaded;";
    if (!Deprecated.empty()) r += u" deprecated;";
    return r;
}

TSymbol* TzodFunction::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    // Set before a type is looked up, so an item that leads back to itself raises a circular
    // reference instead of recursing. It stays set afterwards, which keeps AddCollectionSymbols
    // from generating the item twice.
    SetIsGenerating(true);
    // With OnFastEval set, the function becomes an inline body and OnEval is not used.
    if (OnFastEval) return GenerateFast(unit, table);
    CheckName(table, Name(), Overloaded);
    // Called for its effect: it raises for an unknown type and generates a pending one. The name
    // itself is passed on below.
    if (!FResultType.empty()) GetDataType(unit, table, FResultType);
    TParamArray params = BuildParamArray(unit, table, Parameters);
    RefPtr<TFuncSymbol> func = TFuncSymbol::CreateFromSpec(table, Name(), params, FResultType);
    func->Params->AddParent(table);
    // The symbol shares the callable and not this item, so it can outlive the item.
    func->Executable = RefPtr<IExecutable>::Share(FCallable.get());
    func->DeprecatedMessage = Deprecated;
    func->SetIsOverloaded(Overloaded);
    TFuncSymbol* result = func.get();
    // The table takes over the reference. The plain pointer was fetched before, as detach leaves
    // func empty.
    table->AddSymbol(func.detach());
    return result;
}

namespace {

// Inline bodies calling a host unit function's OnFastEval.
class TzodFastProcedure : public TInternalMagicProcedure {
    ZOD_CLASS(TzodFastProcedure, TInternalMagicProcedure)
public:
    TFuncFastEvalEvent Event;
    // A procedure has no result, so what the event returns is dropped.
    void DoEvalProc(const TExprBaseListExec& args) override { Event(args); }
};

class TzodFastVariantFunction : public TInternalMagicVariantFunction {
    ZOD_CLASS(TzodFastVariantFunction, TInternalMagicVariantFunction)
public:
    TFuncFastEvalEvent Event;
    void DoEvalAsVariant(const TExprBaseListExec& args, Variant& result) override { result = Event(args); }
};

// For results wider than one cell. The event returns a Variant holding a data context, from which
// DataSize cells are copied into the result.
class TzodFastDataFunction : public TInternalMagicDataFunction {
    ZOD_CLASS(TzodFastDataFunction, TInternalMagicDataFunction)
public:
    TFuncFastEvalEvent Event;
    int32_t DataSize = 0;
    void DoEval(const TExprBaseListExec& args, IDataContext* result) override {
        Variant v = Event(args);
        auto* source = v.IsInterface() ? InterfaceCast<IDataContext>(v.AsInterfaceUnchecked()) : nullptr;
        if (!source) throw Exception(u"Data context expected");
        // Counts the cells from the start address of the context: 10 cells with start 8 leave 2,
        // too few for a result of 3.
        int64_t available = int64_t(source->CellCount()) - source->StartAddr();
        // Checked before the first copy, so a short context leaves the result untouched.
        if (available < DataSize)
            throw Exception(Format(u"Data context of %d cells given for a result of %d cells", {available, DataSize}));
        for (int32_t i = 0; i < DataSize; ++i) result->SetAsVariant(i, source->GetAsVariant(i));
    }
};

} // namespace

// Chooses the body by result: none gives a procedure, up to one cell a Variant function, and
// anything wider a data function.
TSymbol* TzodFunction::GenerateFast(TzodUnit* unit, TSymbolTable* table) {
    // Called without the overload flag, so any symbol already holding the name raises. The search
    // by name further down relies on this.
    CheckName(table, Name());
    TRegistrationFlags flags = Deprecated.empty() ? TRegistrationFlags(0) : TRegistrationFlags(rfDeprecated);
    TParamArray params = BuildParamArray(unit, table, Parameters);
    TTypeSymbol* resultType = FResultType.empty() ? nullptr : GetDataType(unit, table, FResultType);
    if (!resultType) {
        auto body = MakeRef<TzodFastProcedure>();
        body->Event = OnFastEval;
        body->CreateFromSpec(table, Name(), params, FResultType, flags, nullptr, {});
    } else if (resultType->Size <= 1) {
        auto body = MakeRef<TzodFastVariantFunction>();
        body->Event = OnFastEval;
        body->CreateFromSpec(table, Name(), params, FResultType, flags, nullptr, {});
    } else {
        auto body = MakeRef<TzodFastDataFunction>();
        body->Event = OnFastEval;
        // The body checks and copies this many cells, so it must match the result type.
        body->DataSize = resultType->Size;
        body->CreateFromSpec(table, Name(), params, FResultType, flags, nullptr, {});
    }
    TFuncSymbol* func = nullptr;
    // The symbol is fetched back from the table by name, since the three branches above keep no
    // pointer to it.
    table->EnumerateLocalSymbolsOfName(Name(), [&](TSymbol* s) {
        if (auto* f = As<TMagicFuncSymbol>(s)) func = f;
        return func != nullptr;
    });
    if (func && !Deprecated.empty()) func->DeprecatedMessage = Deprecated;
    return func;
}

TzodMethod::TzodMethod(TzodCollection* collection) : TzodFunctionSymbol(collection, MakeRef<TzodMethodCallable>()) {}

const TMethodEvalEvent& TzodMethod::OnEval() const { return static_cast<TzodMethodCallable*>(FCallable.get())->OnEval; }
void TzodMethod::SetOnEval(TMethodEvalEvent e) { static_cast<TzodMethodCallable*>(FCallable.get())->OnEval = std::move(e); }

void TzodMethod::SetAttributes(TMethodAttributes attributes) {
    // An override is by nature virtual, so setting one attribute brings the other.
    if (attributes & MethodAttr(maOverride)) attributes |= MethodAttr(maVirtual);
    FAttributes = attributes;
}

// Keeps the kind in step with the result: naming a type turns a procedure into a function, and
// clearing it turns it back, likewise for the class forms. Constructors, destructors and the
// method kinds stay as they are.
void TzodMethod::SetResultType(const UnicodeString& typeName) {
    FResultType = typeName;
    if (!typeName.empty()) {
        if (FKind == mkProcedure) FKind = mkFunction;
        else if (FKind == mkClassProcedure) FKind = mkClassFunction;
    } else {
        if (FKind == mkFunction) FKind = mkProcedure;
        else if (FKind == mkClassFunction) FKind = mkClassProcedure;
    }
}

void TzodMethod::Assign(const TzodSymbol& source) {
    TzodFunctionSymbol::Assign(source);
    if (auto* m = As<TzodMethod>(&source)) {
        FAttributes = m->FAttributes;
        // Copied after the base Assign, whose call of SetResultType may have moved the kind to
        // another value.
        FKind = m->FKind;
        FResultType = m->FResultType;
        Visibility = m->Visibility;
    }
}

UnicodeString TzodMethod::GetDisplayName() const {
    UnicodeString n = Name() + ParamsDisplay();
    UnicodeString body;
    switch (FKind) {
    case mkProcedure: body = u"procedure " + n + u";"; break;
    case mkFunction: body = u"function " + n + u" : " + FResultType + u";"; break;
    case mkConstructor: body = u"constructor " + n + u";"; break;
    case mkDestructor: body = u"destructor " + n + u";"; break;
    case mkMethod: body = u"method " + n + u" : " + FResultType + u";"; break;
    case mkClassProcedure: body = u"class procedure " + n + u";"; break;
    case mkClassFunction: body = u"class function " + n + u" : " + FResultType + u";"; break;
    case mkClassMethod: body = u"class method " + n + u" : " + FResultType + u";"; break;
    }
    UnicodeString r = VisibilityToString(Visibility) + u" " + body;
    if (FAttributes & MethodAttr(maStatic)) r += u" static;";
    if (!Deprecated.empty()) r += u" deprecated;";
    return r;
}

TSymbol* TzodMethod::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    // A method can only be generated into a class, record or other composite type, which the owner
    // must pass as parentSym.
    ZOD_ASSERT(composite != nullptr);
    // The name must be free among the members of the composite; the unit table may well hold the
    // same name.
    CheckName(composite->Members.get(), Name(), Overloaded);
    // Called for its effect: a type of this unit that is still pending is generated before its
    // name is used below.
    if (!FResultType.empty()) unit->GetSymbol(table, FResultType);
    TParamArray params = BuildParamArray(unit, table, Parameters);
    RefPtr<TMethodSymbol> m = TMethodSymbol::CreateFromSpec(table, FKind, FAttributes, Name(), params, FResultType,
                                                            composite, Visibility, Overloaded);
    m->Params->AddParent(table);
    m->DeprecatedMessage = Deprecated;
    m->SetIsOverloaded(Overloaded);
    m->Executable = RefPtr<IExecutable>::Share(FCallable.get());
    return m.detach(); // the owner adds it to the composite
}

TzodConstructor::TzodConstructor(TzodCollection* collection)
    : TzodFunctionSymbol(collection, MakeRef<TzodConstructorCallable>()) {
    // The item is not in the collection yet while it is constructed, so a count of 0 means it is
    // the first. Later constructors start without a name and need one, since CheckName refuses an
    // empty name.
    if (collection && collection->Count() == 0) TzodSymbol::SetName(u"Create");
}

const TAssignExternalObjectEvent& TzodConstructor::OnEval() const {
    return static_cast<TzodConstructorCallable*>(FCallable.get())->OnEval;
}
void TzodConstructor::SetOnEval(TAssignExternalObjectEvent e) {
    static_cast<TzodConstructorCallable*>(FCallable.get())->OnEval = std::move(e);
}

void TzodConstructor::SetAttributes(TMethodAttributes attributes) {
    if (attributes & MethodAttr(maOverride)) attributes |= MethodAttr(maVirtual);
    FAttributes = attributes;
}

void TzodConstructor::Assign(const TzodSymbol& source) {
    TzodFunctionSymbol::Assign(source);
    if (auto* m = As<TzodMethod>(&source)) {
        FAttributes = m->Attributes();
        Visibility = m->Visibility;
    }
}

UnicodeString TzodConstructor::GetDisplayName() const {
    return VisibilityToString(Visibility) + u" constructor " + Name() + ParamsDisplay() + u";";
}

TSymbol* TzodConstructor::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    ZOD_ASSERT(composite != nullptr);
    CheckName(composite->Members.get(), Name(), Overloaded);
    TParamArray params = BuildParamArray(unit, table, Parameters);
    // The kind is fixed and the result type empty, as a constructor declares none. As with
    // methods, the symbol is returned without being added to a table.
    RefPtr<TMethodSymbol> m = TMethodSymbol::CreateFromSpec(table, mkConstructor, FAttributes, Name(), params, {},
                                                            composite, Visibility, Overloaded);
    m->Params->AddParent(table);
    m->DeprecatedMessage = Deprecated;
    m->SetIsOverloaded(Overloaded);
    m->Executable = RefPtr<IExecutable>::Share(FCallable.get());
    return m.detach();
}

// Unlike a routine, a delegate takes no leading keyword: the text begins with the type name, as in
// "TFoo(a: Integer): String".
void TzodDelegate::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    if (r.AtEnd()) throw Exception(u"Token expected");
    name = r.ReadName(u"Name expected");
    if (r.Accept(u"(")) r.ReadParameters(Parameters, u")");
    if (r.Accept(u":")) SetResultType(r.ReadName(u"Data type expected"));
}

void TzodParameter::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    if (r.IsName(u"lazy")) {
        SetIsLazy(true);
        r.Next();
    } else if (r.IsName(u"var") || r.IsName(u"const")) {
        // Remembered before Next moves on to the parameter name.
        bool isConst = r.IsName(u"const");
        SetIsVarParam(true);
        // Set explicitly, so that parsing "var" after an earlier "const" makes the parameter
        // writable again.
        SetIsWritable(!isConst);
        r.Next();
    }
    name = r.ReadName(u"Parameter name expected");
    if (r.Accept(u":")) DataType = r.ReadName(u"Data type expected");
    // Comes after the mode is set, because the mode decides whether a default is allowed.
    if (r.Accept(u"=")) SetDefaultValue(r.ReadValue(u"Default value expected"));
}

TzodDelegate::TzodDelegate(TzodCollection* collection)
    : TzodSymbol(collection), Parameters(collection ? collection->Unit() : nullptr, this) {}

void TzodDelegate::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    if (auto* d = As<TzodDelegate>(&source)) {
        FResultType = d->FResultType;
        Parameters.Clear();
        for (auto& p : d->Parameters) Parameters.Add().Assign(*p);
        Deprecated = d->Deprecated;
    }
}

// Written as a type declaration, with the name in front: "TFoo = function(a : Integer): String;".
UnicodeString TzodDelegate::GetDisplayName() const {
    UnicodeString params = Parameters.Count() ? u"(" + Parameters.GetDisplayName() + u")" : UnicodeString();
    UnicodeString r = FResultType.empty() ? Name() + u" = procedure" + params + u";"
                                          : Name() + u" = function" + params + u": " + FResultType + u";";
    if (!Deprecated.empty()) r += u" deprecated;";
    return r;
}

TSymbol* TzodDelegate::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    // Delegates cannot be overloaded, so the name must be new in this table.
    CheckName(table, Name());
    if (!FResultType.empty()) GetDataType(unit, table, FResultType);
    TParamArray params = TzodFunctionSymbol::BuildParamArray(unit, table, Parameters);
    // A type has no frame level: it is never called itself.
    auto func = MakeRef<TFuncSymbol>(Name(), FResultType.empty() ? fkProcedure : fkFunction, int16_t(-1));
    func->InitFromSpec(table, params, FResultType);
    func->Params->AddParent(table);
    // Makes the function symbol count as a type: GetDataType then accepts it, and CheckName does
    // not take it for a routine that could be overloaded.
    func->SetIsType();
    func->DeprecatedMessage = Deprecated;
    TFuncSymbol* result = func.get();
    table->AddSymbol(func.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Units

TzodAbstractUnit::TzodAbstractUnit() = default;

TzodAbstractUnit::~TzodAbstractUnit() {
    // Goes first, so that the assigned script drops the unit while its members are still intact;
    // the remaining hosts follow.
    SetScript(nullptr);
    // The list is moved out because RemoveUnit calls LeftHost, which erases from FHosts and would
    // disturb a loop over it.
    std::vector<TDadadaVizAvador*> hosts = std::move(FHosts);
    FHosts.clear();
    for (TDadadaVizAvador* host : hosts) host->RemoveUnit(this);
}

// Called by AddUnit of the host. A host is listed once, and the notification lets this unit forget
// the host when it is destroyed first.
void TzodAbstractUnit::JoinedHost(TDadadaVizAvador* host) {
    if (std::find(FHosts.begin(), FHosts.end(), host) == FHosts.end()) FHosts.push_back(host);
    FreeNotification(host);
}

void TzodAbstractUnit::LeftHost(TDadadaVizAvador* host) {
    std::erase(FHosts, host);
    // For the assigned script the notification is kept: FScript still points to it and must be
    // cleared if it goes away.
    if (host != FScript) RemoveFreeNotification(host);
}

void TzodAbstractUnit::SetScript(TDadadaVizAvador* script) {
    if (script == FScript) return;
    if (FScript) {
        // FScript still holds the old script here, so LeftHost leaves the notification alone and
        // the next line removes it.
        FScript->RemoveUnit(this);
        RemoveFreeNotification(FScript);
    }
    // Set before AddUnit, so that LeftHost, which AddUnit may trigger for a unit already listed,
    // recognises the script.
    FScript = script;
    if (FScript) {
        FScript->AddUnit(this);
        FreeNotification(FScript);
    }
}

// A component is going away: pointers to it are dropped without calling it.
void TzodAbstractUnit::Notification(TzodComponent* component) {
    if (component == FScript) FScript = nullptr;
    std::erase(FHosts, component);
}

// While a script is assigned the name is fixed at run time; setting the same name again passes.
void TzodAbstractUnit::SetUnitName(const UnicodeString& name) {
    if (!Designing() && FScript && !FastSameText(name, FUnitName))
        throw Exception(u"Cannot change UnitName while property \"Script\" is assigned");
    FUnitName = name;
}

TzodAbstractStaticUnit::~TzodAbstractStaticUnit() = default;

void TzodAbstractStaticUnit::SetStaticSymbols(bool v) {
    std::lock_guard<std::mutex> guard(FStaticLock);
    FStaticSymbols = v;
    // Switching off drops the shared table, so switching on again later builds a new one.
    if (!v) FStaticTable.reset();
}

RefPtr<TSymbolTable> TzodAbstractStaticUnit::CreateUnitTable(TSymbolTable* parent, bool staticMode, bool linked) {
    // Linked wins over staticMode and ignores the parent: it gives a view of the shared table,
    // which must exist by then.
    if (linked) {
        ZOD_ASSERT(FStaticTable);
        return MakeRef<TLinkedSymbolTable>(FStaticTable.get());
    }
    if (staticMode) return MakeRef<TzodStaticUnitTable>(parent);
    // Without an address generator: instances need none (their object lives
    // in the run).
    return MakeRef<TzodUnitTable>(parent);
}

void TzodAbstractStaticUnit::InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                           TSymbolTable* table, TOperators* operators) {
    if (FUnitName.empty()) throw Exception(Format(u"Property %s.UnitName is undefined", {Name}));
    // Dependencies are referenced before the unit adds its symbols, so that these can use their
    // types. A dependency that is not found is skipped without an error.
    for (int32_t i = 0; i < Dependencies.Count(); ++i) {
        TUnitMainSymbol* dep = unitMains ? unitMains->Find(Dependencies[i]) : nullptr;
        if (dep) dep->ReferenceInSymbolTable(table, false);
    }
    AddUnitSymbols(systemTable, table, operators);
}

RefPtr<TSymbolTable> TzodAbstractStaticUnit::GetUnitTable(TSystemSymbolTable* systemTable,
                                                          TUnitMainSymbols* unitMains, TOperators* operators) {
    // Held for the whole build, so two compilations cannot create the shared table twice. The
    // mutex is not recursive: code reached from InitUnitTable, including its events, must not call
    // SetStaticSymbols or GetUnitTable of the same unit.
    std::lock_guard<std::mutex> guard(FStaticLock);
    if (FStaticSymbols) {
        // Symbols built over another system table would carry foreign base
        // types: a compilation with a new system table gets a new table.
        if (FStaticTable && systemTable && systemTable != FStaticSystemTable) FStaticTable.reset();
        if (!FStaticTable && systemTable) {
            RefPtr<TSymbolTable> table = CreateUnitTable(systemTable, true, false);
            auto* shared = static_cast<TStaticSymbolTable*>(table.get());
            // A failure leaves no shared table behind.
            InitUnitTable(systemTable, unitMains, shared, operators);
            FStaticTable = RefPtr<TStaticSymbolTable>::Share(shared);
            FStaticSystemTable = systemTable;
        }
        // Each caller gets a linked table of its own over the shared one. With neither a shared
        // table nor a system table, the code below builds an ordinary table instead.
        if (FStaticTable) return CreateUnitTable(nullptr, true, true);
    }
    RefPtr<TSymbolTable> table = CreateUnitTable(systemTable, false, false);
    InitUnitTable(systemTable, unitMains, table.get(), operators);
    return table;
}

TzodUnit::TzodUnit()
    : Arrays(this, this), Classes(this, this), Constants(this, this), Enumerations(this, this), Sets(this, this),
      Forwards(this, this), Functions(this, this), Delegates(this, this), Instances(this, this), Records(this, this),
      Interfaces(this, this), Variables(this, this), Synonyms(this, this), Operators(this, this) {}

TzodUnit::~TzodUnit() = default;

// While properties are being loaded the name is taken literally. Otherwise the text must contain a
// bracket, colon or equals sign to count as a declaration: "Foo" is stored as it is, "Foo:
// Integer" is parsed.
bool TzodUnit::ShouldParseName(const UnicodeString& text) const {
    if (Loading()) return false;
    bool parse = ParseNameMode == pnAlways || (ParseNameMode == pnAtDesignTimeOnly && Designing());
    return parse && (text.indexOf(u'(') >= 0 || text.indexOf(u':') >= 0 || text.indexOf(u'=') >= 0);
}

// The order in which symbols are generated and in which GetSymbol searches. Forwards come first,
// so a class name can be resolved before the class itself is generated.
std::vector<TzodCollection*> TzodUnit::OrderedCollections() {
    return {&Forwards, &Enumerations, &Arrays,    &Records,   &Interfaces, &Classes, &Synonyms,
            &Functions, &Variables,   &Constants, &Instances, &Operators,  &Sets,    &Delegates};
}

void TzodUnit::InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table,
                             TOperators* operators) {
    // Valid only during the build; both the failing and the normal path set it back to null.
    FTable = table;
    try {
        TzodAbstractStaticUnit::InitUnitTable(systemTable, unitMains, table, operators);
    } catch (...) {
        FTable = nullptr;
        throw;
    }
    FTable = nullptr;
    // Fires only after a complete build, with FTable already cleared. In static mode GetUnitTable
    // still holds its lock at this point.
    if (OnAfterInitUnitTable) OnAfterInitUnitTable(this);
}

void TzodUnit::AddUnitSymbols(TSystemSymbolTable*, TSymbolTable* table, TOperators* operators) {
    std::vector<TzodCollection*> collections = OrderedCollections();
    // All flags are cleared before the first symbol is made. Generating one collection can
    // generate items of a later one; clearing that one's flags afterwards would generate them
    // again and fail on the existing name.
    for (TzodCollection* c : collections) c->ResetAll();
    for (TzodCollection* c : collections) AddCollectionSymbols(*c, table, operators);
}

// Generates the items of one collection that are still pending. The forwards added for classes
// stay in the unit, and the name test keeps a second build from adding them again.
void TzodUnit::AddCollectionSymbols(TzodCollection& collection, TSymbolTable* table, TOperators*) {
    // Every class first exists as a forward class symbol.
    for (auto& cls : Classes)
        if (Forwards.IndexOfName(cls->Name()) < 0) Forwards.Add(cls->Name());
    try {
        for (int32_t i = 0; i < collection.Count(); ++i) {
            TzodSymbol* item = collection.GetItem(i);
            // Already generated on demand, through a reference from an earlier item.
            if (item->IsGenerating()) continue;
            // Operators stay in the unit table, where operator resolution
            // finds them; the shared operator table would outlive them.
            item->Generate(this, table);
        }
    } catch (const Exception& e) {
        // Adds the unit name in front, so the message leads from the unit over the item to the
        // cause.
        throw EGenerationError(Format(u"TzodUnit: \"%s\" -- %s", {FUnitName, e.Message()}));
    }
}

// Finds a symbol by name and generates it if needed: first the table with its parents, then the
// items of this unit. Null means that neither knows the name.
TSymbol* TzodUnit::GetSymbol(TSymbolTable* table, const UnicodeString& name) {
    if (TSymbol* sym = table->FindSymbol(name, cvMagic)) return sym;
    for (TzodCollection* c : OrderedCollections()) {
        TzodSymbol* item = c->GetSymbols(name);
        if (!item) continue;
        // The item has begun but its symbol was not found in the table, so the request comes from
        // its own generation, for instance through a parameter type that needs the item itself.
        if (item->IsGenerating())
            throw Exception(
                Format(u"Circular reference to symbol \"%s\"", {UnicodeString(item->ClassName()) + u":" + item->Name()}));
        return item->Generate(this, table);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Language extension component

TzodCustomLangageExtension::TzodCustomLangageExtension(std::unique_ptr<TzodLanguageExtension> extension)
    : FExtension(std::move(extension)) {}

// The script holds the extension by plain pointer, so it must be unregistered before FExtension is
// destroyed.
TzodCustomLangageExtension::~TzodCustomLangageExtension() { SetScript(nullptr); }

// Unregisters from the old script before joining the new one, so the extension serves one script
// at a time. Setting the same script again changes nothing.
void TzodCustomLangageExtension::SetScript(TDadadaVizAvador* script) {
    if (script == FScript) return;
    if (FScript) {
        FScript->RemoveExtension(FExtension.get());
        RemoveFreeNotification(FScript);
    }
    FScript = script;
    if (FScript) {
        FScript->AddExtension(FExtension.get());
        FreeNotification(FScript);
    }
}

void TzodCustomLangageExtension::Notification(TzodComponent* component) {
    // With the pointer cleared, the SetScript call in the destructor returns at once and does not
    // touch the destroyed script.
    if (component == FScript) FScript = nullptr;
}

} // namespace zod
