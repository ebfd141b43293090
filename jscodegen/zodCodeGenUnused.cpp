// Dead-code removal over the symbol dictionary, and devirtualization.
#include "zodCodeGen.h"

namespace zod {

namespace {

bool HasReference(const TSymbolPositionList* list) {
    if (!list) return false;
    for (int32_t i = 0; i < list->Count(); ++i)
        if (list->Items(i)->SymbolUsages.Contains(suReference)) return true;
    return false;
}

} // namespace

bool TzodCodeGen::IsSymbolUsed(TSymbol* symbol) {
    if (!FSymbolDictionary) return true;
    TSymbolPositionList* list = FSymbolDictionary->FindSymbolPosList(symbol);
    if (!list) return false;
    for (int32_t i = 0; i < list->Count(); ++i) {
        TSymbolUsages u = list->Items(i)->SymbolUsages;
        if (u.Contains(suReference) || u.Contains(suRTTI)) return true;
    }
    return false;
}

bool TzodCodeGen::IsVirtualMethod(const TMethodSymbol* method) const {
    return method && method->IsVirtual() && FDevirtualized.count(method) == 0;
}

void TzodCodeGen::SuspendUnusedElimination() {
    ZOD_ASSERT(!FParkedDictionary);
    FParkedDictionary = FSymbolDictionary;
    FSymbolDictionary = nullptr;
}

void TzodCodeGen::ResumeUnusedElimination() {
    ZOD_ASSERT(!FSymbolDictionary);
    FSymbolDictionary = FParkedDictionary;
    FParkedDictionary = nullptr;
}

namespace {

// A class, record, interface or helper names its declaration context (found
// by symbol); any other type's is the unnamed context that starts where the
// type is declared.
TzodSourceContext* DeclarationContext(TzodSourceContextMap* map, TzodSymbolDictionary* dict, const TSymbol* symbol) {
    if (!map || !dict || !symbol->Is<TCompositeTypeSymbol>()) return nullptr;
    TSymbolPosition* decl = dict->FindSymbolUsage(symbol, suDeclaration);
    if (!decl) return nullptr;
    for (TzodSourceContext* c = map->FindContextAtPos(decl->ScriptPos); c; c = c->Parent)
        if (!c->ParentSym && c->StartPos == decl->ScriptPos) return c;
    return nullptr;
}

} // namespace

void TzodCodeGen::RemoveContextPositions(TSymbol* symbol) {
    if (!FSourceContextMap || !FSymbolDictionary) return;
    std::vector<std::pair<TScriptPos, TScriptPos>> ranges;
    FSourceContextMap->EnumerateContextsOfSymbol(
        symbol, [&](TzodSourceContext* context) { ranges.emplace_back(context->StartPos, context->EndPos); });
    if (TzodSourceContext* decl = DeclarationContext(FSourceContextMap, FSymbolDictionary, symbol))
        ranges.emplace_back(decl->StartPos, decl->EndPos);
    for (auto& [start, end] : ranges) FSymbolDictionary->RemoveInRange(start, end);
}

void TzodCodeGen::MergeAliasReferences(TSymbolTable* table) {
    if (!FSymbolDictionary || !table) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        auto* alias = As<TAliasSymbol>(table->GetSymbol(i));
        if (!alias) continue;
        TSymbolPositionList* aliasList = FSymbolDictionary->FindSymbolPosList(alias);
        if (!aliasList || aliasList->Count() == 0) continue;
        TSymbolPositionList* target = FSymbolDictionary->FindSymbolPosList(alias->UnAliasedType());
        if (!target) continue;
        for (int32_t j = 0; j < aliasList->Count(); ++j) {
            TSymbolPosition* p = aliasList->Items(j);
            if (p->SymbolUsages.Contains(suReference)) target->Add(p->ScriptPos, p->SymbolUsages);
        }
        aliasList->Clear();
    }
}

