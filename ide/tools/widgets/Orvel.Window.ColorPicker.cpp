/*
 * Lets the user choose a colour on a wheel, by three numbers, as web text or from a still of the
 * screen. Colours travel as 0xRRGGBB integers. Each of these inputs ends in SetCurrentColor, which
 * writes the colour back to all the controls with updating_ set, so their change signals do not
 * start another round. The wheel and the screen picker know nothing of the window and report
 * through signals and the dialog result.
 */
#include "Orvel.Window.ColorPicker.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

// Takes four bits at a time from the highest digit down, so leading zeros are kept: 0x0000FF gives
// "#0000FF". Bits above the lower 24 are ignored.
std::string WebColorText(std::uint32_t color) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4) text += digits[(color >> shift) & 15];
    return text;
}

// Accepts exactly "#" and six hex digits in either case; "#FFF" is refused by its length. Each
// digit moves the value up four bits, so "#0a0B0c" gives 0x0A0B0C.
std::optional<std::uint32_t> ParseWebColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | std::uint32_t(digit);
    }
    return value;
}

// Weighs the brightness in whole numbers. The weights add up to 256, so the limit 32768 stands for
// a grey of 128: grey 128 gets black text and 127 white. Pure red gives 15555 (white text), pure
// green 44370 (black text).
bool UseBlackText(std::uint32_t color) {
    std::uint32_t r = color >> 16 & 255, g = color >> 8 & 255, b = color & 255;
    return 61 * r + 174 * g + 21 * b >= 32768;
}

namespace {

QColor ToQColor(std::uint32_t color) { return QColor(int(color >> 16 & 255), int(color >> 8 & 255), int(color & 255)); }
// The alpha value is dropped, so the result fits in 24 bits.
std::uint32_t FromQColor(const QColor& c) { return std::uint32_t(c.red()) << 16 | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()); }

} // namespace

// ---------------------------------------------------------------------------
// Wheel

TColorWheel::TColorWheel(QWidget* parent) : QWidget(parent) {
    // An odd size puts the centre on a pixel: the radius is 80 and the centre (80, 80).
    setFixedSize(161, 161);
    wheel_ = QImage(size(), QImage::Format_ARGB32);
    wheel_.fill(Qt::transparent);
    const double radius = (width() - 1) / 2.0;
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) {
            double dx = x - radius, dy = y - radius;
            double d = std::sqrt(dx * dx + dy * dy);
            // Pixels outside the circle stay transparent.
            if (d > radius) continue;
            // The angle as a fraction of a turn, counter-clockwise from the right; dy is negated
            // because y grows downwards. atan2 gives negative angles for the lower half, so a turn
            // is added: straight below the centre is -0.25 and becomes 0.75.
            double hue = std::atan2(-dy, dx) / (2 * M_PI);
            if (hue < 0) hue += 1;
            wheel_.setPixelColor(x, y, QColor::fromHsvF(float(hue), float(d / radius), 1.0f));
        }
}

std::uint32_t TColorWheel::ColorAt(QPoint position) const {
    QPoint p(std::clamp(position.x(), 0, width() - 1), std::clamp(position.y(), 0, height() - 1));
    const double radius = (width() - 1) / 2.0;
    double dx = p.x() - radius, dy = p.y() - radius;
    double d = std::min(1.0, std::sqrt(dx * dx + dy * dy) / radius);
    double hue = std::atan2(-dy, dx) / (2 * M_PI);
    if (hue < 0) hue += 1;
    return FromQColor(QColor::fromHsvF(float(hue), float(d), 1.0f));
}

QPoint TColorWheel::MarkerPosition() const {
    QColor c = ToQColor(color_);
    const double radius = (width() - 1) / 2.0;
    // Qt reports a hue of -1 for greys. They have no saturation, so the marker lands in the centre
    // whatever hue is used.
    double hue = std::max(0.0f, c.hsvHueF());
    double saturation = c.hsvSaturationF();
    double angle = hue * 2 * M_PI;
    // The reverse of ColorAt: pure red has angle 0 and saturation 1 and lands on (160, 80).
    return QPoint(int(std::lround(radius + std::cos(angle) * saturation * radius)),
                  int(std::lround(radius - std::sin(angle) * saturation * radius)));
}

void TColorWheel::SetColor(std::uint32_t color) {
    // Sends no colorChanged, unlike Pick, so the window can set the wheel without being called
    // back.
    if (color_ == color) return;
    color_ = color;
    update();
}

