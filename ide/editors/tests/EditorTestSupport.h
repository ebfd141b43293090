// Shared pieces of the editor tests: a debugger that keeps breakpoints in a
// list, and a page with a text, bound to a file of a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "OrvelTestSupport.h"
#include "zodTestFiles.h"

namespace orvel::editortest {

class TFakeDebugger : public IEditorDebugger {
public:
    bool Active = false;
    std::set<std::pair<std::string, int>> Breakpoints;
    bool IsActive() override { return Active; }
    void AddBreakpoint(const std::string& unitName, int line) override { Breakpoints.insert({unitName, line}); }
    void RemoveBreakpoint(const std::string& unitName, int line) override { Breakpoints.erase({unitName, line}); }
    std::vector<int> BreakpointLines(const std::string& unitName) override {
        std::vector<int> lines;
        for (auto& [unit, line] : Breakpoints)
            if (SameText(unit, unitName)) lines.push_back(line);
        return lines;
    }
};

// Resets the shared editor services around each test.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::make_unique<TEditorServices>(EditorServices());
        EditorServices().Debugger = &debugger;
        EditorServices().ShowSymbolInfo = [this](const std::string& text) { symbolInfo.push_back(text); };
    }
    void TearDown() override {
        page.reset();
        EditorServices() = *saved_;
    }
    TfrmEditorSource& Open(const std::string& unitFile, const std::string& text) {
        page = std::make_unique<TfrmEditorSource>();
        page->SetFileName(tmp / unitFile);
        page->OpenSource(text);
        return *page;
    }

    zodtest::TempFolder tmp{"editors"};
    TFakeDebugger debugger;
    std::vector<std::string> symbolInfo;
    std::unique_ptr<TfrmEditorSource> page;

private:
    std::unique_ptr<TEditorServices> saved_;
};

// The window's source pages made as the program makes them, wired once a
// test sets wiringRef; folders of the application in a temporary folder.
class WindowPagesTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        orveltest::AppFoldersTest::SetUp();
        SetSourcePageFactory([this](QWidget* parent) -> TFramePlainText* {
            auto* page = new TfrmEditorSource(parent);
            if (wiringRef) wiringRef->AttachPage(*page);
            return page;
        });
    }
    void TearDown() override {
        SetSourcePageFactory(nullptr);
        orveltest::AppFoldersTest::TearDown();
    }
    TScriptedPrompt prompt;
    TRecordingLog log;
    TEditorWiring* wiringRef = nullptr;
};

// "line1\n" to "line<count>\n".
inline std::string numbered(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line" + std::to_string(i) + "\n";
    return text;
}

// The first item of tree with caption in its first column.
inline QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& caption) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == caption) return *it;
    return nullptr;
}

} // namespace orvel::editortest
