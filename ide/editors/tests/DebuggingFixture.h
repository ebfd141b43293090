// The project both debugging tests run (a unit whose routine a timer calls
// over and over), and what they share to wait and to read the views.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Orvel.Frame.Debugger.Views.h"

namespace debugfixture {

// Both numbers count from 1 at "unit Counter;", which stands on the same line as the CDATA
// opening. A line added above them in that source shifts both.
inline constexpr int kBreakLine = 14; // j := i * 2;
inline constexpr int kNextLine = 15;  // i := j + 1;

// Go calls Tick, so a stop in Tick has a caller on the stack.
inline const char* const kProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Ticker</Name>
    <Options>
      <Compiler />
      <Codegen />
      <ConditionalDefines />
      <Linker>
        <SourceMap>1</SourceMap>
      </Linker>
      <Output>
        <HtmlFileName>index.html</HtmlFileName>
      </Output>
      <Import />
      <Execute />
    </Options>
    <Files>
      <File type="main">
        <Name>Ticker</Name>
        <Source><![CDATA[uses Counter;

procedure Go;
begin
  Tick;
end;

asm
  window.setInterval(@Go, 300);
end;
]]></Source>
      </File>
      <File type="unit">
        <Name>Counter</Name>
        <Source><![CDATA[unit Counter;

interface

procedure Tick;

implementation

procedure Tick;
var
  i, j: Integer;
begin
  i := 3;
  j := i * 2;
  i := j + 1;
end;

end.
]]></Source>
      </File>
    </Files>
  </Project>
</ORVEL>
)";

// Binding to port 0 lets the system choose a free port, and getsockname reads which one it was.
// The socket is closed before the return, so the port is not reserved for the caller.
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The condition is tested before the first wait, so one that already holds costs no time. qWait
// keeps the event loop running between tests, without which the window and debugger under test
// could not get on. The limit is in milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

inline std::vector<std::string> Lines(orvel::TframDebuggerView* view) {
    std::vector<std::string> lines;
    for (int i = 0; i < view->List()->count(); ++i) lines.push_back(view->List()->item(i)->text().toStdString());
    return lines;
}

// Each line gets a break after it, the last one too; no lines give an empty text.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

} // namespace debugfixture
