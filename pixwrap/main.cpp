/*
 * Runs the form, declared after app so that it is destroyed first.
 */
#include "MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixwrap"));
    pixwrap::TFmPixwrap form;
    form.show();
    return app.exec();
}
