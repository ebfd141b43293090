/*
 * Holds a JSON tree in memory, reads it from text and writes it back out. Containers keep raw
 * child pointers with one counted reference each, and a child points back to its container, so
 * edits must change the slot, the count and the back pointer together. Parsing is recursive
 * descent: the first character picks the node type, the node consumes its own text, and the
 * character that ended a value travels back through the parser state's trail character. Writing
 * walks the tree into a writer whose state decides where commas go and whether a name or a value
 * is due.
 */
#include "zodJSON.h"

#include "zodClasses.h"
#include "zodSysUtils.h"
#include "zodUtils.h"
#include "zodUtilsBlockStream.h"
#include "zodUtilsContainers.h"
#include "zodVariant.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace zod {

namespace {

uint32_t NameHash(const UnicodeString& name) noexcept { return SimpleStringHash(name); }

UnicodeString IntText(int64_t v) { return FastInt64ToStr(v); }

// An index written as decimal digits with an optional sign, within int.
bool TryNameToIndex(const UnicodeString& name, int& index) {
    std::u16string_view v = name.view();
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
    // Empty text and a lone sign are not indexes.
    if (i == v.size()) return false;
    int64_t n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < u'0' || v[i] > u'9') return false;
        n = n * 10 + (v[i] - u'0');
        // Tested after each digit, so n cannot overflow however long the text is. The limit is one
        // above INT32_MAX to let "-2147483648" through; without the minus sign the same digits
        // fail the range check below.
        if (n > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    index = static_cast<int>(n);
    return true;
}

bool IsNumberChar(char16_t c) noexcept {
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
}
bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// Whether an out-of-range number text is too small (rather than too large)
// for a Double: the sign of its decimal magnitude.
bool IsUnderflow(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    int64_t intDigits = 0, fracZeros = 0;
    bool nonZero = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (nonZero || s[i] != '0') { nonZero = true; ++intDigits; }
    // Zeros after the point count only until the first nonzero digit, and only matter when the
    // integer part is zero.
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (!nonZero) {
                if (s[i] == '0') ++fracZeros;
                else nonZero = true;
            }
    int64_t e = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        // The exponent stops growing once it reaches 1000000000, so a very long run of exponent
        // digits cannot overflow e.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (e < 1000000000) e = e * 10 + (s[i] - '0');
        if (neg) e = -e;
    }
    // The sum locates the first significant digit relative to the decimal point. "1e-400" gives 1
    // - 400 = -399, so it is too small; "12e400" gives 2 + 400 = 402, so it is too large;
    // "0.001e-400" gives -400 - 2 = -402.
    return (intDigits > 0 ? intDigits + e : e - fracZeros) <= 0;
}

} // namespace

UnicodeString JSONCharDisplay(char16_t c) {
    // Makes a character readable inside an error message: control characters appear as their
    // decimal code (a line feed as 10), other ASCII as itself, and the rest as a code such as
    // U+00E9.
    if (c < 32) return IntText(c);
    if (c < 128) return UnicodeString::fromChar(c);
    static const char hex[] = "0123456789ABCDEF";
    char16_t buf[6] = {u'U', u'+', char16_t(hex[(c >> 12) & 15]), char16_t(hex[(c >> 8) & 15]),
                       char16_t(hex[(c >> 4) & 15]), char16_t(hex[c & 15])};
    return UnicodeString(buf, 6);
}

// ---------------------------------------------------------------------------
// TzodJSONValue

TzodJSONValue::~TzodJSONValue() {
    // Only an over-released member gets here with an owner; keep the owner sound.
    if (owner_) {
        // The back pointer is cleared before the call, and DetachChild only drops the slot, so no
        // count is touched on a value already being destroyed.
        TzodJSONValue* o = owner_;
        owner_ = nullptr;
        o->DetachChild(this);
    }
}

// Returns null when the text holds no value to start with: it is empty, or its first significant
// character is a closing bracket or brace. Malformed text throws from inside the parser.
RefPtr<TzodJSONValue> TzodJSONValue::ParseString(const UnicodeString& text, TzodJSONDuplicatesOption duplicatesOption) {
    TzodJSONParserState state(text, duplicatesOption);
    return state.ParseJSONValue();
}

TzodJSONImmediate* TzodJSONValue::Value() {
    if (IsExactly<TzodJSONImmediate>()) return static_cast<TzodJSONImmediate*>(this);
    throw EzodJSONException(u"Not a value");
}

// Takes the value out of its container without touching the count: the reference the container
// held is adopted by the returned pointer. A value with no owner has no such reference to hand
// over, so it is shared, which adds one.
RefPtr<TzodJSONValue> TzodJSONValue::Detach() {
    if (!owner_) return RefPtr<TzodJSONValue>::Share(this);
    TzodJSONValue* o = owner_;
    owner_ = nullptr;
    o->DetachChild(this);
    return RefPtr<TzodJSONValue>::Adopt(this);
}

namespace {
// An ordinal Variant within int as an index; other Variants go by their text.
bool VariantIndex(const Variant& v, int& index) {
    if (!v.IsOrdinal()) return false;
    int64_t i;
    if (v.VarType() == varUInt64) {
        // Compared while still unsigned; after a cast, a huge value would turn negative and could
        // pass for a valid index.
        if (v.AsUInt64Unchecked() > uint64_t(INT32_MAX)) return false;
        i = static_cast<int64_t>(v.AsUInt64Unchecked());
    } else {
        i = v.ToInt64();
    }
    if (i < INT32_MIN || i > INT32_MAX) return false;
    index = static_cast<int>(i);
    return true;
}
} // namespace

TzodJSONValue* TzodJSONValue::GetValue(const Variant& index) const {
    int i;
    // Ordinals select by position and everything else by name. For an array both ways meet,
    // because the text "3" is turned back into index 3 by DoGetItem.
    return VariantIndex(index, i) ? GetElement(i) : GetItem(index.ToString());
}

void TzodJSONValue::SetValue(const Variant& index, TzodJSONValue* value) {
    int i;
    if (VariantIndex(index, i)) SetElement(i, value);
    else SetItem(index.ToString(), value);
}

void TzodJSONValue::Extend(const TzodJSONValue* other) {
    // A null source is ignored here, so the DoExtend overrides can dereference their argument
    // unchecked.
    if (other) DoExtend(other);
}

void TzodJSONValue::DetachChild(TzodJSONValue*) { ZOD_ASSERT(!"DetachChild of a value that holds no children"); }
UnicodeString TzodJSONValue::DoGetName(int) const { return {}; }
TzodJSONValue* TzodJSONValue::DoGetElement(int) const { return nullptr; }
TzodJSONValue* TzodJSONValue::DoGetItem(const UnicodeString&) const { return nullptr; }

