/*
 * Byte streams over file descriptors and memory, plus string lists with optional objects per line.
 * The stream helpers are built on a few virtual calls (Read, Write, Seek), so a new stream kind
 * needs little more than those. TStrings does the same for lists: its text, name=value and
 * delimited forms go through Get, InsertObject, Delete and the like, and TStringList overrides
 * these over one item vector. A sorted TStringList keeps its items in CompareStrings order at
 * insertion, which its binary search depends on. Bulk changes are bracketed by BeginUpdate and
 * EndUpdate, which nest through a shared counter.
 */
#include "zodClasses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "zodXPlatform.h"

namespace zod {

// ---------------------------------------------------------------------------
// TStream

int64_t TStream::GetSize() {
    // The size is found by moving to the end and back, so the current position has to be taken
    // first. A source that cannot seek answers -1 here, and CopyFrom relies on that value to tell
    // an unknown size from an empty stream.
    int64_t pos = Seek(0, soCurrent);
    if (pos < 0) return -1;
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// Default for streams of fixed size; resizable streams override it.
void TStream::SetSize(int64_t) { throw EStreamError(UnicodeString(u"Stream size cannot be changed")); }

// All-or-nothing read: a short result becomes EReadError. The bytes that did arrive are already
// consumed and in the buffer by then. A zero or negative count does nothing.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError(UnicodeString(u"Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError(UnicodeString(u"Stream write error"));
}

// A count of 0 means the whole source from its start; a positive count copies from the source's
// current position and raises EReadError if the source ends early. A negative count copies
// nothing. Returns the number of bytes copied.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    bool toEnd = false;
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
        if (count < 0) toEnd = true; // cannot tell the size: copy what comes
    }
    if (count <= 0 && !toEnd) return 0;
    uint8_t buf[65536];
    int64_t total = 0;
    while (toEnd || total < count) {
        // Copying 150000 bytes takes pieces of 65536, 65536 and 18928. With an unknown size a full
        // buffer is requested each time, and a read of 0 ends the loop.
        int64_t n = toEnd ? static_cast<int64_t>(sizeof buf) : std::min<int64_t>(count - total, sizeof buf);
        if (toEnd) {
            n = source.Read(buf, n);
            if (n <= 0) break;
        } else {
            // The size is known here, so a short read is an error and not the end of the data.
            source.ReadBuffer(buf, n);
        }
        WriteBuffer(buf, n);
        total += n;
    }
    return total;
}

// ---------------------------------------------------------------------------
// THandleStream

int64_t THandleStream::Read(void* buffer, int64_t count) {
    // Loops because read may deliver less than asked, as pipes and terminals do. A result below
    // count therefore means the end of the data was reached; errors throw, even when earlier
    // passes already read some bytes.
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // One call asks for at most 1 GiB, since the system limits the size of a single transfer;
        // the loop fetches the rest.
        ssize_t r = ::read(handle_, p + done, static_cast<std::size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (r < 0) {
            // A signal arrived before any byte was transferred, so the same request is repeated.
            if (errno == EINTR) continue;
            EOSError::RaiseLastOSError(errno);
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    // Counterpart of Read: partial writes are continued from where they stopped, and interrupted
    // ones repeated, until count bytes are out.
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t w = ::write(handle_, p + done, static_cast<std::size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (w < 0) {
            if (errno == EINTR) continue;
            EOSError::RaiseLastOSError(errno);
        }
        if (w == 0) break;
        done += w;
    }
    return done;
}

// Failure is reported as -1 and not thrown, because pipes and sockets cannot seek and GetSize must
// be able to probe for that.
int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Cuts or extends the file without moving the file offset, so after shrinking the position can lie
// beyond the end.
void THandleStream::SetSize(int64_t newSize) {
    if (newSize < 0) EOSError::RaiseLastOSError(EINVAL);
    if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) EOSError::RaiseLastOSError(errno);
}

// ---------------------------------------------------------------------------
// TFileStream

namespace {

// Takes the error code as a parameter because errno could change while the message is being built.
// The create flag picks both the wording and the exception class.
[[noreturn]] void raiseFileError(bool create, const UnicodeString& fileName, int err) {
    UnicodeString msg(create ? u"Cannot create file \"" : u"Cannot open file \"");
    msg += fileName;
    msg += std::u16string_view(u"\". ");
    msg += UnicodeString(std::strerror(err));
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
}

} // namespace

// The base starts with handle -1, and the descriptor is stored only after all checks have passed.
// If the constructor throws, this class's destructor does not run, so the error path after open
// must close the descriptor itself.
TFileStream::TFileStream(const UnicodeString& fileName, uint16_t mode, uint32_t rights)
    : THandleStream(-1), fileName_(fileName) {
    // The high byte of mode selects creation, which truncates an existing file and opens it for
    // reading and writing. Otherwise the low two bits select the access, and their fourth
    // combination is refused with EINVAL.
    bool create = (mode & 0xFF00) == fmCreate;
    int flags;
    if (create) {
        flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 3) {
        case fmOpenRead: flags = O_RDONLY; break;
        case fmOpenWrite: flags = O_WRONLY; break;
        case fmOpenReadWrite: flags = O_RDWR; break;
        default: raiseFileError(false, fileName, EINVAL);
        }
    }
    // The system call takes a zero-terminated path, so a name with an embedded NUL would be cut
    // there and open a different file.
    if (fileName.indexOf(u'\0') >= 0) raiseFileError(create, fileName, EINVAL);
    std::string path = fileName.toUtf8();
    // Non-blocking open so a FIFO cannot hang us; reads and writes block again.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(rights));
    if (fd < 0) raiseFileError(create, fileName, errno);
    struct stat st;
    // A directory can be opened read-only and would fail only at the first read, so it is refused
    // now. The code is saved before close, which may overwrite errno.
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err) {
        ::close(fd);
        raiseFileError(create, fileName, err);
    }
    // Clears only the non-blocking flag and keeps the other status flags as they were.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    handle_ = fd;
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

