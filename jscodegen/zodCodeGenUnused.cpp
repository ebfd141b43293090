// Dead-code removal over the symbol dictionary, and devirtualization.
#include <algorithm>
#include <tuple>

#include "zodCodeGen.h"
#include "zodPointerMap.h"

namespace zod {

// Pruning asks the context map and the dictionary about every symbol; their
// own look-ups scan all contexts or all lists, which made it quadratic. The
// index answers the same questions: the map does not change while code is
// generated, and the dictionary only loses lists and positions, so entries
// built once stay a superset of what is there (the index holds its lists, so
// one the dictionary dropped is still there to be recognised).
struct TzodPruneIndex {
    TzodSymbolDictionary* Dictionary = nullptr;
    TzodSourceContextMap* Map = nullptr;

    // Every context of a symbol, at any depth, in the map's pre-order.
    std::unordered_map<const TSymbol*, std::vector<TzodSourceContext*>> ContextsOf;

    // The top-level contexts of one file, in map order. Ordered: closed,
    // each starting before it ends and ending before the next starts, so a
    // position lies in one at most, found by its start.
    // Where a context starts, kept beside the indexes: a binary search then
    // reads one array instead of a context per step.
    struct TStart {
        int32_t Line, Col;
    };
    struct TFileContexts {
        TSourceFile* File = nullptr;
        std::vector<int32_t> Indexes;
        std::vector<TStart> Starts; // of Indexes, when Ordered
        bool Ordered = true;
    };
    std::vector<TFileContexts> TopLevel;
    // Per file of a position: the groups whose file has the same name.
    std::unordered_map<const TSourceFile*, std::vector<const TFileContexts*>> SameName;
    // Per context with many sub-contexts: whether they are ordered as above,
    // all in one file (File null when not), and where they start.
    struct TOrderedSubs {
        TSourceFile* File = nullptr;
        std::vector<TStart> Starts;
    };
    TPointerMap<TzodSourceContext, TOrderedSubs> OrderedSubs;

    // The positions of every list that lies in one file, by line and column.
    struct TPlace {
        int32_t Line, Col;
        TSymbolPositionList* List;
    };
    std::unordered_map<const TSourceFile*, std::vector<TPlace>> Places;
    std::vector<RefPtr<TSymbolPositionList>> Held;
    // A type's declaration context as last found, with the declaration's
    // place it was found for: every pruning pass asks again.
    struct TDeclContext {
        TScriptPos Pos; // line 0 (no declaration is recorded there) until found
        TzodSourceContext* Context = nullptr;
    };
    TzodSymbolAddressMap<TDeclContext> DeclContexts;

