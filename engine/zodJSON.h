// JSON document model: a tree of reference-counted values (objects, arrays,
// immediates), the parser over UTF-16 text with positioned errors, and the
// compact and beautified writers.
//
// Ownership: a container holds one reference to each of its members; the
// member's Owner() points back. A value belongs to at most one container.
// Values are created through the static Create functions (RefPtr) or the
// container's AddXxx helpers (which return a pointer owned by the container).
//
// Navigation chains over values that may be missing go through TzodJSONRef,
// whose accessors accept a nil value and answer nil, the empty text or zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zodBase.h"
#include "zodString.h"
#include "zodUtilsContainers.h"

namespace zod {

enum TzodJSONValueType : uint8_t {
    jvtUndefined = 0,
    jvtNull = 1,
    jvtObject = 2,
    jvtArray = 3,
    jvtString = 4,
    jvtNumber = 5,
    jvtBoolean = 6,
};

enum TzodJSONDuplicatesOption : uint8_t {
    jdoKeep = 0,      // every member is kept; lookups find the first
    jdoOverwrite = 1, // only the last member of a name stays
};

ZOD_EXCEPTION(EzodJSONException, Exception);
ZOD_EXCEPTION(EzodJSONParseError, EzodJSONException);
ZOD_EXCEPTION(EzodJSONWriterError, EzodJSONException);

class TzodJSONValue;
class TzodJSONObject;
class TzodJSONArray;
class TzodJSONImmediate;
class TzodJSONParserState;
class TzodJSONWriter;
class TWriteOnlyBlockStream;
class TStrings;
class Variant;

// Enumerates the members of an object or the elements of an array.
struct TzodJSONElementEnumerator {
    int Index = -1;
    int Last = -1;
    const TzodJSONValue* Value = nullptr;

    bool MoveNext() noexcept {
        if (Index >= Last) return false;
        ++Index;
        return true;
    }
    TzodJSONValue* Current() const;
};

// ---------------------------------------------------------------------------

class TzodJSONValue : public TRefCountedObject {
    ZOD_CLASS(TzodJSONValue, TRefCountedObject)
    friend class TzodJSONObject;
    friend class TzodJSONArray;
    friend class TzodJSONParserState;

public:
    TzodJSONValue(const TzodJSONValue&) = delete;
    TzodJSONValue& operator=(const TzodJSONValue&) = delete;

    // Reads the first value of the text; nil when the text holds no value
    // (empty, blanks only, or a closing bracket first). What follows the first
    // value is not examined. Raises EzodJSONParseError "<reason>, at <where>".
    static RefPtr<TzodJSONValue> ParseString(const UnicodeString& text,
                                             TzodJSONDuplicatesOption duplicatesOption = jdoKeep);

    // The object or array holding this value; nil for a root or detached value.
    TzodJSONValue* Owner() const noexcept { return owner_; }

    virtual TzodJSONValueType GetValueType() const noexcept = 0;
    virtual bool IsImmediateValue() const noexcept { return false; }

    int GetElementCount() const { return DoElementCount(); }
    // Object: member name; array: the index in decimal; empty out of range.
    UnicodeString GetName(int index) const { return DoGetName(index); }
    // Member value or element; nil out of range.
    TzodJSONValue* GetElement(int index) const { return DoGetElement(index); }
    // Object: first member of that name (case-sensitive); array: the element
    // at the name read as an integer; nil when absent.
    TzodJSONValue* GetItem(const UnicodeString& name) const { return DoGetItem(name); }
    // An ordinal index goes to GetElement, any other to GetItem with its text.
    TzodJSONValue* GetValue(const Variant& index) const;
    // The value as an immediate; raises EzodJSONException "Not a value" for
    // objects and arrays.
    TzodJSONImmediate* Value();

    TzodJSONElementEnumerator GetEnumerator() const { return {-1, GetElementCount() - 1, this}; }

    // Deep copy without owner.
    RefPtr<TzodJSONValue> Clone() const { return DoClone(); }
    // Removes the value from its owner (if any) and hands over the reference
    // the owner held.
    [[nodiscard]] RefPtr<TzodJSONValue> Detach();

    // A nil value deletes; see the containers for the details. The container
    // takes a reference of its own to the value; a value owned elsewhere is
    // moved here.
    void SetElement(int index, TzodJSONValue* value) { DoSetElement(index, value); }
    void SetItem(const UnicodeString& name, TzodJSONValue* value) { DoSetItem(name, value); }
    void SetValue(const Variant& index, TzodJSONValue* value);
    // Object with object only: clones of the other's members replace or join
    // the members of the same names. A nil other changes nothing.
    void Extend(const TzodJSONValue* other);

