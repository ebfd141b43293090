// Declarations: var, const, resourcestring, type and operator sections, the
// symbol factories and deprecation.
#include "zodCompiler.h"

#include <utility>

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"

namespace zod {

namespace {

// Reads the var, const, resourcestring, type and operator declarations of a script and enters
// their symbols. A section reader repeats a declaration reader while SectionGoesOn, or the token
// check for types, allows it. Variables and constants are created through a factory, which decides
// whether the symbol lands in the current program's table or among the members of a class or
// record. Wrong names and types are mostly recorded as errors and replaced by Variant or a
// placeholder, so that later uses still resolve, while missing punctuation stops the compile.
// Explicit initial values become statements returned to the caller; default values go to the
// program's InitExpr.
struct TNamePos {
    UnicodeString Name;
    TScriptPos Pos;
    UnicodeString ExternalName;
};

} // namespace

// ---------------------------------------------------------------------------
// Name checks

void TzodCompiler::CheckName(const UnicodeString& name, const TScriptPos& pos) {
    // A clash in the same scope is an error, a clash with an open sub table merely a hint. The
    // error does not prevent the caller from adding the symbol.
    TSymbolTable* table = CurrentProg->Table();
    bool exists = table->FindLocal(name) != nullptr;
    if (!exists) {
        // Parameters live in a table of their own, which FindLocal on the program's table does not
        // search. Without this step a local variable could silently hide a parameter.
        if (auto* proc = As<TzodProcedure>(CurrentProg); proc && proc->Func && proc->Func->Params)
            exists = proc->Func->Params->FindLocal(name) != nullptr;
    }
    if (exists) {
        Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {name});
        return;
    }
    // In the implementation table of a unit the ambiguity hint is not given.
    if (table->Is<TUnitImplementationTable>()) return;
    for (int32_t i = 0; i < CurrentProg->SubTableDepth(); ++i) {
        if (CurrentProg->GetSubTable(i)->FindLocal(name)) {
            Msgs->AddHintFmt(pos, u"Name \"%s\" could be ambiguous in its scope context", {name});
            // One hint is enough, however many sub tables hold the name.
            return;
        }
    }
}

// Records the error and returns true, but the declaration readers below ignore the result and
// declare the symbol anyway, so reading continues.
bool TzodCompiler::CheckReservedName(const UnicodeString& name, const TScriptPos& pos) {
    if (FindSpecialFunction(name) == 0) return false;
    Msgs->AddErrorFmt(pos, u"Name \"%s\" is reserved", {name});
    return true;
}

// ---------------------------------------------------------------------------
// Factories

void TStandardSymbolFactory::CheckName(const UnicodeString& name, const TScriptPos& pos) {
    Compiler->CheckName(name, pos);
}

// Checks the name itself, unlike CreateConstSymbol, whose caller ReadConstDecl has already done
// so. A new caller of either one has to respect that difference.
TDataSymbol* TStandardSymbolFactory::CreateDataSymbol(const UnicodeString& name, const UnicodeString& externalName,
                                                      TTypeSymbol* typ, const TScriptPos& pos) {
    CheckName(name, pos);
    auto sym = MakeRef<TScriptDataSymbol>(name, typ);
    if (!externalName.empty()) sym->SetExternalName(externalName);
    // The table takes over the reference through detach, so the pointer to return is fetched
    // first.
    TScriptDataSymbol* result = sym.get();
    Compiler->CurrentProg->Table()->AddSymbol(sym.detach());
    return result;
}

TConstSymbol* TStandardSymbolFactory::CreateConstSymbol(const UnicodeString& name, const TScriptPos&,
                                                        const TData* data, TTypeSymbol* typ) {
    RefPtr<TConstSymbol> sym;
    if (data) sym = MakeRef<TConstSymbol>(name, *data, typ);
    else sym = MakeRef<TConstSymbol>(name, TData(size_t(std::max(typ->Size, 1))), typ);
    TConstSymbol* result = sym.get();
    Compiler->CurrentProg->Table()->AddSymbol(sym.detach());
    return result;
}

RefPtr<TTypedExpr> TStandardSymbolFactory::ReadExpr(TTypeSymbol* expected) { return Compiler->ReadExpr(expected); }

RefPtr<TTypedExpr> TStandardSymbolFactory::ReadArrayConstantExpr(TTokenType closing, TTypeSymbol* arrayType) {
    return Compiler->ReadArrayConstant(closing, arrayType);
}

// An opening bracket is ambiguous: "(" may begin a record constant, an array constant or an
// ordinary expression such as "(1 + 2) * 3". The expected type decides, and with no expected type
// it is read as an expression.
RefPtr<TTypedExpr> TStandardSymbolFactory::ReadInitExpr(TTypeSymbol* expected) {
    TTypeSymbol* u = TTypeSymbol::SafeUnAliasedType(expected);
    if (Compiler->Tokenizer->CurrentIs(ttBLEFT) && u && u->IsExactly<TRecordSymbol>()) {
        RefPtr<TTypedExpr> c = Compiler->ReadRecordConstantExpr(static_cast<TRecordSymbol*>(u));
        // The literal is built for the underlying record; when the declaration names an alias, the
        // value takes the alias as its type.
        if (expected != u) c->SetTyp(expected);
        return c;
    }
    if (Compiler->Tokenizer->CurrentIs(ttBLEFT) && u && u->Is<TStaticArraySymbol>()) {
        // The array reader expects the bracket to be consumed already and is told which token
        // closes the list, whereas the record reader is entered with the bracket still unread.
        Compiler->Tokenizer->DiscardToken();
        return ReadArrayConstantExpr(ttBRIGHT, expected);
    }
    return ReadExpr(expected);
}

