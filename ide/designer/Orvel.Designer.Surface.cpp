/*
 * Shows a form's components as widget layers on a graphics scene and turns mouse, keys and
 * commands into changes of the model. The list layers_ sets the order for hit testing, SelectNext
 * and restack, with the front at its end. Drags and arrow keys go through setBandRect, which moves
 * the selection frame and the picture and then writes the bounds to the component; commands such
 * as ScaleSelected write to the component, and the frame follows through the layer's OnChanged.
 * Layers point at components, so they are dropped before the form is replaced or reassigned. Scene
 * coordinates count from the root, stored bounds from the parent.
 */
#include "Orvel.Designer.Surface.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <pugixml.hpp>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <utility>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Dialog.AlignComponent.h"
#include "Orvel.Dialog.ScaleComponent.h"
#include "Orvel.Dialog.SizeComponent.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.VisualDesigner.Layers.h"

namespace orvel {

namespace {

// Widget layers get small values counted from 1, so the selection frame stays above them however
// many there are.
constexpr double cBandZ = 1e9;
const char* const cWrongClipboardFormat = "Wrong clipboard format!";

// Nearest integer, halves to even.
int64_t roundEven(double v) {
    // Casting NaN or infinity to an integer is undefined, so both become 0 first. In the default
    // rounding mode nearbyint turns 2.5 into 2 and 3.5 into 4.
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::nearbyint(v));
}

// The parent's place on the surface (the root is the origin).
QPointF originOf(const TOrvelComponent& parent) {
    return parent.Parent() ? ComponentBox(parent).topLeft() : QPointF(0, 0);
}

// Counts the exact, case-sensitive stored name in c and its whole subtree. A component without the
// property adds nothing itself, but its children are still searched.
int countName(const TOrvelComponent& c, const std::string& name) {
    int n = 0;
    if (const TOrvelProperty* p = c.FindProperty("Name"); p && OrvelValueToText(p->Value) == name) ++n;
    for (int i = 0; i < c.ChildCount(); ++i) n += countName(*c.Child(i), name);
    return n;
}

// Pasted children whose stored names are taken get the lowest free name of
// their class, as a new component would.
void freshenNames(TOrvelComponent& root, TOrvelComponent& c) {
    for (int i = 0; i < c.ChildCount(); ++i) {
        TOrvelComponent& child = *c.Child(i);
        if (child.HasProperty("Name")) {
            std::string name = child.GetName();
            // The child is already in the tree and counts itself, so 1 means the name is unique
            // and 2 or more means a clash.
            if (name.empty() || countName(root, name) > 1) {
                std::string base = child.GetDefaultName();
                // With the base Button, and Button1 and Button2 in use, n runs to 3 and the child
                // becomes Button3.
                for (int n = 1;; ++n) {
                    std::string candidate = base + std::to_string(n);
                    if (root.IsNameUnused(candidate)) {
                        child.SetName(candidate);
                        break;
                    }
                }
            }
        }
        // The child has its final name before the search goes deeper, so its children and later
        // siblings find that name taken.
        freshenNames(root, child);
    }
}

// A process-wide clipboard for surfaces made without the shared services.
std::string& localClipboard() {
    static std::string text;
    return text;
}

} // namespace

// What a drag of the frame started from. Each move is worked out from Start and StartRect, not
// from the last position, so snapping does not add up errors along the way.
struct TDesignSurface::TDrag {
    TRubberBandLayer::TDragState State = TRubberBandLayer::dsNone;
    QPointF Start;
    QRectF StartRect;
};

TDesignSurface::TDesignSurface(QWidget* parent) : QGraphicsView(parent) {
    scene_ = new QGraphicsScene(this);
    // Without an index the scene has no search tree to update each time a layer moves during a
    // drag.
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene_);
    scene_->setSceneRect(0, 0, bitmapSize_.width(), bitmapSize_.height());
    // Qt centres a scene smaller than its view by default; this keeps the surface's origin in the
    // top left corner.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves arrive just while a button is held, and mouseMoveEvent could not
    // show the resize cursors on hover.
    viewport()->setMouseTracking(true);
    pictureFont_ = font();
    // GlobalValues is asked on each call and not once here, so all three functions use the shared
    // clipboard whenever it exists. The three belong together: replace one and the others must
    // look at the same store.
    Clipboard.Has = [] { return GlobalValues() ? GlobalValues()->HasDesignerClipboard() : !localClipboard().empty(); };
    Clipboard.Fetch = [] {
        if (GlobalValues()) return GlobalValues()->FetchDesignerClipboard();
        std::string text;
        // Fetching takes the text out: after the swap the local clipboard is empty and Has answers
        // false.
        std::swap(text, localClipboard());
        return text;
    };
    Clipboard.Store = [](std::string text) {
        if (GlobalValues()) GlobalValues()->StoreDesignerClipboard(std::move(text));
        else localClipboard() = std::move(text);
    };
}

