// The windows of "Reload Changed Files" and "File Compare".
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "Orvel.Dialog.Custom.h"
#include "Orvel.Dialog.ReloadChangedFiles.h"

namespace orvel {

class TfrmReloadChangedFiles : public TCustomDialog {
    Q_OBJECT
public:
    TfrmReloadChangedFiles(QWidget* owner, TReloadChangedFiles& dialog);
    int ExecuteModal() override;

    QTreeWidget* ListView;
    QComboBox* CompareFileName;
    QPushButton* ButtonCompare;
    // The list's row of a model row.
    QTreeWidgetItem* RowItem(int row) const;

private:
    void Fill();
    void UpdateCompare();

    TReloadChangedFiles& dialog_;
    bool filling_ = false;
};

class TfrmFileCompare : public TCustomDialog {
    Q_OBJECT
public:
    TfrmFileCompare(QWidget* owner, TFileCompare& compare);
    int ExecuteModal() override;

    QCheckBox* cbIgnoreBlanks;
    QCheckBox* cbIgnoreCase;
    QTableWidget* ResultGrid;
    // The kind shown in a result row (grid row - 1).
    TChangeKind RowKind(int gridRow) const;
    static QColor KindColor(TChangeKind kind);
    static QString KindMarker(TChangeKind kind);
    void Recompare();

private:
    void FillGrid();
    void SizeColumns();

    TFileCompare& compare_;
};

} // namespace orvel