void TCompositeTypeSymbolFactory::CheckName(const UnicodeString& name, const TScriptPos& pos) {
    // Looks at the composite's own members, so a name inherited from an ancestor may be declared
    // again.
    if (Owner->Members->FindLocal(name)) Compiler->Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {name});
}

TDataSymbol* TCompositeTypeSymbolFactory::CreateDataSymbol(const UnicodeString& name,
                                                           const UnicodeString& externalName, TTypeSymbol* typ,
                                                           const TScriptPos& pos) {
    CheckName(name, pos);
    auto sym = MakeRef<TClassVarSymbol>(name, typ, Visibility);
    // A class variable exists once per program and not per object, so its storage comes from the
    // main program's allocator, even while a routine is being compiled.
    sym->AllocateStackAddr(Compiler->MainProg->CellAllocator);
    if (!externalName.empty()) sym->SetExternalName(externalName);
    TClassVarSymbol* result = sym.get();
    Owner->AddClassVar(sym.detach());
    return result;
}

// Same placeholder rule as in the standard factory, but the constant also carries the visibility
// of the section it is declared in.
TConstSymbol* TCompositeTypeSymbolFactory::CreateConstSymbol(const UnicodeString& name, const TScriptPos&,
                                                             const TData* data, TTypeSymbol* typ) {
    RefPtr<TClassConstSymbol> sym;
    if (data) sym = MakeRef<TClassConstSymbol>(name, *data, typ, Visibility);
    else sym = MakeRef<TClassConstSymbol>(name, TData(size_t(std::max(typ->Size, 1))), typ, Visibility);
    TClassConstSymbol* result = sym.get();
    Owner->AddConst(sym.detach());
    return result;
}

RefPtr<TTypedExpr> TCompositeTypeSymbolFactory::ReadExpr(TTypeSymbol* expected) {
    // The composite's members are visible in its constants' values.
    auto table = MakeRef<TExpressionSymbolTable>(Owner->Members.get());
    // With the program's table as parent, names from outside the composite can be used in the
    // value as well.
    table->AddParent(Compiler->CurrentProg->Table());
    TCompositeTypeSymbol* savedStructure = Compiler->CurrentStructure;
    // Three things are in force during the read: the structure, the sub table and the temporary
    // table. The first two are restored both after a normal end and after an exception; otherwise
    // later code would be compiled as if it stood inside this type.
    Compiler->CurrentStructure = Owner;
    Compiler->CurrentProg->EnterSubTable(table.get());
    RefPtr<TTypedExpr> result;
    try {
        result = Compiler->ReadExpr(expected);
    } catch (...) {
        Compiler->CurrentProg->LeaveSubTable();
        Compiler->CurrentStructure = savedStructure;
        throw;
    }
    Compiler->CurrentProg->LeaveSubTable();
    Compiler->CurrentStructure = savedStructure;
    // The temporary table ends with this method, so symbols created while reading the value move
    // to the program's table, where the returned expression can go on using them.
    table->TransferSymbolsTo(Compiler->CurrentProg->Table());
    return result;
}

// ---------------------------------------------------------------------------
// Sections

namespace {

// Tells whether another declaration follows without a new keyword. It takes a name at the
// outermost level; inside a routine each declaration needs its own keyword, because a name there
// may begin a statement.
bool SectionGoesOn(TzodCompiler& c, bool resourceStrings) {
    if (c.CurrentProg->GetLevel() != 0 || !c.Tokenizer->CurrentIsName()) return false;
    switch (c.UnitSection) {
    case usProgramHeader:
        // In a program header a var or const section may go on, but each resource string needs its
        // own keyword.
        return !resourceStrings;
    case usInterface:
    case usImplementation:
        return true;
    default:
        return false;
    }
}

// Trims the block to what is needed. "var a, b: Integer;" gives no statements and returns null,
// "var a := 1;" returns the single assignment, and two initialised variables return the block.
// Callers must accept null.
RefPtr<TProgramExpr> Collapse(RefPtr<TBlockExprBase> block) {
    if (block->StatementCount() == 0) return nullptr;
    if (block->StatementCount() == 1) return block->Statements[0];
    return block;
}

} // namespace

// The returned statements hold just the explicit initial values, in source order; they run where
// the section stands.
RefPtr<TProgramExpr> TzodCompiler::ReadVarSection() {
    auto block = MakeRef<TBlockRawExpr>(TokenPos());
    try {
        do {
            ReadVarDecl(DataSymbolFactory.get(), block.get());
            ReadSemiColon();
        } while (SectionGoesOn(*this, false));
    } catch (...) {
        OrphanExpression(block);
        throw;
    }
    return Collapse(std::move(block));
}

