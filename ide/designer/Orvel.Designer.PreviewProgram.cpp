/*
 * Turns a designed component tree into the source text of a small main program, compiles that text
 * to JavaScript and writes an HTML page around the script. BuildPreviewProgram joins the uses
 * line, the declarations and the creation code, which first goes through ReplaceSelfWithForm
 * because the program has a variable FForm where the design says Self. CompilePreviewProgram and
 * BuildPreviewPage work on plain strings, so the caller carries the program text into the first
 * and the resulting JavaScript into the second. Nothing is kept between calls.
 */
#include "Orvel.Designer.PreviewProgram.h"

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "zodErrors.h"

namespace orvel {

namespace {

const char* const cCrLf = "\r\n";
const char* const cRunTimeUnits[] = {"OrvelCL.System", "OrvelCL.Graphics", "OrvelCL.Components", "OrvelCL.Forms"};

// Letters, digits, '_' and every byte of a UTF-8 sequence.
bool isIdentChar(char c) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test
    // against 0x80.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool isSelf(const std::string& code, std::size_t at, std::size_t end) {
    return end - at == 4 && SameText(code.substr(at, 4), "Self");
}

} // namespace

std::vector<std::string> PreviewUnitNames(const TOrvelComponent& root) {
    std::vector<std::string> units;
    root.CollectUnitNames(units);
    for (const char* unit : cRunTimeUnits) {
        bool listed = false;
        for (const std::string& u : units) listed = listed || SameText(u, unit);
        if (!listed) units.push_back(unit);
    }
    return units;
}

std::string PreviewUsesLine(const TOrvelComponent& root) {
    std::string line = "uses ";
    const std::vector<std::string> units = PreviewUnitNames(root);
    // The separator goes before each unit but the first. The list always holds the run-time units,
    // so the line cannot shrink to "uses ;".
    for (std::size_t i = 0; i < units.size(); ++i) line += (i ? ", " : "") + units[i];
    return line + ";";
}

std::string ReplaceSelfWithForm(const std::string& code) {
    std::string out;
    // FForm is one byte longer than Self, so sixteen replacements fit before the string has to
    // grow.
    out.reserve(code.size() + 16);
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (c == '\'' || c == '"') {
            // A literal runs to its closing quote; a doubled quote is one
            // quote inside it. An unclosed one runs to the end of its line.
            std::size_t j = i + 1;
            while (j < code.size() && code[j] != '\n') {
                if (code[j] == c) {
                    // In 'it''s Self' the two quotes in the middle are skipped as a pair, so the
                    // literal goes on and its Self is copied untouched.
                    if (j + 1 < code.size() && code[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    // Steps past the closing quote, so that it is copied with the literal and not
                    // read as the start of another one.
                    ++j;
                    break;
                }
                ++j;
            }
            out.append(code, i, j - i);
            i = j;
        } else if (isIdentChar(c)) {
            // The whole word is taken at once, so the last four letters of MySelf are not seen as
            // a word of their own.
            std::size_t j = i;
            while (j < code.size() && isIdentChar(code[j])) ++j;
            const bool member = i > 0 && code[i - 1] == '.';
            if (!member && isSelf(code, i, j)) out += "FForm";
            else out.append(code, i, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string BuildPreviewProgram(const TOrvelComponent& root, int width, int height) {
    std::string text = PreviewUsesLine(root) + cCrLf;
    text += std::string(" ") + cCrLf;
    text += std::string("var FForm: TOvForm;") + cCrLf;
    const std::string declarations = root.GetDeclarations();
    std::size_t pos = 0;
    while (pos < declarations.size()) {
        std::size_t eol = declarations.find('\n', pos);
        std::string line = declarations.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        // Cutting at the line feed leaves the carriage return of a CRLF pair. It has to go before
        // the test for an empty line, and before cCrLf adds a new one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) text += "var " + line + cCrLf;
        // A last line without a line feed has been written by now, so the loop can stop here.
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    // The form is the page's own: no owner, at the top left.
    text += std::string("FForm := TOvForm.Create(nil);") + cCrLf;
    text += "FForm.setBounds(0, 0, " + std::to_string(width) + ", " + std::to_string(height) + ");" + cCrLf;
    // Has to come after the Create line, because the replaced Self refers to an FForm that exists
    // from there on.
    text += ReplaceSelfWithForm(root.GetCreationCode(false));
    // A form starts hidden until the application shows it.
    text += std::string("FForm.Show;") + cCrLf;
    return text;
}

std::string BuildPreviewPage(const std::string& styleSheet, const std::string& javaScript) {
    const std::string script = "<script type=\"text/javascript\">";
    std::string page;
    // The onload line, javaScript and the closing brace make up one script, so the program is the
    // body of that function and what it declares with var is local to it.
    for (const std::string& line :
         {std::string("<!DOCTYPE html>"), std::string("<html>"), std::string("<head>"),
          std::string("<meta charset=\"utf-8\">"), std::string("<style>"), styleSheet, std::string("</style>"), script,
          std::string(), std::string("</script>"), script, std::string("window.onload = function() {"), javaScript,
          std::string("}"), std::string("</script>"), std::string("</head>"), std::string("<body></body>"),
          std::string("</HTML>")})
        page += line + cCrLf;
    return page;
}

// Message is filled by the first source that has something to say: the compiler's message list,
// then the text of an exception, then the first [ERROR] line of the log, then a fixed sentence.
TPreviewCompilation CompilePreviewProgram(const std::string& program, TIDEProjectCompilerSite site,
                                          TTemplates* templates, TOrvelProject* project) {
    TPreviewCompilation result;
    auto keep = [&result](const std::string& text) {
        if (result.Message.empty()) result.Message = text;
    };
    site.ShowMessages = [&result](zod::TzodMessageList& messages, TMessageSource) {
        if (!result.Message.empty() || messages.Count() == 0) return;
        // Message 0 stands in when no entry is a TErrorMessage. With a hint, a warning and an
        // error in the list, the loop moves on to the error at index 2.
        zod::TzodMessage* first = messages.Msgs(0);
        for (int32_t i = 0; i < messages.Count(); ++i)
            if (messages.Msgs(i)->Is<zod::TErrorMessage>()) {
                first = messages.Msgs(i);
                break;
            }
        // Warnings and hints of a program that compiled are not news.
        if (messages.ErrorCount() > 0) result.Message = first->FormattedText().toUtf8();
    };
    // The site is moved away here, so its ShowMessages has to be in place before this line.
    TIDEProjectCompiler compiler(templates, std::move(site));
    compiler.SetProject(project);
    std::string errorLine;
    compiler.OnLog = [&errorLine](const std::string& line) {
        // rfind with position 0 matches at the start of the line alone, so [ERROR] further along
        // does not count.
        if (errorLine.empty() && line.rfind("[ERROR]", 0) == 0) errorLine = line;
    };
    try {
        result.Compiled = compiler.CompileToJavaScript(program, result.JavaScript);
    } catch (const std::exception& e) {
        result.Compiled = false;
        keep(e.what());
    }
    if (!result.Compiled) {
        // A failed compile may have left part of a script behind, and callers must not get it.
        result.JavaScript.clear();
        keep(errorLine.empty() ? std::string("The preview did not compile") : errorLine);
    }
    return result;
}

} // namespace orvel
