// The form page's live preview: the designed form compiled with the
// run-time library and rendered by an off-screen browser, its picture
// under the selection frame.
#include <QDir>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Designer.PreviewProgram.h"
#include "Orvel.Editors.Layout.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Project.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

namespace {

// Room for the surface's scroll bars.
constexpr int cPreviewMargin = 16;
// In milliseconds; with changes at 0, 60 and 120 the render comes at about 220.
constexpr int cPreviewDelay = 100;

// The project's style sheet wins; the default theme file is read only when project is null.
std::string previewStyleSheet(TOrvelProject* project) {
    try {
        if (project) return project->GetStyleSheet();
        std::string css;
        TryLoadTextFile(ResolveFileName(TGlobalFiles::GetDefaultThemeFileName()), css);
        return css;
    } catch (const std::exception&) {
        // A page without the theme still shows the form.
        return {};
    }
}

} // namespace

bool TfrmEditorLayout::IsLivePreview() const { return surface_->IsLivePreview(); }

// setChecked does not emit triggered, so the handler is called by hand, and after the check
// because it reads the new state from the action. Asking for the state already set starts no extra
// render.
void TfrmEditorLayout::SetLivePreview(bool on) {
    QAction* action = DesignAction("ActionLivePreview");
    if (!action->isEnabled() || action->isChecked() == on) return;
    action->setChecked(on);
    ActionPreviewExecute();
}

void TfrmEditorLayout::ActionPreviewExecute() {
    const bool on = DesignAction("ActionLivePreview")->isChecked();
    // The surface switches first, since the refresh and the frame callback both ask it whether the
    // preview is on. The bitmap is fitted before the timer starts because the refresh renders at
    // its size.
    surface_->SetLivePreview(on);
    if (on) {
        FitPreviewBitmap();
        livePreviewRefresh_->start();
        // The browser starts while the timer runs.
        EnsurePreviewBrowser();
    } else {
        // Drops a render still waiting; a frame that arrives later is ignored by the browser's
        // callback.
        livePreviewRefresh_->stop();
    }
}

void TfrmEditorLayout::FitPreviewBitmap() {
    const QSize size = surface_->Widget()->size() - QSize(cPreviewMargin, cPreviewMargin);
    // A widget of 816 x 616 gives 800 x 600; one of 10 x 10 would give -6 x -6, which expandedTo
    // raises to 1 x 1.
    surface_->SetBitmapSize(size.expandedTo(QSize(1, 1)));
}

void TfrmEditorLayout::QueueLivePreview() {
    // Restarting the one-shot timer renders once, after the last change of a run.
    if (livePreviewRefresh_ && IsLivePreview()) livePreviewRefresh_->start();
}

void TfrmEditorLayout::RefreshLivePreview() {
    if (!IsLivePreview() || !form_) return;
    ++livePreviewRenders_;
    // Read once so that the program and the browser work with the same size.
    const QSize size = surface_->BitmapSize();
    const std::string program = BuildPreviewProgram(form_->Root(), size.width(), size.height());

    TGlobalValues* globals = GlobalValues();
    TIDEProjectCompilerSite site;
    site.GetUnitSource = [](const std::string& unit, std::string& source) {
        IIDEService* ide = IDEService();
        return ide && ide->GetUnitSource(unit, source);
    };
    TIDEProject* project = nullptr;
    if (globals) {
        site.Repository = &globals->Repository();
        // Library units are asked first, then the run-time library, then the project; the first
        // hit ends the search.
        site.FindResourceFile = [globals](const std::string& name, std::string& path) {
            return globals->FindLibraryUnitFile(name, path) || globals->FindRTLUnitFile(name, path) ||
                   globals->FindProjectUnitFile(name, path);
        };
        if (globals->OnGetOpenProject) project = globals->OnGetOpenProject();
    }
    const TPreviewCompilation compiled =
        CompilePreviewProgram(program, std::move(site), globals ? &globals->Templates() : nullptr, project);
    if (!compiled.Compiled) {
        surface_->SetPreviewMessage(compiled.Message);
        return;
    }

    try {
        if (!previewFolder_) {
            previewFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvel-preview-XXXXXX");
            if (!previewFolder_->isValid()) {
                // The text is copied before reset destroys the folder object. The reset lets the
                // next refresh try again, since a folder is made only while the pointer is null.
                const std::string reason = previewFolder_->errorString().toStdString();
                previewFolder_.reset();
                throw zod::Exception("Cannot create the live preview's folder: " + reason);
            }
        }
        previewPageFile_ = previewFolder_->filePath("preview.html").toStdString();
        SaveTextFile(previewPageFile_, BuildPreviewPage(previewStyleSheet(project), compiled.JavaScript));
    } catch (const std::exception& e) {
        surface_->SetPreviewMessage(e.what());
        return;
    }
    if (!EnsurePreviewBrowser()) {
        surface_->SetPreviewMessage("The live preview needs the embedded browser");
        return;
    }
    previewBrowser_->Load(previewPageFile_, size);
}

// A failed attempt keeps nothing, so the next call asks the factory again.
bool TfrmEditorLayout::EnsurePreviewBrowser() {
    if (previewBrowser_) return true;
    previewBrowser_ = LivePreviewRendererFactory() ? LivePreviewRendererFactory()() : nullptr;
    if (!previewBrowser_) return false;
    previewBrowser_->OnFrame = [this](const QImage& frame) {
        if (!IsLivePreview()) return;
        ++livePreviewFrames_;
        surface_->SetPreviewFrame(frame);
    };
    return true;
}

void TfrmEditorLayout::SetUpLivePreview() {
    livePreviewRefresh_ = new QTimer(this);
    livePreviewRefresh_->setObjectName("LivePreviewRefresh");
    livePreviewRefresh_->setSingleShot(true);
    livePreviewRefresh_->setInterval(cPreviewDelay);
    // Exceptions end here because Qt does not support throwing out of a slot into its event loop;
    // this covers the steps that RefreshLivePreview runs outside its own try, such as the
    // compilation.
    connect(livePreviewRefresh_, &QTimer::timeout, this, [this] {
        try {
            RefreshLivePreview();
        } catch (const std::exception& e) {
            surface_->SetPreviewMessage(e.what());
        }
    });
    // The bitmap follows the widget at once, the render only after the delay.
    surface_->OnResized = [this] {
        if (!IsLivePreview()) return;
        FitPreviewBitmap();
        QueueLivePreview();
    };
}

} // namespace orvel
