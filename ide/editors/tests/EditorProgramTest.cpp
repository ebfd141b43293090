// The commands that rewrite source from the newest compiled program:
// letter-case normalisation, class completion, the uses-clause services and
// rename, on a small project of three units.
#include "EditorTestSupport.h"
#include "InsightTestSupport.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.UnitScanner.h"

namespace orvel::editortest {

namespace {

// Declares TMyClass in the spelling the tests expect. The name occurs twice, in the type and in
// the qualified name of Run's body, and a rename has to reach both.
const char* const cUnit1 =
    "unit Unit1;\ninterface\ntype\n  TMyClass = class\n    procedure Run;\n  end;\n"
    "implementation\nprocedure TMyClass.Run;\nbegin\nend;\nend.\n";
const char* const cUnit2 =
    "unit Unit2;\ninterface\nuses Unit1;\nprocedure Make;\nimplementation\nprocedure Make;\n"
    "var o: tmyclass;\nbegin\n  o := tmyclass(tmyclass.Create);\nend;\nend.\n";
const char* const cUnit3 =
    "unit Unit3;\ninterface\nuses Unit1;\nprocedure Make3;\nimplementation\nprocedure Make3;\n"
    "var o: tmyclass;\nbegin\nend;\nend.\n";

// The three units as project items; Unit2 open in a page of the window's list.
class ProgramCommandsTest : public EditorTest {
protected:
    // The base set-up runs first, and the services are then pointed at this fixture's members.
    void SetUp() override {
        EditorTest::SetUp();
        EditorServices().Prompt = &prompt;
        // Reads compiled.prog at the moment of the call, so a later Compile or a reset to null is
        // seen without registering again. The result is false when there is no program.
        EditorServices().Program = [this](zod::RefPtr<zod::IzodProgram>& program) {
            program = compiled.prog;
            return bool(program);
        };
        // Each unit goes in twice with identical text, once for the compiler and once as a project
        // item. The positions the compiler records fit the stored source only while the two agree.
        const std::pair<const char*, const char*> units[] = {{"Unit1", cUnit1}, {"Unit2", cUnit2}, {"Unit3", cUnit3}};
        for (auto [name, text] : units) {
            compiled.units[name] = text;
            auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
            item->SetName(name);
            item->SetSource(text);
            project.Files.Add(std::move(item));
        }
    }
    // The default main program names Unit2 and Unit3 only; Unit1 comes in through their uses
    // clauses.
    void Compile(const std::string& main = "uses Unit2, Unit3;\nMake;\nMake3;\n") {
        compiled.Compile(main);
    }
    // The list gets a plain pointer while the fixture keeps the page. A second call replaces the
    // page, so a reference from an earlier call must not be used afterwards.
    TfrmEditorSource& OpenItem(const char* name) {
        page = std::make_unique<TfrmEditorSource>();
        page->SetProjectFile(project.Files.FindByName(name));
        pages.AddPage(0, page.get());
        return *page;
    }

