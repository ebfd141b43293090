/*
 * Carries out refactorings over a project's sources: renaming symbols, units and the project,
 * adding and removing units in uses clauses, and bringing identifiers to their declared spelling.
 * The symbol-based ones fetch a compiled program, read recorded positions from its symbol
 * dictionary, group them per file and hand them to ApplyEdits, which checks each place against the
 * present text before replacing it. Text open in an editor page is changed there as an undoable
 * edit, while other text goes into the project item's stored source. Where the compiler has no
 * position for a unit, renaming falls back to text patterns and uses-clause editing. A completed
 * refactoring ends in Finish, so that the next one works from positions compiled after the change.
 */
#include "Orvel.IDE.Refactor.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Editors.Position.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.UnitScanner.h"
#include "Orvel.Service.ProgramUses.h"
#include "zodExprsDictionary.h"
#include "zodUnitSymbols.h"

namespace orvel {

using namespace zod;

// Asks the IDE service first and falls back to the hook in EditorServices when there is none. The
// reference is cleared beforehand, and success needs both a true answer and a non-null program, so
// callers may use the pointer after a true result without a further check.
bool FetchCompiledProgram(RefPtr<IzodProgram>& program) {
    program = nullptr;
    bool got = IDEService() ? IDEService()->GetCompiledProgram(program, true)
                            : (EditorServices().Program && EditorServices().Program(program));
    return got && program;
}

bool ConfirmProgramErrors(IzodProgram* program, TMsgDlgButtons buttons) {
    // A missing program counts as nothing to confirm; callers have to establish through
    // FetchCompiledProgram that there is one.
    if (!program || program->Msgs().ErrorCount() == 0) return true;
    TPromptMessage question{std::string(cProgramHasErrorsText) + "\r\r" + cContinueAnywayText, {},
                            TMsgDlgType::mtWarning, buttons};
    IPrompt* prompt = EditorServices().Prompt;
    // Without a prompt service the question's own default result decides, and anything other than
    // mrYes stops the caller.
    return (prompt ? prompt->MessageDlg(question) : question.DefaultResult()) == mrYes;
}

void NormalizeSymbols(TPageInfoList* pages) {
    RefPtr<IzodProgram> program;
    if (!pages || !FetchCompiledProgram(program)) return;
    if (!ConfirmProgramErrors(program.get(), mbYes | mbNo)) return;
    if (!program->SymbolDictionary()) return;
    // Frames that are not source editors, and pages without a project file, are passed over. A
    // page is marked modified only when NormalizeReferences reports at least one change.
    for (const auto& info : *pages)
        if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame); page && page->ProjectFile())
            if (page->NormalizeReferences(program.get()) > 0) page->NotifyModified();
}

