// The small modal window "Building RTL index". The index of the run-time
// library is built by code insight, which this version does not have yet:
// the window says so after its delayed start and ends with Cancel, so the
// symbol database stays as it was.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

class TfrmRTLIndex : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TfrmRTLIndex(QWidget* owner);
    std::string DialogClassName() const override { return "TfrmRTLIndex"; }
    int ExecuteModal() override { return exec(); }

    QLabel* LabelStatus;
    QLabel* LabelWork;
    QProgressBar* ProgressBar;
    QTimer* DelayedStart;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace orvel