// Adds the one count that the container's slot stands for. The value must have no owner at this
// point, or the earlier container would keep a slot that the back pointer no longer matches.
void TzodJSONValue::TakeOwnership(TzodJSONValue* container, TzodJSONValue* value) {
    value->IncRefCount();
    value->owner_ = container;
}

// The back pointer must go before the count drops: this may destroy the value, and its destructor
// would otherwise call back into the container. The caller has to remove or overwrite the slot
// itself.
void TzodJSONValue::ReleaseOwned(TzodJSONValue* value) noexcept {
    value->owner_ = nullptr;
    value->DecRefCount();
}

// Discarding the result of Detach gives up the old container's reference, which may be the last
// one. Callers therefore keep their own reference across this call until the value is stored
// again.
void TzodJSONValue::DetachForMove(TzodJSONValue* value) {
    if (value->owner_) (void)value->Detach();
}

// Walking up the owners is enough, as a loop can only arise if the value is the container itself
// or one of its ancestors. The cost is the depth of the container, not the size of the tree.
void TzodJSONValue::CheckNoCycle(const TzodJSONValue* container, const TzodJSONValue* value) {
    for (const TzodJSONValue* p = container; p; p = p->owner_)
        ZOD_ASSERT(p != value && "a value cannot hold itself or its own container");
}

// ---------------------------------------------------------------------------
// TzodJSONObject

TzodJSONObject::~TzodJSONObject() { Clear(); }

// The members move to a local vector first, so the object is already empty while its values are
// being released and possibly destroyed.
void TzodJSONObject::Clear() {
    std::vector<TzodJSONPair> items;
    items.swap(items_);
    for (auto& p : items) ReleaseOwned(p.Value);
}

// Adds a member without looking for an existing one of the same name; the hash must be the
// NameHash of that name, since lookups compare it first. The count is taken after push_back, so a
// failed allocation leaves the value unowned.
void TzodJSONObject::Append(const UnicodeString& name, uint32_t hash, TzodJSONValue* value) {
    if (items_.size() == items_.capacity()) {
        std::size_t cap = items_.capacity();
        // Grows by a quarter plus eight, so the requested capacities run 0, 8, 18, 30: small
        // objects avoid repeated reallocation and large ones do not double.
        items_.reserve(cap + cap / 4 + 8);
    }
    items_.push_back({name, hash, value});
    TakeOwnership(this, value);
}

// Accepts only a value without an owner, unlike the array's Add, which moves an owned one. A
// repeated name yields a second member, and lookups by name then find the first.
void TzodJSONObject::Add(const UnicodeString& name, TzodJSONValue* value) {
    ZOD_ASSERT(value && !value->Owner());
    CheckNoCycle(this, value);
    Append(name, NameHash(name), value);
}

// The returned raw pointer stays valid after the local reference ends because the new member's
// slot holds its own count. It lasts as long as the member does, unless the caller takes a
// reference.
TzodJSONObject* TzodJSONObject::AddObject(const UnicodeString& name) {
    auto v = TzodJSONObject::Create();
    Add(name, v.get());
    return v.get();
}

TzodJSONArray* TzodJSONObject::AddArray(const UnicodeString& name) {
    auto v = TzodJSONArray::Create();
    Add(name, v.get());
    return v.get();
}

TzodJSONImmediate* TzodJSONObject::AddValue(const UnicodeString& name) {
    auto v = TzodJSONImmediate::Create();
    Add(name, v.get());
    return v.get();
}

TzodJSONImmediate* TzodJSONObject::AddStringValue(const UnicodeString& name, const UnicodeString& value) {
    TzodJSONImmediate* v = AddValue(name);
    v->SetAsString(value);
    return v;
}

TzodJSONImmediate* TzodJSONObject::AddNumberValue(const UnicodeString& name, double value) {
    TzodJSONImmediate* v = AddValue(name);
    v->SetAsNumber(value);
    return v;
}

TzodJSONImmediate* TzodJSONObject::AddBooleanValue(const UnicodeString& name, bool value) {
    TzodJSONImmediate* v = AddValue(name);
    v->SetAsBoolean(value);
    return v;
}

// Linear search that compares hashes first, so the full string comparison runs only for names that
// probably match. With repeated names the lowest index wins.
int TzodJSONObject::IndexOfName(const UnicodeString& name) const {
    uint32_t h = NameHash(name);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Hash == h && items_[i].Name == name) return static_cast<int>(i);
    return -1;
}

// The index must be in range; nothing is checked here. The slot is erased before the release so
// that the object is consistent if the value is destroyed.
void TzodJSONObject::DeleteAt(int index) {
    TzodJSONValue* v = items_[index].Value;
    items_.erase(items_.begin() + index);
    ReleaseOwned(v);
}

