/*
 * Exercises the Pascal tokenizer from outside: token types, texts, values and positions, the
 * wording of its errors, and the hooks for compiler switches and include files. The usual test
 * builds a Lexer, which ties one source to its own rules, message list and tokenizer, and drains
 * it through HasMoreTokens, GetToken and DiscardToken. Tokens become lines such as "1:5 ttIntVal
 * 1", so a single string comparison covers position, type and content. Errors collect in the
 * message list, and one that ends the compilation is also thrown as ECompileError while a token is
 * being read. Draining uses a source up, so another pass needs a new Lexer.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zodErrors.h"
#include "zodPascalTokenizer.h"
#include "zodTokenizer.h"
#include "zodUtils.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

// Token text for listings: controls escaped, everything else as UTF-8.
std::string Escaped(const UnicodeString& s) {
    std::u16string_view v = s.view();
    std::string out;
    // Start of the characters not yet copied. Plain text is converted in runs rather than unit by
    // unit, so that a surrogate pair reaches Utf16ToUtf8 whole.
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart) out += Utf16ToUtf8(v.substr(runStart, end - runStart));
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        char16_t c = v[i];
        const char* esc = nullptr;
        // Declared outside the branch that fills it because esc may point into it until the end of
        // this pass. The longest content is four characters and the terminator, as in \x01.
        char buf[8];
        if (c == u'\r') esc = "\\r";
        else if (c == u'\n') esc = "\\n";
        else if (c == u'\t') esc = "\\t";
        else if (c == u'"') esc = "\\\"";
        else if (c == u'\\') esc = "\\\\";
        else if (c < 32) {
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
            esc = buf;
        }
        if (esc) {
            // Text before the control goes out first, then the escape, and the next run begins
            // behind it: for a, LF, b the output grows as "a", "\n" spelled out, and finally "b"
            // from the last flush.
            flush(i);
            out += esc;
            runStart = i + 1;
        }
    }
    flush(v.size());
    return out;
}

// Builds "line:col type" followed by the value that belongs to the type: IntValue, FloatValue, or
// the text, which is quoted for string literals alone.
std::string TokenLine(const TTokenRecord& t) {
    std::ostringstream os;
    os << t.ScriptPos.Line << ':' << t.ScriptPos.Col << ' ' << TokenTypeName(t.Typ);
    switch (t.Typ) {
    case ttIntVal:
        os << ' ' << t.IntValue;
        break;
    case ttFloatVal: {
        char buf[64];
        // Without a format argument to_chars gives the shortest digits that read back as the same
        // double, so 1.5 prints as "1.5". It writes no terminator, hence the string is built from
        // the range up to r.ptr.
        auto r = std::to_chars(buf, buf + sizeof buf, t.FloatValue);
        os << ' ' << std::string(buf, r.ptr);
        break;
    }
    case ttStrVal:
        os << " \"" << Escaped(t.Text) << '"';
        break;
    default:
        // A token without text ends after its type, with no trailing blank, as in "1:3 ttNone".
        if (!t.Text.empty()) os << ' ' << Escaped(t.Text);
    }
    return os.str();
}

// A tokenizer over one source, with its own rules and messages.
struct Lexer {
    // Members are destroyed in reverse order, so the tokenizer goes before the rules that created
    // it and the message list whose address it holds.
    TPascalTokenizerStateRules rules;
    TzodCompileMessageList msgs;
    std::unique_ptr<TTokenizer> tok;
    RefPtr<TSourceFile> file;

    // With switchTokens set, the handler accepts every directive, so it comes out as a ttSWITCH
    // token. Pass false to install a handler of your own or to see what happens with none.
    explicit Lexer(const UnicodeString& code, bool switchTokens = true) {
        tok = rules.CreateTokenizer(&msgs);
        if (switchTokens) tok->SwitchHandler = [](const UnicodeString&) { return true; };
        file = MakeRef<TSourceFile>(UnicodeString(u"*MainModule*"), code);
        tok->EnterSourceFile(file.get());
    }

    // Every token as a listing line.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        // HasMoreTokens does the reading, so lexical errors and exceptions from the switch hooks
        // leave the loop here and the lines gathered so far are lost to the caller.
        while (tok->HasMoreTokens()) {
            out.push_back(TokenLine(*tok->GetToken()));
            tok->DiscardToken();
        }
        return out;
    }

    std::string Joined() {
        std::string s;
        for (auto& l : Lines()) {
            if (!s.empty()) s += " | ";
            s += l;
        }
        return s;
    }

    // The next token (none: ttNone with empty text).
    TTokenRecord Next() {
        TTokenRecord r;
        if (tok->HasMoreTokens()) {
            // The record is copied out before DiscardToken gives up the current token that the
            // pointer refers to.
            r = *tok->GetToken();
            tok->DiscardToken();
        }
        return r;
    }
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR and LF as they are in the file, which matters because a CR takes up a
    // column. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

std::string MessageText(const TzodMessage* m) {
    std::string s = Utf8(m->Text());
    // Only a message that carries a script position gets the " @line:col" ending. The others keep
    // their bare text, so a comparison also shows whether a position was present.
    if (auto* sm = As<TScriptMessage>(m)) s += " @" + std::to_string(sm->ScriptPos.Line) + ":" + std::to_string(sm->ScriptPos.Col);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------

TEST(TokenizerGolden, EveryLiteralCommentAndDirectiveForm) {
    const std::string dir = std::string(ZOD_TEST_DATA_DIR) + "/tokenizer/";
    Lexer lx(UnicodeString::fromUtf8(ReadFile(dir + "golden.pas")));
    std::vector<std::string> actual = lx.Lines();
    EXPECT_EQ(lx.msgs.Count(), 0);

    std::vector<std::string> expected;
    std::istringstream in(ReadFile(dir + "golden.tokens"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) expected.push_back(line);

    // Comparing the common part first names the index of the first differing token. The size check
    // afterwards catches a listing that merely stops early or runs on.
    std::size_t n = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(actual[i], expected[i]) << "token " << i;
    EXPECT_EQ(actual.size(), expected.size());
    // The full listing is printed once anything above has failed, including the message count, so
    // that a changed result can be compared as a whole.
    if (::testing::Test::HasFailure()) {
        std::ostringstream all;
        for (auto& l : actual) all << l << '\n';
        ADD_FAILURE() << "actual listing:\n" << all.str();
    }
}

// Each lexical error, with its exact text and position, and whether it ends
// the compilation (stop) or is recorded while the source ends (error).
TEST(TokenizerErrors, MessageTexts) {
    // The source is a view with a length, so one case can hold a NUL in the middle by stating its
    // length of 3. A plain literal would end there.
    struct Case {
        std::u16string_view source;
        const char* message; // text @line:col
        bool stop;
    };
    // Positions name the offending character, so "a ~ b" fails at column 3. Text without a final
    // line break behaves as if one followed: 'abc stops on #13 at 1:5, and an open comment ends at
    // 2:1. A literal that scans well but does not convert is reported behind its end, so the five
    // characters of 1e400 give column 6. In x[9223372036854775808..1] the literal ends at column
    // 21 and the error stands at 23, the second dot, as the first dot could still have begun a
    // fraction.
    const Case cases[] = {
        {u"a ~ b", "Invalid character (found \"~\") @1:3", true},
        {u"x := a\x01", "Invalid character (found #1) @1:7", true},
        {std::u16string_view(u"a\0b", 3), "Invalid character (found #0) @1:2", true},
        {u"a\\b", "Invalid character (found \"\\\") @1:2", true},
        {u"a$b", "Invalid character (found \"$\") @1:2", true},
        {u"&a$", "Invalid character (found \"$\") @1:3", true},
        {u"'a'x", "Invalid character (found \"x\") @1:4", true},
        {u"'x'\"y\"", "Invalid character (found \"\"\") @1:4", true},
        {u"\"a\"'b'", "Invalid character (found \"'\") @1:4", true},
        {u"#65x", "Invalid character (found \"x\") @1:4", true},
        {u"#'a'x", "Invalid character (found \"x\") @1:5", true},
        {u"1a", "Number, point or exponent expected (found \"a\") @1:2", true},
        {u"12a", "Number, point or exponent expected (found \"a\") @1:3", true},
        {u"1\U0001F600", "Number, point or exponent expected (found \"\U0001F600\") @1:2", true},
        {u"1.e5", "Number expected (found \"e\") @1:3", true},
        {u"1.5x", "Number or exponent expected (found \"x\") @1:4", true},
        {u"1e;", "Number or minus expected (found \";\") @1:3", true},
        {u"1e+;", "Number expected (found \";\") @1:4", true},
        {u"1e5x", "Number expected (found \"x\") @1:4", true},
        {u"$G", "Hexadecimal digit expected (found \"G\") @1:2", true},
        {u"$ ", "Hexadecimal digit expected (found \" \") @1:2", true},
        {u"$FG", "Hexadecimal digit expected (found \"G\") @1:3", true},
        {u"0xG", "Hexadecimal digit expected (found \"G\") @1:3", true},
        {u"#$x", "Hexadecimal digit expected (found \"x\") @1:3", true},
        {u"#$41x", "Hexadecimal digit expected (found \"x\") @1:5", true},
        {u"0b2", "Binary digit expected (found \"2\") @1:3", true},
        {u"0b12", "Binary digit expected (found \"2\") @1:4", true},
        {u"#x", "Number expected (found \"x\") @1:2", true},
        {u"'abc", "End of string constant not found (end of line) (found #13) @1:5", true},
        {u"x\n 'ab\ncd'", "End of string constant not found (end of line) (found #10) @2:5", true},
        {u"\"abc", "End of string constant not found (end of file) @2:1", false},
        {u"#'abc", "End of string constant not found (end of file) @2:1", false},
        {u"#\"abc", "End of string constant not found (end of file) @2:1", false},
        {u"{$ }", "Name of compiler switch expected (found \" \") @1:3", true},
        {u"{$", "Name of compiler switch expected (found #13) @1:3", true},
        {u"{$A~}", "Invalid character (found \"~\") @1:4", true},
        {u"{ abc", "Unexpected end of file (unfinished comment) @2:1", false},
        {u"x (* abc", "Unexpected end of file (unfinished comment) @2:1", false},
        {u"/* abc", "Unexpected end of file (unfinished comment) @2:1", false},
        {u"(* abc *", "Unexpected end of file (unfinished comment) @2:1", false},
        {u"/* abc *", "Unexpected end of file (unfinished comment) @2:1", false},
        {u"a+&b", "\"=\" expected. (found \"&\") @1:3", true},
        {u":~", "\"=\" expected. (found \"~\") @1:2", true},
        {u">&", "\"=\" expected. (found \"&\") @1:2", true},
        {u"<&", "\">\" or \"=\" expected (found \"&\") @1:2", true},
        {u"=&", "> expected (found \"&\") @1:2", true},
        {u"99999999999999999999", "Invalid integer constant \"99999999999999999999\" @1:21", true},
        {u"9223372036854775808", "Invalid integer constant \"9223372036854775808\" @1:20", true},
        {u"x[9223372036854775808..1]", "Invalid integer constant \"9223372036854775808\" @1:23", true},
        {u"$10000000000000000", "Invalid hexadezimal constant \"$10000000000000000\" @1:19", true},
        {u"1e400", "Invalid floating point constant \"1e400\" @1:6", true},
        {u"#1114112", "Invalid char constant \"1114112\" @1:9", true},
        {u"#$FFFFFFFFFFFFFFFF", "Invalid char constant \"$FFFFFFFFFFFFFFFF\" @1:19", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.source));
        // Each case gets its own Lexer, so neither messages nor a stopped state carry over to the
        // next one.
        Lexer lx(c.source);
        bool stopped = false;
        try {
            // The lines are not needed; draining the source is what brings the error out.
            lx.Lines();
        } catch (const ECompileError&) {
            stopped = true;
        }
        EXPECT_EQ(stopped, c.stop);
        // Must be an ASSERT, since the lines below index message 0. It leaves the whole test, so
        // the remaining cases do not run after a failure here.
        ASSERT_EQ(lx.msgs.Count(), 1);
        EXPECT_EQ(MessageText(lx.msgs.Msgs(0)), c.message);
        EXPECT_TRUE(lx.msgs.Msgs(0)->IsExactly<TSyntaxErrorMessage>());
        // An error that does not throw leaves the list in progress, which is how a caller tells
        // the two kinds apart afterwards.
        EXPECT_EQ(lx.msgs.State(), c.stop ? mlsStopped : mlsInProgress);
    }
}

// Conversions that the Part lets raise an ordinary exception: the compiler
// records them without a position.
TEST(TokenizerErrors, ConversionExceptions) {
    {
        // A one and 64 zeros make 65 binary digits, one more than 64 bits can hold.
        Lexer lx(u"x := 0b1" + UnicodeString(std::u16string(64, u'0')) + u";");
        EXPECT_EQ(lx.Next().Typ, ttNAME);
        EXPECT_EQ(lx.Next().Typ, ttASSIGN);
        // Written out instead of EXPECT_THROW because the exception's text is checked too.
        try {
            lx.Next();
            FAIL() << "no overflow";
        } catch (const EIntOverflow& e) {
            EXPECT_EQ(Utf8(e.Message()), "Invalid integer constant \"0b1" + std::string(64, '0') + "\"");
        }
        // The failed literal leaves no current token, but its characters have been consumed. The
        // next read therefore gives the semicolon and does not fail on the literal again.
        EXPECT_EQ(lx.tok->GetToken(), nullptr);
        EXPECT_EQ(lx.Next().Typ, ttSEMI); // scanning can go on behind the literal
    }
    {
        // The underscore gets through scanning, as it does in $ff_ff, but the conversion to a
        // character code rejects it, so this is not a syntax error with a position.
        Lexer lx(u"#$4_1");
        EXPECT_THROW(lx.Next(), EConvertError);
    }
}

// ---------------------------------------------------------------------------

TEST(Tokenizer, PositionsCountUtf16UnitsFromOne) {
    // The emoji takes two columns, a tab one; CR counts as a column, LF starts a line.
    Lexer lx(u"  a\t'\U0001F600' b\r\n\t x\ny");
    EXPECT_EQ(lx.Joined(),
              "1:3 ttNAME a | 1:5 ttStrVal \"\U0001F600\" | 1:10 ttNAME b | 2:3 ttNAME x | 3:1 ttNAME y");
    // Quote at 1, emoji at 2 and 3, quote at 4, so the stray b is at 5.
    Lexer bad(u"'\U0001F600'b");
    EXPECT_THROW(bad.Lines(), ECompileError);
    EXPECT_EQ(MessageText(bad.msgs.Msgs(0)), "Invalid character (found \"b\") @1:5");
}

TEST(Tokenizer, SplitsAndJoinsSymbols) {
    // Two-character symbols form only from adjacent characters; with a blank between them, as in
    // the next case, they remain two tokens.
    EXPECT_EQ(Lexer(u"a:=b").Joined(), "1:1 ttNAME a | 1:2 ttASSIGN := | 1:4 ttNAME b");
    EXPECT_EQ(Lexer(u"a: =b").Joined(), "1:1 ttNAME a | 1:2 ttCOLON : | 1:4 ttEQ = | 1:5 ttNAME b");
    // A number takes one decimal point. The second dot ends it and becomes a token of its own.
    EXPECT_EQ(Lexer(u"1.5.3").Joined(), "1:1 ttFloatVal 1.5 | 1:4 ttDOT . | 1:5 ttIntVal 3");
    // ".." is placed at its second dot.
    EXPECT_EQ(Lexer(u"arr[1..2]").Joined(),
              "1:1 ttNAME arr | 1:4 ttALEFT [ | 1:5 ttIntVal 1 | 1:7 ttDOTDOT .. | 1:8 ttIntVal 2 | 1:9 ttARIGHT ]");
    EXPECT_EQ(Lexer(u"x . . y").Joined(), "1:1 ttNAME x | 1:3 ttDOT . | 1:5 ttDOT . | 1:7 ttNAME y");
    // The longest symbol wins: the first two characters make &&, and the third belongs to x as the
    // mark of an escaped name. The token starts at that mark, column 3, but its text leaves the
    // mark out.
    EXPECT_EQ(Lexer(u"&&&x").Joined(), "1:1 ttAMPAMP && | 1:3 ttNAME x");
    EXPECT_EQ(Lexer(u"a & b").Joined(), "1:1 ttNAME a | 1:3 ttAMP & | 1:5 ttNAME b");
}

TEST(Tokenizer, CommentsEndCleanly) {
    // The star that opens a comment cannot also close it, so "(*)" is still open and swallows c up
    // to the "*)" in columns 13 and 14, which puts d at 15.
    EXPECT_EQ(Lexer(u"{}a(**)b(*)c*)d").Joined(), "1:3 ttNAME a | 1:8 ttNAME b | 1:15 ttNAME d");
    EXPECT_EQ(Lexer(u"a//x\nb/**/c{x}").Joined(), "1:1 ttNAME a | 2:1 ttNAME b | 2:6 ttNAME c");
    // The end of the source is a proper end for a line comment, unlike for the bracketed forms.
    EXPECT_EQ(Lexer(u"a // comment at the end").Joined(), "1:1 ttNAME a");
    // The unclosed comment is an error; what came before it is still read.
    Lexer lx(u"a (* b");
    EXPECT_EQ(lx.Joined(), "1:1 ttNAME a");
    EXPECT_EQ(lx.msgs.ErrorCount(), 1);
}

