/*
 * Edits the program header and the uses clauses of Pascal source as plain text. The UTF-8 source
 * is widened to UTF-16, the lexer's token positions are turned into offsets, one name is spliced
 * at those offsets, and the result goes back to UTF-8. Edits of the main program go through Edit
 * and Analyse, which lex only the head of the text; edits of whole units go through Tokens and
 * ClauseAt, which see each clause. A layout describes the text before any change, so its offsets
 * hold only until the first splice. An edit that finds no place yields nothing, and ApplyToProgram
 * then leaves the project item alone.
 */
#include "Orvel.Service.ProgramUses.h"

#include <functional>
#include <vector>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Project.h"
#include "zodPascalTokenizer.h"

namespace orvel {

namespace {

using zod::TTokenType;

// In "uses A, Foo;" the name Foo is {8, 11}, so its length is End - Start.
struct TSpan {
    size_t Start = 0, End = 0; // UTF-16 offsets, End past the last unit
};

// Two spans because the edits differ: a rename replaces Name and keeps the "in" part, a removal
// takes Whole.
struct TUsesEntry {
    TSpan Name; // "A.B.C", without an "in '...'" part
    TSpan Whole; // the name and its "in" part
    // The name as the source spells it; FindEntry compares it ignoring case.
    std::u16string Text;
};

// Where the header's name and the first uses clause lie in the text.
struct TProgramLayout {
    // Empty when the text does not begin with "program"; RenameProgram then has nothing to
    // replace.
    std::optional<TSpan> ProgramName;
    // False is still a successful analysis: the program can be renamed though it has no clause.
    bool HasUses = false;
    size_t UsesStart = 0; // the word "uses"
    // AddUnit inserts at its Start, RemoveEntry cuts from its End on.
    TSpan Semicolon; // the clause's ";"
    std::vector<TUsesEntry> Entries;
};

// Turns the lexer's line and column into an offset. It refers to the text without copying it, so
// the text must outlive it and stay unchanged while offsets are asked for.
class TLexedText {
public:
    explicit TLexedText(const std::u16string& text) : text_(text) {
        lineStarts_.push_back(0);
        // For "a\nbc" the starts become {0, 2}. Counting only the line feed also suits "\r\n",
        // whose carriage return stays at the end of the line before.
        for (size_t i = 0; i < text_.size(); ++i)
            if (text_[i] == u'\n') lineStarts_.push_back(i + 1);
    }
    size_t Offset(int line, int col) const {
        if (line < 1 || static_cast<size_t>(line) > lineStarts_.size()) return text_.size();
        return lineStarts_[static_cast<size_t>(line - 1)] + static_cast<size_t>(col > 0 ? col - 1 : 0);
    }

private:
    const std::u16string& text_;
    std::vector<size_t> lineStarts_;
};

struct TToken {
    TTokenType Type;
    std::u16string Text;
    size_t Start;
};

// Every token of the text, or nothing when it cannot be read to its end.
std::optional<std::vector<TToken>> Tokens(const std::u16string& text) {
    // Lexes to the end, unlike Analyse, because a unit's second clause stands far down in its
    // implementation part.
    zod::TPascalTokenizerStateRules rules;
    zod::TzodCompileMessageList msgs;
    std::unique_ptr<zod::TTokenizer> tok = rules.CreateTokenizer(&msgs);
    tok->SwitchHandler = [](const zod::UnicodeString&) { return true; };
    auto file = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString(u"*MainModule*"), zod::UnicodeString(text));
    tok->EnterSourceFile(file.get());
    TLexedText lines(text);
    std::vector<TToken> tokens;
    try {
        while (tok->HasMoreTokens()) {
            zod::TTokenRecord* t = tok->GetToken();
            tokens.push_back({t->Typ, t->Text.toU16(), lines.Offset(t->ScriptPos.Line, t->ScriptPos.Col)});
            tok->DiscardToken();
        }
    } catch (const std::exception&) {
        // The tokens read so far are dropped, so a text that is only half understood is not
        // edited.
        return std::nullopt;
    }
    return tokens;
}

// The clause whose "uses" is tokens[i], up to its ";"; nothing for a clause
// that does not read as names separated by commas.
std::optional<TProgramLayout> ClauseAt(const std::u16string& text, const std::vector<TToken>& tokens, size_t i) {
    // The index i is this function's own copy; callers that scan the tokens go on from theirs.
    TProgramLayout layout;
    // The bounds check makes running out of tokens fail like a wrong token, so a clause cut off by
    // the text's end gives nothing.
    auto is = [&](TTokenType type) { return i < tokens.size() && tokens[i].Type == type; };
    auto nameEnd = [&](const TToken& t) { return t.Start + t.Text.size(); };
    if (!is(zod::ttUSES)) return std::nullopt;
    layout.UsesStart = tokens[i].Start;
    layout.HasUses = true;
    ++i;
    while (true) {
        if (!is(zod::ttNAME)) return std::nullopt;
        TUsesEntry entry;
        entry.Name = {tokens[i].Start, nameEnd(tokens[i])};
        ++i;
        // Joins dotted names two tokens at a time: for "A.B.C" the end moves from A to B to C. A
        // dot without a name after it is left standing and fails the check for "," or ";" below.
        while (is(zod::ttDOT) && i + 1 < tokens.size() && tokens[i + 1].Type == zod::ttNAME) {
            entry.Name.End = nameEnd(tokens[i + 1]);
            i += 2;
        }
        entry.Text = text.substr(entry.Name.Start, entry.Name.End - entry.Name.Start);
        entry.Whole = entry.Name;
        if (is(zod::ttIN)) {
            ++i;
            if (!is(zod::ttStrVal)) return std::nullopt;
            // The string's end is found from the next token's start, walked back over blanks and
            // line breaks, so in "Foo in 'Foo.pas' ;" the entry ends behind the closing quote.
            size_t end = i + 1 < tokens.size() ? tokens[i + 1].Start : text.size();
            while (end > tokens[i].Start && (text[end - 1] == u' ' || text[end - 1] == u'\t' ||
                                             text[end - 1] == u'\r' || text[end - 1] == u'\n'))
                --end;
            entry.Whole.End = end;
            ++i;
        }
        layout.Entries.push_back(std::move(entry));
        if (is(zod::ttCOMMA)) {
            ++i;
            continue;
        }
        // A clause is taken whole or not at all; "uses A B;" stops here, and "uses A,;" fails
        // earlier for want of a name after the comma.
        if (!is(zod::ttSEMI)) return std::nullopt;
        layout.Semicolon = {tokens[i].Start, tokens[i].Start + 1};
        return layout;
    }
}

// Three outcomes: nothing for a head that cannot be read, a layout without HasUses when no clause
// follows the header, and a full layout otherwise.
std::optional<TProgramLayout> Analyse(const std::u16string& text) {
    zod::TPascalTokenizerStateRules rules;
    zod::TzodCompileMessageList msgs;
    std::unique_ptr<zod::TTokenizer> tok = rules.CreateTokenizer(&msgs);
    // Compiler switches are passed over: they are not the clause.
    tok->SwitchHandler = [](const zod::UnicodeString&) { return true; };
    auto file = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString(u"*MainModule*"), zod::UnicodeString(text));
    tok->EnterSourceFile(file.get());
    TLexedText lines(text);
    // The header and the clause come first: a few dozen tokens suffice.
    std::vector<TToken> tokens;
    try {
        // "program P;" is three tokens, so a first clause starts at the fourth token at the
        // latest. Four tokens without "uses" therefore end the reading; once "uses" is seen, it
        // goes on to the clause's semicolon.
        bool sawUses = false;
        while (tok->HasMoreTokens()) {
            zod::TTokenRecord* t = tok->GetToken();
            tokens.push_back({t->Typ, t->Text.toU16(), lines.Offset(t->ScriptPos.Line, t->ScriptPos.Col)});
            tok->DiscardToken();
            sawUses = sawUses || tokens.back().Type == zod::ttUSES;
            // The header and the clause come first; the rest is not read.
            if ((sawUses && tokens.back().Type == zod::ttSEMI) || (!sawUses && tokens.size() > 3)) break;
        }
    } catch (const std::exception&) {
        return std::nullopt; // an unterminated comment or string
    }
    TProgramLayout layout;
    size_t i = 0;
    auto is = [&](TTokenType type) { return i < tokens.size() && tokens[i].Type == type; };
    auto nameEnd = [&](const TToken& t) { return t.Start + t.Text.size(); };
    // The header is optional, and the text may begin with the clause itself; a header that has
    // begun must be complete.
    if (is(zod::ttPROGRAM)) {
        ++i;
        if (!is(zod::ttNAME)) return std::nullopt;
        layout.ProgramName = TSpan{tokens[i].Start, nameEnd(tokens[i])};
        ++i;
        if (!is(zod::ttSEMI)) return std::nullopt;
        ++i;
    }
    if (!is(zod::ttUSES)) return layout;
    std::optional<TProgramLayout> clause = ClauseAt(text, tokens, i);
    // ClauseAt fills a layout of its own, which knows nothing of the header.
    if (clause) clause->ProgramName = layout.ProgramName;
    return clause;
}

