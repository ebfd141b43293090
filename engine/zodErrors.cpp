/*
 * Formats script positions and messages, and manages the lists that hold them. The Create
 * functions go through NewMessage to AddMessage, which sets the owner and counts the errors. A
 * compile list first drops hints and warnings that its settings exclude, and its stop operations
 * record an error before they throw. A message points back at its list without owning it, so a
 * list clears that pointer in every message it lets go; other references may keep the message
 * alive for longer.
 */
#include "zodErrors.h"

#include <string>

#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TScriptPos

bool TScriptPos::IsMainModule() const noexcept {
    // A position without a source file counts as the main module, so PositionText can read
    // SourceFile->Name for any other module without a further test.
    return SourceFile == nullptr || SourceFile->Name == cMainModuleName;
}

bool TScriptPos::IsSourceFile(const UnicodeString& name) const noexcept {
    return SourceFile != nullptr && FastSameText(SourceFile->Name, name);
}

namespace {

// Writes the digits from the end of the buffer backwards: 120 is stored as 0, 2, 1 and reads
// correctly from p to end.
void AppendDecimal(std::u16string& out, int64_t value) {
    // The longest value takes 20 characters, a sign and 19 digits.
    char16_t buf[24];
    char16_t* end = buf + 24;
    char16_t* p = end;
    bool negative = value < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart in the signed
    // type.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        *--p = static_cast<char16_t>(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = u'-';
    out.append(p, end);
}

} // namespace

// Put together in one buffer: the code generator asks it of every node it
// writes a check for.
UnicodeString TScriptPos::PositionText() const {
    if (SourceFile == nullptr) return {};
    const bool file = !IsMainModule();
    // Without this test a main module position with neither line nor column would give " []".
    if (Line == 0 && Col == 0 && !file) return {};
    std::u16string text;
    // The fixed parts take 27 characters, which leaves 13 of the 40 for digits; a longer text
    // merely makes the buffer grow.
    text.reserve(40 + (file ? static_cast<size_t>(SourceFile->Name.length()) : 0));
    text += u" [";
    if (Line != 0) {
        text += u"line: ";
        AppendDecimal(text, Line);
    }
    if (Col != 0) {
        if (Line != 0) text += u", ";
        text += u"column: ";
        AppendDecimal(text, Col);
    }
    if (file) {
        if (Line != 0 || Col != 0) text += u", ";
        text += u"file: ";
        text += SourceFile->Name.view();
    }
    text += u"]";
    return UnicodeString(std::u16string_view(text));
}

// A real count is at least 1, so 0 can stand for "not counted yet". Threads that get here together
// may each count, but they store the same number, so relaxed order is enough. "a\nb" gives 2.
int32_t TSourceFile::GetLineCount() {
    int32_t n = lineCount_.load(std::memory_order_relaxed);
    if (n == 0) {
        n = 1 + StrCountChar(Code, u'\n');
        lineCount_.store(n, std::memory_order_relaxed);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Messages

TInfoMessage* TInfoMessage::Create(TzodMessageList& list, const UnicodeString& text) {
    return list.NewMessage<TInfoMessage>(text);
}

UnicodeString TInfoMessage::FormattedText() const { return u"Info: " + Text(); }

TScriptMessage* TScriptMessage::Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos) {
    return list.NewMessage<TScriptMessage>(text, pos);
}

TScriptMessage::~TScriptMessage() = default;

// The derived classes put their prefix in front of this result, so the position stays at the end
// of the text.
UnicodeString TScriptMessage::FormattedText() const { return Text() + ScriptPos.PositionText(); }

TzodAutoFixAction* TScriptMessage::AddAutoFix(std::unique_ptr<TzodAutoFixAction> action) {
    // Only a single, unattached action is accepted: one that already had a successor would lose it
    // when next_ is set below.
    ZOD_ASSERT(action && !action->next_ && !action->message_);
    action->message_ = this;
    // The old head moves under the new action before autoFix_ is replaced; otherwise the earlier
    // actions would be destroyed. Adding A and then B gives the chain B, A.
    action->next_ = std::move(autoFix_);
    autoFix_ = std::move(action);
    return autoFix_.get();
}

THintMessage* THintMessage::Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos,
                                   TzodHintsLevel level) {
    return list.NewMessage<THintMessage>(text, pos, level);
}

UnicodeString THintMessage::FormattedText() const { return u"Hint: " + TScriptMessage::FormattedText(); }

TWarningMessage* TWarningMessage::Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos) {
    return list.NewMessage<TWarningMessage>(text, pos);
}

UnicodeString TWarningMessage::FormattedText() const { return u"Warning: " + TScriptMessage::FormattedText(); }