// Constants are evaluated while compiling and leave no statements, so there is nothing to return.
void TzodCompiler::ReadConstSection() {
    do {
        ReadConstDecl(DataSymbolFactory.get());
        ReadSemiColon();
    } while (SectionGoesOn(*this, false));
}

void TzodCompiler::ReadResourceStringSection() {
    do {
        ReadResourceStringDecl();
        ReadSemiColon();
    } while (SectionGoesOn(*this, true));
}

void TzodCompiler::ReadTypeSection() {
    if (UnitSection != usInterface && UnitSection != usImplementation) {
        // Outside a unit's sections one declaration is read per keyword. It counts as the first,
        // so a missing "=" is an error and not the end of the section.
        ReadTypeDecl(true);
        return;
    }
    // These keywords end the section. The test is needed because ReadTypeDecl stops the compile on
    // a token that is not a name.
    static constexpr TTokenTypes cSectionEnd{ttVAR, ttCONST, ttTYPE, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR,
                                             ttDESTRUCTOR, ttMETHOD, ttOPERATOR, ttCLASS, ttINTERFACE,
                                             ttIMPLEMENTATION, ttINITIALIZATION, ttFINALIZATION, ttEND};
    bool first = true;
    while (Tokenizer->HasMoreTokens() && Tokenizer->CurrentIsAny(cSectionEnd) == ttNone) {
        // False means that the name had no "=" after it and was put back for the next reader.
        if (!ReadTypeDecl(first)) break;
        first = false;
    }
}

// ---------------------------------------------------------------------------
// Variables

namespace {

// Names with their positions and optional external names.
std::vector<TNamePos> ReadNameList(TzodCompiler& c) {
    // Reads at least one name; a trailing comma therefore stops with "Name expected".
    std::vector<TNamePos> names;
    do {
        if (!c.Tokenizer->CurrentIsName()) c.Stop(c.TokenPos(), u"Name expected");
        TNamePos n;
        // Text and position belong to the current token and must be copied before DiscardToken
        // moves on.
        n.Name = c.Tokenizer->GetToken()->Text;
        n.Pos = c.TokenPos();
        c.Tokenizer->DiscardToken();
        c.CheckReservedName(n.Name, n.Pos);
        if (c.Tokenizer->AcceptToken(ttEXTERNAL)) {
            if (!c.Tokenizer->CurrentIs(ttStrVal)) c.Stop(c.TokenPos(), u"String expected");
            n.ExternalName = c.Tokenizer->GetToken()->Text;
            c.Tokenizer->DiscardToken();
        }
        names.push_back(std::move(n));
    } while (c.Tokenizer->AcceptToken(ttCOMMA));
    return names;
}

} // namespace

// The default value of a variable, assigned in the initialisation block.
static RefPtr<TProgramExpr> CreateDefaultInit(TzodCompiler& c, const TScriptPos& pos, RefPtr<TDataExpr> var,
                                              TTypeSymbol* typ) {
    TzodProgram* prog = c.CurrentProg;
    TzodExecution* exec = c.CompilerExecution.get();
    // The tests run on the unaliased type, so an alias of Integer gets the same integer assignment
    // as Integer itself.
    TTypeSymbol* u = typ->UnAliasedType();
    if (u->Is<TBaseIntegerSymbol>() || u->Is<TEnumerationSymbol>())
        return MakeRef<TAssignConstToIntegerVarExpr>(prog, pos, exec, std::move(var), 0);
    if (u->Is<TBaseFloatSymbol>()) return MakeRef<TAssignConstToFloatVarExpr>(prog, pos, exec, std::move(var), 0.0);
    if (u->Is<TBaseBooleanSymbol>())
        return MakeRef<TAssignConstToBoolVarExpr>(prog, pos, exec, std::move(var), false);
    if (u->Is<TBaseStringSymbol>())
        return MakeRef<TAssignConstToStringVarExpr>(prog, pos, exec, std::move(var), UnicodeString());
    // A dynamic array gets a new empty array on each run: a shared default
    // constant would keep what an earlier run added.
    if (u->Is<TRecordSymbol>() || u->Is<TDynamicArraySymbol>())
        return MakeRef<TInitDataExpr>(prog, pos, std::move(var));
    // Types wider than one cell with no case above, such as an array of ten integers, get no
    // statement here. The null result tells the caller to add none.
    if (typ->Size != 1) return nullptr;
    return MakeRef<TAssignExpr>(prog, pos, exec, std::move(var), TConstExpr::CreateDefaultValue(prog, typ));
}

