/*
 * Draws the components of a form as simple pictures on a graphics scene, and the bands that frame
 * a selected or new component. updateGeometry takes box, clip and picture properties from the
 * component and caches them; painting works from that cache and asks the component only for its
 * class and name. A changed property therefore shows after Repaint, which also calls OnChanged.
 * Boxes and clips come from walking the parent chain, in scene coordinates that leave out the
 * root's own position. The cached bounds have to cover what PaintPicture draws, so the two
 * switches over the picture kind must change together.
 */
#include "Orvel.VisualDesigner.Layers.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// Half the side of the starting clip. It is finite so that the clip remains an ordinary rectangle
// that can be intersected.
constexpr double cUnbounded = 99999;

// An event that happens to bear the wanted name counts as a missing property, so the readers below
// fall back to their neutral value.
const TOrvelProperty* findTyped(const TOrvelComponent& c, std::string_view name) {
    const TOrvelProperty* p = c.FindProperty(name);
    return p && p->Kind != TOrvelPropertyKind::Event ? p : nullptr;
}

// A property as a number; the neutral value when the class lacks it or the
// stored text is no number.
double readNumber(const TOrvelComponent& c, std::string_view name, double neutral) {
    if (!findTyped(c, name)) return neutral;
    try {
        double v = c.GetPropertyAsFloat(name);
        // Infinity and NaN are turned away here because the number goes on into the transformation
        // and the rounded corners, where it would spoil every coordinate computed from it.
        return std::isfinite(v) ? v : neutral;
    } catch (const std::exception&) {
        return neutral;
    }
}

std::string readText(const TOrvelComponent& c, std::string_view name) {
    if (!findTyped(c, name)) return {};
    try {
        return c.GetPropertyAsString(name);
    } catch (const std::exception&) {
        return {};
    }
}

int64_t readInteger(const TOrvelComponent& c, std::string_view name, int64_t neutral) {
    if (!findTyped(c, name)) return neutral;
    try {
        return c.GetPropertyAsInteger(name);
    } catch (const std::exception&) {
        return neutral;
    }
}

// Point sizes at the 96 dots per inch the pictures were made for, so that
// the texts do not change with the screen.
QFont pictureFont(const QFont* base, int points) {
    QFont f = base ? *base : QFont();
    // Set in pixels, which takes the screen's own resolution out of the result: 10 points give 13
    // pixels (13.33), 11 give 15 (14.67) and 12 give 16.
    f.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    return f;
}

// The colour literals in this file carry no alpha byte. QColor::fromRgb ignores that byte and
// makes the colour opaque, then the wanted alpha is set.
QColor withAlpha(QRgb rgb, int alpha) {
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(alpha);
    return c;
}

QPainterPath roundedShape(const QRectF& inner, double radius) {
    QPainterPath path;
    if (radius > 0) path.addRoundedRect(inner, radius, radius);
    else path.addRect(inner);
    return path;
}

// The pen runs along the middle of the path, half its width on either side. A box from 0 to 128
// has its inner rectangle from 1 to 127, so a pen of 2 covers 0 to 2 and ends exactly on the box's
// edge.
void outline(QPainter& p, const QPainterPath& shape, double width, const QColor& color) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4);
    p.strokePath(shape, pen);
}

// Both ends share x = 0, so the colour changes with y only. The stops are fractions of the
// rectangle's height, and the picture's opacity is applied to each.
QLinearGradient verticalGradient(const QRectF& r, std::initializer_list<std::pair<double, QRgb>> stops, int alpha) {
    QLinearGradient g(QPointF(0, r.top()), QPointF(0, r.bottom()));
    for (auto& [at, rgb] : stops) g.setColorAt(at, withAlpha(rgb, alpha));
    return g;
}

enum class TTextPlace { Centered, LeftCentered, TopLeft };

