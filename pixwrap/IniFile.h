// A small ini file in the Windows format: "[Section]" lines and "Key=Value" lines, names compared without
// regard to case, a value in double quotes read without them. Writing keeps every other line of the file.
#pragma once

#include <QString>
#include <QStringList>

namespace pixwrap {

class TIniFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(QString FileName);

    const QString& FileName() const { return FFileName; }
    bool ValueExists(const QString& Section, const QString& Key) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // Default when the key is missing or not an integer.
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Key, int Value);
    // Saves to a temporary file beside the target and renames it into place, creating the folder first.
    // Returns false with the reason in Error when that fails.
    bool UpdateFile(QString* Error = nullptr) const;

private:
    // Index of the key's line in the section, or -1; SectionEnd is where a new key of the section goes
    // (-1 when the section is missing).
    int FindKey(const QString& Section, const QString& Key, int* SectionEnd = nullptr) const;

    QString FFileName;
    QStringList FLines;
};

} // namespace pixwrap