void TzodCompiler::ReadVarDecl(IzodDataSymbolFactory* factory, TBlockExprBase* block) {
    std::vector<TNamePos> names = zod::ReadNameList(*this);
    TTypeSymbol* typ = nullptr;
    RefPtr<TTypedExpr> init;
    if (Tokenizer->AcceptToken(ttCOLON)) {
        typ = ReadType();
        // An initial value is accepted for a single name. In "a, b: Integer = 1" the "=" stays
        // unread and is left for the semicolon check.
        if (names.size() == 1 && Tokenizer->AcceptAnyToken({ttEQ, ttASSIGN}) != ttNone)
            init = factory->ReadInitExpr(typ);
    } else {
        // Without a type the value must supply it, and that again works for one name: "x := 5" is
        // fine, while "a, b := 5" stops here.
        if (Tokenizer->CurrentIsAny({ttEQ, ttASSIGN}) == ttNone || names.size() > 1)
            Stop(TokenPos(), u"Colon \":\" expected");
        Tokenizer->DiscardToken();
        Tokenizer->HasMoreTokens();
        TScriptPos initPos = TokenPos();
        init = factory->ReadExpr(nullptr);
        typ = init ? init->Typ() : nullptr;
        // This happens with a call to a procedure, for instance: the expression is valid but
        // yields nothing to store.
        if (!typ) {
            Msgs->AddError(TokenPos(), u"Assignment's right-side-argument has no return type");
            init = nullptr;
        } else {
            RecordSymbolUse(typ, initPos, suReference);
            // Nil fits many types and names none, so "var x := nil" gives no usable type. A bogus
            // constant passes without this error.
            if (typ->UnAliasedType()->Is<TNilSymbol>() && !init->Is<TBogusConstExpr>()) {
                Msgs->AddError(TokenPos(), u"Type could not be inferenced");
                typ = nullptr;
                init = nullptr;
            }
        }
    }
    // Each failed inference ends up here. The names are still declared, as Variant, so later uses
    // do not report unknown names.
    if (!typ) typ = CurrentProg->TypVariant;
    if (auto* cls = As<TClassSymbol>(typ->UnAliasedType()); cls && cls->IsStatic())
        Msgs->AddErrorFmt(TokenPos(), u"Class \"%s\" is static, no instances allowed", {cls->Name});

    for (const TNamePos& n : names) {
        TDataSymbol* sym = factory->CreateDataSymbol(n.Name, n.ExternalName, typ, n.Pos);
        RefPtr<TDataExpr> var = GetVarExpr(sym);
        // The default is set even when an initial value follows: it goes to the initialisation
        // block, while the explicit assignment goes to the caller's block and runs at the
        // declaration.
        if (RefPtr<TProgramExpr> def = CreateDefaultInit(*this, n.Pos, var, typ)) CurrentProg->InitExpr->AddStatement(def);
        if (init) {
            RecordSymbolUse(sym, n.Pos, {suDeclaration, suReference, suWrite});
            if (sym->Is<TClassVarSymbol>() && CurrentStructure && CurrentStructure->IsExternal())
                Msgs->AddError(n.Pos, u"External class variables initialization is not supported");
            // Init is non-null for a single name at most, so the same expression node does not end
            // up in two assignments.
            block->AddStatement(CreateAssignment(n.Pos, ttASSIGN, init, var));
        } else {
            RecordSymbolUse(sym, n.Pos, suDeclaration);
        }
    }
}

// ---------------------------------------------------------------------------
// Constants