// The text's baseline origin in the rectangle: centred on the font's cell,
// left at the rectangle's edge, or hanging from its top.
QPointF textOrigin(const QFontMetricsF& fm, const QString& text, const QRectF& r, TTextPlace place) {
    double cell = fm.ascent() + fm.descent();
    // Text wider than the rectangle gets an x left of it and runs out on both sides. For r from 1
    // to 127 and an advance of 40, x is (128 - 40) / 2 = 44.
    double x = place == TTextPlace::Centered ? (r.left() + r.right() - fm.horizontalAdvance(text)) / 2 : r.left();
    // The middle is taken for ascent plus descent, then moved down to the baseline. For r from 1
    // to 31, ascent 12 and descent 4, y is (32 - 16) / 2 + 12 = 20.
    double y = place == TTextPlace::TopLeft ? r.top() + fm.ascent() : (r.top() + r.bottom() - cell) / 2 + fm.ascent();
    return {x, y};
}

// Uses the same textOrigin as drawText, so the area matches the drawn text, with 2 units to spare
// on each side. Empty text gives a null rectangle, which leaves the other operand unchanged when
// united.
QRectF textBounds(const QFont& font, const std::string& text, const QRectF& r, TTextPlace place) {
    if (text.empty()) return {};
    QFontMetricsF fm(font);
    QString t = QString::fromStdString(text);
    QPointF o = textOrigin(fm, t, r, place);
    return QRectF(o.x() - 2, o.y() - fm.ascent() - 2, fm.horizontalAdvance(t) + 4, fm.ascent() + fm.descent() + 4);
}

void drawText(QPainter& p, const QFont& font, const std::string& text, const QRectF& r, TTextPlace place,
              const QColor& color) {
    if (text.empty()) return;
    QString t = QString::fromStdString(text);
    p.setFont(font);
    p.setPen(color);
    p.drawText(textOrigin(QFontMetricsF(font), t, r, place), t);
}

enum class TPicture { Button, ToolButton, ToolBar, Label, Panel, EditBox, CheckBox, PaintBox, Image, Other };

TPicture pictureOf(const std::string& className) {
    static const std::pair<const char*, TPicture> table[] = {
        {"TOvButton", TPicture::Button},   {"TOvToolButton", TPicture::ToolButton}, {"TOvToolBar", TPicture::ToolBar},
        {"TOvLabel", TPicture::Label},     {"TOvPanel", TPicture::Panel},           {"TOvEditBox", TPicture::EditBox},
        {"TOvCheckBox", TPicture::CheckBox}, {"TOvPaintBox", TPicture::PaintBox},   {"TOvImage", TPicture::Image},
    };
    for (auto& [name, picture] : table)
        if (SameText(className, name)) return picture;
    // A class outside the table still gets a picture: a grey box with the component's name.
    return TPicture::Other;
}

} // namespace

TPictureProperties TPictureProperties::Read(const TOrvelComponent& c) {
    TPictureProperties p;
    p.Angle = readNumber(c, "Angle", 0);
    // A zoom of 0 would hide the widget; it draws unscaled (the model keeps 0).
    p.Zoom = readNumber(c, "Zoom", 1);
    if (p.Zoom == 0) p.Zoom = 1;
    // Clamped while still 64 bits wide. Narrowed first, a stored 4294967296 could become 0 and
    // hide the widget; this way it gives 255, and -5 gives 0.
    p.Opacity = static_cast<int>(std::clamp<int64_t>(readInteger(c, "Opacity", 255), 0, 255));
    p.BorderRadius = std::max(0.0, readNumber(c, "BorderRadius", 0));
    // A failed read yields clNone, so HasColor stays false and a panel is drawn without a fill.
    if (findTyped(c, "Color")) p.HasColor = ColorFromModel(readInteger(c, "Color", clNone), p.Color);
    p.Caption = readText(c, "Caption");
    p.Text = readText(c, "Text");
    return p;
}

// Leaves color untouched when it returns false. For example 0xFF8000 gives red 0, green 128, blue
// 255.
bool ColorFromModel(int64_t value, QColor& color) {
    if (static_cast<TColor>(value) == clNone) return false;
    auto v = static_cast<uint32_t>(value);
    color = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    return true;
}

