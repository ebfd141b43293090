// The small run-time library the engine is written against: streams over
// memory and POSIX file descriptors, and the string list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zodBase.h"
#include "zodString.h"

namespace zod {

using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Streams. Owned through std::unique_ptr<TStream>.

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
    ZOD_CLASS(TStream, TObject)
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    ~TStream() override = default;

    // Bytes actually transferred; less than count only at the end of the data.
    // A negative count transfers nothing.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // The new position from the start; -1 when the position is impossible
    // (negative, or a stream that cannot seek), the position then unchanged.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // Default size: seeks to the end and back.
    virtual int64_t GetSize();
    // Default: raises EStreamError (the stream has no settable size).
    virtual void SetSize(int64_t newSize);
    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

    // All or nothing: EReadError "Stream read error" / EWriteError
    // "Stream write error" when fewer bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's current position; 0 copies the whole
    // source from its start. Returns the bytes copied; raises EReadError when
    // the source ends early.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// Stream over a POSIX file descriptor that someone else owns (never closed here).
class THandleStream : public TStream {
    ZOD_CLASS(THandleStream, TStream)
public:
    explicit THandleStream(int handle) : handle_(handle) {}
    int Handle() const noexcept { return handle_; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Truncates or extends the file (EOSError on failure).
    void SetSize(int64_t newSize) override;

protected:
    int handle_;
};

// Open modes of TFileStream. The share flags are accepted for callers written
// against them; Linux has no mandatory sharing, so they are ignored.
constexpr uint16_t fmCreate = 0xFF00; // create or empty, then read and write
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// File opened by name; closes its descriptor. Raises EFCreateError
// "Cannot create file \"%s\". %s" or EFOpenError "Cannot open file \"%s\". %s"
// with the system's message. A folder is refused as a file.
class TFileStream : public THandleStream {
    ZOD_CLASS(TFileStream, THandleStream)
public:
    TFileStream(const UnicodeString& fileName, uint16_t mode, uint32_t rights = 0666);
    ~TFileStream() override;
    const UnicodeString& FileName() const noexcept { return fileName_; }

private:
    UnicodeString fileName_;
};

// Growable stream in memory.
class TMemoryStream : public TStream {
    ZOD_CLASS(TMemoryStream, TStream)
public:
    TMemoryStream() = default;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    // New bytes are zero; a position past the new end moves to the end.
    void SetSize(int64_t newSize) override;

    uint8_t* Memory() noexcept { return data_.data(); }
    const uint8_t* Memory() const noexcept { return data_.data(); }
    void Clear() noexcept { data_.clear(); data_.shrink_to_fit(); position_ = 0; }

    // Replaces the content by the whole of stream (from its start when it can
    // seek, else the rest of it); position 0.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const UnicodeString& fileName);
    // Writes the whole content (not only from the position).
    void SaveToStream(TStream& stream);
    // Temporary file beside the target, renamed into place.
    void SaveToFile(const UnicodeString& fileName);

protected:
    TBytes data_;
    int64_t position_ = 0;
};

// Memory stream over a byte array, for code that wants the bytes back.
class TBytesStream : public TMemoryStream {
    ZOD_CLASS(TBytesStream, TMemoryStream)
public:
    TBytesStream() = default;
    explicit TBytesStream(TBytes bytes) { data_ = std::move(bytes); }
    const TBytes& Bytes() const noexcept { return data_; }
    TBytes TakeBytes() noexcept { position_ = 0; return std::move(data_); }
};

// ---------------------------------------------------------------------------
// String lists. Items are texts with an optional object each; the objects are
// not owned unless OwnsObjects (then a reference-counted object loses the
// list's reference, any other object is deleted, when its item goes).

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
    ZOD_CLASS(TStrings, TObject)
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    ~TStrings() override = default;

    // -- Storage, provided by descendants.
    virtual int GetCount() const = 0;
    virtual UnicodeString Get(int index) const = 0;
    virtual void Put(int index, const UnicodeString& s);
    virtual TObject* GetObject(int index) const;
    virtual void PutObject(int index, TObject* obj);
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    virtual void InsertObject(int index, const UnicodeString& s, TObject* obj) = 0;

    // -- Comparison. Ignores case through the user's locale by default.
    virtual int CompareStrings(const UnicodeString& a, const UnicodeString& b) const;

    int Count() const { return GetCount(); }
    UnicodeString operator[](int index) const { return Get(index); }
    UnicodeString Strings(int index) const { return Get(index); }
    void SetStrings(int index, const UnicodeString& s) { Put(index, s); }
    TObject* Objects(int index) const { return GetObject(index); }
    void SetObjects(int index, TObject* obj) { PutObject(index, obj); }

    virtual int Add(const UnicodeString& s) { return AddObject(s, nullptr); }
    virtual int AddObject(const UnicodeString& s, TObject* obj);
    void AddStrings(const TStrings& strings);
    void Insert(int index, const UnicodeString& s) { InsertObject(index, s, nullptr); }
    virtual void Exchange(int index1, int index2);
    // Moves an item with its object to newIndex (0..Count-1).
    virtual void Move(int curIndex, int newIndex);

    // First item that compares equal by CompareStrings, -1 when none.
    virtual int IndexOf(const UnicodeString& s) const;
    // First item "name<separator>..." whose name part compares equal, -1 when none.
    virtual int IndexOfName(const UnicodeString& name) const;
    int IndexOfObject(const TObject* obj) const;
    bool Contains(const UnicodeString& s) const { return IndexOf(s) >= 0; }
    bool Equals(const TStrings& other) const; // same count, texts equal unit by unit

    // Copies the texts, objects and text settings (never the ownership).
    // An owning list must not take objects that another owner frees.
    virtual void Assign(const TStrings& source);

    // -- Name=value items.
    char16_t NameValueSeparator() const noexcept { return nameValueSeparator_; }
    void SetNameValueSeparator(char16_t c) noexcept { nameValueSeparator_ = c; }
    // The part before the first separator; empty when there is none.
    UnicodeString Names(int index) const;
    UnicodeString Values(const UnicodeString& name) const;
    // A non-empty value replaces or adds "name=value"; an empty one deletes the item.
    void SetValues(const UnicodeString& name, const UnicodeString& value);
    // The part after the first separator; empty when there is none.
    UnicodeString ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const UnicodeString& value);

    // -- Whole text. Reading puts LineBreak ("\n" by default) after every item;
    // writing splits at CR LF, LF or CR, and a final break adds no empty item.
    UnicodeString Text() const;
    virtual void SetText(const UnicodeString& text);
    const UnicodeString& LineBreak() const noexcept { return lineBreak_; }
    void SetLineBreak(const UnicodeString& lb) { lineBreak_ = lb; }

    // -- Delimited text: items containing blanks, controls, the quote or the
    // delimiter are quoted (quotes doubled). Outside quotes blanks also
    // separate items unless StrictDelimiter.
    char16_t Delimiter() const noexcept { return delimiter_; }
    void SetDelimiter(char16_t c) noexcept { delimiter_ = c; }
    char16_t QuoteChar() const noexcept { return quoteChar_; }
    void SetQuoteChar(char16_t c) noexcept { quoteChar_ = c; }
    bool StrictDelimiter() const noexcept { return strictDelimiter_; }
    void SetStrictDelimiter(bool v) noexcept { strictDelimiter_ = v; }
    UnicodeString DelimitedText() const;
    void SetDelimitedText(const UnicodeString& text);
    // Delimited text with "," and the double quote, not strict, whatever the
    // settings (which are left as they are).
    UnicodeString CommaText() const;
    void SetCommaText(const UnicodeString& text);

    // -- Files and streams: read by byte-order mark (UTF-8, UTF-16 LE/BE; no
    // mark is UTF-8, malformed bytes become U+FFFD); written as UTF-8 without
    // a mark. Files are saved through a temporary file renamed into place.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const UnicodeString& fileName);
    void SaveToFile(const UnicodeString& fileName) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return updateCount_; }

protected:
    // Called with true on the first BeginUpdate and false on the last EndUpdate.
    virtual void SetUpdateState(bool /*updating*/) {}
    // Raises EListError "List index out of bounds (%d)".
    [[noreturn]] static void IndexError(int index);

private:
    UnicodeString FormatDelimited(char16_t delimiter, char16_t quoteChar, bool strict) const;
    void ParseDelimited(const UnicodeString& text, char16_t delimiter, char16_t quoteChar, bool strict);

private:
    UnicodeString lineBreak_{u"\n"};
    char16_t nameValueSeparator_ = u'=';
    char16_t delimiter_ = u',';
    char16_t quoteChar_ = u'"';
    bool strictDelimiter_ = false;
    int updateCount_ = 0;
};

class TStringList;
// Compares the items at index1 and index2 of list.
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;

class TStringList : public TStrings {
    ZOD_CLASS(TStringList, TStrings)
public:
    explicit TStringList(bool ownsObjects = false) : ownsObjects_(ownsObjects) {}
    ~TStringList() override;

    int GetCount() const override { return static_cast<int>(items_.size()); }
    UnicodeString Get(int index) const override;
    // Refused on a sorted list: EListError "Operation not allowed on sorted list".
    void Put(int index, const UnicodeString& s) override;
    TObject* GetObject(int index) const override;
    // Replaces the object without releasing the old one (as the platform does).
    void PutObject(int index, TObject* obj) override;
    void Clear() override;
    void Delete(int index) override;
    // Refused on a sorted list; index 0..Count.
    void InsertObject(int index, const UnicodeString& s, TObject* obj) override;
    // Sorted lists insert at the sorted place and follow Duplicates.
    int AddObject(const UnicodeString& s, TObject* obj) override;
    void Exchange(int index1, int index2) override;
    // Refused on a sorted list.
    void Move(int curIndex, int newIndex) override;
    int IndexOf(const UnicodeString& s) const override;
    void Assign(const TStrings& source) override;

    // Case-sensitive: locale comparison with case; otherwise ignoring case.
    int CompareStrings(const UnicodeString& a, const UnicodeString& b) const override;

    // Binary search by CompareStrings. Returns whether s was found; index is
    // where it is (the first of equal items under dupAccept) or would go.
    virtual bool Find(const UnicodeString& s, int& index) const;
    // Stable sort by CompareStrings (also of a list that is kept sorted).
    virtual void Sort();
    // Stable sort by compare, which sees the list as it was before sorting.
    // Refused on a sorted list (it would break the order Find relies on).
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const noexcept { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const noexcept { return duplicates_; }
    void SetDuplicates(TDuplicates d) noexcept { duplicates_ = d; }
    bool CaseSensitive() const noexcept { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    bool OwnsObjects() const noexcept { return ownsObjects_; }
    void SetOwnsObjects(bool value) noexcept { ownsObjects_ = value; }
    void Reserve(int capacity) { if (capacity > 0) items_.reserve(static_cast<std::size_t>(capacity)); }

protected:
    struct TStringItem {
        UnicodeString str;
        TObject* obj = nullptr;
    };
    const TStringItem& Item(int index) const { return items_[static_cast<std::size_t>(index)]; }
    void CheckIndex(int index) const {
        if (static_cast<unsigned>(index) >= items_.size()) IndexError(index);
    }

private:
    void InsertItem(int index, const UnicodeString& s, TObject* obj);
    void ReleaseObject(TObject* obj) noexcept;
    void SortItems();

    std::vector<TStringItem> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    bool ownsObjects_;
    TDuplicates duplicates_ = dupIgnore;
};

} // namespace zod
