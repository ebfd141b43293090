/*
 * Lets a script compiler treat JavaScript values as typed expressions and carry raw JavaScript
 * through in asm blocks. The system table gets a Variant connector whose lookups take names as
 * written and answer with small objects that hold what was asked for and throw when run. An asm
 * block is copied from the source as text, while its marked names are cut out and kept as symbols
 * with their positions in that text. TypVariant has to be set, as CreateVariantType does, before
 * AddSystemSymbols runs, because the Undefined constant takes its type from there.
 */
#include "zodJSLibModule.h"

#include "zodCompiler.h"
#include "zodPascalTokenizer.h"

namespace zod {

namespace {

[[noreturn]] void NotExecutable() { throw Exception(u"Not executable"); }

class TzodJSConnectorCall : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
    ZOD_CLASS(TzodJSConnectorCall, TInterfacedSelfObject)
public:
    explicit TzodJSConnectorCall(const UnicodeString& name) : Name(name) {}
    TData Invoke(Variant&, TConnectorArgs&) override { NotExecutable(); }
    bool NeedsBaseRef() override { return false; }
    UnicodeString Name;
};

class TzodJSIndexCall : public TzodJSConnectorCall {
    ZOD_CLASS(TzodJSIndexCall, TzodJSConnectorCall)
public:
    TzodJSIndexCall(const UnicodeString& name, bool isWrite) : TzodJSConnectorCall(name), IsWrite(isWrite) {}
    bool IsWrite;
};

class TzodJSConnectorMember : public TInterfacedSelfObject, public virtual IConnectorDataMember {
    ZOD_CLASS(TzodJSConnectorMember, TInterfacedSelfObject)
public:
    explicit TzodJSConnectorMember(const UnicodeString& name) : Name(name) {}
    TData ReadMember(const Variant&) override { NotExecutable(); }
    void WriteMember(Variant&, const TData&) override { NotExecutable(); }
    UnicodeString Name;
};

class TzodJSConnectorEnumerator : public TInterfacedSelfObject, public virtual IConnectorEnumerator {
    ZOD_CLASS(TzodJSConnectorEnumerator, TInterfacedSelfObject)
public:
    RefPtr<IInterface> StartEnumeration(const Variant&, const TConnectorArgs&) override { NotExecutable(); }
    bool NextElement(IInterface*, TData&) override { NotExecutable(); }
};

class TzodJSConnectorCast : public TInterfacedSelfObject, public virtual IConnectorCast {
    ZOD_CLASS(TzodJSConnectorCast, TInterfacedSelfObject)
public:
    void ConvertValue(const Variant&, Variant&) override { NotExecutable(); }
};

// Every use of a JavaScript value is taken as written: JavaScript decides
// what it means when the program runs.
class TzodJSConnectorType : public TInterfacedSelfObject, public virtual IConnectorType {
    ZOD_CLASS(TzodJSConnectorType, TInterfacedSelfObject)
public:
    // The lookups read FTable->TypVariant when they are called, not here: CreateVariantType builds
    // this object before the new Variant symbol is stored in the table.
    explicit TzodJSConnectorType(TSystemSymbolTable* table) : FTable(table) {}

