/*
 * Parses INI text once into two flat lists, one of section names and one of values tagged with
 * their section, and answers lookups by scanning them in file order. The typed readers build on
 * each other: ReadBool goes through ReadInteger, and both ReadInteger and ReadString go through
 * Find. A separate function wipes and deletes a file on disk and shares no state with the parser.
 */
#include "Orvel.Common.IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "zodBase.h"

namespace orvel {

TIniFile::TIniFile(const std::string& fileName) {
    std::string text;
    // The result is ignored because a missing file leaves text empty, which parses to an object
    // without sections or values.
    TryLoadTextFile(fileName, text);
    LoadFromText(text);
}

void TIniFile::LoadFromText(std::string_view text) {
    // Both lists are emptied first, so a second load replaces the earlier contents and does not
    // merge with them.
    values_.clear();
    sections_.clear();
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Either character ends a line. CR LF therefore yields an additional empty line, which the
        // test for empty lines drops.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // For "[Main]" the bracket is at 5, so 4 characters from position 1 give "Main".
            // Without a closing bracket the rest of the line is the name.
            section = TrimBlanks(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
            sections_.push_back(section);
            continue;
        }
        // Splitting at the first "=" keeps later ones in the value: "a=b=c" gives key "a" and
        // value "b=c". Keys before the first section header belong to the section "".
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = TrimBlanks(std::string_view(line).substr(eq + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values_.push_back({section, TrimBlanks(std::string_view(line).substr(0, eq)), std::move(value)});
    }
}

// The pointer refers into values_ and is valid only until the next load.
const TIniFile::TValue* TIniFile::Find(std::string_view section, std::string_view key) const {
    for (const TValue& v : values_)
        if (SameText(v.section, section) && SameText(v.key, key)) return &v;
    return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const {
    for (const std::string& s : sections_)
        if (SameText(s, section)) return true;
    return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const { return Find(section, key) != nullptr; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const TValue* v = Find(section, key);
    return v ? v->value : std::string(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    const TValue* v = Find(section, key);
    if (!v) return defaultValue;
    int32_t n;
    if (TextToInteger(v->value, n)) return n;
    TColor hex; // the same hexadecimal forms, without the colour names
    // The prefix test comes first so that a colour name in the file yields the default and not a
    // colour number.
    if ((v->value.starts_with("$") || v->value.starts_with("0x") || v->value.starts_with("0X")) &&
        TryStringToColor(v->value, hex))
        return hex;
    return defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool OverwriteAndDeleteFile(const std::string& fileName) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so the link's target is not overwritten;
    // the unlink below then removes the link itself.
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char zeros[4096] = {};
            off_t left = st.st_size;
            while (left > 0) {
                // A write may take fewer bytes than asked, so the remainder is counted down by
                // what was written. A 5000-byte file takes 4096 and then 904 bytes when no write
                // falls short.
                ssize_t n = ::write(fd, zeros, left < off_t(sizeof zeros) ? std::size_t(left) : sizeof zeros);
                if (n <= 0) break;
                left -= n;
            }
            ::fsync(fd);
        }
        ::close(fd);
    }
    // Deletion is tried even when opening or overwriting failed, and it alone decides the result.
    return ::unlink(fileName.c_str()) == 0;
}

} // namespace orvel
