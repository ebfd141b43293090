// The Trelvik window on Qt: it shows the state of the main window's logic
// (TfrmMain) and forwards the user's input to it. Nothing here decides
// what a command does.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "Orvel.Docking.Client.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.Widgets.Actions.h"
#include "Orvel.Widgets.ComponentPalette.h"
#include "Orvel.Widgets.EditTarget.h"

namespace orvel {

class TMainWindowWidget : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    TMainWindowWidget(TGlobalValues& globals, std::vector<std::string> arguments);
    ~TMainWindowWidget() override;

    TfrmMain& Main() { return *main_; }
    // Shows the window's commands as Qt actions (tool buttons of pages share them).
    TActionBridge& Bridge() { return *bridge_; }
    // Shows the window where it was last closed (maximised the first time).
    void ShowWithPlacement();
    // The user's own file with the window's placement.
    static std::string PlacementFileName();

    // IMainView
    void SetCaption(const std::string& caption) override;
    void SetStatusPanel(int index, const std::string& text) override;
    void RequestClose() override;
    void ProcessMessages() override;
    void QueueOnMainThread(std::function<void()> call) override;
    void BringToFront() override {
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
    }
    TFrameCustom* CreatePage(TPageKind kind) override;
    TFrameCustom* CreateHiddenDesigner() override;
    void DestroyPage(TFrameCustom* page) override;
    void TabsChanged() override;
    void LayoutsChanged() override;
    IDockHostFactory& DockHosts() override { return hosts_; }
    TDockFrameClass ToolFrameClass(const std::string& className) override;
    bool LoadDockLayout(const std::string& fileName) override;
    bool SaveDockLayout(const std::string& fileName) override;
    void ApplyDefaultDockLayout() override;
    void SetToolbarVisible(bool visible) override;
    bool IsToolbarVisible() const override;
    std::unique_ptr<IModalDialog> CreateDialog(const std::string& className) override;
    std::unique_ptr<IModalDialog> CreateLayoutsDialog(TManageLayouts& layouts) override;
    std::unique_ptr<IModalDialog> CreateReloadDialog(TReloadChangedFiles& dialog) override;
    std::unique_ptr<IModalDialog> CreateCompareDialog(TFileCompare& compare) override;
    void StartTimer(int ms, std::function<void()> call) override;
    void SetWindowSize(int width, int height) override;
    IEditTarget* FocusedEditTarget() override { return editTarget_.Current(); }
    // The Edit menu's knowledge of the focused control; other areas add their controls.
    TFocusedEditTarget& EditTargets() { return editTarget_; }
    void SetClipboardText(const std::string& text) override;
    IComponentPaletteService* ComponentPalette() override { return palette_; }
    void SetWaitCursor(bool busy) override;
    // Windows of other areas that CreateDialog makes by class name; an empty
    // factory takes it back.
    using TDialogFactory = std::function<std::unique_ptr<IModalDialog>()>;
    void RegisterDialog(const std::string& className, TDialogFactory factory);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Guard(const std::function<void()>& f);
    void BuildToolbar();
    void BuildEditorArea();
    void BuildStatusBar();
    TfrmDockClient* Dock(const char* frameClass) const;
    void SavePlacement();

    TGlobalValues& globals_;
    std::map<std::string, TDialogFactory> dialogs_;
    TDockHostFactory hosts_;
    TFocusedEditTarget editTarget_{this};
    std::unique_ptr<TActionBridge> bridge_;
    std::unique_ptr<TfrmMain> main_;
    QToolBar* panelClassic_ = nullptr;
    QComboBox* layouts_ = nullptr;
    TFrameComponentPalette* palette_ = nullptr;
    QWidget* tabRow_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QComboBox* unitSelector_ = nullptr;
    QWidget* frameHost_ = nullptr;
    QVBoxLayout* frameLayout_ = nullptr;
    QMenu* pagesPop_ = nullptr;
    std::array<QLabel*, 4> status_{};
    QTimer idle_;
    bool shown_ = false;
    bool closed_ = false;
    bool syncing_ = false;
};

} // namespace orvel