void TzodCompiler::ReadConstDecl(IzodDataSymbolFactory* factory) {
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos pos = TokenPos();
    Tokenizer->DiscardToken();
    // The factory knows the scope: the program's names for a plain constant, the members for one
    // in a class or record.
    factory->CheckName(name, pos);
    CheckReservedName(name, pos);

    TTypeSymbol* typ = nullptr;
    if (Tokenizer->AcceptToken(ttCOLON)) {
        TScriptPos typePos = TokenPos();
        typ = ReadType({}, tcConstant);
        // A constant of a function type is refused at once, before its value is read.
        if (typ->UnAliasedType()->Is<TFuncSymbol>())
            Msgs->AddStopFmt(typePos, u"Invalid const type \"%s\"", {typ->Caption()});
    }
    if (!Tokenizer->AcceptToken(ttEQ)) Stop(TokenPos(), u"\"=\" expected");

    // Typ may be null here; the value is then read as a free expression and supplies the type
    // further down.
    RefPtr<TTypedExpr> value = factory->ReadInitExpr(typ);
    TScriptPos valuePos = TokenPos();
    // A literal such as "[1, 2]" is read as an array. For a set type it has to be converted before
    // the compatibility check below, which would otherwise compare a set with an array.
    if (typ && value && value->Is<TArrayConstantExpr>() && typ->UnAliasedType()->Is<TSetOfSymbol>())
        value = TConvExpr::ConvertToType(CurrentProg, valuePos, CompilerExecution.get(), {}, std::move(value), typ);
    bool failedConversion = false;
    if (typ && value && value->Typ() && !typ->IsCompatible(value->Typ())) {
        // An integer value is accepted for a float constant: in "const c: Float = 1" the 1 is
        // converted and stored as 1.0.
        if (typ->UnAliasedType()->Is<TBaseFloatSymbol>() && value->Typ()->UnAliasedType()->Is<TBaseIntegerSymbol>()) {
            value = Optimized(ConvertToFloat(std::move(value)));
        } else {
            ReportTypePairError(valuePos, u"Incompatible types: \"%s\" and \"%s\"", typ, value->Typ());
            // Remembers that an error was reported, so that the same declaration does not also
            // complain about a missing constant expression.
            failedConversion = true;
        }
    }
    // The type must be settled before a symbol is created, since both branches below size the data
    // by it. Without a typed value it becomes Variant.
    if (!typ) typ = value && value->Typ() ? value->Typ() : CurrentProg->TypVariant;

    TConstSymbol* sym = nullptr;
    // Static arrays are stored as a flat run of cells, one element after another, so they bypass
    // the scalar evaluation at the end.
    if (auto* arrayConst = As<TArrayConstantExpr>(value.get());
        arrayConst && !failedConversion && arrayConst->IsConstant() && typ->UnAliasedType()->Is<TStaticArraySymbol>()) {
        // The constant's own array type outlives the literal when it is the
        // constant's type.
        if (typ == arrayConst->Typ()) OrphanExpression(RefPtr<TStaticArraySymbol>::Share(arrayConst->ArraySym()));
        TData data;
        arrayConst->EvalAsTData(CompilerExecution.get(), data);
        // Forces the cell count to that of the declared type. With a type of four cells, three
        // evaluated cells would be padded to four and five cut to four.
        data.resize(size_t(std::max(typ->Size, 0)));
        sym = factory->CreateConstSymbol(name, pos, &data, typ);
        RecordSymbolUse(sym, pos, suDeclaration);
        return;
    }
    if (!value || failedConversion || !value->IsConstant()) {
        if (!failedConversion) Msgs->AddError(valuePos, u"Constant expression expected");
        // The constant is declared with placeholder cells even after an error, so that expressions
        // using its name can still be compiled.
        sym = factory->CreateConstSymbol(name, pos, nullptr, typ);
    } else {
        // Folds a constant expression such as "2 * 3" to a literal, whose cells can be copied
        // directly.
        if (!value->Is<TConstExpr>()) value = RefCast<TTypedExpr>(value->Optimize(CurrentProg, CompilerExecution.get()));
        TData data;
        // Copying needs at least as many cells as the type has. A value that is still no literal,
        // or is too short, is evaluated as a single variant cell instead.
        if (auto* c = As<TConstExpr>(value.get()); c && int32_t(c->Data.size()) >= typ->Size) {
            data.assign(c->Data.begin(), c->Data.begin() + std::max(typ->Size, 1));
        } else {
            data.resize(1);
            value->EvalAsVariant(CompilerExecution.get(), data[0]);
        }
        sym = factory->CreateConstSymbol(name, pos, &data, typ);
    }
    RecordSymbolUse(sym, pos, suDeclaration);
}

void TzodCompiler::ReadResourceStringDecl() {
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos pos = TokenPos();
    Tokenizer->DiscardToken();
    CheckName(name, pos);
    CheckReservedName(name, pos);
    if (!Tokenizer->AcceptToken(ttEQ)) Stop(TokenPos(), u"\"=\" expected");
    RefPtr<TTypedExpr> value = ReadExpr();
    TScriptPos valuePos = TokenPos();
    UnicodeString text;
    // Three outcomes share one ending: the value is not constant, is not a string, or is
    // evaluated. In the first two the text stays empty, and the symbol is declared all the same.
    if (!value || !value->IsConstant()) {
        Msgs->AddError(valuePos, u"Constant expression expected");
    } else if (!value->Typ() || !value->Typ()->UnAliasedType()->Is<TBaseStringSymbol>()) {
        Msgs->AddError(valuePos, u"String expected");
    } else {
        value->EvalAsString(CompilerExecution.get(), text);
    }
    auto sym = MakeRef<TResourceStringSymbol>(name, text);
    TResourceStringSymbol* s = sym.get();
    CurrentProg->Table()->AddSymbol(sym.detach());
    // The list belongs to the main program, so a resource string declared inside a routine is
    // registered there as well, while the current table holds the symbol.
    MainProg->ResourceStringList.Add(s);
    RecordSymbolUse(s, pos, suDeclaration);
}

// ---------------------------------------------------------------------------
// Types

bool TzodCompiler::ReadTypeDecl(bool firstInSection) {
    // Attributes in square brackets come before the name and wait as pending until they are taken
    // below.
    if (Tokenizer->AcceptToken(ttALEFT)) ReadAttributes(false);
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos pos = TokenPos();
    Tokenizer->DiscardToken();
    // A name without "=" is an error in the first declaration. Later it means that the section is
    // over: the name, already consumed, goes back into the token stream at its old position.
    if (!Tokenizer->CurrentIs(ttEQ)) {
        if (firstInSection) Stop(TokenPos(), u"\"=\" expected");
        Tokenizer->InsertNameToken(pos, name);
        return false;
    }
    Tokenizer->DiscardToken();
    // Types of the system table cannot be declared again. The error is recorded and reading goes
    // on.
    if (SystemTable && SystemTable->FindLocal(name)) Msgs->AddErrorFmt(pos, u"Name \"%s\" is reserved", {name});
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(pos, nullptr, ttTYPE);
    // Taken before the type is read, so that they go to this type and not to something declared
    // inside its body.
    RefPtr<TSymbolAttributesBag> attributes = TakePendingAttributes();
    TTypeSymbol* typ = ReadType(name, tcDeclaration);
    AttachAttributes(typ, attributes.get());
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current()) {
        // The declaration of a class, record, interface or helper belongs to
        // it: navigation finds a type's members and its context through it.
        TzodSourceContext* current = SourceContextMap->Current();
        if (current->Token == ttTYPE && !current->ParentSym && typ && typ->Is<TCompositeTypeSymbol>())
            current->ParentSym = typ;
        SourceContextMap->CloseContext(TokenPos(), ttTYPE);
    }
    // Some types are already in the table when ReadType returns. Checking the name again would
    // report the type as a duplicate of itself, so the checks and the insertion are limited to new
    // ones.
    if (!CurrentProg->Table()->HasSymbol(typ)) {
        CheckName(name, pos);
        CheckReservedName(name, pos);
        // Share adds a reference and detach passes it to the table, which leaves other holders of
        // the type unaffected.
        CurrentProg->Table()->AddSymbol(RefPtr<TTypeSymbol>::Share(typ).detach());
    }
    RecordSymbolUse(typ, pos, suDeclaration);
    ReadSemiColon();
    // The deprecation mark follows the semicolon, as in "type T = Integer; deprecated 'text';",
    // and ends with a semicolon of its own.
    UnicodeString deprecated = ReadDeprecatedMessage();
    if (!deprecated.empty()) typ->DeprecatedMessage = deprecated;
    return true;
}

