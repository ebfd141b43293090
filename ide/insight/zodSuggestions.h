// The completion list at a caret position of a compiled program: members
// after a dot, or everything in scope with the keywords and the special
// functions. Reads only what the compiler left behind (symbol tables,
// symbol dictionary, source context map) and the caret's line.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zodExprs.h"
#include "zodExprsDictionary.h"
#include "zodSymbols.h"

namespace orvel {

// A keyword and a special function in the list: named, untyped.
class TReservedWordSymbol : public zod::TSymbol {
    ZOD_CLASS(TReservedWordSymbol, zod::TSymbol)
public:
    explicit TReservedWordSymbol(const zod::UnicodeString& name) : zod::TSymbol(name, nullptr) {}
};

class TSpecialFunctionSymbol : public zod::TSymbol {
    ZOD_CLASS(TSpecialFunctionSymbol, zod::TSymbol)
public:
    explicit TSpecialFunctionSymbol(const zod::UnicodeString& name) : zod::TSymbol(name, nullptr) {}
};

// Option bits of TzodSuggestions.
enum : uint8_t {
    soNoReservedWords = 1 << 0,
    soNoUnits = 1 << 1,
};

// Category of an entry, as the popup shows its icon.
enum TzodSuggestionCategory : uint8_t {
    scOther, scUnit, scType, scClass, scRecord, scInterface, scFunctionType, scFunction, scProcedure, scMethod,
    scConstructor, scDestructor, scProperty, scEnum, scElement, scParameter, scVariable, scConst, scReservedWord,
    scSpecialFunction,
};

class IzodSuggestions : public virtual zod::IInterface {
public:
    // Indexes run from 0 to Count() - 1.
    virtual zod::UnicodeString GetCode(int32_t index) = 0;
    virtual uint8_t GetCategory(int32_t index) = 0;
    virtual zod::UnicodeString GetCaption(int32_t index) = 0;
    virtual zod::TSymbol* GetSymbol(int32_t index) = 0;
    virtual int32_t Count() = 0;
    virtual zod::UnicodeString GetPartialToken() = 0;
    virtual zod::TSymbol* GetPreviousSymbol() = 0;
};

// Built once in the constructor, read-only afterwards. The symbols it lists
// belong to the program (except the keywords and special functions): the
// caller keeps the program alive while it reads the list.
class TzodSuggestions : public zod::TInterfacedSelfObject, public virtual IzodSuggestions {
    ZOD_CLASS(TzodSuggestions, zod::TInterfacedSelfObject)
public:
    TzodSuggestions(zod::IzodProgram* program, const zod::TScriptPos& pos, uint8_t options = 0,
                    const std::vector<zod::TSymbol*>* extraSymbols = nullptr);

    zod::UnicodeString GetCode(int32_t index) override;
    uint8_t GetCategory(int32_t index) override;
    zod::UnicodeString GetCaption(int32_t index) override;
    zod::TSymbol* GetSymbol(int32_t index) override;
    int32_t Count() override { return static_cast<int32_t>(list_.size()); }
    zod::UnicodeString GetPartialToken() override { return partialToken_; }
    zod::TSymbol* GetPreviousSymbol() override { return previousSymbol_; }

    static uint8_t CategoryOf(const zod::TSymbol* sym);
    static zod::UnicodeString CaptionOf(const zod::TSymbol* sym);

protected:
    ~TzodSuggestions() override;

private:
    using TSymbolList = std::vector<zod::TSymbol*>;

    void AnalyzeCaret();
    void AddContextBatch();
    void AddScopeBatch();
    void AddUnitBatch();
    void AddAllUnitsBatch();
    void AddReservedWords();
    void AddSpecialFunctions();

    void AddBatch(TSymbolList& batch);
    void AddTableSymbols(zod::TSymbolTable* table, TSymbolList& list);
    void AddUnitEntry(zod::TUnitSymbol* unit, TSymbolList& list);
    void AddMembers(zod::TCompositeTypeSymbol* type, zod::TSymbol* context, TSymbolList& list, bool flush,
                    bool classSide);
    void AddHelperMembers(zod::TTypeSymbol* type, TSymbolList& list, bool classSideOnly);

    zod::TSymbolTable* StringArrayHelpers();
    zod::TSymbolTable* DynArrayHelpers(zod::TDynamicArraySymbol* arrayType);
    zod::TSymbolTable* EnumHelpers();

    zod::RefPtr<zod::IzodProgram> program_;
    zod::TScriptPos pos_;
    zod::TSourceFile* sourceFile_ = nullptr;
    TSymbolList list_;
    std::vector<zod::RefPtr<zod::TSymbol>> cleanup_;
    std::unordered_set<const zod::TSymbol*> symbolsSeen_;
    std::unordered_set<zod::UnicodeString> namesSeen_;
    zod::UnicodeString partialToken_;
    zod::TSymbol* previousSymbol_ = nullptr;
    bool previousSymbolIsType_ = false;
    zod::UnicodeString previousTokenString_;
    zod::TTokenType previousToken_ = zod::ttNone;
    zod::TzodSourceContext* context_ = nullptr;
    zod::TSymbolTable* contextTable_ = nullptr;
    zod::TSymbol* contextSymbol_ = nullptr;
    zod::TClass classFilter_ = nullptr;
    zod::RefPtr<zod::TSymbolTable> stringArrayHelpers_;
    zod::RefPtr<zod::TSymbolTable> dynArrayHelpers_;
    zod::RefPtr<zod::TSymbolTable> enumHelpers_;
    uint8_t options_ = 0;
    bool afterDot_ = false;
};

} // namespace orvel
