// A browser's debugging endpoint played by the test on loopback: the target
// list over HTTP ("/json") and one debugging websocket on the same port,
// whose received commands are recorded and may be answered by a responder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::test {

class TFakeBrowser {
public:
    // The messages to send back for one received command (its text).
    using TResponder = std::function<std::vector<std::string>(const std::string& command)>;

    TFakeBrowser();
    ~TFakeBrowser();
    TFakeBrowser(const TFakeBrowser&) = delete;
    TFakeBrowser& operator=(const TFakeBrowser&) = delete;

    uint16_t Port() const { return FPort; }
    // The body "/json" answers with.
    void SetTargets(const std::string& json);
    // A list of one page target whose socket is on this endpoint.
    void ListPage(const std::string& url);
    void SetResponder(TResponder responder);
    int TargetRequests();

    std::vector<std::string> Commands();
    // Waits until at least count commands came; false when the time ran out.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool WaitConnected(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // A text message to the debugger.
    void Send(const std::string& text);
    // Bytes on the debugging socket as they are (part of a frame, for one).
    void SendRaw(const std::string& bytes);
    // Ends the debugging connection from this side.
    void HangUp();

private:
    void AcceptLoop();
    void ReadLoop(int fd);
    void SendLocked(int fd, const std::string& text);

    int FListen = -1;
    uint16_t FPort = 0;
    bool FStopping = false;
    std::thread FAcceptThread;
    std::thread FReadThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::mutex FWriteLock;
    int FSocket = -1;
    std::string FTargets = "[]";
    TResponder FResponder;
    int FTargetRequests = 0;
    std::vector<std::string> FCommands;
};

} // namespace orvel::test