// The alpha of the colour is dropped, and an invalid QColor is stored as clNone.
int64_t ColorToModel(const QColor& color) {
    if (!color.isValid()) return clNone;
    return int64_t(color.red()) | (int64_t(color.green()) << 8) | (int64_t(color.blue()) << 16);
}

bool HasBounds(const TOrvelComponent& c) {
    return findTyped(c, "Left") && findTyped(c, "Top") && findTyped(c, "Width") && findTyped(c, "Height");
}

namespace {

// The place of a component without bounds: its number among those in the
// tree's pre-order.
bool countUnbounded(const TOrvelComponent& c, const TOrvelComponent& target, int& index) {
    // Tested before counting, so index ends as the number of components without bounds that come
    // before the target. True stops the whole walk, through every level of the recursion.
    if (&c == &target) return true;
    // The root has no parent and takes no place in the row.
    if (c.Parent() && !HasBounds(c)) ++index;
    for (int i = 0; i < c.ChildCount(); ++i)
        if (countUnbounded(*c.Child(i), target, index)) return true;
    return false;
}

} // namespace

QRectF ComponentBox(const TOrvelComponent& c) {
    if (c.Parent() && !HasBounds(c)) {
        const TOrvelComponent* root = &c;
        while (root->Parent()) root = root->Parent();
        int index = 0;
        countUnbounded(*root, c, index);
        // Each place is 128 wide with a gap of 8: index 0 starts at x = 8, index 1 at 144, index 2
        // at 280.
        return QRectF(8 + index * 136, 8, 128, 32);
    }
    double left = 0, top = 0;
    // Stops before the root, whose Left and Top place the form itself and not its contents. A
    // button at 10,20 in a panel at 100,50 lands at 110,70. For the root the loop does not run,
    // and its box starts at 0,0.
    for (const TOrvelComponent* p = &c; p && p->Parent(); p = p->Parent()) {
        left += double(readInteger(*p, "Left", 0));
        top += double(readInteger(*p, "Top", 0));
    }
    return QRectF(left, top, double(readInteger(c, "Width", 0)), double(readInteger(c, "Height", 0)));
}

QRectF ComponentClip(const TOrvelComponent& c) {
    QRectF clip(QPointF(-cUnbounded, -cUnbounded), QPointF(cUnbounded, cUnbounded));
    // Starts at the parent, so a component's own box does not limit it. Containers that do not
    // overlap give an empty rectangle, which stays empty through further intersections, and
    // PaintPicture then draws nothing. The containers' Angle and Zoom play no part here.
    for (const TOrvelComponent* p = c.Parent(); p && p->Parent(); p = p->Parent()) clip &= ComponentBox(*p);
    return clip;
}

void PaintPinstripes(QPainter& painter, const QRectF& rect) {
    // One tile of 5 x 1 pixels, built on the first call and repeated by the brush in both
    // directions.
    static const QImage stripe = [] {
        QImage img(5, 1, QImage::Format_RGB32);
        for (int x = 0; x < 5; ++x) img.setPixel(x, 0, x == 4 ? 0xFFD5DCE1 : 0xFFC5CCD4);
        return img;
    }();
    QBrush brush(stripe);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Ties the pattern to the coordinate origin and not to rect, so areas repainted separately
    // join without a shift: a rect starting at x = 7 has its first light column at 9.
    painter.setBrushOrigin(0, 0);
    painter.fillRect(rect, brush);
    painter.restore();
}

// ---------------------------------------------------------------------------
// TWidgetLayer

TWidgetLayer::TWidgetLayer(TOrvelComponent& component, const QFont* font) : component_(&component), font_(font) {
    // The layer keeps plain pointers to the component and the font and owns neither, so both must
    // outlive it. A null font means the application's default.
    component.Layer = this;
    updateGeometry();
}

TWidgetLayer::~TWidgetLayer() {
    // If a newer layer has taken over the component, the link is no longer this layer's to clear.
    if (component_ && component_->Layer == this) component_->Layer = nullptr;
}

