// The form page: the form unit's source editor with the design surface
// beside it. It switches between source, design and both side by side,
// keeps the inspector and the palette in step with the surface, writes
// event handlers into the unit and stores unit and form document together.
#pragma once

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Orvel.Common.Components.h"
#include "Orvel.Designer.PreviewRenderer.h"
#include "Orvel.Editors.LayoutSurface.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.ToolServices.h"
#include "Orvel.IDE.VisualDesigner.h"

namespace orvel {

// What the form pages use of the inspector, the palette and the window,
// set up by the wiring (and by tests); an empty function does nothing.
struct TDesignerServices {
    std::function<void(TOrvelComponent* component)> InspectComponent;
    std::function<void()> ClearInstances;
    std::function<void(const std::string& name, TOrvelComponent* component)> AddInstance;
    std::function<void(TOrvelComponent* component)> RemoveInstance;
    std::function<void()> RefreshEvents;
    // The palette's chosen class ("Select" or empty: none), and back to "Select".
    std::function<std::string()> PaletteSelection;
    std::function<void()> ResetPalette;
    // A read-only page of the window with the text.
    std::function<void(const std::string& caption, const std::string& text)> ShowText;
    std::function<void(const std::string& text)> SetClipboardText;
    // The designer clipboard of the shared services.
    std::function<bool()> ClipboardHas;
    std::function<std::string()> ClipboardFetch;
    std::function<void(std::string)> ClipboardStore;
    // The palette's buttons pressed as a click would (tests, scripts).
    std::function<bool(const std::string& className)> SelectPaletteClass;
};
TDesignerServices& DesignerServices();

class TfrmEditorLayout : public TfrmEditorSource,
                         public IVisualDesigner,
                         public IFormPageView,
                         public IFormDesignPage {
    Q_OBJECT
public:
    explicit TfrmEditorLayout(QWidget* parent = nullptr);
    ~TfrmEditorLayout() override;

    TDesignSurfaceLink& Surface() const { return *surface_; }
    TOrvelForm* GetDesignForm() const { return form_.get(); }
    QSplitter* Splitter() const { return split_; }
    QWidget* SourcePanel() const { return pageSource_; }
    QWidget* DesignPanel() const { return pageLayout_; }
    QToolBar* ToolBarDesigner() const { return toolBarDesigner_; }
    QAction* DesignAction(const char* name) const;
    QMenu* PopDesign() const { return popDesign_; }
    TPopupMenu& DesignMenu() noexcept { return designMenu_; }

    // TFrameCustom
    bool IsModified() override;
    void LoadPage() override;
    void SavePage() override;
    // IVisualDesigner
    void LoadDesign() override;
    void ApplyDesign() override;
    // IFormPageView
    double GetSplitRatio() const override;
    void SetSplitRatio(double value) override;
    bool IsSplitView() const override { return splitView_; }
    void ShowSplitView() override;
    void ShowEditor(bool forced) override;
    void ShowDesigner() override;
    void PageActivated() override;
    std::string GetDesignText() override;
    // Reads a form document into the surface's form, asking about the
    // properties and classes the packages lack.
    void ReadDesignText(const std::string& text);
    // IFormDesignPage
    void SelectComponent(TOrvelComponent* component) override;
    std::string GotoEventHandler(const std::string& eventName) override;
    void ShowEditor() override { ShowEditor(false); }

    bool IsSourceVisible() const { return !pageSource_->isHidden(); }
    bool IsDesignVisible() const { return !pageLayout_->isHidden(); }
    void ShowLine(int column, int line);
    // The splitter was dragged to give the source that width.
    void SplitterMoved(int sourceWidth);
    void ClampSplitRatio();
    // Renames the form to the class of this unit that descends from TOvForm
    // (else to the unit's name).
    void RenameFormToMatch();
    // "var", the declarations and the creation code of the selected
    // component's subtree.
    std::string ComponentToCode() const;
    void ViewXML();
    // Draws the components added through the model since the design loaded.
    void BuildLayers() {
        surface_->BuildLayers();
        UpdateInstanceList();
    }
    void UpdateInstanceList();
    void UpdatePropertyInspector();

    // The live preview. The timer renders once, 100 ms after the last design
    // change while the preview is on.
    QTimer* LivePreviewRefresh() const { return livePreviewRefresh_; }
    bool IsLivePreview() const;
    void SetLivePreview(bool on);
    // Compiles the preview program and loads its page into the off-screen
    // browser; a program that does not compile shows its first message.
    void RefreshLivePreview();
    // Refreshes so far, frames copied so far (tests, and the curious).
    int LivePreviewRenderCount() const noexcept { return livePreviewRenders_; }
    int LivePreviewFrameCount() const noexcept { return livePreviewFrames_; }
    // The page file of the last refresh (in a private folder that goes with
    // the page); empty before the first.
    std::string LivePreviewPageFile() const { return previewPageFile_; }

    double SplitRatio = 0.5;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void ExtendContextMenu(TMenuItem& items) override;

private:
    void BuildDesignActions();
    void RegisterDesignMenu();
    void WireSurface();
    void ComponentCreated(TOrvelComponent* component);
    void DesignChanged();
    void ActionPreviewExecute();
    // The bitmap follows the surface less the scroll bars' room.
    void FitPreviewBitmap();
    void QueueLivePreview();
    void SetUpLivePreview();
    // Made on first use; false without the embedded browser.
    bool EnsurePreviewBrowser();
    // The questions while a design is read; Ignore skips the element.
    void AskNotFound(const std::string& text, int& action);
    void WireReader(TOrvelComponent& root);
    // Focus the editor or the surface once the switch is laid out.
    void QueueFocus(QWidget* widget);
    int ClientWidth() const;
    void ApplySplitWidth();
    std::string GotoEventHandlerOnce(const std::string& eventName, bool mayRename);

    std::unique_ptr<TOrvelForm> form_;
    std::unique_ptr<TDesignSurfaceLink> surface_;
    QSplitter* split_ = nullptr;
    QWidget* pageSource_ = nullptr;
    QWidget* pageLayout_ = nullptr;
    QToolBar* toolBarDesigner_ = nullptr;
    QMenu* popDesign_ = nullptr;
    // PopDesign as the shortcut manager sees it, under "Design".
    TPopupMenu designMenu_;
    zod::RefPtr<IKeyboardShortcutManager> designShortcuts_;
    std::map<std::string, QAction*> designActions_;
    bool designModified_ = false;
    bool loadingDesign_ = false;
    bool settingSplit_ = false;
    bool splitView_ = false;
    bool applyQueued_ = false;
    QTimer* livePreviewRefresh_ = nullptr;
    std::unique_ptr<ILivePreviewRenderer> previewBrowser_;
    std::unique_ptr<QTemporaryDir> previewFolder_;
    std::string previewPageFile_;
    int livePreviewRenders_ = 0;
    int livePreviewFrames_ = 0;
};

} // namespace orvel
