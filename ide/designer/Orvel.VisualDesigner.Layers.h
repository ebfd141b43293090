// The pictures of the design surface: one widget layer per component, a
// simple drawing of the widget from a few of its properties (the live
// preview shows the real look), and the rubber bands of the selection frame
// and of a component being drawn.
//
// A layer lives on the scene in form coordinates; its clip (the containers'
// rectangles) is taken in those same coordinates, so the view's scroll and
// scale never move the clip against the drawing.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <string>

#include "Orvel.Common.Components.h"

class QImage;
class QPainter;

namespace orvel {

// What a picture reads of its component. A property the class lacks reads
// as the neutral value: Angle 0, Zoom 1, Opacity 255, BorderRadius 0, no
// Color, empty Caption and Text. Reading never writes the model.
struct TPictureProperties {
    double Angle = 0;
    double Zoom = 1;
    int Opacity = 255;
    double BorderRadius = 0;
    bool HasColor = false;
    QColor Color;
    std::string Caption;
    std::string Text;

    static TPictureProperties Read(const TOrvelComponent& component);
};

// A stored colour as the run-time library reads it: 0x00BBGGRR (the low byte
// red, the high byte ignored); only clNone is no colour.
bool ColorFromModel(int64_t value, QColor& color);
// The other way: what a picked colour stores (pure red gives clRed).
int64_t ColorToModel(const QColor& color);

// The class publishes Left, Top, Width and Height (a timer does not).
bool HasBounds(const TOrvelComponent& component);
// The component's rectangle on the surface: its position summed over its
// containers below the root, and its size. A component without bounds of
// its own is shown 128 x 32 in a row along the form's top, in tree order.
QRectF ComponentBox(const TOrvelComponent& component);
// The containers' rectangles (from the parent upward, the root excluded)
// intersected; unbounded for a direct child of the root.
QRectF ComponentClip(const TOrvelComponent& component);

// The background under the layers: vertical pinstripes #C5CCD4, every fifth
// column (x mod 5 = 4) #D5DCE1, by the scene's x.
void PaintPinstripes(QPainter& painter, const QRectF& rect);

class TWidgetLayer : public QGraphicsItem, public IOrvelComponentLayer {
public:
    // Links itself to the component (its Layer) and takes its geometry.
    TWidgetLayer(TOrvelComponent& component, const QFont* font);
    // Unlinks the component.
    ~TWidgetLayer() override;

    TOrvelComponent* Component() const noexcept { return component_; }
    // The box as shown (the hit area of the mouse).
    QRectF Box() const noexcept { return box_; }
    // The layer's own location, for the selection frame while it drags.
    void SetBox(const QRectF& box);
    // Rotation and zoom about the box's centre.
    QTransform Transformation() const;

    // The model changed: new geometry, repaint.
    void Repaint() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The picture alone, onto any painter in scene coordinates.
    void PaintPicture(QPainter& painter) const;

    // After every geometry change (the selection frame follows).
    std::function<void(TWidgetLayer& layer)> OnChanged;

private:
    void updateGeometry();

    TOrvelComponent* component_;
    const QFont* font_;
    QRectF box_;
    QRectF clip_;
    QRectF bounds_;
    TPictureProperties props_;
};

// A frame on the surface: the selection frame, with eight sizing handles and
// a child layer that it moves, or the creation band of a component being
// drawn (frame only).
class TRubberBandLayer : public QGraphicsItem {
public:
    static constexpr double cHandleSize = 3;
    enum TDragState : uint8_t { dsNone, dsMove, dsSizeL, dsSizeT, dsSizeR, dsSizeB, dsSizeTL, dsSizeTR, dsSizeBL, dsSizeBR };

    explicit TRubberBandLayer(bool withHandles);

    QRectF Rect() const noexcept { return rect_; }
    void SetRect(const QRectF& rect);
    TWidgetLayer* Child() const noexcept { return child_; }
    void SetChild(TWidgetLayer* child) { child_ = child; }
    // Where on the band a point is (a handle, inside, or nothing); handles
    // count in screen pixels, hence the view's scale.
    TDragState HitTest(QPointF point, double scale) const;
    // The view's scale, so that the handles keep their size on the screen.
    void SetViewScale(double scale);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF rect_;
    TWidgetLayer* child_ = nullptr;
    bool withHandles_;
    double scale_ = 1;
};

} // namespace orvel
