/*
 * Looks icons up by name in the desktop theme, then among the bundled SVG files, and can stamp a
 * link emblem on an icon. ThemeIcon calls UseIconTheme first, so the resources are registered
 * before a bundled path is tested.
 */
#include "Orvel.Widgets.Icons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>

// Outside any namespace, as the resource system wants it; the bundled
// pictures live in this static library.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace orvel {

void UseIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    InitIconResources();
    const QString current = QIcon::themeName();
    // hicolor is only the common fallback theme, so it counts as no choice.
    if (!current.isEmpty() && current != "hicolor") return;
    for (const char* theme : {"breeze", "Adwaita"})
        for (const QString& path : QIcon::themeSearchPaths())
            if (QFile::exists(QDir(path).filePath(QString(theme) + "/index.theme"))) {
                QIcon::setThemeName(theme);
                return;
            }
}

QIcon ThemeIcon(const std::string& name) {
    if (name.empty()) return {};
    UseIconTheme();
    const QString n = QString::fromStdString(name);
    if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    const QString bundled = ":/icons/" + n + ".svg";
    return QIcon(QFile::exists(bundled) ? bundled : QString(":/icons/action.svg"));
}

QIcon ExternalIcon(const QIcon& icon) {
    QIcon link = ThemeIcon("emblem-symbolic-link");
    QIcon result;
    for (int size : {16, 22, 32}) {
        QPixmap pixmap = icon.pixmap(size, size);
        QPainter painter(&pixmap);
        // The emblem fills the lower right quarter: at size 16 it is 8 x 8, drawn at (8, 8).
        int corner = size / 2;
        painter.drawPixmap(size - corner, size - corner, link.pixmap(corner, corner));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace orvel
