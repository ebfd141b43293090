// The engine's only contact with the operating system: locks, clocks,
// locale-aware text comparison and case mapping, thread names, whole-file
// text input and output, file collection by mask, floating-point masking.
#pragma once

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "zodBase.h"
#include "zodClasses.h"
#include "zodString.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Locks. Both are aligned to a cache line (and so padded to one), so locks
// allocated one after another never share a line.

// Re-entrant for the owning thread. Usable with std::lock_guard.
class alignas(64) TFixedCriticalSection : public TObject {
    ZOD_CLASS(TFixedCriticalSection, TObject)
public:
    TFixedCriticalSection() = default;
    TFixedCriticalSection(const TFixedCriticalSection&) = delete;
    TFixedCriticalSection& operator=(const TFixedCriticalSection&) = delete;

    void Enter() { cs_.lock(); }
    void Leave() { cs_.unlock(); }
    bool TryEnter() { return cs_.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex cs_;
};

// Shared reads, exclusive writes. Not re-entrant: a thread holding it must
// not take it again. With forceFallback every operation enters one critical
// section, so readers exclude each other too.
class alignas(64) TMultiReadSingleWrite : public TObject {
    ZOD_CLASS(TMultiReadSingleWrite, TObject)
public:
    explicit TMultiReadSingleWrite(bool forceFallback = false);
    TMultiReadSingleWrite(const TMultiReadSingleWrite&) = delete;
    TMultiReadSingleWrite& operator=(const TMultiReadSingleWrite&) = delete;
    ~TMultiReadSingleWrite() override;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();
    bool UsesFallback() const noexcept { return fallback_ != nullptr; }

private:
    std::unique_ptr<TFixedCriticalSection> fallback_;
    std::shared_mutex lock_;
};

// ---------------------------------------------------------------------------
// Clock and time.

// Milliseconds of a monotonic clock (not the wall time).
int64_t MillisecondClock();
// Current UTC time as days since 1899-12-30 with the fraction of the day,
// to the millisecond (1970-01-01 is 25569.0).
double CurrentUTCDateTime();

// ---------------------------------------------------------------------------
// Locale text. Comparisons use an ICU collator for the user's default locale
// (taken from the environment, created once). Case-insensitive comparison
// ignores case but not accents. Texts the collator calls equal are ordered
// further by their case-folded code points (case-sensitive: by code units),
// so the result is 0 only for texts that are really equal (ignoring case):
// binary searches and sorted lists stay consistent. Without a collator the
// comparison is ordinal.

int LocaleCompareText(const UnicodeString& a, const UnicodeString& b);
int LocaleCompareStr(const UnicodeString& a, const UnicodeString& b);
// First n units of both texts, ignoring case: -1, 0 or 1; n <= 0 gives 0.
// The pointer form reads exactly n units of each.
int LocaleCompareTextLen(const char16_t* a, const char16_t* b, int32_t n);
// The text form clips n to each text's length.
int LocaleCompareTextLen(const UnicodeString& a, const UnicodeString& b, int32_t n);

// Full Unicode case mapping of the root locale (language-neutral: no Turkish
// dotless i). Full mapping may change the length ("ß" upper-cases to "SS").
// Surrogate pairs map as one character. The empty text stays empty.
UnicodeString LowerCaseText(const UnicodeString& text);
UnicodeString UpperCaseText(const UnicodeString& text);

// ---------------------------------------------------------------------------
// Atomic operations (full barriers); the increments return the new value.

inline int32_t AtomicIncrement(std::atomic<int32_t>& v) noexcept { return v.fetch_add(1) + 1; }
inline int32_t AtomicDecrement(std::atomic<int32_t>& v) noexcept { return v.fetch_sub(1) - 1; }
inline int32_t AtomicIncrement(int32_t& v) noexcept { return std::atomic_ref<int32_t>(v).fetch_add(1) + 1; }
inline int32_t AtomicDecrement(int32_t& v) noexcept { return std::atomic_ref<int32_t>(v).fetch_sub(1) - 1; }
// Stores value in slot and returns what slot held.
template <class T> T* AtomicExchangePointer(std::atomic<T*>& slot, T* value) noexcept { return slot.exchange(value); }
template <class T> T* AtomicExchangePointer(T*& slot, T* value) noexcept { return std::atomic_ref<T*>(slot).exchange(value); }

// ---------------------------------------------------------------------------
// Threads and diagnostics.

// Names the calling thread (threadId -1) or the thread of that Linux thread
// id in this process, as debuggers and top show it. Linux keeps 15 bytes;
// longer names are cut at a character boundary. Never fails.
void SetThreadNameForDebugger(std::string_view name, int64_t threadId = -1) noexcept;
// Writes the text to stderr (a line break added when it has none).
void OutputDebugText(const UnicodeString& text) noexcept;

// ---------------------------------------------------------------------------
// Files. Names are UTF-16 texts, passed to the system as UTF-8.

// Descriptor for reading with the sequential hint, or -1 when the file does
// not exist. Any other failure raises EOSError: a missing folder on the path,
// a folder given as the file, no permission.
int OpenFileForSequentialRead(const UnicodeString& fileName);
// Creates or empties the file; failure raises EOSError.
int OpenFileForSequentialWrite(const UnicodeString& fileName);
void CloseFileHandle(int handle) noexcept;

// By byte-order mark: EF BB BF UTF-8, FF FE UTF-16 LE, FE FF UTF-16 BE, none
// UTF-8. The mark is never part of the text. Malformed UTF-8 gives the empty
// text; in UTF-16 a dangling last byte becomes U+FFFD (the rest is kept).
UnicodeString BytesToScriptString(const uint8_t* bytes, std::size_t count);
inline UnicodeString BytesToScriptString(const TBytes& bytes) { return BytesToScriptString(bytes.data(), bytes.size()); }
// As BytesToScriptString, but malformed UTF-8 decodes with U+FFFD instead of
// giving the empty text.
UnicodeString BytesToTextLenient(const uint8_t* bytes, std::size_t count);

// The rest of the stream from its position.
TBytes ReadStreamToEnd(TStream& stream);
UnicodeString LoadTextFromStream(TStream& stream);
// Missing file: the empty text. A missing folder or any other failure raises EOSError.
UnicodeString LoadTextFromFile(const UnicodeString& fileName);
// Whole file as bytes; raises EOSError also for a missing file.
TBytes LoadBytesFromFile(const UnicodeString& fileName);

// Writes the bytes to a temporary file beside the target and renames it into
// place, so that the target is either the old or the complete new file. An
// existing target keeps its permission bits; a link is followed to its file.
// Failure raises EOSError and leaves no temporary file behind.
void SaveBytesToFile(const UnicodeString& fileName, const void* data, std::size_t count);
// UTF-8 without byte-order mark; an empty text gives an empty file.
void SaveTextToUTF8File(const UnicodeString& fileName, const UnicodeString& text);

// Wildcard match ignoring case: "*" any run, "?" one character, "[abc]" sets,
// "[a-z]" ranges, "[!a]" negated sets; "]" right after "[" or "[!" is a
// member. An unclosed "[" is an ordinary character. Other characters, "."
// included, match themselves ("*.*" needs a dot). Time O(name * mask).
bool MatchesMask(const UnicodeString& name, const UnicodeString& mask);

// Called for every folder visited (with its trailing "/"); setting skip
// leaves out its files and sub-folders.
using TCollectFileFolderEvent = std::function<void(const UnicodeString& folder, bool& skip)>;

// Appends folder + name of each regular file (or link to one) matching mask,
// depth-first: a sub-folder's files come before the later entries of its
// parent. Entries are visited in name order (code point order) so results
// do not depend on the file system. Dot folders are descended, "." and ".."
// never; links to folders are not followed (no loops). Unreadable folders
// are passed over silently. "\" in folder is read as "/".
void CollectFiles(const UnicodeString& folder, const UnicodeString& mask, std::vector<UnicodeString>& list,
                  bool recurseSubFolders = false, const TCollectFileFolderEvent& onFolder = {});
void CollectFiles(const UnicodeString& folder, const UnicodeString& mask, TStrings& list,
                  bool recurseSubFolders = false, const TCollectFileFolderEvent& onFolder = {});

// ---------------------------------------------------------------------------
// Floating point. While a guard lives, every floating-point exception is
// masked and pending flags are cleared (a division by zero gives an
// infinity); the previous environment, flags included, comes back after.

fenv_t MaskFPUExceptions() noexcept;
void RestoreFPUExceptions(const fenv_t& saved) noexcept;

class TFPUExceptionsMasked {
public:
    TFPUExceptionsMasked() noexcept : saved_(MaskFPUExceptions()) {}
    ~TFPUExceptionsMasked() { RestoreFPUExceptions(saved_); }
    TFPUExceptionsMasked(const TFPUExceptionsMasked&) = delete;
    TFPUExceptionsMasked& operator=(const TFPUExceptionsMasked&) = delete;

private:
    fenv_t saved_;
};

// ---------------------------------------------------------------------------
// Message texts with placeholders: Format with the process's default settings.
inline UnicodeString FormatText(const UnicodeString& fmt, std::span<const Variant> args) { return Format(fmt, args); }
inline UnicodeString FormatText(const UnicodeString& fmt, std::initializer_list<Variant> args) { return Format(fmt, args); }

} // namespace zod
