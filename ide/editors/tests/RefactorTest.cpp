// The project-wide source rewrites on a small program of three units: a
// symbol renamed everywhere the compiler saw it (never in strings or
// comments), a unit dropped from every clause, identifiers spelled as
// declared, and the extract dialog's name field.
#include <QApplication>
#include <QTest>

#include "EditorTestSupport.h"
#include "InsightTestSupport.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.UnitScanner.h"
#include "zodExprsDictionary.h"

namespace orvel::editortest {

namespace {

const char* const cProgram = "uses Shapes, Paint, Report;\nvar s := TShape.Create; // a TShape\n"
                             "DrawAll(s);\nprintln(Describe(s));\nPRINTLN('TShape');\n";
const char* const cShapes = "unit Shapes;\ninterface\ntype\n  TShape = class\n    Size: Integer;\n  end;\n"
                            "function MakeShape: TShape;\nimplementation\n"
                            "function MakeShape: TShape;\nbegin\n  Result := TShape.Create;\nend;\nend.\n";
const char* const cPaint = "unit Paint;\ninterface\nuses Shapes;\nprocedure DrawAll(s: TShape);\nimplementation\n"
                           "uses Report;\n{ TShape is drawn here }\nprocedure DrawAll(s: TShape);\n"
                           "var t: TShape; u: TShape;\nbegin\n  t := TShape(s); u := s;\n  println('TShape ' + Describe(t));\n"
                           "end;\nend.\n";
const char* const cReport = "unit Report;\ninterface\nuses Shapes;\nfunction Describe(s: TShape): String;\n"
                            "implementation\nfunction Describe(s: TShape): String;\nbegin\n"
                            "  Result := IntToStr(s.Size);\nend;\nend.\n";

// A project whose stored sources count their stores and may refuse one.
class TCountingProject : public TIDEProject {
public:
    void SetSource(TOrvelProjectFile& item, const std::string& text) override {
        if (item.Name() == Refuse) throw zod::Exception("The disk is full");
        ++Stores[item.Name()];
        TIDEProject::SetSource(item, text);
    }
    std::map<std::string, int> Stores;
    std::string Refuse;
};

class RefactorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        EditorServices().Prompt = &prompt;
        EditorServices().Program = [this](zod::RefPtr<zod::IzodProgram>& program) {
            program = compiled.prog;
            return bool(program);
        };
        project.SetName("Shop");
        add("Shop", pftProject, cProgram);
        for (auto [name, text] : {std::pair{"Shapes", cShapes}, {"Paint", cPaint}, {"Report", cReport}}) add(name, pftUnit, text);
        project.Stores.clear();
    }
    void add(const std::string& name, TOrvelProjectFileType type, const std::string& text) {
        auto item = std::make_unique<TOrvelProjectFile>(project, type);
        item->SetName(name);
        item->SetSource(text);
        project.Files.Add(std::move(item));
    }
    std::string source(const std::string& name) { return project.GetSource(*project.Files.FindByName(name)); }
    // The project's current texts compiled.
    void Compile() {
        for (const char* name : {"Shapes", "Paint", "Report"}) compiled.units[name] = source(name);
        compiled.Compile(source("Shop"));
    }
    TfrmEditorSource& OpenItem(const char* name) {
        page = std::make_unique<TfrmEditorSource>();
        page->SetProjectFile(project.Files.FindByName(name));
        pages.AddPage(0, page.get());
        return *page;
    }

    TScriptedPrompt prompt;
    insighttest::TCompiled compiled;
    TCountingProject project;
    TPageInfoList pages;
};

} // namespace

