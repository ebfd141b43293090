#include "Orvel.Dialog.Custom.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace orvel {

QString ApplicationTitle() {
    QString title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Orvel") : title;
}

namespace {

QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

TCustomDialog::TCustomDialog(QWidget* owner, std::string className)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      ActionCloseForm(DialogActionList.Add("ActionCloseForm", {}, "C&lose", ShortCut(vkEscape))),
      ActionCancel(DialogActionList.Add("ActionCancel", {}, "&Cancel")),
      ActionOK(DialogActionList.Add("ActionOK", {}, "&OK")),
      className_(std::move(className)) {
    setWindowTitle("CustomDialog");
    setFont(PixelFont("Segoe UI", 12));
    setFixedSize(537, 565);

    Header = new QWidget(this);
    Header->setFixedHeight(64);
    Header->setAutoFillBackground(true);
    QPalette headerPalette = Header->palette();
    headerPalette.setColor(QPalette::Window, Qt::white);
    Header->setPalette(headerPalette);
    LabelHeadTitle = new QLabel("Dialog header", Header);
    LabelHeadTitle->setFont(PixelFont("Segoe UI", 19, true));
    LabelHeadTitle->setStyleSheet("color: #858585;");
    LabelHeadText = new QLabel("Dialog ingres description", Header);
    LabelHeadText->setFont(PixelFont("Segoe UI", 13));
    LabelHeadText->setWordWrap(true);
    auto* headerLayout = new QVBoxLayout(Header);
    headerLayout->setContentsMargins(8, 9, 3, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(LabelHeadTitle);
    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(14, 0, 0, 0);
    textRow->addWidget(LabelHeadText, 1);
    headerLayout->addLayout(textRow, 1);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Plain);

    Client = new QWidget(this);

    PanelCancelOK = new QWidget(this);
    PanelCancelOK->setFixedHeight(32);
    ButtonOK = new QPushButton(PanelCancelOK);
    ButtonCancel = new QPushButton(PanelCancelOK);
    auto* buttons = new QHBoxLayout(PanelCancelOK);
    buttons->setContentsMargins(4, 0, 4, 4);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel); // outermost
    BindButton(ButtonOK, ActionOK);
    BindButton(ButtonCancel, ActionCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Header);
    layout->addWidget(bevel);
    layout->addWidget(Client, 1);
    layout->addWidget(PanelCancelOK);

    ActionOK.OnExecute = [this](TCustomAction&) { ActionOKExecute(); };
    ActionCancel.OnExecute = [this](TCustomAction&) { ActionCancelExecute(); };
    ActionCloseForm.OnExecute = [this](TCustomAction&) { ActionCloseFormExecute(); };
    FormCreate();
}

void TCustomDialog::FormCreate() { setWindowTitle(ApplicationTitle()); }

void TCustomDialog::BindButton(QPushButton* button, TCustomAction& action) {
    button->setText(QString::fromStdString(action.Caption()));
    connect(button, &QPushButton::clicked, this, [&action] { action.Execute(); });
    action.OnChange = [button](TCustomAction& a) {
        button->setText(QString::fromStdString(a.Caption()));
        button->setEnabled(a.Enabled());
        button->setVisible(a.Visible());
    };
}

void TCustomDialog::keyPressEvent(QKeyEvent* event) {
    // The form sees the keys first: Esc is Close, not the platform's Cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        ActionCloseForm.Execute();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvel
