// Starts the program on a real X display (xvfb-run), as scripts/run does,
// photographs the screen and checks that the window, its menu bar and its
// docks are drawn; then again with a project, whose tree must show. The
// pictures are kept beside the test as trelvik-screenshot.png and
// trelvik-project-screenshot.png.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "zodTestFiles.h"

namespace {

bool isBackground(QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; }
bool isInk(QRgb c) { return qGray(c) < 110; }

// The window: the box around everything that is not the black screen.
QRect windowBox(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isBackground(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int inkIn(const QImage& image, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += isInk(image.pixel(x, y));
    return ink;
}

int coloursIn(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

int fail(const char* what) {
    std::fprintf(stderr, "screenshot: %s\n", what);
    return 1;
}

struct TShot {
    QImage image;
    QRect box;
    const char* error = nullptr;
};

// Starts the program with the arguments and photographs the screen once its
// window with the menu bar is drawn (a deadline, not a measurement).
TShot shoot(const zodtest::TempFolder& tmp, const QStringList& arguments, const char* file) {
    QProcess trelvik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEL_DATA_DIR", QString::fromStdString(tmp / "data"));
    env.insert("ORVEL_PROJECTS_DIR", QString::fromStdString(tmp / "projects"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(tmp / "config"));
    env.insert("ORVEL_AUTO_PROMPT", QString::fromStdString(tmp / "prompts.txt"));
    trelvik.setProcessEnvironment(env);
    trelvik.setProcessChannelMode(QProcess::ForwardedChannels);
    trelvik.start(TRELVIK_EXE, arguments);
    if (!trelvik.waitForStarted(10000)) return {{}, {}, "the program did not start"};

    TShot shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(300);
        if (trelvik.state() != QProcess::Running) break;
        shot.image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        shot.box = windowBox(shot.image);
        if (shot.box.width() >= 790 && shot.box.height() >= 300 &&
            inkIn(shot.image, QRect(shot.box.left(), shot.box.top(), shot.box.width(), 20)) > 200) {
            QThread::msleep(1000); // let the docks settle, then take the picture
            shot.image =
                QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            break;
        }
    }
    bool running = trelvik.state() == QProcess::Running;
    trelvik.terminate();
    if (!trelvik.waitForFinished(10000)) {
        trelvik.kill();
        trelvik.waitForFinished();
    }
    if (!running) return {{}, {}, "the program ended before its window was drawn"};
    if (shot.image.isNull()) return {{}, {}, "no picture"};
    shot.image.save(file);
    shot.box = windowBox(shot.image);
    if (shot.box.width() < 790 || shot.box.height() < 300) shot.error = "no window of the least size on the screen";
    return shot;
}

// The project manager's tree: the left dock area below the panel's tool bar
// and its "Units:" box.
QRect projectTreeArea(const QRect& box) {
    int top = box.top() + 215, bottom = box.bottom() - 240;
    return QRect(box.left(), top, 240, bottom - top);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    zodtest::TempFolder tmp("trelvikShot");
    TShot shot = shoot(tmp, {}, SCREENSHOT_FILE);
    if (shot.error) return fail(shot.error);

    // The menu bar (text on the top strip), the project manager on the left
    // below the tool bar panel, the messages dock above the status bar, and
    // the page (the other tool windows are hidden at first).
    const QRect box = shot.box;
    const int w = box.width(), h = box.height(), x0 = box.left(), y0 = box.top();
    struct Area {
        const char* name;
        QRect rect;
    } areas[] = {
        {"menu bar", QRect(x0, y0, w, 20)},
        {"left docks", QRect(x0, y0 + 125, 240, 90)},
        {"bottom dock", QRect(x0, y0 + h - 240, w / 3, 60)},
        {"welcome page", QRect(x0 + w / 3, y0 + 125, w / 3, h / 3)},
    };
    int status = 0;
    for (const Area& a : areas) {
        int ink = inkIn(shot.image, a.rect), colours = coloursIn(shot.image, a.rect);
        std::printf("%s: %d dark pixels, %d colours\n", a.name, ink, colours);
        if (ink < 40 || colours < 3) status = fail(a.name);
    }
    if (coloursIn(shot.image, box) < 10) status = fail("the window is blank");

    // With a project the tree fills the project manager: its captions are
    // ink where the empty panel had none.
    std::string project = tmp / "projects/Desk/Desk.kproj";
    std::filesystem::copy(DESK_PROJECT_DIR, tmp / "projects/Desk", std::filesystem::copy_options::recursive);
    TShot withProject = shoot(tmp, {QString::fromStdString(project)}, PROJECT_SCREENSHOT_FILE);
    if (withProject.error) return fail(withProject.error);
    int before = inkIn(shot.image, projectTreeArea(shot.box));
    int after = inkIn(withProject.image, projectTreeArea(withProject.box));
    std::printf("project tree: %d dark pixels without a project, %d with\n", before, after);
    if (after < before + 150) status = fail("no project tree");
    return status;
}
