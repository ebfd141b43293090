// The embedded browser under a real X server: it starts as this user (root
// included), draws a page, and its remote debugging answers on the loopback
// port chosen at start.
#include <QApplication>
#include <QImage>
#include <QTcpSocket>
#include <QWebEngineView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "Orvel.Browser.Engine.h"

namespace {

using namespace orvel;

TEST(WebEngine, DrawsAPageAndAnswersOnItsDebuggingPort) {
    const int port = WebEngineRemoteDebuggingPort();
    ASSERT_GT(port, 0);
    ASSERT_NE(port, 9000);

    QWebEngineView view;
    view.resize(320, 240);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml("<html><body style='margin:0;background:#00ff00'></body></html>");
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.first().first().toBool());

    // The first frames can still be white after the load finished.
    QRgb centre = 0;
    for (int i = 0; i < 100; ++i) {
        centre = view.grab().toImage().pixel(160, 120);
        if (qGreen(centre) > 200 && qRed(centre) < 60) break;
        QTest::qWait(100);
    }
    EXPECT_GT(qGreen(centre), 200);
    EXPECT_LT(qRed(centre), 60);

    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // The debugging server answers on the browser's main thread: keep the
    // event loop running while waiting.
    for (int i = 0; i < 100 && !answer.contains("webSocketDebuggerUrl"); ++i) {
        QTest::qWait(100);
        answer += socket.readAll();
    }
    EXPECT_TRUE(answer.contains("webSocketDebuggerUrl")) << answer.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine({false, true});
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
