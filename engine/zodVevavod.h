// Naming-style checker: rules that read a compiled program's symbol
// dictionary and add a message for every declared name they find at fault.
// Rules are made from a process-wide registry of rule classes.
#pragma once

#include <span>
#include <vector>

#include "zodExprs.h"

namespace zod {

class IzodVevavodRule : public virtual IGetSelf {
public:
    virtual UnicodeString Name() = 0;
    virtual UnicodeString Description() = 0;
    // sourceFile: only the symbols declared there; null for every symbol.
    virtual void Evaluate(IzodProgram* program, TzodMessageList& msgs, TSourceFile* sourceFile) = 0;
};

class TzodVevavodRule : public TInterfacedSelfObject, public virtual IzodVevavodRule {
    ZOD_CLASS(TzodVevavodRule, TInterfacedSelfObject)
public:
    UnicodeString Name() override { return FName; }
    UnicodeString Description() override { return FDescription; }

protected:
    TzodVevavodRule() = default;
    ~TzodVevavodRule() override = default;

    UnicodeString FName;
    UnicodeString FDescription;
};

// Walks the dictionary, passing over names the compiler made up (empty or
// with a blank) and, with a source file, symbols not declared in it.
class TzodSymbolDictionaryVevavodRule : public TzodVevavodRule {
    ZOD_CLASS(TzodSymbolDictionaryVevavodRule, TzodVevavodRule)
public:
    void Evaluate(IzodProgram* program, TzodMessageList& msgs, TSourceFile* sourceFile) override;

protected:
    virtual void EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) = 0;
    // The finding for the list's symbol, at its first recorded position.
    void AddFinding(TSymbolPositionList* symPosList, TzodMessageList& msgs);
};

// One finding: "\"name\", description"; shown as "Vevavod: " + the text
// with its position.
class TVevavodMessage : public TScriptMessage {
    ZOD_CLASS(TVevavodMessage, TScriptMessage)
public:
    using TScriptMessage::TScriptMessage;
    static TVevavodMessage* Create(TzodMessageList& list, const UnicodeString& symbolName,
                                   const UnicodeString& description, const TScriptPos& pos);
    UnicodeString FormattedText() const override;
};

// A rule class: its identity and its construction.
struct TzodVevavodRuleClass {
    TClass Class;
    RefPtr<IzodVevavodRule> (*Create)();
};
namespace detail {
template <class T> RefPtr<IzodVevavodRule> CreateVevavodRule() { return MakeRef<T>(); }
} // namespace detail
template <class T>
inline constexpr TzodVevavodRuleClass VevavodRuleClass{T::StaticClass(), &detail::CreateVevavodRule<T>};

// Appends to the registry, after the Pascal rules (registered first, once).
void RegisterVevavodRule(const TzodVevavodRuleClass& ruleClass);
void RegisterVevavodRules(std::span<const TzodVevavodRuleClass> ruleClasses);
// The registry, in registration order.
std::vector<TzodVevavodRuleClass> RegisteredVevavodRules();

class TzodVevavod : public TRefCountedObject {
    ZOD_CLASS(TzodVevavod, TRefCountedObject)
public:
    // One rule of every registered class, in registration order.
    TzodVevavod();

    // Every rule, in Rules order.
    void Evaluate(IzodProgram* program, TzodMessageList& msgs, TSourceFile* sourceFile);
    // Into the program's own message list.
    void Evaluate(IzodProgram* program, TSourceFile* sourceFile);

    std::vector<RefPtr<IzodVevavodRule>> Rules;

protected:
    ~TzodVevavod() override = default;
};

namespace detail {
// Appends without making sure of the Pascal rules first (their own start-up).
void AppendVevavodRuleClasses(std::span<const TzodVevavodRuleClass> ruleClasses);
} // namespace detail

} // namespace zod
