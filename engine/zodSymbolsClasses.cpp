// Records, classes, interfaces, helpers and their members.
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_set>

#include "zodSymbols.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Guards the lazily built field chains: types of shared static tables are
// read by several compilations at once.
std::recursive_mutex& fieldChainLock() {
    // Recursive because one thread takes it several times: FirstField holds it while calling
    // CreateFirstField, which locks again and then asks the parent for its own FirstField.
    static std::recursive_mutex m;
    return m;
}

UnicodeString memberQualifiedName(const TCompositeTypeSymbol* owner, const UnicodeString& name) {
    return owner ? owner->QualifiedName() + u"." + name : name;
}

} // namespace

// ---------------------------------------------------------------------------
// TCompositeTypeSymbol

TCompositeTypeSymbol::TCompositeTypeSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol)
    : TTypeSymbol(name, nullptr), UnitSymbol(unitSymbol) {
    // Called while constructing: the base table; descendants needing another
    // kind replace Members in their constructor.
    Members = CreateMembersTable();
}

TCompositeTypeSymbol::~TCompositeTypeSymbol() = default;

RefPtr<TMembersSymbolTable> TCompositeTypeSymbol::CreateMembersTable() { return MakeRef<TMembersSymbolTable>(this); }

void TCompositeTypeSymbol::AddMethod(TMethodSymbol* method) {
    Members->AddSymbol(method);
    method->StructSymbol = this;
}

void TCompositeTypeSymbol::AddField(TFieldSymbol* field) {
    // The chain is built once and then served from the cache, so a field added afterwards would be
    // missing from each later walk, including the one that initialises records.
    ZOD_ASSERT(!FieldChainBuilt());
    Members->AddSymbol(field);
    field->StructSymbol = this;
}

// Looks only at this type's own members and only at plain TFieldSymbol objects, not descendants of
// that type. TClassSymbol extends the search to its ancestors.
TFieldSymbol* TCompositeTypeSymbol::FieldAtOffset(int32_t offset) const {
    for (TSymbol* s : *Members)
        if (s->IsExactly<TFieldSymbol>() && static_cast<TFieldSymbol*>(s)->Offset == offset)
            return static_cast<TFieldSymbol*>(s);
    return nullptr;
}

// Types without a constructor search of their own answer null; TClassSymbol supplies the real
// lookup.
TMethodSymbol* TCompositeTypeSymbol::FindDefaultConstructor(TzodVisibility) const { return nullptr; }

void TCompositeTypeSymbol::AddConst(TSymbol* sym) {
    auto* c = As<TClassConstSymbol>(sym);
    ZOD_ASSERT(c);
    c->OwnerSymbol = this;
    Members->AddSymbol(c);
}

void TCompositeTypeSymbol::AddClassVar(TSymbol* sym) {
    auto* v = As<TClassVarSymbol>(sym);
    ZOD_ASSERT(v);
    v->OwnerSymbol = this;
    Members->AddSymbol(v);
}

void TCompositeTypeSymbol::AddProperty(TPropertySymbol* prop) {
    Members->AddSymbol(prop);
    prop->OwnerSymbol = this;
}

// Returns the nearest external type going upwards, starting with this one, and not the topmost;
// null when none in the chain is external.
TCompositeTypeSymbol* TCompositeTypeSymbol::ExternalRoot() const {
    for (auto* c = const_cast<TCompositeTypeSymbol*>(this); c; c = c->Parent)
        if (c->IsExternal()) return c;
    return nullptr;
}

// Merges the visibilities found at each level of the ancestry, so a type without members still
// reports those of its parents.
TzodVisibilities TCompositeTypeSymbol::MembersVisibilities() const {
    TzodVisibilities r = 0;
    for (auto* c = this; c; c = c->Parent) r |= c->Members->Visibilities();
    return r;
}

// Double-checked like the cached function types of arrays. A separate built flag is needed because
// a null head is a valid result for a type with no fields, and testing the pointer alone would
// rebuild it on each call.
TFieldSymbol* TCompositeTypeSymbol::FirstField() const {
    if (firstFieldBuilt_.load(std::memory_order_acquire)) return firstField_.load(std::memory_order_acquire);
    std::lock_guard<std::recursive_mutex> lock(fieldChainLock());
    if (firstFieldBuilt_.load(std::memory_order_acquire)) return firstField_.load(std::memory_order_acquire);
    return CreateFirstField();
}

// Links own fields in declaration order and ends them with the parent's chain. If the parent has a
// and b and this type adds c and d, the walk gives c, d, a, b. The parent's links stay untouched,
// so several descendants can share the same tail.
TFieldSymbol* TCompositeTypeSymbol::CreateFirstField() const {
    std::lock_guard<std::recursive_mutex> lock(fieldChainLock());
    TFieldSymbol* tail = Parent ? Parent->FirstField() : nullptr;
    TFieldSymbol* head = tail;
    TFieldSymbol* last = nullptr;
    for (int32_t i = 0, n = Members->Count(); i < n; ++i) {
        auto* f = As<TFieldSymbol>(Members->GetSymbol(i));
        if (!f) continue;
        if (last) last->NextField = f;
        else head = f;
        last = f;
    }
    // Without own fields the head is still the parent's first field, and there is nothing to link.
    if (last) last->NextField = tail;
    // The head has to be stored before the flag: a reader that sees the flag set goes on to load
    // the head without taking the lock.
    firstField_.store(head, std::memory_order_release);
    firstFieldBuilt_.store(true, std::memory_order_release);
    return head;
}

