// "Color Picker": a small window that stays on top, kept for the whole run.
// The colour is picked on the wheel, typed as red, green and blue or as web
// notation ("#" and six hexadecimal digits), or taken from the screen.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// Colours pass as 0xRRGGBB.
std::string WebColorText(std::uint32_t color);
// The colour of a text that is "#" and exactly six hexadecimal digits.
std::optional<std::uint32_t> ParseWebColor(const std::string& text);
// Black text on this background, by 61 R + 174 G + 21 B >= 32768.
bool UseBlackText(std::uint32_t color);

// The wheel: hue around, saturation outwards, at full value. It draws
// itself and reports the colour clicked or dragged to.
class TColorWheel : public QWidget {
    Q_OBJECT
public:
    explicit TColorWheel(QWidget* parent);
    std::uint32_t Color() const noexcept { return color_; }
    // Moves the marker to the colour (its hue and saturation).
    void SetColor(std::uint32_t color);
    // Where the marker is, in widget coordinates.
    QPoint MarkerPosition() const;
    std::uint32_t ColorAt(QPoint position) const;
signals:
    void colorChanged(std::uint32_t color);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Pick(QPoint position);
    QImage wheel_;
    std::uint32_t color_ = 0;
};

// The full-screen pick: a still of the screen, the colour under the mouse
// previewed, taken on a click; Esc ends without taking.
class TScreenColorPicker : public QDialog {
    Q_OBJECT
public:
    TScreenColorPicker(const QImage& screen, QWidget* parent);
    std::uint32_t SelectedColor() const noexcept { return selected_; }
signals:
    void colorHovered(std::uint32_t color);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::uint32_t ColorAt(QPoint position) const;
    QImage screen_;
    std::uint32_t selected_ = 0;
};

class TfrmColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit TfrmColorPicker(QWidget* owner);

    TColorWheel* ColorPickerGTK;
    QSpinBox* SpinEditRed;
    QSpinBox* SpinEditGreen;
    QSpinBox* SpinEditBlue;
    QLineEdit* EditColor;
    QPushButton* ButtonPickFromScreen;
    QPushButton* ButtonCopyToClipboard;

    std::uint32_t CurrentColor() const noexcept { return color_; }
    void SetCurrentColor(std::uint32_t color);
    void PickFromScreen();
    void CopyToClipboard();
    // Whether the text of the web-colour box is black (else white).
    bool TextIsBlack() const;

private:
    void NumberChanged();
    void WebColorEdited(const QString& text);
    std::uint32_t color_ = 0;
    bool updating_ = false;
};

} // namespace orvel