// A class used in the program and in three units, twice on some lines,
// renamed to a longer name that starts with the old one: every recorded
// place once, strings and comments as they were; the result compiles.
TEST_F(RefactorTest, ASymbolIsRenamedInEveryUnitAndNowhereElse) {
    Compile();
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    TfrmEditorSource& paint = OpenItem("Paint");
    zod::TSymbol* symbol = FindSymbolInSource(compiled.prog.get(), "Shapes", "TShape");
    ASSERT_TRUE(symbol);
    CreateRefactor(&project, &pages)->RenameSymbol(symbol, "TShapeBox");
    EXPECT_TRUE(prompt.Log.empty()) << ::testing::PrintToString(prompt.Log);

    EXPECT_EQ(source("Shop"), "uses Shapes, Paint, Report;\nvar s := TShapeBox.Create; // a TShape\n"
                              "DrawAll(s);\nprintln(Describe(s));\nPRINTLN('TShape');\n");
    EXPECT_EQ(source("Shapes"), "unit Shapes;\ninterface\ntype\n  TShapeBox = class\n    Size: Integer;\n  end;\n"
                                "function MakeShape: TShapeBox;\nimplementation\nfunction MakeShape: TShapeBox;\n"
                                "begin\n  Result := TShapeBox.Create;\nend;\nend.\n");
    EXPECT_EQ(paint.GetText(), "unit Paint;\ninterface\nuses Shapes;\nprocedure DrawAll(s: TShapeBox);\n"
                               "implementation\nuses Report;\n{ TShape is drawn here }\n"
                               "procedure DrawAll(s: TShapeBox);\nvar t: TShapeBox; u: TShapeBox;\nbegin\n"
                               "  t := TShapeBox(s); u := s;\n  println('TShape ' + Describe(t));\nend;\nend.\n");
    EXPECT_TRUE(paint.IsModified());
    EXPECT_EQ(project.Files.FindByName("Paint")->Source(), cPaint) << "the page holds the edit";
    EXPECT_NE(source("Report").find("function Describe(s: TShapeBox): String;\nimplementation\n"
                                    "function Describe(s: TShapeBox): String;"),
              std::string::npos)
        << source("Report");
    // Each closed unit stored once, the page's unit not at all.
    EXPECT_EQ(project.Stores, (std::map<std::string, int>{{"Report", 1}, {"Shapes", 1}, {"Shop", 1}}));
    // One undo step takes the page back.
    paint.Editor()->undo();
    EXPECT_EQ(paint.GetText(), cPaint);
    paint.Editor()->redo();

    compiled.units["Paint"] = paint.GetText();
    compiled.units["Shapes"] = source("Shapes");
    compiled.units["Report"] = source("Report");
    compiled.Compile(source("Shop"));
    EXPECT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
}

// A store that fails puts back the ones before it, and no page is touched.
TEST_F(RefactorTest, AFailingRenameLeavesEveryFileAsItWas) {
    Compile();
    TfrmEditorSource& paint = OpenItem("Paint");
    zod::TSymbol* symbol = FindSymbolInSource(compiled.prog.get(), "Shapes", "TShape");
    ASSERT_TRUE(symbol);
    project.Refuse = "Shop";
    EXPECT_THROW(CreateRefactor(&project, &pages)->RenameSymbol(symbol, "TBox"), zod::Exception);
    project.Refuse.clear();
    EXPECT_EQ(source("Shop"), cProgram);
    EXPECT_EQ(source("Shapes"), cShapes);
    EXPECT_EQ(source("Report"), cReport);
    EXPECT_EQ(paint.GetText(), cPaint);
    EXPECT_FALSE(paint.IsModified());
}

