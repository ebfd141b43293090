// The property inspector tool window: the form's components in a combo box
// (the name, then the class in grey), and the shown component's properties
// and events in two grids under the tabs "Properties" and "Events", each row
// with an editor for its type. Every edit goes straight to the model; the
// grids are never rebuilt while an edit is passed on or typed.
#pragma once

#include <QComboBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <string>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.PropertyInspector.h"
#include "Orvel.IDE.ToolServices.h"

namespace orvel {

class TfrmPropertiesInspector;

// The instance list: each entry's component name, then its class in grey.
class TInstanceComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TInstanceComboBox(QWidget* parent);
    TOrvelComponent* ComponentAt(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The editors of the grids' value column, by the row's data type.
class TInspectorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TInspectorDelegate(TfrmPropertiesInspector& inspector, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    TfrmPropertiesInspector& inspector_;
};

class TfrmPropertiesInspector : public QWidget, public TDockFrame, public IPropertyInspectorService {
    Q_OBJECT
public:
    static constexpr const char* cClassName = "TfrmPropertiesInspector";
    // The item data of a grid row's first column: its TInspectorDataType.
    static constexpr int cTypeRole = Qt::UserRole + 1;

    TfrmPropertiesInspector();
    std::string FrameClassName() const override { return cClassName; }

    TInstanceComboBox* ComboBoxInstanceList = nullptr;
    QTabBar* TabSet = nullptr;
    QStackedWidget* PageControl = nullptr;
    QTreeWidget* InspectorProperties = nullptr;
    QTreeWidget* InspectorEvents = nullptr;

    // IPropertyInspectorService
    // Shows nothing; the instance list stays the page's.
    void Clear() override;
    TOrvelComponent* GetSelectedInstance() override;
    // Ignored while an edit is passed to the model. The component already
    // shown has its values read again in place.
    void InspectComponent(TOrvelComponent* component) override;
    void RefreshEvents() override;
    void SetOnInstanceChange(std::function<void()> handler) override { onInstanceChange_ = std::move(handler); }
    void SetOnEventDoubleClick(std::function<void(TInspectorEventItem& item)> handler) override {
        onEventDoubleClick_ = std::move(handler);
    }
    void AddInstance(TOrvelComponent* component) override;
    void RemoveInstance(TOrvelComponent* component) override;
    // The shown component stays shown: the page lets go of it with
    // InspectComponent(none) before it frees it.
    void ClearInstances() override;
    void FillInstances(TOrvelComponent& root) override;
    int InstanceCount() override { return ComboBoxInstanceList->count(); }
    TOrvelComponent* Instance(int index) override { return ComboBoxInstanceList->ComponentAt(index); }
    TOrvelComponent* InspectedComponent() override { return component_; }
    void RefreshComponent(TOrvelComponent* component) override;
    void SetOnPropertyChanged(std::function<void(TOrvelComponent&, const std::string&)> handler) override {
        onPropertyChanged_ = std::move(handler);
    }

    // The row of the named property or event (ignoring case), or none.
    QTreeWidgetItem* FindRow(const std::string& name) const;
    // A value the user commits in the row: checked (the name), stored,
    // announced; false when refused, with a message saying why, the old
    // value kept.
    bool CommitValue(const std::string& name, const std::string& text);
    // The edit button of a colour row: the colour dialog, and on OK the
    // chosen colour stored.
    bool ChooseColorFor(const std::string& name);
    // What a double-click on an event row does.
    void EventDoubleClicked(const std::string& name);
    // True while an edit is passed to the model.
    bool Updating() const { return updating_; }
    // The row whose editor is open, or empty.
    const std::string& EditingRow() const { return editing_; }
    void SetEditingRow(const std::string& name) { editing_ = name; }

    // Replaceable by tests: the colour dialog (in: the current colour; out:
    // the chosen one; false on Cancel) and the message of a refused value.
    std::function<bool(QColor& color)> ChooseColor;
    std::function<void(const std::string& text)> ShowMessage;

private:
    void addRows(QTreeWidget* grid, const std::vector<TOrvelProperty>& list);
    void refreshRow(QTreeWidgetItem* row);
    void refreshRows();
    void selectEntryOf(TOrvelComponent* component);
    int entryOf(TOrvelComponent* component) const;
    void addEntry(TOrvelComponent* component);

    TOrvelComponent* component_ = nullptr;
    bool updating_ = false;
    std::string editing_;
    std::function<void()> onInstanceChange_;
    std::function<void(TInspectorEventItem&)> onEventDoubleClick_;
    std::function<void(TOrvelComponent&, const std::string&)> onPropertyChanged_;
};

} // namespace orvel