TEST(Tokenizer, ReservedWordsAndNames) {
    // Keywords match in any case and keep the spelling of the source. An ampersand turns a keyword
    // into a plain name and is dropped from the text, though the position still counts from it.
    EXPECT_EQ(Lexer(u"Begin BEGIN begin &begin").Joined(),
              "1:1 ttBEGIN Begin | 1:7 ttBEGIN BEGIN | 1:13 ttBEGIN begin | 1:19 ttNAME begin");
    // There is a ttFASTCALL type with a display name, but the word itself is not recognised and
    // stays an ordinary name; stdcall is recognised.
    EXPECT_EQ(Lexer(u"fastcall FASTCALL stdcall").Joined(),
              "1:1 ttNAME fastcall | 1:10 ttNAME FASTCALL | 1:19 ttSTDCALL stdcall");
    // One letter and fifteen letters are always names; non-ASCII is part of a name.
    EXPECT_EQ(Lexer(u"x resourcestringx résumé").Joined(),
              "1:1 ttNAME x | 1:3 ttNAME resourcestringx | 1:19 ttNAME résumé");

    TPascalTokenizerStateRules rules;
    // With this set, only the lower-case spelling counts as a keyword, so Begin and BEGIN become
    // names.
    rules.CaseSensitive = true;
    TzodCompileMessageList msgs;
    auto tok = rules.CreateTokenizer(&msgs);
    auto file = MakeRef<TSourceFile>(UnicodeString(u"t"), UnicodeString(u"begin Begin BEGIN"));
    tok->EnterSourceFile(file.get());
    std::vector<TTokenType> types;
    while (tok->HasMoreTokens()) {
        types.push_back(tok->GetToken()->Typ);
        tok->DiscardToken();
    }
    EXPECT_EQ(types, (std::vector<TTokenType>{ttBEGIN, ttNAME, ttNAME}));
}

