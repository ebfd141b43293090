// Source positions, source files and the messages of compilations and runs:
// message classes with their exact texts, message lists with error counting,
// hint levels, the warnings switch and the stop operation, and the
// automatic fix actions a message can carry.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "zodBase.h"
#include "zodString.h"
#include "zodVariant.h"

namespace zod {

class TSourceFile;

// ---------------------------------------------------------------------------
// A place in a script. Does not own its source file.

struct TScriptPos {
    int32_t Line = 0; // from 1; 0 when not set
    int32_t Col = 0;  // from 1, in UTF-16 units; 0 when not set
    TSourceFile* SourceFile = nullptr;

    static constexpr TScriptPos Create(TSourceFile* sourceFile, int32_t line, int32_t col) noexcept {
        return TScriptPos{line, col, sourceFile};
    }
    // Same line, column and source file (by identity).
    static constexpr bool Equals(const TScriptPos& a, const TScriptPos& b) noexcept {
        return a.Line == b.Line && a.Col == b.Col && a.SourceFile == b.SourceFile;
    }
    friend constexpr bool operator==(const TScriptPos& a, const TScriptPos& b) noexcept { return Equals(a, b); }
    // Same source file, and a is not after b.
    static constexpr bool IsBeforeOrEqual(const TScriptPos& a, const TScriptPos& b) noexcept {
        return a.SourceFile == b.SourceFile && (a.Line < b.Line || (a.Line == b.Line && a.Col <= b.Col));
    }

    // No source file, or one named exactly "*MainModule*".
    bool IsMainModule() const noexcept;
    // The source file's name equals name ignoring case.
    bool IsSourceFile(const UnicodeString& name) const noexcept;
    // A source file and a line or a column.
    bool IsDefined() const noexcept { return SourceFile != nullptr && (Line != 0 || Col != 0); }
    // " [line: L, column: C, file: F]" without the parts that are 0 and
    // without the file in the main module; empty without a source file.
    UnicodeString PositionText() const;
};

inline constexpr TScriptPos NullScriptPos{};
using TScriptPosArray = std::vector<TScriptPos>;

inline constexpr char16_t cMainModuleName[] = u"*MainModule*";

// One source text. Created and owned by a program's source list, host units
// or the editor; positions only point at it.
class TSourceFile : public TRefCountedObject {
    ZOD_CLASS(TSourceFile, TRefCountedObject)
public:
    TSourceFile() = default;
    TSourceFile(UnicodeString name, UnicodeString code) : Name(std::move(name)), Code(std::move(code)) {}

    // 1 + the number of line feeds, counted once (Code is not expected to
    // change after the first call).
    int32_t GetLineCount();
    int32_t LineCount() { return GetLineCount(); }

    UnicodeString Name;
    UnicodeString Code;

protected:
    ~TSourceFile() override = default;

private:
    // Atomic: a shared unit source may be asked from several compilations.
    std::atomic<int32_t> lineCount_{0};
};

// ---------------------------------------------------------------------------
// Messages. A list owns its messages; messages are made by the lists' Add
// operations or by the classes' Create, which appends the new message to
// the list and returns it (owned by the list).

class TzodMessageList;
class TScriptMessage;

enum TzodHintsLevel : uint8_t { hlDisabled, hlNormal, hlStrict, hlPedantic };

class TzodMessage : public TRefCountedObject {
    ZOD_CLASS(TzodMessage, TRefCountedObject)
public:
    TzodMessage(TzodMessageList* owner, UnicodeString text) : owner_(owner), text_(std::move(text)) {}

    // The list holding the message; null once the list has let it go.
    TzodMessageList* Owner() const noexcept { return owner_; }
    const UnicodeString& Text() const noexcept { return text_; }

