#include "Orvel.Dialog.About.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "Orvel.Common.Utils.h"

namespace orvel {

const char* TfrmAbout::cAddress = "https://orvel.example.org";

namespace {

const char* cCredits =
    "Orvel is a development environment for HTML5 applications written in Object Pascal. Its own script "
    "engine and compiler turn a project of Pascal units, forms, JavaScript, HTML and CSS into one JavaScript "
    "program and an output folder, which it serves, previews and debugs.\n\n"
    "Built on Qt, pugixml, ICU, zlib, libpng, cpp-httplib and OpenSSL; thanks to their authors.";

} // namespace

TfrmAbout::TfrmAbout(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("About this program");
    QFont f("Segoe UI");
    f.setPixelSize(12);
    setFont(f);

    LabelName = new QLabel("Orvel", this);
    QFont big("Segoe UI");
    big.setPixelSize(32);
    LabelName->setFont(big);
    MemoAbout = new QPlainTextEdit(cCredits, this);
    MemoAbout->setReadOnly(true);
    MemoAbout->setFrameShape(QFrame::NoFrame);
    MemoAbout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette memo = MemoAbout->palette();
    memo.setColor(QPalette::Base, palette().color(QPalette::Button));
    MemoAbout->setPalette(memo);
    // Blue and underlined; a click opens the address with the desktop.
    LabelLink = new QLabel(QString("<a href=\"%1\" style=\"color: blue;\">%1</a>").arg(cAddress), this);
    LabelLink->setCursor(Qt::PointingHandCursor);
    connect(LabelLink, &QLabel::linkActivated, this, [](const QString& link) { ShellOpen(link.toStdString()); });
    ButtonOK = new QPushButton("Close", this);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(mrOk); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelName);
    layout->addWidget(MemoAbout, 1);
    layout->addWidget(LabelLink);
    layout->addWidget(ButtonOK, 0, Qt::AlignRight);
    resize(420, 300);
}

void TfrmAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(mrCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvel
