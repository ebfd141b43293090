// The design surface of a form page: the form's component tree drawn one
// widget layer per component over a pinstriped background, edited with the
// mouse and the keyboard, and the designer commands that act on the
// selection. The surface keeps no property of its own: every gesture writes
// the model (TOrvelForm / TOrvelComponent) at once, and every model change
// repaints the component's layer through its IOrvelComponentLayer link.
//
// Coordinates: the surface's scene is the form's own coordinate system
// (the root form is the origin); a component's layer sits at its position
// summed over its containers. Scrolling and scaling are the view's and never
// change what is drawn where on the scene.
#pragma once

#include <QFont>
#include <QGraphicsView>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QGraphicsScene;

namespace orvel {

class TOrvelComponent;
class TOrvelForm;
class TWidgetLayer;
class TRubberBandLayer;

// The designer clipboard: the class name, one TAB, the component's XML. One
// copy pastes once (fetching empties it). The surface uses the shared
// services' clipboard when they exist, else one of its own for the run.
struct TDesignerClipboard {
    std::function<bool()> Has;
    std::function<std::string()> Fetch;
    std::function<void(std::string)> Store;
};

// Size...: what happens to the width and to the height.
enum class TSizeKind : uint8_t { NoChange, Minimum, Maximum, Explicit };
struct TSizeChoice {
    TSizeKind WidthKind = TSizeKind::NoChange;
    int64_t Width = 0;
    TSizeKind HeightKind = TSizeKind::NoChange;
    int64_t Height = 0;
};

// Align...: where the component goes inside its parent.
enum class THorizontalAlign : uint8_t { NoChange, Left, Center, Right, SameDistance };
enum class TVerticalAlign : uint8_t { NoChange, Top, Center, Bottom, SameDistance };
struct TAlignChoice {
    THorizontalAlign Horizontal = THorizontalAlign::NoChange;
    TVerticalAlign Vertical = TVerticalAlign::NoChange;
};

class TDesignSurface : public QGraphicsView {
    Q_OBJECT
public:
    // 2: the design background; 3: live preview (no background, no layers).
    enum TSurfaceKind : uint8_t { skDesign = 2, skLivePreview = 3 };
    static constexpr int cGrid = 8;

    explicit TDesignSurface(QWidget* parent = nullptr);
    ~TDesignSurface() override;

    // The form shown. SetForm does not take ownership: the caller keeps the
    // form alive while it is shown. AdoptForm takes it. Either replaces the
    // layers; none clears the surface. While shown, the surface answers the
    // form's OnComponentDelete (to drop the layers of deleted components).
    // While shown, components leave the tree only through the surface or
    // TOrvelForm::DeleteComponent; whatever replaces the tree (Assign, a
    // load, Clear) goes through AssignDesign, or ClearLayers before it and
    // BuildLayers after it.
    void SetForm(TOrvelForm* form);
    void AdoptForm(std::unique_ptr<TOrvelForm> form);
    void ClearForm() { SetForm(nullptr); }
    TOrvelForm* GetDesignForm() const noexcept { return form_; }
    // Replaces the shown form's tree with source's (layers rebuilt), the way
    // a page loads its design: the tree must not change under the layers.
    void AssignDesign(const TOrvelForm& source);

    // Layers for every component below the root not yet drawn, in pre-order;
    // ClearLayers drops the selection and every layer (no component freed).
    void BuildLayers();
    void ClearLayers();
    // The repaint of one component's area (after an edit outside the
    // surface, e.g. the inspector's).
    void RepaintComponent(TOrvelComponent& component);

    // The selection; none (or the root) clears it. Selecting a component
    // without a layer does nothing.
    TOrvelComponent* GetSelectedComponent() const;
    void SelectComponent(TOrvelComponent* component);
    void SelectComponentLayer(TOrvelComponent* component) { SelectComponent(component); }
    // Alt+Down: the next widget after the selected one in drawing order,
    // wrapping (the first when nothing is selected).
    void SelectNext();
    // The palette names no class ("Select", empty, or no handler).
    bool IsSelectMode() const;

    void SetSnapToGrid(bool value);
    bool GetSnapToGrid() const noexcept { return snapToGrid_; }
    // On: a press selects without moving or resizing.
    void SetNudgeBlocker(bool value) { nudgeBlocker_ = value; }
    bool GetNudgeBlocker() const noexcept { return nudgeBlocker_; }
    // The live preview hides the widget pictures (they still take the
    // mouse) and the pinstripes; the selection frame stays on top.
    void SetSurfaceKind(TSurfaceKind kind);
    TSurfaceKind GetSurfaceKind() const noexcept { return surfaceKind_; }
    // The browser's picture of the form, drawn at the top left while the
    // preview is on; a frame that comes while it is off changes nothing.
    void SetPreviewFrame(const QImage& frame);
    const QImage& GetPreviewFrame() const noexcept { return previewFrame_; }
    // Shown instead of the frame (a preview that did not compile); empty: none.
    void SetPreviewMessage(const std::string& text);
    const std::string& GetPreviewMessage() const noexcept { return previewMessage_; }

    // The drawn area (320 x 240 at first); it grows when a component is
    // dragged past its edge.
    QSize GetBitmapSize() const noexcept { return bitmapSize_; }
    void SetBitmapSize(QSize size);
    // The view's scale (1: one form pixel per screen pixel).
    void SetScale(double scale);
    double GetScale() const noexcept { return scale_; }
    // The face of the pictures' texts (the surface's font by default).
    void SetPictureFont(const QFont& font);
    const QFont& GetPictureFont() const noexcept { return pictureFont_; }