// Deals with own members only. Aliases and abstract methods need no body; a method with an
// Executable gets that initialised, and an external one without it is accepted. What remains is
// reported as an error, with a suggested implementation attached.
void TCompositeTypeSymbol::ReportUnimplementedMethods(TzodCompileMessageList& msgs) const {
    for (int32_t i = 0, n = Members->Count(); i < n; ++i) {
        auto* m = As<TMethodSymbol>(Members->GetSymbol(i));
        if (!m || m->Is<TAliasMethodSymbol>() || m->IsAbstract()) continue;
        if (m->Executable) {
            m->Executable->InitSymbol(m, msgs);
            continue;
        }
        if (m->IsExternal()) continue;
        auto* sm = As<TSourceMethodSymbol>(m);
        // Only methods declared in source know where they were declared; the others are reported
        // without a position.
        TScriptPos pos = sm ? sm->DeclarationPosition : NullScriptPos;
        TScriptMessage* msg =
            msgs.AddError(pos, u"Method \"" + m->Name + u"\" of class \"" + GetCaption() + u"\" not implemented");
        // Without a message object there is nothing to attach the fix to, so the loop moves on.
        if (!msg) continue;
        UnicodeString text = TFuncSymbol::ImplementationFixText(m->GetDescription(), true);
        if (!m->Name.empty()) {
            int32_t at = text.indexOf(m->Name.view());
            // An implementation outside the type needs the qualified name, so the type's name goes
            // in front of the first occurrence of the method's name: in "procedure Foo" it is
            // found at 10, and for type TBar the result is "procedure TBar.Foo".
            if (at >= 0) text = text.substr(0, at) + Name + u"." + text.substr(at);
        }
        auto* fix = TzodAutoFixAction::Create<TzodAFAAddImplementation>(*msg, UnicodeString(u"Add implementation"));
        fix->Text = text;
    }
}

// ---------------------------------------------------------------------------
// TStructuredTypeSymbol

TStructuredTypeSymbol::~TStructuredTypeSymbol() = default;

int32_t TStructuredTypeSymbol::DistanceTo(const TTypeSymbol* other) const {
    if (other == this) return 0;
    if (auto* s = As<TStructuredTypeSymbol>(other)) return s->NthParentOf(this);
    return 2147483647;
}

// Counts the steps from type up to this one: 0 for the same type, 1 when this is its direct
// parent, -1 when this is not in its ancestry. Callers test for >= 0 to ask whether type is this
// type or a descendant.
int32_t TStructuredTypeSymbol::NthParentOf(const TCompositeTypeSymbol* type) const {
    int32_t steps = 0;
    for (auto* c = type; c; c = c->Parent, ++steps)
        if (c == this) return steps;
    return -1;
}

void TStructuredTypeSymbol::InheritFrom(TStructuredTypeSymbol* ancestor) {
    // Inheritance is set once and before any member is added, because descendants copy field and
    // method counts from the ancestor here and number their own members from there.
    ZOD_ASSERT(!Parent && Members->Count() == 0 && ancestor);
    Members->AddParent(ancestor->Members.get());
    Parent = ancestor;
}

// Searches own members first and then goes up, so an override in this type wins over the
// ancestor's method. Both the name and the signature have to fit.
TMethodSymbol* TStructuredTypeSymbol::FindMethodImplementing(const TMethodSymbol* method,
                                                             TzodVisibility minVisibility) const {
    for (TSymbol* s : *Members) {
        auto* m = As<TMethodSymbol>(s);
        if (m && m->Visibility >= minVisibility && FastSameText(m->Name, method->Name) && m->IsCompatible(method))
            return m;
    }
    // The caller's minVisibility applies to this type only; from the parent upwards a method must
    // be at least public.
    if (auto* p = As<TStructuredTypeSymbol>(Parent)) return p->FindMethodImplementing(method, cvPublic);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Meta types

TStructuredTypeMetaSymbol::TStructuredTypeMetaSymbol(const UnicodeString& name, TTypeSymbol* typ)
    : TTypeSymbol(name, typ) {
    Size = 1;
}

void TStructuredTypeMetaSymbol::InitData(TData& data, int32_t offset) const {
    ZOD_ASSERT(offset >= 0 && size_t(offset) < data.size());
    // Zero stands for "no class", which is also how TClassSymbol::FromReference reads it.
    data[size_t(offset)] = Variant(int64_t(0));
}

bool TStructuredTypeMetaSymbol::IsCompatible(const TTypeSymbol* other) const {
    auto* m = As<TStructuredTypeMetaSymbol>(other);
    // Plain meta types match only when they describe the same base type; TClassOfSymbol loosens
    // this to descendants.
    return m && m->Typ && Typ && m->Typ->BaseType() == Typ->BaseType();
}

TStructuredTypeSymbol* TStructuredTypeMetaSymbol::StructSymbol() const { return As<TStructuredTypeSymbol>(Typ); }

TStructuredTypeMetaSymbol* TStructuredTypeMetaSymbol::ParentMetaSymbol() const {
    TStructuredTypeSymbol* s = StructSymbol();
    auto* p = s ? As<TStructuredTypeSymbol>(s->Parent) : nullptr;
    return p ? p->MetaSymbol.get() : nullptr;
}

TClassOfSymbol::TClassOfSymbol(const UnicodeString& name, TClassSymbol* cls) : TStructuredTypeMetaSymbol(name, cls) {}

TClassSymbol* TClassOfSymbol::TypClassSymbol() const { return As<TClassSymbol>(Typ); }

UnicodeString TClassOfSymbol::GetCaption() const { return Name.empty() ? GetDescription() : Name; }

UnicodeString TClassOfSymbol::GetDescription() const {
    return Typ ? u"class of " + Typ->Name : UnicodeString(u"class of ???");
}

// A variable of "class of TBase" takes nil and the class reference of TBase or any descendant,
// since the final test asks whether Typ accepts the other class.
bool TClassOfSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* b = other->BaseType();
    if (::zod::Is<TNilSymbol>(b)) return true;
    auto* c = As<TClassOfSymbol>(b);
    return c && Typ && Typ->IsCompatible(c->Typ);
}

