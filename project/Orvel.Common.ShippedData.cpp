/*
 * Decides by content hash, file by file, whether a shipped file must be written into the data
 * folder. The record read at the start gives the hash last installed for each path; a copy on disk
 * that differs from the shipped bytes is replaced only if its hash equals the recorded one. The
 * record is updated in memory during the loop and saved once after it, so a write that raises
 * leaves the old record on disk.
 */
#include "Orvel.Common.ShippedData.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

std::string hashOf(std::string_view bytes) {
    // FNV-1a: only tells contents apart, nothing depends on its strength.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminating zero; the zero padding gives the fixed width that
    // readRecord relies on.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// "hash path" per line.
std::map<std::string, std::string> readRecord(const std::string& file) {
    std::map<std::string, std::string> record;
    std::string text;
    if (!TryLoadTextFile(file, text)) return record;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t blank = line.find(' ');
        // The hash fills indexes 0 to 15, so the blank must be at 16 and the path starts at 17; a
        // path may itself contain blanks. Other lines are dropped.
        if (blank == 16) record[line.substr(17)] = line.substr(0, 16);
    }
    return record;
}

bool readBytes(const fs::path& file, std::string& bytes) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // fread answers 0 at the end and on an error alike; without this check a half-read file would
    // be hashed as if it were whole.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int InstallShippedData(const std::string& dataFolder) {
    fs::path root(dataFolder);
    std::string recordFile = (root / cShippedRecordName).string();
    std::map<std::string, std::string> record = readRecord(recordFile);
    int written = 0;
    bool recordChanged = false;
    for (const TShippedFile& file : ShippedFiles()) {
        std::string_view shipped(reinterpret_cast<const char*>(file.Data), file.Size);
        std::string shippedHash = hashOf(shipped);
        fs::path target = root / file.Path;
        std::string current;
        std::error_code ec;
        bool exists = fs::exists(target, ec);
        if (exists) {
            if (!readBytes(target, current)) continue; // unreadable: not ours to touch
            std::string currentHash = hashOf(current);
            // A file that already holds the shipped bytes is entered in the record without being
            // written, which also picks up files from a run that raised before it saved the
            // record.
            if (currentHash == shippedHash) {
                if (record[file.Path] != shippedHash) {
                    record[file.Path] = shippedHash;
                    recordChanged = true;
                }
                continue;
            }
            auto it = record.find(file.Path);
            // Edited by the user, or the user's own file of that name.
            if (it == record.end() || it->second != currentHash) continue;
        }
        fs::create_directories(target.parent_path());
        SaveTextFile(target.string(), shipped);
        record[file.Path] = shippedHash;
        recordChanged = true;
        ++written;
    }
    // The folder of the user's own units has nothing shipped in it, but the
    // builds look there.
    fs::create_directories(root / "Libraries");
    if (recordChanged) {
        std::string text;
        for (auto& [path, hash] : record) text += hash + " " + path + "\n";
        fs::create_directories(root);
        SaveTextFile(recordFile, text);
    }
    return written;
}

int InstallShippedData() { return InstallShippedData(TGlobalFiles::GetDataFolder()); }

} // namespace orvel
