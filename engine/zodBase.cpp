#include "zodBase.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace zod {

// ---------------------------------------------------------------------------
// Small block free lists

namespace {

constexpr size_t cBlockGranule = 16;
constexpr size_t cBlockClasses = 32; // up to 512 bytes
// Bounds what a thread keeps after a peak, all classes together: a run
// whose objects are mostly of one size (a tree of a few hundred thousand
// nodes) keeps them all, and no thread keeps more than 64 MiB.
constexpr size_t cBlockMaxBytes = size_t(64) << 20;

struct TFreeBlock {
    TFreeBlock* Next;
};

// Trivially destructible, so it stays usable while thread-local destructors
// run; Dead sends frees made after the reaper to the heap.
struct TBlockLists {
    TFreeBlock* Heads[cBlockClasses];
    size_t Bytes; // on the lists
    bool Registered;
    bool Dead;
};

thread_local TBlockLists tBlocks;

struct TBlockReaper {
    ~TBlockReaper() {
        TBlockLists& l = tBlocks;
        for (size_t c = 0; c < cBlockClasses; ++c) {
            while (TFreeBlock* b = l.Heads[c]) {
                l.Heads[c] = b->Next;
                ::operator delete(b);
            }
        }
        l.Bytes = 0;
        l.Dead = true;
    }
};

thread_local TBlockReaper tBlockReaper;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool cPoolBlocks = false; // keep use-after-free visible
#elif defined(TRELVIK_WITH_MIMALLOC)
// mimalloc's own lists are as fast for the scripts' objects. Ours handed the
// blocks of a large program, once freed, out again in the order they were
// freed, spread over the whole heap: compiling the next program made its
// nodes and symbols far apart, and it ran up to a tenth slower.
constexpr bool cPoolBlocks = false;
#else
constexpr bool cPoolBlocks = true;
#endif

} // namespace

void* SmallBlockAlloc(size_t size) {
    if (!cPoolBlocks || size == 0 || size > cBlockGranule * cBlockClasses) return ::operator new(size);
    size_t c = (size - 1) / cBlockGranule;
    TBlockLists& l = tBlocks;
    if (TFreeBlock* b = l.Heads[c]) {
        l.Heads[c] = b->Next;
        l.Bytes -= (c + 1) * cBlockGranule;
        return b;
    }
    if (!l.Registered && !l.Dead) {
        l.Registered = true;
        (void)&tBlockReaper; // registers the destructor that gives the lists back
    }
    return ::operator new((c + 1) * cBlockGranule);
}

void SmallBlockFree(void* p, size_t size) noexcept {
    if (!p) return;
    if (!cPoolBlocks || size == 0 || size > cBlockGranule * cBlockClasses) {
        ::operator delete(p);
        return;
    }
    size_t c = (size - 1) / cBlockGranule;
    TBlockLists& l = tBlocks;
    size_t bytes = (c + 1) * cBlockGranule;
    if (l.Dead || !l.Registered || l.Bytes + bytes > cBlockMaxBytes) {
        ::operator delete(p);
        return;
    }
    auto* b = static_cast<TFreeBlock*>(p);
    b->Next = l.Heads[c];
    l.Heads[c] = b;
    l.Bytes += bytes;
}

void EOSError::RaiseLastOSError(int errorCode, const UnicodeString& context) {
    if (errorCode < 0) errorCode = errno;
    std::string text = "System Error.  Code: " + std::to_string(errorCode) + ".\n" + std::strerror(errorCode);
    UnicodeString msg(text);
    if (!context.empty()) msg += UnicodeString(u"\n") + context;
    throw EOSError(msg, errorCode);
}

void CheckStringLength(int64_t length) {
    if (length <= cMaxStringLength) return;
    throw EStringLengthError(UnicodeString("String length " + std::to_string(length) + " exceeds the limit of " +
                                           std::to_string(cMaxStringLength)));
}

// The text reaches scripts' error messages: it names the source file, not
// the folder the engine was built in.
void AssertionFailure(const char* expr, const char* file, int line) {
    const char* name = std::strrchr(file, '/');
    name = name ? name + 1 : file;
    std::string text = std::string("Internal error: ") + expr + " (" + name + ", line " + std::to_string(line) + ")";
    throw EAssertionFailed(UnicodeString(text));
}

} // namespace zod
