// Pixwrap's one form: a data file and a PNG file, Convert packs the data file into the PNG and checks it,
// Validate checks an existing PNG against the data file. The two names and the window size are kept in an
// ini file in the user's configuration folder.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

namespace pixwrap {

// The file dialogs and the error box, replaceable so that a test never meets a modal dialog.
class IPixwrapDialogs {
public:
    virtual ~IPixwrapDialogs() = default;
    // The chosen name, or nothing when the user cancels.
    virtual std::optional<QString> OpenDataFile(QWidget* Parent, const QString& Preset) = 0;
    virtual std::optional<QString> SavePngFile(QWidget* Parent, const QString& Preset) = 0;
    virtual void ShowError(QWidget* Parent, const QString& Message) = 0;
};

// QFileDialog and QMessageBox.
class TQtPixwrapDialogs : public IPixwrapDialogs {
public:
    std::optional<QString> OpenDataFile(QWidget* Parent, const QString& Preset) override;
    std::optional<QString> SavePngFile(QWidget* Parent, const QString& Preset) override;
    void ShowError(QWidget* Parent, const QString& Message) override;
};

// $XDG_CONFIG_HOME (default ~/.config) + "/Pixwrap/pixwrap.ini".
QString DefaultIniFileName();

class TFmPixwrap : public QWidget {
public:
    static constexpr int DesignedWidth = 439;
    static constexpr int DesignedHeight = 64;

    // Null Dialogs means the Qt dialogs; an empty IniFileName means DefaultIniFileName().
    explicit TFmPixwrap(std::unique_ptr<IPixwrapDialogs> Dialogs = nullptr, const QString& IniFileName = QString(),
                        QWidget* Parent = nullptr);
    ~TFmPixwrap() override;

    // Packs the data file into the PNG; raises the packer's errors.
    void Convert();
    const QString& IniFileName() const { return FInifileName; }

    // The form's controls, in the order of the form.
    QGridLayout Layout;
    QLabel LbDataFile;
    QLineEdit EdtDataFile;
    QToolButton BtnFileSelectData;
    QPushButton BtnConvert;
    QLabel LbPngFile;
    QLineEdit EdtPngFile;
    QToolButton BtnFileSelectPNG;
    QPushButton BtnValidate;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormCreate();
    void FormClose();
    void EdtDataFileChange();
    void EdtPngFileChange();
    void BtnFileSelectDataClick();
    void BtnFileSelectPNGClick();
    void BtnConvertClick();
    void BtnValidateClick();
    void UpdateButtons();
    void ValidatePng();
    // Runs a command; a failure is shown in the error box and leaves the form as it is.
    template <typename F>
    void Guarded(F&& Command);

    std::unique_ptr<IPixwrapDialogs> FDialogs;
    QString FInifileName;
};

} // namespace pixwrap
