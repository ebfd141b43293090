// Source rewrites over the newest compiled program: renaming a symbol at
// every position the compiler recorded for it, in the open pages (one undo
// step each) and in the stored sources of the project's other units, all or
// nothing; renaming a unit with its header, every uses clause and the texts
// generated with its name; adding a unit to the main program's uses clause,
// removing one from a unit's clauses; and spelling identifiers as declared,
// in one unit or the whole project. A refactoring object is made for one
// call and dropped.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Service.Refactor.h"
#include "zodExprs.h"

namespace orvel {

class TOrvelProject;
class TPageInfoList;

inline constexpr const char* cProgramHasErrorsText = "Program has errors. Operation might not be complete.";
inline constexpr const char* cContinueAnywayText = "Continue anyway?";

// The newest program: waiting for a running compilation in the window, else
// what the editor services hand out.
bool FetchCompiledProgram(zod::RefPtr<zod::IzodProgram>& program);
// True to go on: a program without errors, or Yes to the question whether to
// continue anyway (asked through the editors' prompt).
bool ConfirmProgramErrors(zod::IzodProgram* program, TMsgDlgButtons buttons);
// Every reference in the open pages of project items spelled as its
// declaration; units without a page are left alone. Nothing without a program.
void NormalizeSymbols(TPageInfoList* pages);

// project and pages may be null (a page outside a project, or no window).
// The main window's commands reach it through the factory of
// Orvel.Service.Refactor.h, which the editors' wiring installs.
std::unique_ptr<IOrvelRefactor> CreateRefactor(TOrvelProject* project, TPageInfoList* pages);

// Letters, digits and "_", not starting with a digit.
bool IsValidIdentifier(const std::string& name);

// The rename confirmation with the occurrences of the symbol.
class TfrmRenameSymbol : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TfrmRenameSymbol(QWidget* parent = nullptr);
    std::string DialogClassName() const override { return "TfrmRenameSymbol"; }
    int ExecuteModal() override { return exec(); }

    QLineEdit* OldName;
    QLineEdit* NewName;
    QTreeWidget* Occurrences;
    QCheckBox* OpenClosedFiles;

protected:
    void showEvent(QShowEvent* event) override;
};

// The name prompt of the extract-resource-string command: "String:" shows
// the text, "Name:" takes an identifier (letters, "_", digits after the
// first character). Ctrl+Enter is OK, Escape Cancel; OK needs a name.
class TfrmExtractResourceString : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    explicit TfrmExtractResourceString(QWidget* parent = nullptr);
    std::string DialogClassName() const override { return "TfrmExtractResourceString"; }
    int ExecuteModal() override { return exec(); }

    QLineEdit* StringEdit;
    QLineEdit* NameEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Asks for the name through the dialog (through the editors' prompt when
// there is one); false on Cancel.
bool AskResourceStringName(const QString& text, QString& name);

} // namespace orvel
