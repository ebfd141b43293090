/*
 * Builds string lists in two layers. The base class writes its text, delimited, name=value and
 * stream operations in terms of a few primitives such as Get, Insert, Delete and PutObject, and
 * the derived class supplies array storage, sorting and binary search. Operations that change
 * several entries are bracketed by a nested update counter, so SetUpdateState runs at the
 * outermost begin and end. In the array-backed list FCount marks the live entries while the
 * vector's size serves as capacity. Once FSorted is set, lookups rely on the order of the entries,
 * so Put and InsertObject at a chosen index are refused.
 */
#include "zodClassesStringList.h"

#include <algorithm>
#include <string>

#include "zodUtils.h"
#include "zodXPlatform.h"

namespace zod {

namespace {

constexpr const char16_t* cIndexError = u"List index out of bounds (%d)";
constexpr const char16_t* cSortedError = u"Operation not allowed on sorted list";
constexpr const char16_t* cDuplicateError = u"String list does not allow duplicates";

// Pairs BeginUpdate with EndUpdate through its lifetime, so the counter is also restored when an
// exception leaves the block. Scopes nest: AddStrings inside Assign raises the count to 2 and back
// to 1 without a second state change.
class TUpdateScope {
public:
    explicit TUpdateScope(TzodStrings& list) : FList(list) { FList.BeginUpdate(); }
    ~TUpdateScope() { FList.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    TzodStrings& FList;
};

// Blanks and control characters force quotes because SetDelimitedText ends an unquoted item at a
// character of 32 or below; "a b" written bare would come back as two entries.
bool NeedsQuotes(const UnicodeString& s, char16_t quote, char16_t delimiter) {
    for (char16_t c : s.view())
        if (c < 256 && (c <= 32 || c == quote || c == delimiter)) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// TzodStrings

void TzodStrings::Error(const char16_t* message, int64_t data) {
    UnicodeString text(message);
    // Replaces the first %d with data; messages without one ignore the argument, which is why
    // callers pass 0 for them.
    if (StrContains(text, u"%d")) {
        std::u16string s(text.view());
        s.replace(s.find(u"%d"), 2, UnicodeString(std::to_string(data)).view());
        text = UnicodeString(s);
    }
    throw EStringListError(text);
}

// Replacing is done as delete and reinsert, so the object has to be fetched first and handed back
// with the new string. The local reference keeps it alive in between.
void TzodStrings::Put(int32_t index, const UnicodeString& s) {
    TUpdateScope scope(*this);
    RefPtr<IInterface> obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

// The base stores no objects: reads give null and writes are dropped. A list that keeps objects
// overrides both.
RefPtr<IInterface> TzodStrings::GetObject(int32_t) const { return nullptr; }
void TzodStrings::PutObject(int32_t, const RefPtr<IInterface>&) {}

// Each entry is followed by CR LF, the last one too. That lets SetText tell a final empty entry
// from none: one empty entry gives a bare CR LF, and an empty list gives an empty text.
UnicodeString TzodStrings::GetText() const {
    std::u16string r;
    for (int32_t i = 0, n = GetCount(); i < n; ++i) {
        r += Get(i).view();
        r += u"\r\n";
    }
    return UnicodeString(r);
}

// Splits at CR, LF or CR LF, and stops at the first NUL. "a\r\nb" gives a and b; "a\n\nb" gives a,
// an empty entry and b. A line break at the very end adds no further entry.
void TzodStrings::SetText(const UnicodeString& value) {
    TUpdateScope scope(*this);
    Clear();
    std::u16string_view v = value.view();
    size_t end = v.find(u'\0');
    if (end != std::u16string_view::npos) v = v.substr(0, end);
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != u'\r' && v[i] != u'\n') continue;
        Add(UnicodeString(v.substr(start, i - start)));
        // Skips the LF of a CR LF pair, which would otherwise produce an empty entry after each
        // line.
        if (v[i] == u'\r' && i + 1 < v.size() && v[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < v.size()) Add(UnicodeString(v.substr(start)));
}

int32_t TzodStrings::CompareStrings(const UnicodeString& s1, const UnicodeString& s2) const {
    return LocaleCompareText(s1, s2);
}

int32_t TzodStrings::Add(const UnicodeString& s) {
    int32_t index = GetCount();
    Insert(index, s);
    return index;
}

int32_t TzodStrings::AddObject(const UnicodeString& s, const RefPtr<IInterface>& obj) {
    int32_t index = Add(s);
    PutObject(index, obj);
    return index;
}

void TzodStrings::AddStrings(const TzodStrings& strings) {
    TUpdateScope scope(*this);
    // A list added to itself adds its entries once.
    for (int32_t i = 0, n = strings.GetCount(); i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

// Entry 1 is overwritten first, so its string and object are saved beforehand. Strings and objects
// are set separately because Put keeps the object already at the index.
void TzodStrings::Exchange(int32_t index1, int32_t index2) {
    TUpdateScope scope(*this);
    UnicodeString s = Get(index1);
    RefPtr<IInterface> obj = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, obj);
}

int32_t TzodStrings::IndexOf(const UnicodeString& s) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

// The name is what stands before the first '=', so "a=b=c" has the name a. Entries without '='
// never match, and the result is -1 when none does.
int32_t TzodStrings::IndexOfName(const UnicodeString& name) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i) {
        UnicodeString s = Get(i);
        int32_t p = s.indexOf(u'=');
        if (p >= 0 && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

// Compares pointers, not contents. Passing null finds the first entry without an object.
int32_t TzodStrings::IndexOfObject(const IInterface* obj) const {
    for (int32_t i = 0, n = GetCount(); i < n; ++i)
        if (GetObject(i).get() == obj) return i;
    return -1;
}

void TzodStrings::InsertObject(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj) {
    Insert(index, s);
    PutObject(index, obj);
}

void TzodStrings::LoadFromStream(TStream& stream) {
    TUpdateScope scope(*this);
    // Reads from the current position to the end as 16-bit units. Five remaining bytes make two
    // characters, and the odd byte stays unread; a negative remainder counts as empty.
    int64_t size = stream.GetSize() - stream.GetPosition();
    std::u16string text(static_cast<size_t>(std::max<int64_t>(size, 0) / 2), u'\0');
    stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()) * 2);
    SetText(UnicodeString(text));
}

// newIndex is the position after the removal: moving 0 to 2 in a, b, c, d gives b, c, a, d.
void TzodStrings::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    // Checked before anything changes, so that a refused move loses nothing.
    if (RefusesPut()) Error(cSortedError, 0);
    int32_t count = GetCount();
    if (curIndex < 0 || curIndex >= count) Error(cIndexError, curIndex);
    if (newIndex < 0 || newIndex >= count) Error(cIndexError, newIndex);
    TUpdateScope scope(*this);
    UnicodeString s = Get(curIndex);
    RefPtr<IInterface> obj = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
}

// Writes the bare 16-bit characters with no length or byte order mark, so LoadFromStream takes
// everything up to the stream's end as text.
void TzodStrings::SaveToStream(TStream& stream) const {
    UnicodeString text = GetText();
    stream.WriteBuffer(text.view().data(), static_cast<int64_t>(text.length()) * 2);
}

void TzodStrings::Assign(const TzodStrings& source) {
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (&source == this) return;
    TUpdateScope scope(*this);
    Clear();
    FDefined = source.FDefined;
    FQuoteChar = source.FQuoteChar;
    FDelimiter = source.FDelimiter;
    AddStrings(source);
}

void TzodStrings::BeginUpdate() {
    if (FUpdateCount++ == 0) SetUpdateState(true);
}

// Surplus calls are ignored, so the counter can't go below zero.
void TzodStrings::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

bool TzodStrings::Equals(const TzodStrings& strings) const {
    int32_t n = GetCount();
    if (n != strings.GetCount()) return false;
    for (int32_t i = 0; i < n; ++i)
        if (Get(i) != strings.Get(i)) return false;
    return true;
}

UnicodeString TzodStrings::ExtractName(const UnicodeString& s) {
    int32_t p = s.indexOf(u'=');
    return p >= 0 ? s.substr(0, p) : UnicodeString();
}

// A missing name and a name with nothing after '=' both give an empty string. For "key=5" the
// value starts at 3 + 1 = 4, just past the '='.
UnicodeString TzodStrings::GetValues(const UnicodeString& name) const {
    int32_t i = IndexOfName(name);
    if (i < 0) return UnicodeString();
    return Get(i).substr(name.length() + 1);
}

// An empty value removes the entry instead of storing "name=". A new name first gets an empty
// placeholder, which Put then fills; the refusal comes before that, so no placeholder is left
// behind.
void TzodStrings::SetValues(const UnicodeString& name, const UnicodeString& value) {
    int32_t i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (RefusesPut()) Error(cSortedError, 0);
    if (i < 0) i = Add(UnicodeString());
    Put(i, name + u"=" + value);
}

// Bit 1 of FDefined records that a delimiter was set and bit 2 a quote character. Until then the
// first read stores the default, so this getter changes the object and can't be const.
char16_t TzodStrings::Delimiter() {
    if (!(FDefined & 1)) SetDelimiter(u',');
    return FDelimiter;
}

void TzodStrings::SetDelimiter(char16_t c) {
    FDelimiter = c;
    FDefined |= 1;
}

char16_t TzodStrings::QuoteChar() {
    if (!(FDefined & 2)) SetQuoteChar(u'"');
    return FQuoteChar;
}

void TzodStrings::SetQuoteChar(char16_t c) {
    FQuoteChar = c;
    FDefined |= 2;
}

// Entries that need it are wrapped in quotes with inner quotes doubled: a"b becomes "a""b".
UnicodeString TzodStrings::GetDelimitedText() {
    char16_t quote = QuoteChar(), delimiter = Delimiter();
    int32_t n = GetCount();
    // A single empty entry is written as two quotes, since an empty result would read back as a
    // list without entries.
    if (n == 1 && Get(0).empty()) return UnicodeString(std::u16string(2, quote));
    std::u16string r;
    for (int32_t i = 0; i < n; ++i) {
        UnicodeString s = Get(i);
        if (NeedsQuotes(s, quote, delimiter)) {
            r += quote;
            for (char16_t c : s.view()) {
                r += c;
                if (c == quote) r += c;
            }
            r += quote;
        } else {
            r += s.view();
        }
        r += delimiter;
    }
    // Each entry was followed by a delimiter, so the last one is dropped.
    if (!r.empty()) r.pop_back();
    return UnicodeString(r);
}

// Blanks separate items just as the delimiter does, so "a b,c" gives three entries. Text after a
// NUL is ignored. A quoted item may contain delimiters and blanks, and one without a closing quote
// runs to the end.
void TzodStrings::SetDelimitedText(const UnicodeString& value) {
    char16_t quote = QuoteChar(), delimiter = Delimiter();
    TUpdateScope scope(*this);
    Clear();
    std::u16string_view v = value.view();
    size_t end = v.find(u'\0');
    if (end != std::u16string_view::npos) v = v.substr(0, end);
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < v.size() && v[p] >= 1 && v[p] <= 32) ++p;
    };
    skipBlanks();
    while (p < v.size()) {
        std::u16string item;
        if (v[p] == quote) {
            ++p;
            while (p < v.size()) {
                if (v[p] == quote) {
                    // A doubled quote stands for one quote inside the item; a single one closes
                    // it.
                    if (p + 1 < v.size() && v[p + 1] == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += v[p++];
            }
        } else {
            while (p < v.size() && v[p] > 32 && v[p] != delimiter) item += v[p++];
        }
        Add(UnicodeString(item));
        skipBlanks();
        if (p < v.size() && v[p] == delimiter) {
            // A delimiter in last place announces one more, empty item, which the loop would not
            // reach: "a," gives a and an empty entry.
            if (p + 1 == v.size()) Add(UnicodeString());
            ++p;
            skipBlanks();
        }
    }
}

// Borrows the delimited writer with comma and double quote, then puts back the list's own
// settings, FDefined included, on the normal and the exception path alike.
UnicodeString TzodStrings::GetCommaText() {
    uint8_t defined = FDefined;
    char16_t delimiter = FDelimiter, quote = FQuoteChar;
    SetDelimiter(u',');
    SetQuoteChar(u'"');
    UnicodeString r;
    try {
        r = GetDelimitedText();
    } catch (...) {
        FDefined = defined, FDelimiter = delimiter, FQuoteChar = quote;
        throw;
    }
    FDefined = defined, FDelimiter = delimiter, FQuoteChar = quote;
    return r;
}

// Unlike GetCommaText, this leaves comma and double quote in force afterwards.
void TzodStrings::SetCommaText(const UnicodeString& value) {
    SetDelimiter(u',');
    SetQuoteChar(u'"');
    SetDelimitedText(value);
}

void TzodStrings::Remove(const UnicodeString& s) {
    int32_t i = IndexOf(s);
    if (i >= 0) Delete(i);
}

// ---------------------------------------------------------------------------
// TzodStringList

void TzodStringList::CheckIndex(int32_t index) const {
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects negative and too large
    // indexes.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(FCount)) Error(cIndexError, index);
}

UnicodeString TzodStringList::Get(int32_t index) const {
    CheckIndex(index);
    return FList[size_t(index)].FString;
}

// Keeps the entry's object and changes the string alone. A sorted list refuses, because the new
// string could break the order Find depends on.
void TzodStringList::Put(int32_t index, const UnicodeString& s) {
    if (FSorted) Error(cSortedError, 0);
    CheckIndex(index);
    FList[size_t(index)].FString = s;
}

RefPtr<IInterface> TzodStringList::GetObject(int32_t index) const {
    CheckIndex(index);
    return FList[size_t(index)].FObject;
}

void TzodStringList::PutObject(int32_t index, const RefPtr<IInterface>& obj) {
    CheckIndex(index);
    FList[size_t(index)].FObject = obj;
}

void TzodStringList::SetCapacity(int32_t n) {
    // Shrinking stops at the live entries, so a small n trims spare slots without losing data.
    if (n < FCount) n = FCount;
    FList.resize(size_t(n));
}

int32_t TzodStringList::CompareStrings(const UnicodeString& s1, const UnicodeString& s2) const {
    // The case-sensitive order compares character codes, not locale rules, so the two modes may
    // order the same strings differently.
    if (!FCaseSensitive) return LocaleCompareText(s1, s2);
    int c = s1.view().compare(s2.view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// From zero the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: fixed steps first, then a quarter each
// time.
void TzodStringList::Grow() {
    int32_t cap = GetCapacity();
    int32_t delta = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
    SetCapacity(cap + delta);
}

// Expects an index from 0 to FCount, checked by the callers, and does not look at FSorted. A free
// slot must exist before the tail shifts up by one.
void TzodStringList::InsertItem(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj) {
    if (FCount == GetCapacity()) Grow();
    std::move_backward(FList.begin() + index, FList.begin() + FCount, FList.begin() + FCount + 1);
    FList[size_t(index)] = TStringItem{s, obj};
    ++FCount;
}

int32_t TzodStringList::AddObject(const UnicodeString& s, const RefPtr<IInterface>& obj) {
    int32_t index = FCount;
    if (FSorted && Find(s, index)) {
        // FDuplicates decides what an equal string does in a sorted list: 0 returns the existing
        // index and ignores obj, 2 raises, and other values insert. An unsorted list appends
        // without looking.
        if (FDuplicates == 0) return index;
        if (FDuplicates == 2) Error(cDuplicateError, 0);
    }
    InsertItem(index, s, obj);
    return index;
}

void TzodStringList::Clear() {
    if (FCount == 0) return;
    // The entries go before the objects they held are released, so that a
    // destructor running meanwhile sees a consistent list.
    std::vector<TStringItem> old;
    old.swap(FList);
    FCount = 0;
}

void TzodStringList::Delete(int32_t index) {
    CheckIndex(index);
    // Holds the removed entry until return, so its object is released only after the gap is closed
    // and FCount is lowered.
    TStringItem gone = std::move(FList[size_t(index)]);
    std::move(FList.begin() + index + 1, FList.begin() + FCount, FList.begin() + index);
    --FCount;
    // Clears the vacated slot, as spare slots beyond FCount should hold no string or object.
    FList[size_t(FCount)] = TStringItem{};
}

void TzodStringList::ExchangeItems(int32_t index1, int32_t index2) {
    std::swap(FList[size_t(index1)], FList[size_t(index2)]);
}

void TzodStringList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    ExchangeItems(index1, index2);
}

int32_t TzodStringList::IndexOf(const UnicodeString& s) const {
    if (!FSorted) return TzodStrings::IndexOf(s);
    int32_t index;
    return Find(s, index) ? index : -1;
}

int32_t TzodStringList::IndexOfObject(const IInterface* obj) const {
    for (int32_t i = 0; i < FCount; ++i)
        if (FList[size_t(i)].FObject.get() == obj) return i;
    return -1;
}

void TzodStringList::InsertObject(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj) {
    if (FSorted) Error(cSortedError, 0);
    if (index < 0 || index > FCount) Error(cIndexError, index);
    InsertItem(index, s, obj);
}

// Binary search that needs entries ordered by CompareStrings. On a miss, index is the insertion
// point: looking for c in a, b, d gives 2.
bool TzodStringList::Find(const UnicodeString& s, int32_t& index) const {
    bool found = false;
    int32_t low = 0, high = FCount - 1;
    while (low <= high) {
        int32_t middle = static_cast<int32_t>((static_cast<uint32_t>(low) + static_cast<uint32_t>(high)) >> 1);
        int32_t c = CompareStrings(FList[size_t(middle)].FString, s);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                // With duplicates allowed (1) the search goes on to the left and ends at the first
                // equal entry. Otherwise one match is enough, and setting low past high ends the
                // loop with index at middle.
                if (FDuplicates != 1) low = middle;
            }
        }
    }
    index = low;
    return found;
}

// Sorts the range l to r in place, recursing into the left part and looping over the right. The
// scans have no bounds check, so compare must be consistent and give 0 for an entry against
// itself.
void TzodStringList::QuickSort(int32_t l, int32_t r, const TCompare& compare) {
    int32_t i;
    do {
        i = l;
        int32_t j = r;
        int32_t p = static_cast<int32_t>((static_cast<uint32_t>(l) + static_cast<uint32_t>(r)) >> 1);
        do {
            while (compare(*this, i, p) < 0) ++i;
            while (compare(*this, j, p) > 0) --j;
            if (i <= j) {
                ExchangeItems(i, j);
                // The pivot is known by index, because compare takes indexes; when its entry is
                // swapped away, p must follow it.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) QuickSort(l, j, compare);
        l = i;
    } while (i < r);
}

void TzodStringList::CustomSort(const TCompare& compare) {
    // A sorted list is left alone, since another order would break Find.
    if (FSorted || FCount <= 1) return;
    QuickSort(0, FCount - 1, compare);
}

void TzodStringList::Sort() {
    CustomSort([](TzodStringList& list, int32_t a, int32_t b) {
        return list.CompareStrings(list.FList[size_t(a)].FString, list.FList[size_t(b)].FString);
    });
}

void TzodStringList::SetSorted(bool value) {
    if (value == FSorted) return;
    // Sorting must come before the flag is set, as CustomSort does nothing on a sorted list. Equal
    // strings already present stay, and switching off keeps the current order.
    if (value) Sort();
    FSorted = value;
}

void TzodStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    if (FSorted) {
        // The comparison rule has changed, so the old order no longer suits Find. The flag is
        // lowered for the moment because Sort would otherwise return at once.
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

} // namespace zod