bool IsValidIdentifier(const std::string& name) {
    // Empty names are refused before the first character is read. The casts matter because the
    // character tests are undefined for negative char values. "Tab_1" passes, while "1Tab" and
    // "A.B" do not.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Only collects input: the occurrence list is filled by RenameSymbol before the dialog is shown,
// and the new name is checked there after it closes, so OK can be pressed with an unusable name.
TfrmRenameSymbol::TfrmRenameSymbol(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Rename Refactoring");
    setMinimumSize(635, 288);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel("<b>Rename Symbol</b><br>Renames the given symbol across the entire project", this);
    layout->addWidget(header);
    layout->addWidget(new QLabel("Old Symbol Name:", this));
    OldName = new QLineEdit(this);
    OldName->setReadOnly(true);
    layout->addWidget(OldName);
    layout->addWidget(new QLabel("New Symbol Name:", this));
    NewName = new QLineEdit(this);
    layout->addWidget(NewName);
    Occurrences = new QTreeWidget(this);
    Occurrences->setRootIsDecorated(false);
    Occurrences->setHeaderLabels({"Source Unit", "Line", "Code"});
    Occurrences->setColumnWidth(0, 115);
    Occurrences->setColumnWidth(1, 58);
    layout->addWidget(Occurrences, 1);
    auto* bottom = new QHBoxLayout;
    OpenClosedFiles = new QCheckBox("Automatically open closed files in the editor (individial undo is possible)", this);
    OpenClosedFiles->setChecked(true);
    bottom->addWidget(OpenClosedFiles, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    NewName->setFocus();
}

// The zero timer fires once control is back in the event loop, by which time the focus change has
// been handled. Passing the dialog as context makes Qt drop the call if the dialog is destroyed
// first.
void TfrmRenameSymbol::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // After the focus change has selected the whole name: the caret at its end.
    QTimer::singleShot(0, this, [this] {
        NewName->deselect();
        NewName->end(false);
    });
}

TfrmExtractResourceString::TfrmExtractResourceString(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Extract Resource String");
    setMinimumSize(300, 116);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("String:", this), 0, 0);
    StringEdit = new QLineEdit(this);
    StringEdit->setReadOnly(true);
    layout->addWidget(StringEdit, 0, 1);
    auto* nameLabel = new QLabel("Name:", this);
    layout->addWidget(nameLabel, 1, 0);
    NameEdit = new QLineEdit(this);
    nameLabel->setBuddy(NameEdit);
    // Typed and pasted text alike: an identifier, never starting with a digit.
    NameEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z_][A-Za-z0-9_]*"), NameEdit));
    // The dialog sees the edit's key presses before the edit does, which lets eventFilter take
    // Ctrl+Enter and Escape for itself.
    NameEdit->installEventFilter(this);
    layout->addWidget(NameEdit, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    OkButton->setDefault(true);
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A non-empty test is enough while typing, because the validator already turns away wrong
    // characters. It is called once by hand below, since the empty starting text sends no
    // textChanged and OK would otherwise begin enabled.
    auto update = [this] { OkButton->setEnabled(!NameEdit->text().isEmpty()); };
    connect(NameEdit, &QLineEdit::textChanged, this, update);
    update();
}

// Ctrl with Return or the keypad's Enter accepts, but only while OK is enabled; the key is
// swallowed either way, so it does nothing on an empty name. Other keys go on to the base class.
bool TfrmExtractResourceString::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NameEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            if (OkButton->isEnabled()) accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmExtractResourceString::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Both centres are subtracted to get the top left corner. A parent window at (100, 100) sized
    // 800 by 600 has its centre at (499, 399); a 300 by 116 dialog has its own at (149, 57), so it
    // moves to (350, 342).
    if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
    NameEdit->setFocus();
}

// The incoming name is the suggestion shown in the dialog, and the same parameter carries the
// answer back. Cancelling leaves it unchanged.
bool AskResourceStringName(const QString& text, QString& name) {
    TfrmExtractResourceString dialog(QApplication::activeWindow());
    dialog.StringEdit->setText(text);
    dialog.NameEdit->setText(name);
    IPrompt* prompt = EditorServices().Prompt;
    const int result = prompt ? prompt->ShowModal(dialog) : dialog.exec();
    // The prompt service and a plain exec may report acceptance with different codes, so either
    // one counts.
    if (result != mrOk && result != QDialog::Accepted) return false;
    name = dialog.NameEdit->text();
    // Checked again because a suggested name was set by code and not typed through the validator.
    // The parameter is already overwritten here, so callers must go by the return value.
    return IsValidIdentifier(name.toStdString());
}

