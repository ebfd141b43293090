// The debugger's tool windows and the value hint as widgets: the lists
// follow what the debugger reports, and the hint shows a value at the
// mouse, expands an object and hides half a second after the mouse left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "Orvel.Frame.Debugger.Views.h"

using namespace orvel;

namespace {

// A variable with fixed texts in place of one from a running program. It counts as an object when
// its type is "object"; children and requests are public so that a test can fill the first and
// check the second.
class TItem : public zod::TInterfacedSelfObject, public virtual IVariableItem {
public:
    TItem(std::string name, std::string type, std::string value, std::string cls = {}, std::string id = {})
        : name_(std::move(name)), type_(std::move(type)), value_(std::move(value)), class_(std::move(cls)),
          id_(std::move(id)) {}
    std::string GetValueType() override { return type_; }
    std::string GetObjectId() override { return id_; }
    std::string GetClassName() override { return class_; }
    std::string GetDescription() override { return class_; }
    bool IsWritable() override { return true; }
    bool IsEnumerable() override { return true; }
    bool IsConfigurable() override { return true; }
    std::string GetName() override { return name_; }
    std::string GetValue() override { return value_; }
    bool IsOwn() override { return true; }
    bool IsObject() override { return type_ == "object"; }
    // Answers in two ways: a value that is no object calls back at once with null, while an object
    // posts its answer to the views' queue, so the caller gets it after this call has returned.
    // Both count as a request.
    void GetObjectProperties(const TVariableItemsProc& callback) override {
        ++requests;
        if (!IsObject()) return callback(nullptr);
        // A copy of the children, shared with the posted call, so later changes to the member do
        // not alter an answer under way.
        auto items = std::make_shared<const TVariableItems>(children);
        DebuggerViewQueue()([callback, items] { callback(items); });
    }
    TVariableItems children;
    int requests = 0;

private:
    std::string name_, type_, value_, class_, id_;
};

// A stack entry with a fixed unit, function and line; the script line and the source line are the
// same number.
class TFrame : public zod::TInterfacedSelfObject, public virtual IStackItem {
public:
    TFrame(std::string unit, std::string function, int line) : unit_(std::move(unit)), function_(std::move(function)), line_(line) {}
    std::string GetCallFrameId() override { return "c"; }
    std::string GetFunctionName() override { return function_; }
    std::string GetScriptId() override { return "1"; }
    int32_t GetLineNumber() override { return line_; }
    int32_t GetColumnNumber() override { return 0; }
    std::string GetUnitName() override { return unit_; }
    int32_t GetSourceLine() override { return line_; }

private:
    std::string unit_, function_;
    int line_;
};

// Polls a condition until it holds or ms has passed. qWait runs the event loop between checks,
// which lets queued updates and timers do their work; a plain sleep would block them.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

QStringList Texts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

TEST(DebuggerViewsWidgets, ListsFollowTheNotificationsOnTheMainThread) {
    TframDebuggerStack stack;
    TframDebuggerProperties properties;
    EXPECT_EQ(stack.List()->objectName(), "lbStack");
    ASSERT_TRUE(stack.PopupMenu()->findChild<QAction*>("MenuItemCopytoClipboard") ||
                !stack.PopupMenu()->actions().isEmpty());
    EXPECT_EQ(stack.PopupMenu()->actions()[0]->text(), "Copy to Clipboard");
    // From another thread, as the debugger reports.
    std::thread([&] {
        // The thread is joined at once, so its references to the locals stay valid. The join does
        // not mean that the lists are filled, hence the wait that follows.
        stack.View().StackListChanged({zod::MakeRef<TFrame>("Shapes", "Area", 12), zod::MakeRef<TFrame>("*MainModule*", "(anonymous)", 4)});
        properties.View().PropertyListChanged({zod::MakeRef<TItem>("i", "number", "3"),
                                               zod::MakeRef<TItem>("box", "object", "", "TBox", "o1")});
    }).join();
    ASSERT_TRUE(WaitFor([&] { return stack.List()->count() == 2 && properties.List()->count() == 2; }));
    EXPECT_EQ(Texts(stack.List()), (QStringList{"Shapes - Area [12]", "*MainModule* - (anonymous) [4]"}));
    // A plain value reads "name = value". An object shows its description and class, and TItem
    // returns the same text for both, hence "TBox, TBox".
    EXPECT_EQ(Texts(properties.List()), (QStringList{"i = 3", "box (TBox, TBox)"}));
    // State 1 is expected to empty the stack list, again reported from another thread.
    std::thread([&] { stack.View().DebuggerStateChanged(1); }).join();
    EXPECT_TRUE(WaitFor([&] { return stack.List()->count() == 0; }));
}

TEST(DebuggerViewsWidgets, TheHintShowsExpandsAndHidesAfterTheMouseLeft) {
    auto owner = zod::MakeRef<TItem>("Owner", "object", "", "TForm1", "o2");
    auto obj = zod::MakeRef<TItem>("Obj", "object", "", "TShape", "o1");
    // One child of each sort: a number, a function and an object. The tree is expected to have two
    // rows, as the function is left out.
    obj->children = {zod::MakeRef<TItem>("Name", "number", "42"), zod::MakeRef<TItem>("Draw", "function", ""), owner};
    QCursor::setPos(400, 300);
    TfrmDebuggerHint& hint = TfrmDebuggerHint::Instance();
    hint.ShowDebuggerHint(obj);
    ASSERT_TRUE(hint.isVisible());
    QTreeWidget* tree = hint.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Obj");
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "(TShape)");
    // The root opens at once, loading its properties.
    ASSERT_TRUE(WaitFor([&] { return tree->topLevelItem(0)->childCount() == 2 && tree->topLevelItem(0)->child(0)->text(0) == "Name"; }));
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(1), "42");
    // Owner is the third child but the second row, because Draw has none.
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(1), "(TForm1)");
    // Opening the root must ask for the properties exactly once.
    EXPECT_EQ(obj->requests, 1);
    EXPECT_GT(hint.width(), 5);

    // Nothing to show: the hint goes.
    hint.ShowDebuggerHint(nullptr);
    // Checked without waiting: a null item hides the hint at once, unlike a mouse that leaves.
    EXPECT_FALSE(hint.isVisible());
    hint.ShowDebuggerHint(obj);
    ASSERT_TRUE(hint.isVisible());
    QEvent leave(QEvent::Leave);
    // The mouse is moved well outside the hint before the event is sent, so a look at its position
    // then finds it outside.
    QCursor::setPos(hint.geometry().right() + 200, hint.geometry().bottom() + 200);
    QApplication::sendEvent(tree, &leave);
    // Still visible right after the event, which shows that the hiding is delayed.
    EXPECT_TRUE(hint.isVisible());
    EXPECT_TRUE(WaitFor([&] { return !hint.isVisible(); }, 3000))
        << QCursor::pos().x() << "," << QCursor::pos().y() << " in " << hint.geometry().x() << "," << hint.geometry().y()
        << " " << hint.width() << "x" << hint.height();
}

} // namespace
