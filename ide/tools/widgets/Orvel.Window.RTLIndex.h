// The "Building RTL index" window: half a second after it shows it builds
// the symbol database on a worker thread, showing the unit and the member
// it works on. A complete build closes it with OK; a build that left units
// out or stopped early stays open and names them (the rows it built are
// saved, and OK hands them to the main window). Closing it during the build
// stops after the current unit and saves the rows so far.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.RTLIndex.h"

namespace orvel {

class TfrmRTLIndex : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    TfrmRTLIndex(TRTLIndexBuild::TSettings settings, QWidget* centreOn);
    ~TfrmRTLIndex() override;

    std::string DialogClassName() const override { return "TfrmRTLIndex"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    // Closes with the build's result even when something was left out (for
    // runs without a user); OnProblems then gets the text the window shows.
    bool CloseWhenDone = false;
    std::function<void(const std::string& text)> OnProblems;
    // Called on the window's thread when the worker has ended.
    std::function<void(const TRTLIndexBuild::TResult& result)> OnFinished;

    QLabel* LabelStatus() const noexcept { return LabelStatus_; }
    QLabel* LabelWork() const noexcept { return LabelWork_; }
    QProgressBar* ProgressBar() const noexcept { return ProgressBar_; }
    QPushButton* ButtonClose() const noexcept { return ButtonClose_; }
    bool Building() const noexcept { return build_ && build_->Running(); }
    // The problems shown once the build ended; empty after a complete build.
    const QString& Problems() const noexcept { return problems_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void DelayedStartTimer();
    void Finished(const TRTLIndexBuild::TResult& result);
    // Stops a build going on and waits for its worker.
    void StopBuild();
    void ShowPending();

    QLabel* LabelStatus_;
    QLabel* LabelWork_;
    QProgressBar* ProgressBar_;
    QPushButton* ButtonClose_;
    QTimer DelayedStart_;
    QWidget* centreOn_;
    TRTLIndexBuild::TSettings settings_;
    std::unique_ptr<TRTLIndexBuild> build_;
    QString problems_;
    bool saved_ = false;
    bool finished_ = false;

    // What the worker last reported; the window shows it when it repaints,
    // so a fast worker does not flood the event queue.
    std::mutex pendingLock_;
    QString pendingStatus_, pendingWork_;
    int pendingPosition_ = 0, pendingMaximum_ = 0;
    std::atomic<bool> pendingPosted_{false};
};

} // namespace orvel
