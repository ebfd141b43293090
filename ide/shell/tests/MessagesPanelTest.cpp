/*
 * Feeds the messages panel with compiler messages, text lines and search hits, and checks the tree
 * it builds from them, without any window. A text line opens a group, and the compiler messages
 * after it become its children, sorted by severity. Focus, error walk, clipboard and clearing all
 * work on that one tree. Node pointers and references taken from it hold only while their lines
 * are kept.
 */
#include <gtest/gtest.h>

#include "Orvel.Frame.Messages.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Messages of one kind each, by letter: h hint, w warning, e error, i info.
void addMessages(TMessagesPanel& panel, const zod::RefPtr<zod::TSourceFile>& file, const std::string& kinds, uint8_t source = 0) {
    // Positions follow from the place in kinds: the line counts from 1 and the column is the line
    // plus 10. "hewe" gives h1 at 1:11, e2 at 2:12, w3 at 3:13 and e4 at 4:14.
    zod::TzodMessageList list;
    int line = 1;
    for (char k : kinds) {
        zod::TScriptPos pos = zod::TScriptPos::Create(file.get(), line, line + 10);
        std::string text = std::string(1, k) + std::to_string(line++);
        zod::UnicodeString t(text);
        switch (k) {
        case 'h': zod::THintMessage::Create(list, t, pos, zod::hlNormal); break;
        case 'w': zod::TWarningMessage::Create(list, t, pos); break;
        case 'e': zod::TErrorMessage::Create(list, t, pos); break;
        default: list.AddInfoMessage(t); break;
        }
    }
    panel.AddMessages(list, source);
}

std::string kindsOf(const std::vector<TMessagesPanel::TNode*>& nodes) {
    std::string text;
    // The string is indexed by the number of the kind, so its letters must stand in the order of
    // that enumeration.
    for (const TMessagesPanel::TNode* n : nodes) text += "pHWE"[n->Item.Kind] + std::to_string(n->Item.Line) + " ";
    return text;
}

std::vector<TMessagesPanel::TNode*> children(const TMessagesPanel::TNode& node) {
    std::vector<TMessagesPanel::TNode*> out;
    for (const auto& c : node.Children) out.push_back(c.get());
    return out;
}

// A panel that records the text of each message it is asked to jump to, in order.
struct Panel : TMessagesPanel {
    std::vector<std::string> jumps;
    zod::RefPtr<zod::TSourceFile> unit1 = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString("Unit1"), zod::UnicodeString(""));
    Panel() {
        SetOnMessageJump([this](TMessageItem& item) { jumps.push_back(item.Text); });
    }
};

} // namespace

TEST(MessagesPanel, GroupsSortErrorsFirstInArrivalOrder) {
    Panel p;
    p.AddLine("Compiling solution Demo ..");
    addMessages(p, p.unit1, "hewe");
    ASSERT_EQ(p.MessageCount(), 1);
    EXPECT_EQ(kindsOf(children(*p.Root().Children[0])), "E2 E4 W3 H1 ");
    EXPECT_TRUE(p.Root().Children[0]->Expanded);
    const TMessageItem& error = p.Root().Children[0]->Children[0]->Item;
    EXPECT_EQ(error.UnitName, "Unit1");
    EXPECT_EQ(error.Column, 12);
    // A text line keeps 0 for its position; an information message has none.
    EXPECT_EQ(p.Root().Children[0]->Item.Line, 0);
    EXPECT_EQ(p.Root().Children[0]->Item.Column, 0);
    addMessages(p, p.unit1, "i", 2);
    const TMessageItem& info = p.Root().Children[0]->Children.back()->Item;
    EXPECT_EQ(info.Kind, mkPlain);
    EXPECT_EQ(info.Line, -1);
    EXPECT_EQ(info.Column, -1);
    EXPECT_EQ(info.UnitName, "");
    EXPECT_EQ(info.Source, 2);

    // Without a text line messages are top-level, and their errors move
    // above earlier plain top-level lines.
    Panel q;
    q.AddFileMessage("found", "/src/Unit1.pas", 7, 3);
    addMessages(q, q.unit1, "ie");
    // The list comes out as e2, found, i1: the error rises above the older plain line, while the
    // information message stays below it. An error is written without a prefix.
    EXPECT_EQ(q.GetMessageLines(), (std::vector<std::string>{"e2 [line: 2, column: 12, file: Unit1]", "found", "Info: i1"}));
    EXPECT_EQ(q.Root().Children[1]->Item.UnitName, "Unit1");
    // Backslashes separate folders too. A name that is not a unit keeps its extension, unlike
    // Unit1.pas above.
    q.AddFileMessage("found", "C:\\site\\index.html", 1, 1);
    EXPECT_EQ(q.Root().Children.back()->Item.UnitName, "index.html");
}

