/*
 * Implements the platform layer on Linux and ICU: locks, clocks, text comparison and case mapping,
 * thread names, file access, mask matching and folder listing. File loading runs from a checked
 * native name through a descriptor and a byte buffer to the decoder that picks the encoding, while
 * saving writes a temporary file and renames it over the target. Folder listing compiles the mask
 * once and tests each file name against it on the way down. File open, read and save failures are
 * raised under the name the caller gave, whereas thread naming and debug output swallow theirs.
 */
#include "zodXPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace zod {

// ---------------------------------------------------------------------------
// Locks

TMultiReadSingleWrite::TMultiReadSingleWrite(bool forceFallback) {
    // The choice between the two locks is made here, and the four methods below test the same
    // pointer, so a Begin and its End reach the same lock. With the fallback, readers exclude each
    // other as well as writers.
    if (forceFallback) fallback_ = std::make_unique<TFixedCriticalSection>();
}

TMultiReadSingleWrite::~TMultiReadSingleWrite() = default;

void TMultiReadSingleWrite::BeginRead() {
    if (fallback_) fallback_->Enter();
    else lock_.lock_shared();
}

void TMultiReadSingleWrite::EndRead() {
    if (fallback_) fallback_->Leave();
    else lock_.unlock_shared();
}

void TMultiReadSingleWrite::BeginWrite() {
    if (fallback_) fallback_->Enter();
    else lock_.lock();
}

void TMultiReadSingleWrite::EndWrite() {
    if (fallback_) fallback_->Leave();
    else lock_.unlock();
}

// ---------------------------------------------------------------------------
// Clock and time

int64_t MillisecondClock() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences between two
    // readings are sound; a single value says nothing about the date.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Days as a floating-point number, with the time of day as the fraction: the system clock's epoch
// gives 25569.0 and noon of that day 25569.5.
double CurrentUTCDateTime() {
    using namespace std::chrono;
    constexpr int64_t msPerDay = 86400000;
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    int64_t days = ms / msPerDay;
    int64_t msOfDay = ms % msPerDay;
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder. For
    // ms = -1 the day becomes -1 and the time of day 86399999, which keeps the latter within 0 to
    // msPerDay - 1.
    if (msOfDay < 0) { msOfDay += msPerDay; --days; }
    return static_cast<double>(25569 + days) + static_cast<double>(msOfDay) / static_cast<double>(msPerDay);
}

// ---------------------------------------------------------------------------
// Locale text

namespace {

struct TCollators {
    std::unique_ptr<icu::Collator> ignoreCase; // secondary strength: accents count, case does not
    std::unique_ptr<icu::Collator> withCase;   // tertiary strength
};

std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength) {
    // ICU reads the C / POSIX locale as "en_US_POSIX", whose collation orders
    // like code points (upper case before lower case, so case never ties);
    // such a process gets the language-neutral root collation instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, err));
    // A null collator is a valid outcome: collate then reports a tie, and the comparison falls
    // back to the code-point or code-unit order.
    if (U_FAILURE(err) || !c) return nullptr;
    c->setStrength(strength);
    return c;
}

// Created once; afterwards only const compare calls, which ICU allows from
// any number of threads.
const TCollators& collators() {
    // Initialisation of a local static is thread-safe, so concurrent first calls build one pair.
    // The default locale is read at that moment, and a later change of it has no effect here.
    static const TCollators instance = [] {
        TCollators c;
        c.ignoreCase = makeCollator(icu::Collator::SECONDARY);
        c.withCase = makeCollator(icu::Collator::TERTIARY);
        return c;
    }();
    return instance;
}

int sign(int v) noexcept { return (v > 0) - (v < 0); }

int foldedCompare(const char16_t* a, int32_t na, const char16_t* b, int32_t nb) {
    UErrorCode err = U_ZERO_ERROR;
    int r = u_strCaseCompare(a, na, b, nb, U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &err);
    // Should folding fail, plain code-unit order still gives an answer.
    if (U_FAILURE(err)) r = u_strCompare(a, na, b, nb, false);
    return sign(r);
}