TDesignSurface::~TDesignSurface() {
    // The owner may be half gone already: it hears nothing more.
    OnSelectionChanged = nullptr;
    OnComponentDeleted = nullptr;
    OnDesignChanged = nullptr;
    // The layers point into the form: they go first.
    SetForm(nullptr);
}

// ---------------------------------------------------------------------------
// The form and its layers

void TDesignSurface::SetForm(TOrvelForm* form) {
    // Has to run while form_ is still the old form, because dropping a selection reports that
    // form's root to OnSelectionChanged.
    ClearLayers();
    // The old form may live on, and its hook holds this surface's address.
    if (form_) form_->OnComponentDelete = nullptr;
    form_ = form;
    // An owned form is freed once another one, or none, is shown. AdoptForm passes the owned
    // pointer itself, which is why that case is left out.
    if (ownedForm_ && ownedForm_.get() != form) ownedForm_.reset();
    if (!form_) return;
    // The listener is told first, while the component still has its layer.
    form_->OnComponentDelete = [this](TOrvelForm&, TOrvelComponent& c) {
        if (OnComponentDeleted) OnComponentDeleted(c);
        removeLayersOf(c);
    };
    BuildLayers();
}

void TDesignSurface::AdoptForm(std::unique_ptr<TOrvelForm> form) {
    if (form && form.get() == form_) return;
    // Takes the old form off the surface before ownedForm_ is overwritten, since the assignment
    // would delete a form that layers still point into. A null form ends here with an empty
    // surface.
    SetForm(nullptr);
    ownedForm_ = std::move(form);
    SetForm(ownedForm_.get());
}

void TDesignSurface::AssignDesign(const TOrvelForm& source) {
    if (!form_) return;
    // The layers hold pointers to components, so they go before Assign changes the tree and are
    // built again from the result. Nothing is selected afterwards.
    ClearLayers();
    form_->Assign(source);
    BuildLayers();
}

void TDesignSurface::BuildLayers() {
    if (!form_) return;
    TOrvelComponent& root = form_->Root();
    // The root has no layer of its own; the surface itself stands for it.
    for (int i = 0; i < root.ChildCount(); ++i) buildComponentLayers(*root.Child(i));
    // A design larger than the surface can be scrolled to.
    QRectF all;
    // Without layers the united rectangle stays null, and growBitmapTo leaves the size alone.
    for (TWidgetLayer* l : layers_) all |= l->Box();
    growBitmapTo(all);
}

// Adds a parent before its children, so the hit test, which reads layers_ backwards, meets the
// child first. A component of class TOvForm gets no picture but its children do, and the LayerOf
// test keeps a component from getting a second layer.
void TDesignSurface::buildComponentLayers(TOrvelComponent& component) {
    if (!SameText(component.GetClassName(), "TOvForm") && !LayerOf(&component)) addWidgetLayer(component);
    for (int i = 0; i < component.ChildCount(); ++i) buildComponentLayers(*component.Child(i));
}

void TDesignSurface::addWidgetLayer(TOrvelComponent& component) {
    auto* layer = new TWidgetLayer(component, &pictureFont_);
    // A layer made while a preview is showing starts hidden; SetSurfaceKind shows it on the way
    // back to the design.
    layer->setVisible(surfaceKind_ == skDesign);
    layer->OnChanged = [this](TWidgetLayer& l) {
        // The selection frame follows its widget when the model moves it.
        if (&l == selected_ && selectionBand_ && selectionBand_->Rect() != l.Box()) selectionBand_->SetRect(l.Box());
    };
    layer->setZValue(double(layers_.size() + 1));
    scene_->addItem(layer);
    layers_.push_back(layer);
}

void TDesignSurface::ClearLayers() {
    // Deselecting comes first, so that the frame lets go of its child layer before that layer is
    // deleted.
    selectLayer(nullptr);
    drag_.reset();
    creationBand_.reset();
    selectionBand_.reset();
    pressedWidget_ = nullptr;
    std::vector<TWidgetLayer*> layers;
    // The swap empties layers_ before the first delete, so code that runs during a deletion finds
    // no dead pointers in it. Deleting an item also takes it out of the scene.
    layers.swap(layers_);
    for (TWidgetLayer* l : layers) delete l;
}

// Drops the layer of this one component. Its children are not looked at, because the form's delete
// hook reports each of them separately.
void TDesignSurface::removeLayersOf(TOrvelComponent& component) {
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](TWidgetLayer* l) { return l->Component() == &component; });
    if (it == layers_.end()) {
        component.Layer = nullptr;
        return;
    }
    TWidgetLayer* layer = *it;
    // selected_ and pressedWidget_ are plain pointers and would dangle after the delete below.
    if (layer == selected_) selectLayer(nullptr);
    if (layer == pressedWidget_) pressedWidget_ = nullptr;
    layers_.erase(it);
    delete layer;
    component.Layer = nullptr;
}

