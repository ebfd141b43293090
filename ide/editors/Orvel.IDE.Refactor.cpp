#include "Orvel.IDE.Refactor.h"

#include <QApplication>
#include <QDialogButtonBox>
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
#include "zodExprsDictionary.h"
#include "zodUnitSymbols.h"

namespace orvel {

using namespace zod;

bool FetchCompiledProgram(RefPtr<IzodProgram>& program) {
    program = nullptr;
    bool got = IDEService() ? IDEService()->GetCompiledProgram(program, true)
                            : (EditorServices().Program && EditorServices().Program(program));
    return got && program;
}

bool ConfirmProgramErrors(IzodProgram* program, TMsgDlgButtons buttons) {
    if (!program || program->Msgs().ErrorCount() == 0) return true;
    TPromptMessage question{std::string(cProgramHasErrorsText) + "\r\r" + cContinueAnywayText, {},
                            TMsgDlgType::mtWarning, buttons};
    IPrompt* prompt = EditorServices().Prompt;
    return (prompt ? prompt->MessageDlg(question) : question.DefaultResult()) == mrYes;
}

void NormalizeSymbols(TPageInfoList* pages) {
    RefPtr<IzodProgram> program;
    if (!pages || !FetchCompiledProgram(program)) return;
    if (!ConfirmProgramErrors(program.get(), mbYes | mbNo)) return;
    if (!program->SymbolDictionary()) return;
    for (const auto& info : *pages)
        if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame); page && page->ProjectFile())
            if (page->NormalizeReferences(program.get()) > 0) page->NotifyModified();
}

bool IsValidIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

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

namespace {

// The text of a 1-based line (line breaks LF or CR LF), without its break.
std::u16string LineOf(const std::u16string& text, int line, size_t* start = nullptr) {
    size_t from = 0;
    for (int l = 1; l < line; ++l) {
        from = text.find(u'\n', from);
        if (from == std::u16string::npos) return {};
        ++from;
    }
    size_t to = text.find(u'\n', from);
    if (to == std::u16string::npos) to = text.size();
    if (to > from && text[to - 1] == u'\r') --to;
    if (start) *start = from;
    return text.substr(from, to - from);
}

void RenameUnitReferences(const std::string& oldName, const std::string& newName);

class TOrvelRefactor : public IOrvelRefactor {
public:
    TOrvelRefactor(TOrvelProject* project, TPageInfoList* pages) : project_(project), pages_(pages) {}
    bool AddUnitToProgramUses(const std::string& programName, const std::string& unitName) override;
    void RenameSymbol(TSymbol* symbol, const std::string& newName) override;
    void RenameUnitFile(TOrvelProjectFile* item, const std::string& newName) override;

private:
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
        const auto type = item->FileType();
        return type == pftProject || type == pftUnit || type == pftForm ? item : nullptr;
    }
    TfrmEditorSource* PageOf(const std::string& file, bool open) const {
        if (!pages_) return nullptr;
        TPageInfo* info = pages_->FindByName(file);
        if (!info && open && IDEService()) info = pages_->FindByTabIndex(IDEService()->RegisterUnitAsTabSheet(file, {}, {}));
        return info ? dynamic_cast<TfrmEditorSource*>(info->Frame) : nullptr;
    }

    TOrvelProject* project_;
    TPageInfoList* pages_;
};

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
    auto fileOf = [&](const TSymbolPosition* p) {
        std::string file = p->ScriptPos.SourceFile ? p->ScriptPos.SourceFile->Name.toUtf8() : std::string();
        return UnicodeString::fromUtf8(file) == cMainModuleName && project_ ? project_->Name() : file;
    };
    for (const TSymbolPosition* p : positions) {
        const std::string file = fileOf(p);
        TOrvelProjectFile* item = ItemOf(file);
        TfrmEditorSource* page = PageOf(file, false);
        if (!item && !page) continue;
        std::string source = page ? page->GetText() : project_->GetSource(*item);
        QString code = QString::fromStdU16String(LineOf(QString::fromStdString(source).toStdU16String(), p->ScriptPos.Line));
        new QTreeWidgetItem(dialog.Occurrences, {QString::fromStdString(p->ScriptPos.SourceFile->Name.toUtf8()),
                                                 QString::number(p->ScriptPos.Line), code.trimmed()});
    }

    IPrompt* prompt = EditorServices().Prompt;
    if (!newName.empty()) {
        dialog.OpenClosedFiles->setChecked(false);
    } else if (!prompt || prompt->ShowModal(dialog) != mrOk) {
        return;
    }
    const std::string name = dialog.NewName->text().trimmed().toStdString();
    if (name == oldName) return;
    if (unitMain ? !IsValidUnitName(name) : !IsValidIdentifier(name)) {
        if (prompt) prompt->ShowError("\"" + name + "\" is not a valid identifier");
        return;
    }
    const bool openClosed = dialog.OpenClosedFiles->isChecked();
    const QString oldText = QString::fromStdString(oldName);
    const std::u16string old16 = oldText.toStdU16String(), new16 = QString::fromStdString(name).toStdU16String();
    std::string lastFile;
    TfrmEditorSource* page = nullptr;
    std::vector<TfrmEditorSource*> touched;
    // Later positions of a file first, so that the recorded columns of a line stay valid.
    std::stable_sort(positions.begin(), positions.end(), [&](const TSymbolPosition* a, const TSymbolPosition* b) {
        const std::string fa = fileOf(a), fb = fileOf(b);
        if (fa != fb) return fa < fb;
        if (a->ScriptPos.Line != b->ScriptPos.Line) return a->ScriptPos.Line > b->ScriptPos.Line;
        return a->ScriptPos.Col > b->ScriptPos.Col;
    });
    for (TSymbolPosition* p : positions) {
        const std::string file = fileOf(p);
        const int line = p->ScriptPos.Line, column = p->ScriptPos.Col;
        if (file.empty()) continue;
        if (!SameText(file, lastFile)) {
            lastFile = file;
            page = PageOf(file, openClosed && ItemOf(file));
        }
        if (page) {
            QsciScintilla* e = page->Editor();
            const long from = EditorPosition(e, line, column);
            const long to = EditorPosition(e, line, column + static_cast<int>(oldText.size()));
            if (EditorRangeText(e, from, to).compare(oldText, Qt::CaseInsensitive) != 0) continue;
            ReplaceEditorRange(e, from, to, QString::fromStdString(name));
            if (std::find(touched.begin(), touched.end(), page) == touched.end()) touched.push_back(page);
            continue;
        }
        // A unit without a page: its stored source, where the text still reads the old name.
        TOrvelProjectFile* item = ItemOf(file);
        if (!item) continue;
        std::u16string text = QString::fromStdString(project_->GetSource(*item)).toStdU16String();
        size_t start = 0;
        const std::u16string lineText = LineOf(text, line, &start);
        // Ignoring case, as in a page: the language does, and a reference left behind breaks the program.
        if (column < 1 || static_cast<size_t>(column - 1) + old16.size() > lineText.size() ||
            QString::fromStdU16String(lineText.substr(static_cast<size_t>(column - 1), old16.size()))
                    .compare(oldText, Qt::CaseInsensitive) != 0)
            continue;
        text.replace(start + static_cast<size_t>(column - 1), old16.size(), new16);
        project_->SetSource(*item, QString::fromStdU16String(text).toStdString());
    }
    for (TfrmEditorSource* p : touched) p->NotifyModified();
    if (unitMain) RenameUnitReferences(oldName, name);
    Finish();
}

