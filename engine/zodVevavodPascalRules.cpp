/*
 * Holds the Object Pascal naming rules, each a small test on one symbol that the dictionary walk
 * of the base class hands to EvaluateSymbol. A rule picks its kind of symbol by class, tests the
 * name and sends a fault to AddFinding, which uses the description set in the rule's constructor.
 * The rules are independent, so one symbol can draw several findings: a type named "my_type" fails
 * both the type rule and the underscore rule.
 */
#include "zodVevavodPascalRules.h"

#include <mutex>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "zodUnitSymbols.h"

namespace zod {

namespace {

// The Unicode letter category of the character at a UTF-16 index.
UCharCategory CategoryAt(const UnicodeString& s, int32_t i) {
    UChar32 c;
    // Joins a surrogate pair into one character, so letters beyond U+FFFF get their own category.
    // The index must be below the length; both callers test that first.
    U16_GET(s.data(), 0, i, s.length(), c);
    return static_cast<UCharCategory>(u_charType(c));
}
// An index past the end gives false, so short and empty names need no test of their own. Digits,
// underscores and letters without case are not lower case either, and pass the rules built on
// this.
bool IsLowerAt(const UnicodeString& s, int32_t i) {
    return i < s.length() && CategoryAt(s, i) == U_LOWERCASE_LETTER;
}
bool IsUpperAt(const UnicodeString& s, int32_t i) {
    return i < s.length() && CategoryAt(s, i) == U_UPPERCASE_LETTER;
}

// "C" followed by InfixCaps, or no lower case before the first "_".
bool IsConstantName(const UnicodeString& name) {
    if (name.length() >= 2 && name[0] == u'C' && IsUpperAt(name, 1)) return true;
    int32_t end = name.indexOf(u'_');
    // Only the part before the first underscore is tested: "MAX_items" passes because "MAX" has no
    // lower case, while "MaxSize" is tested whole and fails at "a". A name starting with "_"
    // leaves nothing to test and passes.
    if (end < 0) end = name.length();
    for (int32_t i = 0; i < end; ++i)
        if (IsLowerAt(name, i)) return false;
    return true;
}

bool IsPrefixedClassName(const UnicodeString& name) {
    if (name.length() < 2) return false;
    // "TList" and "JObject" pass; "Tlist" fails because the letter after the prefix must be upper
    // case.
    if ((name[0] == u'T' || name[0] == u'J') && IsUpperAt(name, 1)) return true;
    return name[0] == u'E' && (IsUpperAt(name, 1) || name == u"Exception");
}

} // namespace

TGR_InfixCapsParameters::TGR_InfixCapsParameters() {
    FName = u"InfixCaps parameters";
    FDescription = u"Parameter names should follow InfixCaps and start with an upper-case character";
}

void TGR_InfixCapsParameters::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (s->Is<TParamSymbol>() && s->Name != u"Self" && IsLowerAt(s->Name, 0)) AddFinding(symPosList, msgs);
}

TGR_InfixCapsLocalVariables::TGR_InfixCapsLocalVariables() {
    FName = u"InfixCaps local variables";
    FDescription = u"Local variables names should follow InfixCaps and start with an upper-case character";
}

void TGR_InfixCapsLocalVariables::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    // Script variables are TScriptDataSymbol, a plain data symbol all the same.
    bool plain = s->IsExactly<TDataSymbol>() || s->IsExactly<TScriptDataSymbol>();
    // The exact-class test comes first because it is what makes the cast valid. Level 0 symbols
    // are left alone, and so are classes derived from the two plain ones.
    if (plain && static_cast<TDataSymbol*>(s)->Level > 0 && IsLowerAt(s->Name, 0))
        AddFinding(symPosList, msgs);
}

TGR_InfixCapsTypes::TGR_InfixCapsTypes() {
    FName = u"InfixCaps types";
    FDescription = u"Type names should follow InfixCaps and start with an upper-case character";
}

void TGR_InfixCapsTypes::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    // Functions are left out here because TGR_InfixCapsFunctions tests them; otherwise one
    // lower-case function name could be reported twice.
    if (s->Is<TTypeSymbol>() && !s->Is<TFuncSymbol>() && !s->Is<TUnitSymbol>() && IsLowerAt(s->Name, 0))
        AddFinding(symPosList, msgs);
}

