#include "DesignerTestSupport.h"

using namespace orvel;
using designertest::SurfaceTest;

namespace {

class SurfaceGestures : public SurfaceTest {};

TEST_F(SurfaceGestures, ClickWithAPaletteClassCreatesASnappedDefaultSizedComponent) {
    palette = "TOvButton";
    click(QPoint(13, 21));
    TOrvelComponent* b = find("OvButton1");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Parent(), &root());
    EXPECT_EQ(bounds(*b), "8,16 128x32");
    EXPECT_EQ(palette, "Select");
    EXPECT_EQ(surface->GetSelectedComponent(), b);
}

} // namespace