// Makes the scene's stacking match layers_ again after a layer has moved within the list: the
// first gets 1, the last gets the number of layers.
void TDesignSurface::restack() {
    for (size_t i = 0; i < layers_.size(); ++i) layers_[i]->setZValue(double(i + 1));
}

TWidgetLayer* TDesignSurface::LayerOf(const TOrvelComponent* component) const {
    if (!component) return nullptr;
    for (TWidgetLayer* l : layers_)
        if (l->Component() == component) return l;
    return nullptr;
}

void TDesignSurface::RepaintComponent(TOrvelComponent& component) {
    if (TWidgetLayer* l = LayerOf(&component)) l->Repaint();
}

// ---------------------------------------------------------------------------
// Selection

TOrvelComponent* TDesignSurface::GetSelectedComponent() const { return selected_ ? selected_->Component() : nullptr; }

// Null and the root, which has no parent, clear the selection. A component without a layer leaves
// the selection as it is.
void TDesignSurface::SelectComponent(TOrvelComponent* component) {
    if (!component || !component->Parent()) {
        selectLayer(nullptr);
        return;
    }
    if (TWidgetLayer* l = LayerOf(component)) selectLayer(l);
}

void TDesignSurface::selectLayer(TWidgetLayer* layer) {
    // Selecting the same layer again sends no second OnSelectionChanged.
    if (layer == selected_) return;
    if (selectionBand_) {
        selectionBand_->SetChild(nullptr);
        selectionBand_->hide();
    }
    selected_ = layer;
    if (layer) {
        // The frame is made on first use and then kept, hidden while nothing is selected. It takes
        // the current scale here because SetScale can reach just a frame that already exists.
        if (!selectionBand_) {
            selectionBand_ = std::make_unique<TRubberBandLayer>(true);
            selectionBand_->setZValue(cBandZ);
            selectionBand_->SetViewScale(scale_);
            scene_->addItem(selectionBand_.get());
        }
        selectionBand_->SetRect(layer->Box());
        selectionBand_->SetChild(layer);
        selectionBand_->show();
    }
    // With no layer selected the listener gets the form's root, and null when there is no form at
    // all.
    if (OnSelectionChanged) OnSelectionChanged(layer ? layer->Component() : form_ ? &form_->Root() : nullptr);
}

void TDesignSurface::SelectNext() {
    if (layers_.empty()) return;
    size_t next = 0;
    if (selected_) {
        auto it = std::find(layers_.begin(), layers_.end(), selected_);
        // Wraps around: with three layers and the last one selected, (2 + 1) % 3 gives index 0.
        next = it == layers_.end() ? 0 : (size_t(it - layers_.begin()) + 1) % layers_.size();
    }
    selectLayer(layers_[next]);
}

QRectF TDesignSurface::SelectionFrame() const {
    // The frame outlives a selection, so its visibility has to be tested as well as its existence.
    return selectionBand_ && selectionBand_->isVisible() ? selectionBand_->Rect() : QRectF();
}

// Without a palette handler, or when it returns no text, the surface selects; any other text but
// "Select" is taken as the class to create.
bool TDesignSurface::IsSelectMode() const {
    if (!OnGetPaletteSelection) return true;
    std::string text = OnGetPaletteSelection();
    return text.empty() || SameText(text, "Select");
}

// ---------------------------------------------------------------------------
// Settings

void TDesignSurface::SetSnapToGrid(bool value) { snapToGrid_ = value; }

void TDesignSurface::SetSurfaceKind(TSurfaceKind kind) {
    surfaceKind_ = kind;
    // The layers are hidden, not removed, so the selection and the link to the model outlast a
    // preview.
    for (TWidgetLayer* l : layers_) l->setVisible(kind == skDesign);
    if (kind == skDesign) {
        // The next preview starts from a clean picture, not the last one's.
        previewFrame_ = QImage();
        previewMessage_.clear();
    }
    resetCachedContent();
    viewport()->update();
}

void TDesignSurface::SetPreviewFrame(const QImage& frame) {
    // A frame that arrives after the switch back to the design is dropped, and a null frame does
    // not wipe the last good picture.
    if (surfaceKind_ != skLivePreview || frame.isNull()) return;
    previewFrame_ = frame;
    // drawBackground prefers the message, so an old one would hide the new frame.
    previewMessage_.clear();
    resetCachedContent();
    viewport()->update();
}

void TDesignSurface::SetPreviewMessage(const std::string& text) {
    if (surfaceKind_ != skLivePreview) return;
    // The last frame is kept underneath; setting an empty text brings it back into view.
    previewMessage_ = text;
    resetCachedContent();
    viewport()->update();
}

void TDesignSurface::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    if (OnResized) OnResized();
}