void TzodCodeGen::PruneUnusedFunctions(TSymbolTable* table, bool& changed) {
    if (!FSymbolDictionary || !table) return;
    for (;;) {
        bool passChanged = false;
        for (int32_t i = 0; i < table->Count(); ++i) {
            TSymbol* sym = table->GetSymbol(i);
            if (auto* intf = As<TInterfaceSymbol>(sym)) {
                PruneInterface(intf, passChanged);
            } else if (sym->Is<TCompositeTypeSymbol>() && !sym->Is<THelperSymbol>()) {
                PruneStructuredType(static_cast<TCompositeTypeSymbol*>(sym), passChanged);
            } else if (auto* func = As<TFuncSymbol>(sym)) {
                if (func->IsExternal() || func->IsType()) continue;
                if (!IsSymbolUsed(func) && FSymbolDictionary->FindSymbolPosList(func)) {
                    RemoveContextPositions(func);
                    FSymbolDictionary->Remove(func);
                    passChanged = true;
                }
            }
        }
        if (!passChanged) break;
        changed = true;
    }
}

void TzodCodeGen::PruneStructuredType(TCompositeTypeSymbol* structSym, bool& changed) {
    if (!FSymbolDictionary) return;
    TSymbolPositionList* list = FSymbolDictionary->FindSymbolPosList(structSym);
    if (!list) return;
    TMembersSymbolTable* members = structSym->Members.get();
    if (members) {
        for (int32_t i = 0; i < members->Count(); ++i)
            if (auto* field = As<TFieldSymbol>(members->GetSymbol(i)))
                if (FSymbolDictionary->FindSymbolPosList(field)) PruneField(field, changed);
    }

    TzodSourceContext* declContext = DeclarationContext(FSourceContextMap, FSymbolDictionary, structSym);
    auto belongsToStruct = [&](const TzodSourceContext* context) {
        if (context == declContext) return true;
        const TSymbol* owner = context->ParentSym;
        if (owner == structSym) return true;
        auto* meth = As<TMethodSymbol>(owner);
        return meth && meth->StructSymbol == structSym;
    };
    bool referencedOutside = false;
    list = FSymbolDictionary->FindSymbolPosList(structSym);
    for (int32_t i = 0; list && i < list->Count() && !referencedOutside; ++i) {
        TSymbolPosition* p = list->Items(i);
        if (!p->SymbolUsages.Contains(suReference)) continue;
        TzodSourceContext* context = FSourceContextMap ? FSourceContextMap->FindContextAtPos(p->ScriptPos) : nullptr;
        bool inside = false;
        for (; context && !inside; context = context->Parent) inside = belongsToStruct(context);
        if (!inside) referencedOutside = true;
    }

    if (!referencedOutside) {
        // The contexts are read while the type's list still says where it
        // was declared.
        RemoveContextPositions(structSym);
        FSymbolDictionary->Remove(structSym);
        if (members) {
            for (int32_t i = 0; i < members->Count(); ++i) {
                TSymbol* member = members->GetSymbol(i);
                RemoveContextPositions(member);
                FSymbolDictionary->Remove(member);
            }
        }
        changed = true;
        return;
    }

    if (!members) return;
    for (;;) {
        bool passChanged = false;
        for (int32_t i = 0; i < members->Count(); ++i) {
            TSymbol* member = members->GetSymbol(i);
            bool considered = false;
            if (auto* prop = As<TPropertySymbol>(member)) {
                considered = prop->Visibility != cvPublished;
            } else if (auto* meth = As<TMethodSymbol>(member)) {
                considered = !IsVirtualMethod(meth) && !meth->IsInterfaced() && meth->Kind != fkConstructor;
            }
            if (!considered || !FSymbolDictionary->FindSymbolPosList(member) || IsSymbolUsed(member)) continue;
            RemoveContextPositions(member);
            FSymbolDictionary->Remove(member);
            passChanged = true;
        }
        if (!passChanged) break;
        changed = true;
    }
}

void TzodCodeGen::PruneInterface(TInterfaceSymbol* intf, bool&) {
    TSymbolPositionList* list = FSymbolDictionary ? FSymbolDictionary->FindSymbolPosList(intf) : nullptr;
    if (!list) return;
    for (int32_t i = 0; i < list->Count(); ++i)
        if (!(list->Items(i)->SymbolUsages == TSymbolUsages(suDeclaration))) return;
    FSymbolDictionary->Remove(intf);
}