    void Build(TzodSymbolDictionary* dict, TzodSourceContextMap* map);
    TzodSourceContext* FindContextAtPos(const TScriptPos& pos);
    TzodSourceContext* InnerContext(TzodSourceContext* context, const TScriptPos& pos);
    void RemoveInRange(const TScriptPos& start, const TScriptPos& end);
};

namespace {

bool Before(int32_t line1, int32_t col1, int32_t line2, int32_t col2) {
    return line1 < line2 || (line1 == line2 && col1 < col2);
}

// By line and column: the places are put in line order by counting, then each
// line's few places are sorted, instead of sorting a whole file's at once.
// Places at the same line and column come in no particular order, as with
// any sort.
template <class TPlace>
void SortPlaces(std::vector<TPlace>& places) {
    auto less = [](const TPlace& a, const TPlace& b) { return Before(a.Line, a.Col, b.Line, b.Col); };
    const size_t n = places.size();
    int32_t minLine = 0, maxLine = 0;
    for (const TPlace& p : places) {
        minLine = std::min(minLine, p.Line);
        maxLine = std::max(maxLine, p.Line);
    }
    if (n < 256 || minLine < 0 || static_cast<size_t>(maxLine) > 4 * n + 4096) {
        std::sort(places.begin(), places.end(), less);
        return;
    }
    // ends[l + 1] counts the places of line l; summed up, ends[l] is where
    // line l starts.
    std::vector<uint32_t> ends(static_cast<size_t>(maxLine) + 2, 0);
    for (const TPlace& p : places) ++ends[static_cast<size_t>(p.Line) + 1];
    for (size_t l = 1; l < ends.size(); ++l) ends[l] += ends[l - 1];
    std::vector<TPlace> sorted(n);
    for (const TPlace& p : places) sorted[ends[static_cast<size_t>(p.Line)]++] = p;
    // Now ends[l] is where line l ends.
    size_t begin = 0;
    for (size_t l = 0; l + 1 < ends.size(); ++l) {
        const size_t end = ends[l];
        if (end - begin > 1) std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                                       sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
        begin = end;
    }
    places.swap(sorted);
}

} // namespace

void TzodPruneIndex::Build(TzodSymbolDictionary* dict, TzodSourceContextMap* map) {
    Dictionary = dict;
    Map = map;
    if (map) {
        std::vector<TzodSourceContext*> pending;
        for (int32_t i = map->Count() - 1; i >= 0; --i) pending.push_back(map->Items(i));
        while (!pending.empty()) {
            TzodSourceContext* c = pending.back();
            pending.pop_back();
            if (c->ParentSym) ContextsOf[c->ParentSym].push_back(c);
            for (int32_t i = c->Count() - 1; i >= 0; --i) pending.push_back(c->SubContexts(i));
        }
        std::unordered_map<const TSourceFile*, size_t> groupOf;
        for (int32_t i = 0; i < map->Count(); ++i) {
            TzodSourceContext* c = map->Items(i);
            TSourceFile* file = c->StartPos.SourceFile;
            auto [it, added] = groupOf.try_emplace(file, TopLevel.size());
            if (added) TopLevel.push_back(TFileContexts{file, {}, {}, true});
            TFileContexts& group = TopLevel[it->second];
            bool closed = c->EndPos.SourceFile != nullptr &&
                          !Before(c->EndPos.Line, c->EndPos.Col, c->StartPos.Line, c->StartPos.Col);
            if (!closed) group.Ordered = false;
            if (!group.Indexes.empty()) {
                TzodSourceContext* prev = map->Items(group.Indexes.back());
                if (!Before(prev->EndPos.Line, prev->EndPos.Col, c->StartPos.Line, c->StartPos.Col))
                    group.Ordered = false;
            }
            group.Indexes.push_back(i);
        }
        for (TFileContexts& group : TopLevel) {
            if (!group.Ordered) continue;
            group.Starts.reserve(group.Indexes.size());
            for (int32_t i : group.Indexes) {
                const TScriptPos& start = map->Items(i)->StartPos;
                group.Starts.push_back({start.Line, start.Col});
            }
        }
    }
    if (dict) {
        Held.reserve(static_cast<size_t>(dict->Count()));
        // Lists of one file mostly follow each other: its group is looked up
        // once per run of them (the map's values stay where they are).
        const TSourceFile* lastFile = nullptr;
        std::vector<TPlace>* places = nullptr;
        for (int32_t i = 0; i < dict->Count(); ++i) {
            TSymbolPositionList* list = dict->Items(i);
            if (!list->SourceFile()) continue;
            Held.push_back(RefPtr<TSymbolPositionList>::Share(list));
            if (list->SourceFile() != lastFile || !places) {
                lastFile = list->SourceFile();
                places = &Places[lastFile];
            }
            for (int32_t j = 0; j < list->Count(); ++j)
                places->push_back({list->Items(j)->ScriptPos.Line, list->Items(j)->ScriptPos.Col, list});
        }
        for (auto& [file, places] : Places) SortPlaces(places);
    }
}

// As TzodSourceContextMap::FindContextAtPos: the first top-level context
// containing the position, then the last containing sub-context, inwards.
TzodSourceContext* TzodPruneIndex::FindContextAtPos(const TScriptPos& pos) {
    if (!Map) return nullptr;
    if (!pos.SourceFile || pos.SourceFile->Name.empty()) return Map->FindContextAtPos(pos);
    auto [it, added] = SameName.try_emplace(pos.SourceFile);
    if (added)
        for (const TFileContexts& group : TopLevel)
            if (group.File && FastSameText(group.File->Name, pos.SourceFile->Name)) it->second.push_back(&group);
    const UnicodeString& name = pos.SourceFile->Name;
    int32_t first = -1;
    for (const TFileContexts* group : it->second) {
        const std::vector<int32_t>& indexes = group->Indexes;
        if (group->Ordered) {
            // The last context starting at or before the position.
            const std::vector<TStart>& starts = group->Starts;
            auto after = std::upper_bound(starts.begin(), starts.end(), pos, [](const TScriptPos& p, const TStart& start) {
                return Before(p.Line, p.Col, start.Line, start.Col);
            });
            if (after == starts.begin()) continue;
            int32_t i = indexes[static_cast<size_t>(after - starts.begin()) - 1];
            if ((first < 0 || i < first) && Map->Items(i)->IsPositionInContext(pos.Col, pos.Line, name)) first = i;
        } else {
            for (int32_t i : indexes) {
                if (first >= 0 && i >= first) break;
                if (Map->Items(i)->IsPositionInContext(pos.Col, pos.Line, name)) {
                    first = i;
                    break;
                }
            }
        }
    }
    TzodSourceContext* result = first >= 0 ? Map->Items(first) : nullptr;
    while (result) {
        TzodSourceContext* inner = InnerContext(result, pos);
        if (!inner) break;
        result = inner;
    }
    return result;
}

// The last sub-context containing the position, null when none does.
TzodSourceContext* TzodPruneIndex::InnerContext(TzodSourceContext* context, const TScriptPos& pos) {
    const UnicodeString& name = pos.SourceFile->Name;
    const int32_t n = context->Count();
    if (n < 8) {
        TzodSourceContext* inner = nullptr;
        for (int32_t i = 0; i < n; ++i)
            if (context->SubContexts(i)->IsPositionInContext(pos.Col, pos.Line, name)) inner = context->SubContexts(i);
        return inner;
    }
    TOrderedSubs* subs = OrderedSubs.Find(context);
    if (!subs) {
        TOrderedSubs found;
        TSourceFile* file = context->SubContexts(0)->StartPos.SourceFile;
        bool ordered = file != nullptr;
        for (int32_t i = 0; i < n && ordered; ++i) {
            TzodSourceContext* c = context->SubContexts(i);
            ordered = c->StartPos.SourceFile == file && c->EndPos.SourceFile != nullptr &&
                      !Before(c->EndPos.Line, c->EndPos.Col, c->StartPos.Line, c->StartPos.Col);
            if (ordered && i > 0) {
                TzodSourceContext* prev = context->SubContexts(i - 1);
                ordered = Before(prev->EndPos.Line, prev->EndPos.Col, c->StartPos.Line, c->StartPos.Col);
            }
        }
        if (ordered) {
            found.File = file;
            found.Starts.reserve(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                const TScriptPos& start = context->SubContexts(i)->StartPos;
                found.Starts.push_back({start.Line, start.Col});
            }
        }
        subs = &OrderedSubs.Add(context, std::move(found));
    }
    if (TSourceFile* file = subs->File) {
        if (!FastSameText(file->Name, name)) return nullptr;
        // At most one contains it: the last one starting at or before it.
        const std::vector<TStart>& starts = subs->Starts;
        auto after = std::upper_bound(starts.begin(), starts.end(), pos, [](const TScriptPos& p, const TStart& start) {
            return Before(p.Line, p.Col, start.Line, start.Col);
        });
        const int32_t lo = static_cast<int32_t>(after - starts.begin());
        if (lo == 0) return nullptr;
        TzodSourceContext* c = context->SubContexts(lo - 1);
        return c->IsPositionInContext(pos.Col, pos.Line, name) ? c : nullptr;
    }
    TzodSourceContext* inner = nullptr;
    for (int32_t i = 0; i < n; ++i)
        if (context->SubContexts(i)->IsPositionInContext(pos.Col, pos.Line, name)) inner = context->SubContexts(i);
    return inner;
}

// As TzodSymbolDictionary::RemoveInRange, visiting only the lists that have
// a position in the range.
void TzodPruneIndex::RemoveInRange(const TScriptPos& start, const TScriptPos& end) {
    TSourceFile* file = start.SourceFile;
    if (!Dictionary || file == nullptr || file != end.SourceFile) return;
    auto it = Places.find(file);
    if (it == Places.end()) return;
    const std::vector<TPlace>& places = it->second;
    auto from = std::lower_bound(places.begin(), places.end(), start, [](const TPlace& p, const TScriptPos& s) {
        return Before(p.Line, p.Col, s.Line, s.Col);
    });
    std::vector<TSymbolPositionList*> lists;
    for (auto p = from; p != places.end() && !Before(end.Line, end.Col, p->Line, p->Col); ++p)
        lists.push_back(p->List);
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    for (TSymbolPositionList* list : lists)
        if (list->SourceFile() == file && Dictionary->FindSymbolPosList(list->Symbol()) == list)
            list->RemoveInRange(start, end);
}

TzodPruneIndex& TzodCodeGen::PruneIndex() {
    if (!FPruneIndex || FPruneIndex->Dictionary != FSymbolDictionary || FPruneIndex->Map != FSourceContextMap) {
        FPruneIndex = std::make_shared<TzodPruneIndex>();
        FPruneIndex->Build(FSymbolDictionary, FSourceContextMap);
    }
    return *FPruneIndex;
}

TzodSourceContext* TzodCodeGen::FindContextAtPos(const TScriptPos& pos) {
    return FSourceContextMap ? PruneIndex().FindContextAtPos(pos) : nullptr;
}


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
    return method && method->IsVirtual() && !FDevirtualized.Find(method);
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

} // namespace