    virtual UnicodeString FormattedText() const = 0;
    virtual bool IsError() const { return false; }
    // False once the reason for the message went away during the
    // compilation; such messages are dropped at its end.
    virtual bool IsValid() const { return true; }

protected:
    ~TzodMessage() override = default;

private:
    friend class TzodMessageList;
    TzodMessageList* owner_;
    UnicodeString text_;
};

class TInfoMessage : public TzodMessage {
    ZOD_CLASS(TInfoMessage, TzodMessage)
public:
    using TzodMessage::TzodMessage;
    static TInfoMessage* Create(TzodMessageList& list, const UnicodeString& text);
    UnicodeString FormattedText() const override; // "Info: %s"
};

// Where an automatic fix writes: the line to insert at, one line inserted,
// and the end of the insertion.
class IzodAutoFixSourceBuffer {
public:
    virtual int32_t InsertionLine() = 0;
    virtual void InsertLine(int32_t line, const UnicodeString& text) = 0;
    virtual void EndInsertion() = 0;
    virtual ~IzodAutoFixSourceBuffer() = default;
};

class TzodAutoFixAction : public TObject {
    ZOD_CLASS(TzodAutoFixAction, TObject)
public:
    explicit TzodAutoFixAction(UnicodeString caption) : caption_(std::move(caption)) {}
    ~TzodAutoFixAction() override;

    // Makes an action and links it at the head of the message's chain.
    template <class T, class... Args> static T* Create(TScriptMessage& message, Args&&... args);

    const UnicodeString& Caption() const noexcept { return caption_; }
    TScriptMessage* Message() const noexcept { return message_; }
    TzodAutoFixAction* Next() const noexcept { return next_.get(); }

    virtual void Apply(IzodAutoFixSourceBuffer& buffer) = 0;
    // Takes the message's whole chain away from it and returns it; the
    // actions no longer point at the message.
    virtual std::unique_ptr<TzodAutoFixAction> Detach();

private:
    friend class TScriptMessage;
    UnicodeString caption_;
    TScriptMessage* message_ = nullptr;
    std::unique_ptr<TzodAutoFixAction> next_;
};

// Inserts Text, line by line, where the buffer says.
class TzodAFAAddImplementation : public TzodAutoFixAction {
    ZOD_CLASS(TzodAFAAddImplementation, TzodAutoFixAction)
public:
    using TzodAutoFixAction::TzodAutoFixAction;
    void Apply(IzodAutoFixSourceBuffer& buffer) override;

    UnicodeString Text;
};

class TScriptMessage : public TzodMessage {
    ZOD_CLASS(TScriptMessage, TzodMessage)
public:
    TScriptMessage(TzodMessageList* owner, UnicodeString text, const TScriptPos& pos)
        : TzodMessage(owner, std::move(text)), ScriptPos(pos) {}
    static TScriptMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);

    // Text + the position text.
    UnicodeString FormattedText() const override;

    // Head of the owned chain of fix actions, or null.
    TzodAutoFixAction* AutoFix() const noexcept { return autoFix_.get(); }
    // Links the action at the head of the chain.
    TzodAutoFixAction* AddAutoFix(std::unique_ptr<TzodAutoFixAction> action);

    TScriptPos ScriptPos;

protected:
    ~TScriptMessage() override;

private:
    friend class TzodAutoFixAction;
    std::unique_ptr<TzodAutoFixAction> autoFix_;
};

class THintMessage : public TScriptMessage {
    ZOD_CLASS(THintMessage, TScriptMessage)
public:
    THintMessage(TzodMessageList* owner, UnicodeString text, const TScriptPos& pos, TzodHintsLevel level)
        : TScriptMessage(owner, std::move(text), pos), Level(level) {}
    static THintMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos,
                                TzodHintsLevel level);
    UnicodeString FormattedText() const override; // "Hint: %s"

    TzodHintsLevel Level;
};

class TWarningMessage : public TScriptMessage {
    ZOD_CLASS(TWarningMessage, TScriptMessage)
public:
    using TScriptMessage::TScriptMessage;
    static TWarningMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
    UnicodeString FormattedText() const override; // "Warning: %s"
};

class TErrorMessage : public TScriptMessage {
    ZOD_CLASS(TErrorMessage, TScriptMessage)
public:
    using TScriptMessage::TScriptMessage;
    static TErrorMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
    bool IsError() const override { return true; }
};

class TCompilerErrorMessage : public TErrorMessage {
    ZOD_CLASS(TCompilerErrorMessage, TErrorMessage)
public:
    using TErrorMessage::TErrorMessage;
    static TCompilerErrorMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
    UnicodeString FormattedText() const override; // "Compile Error: %s"
};