void TColorWheel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wheel darkens with the colour's value, so the marker sits on it.
    painter.drawImage(0, 0, wheel_);
    QColor c = ToQColor(color_);
    painter.setPen(Qt::NoPen);
    // The black cover grows as the value falls: fully clear at 255, opaque at 0.
    painter.setBrush(QColor(0, 0, 0, 255 - c.value()));
    painter.drawEllipse(QRectF(0, 0, width() - 1, height() - 1));
    QPoint m = MarkerPosition();
    painter.setBrush(Qt::NoBrush);
    // A black ring inside a white one, so that the marker shows on light and dark parts alike.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(m, 4, 4);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(m, 5, 5);
}

void TColorWheel::Pick(QPoint position) {
    std::uint32_t c = ColorAt(position);
    // Stored before the signal: the window answers with SetColor for the same colour, which then
    // returns at once.
    color_ = c;
    update();
    emit colorChanged(c);
}

void TColorWheel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Pick(event->position().toPoint());
}

void TColorWheel::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the held buttons are tested here, where the press
    // tests button().
    if (event->buttons() & Qt::LeftButton) Pick(event->position().toPoint());
}

// ---------------------------------------------------------------------------
// Screen pick

TScreenColorPicker::TScreenColorPicker(const QImage& screen, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), screen_(screen) {
    setCursor(Qt::CrossCursor);
    // Without tracking, moves would arrive only while a button is held and the colour under the
    // pointer could not be followed.
    setMouseTracking(true);
    // Covers the primary screen, the same one PickFromScreen takes its still from.
    setGeometry(QGuiApplication::primaryScreen()->geometry());
}

std::uint32_t TScreenColorPicker::ColorAt(QPoint position) const {
    // A null image has no pixels to clamp to. Otherwise the position is scaled: in a window 1920
    // wide over a still of 3840, x = 100 reads pixel 200.
    if (screen_.isNull()) return 0;
    // The still may have more pixels than the window on a scaled screen.
    int x = int(position.x() * screen_.width() / std::max(1, width()));
    int y = int(position.y() * screen_.height() / std::max(1, height()));
    x = std::clamp(x, 0, screen_.width() - 1);
    y = std::clamp(y, 0, screen_.height() - 1);
    return FromQColor(screen_.pixelColor(x, y));
}

void TScreenColorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), screen_);
}

void TScreenColorPicker::mouseMoveEvent(QMouseEvent* event) { emit colorHovered(ColorAt(event->position().toPoint())); }

void TScreenColorPicker::mousePressEvent(QMouseEvent* event) {
    // Any button but the left cancels, and selected_ is left unchanged.
    if (event->button() != Qt::LeftButton) {
        reject();
        return;
    }
    selected_ = ColorAt(event->position().toPoint());
    accept();
}

// ---------------------------------------------------------------------------
// Window