TEST(Tokenizer, NameTests) {
    Lexer lx(u"index begin 'str' . read");
    EXPECT_TRUE(lx.tok->CurrentIsName()); // a keyword that may name things
    lx.tok->DiscardToken();
    EXPECT_FALSE(lx.tok->CurrentIsName()); // a reserved name
    EXPECT_TRUE(lx.tok->CurrentIsAnyName());
    lx.tok->DiscardToken();
    EXPECT_FALSE(lx.tok->CurrentIsName());
    EXPECT_FALSE(lx.tok->CurrentIsAnyName());
    // The Accept calls consume the token when it matches, and AcceptAnyToken returns the type it
    // found. CurrentIsAny below merely looks, and answers ttNone when nothing in the set fits.
    EXPECT_TRUE(lx.tok->AcceptToken(ttStrVal));
    EXPECT_EQ(lx.tok->AcceptAnyToken({ttSEMI, ttDOT}), ttDOT);
    EXPECT_EQ(lx.tok->CurrentIsAny({ttSEMI, ttDOT}), ttNone);
    EXPECT_TRUE(lx.tok->CurrentIs(ttREAD));
    EXPECT_EQ(lx.tok->TokenPos().Col, 21);
    lx.tok->DiscardToken();
    EXPECT_FALSE(lx.tok->HasMoreTokens());
    // Having no token at all is not the same as having a token of type ttNone, so even this
    // comparison is false at the end.
    EXPECT_FALSE(lx.tok->CurrentIs(ttNone));
}

