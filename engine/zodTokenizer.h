// Table-driven tokenizer engine: token types, the rules object (states and
// transitions), and the tokenizer with its source stack, one-token push-back,
// recycled token records and compiler-switch hooks. The language itself lives
// in the rules (zodPascalTokenizer).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "zodBase.h"
#include "zodErrors.h"
#include "zodString.h"
#include "zodUtils.h"
#include "zodSysUtils.h"
#include "zodUtilsContainers.h"

namespace zod {

// ---------------------------------------------------------------------------
// Token types. The order is part of the interface (sets are bit sets over the
// ordinals; the source editor and the messages index display names by it).

enum TTokenType : uint8_t {
    ttNone, ttStrVal, ttIntVal, ttFloatVal, ttNAME, ttSWITCH, ttLAZY, ttVAR, ttCONST, ttRESOURCESTRING,
    ttTYPE, ttRECORD, ttARRAY, ttSET, ttDOT, ttDOTDOT, ttOF, ttENUM, ttFLAGS, ttTRY, ttEXCEPT, ttRAISE,
    ttFINALLY, ttON, ttREAD, ttWRITE, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR, ttDESTRUCTOR,
    ttMETHOD, ttLAMBDA, ttOPERATOR, ttCLASS, ttNIL, ttIS, ttAS, ttIMPLEMENTS, ttINDEX, ttOBJECT, ttVIRTUAL,
    ttOVERRIDE, ttREINTRODUCE, ttINHERITED, ttFINAL, ttNEW, ttABSTRACT, ttSEALED, ttSTATIC, ttPARTIAL,
    ttDEPRECATED, ttOVERLOAD, ttEXTERNAL, ttFORWARD, ttINLINE, ttEMPTY, ttIN, ttENSURE, ttREQUIRE,
    ttINVARIANTS, ttOLD, ttINTERFACE, ttIMPLEMENTATION, ttINITIALIZATION, ttFINALIZATION, ttHELPER, ttASM,
    ttBEGIN, ttEND, ttBREAK, ttCONTINUE, ttEXIT, ttIF, ttTHEN, ttELSE, ttWITH, ttWHILE, ttREPEAT, ttUNTIL,
    ttFOR, ttTO, ttDOWNTO, ttDO, ttCASE, ttTRUE, ttFALSE, ttAND, ttOR, ttXOR, ttIMPLIES, ttDIV, ttMOD, ttNOT,
    ttSHL, ttSHR, ttSAR, ttPLUS, ttMINUS, ttTIMES, ttDIVIDE, ttPERCENT, ttCARET, ttAT, ttDOLLAR,
    ttEXCLAMATION, ttQUESTION, ttEQ, ttNOTEQ, ttGTR, ttGTREQ, ttLESS, ttLESSEQ, ttEQGTR, ttLESSLESS,
    ttGTRGTR, ttPIPE, ttPIPEPIPE, ttAMP, ttAMPAMP, ttSEMI, ttCOMMA, ttCOLON, ttASSIGN, ttPLUS_ASSIGN,
    ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN, ttPERCENT_ASSIGN, ttCARET_ASSIGN, ttAT_ASSIGN, ttBLEFT,
    ttBRIGHT, ttALEFT, ttARIGHT, ttCLEFT, ttCRIGHT, ttDEFAULT, ttUSES, ttUNIT, ttNAMESPACE, ttPRIVATE,
    ttPROTECTED, ttPUBLIC, ttPUBLISHED, ttPROGRAM, ttLIBRARY, ttREGISTER, ttPASCAL, ttCDECL, ttSAFECALL,
    ttSTDCALL, ttFASTCALL, ttREFERENCE,
};

inline constexpr int TokenTypeCount = ttREFERENCE + 1;
static_assert(TokenTypeCount == 154);

// Set of token types: bit n stands for ordinal n.
class TTokenTypes {
public:
    constexpr TTokenTypes() noexcept = default;
    constexpr TTokenTypes(std::initializer_list<TTokenType> types) noexcept {
        for (TTokenType t : types) Include(t);
    }
    // Every type from lo to hi, both included.
    static constexpr TTokenTypes Range(TTokenType lo, TTokenType hi) noexcept {
        TTokenTypes r;
        for (int t = lo; t <= hi; ++t) r.Include(static_cast<TTokenType>(t));
        return r;
    }