namespace {

// The text of a 1-based line (line breaks LF or CR LF), without its break.
std::u16string LineOf(const std::u16string& text, int line, size_t* start = nullptr) {
    size_t from = 0;
    for (int l = 1; l < line; ++l) {
        from = text.find(u'\n', from);
        // A line past the end yields an empty string and leaves the caller's start untouched.
        if (from == std::u16string::npos) return {};
        ++from;
    }
    size_t to = text.find(u'\n', from);
    if (to == std::u16string::npos) to = text.size();
    if (to > from && text[to - 1] == u'\r') --to;
    if (start) *start = from;
    return text.substr(from, to - from);
}

// The page's text becomes after in one undoable edit: only the stretch
// between the first and the last changed character is replaced.
void ReplacePageText(TfrmEditorSource* page, const std::string& beforeText, const std::string& afterText) {
    // The offsets are counted in beforeText but applied to the editor, so beforeText must be the
    // page's present text. From "uses A, B;" to "uses A;" the common head is 6 and the common tail
    // 1, so the three characters ", B" at offsets 6 to 8 are replaced by nothing.
    const QString before = QString::fromStdString(beforeText), after = QString::fromStdString(afterText);
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    // The tail may use only what the head left over in both texts; otherwise the two stretches
    // could overlap and give a negative length. From "aa" to "aaa" the head takes 2, the tail
    // stays 0 and one "a" is inserted.
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    QsciScintilla* editor = page->Editor();
    auto position = [&](qsizetype offset) {
        const QString lead = before.left(offset);
        const int line = static_cast<int>(lead.count('\n')) + 1;
        const int column = static_cast<int>(offset - (lead.lastIndexOf('\n') + 1)) + 1;
        return EditorPosition(editor, line, column);
    };
    ReplaceEditorRange(editor, position(head), position(before.size() - tail), after.mid(head, after.size() - head - tail));
    page->NotifyModified();
}

void RenameUnitReferences(const std::string& oldName, const std::string& newName);

// Project and page list are borrowed and must outlive this object. Either may be null: the helpers
// then find no item or page, and operations that need the project return early.
class TOrvelRefactor : public IOrvelRefactor {
public:
    TOrvelRefactor(TOrvelProject* project, TPageInfoList* pages) : project_(project), pages_(pages) {}
    bool AddUnitToProgramUses(const std::string& programName, const std::string& unitName) override;
    bool RemoveUnitFromUses(TOrvelProjectFile* item, const std::string& unitName) override;
    void SynchronizeIdentifierCase(const std::string& unitName) override;
    void RenameProject(const std::string& newName) override;
    void RenameSymbol(TSymbol* symbol, const std::string& newName) override;
    void RenameUnitFile(TOrvelProjectFile* item, const std::string& newName) override;

private:
    // One replacement at a recorded position: Length units of the line from
    // Column on (UTF-16, 1-based) become Text, when they still read Expected.
    struct TEdit {
        int Line, Column, Length;
        // When only letter case is being corrected both hold the declared spelling; the comparison
        // that ignores case recognises the place, and the exact one tells whether it needs
        // changing.
        QString Expected, Text;
    };
    // Edits of one file, applied as a whole: in its page as one undoable
    // step, else in the item's stored source, which is stored once.
    struct TFileEdits {
        std::string File;
        // A page takes precedence over the item: ApplyEdits skips the stored source of a file that
        // has one, so the two texts are not both edited.
        TfrmEditorSource* Page = nullptr;
        TOrvelProjectFile* Item = nullptr;
        std::vector<TEdit> Edits;
    };
    // Applies every file's edits, or none: a stored source that cannot be
    // stored puts back the ones stored before it. Answers the pages edited.
    std::vector<TfrmEditorSource*> ApplyEdits(std::vector<TFileEdits>& files, Qt::CaseSensitivity matching) const;
    // The file a recorded position names, "*MainModule*" as the project's name.
    std::string FileOf(const TSymbolPosition* p) const {
        // A position without a source file gives an empty name, which the code that collects edits
        // skips.
        std::string file = p->ScriptPos.SourceFile ? p->ScriptPos.SourceFile->Name.toUtf8() : std::string();
        return UnicodeString::fromUtf8(file) == cMainModuleName && project_ ? project_->Name() : file;
    }

    // The project changed and its program is compiled anew.
    void Finish() const {
        if (project_) project_->Changed();
        if (IDEService()) IDEService()->RequestBackgroundCompile();
    }
    // The project item a recorded file name stands for.
    TOrvelProjectFile* ItemOf(const std::string& file) const {
        if (!project_) return nullptr;
        TOrvelProjectFile* item = SameText(file, project_->Name()) ? project_->Files.FindByType(pftProject)
                                                                    : project_->Files.FindByName(file);
        if (!item) return nullptr;
        // Only program, unit and form files hold source that may be edited here; an item of
        // another type is treated as not found.
        const auto type = item->FileType();
        return type == pftProject || type == pftUnit || type == pftForm ? item : nullptr;
    }
    TfrmEditorSource* PageOf(const std::string& file, bool open) const {
        if (!pages_) return nullptr;
        TPageInfo* info = pages_->FindByName(file);
        // A missing page is opened only on request and only with an IDE service. Registering the
        // unit yields a tab index, through which the new page is looked up.
        if (!info && open && IDEService()) info = pages_->FindByTabIndex(IDEService()->RegisterUnitAsTabSheet(file, {}, {}));
        return info ? dynamic_cast<TfrmEditorSource*>(info->Frame) : nullptr;
    }

