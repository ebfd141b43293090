/*
 * Answers the program's prompts with Qt's modal dialogs. Each method translates a request into
 * Qt's terms, blocks in the dialog until the user is done and translates the outcome back. The
 * methods that fill in a caller's value do so on acceptance and otherwise return false with that
 * value untouched. The active window is preferred as parent, with parent_ as the fallback, so a
 * prompt raised from an open dialog belongs to that dialog.
 */
#include "Orvel.Widgets.Prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Window.PresetSize.h"

namespace orvel {

TModalResult TQtPrompt::MessageDlg(const TPromptMessage& message) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    QMessageBox box(parent);
    switch (message.Type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    box.setWindowTitle(message.Caption.empty() ? ApplicationTitle() : QString::fromStdString(message.Caption));
    QString text = QString::fromStdString(message.Text);
    // The pair is replaced before the single '\r': "a\r\nb" becomes "a\nb", while the other order
    // would give two line breaks.
    text.replace("\r\n", "\n").replace('\r', '\n');
    box.setText(text);
    struct TButton {
        TMsgDlgButton button;
        QMessageBox::StandardButton qt;
        TModalResult result;
    };
    // Read twice: to add the requested buttons and to turn the clicked one into a result. The
    // order here does not set the order on screen, which Qt lays out by platform.
    const TButton buttons[] = {{mbYes, QMessageBox::Yes, mrYes},
                               {mbNo, QMessageBox::No, mrNo},
                               {mbOK, QMessageBox::Ok, mrOk},
                               {mbCancel, QMessageBox::Cancel, mrCancel},
                               {mbRetry, QMessageBox::Retry, mrRetry},
                               {mbAbort, QMessageBox::Abort, mrAbort},
                               {mbIgnore, QMessageBox::Ignore, mrIgnore}};
    TModalResult defaultResult = message.DefaultResult();
    for (const TButton& b : buttons) {
        if (!(message.Buttons & b.button)) continue;
        box.addButton(b.qt);
        // The button must already be in the box, because setDefaultButton looks it up there. If no
        // requested button gives the default result, Qt picks one.
        if (b.result == defaultResult) box.setDefaultButton(b.qt);
    }
    int clicked = box.exec();
    for (const TButton& b : buttons)
        if (clicked == b.qt) return b.result;
    // Closed without a button: what Esc gives.
    return message.Buttons & mbCancel ? mrCancel : message.Buttons & mbNo ? mrNo : mrOk;
}

// The filter is a list of caption and pattern pairs, and index counts the pairs from 1. For
// "A|*.a|B|*.b;*.c" with index 2 the second pass sets selected to "B (*.b *.c)". An index outside
// the list leaves selected unchanged, and a last part without a partner is dropped.
QString TQtPrompt::QtFilter(const std::string& filter, int index, QString* selected) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt separates patterns by spaces. In a caption with a bracket, the text from the first
        // '(' on gives way to these patterns: "Text (*.txt)" with "*.txt;*.log" becomes "Text
        // (*.txt *.log)".
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        QString caption = parts[i];
        // A caption that already lists its patterns keeps them.
        QString entry = caption.contains('(') ? caption.section('(', 0, 0).trimmed() + " (" + patterns + ")"
                                              : caption + " (" + patterns + ")";
        filters << entry;
        if (selected && filters.size() == index) *selected = entry;
    }
    return filters.join(";;");
}

bool TQtPrompt::PromptForFileName(TFileDialogRequest& request) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    QString selected;
    QString filter = QtFilter(request.Filter, request.FilterIndex, &selected);
    // Folder and name are joined into one path, from which QFileDialog takes both the folder to
    // open and the name to propose.
    QString start = QString::fromStdString(request.InitialDir);
    if (!request.FileName.empty()) start = start.isEmpty() ? QString::fromStdString(request.FileName)
                                                           : start + "/" + QString::fromStdString(request.FileName);
    QFileDialog dialog(parent, QString::fromStdString(request.Title), start, filter);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The first match wins: saving accepts a new name, and a multiple selection requires existing
    // files even when MustExist is not set.
    dialog.setFileMode(request.Save                                  ? QFileDialog::AnyFile
                       : request.MultiSelect                         ? QFileDialog::ExistingFiles
                       : request.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // selectNameFilter needs the text of an entry in the dialog's list, which is why QtFilter
    // hands back the finished entry and not the caption.
    if (!selected.isEmpty()) dialog.selectNameFilter(selected);
    // The first character is dropped as the dot, so ".txt" becomes "txt"; DefaultExt has to begin
    // with one.
    if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt).remove(0, 1));
    if (!request.ConfirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // FileName is the first chosen file, and FileNames holds the whole choice including that one.
    // Old names are cleared so they do not mix with the new.
    request.FileName = dialog.selectedFiles().front().toStdString();
    request.FileNames.clear();
    for (const QString& f : dialog.selectedFiles()) request.FileNames.push_back(f.toStdString());
    return true;
}

bool TQtPrompt::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    bool ok = false;
    QString answer = QInputDialog::getText(parent, QString::fromStdString(caption), QString::fromStdString(prompt),
                                           QLineEdit::Normal, QString::fromStdString(value), &ok);
    // After a cancel the answer is an empty string, so copying it without the test would wipe the
    // caller's value.
    if (ok) value = answer.toStdString();
    return ok;
}

bool TQtPrompt::SelectFolder(const std::string& caption, std::string& folder) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    QFileDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, "Select");
    // The dialog already opens at the folder; this also preselects it, so it can be confirmed at
    // once.
    if (!folder.empty()) dialog.selectFile(QString::fromStdString(folder));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    folder = dialog.selectedFiles().front().toStdString();
    return true;
}

bool TQtPrompt::EditPresetSize(TPresetSizeRequest& request) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    TfrmPresetSize dialog(parent);
    dialog.SetValues(request);
    // The dialog's result is a modal result, so it is compared with mrOk and not with
    // QDialog::Accepted.
    if (dialog.exec() != mrOk) return false;
    request = dialog.Values();
    return true;
}

} // namespace orvel
