// Reading INI files, as settings of older versions were kept: "[section]"
// lines and "key=value" lines; section and key names ignore case; values are
// trimmed and lose one pair of surrounding quotes; lines starting with ";"
// are comments. The first of several equal keys wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class TIniFile {
public:
    TIniFile() = default;
    // Reads the whole file (by byte-order mark); a missing file is empty.
    // Other failures raise zod::EOSError.
    explicit TIniFile(const std::string& fileName);

    void LoadFromText(std::string_view text);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "$" or "0x"; anything else gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // An integer other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    struct TValue {
        std::string section, key, value;
    };
    const TValue* Find(std::string_view section, std::string_view key) const;
    std::vector<TValue> values_;
    std::vector<std::string> sections_;
};

// Overwrites the file's bytes with zeros on disk, then deletes it: for files
// that held a secret in clear text. False when it could not be deleted.
bool OverwriteAndDeleteFile(const std::string& fileName);

} // namespace orvel