// This class does not override FormattedText, so its messages show text and position without a
// prefix.
TErrorMessage* TErrorMessage::Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos) {
    return list.NewMessage<TErrorMessage>(text, pos);
}

TCompilerErrorMessage* TCompilerErrorMessage::Create(TzodMessageList& list, const UnicodeString& text,
                                                     const TScriptPos& pos) {
    return list.NewMessage<TCompilerErrorMessage>(text, pos);
}

UnicodeString TCompilerErrorMessage::FormattedText() const {
    return u"Compile Error: " + TScriptMessage::FormattedText();
}

TSyntaxErrorMessage* TSyntaxErrorMessage::Create(TzodMessageList& list, const UnicodeString& text,
                                                 const TScriptPos& pos) {
    return list.NewMessage<TSyntaxErrorMessage>(text, pos);
}

UnicodeString TSyntaxErrorMessage::FormattedText() const {
    return u"Syntax Error: " + TScriptMessage::FormattedText();
}

TRuntimeErrorMessage* TRuntimeErrorMessage::Create(TzodMessageList& list, const UnicodeString& text,
                                                   const TScriptPos& pos) {
    return list.NewMessage<TRuntimeErrorMessage>(text, pos);
}

// The hooks are virtual, so a derived class adds its call stack without changing this layout. In
// this class HasCallStack is false, which leaves the text and, if defined, the position.
UnicodeString TRuntimeErrorMessage::FormattedText() const {
    UnicodeString text = Text();
    bool withStack = HasCallStack();
    // A defined position takes precedence over the function name; the call stack lines follow in
    // either case.
    if (ScriptPos.IsDefined()) text += ScriptPos.PositionText();
    else if (withStack) text += u" in " + CallStackFunctionName();
    if (withStack) text += u"\r\n" + CallStackText();
    return u"Runtime Error: " + text;
}

// ---------------------------------------------------------------------------
// Automatic fixes

TzodAutoFixAction::~TzodAutoFixAction() = default;

// May be called on any action of the chain, not just the head: with the chain B, A, detaching A
// returns B, which owns A. The caller then owns the whole chain, including this action, and
// destroys it by dropping the result. An action without a message returns null.
std::unique_ptr<TzodAutoFixAction> TzodAutoFixAction::Detach() {
    std::unique_ptr<TzodAutoFixAction> chain;
    if (message_) chain = std::move(message_->autoFix_);
    for (TzodAutoFixAction* a = chain.get(); a; a = a->next_.get()) a->message_ = nullptr;
    message_ = nullptr;
    return chain;
}

// Splits Text at CR, LF or CR LF and inserts the pieces on consecutive lines. "a\r\n\r\nb" gives
// "a", an empty line and "b", while a line break at the very end adds no further line. For an
// empty Text nothing is inserted, but EndInsertion is still called.
void TzodAFAAddImplementation::Apply(IzodAutoFixSourceBuffer& buffer) {
    int32_t line = buffer.InsertionLine();
    std::u16string_view t = Text.view();
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos) end = t.size();
        buffer.InsertLine(line++, UnicodeString(t.substr(start, end - start)));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
        // insert an extra empty line.
        if (end < t.size() && t[end] == u'\r' && end + 1 < t.size() && t[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    buffer.EndInsertion();
}

// ---------------------------------------------------------------------------
// TzodMessageList

TzodMessageList::~TzodMessageList() {
    for (auto& m : messages_) Orphan(*m);
}

void TzodMessageList::AddMessage(const RefPtr<TzodMessage>& msg) {
    ZOD_ASSERT(msg);
    // Set here as well as by NewMessage, so a message made elsewhere also gets this list as its
    // owner.
    msg->owner_ = this;
    messages_.push_back(msg);
    // Validity is tested only at this moment. If an error becomes invalid later, the count keeps
    // it until DropInvalidMessages runs.
    if (msg->IsError() && msg->IsValid()) ++errorCount_;
}

TInfoMessage* TzodMessageList::AddInfoMessage(const UnicodeString& text) { return TInfoMessage::Create(*this, text); }

void TzodMessageList::Clear() {
    for (auto& m : messages_) Orphan(*m);
    messages_.clear();
    errorCount_ = 0;
}

// Counts again from 0, because messages may have lost their validity since they were added: of two
// counted errors, one now invalid, one remains.
void TzodMessageList::DropInvalidMessages() {
    errorCount_ = 0;
    // Goes backwards, so that an erase shifts only messages that have already been visited.
    for (std::size_t i = messages_.size(); i-- > 0;) {
        TzodMessage& m = *messages_[i];
        if (!m.IsValid()) {
            // Must come before the erase, which may release the last reference to m.
            Orphan(m);
            messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (m.IsError()) {
            ++errorCount_;
        }
    }
}

TzodMessage* TzodMessageList::GetMsg(int32_t index) const {
    if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + FastInt64ToStr(index) + u")");
    return messages_[static_cast<std::size_t>(index)].get();
}

// Looks at the last message only: if that is an info message, the result is NullScriptPos even
// when script messages precede it.
TScriptPos TzodMessageList::LastMessagePos() const {
    if (messages_.empty()) return NullScriptPos;
    if (auto* sm = As<TScriptMessage>(messages_.back().get())) return sm->ScriptPos;
    return NullScriptPos;
}

UnicodeString TzodMessageList::AllMessagesText() const {
    UnicodeString text;
    for (const auto& m : messages_) {
        text += m->FormattedText();
        text += std::u16string_view(u"\r\n");
    }
    return text;
}

// ---------------------------------------------------------------------------
// TzodCompileMessageList

THintMessage* TzodCompileMessageList::AddHint(const TScriptPos& pos, const UnicodeString& text, TzodHintsLevel level) {
    // With HintsLevel at hlNormal, an hlStrict hint is dropped and an hlNormal one is kept.
    // Callers have to expect null.
    if (level > HintsLevel) return nullptr;
    return THintMessage::Create(*this, text, pos, level);
}

THintMessage* TzodCompileMessageList::AddHintFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args,
                                                 TzodHintsLevel level) {
    // The text is formatted before the level is tested, so a dropped hint still costs the
    // formatting.
    return AddHint(pos, Format(fmt, args), level);
}