    UnicodeString ToJSONString() const;
    UnicodeString ToBeautifiedJSONString(int initialIndent = 0, int indentStep = 1) const;
    virtual void WriteTo(TzodJSONWriter& writer) const = 0;

protected:
    TzodJSONValue() = default;
    ~TzodJSONValue() override;

    virtual void DetachChild(TzodJSONValue* child);
    virtual UnicodeString DoGetName(int index) const;
    virtual TzodJSONValue* DoGetElement(int index) const;
    virtual void DoSetElement(int index, TzodJSONValue* value) = 0;
    virtual TzodJSONValue* DoGetItem(const UnicodeString& name) const;
    virtual void DoSetItem(const UnicodeString& name, TzodJSONValue* value) = 0;
    virtual int DoElementCount() const { return 0; }
    virtual void DoParse(char16_t initialChar, TzodJSONParserState& state) = 0;
    virtual RefPtr<TzodJSONValue> DoClone() const = 0;
    virtual void DoExtend(const TzodJSONValue* other) = 0;

    // Ownership transfer helpers of the containers.
    static void TakeOwnership(TzodJSONValue* container, TzodJSONValue* value);
    static void ReleaseOwned(TzodJSONValue* value) noexcept;
    // Detaches a value that belongs to another container (or to this one) so
    // that it can be stored here; the caller holds a reference meanwhile.
    static void DetachForMove(TzodJSONValue* value);
    // Asserts that storing value in container does not make a cycle.
    static void CheckNoCycle(const TzodJSONValue* container, const TzodJSONValue* value);

private:
    TzodJSONValue* owner_ = nullptr;
};

// Range-for over elements: for (TzodJSONValue* v : *value).
class TzodJSONElementIterator {
public:
    TzodJSONElementIterator(const TzodJSONValue* v, int i) : v_(v), i_(i) {}
    TzodJSONValue* operator*() const { return v_->GetElement(i_); }
    TzodJSONElementIterator& operator++() { ++i_; return *this; }
    bool operator!=(const TzodJSONElementIterator& o) const { return i_ != o.i_; }

private:
    const TzodJSONValue* v_;
    int i_;
};
inline TzodJSONElementIterator begin(const TzodJSONValue& v) { return {&v, 0}; }
inline TzodJSONElementIterator end(const TzodJSONValue& v) { return {&v, v.GetElementCount()}; }

inline TzodJSONValue* TzodJSONElementEnumerator::Current() const { return Value ? Value->GetElement(Index) : nullptr; }

// ---------------------------------------------------------------------------

struct TzodJSONPair {
    UnicodeString Name;
    uint32_t Hash;
    TzodJSONValue* Value; // one reference held by the object
};

class TzodJSONObject final : public TzodJSONValue {
    ZOD_CLASS(TzodJSONObject, TzodJSONValue)
public:
    TzodJSONObject() = default;
    static RefPtr<TzodJSONObject> Create() { return MakeRef<TzodJSONObject>(); }

    TzodJSONValueType GetValueType() const noexcept override { return jvtObject; }

    // Appends a member without looking for an existing one of that name. The
    // value must not have an owner.
    void Add(const UnicodeString& name, TzodJSONValue* value);
    TzodJSONObject* AddObject(const UnicodeString& name);
    TzodJSONArray* AddArray(const UnicodeString& name);
    TzodJSONImmediate* AddValue(const UnicodeString& name);
    TzodJSONImmediate* AddStringValue(const UnicodeString& name, const UnicodeString& value);
    TzodJSONImmediate* AddNumberValue(const UnicodeString& name, double value);
    TzodJSONImmediate* AddBooleanValue(const UnicodeString& name, bool value);

    // Index of the first member of that name, -1 when absent.
    int IndexOfName(const UnicodeString& name) const;
    // Keeps only the last member of each name, at its own position.
    void MergeDuplicates();
    void Clear();

    void WriteTo(TzodJSONWriter& writer) const override;

protected:
    ~TzodJSONObject() override;