QTransform TWidgetLayer::Transformation() const {
    QTransform t;
    QPointF c = box_.center();
    // Qt applies the last call to a point first: the centre moves to the origin, then zoom, then
    // rotation, then back. With Zoom 2 and a box from x = 100 to 140, the left edge goes from 100
    // to -20, to -40, to 80.
    t.translate(c.x(), c.y());
    t.rotate(props_.Angle);
    t.scale(props_.Zoom, props_.Zoom);
    t.translate(-c.x(), -c.y());
    return t;
}

// Moves the picture alone: the component is not written and OnChanged is not called. The next
// Repaint takes the box from the component again, so a position that was not stored there is lost.
void TWidgetLayer::SetBox(const QRectF& box) {
    if (box == box_) return;
    // The scene must hear of the change while boundingRect still returns the old bounds; otherwise
    // its index goes stale and remains of the old picture can stay on the view.
    prepareGeometryChange();
    box_ = box;
    QRectF drawn = Transformation().mapRect(box_.adjusted(-2, -2, 2, 2));
    bounds_ = drawn & clip_;
    update();
}

void TWidgetLayer::Repaint() {
    updateGeometry();
    update();
    // Called last, so the listener already sees the new box.
    if (OnChanged) OnChanged(*this);
}

void TWidgetLayer::updateGeometry() {
    if (!component_) return;
    prepareGeometryChange();
    box_ = ComponentBox(*component_);
    clip_ = ComponentClip(*component_);
    props_ = TPictureProperties::Read(*component_);
    // What the picture may touch: the box with its outline, and the texts
    // that run past it (a label's caption), turned like the picture.
    QRectF drawn = box_.adjusted(-2, -2, 2, 2);
    // The same inset as in PaintPicture, since the text positions below depend on it.
    QRectF inner = box_.adjusted(1, 1, -1, -1);
    // Font sizes, texts and rectangles must be those PaintPicture uses for the same kind. A larger
    // font there alone would draw outside the bounds and be cut off or leave traces.
    switch (pictureOf(component_->GetClassName())) {
    case TPicture::Label:
        drawn |= textBounds(pictureFont(font_, 11), props_.Caption, box_, TTextPlace::LeftCentered);
        break;
    case TPicture::CheckBox:
        drawn |= textBounds(pictureFont(font_, 11), props_.Caption,
                            QRectF(QPointF(box_.left() + 20, box_.top()), box_.bottomRight()), TTextPlace::TopLeft);
        break;
    case TPicture::EditBox:
        drawn |= textBounds(pictureFont(font_, 10), props_.Text, inner.adjusted(2, 0, 0, 0), TTextPlace::LeftCentered);
        break;
    case TPicture::Button:
        drawn |= textBounds(pictureFont(font_, 12), props_.Caption, inner, TTextPlace::Centered);
        break;
    case TPicture::ToolButton:
        drawn |= textBounds(pictureFont(font_, 10), props_.Caption, inner, TTextPlace::Centered);
        break;
    case TPicture::Other:
        drawn |= textBounds(pictureFont(font_, 10), component_->GetName(), inner, TTextPlace::Centered);
        break;
    // Tool bar, panel, paint box and image draw no text, so the box with its margin is enough.
    default: break;
    }
    // mapRect gives the upright rectangle around the turned picture. The clip is applied
    // afterwards because it is in scene coordinates and does not turn.
    bounds_ = Transformation().mapRect(drawn) & clip_;
}

QRectF TWidgetLayer::boundingRect() const { return bounds_; }

void TWidgetLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) { PaintPicture(*painter); }