    constexpr bool Contains(TTokenType t) const noexcept { return (bits_[t >> 6] >> (t & 63)) & 1u; }
    constexpr TTokenTypes& Include(TTokenType t) noexcept { bits_[t >> 6] |= uint64_t(1) << (t & 63); return *this; }
    constexpr TTokenTypes& Exclude(TTokenType t) noexcept { bits_[t >> 6] &= ~(uint64_t(1) << (t & 63)); return *this; }
    constexpr bool IsEmpty() const noexcept { return (bits_[0] | bits_[1] | bits_[2]) == 0; }
    constexpr int Count() const noexcept {
        int n = 0;
        for (int t = 0; t < TokenTypeCount; ++t) n += Contains(static_cast<TTokenType>(t));
        return n;
    }

    friend constexpr TTokenTypes operator+(TTokenTypes a, const TTokenTypes& b) noexcept {
        for (int i = 0; i < 3; ++i) a.bits_[i] |= b.bits_[i];
        return a;
    }
    friend constexpr TTokenTypes operator-(TTokenTypes a, const TTokenTypes& b) noexcept {
        for (int i = 0; i < 3; ++i) a.bits_[i] &= ~b.bits_[i];
        return a;
    }
    friend constexpr TTokenTypes operator*(TTokenTypes a, const TTokenTypes& b) noexcept {
        for (int i = 0; i < 3; ++i) a.bits_[i] &= b.bits_[i];
        return a;
    }
    friend constexpr bool operator==(const TTokenTypes& a, const TTokenTypes& b) noexcept {
        return a.bits_[0] == b.bits_[0] && a.bits_[1] == b.bits_[1] && a.bits_[2] == b.bits_[2];
    }

private:
    uint64_t bits_[3]{};
};

// Display text of each type: keywords in upper case ("BEGIN"), symbols as
// written ("<>"), literals by kind ("Integer Literal"), ttNone empty.
extern const std::u16string_view TokenTypeDisplayNames[TokenTypeCount];
UnicodeString TokenTypeDisplayName(TTokenType t);
// The enumeration name ("ttBEGIN"), for listings and diagnostics.
const char* TokenTypeName(TTokenType t) noexcept;

// The words the tokenizer recognises: ttLAZY..ttSAR without the two dots,
// and ttDEFAULT..ttREFERENCE without ttFASTCALL.
inline constexpr TTokenTypes ReservedWordSet =
    TTokenTypes::Range(ttLAZY, ttSAR).Exclude(ttDOT).Exclude(ttDOTDOT) +
    TTokenTypes::Range(ttDEFAULT, ttREFERENCE).Exclude(ttFASTCALL);
static_assert(ReservedWordSet.Count() == 105);

// Display names of the members in ordinal order joined by " or "; literal
// kinds bare, everything else in double quotes. For "... expected" messages.
UnicodeString TokenTypesToText(const TTokenTypes& types);
// Type of a symbol or reserved word ignoring case; ttNAME for any other
// text, ttNone for the empty text.
TTokenType TokenTypeOfText(const UnicodeString& text);
TTokenType TokenTypeOfText(std::u16string_view text, bool caseSensitive = false);
inline TTokenType TokenTypeOfText(const char16_t* text) { return TokenTypeOfText(std::u16string_view(text)); }

// ---------------------------------------------------------------------------
// Transitions and states.

class TState;

enum TConvertAction : uint8_t {
    caNone, caClear, caName, caNameEscaped, caBin, caHex, caInteger, caFloat, caChar, caCharHex,
    caString, caMultiLineString, caSwitch, caDotDot, caAmp, caAmpAmp,
};

// Transition options: toStart records the token's position (if not yet
// recorded), toFinal completes the token.
enum TTransitionOption : uint8_t { toStart = 1, toFinal = 2 };
using TTransitionOptions = uint8_t;

class TTransition : public TRefCountedObject {
    ZOD_CLASS(TTransition, TRefCountedObject)
public:
    TTransition(TState* nextState, TTransitionOptions options, TConvertAction action) noexcept
        : NextState(nextState), Start(options & toStart), Final(options & toFinal), Action(action) {}