    void DetachChild(TzodJSONValue* child) override;
    UnicodeString DoGetName(int index) const override;
    TzodJSONValue* DoGetElement(int index) const override;
    void DoSetElement(int index, TzodJSONValue* value) override;
    TzodJSONValue* DoGetItem(const UnicodeString& name) const override;
    void DoSetItem(const UnicodeString& name, TzodJSONValue* value) override;
    int DoElementCount() const override { return static_cast<int>(items_.size()); }
    void DoParse(char16_t initialChar, TzodJSONParserState& state) override;
    RefPtr<TzodJSONValue> DoClone() const override;
    void DoExtend(const TzodJSONValue* other) override;

private:
    void Append(const UnicodeString& name, uint32_t hash, TzodJSONValue* value);
    void DeleteAt(int index);

    std::vector<TzodJSONPair> items_;
};

class TzodJSONArray final : public TzodJSONValue {
    ZOD_CLASS(TzodJSONArray, TzodJSONValue)
public:
    TzodJSONArray() = default;
    static RefPtr<TzodJSONArray> Create() { return MakeRef<TzodJSONArray>(); }

    TzodJSONValueType GetValueType() const noexcept override { return jvtArray; }

    // Appends; a value owned by another container is moved here.
    void Add(TzodJSONValue* value);
    TzodJSONImmediate* AddValue();
    void Clear();

    void WriteTo(TzodJSONWriter& writer) const override;

protected:
    ~TzodJSONArray() override;

    void DetachChild(TzodJSONValue* child) override;
    UnicodeString DoGetName(int index) const override;
    TzodJSONValue* DoGetElement(int index) const override;
    void DoSetElement(int index, TzodJSONValue* value) override;
    TzodJSONValue* DoGetItem(const UnicodeString& name) const override;
    void DoSetItem(const UnicodeString& name, TzodJSONValue* value) override;
    int DoElementCount() const override { return static_cast<int>(elements_.size()); }
    void DoParse(char16_t initialChar, TzodJSONParserState& state) override;
    RefPtr<TzodJSONValue> DoClone() const override;
    void DoExtend(const TzodJSONValue* other) override;

private:
    void Append(TzodJSONValue* value);

    std::vector<TzodJSONValue*> elements_; // one reference each
};

class TzodJSONImmediate final : public TzodJSONValue {
    ZOD_CLASS(TzodJSONImmediate, TzodJSONValue)
public:
    TzodJSONImmediate() = default;
    static RefPtr<TzodJSONImmediate> Create() { return MakeRef<TzodJSONImmediate>(); }

    TzodJSONValueType GetValueType() const noexcept override { return kind_; }
    bool IsImmediateValue() const noexcept override { return true; }

    // undefined "undefined"; null "Null"; number through FloatToStr.
    UnicodeString GetAsString() const;
    // string through the default format settings (0 when it does not
    // convert); boolean true -1; undefined and null 0.
    double GetAsNumber() const;
    // GetAsNumber rounded half to even; EMathError when no Int64 holds it.
    int64_t GetAsInteger() const;
    // string: only "true"; number: not 0.
    bool GetAsBoolean() const;
    bool IsNull() const noexcept { return kind_ == jvtNull; }

    void SetAsString(const UnicodeString& value);
    void SetAsNumber(double value);
    void SetAsBoolean(bool value);
    // true: null; false: a null value becomes the empty string.
    void SetIsNull(bool value);

    void WriteTo(TzodJSONWriter& writer) const override;

protected:
    ~TzodJSONImmediate() override = default;

    void DoSetElement(int index, TzodJSONValue* value) override;
    void DoSetItem(const UnicodeString& name, TzodJSONValue* value) override;
    void DoParse(char16_t initialChar, TzodJSONParserState& state) override;
    RefPtr<TzodJSONValue> DoClone() const override;
    void DoExtend(const TzodJSONValue* other) override;

private:
    TzodJSONValueType kind_ = jvtUndefined;
    bool boolean_ = false;
    double number_ = 0;
    UnicodeString string_;
};

// ---------------------------------------------------------------------------
// Nil-safe view of a value for navigation chains:
//   TzodJSONRef(root)[u"app"][u"name"].GetAsString()  // "undefined" when missing

class TzodJSONRef {
public:
    TzodJSONRef(const TzodJSONValue* v = nullptr) noexcept : v_(const_cast<TzodJSONValue*>(v)) {}
    template <class T> TzodJSONRef(const RefPtr<T>& v) noexcept : v_(v.get()) {}

