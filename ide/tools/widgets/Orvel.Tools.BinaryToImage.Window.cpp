/*
 * Lets the user pick one file and writes its bytes into a PNG of the same base name in the same
 * folder, optionally adding that image to the open project. The read-only name box carries the
 * state between the two steps: acSelectFileExecute fills it after refusing media files, and
 * acConvertExecute reads it back. Conversion asks its questions first, then writes, then verifies,
 * and touches the project last, so a failed image leaves the resources as they were. Prompts and
 * project calls go through site_, whose Prompt must be set.
 */
#include "Orvel.Tools.BinaryToImage.Window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <filesystem>

#include "PngExport.h"

namespace fs = std::filesystem;

namespace orvel {

// Looks at the extension alone, without opening the file: "Photo.JPG" gives ".jpg" and matches,
// while "photo.jpg.bin" gives ".bin" and does not. A name without an extension gives an empty
// string and returns false.
bool IsMediaFile(const std::string& fileName) {
    std::string ext = fs::path(fileName).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Entries must be lower case and keep their dot, because they are compared whole with the
    // folded extension.
    for (const char* media : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".vob", ".ogg", ".mp4", ".mpg", ".mpeg",
                              ".avi"})
        if (ext == media) return true;
    return false;
}

TfrmBinaryConvert::TfrmBinaryConvert(TBinaryConvertSite site, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), site_(std::move(site)) {
    setWindowTitle("Binary to image converter");
    resize(396, 298);

    auto* header = new QWidget(this);
    // A plain child widget does not paint its own background by default, so the white palette
    // would not show without this.
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, Qt::white);
    header->setPalette(hp);
    lbHeadTitle = new QLabel("Binary to image converter", header);
    QFont bold("Segoe UI");
    bold.setBold(true);
    lbHeadTitle->setFont(bold);
    lbHeadText = new QLabel("Embeds binary data inside a PNG image", header);
    lbHeadText->setWordWrap(true);
    auto* hl = new QVBoxLayout(header);
    hl->addWidget(lbHeadTitle);
    hl->addWidget(lbHeadText);

    auto* body = new QGridLayout;
    body->addWidget(new QLabel("Select  the binary file to embed", this), 0, 0, 1, 2);
    edFileName = new QLineEdit(this);
    // Typing is blocked, so the user can set a name only through the file dialog and its media
    // check.
    edFileName->setReadOnly(true);
    body->addWidget(edFileName, 1, 0);
    btnOpen = new QPushButton("Open ..", this);
    body->addWidget(btnOpen, 1, 1);
    cbAddToProject = new QCheckBox("Add to project resources", this);
    cbAddToProject->setChecked(true);
    body->addWidget(cbAddToProject, 2, 0, 1, 2);
    auto* note = new QLabel("Note:", this);
    QFont noteFont = note->font();
    noteFont.setBold(true);
    note->setFont(noteFont);
    body->addWidget(note, 3, 0, 1, 2);
    // What the packer does: deflated bytes, three to a pixel, up to the
    // size its data record can name.
    lblNoteText = new QLabel(
        QString("The data is deflated and stored as the image's pixels, three bytes per pixel,\n"
                "up to %1 bytes.\n"
                "It is not recommended that you embed huge amounts of data,\n"
                "but rather shorter segments like game maps, data keys etc.")
            .arg(qlonglong(MaxDataFileSize)),
        this);
    lblNoteText->setWordWrap(true);
    body->addWidget(lblNoteText, 4, 0, 1, 2);
    body->setRowStretch(5, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnConvert = new QPushButton("Convert", this);
    btnOK = new QPushButton("Close", this);
    buttons->addWidget(btnConvert);
    buttons->addWidget(btnOK);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(header);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(8, 4, 8, 0);
    inner->addLayout(body, 1);
    inner->addLayout(buttons);
    layout->addLayout(inner, 1);

    connect(btnOpen, &QPushButton::clicked, this, [this] { acSelectFileExecute(); });
    connect(btnConvert, &QPushButton::clicked, this, [this] { acConvertExecute(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfrmBinaryConvert::acSelectFileExecute() {
    TFileDialogRequest request;
    request.Title = "Select a file to embed";
    request.Filter = "All files (*.*)|*.*";
    request.MustExist = true;
    // The dialog reopens in the folder of the last choice; on first use InitialDir keeps its
    // default.
    if (!edFileName->text().isEmpty()) request.InitialDir = fs::path(edFileName->text().toStdString()).parent_path().string();
    if (!site_.Prompt->PromptForFileName(request)) return;
    if (IsMediaFile(request.FileName)) {
        site_.Prompt->ShowMessage("The file you have selected is already a valid\rmedia file. Please select files that "
                                  "does not already have\rnative support by the browser");
        return;
    }
    std::error_code ec;
    fs::path full = fs::absolute(request.FileName, ec);
    // Stored as a full path with parts like "a/../b" reduced to "b"; should absolute fail, the
    // name stays as the prompt returned it.
    edFileName->setText(QString::fromStdString(ec ? request.FileName : full.lexically_normal().string()));
}

bool TfrmBinaryConvert::acConvertExecute() {
    IPrompt& prompt = *site_.Prompt;
    // By full names: opening a project changes the current folder.
    const fs::path dataFile = edFileName->text().toStdString();
    // Only the last extension changes: "map.v2.dat" becomes "map.v2.png". "map.dat" and "map.bin"
    // share one image name, so the questions below matter even for a source not converted before.
    fs::path pngFile = dataFile;
    pngFile.replace_extension(".png");
    const std::string pngName = pngFile.filename().string();
    // Without an open project the image is still written, just not added. A site that sets
    // ProjectOpen must set the three resource functions too, since they are called untested.
    const bool add = cbAddToProject->isChecked() && site_.ProjectOpen && site_.ProjectOpen();
    bool replaceResource = false;
    if (add && site_.HasResource(pngName)) {
        switch (prompt.MessageDlg({"A resource-file with that name already exists\rDo you wish to overwrite this "
                                   "resource with the new file?",
                                   "Overwrite resource?", TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel})) {
        case mrYes: replaceResource = true; break;
        // No gives up the whole conversion and closes the window, while Cancel, below, leaves it
        // open for another choice.
        case mrNo: done(mrCancel); return false;
        default: return false;
        }
    }
    try {
        std::error_code ec;
        // Asked only when the source is a regular file, so there is no question about replacing an
        // image that could not be made. The ec overloads make a failed lookup count as false
        // instead of throwing.
        if (!dataFile.empty() && fs::is_regular_file(dataFile, ec) && fs::exists(pngFile, ec) &&
            prompt.MessageDlg({"The file " + pngFile.string() + " already exists.\rDo you want to replace it?",
                               "Replace file?", TMsgDlgType::mtConfirmation, mbYes | mbNo}) != mrYes)
            return false;
        WriteDataImage(dataFile, pngFile);
        CheckDataImage(dataFile, pngFile);
    } catch (const std::exception& e) {
        prompt.ShowError(e.what());
        return false;
    }
    if (add) {
        try {
            // The old item goes only now, after the new image passed CheckDataImage, and before
            // the add, so the two do not stand under one name.
            if (replaceResource) site_.RemoveResource(pngName);
            return site_.AddResourceFile(pngFile.string());
        } catch (const std::exception& e) {
            // A project whose kind takes no resources refuses it.
            prompt.ShowError(e.what());
            return false;
        }
    }
    return true;
}

} // namespace orvel