std::u16string U16(const std::string& s) { return zod::UnicodeString(s).toU16(); }
std::string U8(const std::u16string& s) { return zod::UnicodeString(s).toUtf8(); }

// The frame of the edits on the first clause. The callback changes the text in place and returns
// false to give up; true with the text untouched is a success too. It should splice once, since
// the layout's offsets are stale afterwards.
std::optional<std::string> Edit(const std::string& source,
                                const std::function<bool(std::u16string&, const TProgramLayout&)>& edit) {
    std::u16string text = U16(source);
    std::optional<TProgramLayout> layout = Analyse(text);
    if (!layout || !edit(text, *layout)) return std::nullopt;
    return U8(text);
}

// The index of the first entry with that name, or -1. Whole names are compared, so "Foo" does not
// find "Foo.Bar".
int FindEntry(const TProgramLayout& layout, const std::string& name) {
    for (size_t k = 0; k < layout.Entries.size(); ++k)
        if (SameText(U8(layout.Entries[k].Text), name)) return static_cast<int>(k);
    return -1;
}

TOrvelProjectFile* ProgramItem(TOrvelProject& project) { return project.Files.FindByType(pftProject); }

// An edit that changes nothing, such as adding a name already listed, counts as success but does
// not reach SetSource.
bool ApplyToProgram(TOrvelProject& project, const std::function<std::optional<std::string>(const std::string&)>& edit) {
    TOrvelProjectFile* item = ProgramItem(project);
    if (!item) return false;
    const std::string source = project.GetSource(*item);
    std::optional<std::string> edited = edit(source);
    if (!edited) return false;
    if (*edited != source) project.SetSource(*item, *edited);
    return true;
}

} // namespace