class TSyntaxErrorMessage : public TErrorMessage {
    ZOD_CLASS(TSyntaxErrorMessage, TErrorMessage)
public:
    using TErrorMessage::TErrorMessage;
    static TSyntaxErrorMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
    UnicodeString FormattedText() const override; // "Syntax Error: %s"
};

// A run-time error: "Runtime Error: %s" with the text and the position text
// (when the position has a source file), otherwise " in " + the innermost
// function of the call stack; with a call stack, CR LF + its lines. The
// execution's message class supplies the call stack through the hooks.
class TRuntimeErrorMessage : public TErrorMessage {
    ZOD_CLASS(TRuntimeErrorMessage, TErrorMessage)
public:
    using TErrorMessage::TErrorMessage;
    static TRuntimeErrorMessage* Create(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
    UnicodeString FormattedText() const override;

protected:
    virtual bool HasCallStack() const { return false; }
    // Qualified name of the function of the innermost call.
    virtual UnicodeString CallStackFunctionName() const { return {}; }
    // One line per call, joined by CR LF.
    virtual UnicodeString CallStackText() const { return {}; }
};

// How a list makes a message of a given TScriptMessage descendant.
struct TScriptMessageClass {
    TClass Class;
    TScriptMessage* (*Create)(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos);
};
namespace detail {
template <class T>
TScriptMessage* CreateScriptMessage(TzodMessageList& list, const UnicodeString& text, const TScriptPos& pos) {
    return T::Create(list, text, pos);
}
} // namespace detail
// ScriptMessageClass<TCompilerErrorMessage> and the like.
template <class T>
inline constexpr TScriptMessageClass ScriptMessageClass{T::StaticClass(), &detail::CreateScriptMessage<T>};

// ---------------------------------------------------------------------------
// Exceptions

// Raised by compiler code that knows where a failure is.
class ECompileException : public Exception {
    ZOD_CLASS(ECompileException, Exception)
public:
    using Exception::Exception;
    ECompileException(UnicodeString message, const TScriptPos& pos) : Exception(std::move(message)), ScriptPos(pos) {}

    TScriptPos ScriptPos;
};

// Raised by the stop operations once the message is recorded.
ZOD_EXCEPTION(ECompileError, ECompileException);
// Re-raises a script exception at run time.
ZOD_EXCEPTION(EReraise, Exception);

// ---------------------------------------------------------------------------
// Message lists

enum TzodMessageListState : uint8_t { mlsInProgress = 0, mlsStopped = 1, mlsCompleted = 2 };

class TzodMessageList : public TObject {
    ZOD_CLASS(TzodMessageList, TObject)
public:
    TzodMessageList() = default;
    TzodMessageList(const TzodMessageList&) = delete;
    TzodMessageList& operator=(const TzodMessageList&) = delete;
    ~TzodMessageList() override;

    // Appends (the list holds a reference); counts valid errors.
    virtual void AddMessage(const RefPtr<TzodMessage>& msg);
    // Makes a message of class T with this list as its owner and appends it.
    template <class T, class... Args> T* NewMessage(Args&&... args) {
        RefPtr<T> msg = MakeRef<T>(this, std::forward<Args>(args)...);
        AddMessage(msg);
        return msg.get();
    }

    TInfoMessage* AddInfoMessage(const UnicodeString& text);

    // Releases every message; ErrorCount becomes 0, State is kept.
    void Clear();
    // Releases the messages that are no longer valid and recounts the errors.
    void DropInvalidMessages();

    TzodMessage* Msgs(int32_t index) const { return GetMsg(index); }
    TzodMessage* GetMsg(int32_t index) const;
    int32_t Count() const noexcept { return static_cast<int32_t>(messages_.size()); }
    int32_t ErrorCount() const noexcept { return errorCount_; }
    bool HasErrors() const noexcept { return errorCount_ > 0; }
    TzodMessageListState State() const noexcept { return state_; }
    void SetState(TzodMessageListState s) noexcept { state_ = s; }

    // The position of the last message when it is a script message.
    TScriptPos LastMessagePos() const;
    // Each message's FormattedText followed by CR LF.
    UnicodeString AllMessagesText() const;

private:
    static void Orphan(TzodMessage& msg) noexcept { msg.owner_ = nullptr; }

