// A design surface over a form of the shipped components, with a palette
// stand-in and the surface's events recorded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.Designer.Surface.h"
#include "Orvel.VisualDesigner.Layers.h"
#include "OrvelTestSupport.h"

namespace designertest {

inline std::string shipped(const std::string& name) { return std::string(ORVEL_SHIPPED_DIR) + "/" + name; }

// The shipped package compiled into GlobalPackages once, its units read
// from the source tree's run-time library.
inline void useShippedPackages() {
    // The initializer runs once per process, so the fixture can call this before every test and
    // pay for the compilation only the first time.
    static const bool done = [] {
        orvel::TOrvelPackages& packages = orvel::GlobalPackages();
        // Set before loading and compiling, so that it can answer as soon as a unit is asked for.
        packages.OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source, const std::string&) {
            orvel::TryLoadTextFile(shipped("RTL/" + unit + ".pas"), source);
        };
        packages.LoadFromFolder(shipped("Packages"));
        packages.Compile();
        return true;
    }();
    (void)done;
}

// One face for every picture test, whatever the machine's default.
inline QFont pinnedFont() {
    // Chosen at the first call and not at program start, because QFontDatabase needs the
    // QApplication that main creates.
    static const QFont font = [] {
        // The first installed family wins. When none is present the system's general font is used,
        // and text widths may then differ between machines.
        for (const char* family : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
            if (QFontDatabase::hasFamily(family)) return QFont(family);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }();
    return font;
}

// Drives a real TDesignSurface through events sent to its widgets and records what it reports in
// plain fields, so a test makes a gesture and then compares those fields and the model.
class SurfaceTest : public orveltest::AppFoldersTest {
public:
    // The base class goes first, then the packages, since a form can only create components whose
    // classes are known. The handlers are in place before AdoptForm, so nothing it reports goes
    // unrecorded.
    void SetUp() override {
        AppFoldersTest::SetUp();
        useShippedPackages();
        surface = std::make_unique<orvel::TDesignSurface>();
        surface->SetPictureFont(pinnedFont());
        surface->resize(640, 480);
        // A clipboard of the test's own, so tests do not share one.
        surface->Clipboard.Has = [this] { return !clipboard.empty(); };
        // Fetching empties the clipboard: Has then answers false, and a second paste needs a new
        // Store.
        surface->Clipboard.Fetch = [this] {
            std::string t;
            t.swap(clipboard);
            return t;
        };
        surface->Clipboard.Store = [this](std::string t) { clipboard = std::move(t); };
        surface->OnGetPaletteSelection = [this] { return palette; };
        surface->OnResetPalette = [this] { palette = "Select"; };
        surface->OnComponentCreated = [this](orvel::TOrvelComponent& c) { created.push_back(c.GetName()); };
        surface->OnComponentMoved = [this](orvel::TOrvelComponent&) { ++moved; };
        surface->OnComponentDeleted = [this](orvel::TOrvelComponent& c) { deleted.push_back(c.GetName()); };
        surface->OnDesignChanged = [this] { ++designChanged; };
        // A null component is recorded as a marker text. The initial empty string therefore means
        // that no selection event has come yet.
        surface->OnSelectionChanged = [this](orvel::TOrvelComponent* c) { selection = c ? c->GetName() : "<none>"; };
        surface->OnEditDefaultEvent = [this](const std::string& e) { editedEvents.push_back(e); };
        surface->OnShowError = [this](const std::string& m) { errors.push_back(m); };
        surface->AdoptForm(std::make_unique<orvel::TOrvelForm>("TOvForm"));
        // The surface owns the form after AdoptForm; this pointer is good only as long as the
        // surface keeps it.
        form = surface->GetDesignForm();
        form->SetName("Form1");
    }
    void TearDown() override {
        // Destroyed before the base class cleans up and while the fields its handlers write to
        // still exist.
        surface.reset();
        AppFoldersTest::TearDown();
    }

    orvel::TOrvelComponent& root() { return form->Root(); }
    // A component of the class with the given bounds, drawn on the surface.
    orvel::TOrvelComponent& add(const std::string& cls, int64_t l, int64_t t, int64_t w, int64_t h,
                                orvel::TOrvelComponent* parent = nullptr) {
        orvel::TOrvelComponent& c = (parent ? *parent : root()).AddChild(form->CreateComponent(cls));
        // For a class without bounds the four numbers are ignored. For the others, left and top
        // count from the parent, not from the form.
        if (orvel::HasBounds(c)) c.SetBounds(l, t, w, h);
        // Comes after the bounds, so the new layer starts with its final box.
        surface->BuildLayers();
        return c;
    }
    orvel::TOrvelComponent* find(const std::string& name, orvel::TOrvelComponent* in = nullptr) {
        orvel::TOrvelComponent& c = in ? *in : root();
        // Searches depth first, the component itself before its children, and asks for the name
        // only where the class has one.
        if (c.HasProperty("Name") && c.GetName() == name) return &c;
        for (int i = 0; i < c.ChildCount(); ++i)
            if (auto* f = find(name, c.Child(i))) return f;
        return nullptr;
    }
    // Reads the model, not the layer, for example "80,48 128x32" for left, top, width and height.
    static std::string bounds(const orvel::TOrvelComponent& c) {
        return std::to_string(c.GetLeft()) + "," + std::to_string(c.GetTop()) + " " + std::to_string(c.GetWidth()) +
               "x" + std::to_string(c.GetHeight());
    }

    // Gestures in viewport pixels.
    QWidget* view() { return surface->viewport(); }
    void press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(view(), Qt::LeftButton, m, p); }
    void moveTo(QPoint p) {
        // Built by hand so that the left button counts as held during the move. The button that
        // caused the event is none, as in any mouse move.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), view()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
    }
    void release(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(view(), Qt::LeftButton, m, p); }
    void click(QPoint p, Qt::KeyboardModifiers m = {}) {
        press(p, m);
        release(p, m);
    }
    void drag(QPoint from, QPoint to) {
        press(from);
        // A stop halfway gives the surface two moves: a drag from 100,64 to 140,64 passes 120,64.
        moveTo((from + to) / 2);
        moveTo(to);
        release(to);
    }
    // What a window system sends for a double click.
    void doubleClick(QPoint p) {
        // A full click, then the double-click event in place of the second press, then the second
        // release.
        click(p);
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(p), view()->mapToGlobal(QPointF(p)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
        release(p);
    }
    // Keys go to the surface itself, while the mouse gestures go to its viewport.
    void key(int k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(surface.get(), Qt::Key(k), m); }

    std::unique_ptr<orvel::TDesignSurface> surface;
    orvel::TOrvelForm* form = nullptr;
    std::string clipboard;
    std::string palette = "Select";
    std::vector<std::string> created, deleted, editedEvents, errors;
    std::string selection;
    int moved = 0;
    int designChanged = 0;
};

} // namespace designertest
