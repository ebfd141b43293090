/*
 * Runs the index build on a worker and shows its progress without letting the worker touch a
 * widget. Showing the window starts a timer, which creates the build and starts it. The worker's
 * callbacks store their latest values under a lock and queue one update to the window's thread,
 * where the final result is queued as well. finished_ marks the end of a build and is what keeps
 * late events and repeated closing harmless. Closing during a build only asks it to stop; the
 * window goes when the result arrives.
 */
#include "Orvel.Window.RTLIndex.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel {

TfrmRTLIndex::TfrmRTLIndex(TRTLIndexBuild::TSettings settings, QWidget* centreOn)
    : QDialog(centreOn, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      LabelStatus_(new QLabel("Indexing RTL files...", this)), LabelWork_(new QLabel(this)),
      ProgressBar_(new QProgressBar(this)), ButtonClose_(new QPushButton("&Close", this)), centreOn_(centreOn),
      settings_(std::move(settings)) {
    setObjectName("frmRTLIndex");
    setWindowTitle("Building RTL index");
    setWindowIcon(QIcon::fromTheme("view-refresh"));
    setWindowModality(Qt::ApplicationModal);
    LabelStatus_->setObjectName("LabelStatus");
    LabelWork_->setObjectName("LabelWork");
    LabelWork_->setWordWrap(true);
    LabelWork_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProgressBar_->setObjectName("ProgressBar");
    // A range of 0 to 0 makes Qt show a busy bar; it stays so until the worker reports a maximum
    // above zero.
    ProgressBar_->setRange(0, 0);
    ButtonClose_->setObjectName("ButtonClose");
    ButtonClose_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelStatus_);
    layout->addWidget(LabelWork_);
    layout->addWidget(ProgressBar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonClose_);
    layout->addLayout(buttons);
    resize(419, 130);
    DelayedStart_.setInterval(500);
    DelayedStart_.setSingleShot(true);
    connect(&DelayedStart_, &QTimer::timeout, this, [this] { DelayedStartTimer(); });
    connect(ButtonClose_, &QPushButton::clicked, this, [this] { done(saved_ ? QDialog::Accepted : QDialog::Rejected); });
}

// The worker's callbacks use this object, and the lock and pending fields are destroyed before
// build_, so the worker must have ended before any member goes.
TfrmRTLIndex::~TfrmRTLIndex() { StopBuild(); }

void TfrmRTLIndex::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window that is hidden and shown again must not start a second build.
    if (build_ || finished_) return;
    // Puts centre on centre: with the owner's centre at (600, 400) and a size of 419 x 130, whose
    // rect centre is (209, 64), the window moves to (391, 336).
    if (centreOn_) move(centreOn_->geometry().center() - rect().center());
    DelayedStart_.start();
}

void TfrmRTLIndex::DelayedStartTimer() {
    if (build_) return;
    // Override cursors stack for the whole application, so this needs exactly one restore: in
    // Finished, or in StopBuild if that comes first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    build_ = std::make_unique<TRTLIndexBuild>(settings_);
    auto post = [this] {
        // Only the report that turns the flag from false to true queues an event; a hundred
        // reports before the window gets its turn cost one update, which shows the newest values.
        if (!pendingPosted_.exchange(true))
            QMetaObject::invokeMethod(this, [this] { ShowPending(); }, Qt::QueuedConnection);
    };
    build_->OnStatus = [this, post](const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            pendingStatus_ = QString::fromStdString(text);
        }
        post();
    };
    build_->OnWork = [this, post](const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            pendingWork_ = QString::fromStdString(text);
        }
        post();
    };
    build_->OnProgress = [this, post](int position, int maximum) {
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            pendingPosition_ = position;
            pendingMaximum_ = maximum;
        }
        post();
    };
    build_->OnFinished = [this](const TRTLIndexBuild::TResult& result) {
        // The result is captured by value because the call runs later. It is queued since Finished
        // waits for the worker and so must not run on it.
        QMetaObject::invokeMethod(this, [this, result] { Finished(result); }, Qt::QueuedConnection);
    };
    // Started last, so the worker finds all its callbacks in place.
    build_->Start();
}