bool TClassOfSymbol::SameType(const TTypeSymbol* other) const {
    return other && other->IsExactly<TClassOfSymbol>() && Typ && Typ->SameType(other->Typ);
}

bool TClassOfSymbol::DoIsOfType(const TTypeSymbol* other) const {
    auto* c = As<TClassOfSymbol>(other->UnAliasedType());
    // The direction is the reverse of IsCompatible: here this reference's class must be the
    // other's class or descend from it. The argument is dereferenced unchecked, so it must not be
    // null.
    return c && Typ && c->Typ && Typ->DoIsOfType(c->Typ->UnAliasedType());
}

// ---------------------------------------------------------------------------
// TRecordSymbol

TRecordSymbol::TRecordSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol)
    : TStructuredTypeSymbol(name, unitSymbol) {
    MetaSymbol = MakeRef<TStructuredTypeMetaSymbol>(u"meta of " + name, this);
}

UnicodeString TRecordSymbol::GetCaption() const { return u"record " + Name; }

UnicodeString TRecordSymbol::GetDescription() const {
    // Lists fields only, so methods and other members of the record do not show up in the text.
    UnicodeString r = Name.empty() ? UnicodeString(u"anonymous record\r\n") : Name + u" = record\r\n";
    for (TSymbol* s : *Members) {
        auto* f = As<TFieldSymbol>(s);
        if (!f) continue;
        r += std::u16string_view(u"   ") + f->Name + u" : " + (f->Typ ? f->Typ->Name : UnicodeString(u"???")) + u";\r\n";
    }
    return r + u"end;";
}

// Nothing is laid out at this point, since AddField already fixed the offsets and Size as each
// field arrived.
void TRecordSymbol::Initialize(TzodCompileMessageList& msgs) { ReportUnimplementedMethods(msgs); }

// Walks the field chain and fills each field at offset plus its own Offset: a record placed at 10
// with a field at 2 writes from cell 12. A stored default is copied cell by cell; otherwise the
// field's type provides the starting value, nested records included.
void TRecordSymbol::InitData(TData& data, int32_t offset) const {
    for (TFieldSymbol* f = FirstField(); f; f = f->NextField) {
        int32_t at = CellsAdd(offset, f->Offset);
        if (!f->DefaultValue.empty()) {
            int32_t n = f->Typ->Size;
            // Both ends are checked before copying: the target range must lie inside data, and the
            // default must hold at least as many cells as the field's type takes.
            ZOD_ASSERT(at >= 0 && n >= 0 && size_t(at) + size_t(n) <= data.size() && f->DefaultValue.size() >= size_t(n));
            for (int32_t i = 0; i < n; ++i) data[size_t(at) + size_t(i)] = f->DefaultValue[size_t(i)];
        } else {
            f->Typ->InitData(data, at);
        }
    }
}

bool TRecordSymbol::IsCompatible(const TTypeSymbol* other) const {
    // Records match by identity once aliases are removed; two records with equal fields remain
    // different types.
    return other && other->UnAliasedType()->BaseType() == this;
}

void TRecordSymbol::AddMethod(TMethodSymbol* method) {
    TStructuredTypeSymbol::AddMethod(method);
    // Record class methods run without a Self, which fits CreateSelfParameter returning null for
    // them, so they are marked static as soon as they are added.
    if (method->IsClassMethod()) method->SetIsStatic();
}

