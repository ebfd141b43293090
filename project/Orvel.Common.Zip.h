// A zip archive that files are added to, freshened in and deleted from, and
// that is written by Save (libzip writes a temporary file beside the archive
// and renames it into place, so a failed save leaves the old archive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zodBase.h"

namespace orvel {

class EZipError : public zod::Exception {
    ZOD_CLASS(EZipError, zod::Exception)
public:
    using Exception::Exception;
};

// Store option bits of the script set TStoreOptions.
enum : int64_t { soStripDrive = 1, soStripPath = 2, soRemoveDots = 4, soRecurse = 8, soFreshen = 16, soReplace = 32 };

class TZipArchive : public zod::TObject {
    ZOD_CLASS(TZipArchive, zod::TObject)
public:
    std::string FileName;
    // Added files are named relative to it (else by their bare name).
    std::string BaseDirectory;
    std::string TempDirectory, LogFile, Password;
    int64_t StoreOptions = soStripDrive | soRemoveDots | soRecurse;
    int64_t CompressionMethodToUse = 1; // smStored, smDeflated, smBestMethod
    int64_t DeflationOption = 1;        // doInvalid, doNormal, doMaximum, doFast, doSuperFast
    int64_t SpanningThreshold = 0;
    bool AutoSave = false, DOSMode = false, Logging = false;

    // Files matching the mask (a folder and a name mask such as "*.*"),
    // searching sub-folders with soRecurse; excluded: those matching the
    // exclusion mask (by full name or by name).
    void AddFiles(const std::string& fileMask, const std::string& exclusionMask = {});
    // Replaces entries whose file is newer.
    void FreshenFiles(const std::string& fileMask, const std::string& exclusionMask = {});
    void DeleteFiles(const std::string& entryMask);
    void DeleteAt(int64_t index);
    // The entry names in archive order (what Save would write).
    std::vector<std::string> EntryNames();
    void Save();

private:
    struct TEntry {
        std::string Name;
        std::string Source; // empty: kept from the existing archive
    };
    void Load();
    std::vector<std::string> Match(const std::string& fileMask, const std::string& exclusionMask) const;
    std::string EntryName(const std::string& file) const;

    bool FLoaded = false;
    std::string FLoadedName;
    std::vector<TEntry> FEntries;
};

} // namespace orvel
