// The main window without a window: shared services, fake widgets and a
// docking manager of its own, with helpers to make projects and pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Orvel.IDE.Main.h"
#include "OrvelTestSupport.h"
#include "ShellTestSupport.h"

namespace shelltest {

using orveltest::readFile;
using orveltest::writeFile;

class MainWindowTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        view.onClose = [this] {
            if (main->FormCloseQuery()) {
                main->FormClose();
                closed = true;
            }
        };
    }
    void TearDown() override {
        main.reset();
        globals.reset();
    }

    // Creates the shared services and the window; shows it unless told not to.
    void start(std::vector<std::string> arguments = {}, bool show = true) {
        if (!globals) globals = std::make_unique<TGlobalValues>(site());
        main = std::make_unique<TfrmMain>(TMainWindowSite{globals.get(), &view, std::move(arguments), docking.get()});
        main->FormCreate();
        if (show) {
            main->FormShow();
            main->FormActivate();
        }
    }
    // The data folder as each test prepares it: nothing shipped is installed.
    virtual TGlobalValuesSite site() { return {&prompt, &log, [this] { ++terminated; }, {}, false}; }
    // A project file the window can open: its main program and one unit.
    std::string projectFile(const std::string& name = "Demo") {
        std::string file = tmp / ("projects/" + name + "/" + name + ".kproj");
        std::string xmlName;
        for (char c : name) xmlName += c == '&' ? std::string("&amp;") : std::string(1, c);
        writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                        "<Name>" + xmlName + "</Name><Files>"
                        "<File type=\"main\"><Name>" + xmlName + "</Name><Source><![CDATA[uses Stored;]]></Source></File>"
                        "<File type=\"unit\"><Name>Stored</Name><Source><![CDATA[unit Stored;]]></Source></File>"
                        "</Files></Project></ORVEL>");
        return file;
    }
    FakeTextPage* openText(const std::string& name, const std::string& text) {
        std::string file = tmp / ("files/" + name);
        writeFile(file, text);
        int tab = main->OpenFilePage(file);
        return zod::As<FakeTextPage>(main->GetPageInfoList()->FindByTabIndex(tab)->Frame);
    }

    TScriptedPrompt prompt;
    TRecordingLog log;
    FakeMainView view;
    zod::RefPtr<TDockingManager> docking = zod::MakeRef<TDockingManager>();
    std::unique_ptr<TGlobalValues> globals;
    std::unique_ptr<TfrmMain> main;
    int terminated = 0;
    bool closed = false;
};


} // namespace shelltest