std::optional<std::string> TProgramUsesEditor::AddUnit(const std::string& text, const std::string& unitName) {
    return Edit(text, [&](std::u16string& t, const TProgramLayout& layout) {
        // No clause is created where there is none.
        if (!layout.HasUses) return false;
        if (FindEntry(layout, unitName) >= 0) return true;
        // With C, "uses A, B;" becomes "uses A, B, C;".
        t.insert(layout.Semicolon.Start, u", " + U16(unitName));
        return true;
    });
}

namespace {

// Takes entry k out of the clause; the last name leaves "//uses" where the
// clause was, on a line of its own when code follows it there.
void RemoveEntry(std::u16string& t, const TProgramLayout& layout, size_t k) {
    const auto& entries = layout.Entries;
    if (entries.size() == 1) {
        size_t rest = layout.Semicolon.End;
        while (rest < t.size() && (t[rest] == u' ' || t[rest] == u'\t')) ++rest;
        const bool codeFollows = rest < t.size() && t[rest] != u'\r' && t[rest] != u'\n';
        // A line comment would swallow code on the same line, so "uses A; begin" becomes "//uses",
        // a line break and "begin". When the line ends after the semicolon, its own line break is
        // kept and none is added.
        const size_t end = codeFollows ? rest : layout.Semicolon.End;
        t.replace(layout.UsesStart, end - layout.UsesStart, codeFollows ? u"//uses\n" : u"//uses");
        return;
    }
    size_t from, to;
    // One comma has to go with the name. In "A, B, C" removing B erases ", B"; removing A, which
    // has no comma before it, erases "A, ".
    if (k > 0) {
        from = entries[k - 1].Whole.End;
        to = entries[k].Whole.End;
    } else {
        from = entries[0].Whole.Start;
        to = entries[1].Whole.Start;
    }
    t.erase(from, to - from);
}

} // namespace

