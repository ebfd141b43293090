#include "Orvel.Browser.LivePreview.h"

#include <QUrl>
#include <QWebEngineView>

namespace orvel {

namespace {

// Grabs after a load: the first frames can still be blank, and a page's
// script may lay out after its load; the polling ends once the picture
// stayed the same a few times.
constexpr int cGrabInterval = 50;
constexpr int cGrabLimit = 60;
constexpr int cSteadyGrabs = 10;

} // namespace

TLivePreviewBrowser::TLivePreviewBrowser() {
    view_ = new QWebEngineView();
    // A window of its own, away from every screen: the window manager does
    // not place it, and it never takes the focus.
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowDoesNotAcceptFocus);
    view_->setAttribute(Qt::WA_ShowWithoutActivating);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setObjectName("LivePreviewBrowser");
    // The engine starts now, while the first program compiles.
    place(QSize(320, 240));
    view_->setHtml(QString());
    grabTimer_.setInterval(cGrabInterval);
    connect(&grabTimer_, &QTimer::timeout, this, [this] { grabFrame(); });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
        if (!loaded_) return; // the empty page that started the engine
        grabsLeft_ = cGrabLimit;
        steady_ = 0;
        last_ = QImage();
        grabFrame();
        grabTimer_.start();
    });
}

TLivePreviewBrowser::~TLivePreviewBrowser() {
    grabTimer_.stop();
    OnFrame = nullptr;
    delete view_;
}

void TLivePreviewBrowser::place(QSize size) {
    size = size.expandedTo(QSize(1, 1));
    if (view_->size() != size) view_->resize(size);
    const QPoint away(-size.width() - 10000, -size.height() - 10000);
    if (!view_->isVisible()) view_->show();
    if (view_->pos() != away) view_->move(away);
}

void TLivePreviewBrowser::Load(const std::string& fileName, QSize size) {
    if (!view_) return;
    grabTimer_.stop();
    place(size);
    loaded_ = true;
    view_->load(QUrl::fromLocalFile(QString::fromStdString(fileName)));
}

void TLivePreviewBrowser::grabFrame() {
    if (!view_ || grabsLeft_-- <= 0) {
        grabTimer_.stop();
        return;
    }
    const QImage frame = view_->grab().toImage();
    if (frame.isNull()) return;
    if (frame == last_) {
        if (++steady_ >= cSteadyGrabs) grabTimer_.stop();
        return;
    }
    steady_ = 0;
    last_ = frame;
    if (OnFrame) OnFrame(frame);
}

std::unique_ptr<ILivePreviewRenderer> CreateLivePreviewBrowser() { return std::make_unique<TLivePreviewBrowser>(); }

} // namespace orvel
