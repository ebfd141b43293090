// "Binary to image converter": packs a file that a browser cannot show by
// itself into a PNG beside it (checked back at once) and, when asked, adds
// the PNG to the project's resources.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

// What the window needs of the main window.
struct TBinaryConvertSite {
    IPrompt* Prompt = nullptr;
    std::function<bool()> ProjectOpen;
    std::function<bool(const std::string& name)> HasResource;
    std::function<void(const std::string& name)> RemoveResource;
    // Reads the file into a new resource item named after it.
    std::function<bool(const std::string& fileName)> AddResourceFile;
};

// Extensions of files that a browser shows natively.
bool IsMediaFile(const std::string& fileName);

class TfrmBinaryConvert : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    TfrmBinaryConvert(TBinaryConvertSite site, QWidget* owner);

    std::string DialogClassName() const override { return "TfrmBinaryConvert"; }
    int ExecuteModal() override { return exec(); }

    QLabel* lbHeadTitle;
    QLabel* lbHeadText;
    QLineEdit* edFileName;
    QPushButton* btnOpen;
    QCheckBox* cbAddToProject;
    QLabel* lblNoteText;
    QPushButton* btnConvert;
    QPushButton* btnOK;

    void acSelectFileExecute();
    // True when the PNG was written and checked (and added when asked).
    bool acConvertExecute();

private:
    TBinaryConvertSite site_;
};

} // namespace orvel