// Zero means "no decision" as well as "equal": a missing collator and an ICU error both return it.
// Callers therefore follow a zero with a comparison of their own.
int collate(const icu::Collator* coll, const char16_t* a, int32_t na, const char16_t* b, int32_t nb) {
    if (!coll) return 0;
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = coll->compare(a, na, b, nb, err);
    return U_FAILURE(err) ? 0 : static_cast<int>(r);
}

int compareIgnoringCase(const char16_t* a, int32_t na, const char16_t* b, int32_t nb) {
    // Identical text skips the collator altogether.
    if (na == nb && std::char_traits<char16_t>::compare(a, b, static_cast<std::size_t>(na)) == 0) return 0;
    int r = collate(collators().ignoreCase.get(), a, na, b, nb);
    // The collator can call different texts equal, for instance when they differ only in
    // characters it ignores. The folded comparison breaks such ties, so 0 is left for texts that
    // are the same after case folding: "abc" and "ABC" tie in both steps.
    return r != 0 ? r : foldedCompare(a, na, b, nb);
}

} // namespace

int LocaleCompareText(const UnicodeString& a, const UnicodeString& b) {
    return compareIgnoringCase(a.data(), a.length(), b.data(), b.length());
}

int LocaleCompareStr(const UnicodeString& a, const UnicodeString& b) {
    if (a == b) return 0;
    int r = collate(collators().withCase.get(), a.data(), a.length(), b.data(), b.length());
    // Breaks a collation tie by code units, so that two different strings do not compare as equal
    // and a sort has a fixed order.
    return r != 0 ? r : sign(u_strCompare(a.data(), a.length(), b.data(), b.length(), false));
}

// Both buffers must hold at least n units; there is no terminator test. An n of zero or less
// compares as equal without touching the pointers.
int LocaleCompareTextLen(const char16_t* a, const char16_t* b, int32_t n) {
    if (n <= 0) return 0;
    return compareIgnoringCase(a, n, b, n);
}

int LocaleCompareTextLen(const UnicodeString& a, const UnicodeString& b, int32_t n) {
    if (n <= 0) return 0;
    // Each side is clamped to its own length, so with n = 3 "ab" is compared with "abc" whole and
    // sorts before it.
    return compareIgnoringCase(a.data(), std::min(n, a.length()), b.data(), std::min(n, b.length()));
}

namespace {

using TCaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

UnicodeString mapCase(const UnicodeString& text, bool upper) {
    int32_t n = text.length();
    if (n == 0) return {};
    const char16_t* src = text.data();
    int32_t i = 0;
    while (i < n && src[i] < 0x80) ++i;
    if (i == n) {
        // ASCII only: map directly, and hand back the same buffer when nothing changes.
        int32_t first = 0;
        // Finds the first letter that has to change. For "Abc" to upper case this is index 1, and
        // the rewriting below starts there.
        while (first < n && !(upper ? (src[first] >= u'a' && src[first] <= u'z')
                                    : (src[first] >= u'A' && src[first] <= u'Z')))
            ++first;
        if (first == n) return text;
        UnicodeString r(src, static_cast<std::size_t>(n));
        char16_t* d = r.uniqueData();
        // In ASCII the two cases of a letter are 32 apart, and the range tests leave digits and
        // punctuation alone.
        for (int32_t k = first; k < n; ++k) {
            char16_t c = d[k];
            if (upper && c >= u'a' && c <= u'z') d[k] = static_cast<char16_t>(c - 32);
            else if (!upper && c >= u'A' && c <= u'Z') d[k] = static_cast<char16_t>(c + 32);
        }
        return r;
    }
    TCaseMapper mapper = upper ? &u_strToUpper : &u_strToLower;
    UnicodeString r = UnicodeString::ofLength(n);
    UErrorCode err = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not vary with the process
    // locale, as it would for the Turkish dotted and dotless i.
    int32_t len = mapper(r.uniqueData(), n, src, n, "", &err);
    // Mapping can lengthen the text: "ß" becomes "SS", so a buffer of 1 overflows and ICU returns
    // the needed length 2 for a second pass. The source must still be the untouched input at that
    // point. A result that exactly fills the buffer only sets a warning, which U_FAILURE does not
    // count.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        r = UnicodeString::ofLength(len);
        err = U_ZERO_ERROR;
        len = mapper(r.uniqueData(), len, src, n, "", &err);
    }
    if (U_FAILURE(err)) return text;
    // The result can also be shorter than the buffer, which is then cut to the length ICU
    // reported.
    r.setLength(len);
    return r;
}

} // namespace