TEST(Tokenizer, NamesAreInterned) {
    Lexer lx(u"alpha beta alpha");
    UnicodeString a1 = lx.Next().Text;
    lx.Next();
    UnicodeString a2 = lx.Next().Text;
    // Equal names share one string instance, within a source and with what UnifyString returns for
    // text built separately. Equality of content alone would not prove this.
    EXPECT_TRUE(a1.sameInstance(a2));
    EXPECT_TRUE(a1.sameInstance(UnifyString(UnicodeString(u"alpha"))));
}

TEST(Tokenizer, NumberLiterals) {
    // The source is an owning string because the last entry is put together at run time; a view
    // would outlive that temporary.
    struct Case {
        std::u16string source;
        int64_t value;
    };
    // Hexadecimal and binary literals fill the 64-bit pattern, so sixteen F digits or 64 ones mean
    // -1, while decimal ends at INT64_MAX and one more is an error. Leading zeros do not use up
    // hexadecimal digits, underscores are skipped, any digit shown before x gives the same prefix,
    // and 0x with no digits is 0.
    const Case ints[] = {
        {u"0", 0}, {u"42", 42}, {u"007", 7}, {u"9223372036854775807", INT64_MAX},
        {u"$FF", 255}, {u"0xFF", 255}, {u"7x1F", 31}, {u"$ff_ff", 65535}, {u"0x", 0},
        {u"$FFFFFFFFFFFFFFFF", -1}, {u"$8000000000000000", INT64_MIN}, {u"$0000000000000000001", 1},
        {u"0b101", 5}, {u"0B1_0", 2}, {u"0b" + std::u16string(64, u'1'), -1},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(Utf16ToUtf8(c.source));
        Lexer lx(c.source);
        TTokenRecord t = lx.Next();
        EXPECT_EQ(t.Typ, ttIntVal);
        EXPECT_EQ(t.IntValue, c.value);
        EXPECT_EQ(lx.msgs.Count(), 0);
    }
    struct FloatCase {
        const char16_t* source;
        double value;
    };
    // Values are compared exactly, so a literal has to give the same double as the C++ constant.
    // Too small a value quietly becomes 0, unlike 1e400, which is an error. In the last entry the
    // zeros and the exponent together cause that.
    const FloatCase floats[] = {
        {u"1.5", 1.5}, {u"1e5", 1e5}, {u"1E+5", 1e5}, {u"2.5e-3", 2.5e-3}, {u"0.1", 0.1},
        {u"1.7976931348623157e308", 1.7976931348623157e308}, {u"4.9e-324", 4.9e-324}, {u"1e-400", 0.0},
        {u"0.0000000000000000000000000000000000000000000000000000000000000000000000000001e-300", 0.0},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(Utf8(c.source));
        Lexer lx(c.source);
        TTokenRecord t = lx.Next();
        EXPECT_EQ(t.Typ, ttFloatVal);
        EXPECT_EQ(t.FloatValue, c.value);
    }
    // A dollar sign alone is a token only before "(".
    EXPECT_EQ(Lexer(u"$(x)").Joined(), "1:1 ttDOLLAR $ | 1:2 ttBLEFT ( | 1:3 ttNAME x | 1:4 ttBRIGHT )");
}

