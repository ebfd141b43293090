#include "Orvel.Editors.Wiring.h"

#include "Orvel.Dialog.GotoLine.h"
#include "Orvel.Dialog.SearchReplace.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

namespace {

TfrmEditorSource* PageOfEditor(QWidget* editor) {
    for (QWidget* w = editor; w; w = w->parentWidget())
        if (auto* page = dynamic_cast<TfrmEditorSource*>(w)) return page;
    return nullptr;
}

enum { searchFind, searchNext, searchPrevious, searchReplace };

} // namespace

TEditorWiring::TEditorWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : window_(window), globals_(globals), prompt_(prompt),
      search_(std::make_unique<TfrmSearchReplace>(globals.Preferences().SearchReplace, prompt, &window)),
      gotoLine_(std::make_unique<TfrmGotoLineNumber>(prompt, &window)) {
    gotoLine_->LoadRecent(globals_.Preferences().GotoLineNumber);

    TEditorServices& services = EditorServices();
    services.Prompt = &prompt_;
    services.ShowProposal = [this](QsciScintilla* editor, const char* which) {
        if (TfrmEditorSource* page = PageOfEditor(editor)) {
            AttachPage(*page);
            RunProposal(EnsureCompletion(editor, {}), which);
        }
    };
    services.GoToLine = [this](QsciScintilla* editor) {
        TfrmEditorSource* page = PageOfEditor(editor);
        if (!page) return;
        int32_t line = 0;
        if (!ExecuteGotoLine(*gotoLine_, prompt_, page->CaretY(), line)) return;
        // Stored at once: the preferences are written when the window closes.
        gotoLine_->SaveRecent(globals_.Preferences().GotoLineNumber);
        page->ShowLine(0, line);
    };

    services.Messages = [this] {
        std::vector<TEditorMessage> messages;
        if (auto* panel = dynamic_cast<TMessagesPanel*>(window_.Main().Services().Messages))
            for (const TMessagesPanel::TNode* node : panel->Lines()) {
                const TMessageItem& m = node->Item;
                if (m.Kind == mkPlain || m.Line < 1 || m.Source != 0) continue;
                messages.push_back({m.UnitName, m.Line, m.Column, static_cast<TMessageKind>(m.Kind)});
            }
        return messages;
    };
    refresh_.setInterval(300);
    QObject::connect(&refresh_, &QTimer::timeout, [this] { RefreshPages(); });
    refresh_.start();

    const std::pair<const char*, int> actions[] = {{"ActionSearchFind", searchFind},
                                                   {"ActionSearchFindNext", searchNext},
                                                   {"ActionSearchFindPrevious", searchPrevious},
                                                   {"ActionSearchReplace", searchReplace}};
    for (const auto& [name, how] : actions)
        if (TCustomAction* a = window_.Main().FormActions.Find(name))
            a->OnExecute = [this, how = how](TCustomAction&) { Search(how); };
    if (TCustomAction* a = window_.Main().FormActions.Find("ActionSymbolNormalize"))
        a->OnExecute = [this](TCustomAction&) { NormalizeSymbols(window_.Main().GetPageInfoList()); };
}

TEditorWiring::~TEditorWiring() {
    EditorServices().ShowProposal = nullptr;
    EditorServices().GoToLine = nullptr;
    EditorServices().Messages = nullptr;
    EditorServices().Prompt = nullptr;
}

void TEditorWiring::RefreshPages() {
    zod::RefPtr<zod::IzodProgram> program;
    window_.Main().GetCompiledProgram(program, false);
    std::vector<std::string> messages;
    if (IMessagesService* panel = window_.Main().Services().Messages) messages = panel->GetMessageLines();
    const bool newProgram = program.get() != markedProgram_.get();
    const bool newMessages = messages != markedMessages_;
    if (!newProgram && !newMessages) return;
    markedProgram_ = program;
    markedMessages_ = std::move(messages);
    TPageInfoList* pages = window_.Main().GetPageInfoList();
    if (!pages) return;
    for (const auto& info : *pages)
        if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame)) {
            if (newProgram) page->MarkBreakpointableLines(program.get());
            if (newMessages) page->RefreshMessageMarks();
        }
}

void TEditorWiring::AttachPage(TfrmEditorSource& page) {
    TfrmEditorSource* pagePtr = &page;
    EnsureCompletion(page.Editor(), [this, pagePtr] {
        TCompletionSite site;
        site.GetCompiledProgram = [this](zod::RefPtr<zod::IzodProgram>& program, bool wait) {
            return window_.Main().GetCompiledProgram(program, wait);
        };
        site.GetUnitName = [pagePtr] { return pagePtr->ProgramUnitName(); };
        TIDEPrefsCodeInsight& prefs = globals_.Preferences().CodeInsight;
        site.CodeSuggestion = [&prefs] { return prefs.CodeSuggestion; };
        site.AutoInvokeSuggestion = [&prefs] { return prefs.AutoInvokeSuggestion; };
        site.ParameterInfo = [&prefs] { return prefs.ParameterInfo; };
        return site;
    });
}

TfrmEditorSource* TEditorWiring::ActiveEditorPage() {
    TPageInfo* info = window_.Main().ActivePage();
    return info ? dynamic_cast<TfrmEditorSource*>(info->Frame) : nullptr;
}

void TEditorWiring::Search(int how) {
    TfrmEditorSource* page = ActiveEditorPage();
    if (!page) return;
    search_->Editor = page->Editor();
    switch (how) {
    case searchFind: search_->Execute(srmSearch); break;
    case searchNext: search_->FindNext(); break;
    case searchPrevious: search_->FindPrevious(); break;
    default: search_->Execute(srmReplace); break;
    }
}

} // namespace orvel