void TDesignSurface::SetBitmapSize(QSize size) {
    // Keeps both sides at 1 or more, whatever is asked for.
    bitmapSize_ = size.expandedTo(QSize(1, 1));
    scene_->setSceneRect(0, 0, bitmapSize_.width(), bitmapSize_.height());
}

// Enlarges the surface to the right and downwards and does not shrink it. A right edge at 200.2 on
// a surface 150 wide gives a width of 201.
void TDesignSurface::growBitmapTo(const QRectF& rect) {
    if (rect.isNull()) return;
    QSize size = bitmapSize_;
    if (rect.right() > size.width()) size.setWidth(int(std::ceil(rect.right())));
    if (rect.bottom() > size.height()) size.setHeight(int(std::ceil(rect.bottom())));
    if (size != bitmapSize_) SetBitmapSize(size);
}

void TDesignSurface::SetScale(double scale) {
    // Written as a negation so that NaN, for which each comparison is false, is refused too.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    scale_ = scale;
    // QGraphicsView::scale multiplies into the current transform: without the reset, setting 2
    // twice would show the surface at 4.
    resetTransform();
    QGraphicsView::scale(scale, scale);
    if (selectionBand_) selectionBand_->SetViewScale(scale);
}

void TDesignSurface::SetPictureFont(const QFont& font) {
    pictureFont_ = font;
    // The layers were given the address of pictureFont_, so a repaint is enough for them to use
    // the new font.
    for (TWidgetLayer* l : layers_) l->Repaint();
}

void TDesignSurface::showError(const std::string& message) {
    if (OnShowError) OnShowError(message);
    else QMessageBox::critical(this, windowTitle().isEmpty() ? QStringLiteral("Orvel") : windowTitle(),
                               QString::fromStdString(message));
}

// ---------------------------------------------------------------------------
// Background

void TDesignSurface::drawBackground(QPainter* painter, const QRectF& rect) {
    if (surfaceKind_ == skDesign) {
        PaintPinstripes(*painter, rect);
        return;
    }
    // A message covers the frame, so an error is seen even when an earlier picture is still held.
    if (!previewMessage_.empty()) {
        const QRectF area(QPointF(0, 0), QSizeF(bitmapSize_));
        painter->fillRect(area, Qt::white);
        painter->setPen(Qt::darkRed);
        painter->setFont(pictureFont_);
        painter->drawText(area.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          QString::fromStdString(previewMessage_));
    } else if (!previewFrame_.isNull()) {
        painter->drawImage(QPointF(0, 0), previewFrame_);
    }
}

// ---------------------------------------------------------------------------
// Mouse