    TOrvelProject* project_;
    TPageInfoList* pages_;
};

// Works in two modes: with an empty newName the dialog asks for the name, otherwise the dialog is
// never shown and merely holds the values. In both modes nothing is edited until the name has
// passed the checks below.
void TOrvelRefactor::RenameSymbol(TSymbol* symbol, const std::string& newName) {
    if (!symbol) return;
    const std::string oldName = symbol->Name.toUtf8();
    TfrmRenameSymbol dialog(QApplication::activeWindow());
    dialog.OldName->setText(QString::fromStdString(oldName));
    dialog.NewName->setText(QString::fromStdString(newName.empty() ? oldName : newName));

    RefPtr<IzodProgram> program;
    if (!FetchCompiledProgram(program) || !ConfirmProgramErrors(program.get(), mbYes | mbNo)) return;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    TSymbolPositionList* own = dict ? dict->FindSymbolPosList(symbol) : nullptr;
    if (!own || own->Count() == 0) return;
    std::vector<TSymbolPosition*> positions;
    for (int32_t i = 0; i < own->Count(); ++i) positions.push_back(own->Items(i));
    // A unit's header is recorded on the unit itself, its uses clauses and
    // qualified names on the unit's name in each table that uses it.
    auto* unitMain = As<TUnitMainSymbol>(symbol);
    if (unitMain)
        for (int32_t l = 0; l < dict->Count(); ++l)
            if (auto* unit = As<TUnitSymbol>(dict->Items(l)->Symbol()); unit && unit->Main() == unitMain)
                for (int32_t i = 0; i < dict->Items(l)->Count(); ++i) positions.push_back(dict->Items(l)->Items(i));
    // A place the compiler recorded twice is one occurrence.
    std::vector<TSymbolPosition*> unique;
    for (TSymbolPosition* p : positions)
        if (std::none_of(unique.begin(), unique.end(), [&](const TSymbolPosition* q) {
                return q->ScriptPos.Line == p->ScriptPos.Line && q->ScriptPos.Col == p->ScriptPos.Col &&
                       SameText(FileOf(q), FileOf(p));
            }))
            unique.push_back(p);
    positions = std::move(unique);
    for (const TSymbolPosition* p : positions) {
        const std::string file = FileOf(p);
        TOrvelProjectFile* item = ItemOf(file);
        // Closed files are not opened for the preview, since the user may still cancel. An open
        // page's text is preferred to the stored source because it can contain newer edits.
        TfrmEditorSource* page = PageOf(file, false);
        if (!item && !page) continue;
        std::string source = page ? page->GetText() : project_->GetSource(*item);
        QString code = QString::fromStdU16String(LineOf(QString::fromStdString(source).toStdU16String(), p->ScriptPos.Line));
        // Constructing the item with the tree as its parent both adds it to the list and gives the
        // tree ownership.
        new QTreeWidgetItem(dialog.Occurrences, {QString::fromStdString(p->ScriptPos.SourceFile->Name.toUtf8()),
                                                 QString::number(p->ScriptPos.Line), code.trimmed()});
    }

    IPrompt* prompt = EditorServices().Prompt;
    if (!newName.empty()) {
        // With a name given by the caller there is no user to ask about opening files, so closed
        // ones are edited in their stored source.
        dialog.OpenClosedFiles->setChecked(false);
    } else if (!prompt || prompt->ShowModal(dialog) != mrOk) {
        return;
    }
    const std::string name = dialog.NewName->text().trimmed().toStdString();
    // The comparison is exact, so a change of letter case alone, such as "foo" to "Foo", still
    // goes ahead.
    if (name == oldName) return;
    // Units have their own check because their names may contain dots, which IsValidIdentifier
    // refuses.
    if (unitMain ? !IsValidUnitName(name) : !IsValidIdentifier(name)) {
        if (prompt) prompt->ShowError("\"" + name + "\" is not a valid identifier");
        return;
    }
    const bool openClosed = dialog.OpenClosedFiles->isChecked();
    const QString oldText = QString::fromStdString(oldName), newText = QString::fromStdString(name);
    // One edit per recorded place: a place recorded twice (a unit's name in
    // its own list and in a using table's) must not be renamed twice.
    std::vector<TFileEdits> files;
    for (const TSymbolPosition* p : positions) {
        const std::string file = FileOf(p);
        if (file.empty()) continue;
        auto at = std::find_if(files.begin(), files.end(), [&](const TFileEdits& f) { return SameText(f.File, file); });
        if (at == files.end()) {
            TFileEdits f;
            f.File = file;
            f.Item = ItemOf(file);
            // Only files belonging to the project are opened. A file outside it is still edited if
            // its page is already open, and is dropped when it has neither page nor item.
            f.Page = PageOf(file, openClosed && f.Item);
            if (!f.Page && !f.Item) continue;
            files.push_back(std::move(f));
            at = files.end() - 1;
        }
        const int line = p->ScriptPos.Line, column = p->ScriptPos.Col;
        if (std::none_of(at->Edits.begin(), at->Edits.end(),
                         [&](const TEdit& e) { return e.Line == line && e.Column == column; }))
            at->Edits.push_back({line, column, static_cast<int>(oldText.size()), oldText, newText});
    }
    // Ignoring case, as the language does: a reference left behind breaks the program.
    std::vector<TfrmEditorSource*> touched = ApplyEdits(files, Qt::CaseInsensitive);
    for (TfrmEditorSource* p : touched) p->NotifyModified();
    // Has to follow ApplyEdits, because it rewrites the unit's text itself and the recorded
    // columns hold only for the text before that.
    if (unitMain) RenameUnitReferences(oldName, name);
    Finish();
}

// The item and its page take the new name; the texts the environment
// generated with the unit's name follow.
void RenameUnitReferences(const std::string& oldName, const std::string& newName) {
    IIDEService* ide = IDEService();
    if (!ide) return;
    // The rename comes first: from here on the source is read and stored under the new name.
    ide->RenameUnit(oldName, newName);
    std::string source;
    if (!ide->GetUnitSource(newName, source)) return;
    const QString o = QString::fromStdString(oldName), n = QString::fromStdString(newName);
    QString text = QString::fromStdString(source);
    for (const char* tag : {":intf", ":impl"}) text.replace(o + tag, n + tag, Qt::CaseInsensitive);
    // Conditional symbols cannot contain dots, so "My.Unit" becomes "MY_UNIT".
    QString define = n;
    define.replace('.', '_');
    define = define.toUpper();
    // Group 1 keeps everything up to "_T", group 3 is the name being replaced and group 4 the
    // closing brace; group 2 is nested in the first and not used. Renaming to Form2 turns "{$IFDEF
    // ORVEL_INTERNAL_X_TUNIT1}" into "{$IFDEF ORVEL_INTERNAL_X_TFORM2}".
    text.replace(QRegularExpression(R"((\{\$(IFN?DEF|ENDIF)\s+ORVEL_INTERNAL_[A-Z0-9_]+_T)([A-Za-z0-9_]+)(\s*\}))",
                                    QRegularExpression::CaseInsensitiveOption),
                 "\\1" + define + "\\4");
    // The back reference requires the quoted name to repeat the one after the T. Only the quoted
    // part changes: going from Main to Start, "AutoCreateForms.Add(TMain, 'Main')" becomes
    // "AutoCreateForms.Add(TMain, 'Start')". The old name is escaped so that a dot in it matches
    // only a dot.
    text.replace(QRegularExpression("(AutoCreateForms\\.Add\\(T(" + QRegularExpression::escape(o) + "),\\s*')\\2(')",
                                    QRegularExpression::CaseInsensitiveOption),
                 "\\1" + n + "\\3");
    // Stored only when something changed: storing opens the unit's page.
    if (text.toStdString() != source) ide->SetUnitSource(newName, text.toStdString());
}

// Prefers the compiler's positions and hands over to RenameSymbol when the program has no errors
// and the unit's header is found in it. Otherwise it edits text directly. Having no program at all
// is an exception, not a question to the user.
void TOrvelRefactor::RenameUnitFile(TOrvelProjectFile* item, const std::string& newName) {
    if (!item) return;
    RefPtr<IzodProgram> program;
    if (!FetchCompiledProgram(program)) throw Exception("The program can not be compiled internally");
    // Kept as a copy, because the old name is still needed after the item has been renamed.
    const std::string oldName = item->Name();
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (program->Msgs().ErrorCount() == 0 && dict) {
        const std::string name =
            item->FileType() == pftProject ? UnicodeString(cMainModuleName).toUtf8() : oldName;
        // The first recorded place is taken as the unit's header. The symbol there must be the
        // unit's main symbol, since that type is what makes RenameSymbol collect the uses clauses
        // too.
        if (TSymbolPositionList* list = GetUnitPositions(program.get(), name)) {
            const TScriptPos& first = list->Items(0)->ScriptPos;
            TSymbol* symbol = dict->FindSymbolAtPosition(first.Col, first.Line,
                                                         first.SourceFile ? first.SourceFile->Name : UnicodeString());
            if (As<TUnitMainSymbol>(symbol)) {
                // RenameSymbol updates the unit references and calls Finish itself, so nothing may
                // follow here. The name passed on keeps its dialog from appearing.
                RenameSymbol(symbol, newName);
                return;
            }
        }
        // A unit that no program uses was not compiled: its own text is renamed.
    } else {
        IPrompt* prompt = EditorServices().Prompt;
        TPromptMessage question{"Current source code has errors! The unit renaming might be incomplete or may not "
                                "work at all.\r\rContinue renaming?",
                                {}, TMsgDlgType::mtWarning, mbYes | mbNo};
        if ((prompt ? prompt->MessageDlg(question) : question.DefaultResult()) != mrYes) {
            Finish();
            return;
        }
    }
    IIDEService* ide = IDEService();
    std::string source;
    // The unit is still registered under its old name, so its source is both read and stored under
    // that name; the registration changes only in RenameUnitReferences at the end.
    if (ide && ide->GetUnitSource(oldName, source)) {
        QString text = QString::fromStdString(source);
        text.replace(QRegularExpression("unit\\s+" + QRegularExpression::escape(QString::fromStdString(oldName)) +
                                            "\\s*;",
                                        QRegularExpression::CaseInsensitiveOption),
                     "unit " + QString::fromStdString(newName) + ";");
        if (text.toStdString() != source) ide->SetUnitSource(oldName, text.toStdString());
    }
    // The compiler could not say where the unit is named: its name in every
    // uses clause of the project's other sources follows.
    if (project_)
        for (const auto& owned : project_->Files.Items()) {
            TOrvelProjectFile* other = owned.get();
            const auto type = other->FileType();
            if (other == item || (type != pftProject && type != pftUnit && type != pftForm)) continue;
            TfrmEditorSource* page = PageOf(other->Name(), false);
            // Pages are found by name, so one that belongs to a different project file is ignored
            // and the item's stored source is used.
            if (page && page->ProjectFile() != other) page = nullptr;
            const std::string before = page ? page->GetText() : project_->GetSource(*other);
            std::optional<std::string> after = TProgramUsesEditor::RenameUnitInClauses(before, oldName, newName);
            if (!after) continue;
            if (page) ReplacePageText(page, before, *after);
            else project_->SetSource(*other, *after);
        }
    RenameUnitReferences(oldName, newName);
    Finish();
}

bool TOrvelRefactor::AddUnitToProgramUses(const std::string& programName, const std::string& unitName) {
    RefPtr<IzodProgram> program;
    if (!project_ || !FetchCompiledProgram(program) || !ConfirmProgramErrors(program.get(), mbYes | mbNo)) return false;
    // True means the unit is available to the program, not that something was added: a unit the
    // program already knows, or one already listed in the clause, ends here without an edit.
    if (GetUnitPositions(program.get(), unitName)) return true;
    int32_t startColumn, startLine, endColumn, endLine;
    std::vector<std::string> names;
    if (!GetUsesClause(program.get(), nullptr, startColumn, startLine, endColumn, endLine, &names)) return false;
    for (const std::string& n : names)
        if (SameText(n, unitName)) return true;
    TOrvelProjectFile* item = project_->Files.FindByName(programName);
    // An unknown program name falls back to the project's own program file.
    if (!item) item = project_->Files.FindByType(pftProject);
    if (!item) return false;
    // The clause ends at its ";": the name goes in front of it.
    std::u16string text = QString::fromStdString(project_->GetSource(*item)).toStdU16String();
    size_t start = 0;
    const std::u16string line = LineOf(text, endLine, &start);
    // The column is 1-based and may lie just past the last character, but no further. In "uses A,
    // B;" the semicolon is at column 10, so ", C" goes in at offset 9 and gives "uses A, B, C;".
    if (endColumn < 1 || static_cast<size_t>(endColumn - 1) > line.size()) return false;
    text.insert(start + static_cast<size_t>(endColumn - 1), u", " + QString::fromStdString(unitName).toStdU16String());
    project_->SetSource(*item, QString::fromStdU16String(text).toStdString());
    Finish();
    return true;
}

std::vector<TfrmEditorSource*> TOrvelRefactor::ApplyEdits(std::vector<TFileEdits>& files,
                                                           Qt::CaseSensitivity matching) const {
    // Later places of a line first, so that the recorded columns stay valid.
    for (TFileEdits& f : files)
        std::sort(f.Edits.begin(), f.Edits.end(), [](const TEdit& a, const TEdit& b) {
            // With places at columns 3 and 10 of one line, replacing two characters by four at
            // column 3 first would move the other place to column 12.
            return a.Line != b.Line ? a.Line > b.Line : a.Column > b.Column;
        });
    // The stored sources first: storing is what can fail.
    std::vector<std::pair<TOrvelProjectFile*, std::string>> stored;
    try {
        for (TFileEdits& f : files) {
            if (f.Page || !f.Item || !project_) continue;
            const std::string source = project_->GetSource(*f.Item);
            std::u16string text = QString::fromStdString(source).toStdU16String();
            bool changed = false;
            for (const TEdit& e : f.Edits) {
                size_t start = 0;
                const std::u16string lineText = LineOf(text, e.Line, &start);
                // The text may have changed since it was compiled. An edit that no longer fits its
                // line is skipped; one at column 5 with length 3 needs at least 7 characters.
                if (e.Line < 1 || e.Column < 1 || static_cast<size_t>(e.Column - 1 + e.Length) > lineText.size())
                    continue;
                const QString written = QString::fromStdU16String(
                    lineText.substr(static_cast<size_t>(e.Column - 1), static_cast<size_t>(e.Length)));
                // Skips a place that now reads something else, and one that already has the wanted
                // spelling. If "Foo" is declared, "foo" is replaced and "Foo" left alone.
                if (written.compare(e.Expected, matching) != 0 || written == e.Text) continue;
                text.replace(start + static_cast<size_t>(e.Column - 1), static_cast<size_t>(e.Length),
                             e.Text.toStdU16String());
                changed = true;
            }
            if (!changed) continue;
            // Noted before storing, so that a source whose own store fails is put back as well.
            stored.emplace_back(f.Item, source);
            project_->SetSource(*f.Item, QString::fromStdU16String(text).toStdString());
        }
    } catch (...) {
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            // A failing restore must not stop the remaining ones, nor hide the first exception,
            // which is rethrown afterwards. No page has been touched at that point.
            try {
                project_->SetSource(*it->first, it->second);
            } catch (...) {
            }
        }
        throw;
    }
    std::vector<TfrmEditorSource*> touched;
    for (TFileEdits& f : files) {
        if (!f.Page) continue;
        QsciScintilla* editor = f.Page->Editor();
        bool changed = false;
        editor->beginUndoAction();
        for (const TEdit& e : f.Edits) {
            if (e.Line < 1 || e.Line > editor->lines()) continue;
            const long from = EditorPosition(editor, e.Line, e.Column);
            const long to = EditorPosition(editor, e.Line, e.Column + e.Length);
            const QString written = EditorRangeText(editor, from, to);
            if (written.compare(e.Expected, matching) != 0 || written == e.Text) continue;
            ReplaceEditorRange(editor, from, to, e.Text);
            changed = true;
        }
        editor->endUndoAction();
        // Two file entries may lead to the same page, which is reported once so that callers
        // notify it once.
        if (changed && std::find(touched.begin(), touched.end(), f.Page) == touched.end()) touched.push_back(f.Page);
    }
    return touched;
}

