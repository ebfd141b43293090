// Trelvik's entry: the crash reporter, the application, the shared
// services, the main window and the message loop; the shared services go
// last.
//
// ORVEL_AUTO_PROMPT set (a file name, or "-" for the error output) answers
// every message box and dialog without showing it and records each one
// there, for runs without a user. A run without a display (the offscreen
// platform) is such a run too: nobody could answer, so it never waits.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Orvel.Browser.Engine.h"
#include "Orvel.Browser.LivePreview.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.GotoLine.h"
#include "Orvel.Editors.Layout.h"
#include "Orvel.Editors.LayoutWiring.h"
#include "Orvel.Editors.WelcomeBrowser.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Espruino.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.CrashReport.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Tools.ImportWiring.h"
#include "Orvel.Tools.Wiring.h"
#include "Orvel.Window.ChromiumBrowser.h"
#include "Orvel.Widgets.FormPage.h"
#include "Orvel.Widgets.Prompt.h"

namespace {

using namespace orvel;

// What escapes an event handler is shown, not fatal.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void(const std::exception&)> OnException;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (OnException) OnException(e);
        }
        return false;
    }
};

std::unique_ptr<IPrompt> MakePrompt() {
    const char* target = std::getenv("ORVEL_AUTO_PROMPT");
    const QString platform = QGuiApplication::platformName();
    const bool unattended = platform == "offscreen" || platform == "minimal";
    if ((!target || !*target) && !unattended) return std::make_unique<TQtPrompt>();
    auto prompt = std::make_unique<TScriptedPrompt>();
    // The index window asks nothing: it runs and closes by itself.
    prompt->OnDialog = [](IModalDialog& dialog) -> int {
        return dialog.DialogClassName() == "TfrmRTLIndex" ? dialog.ExecuteModal() : mrCancel;
    };
    std::string file = target && *target ? target : "-";
    prompt->OnRecord = [file](const std::string& line) {
        if (file == "-") {
            std::fprintf(stderr, "%s\n", line.c_str());
            return;
        }
        std::ofstream(file, std::ios::app) << line << "\n";
    };
    return prompt;
}

// The embedded browser's switches are fixed before the application exists,
// so the two preferences they follow are read this early.
TWebEngineSettings ReadWebEngineSettings() {
    TWebEngineSettings settings;
    const std::string file = TGlobalFiles::GetPreferencesFileName();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        TIDEPreferences preferences;
        preferences.SaveOnDestroy = false;
        try {
            preferences.LoadFromFile(file);
        } catch (const std::exception&) {
            // What was read stands; the shared services report the fault.
        }
        settings.UseProxy = preferences.IDE.UseProxy;
        settings.SoftwareRendering = preferences.Browser.SoftwareRendering;
    }
    // Without a GPU (a virtual X server, no display) there is nothing to
    // accelerate with.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        settings.SoftwareRendering = true;
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    InstallCrashReporter(TGlobalFiles::GetDataFolder());
    PrepareWebEngine(ReadWebEngineSettings());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    QCoreApplication::setOrganizationName("Brennic");

    std::vector<std::string> arguments;
    QStringList qtArguments = QCoreApplication::arguments();
    for (int i = 1; i < qtArguments.size(); ++i) arguments.push_back(qtArguments[i].toStdString());

    std::unique_ptr<IPrompt> prompt = MakePrompt();
    TStderrLog log;
    int exitCode = 0;
    try {
        TGlobalValues globals({prompt.get(), &log, [&exitCode] {
                                   exitCode = 1;
                                   QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); },
                                                             Qt::QueuedConnection);
                               }, {}});
        app.OnException = [&globals](const std::exception& e) { globals.ApplicationEventsException(nullptr, &e); };
        {
            TEditorWiring* wiringRef = nullptr;
            SetSourcePageFactory([&wiringRef](QWidget* parent) -> TFramePlainText* {
                auto* page = new TfrmEditorSource(parent);
                if (wiringRef) wiringRef->AttachPage(*page);
                return page;
            });
            // The form pages' live preview renders in the embedded browser.
            SetLivePreviewRendererFactory(CreateLivePreviewBrowser);
            SetFormPageFactory([&wiringRef](QWidget* parent) -> TFramePlainText* {
                auto* page = new TfrmEditorLayout(parent);
                if (wiringRef) wiringRef->AttachPage(*page);
                return page;
            });
            TMainWindowWidget* windowRef = nullptr;
            SetWelcomePageFactory([&globals, &windowRef](QWidget* parent) -> TFrameCustom* {
                auto* page = new TfrmBrowser(parent);
                page->FindCommand = [&windowRef](const char* name) -> TCustomAction* {
                    return windowRef ? windowRef->Main().FormActions.Find(name) : nullptr;
                };
                page->OnOpenRecent = [&windowRef](const std::string& file) {
                    if (windowRef) windowRef->Main().OpenProject(file);
                };
                page->History = [&globals] { return globals.LoadHistory(); };
                page->RecentFilesCount = globals.Preferences().IDE.RecentFilesCount;
                return page;
            });
            std::unique_ptr<TfrmGotoLineNumber> previewGotoLine;
            SetPreviewViewFactory([&](TPreviewWindow& model) -> std::unique_ptr<IPreviewView> {
                auto browser = std::make_unique<TfrmChromeBrowser>(model, *prompt);
                browser->AskGotoLine = [&globals, &prompt, &previewGotoLine](int current, int& line) {
                    auto& recent = globals.Preferences().Browser.GotoLineNumber;
                    if (!previewGotoLine) {
                        previewGotoLine = std::make_unique<TfrmGotoLineNumber>(*prompt);
                        previewGotoLine->LoadRecent(recent);
                    }
                    int32_t chosen = current;
                    if (!ExecuteGotoLine(*previewGotoLine, *prompt, current, chosen)) return false;
                    previewGotoLine->SaveRecent(recent);
                    previewGotoLine->LoadRecent(recent);
                    line = chosen;
                    return true;
                };
                return browser;
            });
            TMainWindowWidget window(globals, arguments);
            windowRef = &window;
            EditorServices().ProjectName = [&window] {
                return window.Main().Project() ? window.Main().Project()->Name() : std::string();
            };
            TEditorWiring wiring(window, globals, *prompt);
            wiringRef = &wiring;
            TDesignerWiring designer(window, globals);
            TToolsWiring tools(window, globals, *prompt);
            TImportToolsWiring imports(window, globals, *prompt);
            TEspruinoWiring espruino(window, globals, *prompt);
            // Pages the command line opened came before the wiring.
            for (const auto& info : *window.Main().GetPageInfoList())
                if (auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame)) wiring.AttachPage(*page);
            if (auto* qtPrompt = dynamic_cast<TQtPrompt*>(prompt.get())) qtPrompt->SetParent(&window);
            window.ShowWithPlacement();
            int rc = app.exec();
            // The preview's window goes with the main window, before the factory's captures.
            SetPreviewViewFactory(nullptr);
            if (exitCode == 0) exitCode = rc;
            // A build the command line asked for that failed fails the run.
            if (exitCode == 0) exitCode = window.Main().CommandLineExitCode();
        }
        app.OnException = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trelvik: %s\n", e.what());
        return 1;
    }
    return exitCode;
}