// An empty typeName means that the type is used in place, for example by a variable; a given name
// means that it is being declared. This decides who keeps the result alive: unnamed types are kept
// here, named ones are entered in a table by ReadTypeDecl.
TTypeSymbol* TzodCompiler::ReadType(const UnicodeString& typeName, TzodTypeContext context) {
    // Anonymous records and arrays nest a type in a type.
    TNestingGuard guard(*this);
    // The permission is valid for one type. It is cleared at once, so that an element or field
    // type nested in this one does not inherit it.
    bool openArrayAllowed = std::exchange(OpenArrayAllowed, false);
    // Unnamed structured types live as long as the program.
    auto keepUnnamed = [&](TTypeSymbol* t) -> TTypeSymbol* {
        if (t && typeName.empty()) OrphanExpression(RefPtr<TTypeSymbol>::Share(t));
        return t;
    };
    auto recordUnnamed = [&](TTypeSymbol* t) -> TTypeSymbol* {
        if (t && typeName.empty()) RecordSymbolUse(t, TokenPos(), TSymbolUsages{suDeclaration, suImplicit});
        return t;
    };
    TScriptPos keywordPos = TokenPos();
    switch (Tokenizer->CurrentIsAny({ttRECORD, ttARRAY, ttSET, ttCLASS, ttSTATIC, ttPARTIAL, ttINTERFACE, ttHELPER,
                                     ttREFERENCE})) {
    case ttRECORD: {
        Tokenizer->DiscardToken();
        if (Tokenizer->AcceptToken(ttHELPER)) return keepUnnamed(ReadHelperDecl(typeName, hkRecord));
        TRecordSymbol* rec = ReadRecordDecl(typeName, false);
        if (typeName.empty()) {
            // An unnamed record is owned by the table, so it does not pass through keepUnnamed as
            // the class and helper types do.
            CurrentProg->Table()->AddSymbol(RefPtr<TRecordSymbol>::Share(rec).detach());
            recordUnnamed(rec);
        }
        return rec;
    }
    case ttARRAY:
        Tokenizer->DiscardToken();
        // An open array is accepted where the caller has allowed it or where the array type is
        // being declared by name.
        return recordUnnamed(ReadArrayType(typeName, openArrayAllowed || !typeName.empty()));
    case ttSET:
        Tokenizer->DiscardToken();
        return recordUnnamed(ReadSetOfType(typeName));
    case ttCLASS:
        Tokenizer->DiscardToken();
        // "class of" and "class helper" are recognised before the context check, so they may also
        // appear outside a declaration. A full class body may not.
        if (Tokenizer->AcceptToken(ttOF)) return keepUnnamed(recordUnnamed(ReadClassOfType(typeName)));
        if (Tokenizer->AcceptToken(ttHELPER)) return keepUnnamed(ReadHelperDecl(typeName, hkClass));
        if (context != tcDeclaration) Stop(TokenPos(), u"Type expected");
        return keepUnnamed(recordUnnamed(ReadClassDecl(typeName, 0)));
    case ttSTATIC:
    case ttPARTIAL: {
        // The keyword must be saved before the token is discarded, because static and partial
        // share this branch.
        TTokenType keyword = Tokenizer->GetToken()->Typ;
        Tokenizer->DiscardToken();
        return keepUnnamed(ReadPrefixedClassDecl(keyword, typeName, context));
    }
    case ttINTERFACE:
        Tokenizer->DiscardToken();
        if (Tokenizer->AcceptToken(ttHELPER)) return keepUnnamed(ReadHelperDecl(typeName, hkInterface));
        if (context != tcDeclaration) Stop(keywordPos, u"Type expected");
        return keepUnnamed(ReadInterfaceDecl(typeName));
    case ttHELPER:
        Tokenizer->DiscardToken();
        return keepUnnamed(ReadHelperDecl(typeName, hkPlain));
    case ttREFERENCE: {
        Tokenizer->DiscardToken();
        if (Tokenizer->AcceptToken(ttTO)) Msgs->AddHint(keywordPos, u"REFERENCE TO modifier is legacy and ignored",
                                                        hlPedantic);
        else Msgs->AddError(TokenPos(), u"TO expected");
        if (!Tokenizer->CurrentIsAny({ttFUNCTION, ttPROCEDURE})) {
            Msgs->AddError(TokenPos(), u"PROCEDURE or FUNCTION expected");
            // After the error a FUNCTION token is inserted, so that the reader below finds the
            // start of a routine type and can go on.
            Tokenizer->InsertToken(ttFUNCTION, TokenPos());
        }
        return ReadRoutineOrEnumType(typeName);
    }
    default:
        break;
    }
    // Null means that the text is neither a routine type nor an enumeration, which leaves a type
    // name as the last possibility.
    if (TTypeSymbol* t = ReadRoutineOrEnumType(typeName)) return t;
    TTypeSymbol* typ = nullptr;
    if (Tokenizer->CurrentIsName()) {
        TScriptPos pos;
        typ = ReadTypeName(pos);
        if (!typ) typ = CurrentProg->TypVariant;
        // Specialization comes before the deprecation warning, so the warning concerns the type
        // that is really used.
        typ = ReadConnectorSpecialization(typ);
        WarnDeprecated(pos, typ);
    } else {
        Msgs->AddError(TokenPos(), u"Type expected");
        typ = CurrentProg->TypVariant;
    }
    if (typeName.empty()) return typ;
    // A named type: an alias of the type under the declared name, owned by
    // the table it is added to.
    auto alias = MakeRef<TAliasSymbol>(typeName, typ);
    TAliasSymbol* result = alias.get();
    // This reference keeps the alias alive after the local one is gone. The caller receives a
    // plain pointer and adds a reference of its own for the table.
    OrphanExpression(alias);
    return result;
}