TEST(MessagesPanel, ErrorWalkStaysAmongSiblings) {
    Panel p;
    p.AddLine("first");
    // Sorted, the group reads e2, e4, w1, i3, so the warning sits at index 2 behind both errors.
    addMessages(p, p.unit1, "weie");
    p.AddLine("second");
    p.SelectFirstError();
    ASSERT_EQ(p.jumps.size(), 1u);
    EXPECT_EQ(p.Focused()->Item.Line, 2);

    // The focused error is found again, then the walk goes on past it only
    // when it is not an error itself.
    p.GotoNextError(true);
    EXPECT_EQ(p.Focused()->Item.Line, 2);
    EXPECT_EQ(p.jumps.size(), 2u);
    p.SetFocused(p.Root().Children[0]->Children[2].get()); // the warning
    // Forward from the warning there is only i3, so the walk ends with nothing focused. Backward,
    // below, it meets e4 first.
    p.GotoNextError(true);
    EXPECT_EQ(p.Focused(), nullptr);
    p.SetFocused(p.Root().Children[0]->Children[2].get());
    p.GotoNextError(false);
    EXPECT_EQ(p.Focused()->Item.Line, 4);

    // From a top-level text line only top-level lines are walked.
    p.SetFocused(p.Root().Children[0].get());
    p.GotoNextError(true);
    EXPECT_EQ(p.Focused(), nullptr);
    size_t jumps = p.jumps.size();
    p.GotoNextError(true); // nothing focused: nothing happens
    EXPECT_EQ(p.jumps.size(), jumps);

    // Without errors the top line keeps the focus and nothing opens.
    Panel quiet;
    quiet.AddLine("Compiling");
    addMessages(quiet, quiet.unit1, "hw");
    quiet.SelectFirstError();
    EXPECT_EQ(quiet.Focused(), quiet.Root().Children[0].get());
    EXPECT_TRUE(quiet.jumps.empty());
}

TEST(MessagesPanel, LookupClipboardFileAndClear) {
    Panel p;
    auto main = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString("*MainModule*"), zod::UnicodeString(""));
    // Messages of the main module carry a placeholder as their file name; the panel looks them up
    // under the project's name, which it gets from this callback.
    p.OnGetProjectName = [] { return std::string("Demo"); };
    addMessages(p, main, "ew");
    uint8_t kind = 0;
    EXPECT_TRUE(p.FindMessageAtLine("Demo", 2, kind));
    EXPECT_EQ(kind, mkWarning);
    EXPECT_FALSE(p.FindMessageAtLine("demo", 2, kind)); // the project's name is matched exactly
    addMessages(p, p.unit1, "h");
    EXPECT_TRUE(p.FindMessageAtLine("UNIT1", 1, kind));
    EXPECT_EQ(kind, mkHint);

    // Nothing is focused yet, so there is nothing to copy.
    p.CopySelectedToClipboard();
    EXPECT_EQ(p.ClipboardText(), "");
    p.SetFocused(p.Root().Children[0].get());
    p.CopySelectedToClipboard();
    EXPECT_EQ(p.ClipboardText(), "e1 [line: 1, column: 11]\r\n");
    p.CopyAllToClipboard();
    EXPECT_EQ(p.ClipboardText(),
              "e1 [line: 1, column: 11]\r\nWarning: w2 [line: 2, column: 12]\r\nHint: h1 [line: 1, column: 11, file: Unit1]\r\n");
    orveltest::TempFolder tmp;
    p.SaveToFile(tmp / "messages.txt");
    EXPECT_EQ(orveltest::readFile(tmp / "messages.txt"), p.ClipboardText());

    p.ClearMessages();
    // Expanding and copying must also cope with an empty tree.
    p.ExpandMessages();
    p.CopyAllToClipboard();
    EXPECT_EQ(p.ClipboardText(), "");
    EXPECT_EQ(p.MessageCount(), 0);
    EXPECT_FALSE(p.HasFocusedMessage());
}

