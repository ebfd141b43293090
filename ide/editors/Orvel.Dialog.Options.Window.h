// The project options dialog's window: the pages over TfrmOptions. Every
// control shows a field of it; a handler first takes the controls' values
// into it, runs its rule, then shows the fields again. The build events'
// editor is a Pascal editor of the shared colour scheme with completion and
// parameter hints through the build-event compiler.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Dialog.Options.h"

class QsciScintilla;
class QsciLexer;

namespace orvel {

class TEditorCompletion;

class TfrmOptionsWindow : public TCustomDialog, public IOptionsWindow {
    Q_OBJECT
public:
    explicit TfrmOptionsWindow(QWidget* owner, IPrompt* prompt = nullptr);
    ~TfrmOptionsWindow() override;

    void SetOptions(TfrmOptions& options) override;
    TfrmOptions* Options() const { return options_; }
    int ExecuteModal() override;

    // The pages by their captions; the project type panel above them.
    QTabWidget* PageControl;
    QWidget* PanelProjectType;
    QComboBox* ComboBoxProjectType;
    QPushButton* ButtonRevert;
    QWidget* Page(const std::string& caption) const;
    void ShowPage(const std::string& caption);
    // A control by its name ("EditName", "CheckBoxObfuscation", ...).
    QWidget* Control(const std::string& name) const;

    QTreeWidget* ListMain;
    QTreeWidget* ListAuto;
    QsciScintilla* SynEditBuildEvent;
    QListWidget* ListBoxScriptOutput;
    TEditorCompletion* Completion() const { return completion_; }

    // The controls into the options, and back.
    void StoreControls();
    void LoadControls();

protected:
    void ActionOKExecute() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class W> W* add(W* widget, const std::string& name);
    void bindCheck(const std::string& name, bool TfrmOptions::*field, const QString& caption, QWidget* parent,
                   std::function<void()> onClick = {});
    void bindEdit(const std::string& name, std::string TfrmOptions::*field, QWidget* parent, int maxLength = 0);
    // Takes the controls, runs the rule, shows the fields; errors are shown.
    void Run(const std::function<void()>& rule);
    QWidget* BuildProjectPage();
    QWidget* BuildFormsPage();
    QWidget* BuildCompilerPage();
    QWidget* BuildLinkerPage();
    QWidget* BuildVendorPage();
    QWidget* BuildBuildEventsPage();
    QWidget* BuildExecutionPage();
    QWidget* VersionEdit(const std::string& name, std::string TfrmOptions::*field);
    void FillForms();
    void ChooseStartupImage();

    IPrompt* prompt_;
    TfrmOptions* options_ = nullptr;
    std::map<std::string, QWidget*> controls_;
    std::vector<std::function<void()>> loads_, stores_;
    std::map<QObject*, std::string TfrmOptions::*> versionEdits_;
    std::unique_ptr<QsciLexer> lexer_;
    TEditorCompletion* completion_ = nullptr;
    QLabel* startupImage_ = nullptr;
    QGroupBox* groupHtmlCss_ = nullptr;
    QGroupBox* groupTheme_ = nullptr;
    QComboBox* themes_ = nullptr;
    QComboBox* execute_ = nullptr;
    QComboBox* buildEvent_ = nullptr;
    bool loading_ = false;
    bool mirroring_ = false;
};

} // namespace orvel