TEST(Tokenizer, StringLiterals) {
    EXPECT_EQ(Utf8(Lexer(u"'it''s'").Next().Text), "it's");
    // Quoted parts and # codes that touch make up one token; the blank in the next case splits
    // them into two.
    EXPECT_EQ(Lexer(u"'a'#13#10'b'").Next().Text, UnicodeString(u"a\r\nb"));
    EXPECT_EQ(Lexer(u"'a' 'b'").Joined(), "1:1 ttStrVal \"a\" | 1:5 ttStrVal \"b\"");
    EXPECT_EQ(Lexer(u"#65").Next().Text, UnicodeString(u"A"));
    // The second code is a NUL that belongs to the text, so the expected string needs its length
    // of 2 spelled out.
    EXPECT_EQ(Lexer(u"#$41#$0000").Next().Text, UnicodeString(u"A\0", 2));
    // 128512 is U+1F600, above what one UTF-16 unit can hold, so a single code yields a surrogate
    // pair.
    EXPECT_EQ(Lexer(u"#128512").Next().Text, UnicodeString(u"\U0001F600"));
    // 1114111 is U+10FFFF, the last code point; the error table has the case one above it.
    EXPECT_EQ(Lexer(u"#1114111").Next().Text, UnicodeString(u"\U0010FFFF"));
    // Double-quoted strings may run over line ends, which stay in the text as written, whereas
    // single-quoted ones stop there with an error. A doubled delimiter stands for one.
    EXPECT_EQ(Lexer(u"\"a\r\nb\"\"c\"").Next().Text, UnicodeString(u"a\r\nb\"c"));
    EXPECT_EQ(Lexer(u"''").Next().Typ, ttStrVal);
}

TEST(Tokenizer, MultiLineStringsLoseTheirIndentation) {
    struct Case {
        const char16_t* source;
        const char16_t* value;
    };
    // The line break right after the opening quote is dropped, and the smallest indentation is
    // taken off every line. In the first case a has 4 blanks and b has 6, which leaves 0 and 2.
    // Lines with nothing but blanks do not count towards the minimum, or the empty one in the
    // second case and the bare closing line in the third would bring it to 0.
    const Case cases[] = {
        {u"#'\n    a\n      b\n    '", u"a\n  b\n"},
        {u"#'\r\n  a\r\n\r\n   b\r\n  '", u"a\r\n\r\n b\r\n"},
        {u"#'  keep first\n  x\n'", u"keep first\nx\n"},
        {u"#'\n\ta\n'", u"\ta\n"}, // a tab is content
        {u"#'   '", u""},             // no counting line: every leading blank goes
        {u"#\"\n  say ''hi''\n  \"", u"say ''hi''\n"},
        {u"#'\n  a\n'#'\n    b\n'", u"a\nb\n"}, // each piece on its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.source));
        Lexer lx(c.source);
        TTokenRecord t = lx.Next();
        EXPECT_EQ(t.Typ, ttStrVal);
        EXPECT_EQ(t.Text, UnicodeString(c.value));
        EXPECT_EQ(lx.msgs.Count(), 0);
    }
}

