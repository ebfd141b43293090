/*
 * Runs a form that takes the names of a data file and a PNG file, converts the one into the other
 * and checks the result. Names that are typed, picked or restored all pass through the edits'
 * change handlers, which enable the buttons by what exists on disk. The constructor ends by
 * restoring names and size from the ini file, and closing the form stores them again. File choices
 * and error messages go through the dialogs object, so a caller can supply its own.
 */
#include "MainUnit.h"

#include "IniFile.h"
#include "PngExport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <exception>
#include <filesystem>
#include <system_error>

namespace pixwrap {

namespace {

// These names are the format of the ini file, shared by FormCreate and FormClose; after a change,
// values stored under the old name are no longer read.
const QString SSettings = QStringLiteral("Settings");
const QString SDataFile = QStringLiteral("Data File");
const QString SPngFile = QStringLiteral("PNG File");
const QString SWidth = QStringLiteral("Width");
const QString SHeight = QStringLiteral("Height");

// Uses Qt's own encoding of file names, so that the standard library opens the same file as Qt
// would.
std::filesystem::path ToPath(const QString& name) { return std::filesystem::path(QFile::encodeName(name).toStdString()); }

// A regular file (or a link to one) under the name as typed, relative names against the current folder.
bool FileExists(const QString& name) {
    if (name.isEmpty())
        return false;
    std::error_code ec;
    // The overload with an error code reports failure as false instead of throwing, which matters
    // because the change handlers call this outside Guarded.
    return std::filesystem::is_regular_file(ToPath(name), ec);
}

// The name with its extension replaced by ext (or ext appended when it has none).
QString ChangeFileExt(const QString& name, const QString& ext) {
    int slash = name.lastIndexOf('/');
    int dot = name.lastIndexOf('.');
    // For "dir/a.b" the slash is at 3 and the dot at 5, so the result is "dir/a.png". For "dir/.b"
    // the dot is at 4, which is not above 4, and the result is "dir/.b.png". A dot in a folder
    // name lies before the slash and is passed over too.
    if (dot > slash + 1) // a leading dot starts a hidden name, not an extension
        return name.left(dot) + ext;
    return name + ext;
}

} // namespace

std::optional<QString> TQtPixwrapDialogs::OpenDataFile(QWidget* Parent, const QString& Preset) {
    QString name = QFileDialog::getOpenFileName(Parent, QString(), Preset, QStringLiteral("All Files (*)"));
    // Qt returns an empty name when the user cancels.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> TQtPixwrapDialogs::SavePngFile(QWidget* Parent, const QString& Preset) {
    // Convert replaces the file anyway, as it does for a typed name: no question here.
    QString name = QFileDialog::getSaveFileName(Parent, QString(), Preset, QStringLiteral("PNG File (*.png)"),
                                                nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void TQtPixwrapDialogs::ShowError(QWidget* Parent, const QString& Message) {
    QMessageBox::critical(Parent, QCoreApplication::applicationName(), Message);
}

// Only builds the name; the folder is created when TIniFile saves.
QString DefaultIniFileName() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) // relative values are to be ignored
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Pixwrap/pixwrap.ini");
}

// A null Dialogs selects the Qt dialogs and an empty IniFileName the default file. The form owns
// the dialogs object.
TFmPixwrap::TFmPixwrap(std::unique_ptr<IPixwrapDialogs> Dialogs, const QString& IniFileName, QWidget* Parent)
    : QWidget(Parent), FDialogs(Dialogs ? std::move(Dialogs) : std::make_unique<TQtPixwrapDialogs>()),
      FInifileName(IniFileName.isEmpty() ? DefaultIniFileName() : IniFileName) {
    setWindowTitle(QStringLiteral("Data -> PNG"));
    LbDataFile.setText(QStringLiteral("Data File:"));
    BtnFileSelectData.setText(QStringLiteral("..."));
    BtnConvert.setText(QStringLiteral("&Convert"));
    // Both buttons must start disabled: setting an empty text in an empty edit sends no change
    // signal, so without stored names UpdateButtons does not run during construction.
    BtnConvert.setEnabled(false);
    LbPngFile.setText(QStringLiteral("PNG File:"));
    BtnFileSelectPNG.setText(QStringLiteral("..."));
    BtnValidate.setText(QStringLiteral("&Validate"));
    BtnValidate.setEnabled(false);

    // Edits stretch with the form, buttons keep to the right.
    setLayout(&Layout);
    Layout.setContentsMargins(8, 8, 8, 8);
    Layout.setHorizontalSpacing(4);
    Layout.addWidget(&LbDataFile, 0, 0);
    Layout.addWidget(&EdtDataFile, 0, 1);
    Layout.addWidget(&BtnFileSelectData, 0, 2);
    Layout.addWidget(&BtnConvert, 0, 3);
    Layout.addWidget(&LbPngFile, 1, 0);
    Layout.addWidget(&EdtPngFile, 1, 1);
    Layout.addWidget(&BtnFileSelectPNG, 1, 2);
    Layout.addWidget(&BtnValidate, 1, 3);
    Layout.setColumnStretch(1, 1);
    Layout.setColumnMinimumWidth(3, 63);
    resize(DesignedWidth, DesignedHeight);

    // Connected before FormCreate runs, so that restored names also propose a PNG name and update
    // the buttons.
    connect(&EdtDataFile, &QLineEdit::textChanged, this, [this] { EdtDataFileChange(); });
    connect(&EdtPngFile, &QLineEdit::textChanged, this, [this] { EdtPngFileChange(); });
    connect(&BtnFileSelectData, &QToolButton::clicked, this, [this] { BtnFileSelectDataClick(); });
    connect(&BtnFileSelectPNG, &QToolButton::clicked, this, [this] { BtnFileSelectPNGClick(); });
    connect(&BtnConvert, &QPushButton::clicked, this, [this] { BtnConvertClick(); });
    connect(&BtnValidate, &QPushButton::clicked, this, [this] { BtnValidateClick(); });
    // Convert is the form's default button: Return in either edit runs it when it is enabled.
    for (QLineEdit* edit : {&EdtDataFile, &EdtPngFile})
        connect(edit, &QLineEdit::returnPressed, this, [this] { BtnConvert.click(); });

    // Comes last because it needs the connections and takes the designed size as its fallback.
    FormCreate();
}

TFmPixwrap::~TFmPixwrap() = default;

template <typename F>
void TFmPixwrap::Guarded(F&& Command) {
    try {
        Command();
    } catch (const std::exception& e) {
        FDialogs->ShowError(this, QString::fromUtf8(e.what()));
    }
}

void TFmPixwrap::FormCreate() {
    TIniFile ini(FInifileName);
    // The data name first: with an empty PNG edit it proposes a PNG name, which a stored one then replaces.
    EdtDataFile.setText(ini.ReadString(SSettings, SDataFile, EdtDataFile.text()));
    // The fallback is the current text, so without a stored PNG name the proposed one stays. A
    // stored empty name clears it.
    EdtPngFile.setText(ini.ReadString(SSettings, SPngFile, EdtPngFile.text()));
    int w = ini.ReadInteger(SSettings, SWidth, width());
    int h = ini.ReadInteger(SSettings, SHeight, height());
    // A size no screen has is left at the designed size.
    if (w < 1 || w > 16384)
        w = width();
    // Each dimension is checked on its own, so a bad height does not discard a good width.
    if (h < 1 || h > 16384)
        h = height();
    resize(w, h);
}

void TFmPixwrap::FormClose() {
    // Reads the file afresh, so that lines other than these four entries are written back as they
    // are now on disk.
    TIniFile ini(FInifileName);
    ini.WriteString(SSettings, SDataFile, EdtDataFile.text());
    ini.WriteString(SSettings, SPngFile, EdtPngFile.text());
    ini.WriteInteger(SSettings, SWidth, width());
    ini.WriteInteger(SSettings, SHeight, height());
    QString error;
    if (!ini.UpdateFile(&error))
        FDialogs->ShowError(this, error);
}

void TFmPixwrap::closeEvent(QCloseEvent* Event) {
    // The save comes first, and its failure only shows a message: the form closes all the same.
    FormClose();
    QWidget::closeEvent(Event);
}

void TFmPixwrap::EdtDataFileChange() {
    // Proposes a name only while the PNG edit is empty, so a name already there is not
    // overwritten. During typing the first existing file decides: if both "a" and "a.bin" exist,
    // typing "a.bin" proposes "a.png" at the first letter. Setting the PNG edit also runs its own
    // change handler.
    if (FileExists(EdtDataFile.text()) && EdtPngFile.text().isEmpty())
        EdtPngFile.setText(ChangeFileExt(EdtDataFile.text(), QStringLiteral(".png")));
    UpdateButtons();
}

void TFmPixwrap::EdtPngFileChange() { UpdateButtons(); }

void TFmPixwrap::BtnFileSelectDataClick() {
    // Cancelling leaves the edit as it was; a chosen name triggers the same handler as typing.
    if (auto name = FDialogs->OpenDataFile(this, EdtDataFile.text()))
        EdtDataFile.setText(*name);
}

void TFmPixwrap::BtnFileSelectPNGClick() {
    if (auto name = FDialogs->SavePngFile(this, EdtPngFile.text()))
        EdtPngFile.setText(*name);
}

void TFmPixwrap::BtnConvertClick() {
    // Both steps share one guard, so an exception in Convert skips the check and shows a single
    // message.
    Guarded([this] {
        Convert();
        ValidatePng();
    });
}

void TFmPixwrap::BtnValidateClick() {
    Guarded([this] { ValidatePng(); });
}

void TFmPixwrap::Convert() { orvel::WriteDataImage(ToPath(EdtDataFile.text()), ToPath(EdtPngFile.text())); }

void TFmPixwrap::UpdateButtons() {
    // Convert asks only for some PNG name, since that file need not exist yet, while Validate
    // needs the file itself.
    BtnConvert.setEnabled(FileExists(EdtDataFile.text()) && !EdtPngFile.text().isEmpty());
    BtnValidate.setEnabled(FileExists(EdtPngFile.text()));
}

// Success shows nothing; the user sees a message only when an exception reaches Guarded.
void TFmPixwrap::ValidatePng() { orvel::CheckDataImage(ToPath(EdtDataFile.text()), ToPath(EdtPngFile.text())); }

} // namespace pixwrap