TEST(MessagesPanel, ALongLogKeepsItsNewestLinesAndCountsTheDropped) {
    Panel p;
    p.AddLine("first");
    addMessages(p, p.unit1, "e");
    p.SetFocused(p.Root().Children[0]->Children[0].get());
    // "first" and the numbered lines from 1 to total - 1 make exactly total top-level lines, three
    // times what is kept.
    const std::size_t total = 3 * TMessagesPanel::MaxLines;
    for (std::size_t i = 1; i < total; ++i) p.AddLine("Serving file [/out/file" + std::to_string(i) + ".js]");

    const auto& lines = p.Root().Children;
    // Bounded, whatever the count: the newest lines and one counting line.
    EXPECT_LE(lines.size(), TMessagesPanel::MaxLines + TMessagesPanel::MaxLines / 10 + 1);
    EXPECT_GE(lines.size(), TMessagesPanel::MaxLines);
    EXPECT_EQ(lines.back()->Item.Text, "Serving file [/out/file" + std::to_string(total - 1) + ".js]");
    // The counting line is itself in the list but was never added by the test, hence the minus
    // one.
    EXPECT_EQ(p.DroppedLines() + lines.size() - 1, total);
    EXPECT_EQ(lines.front()->Item.Text, "(" + std::to_string(p.DroppedLines()) + " earlier lines dropped)");
    // The kept lines follow each other without a gap.
    EXPECT_EQ(lines[1]->Item.Text, "Serving file [/out/file" + std::to_string(p.DroppedLines()) + ".js]");
    // The focused line went with the first group.
    EXPECT_EQ(p.Focused(), nullptr);

    p.ClearMessages();
    EXPECT_EQ(p.DroppedLines(), 0u);
    p.AddLine("again");
    EXPECT_EQ(p.GetMessageLines(), std::vector<std::string>{"again"});
}

TEST(MessagesPanel, SearchGroupsHoldTheirHitsAndShowOnceWhenUpdating) {
    // Counts how often the panel reports a change, to show that an update block reports once at
    // its end.
    struct Counting : Panel {
        int shown = 0;
        void MessagesChanged() override { ++shown; }
    } p;
    // A hit before any group goes under the root.
    p.AddSearchResult("x := 1;", "/src/Loose.pas", 1, 4, 1);
    p.BeginUpdate();
    p.AddSearchGroup("/src/Unit1.pas");
    p.AddSearchResult("  Total := 0;", "/src/Unit1.pas", 3, 12, 5);
    p.AddSearchResult("  Total := Total + 1;", "/src/Unit1.pas", 12, 13, 5);
    // Opens the group added last, which is why Unit1.pas is expanded below and index.html is not.
    p.ExpandSearchGroup();
    p.AddSearchGroup("index.html");
    p.AddSearchResult("<p>Total</p>", "index.html", 4, 2, 5);
    EXPECT_EQ(p.shown, 1); // only the loose hit so far
    p.EndUpdate();
    EXPECT_EQ(p.shown, 2);

    ASSERT_EQ(p.MessageCount(), 3);
    const auto& loose = *p.Root().Children[0];
    EXPECT_EQ(loose.Item.UnitName, "Loose");
    const auto& unit1 = *p.Root().Children[1];
    EXPECT_EQ(unit1.Item.Text, "/src/Unit1.pas");
    EXPECT_TRUE(unit1.Expanded);
    ASSERT_EQ(unit1.Children.size(), 2u);
    const TMessageItem& hit = unit1.Children[1]->Item;
    EXPECT_EQ(hit.Text, "  Total := Total + 1;");
    EXPECT_EQ(hit.Line, 13);
    EXPECT_EQ(hit.Column, 12);
    EXPECT_EQ(hit.Length, 5);
    EXPECT_EQ(hit.UnitName, "Unit1");
    EXPECT_EQ(hit.FileName, "/src/Unit1.pas");
    const auto& page = *p.Root().Children[2];
    EXPECT_FALSE(page.Expanded);
    EXPECT_EQ(page.Children[0]->Item.UnitName, "index.html");

    // A double-click hands the hit on, file name and length with it.
    p.SetFocused(unit1.Children[0].get());
    p.DoubleClick();
    EXPECT_EQ(p.jumps, std::vector<std::string>{"  Total := 0;"});
}
