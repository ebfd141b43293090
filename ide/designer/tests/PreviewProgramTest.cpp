// The live preview's program and page: each design of the table compiles
// against the shipped run-time library without errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DesignerTestSupport.h"
#include "Orvel.Designer.PreviewProgram.h"

namespace {

using namespace orvel;
using ::testing::HasSubstr;
using ::testing::Not;

// The return value tells the compiler whether the unit was found. A unit name maps straight to a
// file, OrvelCL.Forms to RTL/OrvelCL.Forms.pas.
TIDEProjectCompilerSite shippedRTL() {
    TIDEProjectCompilerSite site;
    site.GetUnitSource = [](const std::string& unit, std::string& source) {
        return TryLoadTextFile(designertest::shipped("RTL/" + unit + ".pas"), source);
    };
    return site;
}

// Gives the line that follows the first match of line, without its line break. The match is on the
// line's end, so a longer line ending in the same text matches too. On a last line without a break
// find gives npos, and substr then stops at the end of the text.
std::string lineAfter(const std::string& text, const std::string& line) {
    std::size_t at = text.find(line + "\r\n");
    if (at == std::string::npos) return "<missing>";
    at += line.size() + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

class PreviewProgram : public designertest::SurfaceTest {};

TEST_F(PreviewProgram, EveryDesignCompilesAgainstTheShippedLibrary) {
    struct Case {
        const char* what;
        // Gets the fixture itself, so that it can add components to the emptied form.
        std::function<void(PreviewProgram&)> design;
        int width, height;
        std::vector<std::string> expected; // lines the program holds, in this order
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"an empty form", [](PreviewProgram&) {}, 320, 240,
         {"uses OrvelCL.Forms, OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components;", " ", "var FForm: TOvForm;",
          "FForm := TOvForm.Create(nil);", "FForm.setBounds(0, 0, 320, 240);", "FForm.Name := 'Form1';", "FForm.Show;"},
         {"var Ov", "TDocumentBody", "ov_setTimeout", "AdjustToParentBox"}},
        {"a form of the Forms unit's classes and others",
         [](PreviewProgram& t) {
             t.add("TOvButton", 8, 8, 100, 30);
             t.add("TOvPanel", 8, 48, 200, 100);
         },
         320, 240,
         {"uses OrvelCL.Forms, OrvelCL.StdCtrls, OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components;",
          "var OvButton1: TOvButton;", "var OvPanel1: TOvPanel;", "OvButton1 := TOvButton.Create(FForm);",
          "OvPanel1 := TOvPanel.Create(FForm);"},
         {}},
        {"a 400 x 300 bitmap and a nested button",
         [](PreviewProgram& t) {
             // The nested button must be created with the panel as its owner, not FForm, and after
             // the panel.
             auto& panel = t.add("TOvPanel", 8, 48, 200, 100);
             t.add("TOvButton", 8, 8, 100, 30, &panel);
         },
         400, 300, {"FForm := TOvForm.Create(nil);", "FForm.setBounds(0, 0, 400, 300);", "FForm.Name := 'Form1';",
                    "OvPanel1 := TOvPanel.Create(FForm);", "OvButton1 := TOvButton.Create(OvPanel1);"},
         {}},
        {"a caption 'Yourself' and an event handler",
         [](PreviewProgram& t) {
             auto& b = t.add("TOvButton", 8, 8, 100, 30);
             // The quotes must come out doubled and the words Self inside the literal must stay.
             // The event set on the next line must leave no trace in the program.
             b.SetPropertyAsString("Caption", "Yourself Self 'Self'");
             b.SetEventAsString("OnClick", "OvButton1Click");
         },
         320, 240, {"OvButton1 := TOvButton.Create(FForm);", "OvButton1.Caption := 'Yourself Self ''Self''';"},
         {"FForm'", "OnClick", "OvButton1Click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Layers point at components, so they go before the root is reset. The name is set again
        // because rows expect 'Form1' in the program.
        surface->ClearLayers();
        root().Reset();
        form->SetName("Form1");
        c.design(*this);
        const std::string program = BuildPreviewProgram(root(), c.width, c.height);
        std::size_t at = 0;
        for (const std::string& line : c.expected) {
            std::size_t found = program.find(line + "\r\n", at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << program;
            // Searching on from the end of the last match is what checks the order, not just the
            // presence, of the expected lines.
            at = found + line.size();
        }
        const std::string uses = program.substr(0, program.find("\r\n"));
        // First and last position agree only if the unit is named once; a repeated name in the
        // uses clause would give two different positions.
        EXPECT_EQ(uses.find("OrvelCL.Forms"), uses.rfind("OrvelCL.Forms")) << uses;
        for (const std::string& text : c.absent) EXPECT_THAT(program, Not(HasSubstr(text))) << program;
        EXPECT_EQ(lineAfter(program, "FForm := TOvForm.Create(nil);"),
                  "FForm.setBounds(0, 0, " + std::to_string(c.width) + ", " + std::to_string(c.height) + ");");
        // The text checks cannot tell whether the program is valid, so the same text goes through
        // the compiler with the shipped units. A success must also leave Message empty.
        const TPreviewCompilation compiled = CompilePreviewProgram(program, shippedRTL(), nullptr, nullptr);
        EXPECT_TRUE(compiled.Compiled) << compiled.Message << "\n" << program;
        EXPECT_EQ(compiled.Message, "");
        EXPECT_THAT(compiled.JavaScript, HasSubstr("TOvForm"));
    }
}

// The rows pin the limits of the replacement: case does not matter, a name that merely contains
// Self stays, and so does a member after a dot. Both kinds of quotes protect their content, a
// doubled quote does not end a literal, and an unclosed literal ends with its line.
TEST(PreviewSelf, OnlyTheWholeIdentifierOutsideLiteralsBecomesTheForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"X := TOvButton.Create(Self);", "X := TOvButton.Create(FForm);"},
        {"self.Caption := 'Yourself';", "FForm.Caption := 'Yourself';"},
        {"SELF.Caption := 'Self''s Self';", "FForm.Caption := 'Self''s Self';"},
        {"MySelf := Selfish + A.Self + Self_;", "MySelf := Selfish + A.Self + Self_;"},
        {"X := \"Self\" + Self;", "X := \"Self\" + FForm;"},
        {"X := 'open Self\r\nSelf;", "X := 'open Self\r\nFForm;"},
        {"Über := Self;", "Über := FForm;"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ReplaceSelfWithForm(in), out) << in;
}

// The non-ASCII letters must pass through byte for byte, since the page declares utf-8.
TEST(PreviewPage, IsUtf8WithTheStyleSheetAndRunsTheProgramOnLoad) {
    const std::string page = BuildPreviewPage("body { color: red; }", "var a = \"Grüße\";");
    EXPECT_THAT(page, HasSubstr("<head>\r\n<meta charset=\"utf-8\">\r\n<style>\r\nbody { color: red; }\r\n</style>"));
    EXPECT_THAT(page, HasSubstr("window.onload = function() {\r\nvar a = \"Grüße\";\r\n}\r\n</script>"));
    EXPECT_THAT(page, HasSubstr("<body></body>\r\n</HTML>"));
}

// The source holds two errors, an unknown class and then an unknown call. The message names the
// first alone, and no script is handed out after a failure.
TEST(PreviewCompile, AFailureGivesTheFirstErrorMessage) {
    const TPreviewCompilation compiled =
        CompilePreviewProgram("uses OrvelCL.Forms;\r\nvar F: TOvForm;\r\nF := TNoSuchClass.Create(nil);\r\nUnknownCall;",
                              shippedRTL(), nullptr, nullptr);
    EXPECT_FALSE(compiled.Compiled);
    EXPECT_EQ(compiled.JavaScript, "");
    EXPECT_THAT(compiled.Message, HasSubstr("TNoSuchClass"));
    EXPECT_THAT(compiled.Message, Not(HasSubstr("UnknownCall")));
}

} // namespace
