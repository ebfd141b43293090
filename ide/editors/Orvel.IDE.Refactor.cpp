#include "Orvel.IDE.Refactor.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Editors.Position.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Interfaces.h"
#include "zodExprsDictionary.h"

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

class TOrvelRefactor : public IOrvelRefactor {
public:
    TOrvelRefactor(TOrvelProject* project, TPageInfoList* pages) : project_(project), pages_(pages) {}
    void RenameSymbol(TSymbol* symbol, const std::string& newName) override;

private:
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
    TSymbolPositionList* positions = dict ? dict->FindSymbolPosList(symbol) : nullptr;
    if (!positions || positions->Count() == 0) return;
    auto fileOf = [&](const TSymbolPosition* p) {
        std::string file = p->ScriptPos.SourceFile ? p->ScriptPos.SourceFile->Name.toUtf8() : std::string();
        return UnicodeString::fromUtf8(file) == cMainModuleName && project_ ? project_->Name() : file;
    };
    for (int32_t i = 0; i < positions->Count(); ++i) {
        const TSymbolPosition* p = positions->Items(i);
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
    if (!IsValidIdentifier(name)) {
        if (prompt) prompt->ShowError("\"" + name + "\" is not a valid identifier");
        return;
    }
    const bool openClosed = dialog.OpenClosedFiles->isChecked();
    const QString oldText = QString::fromStdString(oldName);
    const std::u16string old16 = oldText.toStdU16String(), new16 = QString::fromStdString(name).toStdU16String();
    std::string lastFile;
    TfrmEditorSource* page = nullptr;
    std::vector<TfrmEditorSource*> touched;
    // Later positions first, so that the recorded columns of a line stay valid.
    for (TSymbolPosition* p : *positions) {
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
    if (project_) project_->Changed();
    if (IDEService()) IDEService()->RequestBackgroundCompile();
}

} // namespace

std::unique_ptr<IOrvelRefactor> CreateRefactor(TOrvelProject* project, TPageInfoList* pages) {
    return std::make_unique<TOrvelRefactor>(project, pages);
}

} // namespace orvel