    TState* NextState;
    bool Start;
    bool Final;
    TConvertAction Action;
    bool IsError = false;
    bool Consume = false;
    bool Seek = false;

protected:
    ~TTransition() override = default;
};

// Stops scanning with its message; the shared end-of-text transition has an
// empty message and ends the source quietly.
class TErrorTransition : public TTransition {
    ZOD_CLASS(TErrorTransition, TTransition)
public:
    explicit TErrorTransition(UnicodeString message) noexcept
        : TTransition(nullptr, 0, caNone), ErrorMessage(std::move(message)) {
        IsError = true;
    }
    UnicodeString ErrorMessage;
};

// Looks at the character and leaves it for the next state.
class TCheckTransition : public TTransition {
    ZOD_CLASS(TCheckTransition, TTransition)
public:
    using TTransition::TTransition;
};

// Moves past the character without keeping it.
class TSeekTransition : public TCheckTransition {
    ZOD_CLASS(TSeekTransition, TCheckTransition)
public:
    TSeekTransition(TState* nextState, TTransitionOptions options, TConvertAction action) noexcept
        : TCheckTransition(nextState, options, action) {
        Seek = true;
    }
};

// Appends the character to the token buffer and moves past it.
class TConsumeTransition : public TSeekTransition {
    ZOD_CLASS(TConsumeTransition, TSeekTransition)
public:
    TConsumeTransition(TState* nextState, TTransitionOptions options, TConvertAction action) noexcept
        : TSeekTransition(nextState, options, action) {
        Consume = true;
    }
};

// Characters 0..127; characters of code 128 and above use slot 127.
class TCharSet {
public:
    constexpr TCharSet() noexcept = default;
    constexpr TCharSet(std::u16string_view chars) noexcept { for (char16_t c : chars) Include(c); }
    constexpr TCharSet(const char16_t* chars) noexcept : TCharSet(std::u16string_view(chars)) {}
    static constexpr TCharSet Range(char16_t lo, char16_t hi) noexcept {
        TCharSet r;
        for (int c = lo; c <= hi; ++c) r.Include(static_cast<char16_t>(c));
        return r;
    }
    constexpr bool Contains(char16_t c) const noexcept { return c < 128 && ((bits_[c >> 6] >> (c & 63)) & 1u); }
    constexpr TCharSet& Include(char16_t c) noexcept {
        if (c < 128) bits_[c >> 6] |= uint64_t(1) << (c & 63);
        return *this;
    }
    constexpr TCharSet& Exclude(char16_t c) noexcept {
        if (c < 128) bits_[c >> 6] &= ~(uint64_t(1) << (c & 63));
        return *this;
    }
    friend constexpr TCharSet operator+(TCharSet a, const TCharSet& b) noexcept {
        a.bits_[0] |= b.bits_[0]; a.bits_[1] |= b.bits_[1];
        return a;
    }
    friend constexpr TCharSet operator-(TCharSet a, const TCharSet& b) noexcept {
        a.bits_[0] &= ~b.bits_[0]; a.bits_[1] &= ~b.bits_[1];
        return a;
    }

private:
    uint64_t bits_[2]{};
};

class TState : public TRefCountedObject {
    ZOD_CLASS(TState, TRefCountedObject)
public:
    TState() = default;
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    // Stores t in every slot of chars that is still empty (the first
    // transition given for a character wins) and takes ownership of t.
    void AddTransition(const TCharSet& chars, RefPtr<TTransition> t);
    // Slot 0 (end of text), replacing what is there; takes ownership.
    void AddEOFTransition(RefPtr<TTransition> t);
    // Every still-empty slot 1..127; takes ownership.
    void SetElse(RefPtr<TTransition> t);
    // One slot; the transition stays owned by whoever owns it.
    void SetTransition(char16_t c, TTransition* t) noexcept { Transitions[c < 128 ? c : 127] = t; }

    TTransition* FindTransition(char16_t c) const noexcept { return Transitions[c < 128 ? c : 127]; }

    TTransition* Transitions[128] = {};
    std::vector<RefPtr<TTransition>> OwnedTransitions;

protected:
    ~TState() override = default;

private:
    TTransition* Own(RefPtr<TTransition> t);
};

class TTokenizer;

class TTokenizerRules : public TObject {
    ZOD_CLASS(TTokenizerRules, TObject)
public:
    TTokenizerRules();
    TTokenizerRules(const TTokenizerRules&) = delete;
    TTokenizerRules& operator=(const TTokenizerRules&) = delete;
    ~TTokenizerRules() override;

    virtual TState* StartState() const noexcept = 0;

    // A tokenizer over these rules, which must outlive it. Tokenizers only
    // read the rules: several may share them while nobody changes the rules.
    std::unique_ptr<TTokenizer> CreateTokenizer(TzodCompileMessageList* msgs);

    const std::vector<RefPtr<TState>>& States() const noexcept { return states_; }
    TErrorTransition* EOFTransition() const noexcept { return eofTransition_.get(); }

    TTokenTypes ReservedNames;
    TTokenTypes SymbolTokens;
    TTokenTypes ReservedTokens; // ReservedNames + SymbolTokens, set by PrepareStates
    bool CaseSensitive = false;

protected:
    // A new state owned by the rules.
    TState* CreateState();
    // Call once every transition is set: computes ReservedTokens and puts the
    // shared end-of-text transition into slot 0 of every state whose slot 0
    // holds no error transition.
    void PrepareStates();

private:
    std::vector<RefPtr<TState>> states_;
    RefPtr<TErrorTransition> eofTransition_;
};

// ---------------------------------------------------------------------------
// Tokens and the tokenizer.

class TTokenRecord {
public:
    UnicodeString Text;          // name, switch name, string value or the symbol's characters
    TTokenRecord* Next = nullptr; // free list link
    TScriptPos ScriptPos;        // first character of the token
    double FloatValue = 0;       // ttFloatVal
    int64_t IntValue = 0;        // ttIntVal
    TTokenType Typ = ttNone;

private:
    friend class TTokenizer;
    uint32_t serial_ = 0; // changes each time the record is handed out again
};

// Characters of the token being scanned.
struct TTokenBuffer {
    int32_t Len = 0;
    int32_t Capacity = 0;
    bool CaseSensitive = false;
    std::unique_ptr<char16_t[]> Buffer;

    void AppendChar(char16_t c) {
        if (Len == Capacity) Grow();
        Buffer[Len++] = c;
    }
    std::u16string_view View() const noexcept { return {Buffer.get(), static_cast<std::size_t>(Len)}; }
    UnicodeString ToStr() const { return UnicodeString(Buffer.get(), static_cast<std::size_t>(Len)); }
    // ASCII letters folded to upper case, nothing else.
    UnicodeString ToUpperStr() const;
    // The buffer conversion to a token type (symbol, reserved word, ttNAME).
    TTokenType ToType() const noexcept { return TokenTypeOfText(View(), CaseSensitive); }
    void Grow();
};

// One source being read.
struct TTokenizerSourceInfo {
    UnicodeString Name;             // the name the source is read under
    UnicodeString Text;             // the code + CR LF + character 0
    TScriptPos FilePos;             // (0, 0, file)
    TScriptPos TokenPos;            // last token tested by the compiler
    TScriptPos ScanPos;             // next character
    const char16_t* Cursor = nullptr; // next character of Text
};

enum TTokenizerConditional : uint8_t {
    tcIf = 0,   // inside the branch taken
    tcElse = 1, // inside an else branch
};

struct TTokenizerConditionalInfo {
    TTokenizerConditional Kind = tcIf;
    TScriptPos ScriptPos; // the opening directive
};

// Answers for a switch name (upper-cased ASCII letters).
using TTokenizerSwitchEvent = std::function<bool(const UnicodeString& switchName)>;
using TTokenizerEndSourceFileEvent = std::function<void(TSourceFile* sourceFile)>;

class TTokenizer : public TObject {
    ZOD_CLASS(TTokenizer, TObject)
public:
    TTokenizer(TTokenizerRules* rules, TzodCompileMessageList* msgs);
    TTokenizer(const TTokenizer&) = delete;
    TTokenizer& operator=(const TTokenizer&) = delete;
    ~TTokenizer() override;

    // Starts reading sourceFile (under name, or the file's name when empty).
    // A source being read is pushed first, so include files nest.
    void EnterSourceFile(TSourceFile* sourceFile, const UnicodeString& name = {});
    // Ends the innermost source; an outer one is read on. At the outermost
    // source the tokenizer is left with no source. Asserts a source is entered.
    void LeaveSourceFile();