TEST(Tokenizer, BraceCommentsAndDollarNamesSwitch) {
    TPascalTokenizerStateRules rules;
    TzodCompileMessageList msgs;
    // Holds the rules by reference and makes a new tokenizer on each call, so a call follows the
    // settings made just before it.
    auto lex = [&](const char16_t* code) {
        auto tok = rules.CreateTokenizer(&msgs);
        auto file = MakeRef<TSourceFile>(UnicodeString(u"t"), UnicodeString(code));
        tok->EnterSourceFile(file.get());
        std::string s;
        while (tok->HasMoreTokens()) {
            s += std::string(s.empty() ? "" : " ") + TokenTypeName(tok->GetToken()->Typ);
            tok->DiscardToken();
        }
        return s;
    };
    rules.SetBraceComments(false);
    rules.SetBraceComments(false); // no effect the second time
    EXPECT_EQ(lex(u"{ a }"), "ttCLEFT ttNAME ttCRIGHT");
    rules.SetBraceComments(true);
    EXPECT_EQ(lex(u"{ a } b"), "ttNAME");

    rules.SetDollarInNames(true);
    rules.SetDollarInNames(true);
    // While dollars belong to names, $1 is a name as well and not a hexadecimal number. Switching
    // this off brings numbers like $1F back and makes a$b an error again.
    EXPECT_EQ(lex(u"$foo a$b $1"), "ttNAME ttNAME ttNAME");
    rules.SetDollarInNames(false);
    EXPECT_EQ(lex(u"$1F"), "ttIntVal");
    EXPECT_THROW(lex(u"a$b"), ECompileError);
}

TEST(Tokenizer, InsertedTokensAndPushBack) {
    Lexer lx(u"a b");
    ASSERT_TRUE(lx.tok->CurrentIs(ttNAME));
    TScriptPos p = TScriptPos::Create(lx.file.get(), 7, 3);
    // The semicolon becomes current and the a that was there is pushed back behind it. Another
    // insertion before a has been taken up again is refused, as the next line shows.
    lx.tok->InsertToken(ttSEMI, p);
    EXPECT_THROW(lx.tok->InsertNameToken(p, UnicodeString(u"n")), EAssertionFailed);
    EXPECT_TRUE(lx.tok->CurrentIs(ttSEMI));
    EXPECT_EQ(lx.tok->TokenPos().Line, 7);
    EXPECT_EQ(lx.Joined(), "7:3 ttSEMI | 1:1 ttNAME a | 1:3 ttNAME b");

    Lexer li(u"x");
    li.tok->InsertIntegerToken(p, 42); // nothing was current
    // Moves past the inserted 42, which was current, to the first token of the source.
    li.tok->ReadToken();
    EXPECT_EQ(li.tok->GetToken()->Text, UnicodeString(u"x"));
    Lexer ls(u"");
    // An inserted token does not need any source text behind it.
    ls.tok->InsertStringToken(p, UnicodeString(u"s"));
    EXPECT_EQ(ls.Joined(), "7:3 ttStrVal \"s\"");
}

TEST(Tokenizer, SkipToToken) {
    Lexer lx(u"a b ; c");
    // Stops on the wanted token without consuming it. If the type does not turn up, as with ttEND
    // below, everything to the end of the source is skipped.
    lx.tok->SkipToToken(ttSEMI);
    EXPECT_TRUE(lx.tok->CurrentIs(ttSEMI));
    lx.tok->SkipToToken(ttEND);
    EXPECT_FALSE(lx.tok->HasMoreTokens());
}

// The switch hooks as the compiler uses them.
TEST(Tokenizer, SwitchHandlerMayDeclineASwitch) {
    Lexer lx(u"a {$foo bar} b {$KNOWN} c", false);
    std::vector<std::string> asked;
    // Called with the switch name in upper case, so foo arrives as FOO. True makes the name a
    // ttSWITCH token. False drops it, and reading goes on from wherever the handler left off, so
    // the handler has to take the closing brace or that would appear as a token.
    lx.tok->SwitchHandler = [&](const UnicodeString& name) {
        asked.push_back(Utf8(name));
        if (name == u"KNOWN") return true;
        // Unknown: skip the rest of the directive including "}".
        while (lx.tok->HasMoreTokens() && !lx.tok->AcceptToken(ttCRIGHT)) lx.tok->DiscardToken();
        return false;
    };
    // The switch token stands at its name, not at the brace: the brace is at 16, the dollar at 18
    // less one, and KNOWN at 18.
    EXPECT_EQ(lx.Joined(), "1:1 ttNAME a | 1:14 ttNAME b | 1:18 ttSWITCH KNOWN | 1:23 ttCRIGHT } | 1:25 ttNAME c");
    EXPECT_EQ(asked, (std::vector<std::string>{"FOO", "KNOWN"}));
}

TEST(Tokenizer, SwitchWithoutHandlerIsAnEmptyToken) {
    Lexer lx(u"{$X}a", false);
    // Even without a handler the closing brace is delivered as a token, and the switch itself
    // comes out without type or text.
    EXPECT_EQ(lx.Joined(), "1:3 ttNone | 1:4 ttCRIGHT } | 1:5 ttNAME a");
}

