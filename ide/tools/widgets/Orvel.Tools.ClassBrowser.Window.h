// The "RTL Class Browser" window: units and classes from the symbol
// database on the left, the methods of the selected class on the right,
// scanned from the run-time library that the window compiles once.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "Orvel.IDE.Prompt.h"
#include "Orvel.Tools.ClassBrowser.h"

namespace orvel {

class TZODSymbolDB;

class TfrmClassBrowser : public QDialog, public IModalDialog {
    Q_OBJECT
public:
    TfrmClassBrowser(const TZODSymbolDB& database, TClassBrowserModel::TSettings settings, QWidget* parent);
    ~TfrmClassBrowser() override;

    std::string DialogClassName() const override { return "TfrmClassBrowser"; }
    int ExecuteModal() override { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

    // Opens a unit at a place (column, line), recording the jump.
    std::function<void(const std::string& unit, int column, int line)> OnGotoUnitLocation;
    // A compile that failed while selecting a class.
    std::function<void(const std::exception& error)> OnError;

    QComboBox* CheckBoxUnits() const noexcept { return CheckBoxUnits_; }
    QTreeWidget* TreeViewClasses() const noexcept { return TreeViewClasses_; }
    QTreeWidget* ListViewMethods() const noexcept { return ListViewMethods_; }
    QLabel* LabelAncestor() const noexcept { return LabelAncestor_; }
    QLabel* LabelClass() const noexcept { return LabelClassValue_; }
    QLabel* LabelName() const noexcept { return LabelNameValue_; }
    QLabel* LabelScope() const noexcept { return LabelScopeValue_; }
    QLabel* LabelSyntax() const noexcept { return LabelSyntaxValue_; }
    const TClassBrowserModel& Model() const noexcept { return model_; }
    // The unit list and the classes are filled (the scan timer has run).
    bool Filled() const noexcept { return filled_; }

    // The window's commands, as the user gives them.
    void SelectClass(const QString& className);
    void MethodDoubleClicked(QTreeWidgetItem* item);
    void ClassDoubleClicked(QTreeWidgetItem* item);
    void AncestorClicked();

private:
    void ScanTimerTimer();
    void BusyBegin();
    void BusyEnd();
    void FillClasses(const QString& unitName);
    void ClassSelected();
    void MethodSelected();
    void ClearValues();

    const TZODSymbolDB& database_;
    TClassBrowserModel model_;
    QComboBox* CheckBoxUnits_;
    QTreeWidget* TreeViewClasses_;
    QTreeWidget* ListViewMethods_;
    QTabWidget* pages_;
    QLabel* LabelClassValue_;
    QLabel* LabelAncestor_;
    QLabel* LabelNameValue_;
    QLabel* LabelScopeValue_;
    QLabel* LabelSyntaxValue_;
    QTimer ScanTimer_;
    QString savedCaption_;
    int busy_ = 0;
    bool filled_ = false;
    std::vector<TOvMethodInfo> methods_;
};

} // namespace orvel