// Keeps the last member of each name, at its own position, and preserves the order of the
// survivors. Members a=1, b=2, a=3 become b=2, a=3.
void TzodJSONObject::MergeDuplicates() {
    std::size_t n = items_.size();
    if (n < 2) return;
    // From the end: a member whose name was already seen is an earlier duplicate.
    std::vector<bool> drop(n, false);
    bool any = false;
    // For a few members, comparing pairs by hash costs less than building a set. A member is
    // dropped as soon as one later match is found.
    if (n <= 16) {
        for (std::size_t i = 0; i + 1 < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (items_[i].Hash == items_[j].Hash && items_[i].Name == items_[j].Name) {
                    drop[i] = any = true;
                    break;
                }
    } else {
        // The views point into the names stored in items_, so the members must not be moved while
        // this set is in use. Moving starts only after it has gone out of scope.
        std::unordered_set<std::u16string_view> seen;
        seen.reserve(n);
        for (std::size_t i = n; i-- > 0;)
            if (!seen.insert(items_[i].Name.view()).second) drop[i] = any = true;
    }
    if (!any) return;
    std::vector<TzodJSONPair> kept;
    // Reserving the old capacity keeps the room for growth that the vector had before.
    kept.reserve(items_.capacity());
    std::vector<TzodJSONValue*> dropped;
    for (std::size_t i = 0; i < n; ++i) {
        if (drop[i]) dropped.push_back(items_[i].Value);
        else kept.push_back(std::move(items_[i]));
    }
    items_.swap(kept);
    // Released only after the surviving members are in place, so no destructor runs while items_
    // still lists a dropped value.
    for (TzodJSONValue* v : dropped) ReleaseOwned(v);
}

// Removes the slot but leaves the count alone, because Detach passes that reference on to its
// caller. Matching is by pointer, so it also works for a child that is being destroyed.
void TzodJSONObject::DetachChild(TzodJSONValue* child) {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Value == child) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

UnicodeString TzodJSONObject::DoGetName(int index) const {
    if (index < 0 || index >= DoElementCount()) return {};
    return items_[index].Name;
}

TzodJSONValue* TzodJSONObject::DoGetElement(int index) const {
    if (index < 0 || index >= DoElementCount()) return nullptr;
    return items_[index].Value;
}

TzodJSONValue* TzodJSONObject::DoGetItem(const UnicodeString& name) const {
    int i = IndexOfName(name);
    return i < 0 ? nullptr : items_[i].Value;
}

// An index in range replaces the value and keeps the member's name, or deletes the member when
// value is null. An index out of range appends a member named after the index, so 7 on a
// two-member object adds "7"; with null it does nothing.
void TzodJSONObject::DoSetElement(int index, TzodJSONValue* value) {
    if (index >= 0 && index < DoElementCount()) {
        if (!value) {
            DeleteAt(index);
            return;
        }
        // Storing a value over itself must stop here, since detaching it would remove the very
        // slot that is to be written.
        if (items_[index].Value == value) return;
        CheckNoCycle(this, value);
        RefPtr<TzodJSONValue> hold = RefPtr<TzodJSONValue>::Share(value);
        if (value->Owner() == this) {
            // Moving a member within this object: the target stays the member
            // that was at index before the move.
            for (int j = 0; j < index; ++j)
                if (items_[j].Value == value) {
                    // With members a, b, c, storing a's value at index 2 first removes a, which
                    // shifts c to index 1. The index follows it, and the result is b with its old
                    // value and c with a's value.
                    --index;
                    break;
                }
        }
        DetachForMove(value);
        // Read after the detach, because that may have erased an earlier slot and shifted the
        // members.
        TzodJSONValue* old = items_[index].Value;
        items_[index].Value = value;
        TakeOwnership(this, value);
        ReleaseOwned(old);
    } else if (value) {
        CheckNoCycle(this, value);
        RefPtr<TzodJSONValue> hold = RefPtr<TzodJSONValue>::Share(value);
        DetachForMove(value);
        UnicodeString name = IntText(index);
        Append(name, NameHash(name), value);
    }
}

// Works on the first member with this name. Null deletes it, and null for an unknown name changes
// nothing. A value owned elsewhere is moved here, not copied.
void TzodJSONObject::DoSetItem(const UnicodeString& name, TzodJSONValue* value) {
    int i = IndexOfName(name);
    if (i >= 0) {
        DoSetElement(i, value);
    } else if (value) {
        CheckNoCycle(this, value);
        RefPtr<TzodJSONValue> hold = RefPtr<TzodJSONValue>::Share(value);
        DetachForMove(value);
        Append(name, NameHash(name), value);
    }
}

RefPtr<TzodJSONValue> TzodJSONObject::DoClone() const {
    auto r = TzodJSONObject::Create();
    r->items_.reserve(items_.size());
    for (const auto& p : items_) {
        RefPtr<TzodJSONValue> c = p.Value->Clone();
        // Append takes a count of its own, so the clone survives when c releases its reference at
        // the end of each pass. The hash is copied because the name is unchanged.
        r->Append(p.Name, p.Hash, c.get());
    }
    return r;
}

void TzodJSONObject::DoExtend(const TzodJSONValue* other) {
    if (!other->IsExactly<TzodJSONObject>()) throw EzodJSONException(u"Can only extend Object with Object");
    const auto* o = static_cast<const TzodJSONObject*>(other);
    // The size is read once and members are fetched by index because other may be this same
    // object. Each name is then found again, so values are replaced while the number of members
    // stays the same.
    std::size_t n = o->items_.size();
    for (std::size_t i = 0; i < n; ++i) {
        UnicodeString name = o->items_[i].Name;
        // A clone is stored, so other keeps its members and the two objects share no values.
        // Existing names are overwritten and new ones appended.
        RefPtr<TzodJSONValue> c = o->items_[i].Value->Clone();
        DoSetItem(name, c.get());
    }
}

// ---------------------------------------------------------------------------
// TzodJSONArray

TzodJSONArray::~TzodJSONArray() { Clear(); }

// As with objects, the array is emptied before its elements are released, so it lists no value
// that is being destroyed.
void TzodJSONArray::Clear() {
    std::vector<TzodJSONValue*> elements;
    elements.swap(elements_);
    for (TzodJSONValue* v : elements) ReleaseOwned(v);
}

void TzodJSONArray::Append(TzodJSONValue* value) {
    if (elements_.size() == elements_.capacity()) {
        std::size_t cap = elements_.capacity();
        // Grows by four slots up to 16 and by a quarter after that: 4, 8, 12, 16, 20, 25.
        elements_.reserve(cap < 16 ? cap + 4 : cap + cap / 4);
    }
    elements_.push_back(value);
    TakeOwnership(this, value);
}

void TzodJSONArray::Add(TzodJSONValue* value) {
    ZOD_ASSERT(value);
    CheckNoCycle(this, value);
    // This reference keeps the value alive between leaving its old container and entering this
    // one. A value already in this array moves to the end.
    RefPtr<TzodJSONValue> hold = RefPtr<TzodJSONValue>::Share(value);
    DetachForMove(value);
    Append(value);
}

// Append is called directly because a value created here has no owner and cannot form a loop.
TzodJSONImmediate* TzodJSONArray::AddValue() {
    auto v = TzodJSONImmediate::Create();
    Append(v.get());
    return v.get();
}

void TzodJSONArray::DetachChild(TzodJSONValue* child) {
    for (std::size_t i = 0; i < elements_.size(); ++i)
        if (elements_[i] == child) {
            elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

UnicodeString TzodJSONArray::DoGetName(int index) const {
    if (index < 0 || index >= DoElementCount()) return {};
    return IntText(index);
}

TzodJSONValue* TzodJSONArray::DoGetElement(int index) const {
    if (index < 0 || index >= DoElementCount()) return nullptr;
    return elements_[index];
}

// Text that is not an index reads as missing, whereas DoSetItem throws for it. A sign is accepted,
// so "+2" finds element 2.
TzodJSONValue* TzodJSONArray::DoGetItem(const UnicodeString& name) const {
    int i;
    return TryNameToIndex(name, i) ? DoGetElement(i) : nullptr;
}

// Replaces in range; past the end it fills the gap with new immediates, so index 5 on two elements
// adds three and then the value. Null removes the last element, turns any other into a new
// immediate so that later indexes stay put, and does nothing past the end.
void TzodJSONArray::DoSetElement(int index, TzodJSONValue* value) {
    if (index < 0) throw EzodJSONException(u"Invalid array index \"" + IntText(index) + u"\"");
    RefPtr<TzodJSONValue> hold = RefPtr<TzodJSONValue>::Share(value);
    if (value) {
        if (index < DoElementCount() && elements_[index] == value) return;
        CheckNoCycle(this, value);
        if (value->Owner() == this) {
            // Moving an element within this array: indexes after it shift down.
            for (int j = 0; j < index && j < DoElementCount(); ++j)
                if (elements_[j] == value) {
                    // For elements A, B, C, storing A at index 2 first leaves B, C, so the target
                    // C is now at index 1 and the result is B, A.
                    --index;
                    break;
                }
        }
        DetachForMove(value);
    }
    // Counted after the detach, which may have shortened this very array.
    int count = DoElementCount();
    if (index < count) {
        TzodJSONValue* old = elements_[index];
        if (!value) {
            // Only this one slot is removed; placeholder elements before it stay.
            if (index == count - 1) {
                elements_.pop_back();
                ReleaseOwned(old);
                return;
            }
            auto u = TzodJSONImmediate::Create();
            value = u.get();
            elements_[index] = value;
            TakeOwnership(this, value);
        } else {
            elements_[index] = value;
            TakeOwnership(this, value);
        }
        // The old element goes last, when its slot already holds the replacement, because
        // releasing it may destroy it.
        ReleaseOwned(old);
    } else if (value) {
        while (DoElementCount() < index) AddValue();
        Append(value);
    }
}

void TzodJSONArray::DoSetItem(const UnicodeString& name, TzodJSONValue* value) {
    int i;
    if (!TryNameToIndex(name, i)) throw EzodJSONException(u"Invalid array member \"" + name + u"\"");
    DoSetElement(i, value);
}

RefPtr<TzodJSONValue> TzodJSONArray::DoClone() const {
    auto r = TzodJSONArray::Create();
    r->elements_.reserve(elements_.size());
    for (TzodJSONValue* v : elements_) {
        RefPtr<TzodJSONValue> c = v->Clone();
        r->Append(c.get());
    }
    return r;
}

void TzodJSONArray::DoExtend(const TzodJSONValue*) { throw EzodJSONException(u"Cannot extend arrays (yet)"); }

// ---------------------------------------------------------------------------
// TzodJSONImmediate

UnicodeString TzodJSONImmediate::GetAsString() const {
    switch (kind_) {
    case jvtNull: return u"Null";
    case jvtString: return string_;
    case jvtNumber: return FloatToStr(number_);
    case jvtBoolean: return boolean_ ? u"true" : u"false";
    default: return u"undefined";
    }
}

double TzodJSONImmediate::GetAsNumber() const {
    switch (kind_) {
    case jvtString: {
        double d;
        // Text that does not convert reads as 0 instead of raising an error.
        return TryStrToFloat(string_, d) ? d : 0.0;
    }
    case jvtNumber: return number_;
    // True is -1 as a number, so GetAsInteger also returns -1 for it, although any nonzero number
    // reads back as true.
    case jvtBoolean: return boolean_ ? -1.0 : 0.0;
    default: return 0.0;
    }
}

namespace {
int64_t RoundToInt64(double d) {
    double r = std::nearbyint(d); // the default rounding mode rounds halves to even
    // 2^63 is exact as a double; the range check also refuses NaN.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EMathError(u"Invalid floating point operation");
    // The cast is undefined outside the int64 range, so the check has to come first. Its upper
    // bound is exclusive because 2^63 is one more than the largest int64.
    return static_cast<int64_t>(r);
}
} // namespace

int64_t TzodJSONImmediate::GetAsInteger() const { return RoundToInt64(GetAsNumber()); }

bool TzodJSONImmediate::GetAsBoolean() const {
    switch (kind_) {
    // The match is exact: "True" and "1" both read as false.
    case jvtString: return string_ == u"true";
    case jvtNumber: return number_ != 0;
    case jvtBoolean: return boolean_;
    default: return false;
    }
}

void TzodJSONImmediate::SetAsString(const UnicodeString& value) {
    // number_ and boolean_ may keep values from an earlier kind; kind_ alone tells which field
    // counts. The other setters clear string_ so that unused text is not kept.
    string_ = value;
    kind_ = jvtString;
}

void TzodJSONImmediate::SetAsNumber(double value) {
    string_.clear();
    number_ = value;
    kind_ = jvtNumber;
}

void TzodJSONImmediate::SetAsBoolean(bool value) {
    string_.clear();
    boolean_ = value;
    kind_ = jvtBoolean;
}

void TzodJSONImmediate::SetIsNull(bool value) {
    if (value) {
        string_.clear();
        kind_ = jvtNull;
    } else if (kind_ == jvtNull) {
        // Clearing null has to choose another kind and picks the empty string. Values that are not
        // null stay as they are.
        SetAsString({});
    }
}

void TzodJSONImmediate::DoSetElement(int index, TzodJSONValue*) {
    throw EzodJSONException(u"Can't set element \"" + IntText(index) + u"\" of immediate value");
}

void TzodJSONImmediate::DoSetItem(const UnicodeString& name, TzodJSONValue*) {
    throw EzodJSONException(u"Can't set member \"" + name + u"\" of immediate value");
}

RefPtr<TzodJSONValue> TzodJSONImmediate::DoClone() const {
    auto r = TzodJSONImmediate::Create();
    // Every field is copied, including those the current kind does not use.
    r->kind_ = kind_;
    r->boolean_ = boolean_;
    r->number_ = number_;
    r->string_ = string_;
    return r;
}

void TzodJSONImmediate::DoExtend(const TzodJSONValue*) { throw EzodJSONException(u"Cannot extend immediate values"); }

// ---------------------------------------------------------------------------
// TzodJSONRef

UnicodeString TzodJSONRef::GetAsString() const {
    TzodJSONImmediate* v = Value();
    return v ? v->GetAsString() : UnicodeString(u"undefined");
}

double TzodJSONRef::GetAsNumber() const {
    TzodJSONImmediate* v = Value();
    // A missing value gives NaN here, while one that is present but null gives 0.
    return v ? v->GetAsNumber() : std::nan("");
}

// For a missing value the NaN from GetAsNumber fails the range check in RoundToInt64, so this
// throws EMathError instead of returning a number.
int64_t TzodJSONRef::GetAsInteger() const { return RoundToInt64(GetAsNumber()); }

bool TzodJSONRef::GetAsBoolean() const {
    TzodJSONImmediate* v = Value();
    return v && v->GetAsBoolean();
}

// A lookup on a missing value gives another missing value, so reads can be chained through absent
// members. Writes are refused instead.
TzodJSONRef TzodJSONRef::GetValue(const Variant& index) const { return v_ ? v_->GetValue(index) : nullptr; }

void TzodJSONRef::SetValue(const Variant& index, TzodJSONValue* value) const {
    ZOD_ASSERT(v_ && "SetValue of a missing value");
    v_->SetValue(index, value);
}

void TzodJSONRef::SetElement(int index, TzodJSONValue* value) const {
    if (!v_) throw EzodJSONException(u"Can't set element \"" + IntText(index) + u"\" of Undefined");
    v_->SetElement(index, value);
}

void TzodJSONRef::SetItem(const UnicodeString& name, TzodJSONValue* value) const {
    if (!v_) throw EzodJSONException(u"Can't set member \"" + name + u"\" of Undefined");
    v_->SetItem(name, value);
}

// ---------------------------------------------------------------------------
// Parsing

TzodJSONParserState::TzodJSONParserState(const UnicodeString& text, TzodJSONDuplicatesOption duplicatesOption)
    : text_(text), chars_(text_.data()), length_(text_.length()), duplicatesOption_(duplicatesOption) {}

UnicodeString TzodJSONParserState::Location() const {
    if (lineCount_ == 0) return u"line 1, col " + IntText(pos_);
    return u"line " + IntText(lineCount_ + 1) + u", col " + IntText(pos_ - lineStart_) + u" (offset " +
           IntText(pos_) + u")";
}

void TzodJSONParserState::RaiseJSONParseError(const UnicodeString& message) {
    throw EzodJSONParseError(message + u", at " + Location());
}

void TzodJSONParserState::RaiseJSONParseError(const char* format, char16_t c) {
    // format holds one "%s" for the character.
    std::string_view f(format);
    std::size_t p = f.find("%s");
    UnicodeString m = UnicodeString(f.substr(0, p)) + JSONCharDisplay(c) + UnicodeString(f.substr(p + 2));
    RaiseJSONParseError(m);
}

// Limits the recursion between ParseJSONValue and the containers' DoParse, so deep input ends in a
// parse error and not in stack exhaustion. Each successful DoParse balances it with
// LeaveContainer.
void TzodJSONParserState::EnterContainer() {
    if (++depth_ > MaxDepth) RaiseJSONParseError(u"Nesting deeper than " + IntText(MaxDepth) + u" levels");
}

RefPtr<TzodJSONValue> TzodJSONParserState::ParseJSONValue() {
    char16_t c = SkipWhiteSpace();
    RefPtr<TzodJSONValue> v;
    switch (c) {
    case 0:
    case u']':
    // Null means that no value starts here. The character is kept as the trail character so that
    // an array can tell its own closing bracket from a wrong one or the end of the text.
    case u'}': trailCharacter_ = c; return nullptr;
    case u'"':
    case u'-':
    case u'0': case u'1': case u'2': case u'3': case u'4':
    case u'5': case u'6': case u'7': case u'8': case u'9':
    case u'f':
    case u'n':
    case u't': v = TzodJSONImmediate::Create(); break;
    case u'[': v = TzodJSONArray::Create(); break;
    case u'{': v = TzodJSONObject::Create(); break;
    default: RaiseJSONParseError("Invalid value start character \"%s\"", c);
    }
    // The first character is already consumed, so it is passed along; strings, literals and
    // numbers all depend on it.
    v->DoParse(c, *this);
    return v;
}

UnicodeString TzodJSONParserState::ParseJSONString() {
    // Kept so that an unterminated string is reported where it opens, not at the end of the text.
    const int64_t start = pos_;
    // Plain strings (no escapes) are taken straight from the text.
    int64_t i = pos_;
    while (i < length_) {
        char16_t c = chars_[i];
        if (c == u'"' || c == u'\\' || c < 32) break;
        ++i;
    }
    if (i < length_ && chars_[i] == u'"') {
        UnicodeString s(chars_ + pos_, static_cast<std::size_t>(i - pos_));
        pos_ = i + 1;
        return s;
    }
    // The scan stopped at an escape, a control character or the end. What was read so far seeds
    // the buffer, and the slower loop carries on from that point.
    buffer_.assign(chars_ + pos_, static_cast<std::size_t>(i - pos_));
    pos_ = i;
    for (;;) {
        char16_t c = NeedChar();
        if (c == u'"') return UnicodeString(buffer_);
        if (c == 0) {
            pos_ = start;
            RaiseJSONParseError(u"Unterminated string");
        }
        // Raw control characters, line breaks included, must be written as escapes inside a
        // string.
        if (c < 32) RaiseJSONParseError(u"Invalid string character " + JSONCharDisplay(c));
        if (c != u'\\') {
            buffer_ += c;
            continue;
        }
        c = NeedChar();
        switch (c) {
        case u'"':
        case u'/':
        case u'\\': buffer_ += c; break;
        case u'b': buffer_ += u'\b'; break;
        case u'f': buffer_ += u'\f'; break;
        case u'n': buffer_ += u'\n'; break;
        case u'r': buffer_ += u'\r'; break;
        case u't': buffer_ += u'\t'; break;
        case u'u': {
            char16_t code = 0;
            for (int k = 0; k < 4; ++k) {
                char16_t h = NeedChar();
                int d;
                if (h >= u'0' && h <= u'9') d = h - u'0';
                else if (h >= u'a' && h <= u'f') d = h - u'a' + 10;
                else if (h >= u'A' && h <= u'F') d = h - u'A' + 10;
                else RaiseJSONParseError("Invalid unicode hex character \"%s\"", h);
                // Each digit shifts in four bits: 00E9 passes through 0, 0, 0xE and ends as 0xE9.
                // A character outside the basic plane arrives as two escapes, each appended as one
                // UTF-16 unit.
                code = static_cast<char16_t>((code << 4) | d);
            }
            buffer_ += code;
            break;
        }
        default: RaiseJSONParseError("Invalid character \"%s\" after escape", c);
        }
    }
}

double TzodJSONParserState::ParseJSONNumber(char16_t initialChar) {
    // The caller has consumed the first character, so the number begins one position back.
    const int64_t start = pos_ - 1;
    int64_t i = pos_;
    while (i < length_ && IsNumberChar(chars_[i])) ++i;
    pos_ = i;
    const char16_t* p = chars_ + start;
    const int64_t n = i - start;
    // A number has no closing mark, so the character after it must be read to move on. It is
    // stored for the container, which would otherwise miss its comma or closing bracket.
    trailCharacter_ = NeedChar();

    // Short forms skip the general conversion.
    if (IsDigit(initialChar)) {
        int d0 = initialChar - u'0';
        if (n == 1) return d0;
        if (n == 2 && d0 != 0 && IsDigit(p[1])) return d0 * 10 + (p[1] - u'0');
        if (n == 3) {
            if (IsDigit(p[1]) && IsDigit(p[2])) return d0 * 100 + (p[1] - u'0') * 10 + (p[2] - u'0');
            // "2.5" becomes (20 + 5) / 10.0. Both operands are exact, so the division rounds to
            // the same double as the general conversion.
            if (p[1] == u'.' && IsDigit(p[2])) return (d0 * 10 + (p[2] - u'0')) / 10.0;
        }
    }

    std::string text(static_cast<std::size_t>(n), '\0');
    // Narrowing loses nothing, as the first character is a digit or a minus sign and IsNumberChar
    // admits only ASCII after it.
    for (int64_t k = 0; k < n; ++k) text[static_cast<std::size_t>(k)] = static_cast<char>(p[k]);
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // The scan above accepts any mix of number characters, so the grammar is enforced here: for
    // "1-2" the conversion stops after the 1 and the text is refused.
    if (r.ptr == text.data() + text.size()) {
        if (r.ec == std::errc()) return d;
        // from_chars reports too large and too small alike and leaves d unset. "1e-400" becomes
        // zero, with the sign kept for "-1e-400", while "1e400" is an error.
        if (r.ec == std::errc::result_out_of_range && IsUnderflow(text)) return initialChar == u'-' ? -0.0 : 0.0;
    }
    if (text.size() > 50) text = text.substr(0, 50) + "...";
    RaiseJSONParseError(u"Invalid number \"" + UnicodeString::fromLatin1(text) + u"\"");
}

void TzodJSONImmediate::DoParse(char16_t initialChar, TzodJSONParserState& state) {
    // Reset before parsing, not after: strings and literals consume their own end and leave a
    // blank, but ParseJSONNumber overwrites it with the character it had to read ahead.
    state.SetTrailCharacter(u' ');
    // Checks the rest of a literal, whose first letter has already been consumed.
    auto expect = [&state](const char16_t* rest) {
        for (; *rest; ++rest)
            if (state.NeedChar() != *rest) state.RaiseJSONParseError(u"Invalid immediate value");
    };
    switch (initialChar) {
    case u'"': SetAsString(state.ParseJSONString()); break;
    case u't': expect(u"rue"); SetAsBoolean(true); break;
    case u'f': expect(u"alse"); SetAsBoolean(false); break;
    case u'n': expect(u"ull"); SetIsNull(true); break;
    default: SetAsNumber(state.ParseJSONNumber(initialChar)); break;
    }
}

void TzodJSONObject::DoParse(char16_t, TzodJSONParserState& state) {
    state.EnterContainer();
    char16_t c = state.SkipWhiteSpace();
    if (c == u'"') {
        for (;;) {
            UnicodeString name = state.ParseJSONString();
            c = state.SkipWhiteSpace();
            if (c != u':') state.RaiseJSONParseError("Invalid object pair name separator character \"%s\"", c);
            RefPtr<TzodJSONValue> v = state.ParseJSONValue();
            if (!v) state.RaiseJSONParseError(u"Missing element value");
            // Repeated names are appended as they come; looking up each one here would make large
            // objects quadratic.
            Append(name, NameHash(name), v.get());
            // Starts from the trail character because a number value may already have consumed the
            // comma or the closing brace.
            c = state.SkipWhiteSpaceFromTrail();
            if (c != u',') break;
            c = state.SkipWhiteSpace();
            // A comma must be followed by another name, so a closing brace right after it is
            // refused.
            if (c != u'"') state.RaiseJSONParseError("Invalid object pair name start character \"%s\"", c);
        }
    }
    if (c != u'}') state.RaiseJSONParseError("Invalid object termination character \"%s\"", c);
    if (state.DuplicatesOption() == jdoOverwrite) MergeDuplicates();
    // The closing brace is consumed, so a blank is left for the enclosing container to skip. A
    // stale character here would be taken for its separator.
    state.SetTrailCharacter(u' ');
    state.LeaveContainer();
}

void TzodJSONArray::DoParse(char16_t, TzodJSONParserState& state) {
    state.EnterContainer();
    char16_t last;
    for (;;) {
        RefPtr<TzodJSONValue> v = state.ParseJSONValue();
        if (!v) {
            // Covers the empty array and also a closing bracket straight after a comma, so "[1,]"
            // yields one element.
            last = state.TrailCharacter();
            break;
        }
        Append(v.get());
        last = state.SkipWhiteSpaceFromTrail();
        if (last != u',') break;
    }
    if (last != u']') state.RaiseJSONParseError("Invalid array termination character \"%s\"", last);
    state.SetTrailCharacter(u' ');
    state.LeaveContainer();
}

} // namespace zod

// ---------------------------------------------------------------------------
// Writing

namespace zod {

namespace {

const char16_t cHexDigits[] = u"0123456789ABCDEF";

void WriteLiteral(TWriteOnlyBlockStream& stream, std::u16string_view text) {
    stream.WriteBytes(text.data(), int64_t(text.size()) * 2);
}

} // namespace

// Copies stretches of ordinary units in one go and breaks them only for escapes. For a, quote, b
// it writes the a, then the escaped quote, then the b after the loop.
void WriteJSONString(TWriteOnlyBlockStream& stream, std::u16string_view text) {
    stream.WriteChar(u'"');
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    const char16_t* run = p; // start of the units written as they are
    for (; p < end; ++p) {
        char16_t c = *p;
        // Units from 32 to 255 pass unchanged except the quote and the backslash. From 256 up they
        // become four-digit escapes, so a surrogate pair is written as two.
        if (c >= 32 && c < 256 && c != u'"' && c != u'\\') continue;
        // A zero unit ends the output: what precedes it is still flushed below, and the rest is
        // not written.
        if (c == 0) break;
        if (p > run) WriteLiteral(stream, std::u16string_view(run, static_cast<std::size_t>(p - run)));
        run = p + 1;
        switch (c) {
        case u'\b': WriteLiteral(stream, u"\\b"); break;
        case u'\t': WriteLiteral(stream, u"\\t"); break;
        case u'\n': WriteLiteral(stream, u"\\n"); break;
        case u'\f': WriteLiteral(stream, u"\\f"); break;
        case u'\r': WriteLiteral(stream, u"\\r"); break;
        case u'"': WriteLiteral(stream, u"\\\""); break;
        case u'\\': WriteLiteral(stream, u"\\\\"); break;
        default: {
            char16_t esc[6] = {u'\\', u'u', cHexDigits[(c >> 12) & 15], cHexDigits[(c >> 8) & 15],
                               cHexDigits[(c >> 4) & 15], cHexDigits[c & 15]};
            WriteLiteral(stream, std::u16string_view(esc, 6));
        }
        }
    }
    if (p > run) WriteLiteral(stream, std::u16string_view(run, static_cast<std::size_t>(p - run)));
    stream.WriteChar(u'"');
}

void WriteJSONString(TWriteOnlyBlockStream& stream, const UnicodeString& text) {
    WriteJSONString(stream, text.view());
}

namespace {

// Writes the JSON text of value into buf (at least 32 units); returns its length.
int FormatJSONNumber(double value, char16_t* buf) {
    auto put = [buf](int n, const char* s) {
        for (int i = 0; s[i]; ++i) buf[n++] = static_cast<char16_t>(s[i]);
        return n;
    };
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(value)) return put(0, "null");
    // Zero is handled apart because the integer path below would lose the sign of a negative zero.
    if (value == 0) return put(0, std::signbit(value) ? "-0" : "0");
    // Below 1e15 a whole double converts to int64 exactly, so its digits need no rounding.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Whole numbers in fixed notation are their integer digits.
        char ib[24];
        auto ir = std::to_chars(ib, ib + sizeof ib, static_cast<int64_t>(value));
        int n = 0;
        for (const char* c = ib; c < ir.ptr; ++c) buf[n++] = static_cast<char16_t>(*c);
        return n;
    }
    // Shortest round-trip digits in the form [-]d[.ddd]e[+-]x.
    char sci[40];
    auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    int n = 0;
    if (*p == '-') {
        buf[n++] = u'-';
        ++p;
    }
    // The shortest round-trip form of a double has at most 17 significant digits, so they fit.
    char digits[20];
    int count = 0;
    // Gathers the digits without the point: -1234.5 arrives as -1.2345e+03 and leaves the digits
    // 12345 and exponent 3.
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    ++p;
    int exponent = 0;
    if (*p == '+') ++p;
    std::from_chars(p, r.ptr, exponent);

    // Exponents from -5 to 14 use fixed notation. With digits 12345 and exponent 3, four digits go
    // before the point, giving 1234.5.
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            int intDigits = exponent + 1;
            for (int i = 0; i < intDigits; ++i) buf[n++] = static_cast<char16_t>(i < count ? digits[i] : '0');
            if (count > intDigits) {
                buf[n++] = u'.';
                for (int i = intDigits; i < count; ++i) buf[n++] = static_cast<char16_t>(digits[i]);
            }
        } else {
            buf[n++] = u'0';
            buf[n++] = u'.';
            // For 0.00001 the exponent is -5, so four zeros follow the point before the digit 1.
            for (int i = 0; i < -exponent - 1; ++i) buf[n++] = u'0';
            for (int i = 0; i < count; ++i) buf[n++] = static_cast<char16_t>(digits[i]);
        }
    } else {
        buf[n++] = static_cast<char16_t>(digits[0]);
        if (count > 1) {
            buf[n++] = u'.';
            for (int i = 1; i < count; ++i) buf[n++] = static_cast<char16_t>(digits[i]);
        }
        // Other magnitudes keep the exponent, without a plus sign or padding: 1.5E300 or 2E-7.
        buf[n++] = u'E';
        char eb[8];
        auto er = std::to_chars(eb, eb + sizeof eb, exponent);
        for (const char* e = eb; e < er.ptr; ++e) buf[n++] = static_cast<char16_t>(*e);
    }
    return n;
}

} // namespace

