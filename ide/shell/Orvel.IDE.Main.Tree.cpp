// The project tree's commands and the source files' commands of the
// Project and File menus: new items, removing and renaming them.
#include <cctype>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.VclUtils.h"
#include "Orvel.Dialog.EnterName.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.Main.h"

namespace orvel {

namespace {

std::string Format1(std::string text, const std::string& value) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

constexpr const char* cIllegalName = "New name contains illegal characters.\rValid character are limited to: "
                                     "['A'..'Z', 'a'..'z', '0'..'9', '_', '.']";
constexpr const char* cNameConflict = "A file with that name [%s] already exists";

bool IsItemKind(uint8_t kind) {
    switch (kind) {
    case ntForm: case ntUnit: case ntJavaScript: case ntResource: case ntHtml: case ntCss: return true;
    default: return false;
    }
}

// Items whose name is a file name of the web: they keep their extension.
bool KeepsExtension(const TOrvelProjectFile& item) {
    switch (item.FileType()) {
    case pftResource: case pftCss: case pftHtml: case pftJS: return !ExtractFileExt(item.Name()).empty();
    default: return false;
    }
}

// The uses clause of a program text: where the word "uses" starts, where
// its ";" ends, and each name's span. Comments and strings are skipped.
struct TUsesClause {
    size_t Start = 0, End = 0;
    std::vector<std::pair<size_t, size_t>> Names;
};

bool FindUsesClause(const std::string& s, TUsesClause& clause) {
    size_t i = 0, n = s.size();
    auto skip = [&] {
        while (i < n) {
            char c = s[i];
            if (std::isspace(static_cast<unsigned char>(c))) ++i;
            else if (c == '{') { size_t e = s.find('}', i); i = e == std::string::npos ? n : e + 1; }
            else if (c == '(' && i + 1 < n && s[i + 1] == '*') { size_t e = s.find("*)", i + 2); i = e == std::string::npos ? n : e + 2; }
            else if (c == '/' && i + 1 < n && s[i + 1] == '/') { size_t e = s.find('\n', i); i = e == std::string::npos ? n : e + 1; }
            else return;
        }
    };
    auto isIdent = [](char c, bool first) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '.'));
    };
    bool inClause = false;
    for (;;) {
        skip();
        if (i >= n) return false;
        char c = s[i];
        if (c == '\'' || c == '"') {
            size_t e = s.find(c, i + 1);
            i = e == std::string::npos ? n : e + 1;
            continue;
        }
        if (isIdent(c, true)) {
            size_t b = i;
            while (i < n && isIdent(s[i], false)) ++i;
            std::string word = s.substr(b, i - b);
            if (!inClause) {
                if (SameText(word, "uses")) {
                    inClause = true;
                    clause.Start = b;
                }
                continue;
            }
            if (SameText(word, "in")) continue; // the file name follows as a string
            clause.Names.emplace_back(b, i);
            continue;
        }
        ++i;
        if (inClause && c == ';') {
            clause.End = i;
            return !clause.Names.empty();
        }
    }
}

} // namespace

void TfrmMain::CreateTreeActions() {
    auto handle = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled = {}) {
        HandleAction(name, std::move(execute), std::move(enabled));
    };
    auto selected = [this]() -> TOrvelProjectFile* {
        return services_.ProjectManager && services_.ProjectManager->GetEnabled()
                   ? services_.ProjectManager->GetSelectedFile()
                   : nullptr;
    };
    auto selectedKind = [this]() -> uint8_t {
        return services_.ProjectManager ? services_.ProjectManager->GetSelectedNodeType() : 0;
    };
    auto accepts = [this](TOrvelProjectFileType type) {
        if (!project_ || (stateFlags_ & msOpeningProject) || destroyed_) return false;
        try {
            return project_->CanAddFileType(type);
        } catch (const zod::Exception&) {
            return false;
        }
    };

    handle("ActionProjectNewUnit", [this] {
        std::string name = project_->GetNewName("Unit");
        if (!AskItemName(name, "Unit name", "Enter new unit name")) return;
        TSourceGeneratorUnit generator(project_.get(), project_->Target);
        AddUnit(name, generator.Generate(name), true);
    }, [accepts] { return accepts(pftUnit); });

    handle("ActionProjectDeleteUnit", [this, selected] {
        if (TOrvelProjectFile* item = selected()) RemoveProjectItem(item);
    }, [this, selected, selectedKind] { return project_ && selected() && IsItemKind(selectedKind()); });

    handle("ActionProjectRenameUnit", [this] {
        TOrvelProjectFile* item = services_.ProjectManager->GetSelectedFile();
        if (!item && services_.ProjectManager->GetSelectedNodeType() == ntProject)
            item = project_->FindByType(pftProject);
        // The user types the name in the tree; it comes back as a rename report.
        if (item) services_.ProjectManager->BeginRename(item, std::string(1, '\0'));
    }, [this, selectedKind] {
        if (!project_ || !services_.ProjectManager || !services_.ProjectManager->GetEnabled()) return false;
        uint8_t kind = selectedKind();
        return kind == ntProject || kind == ntUnit || kind == ntForm || kind == ntJavaScript || kind == ntResource;
    });
}

