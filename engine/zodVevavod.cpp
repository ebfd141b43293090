/*
 * Keeps the process-wide list of rule classes and runs one instance of each over a program's
 * symbol dictionary. A checker copies the list when it is constructed and creates its rules from
 * it. Evaluate then hands the program to each rule in turn; a dictionary rule filters the symbols
 * and passes the rest to its EvaluateSymbol, which reports through AddFinding. The registry is
 * shared between threads under registryMutex.
 */
#include "zodVevavod.h"

#include <mutex>

#include "zodSysUtils.h"
#include "zodVevavodPascalRules.h"

namespace zod {

namespace {

std::mutex registryMutex;
// Built on the first call, so registration during static start-up finds a constructed vector.
// Callers hold registryMutex.
std::vector<TzodVevavodRuleClass>& Registry() {
    static std::vector<TzodVevavodRuleClass> registry;
    return registry;
}

// Two file objects with equal names count as one file; a null against a file is no match.
bool SameSourceFile(const TSourceFile* a, const TSourceFile* b) {
    return a == b || (a && b && a->Name == b->Name);
}

} // namespace

void detail::AppendVevavodRuleClasses(std::span<const TzodVevavodRuleClass> ruleClasses) {
    std::lock_guard lock(registryMutex);
    Registry().insert(Registry().end(), ruleClasses.begin(), ruleClasses.end());
}

void RegisterVevavodRule(const TzodVevavodRuleClass& ruleClass) { RegisterVevavodRules({&ruleClass, 1}); }

void RegisterVevavodRules(std::span<const TzodVevavodRuleClass> ruleClasses) {
    InitializeVevavodPascalRules();
    detail::AppendVevavodRuleClasses(ruleClasses);
}

std::vector<TzodVevavodRuleClass> RegisteredVevavodRules() {
    // Must come before the lock: the first call appends through AppendVevavodRuleClasses, which
    // takes the same non-recursive mutex.
    InitializeVevavodPascalRules();
    std::lock_guard lock(registryMutex);
    // A copy, so the caller can walk it after the lock is released.
    return Registry();
}

TVevavodMessage* TVevavodMessage::Create(TzodMessageList& list, const UnicodeString& symbolName,
                                         const UnicodeString& description, const TScriptPos& pos) {
    return list.NewMessage<TVevavodMessage>(Format(u"\"%s\", %s", {Variant(symbolName), Variant(description)}), pos);
}

UnicodeString TVevavodMessage::FormattedText() const { return u"Vevavod: " + TScriptMessage::FormattedText(); }

void TzodSymbolDictionaryVevavodRule::Evaluate(IzodProgram* program, TzodMessageList& msgs, TSourceFile* sourceFile) {
    TzodSymbolDictionary* dict = program ? program->SymbolDictionary() : nullptr;
    if (!dict) return;
    for (int32_t i = 0; i < dict->Count(); ++i) {
        TSymbolPositionList* list = dict->Items(i);
        TSymbol* symbol = list->Symbol();
        if (!symbol || symbol->Name.empty() || symbol->Name.indexOf(u' ') >= 0) continue;
        if (sourceFile) {
            TSymbolPosition* decl = list->FindUsage(suDeclaration);
            // With a source file given, a symbol that has no recorded declaration is passed over
            // too.
            if (!decl || !SameSourceFile(decl->ScriptPos.SourceFile, sourceFile)) continue;
        }
        EvaluateSymbol(list, msgs);
    }
}

void TzodSymbolDictionaryVevavodRule::AddFinding(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TScriptPos pos = symPosList->Count() > 0 ? symPosList->Items(0)->ScriptPos : NullScriptPos;
    TVevavodMessage::Create(msgs, symPosList->Symbol()->Name, FDescription, pos);
}

TzodVevavod::TzodVevavod() {
    for (const TzodVevavodRuleClass& ruleClass : RegisteredVevavodRules()) Rules.push_back(ruleClass.Create());
}

void TzodVevavod::Evaluate(IzodProgram* program, TzodMessageList& msgs, TSourceFile* sourceFile) {
    for (const RefPtr<IzodVevavodRule>& rule : Rules) rule->Evaluate(program, msgs, sourceFile);
}

void TzodVevavod::Evaluate(IzodProgram* program, TSourceFile* sourceFile) {
    if (program) Evaluate(program, program->Msgs(), sourceFile);
}

} // namespace zod
