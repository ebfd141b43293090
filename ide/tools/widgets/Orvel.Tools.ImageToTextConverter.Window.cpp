/*
 * Turns a chosen image file into source text, shows it in a read-only memo and copies it to the
 * clipboard. ActionSelectFileExecute puts the path in the name box, whose change signal enables
 * the convert actions; ActionConvertExecute then checks the file, its type and its size before
 * reading it whole into memory. BuildImageConstant makes the text from the type and the bytes.
 */
#include "Orvel.Tools.ImageToTextConverter.Window.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Orvel.Tools.ImageToTextConverter.h"

namespace orvel {

TfrmConvert::TfrmConvert(IPrompt& prompt, std::function<std::string()> startFolder, QWidget* owner)
    : TCustomDialog(owner, "TfrmConvert"),
      ActionSelectFile(DialogActionList.Add("ActionSelectFile", {}, "Open ..")),
      ActionConvert(DialogActionList.Add("ActionConvert", {}, "Convert")), prompt_(prompt),
      startFolder_(std::move(startFolder)) {
    setWindowTitle(ApplicationTitle());
    LabelHeadTitle->setText("Image to text converter");
    LabelHeadText->setText("Convert images into source-code for use in HTML5 apps");
    // Resizable, unlike the base.
    setMinimumSize(557, 490);
    // QWIDGETSIZE_MAX is Qt's value for no upper limit. Both limits come before resize, which is
    // clamped to them.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(557, 490);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(Client);
    grid->addWidget(new QLabel("Filename:", Client), 0, 0);
    EditFileName = new QLineEdit(Client);
    EditFileName->setReadOnly(true);
    grid->addWidget(EditFileName, 0, 1);
    ButtonOpen = new QPushButton("Open ..", Client);
    grid->addWidget(ButtonOpen, 0, 2);
    grid->addWidget(new QLabel("Result", Client), 1, 0, 1, 3);
    Memo = new QPlainTextEdit(Client);
    Memo->setReadOnly(true);
    // Each generated source line stays on one row, so long ones scroll sideways.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(Memo, 2, 0, 1, 3);
    grid->setRowStretch(2, 1);

    ActionOK.SetCaption("Convert");
    ActionCancel.SetCaption("Close");
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { ActionSelectFile.Execute(); });
    ActionSelectFile.OnExecute = [this](TCustomAction&) { ActionSelectFileExecute(); };
    ActionConvert.OnExecute = [this](TCustomAction&) { ActionConvertExecute(); };
    // Unlike textEdited, textChanged also fires for setText, so a file picked in the dialog
    // enables the actions.
    connect(EditFileName, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    // The box starts empty and has sent no signal yet, so the disabled state is set here.
    UpdateActions();
}

void TfrmConvert::UpdateActions() {
    bool any = !EditFileName->text().isEmpty();
    ActionConvert.SetEnabled(any);
    ActionOK.SetEnabled(any);
}

void TfrmConvert::ActionSelectFileExecute() {
    TFileDialogRequest request;
    request.Filter = "Image files (JPG, PNG, BMP, GIF)|*.jpg;*.jpeg;*.png;*.bmp;*.gif";
    // startFolder_ may be unset, which gives an empty folder; it is asked at each use, so it can
    // follow a changed project.
    request.InitialDir = startFolder_ ? startFolder_() : std::string();
    request.MustExist = true;
    if (!prompt_.PromptForFileName(request)) return;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(request.FileName, ec);
    EditFileName->setText(QString::fromStdString(ec ? request.FileName : full.string()));
}

// Returns true only after the text is in the memo and on the clipboard; a refused check, a
// declined warning or a failed open returns false and leaves both as they were.
bool TfrmConvert::ActionConvertExecute() {
    const std::string fileName = EditFileName->text().toStdString();
    std::error_code ec;
    // Tested again here because the file may have gone since it was picked; a folder is refused as
    // well.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) {
        prompt_.ShowError("File " + fileName + " does not exist");
        return false;
    }
    const std::string type = ImageDataType(fileName);
    if (type.empty()) {
        // No data URL names such a type: it would not show.
        prompt_.ShowError("File " + fileName + " is not a GIF, PNG, JPEG or BMP image");
        return false;
    }
    std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    // On failure file_size returns the largest possible value, so ec is tested first to avoid a
    // false warning. A size equal to the limit passes without a question.
    if (!ec && size > cImageSizeWarningLimit &&
        prompt_.MessageDlg({ImageSizeWarningText(size), "Size warning!", TMsgDlgType::mtWarning, mbYes | mbNo}) !=
            mrYes)
        return false;
    std::vector<std::uint8_t> bytes;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        std::ifstream in(fileName, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
        // A file that cannot be opened sets the fail bit without the end-of-file bit, and so
        // counts as failed.
        bool failed = !in && !in.eof();
        // Restored before the error shows, so the message does not appear under a wait cursor.
        QGuiApplication::restoreOverrideCursor();
        if (failed) {
            prompt_.ShowError("Cannot read the file " + fileName);
            return false;
        }
    }
    const std::string text = BuildImageConstant(type, bytes);
    // Line ends are reduced to a bare LF for the memo.
    Memo->setPlainText(QString::fromStdString(text).replace("\r\n", "\n"));
    // The memo's lines, with CR LF between them.
    QString copied = Memo->toPlainText();
    // The memo's text has bare LFs, so each gains exactly one CR: "a\nb" becomes "a\r\nb".
    copied.replace("\n", "\r\n");
    QGuiApplication::clipboard()->setText(copied);
    prompt_.MessageDlg({"Text copied to the clipboard!\rClose converter and paste into your source-code", {},
                        TMsgDlgType::mtInformation, mbOK});
    return true;
}

} // namespace orvel
