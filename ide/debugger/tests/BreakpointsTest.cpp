// The breakpoint list and its XML in the editor state file.
#include <gmock/gmock.h>

#include <sstream>

#include "Orvel.ChromeDebugger.h"
#include "Orvel.IDE.State.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

using ::testing::ElementsAre;

// Gives the breakpoints as "unit:line" in list order. With a unit it goes through the filtering
// ForEach, without one through the full one, so both overloads are covered.
std::vector<std::string> listed(IBreakpointList& list, const std::string* unit = nullptr) {
    std::vector<std::string> out;
    auto add = [&](IBreakpoint* b) { out.push_back(b->GetUnitName() + ":" + std::to_string(b->GetLine())); };
    if (unit)
        list.ForEach(*unit, add);
    else
        list.ForEach(add);
    return out;
}

TEST(BreakpointList, AddsOncePerUnitAndLineComparingTheUnitExactly) {
    auto list = zod::MakeRef<TChromeBreakpointList>();
    std::vector<std::string> added, removed;
    list->SetOnAdd([&](TChromeBreakpoint* b) { added.push_back(b->GetUnitName()); });
    list->SetOnRemove([&](TChromeBreakpoint* b) { removed.push_back(b->GetUnitName()); });
    list->AddBreakpoint("Form1", 12);
    // The exact repeat is dropped without an event, while the spelling in capitals on the next
    // line is an entry of its own. Four calls thus give three breakpoints and three events.
    list->AddBreakpoint("Form1", 12);
    list->AddBreakpoint("FORM1", 12);
    list->AddBreakpoint("Form1", 3);
    EXPECT_THAT(listed(*list), ElementsAre("Form1:12", "FORM1:12", "Form1:3"));
    EXPECT_EQ(added.size(), 3u);
    // The filter ignores case, so this spelling finds all three entries, although removing by the
    // same spelling below finds none.
    std::string unit = "form1";
    EXPECT_THAT(listed(*list, &unit), ElementsAre("Form1:12", "FORM1:12", "Form1:3"));

    list->RemoveBreakpoint("form1", 12); // no exact match: nothing
    list->RemoveBreakpoint("Form1", 12);
    EXPECT_THAT(listed(*list), ElementsAre("FORM1:12", "Form1:3"));
    list->Clear();
    EXPECT_TRUE(listed(*list).empty());
    // Clear lets the remove event see every breakpoint.
    EXPECT_THAT(removed, ElementsAre("Form1", "FORM1", "Form1"));
}

TEST(BreakpointList, AnAddEventThatRefusesLeavesTheListAsItWas) {
    auto list = zod::MakeRef<TChromeBreakpointList>();
    list->AddBreakpoint("Main", 1);
    // The event is set only after the first breakpoint is in, so the refusal concerns the second
    // one alone.
    list->SetOnAdd([](TChromeBreakpoint*) { throw zod::Exception(zod::UnicodeString(u"refused")); });
    EXPECT_THROW(list->AddBreakpoint("Main", 2), zod::Exception);
    EXPECT_THAT(listed(*list), ElementsAre("Main:1"));
}

TEST(BreakpointList, XmlRoundTripAndLenientReading) {
    auto list = zod::MakeRef<TChromeBreakpointList>();
    list->AddBreakpoint("Form1", 12);
    // The angle brackets check that the unit name is escaped in the saved text.
    list->AddBreakpoint("Unit <2>", 7);
    pugi::xml_document doc;
    pugi::xml_node state = doc.append_child("state");
    list->SaveToXml(state.append_child("breakpoints"));
    std::ostringstream text;
    // Raw format writes no indents or line breaks, so the whole document can be compared as one
    // string.
    doc.save(text, "", pugi::format_raw);
    EXPECT_EQ(text.str(), "<?xml version=\"1.0\"?><state><breakpoints><bkpt><unit>Form1</unit><line>12</line></bkpt>"
                          "<bkpt><unit>Unit &lt;2&gt;</unit><line>7</line></bkpt></breakpoints></state>");

    // Loading appends without a duplicate check; missing or bad members read as empty and 0.
    pugi::xml_document stored;
    // One entry per lenient case: blanks around a name are trimmed, a repeat is kept, a missing
    // line or "x1" reads as 0, a missing unit reads as empty, and an element other than bkpt is
    // skipped.
    stored.load_string("<breakpoints><bkpt><unit> Form1 </unit><line>12</line></bkpt>"
                       "<bkpt><unit>Form1</unit><line>12</line></bkpt><bkpt><unit>NoLine</unit></bkpt>"
                       "<bkpt><line>4</line></bkpt><bkpt><unit>Bad</unit><line>x1</line></bkpt><other/></breakpoints>");
    auto loaded = zod::MakeRef<TChromeBreakpointList>();
    bool evented = false;
    loaded->SetOnAdd([&](TChromeBreakpoint*) { evented = true; });
    loaded->LoadFromXml(stored.child("breakpoints"));
    // The second load shows that reading adds to the list instead of replacing it: five entries
    // become ten, in the same order twice.
    loaded->LoadFromXml(stored.child("breakpoints"));
    EXPECT_FALSE(evented);
    std::vector<std::string> once{"Form1:12", "Form1:12", "NoLine:0", ":4", "Bad:0"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(listed(*loaded), twice);
}

// The editor state file stores the list through the state's own interface.
TEST(BreakpointList, StoredInTheEditorStateFile) {
    test::TTempFolder folder;
    std::string file = (folder.Path() / "Demo.dsk").string();
    auto list = zod::MakeRef<TChromeBreakpointList>();
    list->AddBreakpoint("Demo", 5);
    TIDEProjectSavedState::SaveState(file, {}, list.get());
    TIDEProjectSavedState state;
    auto back = zod::MakeRef<TChromeBreakpointList>();
    // The state fills the list it is given, so the pointer has to be set before loading. A second,
    // empty list is used so that the entry found below can only come from the file.
    state.Editor.Breakpoints = back.get();
    ASSERT_TRUE(state.LoadFromFileIfExists(file));
    EXPECT_THAT(listed(*back), ElementsAre("Demo:5"));
}

} // namespace
} // namespace orvel
