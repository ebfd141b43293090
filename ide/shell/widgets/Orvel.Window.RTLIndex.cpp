/*
 * Lays out a small status window whose single-shot timer, started when the window is shown, ends
 * it with mrCancel after 500 ms.
 */
#include "Orvel.Window.RTLIndex.h"

#include <QVBoxLayout>

namespace orvel {

TfrmRTLIndex::TfrmRTLIndex(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint) {
    setWindowTitle("Building RTL index");
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(419, 130);
    LabelStatus = new QLabel("Indexing RTL files...", this);
    LabelWork = new QLabel(QString(), this);
    ProgressBar = new QProgressBar(this);
    DelayedStart = new QTimer(this);
    DelayedStart->setSingleShot(true);
    DelayedStart->setInterval(500);
    connect(DelayedStart, &QTimer::timeout, this, [this] {
        LabelWork->setText("The index is not available in this version.");
        done(mrCancel);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelStatus);
    layout->addWidget(LabelWork);
    layout->addWidget(ProgressBar);
}

// Starting the timer here and not in the constructor counts the delay from the showing. Calling
// start() while it still runs begins the 500 ms anew.
void TfrmRTLIndex::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    DelayedStart->start();
}

} // namespace orvel