std::string TfrmMain::CheckItemName(const std::string& name, const TOrvelProjectFile* item) const {
    if (!project_) return {};
    TOrvelProjectFile* other = project_->FindByName(name);
    if (other && other != item) return Format1(cNameConflict, name);
    if (!IsValidUnitName(name)) return cIllegalName;
    if (item && KeepsExtension(*item) && !SameText(ExtractFileExt(name), ExtractFileExt(item->Name())))
        return cIllegalName;
    return {};
}

bool TfrmMain::AskItemName(std::string& name, const std::string& title, const std::string& text) {
    std::unique_ptr<IModalDialog> shown = view_.CreateDialog(TfrmEnterName::cClassName);
    auto* dialog = dynamic_cast<TfrmEnterName*>(shown.get());
    TfrmEnterName plain;
    if (!dialog) dialog = &plain;
    dialog->HeadTitle = title;
    dialog->HeadText = text;
    dialog->ItemName = name;
    if (prompt_.ShowModal(*dialog) != mrOk) return false;
    name = TrimBlanks(dialog->ItemName);
    return true;
}

bool TfrmMain::RemoveProjectItem(TOrvelProjectFile* item) {
    if (!project_ || !item) return false;
    const char* question = nullptr;
    switch (item->FileType()) {
    case pftUnit: case pftResource: case pftJS: question = "Are you sure you want to remove this unit?"; break;
    case pftForm: question = "Are you sure you want to remove this form?"; break;
    case pftCss: question = "Are you sure you want to remove this CSS file?"; break;
    case pftHtml: question = "Are you sure you want to remove this HTML file?"; break;
    default: return false;
    }
    if (prompt_.MessageDlg({question, {}, TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes) return false;
    if (TPageInfo* page = pages_->FindByProjectFile(item))
        if (!ClosePage(page->TabIndex)) return false;
    if (item == project_->GetStyleSheetFile()) project_->Options.Linker.CustomTheme = false;
    std::string name = item->Name();
    bool unit = item->FileType() == pftUnit || item->FileType() == pftForm;
    project_->Files.Remove(item);
    if (unit && project_->FindByType(pftProject)) RemoveFromUses(name);
    if (services_.ProjectManager) services_.ProjectManager->Rebuild();
    RequestBackgroundCompile();
    UpdateTitle();
    return true;
}

// Until the editors' refactoring removes names, the clause is edited as
// text: the name and its comma go, the rest stays byte for byte.
bool TfrmMain::RemoveFromUses(const std::string& unitName) {
    TOrvelProjectFile* program = project_ ? project_->FindByType(pftProject) : nullptr;
    std::string text;
    if (!program || !GetProjectSource(program, text)) return false;
    TUsesClause clause;
    if (!FindUsesClause(text, clause)) return false;
    for (size_t k = 0; k < clause.Names.size(); ++k) {
        auto [b, e] = clause.Names[k];
        if (!SameText(text.substr(b, e - b), unitName)) continue;
        if (clause.Names.size() == 1) {
            size_t end = clause.End;
            while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
            text.erase(clause.Start, end - clause.Start);
        } else if (k + 1 < clause.Names.size()) {
            text.erase(b, clause.Names[k + 1].first - b);
        } else {
            size_t from = clause.Names[k - 1].second;
            // A file name ("in '...'") of the entry before stays with it.
            size_t comma = text.rfind(',', b);
            if (comma != std::string::npos && comma >= from) from = comma;
            text.erase(from, e - from);
        }
        SetProjectSource(program, text);
        return true;
    }
    return false;
}

} // namespace orvel
