// A plain surface for the form page: boxes in tree order over pinstripes,
// a click selects, a click with a palette class creates a component there.
#include "Orvel.Editors.LayoutSurface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

class TPlainSurface final : public QWidget, public TDesignSurfaceLink {
public:
    explicit TPlainSurface(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(320, 240);
    }
    QWidget* Widget() override { return this; }
    void SetForm(TOrvelForm* form) override {
        form_ = form;
        selected_ = nullptr;
        update();
    }
    TOrvelComponent* GetSelectedComponent() override { return selected_; }
    void SelectComponent(TOrvelComponent* component) override {
        if (!form_ || component == selected_ || (component && !inTree(component))) return;
        select(component);
    }
    void SetSnapToGrid(bool on) override { snap_ = on; }
    void SetNudgeBlocker(bool) override {}
    bool CanExecute(TEditCommand command) override { return command == TEditCommand::Delete && selected_; }
    void Execute(TEditCommand command) override {
        if (command != TEditCommand::Delete || !selected_ || !form_) return;
        TOrvelComponent* gone = std::exchange(selected_, nullptr);
        if (OnComponentDeleted) OnComponentDeleted(gone);
        form_->DeleteComponent(gone);
        if (OnDesignChanged) OnDesignChanged();
        update();
    }
    void RepaintComponent(TOrvelComponent*) override { update(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xC5, 0xCC, 0xD4));
        for (int x = 0; x < width(); x += 5) p.fillRect(x, 0, 1, height(), QColor(0xD5, 0xDC, 0xE1));
        if (!form_) return;
        for (TOrvelComponent* c : components()) {
            QRect r = bounds(c);
            p.fillRect(r, QColor(0xEE, 0xEE, 0xEE));
            p.setPen(Qt::gray);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            std::string text = c->HasProperty("Caption") ? c->GetPropertyAsString("Caption") : c->GetName();
            p.setPen(Qt::black);
            p.drawText(r, Qt::AlignCenter, QString::fromStdString(text));
        }
        if (selected_) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawRect(bounds(selected_).adjusted(-1, -1, 0, 0));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        setFocus();
        start_ = e->position().toPoint();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!form_) return;
        const std::string palette = OnGetPaletteSelection ? OnGetPaletteSelection() : std::string();
        const QPoint at = e->position().toPoint();
        if (palette.empty() || SameText(palette, "Select")) {
            TOrvelComponent* hit = nullptr;
            for (TOrvelComponent* c : components())
                if (bounds(c).contains(at)) hit = c;
            select(hit);
            return;
        }
        TOrvelComponent& parent = selected_ ? *selected_ : form_->Root();
        TOrvelComponent& made = parent.AddChild(form_->CreateComponent(palette));
        made.SetBounds(start_.x() - parent.GetAbsoluteLeft(), start_.y() - parent.GetAbsoluteTop(),
                       at.x() - start_.x(), at.y() - start_.y());
        if (snap_) made.SnapToGrid(8, false);
        select(&made);
        if (OnComponentCreated) OnComponentCreated(&made);
        update();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (!form_) return;
        TOrvelComponent& c = selected_ ? *selected_ : form_->Root();
        if (const TOrvelProperty* event = c.GetDefaultEvent(); event && OnEditDefaultEvent) OnEditDefaultEvent(*event);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F12) {
            if (OnSwitchCodeDesign) OnSwitchCodeDesign();
            return;
        }
        if (e->key() == Qt::Key_Delete) {
            Execute(TEditCommand::Delete);
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    std::vector<TOrvelComponent*> components() const {
        std::vector<TOrvelComponent*> list;
        std::function<void(TOrvelComponent&)> walk = [&](TOrvelComponent& c) {
            for (int i = 0; i < c.ChildCount(); ++i) {
                list.push_back(c.Child(i));
                walk(*c.Child(i));
            }
        };
        walk(form_->Root());
        return list;
    }
    bool inTree(TOrvelComponent* c) const {
        for (TOrvelComponent* x : components())
            if (x == c) return true;
        return false;
    }
    static QRect bounds(TOrvelComponent* c) {
        return QRect(int(c->GetAbsoluteLeft()), int(c->GetAbsoluteTop()), int(c->GetWidth()), int(c->GetHeight()));
    }
    void select(TOrvelComponent* c) {
        if (c == selected_) return;
        selected_ = c;
        update();
        if (OnSelectionChanged) OnSelectionChanged(c ? c : &form_->Root());
    }

    TOrvelForm* form_ = nullptr;
    TOrvelComponent* selected_ = nullptr;
    bool snap_ = true;
    QPoint start_;
};

} // namespace

TDesignSurfaceLink* CreateDesignSurface(QWidget* parent) { return new TPlainSurface(parent); }

} // namespace orvel
