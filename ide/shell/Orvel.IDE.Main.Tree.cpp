// The project tree's commands and the source files' commands of the
// Project and File menus: new items, removing and renaming them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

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

// Only the first %s is filled, and a value that itself contains %s is not expanded again. A text
// without the placeholder comes back unchanged.
std::string Format1(std::string text, const std::string& value) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

constexpr const char* cIllegalName = "New name contains illegal characters.\rValid character are limited to: "
                                     "['A'..'Z', 'a'..'z', '0'..'9', '_', '.']";
constexpr const char* cNameConflict = "A file with that name [%s] already exists";

// Gate for the commands that remove an item or copy its name. The project node is not among the
// kinds, so neither command is offered for it.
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

} // namespace

// Each command is registered as an execute part and a test that enables it. Execute parts such as
// the one for a new unit use project_ without checking it, because their test passes only with a
// project loaded. A new command must keep that pairing or check project_ itself.
void TfrmMain::CreateTreeActions() {
    auto handle = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled = {}) {
        HandleAction(name, std::move(execute), std::move(enabled));
    };
    // Asked again on each call rather than stored, so a command acts on the selection of the
    // moment. It gives null when there is no project manager, when the manager is disabled or when
    // no file is selected, so callers test the result.
    auto selected = [this]() -> TOrvelProjectFile* {
        return services_.ProjectManager && services_.ProjectManager->GetEnabled()
                   ? services_.ProjectManager->GetSelectedFile()
                   : nullptr;
    };
    auto selectedKind = [this]() -> uint8_t {
        return services_.ProjectManager ? services_.ProjectManager->GetSelectedNodeType() : 0;
    };
    // Shared test for the commands that add an item. It fails without a project, while one is
    // being opened and once the window is marked destroyed, so project_ is not asked about its
    // files in those states.
    auto accepts = [this](TOrvelProjectFileType type) {
        if (!project_ || (stateFlags_ & msOpeningProject) || destroyed_) return false;
        try {
            // An exception from the project here counts as a no: the command is disabled and the
            // error does not leave the enabling test.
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

    handle("ActionProjectNewForm", [this] {
        std::string name = project_->GetNewName("Form");
        if (!AskItemName(name, "Form name", "Enter new form name")) return;
        // Passing null as the item means the name belongs to nothing yet, so a file already using
        // it counts as a conflict. The check comes before the form is created, so a refused name
        // leaves the project as it was.
        if (std::string refused = CheckItemName(name, nullptr); !refused.empty()) {
            prompt_.MessageDlg({refused, "Form name", TMsgDlgType::mtWarning, mbOK});
            return;
        }
        // The form stays owned by this local pointer until AddFile takes it. Leaving early, as
        // when the user declines to overwrite, discards it without touching the project.
        auto item = std::make_unique<TOrvelProjectFile>(*project_, pftForm);
        item->SetName(name);
        if (globals_.Preferences().IDE.ExternalItems) {
            // The extension is added only when the typed name lacks it, so it is not doubled. The
            // question about overwriting is asked only when the project has a folder, since
            // otherwise there is no path to test.
            std::string file = HasFileExt(name, ExtPascal) ? name : name + ExtPascal;
            if (!project_->GetProjectPath().empty() &&
                !ConfirmOverwrite(project_->GetProjectPath() + file, [this](const std::string& caption, const std::string& text) {
                    return prompt_.MessageDlg({text, caption, TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
                }))
                return;
            item->SetFileName(file);
        }
        if (TOrvelForm* form = item->Form()) {
            form->AutoCreate.IsAutoCreate = true;
            // One above the highest order in use places the new form last in the automatic
            // creation: with a highest order of 3 it gets 4.
            form->AutoCreate.Order = project_->Files.GetMaxAutoCreateOrder() + 1;
        }
        TSourceGeneratorForm generator(project_.get(), project_->Target);
        item->SetSource(generator.Generate(name));
        // The plain pointer is taken before the move, because the owning pointer is null
        // afterwards and the page still has to be opened for the item.
        TOrvelProjectFile* added = item.get();
        project_->AddFile(std::move(item));
        AddToUses(name, false);
        SelectTab(OpenProjectFilePage(added));
    }, [accepts] { return accepts(pftForm); });

    handle("ActionProjectNewJScript", [this] {
        TOrvelProjectFile& script = project_->AddNewJavaScriptFile();
        SelectTab(OpenProjectFilePage(&script));
    }, [accepts] { return accepts(pftJS); });

    handle("ActionProjectAddResource", [this] {
        TFileDialogRequest r;
        r.Title = "Add Resource File(s)";
        r.Filter = "All supported files (*.png;*.gif;*.jpg;*.avi;*.mpg;*.mov;*.mp4;*.mp3;*.ogg;*.wav;*.xml;*.json;*.txt)|"
                   "*.png;*.gif;*.jpg;*.avi;*.mpg;*.mov;*.mp4;*.mp3;*.ogg;*.wav;*.xml;*.json;*.txt|"
                   "Image files (*.png;*.gif;*.jpg)|*.png;*.gif;*.jpg|"
                   "Movie files (*.avi;*.mpg;*.mov,*.mp4)|*.avi;*.mpg;*.mov;*.mp4|"
                   "Sound files (*.mp3;*.ogg;*.wav)|*.mp3;*.ogg;*.wav|"
                   "Data files (*.xml;*.json;*.txt)|*.xml;*.json;*.txt|All files (*.*)|*.*";
        r.MustExist = true;
        r.MultiSelect = true;
        if (!prompt_.PromptForFileName(r)) return;
        // The dialog's list of names may be empty even after a choice; the single FileName is used
        // then. The loop ignores the result of AddResourceFile, so one refused file does not stop
        // the others.
        std::vector<std::string> files = r.FileNames.empty() ? std::vector<std::string>{r.FileName} : r.FileNames;
        for (const std::string& file : files) AddResourceFile(file);
    }, [accepts] { return accepts(pftResource); });

    handle("ActionProjectAddSource", [this] {
        TFileDialogRequest r;
        r.Title = "Add a pascal source to the project";
        r.Filter = "Object Pascal Files (*.pas)|*.pas";
        r.DefaultExt = ExtPascal;
        r.InitialDir = project_->GetProjectPath();
        r.MustExist = true;
        r.MultiSelect = true;
        if (!prompt_.PromptForFileName(r)) return;
        AddExternalSources(r.FileNames.empty() ? std::vector<std::string>{r.FileName} : r.FileNames);
    }, [this, selectedKind] {
        uint8_t kind = selectedKind();
        // This compares positions in the node type enumeration, so the command is enabled for
        // whatever kinds lie from ntProject to ntUnit. Reordering the enumeration changes where it
        // is available.
        return project_ && kind >= ntProject && kind <= ntUnit;
    });

    // Used by both template commands. It fills the caller's request, and the chosen FileName
    // counts only when the result is true.
    auto templateDialog = [this](TFileDialogRequest& r) {
        r.Title = "Template";
        bool script = project_->Target == ptNodeJS || project_->Target == ptEspruino;
        r.Filter = std::string(script ? "Template files (*.js)|*.js" : "Template files (*.htm,*.html)|*.htm;*.html") +
                   "|All files (*.*)|*.*";
        r.MustExist = true;
        return prompt_.PromptForFileName(r);
    };
    handle("ActionProjectAddTemplate", [this, templateDialog] {
        TFileDialogRequest r;
        if (templateDialog(r)) AddTemplateFile(r.FileName);
    }, [this] { return project_ && !project_->Files.FindTemplate(pftHtml); });
    handle("ActionProjectChangeTemplate", [this, templateDialog] {
        TFileDialogRequest r;
        if (!templateDialog(r)) return;
        bool script = project_->Target == ptNodeJS || project_->Target == ptEspruino;
        // The old template goes before the new one is added, since CheckItemName would otherwise
        // refuse a replacement of the same name, such as an index.html from another folder. Its
        // page is closed first, and a refusal to close leaves the old template in place.
        if (TOrvelProjectFile* old = project_->Files.FindTemplate(script ? pftJS : pftHtml)) {
            if (TPageInfo* page = pages_->FindByProjectFile(old))
                if (!ClosePage(page->TabIndex)) return;
            project_->Files.Remove(old);
        }
        AddTemplateFile(r.FileName);
    }, [this] { return project_ && (project_->Files.FindTemplate(pftHtml) || project_->Files.FindTemplate(pftJS)); });

    handle("ActionProjectDeleteUnit", [this, selected] {
        if (TOrvelProjectFile* item = selected()) RemoveProjectItem(item);
    }, [this, selected, selectedKind] { return project_ && selected() && IsItemKind(selectedKind()); });

    handle("ActionProjectCopyName", [this, selected] {
        if (TOrvelProjectFile* item = selected()) view_.SetClipboardText(item->Name());
    }, [this, selected, selectedKind] {
        return project_ && !(stateFlags_ & msOpeningProject) && !destroyed_ && selected() && IsItemKind(selectedKind());
    });

    // Registers two mirrored commands from one body. The flag is captured by value, so each
    // handler keeps its own: the external one is enabled for an item that is still internal, and
    // the internal one for an item that is external.
    for (bool external : {true, false}) {
        handle(external ? "ActionProjectMakeExternal" : "ActionProjectMakeInternal", [this, selected, external] {
            TOrvelProjectFile* item = selected();
            if (!item) return;
            if (!external) {
                project_->MakeInternal(*item);
            } else {
                // Item names of units and forms carry no extension, so ExtPascal is added for the
                // file; a project named Demo becomes Demo.kpr. Other items, such as logo.png,
                // already have a file name for a name and keep it.
                std::string name = item->FileType() == pftUnit || item->FileType() == pftForm ? item->Name() + ExtPascal
                                   : item->FileType() == pftProject ? item->Name() + ".kpr" : item->Name();
                if (!project_->GetProjectPath().empty() &&
                    !ConfirmOverwrite(project_->GetProjectPath() + name, [this](const std::string& caption, const std::string& text) {
                        return prompt_.MessageDlg({text, caption, TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
                    }))
                    return;
                item->SetFileName(name);
                project_->Changed();
            }
            RefreshPageNames();
            services_.ProjectManager->Invalidate();
        }, [this, selected, external] {
            TOrvelProjectFile* item = project_ ? selected() : nullptr;
            return item && item->IsExternal() != external;
        });
    }

    handle("ActionProjectViewSource", [this] {
        TOrvelProjectFile* item = services_.ProjectManager->GetSelectedFile();
        uint8_t kind = services_.ProjectManager->GetSelectedNodeType();
        // The project node may have no file of its own selected; the project's main source is
        // shown for it instead.
        if (!item && kind == ntProject) item = project_->FindByType(pftProject);
        ViewProjectItem(item, kind);
    }, [this, selectedKind] {
        uint8_t kind = selectedKind();
        // The last comparison takes in every node kind numbered from ntJavaScript upwards, so a
        // kind added at the end of the enumeration gets this command as well.
        return project_ && (kind == ntProject || kind == ntForm || kind == ntUnit || kind >= ntJavaScript);
    });

    handle("ActionShowFiles", [this] {
        std::string folder = project_->GetProjectPath();
        // A project that has not been saved has no folder, so the temporary output folder is
        // shown.
        if (folder.empty()) folder = GetTemporaryOutputFolder();
        ShellOpen(folder);
    }, [this] { return project_ != nullptr; });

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

// Returns an empty text when the name may be used and otherwise the message to show, so callers
// test for empty. Pass the item being renamed, or null for a new one. The conflict is tested
// first, then a project's name by its own looser rule, then the unit name rule and last the
// extension. Without a project every name passes.
std::string TfrmMain::CheckItemName(const std::string& name, const TOrvelProjectFile* item) const {
    if (!project_) return {};
    TOrvelProjectFile* other = project_->FindByName(name);
    // Finding the item itself is no conflict, so a rename that still resolves to the same item is
    // allowed.
    if (other && other != item) return Format1(cNameConflict, name);
    // A project's name is free text ("Project 1"), but it names the project's
    // file: no folder, no control characters.
    if (item && item->FileType() == pftProject) {
        const bool plain = !name.empty() && name != "." && name != ".." &&
                           std::none_of(name.begin(), name.end(), [](char c) {
                               // The cast matters where char is signed: a UTF-8 byte such as 0xC3
                               // would be -61 there, fall below 0x20 and make an accented name
                               // illegal.
                               return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
                           });
        return plain ? std::string() : std::string(cIllegalName);
    }
    if (!IsValidUnitName(name)) return cIllegalName;
    // The extension may change only in case: logo.png can become photo.PNG but not photo.gif.
    if (item && KeepsExtension(*item) && !SameText(ExtractFileExt(name), ExtractFileExt(item->Name())))
        return cIllegalName;
    return {};
}

// The name goes in as the proposal and comes out as the trimmed answer; on cancel it is left
// untouched. The answer may be empty or break the naming rules, since nothing is checked here.
bool TfrmMain::AskItemName(std::string& name, const std::string& title, const std::string& text) {
    std::unique_ptr<IModalDialog> shown = view_.CreateDialog(TfrmEnterName::cClassName);
    // The view may supply its own dialog. If it gives none, or one of another class, the cast
    // yields null and the plain dialog on the stack takes its place, so the code below has a
    // dialog either way.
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

// Returns true only when the item was really removed. An unsupported type, a declined question or
// a page that will not close returns false before anything in the project has changed.
bool TfrmMain::RemoveProjectItem(TOrvelProjectFile* item) {
    if (!project_ || !item) return false;
    const char* question = nullptr;
    switch (item->FileType()) {
    case pftUnit: case pftResource: case pftJS: question = "Are you sure you want to remove this unit?"; break;
    case pftForm: question = "Are you sure you want to remove this form?"; break;
    case pftCss: question = "Are you sure you want to remove this CSS file?"; break;
    case pftHtml: question = "Are you sure you want to remove this HTML file?"; break;
    // Types not listed, the project's main source among them, cannot be removed through here.
    default: return false;
    }
    if (prompt_.MessageDlg({question, {}, TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes) return false;
    // The page refers to the item, so it has to close while the item still exists. If closing is
    // refused, the item stays.
    if (TPageInfo* page = pages_->FindByProjectFile(item))
        if (!ClosePage(page->TabIndex)) return false;
    // This comparison needs the item still in the project. Removing the style sheet also switches
    // the custom theme off, so the option does not outlive its file.
    if (item == project_->GetStyleSheetFile()) project_->Options.Linker.CustomTheme = false;
    // The name and kind are copied now because the item is not to be used after Remove, while
    // RemoveFromUses still needs the name.
    std::string name = item->Name();
    bool unit = item->FileType() == pftUnit || item->FileType() == pftForm;
    project_->Files.Remove(item);
    // Only units and forms are taken out of the uses clause, and only when the project has a main
    // source to edit.
    if (unit && project_->FindByType(pftProject)) RemoveFromUses(name);
    if (services_.ProjectManager) services_.ProjectManager->Rebuild();
    RequestBackgroundCompile();
    UpdateTitle();
    return true;
}

// True means that the opener was started, not that it found a program for the path. A failed start
// has already been reported by StartRunArguments.
bool TfrmMain::ShellOpen(const std::string& path) {
    // One argument, never through a shell; a name starting with "-" is no switch.
    return StartRunArguments({"xdg-open", !path.empty() && path[0] == '-' ? "./" + path : path}, {}, false) == 0;
}

// Deletes the copies that ViewProjectItem made. The error code overload keeps a failed removal
// from throwing out of the destructor, and the loop goes on to the next file.
TfrmMain::TTemporaryFiles::~TTemporaryFiles() {
    std::error_code ec;
    for (const std::string& file : Files) std::filesystem::remove(file, ec);
}

// Anything but a resource opens in an editor tab, reusing the page it already has. A media
// resource is written to a temporary file and handed to the desktop; other resources are silently
// ignored.
void TfrmMain::ViewProjectItem(TOrvelProjectFile* item, int kind) {
    if (!project_ || !item) return;
    if (kind != ntResource) {
        if (TPageInfo* page = pages_->FindByProjectFile(item)) SelectTab(page->TabIndex);
        else SelectTab(OpenProjectFilePage(item));
        return;
    }
    if (!IsMediaFile(item->Name())) return;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "trelvik-view-XXXXXX").string() +
                          ExtractFileExt(item->Name());
    // The template must end in six X characters plus a suffix of the given length: for logo.png
    // the suffix is .png and the length 4. The call writes the real name into the string, so from
    // here on it holds the path of the created file. Keeping the extension lets the desktop choose
    // a viewer.
    int fd = mkstemps(pattern.data(), static_cast<int>(ExtractFileExt(item->Name()).size()));
    if (fd < 0) throw zod::Exception("Cannot write a temporary copy of " + item->Name());
    fchmod(fd, S_IRUSR | S_IWUSR);
    std::vector<uint8_t> bytes = item->Data();
    // An external item may hold no bytes in memory, so its own file is read instead.
    if (bytes.empty() && item->IsExternal()) {
        std::ifstream in(item->GetFullFileName(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool written = true;
    // A single write may take only part of the data, so the loop continues from where it stopped.
    // If 4096 of 10000 bytes are taken, the next call offers the remaining 5904.
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) { written = false; break; }
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    // Recorded before the failure is raised, so that a partly written copy is deleted too. The
    // file cannot be removed right after opening, because the viewer runs on its own and may read
    // it later.
    viewedCopies_.Files.push_back(pattern);
    if (!written) throw zod::Exception("Cannot write a temporary copy of " + item->Name());
    ShellOpen(pattern);
}

// Adds one existing file as a unit that stays on disk. With relative set, the path must be
// absolute like the project's folder, because no relative path can be formed between an absolute
// and a relative one. False means that the user has been told why, or that there is no project.
bool TfrmMain::AddExternalSource(const std::string& fileName, bool relative) {
    if (!project_) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        prompt_.ShowMessage(Format1("Failed to access the file:\r%s", fileName));
        return false;
    }
    std::string name = ExtractItemName(fileName);
    if (project_->FindByName(name)) {
        prompt_.ShowMessage(Format1("The project already contain a unit or file with that name (%s)", name));
        return false;
    }
    if (std::string refused = CheckItemName(name, nullptr); !refused.empty()) {
        prompt_.ShowMessage(refused);
        return false;
    }
    std::string stored = fileName;
    if (relative) {
        // Worked out from the text of the paths alone, without reading the disk:
        // /work/app/src/Unit1.pas in the project folder /work/app/ is stored as src/Unit1.pas.
        stored = std::filesystem::path(fileName).lexically_normal()
                     .lexically_relative(std::filesystem::path(project_->GetProjectPath()).lexically_normal())
                     .generic_string();
    }
    auto item = std::make_unique<TOrvelProjectFile>(*project_, pftUnit);
    // Named first: a new name of an external item would move its file.
    item->SetName(name);
    item->SetFileName(stored);
    // Reload is given no path, so it has to follow SetFileName.
    item->Reload();
    TOrvelProjectFile* added = item.get();
    project_->AddFile(std::move(item));
    AddToUses(name, false);
    SelectTab(OpenProjectFilePage(added));
    return true;
}

// Files below the project folder are added where they are; others are copied into it first. The
// checks on each file are left to AddExternalSource, whose result is ignored so that one refused
// file does not end the batch.
void TfrmMain::AddExternalSources(const std::vector<std::string>& fileNames) {
    if (!project_ || fileNames.empty()) return;
    std::string folder = project_->GetProjectPath();
    if (folder.empty()) {
        prompt_.ShowMessage("Save the project before adding external sources: they are stored below its folder");
        return;
    }
    for (const std::string& file : fileNames) {
        if (IsInsideFolder(file, folder)) {
            AddExternalSource(std::filesystem::weakly_canonical(file).string(), true);
            continue;
        }
        // A project that names a file outside its folder is refused when opened:
        // the file is copied in, or left out.
        std::string copy = folder + ExtractFileNameEx(file);
        // Cancel here ends the whole batch, though files handled earlier stay added. Declining the
        // overwrite question below skips only the one file.
        if (prompt_.MessageDlg({Format1("The file %s lies outside the project folder.\rCopy it into the project folder?", file),
                                "Add External Source", TMsgDlgType::mtConfirmation, mbYes | mbCancel}) != mrYes)
            return;
        if (!ConfirmOverwrite(copy, [this](const std::string& caption, const std::string& text) {
                return prompt_.MessageDlg({text, caption, TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
            }))
            continue;
        std::error_code ec;
        // Overwriting is allowed because ConfirmOverwrite has already settled the matter; without
        // the option an existing file would make the copy fail.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            prompt_.ShowMessage(Format1("Failed to access the file:\r%s", file));
            continue;
        }
        AddExternalSource(std::filesystem::weakly_canonical(copy).string(), true);
    }
}

// The resource's name is the file name with its extension, and its content is read into the
// project. The name is checked before the file is opened, so a refused name costs no reading.
bool TfrmMain::AddResourceFile(const std::string& fileName) {
    if (!project_) return false;
    std::string name = ExtractFileNameEx(fileName);
    if (std::string refused = CheckItemName(name, nullptr); !refused.empty()) {
        prompt_.MessageDlg({refused, "Add Resource File(s)", TMsgDlgType::mtWarning, mbOK});
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        prompt_.ShowMessage(Format1("Failed to access the file:\r%s", fileName));
        return false;
    }
    std::vector<uint8_t> data(std::istreambuf_iterator<char>(in), {});
    auto item = std::make_unique<TOrvelProjectFile>(*project_, pftResource);
    item->SetName(name);
    item->SetData(std::move(data));
    // The item gets a file of its own only if the preference asks for it and the project has a
    // folder to hold it; otherwise the data stays inside the project.
    if (globals_.Preferences().IDE.ExternalItems && !project_->GetProjectPath().empty()) item->SetFileName(name);
    project_->AddFile(std::move(item));
    return true;
}

void TfrmMain::AddTemplateFile(const std::string& fileName) {
    if (!project_) return;
    std::string name = ExtractFileNameEx(fileName);
    if (std::string refused = CheckItemName(name, nullptr); !refused.empty()) {
        prompt_.MessageDlg({refused, "Template", TMsgDlgType::mtWarning, mbOK});
        return;
    }
    bool script = project_->Target == ptNodeJS || project_->Target == ptEspruino;
    // The target decides the type: a Node.js or Espruino project takes its template as JavaScript,
    // any other as HTML. The command that changes a template looks for the old one by the same
    // rule.
    auto item = std::make_unique<TOrvelProjectFile>(*project_, script ? pftJS : pftHtml);
    item->SetName(name);
    item->SetSource(LoadTextFile(fileName));
    item->SetIsTemplate(true);
    if (globals_.Preferences().IDE.ExternalItems && !project_->GetProjectPath().empty()) item->SetFileName(name);
    project_->AddFile(std::move(item));
}

// Names are handled in the order given, and that matters: a project file opens first and the names
// after it go into that project, while a source dropped ahead of it with no project open is
// skipped. Pascal files become external units and the rest resources. Each source is passed as a
// list of one, so cancelling its copy does not stop the remaining names.
void TfrmMain::HandleDroppedFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (HasFileExt(name, ExtProject) || HasFileExt(name, ExtLegacyProject)) OpenProject(name);
        else if (!project_) continue;
        else if (HasFileExt(name, ExtPascal)) AddExternalSources({name});
        else AddResourceFile(name);
    }
}

} // namespace orvel
