/*
 * Keeps the process's one renderer factory in a function-local static, built on first use and
 * empty until set.
 */
#include "Orvel.Designer.PreviewRenderer.h"

namespace orvel {

namespace {

TLivePreviewRendererFactory& factory() {
    static TLivePreviewRendererFactory f;
    return f;
}

} // namespace

void SetLivePreviewRendererFactory(TLivePreviewRendererFactory f) { factory() = std::move(f); }
const TLivePreviewRendererFactory& LivePreviewRendererFactory() { return factory(); }

} // namespace orvel