void TRecordSymbol::AddField(TFieldSymbol* field) {
    TStructuredTypeSymbol::AddField(field);
    // The offset is the Size before it grows. Fields of 1, 3 and 1 cells land at 0, 1 and 4 and
    // leave Size at 5; a field without a type adds nothing.
    field->Offset = Size;
    Size = CellsAdd(Size, field->Typ ? field->Typ->Size : 0);
    if (field->DefaultValueExpr) SetIsDynamic();
}

TDataSymbol* TRecordSymbol::CreateSelfParameter(TMethodSymbol* method) {
    if (method->IsClassMethod()) return nullptr;
    // Self joins the parameters as a var parameter, because a record is a value and the method has
    // to work on the caller's cells. Classes and interfaces use a TSelfSymbol in the locals table
    // instead.
    return method->Params->AddNew<TVarParamSymbol>(UnicodeString(u"Self"), this);
}

RefPtr<TMethodSymbol> TRecordSymbol::CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                           bool isClassMethod) {
    auto m = MakeRef<TSourceMethodSymbol>(UnicodeString(), kind, this, visibility, isClassMethod, int16_t(1));
    if (isClassMethod) m->SetIsStatic();
    return m;
}

// ---------------------------------------------------------------------------
// TInterfaceSymbol

TInterfaceSymbol::TInterfaceSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol)
    : TStructuredTypeSymbol(name, unitSymbol) {
    Size = 1;
}

UnicodeString TInterfaceSymbol::GetDescription() const {
    UnicodeString r = Name + u" = interface";
    if (Parent) r += std::u16string_view(u"(") + Parent->Name + u")";
    return r;
}

void TInterfaceSymbol::Initialize(TzodCompileMessageList& msgs) {
    // By this time a forward declaration has to have been completed; one still marked as forwarded
    // is reported at the place where it was announced.
    if (IsForwarded()) msgs.AddError(*ForwardDeclPos, u"Interface \"" + Name + u"\" isn't defined completely");
}

void TInterfaceSymbol::InitData(TData& data, int32_t offset) const {
    ZOD_ASSERT(offset >= 0 && size_t(offset) < data.size());
    data[size_t(offset)] = EmptyInterfaceCell();
}

// An interface counts as inheriting from itself, and a null ancestor yields false because the loop
// only compares non-null links.
bool TInterfaceSymbol::InheritsFromInterface(const TInterfaceSymbol* ancestor) const {
    for (const TCompositeTypeSymbol* c = this; c; c = c->Parent)
        if (c == ancestor) return true;
    return false;
}

bool TInterfaceSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* u = other->UnAliasedType();
    if (u->Is<TNilSymbol>()) return true;
    auto* i = As<TInterfaceSymbol>(u);
    // A variable of this interface accepts the same interface or one derived from it, besides nil.
    return i && i->InheritsFromInterface(this);
}

bool TInterfaceSymbol::DoIsOfType(const TTypeSymbol* other) const {
    auto* i = As<TInterfaceSymbol>(other->UnAliasedType());
    return i && i->InheritsFromInterface(this);
}

void TInterfaceSymbol::InheritFrom(TStructuredTypeSymbol* ancestor) {
    TStructuredTypeSymbol::InheritFrom(ancestor);
    // Own methods are numbered after the inherited ones: with 3 methods in the ancestor, the first
    // new one gets slot 3. The count is copied here once, so the ancestor's methods must all be
    // declared by now.
    if (auto* i = As<TInterfaceSymbol>(ancestor)) MethodCount = i->MethodCount;
}

void TInterfaceSymbol::AddMethod(TMethodSymbol* method) {
    TStructuredTypeSymbol::AddMethod(method);
    // Nameless methods take no slot, in line with TClassSymbol::AddInterface, which skips them
    // when filling its table.
    if (!method->Name.empty()) method->VMTIndex = MethodCount++;
}

TDataSymbol* TInterfaceSymbol::CreateSelfParameter(TMethodSymbol* method) {
    ZOD_ASSERT(!method->IsClassMethod());
    return method->LocalsTable->AddNew<TSelfSymbol>(UnicodeString(u"Self"), this);
}

RefPtr<TMethodSymbol> TInterfaceSymbol::CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                              bool isClassMethod) {
    return MakeRef<TSourceMethodSymbol>(UnicodeString(), kind, this, visibility, isClassMethod, int16_t(1));
}

// ---------------------------------------------------------------------------
// TClassSymbol

const TResolvedInterface* TResolvedInterfaces::Find(const TInterfaceSymbol* intf) const {
    auto it = map_.find(intf);
    return it == map_.end() ? nullptr : &it->second;
}

namespace {
// Addresses of the class symbols alive now: class references are plain
// integers a script can forge, so they are looked up before use. Never
// destroyed: symbols of static tables go during process exit.
struct TLiveClassSymbols {
    // Lookups take this shared, so they do not block each other; construction and destruction of a
    // class symbol take it exclusively.
    std::shared_mutex Lock;
    std::unordered_set<const void*> Set;
};
TLiveClassSymbols& LiveClassSymbols() {
    alignas(TLiveClassSymbols) static unsigned char storage[sizeof(TLiveClassSymbols)];
    // Placement into static storage means no destructor is registered for the object, while the
    // static pointer still gives one thread-safe construction on first use.
    static TLiveClassSymbols* live = ::new (static_cast<void*>(storage)) TLiveClassSymbols();
    return *live;
}
} // namespace