    TzodJSONValue* get() const noexcept { return v_; }
    TzodJSONValue* operator->() const noexcept { return v_; }
    explicit operator bool() const noexcept { return v_ != nullptr; }
    friend bool operator==(TzodJSONRef a, std::nullptr_t) noexcept { return a.v_ == nullptr; }

    // jvtUndefined for nil.
    TzodJSONValueType GetValueType() const noexcept { return v_ ? v_->GetValueType() : jvtUndefined; }
    int GetElementCount() const { return v_ ? v_->GetElementCount() : 0; }
    UnicodeString GetName(int index) const { return v_ ? v_->GetName(index) : UnicodeString(); }
    TzodJSONRef GetElement(int index) const { return v_ ? v_->GetElement(index) : nullptr; }
    TzodJSONRef GetItem(const UnicodeString& name) const { return v_ ? v_->GetItem(name) : nullptr; }
    TzodJSONRef operator[](int index) const { return GetElement(index); }
    TzodJSONRef operator[](const UnicodeString& name) const { return GetItem(name); }
    TzodJSONRef operator[](const char16_t* name) const { return GetItem(UnicodeString(name)); }
    TzodJSONRef GetValue(const Variant& index) const;
    // nil for nil; raises "Not a value" for objects and arrays.
    TzodJSONImmediate* Value() const { return v_ ? v_->Value() : nullptr; }
    TzodJSONElementEnumerator GetEnumerator() const { return {-1, GetElementCount() - 1, v_}; }

    // The immediate accessors through Value(): nil gives "undefined", NaN,
    // false.
    UnicodeString GetAsString() const;
    double GetAsNumber() const;
    int64_t GetAsInteger() const;
    bool GetAsBoolean() const;

    RefPtr<TzodJSONValue> Clone() const { return v_ ? v_->Clone() : nullptr; }
    // nil raises "Can't set element "%d" of Undefined" / "Can't set member "%s" of Undefined".
    void SetElement(int index, TzodJSONValue* value) const;
    void SetItem(const UnicodeString& name, TzodJSONValue* value) const;
    // The value must not be nil (assertion).
    void SetValue(const Variant& index, TzodJSONValue* value) const;

    UnicodeString ToJSONString() const { return v_ ? v_->ToJSONString() : UnicodeString(); }
    UnicodeString ToBeautifiedJSONString(int initialIndent = 0, int indentStep = 1) const {
        return v_ ? v_->ToBeautifiedJSONString(initialIndent, indentStep) : UnicodeString();
    }

private:
    TzodJSONValue* v_;
};

// ---------------------------------------------------------------------------
// Writers. Out-of-order calls raise EzodJSONWriterError "Name expected" (a
// value where a member name is due) or "Value expected" (closing an object
// while a name waits for its value); other misuse is an assertion.

// Writes text as a JSON string literal: up to its end or its first character
// 0; control characters, quote and backslash escaped, units from 256 up as
// \uXXXX, the rest (32 to 255, "/" included) as they are.
void WriteJSONString(TWriteOnlyBlockStream& stream, const UnicodeString& text);
void WriteJSONString(TWriteOnlyBlockStream& stream, std::u16string_view text);

// The text of a Double in JSON: the shortest digits that read back to the
// same Double, fixed notation for at most 15 integer digits and magnitudes
// from 0.00001 on, otherwise mantissa, "E" and exponent (1E20, 1.5E-7).
// NaN and the infinities have no JSON form and are written as null.
UnicodeString JSONNumberText(double value);

class TzodJSONWriter : public TObject {
    ZOD_CLASS(TzodJSONWriter, TObject)
public:
    // A nil stream: the writer takes one from the pool and returns it when
    // destroyed. A given stream stays the caller's.
    explicit TzodJSONWriter(TWriteOnlyBlockStream* stream = nullptr);
    TzodJSONWriter(const TzodJSONWriter&) = delete;
    TzodJSONWriter& operator=(const TzodJSONWriter&) = delete;
    ~TzodJSONWriter() override;

    virtual void BeginObject();
    virtual void EndObject();
    virtual void BeginArray();
    virtual void EndArray();
    virtual void WriteName(const UnicodeString& name);

    void WriteString(const UnicodeString& value);
    void WriteNumber(double value);
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value);
    void WriteNull();
    // An array of the list's lines.
    void WriteStrings(const TStrings& list);

