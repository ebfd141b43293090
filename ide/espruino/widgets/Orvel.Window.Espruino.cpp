/*
 * Shows one upload and the board's answers to it, with all widget work on the Qt main thread.
 * Received text goes through ComPortRxChar into answers_, and RefreshList copies the lines into
 * the list, either at once for an error or after a short timer. The upload reports back through
 * the two callbacks set in the constructor. UploadFinished does the last refresh, decides whether
 * the window stays, and then tells the owner.
 */
#include "Orvel.Window.Espruino.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

namespace orvel {

TComPort::TQueue QtMainThreadQueue() {
    return [](std::function<void()> call) {
        // Without an application object the call is dropped. A queued call runs on a later turn of
        // the event loop, even when it is handed over on the main thread itself.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    };
}

TFormEspruino::TFormEspruino(TComPort& port, QWidget* parent)
    : QWidget(parent, Qt::Window), port_(port), upload_(port, QtMainThreadQueue()) {
    setObjectName("FormEspruino");
    setWindowTitle("Espruino");
    QFont font("Segoe UI");
    font.setPixelSize(12);
    setFont(font);
    resize(531, 187);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    ListBoxError = new QListWidget(this);
    ListBoxError->setObjectName("ListBoxError");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({"Courier New", mono.family()});
    mono.setPixelSize(12);
    ListBoxError->setFont(mono);
    ListBoxError->setUniformItemSizes(true);
    layout->addWidget(ListBoxError, 1);
    // One shot of 50 ms for each batch of text limits the timed refreshes to about 20 a second.
    refresh_.setSingleShot(true);
    refresh_.setInterval(50);
    connect(&refresh_, &QTimer::timeout, this, [this] { RefreshList(); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 4, 4);
    LabelProgress = new QLabel(this);
    ButtonCancel = new QPushButton("Cancel", this);
    row->addWidget(LabelProgress, 1);
    row->addWidget(ButtonCancel);
    layout->addLayout(row);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { Cancel(); });

    port_.SetQueue(QtMainThreadQueue());
    port_.SetOnRxChar([this](const std::string& text) { ComPortRxChar(text); });
    upload_.OnProgress = [this](size_t sent, size_t total) {
        LabelProgress->setText(QString("Uploading to %1: line %2 of %3")
                                   .arg(QString::fromStdString(port_.Port))
                                   .arg(sent)
                                   .arg(total));
    };
    upload_.OnFinished = [this](size_t sent, bool cancelled, const std::string& error) {
        UploadFinished(sent, cancelled, error);
    };
}

TFormEspruino::~TFormEspruino() {
    // The receive handler captures this, so it is taken off before the members go.
    port_.SetOnRxChar(nullptr);
    upload_.Cancel();
}

bool TFormEspruino::UploadFile(const std::string& fileName, std::string& error) {
    // The old answers and the error mark are cleared before the start, so that nothing of the new
    // upload can be wiped.
    answers_.Clear();
    ListBoxError->clear();
    errorSeen_ = false;
    if (!upload_.Start(fileName, error)) return false;
    LabelProgress->setText(QString("Uploading to %1: %2 lines")
                               .arg(QString::fromStdString(port_.Port))
                               .arg(upload_.LineCount()));
    LabelProgress->show();
    ButtonCancel->show();
    show();
    return true;
}

void TFormEspruino::ComPortRxChar(const std::string& text) {
    if (answers_.Receive(text)) {
        errorSeen_ = true;
        RefreshList();
        show();
        raise();
        return;
    }
    // A running timer is left alone: restarting it for each piece would put the refresh off for as
    // long as text keeps coming. Pieces at 0, 10 and 20 ms give one refresh at about 50 ms.
    if (!refresh_.isActive()) refresh_.start();
}

void TFormEspruino::RefreshList() {
    // A direct call, for an error or at the end, makes the waiting refresh needless.
    refresh_.stop();
    const auto& lines = answers_.Lines();
    // The last list line grows while its characters arrive.
    int first = ListBoxError->count() > 0 ? ListBoxError->count() - 1 : 0;
    while (ListBoxError->count() > static_cast<int>(lines.size())) delete ListBoxError->takeItem(ListBoxError->count() - 1);
    for (int i = first; i < static_cast<int>(lines.size()); ++i) {
        QString line = QString::fromUtf8(lines[static_cast<size_t>(i)]);
        if (i < ListBoxError->count()) ListBoxError->item(i)->setText(line);
        else ListBoxError->addItem(line);
    }
    ListBoxError->scrollToBottom();
}

void TFormEspruino::UploadFinished(size_t sent, bool cancelled, const std::string& error) {
    // Answers still waiting for the timer are listed before the window's fate is decided.
    RefreshList();
    ButtonCancel->hide();
    if (!error.empty()) LabelProgress->setText(QString::fromStdString(error));
    else if (cancelled)
        LabelProgress->setText(QString("Cancelled after %1 of %2 lines").arg(sent).arg(upload_.LineCount()));
    else LabelProgress->setText(QString("%1 lines sent to %2").arg(sent).arg(QString::fromStdString(port_.Port)));
    const bool keep = ShowAfterUpload || errorSeen_ || !error.empty();
    // The handler is copied, so it may clear or replace OnUploadFinished while it runs. Hiding
    // comes before the call because the owner looks at isVisible to choose how to free the window.
    auto done = OnUploadFinished;
    if (!keep) hide();
    if (done) done(sent, cancelled, error);
}

} // namespace orvel
