/*
 * Fills the shared DesignerServices() table with callbacks that pass form-designer requests on to
 * the window's inspector, palette, pages and clipboards, and registers a resolver that finds the
 * design surface for edit commands. The callbacks capture this object or globals by reference, so
 * both must live as long as the table holds them; the destructor empties the table. Inspector and
 * palette are fetched again at each call, so either may be absent at one call and present at the
 * next.
 */
#include "Orvel.Editors.LayoutWiring.h"

#include <QApplication>
#include <QClipboard>

#include "Orvel.Editors.Layout.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"

namespace orvel {

namespace {

// Borrows the surface by reference, so a target must not be kept longer than the page that owns
// the surface.
class TSurfaceEditTarget final : public IEditTarget {
public:
    explicit TSurfaceEditTarget(TDesignSurfaceLink& surface) : surface_(surface) {}
    bool CanExecute(TEditCommand command) override { return surface_.CanExecute(command); }
    void Execute(TEditCommand command) override { surface_.Execute(command); }

private:
    TDesignSurfaceLink& surface_;
};

IPropertyInspectorService* Inspector(TMainWindowWidget& window) {
    return window.Main().GetPropertyInspector();
}

} // namespace

TDesignerWiring::TDesignerWiring(TMainWindowWidget& window, TGlobalValues& globals) : window_(window) {
    window_.EditTargets().Register([](QWidget* focus) -> std::unique_ptr<IEditTarget> {
        for (QWidget* w = focus; w; w = w->parentWidget())
            if (auto* page = dynamic_cast<TfrmEditorLayout*>(w)) {
                QWidget* surface = page->Surface().Widget();
                // isAncestorOf is false for the widget itself, hence the separate comparison.
                // Focus elsewhere on the page yields no target.
                if (focus == surface || surface->isAncestorOf(focus))
                    return std::make_unique<TSurfaceEditTarget>(page->Surface());
                return nullptr;
            }
        return nullptr;
    });
    TDesignerServices& services = DesignerServices();
    services.InspectComponent = [this](TOrvelComponent* component) {
        if (IPropertyInspectorService* inspector = Inspector(window_)) inspector->InspectComponent(component);
    };
    services.RefreshEvents = [this] {
        if (IPropertyInspectorService* inspector = Inspector(window_)) inspector->RefreshEvents();
    };
    services.ClearInstances = [this] {
        if (IPropertyInspectorService* inspector = Inspector(window_)) inspector->ClearInstances();
    };
    // The name is dropped here; the inspector is given just the component.
    services.AddInstance = [this](const std::string&, TOrvelComponent* component) {
        if (IPropertyInspectorService* inspector = Inspector(window_)) inspector->AddInstance(component);
    };
    services.RemoveInstance = [this](TOrvelComponent* component) {
        if (IPropertyInspectorService* inspector = Inspector(window_)) inspector->RemoveInstance(component);
    };
    services.PaletteSelection = [this] {
        IComponentPaletteService* palette = window_.Main().GetComponentPalette();
        // Without a palette the answer is cPaletteSelect, so callers still get a usable selection
        // name.
        return palette ? palette->GetSelection() : std::string(cPaletteSelect);
    };
    services.ResetPalette = [this] {
        if (IComponentPaletteService* palette = window_.Main().GetComponentPalette()) palette->ResetSelection();
    };
    services.SelectPaletteClass = [this](const std::string& className) {
        IComponentPaletteService* palette = window_.Main().GetComponentPalette();
        return palette && palette->SelectComponentClass(className);
    };
    services.ClipboardHas = [&globals] { return globals.HasDesignerClipboard(); };
    services.ClipboardFetch = [&globals] { return globals.FetchDesignerClipboard(); };
    services.ClipboardStore = [&globals](std::string text) { globals.StoreDesignerClipboard(std::move(text)); };
    services.ShowText = [this](const std::string& caption, const std::string& text) {
        TfrmMain& main = window_.Main();
        int index = main.OpenFilePage(caption, text);
        // The lookup may give no entry, and the frame may not be a source editor; in both cases
        // the tab is still selected, but nothing is made read-only.
        if (TPageInfo* page = main.GetPageInfoList()->FindByTabIndex(index))
            if (auto* source = dynamic_cast<TfrmEditorSource*>(page->Frame)) source->Editor()->setReadOnly(true);
        main.SelectTab(index);
    };
    services.SetClipboardText = [](const std::string& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    };
}

// Assigning an empty table drops the callbacks that captured this object before its window_
// reference goes away.
TDesignerWiring::~TDesignerWiring() { DesignerServices() = {}; }

} // namespace orvel