    // The text written so far.
    UnicodeString ToString() const;
    TWriteOnlyBlockStream& Stream() noexcept { return *stream_; }

protected:
    enum TState : uint8_t {
        wsNone = 0,        // nothing written yet
        wsObject = 1,      // inside an object, no member yet
        wsObjectValue = 2, // inside an object, after a complete member
        wsObjectName = 3,  // after a member name, its value is due
        wsArray = 4,       // inside an array, no element yet
        wsArrayValue = 5,  // inside an array, after an element
        wsDone = 6,        // a complete top-level value was written
    };

    virtual void BeforeWriteValue();
    void AfterWriteValue() noexcept;
    void WriteRaw(std::u16string_view text);

    TWriteOnlyBlockStream* stream_;
    TState state_ = wsNone;

private:
    void OpenContainer(TState inner, char16_t bracket);
    void CloseContainer(char16_t bracket);

    std::unique_ptr<TWriteOnlyBlockStream> ownStream_;
    TTightStack<uint8_t> stack_;
};

// Same tokens with CR LF line breaks and tab indentation.
class TzodJSONBeautifiedWriter : public TzodJSONWriter {
    ZOD_CLASS(TzodJSONBeautifiedWriter, TzodJSONWriter)
public:
    TzodJSONBeautifiedWriter(TWriteOnlyBlockStream* stream, int initialIndent, int indentStep);

    void BeginObject() override;
    void EndObject() override;
    void BeginArray() override;
    void EndArray() override;
    void WriteName(const UnicodeString& name) override;

protected:
    void BeforeWriteValue() override;

private:
    void WriteLineBreak();
    void BeforeClose();

    int indent_;
    int indentStep_;
};

// ---------------------------------------------------------------------------
// Parser state over one text. The text is zero-terminated; character 0 ends it.

class TzodJSONParserState : public TObject {
    ZOD_CLASS(TzodJSONParserState, TObject)
public:
    // Deeper nesting is refused with a parse error rather than recursing on.
    static constexpr int MaxDepth = 512;

    TzodJSONParserState(const UnicodeString& text, TzodJSONDuplicatesOption duplicatesOption);

    TzodJSONDuplicatesOption DuplicatesOption() const noexcept { return duplicatesOption_; }
    // "line 1, col %d" or "line %d, col %d (offset %d)".
    UnicodeString Location() const;

    // Reads one value: nil at the end of the text or at a closing bracket.
    RefPtr<TzodJSONValue> ParseJSONValue();

    // The next character (0 at and past the end; the position stops one past
    // the end so that it always counts the characters read).
    char16_t NeedChar() noexcept {
        if (pos_ >= length_) {
            if (pos_ == length_) ++pos_;
            return 0;
        }
        char16_t c = chars_[pos_++];
        if (c == u'\n') {
            lineStart_ = pos_;
            ++lineCount_;
        }
        return c;
    }
    static bool IsWhiteSpace(char16_t c) noexcept { return (c >= 9 && c <= 13) || c == 32; }
    char16_t SkipWhiteSpace() noexcept {
        char16_t c;
        do c = NeedChar(); while (IsWhiteSpace(c));
        return c;
    }
    // From the last character on: skips it and the blanks after it when blank.
    char16_t SkipWhiteSpaceFromTrail() noexcept {
        char16_t c = trailCharacter_;
        while (IsWhiteSpace(c)) c = NeedChar();
        return c;
    }

    // Reads a string after its opening quote.
    UnicodeString ParseJSONString();
    // Reads a number whose first character was read.
    double ParseJSONNumber(char16_t initialChar);

    [[noreturn]] void RaiseJSONParseError(const UnicodeString& message);
    [[noreturn]] void RaiseJSONParseError(const char* format, char16_t c);

    char16_t TrailCharacter() const noexcept { return trailCharacter_; }
    void SetTrailCharacter(char16_t c) noexcept { trailCharacter_ = c; }

    // Nesting guard of the containers.
    void EnterContainer();
    void LeaveContainer() noexcept { --depth_; }

private:
    UnicodeString text_; // kept alive while parsing
    const char16_t* chars_;
    int64_t length_;
    int64_t pos_ = 0;       // characters read
    int64_t lineStart_ = 0; // position after the last line feed read
    int64_t lineCount_ = 0; // line feeds read
    char16_t trailCharacter_ = u' ';
    TzodJSONDuplicatesOption duplicatesOption_;
    int depth_ = 0;
    std::u16string buffer_; // scratch of escaped strings
};

// The text of a character in parse errors: its code below 32, itself below
// 128, else U+XXXX.
UnicodeString JSONCharDisplay(char16_t c);

} // namespace zod