    // Answers the message boxes and dialogs in place of a user and records what was asked, so an
    // empty Log means the command stayed silent.
    TScriptedPrompt prompt;
    insighttest::TCompiled compiled;
    TIDEProject project;
    TPageInfoList pages;
};

} // namespace

// Normalize Symbols rewrites open pages only; the frame's own command
// rewrites its page.
TEST_F(ProgramCommandsTest, NormalizeSpellsReferencesAsDeclared) {
    Compile();
    // An unresolved reference could not be matched to its declaration, so the rest of the test
    // needs a program without errors.
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    TfrmEditorSource& p = OpenItem("Unit2");
    NormalizeSymbols(&pages);
    EXPECT_EQ(p.GetText(), "unit Unit2;\ninterface\nuses Unit1;\nprocedure Make;\nimplementation\nprocedure Make;\n"
                           "var o: TMyClass;\nbegin\n  o := TMyClass(TMyClass.Create);\nend;\nend.\n");
    EXPECT_TRUE(p.IsModified());
    EXPECT_EQ(project.Files.FindByName("Unit3")->Source(), cUnit3) << "a unit without a page stays as it is";
    EXPECT_TRUE(prompt.Log.empty());

    // This page is never added to the list, so the change below can only come from its own
    // Normalize call.
    TfrmEditorSource outside;
    outside.SetFileName(tmp / "Unit3.pas");
    outside.OpenSource(cUnit3);
    outside.Normalize();
    EXPECT_NE(outside.GetText().find("var o: TMyClass;"), std::string::npos) << outside.GetText();

    // Without a program nothing happens and nothing is said.
    compiled.prog = nullptr;
    // Puts the lower-case spelling back; otherwise the text would already be normalised and a
    // wrong edit could not show.
    p.OpenSource(cUnit2);
    NormalizeSymbols(&pages);
    p.Normalize();
    EXPECT_EQ(p.GetText(), cUnit2);
    EXPECT_TRUE(prompt.Log.empty());
}

TEST_F(ProgramCommandsTest, UsesClauseServices) {
    Compile();
    TfrmEditorSource& p = OpenItem("Unit2");
    // The name is compared without regard to case but in full: unit1 matches Unit1, while the mere
    // prefix Unit does not.
    EXPECT_TRUE(p.IsUnitInUses("unit1"));
    EXPECT_FALSE(p.IsUnitInUses("Unit"));
    // A unit already listed in another spelling must not be added a second time.
    p.AddUnitToUses("UNIT1");
    EXPECT_EQ(p.GetText(), cUnit2);
    p.AddUnitToUses("Classes");
    EXPECT_NE(p.GetText().find("\nuses Unit1, Classes;\n"), std::string::npos) << p.GetText();

    // A program with errors asks first; No leaves the text alone.
    Compile("uses Unit2, Unit3;\nUnknownName;\n");
    // The unknown name stands in the main program, not in Unit2, so an error anywhere in the
    // program is enough to bring up the question.
    ASSERT_GT(compiled.prog->Msgs().ErrorCount(), 0);
    // Classes was added above; the original text has to return before the same request can have an
    // effect again.
    p.OpenSource(cUnit2);
    // One answer for each of the two calls that follow: the first is refused, the second goes
    // through.
    prompt.Answers = {mrNo, mrYes};
    p.AddUnitToUses("Classes");
    EXPECT_EQ(p.GetText(), cUnit2);
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages[0].Text, "Program has errors. Operation might not be complete.\r\rContinue anyway?");
    EXPECT_EQ(prompt.Messages[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(prompt.Messages[0].Type, TMsgDlgType::mtWarning);
    p.AddUnitToUses("Classes");
    EXPECT_NE(p.GetText().find("uses Unit1, Classes;"), std::string::npos);
}

// The missing method bodies of the class at the caret, after the last
// implemented one or under the type's comment line; a plain interface
// routine goes before the first routine with a greater name.
TEST_F(ProgramCommandsTest, ClassCompletionInsertsMissingBodies) {
    struct Case {
        const char* name;
        const char* unit;
        int caretLine;
        const char* expected;
        int bodyLine; // where the caret lands
    } cases[] = {
        {"after the implemented method",
         "unit Unit4;\ninterface\ntype\n  TFoo = class\n    procedure Run;\n    function Get(a: Integer): String;\n"
         "  end;\nimplementation\nprocedure TFoo.Run;\nbegin\nend;\n\nend.\n",
         5,
         "unit Unit4;\ninterface\ntype\n  TFoo = class\n    procedure Run;\n    function Get(a: Integer): String;\n"
         "  end;\nimplementation\nprocedure TFoo.Run;\nbegin\nend;\n\nfunction TFoo.Get(a: Integer): String;\n"
         "begin\n\nend;\n\nend.\n",
         15},
        {"under a new comment line",
         "unit Unit4;\ninterface\ntype\n  TFoo = class\n    class procedure Run;\n  end;\nimplementation\nend.\n",
         4,
         "unit Unit4;\ninterface\ntype\n  TFoo = class\n    class procedure Run;\n  end;\nimplementation\n{ TFoo }\n\n"
         "class procedure TFoo.Run;\nbegin\n\nend;\n\nend.\n",
         12},
        {"a plain routine",
         "unit Unit4;\ninterface\nprocedure Alpha;\nprocedure Beta;\nimplementation\nprocedure Gamma;\nbegin\nend;\n"
         "procedure Alpha;\nbegin\nend;\nend.\n",
         4,
         "unit Unit4;\ninterface\nprocedure Alpha;\nprocedure Beta;\nimplementation\nprocedure Beta;\nbegin\n\nend;\n\n"
         "procedure Gamma;\nbegin\nend;\nprocedure Alpha;\nbegin\nend;\nend.\n",
         8},
    };
    for (const Case& c : cases) {
        compiled.units["Unit4"] = c.unit;
        // The program has to be compiled from the very text the page shows, since the command
        // takes the declarations from it.
        Compile("uses Unit4;\n");
        TfrmEditorSource& p = Open("Unit4.pas", c.unit);
        p.SetCaretXY(7, c.caretLine);
        p.ClassCompletion();
        EXPECT_EQ(p.GetText(), c.expected) << c.name;
        EXPECT_EQ(p.CaretY(), c.bodyLine) << c.name;
        // The new line holds no characters, as the text comparison shows. The two columns of
        // indentation exist only as virtual space behind the line end, so leaving the line leaves
        // no blanks in the source.
        EXPECT_EQ(p.Editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNCARETVIRTUALSPACE, 0L), 2)
            << c.name << ": indented on the empty line";
        p.Editor()->undo();
        EXPECT_EQ(p.GetText(), c.unit) << c.name << ": one undo step";
        // The starting unit lacks a body, so errors are counted only for the completed text, which
        // must compile.
        compiled.units["Unit4"] = c.expected;
        Compile("uses Unit4;\n");
        EXPECT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << c.name << "\n" << compiled.Messages();
    }
}

// Rename: the open page is edited where the compiler recorded the symbol,
// two uses on one line included; closed units in their stored source.
TEST_F(ProgramCommandsTest, RenameReachesOpenPagesAndStoredSources) {
    Compile();
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    TfrmEditorSource& p = OpenItem("Unit2");
    zod::TSymbol* symbol = FindSymbolInSource(compiled.prog.get(), "Unit1", "TMyClass");
    ASSERT_TRUE(symbol);

    // Asked through the dialog: a name that is no identifier changes nothing.
    prompt.OnDialog = [](IModalDialog& d) {
        // The prompt hands over only the dialog interface; the cast holds because renaming is the
        // one command run here that shows a dialog.
        auto& dialog = static_cast<TfrmRenameSymbol&>(d);
        EXPECT_EQ(dialog.OldName->text(), "TMyClass");
        // The three units spell the name six times in all; the check asks only for a lower bound.
        EXPECT_GE(dialog.Occurrences->topLevelItemCount(), 4);
        dialog.OpenClosedFiles->setChecked(false);
        // Starts with a digit, which Pascal does not allow in an identifier.
        dialog.NewName->setText("2nd");
        return int(mrOk);
    };
    CreateRefactor(&project, &pages)->RenameSymbol(symbol, {});
    EXPECT_TRUE(prompt.Asked("\"2nd\" is not a valid identifier"));
    EXPECT_EQ(p.GetText(), cUnit2);

    // From the page's command, the caret inside the word; no page is opened.
    prompt.OnDialog = [](IModalDialog& d) {
        // The refused attempt changed no text, so the positions in the program still fit and no
        // new compile is needed.
        auto& dialog = static_cast<TfrmRenameSymbol&>(d);
        dialog.OpenClosedFiles->setChecked(false);
        dialog.NewName->setText("TOther");
        return int(mrOk);
    };
    // In "var o: tmyclass;" the name begins at column 8, so column 12 lies inside it.
    p.SetCaretXY(12, 7);
    p.Rename();
    EXPECT_EQ(p.GetText(), "unit Unit2;\ninterface\nuses Unit1;\nprocedure Make;\nimplementation\nprocedure Make;\n"
                           "var o: TOther;\nbegin\n  o := TOther(TOther.Create);\nend;\nend.\n");
    EXPECT_EQ(project.Files.FindByName("Unit2")->Source(), cUnit2) << "the page holds the edit";
    const std::string unit1 = project.Files.FindByName("Unit1")->Source();
    EXPECT_NE(unit1.find("  TOther = class"), std::string::npos) << unit1;
    EXPECT_NE(unit1.find("procedure TOther.Run;"), std::string::npos) << unit1;
    EXPECT_NE(project.Files.FindByName("Unit3")->Source().find("var o: TOther;"), std::string::npos);

    // Each unit is taken from where its edit went: Unit2 from the page, the other two from their
    // stored source. Only a clean compile of all three shows that no use was missed.
    compiled.units["Unit1"] = unit1;
    compiled.units["Unit2"] = p.GetText();
    compiled.units["Unit3"] = project.Files.FindByName("Unit3")->Source();
    Compile();
    EXPECT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
}

} // namespace orvel::editortest
