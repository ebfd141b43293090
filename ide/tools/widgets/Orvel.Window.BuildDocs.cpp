/*
 * Shows the output of one TDocumentationBuild in a list. The first show event starts the build;
 * its callbacks post their data to the window's thread, where AddLine and Finished do the work on
 * the widgets. Closing, rejecting and destroying the window all pass through FormClose, which
 * stops the worker and waits, since the callbacks point back at this window.
 */
#include "Orvel.Window.BuildDocs.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace orvel {

TfrmBuildDocs::TfrmBuildDocs(TDocumentationBuild::TSettings settings, QWidget* centreOn)
    // Customised: a caption and a close button, nothing to minimise or
    // maximise.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      ListBoxProgress_(new QListWidget(this)), centreOn_(centreOn), settings_(std::move(settings)) {
    setObjectName("frmBuildDocs");
    setWindowTitle("Building Documentation");
    setWindowModality(Qt::ApplicationModal);
    ListBoxProgress_->setObjectName("ListBoxProgress");
    ListBoxProgress_->setUniformItemSizes(true);
    // Key presses reach the list before the dialog, so Escape has to be caught here.
    ListBoxProgress_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListBoxProgress_);
    resize(488, 348);
    // AddLine stores the target in the item's user data; a line without one does nothing when
    // double-clicked.
    connect(ListBoxProgress_, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
        QString target = item->data(Qt::UserRole).toString();
        if (!target.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(target));
    });
}

TfrmBuildDocs::~TfrmBuildDocs() { FormClose(); }

void TfrmBuildDocs::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Must come before FormShow, which sets started_: the window is centred on its first show only
    // and later stays where the user put it.
    if (centreOn_ && !started_) move(centreOn_->geometry().center() - rect().center());
    FormShow();
}

void TfrmBuildDocs::FormShow() {
    // A window can be shown more than once, but the build starts only the first time.
    if (started_) return;
    started_ = true;
    build_ = std::make_unique<TDocumentationBuild>(settings_);
    // The worker hands its lines over and does not wait; calls still queued
    // when the window goes are dropped with it.
    build_->OnLine = [this](const std::string& line, const std::string& target, bool isProblem) {
        // Both strings are copied into the queued call, as the references may be gone by the time
        // it runs.
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(line), file = QString::fromStdString(target), isProblem] {
                AddLine(text, file, isProblem);
            },
            Qt::QueuedConnection);
    };
    build_->OnFinished = [this](int pages, bool aborted) {
        QMetaObject::invokeMethod(this, [this, pages, aborted] { Finished(pages, aborted); }, Qt::QueuedConnection);
    };
    // Started last, because the worker may call OnLine at once.
    build_->Start();
}

void TfrmBuildDocs::AddLine(const QString& text, const QString& target, bool isProblem) {
    auto* item = new QListWidgetItem(text);
    if (!target.isEmpty()) item->setData(Qt::UserRole, target);
    if (isProblem) item->setForeground(QColor(0xB0, 0x00, 0x00));
    ListBoxProgress_->addItem(item);
    ListBoxProgress_->scrollToItem(item);
}

void TfrmBuildDocs::Finished(int pages, bool aborted) {
    // The notice can arrive while the worker is still winding up, so it is waited for before
    // OnFinished is called.
    if (build_) build_->Wait();
    if (OnFinished) OnFinished(pages, aborted);
    // A stopped build closes the window; a finished one stays for its last
    // lines to be read.
    if (aborted && isVisible()) done(QDialog::Rejected);
}

// Can run several times for one window: from closeEvent, from the reject that QDialog's own
// closeEvent calls, and from the destructor.
void TfrmBuildDocs::FormClose() {
    if (!build_) return;
    build_->Abort();
    build_->Wait();
}

void TfrmBuildDocs::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmBuildDocs::reject() {
    FormClose();
    QDialog::reject();
}

void TfrmBuildDocs::ListBoxProgressKeyDown(int key) {
    if (key == Qt::Key_Escape && Building()) build_->Abort();
}

bool TfrmBuildDocs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBoxProgress_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape during a build only asks it to stop and goes no further; otherwise the dialog
        // would reject and block in FormClose. The window closes once Finished reports the abort.
        // With no build running, Escape closes the dialog as usual.
        if (key->key() == Qt::Key_Escape && Building()) {
            ListBoxProgressKeyDown(key->key());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvel
