// The default templates of a build: the page template "default.html" and the
// JavaScript file template "default.js" of the templates folder, where users
// may edit them. The program carries both and writes a missing one into the
// folder; an existing file is never overwritten.
#pragma once

#include <map>
#include <string>

namespace orvel {

class TTemplates {
public:
    struct TTemplateCodeData {
        std::string FileName; // full file name
        std::string Text;
    };

    // folder: the templates folder; extract: write the missing defaults first.
    TTemplates(const std::string& folder, bool extract);

    // The text of "default" + extension (with its dot, any case); the text
    // stays unchanged when there is none.
    void GetTemplate(const std::string& extension, std::string& text) const;

    // The built-in text of "html" or "js" (resource names ignore case);
    // raises for any other name.
    static const std::string& DefaultResource(const std::string& name);

    const std::string& Folder() const noexcept { return FFolder; }

private:
    void ExtractDefaults();
    void LoadFromFolder();

    std::string FFolder;
    std::map<std::string, TTemplateCodeData> FTemplates; // by lower-case file name
};

} // namespace orvel
