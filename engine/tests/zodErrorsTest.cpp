/*
 * Checks the message lists that collect compile and run-time messages, the script positions they
 * carry and the fixes attached to them. A position names a source file, line and column, and its
 * text is appended to each message that is formatted. The list owns what is added to it, counts
 * the errors among it and can refuse hints and warnings, drop revoked messages or stop the
 * compilation by throwing. The tests compare exact texts, so a change in wording, spacing or line
 * ends shows here first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "zodErrors.h"

using namespace zod;

namespace {

// GoogleTest builds a new fixture for every test, so each starts with an empty list. The two
// sources differ in how they are reported: a position in the main module leaves the file name out,
// one in UnitA adds it.
struct ErrorsFixture : ::testing::Test {
    RefPtr<TSourceFile> mainFile = MakeRef<TSourceFile>(u"*MainModule*", u"program");
    RefPtr<TSourceFile> unitFile = MakeRef<TSourceFile>(u"UnitA", u"unit UnitA;");
    TzodCompileMessageList msgs;

    // Positions are made from a bare pointer; the fixture's RefPtr members keep both sources alive
    // while a test uses them.
    TScriptPos InMain(int32_t line, int32_t col) { return TScriptPos::Create(mainFile.get(), line, col); }
    TScriptPos InUnit(int32_t line, int32_t col) { return TScriptPos::Create(unitFile.get(), line, col); }
};

// An error that can lose its reason, as symbol-table messages do.
class TRevocableError : public TCompilerErrorMessage {
    ZOD_CLASS(TRevocableError, TCompilerErrorMessage)
public:
    using TCompilerErrorMessage::TCompilerErrorMessage;
    // The tests clear the flag after the message is in the list, so it has already been counted as
    // an error when it loses its reason.
    bool IsValid() const override { return valid; }
    bool valid = true;
};

class TRecordingBuffer : public IzodAutoFixSourceBuffer {
public:
    int32_t InsertionLine() override { return 10; }
    void InsertLine(int32_t line, const UnicodeString& text) override { lines.emplace_back(line, text); }
    void EndInsertion() override { ended = true; }
    std::vector<std::pair<int32_t, UnicodeString>> lines;
    bool ended = false;
};

} // namespace

// A zero line or column is left out of the text, and so is the main module's name. Thus (0, 5) in
// UnitA gives column and file only, while (0, 0) in the main module gives nothing at all. Without
// a source file the text is empty even when line and column are set. The last two rows guard
// against large numbers being cut, up to the highest int32_t.
TEST_F(ErrorsFixture, PositionText) {
    struct Case {
        TScriptPos pos;
        const char16_t* text;
    } cases[] = {
        {TScriptPos::Create(nullptr, 3, 5), u""},
        {InMain(0, 0), u""},
        {InMain(3, 5), u" [line: 3, column: 5]"},
        {InMain(3, 0), u" [line: 3]"},
        {InMain(0, 5), u" [column: 5]"},
        {InUnit(3, 5), u" [line: 3, column: 5, file: UnitA]"},
        {InUnit(0, 5), u" [column: 5, file: UnitA]"},
        {InUnit(0, 0), u" [file: UnitA]"},
        {InUnit(3, 0), u" [line: 3, file: UnitA]"},
        {InMain(40, 1234567), u" [line: 40, column: 1234567]"},
        {InMain(2147483647, 10), u" [line: 2147483647, column: 10]"},
    };
    // The expected text is streamed into the failure message, which tells the rows of the table
    // apart.
    for (const Case& c : cases) EXPECT_EQ(c.pos.PositionText(), UnicodeString(c.text)) << UnicodeString(c.text);
    EXPECT_TRUE(NullScriptPos.PositionText().empty());
}

TEST_F(ErrorsFixture, PositionTests) {
    // The main module is recognised by its exact spelling, so this lower-case name does not pass,
    // while IsSourceFile below ignores case and matches UnitA with unita. A null position counts
    // as the main module.
    RefPtr<TSourceFile> lower = MakeRef<TSourceFile>(u"*mainmodule*", u"");
    EXPECT_TRUE(NullScriptPos.IsMainModule());
    EXPECT_TRUE(InMain(1, 1).IsMainModule());
    EXPECT_FALSE(TScriptPos::Create(lower.get(), 1, 1).IsMainModule());
    EXPECT_FALSE(InUnit(1, 1).IsMainModule());

    EXPECT_TRUE(InUnit(1, 1).IsSourceFile(u"unita"));
    EXPECT_FALSE(InUnit(1, 1).IsSourceFile(u"UnitB"));
    EXPECT_FALSE(NullScriptPos.IsSourceFile(u""));

    // A position is defined when it has a source file and at least one of line and column is not
    // zero.
    EXPECT_TRUE(InUnit(0, 1).IsDefined());
    EXPECT_FALSE(InUnit(0, 0).IsDefined());
    EXPECT_FALSE(TScriptPos::Create(nullptr, 1, 1).IsDefined());

    EXPECT_TRUE(TScriptPos::IsBeforeOrEqual(InMain(1, 9), InMain(2, 1)));
    EXPECT_TRUE(TScriptPos::IsBeforeOrEqual(InMain(2, 1), InMain(2, 1)));
    EXPECT_FALSE(TScriptPos::IsBeforeOrEqual(InMain(2, 2), InMain(2, 1)));
    EXPECT_FALSE(TScriptPos::IsBeforeOrEqual(InMain(1, 1), InUnit(5, 1)));
    EXPECT_TRUE(TScriptPos::Equals(InUnit(2, 3), InUnit(2, 3)));
    EXPECT_FALSE(InUnit(2, 3) == InMain(2, 3));
}

TEST(SourceFile, LineCount) {
    RefPtr<TSourceFile> empty = MakeRef<TSourceFile>();
    EXPECT_EQ(empty->GetLineCount(), 1);
    RefPtr<TSourceFile> two = MakeRef<TSourceFile>(u"x", u"a\nb\n");
    // Two line breaks make three lines, since the text after the last break counts as a line even
    // when nothing is there.
    EXPECT_EQ(two->GetLineCount(), 3);
    // Replacing Code does not reset the stored count, so the text has to be in place before
    // GetLineCount is first called.
    two->Code = u"one line";
    EXPECT_EQ(two->GetLineCount(), 3); // counted once
}

// The message class decides the prefix: syntax and compile errors have their own, while
// TErrorMessage and TScriptMessage show the bare text.
TEST_F(ErrorsFixture, MessageTexts) {
    msgs.AddInfoMessage(u"started");
    msgs.AddHint(InMain(3, 5), u"unused");
    msgs.AddWarning(InUnit(1, 2), u"careful");
    msgs.AddError(InMain(4, 1), u"bad");
    msgs.AddErrorOfClass(InUnit(0, 7), u"wrong", ScriptMessageClass<TCompilerErrorMessage>);
    // Create puts the message into the list itself. It takes the text before the position, the
    // reverse of the Add methods.
    TErrorMessage::Create(msgs, u"plain", InMain(1, 1));
    TScriptMessage::Create(msgs, u"note", NullScriptPos);

    ASSERT_EQ(msgs.Count(), 7);
    const char16_t* expected[] = {
        u"Info: started",
        u"Hint: unused [line: 3, column: 5]",
        u"Warning: careful [line: 1, column: 2, file: UnitA]",
        u"Syntax Error: bad [line: 4, column: 1]",
        u"Compile Error: wrong [column: 7, file: UnitA]",
        u"plain [line: 1, column: 1]",
        u"note",
    };
    UnicodeString all;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(msgs.Msgs(i)->FormattedText(), UnicodeString(expected[i]));
        EXPECT_EQ(msgs.Msgs(i)->Owner(), &msgs);
        // Every message ends with CR LF, the last one included.
        all += UnicodeString(expected[i]) + u"\r\n";
    }
    EXPECT_EQ(msgs.AllMessagesText(), all);
    // The syntax error, the compile error and the plain TErrorMessage count; the note from
    // TScriptMessage does not.
    EXPECT_EQ(msgs.ErrorCount(), 3);
    EXPECT_TRUE(msgs.HasErrors());
    EXPECT_TRUE(msgs.Msgs(3)->IsExactly<TSyntaxErrorMessage>());
    EXPECT_TRUE(msgs.Msgs(4)->IsExactly<TCompilerErrorMessage>());
    EXPECT_FALSE(msgs.Msgs(1)->IsError());
    EXPECT_TRUE(TScriptPos::Equals(msgs.LastMessagePos(), NullScriptPos));
    EXPECT_THROW(msgs.Msgs(7), EListError);

    TzodCompileMessageList two;
    EXPECT_TRUE(two.AllMessagesText().empty());
    two.AddError(NullScriptPos, u"a");
    two.AddWarning(NullScriptPos, u"b");
    EXPECT_EQ(two.AllMessagesText(), UnicodeString(u"Syntax Error: a\r\nWarning: b\r\n"));
    EXPECT_TRUE(TScriptPos::Equals(two.LastMessagePos(), NullScriptPos));
    // LastMessagePos follows the newest message, whether or not it has a position: the hint moves
    // it to (8, 2), and the info message after it sets it back to null.
    two.AddHint(InMain(8, 2), u"h");
    EXPECT_TRUE(TScriptPos::Equals(two.LastMessagePos(), InMain(8, 2)));
    two.AddInfoMessage(u"i");
    EXPECT_TRUE(TScriptPos::Equals(two.LastMessagePos(), NullScriptPos));
}

TEST_F(ErrorsFixture, FormattedAdds) {
    msgs.AddErrorFmt(InMain(1, 2), u"Unknown name \"%s\" (%d)", {Variant(u"x"), Variant(3)});
    msgs.AddWarningFmt(NullScriptPos, u"%s!", {Variant(u"w")});
    msgs.AddHintFmt(NullScriptPos, u"%d%%", {Variant(50)}, hlNormal);
    msgs.AddErrorFmtOfClass(NullScriptPos, u"<%s>", {Variant(u"c")}, ScriptMessageClass<TCompilerErrorMessage>);
    EXPECT_EQ(msgs.AllMessagesText(), UnicodeString(u"Syntax Error: Unknown name \"x\" (3) [line: 1, column: 2]\r\n"
                                                    u"Warning: w!\r\nHint: 50%\r\nCompile Error: <c>\r\n"));
    // An argument that does not fit its format specifier raises instead of giving a garbled
    // message.
    EXPECT_ANY_THROW(msgs.AddErrorFmt(NullScriptPos, u"%d", {Variant(u"not a number")}));

    // Script exceptions and standard C++ ones are both accepted, and only their message becomes
    // the text. The results are read from the end of the list, so the earlier adds do not matter.
    EAbort abort(u"aborted");
    msgs.AddErrorFromException(NullScriptPos, abort);
    std::runtime_error failure("plain failure");
    msgs.AddErrorFromException(NullScriptPos, failure);
    EXPECT_EQ(msgs.Msgs(msgs.Count() - 2)->Text(), UnicodeString(u"aborted"));
    EXPECT_EQ(msgs.Msgs(msgs.Count() - 1)->Text(), UnicodeString(u"plain failure"));
}

TEST_F(ErrorsFixture, HintLevelsAndDisabledWarnings) {
    // The level is the highest that still gets in: normal and strict hints pass, a pedantic one is
    // refused. A refused hint returns null, so callers must test the result before using it.
    msgs.HintsLevel = hlStrict;
    EXPECT_NE(msgs.AddHint(NullScriptPos, u"normal", hlNormal), nullptr);
    THintMessage* strict = msgs.AddHint(NullScriptPos, u"strict", hlStrict);
    ASSERT_NE(strict, nullptr);
    EXPECT_EQ(strict->Level, hlStrict);
    EXPECT_EQ(msgs.AddHint(NullScriptPos, u"pedantic", hlPedantic), nullptr);
    EXPECT_EQ(msgs.AddHintFmt(NullScriptPos, u"%s", {Variant(u"p")}, hlPedantic), nullptr);
    msgs.HintsLevel = hlDisabled;
    EXPECT_EQ(msgs.AddHint(NullScriptPos, u"none"), nullptr);

    msgs.WarningsDisabled = true;
    EXPECT_EQ(msgs.AddWarning(NullScriptPos, u"w"), nullptr);
    EXPECT_EQ(msgs.AddWarningFmt(NullScriptPos, u"%s", {Variant(u"w")}), nullptr);
    // The constructor path does not ask the switch.
    EXPECT_NE(TWarningMessage::Create(msgs, u"direct", NullScriptPos), nullptr);
    // Two hints and the directly created warning; the refused messages leave no trace in the list.
    EXPECT_EQ(msgs.Count(), 3);
    EXPECT_EQ(msgs.ErrorCount(), 0);
}

TEST_F(ErrorsFixture, StopRecordsOneErrorAndStops) {
    msgs.AddWarning(NullScriptPos, u"before");
    try {
        // AddStop records the error, sets the state to stopped and then throws, so FAIL is reached
        // only if nothing was thrown. The position stays with the recorded message; the exception
        // carries a null one.
        msgs.AddStop(InMain(2, 3), u"fatal");
        FAIL();
    } catch (const ECompileError& e) {
        EXPECT_EQ(e.Message(), UnicodeString(u"fatal"));
        EXPECT_TRUE(TScriptPos::Equals(e.ScriptPos, NullScriptPos));
        EXPECT_TRUE(e.Is<ECompileException>());
    }
    EXPECT_EQ(msgs.Count(), 2);
    EXPECT_EQ(msgs.ErrorCount(), 1);
    EXPECT_EQ(msgs.State(), mlsStopped);
    EXPECT_EQ(msgs.Msgs(1)->FormattedText(), UnicodeString(u"Syntax Error: fatal [line: 2, column: 3]"));

    TzodCompileMessageList other;
    EXPECT_THROW(other.AddStopFmtOfClass(NullScriptPos, u"%s", {Variant(u"x")},
                                         ScriptMessageClass<TCompilerErrorMessage>),
                 ECompileError);
    EXPECT_TRUE(other.Msgs(0)->IsExactly<TCompilerErrorMessage>());
    EXPECT_EQ(other.State(), mlsStopped);
    EXPECT_EQ(other.ErrorCount(), 1);
}

TEST_F(ErrorsFixture, DropInvalidMessages) {
    // NewMessage adds the message and returns a plain pointer, while the list keeps the reference.
    auto* revoked = msgs.NewMessage<TRevocableError>(u"gone", InMain(1, 1));
    msgs.AddError(NullScriptPos, u"stays");
    auto* revokedHint = msgs.NewMessage<TRevocableError>(u"kept", InMain(2, 1));
    msgs.AddHint(NullScriptPos, u"hint");
    EXPECT_EQ(msgs.ErrorCount(), 3);

    // The extra reference keeps the revoked message alive after the list lets go of it, so that
    // its owner can still be read below.
    RefPtr<TzodMessage> held = RefPtr<TzodMessage>::Share(revoked);
    revoked->valid = false;
    (void)revokedHint;
    // Dropping removes the one invalid message of four and takes it out of the error count, 3 to
    // 2. The others keep their order, so "stays" moves up to index 0.
    msgs.DropInvalidMessages();
    EXPECT_EQ(msgs.Count(), 3);
    EXPECT_EQ(msgs.ErrorCount(), 2);
    EXPECT_EQ(msgs.Msgs(0)->Text(), UnicodeString(u"stays"));
    EXPECT_EQ(held->Owner(), nullptr); // released by the list

    // An invalid error does not count when added either.
    auto* late = msgs.NewMessage<TRevocableError>(u"late", NullScriptPos);
    // The message is still valid when it is added, so the count goes from 2 to 3, and back to 2
    // once it is revoked and dropped.
    EXPECT_EQ(msgs.ErrorCount(), 3);
    late->valid = false;
    msgs.DropInvalidMessages();
    EXPECT_EQ(msgs.ErrorCount(), 2);

    // Clear removes the messages and resets the error count but leaves the state as it was set.
    msgs.SetState(mlsCompleted);
    msgs.Clear();
    EXPECT_EQ(msgs.Count(), 0);
    EXPECT_EQ(msgs.ErrorCount(), 0);
    EXPECT_EQ(msgs.State(), mlsCompleted);
}

TEST(RuntimeMessages, Format) {
    RefPtr<TSourceFile> main = MakeRef<TSourceFile>(u"*MainModule*", u"");
    TzodRuntimeMessageList list;
    // Both overloads count as errors; the one without a position adds nothing after the text.
    list.AddRuntimeError(TScriptPos::Create(main.get(), 12, 4), u"Division by zero");
    list.AddRuntimeError(u"Script was aborted");
    EXPECT_EQ(list.AllMessagesText(),
              UnicodeString(u"Runtime Error: Division by zero [line: 12, column: 4]\r\nRuntime Error: Script was aborted\r\n"));
    EXPECT_EQ(list.ErrorCount(), 2);
}

TEST(AutoFix, ChainAndApply) {
    TzodCompileMessageList list;
    TScriptMessage* msg = list.AddErrorOfClass(NullScriptPos, u"Method \"Foo\" of class \"TBar\" not implemented",
                                               ScriptMessageClass<TCompilerErrorMessage>);
    // Each new action goes to the head of the message's chain, so the one created last is found
    // first and links to the older one.
    auto* first = TzodAutoFixAction::Create<TzodAFAAddImplementation>(*msg, u"Add implementation");
    first->Text = u"\r\nprocedure TBar.Foo;\r\nbegin\r\n\t|\r\nend;\r\n";
    auto* second = TzodAutoFixAction::Create<TzodAFAAddImplementation>(*msg, u"Other");
    EXPECT_EQ(msg->AutoFix(), second);
    EXPECT_EQ(second->Next(), first);
    EXPECT_EQ(first->Message(), msg);

    TRecordingBuffer buffer;
    first->Apply(buffer);
    EXPECT_TRUE(buffer.ended);
    std::vector<std::pair<int32_t, UnicodeString>> expected = {
        {10, u""}, {11, u"procedure TBar.Foo;"}, {12, u"begin"}, {13, u"\t|"}, {14, u"end;"}};
    EXPECT_EQ(buffer.lines, expected);

    // Detaching the head hands the whole chain to the caller: the message has no fix left, and
    // both actions forget their message.
    std::unique_ptr<TzodAutoFixAction> chain = second->Detach();
    EXPECT_EQ(chain.get(), second);
    EXPECT_EQ(msg->AutoFix(), nullptr);
    EXPECT_EQ(first->Message(), nullptr);
    EXPECT_EQ(second->Message(), nullptr);
}
