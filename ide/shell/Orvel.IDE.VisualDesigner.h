// What the main window asks of a form page beyond a source page: its design
// taken from and given back to the project item, the split between source
// and design that the desktop file keeps, and the inspector refilled when
// the page becomes the active one.
#pragma once

#include <string>

namespace orvel {

class IVisualDesigner {
public:
    virtual ~IVisualDesigner() = default;
    // Fills the surface from the page's project item.
    virtual void LoadDesign() = 0;
    // Copies the surface's form back into the project item.
    virtual void ApplyDesign() = 0;
};

class IFormPageView {
public:
    virtual ~IFormPageView() = default;
    // The source's share of the page's width in split view.
    virtual double GetSplitRatio() const = 0;
    virtual void SetSplitRatio(double value) = 0;
    virtual bool IsSplitView() const = 0;
    virtual void ShowSplitView() = 0;
    // Forced: even when the source is already shown.
    virtual void ShowEditor(bool forced) = 0;
    virtual void ShowDesigner() = 0;
    // The page became the active one: the inspector lists its components
    // and shows the selected one.
    virtual void PageActivated() = 0;
    // The design as a form document's text (what a ".kfm" file holds).
    virtual std::string GetDesignText() = 0;
};

} // namespace orvel