UnicodeString JSONNumberText(double value) {
    char16_t buf[40];
    return UnicodeString(buf, static_cast<std::size_t>(FormatJSONNumber(value, buf)));
}

// ---- TzodJSONWriter

TzodJSONWriter::TzodJSONWriter(TWriteOnlyBlockStream* stream) : stream_(stream) {
    if (!stream_) {
        ownStream_ = TWriteOnlyBlockStream::AllocFromPool();
        stream_ = ownStream_.get();
    }
}

TzodJSONWriter::~TzodJSONWriter() {
    // Only a stream taken from the pool by the constructor goes back; one supplied by the caller
    // is left alone.
    if (ownStream_) TWriteOnlyBlockStream::ReturnToPool(std::move(ownStream_));
}

void TzodJSONWriter::WriteRaw(std::u16string_view text) { WriteLiteral(*stream_, text); }

// Writes the comma between array elements; commas between members come from WriteName. In an
// object that is waiting for a name, the value is refused before anything is written.
void TzodJSONWriter::BeforeWriteValue() {
    switch (state_) {
    case wsObject:
    case wsObjectValue: throw EzodJSONWriterError(u"Name expected");
    case wsArrayValue: stream_->WriteChar(u','); break;
    case wsDone: ZOD_ASSERT(!"a second top-level value"); break;
    default: break;
    }
}