TGR_InfixCapsFunctions::TGR_InfixCapsFunctions() {
    FName = u"InfixCaps functions";
    FDescription = u"Function names should follow InfixCaps and start with an upper-case character";
}

void TGR_InfixCapsFunctions::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (s->Is<TFuncSymbol>() && IsLowerAt(s->Name, 0)) AddFinding(symPosList, msgs);
}

TGR_InfixCapsProperties::TGR_InfixCapsProperties() {
    FName = u"InfixCaps properties";
    FDescription = u"Property names should follow InfixCaps and start with an upper-case character";
}

void TGR_InfixCapsProperties::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (s->IsExactly<TPropertySymbol>() && IsLowerAt(s->Name, 0)) AddFinding(symPosList, msgs);
}

TGR_ConstantNamingRules::TGR_ConstantNamingRules() {
    FName = u"Constant naming rules";
    FDescription =
        u"Constant names should either start with a \"C\" followed by InfixCaps or be ALL_CAPS up to the first \"_\"";
}

void TGR_ConstantNamingRules::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (s->Is<TConstSymbol>() && !s->Is<TElementSymbol>() && s->Name != u"Null" && !IsConstantName(s->Name))
        AddFinding(symPosList, msgs);
}

TGR_PrefixedFields::TGR_PrefixedFields() {
    FName = u"Prefixed fields";
    FDescription = u"Private or protected fields should start with \"F\" followed by InfixCaps. Public fields "
                   u"should follow InfixCaps.";
}

void TGR_PrefixedFields::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (!s->IsExactly<TFieldSymbol>()) return;
    const UnicodeString& name = s->Name;
    TzodVisibility visibility = static_cast<TFieldSymbol*>(s)->Visibility;
    // Public and published fields only need a first character that is not lower case. For other
    // visibilities "FCount" passes, while "Count", "Fcount" and a lone "F" are faults; "F1"
    // passes, since a digit is not lower case.
    bool fault = visibility == cvPublic || visibility == cvPublished
                     ? IsLowerAt(name, 0)
                     : name.length() < 2 || name[0] != u'F' || IsLowerAt(name, 1);
    if (fault) AddFinding(symPosList, msgs);
}

TGR_PrefixedClasses::TGR_PrefixedClasses() {
    FName = u"Prefixed classes";
    FDescription = u"Classes should start with \"T\", \"J\" or \"E\" followed by InfixCaps or named \"Exception\".";
}

void TGR_PrefixedClasses::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if (s->IsExactly<TClassSymbol>() && !IsPrefixedClassName(s->Name)) AddFinding(symPosList, msgs);
}

TGR_NoUnderscores::TGR_NoUnderscores() {
    FName = u"No Underscores";
    FDescription = u"Identifiers should not contain an underscore";
}

void TGR_NoUnderscores::EvaluateSymbol(TSymbolPositionList* symPosList, TzodMessageList& msgs) {
    TSymbol* s = symPosList->Symbol();
    if ((s->Is<TDataSymbol>() || s->Is<TTypeSymbol>() || s->Is<TPropertySymbol>()) && s->Name.indexOf(u'_') >= 0)
        AddFinding(symPosList, msgs);
}

void InitializeVevavodPascalRules() {
    static std::once_flag once;
    // Concurrent first callers wait here until the rules are in the registry. The append goes
    // through detail because RegisterVevavodRules calls this function again, and re-entering
    // call_once on the same flag would deadlock.
    std::call_once(once, [] {
        // The order here becomes the order in which a checker creates and runs the rules, and so
        // the order of their messages.
        static constexpr TzodVevavodRuleClass rules[] = {
            VevavodRuleClass<TGR_InfixCapsParameters>, VevavodRuleClass<TGR_InfixCapsLocalVariables>,
            VevavodRuleClass<TGR_InfixCapsTypes>,      VevavodRuleClass<TGR_InfixCapsFunctions>,
            VevavodRuleClass<TGR_InfixCapsProperties>, VevavodRuleClass<TGR_ConstantNamingRules>,
            VevavodRuleClass<TGR_PrefixedFields>,      VevavodRuleClass<TGR_PrefixedClasses>,
            VevavodRuleClass<TGR_NoUnderscores>,
        };
        detail::AppendVevavodRuleClasses(rules);
    });
}

} // namespace zod