TEST(Tokenizer, SwitchProcessorConsumesSwitches) {
    Lexer lx(u"a {$DEFINE X}{$DEFINE Y} b {$LEAVE} c");
    std::vector<std::string> defined;
    // Runs when a switch has become the current token. Returning true means the directive was
    // dealt with, so the processor must itself consume the switch token, the arguments and the
    // closing brace. Returning false before touching anything leaves them all to the caller.
    lx.tok->SwitchProcessor = [&](const UnicodeString& name) {
        if (name != u"DEFINE") return false; // left as a switch token
        lx.tok->DiscardToken();
        EXPECT_TRUE(lx.tok->CurrentIsName());
        defined.push_back(Utf8(lx.tok->GetToken()->Text));
        lx.tok->DiscardToken();
        EXPECT_TRUE(lx.tok->AcceptToken(ttCRIGHT));
        return true;
    };
    EXPECT_EQ(lx.Joined(), "1:1 ttNAME a | 1:26 ttNAME b | 1:30 ttSWITCH LEAVE | 1:35 ttCRIGHT } | 1:37 ttNAME c");
    EXPECT_EQ(defined, (std::vector<std::string>{"X", "Y"}));

    // A processor that raises loses the switch token.
    Lexer bad(u"{$BAD} z");
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    bad.tok->SwitchProcessor = [](const UnicodeString&) -> bool { throw EAbort(UnicodeString(u"no")); };
    EXPECT_THROW(bad.tok->HasMoreTokens(), EAbort);
    EXPECT_EQ(bad.tok->GetToken(), nullptr);
    // The exception costs just the switch token; the rest of the directive is read as usual.
    EXPECT_EQ(bad.Joined(), "1:6 ttCRIGHT } | 1:8 ttNAME z");
}

TEST(Tokenizer, IncludeFilesNest) {
    Lexer lx(u"a {$I inc} b", true);
    auto inc = MakeRef<TSourceFile>(UnicodeString(u"inc.pas"), UnicodeString(u"x\n  y"));
    std::vector<std::string> ended;
    lx.tok->OnEndSourceFile = [&](TSourceFile* f) { ended.push_back(Utf8(f->Name)); };
    lx.tok->SwitchProcessor = [&](const UnicodeString&) {
        // The position is copied first, since the token it comes from is gone after the next line.
        TScriptPos directive = lx.tok->GetToken()->ScriptPos;
        lx.tok->DiscardToken();
        // The directive has to be finished, brace included, before the include is entered. The
        // outer file resumes exactly where it was left, and a remaining brace would show up there
        // after the included tokens.
        lx.tok->SkipToToken(ttCRIGHT);
        lx.tok->DiscardToken();
        lx.tok->EnterSourceFile(inc.get());
        EXPECT_EQ(lx.tok->SourceDepth(), 1);
        EXPECT_EQ(lx.tok->Source().Name, UnicodeString(u"inc.pas"));
        // Comes out before the include's first token but keeps its place in the outer file,
        // although the include is already the current source.
        lx.tok->InsertToken(ttSEMI, directive);
        return true;
    };
    std::vector<std::string> files;
    std::string listing;
    while (lx.tok->HasMoreTokens()) {
        const TTokenRecord& t = *lx.tok->GetToken();
        listing += TokenLine(t) + "@" + Utf8(t.ScriptPos.SourceFile ? t.ScriptPos.SourceFile->Name : UnicodeString()) + " ";
        // TokenPos follows the token's own file.
        EXPECT_EQ(lx.tok->TokenPos().SourceFile, t.ScriptPos.SourceFile);
        lx.tok->DiscardToken();
    }
    EXPECT_EQ(listing,
              "1:1 ttNAME a@*MainModule* 1:5 ttSEMI@*MainModule* 1:1 ttNAME x@inc.pas 2:3 ttNAME y@inc.pas "
              "1:12 ttNAME b@*MainModule* ");
    // The end of the include is announced, but that of the outermost source is not, and the depth
    // is back at 0.
    EXPECT_EQ(ended, (std::vector<std::string>{"inc.pas"}));
    EXPECT_EQ(lx.tok->SourceDepth(), 0);
}

TEST(Tokenizer, IncludeEndingInsideACommentGoesOnOutside) {
    Lexer lx(u"a b");
    auto inc = MakeRef<TSourceFile>(UnicodeString(u"inc.pas"), UnicodeString(u"x (* open"));
    ASSERT_TRUE(lx.tok->CurrentIs(ttNAME));
    // With a consumed, the include is read between a and b.
    lx.tok->DiscardToken();
    lx.tok->EnterSourceFile(inc.get());
    // The open comment ends with the file that contains it. It does not swallow the rest of the
    // outer source, so b is still a token.
    EXPECT_EQ(lx.Joined(), "1:1 ttNAME x | 1:3 ttNAME b");
    ASSERT_EQ(lx.msgs.Count(), 1);
    EXPECT_EQ(MessageText(lx.msgs.Msgs(0)), "Unexpected end of file (unfinished comment) @2:1");
    // The position belongs to the include, not to the file where reading continues.
    EXPECT_EQ(As<TScriptMessage>(lx.msgs.Msgs(0))->ScriptPos.SourceFile, inc.get());
}

TEST(Tokenizer, RunawayIncludeNestingStops) {
    Lexer lx(u"a");
    auto inc = MakeRef<TSourceFile>(UnicodeString(u"self.inc"), UnicodeString(u"a"));
    // The count of 10000 is far beyond the limit of 256 levels, so the loop is expected to end by
    // the exception and not by its condition.
    EXPECT_THROW(
        {
            for (int i = 0; i < 10000; ++i) lx.tok->EnterSourceFile(inc.get());
        },
        ECompileError);
    EXPECT_EQ(Utf8(lx.msgs.Msgs(0)->Text()), "Include files nested too deeply (more than 256 levels)");
}