// A class, record, interface or helper names its declaration context (found
// by symbol); any other type's is the unnamed context that starts where the
// type is declared.
TzodSourceContext* TzodCodeGen::DeclarationContext(const TSymbol* symbol) {
    if (!FSourceContextMap || !FSymbolDictionary || !symbol->Is<TCompositeTypeSymbol>()) return nullptr;
    TSymbolPosition* decl = FSymbolDictionary->FindSymbolUsage(symbol, suDeclaration);
    if (!decl) return nullptr;
    // The context map does not change while code is generated, so the answer
    // holds as long as the declaration is recorded at the same place.
    TzodPruneIndex& index = PruneIndex();
    if (const TzodPruneIndex::TDeclContext* known = index.DeclContexts.Find(symbol))
        if (known->Pos == decl->ScriptPos) return known->Context;
    const TScriptPos pos = decl->ScriptPos;
    TzodSourceContext* found = nullptr;
    for (TzodSourceContext* c = index.FindContextAtPos(pos); c && !found; c = c->Parent)
        if (!c->ParentSym && c->StartPos == pos) found = c;
    *index.DeclContexts.Insert(symbol).first = TzodPruneIndex::TDeclContext{pos, found};
    return found;
}

void TzodCodeGen::RemoveFromDictionary(TSymbol* symbol) {
    ++FPruneChanges;
    FSymbolDictionary->Remove(symbol);
}

