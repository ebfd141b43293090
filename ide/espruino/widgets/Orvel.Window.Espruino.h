// The "Espruino" window: uploads a built file to a board over the shared
// serial port and lists every line the board answers. The upload runs on a
// thread of its own with a progress line and Cancel, so the main window
// stays usable. A line containing "error" in any letter case shows the
// window at once; after the upload it stays open only for such a line or
// when asked (the preference), otherwise it closes itself.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "Orvel.Espruino.Upload.h"

namespace orvel {

// Hands calls from any thread to the Qt main thread.
TComPort::TQueue QtMainThreadQueue();

class TFormEspruino : public QWidget {
    Q_OBJECT
public:
    // parent: the main window, which the window stays above.
    explicit TFormEspruino(TComPort& port, QWidget* parent = nullptr);
    ~TFormEspruino() override;

    // Starts sending; false with the reason (then nothing was sent and the
    // port is closed).
    bool UploadFile(const std::string& fileName, std::string& error);
    bool Uploading() const noexcept { return upload_.Running(); }
    void Cancel() { upload_.Cancel(); }
    // The received characters (main thread).
    void ComPortRxChar(const std::string& text);

    bool ShowAfterUpload = false;
    bool ErrorSeen() const noexcept { return errorSeen_; }
    // Once, on the main thread, with the port closed.
    std::function<void(size_t sent, bool cancelled, const std::string& error)> OnUploadFinished;

    QListWidget* ListBoxError;
    QLabel* LabelProgress;
    QPushButton* ButtonCancel;

private:
    void UploadFinished(size_t sent, bool cancelled, const std::string& error);
    void RefreshList();

    TComPort& port_;
    TEspruinoUpload upload_;
    TEspruinoAnswers answers_;
    // A board answers in many small pieces: the list follows a few times a
    // second rather than once for each.
    QTimer refresh_;
    bool errorSeen_ = false;
};

} // namespace orvel
