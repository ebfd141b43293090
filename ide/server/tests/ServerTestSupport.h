// Helpers of the server tests: temporary folders, child processes, plain HTTP
// requests over libcurl and raw sockets, and a scripted websocket peer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvel {
class TIdHTTPWebsocketClient;
}

namespace orvel::test {

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // Writes the bytes, making the folders on the way.
    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path FPath;
};

// A program started by a test; ended (with the processes it started) when the
// object goes.
class TChildProcess {
public:
    explicit TChildProcess(const std::vector<std::string>& argv, bool captureStdout = true);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // One line of its standard output; empty when none came in time or the stream ended.
    std::string ReadLine(int timeoutMs);
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FStdout = -1;
    int FStdin = -1;
    std::string FPending;
};

struct THttpAnswer {
    long Status = 0;
    std::string Body;
    // Names in lower case.
    std::map<std::string, std::string> Headers;
    std::string Error;
};

// One request through libcurl; the path is sent as given (no dot-segment removal).
THttpAnswer HttpRequest(const std::string& url, const std::string& method = "GET");

// Sends the bytes on a fresh connection and returns everything that came back
// until the server closed (or timeoutMs passed).
std::string RawExchange(uint16_t port, const std::string& bytes, int timeoutMs = 10000);

// Descriptors this process has open.
int OpenDescriptorCount();

// Repeats step until it returns true or the time is up; false then.
bool WaitUntil(const std::function<bool()>& step, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A frame as the peer reads it from the client.
struct TPeerFrame {
    bool Fin = false;
    int Rsv = 0;
    int Opcode = -1;
    bool Masked = false;
    // The 7-bit length field: the length itself, 126 or 127.
    int LengthField = 0;
    uint8_t Key[4] = {};
    std::string Payload; // unmasked
};

// A loopback server of one connection whose every byte a test writes itself.
class TScriptedPeer {
public:
    // Answers the first request with what answer() returns (the request's text is given).
    using TAnswer = std::function<std::string(const std::string& request)>;
    static std::string Accepting(const std::string& request);

    explicit TScriptedPeer(TAnswer answer = Accepting);
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

    uint16_t Port() const { return FPort; }
    // Waits until the request was answered; its text.
    std::string Request();

    void Send(const std::string& bytes);
    static std::string Frame(int opcode, const std::string& payload, bool fin = true, int rsv = 0,
                             bool masked = false);
    void SendFrame(int opcode, const std::string& payload, bool fin = true) { Send(Frame(opcode, payload, fin)); }
    // Reads one frame of the client; Opcode -1 when none came in time.
    TPeerFrame ReadFrame(int timeoutMs = 10000);
    // Ends the connection from this side.
    void HangUp();
    // Whether the client closed the connection within the time.
    bool WaitClosed(int timeoutMs = 10000);

private:
    bool Fill(std::size_t n, int timeoutMs);

    int FListen = -1;
    int FConn = -1;
    uint16_t FPort = 0;
    std::thread FThread;
    std::promise<std::string> FRequestPromise;
    std::shared_future<std::string> FRequest;
    std::string FBuffer;
};

// Writes all of bytes to fd; stops where the peer has gone.
void sendAll(int fd, const std::string& bytes);

// Connects client to peer and upgrades it to a websocket at resource.
void upgrade(TIdHTTPWebsocketClient& client, const TScriptedPeer& peer,
             const std::string& resource = "devtools/page/1");

} // namespace orvel::test