std::optional<std::string> TProgramUsesEditor::RemoveUnit(const std::string& text, const std::string& unitName) {
    return Edit(text, [&](std::u16string& t, const TProgramLayout& layout) {
        int k = layout.HasUses ? FindEntry(layout, unitName) : -1;
        if (k < 0) return false;
        RemoveEntry(t, layout, static_cast<size_t>(k));
        return true;
    });
}

std::optional<std::string> TProgramUsesEditor::RemoveUnitFromClauses(const std::string& source,
                                                                      const std::string& unitName) {
    std::u16string text = U16(source);
    std::optional<std::vector<TToken>> tokens = Tokens(text);
    if (!tokens) return std::nullopt;
    // All layouts are gathered before the first removal, because ClauseAt needs the text that the
    // tokens were read from. A clause that does not read is skipped without stopping the others.
    std::vector<TProgramLayout> clauses;
    for (size_t i = 0; i < tokens->size(); ++i)
        if ((*tokens)[i].Type == zod::ttUSES)
            if (std::optional<TProgramLayout> clause = ClauseAt(text, *tokens, i)) clauses.push_back(*clause);
    bool removed = false;
    // The last clause first: the offsets of the earlier ones stay valid.
    for (auto c = clauses.rbegin(); c != clauses.rend(); ++c)
        if (int k = FindEntry(*c, unitName); k >= 0) {
            RemoveEntry(text, *c, static_cast<size_t>(k));
            removed = true;
        }
    if (!removed) return std::nullopt;
    return U8(text);
}

std::optional<std::string> TProgramUsesEditor::RenameUnitInClauses(const std::string& source,
                                                                    const std::string& oldName,
                                                                    const std::string& newName) {
    std::u16string text = U16(source);
    std::optional<std::vector<TToken>> tokens = Tokens(text);
    if (!tokens) return std::nullopt;
    std::vector<TSpan> spans;
    for (size_t i = 0; i < tokens->size(); ++i)
        if ((*tokens)[i].Type == zod::ttUSES)
            if (std::optional<TProgramLayout> clause = ClauseAt(text, *tokens, i))
                if (int k = FindEntry(*clause, oldName); k >= 0)
                    spans.push_back(clause->Entries[static_cast<size_t>(k)].Name);
    if (spans.empty()) return std::nullopt;
    // Goes from the last span to the first: a new name of another length shifts only what lies
    // behind it.
    for (auto s = spans.rbegin(); s != spans.rend(); ++s) text.replace(s->Start, s->End - s->Start, U16(newName));
    return U8(text);
}

std::optional<std::string> TProgramUsesEditor::RenameUnit(const std::string& text, const std::string& oldName,
                                                          const std::string& newName) {
    return Edit(text, [&](std::u16string& t, const TProgramLayout& layout) {
        int k = layout.HasUses ? FindEntry(layout, oldName) : -1;
        if (k < 0) return false;
        // Only the name is replaced: "Foo in 'Foo.pas'" renamed to Bar reads "Bar in 'Foo.pas'".
        const TSpan& span = layout.Entries[static_cast<size_t>(k)].Name;
        t.replace(span.Start, span.End - span.Start, U16(newName));
        return true;
    });
}

std::optional<std::string> TProgramUsesEditor::RenameProgram(const std::string& text, const std::string& newName) {
    return Edit(text, [&](std::u16string& t, const TProgramLayout& layout) {
        // Analyse must also get through the clause: a first uses clause that does not read stops
        // the renaming of the program.
        if (!layout.ProgramName) return false;
        t.replace(layout.ProgramName->Start, layout.ProgramName->End - layout.ProgramName->Start, U16(newName));
        return true;
    });
}

bool TProgramUsesEditor::AddToProgram(TOrvelProject& project, const std::string& unitName) {
    return ApplyToProgram(project, [&](const std::string& s) { return AddUnit(s, unitName); });
}

bool TProgramUsesEditor::RemoveFromProgram(TOrvelProject& project, const std::string& unitName) {
    return ApplyToProgram(project, [&](const std::string& s) { return RemoveUnit(s, unitName); });
}

bool TProgramUsesEditor::RenameInProgram(TOrvelProject& project, const std::string& oldName,
                                         const std::string& newName) {
    return ApplyToProgram(project, [&](const std::string& s) { return RenameUnit(s, oldName, newName); });
}

} // namespace orvel
