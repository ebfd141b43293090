/*
 * Lets scripts show a message or ask for a line of text through one process-wide prompt. Both
 * script functions ask Prompt for it on each call, so an exchanged prompt takes effect with the
 * next call.
 */
#include "zodVCLGUIFunctions.h"

#include <atomic>
#include <cstdio>

#include "zodLibFunctionsInternal.h"

namespace zod {

namespace {

class TStandardErrorPrompt final : public IzodPrompt {
public:
    void ShowMessage(const UnicodeString& text) override {
        std::string line = text.toUtf8() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    bool InputQuery(const UnicodeString&, const UnicodeString&, UnicodeString&) override { return false; }
    bool SelectFile(TzodFileDialogRequest&) override { return false; }
};

TStandardErrorPrompt gStandardErrorPrompt;
std::atomic<IzodPrompt*> gPrompt{nullptr};

} // namespace

IzodPrompt& Prompt() noexcept {
    // This load pairs with the exchange in SetPrompt: a thread that sees a new pointer also sees
    // the object behind it as it was when installed.
    IzodPrompt* p = gPrompt.load(std::memory_order_acquire);
    return p ? *p : gStandardErrorPrompt;
}

IzodPrompt* SetPrompt(IzodPrompt* prompt) noexcept { return gPrompt.exchange(prompt, std::memory_order_acq_rel); }

namespace {

class TShowMessageFunc final : public TInternalMagicProcedure {
    ZOD_CLASS(TShowMessageFunc, TInternalMagicProcedure)
public:
    void DoEvalProc(const TExprBaseListExec& args) override { Prompt().ShowMessage(args.GetAsString(0)); }
};

ZOD_LIB_STRING_FUNC(TInputBoxFunc) {
    UnicodeString caption = args.GetAsString(0);
    UnicodeString prompt = args.GetAsString(1);
    UnicodeString value = args.GetAsString(2);
    // The prompt edits a copy, so text left over from a cancelled dialog is dropped and the
    // default is returned.
    UnicodeString edited = value;
    result = Prompt().InputQuery(caption, prompt, edited) ? edited : value;
}

} // namespace

void RegisterGUIFunctions() {
    RegisterInternalProcedure(&InternalFunctionClass<TShowMessageFunc>, u"ShowMessage", {u"msg", u"String"});
    RegisterInternalFunction<TInputBoxFunc>(u"InputBox", {u"aCaption", u"String", u"aPrompt", u"String", u"aDefault", u"String"},
                                            u"String");
}

} // namespace zod