    UnicodeString DisplayName() override { return u"JS Connector 1.0"; }
    bool PassVarArgsByRef() override { return false; }
    bool AcceptsArguments(const TConnectorParamArray&) override { return true; }
    RefPtr<IConnectorCall> LookupMethod(const UnicodeString& name, const TConnectorParamArray&,
                                        TTypeSymbol*& resultType) override {
        resultType = FTable->TypVariant;
        return MakeRef<TzodJSConnectorCall>(name);
    }
    RefPtr<IConnectorMember> LookupMember(const UnicodeString& name, TTypeSymbol*& memberType, bool) override {
        memberType = FTable->TypVariant;
        return MakeRef<TzodJSConnectorMember>(name);
    }
    RefPtr<IConnectorCall> LookupIndex(const UnicodeString& name, const TConnectorParamArray&, TTypeSymbol*& resultType,
                                       bool isWrite) override {
        resultType = FTable->TypVariant;
        return MakeRef<TzodJSIndexCall>(name, isWrite);
    }
    // A for-in loop over a JavaScript value yields its property names.
    RefPtr<IConnectorEnumerator> LookupEnumerator(TTypeSymbol*& elementType) override {
        elementType = FTable->TypString;
        return MakeRef<TzodJSConnectorEnumerator>();
    }
    // A cast object is given for array targets, and null for other targets or when there is no
    // type. The alias is resolved first, so an alias of an array type counts as an array.
    RefPtr<IConnectorCast> LookupCast(TTypeSymbol* target) override {
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(target);
        if (t && t->Is<TArraySymbol>()) return MakeRef<TzodJSConnectorCast>();
        return nullptr;
    }

private:
    TSystemSymbolTable* FTable; // the table that holds the connector symbol
};

// The tokenizer reads JavaScript while an asm block is read: "{" is no
// comment and "$" belongs to names. Restored on every way out.
class TJSRulesGuard {
public:
    // The current settings are saved in the initializer list, before the body changes them, so the
    // destructor puts back what was there rather than fixed defaults. The rules object has to
    // outlive the guard.
    explicit TJSRulesGuard(TPascalTokenizerStateRules* rules)
        : FRules(rules), FBraces(rules->BraceComments()), FDollar(rules->DollarInNames()) {
        rules->SetBraceComments(false);
        rules->SetDollarInNames(true);
    }
    ~TJSRulesGuard() {
        FRules->SetBraceComments(FBraces);
        FRules->SetDollarInNames(FDollar);
    }
    TJSRulesGuard(const TJSRulesGuard&) = delete;
    TJSRulesGuard& operator=(const TJSRulesGuard&) = delete;

private:
    TPascalTokenizerStateRules* FRules;
    bool FBraces, FDollar;
};

// The members a marked name chain goes on in: those of a structured type,
// or of a data symbol's type.
TSymbolTable* MembersOf(TSymbol* symbol) {
    // A type symbol stands for itself, and another symbol is followed through its declared type: a
    // variable of class TFoo leads to the members of TFoo. A symbol whose type is not composite
    // gives null, which makes the next name of the chain unknown in ReadAsmBlock.
    TTypeSymbol* t = symbol->IsType() ? static_cast<TTypeSymbol*>(symbol) : symbol->Typ;
    t = TTypeSymbol::SafeUnAliasedType(t);
    if (auto* composite = As<TCompositeTypeSymbol>(t)) return composite->Members.get();
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

void TzodJSBlockExpr::EvalNoResult(TzodExecution*) {
    throw EAssertionFailed(UnicodeString(ClassName()) + u" cannot be executed");
}

// Functions and records are accepted on top of what the base class allows, so they can be handed
// to JavaScript as values. Aliases are resolved before the test.
bool TJSConnectorSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (TConnectorSymbol::IsCompatible(other)) return true;
    const TTypeSymbol* t = other ? other->UnAliasedType() : nullptr;
    return t && (t->Is<TFuncSymbol>() || t->Is<TRecordSymbol>());
}

TTypeSymbol* TzodJSLanguageExtension::CreateVariantType(TSystemSymbolTable* table) {
    auto* v = table->AddNew<TJSConnectorSymbol>(u"Variant", MakeRef<TzodJSConnectorType>(table));
    table->TypVariant = v;
    return v;
}

void TzodJSLanguageExtension::AddSystemSymbols(TSystemSymbolTable* table) {
    auto* jobject = table->AddNew<TClassSymbol>(u"JObject", nullptr);
    jobject->InheritFrom(table->TypTObject);
    jobject->SetIsExternal(true);
    jobject->SetNoVirtualMembers(true);
    jobject->ExternalName = u"Object";
    RefPtr<TMethodSymbol> ctor =
        TMethodSymbol::CreateFromSpec(table, mkConstructor, 0, UnicodeString(), {}, UnicodeString(), jobject, cvPublic,
                                      false);
    ctor->SetIsDefault();
    jobject->AddMethod(ctor.detach());
    table->AddNew<TConstSymbol>(u"Undefined", Variant(), table->TypVariant);
}

TClassSymbol* TzodJSLanguageExtension::DefaultExternalAncestor(TzodCompiler* compiler, const UnicodeString&) {
    TSystemSymbolTable* table = compiler->SystemTable.get();
    return table ? As<TClassSymbol>(table->FindLocal(u"JObject")) : nullptr;
}

// Null means the statement is not an asm block; no token has been discarded in that case.
RefPtr<TProgramExpr> TzodJSLanguageExtension::TryReadStatement(TzodCompiler* compiler) {
    if (!compiler->Tokenizer || !compiler->Tokenizer->CurrentIs(ttASM)) return nullptr;
    return ReadAsmBlock(compiler);
}

// Tokens serve to find the marked names and the closing end. The text itself is copied from the
// source buffer between pending and the current token, so the spacing between ordinary tokens
// stays as written. Moving pending past the marker, the names and the dots of a chain cuts them
// out, and the dots are then added back to the text by hand.
RefPtr<TzodJSBlockExpr> TzodJSLanguageExtension::ReadAsmBlock(TzodCompiler* compiler) {
    TTokenizer* tok = compiler->Tokenizer;
    TzodCompileMessageList* msgs = compiler->Msgs;
    TScriptPos asmPos = tok->TokenPos();
    tok->DiscardToken();
    const char16_t* pending = tok->Source().Cursor;
    std::u16string text;
    // The raw source from the pending start up to the current token, whose
    // text is length characters long.
    auto appendUpTo = [&](int32_t length) {
        const char16_t* start = tok->Source().Cursor - length;
        if (start > pending) text.append(pending, size_t(start - pending));
    };
    tok->HasMoreTokens();
    auto block = MakeRef<TzodJSBlockExpr>(asmPos);
    {
        TJSRulesGuard rules(compiler->Rules.get());
        while (tok->HasMoreTokens()) {
            TTokenRecord* token = tok->GetToken();
            if (token->Typ == SymbolMarker) {
                appendUpTo(token->Text.length());
                tok->DiscardToken();
                pending = tok->Source().Cursor;
                TSymbolTable* table = compiler->CurrentProg ? compiler->CurrentProg->Table() : nullptr;
                TSymbolTable* scope = table;
                bool first = true;
                while (true) {
                    if (!tok->CurrentIs(ttNAME)) compiler->Stop(tok->TokenPos(), u"Name expected");
                    TTokenRecord* nameToken = tok->GetToken();
                    UnicodeString name = nameToken->Text;
                    TScriptPos namePos = tok->TokenPos();
                    tok->DiscardToken();
                    pending = tok->Source().Cursor;
                    TSymbol* sym = scope ? scope->FindSymbol(name, cvPrivate) : nullptr;
                    if (sym) {
                        compiler->RecordSymbolUseReference(sym, namePos, true);
                        TSymbol* prefix = nullptr;
                        // A bare field name needs its object in JavaScript, so Self is kept beside
                        // it. Later names of the chain already follow a dot and get no prefix.
                        if (first && sym->Is<TFieldSymbol>() && table) prefix = table->FindSymbol(u"Self", cvPrivate);
                        // The offset is one more than the text gathered so far. With "x = " before
                        // a marked a.b, symbol a gets offset 5; the dot makes the text five
                        // characters long, so b gets offset 6.
                        block->AddSymbol(int32_t(text.size()) + 1, sym, prefix);
                        scope = MembersOf(sym);
                    } else {
                        // No symbol is kept for the unknown name, and the null scope makes further
                        // names of the same chain errors too. Reading goes on, so later mistakes
                        // in the block are also reported.
                        msgs->AddError(namePos, u"Unknown name \"" + name + u"\"");
                        scope = nullptr;
                    }
                    first = false;
                    if (!tok->CurrentIs(ttDOT)) break;
                    tok->DiscardToken();
                    pending = tok->Source().Cursor;
                    text += u'.';
                }
            } else if (token->Typ == ttEND) {
                appendUpTo(3);
                tok->DiscardToken();
                pending = nullptr;
                break;
            } else {
                tok->DiscardToken();
            }
        }
        block->Code = UnicodeString(text);
    }
    // The test follows the loop whichever way it ended, so it also reports a block with nothing
    // after its end. The block is returned all the same.
    if (!tok->HasMoreTokens()) {
        TScriptPos pos = tok->ScanPos();
        msgs->AddErrorFmt(pos, u"Incomplete asm block%s", {pos.PositionText()});
    }
    return block;
}

// ---------------------------------------------------------------------------

TzodJSLibModule::TzodJSLibModule() : TzodCustomLangageExtension(std::make_unique<TzodJSLanguageExtension>()) {}

TTokenType TzodJSLibModule::SymbolMarker() const noexcept {
    return static_cast<TzodJSLanguageExtension*>(Extension())->SymbolMarker;
}

void TzodJSLibModule::SetSymbolMarker(TTokenType marker) {
    static_cast<TzodJSLanguageExtension*>(Extension())->SymbolMarker = marker;
}

} // namespace zod
