/*
 * Turns the resource strings of a compiled program into the text of an export file and saves it.
 * CollectResourceStrings copies the symbols into plain UTF-8 entries, so the later steps need no
 * program. ResourceStringFormatOf maps a file name to a format index, which ExportResourceStrings
 * checks and casts before FormatResourceStrings builds the whole text in memory. The escaping
 * helpers work byte by byte and pass multi-byte UTF-8 sequences through unchanged.
 */
#include "Orvel.Tools.ResourceStrings.h"

#include <cstdio>

#include "Orvel.Common.FileUtils.h"
#include "zodExprsDictionary.h"
#include "zodSymbols.h"
#include "zodUtils.h"

namespace orvel {

using namespace zod;

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned: a signed char would make UTF-8 bytes from 0x80 up negative and send them
    // into the control character branch below.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A PO string: the escapes gettext reads.
std::string PoString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// The backslash is escaped as well, so that a tab (written \t) stays distinct from a backslash
// followed by a t (written \\t).
std::string CsvField(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Json(const std::vector<TResourceStringEntry>& entries) {
    if (entries.empty()) return "{}";
    // The comma goes ahead of an entry, from the second one on, because JSON allows none after the
    // last.
    std::string text = "{";
    for (size_t i = 0; i < entries.size(); ++i)
        text += std::string(i ? "," : "") + "\r\n\t" + JsonString(entries[i].Name) + " : " + JsonString(entries[i].Value);
    return text + "\r\n}";
}

} // namespace

std::vector<TResourceStringEntry> CollectResourceStrings(IzodProgram* program) {
    std::vector<TResourceStringEntry> entries;
    if (!program || !program->ProgramObject()) return entries;
    const TResourceStringSymbolList& list = program->ProgramObject()->ResourceStringList;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    for (int32_t i = 0; i < list.Count(); ++i) {
        TResourceStringSymbol* s = list[i];
        TResourceStringEntry e{s->Name.toUtf8(), s->Value.toUtf8(), {}, 0};
        // Without a symbol dictionary the names and values are still collected, just with no
        // position.
        if (TSymbolPosition* decl = dict ? dict->FindSymbolUsage(s, suDeclaration) : nullptr) {
            if (decl->ScriptPos.SourceFile && decl->ScriptPos.Line > 0) {
                e.FileName = ExtractFileNameEx(decl->ScriptPos.SourceFile->Name.toUtf8());
                // Sources are named after their unit, without the file's extension.
                if (!HasFileExt(e.FileName, ExtPascal)) e.FileName += ExtPascal;
                e.Line = decl->ScriptPos.Line;
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

int ResourceStringFormatOf(const std::string& fileName) {
    // The folder is cut off first, so a dot in a folder name is not taken for an extension.
    // "Strings.POT" gives ".pot" and so 1, the value of Pot in the enumeration.
    std::string name = ExtractFileNameEx(fileName);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return -1;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto& formats = ResourceStringFormats();
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i] == ext) return static_cast<int>(i);
    return -1;
}

std::string FormatResourceStrings(const std::vector<TResourceStringEntry>& entries, TResourceStringFormat format) {
    std::string text;
    switch (format) {
    case TResourceStringFormat::Csv:
        for (const auto& e : entries) text += CsvField(e.Name) + "\t" + CsvField(e.Value) + "\r\n";
        return text;
    case TResourceStringFormat::Pot:
        // The entry with the empty msgid is the PO header. Its line ends are a backslash and an n
        // inside the quotes, and the blank line closes the entry.
        text = "msgid \"\"\r\nmsgstr \"\"\r\n\"MIME-Version: 1.0\\n\"\r\n"
               "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\"Content-Transfer-Encoding: 8bit\\n\"\r\n\r\n";
        for (const auto& e : entries) {
            if (!e.FileName.empty()) text += "#: " + e.FileName + ":" + std::to_string(e.Line) + "\r\n";
            text += "msgid " + PoString(e.Name) + "\r\nmsgstr " + PoString(e.Value) + "\r\n\r\n";
        }
        return text;
    case TResourceStringFormat::Json: return Json(entries);
    case TResourceStringFormat::Jsonp: return "$R = " + Json(entries);
    }
    // Reached only by a value cast from outside the enumeration, since each case returns.
    throw Exception(u"Unknown format!");
}

void ExportResourceStrings(const std::vector<TResourceStringEntry>& entries, int format, const std::string& fileName) {
    // Checked ahead of the cast. The text is also complete before SaveTextFile is called, so a bad
    // index leaves an existing file untouched.
    if (format < 0 || format > 3) throw Exception(u"Unknown format!");
    SaveTextFile(fileName, FormatResourceStrings(entries, static_cast<TResourceStringFormat>(format)));
}

} // namespace orvel