    std::vector<RefPtr<TzodMessage>> messages_;
    int32_t errorCount_ = 0;
    TzodMessageListState state_ = mlsInProgress;
};

// Messages of a compilation. Add operations return the new message, or null
// when the message was dropped (hint above the level, warnings disabled).
class TzodCompileMessageList : public TzodMessageList {
    ZOD_CLASS(TzodCompileMessageList, TzodMessageList)
public:
    using TFormatArgs = std::span<const Variant>;

    THintMessage* AddHint(const TScriptPos& pos, const UnicodeString& text, TzodHintsLevel level = hlNormal);
    THintMessage* AddHintFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args,
                             TzodHintsLevel level = hlNormal);
    THintMessage* AddHintFmt(const TScriptPos& pos, const UnicodeString& fmt, std::initializer_list<Variant> args,
                             TzodHintsLevel level = hlNormal) {
        return AddHintFmt(pos, fmt, TFormatArgs(args.begin(), args.size()), level);
    }

    TWarningMessage* AddWarning(const TScriptPos& pos, const UnicodeString& text);
    TWarningMessage* AddWarningFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args);
    TWarningMessage* AddWarningFmt(const TScriptPos& pos, const UnicodeString& fmt, std::initializer_list<Variant> args) {
        return AddWarningFmt(pos, fmt, TFormatArgs(args.begin(), args.size()));
    }

    // A syntax error.
    TScriptMessage* AddError(const TScriptPos& pos, const UnicodeString& text);
    TScriptMessage* AddErrorOfClass(const TScriptPos& pos, const UnicodeString& text,
                                    const TScriptMessageClass& messageClass);
    TScriptMessage* AddErrorFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args);
    TScriptMessage* AddErrorFmt(const TScriptPos& pos, const UnicodeString& fmt, std::initializer_list<Variant> args) {
        return AddErrorFmt(pos, fmt, TFormatArgs(args.begin(), args.size()));
    }
    TScriptMessage* AddErrorFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args,
                                       const TScriptMessageClass& messageClass);
    TScriptMessage* AddErrorFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt,
                                       std::initializer_list<Variant> args, const TScriptMessageClass& messageClass) {
        return AddErrorFmtOfClass(pos, fmt, TFormatArgs(args.begin(), args.size()), messageClass);
    }
    TScriptMessage* AddErrorFromException(const TScriptPos& pos, const Exception& e);
    TScriptMessage* AddErrorFromException(const TScriptPos& pos, const std::exception& e);

    // Record the error, set State to stopped, raise ECompileError.
    [[noreturn]] void AddStop(const TScriptPos& pos, const UnicodeString& text);
    [[noreturn]] void AddStopOfClass(const TScriptPos& pos, const UnicodeString& text,
                                     const TScriptMessageClass& messageClass);
    [[noreturn]] void AddStopFmt(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args);
    [[noreturn]] void AddStopFmt(const TScriptPos& pos, const UnicodeString& fmt, std::initializer_list<Variant> args) {
        AddStopFmt(pos, fmt, TFormatArgs(args.begin(), args.size()));
    }
    [[noreturn]] void AddStopFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt, TFormatArgs args,
                                        const TScriptMessageClass& messageClass);
    [[noreturn]] void AddStopFmtOfClass(const TScriptPos& pos, const UnicodeString& fmt,
                                        std::initializer_list<Variant> args, const TScriptMessageClass& messageClass) {
        AddStopFmtOfClass(pos, fmt, TFormatArgs(args.begin(), args.size()), messageClass);
    }

    // Hints whose level is above this are dropped.
    TzodHintsLevel HintsLevel = hlNormal;
    bool WarningsDisabled = false;
};

// Run-time messages of a program execution.
class TzodRuntimeMessageList : public TzodMessageList {
    ZOD_CLASS(TzodRuntimeMessageList, TzodMessageList)
public:
    TRuntimeErrorMessage* AddRuntimeError(const TScriptPos& pos, const UnicodeString& text);
    TRuntimeErrorMessage* AddRuntimeError(const UnicodeString& text) { return AddRuntimeError(NullScriptPos, text); }
};

// ---------------------------------------------------------------------------

template <class T, class... Args> T* TzodAutoFixAction::Create(TScriptMessage& message, Args&&... args) {
    auto action = std::make_unique<T>(std::forward<Args>(args)...);
    T* result = action.get();
    message.AddAutoFix(std::move(action));
    return result;
}

} // namespace zod