TClassSymbol::TClassSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol)
    : TStructuredTypeSymbol(name, unitSymbol) {
    // A class variable is a single reference cell. The space taken by an object's fields is
    // counted separately in InstanceCells.
    Size = 1;
    MetaSymbol = MakeRef<TClassOfSymbol>(u"class of " + name, this);
    TLiveClassSymbols& live = LiveClassSymbols();
    std::unique_lock<std::shared_mutex> guard(live.Lock);
    // The address stored is that of the TClassSymbol itself, which FromReference depends on when
    // it casts the untyped pointer back.
    live.Set.insert(this);
}

TClassSymbol::~TClassSymbol() {
    // Takes over the published template so that it is deleted on leaving. Being declared before
    // the guard, it is destroyed after the lock has been released.
    std::unique_ptr<const TInstanceTemplate> made(FInstanceTemplate.load(std::memory_order_acquire));
    TLiveClassSymbols& live = LiveClassSymbols();
    std::unique_lock<std::shared_mutex> guard(live.Lock);
    live.Set.erase(this);
}

// Several threads may build a template at once, but only the first exchange succeeds. A loser's
// copy is destroyed with its unique_ptr, and it returns the winner's pointer from expected, so
// each caller ends up with the same template.
const TInstanceTemplate* TClassSymbol::PublishInstanceTemplate(std::unique_ptr<TInstanceTemplate> made) noexcept {
    const TInstanceTemplate* expected = nullptr;
    if (FInstanceTemplate.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
        return made.release();
    return expected;
}

TClassSymbol* TClassSymbol::FromReference(int64_t ref) noexcept {
    if (ref == 0) return nullptr;
    const void* p = reinterpret_cast<const void*>(static_cast<intptr_t>(ref));
    TLiveClassSymbols& live = LiveClassSymbols();
    std::shared_lock<std::shared_mutex> guard(live.Lock);
    // The integer is merely compared with known addresses; it becomes a class pointer only if the
    // set contains it, and null otherwise.
    return live.Set.count(p) ? static_cast<TClassSymbol*>(const_cast<void*>(p)) : nullptr;
}

TClassSymbol* TClassSymbol::ParentClass() const { return As<TClassSymbol>(Parent); }
TClassOfSymbol* TClassSymbol::ClassOf() const { return As<TClassOfSymbol>(MetaSymbol.get()); }

UnicodeString TClassSymbol::GetDescription() const {
    UnicodeString r = Parent ? Name + u" = class (" + Parent->Name + u")\r\n" : Name + u" = class\r\n";
    for (int32_t i = 0, n = Members->Count(); i < n; ++i) r += std::u16string_view(u"   ") + Members->GetSymbol(i)->GetDescription() + u";\r\n";
    return r + u"end";
}

// Copies the ancestor's flags and cell count at the time of the call. The abstract flag and
// InstanceCells are provisional, because Initialize works them out again once the whole class is
// known.
void TClassSymbol::InheritFrom(TStructuredTypeSymbol* ancestor) {
    TStructuredTypeSymbol::InheritFrom(ancestor);
    auto* a = As<TClassSymbol>(ancestor);
    if (!a) return;
    if (a->IsAbstract()) SetFlag(csfAbstract, true);
    InstanceCells = a->InstanceCells;
    SetFlag(csfStatic, IsStatic() || a->IsStatic());
    if (a->HasFlag(csfAttribute)) SetFlag(csfAttribute, true);
    if (a->HasFlag(csfNoVirtualMembers)) SetFlag(csfNoVirtualMembers, true);
    if (a->IsExternal() || a->IsExternalRooted()) SetFlag(csfExternalRooted, true);
    // Reads the rooted flag, so it must follow the line that sets it. A class that is external
    // itself is exempt from the second condition, while script classes built on an external one
    // lose overloads.
    if (a->HasFlag(csfNoOverloads) || (IsExternalRooted() && !IsExternal())) SetFlag(csfNoOverloads, true);
}

void TClassSymbol::AddMethod(TMethodSymbol* method) {
    TStructuredTypeSymbol::AddMethod(method);
    // Provisional as well: Initialize clears the flag again if no abstract method is left in the
    // VMT.
    if (method->IsAbstract()) SetFlag(csfAbstract, true);
}

void TClassSymbol::AddField(TFieldSymbol* field) {
    TStructuredTypeSymbol::AddField(field);
    // Offsets count cells inside the object, continuing after the inherited fields, and Size is
    // left alone. Initialize assigns them anew from the parent's final count.
    field->Offset = InstanceCells;
    InstanceCells = CellsAdd(InstanceCells, field->Typ ? field->Typ->Size : 0);
}

TFieldSymbol* TClassSymbol::FieldAtOffset(int32_t offset) const {
    // Own fields come first; an offset belonging to the inherited part is found by climbing
    // through the parents.
    if (TFieldSymbol* f = TStructuredTypeSymbol::FieldAtOffset(offset)) return f;
    return Parent ? Parent->FieldAtOffset(offset) : nullptr;
}

void TClassSymbol::InitData(TData& data, int32_t offset) const {
    ZOD_ASSERT(offset >= 0 && size_t(offset) < data.size());
    data[size_t(offset)] = EmptyInterfaceCell();
}

bool TClassSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* u = other->UnAliasedType();
    if (u->Is<TNilSymbol>()) return true;
    auto* c = As<TClassSymbol>(u);
    // Any descendant fits: NthParentOf gives 0 for the same class and a positive distance for a
    // derived one, and -1 rejects the rest.
    return c && NthParentOf(c) >= 0;
}

