// "Export Resource Strings": the compiled main program's resource strings
// as a Name/Value list, written to a file in the chosen format.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.ResourceStrings.h"

namespace orvel {

class TFrmExportResourceStrings : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    TFrmExportResourceStrings(IPrompt& prompt, QWidget* parent);

    std::string DialogClassName() const override { return "TFrmExportResourceStrings"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    // Before the dialog shows; the same program again changes nothing.
    void SetProgram(zod::RefPtr<zod::IzodProgram> program);
    // "E&xport": writes the file; true when it was written (the dialog then
    // closes). A failure is shown and the dialog stays.
    bool Export();
    // Where a file name without folder goes (the project's folder).
    std::string BaseFolder;
    // The file the export wrote.
    std::string ExportedFileName() const;

    QTreeWidget* TreeStrings() const noexcept { return TreeStrings_; }
    QLineEdit* EditFileName() const noexcept { return EditFileName_; }
    QComboBox* ComboBoxExportFormat() const noexcept { return ComboBoxExportFormat_; }
    QPushButton* ButtonExport() const noexcept { return ButtonExport_; }
    QPushButton* ButtonBrowse() const noexcept { return ButtonBrowse_; }

private:
    void FileNameChanged(const QString& text);
    void Browse();

    IPrompt& prompt_;
    zod::RefPtr<zod::IzodProgram> program_;
    std::vector<TResourceStringEntry> entries_;
    QTreeWidget* TreeStrings_;
    QLineEdit* EditFileName_;
    QPushButton* ButtonBrowse_;
    QComboBox* ComboBoxExportFormat_;
    QPushButton* ButtonExport_;
};

} // namespace orvel
