// What the form page uses of its design surface. The surface draws and
// edits the page's form document; the page learns of selections, created,
// moved and deleted components and of double-clicks through the callbacks,
// and asks for the palette's class through OnGetPaletteSelection.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "Orvel.IDE.EditCommands.h"

namespace orvel {

class TOrvelComponent;
class TOrvelForm;

class TDesignSurfaceLink {
public:
    virtual ~TDesignSurfaceLink() = default;
    virtual QWidget* Widget() = 0;
    // The form whose components are drawn (not owned); null shows nothing.
    virtual void SetForm(TOrvelForm* form) = 0;
    // Layers for the components added to the form since (in tree order).
    virtual void BuildLayers() = 0;
    virtual TOrvelComponent* GetSelectedComponent() = 0;
    // Nothing happens for a component the surface does not show.
    virtual void SelectComponent(TOrvelComponent* component) = 0;
    virtual void SetSnapToGrid(bool on) = 0;
    virtual void SetNudgeBlocker(bool on) = 0;
    // The edit commands while the surface has the focus.
    virtual bool CanExecute(TEditCommand command) = 0;
    virtual void Execute(TEditCommand command) = 0;
    // A property of the component was edited elsewhere.
    virtual void RepaintComponent(TOrvelComponent* component) = 0;
    // The designer commands of the page's pop-up menu; each does nothing
    // without a selection.
    virtual void BringToFront() = 0;
    virtual void SendToBack() = 0;
    virtual void AlignToGrid() = 0;
    virtual void Scale() = 0;
    virtual void Size() = 0;
    virtual void Align() = 0;
    // The live preview: on hides the widget pictures and the pinstripes and
    // shows the frames handed in (or a message) instead.
    virtual void SetLivePreview(bool on) = 0;
    virtual bool IsLivePreview() = 0;
    virtual void SetPreviewFrame(const QImage& frame) = 0;
    virtual void SetPreviewMessage(const std::string& text) = 0;
    // The drawn area.
    virtual QSize BitmapSize() = 0;
    virtual void SetBitmapSize(QSize size) = 0;

    // The designer clipboard (class, TAB, XML); none: one of the surface's own.
    std::function<bool()> ClipboardHas;
    std::function<std::string()> ClipboardFetch;
    std::function<void(std::string)> ClipboardStore;

    std::function<void(TOrvelComponent* component)> OnSelectionChanged;
    std::function<void(TOrvelComponent* component)> OnComponentCreated;
    std::function<void(TOrvelComponent* component)> OnComponentMoved;
    std::function<void(TOrvelComponent* component)> OnComponentDeleted;
    // Double-click: the default event's name of the selected component.
    std::function<void(const std::string& eventName)> OnEditDefaultEvent;
    std::function<std::string()> OnGetPaletteSelection;
    std::function<void()> OnDesignChanged;
    // F12 on the surface.
    std::function<void()> OnSwitchCodeDesign;
    // The surface widget's size changed.
    std::function<void()> OnResized;
};

// The surface widget is parent's child; the link lets go of it when it goes.
std::unique_ptr<TDesignSurfaceLink> CreateDesignSurface(QWidget* parent);

} // namespace orvel
