// The "Building Documentation" window: runs a documentation build on a
// worker thread and lists each page as it is written, the problems met and
// a closing line naming the folder. Escape stops the build and closes the
// window; closing it during a build waits for the worker. A double click
// opens the page of a line (the closing line: the folder).
#pragma once

#include <QDialog>
#include <QListWidget>

#include <memory>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.DocumentationBuilder.h"

namespace orvel {

class TfrmBuildDocs : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    // centreOn: the main window (the window has no owner of its own).
    TfrmBuildDocs(TDocumentationBuild::TSettings settings, QWidget* centreOn);
    ~TfrmBuildDocs() override;

    std::string DialogClassName() const override { return "TfrmBuildDocs"; }
    int ExecuteModal() override { return exec(); }

    QListWidget* ListBoxProgress() const noexcept { return ListBoxProgress_; }
    bool Building() const noexcept { return build_ && build_->Running(); }
    // Called on the window's thread when the worker has ended.
    std::function<void(int pages, bool aborted)> OnFinished;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // Stops a build going on and waits for its worker.
    void FormClose();
    void ListBoxProgressKeyDown(int key);
    void AddLine(const QString& text, const QString& target, bool isProblem);
    void Finished(int pages, bool aborted);

    QListWidget* ListBoxProgress_;
    QWidget* centreOn_;
    TDocumentationBuild::TSettings settings_;
    std::unique_ptr<TDocumentationBuild> build_;
    bool started_ = false;
};

} // namespace orvel