// ---------------------------------------------------------------------------
// TMemoryStream

namespace {

// Turns allocation failures into EStreamError, so users of a memory stream meet stream exceptions
// only for lack of space. Callers must rule out negative sizes, which the cast would turn into
// huge ones.
void resizeBytes(TBytes& data, int64_t newSize) {
    try {
        data.resize(static_cast<std::size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EStreamError(UnicodeString(u"Out of memory while expanding memory stream"));
    } catch (const std::length_error&) {
        throw EStreamError(UnicodeString(u"Out of memory while expanding memory stream"));
    }
}

} // namespace

// The position may lie beyond the end after a Seek; that reads as end of data and returns 0.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    int64_t size = GetSize();
    if (count <= 0 || position_ >= size) return 0;
    int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Checked before the addition, since signed overflow in position_ + count would be undefined.
    if (position_ > INT64_MAX - count) throw EStreamError(UnicodeString(u"Out of memory while expanding memory stream"));
    int64_t end = position_ + count;
    if (end > GetSize()) {
        if (data_.capacity() < static_cast<uint64_t>(end)) {
            // Grow geometrically so that many small writes stay linear.
            uint64_t want = std::max<uint64_t>(static_cast<uint64_t>(end), data_.capacity() + data_.capacity() / 2);
            try {
                data_.reserve(static_cast<std::size_t>(want));
            } catch (...) {
                // fall back to the exact size below
            }
        }
        resizeBytes(data_, end);
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

// Positions past the end are allowed, and a later Write extends the data to reach them. A target
// below 0 or beyond the int64 range returns -1 and leaves the position alone. With 10 bytes,
// offset -3 from the end gives 7 and offset -11 gives -1.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : GetSize();
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError(UnicodeString(u"Invalid stream size"));
    resizeBytes(data_, newSize);
    // Shrinking pulls the position back to the new end.
    if (position_ > newSize) position_ = newSize;
}

// Rewinds the source first, so its whole content is taken wherever it stood. The old data is
// replaced only once reading has succeeded.
void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.Seek(0, soBeginning);
    data_ = ReadStreamToEnd(stream);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const UnicodeString& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

// Writes the whole content regardless of the position, which stays where it is.
void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(data_.data(), GetSize()); }

void TMemoryStream::SaveToFile(const UnicodeString& fileName) { SaveBytesToFile(fileName, data_.data(), data_.size()); }

// ---------------------------------------------------------------------------
// TStrings

namespace {

// Scope guard that keeps BeginUpdate and EndUpdate paired when a list operation throws halfway.
class TUpdateGuard {
public:
    explicit TUpdateGuard(TStrings& s) : s_(s) { s_.BeginUpdate(); }
    ~TUpdateGuard() { s_.EndUpdate(); }
    TUpdateGuard(const TUpdateGuard&) = delete;
    TUpdateGuard& operator=(const TUpdateGuard&) = delete;

private:
    TStrings& s_;
};

[[noreturn]] void sortedListError() { throw EListError(UnicodeString(u"Operation not allowed on sorted list")); }

} // namespace