// ---------------------------------------------------------------------------
// Deprecation

UnicodeString TzodCompiler::ReadDeprecatedMessage() {
    if (!Tokenizer->AcceptToken(ttDEPRECATED)) return {};
    UnicodeString message;
    if (Tokenizer->CurrentIs(ttStrVal)) {
        message = Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
    }
    // An empty message means "not deprecated" elsewhere, so the bare keyword is stored as "!".
    // WarnDeprecated recognises that mark and prints the warning without a text.
    if (message.empty()) message = u"!";
    ReadSemiColon();
    return message;
}

void TzodCompiler::WarnDeprecated(const TScriptPos& pos, TSymbol* sym) {
    // Accepts null, so callers may pass on the result of a lookup unchecked.
    if (!sym) return;
    UnicodeString message;
    // Types, properties and units are asked for a message; for other symbols it stays empty and no
    // warning is given.
    if (auto* t = As<TTypeSymbol>(sym)) message = t->DeprecatedMessage;
    else if (auto* p = As<TPropertySymbol>(sym)) message = p->DeprecatedMessage;
    else if (auto* u = As<TUnitMainSymbol>(sym)) message = u->DeprecatedMessage;
    if (message.empty()) return;
    if (message == u"!") Msgs->AddWarningFmt(pos, u"\"%s\" has been deprecated", {sym->Name});
    else Msgs->AddWarningFmt(pos, u"\"%s\" has been deprecated: %s", {sym->Name, message});
}

void TzodCompiler::WarnDeprecatedCall(TFuncExprBase* call) {
    if (call && call->FuncSym) WarnDeprecated(call->GetScriptPos(), call->FuncSym);
}

// ---------------------------------------------------------------------------
// Operators

