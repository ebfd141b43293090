// The design surface with a large form of the shipped components, offscreen:
//  - open: a form of 500 components read from its document, its layers built
//    and the whole view painted once (goal: within 300 ms);
//  - drag: one panel with its children dragged by the mouse, each step's
//    model change and repaint (goal: median within 16 ms over 200 steps);
//  - inspector edit: one button's caption changed, and the area repainted
//    compared with the button's own (goal: nothing outside it).
//
//   bench_designer [COMPONENTS] [STEPS]
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Packages.h"
#include "Orvel.Designer.Surface.h"
#include "Orvel.VisualDesigner.Layers.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Counts the viewport's paints and keeps the last one's region.
class PaintWatch : public QObject {
public:
    int Paints = 0;
    QRegion Last;

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++Paints;
            Last = static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    // Runs the event loop until the next paint has happened.
    bool waitPaint() {
        const int before = Paints;
        for (int i = 0; i < 50 && Paints == before; ++i) QApplication::processEvents();
        return Paints != before;
    }
};

// Panels in a grid, each holding buttons, labels and edit boxes: count
// components in all.
std::string buildDocument(int count) {
    TOrvelForm form("TOvForm");
    form.SetName("BigForm");
    int made = 0;
    for (int p = 0; made < count; ++p) {
        TOrvelComponent& panel = form.Root().AddChild(form.CreateComponent("TOvPanel"));
        panel.SetBounds(8 + (p % 10) * 136, 8 + (p / 10) * 168, 128, 160);
        panel.SetPropertyAsInteger("Color", 0xE0E0E0);
        ++made;
        static const char* classes[] = {"TOvButton", "TOvLabel", "TOvEditBox", "TOvCheckBox"};
        for (int i = 0; i < 9 && made < count; ++i, ++made) {
            TOrvelComponent& c = panel.AddChild(form.CreateComponent(classes[i % 4]));
            c.SetBounds(4, 4 + i * 17, 120, 16);
        }
    }
    return form.SaveToString();
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    TOrvelPackages& packages = GlobalPackages();
    packages.OnNeedUnit = [](zod::TObject&, const std::string& unit, std::string& source, const std::string&) {
        TryLoadTextFile(std::string(TRELVIK_SOURCE_DIR) + "/data/RTL/" + unit + ".pas", source);
    };
    packages.LoadFromFolder(std::string(TRELVIK_SOURCE_DIR) + "/data/Packages");
    packages.Compile();
    const std::string document = buildDocument(count);

    TDesignSurface surface;
    surface.resize(1280, 800);
    surface.show();
    PaintWatch watch;
    surface.viewport()->installEventFilter(&watch);
    QApplication::processEvents();

    // Open: read the document, build the layers, paint the whole view.
    std::vector<double> opens;
    for (int run = 0; run < 7; ++run) {
        surface.ClearForm();
        QApplication::processEvents();
        const auto t0 = Clock::now();
        auto form = std::make_unique<TOrvelForm>("TOvForm");
        form->LoadFromString(document);
        surface.AdoptForm(std::move(form));
        surface.viewport()->repaint();
        opens.push_back(ms(Clock::now() - t0));
    }
    const size_t layers = surface.Layers().size();
    const double open = median(opens);
    std::printf("open %d components (%zu layers): median %.1f ms of %zu runs (goal 300 ms) %s\n", count, layers, open,
                opens.size(), open <= 300 ? "OK" : "SLOW");

    // Drag: the first panel (with its children) by one pixel per step.
    surface.SetSnapToGrid(false);
    QWidget* vp = surface.viewport();
    QPoint at(10, 30); // inside the panel, off its handles and children
    sendMouse(vp, QEvent::MouseButtonPress, at, Qt::LeftButton);
    watch.waitPaint();
    TOrvelComponent* dragged = surface.GetSelectedComponent();
    std::vector<double> stepTimes;
    int missed = 0;
    for (int i = 0; i < steps; ++i) {
        at += QPoint(1, (i % 2) ? 1 : 0);
        const auto t0 = Clock::now();
        sendMouse(vp, QEvent::MouseMove, at, Qt::LeftButton);
        if (!watch.waitPaint()) ++missed;
        stepTimes.push_back(ms(Clock::now() - t0));
    }
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::NoButton);
    const double step = median(stepTimes);
    std::printf("drag %s with %d children: median %.2f ms per step of %d, slowest %.2f ms (goal 16 ms) %s\n",
                dragged ? dragged->GetName().c_str() : "nothing", dragged ? dragged->ChildCount() : 0, step, steps,
                *std::max_element(stepTimes.begin(), stepTimes.end()), step <= 16 && dragged ? "OK" : "SLOW");
    if (missed) std::printf("  %d steps painted nothing\n", missed);

    // Inspector edit: a button's caption, then Changed as the inspector does.
    TOrvelComponent& panel = *surface.GetDesignForm()->Root().Child(3);
    TOrvelComponent& button = *panel.Child(0);
    watch.waitPaint();
    const auto t0 = Clock::now();
    button.SetPropertyAsString("Caption", "Go");
    button.Changed(false);
    const bool painted = watch.waitPaint();
    const double edit = ms(Clock::now() - t0);
    const QRect box = surface.mapFromScene(ComponentBox(button)).boundingRect();
    const QRect region = watch.Last.boundingRect();
    // The picture's own area: the box, its outline and a caption that may
    // run past it (the view adds two pixels for anti-aliasing).
    const QRect picture =
        surface.mapFromScene(surface.LayerOf(&button)->boundingRect()).boundingRect().adjusted(-3, -3, 3, 3);
    const bool inside = painted && picture.contains(region);
    std::printf("inspector edit of %s: repainted %dx%d at (%d,%d); the widget's box is %dx%d at (%d,%d), its picture "
                "%dx%d at (%d,%d), the view %dx%d; %.2f ms %s\n",
                button.GetName().c_str(), region.width(), region.height(), region.x(), region.y(), box.width(),
                box.height(), box.x(), box.y(), picture.width(), picture.height(), picture.x(), picture.y(),
                vp->width(), vp->height(), edit, inside ? "OK (only the widget's area)" : "WIDER THAN THE WIDGET");
    surface.ClearForm();
    return 0;
}
