// The "Espruino Board Manager" dialog: the attached boards with the
// firmware each reports, compared with the latest that the vendor's board
// list (downloaded in the background) names; an older one is drawn in red.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "Orvel.Espruino.Boards.h"
#include "Orvel.IDE.Prompt.h"

namespace orvel {

// The vendor's service; ORVEL_ESPRUINO_BOARDS_URL overrides it.
std::string EspruinoBoardsAddress();

class TfrmEspruinoBoardManager : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    // requestTimeout: for each request of the board list.
    TfrmEspruinoBoardManager(TComPort& port, IPortEnumerator& ports, const std::string& boardsAddress,
                             QWidget* parent = nullptr,
                             std::chrono::milliseconds requestTimeout = std::chrono::seconds(20));
    ~TfrmEspruinoBoardManager() override;

    std::string DialogClassName() const override { return "TfrmEspruinoBoardManager"; }
    int ExecuteModal() override { return exec(); }

    TBoardManager& Manager() { return manager_; }
    TBoardListDownload& Download() { return *download_; }
    bool BoardListArrived() const noexcept { return listArrived_; }
    // Made again whenever the rows change.
    void RefreshTree();

    QTreeWidget* TreeBoards;
    QPushButton* ButtonScan;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QLabel* LabelBoardList;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TComPort& port_;
    QTimer probeTimer_;
    TBoardManager manager_;
    std::unique_ptr<TBoardListDownload> download_;
    bool listArrived_ = false;
    bool shown_ = false;
};

} // namespace orvel
