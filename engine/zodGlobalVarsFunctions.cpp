/*
 * Keeps two process-wide stores, one of named variables and one of named queues, and exposes them
 * to host code and to scripts. Each store has its own lock. Calls in GlobalVars take that lock
 * through a scope guard, look the name up in a hash and copy Variants in or out, so callers do not
 * hold pointers into a store. Saving writes the variables as tagged binary values, and loading
 * parses such data into a separate hash before swapping it in. The script wrappers near the end
 * evaluate their arguments and forward to GlobalVars, and the registration function binds them to
 * script names and parameter lists.
 */
#include "zodGlobalVarsFunctions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zodClasses.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodLibFunctionsInternal.h"
#include "zodScriptObjects.h"
#include "zodUtils.h"
#include "zodUtilsContainers.h"
#include "zodXPlatform.h"

namespace zod {

namespace {

using TVarHash = TSimpleNameObjectHash<TGlobalVar>;
using TGlobalQueue = TSimpleQueue<Variant>;
using TNameGlobalQueueHash = TSimpleNameObjectHash<TGlobalQueue>;

constexpr char cFileTag[] = "GBF 2.0";
// The length leaves out the terminating zero of cFileTag, and must change together with it because
// saving and parsing both use it.
constexpr int cFileTagLength = 7;

// Holds the read side of the lock for a scope, so early returns and exceptions still end the read.
// Copying is disabled because a copy would call EndRead a second time for one BeginRead.
class TReadLocked {
public:
    explicit TReadLocked(TMultiReadSingleWrite& lock) : lock_(lock) { lock_.BeginRead(); }
    ~TReadLocked() { lock_.EndRead(); }
    TReadLocked(const TReadLocked&) = delete;
    TReadLocked& operator=(const TReadLocked&) = delete;

private:
    TMultiReadSingleWrite& lock_;
};

// The exclusive counterpart of TReadLocked, needed wherever a hash, a stored value or the names
// cache may change.
class TWriteLocked {
public:
    explicit TWriteLocked(TMultiReadSingleWrite& lock) : lock_(lock) { lock_.BeginWrite(); }
    ~TWriteLocked() { lock_.EndWrite(); }
    TWriteLocked(const TWriteLocked&) = delete;
    TWriteLocked& operator=(const TWriteLocked&) = delete;

private:
    TMultiReadSingleWrite& lock_;
};

// Lock guards both other fields. Vars is held by pointer so that a load or a shrink can replace
// the whole table at once. An empty NamesCache means it must be rebuilt, so code that adds or
// removes a name has to clear it while holding the write lock.
struct TVarStore {
    TMultiReadSingleWrite Lock;
    std::unique_ptr<TVarHash> Vars = std::make_unique<TVarHash>();
    UnicodeString NamesCache;
    // The hash does not free its variables when it is destroyed, so they are cleaned out first.
    ~TVarStore() { Vars->Clean(); }
};

// Queues have a lock of their own, so queue traffic does not hold up readers and writers of
// variables.
struct TQueueStore {
    TMultiReadSingleWrite Lock;
    TNameGlobalQueueHash Queues;
    ~TQueueStore() { Queues.Clean(); }
};

// Lives from the first use to the end of the process.
TVarStore& VarStore() {
    // C++ initialises a local static once even when several threads arrive together, so the first
    // use needs no lock.
    static TVarStore store;
    return store;
}
TQueueStore& QueueStore() {
    static TQueueStore store;
    return store;
}

// A variable is already dead in the millisecond equal to its Expire. Callers may pass 0 as now
// when Expire is 0, since the clock is then not consulted.
bool IsLive(const TGlobalVar* gv, int64_t now) noexcept { return gv->Expire == 0 || gv->Expire > now; }

// Objects, interfaces and arrays belong to the run that made them: the store
// would keep them past its end.
void CheckStorable(const Variant& v) {
    // An interface variant holding null passes, as it keeps nothing of the run alive.
    if (v.IsArray() || (v.IsInterface() && v.AsInterfaceUnchecked() != nullptr))
        throw EGlobalVarError(u"Global variables and queues cannot hold objects, interfaces or arrays");
}

constexpr double cMillisecondsPerDay = 86400000.0;

// Turns a lifetime in seconds into an absolute MillisecondClock time, where 0 stands for no
// expiry. For example, 1.5 seconds at clock 10000 gives 11500.
int64_t ExpireFromSeconds(double seconds) {
    // Written as a negated comparison so that NaN, like zero and negative values, means no expiry.
    if (!(seconds > 0)) return 0;
    int64_t now = MillisecondClock();
    double ms = seconds * 1000.0;
    // Beyond the clock's range the value simply never expires in practice.
    if (!(ms < 4e18)) return std::numeric_limits<int64_t>::max();
    // A positive lifetime under half a millisecond rounds to now, which IsLive already treats as
    // expired.
    return now + std::llround(ms);
}

// ---- Encoding

static_assert(std::numeric_limits<long double>::digits == 64, "10-byte extended floats need x87 long double");

void WriteByte(TWriteOnlyBlockStream& s, uint8_t b) { s.WriteBytes(&b, 1); }
// Writes the low byte first whatever the machine's own byte order, so 0x1234 becomes 34 12. The
// value is made unsigned before shifting so that negative numbers are split by their bit pattern.
template <class T>
void WriteLE(TWriteOnlyBlockStream& s, T v) {
    uint8_t buf[sizeof(T)];
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i) buf[i] = static_cast<uint8_t>(u >> (8 * i));
    s.WriteBytes(buf, sizeof(T));
}

// Picks the shorter of UTF-8 and UTF-16 and writes a marker, a length and the characters. "abc"
// takes 3 bytes against 6 and becomes 6, 3 and the letters; 300 ASCII letters use marker 12 with a
// four-byte length; "café" takes 5 bytes against 8 and uses 20, because it has bytes above 127.
// The markers used here are all non-zero, which lets a 0 byte end a list of names.
void WriteStringValue(TWriteOnlyBlockStream& s, const UnicodeString& text) {
    std::string utf8 = text.toUtf8();
    // On a tie UTF-16 is used. The empty string is such a tie, 0 against 0, and is written as
    // marker 18 with a count of zero.
    if (utf8.size() < 2 * static_cast<size_t>(text.length())) {
        bool high = false;
        for (unsigned char c : utf8) high |= c >= 128;
        if (high) {
            WriteByte(s, 20);
            WriteLE<int32_t>(s, static_cast<int32_t>(utf8.size()));
        } else if (utf8.size() > 255) {
            WriteByte(s, 12);
            WriteLE<int32_t>(s, static_cast<int32_t>(utf8.size()));
        } else {
            WriteByte(s, 6);
            WriteByte(s, static_cast<uint8_t>(utf8.size()));
        }
        s.WriteBytes(utf8.data(), static_cast<int64_t>(utf8.size()));
    } else {
        WriteByte(s, 18);
        // This count is in 16-bit units, while the lengths in the UTF-8 branches are in bytes.
        WriteLE<int32_t>(s, text.length());
        for (char16_t c : text.view()) WriteLE<uint16_t>(s, c);
    }
}

// Uses the narrowest signed width that holds the value: 127 takes one byte after its marker, 200
// takes two, 40000 takes four. The original integer type is not recorded, and TypedValue hands the
// four forms back as int64.
void WriteIntegerValue(TWriteOnlyBlockStream& s, int64_t v) {
    if (v >= -128 && v <= 127) {
        WriteByte(s, 2);
        WriteLE<int8_t>(s, static_cast<int8_t>(v));
    } else if (v >= -32768 && v <= 32767) {
        WriteByte(s, 3);
        WriteLE<int16_t>(s, static_cast<int16_t>(v));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        WriteByte(s, 4);
        WriteLE<int32_t>(s, static_cast<int32_t>(v));
    } else {
        WriteByte(s, 19);
        WriteLE<int64_t>(s, v);
    }
}

// Writes one marker byte and then the payload that TStoreReader::TypedValue expects for it. The
// two switches must stay in step, since a marker the reader does not know makes the entire load
// fail.
void WriteTypedValue(TWriteOnlyBlockStream& s, const Variant& v) {
    switch (v.VarType()) {
    case varEmpty: WriteByte(s, 13); return;
    case varNull: WriteByte(s, 0); return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: WriteIntegerValue(s, v.ToInt64()); return;
    case varSingle: {
        WriteByte(s, 15);
        uint32_t bits;
        float f = v.AsSingleUnchecked();
        std::memcpy(&bits, &f, 4);
        WriteLE<uint32_t>(s, bits);
        return;
    }
    case varDouble: {
        WriteByte(s, 5);
        // Of an x87 long double only the first 10 bytes carry the value; the rest is padding and
        // stays out of the data. A double fits into this format exactly, so narrowing it again on
        // load restores the same number.
        uint8_t buf[sizeof(long double)] = {};
        long double ext = v.AsDoubleUnchecked();
        std::memcpy(buf, &ext, 10);
        s.WriteBytes(buf, 10);
        return;
    }
    // The scaled integer is stored as it is, which avoids rounding through floating point.
    case varCurrency: WriteByte(s, 16); WriteLE<int64_t>(s, v.AsCurrencyUnchecked().scaled); return;
    case varDate: {
        WriteByte(s, 17);
        uint64_t bits;
        double d = v.AsDoubleUnchecked();
        std::memcpy(&bits, &d, 8);
        WriteLE<uint64_t>(s, bits);
        return;
    }
    // The marker itself is the value, so no payload follows.
    case varBoolean: WriteByte(s, v.AsBooleanUnchecked() ? 9 : 8); return;
    case varUString: WriteStringValue(s, v.AsStringUnchecked()); return;
    default: break;
    }
    // Other types are saved as their text and therefore come back as strings. A failed conversion
    // is reported as EGlobalVarError, which abandons the save.
    UnicodeString text;
    try {
        text = VarToStr(v);
    } catch (const Exception&) {
        throw EGlobalVarError(u"Streaming not supported");
    }
    WriteStringValue(s, text);
}

// Reads the saved bytes with every length checked against what is left.
class TStoreReader {
public:
    explicit TStoreReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // Cannot wrap below zero, because Take moves pos_ only after checking that the bytes are
    // there.
    size_t Left() const noexcept { return bytes_.size() - pos_; }
    // The returned pointer leads into bytes_, which does not change after construction, so it
    // stays valid as long as the reader does.
    const char* Take(size_t n) {
        if (n > Left()) throw EGlobalVarError(u"Global variables data is truncated");
        const char* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }
    uint8_t Byte() { return static_cast<uint8_t>(*Take(1)); }
    // Looks at the next byte without consuming it, so a list's end marker can be told from the
    // marker of a following name.
    uint8_t Peek() {
        if (Left() == 0) throw EGlobalVarError(u"Global variables data is truncated");
        return static_cast<uint8_t>(bytes_[pos_]);
    }
    template <class T>
    T LE() {
        const char* p = Take(sizeof(T));
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= static_cast<std::make_unsigned_t<T>>(static_cast<uint8_t>(p[i])) << (8 * i);
        return static_cast<T>(u);
    }
    // Reads a count of units, each unitSize bytes long. Dividing what is left, rather than
    // multiplying the count, rules out overflow: with 10 bytes left and two-byte units, a count of
    // 6 is refused because it exceeds 5.
    size_t Length(size_t unitSize) {
        uint32_t n = LE<uint32_t>();
        // A count beyond the data left is refused before anything is allocated.
        if (n > Left() / unitSize) throw EGlobalVarError(u"Global variables data is truncated");
        return n;
    }

