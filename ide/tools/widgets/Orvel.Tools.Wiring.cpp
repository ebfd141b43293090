/*
 * Puts the tool windows behind the main window's actions and supplies the callbacks through which
 * they read and change project sources, open pages and messages. The constructor notes what it
 * attached in three lists: actions it handles fully, actions where it sets only the update, and
 * registered dialogs. The destructor undoes each list in its own way. Handlers refer to the
 * window, the globals, the prompt and the installer directly, so these must stay alive until the
 * destructor has run.
 */
#include "Orvel.Tools.Wiring.h"

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Commands.h"
#include "Orvel.Tools.ClassBrowser.Window.h"
#include "Orvel.Dialog.BuildPackage.h"
#include "Orvel.Dialog.ExportResourceStrings.h"
#include "Orvel.Dialog.FindInFiles.Window.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.Window.BuildDocs.h"
#include "Orvel.Window.PackageManager.h"
#include "Orvel.Window.RTLIndex.h"

namespace orvel {

namespace {

// Replaces a page's text as one edit the user can undo. Only the part that
// changed is replaced, so bookmarks, breakpoints and the caret outside it
// stay where they were.
void ReplacePageText(TFramePlainText& page, const std::string& text) {
    // Only the source editor has a Scintilla control to edit in place; other text pages take the
    // whole text through SetSource.
    auto* editor = dynamic_cast<TfrmEditorSource*>(&page);
    if (!editor) return page.SetSource(text);
    QsciScintilla* e = editor->Editor();
    QString s = QString::fromStdString(text);
    // Brought to bare line feeds before the comparison, so a CRLF in the new text is neither
    // counted as a change nor inserted.
    s.replace("\r\n", "\n");
    // Compared as UTF-8 bytes because Scintilla counts positions in bytes: for a document held as
    // UTF-8, head and tail serve as positions without conversion.
    const QByteArray now = s.toUtf8();
    const QByteArray was = e->text().toUtf8();
    // True for the second and later bytes of a UTF-8 character (10xxxxxx). Head and tail step back
    // over these so that an edit never cuts a character in two: from C3 A9 to C3 A8 the first byte
    // agrees and head becomes 1, then goes back to 0, and both bytes are replaced.
    auto follows = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    qsizetype head = 0;
    while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
    while (head > 0 && ((head < was.size() && follows(was[head])) || (head < now.size() && follows(now[head])))) --head;
    // The tail may not reach into the head, hence the limits. From "aa" to "aaa" the head is 2,
    // nothing of the old text is left for the tail, and one "a" is inserted at 2.
    qsizetype tail = 0;
    while (tail < was.size() - head && tail < now.size() - head && was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    while (tail > 0 && (follows(was[was.size() - tail]) || follows(now[now.size() - tail]))) --tail;
    // Equal texts leave before the undo action is opened, so they add no step to the undo history.
    if (head == was.size() && head == now.size()) return;
    // From "one two three" to "one 2 three" the head is 4 and the tail 6: bytes 4 to 7 of the old
    // text give way to the single byte "2".
    const QByteArray insert = now.mid(head, now.size() - head - tail);
    e->beginUndoAction();
    // The target is a range apart from the selection, so the user's selection is not used for the
    // replacement. The length goes with the bytes, so no terminating null is relied on.
    e->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(head),
                     static_cast<long>(was.size() - tail));
    e->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(insert.size()), insert.constData());
    e->endUndoAction();
}

// Binds the search dialog to the main window. The callbacks keep references to the window's main
// object and to the globals, so the site must not outlive them.
TFindInFilesSite FindInFilesSite(TMainWindowWidget& window, TGlobalValues& globals) {
    TfrmMain& m = window.Main();
    TFindInFilesSite site;
    // Asked for on each call and copied into the callbacks, as this local is gone when the site is
    // returned. Where Messages is not a TMessagesPanel the cast gives null and the results are
    // dropped.
    auto panel = [&m] { return dynamic_cast<TMessagesPanel*>(m.Services().Messages); };
    site.ClearMessages = [&m, panel] {
        m.ShowMessagesView(true);
        if (TMessagesPanel* p = panel()) p->ClearMessages();
    };
    site.AddSearchGroup = [panel](const std::string& file) {
        if (TMessagesPanel* p = panel()) p->AddSearchGroup(file);
    };
    site.AddSearchResult = [panel](const std::string& text, const std::string& file, int column, int line, int length) {
        if (TMessagesPanel* p = panel()) p->AddSearchResult(text, file, column, line, length);
    };
    site.ExpandSearchGroup = [panel] {
        if (TMessagesPanel* p = panel()) p->ExpandSearchGroup();
    };
    site.BeginUpdate = [panel] {
        if (TMessagesPanel* p = panel()) p->BeginUpdate();
    };
    site.EndUpdate = [panel] {
        if (TMessagesPanel* p = panel()) p->EndUpdate();
    };
    site.ProjectItems = [&m] {
        std::vector<std::string> names;
        if (m.Project())
            for (const auto& item : m.Project()->Files.Items())
                if (item->FileType() != pftResource) names.push_back(item->Name());
        return names;
    };
    site.GetProjectSource = [&m](const std::string& name, std::string& text) {
        TOrvelProjectFile* item = m.Project() ? m.Project()->Files.FindByName(name) : nullptr;
        return item && m.GetProjectSource(item, text);
    };
    // An item open in a text page is changed in that page, as an undoable edit where it is a
    // source editor, so the page does not go on showing the old text. Without such a page the
    // stored source is set.
    site.SetProjectSource = [&m](const std::string& name, const std::string& text) {
        TOrvelProjectFile* item = m.Project() ? m.Project()->Files.FindByName(name) : nullptr;
        if (!item) return;
        TPageInfo* page = m.GetPageInfoList()->FindByProjectFile(item);
        if (auto* source = page ? zod::As<TFramePlainText>(page->Frame) : nullptr) ReplacePageText(*source, text);
        else m.SetProjectSource(item, text);
    };
    site.OpenPages = [&m] {
        std::vector<TFindInFilesPage> pages;
        for (const auto& info : *m.GetPageInfoList()) {
            auto* source = zod::As<TFramePlainText>(info->Frame);
            if (!source) continue;
            TFindInFilesPage p;
            p.UnitName = info->GetUnitName();
            // Empty for a page that belongs to a project file; only a page outside the project
            // carries its path here.
            p.FileName = source->ProjectFile() ? std::string() : source->FileName;
            // GetText and SetText hold the frame itself, so the returned list may be used only
            // while those pages stay open.
            p.GetText = [source] { return source->GetText(); };
            p.SetText = [source](const std::string& text) { ReplacePageText(*source, text); };
            pages.push_back(std::move(p));
        }
        return pages;
    };
    site.LibraryFolders = {TGlobalFiles::GetRTLFolder(), TGlobalFiles::GetLibrariesFolder()};
    site.CachedText = [&globals](const std::string& file, std::string& text) {
        // Looked up by the file name without folder and last extension: "System.Types.pas" asks
        // for "System.Types".
        std::string unit = std::filesystem::path(file).stem().string();
        std::optional<TSourceCodeData> data = globals.Repository().FindData(unit);
        // An entry with an empty source counts as not found, like a missing one, and the caller
        // gets false.
        if (!data || data->Source.empty()) return false;
        text = data->Source;
        return true;
    };
    return site;
}

} // namespace

