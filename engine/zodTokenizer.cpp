/*
 * Turns script text into tokens with a table-driven state machine. TTokenizerRules owns the
 * states, each state maps a character to a transition, and TTokenizer follows them, gathers
 * characters in a TTokenBuffer and converts the buffer into a TTokenRecord when a transition's
 * action asks for it. Queries such as CurrentIs read a token only when none is current, so a
 * source entered between two tokens supplies the next one. Outer sources wait on a stack until the
 * included one ends. PrepareStates must run after the states are built and before scanning.
 */
#include "zodTokenizer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace zod {

// ---------------------------------------------------------------------------
// Token type names

namespace {

// Indexed by TTokenType, so the order must follow the enum exactly. The text after "tt" is also
// the spelling of each reserved word in the lookup below, so renaming an entry there changes the
// language. A list that is too short still compiles and leaves empty entries at the end.
constexpr std::array<std::string_view, TokenTypeCount> tokenTypeNames = {
    "ttNone", "ttStrVal", "ttIntVal", "ttFloatVal", "ttNAME", "ttSWITCH", "ttLAZY", "ttVAR", "ttCONST",
    "ttRESOURCESTRING", "ttTYPE", "ttRECORD", "ttARRAY", "ttSET", "ttDOT", "ttDOTDOT", "ttOF", "ttENUM",
    "ttFLAGS", "ttTRY", "ttEXCEPT", "ttRAISE", "ttFINALLY", "ttON", "ttREAD", "ttWRITE", "ttPROPERTY",
    "ttFUNCTION", "ttPROCEDURE", "ttCONSTRUCTOR", "ttDESTRUCTOR", "ttMETHOD", "ttLAMBDA", "ttOPERATOR",
    "ttCLASS", "ttNIL", "ttIS", "ttAS", "ttIMPLEMENTS", "ttINDEX", "ttOBJECT", "ttVIRTUAL", "ttOVERRIDE",
    "ttREINTRODUCE", "ttINHERITED", "ttFINAL", "ttNEW", "ttABSTRACT", "ttSEALED", "ttSTATIC", "ttPARTIAL",
    "ttDEPRECATED", "ttOVERLOAD", "ttEXTERNAL", "ttFORWARD", "ttINLINE", "ttEMPTY", "ttIN", "ttENSURE",
    "ttREQUIRE", "ttINVARIANTS", "ttOLD", "ttINTERFACE", "ttIMPLEMENTATION", "ttINITIALIZATION",
    "ttFINALIZATION", "ttHELPER", "ttASM", "ttBEGIN", "ttEND", "ttBREAK", "ttCONTINUE", "ttEXIT", "ttIF",
    "ttTHEN", "ttELSE", "ttWITH", "ttWHILE", "ttREPEAT", "ttUNTIL", "ttFOR", "ttTO", "ttDOWNTO", "ttDO",
    "ttCASE", "ttTRUE", "ttFALSE", "ttAND", "ttOR", "ttXOR", "ttIMPLIES", "ttDIV", "ttMOD", "ttNOT", "ttSHL",
    "ttSHR", "ttSAR", "ttPLUS", "ttMINUS", "ttTIMES", "ttDIVIDE", "ttPERCENT", "ttCARET", "ttAT", "ttDOLLAR",
    "ttEXCLAMATION", "ttQUESTION", "ttEQ", "ttNOTEQ", "ttGTR", "ttGTREQ", "ttLESS", "ttLESSEQ", "ttEQGTR",
    "ttLESSLESS", "ttGTRGTR", "ttPIPE", "ttPIPEPIPE", "ttAMP", "ttAMPAMP", "ttSEMI", "ttCOMMA", "ttCOLON",
    "ttASSIGN", "ttPLUS_ASSIGN", "ttMINUS_ASSIGN", "ttTIMES_ASSIGN", "ttDIVIDE_ASSIGN", "ttPERCENT_ASSIGN",
    "ttCARET_ASSIGN", "ttAT_ASSIGN", "ttBLEFT", "ttBRIGHT", "ttALEFT", "ttARIGHT", "ttCLEFT", "ttCRIGHT",
    "ttDEFAULT", "ttUSES", "ttUNIT", "ttNAMESPACE", "ttPRIVATE", "ttPROTECTED", "ttPUBLIC", "ttPUBLISHED",
    "ttPROGRAM", "ttLIBRARY", "ttREGISTER", "ttPASCAL", "ttCDECL", "ttSAFECALL", "ttSTDCALL", "ttFASTCALL",
    "ttREFERENCE",
};

} // namespace

// Same index as tokenTypeNames; both tables must change together with the enum. These texts go
// into messages and take no part in recognising words.
const std::u16string_view TokenTypeDisplayNames[TokenTypeCount] = {
    u"", u"String Literal", u"Integer Literal", u"Float Literal", u"NAME", u"SWITCH", u"LAZY", u"VAR",
    u"CONST", u"RESOURCESTRING", u"TYPE", u"RECORD", u"ARRAY", u"SET", u".", u"..", u"OF", u"ENUM",
    u"FLAGS", u"TRY", u"EXCEPT", u"RAISE", u"FINALLY", u"ON", u"READ", u"WRITE", u"PROPERTY", u"FUNCTION",
    u"PROCEDURE", u"CONSTRUCTOR", u"DESTRUCTOR", u"METHOD", u"LAMBDA", u"OPERATOR", u"CLASS", u"NIL", u"IS",
    u"AS", u"IMPLEMENTS", u"INDEX", u"OBJECT", u"VIRTUAL", u"OVERRIDE", u"REINTRODUCE", u"INHERITED",
    u"FINAL", u"NEW", u"ABSTRACT", u"SEALED", u"STATIC", u"PARTIAL", u"DEPRECATED", u"OVERLOAD",
    u"EXTERNAL", u"FORWARD", u"INLINE", u"EMPTY", u"IN", u"ENSURE", u"REQUIRE", u"INVARIANTS", u"OLD",
    u"INTERFACE", u"IMPLEMENTATION", u"INITIALIZATION", u"FINALIZATION", u"HELPER", u"ASM", u"BEGIN",
    u"END", u"BREAK", u"CONTINUE", u"EXIT", u"IF", u"THEN", u"ELSE", u"WITH", u"WHILE", u"REPEAT", u"UNTIL",
    u"FOR", u"TO", u"DOWNTO", u"DO", u"CASE", u"TRUE", u"FALSE", u"AND", u"OR", u"XOR", u"IMPLIES", u"DIV",
    u"MOD", u"NOT", u"SHL", u"SHR", u"SAR", u"+", u"-", u"*", u"/", u"%", u"^", u"@", u"$", u"!", u"?",
    u"=", u"<>", u">", u">=", u"<", u"<=", u"=>", u"<<", u">>", u"|", u"||", u"&", u"&&", u";", u",", u":",
    u":=", u"+=", u"-=", u"*=", u"/=", u"%=", u"^=", u"@=", u"(", u")", u"[", u"]", u"{", u"}", u"DEFAULT",
    u"USES", u"UNIT", u"NAMESPACE", u"PRIVATE", u"PROTECTED", u"PUBLIC", u"PUBLISHED", u"PROGRAM",
    u"LIBRARY", u"REGISTER", u"PASCAL", u"CDECL", u"SAFECALL", u"STDCALL", u"FASTCALL", u"REFERENCE",
};