void TfrmRTLIndex::ShowPending() {
    // Cleared before the values are read: a report stored after the read then queues another
    // update. Clearing afterwards could swallow that report.
    pendingPosted_.store(false);
    std::lock_guard<std::mutex> guard(pendingLock_);
    // An update still queued behind the end must not overwrite the final text.
    if (finished_) return;
    LabelStatus_->setText(pendingStatus_);
    LabelWork_->setText(pendingWork_);
    if (pendingMaximum_ > 0) {
        ProgressBar_->setRange(0, pendingMaximum_);
        ProgressBar_->setValue(pendingPosition_);
    }
}

// Does nothing if StopBuild has already closed the build, which keeps the cursor from being
// restored twice.
void TfrmRTLIndex::Finished(const TRTLIndexBuild::TResult& result) {
    if (finished_) return;
    finished_ = true;
    if (build_) build_->Wait();
    QApplication::restoreOverrideCursor();
    saved_ = result.Saved;
    ProgressBar_->setRange(0, 1);
    ProgressBar_->setValue(1);
    // The names come first on one line, then one line per reason: units A and B left out give "A,
    // B" followed by two lines. An early stop and a failed save add their own lines below.
    QStringList lines;
    if (!result.LeftOut.empty()) {
        QStringList names;
        for (const auto& [unit, why] : result.LeftOut) names << QString::fromStdString(unit);
        lines << QString("Left out (they do not compile): %1").arg(names.join(", "));
        for (const auto& [unit, why] : result.LeftOut) lines << QString::fromStdString(why);
    }
    if (!result.Error.empty()) lines << QString("The index stopped early: %1").arg(QString::fromStdString(result.Error));
    if (result.Aborted) lines << "The index stopped early: it was cancelled";
    if (!result.Saved) {
        LabelStatus_->setText("Failed to save database index");
        lines << QString::fromStdString(result.SaveError);
    } else {
        LabelStatus_->setText(result.Complete() ? QString("Indexed %1 units").arg(result.UnitsIndexed)
                                                : QString("Indexed %1 units, with problems").arg(result.UnitsIndexed));
    }
    problems_ = lines.join("\n");
    LabelWork_->setText(problems_);
    // Called for every outcome that gets here, and before the window closes, so the handler can
    // still query it.
    if (OnFinished) OnFinished(result);
    if (result.Aborted) {
        // Closing asked for the stop; the window goes with the rows saved.
        if (isVisible()) done(saved_ ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    if (result.Complete() || CloseWhenDone) {
        if (!problems_.isEmpty() && OnProblems) OnProblems(problems_.toStdString());
        // The short delay returns to the event loop, so the final status can be painted before the
        // window closes.
        QTimer::singleShot(100, this, [this] { done(saved_ ? QDialog::Accepted : QDialog::Rejected); });
        return;
    }
    adjustSize();
    ButtonClose_->show();
    ButtonClose_->setDefault(true);
    ButtonClose_->setFocus();
}

// Abort comes before Wait, which would otherwise last for the whole build. With no build it only
// stops the timer.
void TfrmRTLIndex::StopBuild() {
    DelayedStart_.stop();
    if (!build_) return;
    build_->Abort();
    build_->Wait();
    if (!finished_) {
        // The worker's queued report may not have run: the window takes the
        // outcome from the file it left.
        finished_ = true;
        QApplication::restoreOverrideCursor();
    }
}

// The event is refused so that Qt does not close the window itself; reject decides whether it may
// go now.
void TfrmRTLIndex::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

// Three cases: a running build is asked to stop and the window stays; a finished one closes with
// Accepted if the rows were saved; before the start, the timer is stopped so that no build begins
// behind a closed window.
void TfrmRTLIndex::reject() {
    if (build_ && !finished_) {
        // Stops after the current unit; the worker's report closes the window.
        build_->Abort();
        return;
    }
    if (finished_) {
        done(saved_ ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    DelayedStart_.stop();
    QDialog::reject();
}

} // namespace orvel