    // Discards the current token and makes the next one current.
    void ReadToken();
    bool HasMoreTokens();
    // These read a token when none is current and record its position as
    // TokenPos; they consume nothing.
    bool CurrentIs(TTokenType t);
    TTokenType CurrentIsAny(const TTokenTypes& types); // the type when in types, else ttNone
    bool CurrentIsName();    // not a symbol nor a reserved name
    bool CurrentIsAnyName(); // not a symbol: reserved words pass
    // As CurrentIs / CurrentIsAny, and discard the token when it matches.
    bool AcceptToken(TTokenType t);
    TTokenType AcceptAnyToken(const TTokenTypes& types);
    // Discards tokens until the current one has type t or the source ends.
    void SkipToToken(TTokenType t);

    // Pushes the current token back (at most one pending: asserted) and makes
    // a new current token of that type and position.
    void InsertToken(TTokenType t, const TScriptPos& pos);
    void InsertStringToken(const TScriptPos& pos, const UnicodeString& text);
    void InsertIntegerToken(const TScriptPos& pos, int64_t value);
    void InsertNameToken(const TScriptPos& pos, const UnicodeString& text);

    // The current token goes back to the pool; none is current afterwards.
    void ConsumeToken() { DiscardToken(); }
    void DiscardToken() noexcept;

    // Stops the compilation at ScanPos with fmt ("...%s...") applied to the
    // token buffer's text.
    [[noreturn]] void RaiseConstantError(const UnicodeString& fmt);

    // The current token, nil when none (reads nothing).
    TTokenRecord* GetToken() const noexcept { return token_; }
    bool HasPendingToken() const noexcept { return pendingToken_ != nullptr; }
    const TScriptPos& TokenPos() const noexcept { return source_.TokenPos; }
    const TScriptPos& ScanPos() const noexcept { return source_.ScanPos; }
    // The source being read; Cursor points just behind the last token read.
    const TTokenizerSourceInfo& Source() const noexcept { return source_; }
    int SourceDepth() const noexcept { return static_cast<int>(sourceStack_.size()); }
    TTokenizerRules* Rules() const noexcept { return rules_; }
    TzodCompileMessageList* Msgs() const noexcept { return msgs_; }

    // Hooks of the compiler's switch handling. SwitchHandler is asked whether
    // a name after "{$" is a switch: true makes a ttSWITCH token; false means
    // the handler dealt with it (it may read and discard tokens) and the
    // switch yields no token. SwitchProcessor is called with the switch token
    // current: true means processed; when the switch token is still current it
    // is discarded and the next token read, while a token that the processor
    // left current (an inserted one) becomes the next token.
    TTokenizerSwitchEvent SwitchHandler;
    TTokenizerSwitchEvent SwitchProcessor;
    TTokenizerEndSourceFileEvent OnEndSourceFile;
    // Conditional symbols, shared with the compiler's program or unit.
    RefPtr<IAutoStrings> ConditionalDefines;
    // Open conditional blocks, filled by the compiler's directive handling.
    TSimpleStack<TTokenizerConditionalInfo> ConditionalStack;

private:
    TTokenRecord* AllocateToken();
    void ReleaseToken(TTokenRecord* t) noexcept;
    void ResetToken(TTokenRecord* t) noexcept;
    void ReadNextToken();
    // False when scanning must end (no further source).
    bool HandleErrorTransition(const TErrorTransition* t, char16_t c);
    // False when the switch produced no token and scanning restarts.
    bool ConvertBuffer(TConvertAction action);
    void NoteTokenPos() noexcept;

    const UnicodeString& InternBuffer();
    int64_t BufferToInteger();
    int64_t BufferToHex();
    int64_t BufferToBin();
    double BufferToFloat();
    void AppendCharCode(bool hex);
    void AppendMultiLineString();

    TTokenBuffer tokenBuffer_;
    TTokenRecord* pendingToken_ = nullptr;
    TTokenizerRules* rules_;
    TState* resumeState_;
    TTokenRecord* token_ = nullptr;
    TTokenizerSourceInfo source_;
    TTokenRecord* freeTokens_ = nullptr;
    TzodCompileMessageList* msgs_;
    std::vector<TTokenizerSourceInfo> sourceStack_;
    std::vector<std::unique_ptr<TTokenRecord>> allTokens_;
    uint32_t nextSerial_ = 0;

    // Recently interned texts: names repeat, and a hit costs no allocation.
    struct InternSlot {
        uint32_t hash = 0;
        UnicodeString text;
    };
    static constexpr int InternSlots = 1024;
    std::unique_ptr<InternSlot[]> internCache_;
};

} // namespace zod