void TDesignSurface::mousePressEvent(QMouseEvent* event) {
    if (!form_) return;
    if (isVisible()) setFocus(Qt::MouseFocusReason);
    try {
        const QPointF p = mapToScene(event->position().toPoint());
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        // All that the move and release handlers read is set anew here, so an earlier press that
        // got no release leaves nothing behind.
        dragStart_ = p;
        drag_.reset();
        creationBand_.reset();
        pressedBand_ = false;
        pressedWidget_ = nullptr;
        pressedCtrl_ = ctrl;
        pressed_ = event->button() == Qt::LeftButton;

        TWidgetLayer* widget = nullptr;
        // The front layer is last in the list, so the first hit from the end is the one in front.
        for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
            // Under the live preview the hidden pictures still take the press.
            if ((surfaceKind_ == skLivePreview || (*it)->isVisible()) && (*it)->Box().contains(p)) {
                widget = *it;
                break;
            }
        using S = TRubberBandLayer::TDragState;
        // The frame stays in memory after a deselection, so it is tested just while something is
        // selected.
        S state = selected_ && selectionBand_ ? selectionBand_->HitTest(p, scale_) : S::dsNone;
        // The frame's handles win; inside it, a widget drawn above the
        // selected one (a child) takes the press.
        bool onBand = state != S::dsNone && (state != S::dsMove || widget == selected_ || !widget);
        // Pressing another widget selects it at once and tests the frame again, so the same press
        // can go on to drag it. The frame needs no null test here, because selecting a layer
        // creates it.
        if (!onBand && widget && !ctrl) {
            selectLayer(widget);
            state = selectionBand_->HitTest(p, scale_);
            onBand = true;
        } else if (!onBand) {
            // Reached on empty ground or with Ctrl held. Without Ctrl the widget is null here,
            // which makes the release clear the selection.
            pressedWidget_ = widget;
        }
        pressedBand_ = onBand;
        // Other buttons have selected the widget under the pointer by now, but start neither a
        // drag nor a new component.
        if (event->button() != Qt::LeftButton) return;

        if (!IsSelectMode()) {
            // A press on the frame keeps the selection: the new component goes into it.
            if (!onBand) selectLayer(nullptr);
        } else if (onBand) {
            if (!nudgeBlocker_ && state != S::dsNone) {
                drag_ = std::make_unique<TDrag>();
                drag_->State = state;
                drag_->Start = p;
                drag_->StartRect = selectionBand_->Rect();
            }
            return;
        }
        // Select mode also gets here, on empty ground or with Ctrl; the release then discards the
        // band without creating anything.
        creationBand_ = std::make_unique<TRubberBandLayer>(false);
        creationBand_->setZValue(cBandZ + 1);
        creationBand_->SetRect(QRectF(p, p));
        scene_->addItem(creationBand_.get());
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void TDesignSurface::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        // The pointer tells what a press would do on the selection frame.
        using S = TRubberBandLayer::TDragState;
        const QPointF p = mapToScene(event->position().toPoint());
        // The same test of nudgeBlocker_ guards the start of a drag, so the resize cursors show
        // just when a press would drag.
        const S s = selected_ && selectionBand_ && !nudgeBlocker_ ? selectionBand_->HitTest(p, scale_) : S::dsNone;
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (s) {
        case S::dsSizeL:
        case S::dsSizeR: shape = Qt::SizeHorCursor; break;
        case S::dsSizeT:
        case S::dsSizeB: shape = Qt::SizeVerCursor; break;
        case S::dsSizeTL:
        case S::dsSizeBR: shape = Qt::SizeFDiagCursor; break;
        case S::dsSizeTR:
        case S::dsSizeBL: shape = Qt::SizeBDiagCursor; break;
        default: break;
        }
        if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
        return;
    }
    try {
        const QPointF p = mapToScene(event->position().toPoint());
        if (creationBand_) {
            // Min and max keep the rectangle upright in any direction: a press at (50, 40) and a
            // pointer at (20, 60) give (20, 40) to (50, 60).
            creationBand_->SetRect(QRectF(QPointF(std::min(p.x(), dragStart_.x()), std::min(p.y(), dragStart_.y())),
                                          QPointF(std::max(p.x(), dragStart_.x()), std::max(p.y(), dragStart_.y()))));
            return;
        }
        if (!drag_ || !selected_) return;
        using S = TRubberBandLayer::TDragState;
        const QPointF d = p - drag_->Start;
        const QRectF r0 = drag_->StartRect;
        double l = r0.left(), t = r0.top(), r = r0.right(), b = r0.bottom();
        // If cGrid were 8, a left edge of 10 dragged by 3 would be 13 / 8 = 1.625, rounded to 2,
        // and land on 16.
        auto q = [this](double v) { return snapToGrid_ ? std::round(v / cGrid) * cGrid : v; };
        const S s = drag_->State;
        if (s == S::dsMove) {
            // Only the left and top edges snap; right and bottom follow at the old width and
            // height. The old l and t are still needed for that, so they are replaced last.
            double nl = q(l + d.x()), nt = q(t + d.y());
            r = nl + (r - l);
            b = nt + (b - t);
            l = nl;
            t = nt;
        } else {
            // A corner passes two of these tests, an edge one. The dragged side stops one unit
            // short of the opposite one, which stays put: with the right edge at 100, a left edge
            // pulled to 120 becomes 99.
            if (s == S::dsSizeL || s == S::dsSizeTL || s == S::dsSizeBL) l = std::min(q(l + d.x()), r - 1);
            if (s == S::dsSizeR || s == S::dsSizeTR || s == S::dsSizeBR) r = std::max(q(r + d.x()), l + 1);
            if (s == S::dsSizeT || s == S::dsSizeTL || s == S::dsSizeTR) t = std::min(q(t + d.y()), b - 1);
            if (s == S::dsSizeB || s == S::dsSizeBL || s == S::dsSizeBR) b = std::max(q(b + d.y()), t + 1);
        }
        QRectF next(QPointF(l, t), QPointF(r, b));
        // While snapping, many moves end on the same rectangle; those write nothing to the model.
        if (next != selectionBand_->Rect()) setBandRect(next);
    } catch (const std::exception& e) {
        // Ends the drag, so that the same error is not shown again for each further move.
        drag_.reset();
        showError(e.what());
    }
}

void TDesignSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Only the end of a press made here counts (not of a double click's).
    const bool pressed = std::exchange(pressed_, false);
    const bool hadDrag = drag_ != nullptr;
    drag_.reset();
    // The band moves into a local variable, so it leaves the scene on each way out of this method,
    // an exception included.
    std::unique_ptr<TRubberBandLayer> band = std::move(creationBand_);
    if (!form_ || !pressed) return;
    try {
        const QPointF p = mapToScene(event->position().toPoint());
        if (IsSelectMode()) {
            // The frame's child stays selected; Ctrl leaves the selection alone.
            if (pressedBand_ || hadDrag || pressedCtrl_) return;
            selectLayer(pressedWidget_);
            return;
        }
        if (band) createComponentAt(p);
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

TOrvelComponent& TDesignSurface::insertionParent() const {
    // A component without bounds of its own (a timer) holds no pictures.
    TOrvelComponent* c = GetSelectedComponent();
    return c && HasBounds(*c) ? *c : form_->Root();
}

void TDesignSurface::createComponentAt(QPointF end) {
    TOrvelComponent& parent = insertionParent();
    // The palette is asked again at this point, so the class is the one chosen when the button is
    // released.
    const std::string className = OnGetPaletteSelection ? OnGetPaletteSelection() : std::string();
    // Raises for a class the packages lack: nothing is created then.
    std::unique_ptr<TOrvelComponent> created = form_->CreateComponent(className);
    TOrvelComponent& c = parent.AddChild(std::move(created));
    if (HasBounds(c)) {
        const QPointF origin = originOf(parent);
        // Start and end are rounded separately so that both edges land where the pointer was: 10.4
        // to 20.6 becomes 10 and 21, a width of 11, where rounding the difference would give 10. A
        // plain click gives 0 for both sizes, which the model takes as its default size.
        const int64_t sx = roundEven(dragStart_.x()), sy = roundEven(dragStart_.y());
        c.SetBounds(sx - roundEven(origin.x()), sy - roundEven(origin.y()), roundEven(end.x()) - sx,
                    roundEven(end.y()) - sy);
        if (snapToGrid_) c.SnapToGrid(cGrid, false);
    }
    addWidgetLayer(c);
    // The line above has just added the layer, so LayerOf cannot return null here.
    growBitmapTo(LayerOf(&c)->Box());
    selectLayer(LayerOf(&c));
    if (OnComponentCreated) OnComponentCreated(c);
    // Reached after a successful creation; if something raised before, the palette keeps its
    // choice for another try.
    if (OnResetPalette) OnResetPalette();
}

void TDesignSurface::contextMenuEvent(QContextMenuEvent* event) {
    if (!OnContextMenu) return;
    event->accept();
    OnContextMenu(event->globalPos());
}

void TDesignSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !form_) return;
    try {
        // The first press of the double click has already set the selection, so no hit test is
        // needed here.
        TOrvelComponent& c = selected_ ? *selected_->Component() : form_->Root();
        if (const TOrvelProperty* e = c.GetDefaultEvent(); e && OnEditDefaultEvent) OnEditDefaultEvent(e->Name);
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

// ---------------------------------------------------------------------------
// Keyboard

namespace {

bool isSurfaceKey(const QKeyEvent& e) {
    // Other modifiers are masked out, such as the keypad flag that arrow keys can carry, which
    // would spoil the exact comparisons below.
    const auto m = e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Plain arrows are refused and go to the view, which scrolls with them. Ctrl is accepted
        // together with other modifiers, Shift and Alt must stand alone, and Alt counts just with
        // Down.
        return (m & Qt::ControlModifier) || m == Qt::ShiftModifier || (e.key() == Qt::Key_Down && m == Qt::AltModifier);
    case Qt::Key_Delete:
    case Qt::Key_F12: return m == Qt::NoModifier;
    default: return false;
    }
}

} // namespace

bool TDesignSurface::event(QEvent* event) {
    // The surface's own keys come before the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && isSurfaceKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt send the key on as a normal key press instead of firing
        // a shortcut.
        event->accept();
        return true;
    }
    return QGraphicsView::event(event);
}