void TzodCodeGen::PruneField(TFieldSymbol* field, bool& changed) {
    if (!FSymbolDictionary || IsSymbolUsed(field)) return;
    TSymbolPosition* decl = FSymbolDictionary->FindSymbolUsage(field, suDeclaration);
    if (!decl) return;
    TScriptPos declPos = decl->ScriptPos;
    if (TSymbolPositionList* typeList = FSymbolDictionary->FindSymbolPosList(field->Typ)) {
        for (int32_t i = 0; i < typeList->Count(); ++i) {
            TSymbolPosition* p = typeList->Items(i);
            if (p->SymbolUsages == TSymbolUsages(suReference) && p->ScriptPos.SourceFile == declPos.SourceFile &&
                p->ScriptPos.Line == declPos.Line && p->ScriptPos.Col > declPos.Col) {
                typeList->Delete(i);
                break;
            }
        }
    }
    FSymbolDictionary->Remove(field);
    changed = true;
}

bool TzodCodeGen::CheckMethodKept(TMethodSymbol* method) {
    if (IsSymbolUsed(method)) return true;
    if (method->IsInterfaced() || method->Kind == fkConstructor || method->Kind == fkDestructor ||
        (IsVirtualMethod(method) && method->IsClassMethod()) ||
        (method->Visibility == cvPublished && !HasOption(cgoNoRTTI)))
        return true;
    if (!IsVirtualMethod(method)) return false;
    auto reached = [&](TSymbolPositionList* list, TMethodSymbol* candidate) {
        if (HasReference(list)) return true;
        for (TMethodSymbol* m = candidate; m; m = m->IsOverride() ? m->ParentMeth : nullptr) {
            if (m->IsInterfaced()) return true;
            if (HasReference(FSymbolDictionary->FindSymbolPosList(m))) return true;
        }
        return false;
    };
    for (int32_t i = 0; i < FSymbolDictionary->Count(); ++i) {
        TSymbolPositionList* list = FSymbolDictionary->Items(i);
        auto* candidate = As<TMethodSymbol>(list->Symbol());
        if (!candidate || !IsVirtualMethod(candidate) || candidate->VMTIndex != method->VMTIndex) continue;
        bool overridesIt = false;
        for (TMethodSymbol* m = candidate; m && !overridesIt; m = m->IsOverride() ? m->ParentMeth : nullptr)
            overridesIt = m == method;
        if (overridesIt && reached(list, candidate)) return true;
    }
    // An obfuscated program names nothing of the script.
    if (HasOption(cgoObfuscation)) return false;
    UnicodeString className = method->StructSymbol ? method->StructSymbol->Name : UnicodeString();
    WriteStringLn(u"// IGNORED: " + className + u"." + method->Name);
    return false;
}

void TzodCodeGen::DevirtualizeMethods() {
    if (!FSymbolDictionary || !HasOption(cgoDevirtualize)) return;
    std::vector<TMethodSymbol*> collected;
    std::unordered_set<const TMethodSymbol*> flagged;
    for (int32_t i = 0; i < FSymbolDictionary->Count(); ++i) {
        auto* meth = As<TMethodSymbol>(FSymbolDictionary->Items(i)->Symbol());
        if (meth && meth->IsVirtual()) collected.push_back(meth);
    }
    std::unordered_set<const TMethodSymbol*> isCollected(collected.begin(), collected.end());
    for (TMethodSymbol* meth : collected) {
        if (meth->IsOverride() && meth->ParentMeth) {
            flagged.insert(meth);
            if (isCollected.count(meth->ParentMeth)) flagged.insert(meth->ParentMeth);
        }
    }
    for (TMethodSymbol* meth : collected) {
        if (flagged.count(meth)) continue;
        if (meth->StructSymbol && meth->StructSymbol->Name == u"TObject" && !meth->StructSymbol->Parent) continue;
        FDevirtualized.insert(meth);
    }
}

} // namespace zod
