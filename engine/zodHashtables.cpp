/*
 * Implements the chained tables on owning links: each bucket owns its first item and each item
 * owns the next. The typed tables wrap a key and value in an item for insertion, and load the key
 * into their probe item for look-up and removal. The base class picks the bucket from the item's
 * hash and the current capacity, then walks the chain with Equals. Because look-ups write to the
 * probe, even Get and HasKey change the table object and cannot run concurrently on one table.
 */
#include "zodHashtables.h"

#include <string>

#include "zodUtils.h"

namespace zod {

// Has to agree with Equals: two keys that differ only in case must hash alike, or a look-up would
// search the wrong bucket.
uint32_t TStringHashItem::HashCode() const { return FastTextHash(Key.view()); }

bool TStringHashItem::Equals(const THashItem& other) const {
    const auto* o = As<TStringHashItem>(&other);
    return o && FastSameText(Key, o->Key);
}

uint32_t TIntegerHashItem::HashCode() const {
    // Both halves take part, and a negative key still names a bucket.
    uint64_t k = static_cast<uint64_t>(Key);
    // Folds the high half into the low one. Key 0x100000002 gives 2 xor 1 = 3; key -1 gives 0 and
    // shares a bucket with key 0, where Equals tells them apart.
    return static_cast<uint32_t>(k ^ (k >> 32));
}

bool TIntegerHashItem::Equals(const THashItem& other) const {
    const auto* o = As<TIntegerHashItem>(&other);
    return o && o->Key == Key;
}

// The checks come before Rehash because a capacity of 0 would make BucketOf divide by zero.
THashTable::THashTable(int32_t initCapacity, int32_t loadFactor) : FLoadFactor(loadFactor), FInitCapacity(initCapacity) {
    if (initCapacity < 1 || initCapacity > MaxCapacity)
        throw EHashTableError(UnicodeString("Invalid InitCapacity: " + std::to_string(initCapacity)));
    if (loadFactor < 0 || loadFactor > 100)
        throw EHashTableError(UnicodeString("Invalid LoadFactor: " + std::to_string(loadFactor)));
    Rehash(initCapacity);
}

THashTable::~THashTable() { Clear(); }

void THashTable::Clear() {
    // Chains are unlinked one item at a time: a long chain must not recurse
    // through the items' destructors.
    for (std::unique_ptr<THashItem>& head : FBuckets)
        while (head) head = std::move(head->Next);
    FSize = 0;
    Rehash(FInitCapacity);
}

void THashTable::Rehash(int32_t newCapacity) {
    std::vector<std::unique_ptr<THashItem>> old;
    old.swap(FBuckets);
    FBuckets.resize(size_t(newCapacity));
    // Must be set before the loop, since BucketOf takes the hash modulo FCapacity.
    FCapacity = newCapacity;
    for (std::unique_ptr<THashItem>& head : old) {
        while (head) {
            // Items are relinked, not copied, so growing allocates only the bucket array. The rest
            // of the old chain is saved in head before Next is overwritten.
            std::unique_ptr<THashItem> item = std::move(head);
            head = std::move(item->Next);
            std::unique_ptr<THashItem>& bucket = FBuckets[BucketOf(*item)];
            item->Next = std::move(bucket);
            bucket = std::move(item);
        }
    }
    // Without a load factor the table grows only once it holds more items
    // than buckets, never on every insertion.
    FThreshold = FLoadFactor == 0 ? newCapacity : (newCapacity / 100) * FLoadFactor;
}

void THashTable::AddItem(std::unique_ptr<THashItem> item) {
    ++FSize;
    // Growth comes before the bucket is chosen, because a new capacity changes the bucket. The
    // test against half of MaxCapacity keeps the doubled value within the limit; beyond that the
    // chains just get longer.
    if (FSize > FThreshold && FCapacity <= MaxCapacity / 2) Rehash(FCapacity * 2);
    std::unique_ptr<THashItem>& bucket = FBuckets[BucketOf(*item)];
    item->Next = std::move(bucket);
    bucket = std::move(item);
}

THashItem* THashTable::FindItem(const THashItem& probe) const {
    for (THashItem* item = FBuckets[BucketOf(probe)].get(); item; item = item->Next.get())
        if (item->Equals(probe)) return item;
    return nullptr;
}

RefPtr<IInterface> THashTable::RemoveItem(const THashItem& probe) {
    // link points at the owning pointer itself, so the bucket head and an inner item are unlinked
    // by the same code. One match is removed per call.
    std::unique_ptr<THashItem>* link = &FBuckets[BucketOf(probe)];
    while (*link) {
        if ((*link)->Equals(probe)) {
            std::unique_ptr<THashItem> item = std::move(*link);
            *link = std::move(item->Next);
            --FSize;
            return std::move(item->Value);
        }
        link = &(*link)->Next;
    }
    return nullptr;
}

void TStringHashTable::Put(const UnicodeString& key, const RefPtr<IInterface>& value) {
    // No look-up is made for an existing key, so putting a key twice stores two items and Size
    // counts both.
    auto item = std::make_unique<TStringHashItem>();
    item->Key = key;
    item->Value = value;
    AddItem(std::move(item));
}

RefPtr<IInterface> TStringHashTable::Get(const UnicodeString& key) {
    FProbe.Key = key;
    THashItem* item = FindItem(FProbe);
    // Clears the probe so that it does not hold on to the text of the last key.
    FProbe.Key = UnicodeString();
    // A missing key and a key stored with a null value both answer null; HasKey tells them apart.
    return item ? item->Value : nullptr;
}

bool TStringHashTable::HasKey(const UnicodeString& key) {
    FProbe.Key = key;
    bool found = FindItem(FProbe) != nullptr;
    FProbe.Key = UnicodeString();
    return found;
}

RefPtr<IInterface> TStringHashTable::RemoveKey(const UnicodeString& key) {
    FProbe.Key = key;
    RefPtr<IInterface> value = RemoveItem(FProbe);
    FProbe.Key = UnicodeString();
    return value;
}

void TIntegerHashTable::Put(int64_t key, const RefPtr<IInterface>& value) {
    auto item = std::make_unique<TIntegerHashItem>();
    item->Key = key;
    item->Value = value;
    AddItem(std::move(item));
}

RefPtr<IInterface> TIntegerHashTable::Get(int64_t key) {
    FProbe.Key = key;
    THashItem* item = FindItem(FProbe);
    return item ? item->Value : nullptr;
}

bool TIntegerHashTable::HasKey(int64_t key) {
    FProbe.Key = key;
    return FindItem(FProbe) != nullptr;
}

RefPtr<IInterface> TIntegerHashTable::RemoveKey(int64_t key) {
    FProbe.Key = key;
    return RemoveItem(FProbe);
}

} // namespace zod