void TzodCodeGen::RemoveContextPositions(TSymbol* symbol) {
    if (!FSourceContextMap || !FSymbolDictionary) return;
    ++FPruneChanges;
    TzodPruneIndex& index = PruneIndex();
    std::vector<std::pair<TScriptPos, TScriptPos>> ranges;
    if (auto it = index.ContextsOf.find(symbol); it != index.ContextsOf.end())
        for (TzodSourceContext* context : it->second) ranges.emplace_back(context->StartPos, context->EndPos);
    if (TzodSourceContext* decl = DeclarationContext(symbol)) ranges.emplace_back(decl->StartPos, decl->EndPos);
    for (auto& [start, end] : ranges) index.RemoveInRange(start, end);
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
        ++FPruneChanges;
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
                    RemoveFromDictionary(func);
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
    const uint64_t before = FPruneChanges;
    if (const uint64_t* settled = FPrunedAt.Find(structSym); settled && *settled == before) return;
    // Kept when this pruning changes nothing.
    auto noteSettled = [&] {
        if (FPruneChanges == before) *FPrunedAt.Insert(structSym).first = before;
    };
    TSymbolPositionList* list = FSymbolDictionary->FindSymbolPosList(structSym);
    if (!list) return;
    TMembersSymbolTable* members = structSym->Members.get();
    if (members) {
        for (int32_t i = 0; i < members->Count(); ++i)
            if (auto* field = As<TFieldSymbol>(members->GetSymbol(i)))
                if (FSymbolDictionary->FindSymbolPosList(field)) PruneField(field, changed);
    }

    TzodSourceContext* declContext = DeclarationContext(structSym);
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
        TzodSourceContext* context = FindContextAtPos(p->ScriptPos);
        bool inside = false;
        for (; context && !inside; context = context->Parent) inside = belongsToStruct(context);
        if (!inside) referencedOutside = true;
    }

    if (!referencedOutside) {
        // The contexts are read while the type's list still says where it
        // was declared.
        RemoveContextPositions(structSym);
        RemoveFromDictionary(structSym);
        if (members) {
            for (int32_t i = 0; i < members->Count(); ++i) {
                TSymbol* member = members->GetSymbol(i);
                RemoveContextPositions(member);
                RemoveFromDictionary(member);
            }
        }
        changed = true;
        return;
    }

    if (!members) {
        noteSettled();
        return;
    }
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
            RemoveFromDictionary(member);
            passChanged = true;
        }
        if (!passChanged) break;
        changed = true;
    }
    noteSettled();
}

