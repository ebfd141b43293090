// The live preview's program: a small main program that creates the
// designed form with the run-time library, sized to the surface's bitmap,
// and the page that runs its JavaScript. Plain C++: the form page renders
// the page, these functions only write it.
#pragma once

#include <string>
#include <vector>

#include "Orvel.IDE.ProjectCompiler.h"

namespace orvel {

class TOrvelComponent;

// The units of the form's classes (root and children, each once), then the
// four run-time units the program itself needs, each unless already listed
// (ignoring case).
std::vector<std::string> PreviewUnitNames(const TOrvelComponent& root);
// "uses A, B;"
std::string PreviewUsesLine(const TOrvelComponent& root);
// The identifier Self (any case) becomes FForm; string literals, longer
// identifiers and member names (X.Self) stay as written.
std::string ReplaceSelfWithForm(const std::string& code);
// The program: the uses line, the variables, the form made and sized, the
// creation code of the design (without event handlers: the program has
// none), and the form shown.
std::string BuildPreviewProgram(const TOrvelComponent& root, int width, int height);
// The page around the program's JavaScript: UTF-8, the style sheet inline,
// the program run once the body exists.
std::string BuildPreviewPage(const std::string& styleSheet, const std::string& javaScript);

struct TPreviewCompilation {
    bool Compiled = false;
    std::string JavaScript;
    // The first error (else the first message) of a failed compile.
    std::string Message;
};

// Compiles the program with a project compiler of the environment made for
// this one call; the site's ShowMessages is the compilation's own (the
// messages panel does not hear of preview programs).
TPreviewCompilation CompilePreviewProgram(const std::string& program, TIDEProjectCompilerSite site,
                                          TTemplates* templates, TOrvelProject* project);

} // namespace orvel