// Records that a value is complete: a named member leaves the object waiting for the next name,
// and the first array element makes later ones need a comma.
void TzodJSONWriter::AfterWriteValue() noexcept {
    switch (state_) {
    case wsNone: state_ = wsDone; break;
    case wsObjectName: state_ = wsObjectValue; break;
    case wsArray: state_ = wsArrayValue; break;
    default: break;
    }
}

void TzodJSONWriter::OpenContainer(TState inner, char16_t bracket) {
    ZOD_ASSERT(state_ == wsNone || state_ == wsObjectName || state_ == wsArray || state_ == wsArrayValue);
    stack_.Push(state_);
    BeforeWriteValue();
    // Set only after BeforeWriteValue, which must still see the outer state to place the comma
    // and, in the beautified writer, the line break.
    state_ = inner;
    stream_->WriteChar(bracket);
}

void TzodJSONWriter::CloseContainer(char16_t bracket) {
    // Brings back the outer state so that AfterWriteValue counts the whole container as one
    // finished value. In [[1],2] this is what puts the comma before the 2.
    state_ = static_cast<TState>(stack_.Pop());
    stream_->WriteChar(bracket);
    AfterWriteValue();
}

void TzodJSONWriter::BeginObject() { OpenContainer(wsObject, u'{'); }
void TzodJSONWriter::BeginArray() { OpenContainer(wsArray, u'['); }

