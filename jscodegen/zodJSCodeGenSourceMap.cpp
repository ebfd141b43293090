// The source map of the last output and the sources under their JavaScript
// names, for a browser's developer tools.
#include <map>
#include <string>
#include <unordered_map>

#include "zodExprsDictionary.h"
#include "zodJSCodeGen.h"
#include "zodJSON.h"
#include "zodSymbols.h"

namespace zod {

namespace {

// Turns the positions recorded during generation into a version 3 source map, and rewrites a
// source file so that its symbols carry their JavaScript names. CompiledSourceMap reads SourceMap
// and PreambleLineCount, so it has to run after the code has been generated and before those are
// reset. It writes base64 digits through WriteVLQ, with one TRunning for each field that carries
// over between lines. MappedSourceCode takes its positions from the symbol dictionary instead.
// Both throw through BeyondLastLine when a position lies past the end of its source.
const char16_t kBase64[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sign goes into the lowest bit, then five bits at a time are written, lowest first, with 32
// added to a digit when more follow. So -1 becomes 3 and gives "D", while 16 becomes 32 and gives
// "gB". The loop tests at the end so that 0 still writes its one digit, "A".
void WriteVLQ(std::u16string& out, int64_t d) {
    uint64_t v = d >= 0 ? uint64_t(d) * 2 : uint64_t(-d) * 2 + 1;
    do {
        unsigned digit = unsigned(v & 31);
        v >>= 5;
        if (v) digit |= 32;
        out.push_back(kBase64[digit]);
    } while (v);
}

// One running field of the mappings: each value is written as the
// difference to the one before.
struct TRunning {
    int64_t value = 0;
    // Writing 5, 5 and 7 in turn puts out 5, 0 and 2. Skipping a call, or making one out of order,
    // would shift every later value of the field.
    void Write(std::u16string& out, int64_t next) {
        WriteVLQ(out, next - value);
        value = next;
    }
};

[[noreturn]] void BeyondLastLine(const TSourceFile* file, int32_t line) {
    throw EAssertionFailed(u"Source position beyond the last line of \"" + (file ? file->Name : UnicodeString()) +
                           u"\": line " + UnicodeString(std::to_string(line)));
}

} // namespace

UnicodeString TzodJSCodeGen::CompiledSourceMap(const UnicodeString& mainModuleName,
                                               const UnicodeString& generatedFileName,
                                               const UnicodeString& sourceRoot, const UnicodeString& sourceSuffix) {
    const int32_t count = SourceMap.Count();
    int32_t highest = 0;
    for (int32_t j = 0; j < count; ++j) highest = std::max(highest, SourceMap.Items(j).OutputLine);
    // Without items the map still covers the preamble lines.
    const int32_t lines = (count ? highest : 0) + PreambleLineCount;

    // The first entry of a line wins; an entry outside the table (which a
    // preamble count out of step would give) is skipped.
    std::vector<int32_t> lineTable(size_t(std::max(lines, 0)) + 1, -1);
    for (int32_t j = 0; j < count; ++j) {
        int64_t index = int64_t(SourceMap.Items(j).OutputLine) + PreambleLineCount;
        if (index < 1 || index > lines) continue;
        if (lineTable[size_t(index)] < 0) lineTable[size_t(index)] = j;
    }

    std::vector<UnicodeString> sources;
    std::unordered_map<UnicodeString, int32_t> firstIndex;
    sources.reserve(size_t(count) + 1);
    for (int32_t j = 0; j < count; ++j) {
        const TzodMapInfo& info = SourceMap.Items(j);
        if (info.SourceFile && info.ScriptLine > info.SourceFile->LineCount())
            BeyondLastLine(info.SourceFile, info.ScriptLine);
        UnicodeString name = info.SourceFile ? info.SourceFile->Name : UnicodeString();
        // emplace keeps the first index of a name, while the name is added to sources for every
        // item. Items from A, B and A give the list A, B, A, and both A items map to index 0.
        firstIndex.emplace(name, int32_t(sources.size()));
        sources.push_back(std::move(name));
    }

    std::u16string mappings;
    TRunning sourceIndex, sourceLine, sourceCol;
    for (int32_t k = 0; k < lines; ++k) {
        int32_t m = lineTable[size_t(k) + 1];
        // The generated column restarts on every line: its difference is 0.
        WriteVLQ(mappings, 0);
        // A line without an item maps to itself in the generated file. That file's index is the
        // present size of sources, because its name is appended after the loop; adding another
        // name in between would break these references.
        if (m < 0) {
            sourceIndex.Write(mappings, int64_t(sources.size()));
            sourceLine.Write(mappings, k);
            sourceCol.Write(mappings, 0);
        } else {
            const TzodMapInfo& info = SourceMap.Items(m);
            UnicodeString name = info.SourceFile ? info.SourceFile->Name : UnicodeString();
            // The name has to be the one stored above, so the main module is renamed only after
            // this loop.
            sourceIndex.Write(mappings, firstIndex[name]);
            // Items count lines and columns from 1 and the map counts from 0; a position of 0 or
            // less is written as 0.
            sourceLine.Write(mappings, std::max(info.ScriptLine - 1, 0));
            sourceCol.Write(mappings, std::max(info.ScriptCol - 1, 0));
        }
        mappings.push_back(u';');
    }

    // Every item of the main program, not only the first: the others would
    // name a file that is never written.
    for (UnicodeString& name : sources)
        if (name == u"*MainModule*") name = mainModuleName;
    // Done before the generated file's name is added, so that name gets no suffix, while the main
    // module, already renamed, does.
    if (!sourceSuffix.empty())
        for (UnicodeString& name : sources) name += sourceSuffix;
    sources.push_back(generatedFileName);

    TWriteOnlyBlockStream stream;
    {
        // The inner block ends the writer's life before the stream is turned into a string.
        TzodJSONBeautifiedWriter writer(&stream, 0, 1);
        writer.BeginObject();
        writer.WriteName(u"version");
        writer.WriteInteger(3);
        writer.WriteName(u"file");
        writer.WriteString(generatedFileName);
        writer.WriteName(u"sourceRoot");
        writer.WriteString(sourceRoot);
        writer.WriteName(u"sources");
        writer.BeginArray();
        for (const UnicodeString& name : sources) writer.WriteString(name);
        writer.EndArray();
        writer.WriteName(u"names");
        writer.BeginArray();
        writer.EndArray();
        writer.WriteName(u"mappings");
        writer.WriteString(UnicodeString(std::u16string_view(mappings)));
        writer.EndObject();
    }
    return stream.ToString();
}

UnicodeString TzodJSCodeGen::MappedSourceCode(TSourceFile* sourceFile) {
    if (!sourceFile) return UnicodeString();
    std::vector<std::u16string_view> lines;
    std::u16string_view code = sourceFile->Code.view();
    for (size_t at = 0;;) {
        size_t end = code.find(u'\n', at);
        std::u16string_view line = code.substr(at, end == code.npos ? code.npos : end - at);
        // Drops the carriage return, since the output loop adds its own line end.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        // A line break at the very end starts no further line, so "a\n" is one line; an empty
        // source gives one empty line.
        if (end == code.npos || end + 1 == code.size()) break;
        at = end + 1;
    }

    // Without the symbol dictionary the source is written as it is.
    std::map<int32_t, TSortedDebugSymbols> symbols;
    if (TzodSymbolDictionary* dictionary = SymbolDictionary()) {
        for (int32_t i = 0; i < dictionary->Count(); ++i) {
            TSymbolPositionList* list = dictionary->Items(i);
            bool named = false;
            UnicodeString mapped;
            for (int32_t p = 0; p < list->Count(); ++p) {
                const TSymbolPosition* pos = list->Items(p);
                if (pos->SymbolUsages.Contains(suImplicit) || pos->ScriptPos.SourceFile != sourceFile) continue;
                // The mapped name is looked up once, at the first position that counts for this
                // file. An empty result drops the whole symbol.
                if (!named) {
                    mapped = SymbolMappedName(list->Symbol(), true);
                    if (mapped.empty()) break;
                    named = true;
                }
                int32_t line = pos->ScriptPos.Line;
                if (line > int32_t(lines.size())) BeyondLastLine(sourceFile, line);
                // Grouped by line, counted from 1. The loop below moves forward only, so it needs
                // the symbols of a line in column order.
                symbols[line].Add(MakeRef<TDebugSymbol>(list->Symbol(), pos->ScriptPos.Col));
            }
        }
    }

    std::u16string out;
    out.reserve(code.size() + code.size() / 8 + 16);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string_view line = lines[i];
        auto found = symbols.find(int32_t(i) + 1);
        if (found == symbols.end()) {
            out += line;
        } else {
            size_t cursor = 0; // 0-based
            for (const RefPtr<TDebugSymbol>& sym : found->second) {
                // A reference that starts inside the one replaced before it,
                // or outside the line, stays as written.
                if (sym->Col < 1 || size_t(sym->Col - 1) < cursor || size_t(sym->Col - 1) > line.size()) continue;
                size_t col = size_t(sym->Col - 1);
                out += line.substr(cursor, col - cursor);
                out += SymbolMappedName(sym->Symbol, true).view();
                // Moves past the original name, not the mapped one. For Foo at column 5, the text
                // before index 4 is copied, the mapped name is written and copying resumes at
                // index 7. The limit keeps the substr after the loop within the line.
                cursor = std::min(line.size(), col + size_t(sym->Symbol->Name.length()));
            }
            out += line.substr(cursor);
        }
        // Each line ends this way, even the last one of a source that had no final line break.
        out += u"\r\n";
    }
    return UnicodeString(std::u16string_view(out));
}

} // namespace zod