    // Commands on the selection. The Can... answers are the enabled states;
    // a command that cannot act does nothing. Failures raise zod::Exception
    // with the text to show; the model is unchanged then.
    bool CanCopy() const { return GetSelectedComponent() != nullptr; }
    bool CanCut() const { return CanCopy(); }
    bool CanDelete() const { return CanCopy(); }
    bool CanPaste() const;
    bool CanBringToFront() const { return CanCopy(); }
    bool CanSendToBack() const { return CanCopy(); }
    bool CanAlignToGrid() const { return selectionHasBounds(); }
    bool CanScale() const { return selectionHasBounds(); }
    bool CanSize() const { return selectionHasBounds(); }
    bool CanAlign() const { return selectionHasBounds(); }
    bool CanUndo() const { return false; }
    bool CanSelectAll() const { return false; }
    void Copy();
    void Cut();
    // Into the selected component, else the form: snapped to the grid and
    // 8 pixels right and down, with fresh names where the stored ones are
    // taken. "Wrong clipboard format!" for a text without TAB.
    void Paste();
    void DeleteSelected();
    // Drawing order only; the model keeps its order.
    void BringToFront();
    void SendToBack();
    void AlignToGrid();
    // The dialogs (modal, over the surface's window), then the change.
    void Scale();
    void Size();
    void Align();
    // The changes behind them: factor 0.5 halves the size, left and top stay.
    void ScaleSelected(double factor);
    void SizeSelected(const TSizeChoice& choice);
    void AlignSelected(const TAlignChoice& choice);
    // Keyboard moves: the band by (dx, dy); its right and bottom edges by
    // (dw, dh). The model takes the new bounds at once.
    void NudgeSelection(int dx, int dy);
    void ResizeSelection(int dw, int dh);

    // The layers in drawing order, and a component's layer (none when not
    // drawn); for the page and for tests.
    const std::vector<TWidgetLayer*>& Layers() const noexcept { return layers_; }
    TWidgetLayer* LayerOf(const TOrvelComponent* component) const;
    QGraphicsScene* Scene() const noexcept { return scene_; }
    // The selection frame's rectangle on the scene (empty while hidden).
    QRectF SelectionFrame() const;

    // Events. The component handed over is the model's; none of them is
    // needed for the surface to work.
    // The selected component, or the root when nothing is selected.
    std::function<void(TOrvelComponent* component)> OnSelectionChanged;
    // Moved or resized by the mouse or the keyboard.
    std::function<void(TOrvelComponent& component)> OnComponentMoved;
    // Drawn with the palette's class, or pasted (its subtree is new too):
    // the page lists it and adds its classes' units to the uses clause.
    std::function<void(TOrvelComponent& component)> OnComponentCreated;
    // Just before the component (and, before it, each of its children) goes.
    std::function<void(TOrvelComponent& component)> OnComponentDeleted;
    // The palette's selection text (a class name, or "Select").
    std::function<std::string()> OnGetPaletteSelection;
    // After a creation: the palette goes back to "Select".
    std::function<void()> OnResetPalette;
    // Double-click: the default event of the selected component (else the
    // root): "OnChange", "OnClick" or "OnCreate".
    std::function<void(const std::string& eventName)> OnEditDefaultEvent;
    // A command changed the model (delete, paste, scale, size, align, ...).
    std::function<void()> OnDesignChanged;
    // F12.
    std::function<void()> OnSwitchCodeDesign;
    // The view's size changed.
    std::function<void()> OnResized;
    // The context menu at that screen point, after a right press selected
    // the widget under it.
    std::function<void(const QPoint& globalPos)> OnContextMenu;
    // A gesture failed (e.g. the palette's class is not installed); the
    // commands raise instead. Default: an error box.
    std::function<void(const std::string& message)> OnShowError;
    TDesignerClipboard Clipboard;

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct TDrag;
    // A selection whose class has a position and a size.
    bool selectionHasBounds() const;
    // Where a new or pasted component goes: the selection, else the form.
    TOrvelComponent& insertionParent() const;
    void selectLayer(TWidgetLayer* layer);
    void addWidgetLayer(TOrvelComponent& component);
    void buildComponentLayers(TOrvelComponent& component);
    void removeLayersOf(TOrvelComponent& component);
    void restack();
    void selectionBandUserChange();
    void growBitmapTo(const QRectF& rect);
    void showError(const std::string& message);
    void createComponentAt(QPointF end);
    void setBandRect(const QRectF& rect);

    QGraphicsScene* scene_ = nullptr;
    std::unique_ptr<TOrvelForm> ownedForm_;
    TOrvelForm* form_ = nullptr;
    std::vector<TWidgetLayer*> layers_; // owned by the scene, drawing order
    TWidgetLayer* selected_ = nullptr;
    std::unique_ptr<TRubberBandLayer> selectionBand_;
    std::unique_ptr<TRubberBandLayer> creationBand_;
    std::unique_ptr<TDrag> drag_;
    QPointF dragStart_;
    // What the last press hit: the selection frame, or a widget it did not
    // select (Ctrl held); the release acts on it.
    bool pressedBand_ = false;
    bool pressedCtrl_ = false;
    bool pressed_ = false;
    TWidgetLayer* pressedWidget_ = nullptr;
    QSize bitmapSize_{320, 240};
    double scale_ = 1;
    QFont pictureFont_;
    TSurfaceKind surfaceKind_ = skDesign;
    QImage previewFrame_;
    std::string previewMessage_;
    bool snapToGrid_ = true;
    bool nudgeBlocker_ = false;
};

} // namespace orvel