UnicodeString LowerCaseText(const UnicodeString& text) { return mapCase(text, false); }
UnicodeString UpperCaseText(const UnicodeString& text) { return mapCase(text, true); }

// ---------------------------------------------------------------------------
// Threads and diagnostics

void SetThreadNameForDebugger(std::string_view name, int64_t threadId) noexcept {
    try {
        // Linux keeps 15 bytes; do not cut a UTF-8 sequence in two.
        std::size_t n = std::min<std::size_t>(name.size(), 15);
        // When the first byte dropped is a continuation byte, the cut moves back to the start of
        // that character. With a two-byte character at bytes 14 and 15, n goes from 15 to 14 and
        // the whole character is left out.
        if (n < name.size())
            while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        std::string cut(name.substr(0, n));
        // A negative id stands for the calling thread. Other threads of the process are named
        // through their "comm" file under "/proc", and a thread that has already ended just makes
        // the open fail.
        if (threadId < 0 || threadId == static_cast<int64_t>(gettid())) {
            pthread_setname_np(pthread_self(), cut.c_str());
            return;
        }
        std::string comm = "/proc/self/task/" + std::to_string(threadId) + "/comm";
        int fd = ::open(comm.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t w = ::write(fd, cut.data(), cut.size());
        ::close(fd);
    } catch (...) {
    }
}

namespace {

// Repeats until everything is out, since write may accept only part of the data. On false, errno
// still holds the cause, so the caller must read it before its next system call.
bool writeAll(int fd, const void* data, std::size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        // One request is kept to 1 GiB, below the most that Linux transfers in a single write.
        ssize_t w = ::write(fd, p, std::min<std::size_t>(count, 1u << 30));
        if (w < 0) {
            // A signal arrived before anything was written; the same piece is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        count -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

void OutputDebugText(const UnicodeString& text) noexcept {
    try {
        std::string s = text.toUtf8();
        // Each text ends its own line: an existing final newline is not doubled, and empty text
        // gives an empty line.
        if (s.empty() || s.back() != '\n') s.push_back('\n');
        writeAll(STDERR_FILENO, s.data(), s.size());
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Files

namespace {

// The name for the system; a NUL inside would silently cut the name short.
std::string nativeName(const UnicodeString& fileName) {
    if (fileName.empty()) EOSError::RaiseLastOSError(ENOENT, fileName);
    if (fileName.indexOf(u'\0') >= 0) EOSError::RaiseLastOSError(EINVAL, fileName);
    return fileName.toUtf8();
}

// The folder part as the system would resolve it: "src/a.txt" gives "src", "/a.txt" gives "/", and
// a bare "a.txt" gives ".".
std::string parentFolder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows links, so a link to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens without blocking on a FIFO that has no writer, then reads blocking.
int openForRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags as a set, so the current ones are read first and only
    // O_NONBLOCK is taken out.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Closes the descriptor at the end of the scope, also when reading raises. A negative value holds
// nothing. Keep it a plain local: a copy would close the same descriptor a second time.
struct TFdGuard {
    int fd;
    ~TFdGuard() { if (fd >= 0) ::close(fd); }
};

TBytes readAll(int fd, const UnicodeString& fileName) {
    TBytes out;
    struct stat st;
    if (::fstat(fd, &st) != 0) EOSError::RaiseLastOSError(errno, fileName);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        if (st.st_size > INT32_MAX) EOSError::RaiseLastOSError(EFBIG, fileName);
        // Only a reservation; the vector's size stays 0 until the loop grows it. Larger files are
        // turned down first because sizes here must fit in 32 signed bits.
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    // Read to the end whatever the reported size ("/proc" files report 0).
    std::size_t used = 0;
    for (;;) {
        if (out.size() - used < 4096) {
            // Growth first uses up the reserved capacity. A regular file of 100000 bytes gets a
            // buffer of at least that size at once; when it is full, at least 65536 bytes are
            // added so that the next read can return 0 and show the end. The final resize drops
            // the surplus.
            std::size_t grow = std::max<std::size_t>(out.capacity() - used, 65536);
            if (used + grow > static_cast<std::size_t>(INT32_MAX)) {
                // The buffer stops at INT32_MAX bytes: the last step is shortened to end there,
                // and a buffer already that full is reported as too big.
                if (used >= static_cast<std::size_t>(INT32_MAX)) EOSError::RaiseLastOSError(EFBIG, fileName);
                grow = static_cast<std::size_t>(INT32_MAX) - used;
            }
            out.resize(used + grow);
        }
        ssize_t r = ::read(fd, out.data() + used, out.size() - used);
        if (r < 0) {
            if (errno == EINTR) continue;
            EOSError::RaiseLastOSError(errno, fileName);
        }
        if (r == 0) break;
        used += static_cast<std::size_t>(r);
    }
    out.resize(used);
    return out;
}

UnicodeString decodeUtf16(const uint8_t* p, std::size_t count, bool bigEndian) {
    std::size_t units = count / 2;
    bool dangling = (count & 1) != 0;
    // An odd last byte takes one extra unit, filled with U+FFFD, so damaged input shows in the
    // text instead of being dropped.
    std::size_t total = units + (dangling ? 1 : 0);
    if (total == 0) return {};
    if (total > static_cast<std::size_t>(INT32_MAX - 64)) throw EConvertError(u"Text too long");
    UnicodeString s = UnicodeString::ofLength(static_cast<int32_t>(total));
    char16_t* d = s.uniqueData();
    for (std::size_t i = 0; i < units; ++i) {
        // Little-endian bytes 41 00 and big-endian bytes 00 41 both give the unit 0x0041. Units
        // are copied as they stand, unpaired surrogates included.
        uint8_t lo = p[2 * i + (bigEndian ? 1 : 0)], hi = p[2 * i + (bigEndian ? 0 : 1)];
        d[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    if (dangling) d[units] = 0xFFFD;
    return s;
}

// The byte order mark decides: FF FE or FE FF selects UTF-16, and everything else is read as UTF-8
// after dropping an EF BB BF mark. strictUtf8 only matters for the UTF-8 branch. Empty or null
// input gives empty text.
UnicodeString decodeBytes(const uint8_t* bytes, std::size_t count, bool strictUtf8) {
    if (count == 0 || !bytes) return {};
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decodeUtf16(bytes + 2, count - 2, false);
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decodeUtf16(bytes + 2, count - 2, true);
    std::size_t skip = (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
    std::string_view utf8(reinterpret_cast<const char*>(bytes) + skip, count - skip);
    if (!strictUtf8) return UnicodeString::fromUtf8(utf8);
    UnicodeString out;
    UnicodeString::tryFromUtf8(utf8, out);
    return out;
}

} // namespace

// Returns a descriptor that the caller must close, or -1 when the file does not exist but its
// folder does. Other failures are raised, so a caller has just the -1 to test for.
int OpenFileForSequentialRead(const UnicodeString& fileName) {
    std::string path = nativeName(fileName);
    int fd = openForRead(path);
    if (fd < 0) {
        // Saved at once, because the stat inside isFolder can overwrite errno.
        int err = errno;
        // Linux says ENOENT for a missing folder too; only a missing file is tolerated.
        if (err == ENOENT && isFolder(parentFolder(path))) return -1;
        EOSError::RaiseLastOSError(err, fileName);
    }
    struct stat st;
    // Linux lets a folder be opened for reading and fails only at the first read, so folders are
    // turned away here. The code is kept in err because close may change errno.
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err) {
        ::close(fd);
        EOSError::RaiseLastOSError(err, fileName);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Creates the file if needed and empties an existing one at the moment of opening, so the old
// content is gone even if nothing is written afterwards. SaveBytesToFile is the way to keep it
// until the new data is complete.
int OpenFileForSequentialWrite(const UnicodeString& fileName) {
    std::string path = nativeName(fileName);
    // Non-blocking open: a FIFO without a reader fails instead of hanging.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) EOSError::RaiseLastOSError(errno, fileName);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Accepts the -1 that OpenFileForSequentialRead returns for a missing file.
void CloseFileHandle(int handle) noexcept {
    if (handle >= 0) ::close(handle);
}

UnicodeString BytesToScriptString(const uint8_t* bytes, std::size_t count) { return decodeBytes(bytes, count, true); }

UnicodeString BytesToTextLenient(const uint8_t* bytes, std::size_t count) { return decodeBytes(bytes, count, false); }

// Reads from the stream's current position, not from its start.
TBytes ReadStreamToEnd(TStream& stream) {
    TBytes out;
    int64_t size = stream.GetSize(), pos = stream.GetPosition();
    // The size is just a hint for the reservation, and is used only when it is plausible; the loop
    // reads until the stream gives no more. Testing pos first also keeps the subtraction from
    // overflowing.
    if (size > 0 && pos >= 0 && size > pos && size - pos <= INT32_MAX) out.reserve(static_cast<std::size_t>(size - pos));
    uint8_t chunk[65536];
    for (;;) {
        int64_t r = stream.Read(chunk, sizeof chunk);
        // A negative result ends the loop like the end of the stream, and what was read so far is
        // returned.
        if (r <= 0) break;
        out.insert(out.end(), chunk, chunk + r);
    }
    return out;
}

UnicodeString LoadTextFromStream(TStream& stream) {
    TBytes bytes = ReadStreamToEnd(stream);
    return BytesToScriptString(bytes);
}

UnicodeString LoadTextFromFile(const UnicodeString& fileName) {
    TFdGuard fd{OpenFileForSequentialRead(fileName)};
    // A missing file in an existing folder loads as empty text; LoadBytesFromFile raises for the
    // same file.
    if (fd.fd < 0) return {};
    TBytes bytes = readAll(fd.fd, fileName);
    return BytesToScriptString(bytes);
}

TBytes LoadBytesFromFile(const UnicodeString& fileName) {
    std::string path = nativeName(fileName);
    TFdGuard fd{openForRead(path)};
    if (fd.fd < 0) EOSError::RaiseLastOSError(errno, fileName);
    return readAll(fd.fd, fileName);
}

// Writes the data to a temporary file beside the target and renames it into place, so another
// process opening the name sees the old content or the new, not a part of it. Until the rename
// succeeds the target is untouched, and a failure removes the temporary file.
void SaveBytesToFile(const UnicodeString& fileName, const void* data, std::size_t count) {
    std::string target = nativeName(fileName);
    struct stat st;
    // Replace the file a link points to, not the link.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path real = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = real.string();
    }
    // From here on st describes the target itself, and its mode is copied to the new file further
    // down, so st must not be reused in between.
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) EOSError::RaiseLastOSError(EISDIR, fileName);

    // The temporary file has to be in the target's folder, because rename cannot cross file
    // systems.
    std::string folder = parentFolder(target);
    std::string base = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
    if (base.size() > 200) base.resize(200); // room for the suffix within NAME_MAX
    static std::atomic<uint64_t> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        uint64_t tag = (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
                       static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(tag));
        // For "out/report.txt" this gives "out/.report.txt." followed by 16 hex digits and ".tmp".
        // The added characters come to 22, so with a base of at most 200 bytes the name stays
        // within 222.
        temp = folder + "/." + base + suffix;
        // O_EXCL makes the open fail if the name is taken, so a file of another process or thread
        // is not overwritten. Only that failure is worth another round with a new tag.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) EOSError::RaiseLastOSError(errno, fileName);
    }
    if (fd < 0) EOSError::RaiseLastOSError(EEXIST, fileName);

    int err = 0;
    if (!writeAll(fd, data, count)) err = errno;
    // An existing file keeps its permission bits; a new one gets 0666 reduced by the process
    // umask.
    if (!err && exists) ::fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (!err && ::fsync(fd) != 0) err = errno;
    // Close can report a delayed write error, so its result counts too. An earlier error is kept,
    // being the actual cause.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        EOSError::RaiseLastOSError(err, fileName);
    }
}

void SaveTextToUTF8File(const UnicodeString& fileName, const UnicodeString& text) {
    // No byte order mark is added here; decodeBytes takes unmarked bytes as UTF-8.
    std::string bytes = text.toUtf8();
    SaveBytesToFile(fileName, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Masks

namespace {

// Works in whole characters so that "?" and sets match one character and not half of a surrogate
// pair. The units D83D DE00 become 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate
// is kept as a character of its own.
std::u32string toCodePoints(const UnicodeString& s) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(s.length()));
    const char16_t* p = s.data();
    int32_t n = s.length();
    for (int32_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Simple folding maps one character to one, so the lengths used in matching hold; "ß" therefore
// does not match "ss".
char32_t fold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

// A file-name mask compiled into a list of items and matched without regard to case against the
// whole name. An empty mask matches only the empty name, and "*.*" needs a dot in the name.
class TMask {
public:
    explicit TMask(const UnicodeString& mask) { compile(toCodePoints(mask)); }

    bool Matches(const UnicodeString& name) const {
        std::u32string s = toCodePoints(name);
        const std::size_t n = s.size(), m = items_.size();
        // Greedy with one restart point: each "*" only moves the restart on,
        // so the work is bounded by name length times mask length.
        std::size_t i = 0, p = 0, starP = SIZE_MAX, starI = 0;
        while (i < n) {
            if (p < m && items_[p].kind == kStar) {
                starP = p++;
                starI = i;
                continue;
            }
            if (p < m && matchOne(items_[p], s[i])) {
                ++p;
                ++i;
                continue;
            }
            // On a mismatch the last "*" takes one more character and matching resumes behind it;
            // without a "*" the match has failed. For "*.pas" and "a.b.pas" the first dot matches,
            // "b" fails against "p", and the restarts move on until the second dot, from where the
            // rest fits.
            if (starP == SIZE_MAX) return false;
            p = starP + 1;
            i = ++starI;
        }
        while (p < m && items_[p].kind == kStar) ++p;
        return p == m;
    }

private:
    enum TKind { kLiteral, kAny, kStar, kSet };
    struct TItem {
        explicit TItem(TKind k) : kind(k) {}
        TKind kind;
        char32_t c = 0; // literal, folded
        bool negate = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };

    static bool inSet(const TItem& it, char32_t c) {
        // The ranges stay as written in the mask, so the name's character is tried in its
        // different cases instead: "[A-C]" accepts "b" through its upper-case form "B".
        const char32_t forms[4] = {c, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))),
                                   static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))), fold(c)};
        for (auto& r : it.ranges)
            for (char32_t f : forms)
                if (f >= r.first && f <= r.second) return true;
        return false;
    }

    static bool matchOne(const TItem& it, char32_t c) {
        switch (it.kind) {
        case kLiteral: return it.c == c || it.c == fold(c);
        case kAny: return true;
        // Negation applies to the result over all case forms, so "[!A-C]" rejects "b" as well as
        // "B".
        case kSet: return inSet(it, c) != it.negate;
        case kStar: break;
        }
        return false;
    }

    void compile(const std::u32string& m) {
        for (std::size_t i = 0; i < m.size(); ++i) {
            char32_t c = m[i];
            if (c == U'*') {
                // A run of stars means the same as one, so "a**b" compiles like "a*b".
                if (items_.empty() || items_.back().kind != kStar) items_.emplace_back(kStar);
            } else if (c == U'?') {
                items_.emplace_back(kAny);
            } else if (c == U'[' && parseSet(m, i)) {
                // parseSet moved i to the closing "]"
            } else {
                TItem it(kLiteral);
                // Also reached by a "[" without its closing bracket, which then matches itself, as
                // do the characters after it by their own rules.
                it.c = fold(c);
                items_.push_back(std::move(it));
            }
        }
    }

    // On success appends the set and leaves i at its "]"; an unclosed set
    // leaves everything as it was.
    bool parseSet(const std::u32string& m, std::size_t& i) {
        TItem it(kSet);
        std::size_t j = i + 1;
        if (j < m.size() && m[j] == U'!') { it.negate = true; ++j; }
        bool first = true;
        // The first character is taken as a member even if it is "]", so "[]a]" holds "]" and "a",
        // while "[]" counts as unclosed.
        while (j < m.size() && (first || m[j] != U']')) {
            char32_t lo = m[j], hi = lo;
            // A "-" makes a range only with a character after it other than "]": "[a-c]" is one
            // range, "[a-]" holds "a" and "-". A reversed range such as "[c-a]" is put in order
            // below.
            if (j + 2 < m.size() && m[j + 1] == U'-' && m[j + 2] != U']') {
                hi = m[j + 2];
                j += 2;
            }
            if (lo > hi) std::swap(lo, hi);
            it.ranges.emplace_back(lo, hi);
            ++j;
            first = false;
        }
        if (j >= m.size()) return false;
        items_.push_back(std::move(it));
        i = j;
        return true;
    }

    std::vector<TItem> items_;
};

} // namespace

bool MatchesMask(const UnicodeString& name, const UnicodeString& mask) { return TMask(mask).Matches(name); }

// ---------------------------------------------------------------------------
// File collection

namespace {

struct TDirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

enum class TEntryKind { kOther, kFile, kFolder };

TEntryKind entryKind(const std::string& path, unsigned char type) {
    struct stat st;
    if (type == DT_REG) return TEntryKind::kFile;
    if (type == DT_DIR) return TEntryKind::kFolder;
    // Some file systems leave the type out of the folder entry, so it has to be looked up; lstat
    // shows a link as a link, which then falls through to the test shared with DT_LNK.
    if (type == DT_UNKNOWN) {
        if (::lstat(path.c_str(), &st) != 0) return TEntryKind::kOther;
        if (S_ISREG(st.st_mode)) return TEntryKind::kFile;
        if (S_ISDIR(st.st_mode)) return TEntryKind::kFolder;
        if (!S_ISLNK(st.st_mode)) return TEntryKind::kOther;
    } else if (type != DT_LNK) {
        return TEntryKind::kOther; // FIFOs, sockets, devices: reading them could block
    }
    // A link: listed when it leads to a file; links to folders are not followed.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return TEntryKind::kFile;
    return TEntryKind::kOther;
}

void collectMasked(const std::string& folder, const UnicodeString& folderText, const TMask& mask,
                   const std::function<void(UnicodeString)>& sink, bool recurse,
                   const TCollectFileFolderEvent& onFolder) {
    if (onFolder) {
        bool skip = false;
        onFolder(folderText, skip);
        // Leaves out this folder and everything below it, before the folder is even opened.
        if (skip) return;
    }
    // The entries are gathered first and the folder is closed before any descent, so deep trees do
    // not hold one open descriptor per level.
    std::vector<std::pair<std::string, unsigned char>> entries;
    {
        std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.c_str()));
        // A folder that cannot be opened contributes nothing, and the listing goes on with the
        // others.
        if (!dir) return;
        while (dirent* e = ::readdir(dir.get())) {
            // Skips "." and "..", which would make the recursion go round in circles.
            if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
            entries.emplace_back(e->d_name, e->d_type);
        }
    }
    // The system returns entries in no set order; sorting by the bytes of the name makes the
    // result repeatable. Files and subfolders are visited mixed, in that one order.
    std::sort(entries.begin(), entries.end());
    for (auto& [name, type] : entries) {
        UnicodeString nameText;
        // A name that is not UTF-8 could not be opened again by its text.
        if (!UnicodeString::tryFromUtf8(name, nameText)) continue;
        std::string path = folder + name;
        TEntryKind kind = entryKind(path, type);
        if (kind == TEntryKind::kFolder) {
            // The mask applies to file names only, so subfolders are entered whatever they are
            // called.
            if (recurse) collectMasked(path + "/", folderText + nameText + u'/', mask, sink, recurse, onFolder);
        } else if (kind == TEntryKind::kFile && mask.Matches(nameText)) {
            sink(folderText + nameText);
        }
    }
}

void collectFiles(const UnicodeString& folder, const UnicodeString& mask,
                  const std::function<void(UnicodeString)>& sink, bool recurse,
                  const TCollectFileFolderEvent& onFolder) {
    UnicodeString folderText = folder;
    if (folderText.indexOf(u'\\') >= 0) {
        char16_t* d = folderText.uniqueData();
        for (int32_t i = 0; i < folderText.length(); ++i)
            if (d[i] == u'\\') d[i] = u'/';
    }
    // Results are prefixed with the folder text, so it must end in "/": "src" yields "src/a.pas",
    // and an empty folder lists the current one as "./a.pas".
    if (folderText.empty()) folderText = u"./";
    else if (folderText[folderText.length() - 1] != u'/') folderText += u'/';
    // A NUL would cut the path short at the system call and list a different folder, so such a
    // name yields no files.
    if (folderText.indexOf(u'\0') >= 0) return;
    TMask compiled(mask);
    collectMasked(folderText.toUtf8(), folderText, compiled, sink, recurse, onFolder);
}

} // namespace

void CollectFiles(const UnicodeString& folder, const UnicodeString& mask, std::vector<UnicodeString>& list,
                  bool recurseSubFolders, const TCollectFileFolderEvent& onFolder) {
    // Files are appended; what the list already holds stays.
    collectFiles(folder, mask, [&](UnicodeString s) { list.push_back(std::move(s)); }, recurseSubFolders, onFolder);
}

void CollectFiles(const UnicodeString& folder, const UnicodeString& mask, TStrings& list, bool recurseSubFolders,
                  const TCollectFileFolderEvent& onFolder) {
    collectFiles(folder, mask, [&](UnicodeString s) { list.Add(s); }, recurseSubFolders, onFolder);
}

// ---------------------------------------------------------------------------
// Floating point

fenv_t MaskFPUExceptions() noexcept {
    fenv_t saved;
    // Saves the environment, clears the flags and masks every exception.
    feholdexcept(&saved);
    return saved;
}

// Puts back the flags along with the masks, so exceptions flagged since MaskFPUExceptions are
// discarded, not raised. The environment belongs to the thread, so both calls must be made on the
// same one.
void RestoreFPUExceptions(const fenv_t& saved) noexcept { fesetenv(&saved); }

} // namespace zod