    // Consumes one marker and its payload, the inverse of WriteTypedValue. An unknown marker
    // raises an error, since the length of its payload, and so the position of the next value,
    // cannot be known.
    Variant TypedValue() {
        switch (Byte()) {
        case 0: return Variant::Null();
        case 13: return Variant();
        case 2: return Variant(static_cast<int64_t>(LE<int8_t>()));
        case 3: return Variant(static_cast<int64_t>(LE<int16_t>()));
        case 4: return Variant(static_cast<int64_t>(LE<int32_t>()));
        case 19: return Variant(LE<int64_t>());
        case 5: {
            long double ext = 0;
            std::memcpy(&ext, Take(10), 10);
            return Variant(static_cast<double>(ext));
        }
        case 6: {
            size_t n = Byte();
            return Variant(UnicodeString::fromUtf8(std::string_view(Take(n), n)));
        }
        case 12:
        case 20: {
            size_t n = Length(1);
            return Variant(UnicodeString::fromUtf8(std::string_view(Take(n), n)));
        }
        case 18: {
            size_t n = Length(2);
            UnicodeString s = UnicodeString::ofLength(static_cast<int32_t>(n));
            if (n > 0) {
                char16_t* d = s.uniqueData();
                for (size_t i = 0; i < n; ++i) d[i] = static_cast<char16_t>(LE<uint16_t>());
            }
            return Variant(std::move(s));
        }
        case 8: return Variant(false);
        case 9: return Variant(true);
        case 15: {
            uint32_t bits = LE<uint32_t>();
            float f;
            std::memcpy(&f, &bits, 4);
            return Variant::FromSingle(f);
        }
        case 16: return Variant(Currency::FromScaled(LE<int64_t>()));
        case 17: {
            uint64_t bits = LE<uint64_t>();
            double d;
            std::memcpy(&d, &bits, 8);
            return Variant::FromDate(d);
        }
        default: throw EGlobalVarError(u"Invalid variant stream");
        }
    }
    // Used for names, which share the encoding of string values; a value of another type in that
    // place means the data is malformed.
    UnicodeString StringValue() {
        Variant v = TypedValue();
        if (!v.IsString()) throw EGlobalVarError(u"Invalid variant stream");
        return v.AsStringUnchecked();
    }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

// Frees the variables of a hash once it is out of every lock.
struct TVarHashFreer {
    void operator()(TVarHash* h) const noexcept {
        h->Clean();
        std::default_delete<TVarHash>()(h);
    }
};
using TOwnedVarHash = std::unique_ptr<TVarHash, TVarHashFreer>;

// Builds a complete hash without touching the store or its lock. An exception at any point frees
// the variables read so far through TVarHashFreer.
TOwnedVarHash ParseStore(const UnicodeString& data) {
    std::string bytes(static_cast<size_t>(data.length()), '\0');
    // Undoes the packing of one byte per character done by SaveGlobalVarsToString.
    for (int32_t i = 0; i < data.length(); ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(data[i] & 0xFF);
    if (bytes.size() < cFileTagLength || bytes.compare(0, cFileTagLength, cFileTag) != 0)
        throw EGlobalVarError(u"Invalid file tag");
    TStoreReader reader(std::move(bytes));
    reader.Take(cFileTagLength);
    TOwnedVarHash vars(std::make_unique<TVarHash>().release());
    if (reader.Byte() != 1) throw EGlobalVarError(u"Invalid variant stream");
    // Reads entries up to a 0 byte and consumes that byte too. An entry is a name and a value,
    // followed by a UTC date when withExpiry is set.
    auto readList = [&](bool withExpiry) {
        // Both clocks are read once per list, so the entries' remaining lifetimes are measured
        // from one moment.
        int64_t clock = MillisecondClock();
        double utc = CurrentUTCDateTime();
        for (;;) {
            if (reader.Peek() == 0) {
                reader.Byte();
                break;
            }
            UnicodeString name = reader.StringValue();
            auto gv = std::make_unique<TGlobalVar>();
            gv->Value = reader.TypedValue();
            if (withExpiry) {
                Variant at = reader.TypedValue();
                if (at.VarType() != varDate) throw EGlobalVarError(u"Invalid variant stream");
                // Dates count in days, so the difference is scaled to milliseconds: a date 0.5
                // days ahead leaves 43200000, which is then added to this process's own clock.
                double left = std::round((at.ToDouble() - utc) * cMillisecondsPerDay);
                // Expired meanwhile: gone, as it would have been without the save.
                if (!(left > 0)) continue;
                gv->Expire = left < 4e18 ? clock + static_cast<int64_t>(left) : std::numeric_limits<int64_t>::max();
            }
            // Ownership passes to the hash only when AddObject accepts the entry; otherwise gv
            // frees the variable at the end of the iteration.
            if (vars->AddObject(name, gv.get())) gv.release();
        }
    };
    readList(false);
    // Variables that expire follow in a list of their own, which readers of
    // the first list alone pass over.
    if (reader.Left() != 0 && reader.Peek() == 2) {
        reader.Byte();
        readList(true);
    }
    // Leftover bytes fail the load, so a damaged marker cannot pass as a shorter but valid store.
    if (reader.Left() != 0) throw EGlobalVarError(u"Unexpected data after the end of the global variables");
    return vars;
}

} // namespace

namespace GlobalVars {

// The default covers both a missing and an expired variable. A stored Null or empty value counts
// as found and is returned as it is.
Variant ReadGlobalVarDef(const UnicodeString& name, const Variant& def) {
    Variant v;
    return TryReadGlobalVar(name, v) ? v : def;
}

Variant ReadGlobalVar(const UnicodeString& name) { return ReadGlobalVarDef(name, Variant()); }

bool TryReadGlobalVar(const UnicodeString& name, Variant& value) {
    TVarStore& st = VarStore();
    TReadLocked lock(st.Lock);
    TGlobalVar* gv = st.Vars->Objects(name);
    // The clock is read only for variables that have an expiry. An expired one is reported as
    // missing but stays in the table, because removing it would need the write lock.
    if (!gv || !IsLive(gv, gv->Expire ? MillisecondClock() : 0)) return false;
    value = gv->Value;
    return true;
}

// Creates or updates a variable and returns whether its value changed. The expiry is replaced in
// either case, so writing without expireSeconds makes an expiring variable permanent.
bool WriteGlobalVar(const UnicodeString& name, const Variant& value, double expireSeconds) {
    CheckStorable(value);
    // The check and the expiry are worked out before the lock is taken, which keeps the exclusive
    // section short.
    int64_t expire = ExpireFromSeconds(expireSeconds);
    TVarStore& st = VarStore();
    TWriteLocked lock(st.Lock);
    bool changed = true;
    if (TGlobalVar* gv = st.Vars->Objects(name)) {
        // A different type alone counts as a change, even where the two values might compare as
        // equal.
        changed = gv->Value.VarType() != value.VarType() || !VarEquals(gv->Value, value);
        if (changed) gv->Value = value;
        gv->Expire = expire;
    } else {
        auto fresh = std::make_unique<TGlobalVar>();
        fresh->Value = value;
        fresh->Expire = expire;
        // The hash gets the pointer before fresh lets go of it, so an exception while inserting
        // still frees the variable.
        st.Vars->SetObjects(name, fresh.get());
        fresh.release();
        st.NamesCache = UnicodeString();
    }
    return changed;
}

// Reads, adds and stores under one write lock, so concurrent increments are not lost. A missing
// variable is created with step as its value and no expiry.
int64_t IncrementGlobalVar(const UnicodeString& name, int64_t step) {
    TVarStore& st = VarStore();
    TWriteLocked lock(st.Lock);
    TGlobalVar* gv = st.Vars->Objects(name);
    if (!gv) {
        auto fresh = std::make_unique<TGlobalVar>();
        fresh->Value = Variant(step);
        st.Vars->SetObjects(name, fresh.get());
        fresh.release();
        st.NamesCache = UnicodeString();
        return step;
    }
    if (gv->Expire != 0 && MillisecondClock() >= gv->Expire) {
        gv->Value = Variant(step);
        return step;
    }
    // The sum is converted to int64 and stored in that form, so the variable holds an integer
    // afterwards whatever type it had. The expiry of a live variable is left as it was.
    int64_t sum = VarAdd(Variant(step), gv->Value).ToInt64();
    gv->Value = Variant(sum);
    return sum;
}

bool DeleteGlobalVar(const UnicodeString& name) {
    // Declared outside the locked block so that the variable, and whatever its value holds, is
    // destroyed after the lock is released.
    std::unique_ptr<TGlobalVar> gone;
    {
        TVarStore& st = VarStore();
        TWriteLocked lock(st.Lock);
        gone.reset(st.Vars->Objects(name));
        if (!gone) return false;
        // Setting null detaches the entry without freeing the object, which gone already owns.
        st.Vars->SetObjects(name, nullptr);
        st.NamesCache = UnicodeString();
    }
    return true;
}

// The filter "*" empties the store. Another filter removes the variables whose names match it and
// also the expired ones, whatever their names; an empty filter removes just the expired ones.
void CleanupGlobalVars(const UnicodeString& filter) {
    TVarStore& st = VarStore();
    TWriteLocked lock(st.Lock);
    st.NamesCache = UnicodeString();
    if (filter == u"*") {
        st.Vars->Clean();
        return;
    }
    int64_t now = MillisecondClock();
    TVarHash& vars = *st.Vars;
    // Collected first: clearing an entry may grow the table, which would
    // reorder the buckets under the walk.
    std::vector<std::pair<UnicodeString, TGlobalVar*>> doomed;
    for (int32_t i = 0; i < vars.Capacity(); ++i) {
        TGlobalVar* gv = vars.BucketObject(i);
        if (!gv || (IsLive(gv, now) && (filter.empty() || !MatchesMask(vars.BucketName(i), filter)))) continue;
        doomed.emplace_back(vars.BucketName(i), gv);
    }
    for (auto& [name, gv] : doomed) {
        vars.SetObjects(name, nullptr);
        detail::FreeObject(gv);
    }
    // Counts buckets without a variable, which includes those whose entry was cleared above.
    int32_t empty = 0;
    for (int32_t i = 0; i < vars.Capacity(); ++i) empty += vars.BucketObject(i) == nullptr;
    int32_t buckets = vars.Capacity();
    // Shrinks a table of more than 1024 buckets once over three quarters are empty. With 4096
    // buckets and 100 variables, limit is 2 * (100 + 33) + 1 = 267, and halving from 2048 stops at
    // 256, the first size not above it. The products are taken in 64 bits so that large tables do
    // not overflow.
    if (buckets > 1024 && int64_t(empty) * 4 > int64_t(buckets) * 3) {
        int64_t live = buckets - empty;
        int64_t limit = 2 * (live + live / 3) + 1;
        int32_t capacity = buckets / 2;
        while (limit < capacity) capacity /= 2;
        if (capacity < buckets) {
            auto smaller = std::make_unique<TVarHash>(capacity);
            // Names are hashed afresh into the smaller table, and only buckets that hold a
            // variable are carried over.
            for (int32_t i = 0; i < buckets; ++i)
                if (TGlobalVar* gv = vars.BucketObject(i)) smaller->AddObject(vars.BucketName(i), gv);
            st.Vars = std::move(smaller); // the variables moved: the old table is freed without them
        }
    }
}

// Takes the write lock even though it looks like a read, because it may fill NamesCache. Expiry is
// not tested, so an expired variable stays listed until it is removed.
UnicodeString GlobalVarsNamesCommaText() {
    TVarStore& st = VarStore();
    TWriteLocked lock(st.Lock);
    if (st.NamesCache.empty()) {
        TStringList list;
        for (int32_t i = 0; i < st.Vars->Capacity(); ++i)
            if (st.Vars->BucketObject(i)) list.Add(st.Vars->BucketName(i));
        st.NamesCache = list.CommaText();
    }
    return st.NamesCache;
}

// Splits the comma text back into names and filters that copy, so the store is not locked while
// the masks are matched.
std::vector<UnicodeString> GlobalVarsNames(const UnicodeString& filter) {
    TStringList list;
    list.SetCommaText(GlobalVarsNamesCommaText());
    std::vector<UnicodeString> names;
    for (int i = 0; i < list.Count(); ++i) {
        UnicodeString n = list.Strings(i);
        if (filter == u"*" || MatchesMask(n, filter)) names.push_back(std::move(n));
    }
    return names;
}

// Writes the tag, a 1, the permanent variables as name and value pairs and a 0; then, if needed, a
// 2, the expiring variables with a date after each value, and another 0. ParseStore depends on
// this exact order.
UnicodeString SaveGlobalVarsToString() {
    TWriteOnlyBlockStream s;
    s.WriteBytes(cFileTag, cFileTagLength);
    WriteByte(s, 1);
    {
        TVarStore& st = VarStore();
        TReadLocked lock(st.Lock);
        int64_t now = MillisecondClock();
        bool expiring = false;
        for (int32_t i = 0; i < st.Vars->Capacity(); ++i) {
            TGlobalVar* gv = st.Vars->BucketObject(i);
            if (!gv) continue;
            if (gv->Expire != 0) {
                // Set for expired variables too, so the second list may turn out empty; the reader
                // accepts that.
                expiring = true;
                continue;
            }
            WriteStringValue(s, st.Vars->BucketName(i));
            WriteTypedValue(s, gv->Value);
        }
        WriteByte(s, 0);
        // Live variables with an expiry keep it as a UTC time, which means the
        // same in another process; expired ones are not saved.
        if (expiring) {
            WriteByte(s, 2);
            double utc = CurrentUTCDateTime();
            for (int32_t i = 0; i < st.Vars->Capacity(); ++i) {
                TGlobalVar* gv = st.Vars->BucketObject(i);
                if (!gv || gv->Expire == 0 || gv->Expire <= now) continue;
                WriteStringValue(s, st.Vars->BucketName(i));
                WriteTypedValue(s, gv->Value);
                // Turns the remaining milliseconds into days on top of the current UTC time:
                // 21600000 ms left becomes utc + 0.25.
                WriteTypedValue(s, Variant::FromDate(utc + double(gv->Expire - now) / cMillisecondsPerDay));
            }
            WriteByte(s, 0);
        }
    }
    std::string bytes = s.ToRawBytes();
    // String lengths are int32_t, and each byte takes up one character.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EGlobalVarError(u"Global variables are too large to save");
    UnicodeString result = UnicodeString::ofLength(static_cast<int32_t>(bytes.size()));
    char16_t* d = result.uniqueData();
    // The cast to uint8_t prevents sign extension where char is signed: byte 0xE9 must become
    // character 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < bytes.size(); ++i) d[i] = static_cast<uint8_t>(bytes[i]);
    return result;
}

void LoadGlobalVarsFromString(const UnicodeString& data) {
    if (data.empty()) {
        CleanupGlobalVars(u"*");
        return;
    }
    // Parsing comes before locking, so bad data throws while the store is untouched and other
    // threads are not kept waiting.
    TOwnedVarHash fresh = ParseStore(data);
    TOwnedVarHash old;
    {
        TVarStore& st = VarStore();
        TWriteLocked lock(st.Lock);
        // Both pointers are released and reset because the store's unique_ptr has a different
        // deleter. The old table leaves the locked block in old, which frees it and its variables
        // after the lock is gone.
        old.reset(st.Vars.release());
        st.Vars.reset(fresh.release());
        st.NamesCache = UnicodeString();
    }
}

namespace {
// Finds the queue or creates an empty one. The caller must hold the write lock for as long as it
// uses the reference, as a cleanup could otherwise free the queue.
TGlobalQueue& QueueFor(TQueueStore& st, const UnicodeString& name) {
    if (TGlobalQueue* q = st.Queues.Objects(name)) return *q;
    auto q = std::make_unique<TGlobalQueue>(8);
    st.Queues.SetObjects(name, q.get());
    return *q.release();
}
} // namespace

// Returns the queue's length after the addition, taken under the same lock, so it cannot include a
// later push from another thread.
int64_t GlobalQueuePush(const UnicodeString& name, const Variant& value) {
    CheckStorable(value);
    TQueueStore& st = QueueStore();
    TWriteLocked lock(st.Lock);
    TGlobalQueue& q = QueueFor(st, name);
    q.Push(value);
    return q.Count();
}

int64_t GlobalQueueInsert(const UnicodeString& name, const Variant& value) {
    CheckStorable(value);
    TQueueStore& st = QueueStore();
    TWriteLocked lock(st.Lock);
    TGlobalQueue& q = QueueFor(st, name);
    q.Insert(value);
    return q.Count();
}

// Returns false for a missing queue as well as for an unsuccessful pull, and does not create the
// queue. A queue that has run empty keeps its entry until CleanupGlobalQueues removes it.
bool GlobalQueuePull(const UnicodeString& name, Variant& value) {
    TQueueStore& st = QueueStore();
    TWriteLocked lock(st.Lock);
    TGlobalQueue* q = st.Queues.Objects(name);
    return q && q->Pull(value);
}

bool GlobalQueuePop(const UnicodeString& name, Variant& value) {
    TQueueStore& st = QueueStore();
    TWriteLocked lock(st.Lock);
    TGlobalQueue* q = st.Queues.Objects(name);
    return q && q->Pop(value);
}

// Reading the count changes nothing, so the shared lock is enough; an unknown name counts as
// length 0.
int64_t GlobalQueueLength(const UnicodeString& name) {
    TQueueStore& st = QueueStore();
    TReadLocked lock(st.Lock);
    TGlobalQueue* q = st.Queues.Objects(name);
    return q ? q->Count() : 0;
}

void CleanupGlobalQueues(const UnicodeString& filter) {
    TQueueStore& st = QueueStore();
    TWriteLocked lock(st.Lock);
    if (filter == u"*") {
        st.Queues.Clean();
        return;
    }
    // Matches are collected before removal for the same reason as in CleanupGlobalVars: SetObjects
    // may rearrange the buckets being walked.
    std::vector<std::pair<UnicodeString, TGlobalQueue*>> doomed;
    for (int32_t i = 0; i < st.Queues.Capacity(); ++i) {
        TGlobalQueue* q = st.Queues.BucketObject(i);
        if (q && MatchesMask(st.Queues.BucketName(i), filter)) doomed.emplace_back(st.Queues.BucketName(i), q);
    }
    for (auto& [name, q] : doomed) {
        st.Queues.SetObjects(name, nullptr);
        detail::FreeObject(q);
    }
}

} // namespace GlobalVars

namespace {

using namespace LibFunctions;

ZOD_LIB_VARIANT_FUNC(TReadGlobalVarFunc) { result = GlobalVars::ReadGlobalVar(Str(args, 0)); }
ZOD_LIB_VARIANT_FUNC(TReadGlobalVarDefFunc) {
    // The name is fetched in a statement of its own because C++ leaves the order of evaluating
    // call arguments open. This keeps the script's arguments running from left to right; the other
    // wrappers with several arguments do the same.
    UnicodeString name = Str(args, 0);
    result = GlobalVars::ReadGlobalVarDef(name, Var(args, 1));
}
ZOD_LIB_BOOL_FUNC(TTryReadGlobalVarFunc) {
    Variant v;
    if (!GlobalVars::TryReadGlobalVar(Str(args, 0), v)) return false;
    // The script's variable is assigned only on success and keeps its value otherwise. The store's
    // lock has been released by then, so evaluating the target expression does not run under it.
    args.ExprBase(1)->AssignValue(args.Execution, v);
    return true;
}
ZOD_LIB_BOOL_FUNC(TWriteGlobalVarFunc) {
    UnicodeString name = Str(args, 0);
    return GlobalVars::WriteGlobalVar(name, Var(args, 1));
}
ZOD_LIB_BOOL_FUNC(TWriteGlobalVarExpireFunc) {
    UnicodeString name = Str(args, 0);
    Variant v = Var(args, 1);
    return GlobalVars::WriteGlobalVar(name, v, Float(args, 2));
}
ZOD_LIB_INT_FUNC(TIncrementGlobalVarFunc) {
    UnicodeString name = Str(args, 0);
    return GlobalVars::IncrementGlobalVar(name, Int(args, 1));
}
ZOD_LIB_BOOL_FUNC(TDeleteGlobalVarFunc) { return GlobalVars::DeleteGlobalVar(Str(args, 0)); }
ZOD_LIB_PROC(TCleanupGlobalVarsFunc) { GlobalVars::CleanupGlobalVars(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TGlobalVarsNamesCommaText) { result = GlobalVars::GlobalVarsNamesCommaText(); }
ZOD_LIB_VARIANT_FUNC(TGlobalVarsNamesFunc) {
    std::vector<UnicodeString> names = GlobalVars::GlobalVarsNames(Str(args, 0));
    // The function's declared result is an array type, whose own Typ is the element type; null is
    // passed on when no such symbol is available.
    TTypeSymbol* elementType = FuncSym && FuncSym->Typ ? FuncSym->Typ->Typ : nullptr;
    RefPtr<TScriptDynamicArray> arr = TScriptDynamicArray::CreateNewArray(elementType);
    // The length is set first because the loop below fills elements by index.
    arr->SetArrayLength(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) arr->SetAsString(static_cast<int32_t>(i), names[i]);
    result = Variant(static_cast<IScriptDynArray*>(arr.get()));
}
ZOD_LIB_STRING_FUNC(TSaveGlobalVarsToString) { result = GlobalVars::SaveGlobalVarsToString(); }

class TLoadGlobalVarsFromString final : public TInternalFunction {
    ZOD_CLASS(TLoadGlobalVarsFromString, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override { GlobalVars::LoadGlobalVarsFromString(info.GetParamAsString(0)); }
};

ZOD_LIB_INT_FUNC(TGlobalQueuePushFunc) {
    UnicodeString name = Str(args, 0);
    return GlobalVars::GlobalQueuePush(name, Var(args, 1));
}
ZOD_LIB_INT_FUNC(TGlobalQueueInsertFunc) {
    UnicodeString name = Str(args, 0);
    return GlobalVars::GlobalQueueInsert(name, Var(args, 1));
}
ZOD_LIB_BOOL_FUNC(TGlobalQueuePullFunc) {
    Variant v;
    // Follows TTryReadGlobalVarFunc: the value goes through a local and reaches the script's
    // variable after the queue lock is released.
    if (!GlobalVars::GlobalQueuePull(Str(args, 0), v)) return false;
    args.ExprBase(1)->AssignValue(args.Execution, v);
    return true;
}
ZOD_LIB_BOOL_FUNC(TGlobalQueuePopFunc) {
    Variant v;
    if (!GlobalVars::GlobalQueuePop(Str(args, 0), v)) return false;
    args.ExprBase(1)->AssignValue(args.Execution, v);
    return true;
}
ZOD_LIB_INT_FUNC(TGlobalQueueLengthFunc) { return GlobalVars::GlobalQueueLength(Str(args, 0)); }
ZOD_LIB_PROC(TCleanupGlobalQueuesFunc) { GlobalVars::CleanupGlobalQueues(Str(args, 0)); }

} // namespace

// Binds the wrappers to script names. The parameter lists alternate names and types, and their
// order must match the argument indexes the wrappers use. "@v" marks the parameter that a wrapper
// assigns to, and "i=1" or "filter=*" supplies a default value.
void RegisterGlobalVarsFunctions() {
    const UnicodeString S = u"String", V = u"Variant", B = u"Boolean", I = u"Integer", F = u"Float";
    RegisterInternalFunction<TReadGlobalVarFunc>(u"ReadGlobalVar", {u"n", S}, V);
    RegisterInternalFunction<TReadGlobalVarDefFunc>(u"ReadGlobalVarDef", {u"n", S, u"d", V}, V);
    RegisterInternalFunction<TTryReadGlobalVarFunc>(u"TryReadGlobalVar", {u"n", S, u"@v", V}, B);
    // Two functions share this script name and differ in the expiry parameter, so both
    // registrations carry rfOverloaded.
    RegisterInternalFunction<TWriteGlobalVarFunc>(u"WriteGlobalVar", {u"n", S, u"v", V}, B, rfOverloaded);
    RegisterInternalFunction<TWriteGlobalVarExpireFunc>(u"WriteGlobalVar", {u"n", S, u"v", V, u"e", F}, B,
                                                        rfOverloaded);
    RegisterInternalFunction<TIncrementGlobalVarFunc>(u"IncrementGlobalVar", {u"n", S, u"i=1", I}, I);
    RegisterInternalFunction<TDeleteGlobalVarFunc>(u"DeleteGlobalVar", {u"n", S}, B);
    RegisterInternalFunction<TCleanupGlobalVarsFunc>(u"CleanupGlobalVars", {u"filter=*", S}, {});
    RegisterInternalFunction<TGlobalVarsNamesCommaText>(u"GlobalVarsNamesCommaText", {}, S);
    RegisterInternalFunction<TGlobalVarsNamesFunc>(u"GlobalVarsNames", {u"filter", S}, u"array of string");
    RegisterInternalFunction<TSaveGlobalVarsToString>(u"SaveGlobalVarsToString", {}, S);
    RegisterInternalFunction<TLoadGlobalVarsFromString>(u"LoadGlobalVarsFromString", {u"s", S}, {});
    RegisterInternalFunction<TGlobalQueuePushFunc>(u"GlobalQueuePush", {u"n", S, u"v", V}, I);
    RegisterInternalFunction<TGlobalQueueInsertFunc>(u"GlobalQueueInsert", {u"n", S, u"v", V}, I);
    RegisterInternalFunction<TGlobalQueuePullFunc>(u"GlobalQueuePull", {u"n", S, u"@v", V}, B);
    RegisterInternalFunction<TGlobalQueuePopFunc>(u"GlobalQueuePop", {u"n", S, u"@v", V}, B);
    RegisterInternalFunction<TGlobalQueueLengthFunc>(u"GlobalQueueLength", {u"n", S}, I);
    RegisterInternalFunction<TCleanupGlobalQueuesFunc>(u"CleanupGlobalQueues", {u"filter=*", S}, {});
}

// Runs the engine's general registration rather than only this library's, and stores the owner
// without taking charge of its lifetime.
TzodGlobalVarsFunctions::TzodGlobalVarsFunctions(TObject* owner) : FOwner(owner) { RegisterInternalFunctions(); }

} // namespace zod
