/*
 * Keeps an ini file in memory as a list of lines and changes single key lines in it, so comments
 * and line order survive a save. The constructor fills the list, FindKey scans it from the top for
 * each request, and reading and writing work on the index it returns. Changes reach the disk only
 * through UpdateFile, which writes the whole list with plain line feeds.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pixwrap {

namespace {

// Blanks around and inside the brackets are dropped: "[ A ]" names section "A", and "[]" an empty
// name.
bool IsSection(const QString& line, QString* name = nullptr) {
    QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool SplitKey(const QString& line, QString* key, QString* value) {
    QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return false;
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c". A line without '=' or
    // starting with it is no key line, and the outputs stay untouched.
    int eq = t.indexOf('=');
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return true;
}

QString Unquote(const QString& value) {
    // The size test keeps a lone quote, which both starts and ends the value, as it is.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// A value that reading would change (outer blanks, outer quotes) is written in quotes; line breaks cannot be
// stored and become blanks.
QString Quote(QString value) {
    // The pair goes first, so that it becomes one blank and not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    // A value "a" with its quotes is stored as ""a"", and Unquote takes off just the outer pair.
    bool needs = value != value.trimmed() || (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'));
    return needs ? '"' + value + '"' : value;
}

} // namespace

TIniFile::TIniFile(QString FileName) : FFileName(std::move(FileName)) {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    // A byte order mark left in place would keep a section header on the first line from being
    // recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FLines = text.split('\n');
    // The final line feed yields an empty last item; kept, it would add a blank line at each save.
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast();
}

// Searches only the first section of that name, up to the next header. The end follows the last
// non-blank line, so with "[A]", "x=1", "", "[B]" a new key of A goes to index 2, before the blank
// line. SectionEnd is not set when the key is found.
int TIniFile::FindKey(const QString& Section, const QString& Key, int* SectionEnd) const {
    bool inSection = false;
    int end = -1;
    for (int i = 0; i < FLines.size(); ++i) {
        QString name, key, value;
        if (IsSection(FLines[i], &name)) {
            if (inSection)
                break;
            inSection = name.compare(Section, Qt::CaseInsensitive) == 0;
            if (inSection)
                end = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!FLines[i].trimmed().isEmpty())
            end = i + 1;
        if (SplitKey(FLines[i], &key, &value) && key.compare(Key, Qt::CaseInsensitive) == 0)
            return i;
    }
    if (SectionEnd)
        *SectionEnd = end;
    return -1;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Key) const { return FindKey(Section, Key) >= 0; }

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    int line = FindKey(Section, Key);
    QString key, value;
    // A key with an empty value counts as present and gives an empty string, not Default.
    if (line < 0 || !SplitKey(FLines[line], &key, &value))
        return Default;
    return Unquote(value);
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
    bool ok = false;
    // A missing key reads as an empty string, which toInt rejects, so one test covers both cases.
    int value = ReadString(Section, Key, QString()).toInt(&ok);
    return ok ? value : Default;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    // Section and Key are written as given: a key containing '=' or starting with ';' or '#' would
    // not be found again.
    QString line = Key + '=' + Quote(Value);
    int sectionEnd = -1;
    int at = FindKey(Section, Key, &sectionEnd);
    if (at >= 0) {
        FLines[at] = line;
    } else if (sectionEnd >= 0) {
        FLines.insert(sectionEnd, line);
    } else {
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty())
            FLines.append(QString());
        FLines.append('[' + Section + ']');
        FLines.append(line);
    }
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}

bool TIniFile::UpdateFile(QString* Error) const {
    QString folder = QFileInfo(FFileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (Error)
            *Error = QStringLiteral("Cannot create folder \"%1\"").arg(folder);
        return false;
    }
    QSaveFile file(FFileName);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray text;
        for (const QString& line : FLines)
            text += line.toUtf8() + '\n';
        // The result needs no test here: commit fails if an earlier write failed, and the target
        // then keeps its old content.
        file.write(text);
        if (file.commit())
            return true;
    }
    if (Error)
        *Error = QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, file.errorString());
    return false;
}

} // namespace pixwrap