void TzodJSONWriter::EndObject() {
    // Also refuses to close after a name that has not yet received its value.
    if (state_ != wsObject && state_ != wsObjectValue) throw EzodJSONWriterError(u"Value expected");
    CloseContainer(u'}');
}

void TzodJSONWriter::EndArray() {
    ZOD_ASSERT(state_ == wsArray || state_ == wsArrayValue);
    CloseContainer(u']');
}

void TzodJSONWriter::WriteName(const UnicodeString& name) {
    switch (state_) {
    case wsObject: break;
    case wsObjectValue: stream_->WriteChar(u','); break;
    default: ZOD_ASSERT(!"a member name outside an object");
    }
    WriteJSONString(*stream_, name);
    stream_->WriteChar(u':');
    // Allows exactly one value next; a second one would need another name.
    state_ = wsObjectName;
}

void TzodJSONWriter::WriteString(const UnicodeString& value) {
    BeforeWriteValue();
    WriteJSONString(*stream_, value);
    AfterWriteValue();
}

void TzodJSONWriter::WriteNumber(double value) {
    BeforeWriteValue();
    char16_t buf[40];
    WriteRaw(std::u16string_view(buf, static_cast<std::size_t>(FormatJSONNumber(value, buf))));
    AfterWriteValue();
}