// The installer is made before the body runs because handlers below take its pointer. Actions are
// looked up by name, and one that does not exist is passed over without being listed.
TToolsWiring::TToolsWiring(TMainWindowWidget& window, TGlobalValues& globals, IPrompt& prompt)
    : window_(window), installer_(std::make_unique<TPackageInstaller>(GlobalPackages(), TGlobalFiles::GetPackagesFolder())) {
    TfrmMain& main = window.Main();
    if (TCustomAction* a = main.FormActions.Find("ActionBuildDocumentation")) {
        // A window of its own, modal, freed once closed.
        a->OnExecute = [&window, &globals, &prompt](TCustomAction&) {
            TfrmBuildDocs docs(DocumentationSettings(window.Main(), globals), &window);
            prompt.ShowModal(docs);
        };
        handledActions_.push_back("ActionBuildDocumentation");
        // With its window here the command has a place in the Help menu.
        if (TMenuItem* help = main.MainMenu.Items.Find("&Help"))
            if (TMenuItem* item = help->Find("Build Documentation")) item->Visible = true;
    }

    // The main window opens the index window itself (its command, and at
    // start without a database) and loads the file it leaves.
    const bool unattended = dynamic_cast<TScriptedPrompt*>(&prompt) != nullptr;
    // Registers a factory, so that each opening gets a new window with the settings of that
    // moment. Whether the run is unattended is settled once, from the kind of prompt given to the
    // constructor.
    window.RegisterDialog("TfrmRTLIndex", [&window, &globals, &prompt, unattended]() -> std::unique_ptr<IModalDialog> {
        auto index = std::make_unique<TfrmRTLIndex>(RTLIndexSettings(globals), &window);
        // Nobody reads a window that waits: what it left out is a message.
        index->CloseWhenDone = unattended;
        index->OnProblems = [&prompt](const std::string& text) { prompt.ShowMessage(text); };
        return index;
    });
    registeredDialogs_.push_back("TfrmRTLIndex");
    if (TCustomAction* a = main.FormActions.Find("ActionToolsIndexDB")) {
        // Only the update is set here; the action's execution stays with the main window. Its name
        // therefore goes into updatedActions_, where the destructor leaves OnExecute alone.
        a->OnUpdate = [](TCustomAction& self) {
            self.SetEnabled(true);
            if (!self.Hint().empty()) self.SetHint({});
        };
        updatedActions_.push_back("ActionToolsIndexDB");
    }

    if (TCustomAction* a = main.FormActions.Find("ActionToolsRtlClassBrowser")) {
        a->OnExecute = [&window, &globals, &prompt](TCustomAction&) {
            TfrmClassBrowser browser(globals.SymbolDatabase(), ClassBrowserSettings(globals), &window);
            browser.OnGotoUnitLocation = [&window, &globals, &prompt](const std::string& unit, int column, int line) {
                TfrmMain& m = window.Main();
                // The main window tries first. With a project open its answer is final, even when
                // the unit was not found; only without a project does the search through the unit
                // files follow.
                if (m.GotoUnitLocation(unit, column, line, {}, true) || m.Project()) return;
                // Without a project the unit's file opens as a page of its own.
                std::string file;
                // The RTL is searched before the libraries, so a unit found in the RTL wins, and
                // the error appears only when both fail.
                if (!globals.FindRTLUnitFile(unit + ".pas", file) && !globals.FindLibraryUnitFile(unit + ".pas", file)) {
                    prompt.ShowError("Unit " + unit + " not found");
                    return;
                }
                int tab = m.RegisterUnitAsTabSheet({}, file, nullptr);
                if (tab >= 0) m.SelectTab(tab);
                if (TFramePlainText* page = m.ActiveSourceFrame()) page->SetCaretXY(column, line);
            };
            // Errors inside the browser go to the application's own exception handling.
            browser.OnError = [&globals](const std::exception& e) { globals.ApplicationEventsException(nullptr, &e); };
            prompt.ShowModal(browser);
        };
        handledActions_.push_back("ActionToolsRtlClassBrowser");
        // The command works; its menu item stays hidden.
        if (TMenuItem* tools = main.MainMenu.Items.Find("&Tools"))
            if (TMenuItem* item = tools->Find("RTL Class Browser")) item->Visible = false;
    }

    // The installer and the package wizard below read unit sources through the same function of
    // the globals.
    installer_->UnitSource = [&globals](const std::string& unit, std::string& source) {
        return globals.GetPackageUnitSource(unit, source);
    };
    // Sets OnExecute only; an action that also needs an update gets it separately. The destructor
    // clears both for the names listed here.
    auto handle = [this, &main](const char* name, std::function<void()> execute) {
        if (TCustomAction* a = main.FormActions.Find(name)) {
            a->OnExecute = [execute = std::move(execute)](TCustomAction&) { execute(); };
            handledActions_.push_back(name);
        }
    };
    handle("ActionExportResourceStrings", [&window, &prompt] {
        TfrmMain& m = window.Main();
        // The program of the last compile, waiting for one that runs.
        zod::RefPtr<zod::IzodProgram> program;
        // Checked from left to right, so the program is looked at only after a successful call. No
        // project, no program or one without its object ends the command without opening the
        // dialog.
        if (!m.Project() || !m.GetCompiledProgram(program, true) || !program || !program->ProgramObject()) return;
        TFrmExportResourceStrings exporter(prompt, &window);
        exporter.SetProgram(program);
        exporter.BaseFolder = m.Project()->GetProjectPath();
        prompt.ShowModal(exporter);
    });
    // Its name is already in handledActions_ through handle, so the destructor clears this update
    // too.
    if (TCustomAction* a = main.FormActions.Find("ActionExportResourceStrings"))
        a->OnUpdate = [&window](TCustomAction& self) { self.SetEnabled(window.Main().Project() != nullptr); };
    handle("ActionFindInFiles", [&window, &globals, &prompt] {
        // The site is built for each run, so the library folders are those of the moment the
        // dialog opens.
        TfrmFindInFiles dialog(globals.Preferences().FindInFiles, FindInFilesSite(window, globals), prompt, &window);
        prompt.ShowModal(dialog);
    });
    // A plain pointer for the handlers. installer_ keeps ownership, and the destructor's body
    // takes the handlers off before the members are destroyed.
    TPackageInstaller* installer = installer_.get();
    handle("ActionAddPackage", [installer, &prompt] { AddPackageFromFile(*installer, prompt); });
    handle("ActionBuildPackage", [&globals, &prompt] {
        TfrmBuildPackage::TSite site;
        site.Prompt = &prompt;
        site.UnitSource = [&globals](const std::string& unit, std::string& source) {
            return globals.GetPackageUnitSource(unit, source);
        };
        site.GlyphsFolder = TGlobalFiles::GetGlyphsFolder();
        TfrmBuildPackage wizard(site, nullptr);
        prompt.ShowModal(wizard);
    });
    handle("ActionManagePackages", [installer, &prompt] {
        // Works with the same installer and the same GlobalPackages() the installer was made with,
        // so both see one set of packages.
        TfrmPackageManager manager(*installer, GlobalPackages(), prompt, nullptr);
        prompt.ShowModal(manager);
    });
}

TToolsWiring::~TToolsWiring() {
    // The window may outlive the wiring: its commands must not call into it.
    for (const std::string& name : handledActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) {
            a->OnExecute = nullptr;
            a->OnUpdate = nullptr;
        }
    // Only the update was ours here; clearing OnExecute as well would disable the main window's
    // own command.
    for (const std::string& name : updatedActions_)
        if (TCustomAction* a = window_.Main().FormActions.Find(name)) a->OnUpdate = nullptr;
    // A null factory replaces ours, which holds references to the globals and the prompt.
    for (const std::string& name : registeredDialogs_) window_.RegisterDialog(name, nullptr);
}

} // namespace orvel