// The item and its page take the new name; the texts the environment
// generated with the unit's name follow.
void RenameUnitReferences(const std::string& oldName, const std::string& newName) {
    IIDEService* ide = IDEService();
    if (!ide) return;
    ide->RenameUnit(oldName, newName);
    std::string source;
    if (!ide->GetUnitSource(newName, source)) return;
    const QString o = QString::fromStdString(oldName), n = QString::fromStdString(newName);
    QString text = QString::fromStdString(source);
    for (const char* tag : {":intf", ":impl"}) text.replace(o + tag, n + tag, Qt::CaseInsensitive);
    QString define = n;
    define.replace('.', '_');
    define = define.toUpper();
    text.replace(QRegularExpression(R"((\{\$(IFN?DEF|ENDIF)\s+ORVEL_INTERNAL_[A-Z0-9_]+_T)([A-Za-z0-9_]+)(\s*\}))",
                                    QRegularExpression::CaseInsensitiveOption),
                 "\\1" + define + "\\4");
    text.replace(QRegularExpression("(AutoCreateForms\\.Add\\(T(" + QRegularExpression::escape(o) + "),\\s*')\\2(')",
                                    QRegularExpression::CaseInsensitiveOption),
                 "\\1" + n + "\\3");
    // Stored only when something changed: storing opens the unit's page.
    if (text.toStdString() != source) ide->SetUnitSource(newName, text.toStdString());
}

void TOrvelRefactor::RenameUnitFile(TOrvelProjectFile* item, const std::string& newName) {
    if (!item) return;
    RefPtr<IzodProgram> program;
    if (!FetchCompiledProgram(program)) throw Exception("The program can not be compiled internally");
    const std::string oldName = item->Name();
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (program->Msgs().ErrorCount() == 0 && dict) {
        const std::string name =
            item->FileType() == pftProject ? UnicodeString(cMainModuleName).toUtf8() : oldName;
        if (TSymbolPositionList* list = GetUnitPositions(program.get(), name)) {
            const TScriptPos& first = list->Items(0)->ScriptPos;
            TSymbol* symbol = dict->FindSymbolAtPosition(first.Col, first.Line,
                                                         first.SourceFile ? first.SourceFile->Name : UnicodeString());
            if (As<TUnitMainSymbol>(symbol)) {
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
    if (ide && ide->GetUnitSource(oldName, source)) {
        QString text = QString::fromStdString(source);
        text.replace(QRegularExpression("unit\\s+" + QRegularExpression::escape(QString::fromStdString(oldName)) +
                                            "\\s*;",
                                        QRegularExpression::CaseInsensitiveOption),
                     "unit " + QString::fromStdString(newName) + ";");
        if (text.toStdString() != source) ide->SetUnitSource(oldName, text.toStdString());
    }
    RenameUnitReferences(oldName, newName);
    Finish();
}

bool TOrvelRefactor::AddUnitToProgramUses(const std::string& programName, const std::string& unitName) {
    RefPtr<IzodProgram> program;
    if (!project_ || !FetchCompiledProgram(program) || !ConfirmProgramErrors(program.get(), mbYes | mbNo)) return false;
    if (GetUnitPositions(program.get(), unitName)) return true;
    int32_t startColumn, startLine, endColumn, endLine;
    std::vector<std::string> names;
    if (!GetUsesClause(program.get(), nullptr, startColumn, startLine, endColumn, endLine, &names)) return false;
    for (const std::string& n : names)
        if (SameText(n, unitName)) return true;
    TOrvelProjectFile* item = project_->Files.FindByName(programName);
    if (!item) item = project_->Files.FindByType(pftProject);
    if (!item) return false;
    // The clause ends at its ";": the name goes in front of it.
    std::u16string text = QString::fromStdString(project_->GetSource(*item)).toStdU16String();
    size_t start = 0;
    const std::u16string line = LineOf(text, endLine, &start);
    if (endColumn < 1 || static_cast<size_t>(endColumn - 1) > line.size()) return false;
    text.insert(start + static_cast<size_t>(endColumn - 1), u", " + QString::fromStdString(unitName).toStdU16String());
    project_->SetSource(*item, QString::fromStdU16String(text).toStdString());
    Finish();
    return true;
}

} // namespace

std::unique_ptr<IOrvelRefactor> CreateRefactor(TOrvelProject* project, TPageInfoList* pages) {
    return std::make_unique<TOrvelRefactor>(project, pages);
}

} // namespace orvel