bool TClassSymbol::DoIsOfType(const TTypeSymbol* other) const {
    const TTypeSymbol* u = other->UnAliasedType();
    for (const TCompositeTypeSymbol* c = this; c; c = c->Parent)
        if (c == u) return true;
    return false;
}

TDataSymbol* TClassSymbol::CreateSelfParameter(TMethodSymbol* method) {
    // In a class method Self is the class reference, so it takes the "class of" type instead of
    // the class.
    TTypeSymbol* typ = method->IsClassMethod() ? static_cast<TTypeSymbol*>(MetaSymbol.get()) : this;
    return method->LocalsTable->AddNew<TSelfSymbol>(UnicodeString(u"Self"), typ);
}

RefPtr<TMethodSymbol> TClassSymbol::CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                          bool isClassMethod) {
    return MakeRef<TSourceMethodSymbol>(UnicodeString(), kind, this, visibility, isClassMethod, int16_t(1));
}

// Finishes the class once its members are known: parent first, then field offsets and VMT slots,
// then the abstract flag, inherited interface tables and missing method bodies. Each later step
// reads what the earlier ones settled, so the order matters.
void TClassSymbol::Initialize(TzodCompileMessageList& msgs) {
    if (HasFlag(csfInitialized)) return;
    // Set before any work, so a class reached again through its descendants is done only once and
    // a loop in the ancestry ends here.
    SetFlag(csfInitialized, true);
    if (IsForwarded()) {
        msgs.AddError(*ForwardDeclPos, u"Class \"" + Name + u"\" isn't defined completely");
        return;
    }
    int32_t size = 0;
    TClassSymbol* parent = ParentClass();
    if (parent) {
        // The parent's cell count and VMT must be final before they are taken over as the starting
        // point for this class.
        parent->Initialize(msgs);
        size = parent->InstanceCells;
        VMT = parent->VMT;
    } else {
        VMT.clear();
    }
    int32_t next = VMTCount();
    std::vector<TMethodSymbol*> virtuals;
    for (int32_t i = 0, n = Members->Count(); i < n; ++i) {
        TSymbol* s = Members->GetSymbol(i);
        if (s->IsExactly<TFieldSymbol>()) {
            auto* f = static_cast<TFieldSymbol*>(s);
            f->Offset = size;
            size = CellsAdd(size, f->Typ ? f->Typ->Size : 0);
        } else if (auto* m = As<TMethodSymbol>(s); m && m->IsVirtual()) {
            // An override reuses its parent method's slot; any other virtual method opens a new
            // one. With 2 inherited slots, an override of slot 1 and one new method get indices 1
            // and 2, and next ends at 3.
            bool inherited = m->IsOverride() && m->ParentMeth && m->ParentMeth->VMTIndex >= 0 &&
                             m->ParentMeth->VMTIndex < next;
            m->VMTIndex = inherited ? m->ParentMeth->VMTIndex : next++;
            virtuals.push_back(m);
        }
    }
    InstanceCells = size;
    if (!virtuals.empty()) {
        // The table grows only after the loop, when the number of slots is known. Overrides then
        // replace the inherited entries in this class's copy, leaving the parent's VMT as it was.
        VMT.resize(size_t(next), nullptr);
        for (TMethodSymbol* m : virtuals) VMT[size_t(m->VMTIndex)] = m;
    }
    // With virtual methods of its own, the class is abstract only if some slot still holds an
    // abstract method, so overriding the last one clears an inherited flag. Without any, the flag
    // stays only if the parent is abstract.
    if (IsAbstract()) {
        if (!virtuals.empty()) {
            bool anyAbstract = false;
            for (TMethodSymbol* m : VMT)
                if (m && m->IsAbstract()) anyAbstract = true;
            SetFlag(csfAbstract, anyAbstract);
        } else if (!(parent && parent->IsAbstract())) {
            SetFlag(csfAbstract, false);
        }
    }
    // Needs the finished VMT, since the inherited interface tables are compared with its slots.
    RebindInheritedInterfaces();
    ReportUnimplementedMethods(msgs);
}

void TClassSymbol::AddOperator(TClassOperatorSymbol* op) {
    // An operator is kept in Members as an ordinary member and in Operators, the list that the two
    // operator lookups scan in order of addition.
    op->OwnerComposite = this;
    Members->AddSymbol(op);
    Operators.push_back(op);
}

