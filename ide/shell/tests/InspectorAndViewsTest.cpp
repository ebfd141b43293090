// The property inspector's two callbacks and the view commands that speak
// to the tool windows, without a window.
#include <gtest/gtest.h>

#include "MainWindowFixture.h"

using namespace shelltest;

namespace {

// A form's page as the window sees it: a source page that can select a
// component and write event handlers.
class FakeDesignPage : public FakeTextPage, public IFormDesignPage {
public:
    void SelectComponent(TOrvelComponent* c) override { selected.push_back(c); }
    std::string GotoEventHandler(const std::string& eventName) override {
        handlerRequests.push_back(eventName);
        return "Button1" + eventName.substr(2);
    }
    std::vector<TOrvelComponent*> selected;
    std::vector<std::string> handlerRequests;
};

// Remembers the filter of every file dialog.
class FilterRecordingPrompt : public TScriptedPrompt {
public:
    bool PromptForFileName(TFileDialogRequest& request) override {
        filters.push_back(request.Filter);
        return TScriptedPrompt::PromptForFileName(request);
    }
    std::vector<std::string> filters;
};

class InspectorAndViewsTest : public MainWindowTest {
protected:
    TGlobalValuesSite site() override { return {&filePrompt, &log, [this] { ++terminated; }, {}, false}; }
    FilterRecordingPrompt filePrompt;
    FakeToolFrame& inspector() { return *dynamic_cast<FakeToolFrame*>(main->Services().PropertyInspector); }
    FakeToolFrame& unitStructure() { return *dynamic_cast<FakeToolFrame*>(main->Services().UnitStructure); }
    FakeDesignPage* openDesignPage() {
        view.makeSourcePage = [] { return std::make_unique<FakeDesignPage>(); };
        FakeTextPage* page = openText("Form1.pas", "unit Form1;");
        view.makeSourcePage = nullptr;
        main->SelectTab(main->GetPageInfoList()->FindByFrame(page)->TabIndex);
        return dynamic_cast<FakeDesignPage*>(page);
    }
};

// The window only hands the component on; these stand for two of them.
alignas(8) char componentA, componentB;
TOrvelComponent* const cA = reinterpret_cast<TOrvelComponent*>(&componentA);
TOrvelComponent* const cB = reinterpret_cast<TOrvelComponent*>(&componentB);

} // namespace

TEST_F(InspectorAndViewsTest, PickingAnInstanceShowsItAndSelectsItOnTheActiveDesignPageOnly) {
    start();
    ASSERT_TRUE(inspector().onInstanceChange);
    // No entry selected: nothing happens.
    inspector().onInstanceChange();
    EXPECT_TRUE(inspector().inspected.empty());
    // On the welcome page the inspector shows it, no page selects it.
    inspector().selectedInstance = cA;
    inspector().onInstanceChange();
    EXPECT_EQ(inspector().inspected, std::vector<TOrvelComponent*>{cA});
    // On a form's page the design surface selects it too.
    FakeDesignPage* design = openDesignPage();
    ASSERT_TRUE(design);
    inspector().selectedInstance = cB;
    inspector().onInstanceChange();
    EXPECT_EQ(inspector().inspected, (std::vector<TOrvelComponent*>{cA, cB}));
    EXPECT_EQ(design->selected, std::vector<TOrvelComponent*>{cB});
    // A plain source page selects nothing.
    FakeTextPage* plain = openText("Plain.pas", "unit Plain;");
    main->SelectTab(main->GetPageInfoList()->FindByFrame(plain)->TabIndex);
    inspector().onInstanceChange();
    EXPECT_EQ(design->selected.size(), 1u);
}

TEST_F(InspectorAndViewsTest, DoubleClickingAnEventWritesItsHandlerOnADesignPageAndRefreshesTheEvents) {
    start();
    ASSERT_TRUE(inspector().onEventDoubleClick);
    TInspectorEventItem item{"OnClick", ""};
    // Without a form's page nothing is written.
    inspector().onEventDoubleClick(item);
    EXPECT_EQ(item.Value, "");
    EXPECT_EQ(inspector().eventRefreshes, 0);
    FakeDesignPage* design = openDesignPage();
    ASSERT_TRUE(design);
    inspector().onEventDoubleClick(item);
    EXPECT_EQ(design->handlerRequests, std::vector<std::string>{"OnClick"});
    EXPECT_EQ(item.Value, "Button1Click");
    EXPECT_EQ(inspector().eventRefreshes, 1);
}

TEST_F(InspectorAndViewsTest, SymbolInfoShowsAndHidesTheUnitStructuresInformationWithItsTick) {
    start();
    TCustomAction& info = main->Action("ActionSymbolInfo");
    ASSERT_TRUE(info.Checked()) << "ticked at start";
    ASSERT_TRUE(info.Execute());
    EXPECT_FALSE(info.Checked());
    ASSERT_TRUE(info.Execute());
    EXPECT_TRUE(info.Checked());
    EXPECT_EQ(unitStructure().information, (std::vector<bool>{false, true}));
    EXPECT_FALSE(info.Hint().ends_with(cUnavailableHint));
}

TEST_F(InspectorAndViewsTest, TheTemplateCommandsOfferTheTargetsKindAndChangeReplacesTheTemplate) {
    struct Case {
        TProjectTarget target;
        std::string filter, ext;
        TOrvelProjectFileType type;
    } cases[] = {
        {ptBrowser, "Template files (*.htm,*.html)|*.htm;*.html|All files (*.*)|*.*", ".html", pftHtml},
        {ptNodeJS, "Template files (*.js)|*.js|All files (*.*)|*.*", ".js", pftJS},
        {ptEspruino, "Template files (*.js)|*.js|All files (*.*)|*.*", ".js", pftJS},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext + std::to_string(n));
        main->OpenProject(projectFile("Tpl" + std::to_string(n++)));
        ASSERT_TRUE(main->Project());
        main->Project()->Target = c.target;
        std::string first = tmp / ("files/first" + c.ext), second = tmp / ("files/second" + c.ext);
        writeFile(first, "first");
        writeFile(second, "second");
        filePrompt.filters.clear();

        // Cancelled: nothing added.
        ASSERT_TRUE(main->Action("ActionProjectAddTemplate").Execute());
        EXPECT_FALSE(main->Project()->Files.FindTemplate(c.type));
        filePrompt.FileNames = {first};
        ASSERT_TRUE(main->Action("ActionProjectAddTemplate").Execute());
        TOrvelProjectFile* added = main->Project()->Files.FindTemplate(c.type);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Name(), "first" + c.ext);
        EXPECT_TRUE(added->IsTemplate());

        filePrompt.FileNames = {second};
        ASSERT_TRUE(main->Action("ActionProjectChangeTemplate").Execute());
        TOrvelProjectFile* changed = main->Project()->Files.FindTemplate(c.type);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->Name(), "second" + c.ext);
        EXPECT_FALSE(main->Project()->FindByName("first" + c.ext)) << "the old template is removed";
        EXPECT_EQ(filePrompt.filters, std::vector<std::string>(3, c.filter));
    }
}
