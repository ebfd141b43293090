/*
 * Draws the items of a TBoardManager as rows of a tree and lends that manager a timer, a redraw
 * and a log through callbacks. Two jobs run independently: the scan of the ports, started by the
 * button, and the download of the board list, started by the constructor. The download's result is
 * handed to the manager with SetBoards. RefreshTree builds the rows anew from Items(), so no row
 * pointer may be kept across a refresh.
 */
#include "Orvel.Window.EspruinoBoardManager.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <cstdlib>

#include "Orvel.Window.Espruino.h"

namespace orvel {

// A variable that is set but empty counts as not set.
std::string EspruinoBoardsAddress() {
    const char* address = std::getenv("ORVEL_ESPRUINO_BOARDS_URL");
    return address && *address ? address : "https://www.espruino.com/";
}

namespace {

// These indexes must keep the order of the header labels set in the constructor.
enum { colPort, colName, colVersion };

// Rows sort by their port in natural order, whatever column was clicked.
class TBoardRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Equal names give 0 and so are not less than each other, as a sort needs.
    bool operator<(const QTreeWidgetItem& other) const override {
        return ComparePortNames(text(colPort).toStdString(), other.text(colPort).toStdString()) < 0;
    }
};

} // namespace

// probeTimer_ is declared before manager_, so it exists when the callbacks are handed over.
// RefreshTree also needs TreeBoards, which the body creates, so the redraw callback may be called
// only after that.
TfrmEspruinoBoardManager::TfrmEspruinoBoardManager(TComPort& port, IPortEnumerator& ports,
                                                   const std::string& boardsAddress, QWidget* parent,
                                                   std::chrono::milliseconds requestTimeout)
    : QDialog(parent), port_(port),
      manager_({&port, &ports,
                [this](std::chrono::milliseconds ms) { probeTimer_.start(static_cast<int>(ms.count())); },
                [this] { probeTimer_.stop(); }, [this] { RefreshTree(); },
                [](const std::string& text) { qDebug().noquote() << QString::fromStdString(text); }}) {
    setObjectName("frmEspruinoBoardManager");
    setWindowTitle("Espruino Board Manager");
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);
    resize(475, 310);
    port_.SetQueue(QtMainThreadQueue());

    TreeBoards = new QTreeWidget(this);
    TreeBoards->setObjectName("TreeBoards");
    TreeBoards->setColumnCount(3);
    TreeBoards->setHeaderLabels({"Port", "Name", "Version"});
    TreeBoards->setRootIsDecorated(false);
    TreeBoards->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeBoards->header()->setSectionResizeMode(colPort, QHeaderView::Interactive);
    TreeBoards->setColumnWidth(colPort, 95);
    TreeBoards->setColumnWidth(colName, 245);
    TreeBoards->setColumnWidth(colVersion, 100);
    // A click on any header can only turn the direction round, because TBoardRow compares ports
    // and ignores the column.
    TreeBoards->setSortingEnabled(true);
    TreeBoards->sortByColumn(colPort, Qt::AscendingOrder);

    ButtonScan = new QPushButton("Scan", this);
    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    LabelBoardList = new QLabel("Reading the latest firmware versions...", this);
    LabelBoardList->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TreeBoards, 1);
    layout->addWidget(LabelBoardList);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonScan);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonScan, &QPushButton::clicked, this, [this] { manager_.Scan(); });

    // Each start by the manager gives at most one TimerFired; the manager must start the timer
    // again for the next wait.
    probeTimer_.setSingleShot(true);
    connect(&probeTimer_, &QTimer::timeout, this, [this] { manager_.TimerFired(); });

    download_ = std::make_unique<TBoardListDownload>(boardsAddress, QtMainThreadQueue());
    // The timeout is set before Start, so it holds from the first request.
    download_->RequestTimeout = requestTimeout;
    download_->Start([this](TBoardListDownload::TResult result) {
        listArrived_ = true;
        // The count is taken here because the boards are moved away at the end. One board and
        // three problems read "Latest firmware known for 1 board type. Not read: ... (and 2
        // more)"; the tooltip holds all three, one to a line.
        QString text = result.Boards.size() == 1
                           ? QString("Latest firmware known for 1 board type.")
                           : QString("Latest firmware known for %1 board types.").arg(result.Boards.size());
        if (!result.Problems.empty())
            text += QString(" Not read: %1").arg(QString::fromStdString(result.Problems.front())) +
                    (result.Problems.size() > 1 ? QString(" (and %1 more)").arg(result.Problems.size() - 1) : QString());
        LabelBoardList->setText(text);
        LabelBoardList->setToolTip(QString::fromStdString([&] {
            std::string all;
            for (const std::string& p : result.Problems) all += p + "\n";
            return all;
        }()));
        manager_.SetBoards(std::move(result.Boards));
    });
}

TfrmEspruinoBoardManager::~TfrmEspruinoBoardManager() {
    // The scan is stopped while the timer and the tree that its callbacks use still exist. The
    // download goes next, since its handler captures this and writes to the label.
    manager_.StopScan();
    download_.reset();
}

void TfrmEspruinoBoardManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event again when a hidden dialog reappears; the ports are listed just for
    // the first one, and later showings keep the rows.
    if (shown_) return;
    shown_ = true;
    manager_.ListPorts();
}

void TfrmEspruinoBoardManager::RefreshTree() {
    // Painting is off while the rows are rebuilt, so the empty tree is not drawn in between.
    // Clearing deletes the old rows and with them the selection.
    TreeBoards->setUpdatesEnabled(false);
    TreeBoards->clear();
    for (const TBoardItem& item : manager_.Items()) {
        auto* row = new TBoardRow(TreeBoards);
        row->setText(colPort, QString::fromStdString(item.Port));
        row->setText(colName, QString::fromStdString(item.Name));
        QString tip;
        // A problem takes the place of the version, in italics and parentheses, such as "(no
        // answer)".
        if (!item.Problem.empty()) {
            row->setText(colVersion, "(" + QString::fromStdString(item.Problem) + ")");
            QFont italic = row->font(colVersion);
            italic.setItalic(true);
            row->setFont(colVersion, italic);
            tip = QString::fromStdString(item.Problem);
        } else {
            row->setText(colVersion, QString::fromStdString(item.Version));
        }
        // The tip is chosen in rising priority: the problem, then the board type, then the
        // Bluetooth note. A known type reads "BOARD_A, latest firmware 2v20"; a type missing from
        // the downloaded list shows its name alone.
        if (!item.Board.empty()) {
            tip = QString::fromStdString(item.Board);
            for (const TBoardData& board : manager_.Boards())
                if (board.Id == item.Board) tip += ", latest firmware " + QString::fromStdString(board.Version);
        }
        if (item.Bluetooth) tip = "Bluetooth: listed, not asked";
        row->setToolTip(colVersion, tip);
        if (item.Outdated) row->setForeground(colVersion, QBrush(Qt::red));
    }
    // Each rebuild goes back to ascending ports, whatever direction a header click had set.
    TreeBoards->sortByColumn(colPort, Qt::AscendingOrder);
    TreeBoards->setUpdatesEnabled(true);
}

} // namespace orvel