TfrmColorPicker::TfrmColorPicker(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle("Color Picker");
    QFont f("Segoe UI");
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(259, 214);

    ColorPickerGTK = new TColorWheel(this);
    auto newSpin = [this] {
        auto* spin = new QSpinBox(this);
        spin->setRange(0, 255);
        spin->setValue(0);
        return spin;
    };
    SpinEditRed = newSpin();
    SpinEditGreen = newSpin();
    SpinEditBlue = newSpin();
    EditColor = new QLineEdit("#000000", this);
    EditColor->setAlignment(Qt::AlignCenter);
    // "#" and six digits, the longest text ParseWebColor accepts.
    EditColor->setMaxLength(7);
    // "#" and up to six digits while typing; the colour is taken at six.
    EditColor->setValidator(new QRegularExpressionValidator(QRegularExpression("#[0-9A-Fa-f]{0,6}"), EditColor));
    ButtonPickFromScreen = new QPushButton("Pick from screen", this);
    ButtonCopyToClipboard = new QPushButton("Copy to clipboard", this);

    auto* side = new QGridLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(new QLabel("R:", this), 0, 0);
    side->addWidget(SpinEditRed, 0, 1);
    side->addWidget(new QLabel("G:", this), 1, 0);
    side->addWidget(SpinEditGreen, 1, 1);
    side->addWidget(new QLabel("B:", this), 2, 0);
    side->addWidget(SpinEditBlue, 2, 1);
    side->addWidget(new QLabel("Current Color:", this), 3, 0, 1, 2);
    side->addWidget(new QLabel("Web Color:", this), 4, 0, 1, 2);
    side->addWidget(EditColor, 5, 0, 1, 2);
    side->setRowStretch(6, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(ColorPickerGTK, 0, Qt::AlignTop);
    top->addLayout(side, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonPickFromScreen);
    buttons->addWidget(ButtonCopyToClipboard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(ColorPickerGTK, &TColorWheel::colorChanged, this, [this](std::uint32_t c) {
        if (!updating_) SetCurrentColor(c);
    });
    for (QSpinBox* spin : {SpinEditRed, SpinEditGreen, SpinEditBlue})
        connect(spin, &QSpinBox::valueChanged, this, [this] { NumberChanged(); });
    connect(EditColor, &QLineEdit::textChanged, this, [this](const QString& t) { WebColorEdited(t); });
    connect(ButtonPickFromScreen, &QPushButton::clicked, this, [this] { PickFromScreen(); });
    connect(ButtonCopyToClipboard, &QPushButton::clicked, this, [this] { CopyToClipboard(); });

    // Some platforms give no picture of the screen (offscreen, Wayland).
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString platform = QGuiApplication::platformName();
    if (!screen || platform == "offscreen" || platform == "minimal" || platform.startsWith("wayland")) {
        ButtonPickFromScreen->setEnabled(false);
        ButtonPickFromScreen->setToolTip("This display does not allow reading the screen");
    }
    // Setting a control to the value it already has sends no signal, so this call is needed to
    // give the text field its black ground and white text at the start.
    SetCurrentColor(0);
}

void TfrmColorPicker::SetCurrentColor(std::uint32_t color) {
    // Keeps the 24 colour bits, so color_ and the web text describe the same colour.
    color &= 0xFFFFFF;
    // setValue signals at once. Without the flag, changing red would run NumberChanged while green
    // and blue still held the old colour, and a mixture would be set.
    updating_ = true;
    color_ = color;
    ColorPickerGTK->SetColor(color);
    SpinEditRed->setValue(int(color >> 16 & 255));
    SpinEditGreen->setValue(int(color >> 8 & 255));
    SpinEditBlue->setValue(int(color & 255));
    const QString text = QString::fromStdString(WebColorText(color));
    // Text typed in another case stays as typed.
    if (EditColor->text().compare(text, Qt::CaseInsensitive) != 0) EditColor->setText(text);
    QPalette p = EditColor->palette();
    p.setColor(QPalette::Base, ToQColor(color));
    p.setColor(QPalette::Text, UseBlackText(color) ? Qt::black : Qt::white);
    EditColor->setPalette(p);
    updating_ = false;
}

bool TfrmColorPicker::TextIsBlack() const { return EditColor->palette().color(QPalette::Text) == QColor(Qt::black); }

void TfrmColorPicker::NumberChanged() {
    if (updating_) return;
    // The boxes are limited to 0 to 255, so the three parts cannot run into each other.
    SetCurrentColor(std::uint32_t(SpinEditRed->value()) << 16 | std::uint32_t(SpinEditGreen->value()) << 8 |
                    std::uint32_t(SpinEditBlue->value()));
}

void TfrmColorPicker::WebColorEdited(const QString& text) {
    if (updating_) return;
    // Partial text stays as typed until it is a whole colour.
    if (std::optional<std::uint32_t> c = ParseWebColor(text.toStdString())) SetCurrentColor(*c);
}

void TfrmColorPicker::PickFromScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !ButtonPickFromScreen->isEnabled()) return;
    // Taken before the picker opens, so the picker's own window is not in the picture.
    QImage still = screen->grabWindow(0).toImage();
    if (still.isNull()) {
        ButtonPickFromScreen->setEnabled(false);
        ButtonPickFromScreen->setToolTip("This display does not allow reading the screen");
        return;
    }
    TScreenColorPicker picker(still, this);
    // exec runs its own event loop, so this window shows the colour under the pointer while the
    // picker is open.
    connect(&picker, &TScreenColorPicker::colorHovered, this, [this](std::uint32_t c) { SetCurrentColor(c); });
    if (picker.exec() == QDialog::Accepted) SetCurrentColor(picker.SelectedColor());
}

// Copies the field as it stands, so digits typed in lower case stay that way.
void TfrmColorPicker::CopyToClipboard() { QGuiApplication::clipboard()->setText(EditColor->text()); }

} // namespace orvel