TWarningMessage* TzodCompileMessageList::AddWarning(const TScriptPos& pos, const UnicodeString& text) {
    if (WarningsDisabled) return nullptr;
    return TWarningMessage::Create(*this, text, pos);
}

TWarningMessage* TzodCompileMessageList::AddWarningFmt(const TScriptPos& pos, const UnicodeString& fmt,
                                                       TFormatArgs args) {
    return AddWarning(pos, Format(fmt, args));
}

TScriptMessage* TzodCompileMessageList::AddError(const TScriptPos& pos, const UnicodeString& text) {
    return TSyntaxErrorMessage::Create(*this, text, pos);
}

// The class is chosen through a function pointer, so the caller picks the message type at run
// time.
TScriptMessage* TzodCompileMessageList::AddErrorOfClass(const TScriptPos& pos, const UnicodeString& text,
                                                        const TScriptMessageClass& messageClass) {
    return messageClass.Create(*this, text, pos);
}

TScriptMessage* TzodCompileMessageList::AddErrorFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args) {
    return AddError(pos, Format(fmt, args));
}

TScriptMessage* TzodCompileMessageList::AddErrorFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt,
                                                           TFormatArgs args, const TScriptMessageClass& messageClass) {
    return AddErrorOfClass(pos, Format(fmt, args), messageClass);
}

TScriptMessage* TzodCompileMessageList::AddErrorFromException(const TScriptPos& pos, const Exception& e) {
    return AddError(pos, e.Message());
}

TScriptMessage* TzodCompileMessageList::AddErrorFromException(const TScriptPos& pos, const std::exception& e) {
    // A script exception caught as std::exception still supplies its own Message(); what() is used
    // for the others. In both cases the position is the one passed in, not one stored in the
    // exception.
    if (auto* ze = dynamic_cast<const Exception*>(&e)) return AddError(pos, ze->Message());
    return AddError(pos, UnicodeString(e.what()));
}

void TzodCompileMessageList::AddStop(const TScriptPos& pos, const UnicodeString& text) {
    AddStopOfClass(pos, text, ScriptMessageClass<TSyntaxErrorMessage>);
}

// All the stop operations end here. The message and the state are set before the throw, so whoever
// catches the exception finds both in the list. The exception is built from the text alone; the
// position is in the recorded message.
void TzodCompileMessageList::AddStopOfClass(const TScriptPos& pos, const UnicodeString& text,
                                            const TScriptMessageClass& messageClass) {
    AddErrorOfClass(pos, text, messageClass);
    SetState(mlsStopped);
    throw ECompileError(text);
}

void TzodCompileMessageList::AddStopFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args) {
    AddStop(pos, Format(fmt, args));
}

void TzodCompileMessageList::AddStopFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args,
                                               const TScriptMessageClass& messageClass) {
    AddStopOfClass(pos, Format(fmt, args), messageClass);
}

// ---------------------------------------------------------------------------
// TzodRuntimeMessageList

TRuntimeErrorMessage* TzodRuntimeMessageList::AddRuntimeError(const TScriptPos& pos, const UnicodeString& text) {
    // Creates the base class, which has no call stack, so with NullScriptPos the formatted text is
    // just the prefix and the message.
    return TRuntimeErrorMessage::Create(*this, text, pos);
}

} // namespace zod
