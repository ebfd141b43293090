// The small editor of the main program's uses clause: one name added,
// removed or renamed, every other byte kept; comments and strings never
// count as the clause.
#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.Service.ProgramUses.h"

using namespace orvel;
using namespace shelltest;

TEST(ProgramUsesEditor, EditsOneNameAndKeepsTheRest) {
    // Two clauses, the second inside a conditional block. The single-name edits work on the first
    // one and must leave the second exactly as it is.
    const std::string generated = "uses Form1, Unit1;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\n"
                                  "uses OrvelCL.System;\r\n{$ENDIF}\r\n";
    // Puts "uses" into all three comment styles and into a string, around one real clause. That
    // clause has a comment between its names and a dotted unit with an "in" path, so an edit has
    // to treat these as parts of an entry.
    const std::string commented = "program Demo; // uses Fake;\r\n{ uses Old; } (* uses X; *)\r\n"
                                  "uses\r\n  Alpha, { the second }\r\n  Beta.Gamma in 'b g.pas';\r\n"
                                  "begin WriteLn('uses Alpha;'); end.";
    // nullopt means that no edit was made because the name, the header or a well-formed clause was
    // not found. Adding a name that is already listed is different: it succeeds and returns the
    // text unchanged. Removing "beta.gamma" also takes its comma, the comment before it and its
    // "in" path, which leaves "Alpha;". Removing the only name turns the clause into "//uses",
    // since an empty clause would not be valid Pascal.
    struct Case {
        const char* what;
        std::optional<std::string> result, expected;
    } cases[] = {
        {"add", TProgramUsesEditor::AddUnit(generated, "Helper"),
         "uses Form1, Unit1, Helper;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n"
         "{$ENDIF}\r\n"},
        {"add present, other case", TProgramUsesEditor::AddUnit(generated, "UNIT1"), generated},
        {"remove first", TProgramUsesEditor::RemoveUnit(generated, "form1"),
         "uses Unit1;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n{$ENDIF}\r\n"},
        {"remove last", TProgramUsesEditor::RemoveUnit(generated, "Unit1"),
         "uses Form1;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n{$ENDIF}\r\n"},
        {"remove only", TProgramUsesEditor::RemoveUnit("uses Only;\r\nbegin end.", "Only"), "//uses\r\nbegin end."},
        {"remove missing", TProgramUsesEditor::RemoveUnit(generated, "Nope"), std::nullopt},
        {"rename", TProgramUsesEditor::RenameUnit(generated, "unit1", "MyUnit"),
         "uses Form1, MyUnit;\r\n\r\n{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}\r\nuses OrvelCL.System;\r\n"
         "{$ENDIF}\r\n"},
        {"comments: add", TProgramUsesEditor::AddUnit(commented, "Delta"),
         "program Demo; // uses Fake;\r\n{ uses Old; } (* uses X; *)\r\nuses\r\n  Alpha, { the second }\r\n"
         "  Beta.Gamma in 'b g.pas', Delta;\r\nbegin WriteLn('uses Alpha;'); end."},
        {"comments: remove dotted with in", TProgramUsesEditor::RemoveUnit(commented, "beta.gamma"),
         "program Demo; // uses Fake;\r\n{ uses Old; } (* uses X; *)\r\nuses\r\n  Alpha;\r\n"
         "begin WriteLn('uses Alpha;'); end."},
        {"comments: remove first", TProgramUsesEditor::RemoveUnit(commented, "Alpha"),
         "program Demo; // uses Fake;\r\n{ uses Old; } (* uses X; *)\r\nuses\r\n  Beta.Gamma in 'b g.pas';\r\n"
         "begin WriteLn('uses Alpha;'); end."},
        {"comments: the fake is no name", TProgramUsesEditor::RemoveUnit(commented, "Fake"), std::nullopt},
        {"program renamed", TProgramUsesEditor::RenameProgram(commented, "Shop"),
         "program Shop; // uses Fake;\r\n{ uses Old; } (* uses X; *)\r\nuses\r\n  Alpha, { the second }\r\n"
         "  Beta.Gamma in 'b g.pas';\r\nbegin WriteLn('uses Alpha;'); end."},
        {"no header to rename", TProgramUsesEditor::RenameProgram(generated, "Shop"), std::nullopt},
        {"no clause", TProgramUsesEditor::AddUnit("begin end.", "A"), std::nullopt},
        {"clause in a comment only", TProgramUsesEditor::AddUnit("{ uses A; }\r\nbegin end.", "B"), std::nullopt},
        {"unended comment", TProgramUsesEditor::AddUnit("uses A; { open", "B"), "uses A, B; { open"},
        {"broken clause", TProgramUsesEditor::AddUnit("uses A B;", "C"), std::nullopt},
        {"non-ASCII kept", TProgramUsesEditor::AddUnit("// \xc3\xa9t\xc3\xa9\nuses A;", "B"),
         "// \xc3\xa9t\xc3\xa9\nuses A, B;"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// Every clause of a unit's text: whole names only, inside the clause that
// lists them, never in comments, strings or the other sections.
TEST(ProgramUsesEditor, EditsEveryClauseOfAUnit) {
    // "Foo" is listed in both sections, next to the longer "FooBar", and appears again in a
    // comment and in a string constant. A plain text replacement would damage the last three.
    const std::string unit = "unit Shelf;\ninterface\nuses A, FooBar, Foo;\n{ uses Foo; }\n"
                             "implementation\nuses Foo;\nconst S = 'uses Foo;';\nend.\n";
    // Here nullopt also covers a text with an unended string, even when the clause before it is
    // complete. The dot in a name stands for itself, so "A.B" does not match "AxB". When the only
    // name goes and code follows on the same line, a line break is put after "//uses"; without it,
    // "var x := 1;" would become part of the comment.
    struct Case {
        const char* what;
        std::optional<std::string> result, expected;
    } cases[] = {
        {"removed from both sections", TProgramUsesEditor::RemoveUnitFromClauses(unit, "foo"),
         "unit Shelf;\ninterface\nuses A, FooBar;\n{ uses Foo; }\nimplementation\n//uses\n"
         "const S = 'uses Foo;';\nend.\n"},
        {"a longer name is another unit", TProgramUsesEditor::RemoveUnitFromClauses("uses A, FooBar;", "Foo"),
         std::nullopt},
        {"a shorter name is another unit", TProgramUsesEditor::RemoveUnitFromClauses("uses A, FooBar;", "Bar"),
         std::nullopt},
        {"the first name", TProgramUsesEditor::RemoveUnitFromClauses("uses Foo, A;", "Foo"), "uses A;"},
        {"a dotted name", TProgramUsesEditor::RemoveUnitFromClauses("uses A.B, AxB;", "A.B"), "uses AxB;"},
        {"a pattern's characters are letters", TProgramUsesEditor::RemoveUnitFromClauses("uses AxB;", "A.B"),
         std::nullopt},
        {"the only name, code after it", TProgramUsesEditor::RemoveUnitFromClauses("uses Foo; var x := 1;", "Foo"),
         "//uses\nvar x := 1;"},
        {"the only name over lines", TProgramUsesEditor::RemoveUnitFromClauses("uses\n  Foo\n  ;\nend.", "Foo"),
         "//uses\nend."},
        {"only in a comment", TProgramUsesEditor::RemoveUnitFromClauses("// uses Foo;\nuses A;", "Foo"), std::nullopt},
        {"renamed in both sections", TProgramUsesEditor::RenameUnitInClauses(unit, "FOO", "Cart"),
         "unit Shelf;\ninterface\nuses A, FooBar, Cart;\n{ uses Foo; }\nimplementation\nuses Cart;\n"
         "const S = 'uses Foo;';\nend.\n"},
        {"renamed: not listed", TProgramUsesEditor::RenameUnitInClauses("uses FooBar;", "Foo", "Cart"), std::nullopt},
        {"unended string", TProgramUsesEditor::RemoveUnitFromClauses("uses Foo;\nconst S = 'open", "Foo"),
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// The window's clause edits without the editors' refactoring service: the
// program's page follows and keeps its own unsaved edits; a program without
// a clause says why a unit cannot join.
TEST_F(MainWindowTest, TheWindowEditsTheMainProgramsClause) {
    start();
    main->OpenProject(projectFile());
    TOrvelProjectFile* program = main->Project()->FindByType(pftProject);
    // Opens the program's page and makes it the active one, because the next line takes the page
    // from ActivePage().
    main->SelectTab(main->OpenProjectFilePage(program));
    auto* page = zod::As<FakeTextPage>(main->ActivePage()->Frame);
    ASSERT_TRUE(page);
    // This text exists in the page alone and differs from the stored source. The edits below must
    // start from it, and the trailing comment shows whether they did.
    page->SetSource("uses Stored; // edited");
    main->AddToUses("Extra", false);
    EXPECT_EQ(page->GetText(), "uses Stored, Extra; // edited");
    EXPECT_TRUE(page->GetModified());
    // "extra" finds "Extra", as unit names are compared without regard to case. The result is true
    // when the clause was changed, and the second removal of "Stored" further down returns false
    // without a message.
    EXPECT_TRUE(main->RenameInUses("extra", "Other"));
    EXPECT_TRUE(main->RemoveFromUses("Stored"));
    // The project's source and the open page must give the same text after an edit.
    EXPECT_EQ(main->Project()->GetSource(*program), "uses Other; // edited");
    EXPECT_EQ(page->GetText(), "uses Other; // edited");
    EXPECT_FALSE(main->RemoveFromUses("Stored"));
    EXPECT_TRUE(prompt.Messages.empty());

    // The clause is inside a comment, so the program has none to add to. Both calls fail for that
    // reason, and the second argument decides whether the user is told.
    page->SetSource("{ uses Stored; } begin end.");
    main->AddToUses("Extra", true); // silent
    EXPECT_TRUE(prompt.Messages.empty());
    main->AddToUses("Extra", false);
    ASSERT_EQ(prompt.Messages.size(), 1u);
    EXPECT_EQ(prompt.Messages.back().Caption, "Compilation failed");
    EXPECT_EQ(prompt.Messages.back().Text,
              "Unit Extra cannot be added to the 'uses' list because the project source Demo cannot be compiled");
    // A failed add leaves the page's text untouched.
    EXPECT_EQ(page->GetText(), "{ uses Stored; } begin end.");

    // A renamed project renames a "program" header; a name that cannot stand there leaves it.
    page->SetSource("program Demo;\r\nuses Stored;\r\nbegin end.");
    EXPECT_TRUE(main->RenameProjectItem(program, ntProject, "Shop"));
    EXPECT_EQ(page->GetText(), "program Shop;\r\nuses Stored;\r\nbegin end.");
    // "My Shop" contains a blank and is no Pascal identifier. The project is still renamed and the
    // call returns true, but the header keeps "Shop" so that the program remains valid.
    EXPECT_TRUE(main->RenameProjectItem(program, ntProject, "My Shop"));
    EXPECT_EQ(page->GetText(), "program Shop;\r\nuses Stored;\r\nbegin end.");
}