TEST(Tokenizer, LeavingTheSources) {
    Lexer lx(u"a");
    lx.tok->LeaveSourceFile();
    EXPECT_FALSE(lx.tok->HasMoreTokens()); // no source: no tokens, no crash
    EXPECT_THROW(lx.tok->LeaveSourceFile(), EAssertionFailed);
}

// The source editor's keyword loop: types, positions and display names.
TEST(Tokenizer, EditorKeywordLoop) {
    Lexer lx(u"Program p;\nBEGIN x := 1 end.", false);
    std::vector<std::string> words;
    while (lx.tok->HasMoreTokens()) {
        const TTokenRecord& t = *lx.tok->GetToken();
        // Lets only reserved words through, so names, numbers and symbols are passed over. The
        // display name is upper case whatever the source wrote, so "end" is listed as END.
        if (ReservedWordSet.Contains(t.Typ))
            words.push_back(std::to_string(t.ScriptPos.Line) + ":" + std::to_string(t.ScriptPos.Col) + " " +
                            Utf8(TokenTypeDisplayName(t.Typ)));
        lx.tok->DiscardToken();
    }
    EXPECT_EQ(words, (std::vector<std::string>{"1:1 PROGRAM", "2:1 BEGIN", "2:14 END"}));
}

// Random soups of the characters that matter: scanning ends with tokens in
// source order at 1-based positions, or with one of the expected errors.
TEST(Tokenizer, RandomTextEndsCleanly) {
    // Blanks are repeated to make them more likely. Characters are picked by UTF-16 unit, so the
    // halves of the emoji can also turn up alone.
    const std::u16string alphabet = u"'\"#$&(){}*/.0123456789abexEX_+-:=<>|!?;,[]^@%~\\\r\n\t   \x01\u00e9\U0001F600";
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::u16string code;
        const int len = static_cast<int>(rng() % 48);
        for (int i = 0; i < len; ++i) code += alphabet[rng() % alphabet.size()];
        if (rng() % 16 == 0) code += u'\0';
        SCOPED_TRACE(Utf16ToUtf8(code));
        Lexer lx(code);
        // Lies before any valid position, so the first token passes the order check.
        int line = 0, col = 0;
        try {
            while (lx.tok->HasMoreTokens()) {
                const TScriptPos& p = lx.tok->GetToken()->ScriptPos;
                ASSERT_GE(p.Line, 1);
                ASSERT_GE(p.Col, 1);
                // Strictly later, not merely no earlier: two tokens at one position would fail as
                // well.
                ASSERT_TRUE(p.Line > line || (p.Line == line && p.Col > col)) << p.Line << ":" << p.Col;
                line = p.Line;
                col = p.Col;
                lx.tok->DiscardToken();
            }
        } catch (const ECompileError&) {
            // A thrown compile error must also have marked the message list as stopped. The two
            // conversion errors below are accepted without further checks, and any other exception
            // fails the test.
            EXPECT_EQ(lx.msgs.State(), mlsStopped);
        } catch (const EIntOverflow&) {
        } catch (const EConvertError&) {
        }
    }
}

// ---------------------------------------------------------------------------

TEST(TokenTypes, DisplayNamesAndText) {
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttNone)), "");
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttIntVal)), "Integer Literal");
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttRESOURCESTRING)), "RESOURCESTRING");
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttNOTEQ)), "<>");
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttPIPEPIPE)), "||");
    EXPECT_EQ(Utf8(TokenTypeDisplayName(ttFASTCALL)), "FASTCALL");
    EXPECT_STREQ(TokenTypeName(ttREFERENCE), "ttREFERENCE");
    // The result follows the order of the token types and not the order written here. Words are
    // put in quotes, descriptions of literals are not.
    EXPECT_EQ(Utf8(TokenTypesToText({ttBEGIN, ttIntVal})), "Integer Literal or \"BEGIN\"");
    EXPECT_EQ(Utf8(TokenTypesToText({ttSEMI})), "\";\"");
    EXPECT_EQ(Utf8(TokenTypesToText({})), "");

    // Every word's display name is recognised as that word; every other is not.
    for (int i = 0; i < TokenTypeCount; ++i) {
        auto t = static_cast<TTokenType>(i);
        std::u16string_view name = TokenTypeDisplayNames[t];
        if (ReservedWordSet.Contains(t)) {
            EXPECT_EQ(TokenTypeOfText(UnicodeString(name)), t) << TokenTypeName(t);
            std::u16string lower(name);
            // Setting this bit turns an ASCII capital into its small letter, for example B (0x42)
            // into b (0x62).
            for (auto& c : lower) c = static_cast<char16_t>(c | 0x20);
            EXPECT_EQ(TokenTypeOfText(lower, true), t) << TokenTypeName(t);
        } else if (i >= ttLAZY && !name.empty() && name[0] >= u'A' && name[0] <= u'Z') {
            // A type can have a word as its display name without that word being a keyword; such
            // text must read as an ordinary name.
            EXPECT_EQ(TokenTypeOfText(UnicodeString(name)), ttNAME) << TokenTypeName(t);
        }
    }
    EXPECT_EQ(TokenTypeOfText(UnicodeString()), ttNone);
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"<>")), ttNOTEQ);
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"..")), ttDOTDOT);
    // Text that matches no symbol falls back to ttNAME, whereas empty text gives ttNone. A comment
    // opener, next, yields the type of its bracket.
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"|=")), ttNAME);
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"(*")), ttBLEFT);
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"beGin")), ttBEGIN);
    EXPECT_EQ(TokenTypeOfText(UnicodeString(u"zz")), ttNAME);
}
