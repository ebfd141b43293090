/*
 * Hosts a tool frame in a dock widget and turns the dock's close button into a question to
 * OnClose. The factory creates a host hidden in the right area; SetFrame then gives it its content
 * and its name, and ShowHost and HideHost switch it on and off.
 */
#include "Orvel.Docking.Client.h"

#include <QCloseEvent>

namespace orvel {

TfrmDockClient::TfrmDockClient(QMainWindow* owner) : QDockWidget(owner) {
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

void TfrmDockClient::SetCaption(const std::string& caption) {
    // "&" marks an accelerator in captions; a dock title shows text.
    QString text = QString::fromStdString(caption);
    text.remove('&');
    setWindowTitle(text);
}

std::string TfrmDockClient::GetCaption() const { return windowTitle().toStdString(); }

// The frame must also be a QWidget, or this throws before anything changes. The object name is
// what QMainWindow uses to match docks when it saves and restores a layout.
void TfrmDockClient::SetFrame(TDockFrame* frame) {
    auto* widget = dynamic_cast<QWidget*>(frame);
    if (!widget) throw zod::EAssertionFailed("A tool frame must be a widget");
    setWidget(widget);
    setObjectName(QString::fromStdString(frame->FrameClassName()));
}

void TfrmDockClient::ShowHost() {
    show();
    // Brings the host to the front when it is tabbed with others; show() alone may leave it
    // behind.
    raise();
}

void TfrmDockClient::HideHost() { hide(); }

// A host that is tabbed behind another is still shown; only a hidden one is not.
bool TfrmDockClient::IsHostVisible() const { return !isHidden(); }

void TfrmDockClient::Release() {
    hide();
    // Deletion waits for the event loop, so a host can be released from inside one of its own
    // handlers.
    deleteLater();
}

void TfrmDockClient::closeEvent(QCloseEvent* event) {
    // Without an OnClose handler, or if the handler leaves the action alone, closing only hides
    // the host.
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(*this, action);
    switch (action) {
    case TCloseAction::caNone: event->ignore(); return;
    case TCloseAction::caHide: event->accept(); return;
    case TCloseAction::caFree: event->accept(); deleteLater(); return;
    }
}

IDockHost* TDockHostFactory::CreateHost(void*) {
    auto* host = new TfrmDockClient(window_);
    window_->addDockWidget(Qt::RightDockWidgetArea, host);
    host->hide();
    return host;
}

} // namespace orvel
