/*
 * Sets up the process environment that Qt WebEngine reads at its start: the remote debugging
 * address, Chromium's switches and Qt's OpenGL attributes. PrepareWebEngine keeps the chosen port
 * in a file-level variable, from which WebEngineRemoteDebuggingPort answers later. Qt wants the
 * shared-context attribute set before the application object exists, which fixes when the setup
 * has to run.
 */
#include "Orvel.Browser.Engine.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace orvel {

namespace {

int remoteDebuggingPort = 0;

// A port the kernel hands out is free now; another program could take it
// before Chromium binds it, which is rare enough to accept.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick an unused port; getsockname below reads back which one it was.
    address.sin_port = 0;
    int port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void AppendFlag(std::string& flags, const char* flag) {
    if (flags.find(flag) != std::string::npos) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
}

} // namespace

void PrepareWebEngine(const TWebEngineSettings& settings) {
    if (remoteDebuggingPort != 0) return;
    remoteDebuggingPort = FreeLoopbackPort();
    if (remoteDebuggingPort != 0) {
        const std::string value = "127.0.0.1:" + std::to_string(remoteDebuggingPort);
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", value.c_str());
    }
    // Starts from the switches already in the environment, so the user's own are kept and one
    // present there is not added twice.
    std::string flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    if (!settings.UseProxy) AppendFlag(flags, "--no-proxy-server");
    if (settings.SoftwareRendering) AppendFlag(flags, "--disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str());
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (settings.SoftwareRendering) QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
}

int WebEngineRemoteDebuggingPort() noexcept { return remoteDebuggingPort; }

} // namespace orvel