// The edge cases of removing a unit and of spelling as declared.
TEST_F(RefactorTest, UsesClausesAndLetterCase) {
    Compile();
    ASSERT_EQ(compiled.prog->Msgs().ErrorCount(), 0) << compiled.Messages();
    auto refactor = CreateRefactor(&project, &pages);
    TfrmEditorSource& paint = OpenItem("Paint");

    // Removing: from the open page as one undoable edit, from a closed unit's
    // stored source; a unit that lists it nowhere is left alone.
    EXPECT_TRUE(refactor->RemoveUnitFromUses(project.Files.FindByName("Paint"), "Report"));
    EXPECT_NE(paint.GetText().find("implementation\n//uses\n{ TShape"), std::string::npos) << paint.GetText();
    paint.Editor()->undo();
    EXPECT_EQ(paint.GetText(), cPaint);
    EXPECT_TRUE(refactor->RemoveUnitFromUses(project.Files.FindByName("Report"), "shapes"));
    EXPECT_NE(source("Report").find("interface\n//uses\nfunction"), std::string::npos) << source("Report");
    EXPECT_FALSE(refactor->RemoveUnitFromUses(project.Files.FindByName("Shapes"), "Report"));
    EXPECT_FALSE(refactor->RemoveUnitFromUses(project.Files.FindByName("Shop"), "Shape"));
    EXPECT_EQ(source("Shop"), cProgram);
    project.Files.FindByName("Report")->SetSource(cReport);

    // Adding a unit the program already reaches changes nothing and answers true.
    EXPECT_TRUE(refactor->AddUnitToProgramUses("Shop", "Report"));
    EXPECT_EQ(source("Shop"), cProgram);

    // An unknown unit is refused by name.
    try {
        refactor->SynchronizeIdentifierCase("Nowhere");
        ADD_FAILURE() << "no exception";
    } catch (const zod::Exception& e) {
        EXPECT_STREQ(e.what(), "Unit not found [Nowhere]");
    }

    // println becomes PrintLn everywhere but where the compiler supplied the
    // use itself; strings stay; each unit is stored once.
    zod::TzodSymbolDictionary* dict = compiled.prog->SymbolDictionary();
    int implicitMarked = 0;
    for (int32_t l = 0; l < dict->Count(); ++l)
        for (zod::TSymbolPosition* p : *dict->Items(l))
            if (p->ScriptPos.Line == 5 && p->ScriptPos.Col == 1 && p->ScriptPos.SourceFile &&
                p->ScriptPos.SourceFile->Name == zod::UnicodeString(u"*MainModule*")) {
                p->SymbolUsages += zod::suImplicit;
                ++implicitMarked;
            }
    ASSERT_EQ(implicitMarked, 1);
    project.Stores.clear();
    refactor->SynchronizeIdentifierCase({});
    EXPECT_EQ(source("Shop"), "uses Shapes, Paint, Report;\nvar s := TShape.Create; // a TShape\n"
                              "DrawAll(s);\nPrintLn(Describe(s));\nPRINTLN('TShape');\n");
    EXPECT_NE(paint.GetText().find("  PrintLn('TShape ' + Describe(t));"), std::string::npos) << paint.GetText();
    EXPECT_EQ(project.Stores, (std::map<std::string, int>{{"Shop", 1}}));

    // One unit only: the others keep their spelling.
    paint.OpenSource(cPaint);
    project.Files.FindByName("Shop")->SetSource(cProgram);
    refactor->SynchronizeIdentifierCase("Paint");
    EXPECT_NE(paint.GetText().find("  PrintLn('TShape"), std::string::npos);
    EXPECT_EQ(source("Shop"), cProgram);
}

// The name field of the extract dialog, key by key.
TEST_F(RefactorTest, TheExtractDialogTakesAnIdentifier) {
    struct Case {
        const char* what;
        const char* typed;
        bool backspace;
        const char* expected;
    } cases[] = {
        {"letters", "SMsg", false, "SMsg"},
        {"underscore first", "_a_b", false, "_a_b"},
        {"digits after the first character", "SMsg2", false, "SMsg2"},
        {"a digit first is refused", "2x", false, "x"},
        {"blanks and signs are refused", "a b-c!", false, "abc"},
        {"backspace corrects a typo", "SMsgx", true, "SMsg"},
    };
    for (const Case& c : cases) {
        TfrmExtractResourceString dialog;
        dialog.show();
        QTest::keyClicks(dialog.NameEdit, c.typed);
        if (c.backspace) QTest::keyClick(dialog.NameEdit, Qt::Key_Backspace);
        EXPECT_EQ(dialog.NameEdit->text().toStdString(), c.expected) << c.what;
    }
    for (auto [modifiers, key, result] : {std::tuple{Qt::ControlModifier, Qt::Key_Return, int(QDialog::Accepted)},
                                          {Qt::NoModifier, Qt::Key_Escape, int(QDialog::Rejected)}}) {
        TfrmExtractResourceString dialog;
        dialog.show();
        QTest::keyClicks(dialog.NameEdit, "SMsg");
        QTest::keyClick(dialog.NameEdit, key, modifiers);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), result);
    }
    // Ctrl+Enter without a name keeps the dialog open.
    TfrmExtractResourceString empty;
    empty.show();
    EXPECT_FALSE(empty.OkButton->isEnabled());
    QTest::keyClick(empty.NameEdit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(empty.isVisible());
    EXPECT_EQ(empty.windowTitle(), "Extract Resource String");
    EXPECT_EQ(empty.OkButton->text(), "&OK");
    EXPECT_EQ(empty.CancelButton->text(), "&Cancel");
}

} // namespace orvel::editortest