void TStrings::IndexError(int index) {
    throw EListError(UnicodeString("List index out of bounds (" + std::to_string(index) + ")"));
}

// Generic replacement by delete and insert. The object is fetched first because it can no longer
// be looked up after Delete.
void TStrings::Put(int index, const UnicodeString& s) {
    TObject* obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

// By default a list carries no objects: reads give null and writes are ignored. Lists that store
// them override both.
TObject* TStrings::GetObject(int) const { return nullptr; }

void TStrings::PutObject(int, TObject*) {}

int TStrings::CompareStrings(const UnicodeString& a, const UnicodeString& b) const { return LocaleCompareText(a, b); }

int TStrings::AddObject(const UnicodeString& s, TObject* obj) {
    int index = GetCount();
    InsertObject(index, s, obj);
    return index;
}

// Goes through the virtual AddObject, so a sorted list places each line and applies its duplicate
// rule.
void TStrings::AddStrings(const TStrings& strings) {
    TUpdateGuard guard(*this);
    int n = strings.GetCount(); // fixed first: adding a list to itself doubles it once
    for (int i = 0; i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

// Both lines and objects are copied out before the first Put, which would otherwise overwrite a
// value still needed.
void TStrings::Exchange(int index1, int index2) {
    TUpdateGuard guard(*this);
    UnicodeString s1 = Get(index1), s2 = Get(index2);
    TObject* o1 = GetObject(index1);
    TObject* o2 = GetObject(index2);
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Checked before the line is deleted, or a bad target would lose it. The unsigned cast also
    // catches negative indexes.
    if (static_cast<unsigned>(newIndex) >= static_cast<unsigned>(GetCount())) IndexError(newIndex);
    TUpdateGuard guard(*this);
    UnicodeString s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    Delete(curIndex);
    // newIndex is the final position, counted after the removal: moving index 0 to 2 in a, b, c, d
    // gives b, c, a, d.
    InsertObject(newIndex, s, obj);
}

// Linear search for the first match; equality is whatever CompareStrings says, so a descendant's
// case rule applies here too.
int TStrings::IndexOf(const UnicodeString& s) const {
    int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

// Lines without a separator are skipped, while a line that starts with one has the empty name.
// Only the first separator counts.
int TStrings::IndexOfName(const UnicodeString& name) const {
    int n = GetCount();
    for (int i = 0; i < n; ++i) {
        UnicodeString t = Get(i);
        int32_t p = t.indexOf(nameValueSeparator_);
        if (p >= 0 && CompareStrings(t.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
    int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (GetObject(i) == obj) return i;
    return -1;
}

// Compares the strings themselves in order, not through CompareStrings; objects and settings play
// no part.
bool TStrings::Equals(const TStrings& other) const {
    int n = GetCount();
    if (n != other.GetCount()) return false;
    for (int i = 0; i < n; ++i)
        if (!(Get(i) == other.Get(i))) return false;
    return true;
}

// Assigning a list to itself must stop here, since Clear would empty the source before it is
// copied.
void TStrings::Assign(const TStrings& source) {
    if (&source == this) return;
    TUpdateGuard guard(*this);
    Clear();
    lineBreak_ = source.lineBreak_;
    nameValueSeparator_ = source.nameValueSeparator_;
    delimiter_ = source.delimiter_;
    quoteChar_ = source.quoteChar_;
    strictDelimiter_ = source.strictDelimiter_;
    AddStrings(source);
}

// Splits at the first separator: with "=", the line a=b=c has the name a and the value b=c. A line
// without one yields an empty name.
UnicodeString TStrings::Names(int index) const {
    UnicodeString t = Get(index);
    int32_t p = t.indexOf(nameValueSeparator_);
    return p >= 0 ? t.substr(0, p) : UnicodeString();
}

// A missing name and a name with nothing after the separator both give an empty string; use
// IndexOfName to tell them apart.
UnicodeString TStrings::Values(const UnicodeString& name) const {
    int i = IndexOfName(name);
    return i < 0 ? UnicodeString() : ValueFromIndex(i);
}

// Setting an empty value removes the line, and does nothing if the name is absent. Otherwise the
// first line of that name is replaced, or a new one added.
void TStrings::SetValues(const UnicodeString& name, const UnicodeString& value) {
    int i = IndexOfName(name);
    if (!value.empty()) {
        UnicodeString item = name + nameValueSeparator_ + value;
        if (i < 0) Add(item);
        else Put(i, item);
    } else if (i >= 0) {
        Delete(i);
    }
}

UnicodeString TStrings::ValueFromIndex(int index) const {
    UnicodeString t = Get(index);
    int32_t p = t.indexOf(nameValueSeparator_);
    return p >= 0 ? t.substr(p + 1) : UnicodeString();
}

void TStrings::SetValueFromIndex(int index, const UnicodeString& value) {
    if (!value.empty()) Put(index, Names(index) + nameValueSeparator_ + value);
    else Delete(index);
}

// Each line is followed by the line break, the last one included. SetText matches this by not
// making an empty line out of a final break.
UnicodeString TStrings::Text() const {
    int n = GetCount();
    UnicodeString out;
    for (int i = 0; i < n; ++i) {
        out += Get(i);
        out += lineBreak_;
    }
    return out;
}

// Accepts CR, LF and CRLF in any mix, whatever lineBreak_ holds. The text "a\n\nb\n" gives the
// three lines a, empty and b.
void TStrings::SetText(const UnicodeString& text) {
    TUpdateGuard guard(*this);
    Clear();
    const char16_t* p = text.data();
    int32_t n = text.length(), start = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] != u'\r' && p[i] != u'\n') continue;
        Add(UnicodeString(p + start, static_cast<std::size_t>(i - start)));
        // A CRLF pair is one break; without this skip it would add an empty line.
        if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The remainder after the last break, when the text does not end with one.
    if (start < n) Add(UnicodeString(p + start, static_cast<std::size_t>(n - start)));
}

UnicodeString TStrings::DelimitedText() const { return FormatDelimited(delimiter_, quoteChar_, strictDelimiter_); }

void TStrings::SetDelimitedText(const UnicodeString& text) { ParseDelimited(text, delimiter_, quoteChar_, strictDelimiter_); }

UnicodeString TStrings::CommaText() const { return FormatDelimited(u',', u'"', false); }

void TStrings::SetCommaText(const UnicodeString& text) { ParseDelimited(text, u',', u'"', false); }

// Lines that would be misread by ParseDelimited are quoted, with quotes inside doubled. In comma
// form the lines a b and c"d become "a b","c""d".
UnicodeString TStrings::FormatDelimited(char16_t delimiter, char16_t quoteChar, bool strict) const {
    int n = GetCount();
    // A single empty line is written as a pair of quotes, because an empty result stands for a
    // list without lines.
    if (n == 1 && Get(0).empty()) return UnicodeString::fromChar(quoteChar) + quoteChar;
    UnicodeString out;
    for (int i = 0; i < n; ++i) {
        UnicodeString s = Get(i);
        bool quote = false;
        for (int32_t k = 0; k < s.length() && !quote; ++k) {
            char16_t c = s[k];
            // Outside strict mode blanks separate items too, so a line containing any must be
            // quoted.
            quote = c == quoteChar || c == delimiter || c == 0 || (!strict && c <= 32);
        }
        if (quote) {
            out += quoteChar;
            for (int32_t k = 0; k < s.length(); ++k) {
                if (s[k] == quoteChar) out += quoteChar;
                out += s[k];
            }
            out += quoteChar;
        } else {
            out += s;
        }
        if (i + 1 < n) out += delimiter;
    }
    return out;
}

// Inverse of FormatDelimited. Outside strict mode, units up to 32 also end an unquoted item and
// are skipped around items: in comma form, the text a, b "c d", gives a, b, c d and an empty last
// item. In strict mode only the delimiter separates and blanks belong to the items.
void TStrings::ParseDelimited(const UnicodeString& text, char16_t delimiter, char16_t quoteChar, bool strict) {
    TUpdateGuard guard(*this);
    Clear();
    const char16_t* p = text.data();
    const int32_t n = text.length();
    int32_t i = 0;
    // Every pass of the loop consumes at least one unit: blanks (and so NUL)
    // are skipped before an item starts.
    auto skipBlanks = [&] {
        if (!strict)
            while (i < n && p[i] <= 32) ++i;
    };
    skipBlanks();
    while (i < n) {
        UnicodeString item;
        if (p[i] == quoteChar) {
            ++i;
            while (i < n) {
                if (p[i] == quoteChar) {
                    // A doubled quote stands for one quote character; a single one closes the
                    // item. If the closing quote is missing, the item runs to the end of the text.
                    if (i + 1 < n && p[i + 1] == quoteChar) {
                        item += quoteChar;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += p[i++];
            }
            // In strict mode, what follows the closing quote up to the delimiter still belongs to
            // the item, so "a"b reads as ab.
            if (strict)
                while (i < n && p[i] != delimiter) item += p[i++];
        } else {
            int32_t start = i;
            while (i < n && p[i] != delimiter && (strict || p[i] > 32)) ++i;
            item = UnicodeString(p + start, static_cast<std::size_t>(i - start));
        }
        Add(item);
        skipBlanks();
        if (i < n && p[i] == delimiter) {
            // A delimiter as the very last unit means one more, empty item, which the loop would
            // not reach.
            if (i + 1 == n) Add(UnicodeString());
            ++i;
            skipBlanks();
        }
    }
}

// Starts at the stream's current position, with no rewind as in TMemoryStream. Reading is finished
// before SetText clears the list, so a read error leaves the old lines in place.
void TStrings::LoadFromStream(TStream& stream) {
    TBytes bytes = ReadStreamToEnd(stream);
    SetText(BytesToTextLenient(bytes.data(), bytes.size()));
}

void TStrings::SaveToStream(TStream& stream) const {
    std::string bytes = Text().toUtf8();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStrings::LoadFromFile(const UnicodeString& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TStrings::SaveToFile(const UnicodeString& fileName) const {
    std::string bytes = Text().toUtf8();
    SaveBytesToFile(fileName, bytes.data(), bytes.size());
}

// Only the outermost BeginUpdate and its matching EndUpdate reach SetUpdateState; nested pairs
// just count.
void TStrings::BeginUpdate() {
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    ZOD_ASSERT(updateCount_ > 0);
    if (--updateCount_ == 0) SetUpdateState(false);
}

// ---------------------------------------------------------------------------
// TStringList

namespace {

// Bottom-up merge sort: stable, O(n log n), and it never leaves the array
// even when the comparison is inconsistent.
template <class T, class Less> void mergeSort(std::vector<T>& v, Less less) {
    const std::size_t n = v.size();
    if (n < 2) return;
    // The passes move elements back and forth between v and buf, so T must be
    // default-constructible and movable.
    std::vector<T> buf(n);
    std::vector<T>* src = &v;
    std::vector<T>* dst = &buf;
    // Merges runs of 1, 2, 4 and so on. For 3, 1, 2 the first pass gives 1, 3 | 2 and the second
    // 1, 2, 3. In the merge the right element goes first only if it is strictly less, which keeps
    // equal elements in their order.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi) (*dst)[k++] = less((*src)[b], (*src)[a]) ? std::move((*src)[b++]) : std::move((*src)[a++]);
            while (a < mid) (*dst)[k++] = std::move((*src)[a++]);
            while (b < hi) (*dst)[k++] = std::move((*src)[b++]);
        }
        std::swap(src, dst);
    }
    // After an odd number of passes the result is in buf and has to be moved back.
    if (src != &v) v = std::move(*src);
}

} // namespace

TStringList::~TStringList() {
    std::vector<TStringItem> old;
    old.swap(items_);
    for (auto& it : old) ReleaseObject(it.obj);
}

// Acts only when the list owns its objects. A reference-counted object loses one reference and may
// live on with other holders; any other object is destroyed outright.
void TStringList::ReleaseObject(TObject* obj) noexcept {
    if (!ownsObjects_ || !obj) return;
    if (auto* rc = As<TRefCountedObject>(obj)) rc->DecRefCount();
    else std::unique_ptr<TObject>{obj}.reset();
}

UnicodeString TStringList::Get(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].str;
}

// Replaces the text in place and keeps the object. Refused on a sorted list, where new text could
// break the order Find needs.
void TStringList::Put(int index, const UnicodeString& s) {
    if (sorted_) sortedListError();
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].str = s;
}

TObject* TStringList::GetObject(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].obj = obj;
}

void TStringList::Clear() {
    std::vector<TStringItem> old;
    old.swap(items_);
    // Objects are released after the list is empty: their destructors may look at it.
    for (auto& it : old) ReleaseObject(it.obj);
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    TObject* obj = items_[static_cast<std::size_t>(index)].obj;
    // The item leaves the list before its object is released, so a destructor that looks at the
    // list does not find a dying entry.
    items_.erase(items_.begin() + index);
    ReleaseObject(obj);
}

// Checks neither the index nor the order; callers must have settled both.
void TStringList::InsertItem(int index, const UnicodeString& s, TObject* obj) {
    items_.insert(items_.begin() + index, TStringItem{s, obj});
}

void TStringList::InsertObject(int index, const UnicodeString& s, TObject* obj) {
    if (sorted_) sortedListError();
    // An index equal to the count is valid and appends. Negative indexes become huge through the
    // cast and fail the same test.
    if (static_cast<unsigned>(index) > items_.size()) IndexError(index);
    InsertItem(index, s, obj);
}

// An unsorted list appends and does not consult the duplicate rule. In a sorted one Find supplies
// the place even when it finds nothing; with dupIgnore the index of the existing line is returned
// and nothing is added.
int TStringList::AddObject(const UnicodeString& s, TObject* obj) {
    int index = GetCount();
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) throw EListError(UnicodeString(u"String list does not allow duplicates"));
    }
    InsertItem(index, s, obj);
    return index;
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    // Whole items are swapped, so text and object stay together and no object is released.
    std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

void TStringList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    if (sorted_) sortedListError();
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    auto cur = items_.begin() + curIndex, dest = items_.begin() + newIndex;
    // Rotates the range between the two places, which shifts the items in between by one. Unlike
    // the inherited delete and insert, this never releases an owned object.
    if (curIndex < newIndex) std::rotate(cur, cur + 1, dest + 1);
    else std::rotate(dest, cur, cur + 1);
}

// Binary search when sorted, otherwise the inherited linear scan.
int TStringList::IndexOf(const UnicodeString& s) const {
    if (!sorted_) return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

void TStringList::Assign(const TStrings& source) {
    if (&source == this) return;
    const auto* list = As<TStringList>(&source);
    if (!list) {
        TStrings::Assign(source);
        return;
    }
    TUpdateGuard guard(*this);
    Clear();
    // Sorting is off during the copy so that lines are appended in the source's order with no
    // duplicate check. It is switched on again at the end, once the comparison settings match the
    // source.
    sorted_ = false;
    caseSensitive_ = list->caseSensitive_;
    duplicates_ = list->duplicates_;
    TStrings::Assign(source);
    SetSorted(list->sorted_);
}

int TStringList::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
    return caseSensitive_ ? LocaleCompareStr(a, b) : LocaleCompareText(a, b);
}

// Needs items in CompareStrings order. On return index is the match, or where s would be inserted,
// from 0 to the count: looking for bb in a, b, c gives false and 2.
bool TStringList::Find(const UnicodeString& s, int& index) const {
    int low = 0, high = GetCount() - 1;
    bool found = false;
    while (low <= high) {
        int mid = static_cast<int>((static_cast<unsigned>(low) + static_cast<unsigned>(high)) >> 1);
        int c = CompareStrings(items_[static_cast<std::size_t>(mid)].str, s);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates one hit is enough, and low = mid ends the loop at
                // that index. With dupAccept the search goes on to the left: for b in a, b, b, c
                // it first hits 1, then rules out 0 and returns 1, the first equal line.
                if (duplicates_ != dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

// Stable, so lines that compare equal keep their relative order.
void TStringList::SortItems() {
    mergeSort(items_, [this](const TStringItem& a, const TStringItem& b) { return CompareStrings(a.str, b.str) < 0; });
}

void TStringList::Sort() { SortItems(); }

// The callback receives the list and two indexes, so the items must not move while it runs. Index
// numbers are sorted instead, and the items are then moved once: an order of 2, 0, 1 puts the old
// third item first.
void TStringList::CustomSort(const TStringListSortCompare& compare) {
    if (sorted_) sortedListError();
    if (items_.size() < 2) return;
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    mergeSort(order, [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<TStringItem> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
    items_.swap(sorted);
}

void TStringList::SetSorted(bool value) {
    if (value == sorted_) return;
    // Sorts before the flag is set, since Find and AddObject trust the order as soon as it is on.
    // Switching it off leaves the items as they are.
    if (value) SortItems();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    caseSensitive_ = value;
    // The order must follow the new comparison, or Find would search blindly.
    if (sorted_) SortItems();
}

} // namespace zod
