// File access of the compiler and of running scripts, behind one interface,
// so a host can forbid files, allow the whole disk or allow a few folders.
#pragma once

#include <memory>

#include "zodBase.h"
#include "zodClasses.h"
#include "zodString.h"

namespace zod {

// A fixed underlying type: a host may pass any number, which the file systems refuse.
enum TzodFileOpenMode : int32_t {
    fomRead = 0,               // file stream for reading
    fomCreate = 1,             // file stream, a new file or an existing one emptied
    fomCreateEmpty = 2,        // as fomCreate, the size then forced to 0
    fomFastSequentialRead = 3, // sequential-read descriptor; nullptr when the file is missing
};

class IzodFileSystem : public virtual IInterface {
public:
    virtual bool FileExists(const UnicodeString& fileName) = 0;
    virtual std::unique_ptr<TStream> OpenFileStream(const UnicodeString& fileName, TzodFileOpenMode mode) = 0;
    // The full name to use, or the empty text when the name is refused.
    virtual UnicodeString ValidateFileName(const UnicodeString& fileName) = 0;
};

class TzodBaseFileSystem : public TInterfacedSelfObject, public IzodFileSystem {
    ZOD_CLASS(TzodBaseFileSystem, TInterfacedSelfObject)
public:
    TzodBaseFileSystem() = default;

protected:
    ~TzodBaseFileSystem() override = default;
};

// Refuses everything: no file exists, nothing opens, every name is refused.
class TzodNullFileSystem : public TzodBaseFileSystem {
    ZOD_CLASS(TzodNullFileSystem, TzodBaseFileSystem)
public:
    bool FileExists(const UnicodeString& fileName) override;
    std::unique_ptr<TStream> OpenFileStream(const UnicodeString& fileName, TzodFileOpenMode mode) override;
    UnicodeString ValidateFileName(const UnicodeString& fileName) override;
};

// The whole disk. Names may use "\" (files written on Windows) or "/";
// relative names are taken from the current folder; "." and ".." are
// resolved. A name holding a NUL character is refused.
class TzodOSFileSystem : public TzodBaseFileSystem {
    ZOD_CLASS(TzodOSFileSystem, TzodBaseFileSystem)
public:
    // True for an existing file (links followed), false for folders.
    bool FileExists(const UnicodeString& fileName) override;
    // A refused name raises EFOpenError / EFCreateError (modes 0 to 2) or
    // EOSError (mode 3) naming the file; mode 3 gives nullptr for a missing file.
    std::unique_ptr<TStream> OpenFileStream(const UnicodeString& fileName, TzodFileOpenMode mode) override;
    UnicodeString ValidateFileName(const UnicodeString& fileName) override;
};

// Only names inside the allowed folders. A relative name is tried against
// each folder in order, an absolute one as it is; the first folder where the
// file exists gives the result, else the first that accepts the name. The
// name must lie inside the folder both as written (after resolving "." and
// "..") and after following symbolic links. The test is case-sensitive, as
// Linux names are, and needs the folder to be followed by a separator, so
// "/data/scripts2/x" is not inside "/data/scripts". Empty folder lines allow
// nothing.
class TzodRestrictedOSFileSystem : public TzodOSFileSystem {
    ZOD_CLASS(TzodRestrictedOSFileSystem, TzodOSFileSystem)
public:
    TzodRestrictedOSFileSystem() = default;
    explicit TzodRestrictedOSFileSystem(const TStrings& paths) { SetPaths(paths); }

    UnicodeString ValidateFileName(const UnicodeString& fileName) override;

    const TStrings& Paths() const noexcept { return paths_; }
    // Copies the lines. Not to be called while other threads use the object.
    void SetPaths(const TStrings& paths) { paths_.Assign(paths); }

private:
    TStringList paths_;
};

// Handle stream that closes its descriptor when destroyed.
class TFileHandleStream : public THandleStream {
    ZOD_CLASS(TFileHandleStream, THandleStream)
public:
    explicit TFileHandleStream(int handle) : THandleStream(handle) {}
    ~TFileHandleStream() override;
};

// ---------------------------------------------------------------------------
// Configuration components: each allocation makes a new file system object.

class TzodCustomFileSystem : public TObject {
    ZOD_CLASS(TzodCustomFileSystem, TObject)
public:
    TzodCustomFileSystem() = default;
    TzodCustomFileSystem(const TzodCustomFileSystem&) = delete;
    TzodCustomFileSystem& operator=(const TzodCustomFileSystem&) = delete;
    virtual RefPtr<IzodFileSystem> AllocateFileSystem() = 0;
};

class TzodNoFileSystem : public TzodCustomFileSystem {
    ZOD_CLASS(TzodNoFileSystem, TzodCustomFileSystem)
public:
    RefPtr<IzodFileSystem> AllocateFileSystem() override;
};

class TzodRestrictedFileSystem : public TzodCustomFileSystem {
    ZOD_CLASS(TzodRestrictedFileSystem, TzodCustomFileSystem)
public:
    // File systems already allocated keep the folders they were given.
    TStringList& Paths() noexcept { return paths_; }
    const TStringList& Paths() const noexcept { return paths_; }
    void SetPaths(const TStrings& paths) { paths_.Assign(paths); }

    RefPtr<IzodFileSystem> AllocateFileSystem() override;

private:
    TStringList paths_;
};

} // namespace zod