// Prints the integer directly instead of going through WriteNumber, as a double cannot hold every
// integer beyond 2^53.
void TzodJSONWriter::WriteInteger(int64_t value) {
    BeforeWriteValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    char16_t wide[24];
    std::size_t n = static_cast<std::size_t>(r.ptr - buf);
    for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<char16_t>(buf[i]);
    WriteRaw(std::u16string_view(wide, n));
    AfterWriteValue();
}

void TzodJSONWriter::WriteBoolean(bool value) {
    BeforeWriteValue();
    WriteRaw(value ? u"true" : u"false");
    AfterWriteValue();
}

void TzodJSONWriter::WriteNull() {
    BeforeWriteValue();
    WriteRaw(u"null");
    AfterWriteValue();
}

void TzodJSONWriter::WriteStrings(const TStrings& list) {
    BeginArray();
    for (int i = 0, n = list.Count(); i < n; ++i) WriteString(list[i]);
    EndArray();
}

UnicodeString TzodJSONWriter::ToString() const { return stream_->ToString(); }

// ---- TzodJSONBeautifiedWriter

TzodJSONBeautifiedWriter::TzodJSONBeautifiedWriter(TWriteOnlyBlockStream* stream, int initialIndent, int indentStep)
    : TzodJSONWriter(stream), indent_(initialIndent), indentStep_(indentStep) {}