// Works on the text alone and needs no compiled program. The result is false when the clauses
// yield no edit, in which case Finish is not called either.
bool TOrvelRefactor::RemoveUnitFromUses(TOrvelProjectFile* item, const std::string& unitName) {
    if (!item || !project_) return false;
    TfrmEditorSource* page = PageOf(item->Name(), false);
    if (page && page->ProjectFile() != item) page = nullptr;
    const std::string source = page ? page->GetText() : project_->GetSource(*item);
    std::optional<std::string> edited = TProgramUsesEditor::RemoveUnitFromClauses(source, unitName);
    if (!edited) return false;
    if (page) {
        ReplacePageText(page, source, *edited);
    } else {
        project_->SetSource(*item, *edited);
    }
    Finish();
    return true;
}

// An empty unitName covers the project's files, otherwise just the named one. Closed files are not
// opened but changed in their stored source.
void TOrvelRefactor::SynchronizeIdentifierCase(const std::string& unitName) {
    RefPtr<IzodProgram> program;
    if (!FetchCompiledProgram(program) || !ConfirmProgramErrors(program.get(), mbYes | mbNo)) return;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return;
    if (!unitName.empty() && !ItemOf(unitName)) throw Exception("Unit not found [" + unitName + "]");
    std::vector<TFileEdits> files;
    for (int32_t l = 0; l < dict->Count(); ++l) {
        TSymbolPositionList* list = dict->Items(l);
        TSymbol* symbol = list->Symbol();
        // A symbol recorded in a single place has no other spelling to bring into line.
        if (!symbol || symbol->Name.empty() || list->Count() <= 1) continue;
        const QString declared = QString::fromStdU16String(std::u16string(symbol->Name.view()));
        for (int32_t i = list->Count() - 1; i >= 0; --i) {
            const TSymbolPosition* p = list->Items(i);
            // Implicit usages are passed over; a remaining place whose text does not match the
            // name is still caught by the comparison in ApplyEdits.
            if (p->SymbolUsages.Contains(suImplicit)) continue;
            const std::string file = FileOf(p);
            if (file.empty() || (!unitName.empty() && !SameText(file, unitName))) continue;
            auto at = std::find_if(files.begin(), files.end(), [&](const TFileEdits& f) { return SameText(f.File, file); });
            if (at == files.end()) {
                TFileEdits f;
                f.File = file;
                f.Item = ItemOf(file);
                if (!f.Item) continue;
                f.Page = PageOf(file, false);
                files.push_back(std::move(f));
                at = files.end() - 1;
            }
            // Neither order nor duplicates matter here: ApplyEdits sorts the places, and a
            // repeated one already reads as declared after the first edit and is skipped.
            at->Edits.push_back({p->ScriptPos.Line, p->ScriptPos.Col, static_cast<int>(declared.size()), declared,
                                 declared});
        }
    }
    for (TfrmEditorSource* page : ApplyEdits(files, Qt::CaseInsensitive)) page->NotifyModified();
    Finish();
}

void TOrvelRefactor::RenameProject(const std::string& newName) {
    if (!project_) return;
    // No source text is edited. FileOf and ItemOf ask the project for its current name, so the
    // main module is found under the new one from then on.
    project_->SetName(newName);
    Finish();
}

} // namespace

// The caller owns the returned object, while the project and the page list stay with their owners
// and must live at least as long.
std::unique_ptr<IOrvelRefactor> CreateRefactor(TOrvelProject* project, TPageInfoList* pages) {
    return std::make_unique<TOrvelRefactor>(project, pages);
}

} // namespace orvel