void TzodCodeGen::PruneInterface(TInterfaceSymbol* intf, bool&) {
    TSymbolPositionList* list = FSymbolDictionary ? FSymbolDictionary->FindSymbolPosList(intf) : nullptr;
    if (!list) return;
    for (int32_t i = 0; i < list->Count(); ++i)
        if (!(list->Items(i)->SymbolUsages == TSymbolUsages(suDeclaration))) return;
    RemoveFromDictionary(intf);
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
                ++FPruneChanges;
                typeList->Delete(i);
                break;
            }
        }
    }
    RemoveFromDictionary(field);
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
    TzodSymbolAddressMap<bool> isCollected, flagged;
    for (int32_t i = 0; i < FSymbolDictionary->Count(); ++i) {
        auto* meth = As<TMethodSymbol>(FSymbolDictionary->Items(i)->Symbol());
        if (meth && meth->IsVirtual()) {
            collected.push_back(meth);
            isCollected.Insert(meth);
        }
    }
    for (TMethodSymbol* meth : collected) {
        if (meth->IsOverride() && meth->ParentMeth) {
            flagged.Insert(meth);
            if (isCollected.Find(meth->ParentMeth)) flagged.Insert(meth->ParentMeth);
        }
    }
    for (TMethodSymbol* meth : collected) {
        if (flagged.Find(meth)) continue;
        if (meth->StructSymbol && meth->StructSymbol->Name == u"TObject" && !meth->StructSymbol->Parent) continue;
        FDevirtualized.Insert(meth);
    }
}

} // namespace zod