// Resolves each named method of the interface and its ancestors to a method of this class. If one
// cannot be found, missing names it and false is returned with the class unchanged; on success
// missing is null.
bool TClassSymbol::AddInterface(TInterfaceSymbol* intf, TzodVisibility minVisibility, TMethodSymbol*& missing) {
    TResolvedInterface r;
    r.InterfaceSym = intf;
    // Sized by MethodCount, which includes inherited methods, so that each interface method can be
    // stored at its own VMTIndex whatever order the walk visits them in.
    r.MethodTable.assign(size_t(intf->MethodCount > 0 ? intf->MethodCount : 0), nullptr);
    std::vector<TMethodSymbol*> implementations;
    for (TCompositeTypeSymbol* i = intf; i; i = i->Parent) {
        for (TSymbol* s : *i->Members) {
            auto* m = As<TMethodSymbol>(s);
            if (!m || m->Name.empty()) continue;
            TMethodSymbol* impl = FindMethodImplementing(m, minVisibility);
            if (!impl) {
                missing = m;
                return false;
            }
            if (m->VMTIndex >= 0 && size_t(m->VMTIndex) < r.MethodTable.size()) r.MethodTable[size_t(m->VMTIndex)] = impl;
            implementations.push_back(impl);
        }
    }
    // Marked only once the whole interface resolved.
    for (TMethodSymbol* impl : implementations) impl->SetIsInterfaced();
    if (!Interfaces) Interfaces = std::make_unique<TResolvedInterfaces>();
    Interfaces->Add(r);
    missing = nullptr;
    return true;
}

bool TClassSymbol::ImplementsInterface(const TInterfaceSymbol* intf) const {
    for (const TClassSymbol* c = this; c; c = c->ParentClass())
        if (c->Interfaces && c->Interfaces->Contains(intf)) return true;
    return false;
}

// An ancestor's interface table points at the ancestor's methods. Where this class overrides one
// of them, it needs its own copy: if slot 0 held the parent's Bar and VMT[0] is now the override,
// the copied table gets the override.
void TClassSymbol::RebindInheritedInterfaces() {
    // The set of visited classes stops the walk if the parent chain ever loops back.
    std::unordered_set<const TClassSymbol*> seen{this};
    for (TClassSymbol* a = ParentClass(); a && seen.insert(a).second; a = a->ParentClass()) {
        if (!a->Interfaces) continue;
        std::vector<TResolvedInterface> added;
        a->Interfaces->Enumerate([&](const TResolvedInterface& r) {
            // An interface this class declares itself, or one already copied from a nearer
            // ancestor, takes precedence.
            if (Interfaces && Interfaces->Contains(r.InterfaceSym)) return;
            TResolvedInterface copy = r;
            bool changed = false;
            for (TMethodSymbol*& m : copy.MethodTable) {
                // Only virtual methods can be replaced through the VMT; a non-virtual
                // implementation stays bound to the ancestor's method.
                if (!m || !m->IsVirtual() || m->VMTIndex < 0 || m->VMTIndex >= VMTCount()) continue;
                TMethodSymbol* bound = VMT[size_t(m->VMTIndex)];
                if (bound && bound != m) {
                    m = bound;
                    changed = true;
                }
            }
            // An unchanged table is not copied; the ancestor's entry is still reached by climbing
            // the parents, as ImplementsInterface does.
            if (changed) added.push_back(std::move(copy));
        });
        if (added.empty()) continue;
        if (!Interfaces) Interfaces = std::make_unique<TResolvedInterfaces>();
        for (auto& r : added) Interfaces->Add(r);
    }
}

// Compares the operand type by pointer, so neither aliases nor descendants match; recursive
// decides whether ancestors are searched too.
TClassOperatorSymbol* TClassSymbol::FindClassOperatorStrict(TTokenType token, const TTypeSymbol* typ,
                                                            bool recursive) const {
    for (TClassOperatorSymbol* op : Operators)
        if (op->OpToken == token && op->Typ == typ) return op;
    if (recursive && ParentClass()) return ParentClass()->FindClassOperatorStrict(token, typ, true);
    return nullptr;
}

// Tries three ever looser matches within this class before turning to the parent: the same type,
// then an operand that is of the operator's type, then one the operator's type accepts. A loose
// match here therefore beats an exact one in an ancestor. With a null typ only the exact pass
// runs.
TClassOperatorSymbol* TClassSymbol::FindClassOperator(TTokenType token, const TTypeSymbol* typ) const {
    if (TClassOperatorSymbol* op = FindClassOperatorStrict(token, typ, false)) return op;
    if (typ) {
        for (TClassOperatorSymbol* op : Operators)
            if (op->OpToken == token && typ->IsOfType(op->Typ)) return op;
        for (TClassOperatorSymbol* op : Operators)
            if (op->OpToken == token && op->Typ && op->Typ->IsCompatible(typ)) return op;
    }
    return ParentClass() ? ParentClass()->FindClassOperator(token, typ) : nullptr;
}

TMethodSymbol* TClassSymbol::VMTMethod(int32_t index) const {
    // Slots exist only once Initialize has built the table, and a slot number is meaningful only
    // within 0..VMTCount()-1.
    ZOD_ASSERT(index >= 0 && index < VMTCount());
    return VMT[size_t(index)];
}

