// The string lists behind the script classes TStrings and TStringList: the
// platform's string list in names and behaviour, except that the object of
// each entry is a counted interface reference (in practice a script object),
// so a list keeps what it holds alive and releases it with the entry.
// Texts use CR LF line ends; streams hold UTF-16 little-endian text.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zodBase.h"
#include "zodClasses.h"
#include "zodString.h"

namespace zod {

ZOD_EXCEPTION(EStringListError, Exception);

class TzodStrings : public TObject {
    ZOD_CLASS(TzodStrings, TObject)
public:
    TzodStrings() = default;
    TzodStrings(const TzodStrings&) = delete;
    TzodStrings& operator=(const TzodStrings&) = delete;

    virtual int32_t GetCapacity() const { return GetCount(); }
    virtual int32_t GetCount() const = 0;
    virtual UnicodeString Get(int32_t index) const = 0;
    // Keeps the entry's object, replaces its text.
    virtual void Put(int32_t index, const UnicodeString& s);
    virtual RefPtr<IInterface> GetObject(int32_t index) const;
    virtual void PutObject(int32_t index, const RefPtr<IInterface>& obj);
    virtual void SetCapacity(int32_t) {}
    virtual UnicodeString GetText() const;
    virtual void SetText(const UnicodeString& value);
    virtual int32_t CompareStrings(const UnicodeString& s1, const UnicodeString& s2) const;

    virtual int32_t Add(const UnicodeString& s);
    virtual int32_t AddObject(const UnicodeString& s, const RefPtr<IInterface>& obj);
    virtual void AddStrings(const TzodStrings& strings);
    virtual void Clear() = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Exchange(int32_t index1, int32_t index2);
    virtual int32_t IndexOf(const UnicodeString& s) const;
    virtual int32_t IndexOfName(const UnicodeString& name) const;
    virtual int32_t IndexOfObject(const IInterface* obj) const;
    virtual void Insert(int32_t index, const UnicodeString& s) = 0;
    virtual void InsertObject(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj);
    // The bytes from the stream's position to its end, as UTF-16 LE text.
    virtual void LoadFromStream(TStream& stream);
    // Either completes or leaves the list as it was.
    virtual void Move(int32_t curIndex, int32_t newIndex);
    virtual void SaveToStream(TStream& stream) const;
    virtual void Assign(const TzodStrings& source);

    void BeginUpdate();
    void EndUpdate();
    bool Equals(const TzodStrings& strings) const;
    [[noreturn]] static void Error(const char16_t* message, int64_t data);
    static UnicodeString ExtractName(const UnicodeString& s);
    UnicodeString GetNames(int32_t index) const { return ExtractName(Get(index)); }
    UnicodeString GetValues(const UnicodeString& name) const;
    // Either completes or leaves the list as it was.
    void SetValues(const UnicodeString& name, const UnicodeString& value);
    UnicodeString GetCommaText();
    void SetCommaText(const UnicodeString& value);
    UnicodeString GetDelimitedText();
    void SetDelimitedText(const UnicodeString& value);
    void Remove(const UnicodeString& s);

    // Reading an unset delimiter or quote character sets the default first.
    char16_t Delimiter();
    void SetDelimiter(char16_t c);
    char16_t QuoteChar();
    void SetQuoteChar(char16_t c);
    int32_t UpdateCount() const noexcept { return FUpdateCount; }

protected:
    virtual void SetUpdateState(bool) {}
    // Whether the list refuses Put and Insert (sorted lists do).
    virtual bool RefusesPut() const { return false; }

private:
    uint8_t FDefined = 0; // bit 0: delimiter set, bit 1: quote set
    char16_t FDelimiter = u',';
    char16_t FQuoteChar = u'"';
    int32_t FUpdateCount = 0;
};

class TzodStringList : public TzodStrings {
    ZOD_CLASS(TzodStringList, TzodStrings)
public:
    using TCompare = std::function<int32_t(TzodStringList& list, int32_t index1, int32_t index2)>;

    TzodStringList() = default;
    ~TzodStringList() override = default;

    int32_t GetCapacity() const override { return static_cast<int32_t>(FList.size()); }
    int32_t GetCount() const override { return FCount; }
    UnicodeString Get(int32_t index) const override;
    void Put(int32_t index, const UnicodeString& s) override;
    RefPtr<IInterface> GetObject(int32_t index) const override;
    void PutObject(int32_t index, const RefPtr<IInterface>& obj) override;
    void SetCapacity(int32_t n) override;
    int32_t CompareStrings(const UnicodeString& s1, const UnicodeString& s2) const override;
    int32_t Add(const UnicodeString& s) override { return AddObject(s, nullptr); }
    int32_t AddObject(const UnicodeString& s, const RefPtr<IInterface>& obj) override;
    void Clear() override;
    void Delete(int32_t index) override;
    void Exchange(int32_t index1, int32_t index2) override;
    int32_t IndexOf(const UnicodeString& s) const override;
    int32_t IndexOfObject(const IInterface* obj) const override;
    void Insert(int32_t index, const UnicodeString& s) override { InsertObject(index, s, nullptr); }
    void InsertObject(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj) override;

    // Binary search; with dupAccept the index is the first equal entry.
    bool Find(const UnicodeString& s, int32_t& index) const;
    void Sort();
    void CustomSort(const TCompare& compare);

    bool Sorted() const noexcept { return FSorted; }
    void SetSorted(bool value);
    uint8_t Duplicates() const noexcept { return FDuplicates; }
    void SetDuplicates(uint8_t value) noexcept { FDuplicates = value; }
    bool CaseSensitive() const noexcept { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

protected:
    bool RefusesPut() const override { return FSorted; }

private:
    struct TStringItem {
        UnicodeString FString;
        RefPtr<IInterface> FObject;
    };
    void CheckIndex(int32_t index) const;
    void Grow();
    void InsertItem(int32_t index, const UnicodeString& s, const RefPtr<IInterface>& obj);
    void ExchangeItems(int32_t index1, int32_t index2);
    void QuickSort(int32_t l, int32_t r, const TCompare& compare);

    std::vector<TStringItem> FList; // Capacity entries, the first FCount in use
    int32_t FCount = 0;
    bool FSorted = false;
    uint8_t FDuplicates = 0; // 0 ignore, 1 accept, 2 error
    bool FCaseSensitive = false;
};

} // namespace zod