void TzodCompiler::ReadOperatorDecl() {
    TScriptPos opPos = TokenPos();
    static constexpr TTokenTypes cOverloadable{ttIN, ttAND, ttOR, ttXOR, ttIMPLIES, ttDIV, ttMOD, ttSHL, ttSHR,
                                               ttSAR, ttPLUS, ttMINUS, ttTIMES, ttDIVIDE, ttCARET, ttEQ, ttNOTEQ,
                                               ttGTR, ttGTREQ, ttLESS, ttLESSEQ, ttLESSLESS, ttGTRGTR};
    // An unknown operator does not end the reading. Usable is then false, and the rest of the
    // declaration is parsed for its syntax while the signature checks are skipped.
    TTokenType token = Tokenizer->AcceptAnyToken(cOverloadable);
    if (token == ttNone) {
        Msgs->AddError(TokenPos(), u"Overloadable operator expected");
        // Reading goes on after the token that is no operator.
        if (Tokenizer->HasMoreTokens() && !Tokenizer->CurrentIs(ttBLEFT)) Tokenizer->DiscardToken();
    }
    auto op = MakeRef<TOperatorSymbol>(token);
    // A second reference keeps op alive when one of the stops below leaves the method before the
    // table has received it.
    OrphanExpression(op);
    bool usable = token != ttNone;

    if (!Tokenizer->AcceptToken(ttBLEFT)) Stop(TokenPos(), u"\"(\" expected.");
    do {
        op->AddParam(ReadType({}, tcOperand));
    } while (Tokenizer->AcceptToken(ttCOMMA));
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    // Exactly two operand types are required, so unary operators cannot be declared this way.
    if (op->Params.size() != 2) {
        Msgs->AddErrorFmt(TokenPos(), u"Expected %d parameters (instead of %d)",
                          {int64_t(2), int64_t(op->Params.size())});
        usable = false;
    }
    if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
    op->Typ = ReadType({}, tcOperand);
    if (!Tokenizer->AcceptToken(ttUSES)) Stop(TokenPos(), u"\"USES\" expected");

    TFuncSymbol* func = nullptr;
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    TScriptPos funcPos = TokenPos();
    UnicodeString funcName = Tokenizer->GetToken()->Text;
    Tokenizer->DiscardToken();
    // Private visibility is asked for, so the lookup does not leave out less visible symbols.
    TSymbol* sym = CurrentProg->Table()->FindSymbol(funcName, cvPrivate);
    // A helper's name must be followed by "." and a method name, which is then searched among the
    // helper's members.
    if (auto* helper = As<THelperSymbol>(sym)) {
        if (!Tokenizer->AcceptToken(ttDOT)) Msgs->AddError(TokenPos(), u"Dot \".\" expected");
        if (!Tokenizer->CurrentIsName()) {
            Msgs->AddError(TokenPos(), u"Name expected");
            sym = nullptr;
        } else {
            sym = helper->Members->FindSymbol(Tokenizer->GetToken()->Text, cvPrivate);
            Tokenizer->DiscardToken();
        }
    }
    if (!sym) Msgs->AddStopFmt(funcPos, u"Unknown name \"%s\"", {funcName});
    func = sym->AsFuncSymbol();
    // The name of a function type also gives a function symbol, but there is nothing to call
    // behind it, so types are refused.
    if (!func || sym->IsType()) {
        Msgs->AddError(funcPos, u"Function expected");
        func = nullptr;
    }
    if (func && func->IsOverloaded() && op->Params.size() == 2) {
        // The overload with exactly the operator's result and operand types.
        TFuncSymbol* found = nullptr;
        // The callback returns false to go on and true to end the search at the first match. Types
        // are compared by identity, so an alias of Integer does not match Integer. If nothing
        // matches, func stays as found by name and the checks below report what differs.
        CurrentProg->Table()->EnumerateSymbolsOfNameInScope(func->Name, [&](TSymbol* s) {
            TFuncSymbol* f = s->AsFuncSymbol();
            if (!f || f->Typ != op->Typ || f->ParamCount() != 2) return false;
            if (f->GetParamType(0) != op->Params[0] || f->GetParamType(1) != op->Params[1]) return false;
            found = f;
            return true;
        });
        if (found) func = found;
    }
    // Uses of the operator call the function: it is referenced here, as a
    // class operator's method is.
    if (func) RecordSymbolUse(func, funcPos, suReference);
    ReadSemiColon();

    // The signature is checked in the order result, count, parameters, and the first mismatch ends
    // it, so one wrong function gives one error.
    if (func && usable) {
        bool ok = true;
        if (func->Typ != op->Typ) {
            Msgs->AddErrorFmt(funcPos, u"Result type should be \"%s\"", {TSymbol::SafeGetCaption(op->Typ)});
            ok = false;
        } else if (func->ParamCount() != 2) {
            Msgs->AddErrorFmt(funcPos, u"Expected %d parameters (instead of %d)",
                              {int64_t(2), int64_t(func->ParamCount())});
            ok = false;
        } else {
            for (int i = 0; i < 2 && ok; ++i) {
                TParamSymbol* p = func->GetParam(i);
                if (p->Typ != op->Params[size_t(i)]) {
                    Msgs->AddErrorFmt(funcPos, u"Parameter %d - Type \"%s\" expected (instead of \"%s\")",
                                      {int64_t(i), TSymbol::SafeGetCaption(op->Params[size_t(i)]),
                                       TSymbol::SafeGetCaption(p->Typ)});
                    ok = false;
                } else if (p->Is<TVarParamSymbol>()) {
                    Msgs->AddErrorFmt(funcPos, u"Parameter %d - Var-parameter forbidden", {int64_t(i)});
                    ok = false;
                }
            }
        }
        // The function is attached after all checks have passed; an operator without it is still
        // entered in the table.
        if (ok) op->ImplementingSym = func;
    }

    TOperatorSymbol* added = op.get();
    CurrentProg->Table()->AddSymbol(RefPtr<TOperatorSymbol>(op).detach());
    if (usable && added->ImplementingSym) {
        // The table holds both the new operator and any older one now.
        int same = 0;
        // The enumeration may offer operators whose types are merely related, so each one is
        // compared again for identical operand types. The new operator counts itself: same is 1
        // when it stands alone and 2 when an older one has the same types.
        CurrentProg->Table()->EnumerateLocalOperatorsFor(token, added->Params[0], added->Params[1],
                                                         [&](TOperatorSymbol* o) {
                                                             if (o->Params.size() == 2 && o->Params[0] == added->Params[0] &&
                                                                 o->Params[1] == added->Params[1])
                                                                 ++same;
                                                             return false;
                                                         });
        if (same > 1) Msgs->AddError(opPos, u"An overload already exists for this operator and types");
    }
}

} // namespace zod
