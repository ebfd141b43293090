// The embedded browser's process-wide settings. Chromium reads them once,
// when the first web view starts it, so they are made before the
// application object exists.
#pragma once

namespace orvel {

struct TWebEngineSettings {
    // Off: the browser starts with "--no-proxy-server".
    bool UseProxy = false;
    // Software rendering instead of the GPU (Xvfb, remote desktops).
    bool SoftwareRendering = false;
};

// Chooses a free loopback port for remote debugging and sets the switches.
// Call before QApplication is constructed; later calls change nothing.
void PrepareWebEngine(const TWebEngineSettings& settings);

// The port the embedded browser's remote debugging listens on (127.0.0.1
// only); 0 before PrepareWebEngine.
int WebEngineRemoteDebuggingPort() noexcept;

} // namespace orvel
