/*
 * Builds the state graph that splits Pascal source into tokens, character by character. The
 * constructor lists the reserved words and symbols, creates the states, links them by character
 * class and lets PrepareStates finish the table. From the start state a character leads into the
 * states of one kind of token or comment; a transition with toFinal completes a token with a
 * convert action, and reading resumes at the start state, or at the dot state for a range after an
 * integer. The two setters later swap single transitions of the finished graph to change how { and
 * $ are read.
 */
#include "zodPascalTokenizer.h"

namespace zod {

namespace {

// Character classes. Codes 128 and above share slot 127, so "from 127 up"
// means every non-ASCII character.
constexpr TCharSet csBlank = TCharSet().Include(0).Include(9).Include(10).Include(13).Include(u' ');
// Slot 127 makes every non-ASCII character a letter, so names may contain them anywhere.
constexpr TCharSet csLetter = TCharSet::Range(u'A', u'Z') + TCharSet::Range(u'a', u'z') + TCharSet(u"_") +
                              TCharSet().Include(127);
constexpr TCharSet csDigit = TCharSet::Range(u'0', u'9');
constexpr TCharSet csAlnum = csDigit + csLetter;
// The underscore counts as a digit here and in csBinDigit, so $FF_FF is one number. csDigit lacks
// it: 1_000 is an error at the underscore.
constexpr TCharSet csHexDigit = csDigit + TCharSet::Range(u'A', u'F') + TCharSet::Range(u'a', u'f') + TCharSet(u"_");
constexpr TCharSet csBinDigit = TCharSet(u"01_");
// What may directly follow a name, number or string. Quotes, #, $ and & are left out, so unless a
// state handles them itself they are errors there, as in abc'x'.
constexpr TCharSet csTerminator = csBlank + TCharSet(u"!%()*+,-./:;<=>?@[]^{|}");
// The blanks, the non-ASCII slot and every printable character except &, \, ` and ~. The gaps
// between the ranges are exactly those four, which the assertion below pins down.
constexpr TCharSet csOperatorFollower = csBlank + TCharSet::Range(u' ', u'%') + TCharSet::Range(u'\'', u'[') +
                                        TCharSet::Range(u']', u'_') + TCharSet::Range(u'a', u'}') +
                                        TCharSet().Include(127);
constexpr TCharSet csAll = TCharSet::Range(0, 127);

static_assert(!csOperatorFollower.Contains(u'&') && !csOperatorFollower.Contains(u'\\') &&
              !csOperatorFollower.Contains(u'`') && !csOperatorFollower.Contains(u'~'));

const char16_t* const msgInvalidCharacter = u"Invalid character";
const char16_t* const msgEofComment = u"Unexpected end of file (unfinished comment)";
const char16_t* const msgEofDirective = u"Unexpected end of file (unfinished directive)";
const char16_t* const msgSwitchNameExpected = u"Name of compiler switch expected";
const char16_t* const msgNumberPointExponent = u"Number, point or exponent expected";
const char16_t* const msgNumberExpected = u"Number expected";
const char16_t* const msgNumberOrExponent = u"Number or exponent expected";
const char16_t* const msgNumberOrMinus = u"Number or minus expected";
const char16_t* const msgHexDigitExpected = u"Hexadecimal digit expected";
const char16_t* const msgBinDigitExpected = u"Binary digit expected";
const char16_t* const msgStringEol = u"End of string constant not found (end of line)";
const char16_t* const msgStringEof = u"End of string constant not found (end of file)";
const char16_t* const msgEqualExpected = u"\"=\" expected.";
const char16_t* const msgGreaterOrEqualExpected = u"\">\" or \"=\" expected";
const char16_t* const msgGreaterExpected = u"> expected";

// As the graph uses them, Consume keeps the character in the token text and moves on, Seek moves
// on without keeping it, and Check leaves it unread for the next state. Check therefore ends a
// token on a character that belongs to what follows.
RefPtr<TTransition> Consume(TState* next, TTransitionOptions options = 0, TConvertAction action = caNone) {
    return MakeRef<TConsumeTransition>(next, options, action);
}
RefPtr<TTransition> Seek(TState* next, TTransitionOptions options = 0, TConvertAction action = caNone) {
    return MakeRef<TSeekTransition>(next, options, action);
}
RefPtr<TTransition> Check(TState* next, TTransitionOptions options = 0, TConvertAction action = caNone) {
    return MakeRef<TCheckTransition>(next, options, action);
}
RefPtr<TTransition> Error(const char16_t* message) {
    return MakeRef<TErrorTransition>(UnicodeString(message));
}

} // namespace

TPascalTokenizerStateRules::TPascalTokenizerStateRules() {
    ReservedNames = {ttVAR, ttCONST, ttRESOURCESTRING, ttTYPE, ttRECORD, ttARRAY, ttOF, ttTRY, ttEXCEPT,
                     ttRAISE, ttFINALLY, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR, ttDESTRUCTOR,
                     ttOPERATOR, ttCLASS, ttNIL, ttIS, ttAS, ttOBJECT, ttREINTRODUCE, ttINHERITED, ttNEW,
                     ttOVERLOAD, ttIN, ttINTERFACE, ttIMPLEMENTATION, ttINITIALIZATION, ttFINALIZATION,
                     ttBEGIN, ttEND, ttBREAK, ttCONTINUE, ttEXIT, ttIF, ttTHEN, ttELSE, ttWHILE, ttREPEAT,
                     ttUNTIL, ttFOR, ttDOWNTO, ttDO, ttCASE, ttTRUE, ttFALSE, ttAND, ttOR, ttXOR, ttIMPLIES,
                     ttDIV, ttMOD, ttNOT, ttSHL, ttSHR, ttSAR, ttUSES, ttUNIT};
    SymbolTokens = {ttStrVal, ttIntVal, ttFloatVal, ttDOT, ttDOTDOT, ttPLUS, ttMINUS, ttTIMES, ttDIVIDE,
                    ttPERCENT, ttCARET, ttAT, ttDOLLAR, ttEQ, ttNOTEQ, ttGTR, ttGTREQ, ttLESS, ttLESSEQ,
                    ttEQGTR, ttLESSLESS, ttGTRGTR, ttSEMI, ttCOMMA, ttCOLON, ttASSIGN, ttPLUS_ASSIGN,
                    ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN, ttPERCENT_ASSIGN, ttCARET_ASSIGN,
                    ttAT_ASSIGN, ttBLEFT, ttBRIGHT, ttALEFT, ttARIGHT, ttCRIGHT};
    // Guards the lists against slips in editing: a token added or dropped needs the number changed
    // too.
    ZOD_ASSERT(ReservedNames.Count() == 60 && SymbolTokens.Count() == 38);

    TState* sStart = CreateState();
    TState* sBraceOpen = CreateState();
    TState* sBraceComment = CreateState();
    TState* sSwitchStart = CreateState();
    TState* sSwitchName = CreateState();
    TState* sSlash = CreateState();
    TState* sLineComment = CreateState();
    TState* sSlashComment = CreateState();
    TState* sSlashCommentStar = CreateState();
    TState* sParenOpen = CreateState();
    TState* sParenComment = CreateState();
    TState* sParenCommentStar = CreateState();
    TState* sName = CreateState();
    TState* sAmp = CreateState();
    TState* sAmpName = CreateState();
    TState* sIntFirst = CreateState();
    TState* sInt = CreateState();
    TState* sIntDot = CreateState();
    TState* sFraction = CreateState();
    TState* sExponent = CreateState();
    TState* sExponentSign = CreateState();
    TState* sExponentDigits = CreateState();
    TState* sHexStart = CreateState();
    TState* sHex = CreateState();
    TState* sBinStart = CreateState();
    TState* sBin = CreateState();
    TState* sSingleString = CreateState();
    TState* sSingleStringQuote = CreateState();
    TState* sDoubleString = CreateState();
    TState* sDoubleStringQuote = CreateState();
    TState* sCharCode = CreateState();
    TState* sCharCodeDec = CreateState();
    TState* sCharCodeHexStart = CreateState();
    TState* sCharCodeHex = CreateState();
    TState* sMultiSingle = CreateState();
    TState* sMultiSingleQuote = CreateState();
    TState* sMultiDouble = CreateState();
    TState* sMultiDoubleQuote = CreateState();
    TState* sOpAssign = CreateState();
    TState* sGreater = CreateState();
    TState* sLess = CreateState();
    TState* sEqual = CreateState();
    TState* sDot = CreateState();
    ZOD_ASSERT(States().size() == 43);
    // Kept for the two setters, which change transitions of these states after construction.
    sStart_ = sStart;
    sName_ = sName;

    // Start
    sStart->AddTransition(csBlank, Seek(sStart));
    sStart->AddTransition(csLetter, Consume(sName, toStart));
    sStart->AddTransition(u"&", Seek(sAmp, toStart));
    sStart->AddTransition(csDigit, Consume(sIntFirst, toStart));
    sStart->AddTransition(u"'", Seek(sSingleString, toStart));
    sStart->AddTransition(u"\"", Seek(sDoubleString, toStart));
    sStart->AddTransition(u"#", Seek(sCharCode, toStart));
    sStart->AddTransition(u"%*+-:@^|", Consume(sOpAssign, toStart));
    sStart->AddTransition(u"=", Consume(sEqual, toStart));
    // Single-character tokens complete at once and stay in the start state. SetBraceComments
    // borrows the transition of the semicolon, so that one must remain of this kind.
    sStart->AddTransition(u"!),;?[]}", Consume(sStart, toStart | toFinal, caName));
    sStart->AddTransition(u"(", Consume(sParenOpen, toStart));
    sStart->AddTransition(u"/", Consume(sSlash, toStart));
    sStart->AddTransition(u"<", Consume(sLess, toStart));
    sStart->AddTransition(u">", Consume(sGreater, toStart));
    sStart->AddTransition(u".", Consume(sDot, toStart));
    sStart->AddTransition(u"{", Seek(sBraceOpen));
    sStart->AddTransition(u"$", Consume(sHexStart, toStart));
    sStart->SetElse(Error(msgInvalidCharacter));

    // Comments and switches. Every comment that reaches the end of the text
    // unclosed reports it, whichever of the three forms it has.
    sBraceOpen->AddTransition(u"}", Seek(sStart, 0, caClear));
    // A $ counts as a directive only right after the brace; in { $X} it is plain comment text.
    sBraceOpen->AddTransition(u"$", Seek(sSwitchStart));
    sBraceOpen->AddEOFTransition(Error(msgEofComment));
    sBraceOpen->SetElse(Seek(sBraceComment));

    sBraceComment->AddTransition(u"}", Seek(sStart, 0, caClear));
    sBraceComment->AddEOFTransition(Error(msgEofComment));
    sBraceComment->SetElse(Seek(sBraceComment));

    sSwitchStart->AddTransition(csLetter, Consume(sSwitchName, toStart));
    sSwitchStart->AddEOFTransition(Error(msgEofDirective));
    sSwitchStart->SetElse(Error(msgSwitchNameExpected));

    sSwitchName->AddTransition(csAlnum, Consume(sSwitchName));
    // Only the name makes up the switch token. The rest is read from the start state as ordinary
    // tokens, so {$X 'a'} gives the switch, a string and then }.
    sSwitchName->AddTransition(csTerminator, Check(sStart, toFinal, caSwitch));
    sSwitchName->SetElse(Error(msgInvalidCharacter));

    // The first slash is already in the token text; caClear at the end of the comment discards it.
    sSlash->AddTransition(u"/", Seek(sLineComment));
    sSlash->AddTransition(u"=", Consume(sStart, toFinal, caName));
    sSlash->AddTransition(u"*", Consume(sSlashComment));
    sSlash->SetElse(Check(sStart, toFinal, caName));

    // A line comment ends at the line feed and, unlike the other forms, gets no error for the end
    // of the text.
    sLineComment->AddTransition(u"\n", Seek(sStart, 0, caClear));
    sLineComment->SetElse(Seek(sLineComment));

    sSlashComment->AddTransition(u"*", Seek(sSlashCommentStar));
    sSlashComment->AddEOFTransition(Error(msgEofComment));
    sSlashComment->SetElse(Seek(sSlashComment));

    sSlashCommentStar->AddTransition(u"/", Seek(sStart, 0, caClear));
    sSlashCommentStar->AddTransition(u"*", Seek(sSlashCommentStar));
    sSlashCommentStar->AddEOFTransition(Error(msgEofComment));
    sSlashCommentStar->SetElse(Seek(sSlashComment));

    // The opening star is used up here, so (*) leaves the comment open: its ) has no star of its
    // own before it.
    sParenOpen->AddTransition(u"*", Seek(sParenComment));
    sParenOpen->SetElse(Check(sStart, toFinal, caName));

    sParenComment->AddTransition(u"*", Seek(sParenCommentStar));
    sParenComment->AddEOFTransition(Error(msgEofComment));
    sParenComment->SetElse(Seek(sParenComment));

    sParenCommentStar->AddTransition(u")", Seek(sStart, 0, caClear));
    sParenCommentStar->AddTransition(u"*", Seek(sParenCommentStar));
    sParenCommentStar->AddEOFTransition(Error(msgEofComment));
    sParenCommentStar->SetElse(Seek(sParenComment));

    // Names
    sName->AddTransition(csAlnum, Consume(sName));
    sName->AddTransition(csTerminator, Check(sStart, toFinal, caName));
    sName->SetElse(Error(msgInvalidCharacter));

    // The & itself is skipped, so &begin yields the text begin. The separate action caNameEscaped
    // keeps it distinct from the plain word.
    sAmp->AddTransition(csLetter, Consume(sAmpName, toStart));
    // Only the second & is in the text here, and none in the single case below, so dedicated
    // actions identify these tokens instead of the text.
    sAmp->AddTransition(u"&", Consume(sStart, toFinal, caAmpAmp));
    sAmp->SetElse(Check(sStart, toFinal, caAmp));

    sAmpName->AddTransition(csAlnum, Consume(sAmpName));
    sAmpName->AddTransition(csTerminator, Check(sStart, toFinal, caNameEscaped));
    sAmpName->SetElse(Error(msgInvalidCharacter));

    // Numbers
    sIntFirst->AddTransition(csDigit, Consume(sInt));
    // The point is also in csTerminator, so it must be added before that class to be taken as part
    // of the number. sInt relies on the same order.
    sIntFirst->AddTransition(u".", Consume(sIntDot));
    sIntFirst->AddTransition(u"Ee", Consume(sExponent));
    // The x and b prefixes are accepted only after a single digit: 10x1 has moved on to sInt,
    // where x is an error.
    sIntFirst->AddTransition(u"Xx", Consume(sHex));
    sIntFirst->AddTransition(u"Bb", Consume(sBinStart));
    sIntFirst->AddTransition(csTerminator, Check(sStart, toFinal, caInteger));
    sIntFirst->SetElse(Error(msgNumberPointExponent));

    sInt->AddTransition(csDigit, Consume(sInt));
    sInt->AddTransition(u".", Consume(sIntDot));
    sInt->AddTransition(u"Ee", Consume(sExponent));
    sInt->AddTransition(csTerminator, Check(sStart, toFinal, caInteger));
    sInt->SetElse(Error(msgNumberPointExponent));

    // In 1..5 the first point was consumed as the possible start of a fraction. The second one
    // proves a range: the integer is completed while its text still ends in that point, and the
    // unread second point goes to sDot, which completes the range token.
    sIntDot->AddTransition(u".", Check(sDot, toFinal, caInteger));
    sIntDot->AddTransition(csDigit, Consume(sFraction));
    sIntDot->SetElse(Error(msgNumberExpected));

    sFraction->AddTransition(csDigit, Consume(sFraction));
    sFraction->AddTransition(u"Ee", Consume(sExponent));
    sFraction->AddTransition(csTerminator, Check(sStart, toFinal, caFloat));
    sFraction->SetElse(Error(msgNumberOrExponent));

    // The sign is optional, but sExponentSign then insists on a digit: 1e5 and 1e-5 pass, 1e-
    // fails.
    sExponent->AddTransition(u"+-", Consume(sExponentSign));
    sExponent->AddTransition(csDigit, Consume(sExponentDigits));
    sExponent->SetElse(Error(msgNumberOrMinus));

    sExponentSign->AddTransition(csDigit, Consume(sExponentDigits));
    sExponentSign->SetElse(Error(msgNumberExpected));

    sExponentDigits->AddTransition(csDigit, Consume(sExponentDigits));
    sExponentDigits->AddTransition(csTerminator, Check(sStart, toFinal, caFloat));
    sExponentDigits->SetElse(Error(msgNumberExpected));

    sHexStart->AddTransition(csHexDigit, Consume(sHex));
    // Before a parenthesis the $ stands as a token of its own, and the parenthesis is left for the
    // next one.
    sHexStart->AddTransition(u"(", Check(sStart, toFinal, caName));
    sHexStart->SetElse(Error(msgHexDigitExpected));

    sHex->AddTransition(csHexDigit, Consume(sHex));
    // The text handed to caHex still includes its prefix, as in $FF or 0xFF, since each character
    // was consumed.
    sHex->AddTransition(csTerminator, Check(sStart, toFinal, caHex));
    sHex->SetElse(Error(msgHexDigitExpected));

    sBinStart->AddTransition(csBinDigit, Consume(sBin));
    sBinStart->SetElse(Error(msgBinDigitExpected));

    sBin->AddTransition(csBinDigit, Consume(sBin));
    sBin->AddTransition(csTerminator, Check(sStart, toFinal, caBin));
    sBin->SetElse(Error(msgBinDigitExpected));

    // Strings and character codes
    sSingleString->AddTransition(csAll - TCharSet(u"\n\r'"), Consume(sSingleString));
    sSingleString->AddTransition(u"'", Seek(sSingleStringQuote));
    sSingleString->AddTransition(u"\n\r", Error(msgStringEol));

    // A quote may end the string or be the first half of a doubled one: 'it''s' keeps one quote,
    // goes back to the string and gives it's.
    sSingleStringQuote->AddTransition(u"'", Consume(sSingleString));
    // A # straight after the quote extends the literal. Without toFinal the piece is converted but
    // the token stays open, so 'a'#13'b' is one token made of three pieces.
    sSingleStringQuote->AddTransition(u"#", Check(sStart, 0, caString));
    sSingleStringQuote->AddTransition(csTerminator, Check(sStart, toFinal, caString));
    sSingleStringQuote->SetElse(Error(msgInvalidCharacter));

    sDoubleString->AddTransition(u"\"", Seek(sDoubleStringQuote));
    sDoubleString->AddEOFTransition(Error(msgStringEof));
    sDoubleString->SetElse(Consume(sDoubleString));

    sDoubleStringQuote->AddTransition(u"\"", Consume(sDoubleString));
    sDoubleStringQuote->AddTransition(u"#", Check(sStart, 0, caString));
    sDoubleStringQuote->AddTransition(csTerminator, Check(sStart, toFinal, caString));
    sDoubleStringQuote->SetElse(Error(msgInvalidCharacter));

    sCharCode->AddTransition(csDigit, Consume(sCharCodeDec));
    sCharCode->AddTransition(u"$", Consume(sCharCodeHexStart));
    // A quote after # opens the multi-line form, which shares the doubled-quote rule but is
    // converted by caMultiLineString.
    sCharCode->AddTransition(u"'", Seek(sMultiSingle));
    sCharCode->AddTransition(u"\"", Seek(sMultiDouble));
    sCharCode->SetElse(Error(msgNumberExpected));

    sCharCodeDec->AddTransition(csDigit, Consume(sCharCodeDec));
    // A quote or another # continues the literal, as after a string; a terminator completes it, so
    // #65 can also stand alone.
    sCharCodeDec->AddTransition(u"'\"#", Check(sStart, 0, caChar));
    sCharCodeDec->AddTransition(csTerminator, Check(sStart, toFinal, caChar));
    sCharCodeDec->SetElse(Error(msgInvalidCharacter));

    sCharCodeHexStart->AddTransition(csHexDigit, Consume(sCharCodeHex));
    sCharCodeHexStart->SetElse(Error(msgHexDigitExpected));

    sCharCodeHex->AddTransition(csHexDigit, Consume(sCharCodeHex));
    sCharCodeHex->AddTransition(u"'\"#", Check(sStart, 0, caCharHex));
    sCharCodeHex->AddTransition(csTerminator, Check(sStart, toFinal, caCharHex));
    sCharCodeHex->SetElse(Error(msgHexDigitExpected));

    sMultiSingle->AddTransition(u"'", Seek(sMultiSingleQuote));
    sMultiSingle->AddEOFTransition(Error(msgStringEof));
    // Line breaks are consumed like other characters; only the quote and the end of the text are
    // singled out.
    sMultiSingle->SetElse(Consume(sMultiSingle));

    sMultiSingleQuote->AddTransition(u"'", Consume(sMultiSingle));
    sMultiSingleQuote->AddTransition(u"#", Check(sStart, 0, caMultiLineString));
    sMultiSingleQuote->AddTransition(csTerminator, Check(sStart, toFinal, caMultiLineString));
    sMultiSingleQuote->SetElse(Error(msgInvalidCharacter));

    sMultiDouble->AddTransition(u"\"", Seek(sMultiDoubleQuote));
    sMultiDouble->AddEOFTransition(Error(msgStringEof));
    sMultiDouble->SetElse(Consume(sMultiDouble));

    sMultiDoubleQuote->AddTransition(u"\"", Consume(sMultiDouble));
    sMultiDoubleQuote->AddTransition(u"#", Check(sStart, 0, caMultiLineString));
    sMultiDoubleQuote->AddTransition(csTerminator, Check(sStart, toFinal, caMultiLineString));
    sMultiDoubleQuote->SetElse(Error(msgInvalidCharacter));

    // Operators
    sOpAssign->AddTransition(u"=|", Consume(sStart, toFinal, caName));
    sOpAssign->AddTransition(csOperatorFollower, Check(sStart, toFinal, caName));
    // Reached for the characters csOperatorFollower leaves out, so +&x is an error while + &x is
    // not.
    sOpAssign->SetElse(Error(msgEqualExpected));

    sGreater->AddTransition(u"=>", Consume(sStart, toFinal, caName));
    sGreater->AddTransition(csOperatorFollower, Check(sStart, toFinal, caName));
    sGreater->SetElse(Error(msgEqualExpected));

    sLess->AddTransition(u"=><", Consume(sStart, toFinal, caName));
    sLess->AddTransition(csOperatorFollower, Check(sStart, toFinal, caName));
    sLess->SetElse(Error(msgGreaterOrEqualExpected));

    sEqual->AddTransition(u">", Consume(sStart, toFinal, caName));
    // A second = is left unread, so == gives two = tokens.
    sEqual->AddTransition(csOperatorFollower, Check(sStart, toFinal, caName));
    sEqual->SetElse(Error(msgGreaterExpected));

    // Reached from the start state and, in a range such as 1..5, from sIntDot. There only the
    // second point is still to be read, so caDotDot identifies the token instead of its text.
    sDot->AddTransition(u".", Consume(sStart, toFinal, caDotDot));
    sDot->SetElse(Check(sStart, toFinal, caName));

    // Runs last, once every transition and else branch is set; the setters work on the table it
    // leaves.
    PrepareStates();
}

void TPascalTokenizerStateRules::SetBraceComments(bool on) {
    // An unchanged setting must return early: a second switch-off would save the replacement
    // transition and lose the original.
    if (on == BraceComments()) return;
    if (on) {
        sStart_->SetTransition(u'{', SavedBraceTransition);
        SavedBraceTransition = nullptr;
    } else {
        SavedBraceTransition = sStart_->FindTransition(u'{');
        // The brace now acts like the semicolon, as a token of one character, so neither {}
        // comments nor {$ switches are recognised until the saved transition is put back.
        sStart_->SetTransition(u'{', sStart_->FindTransition(u';'));
    }
}

void TPascalTokenizerStateRules::SetDollarInNames(bool on) {
    if (on == DollarInNames()) return;
    if (on) {
        // Both originals are saved before either slot is overwritten, since switching off puts
        // them back.
        SavedDollarTransition = sStart_->FindTransition(u'$');
        savedNameDollarTransition_ = sName_->FindTransition(u'$');
        // The $ borrows the transitions of a letter: a$b is one name, and $FF becomes a name
        // instead of a hex number. #$41, 0xFF and {$ switches read as before, because they don't
        // pass through these two slots.
        sStart_->SetTransition(u'$', sStart_->FindTransition(u'A'));
        sName_->SetTransition(u'$', sName_->FindTransition(u'A'));
    } else {
        sStart_->SetTransition(u'$', SavedDollarTransition);
        sName_->SetTransition(u'$', savedNameDollarTransition_);
        SavedDollarTransition = nullptr;
        savedNameDollarTransition_ = nullptr;
    }
}

} // namespace zod
