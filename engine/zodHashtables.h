// Separately chained hash tables from a string key (compared ignoring case)
// or an integer key to a counted interface reference. A table grows by
// doubling when its item count passes the threshold of its percentage load
// factor. Look-ups allocate nothing: each table reuses one probe item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zodBase.h"
#include "zodString.h"

namespace zod {

ZOD_EXCEPTION(EHashTableError, Exception);

class THashItem : public TObject {
    ZOD_CLASS(THashItem, TObject)
public:
    std::unique_ptr<THashItem> Next;
    RefPtr<IInterface> Value;

    virtual uint32_t HashCode() const = 0;
    virtual bool Equals(const THashItem& other) const = 0;
};

class TStringHashItem : public THashItem {
    ZOD_CLASS(TStringHashItem, THashItem)
public:
    UnicodeString Key;
    // Of the whole key ignoring case: keys that share a prefix still spread.
    uint32_t HashCode() const override;
    bool Equals(const THashItem& other) const override;
};

class TIntegerHashItem : public THashItem {
    ZOD_CLASS(TIntegerHashItem, THashItem)
public:
    int64_t Key = 0;
    uint32_t HashCode() const override;
    bool Equals(const THashItem& other) const override;
};

class THashTable : public TObject {
    ZOD_CLASS(THashTable, TObject)
public:
    static constexpr int32_t MaxCapacity = 536870910;

    // "Invalid InitCapacity: %d" unless 1 <= initCapacity <= MaxCapacity,
    // "Invalid LoadFactor: %d" unless 0 <= loadFactor <= 100.
    THashTable(int32_t initCapacity, int32_t loadFactor);
    ~THashTable() override;
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    int32_t Capacity() const noexcept { return FCapacity; }
    int32_t Size() const noexcept { return FSize; }
    int32_t Threshold() const noexcept { return FThreshold; }
    int32_t LoadFactor() const noexcept { return FLoadFactor; }
    // Frees every item and returns to the initial capacity.
    void Clear();

protected:
    void AddItem(std::unique_ptr<THashItem> item);
    THashItem* FindItem(const THashItem& probe) const;
    RefPtr<IInterface> RemoveItem(const THashItem& probe);

private:
    size_t BucketOf(const THashItem& item) const { return item.HashCode() % static_cast<uint32_t>(FCapacity); }
    void Rehash(int32_t newCapacity);

    int32_t FCapacity = 0;
    int32_t FSize = 0;
    int32_t FThreshold = 0;
    int32_t FLoadFactor;
    int32_t FInitCapacity;
    std::vector<std::unique_ptr<THashItem>> FBuckets;
};

class TStringHashTable : public THashTable {
    ZOD_CLASS(TStringHashTable, THashTable)
public:
    using THashTable::THashTable;
    // A repeated key shadows the older value until it is removed.
    void Put(const UnicodeString& key, const RefPtr<IInterface>& value);
    RefPtr<IInterface> Get(const UnicodeString& key);
    bool HasKey(const UnicodeString& key);
    RefPtr<IInterface> RemoveKey(const UnicodeString& key);

private:
    TStringHashItem FProbe;
};

class TIntegerHashTable : public THashTable {
    ZOD_CLASS(TIntegerHashTable, THashTable)
public:
    using THashTable::THashTable;
    void Put(int64_t key, const RefPtr<IInterface>& value);
    RefPtr<IInterface> Get(int64_t key);
    bool HasKey(int64_t key);
    RefPtr<IInterface> RemoveKey(int64_t key);

private:
    TIntegerHashItem FProbe;
};

} // namespace zod
