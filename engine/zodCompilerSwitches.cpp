// Compiler switches: include files, filters, resources, code generation,
// conditional symbols and blocks, messages and the hint and warning levels.
// The tokenizer asks CheckCompilerSwitch for every "{$NAME" and hands the
// switch token to ProcessCompilerSwitch; a processed switch leaves no token.
#include "zodCompiler.h"

#include <algorithm>

#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodUnitSymbols.h"
#include "zodXPlatform.h"

namespace zod {

namespace {

// Carries out compiler switches while tokens are being fetched, so that the readers meet only
// their effects. ProcessCompilerSwitch drops the switch token, runs the matching case and takes
// the closing brace; an include takes its brace itself and then enters the new source.
// Conditionals share the tokenizer's ConditionalStack: a branch that is compiled leaves an entry
// there, and SkipConditionalBlock passes over the text of the other one. Defined symbols live in a
// list held by the tokenizer, with a counted index beside it for lookup.
constexpr const char16_t* cSwitchNames[] = {
    u"",       u"INCLUDE", u"I",     u"INCLUDE_ONCE", u"FILTER", u"F",       u"RESOURCE", u"R",
    u"DEFINE", u"UNDEF",   u"IFDEF", u"IFNDEF",       u"IF",     u"ENDIF",   u"ELSE",     u"HINT",
    u"HINTS",  u"WARNING", u"WARNINGS", u"ERROR",     u"FATAL",  u"CODEGEN",
};
// An index in the table is used directly as a TSwitchInstruction, so both must keep the same order
// and siCodeGen must stay last. The assertion compares only the length; two swapped names would
// pass it.
static_assert(std::size(cSwitchNames) == TzodCompiler::siCodeGen + 1);

constexpr char16_t cUnbalanced[] = u"Unbalanced conditional directive";
constexpr char16_t cUnfinished[] = u"Unfinished conditional directive";
constexpr char16_t cBraceExpected[] = u"\"}\" expected";

// Gives the tokenizer its switch processor back however skipping ends.
struct TSwitchProcessorSuspension {
    TTokenizer* tokenizer;
    TTokenizerSwitchEvent saved;
    // A reference to the compiler's own counter. While it is above zero, CheckCompilerSwitch lets
    // unknown names through.
    int32_t& skipping;
    TSwitchProcessorSuspension(TTokenizer* t, int32_t& skippingCount)
        : tokenizer(t), saved(std::move(t->SwitchProcessor)), skipping(skippingCount) {
        // Without a processor the switches are handed out as tokens instead of being carried out,
        // which lets the skipping code count them.
        tokenizer->SwitchProcessor = nullptr;
        ++skipping;
    }
    ~TSwitchProcessorSuspension() {
        tokenizer->SwitchProcessor = std::move(saved);
        --skipping;
    }
};

struct TFlagSetter {
    bool& flag;
    bool saved;
    explicit TFlagSetter(bool& f) : flag(f), saved(f) { flag = true; }
    // Puts back the former value instead of false, so an inner setter does not clear the flag of
    // an outer one.
    ~TFlagSetter() { flag = saved; }
};

// Counts line breaks plus one: "a\nb" gives 2, and an empty text gives 1.
int32_t LineCountOf(const UnicodeString& code) {
    return 1 + int32_t(std::count(code.view().begin(), code.view().end(), u'\n'));
}

} // namespace

// ---------------------------------------------------------------------------
// Switch table and tokenizer hooks

TzodCompiler::TSwitchInstruction TzodCompiler::FindCompilerSwitch(const UnicodeString& name) {
    // Starts at 1 because entry 0 is the empty placeholder. The comparison is exact and the table
    // is in upper case, so the name has to arrive in upper case.
    for (size_t i = 1; i < std::size(cSwitchNames); ++i)
        if (name.view() == std::u16string_view(cSwitchNames[i])) return TSwitchInstruction(i);
    return siNone;
}

// Both lambdas hold this compiler by plain pointer, so the tokenizer must not call them once the
// compiler is gone.
void TzodCompiler::InstallSwitchHooks(TTokenizer* tokenizer) {
    tokenizer->SwitchHandler = [this](const UnicodeString& name) { return CheckCompilerSwitch(name); };
    tokenizer->SwitchProcessor = [this](const UnicodeString& name) { return ProcessCompilerSwitch(name); };
}

bool TzodCompiler::CheckCompilerSwitch(const UnicodeString& name) {
    // Inside disabled source another compiler's switches are passed over.
    if (FindCompilerSwitch(name) != siNone || FSkippingConditional > 0) return true;
    Msgs->AddErrorFmt(TokenPos(), u"Compiler switch \"%s\" unknown", {name});
    // The rest of the unknown switch goes too, brace included, so its arguments are not read as
    // program text.
    Tokenizer->SkipToToken(ttCRIGHT);
    Tokenizer->DiscardToken();
    return false;
}

std::unordered_map<UnicodeString, int32_t, TzodCompiler::TNameHash, TzodCompiler::TNameEqual>&
TzodCompiler::DefinesIndex() {
    // Creates the list when there is none, so callers can use it without a check of their own.
    if (!Tokenizer->ConditionalDefines) Tokenizer->ConditionalDefines = MakeRef<TAutoStrings>();
    TStringList& defines = Tokenizer->ConditionalDefines->Value();
    // The list can also be changed or replaced from elsewhere. Another list object or another
    // number of entries causes a rebuild; otherwise the index is used as it stands.
    if (FDefinesIndexed != Tokenizer->ConditionalDefines || FDefinesIndexedCount != defines.Count()) {
        FDefinesIndexed = Tokenizer->ConditionalDefines;
        FDefinesIndex.clear();
        // The index holds how often a name occurs: the list A, B, A gives 2 for A and 1 for B.
        for (int i = 0; i < defines.Count(); ++i) ++FDefinesIndex[defines[i]];
        FDefinesIndexedCount = defines.Count();
    }
    return FDefinesIndex;
}

bool TzodCompiler::IsConditionalDefined(const UnicodeString& name) {
    // Answers without a list on its own, because DefinesIndex would create one just for the
    // question.
    if (!Tokenizer || !Tokenizer->ConditionalDefines) return false;
    return DefinesIndex().count(name) != 0;
}

void TzodCompiler::DefineConditional(const UnicodeString& name, bool define) {
    auto& index = DefinesIndex();
    TStringList& defines = Tokenizer->ConditionalDefines->Value();
    auto it = index.find(name);
    if (define) {
        // Defining a name twice adds nothing, so a single UNDEF is enough to take it back.
        if (it != index.end()) return;
        defines.Add(name);
        index.emplace(name, 1);
        // Kept equal to the length of the list along with each change; otherwise the next lookup
        // would rebuild the whole index.
        ++FDefinesIndexedCount;
        return;
    }
    if (it == index.end()) return;
    for (int i = 0; i < defines.Count(); ++i) {
        if (FastSameText(defines[i], name)) {
            defines.Delete(i);
            --FDefinesIndexedCount;
            break;
        }
    }
    // A list filled elsewhere may hold a name twice. One UNDEF removes one entry, and the name
    // stays defined until its count reaches 0.
    if (--it->second == 0) index.erase(it);
}

// A quoted string is refused, so the word has to be written bare: ON, not 'ON'.
bool TzodCompiler::CurrentIsSwitchWord() {
    return Tokenizer->CurrentIsAnyName() && Tokenizer->GetToken()->Typ != ttStrVal;
}

bool TzodCompiler::ProcessCompilerSwitch(const UnicodeString& name) {
    // Switches may nest inside a switch's arguments; the C++ stack must not
    // be what ends that.
    TNestingGuard guard(*this);
    // The hook is asked while the switch token is still current; true means that it has dealt with
    // the switch completely.
    if (OnTryReadSwitch && OnTryReadSwitch(this)) return true;

    // Saved before the token is dropped, so that messages and the conditional stack point at the
    // switch and not at its argument.
    const TScriptPos switchPos = TokenPos();
    const TSwitchInstruction kind = FindCompilerSwitch(name);
    Tokenizer->DiscardToken();

    switch (kind) {
    case siIncludeLong:
    case siIncludeShort:
    case siIncludeOnce:
    case siFilterLong:
    case siFilterShort:
        // Only the plain include forms know items such as %LINE%. The result is false because a
        // literal token now stands where the directive was.
        if ((kind == siIncludeLong || kind == siIncludeShort) && Tokenizer->CurrentIs(ttPERCENT)) {
            ReadIncludeItem(switchPos);
            return false;
        }
        // Returns at once, since the brace is already consumed. The check at the end would look at
        // the first token of the included text.
        return ReadIncludeFile(kind, switchPos);

    case siResourceLong:
    case siResourceShort:
        if (!Tokenizer->CurrentIs(ttStrVal)) {
            Msgs->AddError(TokenPos(), u"String expected");
        } else {
            UnicodeString text = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
            if (OnResource) OnResource(this, text);
        }
        break;

    case siDefine:
    case siUndef:
        if (Tokenizer->CurrentIs(ttNAME)) {
            UnicodeString symbol = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
            DefineConditional(symbol, kind == siDefine);
        } else {
            Msgs->AddError(TokenPos(), u"Name expected");
            Tokenizer->SkipToToken(ttCRIGHT);
        }
        break;

    case siIfDef:
    case siIfNDef:
    case siIf: {
        // Stays true after an error in the condition, so the block is compiled and its ENDIF still
        // finds an entry on the stack.
        bool condition = true;
        if (kind != siIf) {
            if (Tokenizer->CurrentIs(ttNAME)) {
                // IFNDEF with an undefined name compares false with false, which gives true.
                condition = IsConditionalDefined(Tokenizer->GetToken()->Text) == (kind == siIfDef);
                Tokenizer->DiscardToken();
            } else {
                Msgs->AddError(TokenPos(), u"Name expected");
                Tokenizer->SkipToToken(ttCRIGHT);
            }
        } else {
            Tokenizer->HasMoreTokens();
            TScriptPos exprPos = TokenPos();
            RefPtr<TTypedExpr> expr;
            {
                // The flag covers the reading of the expression alone and is reset even if
                // ReadExpr raises.
                TFlagSetter reading(IsReadingCondition);
                expr = ReadExpr();
            }
            if (expr && expr->IsConstant()) {
                TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(expr->Typ());
                if (t && t->Is<TBaseBooleanSymbol>()) condition = expr->EvalAsBoolean(CompilerExecution.get());
                else Msgs->AddError(exprPos, u"Boolean expected");
            } else {
                Msgs->AddError(exprPos, u"Constant expression expected");
            }
            OrphanExpression(expr);
        }
        // A compiled block is remembered as tcIf. If the condition fails, the skipping ends either
        // at the matching ELSE, whose branch is then compiled and remembered as tcElse, or at the
        // ENDIF, which leaves nothing to remember.
        if (condition) {
            Tokenizer->ConditionalStack.Push({tcIf, switchPos});
        } else if (SkipConditionalBlock(true)) {
            Tokenizer->ConditionalStack.Push({tcElse, switchPos});
        }
        break;
    }

    case siEndIf:
        if (Tokenizer->ConditionalStack.Count() == 0) Stop(switchPos, cUnbalanced);
        Tokenizer->ConditionalStack.Pop();
        // Text behind the name is passed over, so "{$ENDIF DEBUG}" is accepted.
        Tokenizer->SkipToToken(ttCRIGHT);
        break;

    case siElse:
        if (Tokenizer->ConditionalStack.Count() == 0) {
            Msgs->AddError(switchPos, cUnbalanced);
            Tokenizer->SkipToToken(ttCRIGHT);
            break;
        }
        // An entry of kind tcElse means that this block has already had its ELSE.
        if (Tokenizer->ConditionalStack.Peek().Kind == tcElse) Stop(switchPos, cUnfinished);
        // The ENDIF is consumed by the skipping and never reaches its own case, so the entry has
        // to be popped here.
        Tokenizer->ConditionalStack.Pop();
        // The branch taken ends here; the other one is skipped to its ENDIF.
        SkipConditionalBlock(false);
        break;

    case siHint:
    case siWarning:
    case siError:
    case siFatal:
        if (!Tokenizer->CurrentIs(ttStrVal)) {
            // A fatal switch ends the compilation even when its text is missing; the other three
            // report an error and go on.
            if (kind == siFatal) Stop(TokenPos(), u"String expected");
            Msgs->AddError(TokenPos(), u"String expected");
        } else {
            UnicodeString text = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
            switch (kind) {
            case siHint: Msgs->AddHint(switchPos, text, hlNormal); break;
            case siWarning: Msgs->AddWarning(switchPos, text); break;
            case siError: Msgs->AddErrorOfClass(switchPos, text, ScriptMessageClass<TCompilerErrorMessage>); break;
            default: Msgs->AddStopOfClass(switchPos, text, ScriptMessageClass<TCompilerErrorMessage>);
            }
        }
        break;

    case siHints:
    case siWarnings: {
        UnicodeString word;
        if (CurrentIsSwitchWord()) {
            word = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
        }
        bool ok = true;
        if (FastSameText(word, u"ON")) {
            // ON returns to the level the compiler was set up with, not to one chosen by an
            // earlier switch such as STRICT.
            if (kind == siHints) Msgs->HintsLevel = HintsLevel;
            else Msgs->WarningsDisabled = false;
        } else if (FastSameText(word, u"OFF")) {
            if (kind == siHints) Msgs->HintsLevel = hlDisabled;
            else Msgs->WarningsDisabled = true;
        } else if (kind == siHints && FastSameText(word, u"NORMAL")) {
            Msgs->HintsLevel = hlNormal;
        } else if (kind == siHints && FastSameText(word, u"STRICT")) {
            Msgs->HintsLevel = hlStrict;
        } else if (kind == siHints && FastSameText(word, u"PEDANTIC")) {
            Msgs->HintsLevel = hlPedantic;
        } else {
            // A missing word is still empty here and is reported like an unknown one. For WARNINGS
            // that includes the level names, which only HINTS accepts.
            ok = false;
        }
        if (!ok) Msgs->AddError(switchPos, u"ON/OFF expected");
        break;
    }

    case siCodeGen:
        if (!Tokenizer->CurrentIs(ttStrVal)) {
            Msgs->AddError(TokenPos(), u"String expected");
        } else {
            UnicodeString text = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
            if (OnCodeGen) OnCodeGen(this, switchPos, text);
        }
        break;

    case siNone:
        Tokenizer->SkipToToken(ttCRIGHT);
        break;
    }

    // The closing brace goes with the switch: nothing of it reaches the
    // readers.
    if (!Tokenizer->CurrentIs(ttCRIGHT)) Stop(TokenPos(), cBraceExpected);
    Tokenizer->DiscardToken();
    return true;
}

// ---------------------------------------------------------------------------
// Include files

bool TzodCompiler::ReadIncludeFile(TSwitchInstruction kind, const TScriptPos& switchPos) {
    if (!Tokenizer->CurrentIs(ttStrVal)) {
        Msgs->AddError(TokenPos(), u"Name of include file expected");
        Tokenizer->SkipToToken(ttCRIGHT);
        Tokenizer->DiscardToken();
        return false;
    }
    // The name token stays current until the text is loaded, so that errors from loading are
    // placed on the file name.
    const UnicodeString written = Tokenizer->GetToken()->Text;
    const TScriptPos namePos = TokenPos();

    if (HasOption(coSymbolDictionary) && SymbolDictionary) {
        TIncludeSymbol* sym = CurrentProg->Table()->AddNew<TIncludeSymbol>(written);
        TScriptPos usePos = namePos;
        // Moves one column on, past the opening quote, so the recorded use starts at the name
        // itself.
        ++usePos.Col;
        RecordSymbolUse(sym, usePos, suReference);
    }

    // A name inside an include is taken from the folder of that include.
    UnicodeString name = written;
    const UnicodeString& current = Tokenizer->Source().Name;
    const auto slash = current.view().find_last_of(u"\\/");
    // Within "lib/a.inc" the name "b.inc" becomes "lib/b.inc". A source name without a slash
    // leaves it as written.
    if (slash != std::u16string_view::npos) name = UnicodeString(current.view().substr(0, slash + 1)) + written;

    if (kind == siIncludeOnce) {
        // The list also holds files from plain includes, because each inclusion below is added to
        // it. A file found here is not read again; only the rest of the switch is consumed.
        if (TScriptSourceItem* item = MainProg->SourceList.FindScriptSourceItem(name)) {
            if (item->Name != name)
                Msgs->AddWarningFmt(switchPos, u"Filename case does not match: \"%s\" already included as \"%s\"",
                                    {name, item->Name});
            Tokenizer->DiscardToken();
            if (!Tokenizer->CurrentIs(ttCRIGHT)) Stop(TokenPos(), cBraceExpected);
            Tokenizer->DiscardToken();
            return true;
        }
    }

    // Counts inclusions, not different files, so a file included from many places counts each
    // time. Exactly cMaxIncludeCount inclusions are still accepted.
    if (++IncludeCount > cMaxIncludeCount)
        Msgs->AddStopFmt(switchPos, u"Too many include files (more than %d inclusions)", {cMaxIncludeCount});
    try {
        UnicodeString text = GetIncludeText(name);
        // The sum runs over all inclusions: a text of 1000 characters included three times adds
        // 3000.
        IncludedLength += text.length();
        if (IncludedLength > cMaxIncludedLength)
            Msgs->AddStopFmt(switchPos, u"Include files too large (more than %d characters in all)",
                             {cMaxIncludedLength});
        if (kind == siFilterLong || kind == siFilterShort) {
            if (!Filter) Stop(TokenPos(), u"There is no filter assigned to TDadadaVizAvadorII.Config.Filter");
            text = Filter->ProcessText(text, *Msgs);
        }
        Tokenizer->DiscardToken();
        if (!Tokenizer->CurrentIs(ttCRIGHT)) Stop(TokenPos(), cBraceExpected);
        // The brace belongs to the including source and must be gone before the next source is
        // entered, where the following tokens come from.
        Tokenizer->DiscardToken();

        TSourceFile* source = MainProg->SourceList.Add(name, text, stInclude);
        LineCount += LineCountOf(source->Code);
        // Raises once includes nest too deeply (a file including itself).
        Tokenizer->EnterSourceFile(source, name);
        if (HasOption(coContextMap) && SourceContextMap) {
            // Opened after the source is entered, so that the context starts in the included file.
            // IncludeFileEnded recognises it by that file.
            SourceContextMap->OpenContext(Tokenizer->ScanPos(), nullptr, ttSWITCH);
            Tokenizer->OnEndSourceFile = [this](TSourceFile* file) { IncludeFileEnded(file); };
        }
    } catch (const ECompileError&) {
        // Compile errors pass through unchanged. The handlers below turn other exceptions, for
        // example one raised by the host's OnInclude, into a compile error with a position.
        throw;
    } catch (const Exception& e) {
        Stop(TokenPos(), e.Message());
    } catch (const std::exception& e) {
        Stop(TokenPos(), UnicodeString(e.what()));
    }
    return true;
}

void TzodCompiler::ReadIncludeItem(const TScriptPos& pos) {
    Tokenizer->DiscardToken(); // "%"
    UnicodeString item;
    if (CurrentIsSwitchWord()) {
        item = Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
    }
    // Without the closing percent sign the item counts as missing, whatever its name was.
    if (!Tokenizer->AcceptToken(ttPERCENT)) item.clear();

    bool isInteger = false;
    int64_t intValue = 0;
    UnicodeString text;
    if (item.empty()) {
        Msgs->AddError(pos, u"Include item expected");
    } else if (FastSameText(item, u"FILE")) {
        text = Tokenizer->Source().Name;
    } else if (FastSameText(item, u"MAINFILE")) {
        TScriptSourceItem* main = MainProg->SourceList.MainScript();
        text = main ? main->Name : UnicodeString(cMainModuleName);
    } else if (FastSameText(item, u"LINE")) {
        text = IntToStr(pos.Line);
    } else if (FastSameText(item, u"LINENUM")) {
        isInteger = true;
        intValue = pos.Line;
    } else if (FastSameText(item, u"DATE")) {
        text = FormatDateTime(u"yyyy-mm-dd", Now());
    } else if (FastSameText(item, u"TIME")) {
        text = FormatDateTime(u"hh:nn:ss", Now());
    } else if (FastSameText(item, u"FUNCTION")) {
        // Stays in place for code outside a procedure. Inside a method the struct name is put in
        // front, as in "TFoo.Bar".
        text = u"*Main*";
        if (auto* proc = As<TzodProcedure>(CurrentProg); proc && proc->Func) {
            text = proc->Func->Name;
            if (auto* method = As<TMethodSymbol>(proc->Func); method && method->StructSymbol)
                text = method->StructSymbol->Name + u"." + text;
        }
    } else {
        // After this error an empty string literal is still inserted, so the expression around the
        // directive can be read to its end.
        Msgs->AddErrorFmt(pos, u"Include item \"%s\" unknown", {item});
    }

    if (!Tokenizer->CurrentIs(ttCRIGHT)) Stop(TokenPos(), cBraceExpected);
    Tokenizer->DiscardToken();
    // Reads like a literal written where the directive stands.
    if (isInteger) Tokenizer->InsertIntegerToken(pos, intValue);
    else Tokenizer->InsertStringToken(pos, text);
}

UnicodeString TzodCompiler::GetIncludeText(const UnicodeString& name) {
    if (OnInclude) {
        UnicodeString text;
        OnInclude(name, text);
        // An empty answer from the host means that it does not supply this file, and the search
        // goes on in the file system.
        if (!text.empty()) return text;
    }
    UnicodeString text;
    if (LoadIncludeFile(name, text)) return text;
    // Does not return, which is why no value follows it.
    Msgs->AddStopFmtOfClass(TokenPos(), u"Could not find file \"%s\" on input paths", {name},
                            ScriptMessageClass<TCompilerErrorMessage>);
}

bool TzodCompiler::LoadIncludeFile(const UnicodeString& name, UnicodeString& text) {
    // Every file is reached through the compile file system, which decides
    // what is inside the allowed folders (".." included).
    if (!CompileFileSystem || name.empty()) return false;
    std::vector<UnicodeString> candidates;
    // Without script paths the name is tried as it stands; with them it is tried bare only where
    // an empty path is listed. The path "lib" gives "lib/a.inc", and "lib/" gives the same without
    // a second slash.
    if (ScriptPaths.empty()) candidates.push_back(name);
    for (const UnicodeString& path : ScriptPaths) {
        if (path.empty()) candidates.push_back(name);
        else if (path.view().back() == u'/' || path.view().back() == u'\\') candidates.push_back(path + name);
        else candidates.push_back(path + u"/" + name);
    }
    // The first file that exists and opens wins, so the order of ScriptPaths decides between files
    // of the same name.
    for (const UnicodeString& candidate : candidates) {
        if (!CompileFileSystem->FileExists(candidate)) continue;
        std::unique_ptr<TStream> stream = CompileFileSystem->OpenFileStream(candidate, fomRead);
        if (!stream) continue;
        // Malformed UTF-8 shows as replacement characters: the code around
        // it stays, and the compiler reports what it cannot read.
        TBytes bytes = ReadStreamToEnd(*stream);
        text = BytesToTextLenient(bytes.data(), bytes.size());
        // An empty file still counts as found.
        if (text.empty()) text = u" ";
        return true;
    }
    return false;
}

// Searches in the same order as GetIncludeText but reports a missing file by returning false,
// which leaves the message to the caller.
bool TzodCompiler::FindSourceFile(const UnicodeString& fileName, UnicodeString& text) {
    if (OnInclude) {
        // Emptied first, so that text left in the caller's variable is not mistaken for an answer
        // from the host.
        text.clear();
        OnInclude(fileName, text);
        if (!text.empty()) return true;
    }
    return LoadIncludeFile(fileName, text);
}

void TzodCompiler::IncludeFileEnded(TSourceFile* sourceFile) {
    if (!HasOption(coContextMap) || !SourceContextMap) return;
    TzodSourceContext* context = SourceContextMap->Current();
    // Closes the current context only if it began in the file that has just ended; a context of
    // the including source stays open.
    if (context && context->StartPos.SourceFile == sourceFile) SourceContextMap->CloseContext(Tokenizer->ScanPos());
}

// ---------------------------------------------------------------------------
// Disabled source

bool TzodCompiler::SkipConditionalBlock(bool allowElse) {
    if (!Tokenizer->CurrentIs(ttCRIGHT)) Stop(TokenPos(), cBraceExpected);
    const TScriptPos startPos = TokenPos();
    Tokenizer->DiscardToken();
    // Switches of the skipped text arrive as plain switch tokens.
    TSwitchProcessorSuspension suspension(Tokenizer, FSkippingConditional);
    auto skipToBrace = [&] {
        Tokenizer->SkipToToken(ttCRIGHT);
        // If the text ends inside a switch, the error is placed where the skipped block began,
        // since the end of the file would say little.
        if (!Tokenizer->HasMoreTokens()) Stop(startPos, cUnbalanced);
    };
    int32_t depth = 0;
    for (;;) {
        while (Tokenizer->HasMoreTokens() && !Tokenizer->CurrentIs(ttSWITCH)) Tokenizer->DiscardToken();
        if (!Tokenizer->HasMoreTokens()) Stop(startPos, cUnbalanced);
        const TSwitchInstruction kind = FindCompilerSwitch(Tokenizer->GetToken()->Text);
        Tokenizer->DiscardToken();
        switch (kind) {
        case siIfDef:
        case siIfNDef:
        case siIf:
            skipToBrace();
            // Nested conditions are counted, not evaluated, as their text is disabled anyway.
            ++depth;
            break;
        case siEndIf:
            skipToBrace();
            // Depth counts the blocks opened within the skipped text. After one nested IFDEF it is
            // 1; that block's ENDIF brings it to 0, and the next one to -1, which ends the skipped
            // block itself.
            if (--depth < 0) return false;
            break;
        case siElse:
            // At a greater depth the ELSE belongs to a nested block and is passed over. At depth 0
            // it ends the skipping, unless the skipped part was itself an ELSE branch.
            if (depth == 0) {
                if (!allowElse) Stop(TokenPos(), cUnfinished);
                skipToBrace();
                return true;
            }
            skipToBrace();
            break;
        default:
            skipToBrace();
            break;
        }
        // Drops the brace of a switch that did not end the block. The returns above leave theirs
        // in place.
        Tokenizer->DiscardToken();
    }
}

} // namespace zod