void TDesignSurface::keyPressEvent(QKeyEvent* event) {
    // The same test as in event, so each key claimed from the shortcuts is also handled here.
    if (!isSurfaceKey(*event)) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
    try {
        const auto m = event->modifiers();
        const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
        int dx = 0, dy = 0;
        switch (event->key()) {
        case Qt::Key_Left: dx = -1; break;
        case Qt::Key_Right: dx = 1; break;
        case Qt::Key_Up: dy = -1; break;
        case Qt::Key_Down: dy = 1; break;
        case Qt::Key_Delete:
            if (selectionBand_) {
                DeleteSelected();
            }
            return;
        case Qt::Key_F12:
            if (OnSwitchCodeDesign) OnSwitchCodeDesign();
            return;
        default: return;
        }
        // Ctrl moves by one unit, or by a grid step with Shift; Shift alone resizes by one unit.
        // The Down key that is left over can only be the one with Alt.
        if (ctrl) NudgeSelection(dx * (shift ? cGrid : 1), dy * (shift ? cGrid : 1));
        else if (shift) ResizeSelection(dx, dy);
        else if (event->key() == Qt::Key_Down) SelectNext();
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void TDesignSurface::NudgeSelection(int dx, int dy) {
    if (!selected_ || !selectionBand_) return;
    // The step is added as it is, without snapping, so a component can be placed off the grid.
    setBandRect(selectionBand_->Rect().translated(dx, dy));
}

void TDesignSurface::ResizeSelection(int dw, int dh) {
    if (!selected_ || !selectionBand_) return;
    QRectF r = selectionBand_->Rect();
    // Keeps each side at least one unit long: at width 1, a dw of -1 changes nothing.
    r.setRight(std::max(r.right() + dw, r.left() + 1));
    r.setBottom(std::max(r.bottom() + dh, r.top() + 1));
    setBandRect(r);
}

// The one path by which drags and arrow keys change bounds. The picture's box is set before
// selectionBandUserChange, which reads it to work out the bounds to store. Callers make sure the
// frame exists.
void TDesignSurface::setBandRect(const QRectF& rect) {
    selectionBand_->SetRect(rect);
    if (selected_) selected_->SetBox(rect);
    selectionBandUserChange();
    growBitmapTo(rect);
}

void TDesignSurface::selectionBandUserChange() {
    if (!selected_) return;
    TOrvelComponent& c = *selected_->Component();
    if (!HasBounds(c)) {
        // Nothing to store: the picture keeps its place.
        selected_->Repaint();
        // The frame was already moved by setBandRect, so it is put back around the picture.
        selectionBand_->SetRect(selected_->Box());
        return;
    }
    const QRectF l = selected_->Box();
    const QPointF origin = c.Parent() ? originOf(*c.Parent()) : QPointF(0, 0);
    // From scene to parent coordinates: a box at 130 inside a parent whose corner is at 100 is
    // stored as 30.
    c.SetBounds(roundEven(l.left()) - roundEven(origin.x()), roundEven(l.top()) - roundEven(origin.y()),
                roundEven(l.width()), roundEven(l.height()));
    if (OnComponentMoved) OnComponentMoved(c);
}

// ---------------------------------------------------------------------------
// Commands

bool TDesignSurface::CanPaste() const { return form_ && Clipboard.Has && Clipboard.Has(); }

void TDesignSurface::Copy() {
    TOrvelComponent* c = GetSelectedComponent();
    if (!c || !Clipboard.Store) return;
    // The clipboard format is the class name, a tab and the saved component; Paste splits at the
    // first tab.
    Clipboard.Store(c->GetClassName() + "\t" + c->SaveToString());
}

void TDesignSurface::Cut() {
    if (!GetSelectedComponent()) return;
    // Copies before deleting, so an error while saving leaves the component in the form.
    Copy();
    DeleteSelected();
}

void TDesignSurface::Paste() {
    if (!form_ || !Clipboard.Fetch) return;
    const std::string text = Clipboard.Fetch();
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) throw zod::Exception(cWrongClipboardFormat);
    TOrvelComponent& parent = insertionParent();
    // Everything is read into a component outside the tree first: a failure
    // (a class the packages lack, broken XML) leaves the form as it was.
    std::unique_ptr<TOrvelComponent> pasted = form_->CreateComponent(text.substr(0, tab));
    // Has to be read before ReadFromNode, which can put the stored name of the copied component in
    // its place.
    const std::string freshName = pasted->HasProperty("Name") ? pasted->GetName() : std::string();
    pugi::xml_document document;
    // A view into text, not a copy. Text that ends at the tab gives an empty view, and the load
    // refuses that.
    const std::string_view xml(text.data() + tab + 1, text.size() - tab - 1);
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8) ||
        !document.document_element())
        throw zod::Exception(cWrongClipboardFormat);
    pasted->ReadFromNode(document.document_element());

    TOrvelComponent& c = parent.AddChild(std::move(pasted));
    // The pasted component takes its fresh name back; freshenNames deals just with its
    // descendants, and it needs them inside the form to find clashes.
    if (c.HasProperty("Name")) c.SetName(freshName);
    freshenNames(form_->Root(), c);
    if (HasBounds(c)) {
        // Snaps whatever the grid setting is, then shifts by one grid step, so that a copy pasted
        // beside its original does not cover it.
        c.SnapToGrid(cGrid, false);
        c.SetPosition(c.GetLeft() + cGrid, c.GetTop() + cGrid);
    }
    // Covers the whole pasted subtree. The selection is not changed here, so by itself another
    // paste goes into the same parent.
    buildComponentLayers(c);
    growBitmapTo(ComponentBox(c));
    if (OnComponentCreated) OnComponentCreated(c);
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::DeleteSelected() {
    TOrvelComponent* c = GetSelectedComponent();
    if (!c || !form_) return;
    // Listeners move on to the root while the component still exists.
    selectLayer(nullptr);
    // The form tells OnComponentDelete for each component of the subtree,
    // children first; the surface drops their layers there.
    form_->DeleteComponent(c);
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::BringToFront() {
    if (!selected_) return;
    // The search cannot miss: removeLayersOf clears the selection before it erases the selected
    // layer.
    layers_.erase(std::find(layers_.begin(), layers_.end(), selected_));
    layers_.push_back(selected_);
    restack();
    // The model's order changes too, because BuildLayers follows the order of children and would
    // otherwise bring back the old stacking.
    selected_->Component()->BringToFront();
}

void TDesignSurface::SendToBack() {
    if (!selected_) return;
    layers_.erase(std::find(layers_.begin(), layers_.end(), selected_));
    // The start of the list is the back, and the hit test gets there last.
    layers_.insert(layers_.begin(), selected_);
    restack();
    selected_->Component()->SendToBack();
}

bool TDesignSurface::selectionHasBounds() const {
    TOrvelComponent* c = GetSelectedComponent();
    return c && HasBounds(*c);
}

void TDesignSurface::AlignToGrid() {
    if (!selectionHasBounds()) return;
    TOrvelComponent* c = GetSelectedComponent();
    // An explicit command, so it snaps even while snapToGrid_ is off.
    c->SnapToGrid(cGrid, false);
    c->Changed(true);
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::ScaleSelected(double factor) {
    // The position stays and the size is rounded with halves to even: a width of 75 at factor 0.5
    // is 37.5 and becomes 38, while 85 gives 42.5 and becomes 42.
    if (!selectionHasBounds() || !std::isfinite(factor) || factor <= 0) return;
    TOrvelComponent* c = GetSelectedComponent();
    // A size that rounds to 0 stays 1: the model would make 0 the default size.
    c->SetBounds(c->GetLeft(), c->GetTop(), std::max<int64_t>(1, roundEven(double(c->GetWidth()) * factor)),
                 std::max<int64_t>(1, roundEven(double(c->GetHeight()) * factor)));
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::SizeSelected(const TSizeChoice& choice) {
    if (!selectionHasBounds()) return;
    TOrvelComponent* c = GetSelectedComponent();
    // Minimum and maximum compare several components: one keeps its size.
    int64_t w = c->GetWidth(), h = c->GetHeight();
    // Width and height are decided separately, so a choice that sets one keeps the other. Zero or
    // less counts as no choice.
    if (choice.WidthKind == TSizeKind::Explicit && choice.Width > 0) w = choice.Width;
    if (choice.HeightKind == TSizeKind::Explicit && choice.Height > 0) h = choice.Height;
    // Nothing changed, so the design is not reported as changed.
    if (w == c->GetWidth() && h == c->GetHeight()) return;
    c->SetBounds(c->GetLeft(), c->GetTop(), w, h);
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::AlignSelected(const TAlignChoice& choice) {
    if (!selectionHasBounds()) return;
    TOrvelComponent* c = GetSelectedComponent();
    // The root has no layer and cannot be selected, so a selected component has a parent.
    const TOrvelComponent& parent = *c->Parent();
    int64_t pw = HasBounds(parent) ? parent.GetWidth() : 0;
    int64_t ph = HasBounds(parent) ? parent.GetHeight() : 0;
    // A form without a size of its own aligns inside the surface.
    if (!parent.Parent()) {
        if (pw <= 0) pw = bitmapSize_.width();
        if (ph <= 0) ph = bitmapSize_.height();
    }
    // These are relative to the parent, so 0 is its left or top edge. A direction without a choice
    // keeps its current value.
    int64_t left = c->GetLeft(), top = c->GetTop();
    const int64_t w = c->GetWidth(), h = c->GetHeight();
    switch (choice.Horizontal) {
    case THorizontalAlign::Left: left = 0; break;
    // In a parent 300 wide a component of 100 goes to 100. One of 140 in a parent of 100 goes to
    // -20 and sticks out equally on both sides.
    case THorizontalAlign::Center: left = (pw - w) / 2; break;
    case THorizontalAlign::Right: left = pw - w; break;
    default: break;
    }
    switch (choice.Vertical) {
    case TVerticalAlign::Top: top = 0; break;
    case TVerticalAlign::Center: top = (ph - h) / 2; break;
    case TVerticalAlign::Bottom: top = ph - h; break;
    default: break;
    }
    if (left == c->GetLeft() && top == c->GetTop()) return;
    c->SetPosition(left, top);
    if (OnDesignChanged) OnDesignChanged();
}

void TDesignSurface::Scale() {
    if (!CanScale()) return;
    TfrmScaleComponent dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // ScaleSelected looks up the selection and tests the factor itself, so the dialog's result
    // needs no check here.
    ScaleSelected(dialog.GetScaleFactor());
}

void TDesignSurface::Size() {
    if (!CanSize()) return;
    TfrmSizeComponent dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    SizeSelected(dialog.GetChoice());
}

void TDesignSurface::Align() {
    if (!CanAlign()) return;
    TfrmAlignComponent dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog hands over just the choice; the positions come from the parent's size at this
    // moment.
    AlignSelected(dialog.GetChoice());
}

} // namespace orvel