// A constructor marked as default wins at once; failing that, one named Create is taken, the last
// declared if there are several. Only when this class offers neither is the parent asked, so an
// own Create beats a default constructor further up.
TMethodSymbol* TClassSymbol::FindDefaultConstructor(TzodVisibility minVisibility) const {
    TMethodSymbol* candidate = nullptr;
    for (int32_t i = 0, n = Members->Count(); i < n; ++i) {
        auto* m = As<TMethodSymbol>(Members->GetSymbol(i));
        if (!m || m->Kind != fkConstructor || m->Visibility < minVisibility) continue;
        if (m->IsDefault()) return m;
        if (FastSameText(m->Name, UnicodeString(u"Create"))) candidate = m;
    }
    if (candidate) return candidate;
    // Private members of an ancestor are out of reach for the descendant, so a search that allowed
    // private ones here continues with protected as its lower limit.
    if (Parent) return Parent->FindDefaultConstructor(minVisibility == cvPrivate ? cvProtected : minVisibility);
    return nullptr;
}

// ---------------------------------------------------------------------------
// THelperSymbol

THelperSymbol::THelperSymbol(const UnicodeString& name, TTypeSymbol* helpedType, TUnitMainSymbol* unitSymbol)
    : TCompositeTypeSymbol(name, unitSymbol), HelpedType(helpedType) {
    UnaliasedHelpedType = helpedType ? helpedType->UnAliasedType() : nullptr;
    // Only structured types carry a meta symbol here; for other helped types HelpedMetaType is not
    // set, and class methods of the helper then get no Self.
    if (auto* s = As<TStructuredTypeSymbol>(UnaliasedHelpedType)) HelpedMetaType = s->MetaSymbol.get();
}

// Matches values of the helped type or its descendants, and also class references to it, which
// lets the helper's class methods be called on the type itself.
bool THelperSymbol::AppliesTo(const TTypeSymbol* typ) const {
    if (!typ) return false;
    if (typ == HelpedType || (UnaliasedHelpedType && typ->IsOfType(UnaliasedHelpedType))) return true;
    return HelpedMetaType && typ->IsOfType(HelpedMetaType);
}

void THelperSymbol::Initialize(TzodCompileMessageList& msgs) { ReportUnimplementedMethods(msgs); }

TDataSymbol* THelperSymbol::CreateSelfParameter(TMethodSymbol* method) {
    TParamSymbol* self = nullptr;
    const TTypeSymbol* membersOf = nullptr;
    if (method->IsClassMethod()) {
        // No meta type means no class reference to pass, so the method has no Self;
        // CreateAnonymousMethod marks such methods static.
        if (!HelpedMetaType) return nullptr;
        self = method->Params->AddNew<TParamSymbol>(UnicodeString(u"Self"), HelpedMetaType);
        membersOf = HelpedMetaType->Typ;
    } else {
        if (!HelpedType) return nullptr;
        const TTypeSymbol* u = UnaliasedHelpedType;
        // Classes, interfaces and dynamic arrays are references, so Self is a plain parameter; for
        // other types it is a const parameter, which the helper's method cannot assign to.
        if (u->Is<TClassSymbol>() || u->Is<TInterfaceSymbol>() || u->Is<TDynamicArraySymbol>())
            self = method->Params->AddNew<TParamSymbol>(UnicodeString(u"Self"), HelpedType);
        else
            self = method->Params->AddNew<TConstParamSymbol>(UnicodeString(u"Self"), HelpedType);
        membersOf = u;
    }
    // Links the helped type's members behind the parameters, so that the method body can name them
    // without writing Self.
    if (auto* c = As<TCompositeTypeSymbol>(TTypeSymbol::SafeUnAliasedType(membersOf)))
        method->Params->AddParent(c->Members.get());
    return self;
}

RefPtr<TMethodSymbol> THelperSymbol::CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                           bool isClassMethod) {
    auto m = MakeRef<TSourceMethodSymbol>(UnicodeString(), kind, this, visibility, isClassMethod, int16_t(1));
    // Mirrors CreateSelfParameter: a class method keeps its Self only when the helped type has a
    // meta symbol to pass.
    if (isClassMethod && !(UnaliasedHelpedType && UnaliasedHelpedType->HasMetaSymbol())) m->SetIsStatic();
    return m;
}

// ---------------------------------------------------------------------------
// Members

TFieldSymbol::TFieldSymbol(const UnicodeString& name, TTypeSymbol* typ, TzodVisibility visibility)
    : TValueSymbol(name, typ), Visibility(visibility) {}

// Gives "TFoo.Bar" for field Bar of TFoo, or just the bare name while the field has not been added
// to a type.
UnicodeString TFieldSymbol::QualifiedName() const { return memberQualifiedName(StructSymbol, Name); }
UnicodeString TClassConstSymbol::QualifiedName() const { return memberQualifiedName(OwnerSymbol, Name); }
UnicodeString TClassVarSymbol::QualifiedName() const { return memberQualifiedName(OwnerSymbol, Name); }

} // namespace zod
