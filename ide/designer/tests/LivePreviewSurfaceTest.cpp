// The design surface under the live preview: the browser's picture instead
// of the pinstripes and the widget pictures, the selection frame and the
// gestures as before.
#include "DesignerTestSupport.h"

namespace {

using namespace orvel;

class LivePreviewSurface : public designertest::SurfaceTest {
protected:
    // RGB32 pixels are opaque, so they compare directly with QColor::rgb().
    QImage shot() { return surface->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QImage frame(QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
};

// Uses one button at 40,48 of 128 x 32 and two probe points: 100,64 lies on the button, 250,150 on
// bare background. Both lie inside the 300 x 200 frame.
TEST_F(LivePreviewSurface, TheFrameReplacesBackgroundAndPicturesAndGesturesStillWork) {
    TOrvelComponent& button = add("TOvButton", 40, 48, 128, 32);
    surface->show();
    QApplication::processEvents();
    const QImage design = shot();

    // A frame while the preview is off changes nothing.
    surface->SetPreviewFrame(frame(QSize(300, 200), Qt::green));
    EXPECT_TRUE(surface->GetPreviewFrame().isNull());
    QApplication::processEvents();
    EXPECT_EQ(shot(), design);

    surface->SetSurfaceKind(TDesignSurface::skLivePreview);
    // The layers stay in the list while hidden, which is how a press can still find its component.
    for (TWidgetLayer* l : surface->Layers()) EXPECT_FALSE(l->isVisible());
    surface->SetPreviewFrame(frame(QSize(300, 200), Qt::green));
    QApplication::processEvents();
    QImage live = shot();
    EXPECT_EQ(live.pixel(250, 150), QColor(Qt::green).rgb()) << "the frame is drawn";
    EXPECT_EQ(live.pixel(100, 64), QColor(Qt::green).rgb()) << "no picture of the button over it";

    // The hidden button still takes the press: it is selected and dragged.
    drag(QPoint(100, 64), QPoint(140, 64));
    EXPECT_EQ(selection, "OvButton1");
    // The drag went 40 pixels to the right, so Left grows from 40 to 80 and the rest stays.
    EXPECT_EQ(bounds(button), "80,48 128x32");
    EXPECT_EQ(surface->SelectionFrame(), QRectF(80, 48, 128, 32));
    // How many moves a drag reports is left open; only at least one is required.
    EXPECT_GE(moved, 1);
    QApplication::processEvents();
    live = shot();
    // The point 80,64 is the middle of the frame's left side, where a sizing handle is drawn.
    EXPECT_NE(live.pixel(80, 64), QColor(Qt::green).rgb()) << "the selection frame is drawn over the frame";

    // A message instead of the frame.
    surface->SetPreviewMessage("Syntax Error: Unknown name");
    EXPECT_EQ(surface->GetPreviewMessage(), "Syntax Error: Unknown name");
    QApplication::processEvents();
    EXPECT_NE(shot().pixel(250, 150), QColor(Qt::green).rgb());

    surface->SetSurfaceKind(TDesignSurface::skDesign);
    for (TWidgetLayer* l : surface->Layers()) EXPECT_TRUE(l->isVisible());
    EXPECT_TRUE(surface->GetPreviewFrame().isNull());
    EXPECT_EQ(surface->GetPreviewMessage(), "");
    QApplication::processEvents();
    // The button has moved since the first picture, so only background pixels are compared, not
    // the whole image.
    const QImage back = shot();
    EXPECT_EQ(back.pixel(250, 150), design.pixel(250, 150)) << "the pinstripes are back";
    EXPECT_EQ(back.pixel(251, 150), design.pixel(251, 150));
}

// Here the layer is created while the preview is on, not hidden by the switch to it, since add
// calls BuildLayers after the kind is set.
TEST_F(LivePreviewSurface, ComponentsMadeDuringThePreviewHaveHiddenPictures) {
    surface->SetSurfaceKind(TDesignSurface::skLivePreview);
    add("TOvPanel", 8, 8, 100, 100);
    // One layer for the panel and none for the form's root. An assertion that ends the test,
    // because the next line takes the first element.
    ASSERT_EQ(surface->Layers().size(), 1u);
    EXPECT_FALSE(surface->Layers()[0]->isVisible());
    surface->SetSurfaceKind(TDesignSurface::skDesign);
    EXPECT_TRUE(surface->Layers()[0]->isVisible());
}

} // namespace
