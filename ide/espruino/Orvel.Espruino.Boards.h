// The Espruino board manager's logic: the attached boards (serial devices
// with the board's USB vendor and product numbers, and Bluetooth serial
// ports), their firmware asked from each over the shared serial port, and
// the vendor's list of the latest firmware per board type, downloaded in
// the background.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Orvel.Espruino.ComPort.h"

namespace orvel {

// One board type of the vendor's list.
struct TBoardData {
    std::string Id; // the member name in the list
    std::string Name;
    std::string Version; // the latest published firmware
    std::string Url;
};
using TBoardRepository = std::vector<TBoardData>;

// A serial device of the system.
struct TSerialPortInfo {
    std::string Device; // "/dev/ttyACM0"
    std::string Description;
    int VendorId = -1; // USB devices only
    int ProductId = -1;
    bool Bluetooth = false; // a Bluetooth serial-port-profile device
};

// The serial devices present; tests put a pseudo-terminal in its place.
class IPortEnumerator {
public:
    virtual ~IPortEnumerator() = default;
    virtual std::vector<TSerialPortInfo> ListPorts() = 0;
};

// The system's serial devices as libserialport finds them.
class TSystemPortEnumerator : public IPortEnumerator {
public:
    std::vector<TSerialPortInfo> ListPorts() override;
};

inline constexpr int cEspruinoVendorId = 0x0483;
inline constexpr int cEspruinoProductId = 0x5740;

bool IsEspruinoPort(const TSerialPortInfo& port);

// Device names in natural order: the numbers in them compare as numbers, so
// "/dev/ttyACM2" comes before "/dev/ttyACM10". Negative, zero or positive.
int ComparePortNames(std::string_view a, std::string_view b);

// Firmware versions such as "2v19" or "2v20.5" compared part by part as
// numbers ("v" in either case); nothing when either is not a version.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// The board's answer to "process.env;": the JSON object after the first "=".
enum class TBoardAnswer { Incomplete, Complete, Invalid };
TBoardAnswer FindBoardAnswer(std::string_view received, std::string& object);

// One row of the board manager.
struct TBoardItem {
    std::string Name; // the device description
    std::string Port; // the device
    std::string Version; // as the board reported it
    std::string Board;   // the board type it reported
    bool Bluetooth = false;
    bool Outdated = false; // older than the latest firmware of its type
    std::string Problem;   // why the probe failed ("no answer", ...)
};

// Downloads the vendor's board list: base address + "json/boards.json", then
// base address + "json/" + each board's "json" member. A board file that
// fails is skipped; what was read is handed over on the main thread.
class TBoardListDownload {
public:
    struct TResult {
        TBoardRepository Boards;
        std::vector<std::string> Problems;
    };
    TBoardListDownload(std::string baseAddress, TComPort::TQueue queue);
    // Stops the transfer under way and waits for the thread.
    ~TBoardListDownload();
    TBoardListDownload(const TBoardListDownload&) = delete;
    TBoardListDownload& operator=(const TBoardListDownload&) = delete;

    std::chrono::milliseconds RequestTimeout{20000};
    std::chrono::milliseconds ConnectTimeout{10000};
    void Start(std::function<void(TResult result)> onDone);
    bool Running() const noexcept { return running_; }

private:
    bool Get(const std::string& address, std::string& body, std::string& problem);
    void Run(std::weak_ptr<int> alive, std::function<void(TResult)> onDone);

    std::string base_;
    TComPort::TQueue queue_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The dialog's rows and the scan that probes each present USB board in
// turn, driven by the received characters and by a timer the dialog runs.
class TBoardManager {
public:
    struct TSite {
        TComPort* Port = nullptr;
        IPortEnumerator* Ports = nullptr;
        // A single-shot timer that calls TimerFired; StopTimer cancels it.
        std::function<void(std::chrono::milliseconds)> StartTimer;
        std::function<void()> StopTimer;
        // The rows changed.
        std::function<void()> Changed;
        // What a board answered (the system's debug output).
        std::function<void(const std::string&)> Debug;
    };
    explicit TBoardManager(TSite site);
    ~TBoardManager();
    TBoardManager(const TBoardManager&) = delete;
    TBoardManager& operator=(const TBoardManager&) = delete;

    // How long a board may take to answer.
    std::chrono::milliseconds ProbeTimeout{2000};

    // Rows of the matching devices, sorted by port.
    void ListPorts();
    // Lists the ports again, then asks each USB board for its firmware.
    void Scan();
    bool Scanning() const noexcept { return current_ >= 0; }
    // Ends a scan under way (the port is closed).
    void StopScan();
    void Received(const std::string& text);
    void TimerFired();
    // The vendor's list arrived: the verdicts are made again.
    void SetBoards(TBoardRepository boards);
    const TBoardRepository& Boards() const noexcept { return boards_; }
    const std::vector<TBoardItem>& Items() const noexcept { return items_; }

private:
    void ProbeNext();
    void EndProbe(const std::string& problem);
    void Judge(TBoardItem& item) const;
    void Changed() {
        if (site_.Changed) site_.Changed();
    }

    TSite site_;
    TBoardRepository boards_;
    std::vector<TBoardItem> items_;
    std::vector<size_t> pending_;
    int current_ = -1;
    std::string buffer_;
};

} // namespace orvel