// Unlike TokenTypeName this does no range check, so t must be below TokenTypeCount.
UnicodeString TokenTypeDisplayName(TTokenType t) {
    return UnicodeString(TokenTypeDisplayNames[t]);
}

// The entries view whole string literals, so data() ends in a zero and can be returned as a C
// string.
const char* TokenTypeName(TTokenType t) noexcept {
    return t < TokenTypeCount ? tokenTypeNames[t].data() : "";
}

// Lists the set in enum order, not in the order the types were added: ttSEMI and ttEND give "END"
// or ";", each in quotes. The three literal kinds stay unquoted because their texts describe a
// token rather than spell it.
UnicodeString TokenTypesToText(const TTokenTypes& types) {
    UnicodeString result;
    for (int i = 0; i < TokenTypeCount; ++i) {
        auto t = static_cast<TTokenType>(i);
        if (!types.Contains(t)) continue;
        if (!result.empty()) result += std::u16string_view(u" or ");
        if (t == ttStrVal || t == ttIntVal || t == ttFloatVal) {
            result += TokenTypeDisplayNames[t];
        } else {
            result += u'"';
            result += TokenTypeDisplayNames[t];
            result += u'"';
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Reserved-word lookup: words grouped by length (2..14) and first letter
// (A..X), built at compile time, so there is no start-up step to race.

namespace {

// 'Y' and 'Z' are left out, which gives 24 letters and 13 * 24 = 312 groups. A new reserved word
// outside these limits stops the build in BuildAlphaLookup, and the limits then have to be widened
// here and in LookupReservedWord's letter tests.
constexpr int minWordLen = 2, maxWordLen = 14, letterCount = 'X' - 'A' + 1;
constexpr int groupCount = (maxWordLen - minWordLen + 1) * letterCount;

struct AlphaLookup {
    struct Entry {
        const char* word = nullptr; // upper case, without "tt"
        TTokenType type = ttNone;
    };
    // Words of one group lie next to each other. Group g covers entries groupStart[g] up to but
    // excluding groupStart[g + 1], which is why groupStart has one element more than there are
    // groups.
    std::array<Entry, ReservedWordSet.Count()> entries{};
    std::array<uint8_t, groupCount + 1> groupStart{};
};

// Example: "END" has length 3 and first letter E, so it falls in group (3 - 2) * 24 + 4 = 28. The
// caller must have checked both ranges and folded the letter to upper case.
constexpr int GroupOf(int len, char first) { return (len - minWordLen) * letterCount + (first - 'A'); }

// A counting sort in two passes over the token types: the first sizes the groups, the second
// places each word. Both passes must use the same filter and the same group formula, or entries
// would land in a neighbour's range.
constexpr AlphaLookup BuildAlphaLookup() {
    AlphaLookup lookup;
    std::array<int, groupCount + 1> counts{};
    for (int i = 0; i < TokenTypeCount; ++i) {
        if (!ReservedWordSet.Contains(static_cast<TTokenType>(i))) continue;
        std::string_view word = tokenTypeNames[i].substr(2);
        // The result initialises a constexpr variable, so reaching the throw is a compile error
        // and not a run-time exception.
        if (word.size() < minWordLen || word.size() > maxWordLen || word[0] < 'A' || word[0] > 'X')
            throw "reserved word outside the lookup's length or letter range";
        // Counted one slot further on, so that the running sum below turns counts[g] into the
        // start of group g and leaves the total in the last slot.
        ++counts[GroupOf(static_cast<int>(word.size()), word[0]) + 1];
    }
    for (int g = 0; g < groupCount; ++g) counts[g + 1] += counts[g];
    // The starts are stored in one byte each, which holds only while there are at most 255
    // reserved words.
    for (int g = 0; g <= groupCount; ++g) lookup.groupStart[g] = static_cast<uint8_t>(counts[g]);
    std::array<int, groupCount> fill{};
    for (int i = 0; i < TokenTypeCount; ++i) {
        if (!ReservedWordSet.Contains(static_cast<TTokenType>(i))) continue;
        std::string_view word = tokenTypeNames[i].substr(2);
        int g = GroupOf(static_cast<int>(word.size()), word[0]);
        // fill[g] is the number of words already placed in group g, so words of equal length and
        // first letter keep their enum order.
        lookup.entries[counts[g] + fill[g]++] = {word.data(), static_cast<TTokenType>(i)};
    }
    return lookup;
}

constexpr AlphaLookup alphaLookup = BuildAlphaLookup();

// Answers ttNAME for whatever is not a reserved word. Length and first letter select one small
// group, and only the remaining letters are compared.
TTokenType LookupReservedWord(const char16_t* p, int len, bool caseSensitive) noexcept {
    if (len < minWordLen || len > maxWordLen) return ttNAME;
    char16_t first = p[0];
    if (caseSensitive) {
        // In case-sensitive mode a word starting with a capital can't be reserved, so "End" is a
        // name while "end" is a keyword.
        if (first < u'a' || first > u'x') return ttNAME;
        // Folds ASCII lower case to upper case, for example 'e' (101) to 'E' (69), because the
        // table holds upper-case words.
        first -= 32;
    } else if (first >= u'a' && first <= u'x') {
        first -= 32;
    } else if (first < u'A' || first > u'X') {
        return ttNAME;
    }
    int g = GroupOf(len, static_cast<char>(first));
    for (int e = alphaLookup.groupStart[g], last = alphaLookup.groupStart[g + 1]; e < last; ++e) {
        const char* word = alphaLookup.entries[e].word;
        // Starts at 1 because the group already fixes the first letter. The group also fixes the
        // length, so word[i] stays inside the word.
        int i = 1;
        for (; i < len; ++i) {
            char16_t c = p[i];
            if (c >= u'a' && c <= u'z') c -= 32;
            else if (caseSensitive) break; // only lower-case spellings are words
            if (c != static_cast<char16_t>(word[i])) break;
        }
        if (i == len) return alphaLookup.entries[e].type;
    }
    return ttNAME;
}

// The buffer conversion: symbols first, then reserved words, else a name.
TTokenType BufferToType(const char16_t* p, int len, bool caseSensitive) noexcept {
    // An empty buffer counts as a name here, whereas TokenTypeOfText answers ttNone for empty text
    // before it gets this far.
    if (len == 0) return ttNAME;
    switch (p[0]) {
    // These characters decide the type alone, whatever len says. The ones that can begin a longer
    // symbol leave the switch and are told apart by length.
    case u'!': return ttEXCLAMATION;
    case u'?': return ttQUESTION;
    case u'(': return ttBLEFT;
    case u')': return ttBRIGHT;
    case u',': return ttCOMMA;
    case u';': return ttSEMI;
    case u'[': return ttALEFT;
    case u']': return ttARIGHT;
    case u'{': return ttCLEFT;
    case u'}': return ttCRIGHT;
    case u'$': case u'%': case u'*': case u'+': case u'-': case u'.': case u'/': case u':':
    case u'<': case u'=': case u'>': case u'@': case u'^': case u'|': case u'&':
        break;
    default:
        return LookupReservedWord(p, len, caseSensitive);
    }
    if (len == 1) {
        switch (p[0]) {
        case u'$': return ttDOLLAR;
        case u'%': return ttPERCENT;
        case u'*': return ttTIMES;
        case u'+': return ttPLUS;
        case u'-': return ttMINUS;
        case u'.': return ttDOT;
        case u'/': return ttDIVIDE;
        case u':': return ttCOLON;
        case u'<': return ttLESS;
        case u'=': return ttEQ;
        case u'>': return ttGTR;
        case u'@': return ttAT;
        case u'^': return ttCARET;
        case u'|': return ttPIPE;
        case u'&': return ttAMP;
        default: return ttNAME;
        }
    }
    if (len == 2) {
        char16_t a = p[0], b = p[1];
        if (b == u'=') {
            switch (a) {
            case u'%': return ttPERCENT_ASSIGN;
            case u'*': return ttTIMES_ASSIGN;
            case u'+': return ttPLUS_ASSIGN;
            case u'-': return ttMINUS_ASSIGN;
            case u'/': return ttDIVIDE_ASSIGN;
            case u':': return ttASSIGN;
            case u'@': return ttAT_ASSIGN;
            case u'^': return ttCARET_ASSIGN;
            case u'<': return ttLESSEQ;
            case u'>': return ttGTREQ;
            default: return ttNAME;
            }
        }
        if (a == u'<' && b == u'<') return ttLESSLESS;
        if (a == u'<' && b == u'>') return ttNOTEQ;
        if (a == u'=' && b == u'>') return ttEQGTR;
        if (a == u'>' && b == u'>') return ttGTRGTR;
        if (a == u'|' && b == u'|') return ttPIPEPIPE;
        if (a == u'&' && b == u'&') return ttAMPAMP;
        if (a == u'.' && b == u'.') return ttDOTDOT;
    }
    // Reached by symbol text of three or more characters and by pairs that form no operator, such
    // as "+-".
    return ttNAME;
}

} // namespace

TTokenType TokenTypeOfText(std::u16string_view text, bool caseSensitive) {
    if (text.empty()) return ttNone;
    return BufferToType(text.data(), static_cast<int>(text.size()), caseSensitive);
}

TTokenType TokenTypeOfText(const UnicodeString& text) {
    return TokenTypeOfText(text.view(), false);
}

// ---------------------------------------------------------------------------
// States and rules

TTransition* TState::Own(RefPtr<TTransition> t) {
    // Keeps the transition alive for as long as the state does; the Transitions table holds only
    // raw pointers.
    TTransition* raw = t.get();
    ZOD_ASSERT(raw != nullptr);
    OwnedTransitions.push_back(std::move(t));
    return raw;
}

// The first transition added for a character wins, since filled slots are skipped. Slot 127 also
// serves every unit from 128 up during scanning, so a set that contains character 127 covers all
// non-ASCII text as well.
void TState::AddTransition(const TCharSet& chars, RefPtr<TTransition> t) {
    TTransition* raw = Own(std::move(t));
    for (int c = 0; c < 128; ++c)
        if (chars.Contains(static_cast<char16_t>(c)) && !Transitions[c]) Transitions[c] = raw;
}

void TState::AddEOFTransition(RefPtr<TTransition> t) {
    // Overwrites slot 0 even when it is filled, unlike the other two setters. PrepareStates keeps
    // the transition only if it is an error transition.
    Transitions[0] = Own(std::move(t));
}

void TState::SetElse(RefPtr<TTransition> t) {
    // Fills just the slots still empty, so it has to come after the state's AddTransition calls;
    // anything added later finds no free slot. Slot 0 is left alone, as it stands for the end of
    // the text.
    TTransition* raw = Own(std::move(t));
    for (int c = 1; c < 128; ++c)
        if (!Transitions[c]) Transitions[c] = raw;
}

TTokenizerRules::TTokenizerRules() = default;
TTokenizerRules::~TTokenizerRules() = default;

TState* TTokenizerRules::CreateState() {
    states_.push_back(MakeRef<TState>());
    return states_.back().get();
}

// Character 0 must lead to an error transition in each state, because that is the path on which
// the scanner leaves a source. States without one share a transition with an empty message, which
// ends the source without a report; a state with its own message, set by AddEOFTransition, keeps
// it.
void TTokenizerRules::PrepareStates() {
    ReservedTokens = ReservedNames + SymbolTokens;
    eofTransition_ = MakeRef<TErrorTransition>(UnicodeString());
    for (auto& s : states_) {
        TTransition* t = s->Transitions[0];
        if (!t || !t->IsError) s->Transitions[0] = eofTransition_.get();
    }
}

std::unique_ptr<TTokenizer> TTokenizerRules::CreateTokenizer(TzodCompileMessageList* msgs) {
    return std::make_unique<TTokenizer>(this, msgs);
}

// ---------------------------------------------------------------------------
// Token buffer

void TTokenBuffer::Grow() {
    // Sources are shorter than 2^31 units, so the doubling never overflows.
    ZOD_ASSERT(Capacity <= INT32_MAX / 2);
    // Goes 256, 512, 1024 and so on, which keeps the cost of appending low. Only the Len units in
    // use are copied over.
    int32_t newCapacity = Capacity == 0 ? 256 : Capacity * 2;
    auto grown = std::make_unique<char16_t[]>(static_cast<std::size_t>(newCapacity));
    if (Len) std::char_traits<char16_t>::copy(grown.get(), Buffer.get(), static_cast<std::size_t>(Len));
    Buffer = std::move(grown);
    Capacity = newCapacity;
}

// Folds ASCII letters only; other units are copied unchanged and the length stays the same.
UnicodeString TTokenBuffer::ToUpperStr() const {
    UnicodeString s = UnicodeString::ofLength(Len);
    char16_t* d = s.uniqueData();
    for (int32_t i = 0; i < Len; ++i) {
        char16_t c = Buffer[i];
        d[i] = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

const char16_t* const msgInvalidChar = u"Invalid character";
const char16_t* const msgInvalidInteger = u"Invalid integer constant \"%s\"";
const char16_t* const msgInvalidHex = u"Invalid hexadezimal constant \"%s\"";
const char16_t* const msgInvalidFloat = u"Invalid floating point constant \"%s\"";
const char16_t* const msgInvalidChar2 = u"Invalid char constant \"%s\"";
const char16_t* const msgIncludeTooDeep = u"Include files nested too deeply (more than ";

// Nesting of include files beyond this is a runaway recursion.
constexpr int maxSourceDepth = 256;

// fmt with its one "%s" replaced by arg (the constant errors take one text).
UnicodeString FormatOneText(std::u16string_view fmt, std::u16string_view arg) {
    UnicodeString r;
    // Only the first "%s" is replaced, and arg is inserted without being searched, so a percent
    // sign in the script's text does no harm.
    std::size_t p = fmt.find(u"%s");
    if (p == std::u16string_view::npos) return UnicodeString(fmt);
    r += fmt.substr(0, p);
    r += arg;
    r += fmt.substr(p + 2);
    return r;
}

UnicodeString IntText(int64_t v) {
    return UnicodeString(std::to_string(v));
}

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

int HexDigitValue(char16_t c) noexcept {
    // Answers 0 to 15, or -1 for anything else, which BufferToHex uses to skip separators.
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// ASCII copy of a number text for std::from_chars; false for other units.
bool ToAscii(std::u16string_view s, std::string& out) {
    // On false, out is only partly filled and must not be used.
    out.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] > 127) return false;
        out[i] = static_cast<char>(s[i]);
    }
    return true;
}

} // namespace

// The initialiser list tests rules for null because it runs before the assertion in the body. The
// start state is read here, so the rules must have been built by then.
TTokenizer::TTokenizer(TTokenizerRules* rules, TzodCompileMessageList* msgs)
    : rules_(rules), resumeState_(rules ? rules->StartState() : nullptr), msgs_(msgs),
      internCache_(std::make_unique<InternSlot[]>(InternSlots)) {
    ZOD_ASSERT(rules != nullptr && msgs != nullptr);
    tokenBuffer_.CaseSensitive = rules->CaseSensitive;
}

TTokenizer::~TTokenizer() = default;

// Records are reused through a free list and owned by allTokens_, so a pointer to one stays valid
// memory but may come to mean another token. A new serial number on each allocation lets callers
// tell the difference.
TTokenRecord* TTokenizer::AllocateToken() {
    TTokenRecord* t = freeTokens_;
    if (t) {
        freeTokens_ = t->Next;
        t->Next = nullptr;
    } else {
        allTokens_.push_back(std::make_unique<TTokenRecord>());
        t = allTokens_.back().get();
    }
    t->serial_ = ++nextSerial_;
    ResetToken(t);
    return t;
}

void TTokenizer::ResetToken(TTokenRecord* t) noexcept {
    t->Text.clear();
    t->ScriptPos = TScriptPos();
    t->FloatValue = 0;
    t->IntValue = 0;
    t->Typ = ttNone;
}

void TTokenizer::ReleaseToken(TTokenRecord* t) noexcept {
    t->Text.clear();
    // The serial changes on release too, so a holder that remembers the old number notices at once
    // that its token has gone, even before the record is reused.
    t->serial_ = ++nextSerial_;
    t->Next = freeTokens_;
    freeTokens_ = t;
}

void TTokenizer::DiscardToken() noexcept {
    if (token_) {
        ReleaseToken(token_);
        token_ = nullptr;
    }
}

void TTokenizer::EnterSourceFile(TSourceFile* sourceFile, const UnicodeString& name) {
    ZOD_ASSERT(sourceFile != nullptr);
    // A set SourceFile means a source is already being read; it is suspended together with its
    // cursor and positions. The depth test comes before the push, so a refused include leaves the
    // current source in place.
    if (source_.FilePos.SourceFile) {
        if (static_cast<int>(sourceStack_.size()) >= maxSourceDepth)
            msgs_->AddStop(source_.ScanPos, UnicodeString(msgIncludeTooDeep) + IntText(maxSourceDepth) + u" levels)");
        sourceStack_.push_back(std::move(source_));
    }
    source_ = TTokenizerSourceInfo();
    source_.Name = name.empty() ? sourceFile->Name : name;
    // The line break gives the last line an end even if the file has none. The 0 is part of the
    // text's length and marks the end for the scanner; HandleErrorTransition relies on it being
    // the last unit.
    static constexpr char16_t suffix[3] = {u'\r', u'\n', 0};
    UnicodeString text = sourceFile->Code;
    text.append(suffix, 3);
    source_.Text = std::move(text);
    source_.FilePos = TScriptPos::Create(sourceFile, 0, 0);
    source_.TokenPos = source_.FilePos;
    source_.ScanPos = TScriptPos::Create(sourceFile, 1, 1);
    source_.Cursor = source_.Text.data();
}

void TTokenizer::LeaveSourceFile() {
    ZOD_ASSERT(source_.FilePos.SourceFile != nullptr);
    if (!sourceStack_.empty()) {
        // Called only when an included source ends, not for the outermost one, and before the
        // outer source is restored, so the callback still finds the included file current.
        if (OnEndSourceFile) OnEndSourceFile(source_.FilePos.SourceFile);
        source_ = std::move(sourceStack_.back());
        sourceStack_.pop_back();
    } else {
        source_ = TTokenizerSourceInfo();
    }
}

// Requires a current token. TokenPos follows the token being looked at, while ScanPos has usually
// moved beyond it.
void TTokenizer::NoteTokenPos() noexcept {
    const TScriptPos& p = token_->ScriptPos;
    // A token pushed in from another source (a ";" inserted at an include
    // directive) keeps its own file in TokenPos.
    if (p.SourceFile) source_.TokenPos.SourceFile = p.SourceFile;
    source_.TokenPos.Line = p.Line;
    source_.TokenPos.Col = p.Col;
}

// Replaces the current token. One displaced by InsertToken comes back first, before more text is
// scanned.
void TTokenizer::ReadToken() {
    DiscardToken();
    if (pendingToken_) {
        token_ = pendingToken_;
        pendingToken_ = nullptr;
    } else {
        ReadNextToken();
    }
}

// False means that the sources are used up. The first call after a token was discarded does the
// reading, and may run switch callbacks on the way.
bool TTokenizer::HasMoreTokens() {
    if (!token_) {
        ReadToken();
        if (token_) NoteTokenPos();
    }
    return token_ != nullptr;
}

bool TTokenizer::CurrentIs(TTokenType t) {
    if (!token_) {
        ReadToken();
        if (!token_) return false;
    }
    NoteTokenPos();
    return token_->Typ == t;
}

// ttNone answers both "no token left" and "not one of these", so callers can't tell the two apart.
TTokenType TTokenizer::CurrentIsAny(const TTokenTypes& types) {
    if (!token_) {
        ReadToken();
        if (!token_) return ttNone;
    }
    NoteTokenPos();
    return types.Contains(token_->Typ) ? token_->Typ : ttNone;
}

bool TTokenizer::AcceptToken(TTokenType t) {
    if (!CurrentIs(t)) return false;
    // Does not read ahead. The following token is scanned on the next query, with whatever source
    // is current by then.
    DiscardToken();
    return true;
}

TTokenType TTokenizer::AcceptAnyToken(const TTokenTypes& types) {
    TTokenType t = CurrentIsAny(types);
    if (t != ttNone) DiscardToken();
    return t;
}

bool TTokenizer::CurrentIsName() {
    if (!token_) {
        ReadToken();
        if (!token_) return false;
    }
    NoteTokenPos();
    // Number tokens fail the first test, because their conversion leaves Text empty. An escaped
    // name passes even if it spells a reserved word, since it is typed ttNAME without a lookup.
    return !token_->Text.empty() && !rules_->ReservedTokens.Contains(token_->Typ);
}

bool TTokenizer::CurrentIsAnyName() {
    if (!token_) {
        ReadToken();
        if (!token_) return false;
    }
    NoteTokenPos();
    // Reserved words pass here, since only symbols are excluded. This suits places where a keyword
    // may serve as a name.
    return !token_->Text.empty() && !rules_->SymbolTokens.Contains(token_->Typ);
}

void TTokenizer::SkipToToken(TTokenType t) {
    while (HasMoreTokens() && !CurrentIs(t)) DiscardToken();
}

// Puts a token in front of the current one, which waits in pendingToken_ until the inserted one is
// discarded. There is one waiting place, so a second insertion before then fails the assertion.
// Without a current token nothing waits and scanning simply goes on afterwards.
void TTokenizer::InsertToken(TTokenType t, const TScriptPos& pos) {
    ZOD_ASSERT(pendingToken_ == nullptr);
    pendingToken_ = token_;
    token_ = AllocateToken();
    token_->ScriptPos = pos;
    token_->Typ = t;
}

void TTokenizer::InsertStringToken(const TScriptPos& pos, const UnicodeString& text) {
    InsertToken(ttStrVal, pos);
    token_->Text = text;
}

void TTokenizer::InsertIntegerToken(const TScriptPos& pos, int64_t value) {
    InsertToken(ttIntVal, pos);
    token_->IntValue = value;
}

void TTokenizer::InsertNameToken(const TScriptPos& pos, const UnicodeString& text) {
    InsertToken(ttNAME, pos);
    token_->Text = text;
}

// The text comes from tokenBuffer_, so callers may discard the token first but must leave the
// buffer as it is.
void TTokenizer::RaiseConstantError(const UnicodeString& fmt) {
    msgs_->AddStop(source_.ScanPos, FormatOneText(fmt.view(), tokenBuffer_.View()));
    throw ECompileError(FormatOneText(fmt.view(), tokenBuffer_.View())); // not reached: a stop raises
}

// The scanning loop: one table lookup per character.
void TTokenizer::ReadNextToken() {
    // The record is taken before the first character because the actions write straight into
    // token_.
    token_ = AllocateToken();
    if (!source_.Cursor) {
        DiscardToken();
        return;
    }
    TState* state = resumeState_;
    tokenBuffer_.Len = 0;
    for (;;) {
        // The appended 0 guarantees that this read stays inside the text. All units from 128 up
        // share slot 127. The transition is used without a null test, so each slot that can be
        // reached must have been filled by the rules.
        const char16_t c = *source_.Cursor;
        const TTransition* t = state->Transitions[c < 128 ? c : 127];

        if (t->IsError) {
            if (!HandleErrorTransition(static_cast<const TErrorTransition*>(t), c)) {
                DiscardToken();
                return;
            }
            // An include ended: what it left unfinished is dropped.
            ResetToken(token_);
            // Continues in the state the last finished token asked for, not in the one the
            // included text was in when it ended.
            state = resumeState_;
            tokenBuffer_.Len = 0;
            continue;
        }

        TTokenRecord* tok = token_;
        // Only the first Start transition of a token sets its position, recognised by column 0. It
        // runs before the cursor moves, so the position is that of the token's first character.
        if (t->Start && tok->ScriptPos.Col == 0) tok->ScriptPos = source_.ScanPos;
        if (t->Consume) tokenBuffer_.AppendChar(c);
        // Without Seek the same character is read again in the next state, which is how a token
        // can end at a character that belongs to the next one. The step comes before the action,
        // so a switch handler that enters another source suspends this one already past the
        // character.
        if (t->Seek) {
            ++source_.Cursor;
            if (c == 10) {
                ++source_.ScanPos.Line;
                source_.ScanPos.Col = 1;
            } else {
                ++source_.ScanPos.Col;
            }
        }

        // False means a switch was dealt with inside ConvertBuffer. The handler may have changed
        // the source, so nothing of the old state is used.
        if (t->Action != caNone && !ConvertBuffer(t->Action)) {
            state = rules_->StartState();
            continue;
        }

        if (t->Final) {
            // Stored before the processor is called, because the processor may itself read tokens
            // and those must start in the right state.
            resumeState_ = t->NextState;
            if (token_->Typ != ttSWITCH || !SwitchProcessor) return;

            TTokenRecord* switchToken = token_;
            const uint32_t serial = switchToken->serial_;
            // The pointer alone is not enough: the processor may release this record and get the
            // same one back from the free list for another token. The serial number tells these
            // cases apart.
            auto stillCurrent = [&] { return token_ == switchToken && switchToken->serial_ == serial; };
            // A copy, since the record's text is cleared if the processor discards the token.
            const UnicodeString switchName = switchToken->Text;
            bool processed;
            try {
                processed = SwitchProcessor(switchName);
            } catch (...) {
                // The switch token must not stay current after an exception, or the next query
                // would see it again.
                if (stillCurrent()) DiscardToken();
                throw;
            }
            if (stillCurrent()) {
                // An unprocessed switch is handed to the caller as an ordinary ttSWITCH token.
                if (!processed) return;
                DiscardToken();
            }
            if (token_) return; // the processor left the next token current
            if (pendingToken_) {
                token_ = pendingToken_;
                pendingToken_ = nullptr;
                return;
            }
            // Processed: read the next token at once.
            token_ = AllocateToken();
            if (!source_.Cursor) {
                DiscardToken();
                return;
            }
            state = resumeState_;
            tokenBuffer_.Len = 0;
            continue;
        }

        // A transition that is neither final nor leads anywhere ends the reading without a token.
        state = t->NextState;
        if (!state) {
            DiscardToken();
            return;
        }
    }
}

// Returns true when an included source was left and scanning can go on in the outer one, false
// when there is no outer source. In that case the cursor stays where it is.
bool TTokenizer::HandleErrorTransition(const TErrorTransition* t, char16_t c) {
    if (c == 0) {
        // A character 0 inside the text would otherwise end the source silently.
        const char16_t* end = source_.Text.data() + source_.Text.length() - 1;
        if (source_.Cursor != end)
            msgs_->AddStop(source_.ScanPos, UnicodeString(msgInvalidChar) + u" (found #0)");
    }
    if (!t->ErrorMessage.empty()) {
        // At the end of the text the message is an error rather than a stop, so that the source
        // can still be left below. Control characters are shown by number because they can't be
        // printed.
        if (c == 0) {
            msgs_->AddError(source_.ScanPos, t->ErrorMessage);
        } else if (c < 32) {
            msgs_->AddStop(source_.ScanPos, t->ErrorMessage + u" (found #" + IntText(c) + u")");
        } else {
            UnicodeString found = UnicodeString::fromChar(c);
            // Show a whole surrogate pair rather than half of it.
            if (c >= 0xD800 && c <= 0xDBFF && source_.Cursor[1] >= 0xDC00 && source_.Cursor[1] <= 0xDFFF)
                found += source_.Cursor[1];
            msgs_->AddStop(source_.ScanPos, t->ErrorMessage + u" (found \"" + found + u"\")");
        }
    }
    if (sourceStack_.empty()) return false;
    LeaveSourceFile();
    return true;
}

// Repeated names share one string through a small direct-mapped cache in front of UnifyString. Two
// names that fall in the same slot replace each other, which costs speed but not correctness. The
// mask works only if InternSlots is a power of two. Copy the result before the next call, as the
// slot may then be overwritten.
const UnicodeString& TTokenizer::InternBuffer() {
    const char16_t* p = tokenBuffer_.Buffer.get();
    const int32_t len = tokenBuffer_.Len;
    uint32_t h = static_cast<uint32_t>(len);
    for (int32_t i = 0; i < len; ++i) h = (h ^ p[i]) * 16777619u;
    InternSlot& slot = internCache_[h & (InternSlots - 1)];
    // The hash comparison rejects most mismatches cheaply; the text comparison is still needed
    // because different names can have equal hashes.
    if (slot.hash == h && slot.text.view() == tokenBuffer_.View()) return slot.text;
    slot.hash = h;
    slot.text = UnifyString(tokenBuffer_.ToStr());
    return slot.text;
}

// Returns false only when a switch handler has dealt with the text itself; otherwise the buffer is
// empty afterwards and scanning goes on.
bool TTokenizer::ConvertBuffer(TConvertAction action) {
    TTokenRecord* tok = token_;
    switch (action) {
    case caNone:
        break;
    case caClear:
        // FilePos has column 0, so the position recorded so far is dropped and the next Start
        // transition sets a new one. Text passed over before the token thus does not count as its
        // beginning.
        tok->ScriptPos = source_.FilePos;
        break;
    case caName:
        tok->Typ = tokenBuffer_.ToType();
        tok->Text = InternBuffer();
        break;
    case caNameEscaped:
        tok->Typ = ttNAME;
        tok->Text = InternBuffer();
        break;
    case caBin:
        tok->IntValue = BufferToBin();
        tok->Typ = ttIntVal;
        break;
    case caHex:
        tok->IntValue = BufferToHex();
        tok->Typ = ttIntVal;
        break;
    case caInteger:
        tok->IntValue = BufferToInteger();
        tok->Typ = ttIntVal;
        break;
    case caFloat:
        tok->FloatValue = BufferToFloat();
        tok->Typ = ttFloatVal;
        break;
    case caChar:
    case caCharHex:
        AppendCharCode(action == caCharHex);
        tok->Typ = ttStrVal;
        break;
    case caString:
        // Appends rather than assigns, so that quoted parts and character codes written next to
        // each other collect in one string token.
        tok->Text += tokenBuffer_.View();
        tok->Typ = ttStrVal;
        break;
    case caMultiLineString:
        AppendMultiLineString();
        tok->Typ = ttStrVal;
        break;
    case caSwitch: {
        if (!SwitchHandler) break;
        tok->Text = tokenBuffer_.ToUpperStr();
        // Done before the handler runs, so that TokenPos already points at the switch during the
        // call.
        NoteTokenPos();
        tokenBuffer_.Len = 0;
        // A handler that answers true must leave the same token current, which the assertion
        // checks by record and serial. One that answers false is free to discard it or to change
        // the source.
        const uint32_t serial = tok->serial_;
        const UnicodeString switchName = tok->Text;
        if (SwitchHandler(switchName)) {
            ZOD_ASSERT(token_ == tok && tok->serial_ == serial);
            tok->Typ = ttSWITCH;
            break;
        }
        // The handler dealt with the switch: no token; scanning restarts with
        // a fresh current record.
        if (token_) ResetToken(token_);
        else token_ = AllocateToken();
        tokenBuffer_.Len = 0;
        return false;
    }
    case caDotDot:
        // The dot and ampersand actions set a fixed text and count back from the scan position,
        // replacing any start recorded earlier for the token.
        tok->Typ = ttDOTDOT;
        tok->Text = UnicodeString(u"..");
        tok->ScriptPos = source_.ScanPos;
        tok->ScriptPos.Col -= 1;
        break;
    case caAmp:
        tok->Typ = ttAMP;
        tok->Text = UnicodeString(u"&");
        tok->ScriptPos = source_.ScanPos;
        tok->ScriptPos.Col -= 1;
        break;
    case caAmpAmp:
        tok->Typ = ttAMPAMP;
        tok->Text = UnicodeString(u"&&");
        tok->ScriptPos = source_.ScanPos;
        tok->ScriptPos.Col -= 2;
        break;
    }
    tokenBuffer_.Len = 0;
    return true;
}

int64_t TTokenizer::BufferToInteger() {
    // A number followed by ".." arrives with one dot.
    if (tokenBuffer_.Len > 0 && tokenBuffer_.Buffer[tokenBuffer_.Len - 1] == u'.') --tokenBuffer_.Len;
    const char16_t* p = tokenBuffer_.Buffer.get();
    const int32_t len = tokenBuffer_.Len;
    // One and two digits, the commonest numbers, skip the conversion to ASCII: "42" gives 4 * 10 +
    // 2.
    if (len == 1 && IsDigit(p[0])) return p[0] - u'0';
    if (len == 2 && IsDigit(p[0]) && IsDigit(p[1])) return (p[0] - u'0') * 10 + (p[1] - u'0');
    std::string ascii;
    int64_t value = 0;
    if (len > 0 && ToAscii(tokenBuffer_.View(), ascii)) {
        auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, 10);
        // The whole text must be used up, so stray characters after the digits are an error, as is
        // a value beyond the signed 64-bit range.
        if (ec == std::errc() && end == ascii.data() + ascii.size()) return value;
    }
    DiscardToken();
    RaiseConstantError(msgInvalidInteger);
}

int64_t TTokenizer::BufferToHex() {
    const char16_t* p = tokenBuffer_.Buffer.get();
    const int32_t len = tokenBuffer_.Len;
    int32_t i = (len > 0 && p[0] == u'$') ? 1 : 2; // "$FF" or "0xFF"
    uint64_t value = 0;
    for (; i < len; ++i) {
        int d = HexDigitValue(p[i]);
        if (d < 0) continue; // "_" separator
        // Tests whether the top four bits are already in use, in which case another digit would
        // push them out. Leading zeros don't count towards the limit. Sixteen F digits pass and
        // give -1.
        if ((value >> 32) > 0x0FFFFFFFu) {
            DiscardToken();
            RaiseConstantError(msgInvalidHex);
        }
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(value); // 16 digits wrap into the signed range
}

int64_t TTokenizer::BufferToBin() {
    const char16_t* p = tokenBuffer_.Buffer.get();
    const int32_t len = tokenBuffer_.Len;
    uint64_t value = 0;
    // Starts after the two-character prefix. Up to 64 significant digits fit, and a set top bit
    // makes the result negative.
    for (int32_t i = 2; i < len; ++i) {
        char16_t c = p[i];
        if (c != u'0' && c != u'1') continue; // "_" separator
        if (value >> 63) {
            // The text is copied first and an EIntOverflow is thrown directly, whereas the other
            // number conversions report through the message list.
            UnicodeString text = tokenBuffer_.ToStr();
            DiscardToken();
            throw EIntOverflow(FormatOneText(msgInvalidInteger, text.view()));
        }
        value = (value << 1) | static_cast<uint64_t>(c - u'0');
    }
    return static_cast<int64_t>(value);
}

double TTokenizer::BufferToFloat() {
    std::string ascii;
    if (ToAscii(tokenBuffer_.View(), ascii) && !ascii.empty()) {
        double value = 0;
        const char* first = ascii.data();
        const char* last = first + ascii.size();
        auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
        if (end == last) {
            if (ec == std::errc()) return value;
            // from_chars gives the same code for values too large and too small, so the sign of
            // the decimal magnitude has to decide between them.
            if (ec == std::errc::result_out_of_range) {
                // Too small to represent is zero; too large is an error.
                std::size_t e = ascii.find_first_of("eE");
                std::string_view mantissa(first, e == std::string::npos ? ascii.size() : e);
                int64_t exponent = 0;
                if (e != std::string::npos) {
                    const char* ep = first + e + 1;
                    if (*ep == '+') ++ep;
                    // An exponent that itself exceeds 64 bits is replaced by a huge value of the
                    // same sign. The quarter-range tests below settle such values before the
                    // addition, which therefore can't overflow.
                    if (std::from_chars(ep, last, exponent).ec != std::errc())
                        exponent = (*ep == '-') ? INT64_MIN / 2 : INT64_MAX / 2;
                }
                std::size_t firstDigit = mantissa.find_first_of("123456789");
                std::size_t dot = mantissa.find('.');
                if (dot == std::string_view::npos) dot = mantissa.size();
                if (firstDigit == std::string_view::npos) return 0.0;
                // The power of ten that puts the first non-zero digit right after the point.
                // "1e400" has magnitude 1, sum 401, and is an error; "0.001e-400" has magnitude
                // -2, sum -402, and becomes 0.
                int64_t magnitude = firstDigit < dot ? static_cast<int64_t>(dot - firstDigit)
                                                     : -static_cast<int64_t>(firstDigit - dot - 1);
                if (exponent < INT64_MIN / 4 || (exponent < INT64_MAX / 4 && exponent + magnitude <= 0))
                    return 0.0;
            }
        }
    }
    DiscardToken();
    RaiseConstantError(msgInvalidFloat);
}

void TTokenizer::AppendCharCode(bool hex) {
    (void)hex; // hexadecimal codes arrive as "$" + digits
    const std::u16string_view text = tokenBuffer_.View();
    int64_t value = StrToInt64(UnicodeString(text));
    if (value < 0 || value > 0x10FFFF) {
        DiscardToken();
        RaiseConstantError(msgInvalidChar2);
    }
    UnicodeString& s = token_->Text;
    if (value < 0x10000) {
        s += static_cast<char16_t>(value);
    } else {
        // Splits a code above 0xFFFF into a surrogate pair; 0xD7C0 is 0xD800 with the offset
        // 0x10000 >> 10 already taken off. Code 0x1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 +
        // 0x200 = 0xDE00.
        s += static_cast<char16_t>(0xD7C0 + (value >> 10));
        s += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
}

// Removes the common indentation and a blank first line. For an empty first line, then "a"
// indented by 4, "b" by 6 and a closing line of 2 blanks, the indentation is 4 and the result is
// "a", a line break, two blanks, "b" and a line break.
void TTokenizer::AppendMultiLineString() {
    const std::u16string_view text = tokenBuffer_.View();
    const std::size_t n = text.size();

    // Smallest indentation over the terminated lines that hold content.
    std::size_t indent = SIZE_MAX;
    for (std::size_t lineStart = 0; lineStart < n;) {
        std::size_t lf = text.find(u'\n', lineStart);
        if (lf == std::u16string_view::npos) break; // the last line does not count
        std::size_t blanks = 0, i = lineStart;
        while (i < lf && text[i] == u' ') { ++blanks; ++i; }
        bool content = false;
        // Lines of blanks and carriage returns are ignored, or an empty line would bring the
        // indentation down to 0. Only spaces count as indentation; a tab is content.
        for (; i < lf; ++i)
            if (text[i] != u' ' && text[i] != u'\r') { content = true; break; }
        if (content && blanks < indent) indent = blanks;
        lineStart = lf + 1;
    }

    std::size_t pos = 0;
    std::size_t firstLf = text.find(u'\n');
    if (firstLf != std::u16string_view::npos) {
        bool blankFirst = true;
        for (std::size_t i = 0; i < firstLf; ++i)
            if (text[i] != u' ' && text[i] != u'\r') { blankFirst = false; break; }
        // Skips the rest of the line on which the string opens, so the text can begin on the next
        // line without a leading line break.
        if (blankFirst) pos = firstLf + 1;
    }

    std::u16string out;
    out.reserve(n - pos);
    bool lineStart = true;
    std::size_t dropped = 0;
    for (; pos < n; ++pos) {
        char16_t c = text[pos];
        // Drops at most indent blanks per line, so deeper indentation keeps its surplus, and a
        // line with fewer blanks just loses those it has.
        if (lineStart && c == u' ' && dropped < indent) {
            ++dropped;
            continue;
        }
        lineStart = false;
        out += c;
        if (c == u'\n') {
            lineStart = true;
            dropped = 0;
        }
    }
    token_->Text += std::u16string_view(out);
}

} // namespace zod
