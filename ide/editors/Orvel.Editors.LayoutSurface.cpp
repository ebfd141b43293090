// The form page's link to the design surface of ide/designer.
#include "Orvel.Editors.LayoutSurface.h"

#include <QPointer>

#include <optional>

#include "Orvel.Common.Components.h"
#include "Orvel.Designer.Surface.h"

namespace orvel {

namespace {

// Adapts the designer's surface widget to the interface the page knows: calls go down to the
// widget, its events come back up through the link's callbacks. Since the parent owns the widget,
// either side can go first, so the methods test the pointer before they use it.
class TSurfaceLink final : public TDesignSurfaceLink {
public:
    explicit TSurfaceLink(QWidget* parent) : surface_(new TDesignSurface(parent)) {
        TDesignSurface& s = *surface_;
        // This and the following handlers look at the link's function when the event comes, not
        // now, so the page can set or replace its callbacks after construction; an unset one is
        // skipped.
        s.OnSelectionChanged = [this](TOrvelComponent* c) {
            if (OnSelectionChanged) OnSelectionChanged(c);
        };
        s.OnComponentMoved = [this](TOrvelComponent& c) {
            if (OnComponentMoved) OnComponentMoved(&c);
        };
        s.OnComponentCreated = [this](TOrvelComponent& c) {
            if (OnComponentCreated) OnComponentCreated(&c);
        };
        s.OnComponentDeleted = [this](TOrvelComponent& c) {
            if (OnComponentDeleted) OnComponentDeleted(&c);
        };
        // Without a callback the answer is an empty string, which stands for no chosen class.
        s.OnGetPaletteSelection = [this] { return OnGetPaletteSelection ? OnGetPaletteSelection() : std::string(); };
        s.OnEditDefaultEvent = [this](const std::string& name) {
            if (OnEditDefaultEvent) OnEditDefaultEvent(name);
        };
        s.OnDesignChanged = [this] {
            if (OnDesignChanged) OnDesignChanged();
        };
        s.OnSwitchCodeDesign = [this] {
            if (OnSwitchCodeDesign) OnSwitchCodeDesign();
        };
        s.OnResized = [this] {
            if (OnResized) OnResized();
        };
        // Each of the three clipboard handlers picks between the shared clipboard and own_ by its
        // own function, so the three must be set together: with ClipboardStore alone, Fetch would
        // look in own_, where the stored text never arrived.
        s.Clipboard.Has = [this] { return ClipboardHas ? ClipboardHas() : own_.has_value(); };
        // Fetching from own_ also empties it: after one Store, the first Fetch returns the text,
        // then Has is false and a second Fetch returns an empty string.
        s.Clipboard.Fetch = [this] {
            if (ClipboardFetch) return ClipboardFetch();
            std::string text = own_.value_or(std::string());
            own_.reset();
            return text;
        };
        s.Clipboard.Store = [this](std::string text) {
            if (ClipboardStore) ClipboardStore(std::move(text));
            else own_ = std::move(text);
        };
    }
    // The widget can outlive the link, and its handlers hold this, so they are cleared here.
    // ClearForm comes last so that nothing it sets off can reach the page through them.
    ~TSurfaceLink() override {
        if (!surface_) return;
        TDesignSurface& s = *surface_;
        s.OnSelectionChanged = nullptr;
        s.OnComponentMoved = nullptr;
        s.OnComponentCreated = nullptr;
        s.OnComponentDeleted = nullptr;
        s.OnGetPaletteSelection = nullptr;
        s.OnEditDefaultEvent = nullptr;
        s.OnDesignChanged = nullptr;
        s.OnSwitchCodeDesign = nullptr;
        s.OnResized = nullptr;
        s.Clipboard = {};
        s.ClearForm();
    }
    // Null once the widget has been deleted.
    QWidget* Widget() override { return surface_; }
    void SetForm(TOrvelForm* form) override {
        if (surface_) surface_->SetForm(form);
    }
    void BuildLayers() override {
        if (surface_) surface_->BuildLayers();
    }
    TOrvelComponent* GetSelectedComponent() override { return surface_ ? surface_->GetSelectedComponent() : nullptr; }
    void SelectComponent(TOrvelComponent* component) override {
        if (surface_) surface_->SelectComponent(component);
    }
    void SetSnapToGrid(bool on) override {
        if (surface_) surface_->SetSnapToGrid(on);
    }
    void SetNudgeBlocker(bool on) override {
        if (surface_) surface_->SetNudgeBlocker(on);
    }
    // A command without a case here counts as not executable.
    bool CanExecute(TEditCommand command) override {
        if (!surface_) return false;
        switch (command) {
        case TEditCommand::Undo: return surface_->CanUndo();
        case TEditCommand::Cut: return surface_->CanCut();
        case TEditCommand::Copy: return surface_->CanCopy();
        case TEditCommand::Paste: return surface_->CanPaste();
        case TEditCommand::Delete: return surface_->CanDelete();
        case TEditCommand::SelectAll: return surface_->CanSelectAll();
        }
        return false;
    }
    // Checks CanExecute itself, so a caller may pass a command that is not available at the moment
    // and nothing happens.
    void Execute(TEditCommand command) override {
        if (!surface_ || !CanExecute(command)) return;
        switch (command) {
        case TEditCommand::Cut: surface_->Cut(); break;
        case TEditCommand::Copy: surface_->Copy(); break;
        case TEditCommand::Paste: surface_->Paste(); break;
        case TEditCommand::Delete: surface_->DeleteSelected(); break;
        case TEditCommand::Undo:
        case TEditCommand::SelectAll: break;
        }
    }
    // The surface takes a reference, so a null component must stop here.
    void RepaintComponent(TOrvelComponent* component) override {
        if (surface_ && component) surface_->RepaintComponent(*component);
    }
    void BringToFront() override {
        if (surface_) surface_->BringToFront();
    }
    void SendToBack() override {
        if (surface_) surface_->SendToBack();
    }
    void AlignToGrid() override {
        if (surface_) surface_->AlignToGrid();
    }
    void Scale() override {
        if (surface_) surface_->Scale();
    }
    void Size() override {
        if (surface_) surface_->Size();
    }
    void Align() override {
        if (surface_) surface_->Align();
    }
    // The link keeps no flag of its own: the surface's kind is the state, and IsLivePreview reads
    // it back.
    void SetLivePreview(bool on) override {
        if (surface_) surface_->SetSurfaceKind(on ? TDesignSurface::skLivePreview : TDesignSurface::skDesign);
    }
    bool IsLivePreview() override { return surface_ && surface_->GetSurfaceKind() == TDesignSurface::skLivePreview; }
    void SetPreviewFrame(const QImage& frame) override {
        if (surface_) surface_->SetPreviewFrame(frame);
    }
    void SetPreviewMessage(const std::string& text) override {
        if (surface_) surface_->SetPreviewMessage(text);
    }
    // Without the widget this is Qt's invalid size, -1 x -1, not 0 x 0.
    QSize BitmapSize() override { return surface_ ? surface_->GetBitmapSize() : QSize(); }
    void SetBitmapSize(QSize size) override {
        if (surface_) surface_->SetBitmapSize(size);
    }

private:
    // Becomes null by itself when the parent deletes the widget.
    QPointer<TDesignSurface> surface_;
    // No value means nothing is stored; a stored empty string still makes Has answer true.
    std::optional<std::string> own_;
};

} // namespace

// Callers get only the interface, so the page's code does not depend on the designer's surface
// class.
std::unique_ptr<TDesignSurfaceLink> CreateDesignSurface(QWidget* parent) {
    return std::make_unique<TSurfaceLink>(parent);
}

} // namespace orvel