void TzodJSONBeautifiedWriter::WriteLineBreak() {
    stream_->WriteCRLF();
    for (int i = 0; i < indent_; ++i) stream_->WriteChar(u'\t');
}

void TzodJSONBeautifiedWriter::BeforeWriteValue() {
    // The base call comes first so that the comma ends the previous line. Only array elements get
    // a line of their own here; a member's value stays on the line of its name.
    TzodJSONWriter::BeforeWriteValue();
    if (state_ == wsArray || state_ == wsArrayValue) WriteLineBreak();
}

void TzodJSONBeautifiedWriter::BeginObject() {
    TzodJSONWriter::BeginObject();
    // Raised after the base call, so a line break before the opening bracket still uses the outer
    // indent.
    indent_ += indentStep_;
}

void TzodJSONBeautifiedWriter::BeginArray() {
    TzodJSONWriter::BeginArray();
    indent_ += indentStep_;
}

// Must run while state_ still describes the inner container. Lowering the indent first aligns the
// closing bracket with the level outside, and an empty container gets a single blank instead of a
// line break.
void TzodJSONBeautifiedWriter::BeforeClose() {
    indent_ -= indentStep_;
    if (state_ == wsObjectValue || state_ == wsArrayValue) WriteLineBreak();
    else stream_->WriteChar(u' ');
}

void TzodJSONBeautifiedWriter::EndObject() {
    // Refused before any layout is written.
    if (state_ != wsObject && state_ != wsObjectValue) throw EzodJSONWriterError(u"Value expected");
    BeforeClose();
    TzodJSONWriter::EndObject();
}

void TzodJSONBeautifiedWriter::EndArray() {
    ZOD_ASSERT(state_ == wsArray || state_ == wsArrayValue);
    BeforeClose();
    TzodJSONWriter::EndArray();
}

void TzodJSONBeautifiedWriter::WriteName(const UnicodeString& name) {
    // Replaces the base version entirely, as the comma has to come before the line break and the
    // indent after it.
    switch (state_) {
    case wsObject: stream_->WriteCRLF(); break;
    case wsObjectValue: stream_->WriteChar(u','); stream_->WriteCRLF(); break;
    default: ZOD_ASSERT(!"a member name outside an object");
    }
    for (int i = 0; i < indent_; ++i) stream_->WriteChar(u'\t');
    WriteJSONString(*stream_, name);
    WriteRaw(u" : ");
    state_ = wsObjectName;
}

// ---- Values

UnicodeString TzodJSONValue::ToJSONString() const {
    TzodJSONWriter w;
    // With no stream given, the writer uses a pooled one and returns it when it goes out of scope,
    // after the text has been built.
    WriteTo(w);
    return w.ToString();
}

UnicodeString TzodJSONValue::ToBeautifiedJSONString(int initialIndent, int indentStep) const {
    TzodJSONBeautifiedWriter w(nullptr, initialIndent, indentStep);
    WriteTo(w);
    return w.ToString();
}

void TzodJSONObject::WriteTo(TzodJSONWriter& writer) const {
    writer.BeginObject();
    // Members go out in stored order, and any repeated names still present are all written.
    for (const auto& p : items_) {
        writer.WriteName(p.Name);
        p.Value->WriteTo(writer);
    }
    writer.EndObject();
}

void TzodJSONArray::WriteTo(TzodJSONWriter& writer) const {
    writer.BeginArray();
    for (TzodJSONValue* v : elements_) v->WriteTo(writer);
    writer.EndArray();
}

void TzodJSONImmediate::WriteTo(TzodJSONWriter& writer) const {
    switch (kind_) {
    case jvtString: writer.WriteString(string_); break;
    case jvtNumber: writer.WriteNumber(number_); break;
    case jvtBoolean: writer.WriteBoolean(boolean_); break;
    // Every kind without a case above, undefined included, is written as null, so an array keeps
    // its length and positions.
    default: writer.WriteNull(); break;
    }
}

} // namespace zod