void TWidgetLayer::PaintPicture(QPainter& p) const {
    if (!component_ || box_.isEmpty() || clip_.isEmpty()) return;
    const int alpha = props_.Opacity;
    if (alpha == 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The clip is set before the turn, in the same (scene) coordinates as
    // the box: it stays on the containers' edges whatever the view shows.
    p.setClipRect(clip_, Qt::IntersectClip);
    // Combined with the painter's present transformation, which holds the view's scroll and scale;
    // replacing it would lose both.
    p.setTransform(Transformation(), true);
    const QRectF box = box_;
    const QRectF inner = box.adjusted(1, 1, -1, -1);
    const QPainterPath shape = roundedShape(inner, props_.BorderRadius);
    const QRgb grey = 0x7C7A77;
    switch (pictureOf(component_->GetClassName())) {
    case TPicture::Button:
        // The two stops around the middle, 0.499 and 0.501, make a sharp step there instead of a
        // smooth change.
        p.fillPath(shape, verticalGradient(inner, {{0, 0xE2E2E2}, {0.499, 0xD3D3D3}, {0.501, 0xDBDBDB}, {1, 0xFDFDFD}},
                                           alpha));
        outline(p, shape, 2, withAlpha(0x7F7F7F, alpha));
        drawText(p, pictureFont(font_, 12), props_.Caption, inner, TTextPlace::Centered, withAlpha(0x000000, alpha));
        break;
    case TPicture::ToolButton:
        p.fillPath(shape, verticalGradient(inner,
                                           {{0, 0x92A1BF}, {0.25, 0x798AAD}, {0.5, 0x6276A0}, {0.53, 0x556A97},
                                            {0.75, 0x566C98}, {1, 0x546993}},
                                           alpha));
        outline(p, shape, 1, withAlpha(grey, alpha));
        drawText(p, pictureFont(font_, 10), props_.Caption, inner, TTextPlace::Centered, withAlpha(0xFFFFFF, alpha));
        break;
    case TPicture::ToolBar:
        // Fills the whole box, without outline or rounded corners.
        p.fillRect(box, verticalGradient(box,
                                         {{0, 0xB2BBCA}, {0.25, 0xA7B0C3}, {0.5, 0x909CB3}, {0.53, 0x8593AC},
                                          {0.75, 0x7C8BA5}, {1, 0x73839F}},
                                         alpha));
        break;
    case TPicture::Label:
        drawText(p, pictureFont(font_, 11), props_.Caption, box, TTextPlace::LeftCentered, withAlpha(0x000000, alpha));
        break;
    case TPicture::Panel:
        // Without a colour only the outline is drawn, and whatever lies behind the panel shows
        // through.
        if (props_.HasColor) {
            QColor fill = props_.Color;
            fill.setAlpha(alpha);
            p.fillPath(shape, fill);
        }
        outline(p, shape, 2, withAlpha(grey, alpha));
        break;
    case TPicture::EditBox:
        p.fillPath(shape, withAlpha(0xFFFFFF, alpha));
        outline(p, shape, 1, withAlpha(grey, alpha));
        drawText(p, pictureFont(font_, 10), props_.Text, inner.adjusted(2, 0, 0, 0), TTextPlace::LeftCentered,
                 withAlpha(0x000000, alpha));
        break;
    case TPicture::CheckBox: {
        QPainterPath square;
        // A square of 12 x 12, 4 in from the corner. For a box at 40,48 it runs from 44,52 to
        // 56,64, and the caption starts at x = 60.
        square.addRect(QRectF(QPointF(box.left() + 4, box.top() + 4), QPointF(box.left() + 16, box.top() + 16)));
        p.fillPath(square, withAlpha(0xFFFFFF, alpha));
        outline(p, square, 1, withAlpha(0x000000, alpha));
        drawText(p, pictureFont(font_, 11), props_.Caption,
                 QRectF(QPointF(box.left() + 20, box.top()), box.bottomRight()), TTextPlace::TopLeft,
                 withAlpha(0x000000, alpha));
        break;
    }
    case TPicture::PaintBox: outline(p, shape, 1, withAlpha(grey, alpha)); break;
    case TPicture::Image: {
        QPainterPath square;
        // Built from the plain rectangle, so BorderRadius has no effect on an image.
        square.addRect(inner);
        outline(p, square, 1, withAlpha(grey, alpha));
        break;
    }
    case TPicture::Other:
        p.fillPath(shape, withAlpha(0xBFBFBF, alpha));
        outline(p, shape, 2, withAlpha(grey, alpha));
        drawText(p, pictureFont(font_, 10), component_->GetName(), inner, TTextPlace::Centered,
                 withAlpha(0x000000, alpha));
        break;
    }
    p.restore();
}

// ---------------------------------------------------------------------------
// TRubberBandLayer

TRubberBandLayer::TRubberBandLayer(bool withHandles) : withHandles_(withHandles) {}

void TRubberBandLayer::SetRect(const QRectF& rect) {
    if (rect == rect_) return;
    prepareGeometryChange();
    rect_ = rect;
    update();
}

void TRubberBandLayer::SetViewScale(double scale) {
    // The scale is a divisor in boundingRect and paint, so 0 and negative values are refused and
    // the old scale stays.
    if (scale <= 0 || scale == scale_) return;
    prepareGeometryChange();
    scale_ = scale;
}

TRubberBandLayer::TDragState TRubberBandLayer::HitTest(QPointF pt, double scale) const {
    if (!withHandles_ || !isVisible()) return dsNone;
    // The reach in scene units, one screen pixel more than a handle's half side: 4 at scale 1, 2
    // at scale 2.
    const double t = (cHandleSize + 1) / (scale > 0 ? scale : 1);
    const QRectF r = rect_;
    auto near = [t](double a, double b) { return std::fabs(a - b) <= t; };
    const double cx = (r.left() + r.right()) / 2, cy = (r.top() + r.bottom()) / 2;
    const bool left = near(pt.x(), r.left()), right = near(pt.x(), r.right());
    const bool top = near(pt.y(), r.top()), bottom = near(pt.y(), r.bottom());
    // Corners come before the middles of the sides, so on a small frame, where their reaches
    // overlap, the corner wins. Where left and right both match, left is taken, and likewise top
    // before bottom.
    if (left && top) return dsSizeTL;
    if (right && top) return dsSizeTR;
    if (left && bottom) return dsSizeBL;
    if (right && bottom) return dsSizeBR;
    if (near(pt.x(), cx) && top) return dsSizeT;
    if (near(pt.x(), cx) && bottom) return dsSizeB;
    if (near(pt.y(), cy) && left) return dsSizeL;
    if (near(pt.y(), cy) && right) return dsSizeR;
    // Between the handles the edge itself belongs to the inside: on a frame from 0,0 to 128,32 the
    // point 30,0 moves it, while 30,-2 hits nothing.
    return r.contains(pt) ? dsMove : dsNone;
}

QRectF TRubberBandLayer::boundingRect() const {
    // Handles are centred on the frame's edge and stick out by half. The margin is that half plus
    // 2 pixels for the pen, divided by the scale: 5 units at scale 1, 10 at 0.5.
    const double m = (cHandleSize + 2) / scale_;
    return rect_.adjusted(-m, -m, m, m);
}

void TRubberBandLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // A stippled frame: black dashes over white, one screen pixel wide.
    QPen white(Qt::white, 0);
    // A pen of width 0 is cosmetic in Qt: it stays one pixel wide at any scale.
    QPen dashes(Qt::black, 0, Qt::DotLine);
    p.setBrush(Qt::NoBrush);
    p.setPen(white);
    // The solid white line goes first, so the gaps of the dotted one are white and the frame shows
    // on dark and light pictures alike.
    p.drawRect(rect_);
    p.setPen(dashes);
    p.drawRect(rect_);
    if (withHandles_) {
        // Half the side in scene units, so a handle measures 6 screen pixels at any scale.
        const double h = cHandleSize / scale_;
        const QRectF r = rect_;
        const double cx = (r.left() + r.right()) / 2, cy = (r.top() + r.bottom()) / 2;
        const QPointF points[] = {r.topLeft(),          QPointF(cx, r.top()),    r.topRight(),
                                  QPointF(r.right(), cy), r.bottomRight(),         QPointF(cx, r.bottom()),
                                  r.bottomLeft(),       QPointF(r.left(), cy)};
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::white);
        for (const QPointF& c : points) p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
    }
    p.restore();
}

} // namespace orvel
