// The browser that renders the live preview's page off screen. The form
// page knows it only through this interface: the program sets a factory
// (the embedded browser's), so that the designer does not link the web
// engine. Without a factory there is no live preview.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

namespace orvel {

class ILivePreviewRenderer {
public:
    virtual ~ILivePreviewRenderer() = default;
    // Loads the page file into a view of that size; the frames it paints
    // after the load go to OnFrame (the first ones may still be blank).
    virtual void Load(const std::string& fileName, QSize size) = 0;

    std::function<void(const QImage& frame)> OnFrame;
};

using TLivePreviewRendererFactory = std::function<std::unique_ptr<ILivePreviewRenderer>()>;
void SetLivePreviewRendererFactory(TLivePreviewRendererFactory factory);
const TLivePreviewRendererFactory& LivePreviewRendererFactory();

} // namespace orvel
