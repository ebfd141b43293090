/*
 * Supplies template texts by extension from a folder, with two built-in texts as the starting
 * content. The constructor writes the missing built-in files if asked, then reads each "default.*"
 * file of the folder into a map keyed by lower-case name. GetTemplate answers from that map and
 * goes back to the folder only for a name the map lacks, so an edit to a file already loaded is
 * not seen by the same object.
 */
#include "Orvel.Common.Templates.h"

#include <filesystem>
#include <vector>

#include "Orvel.Common.FileUtils.h"
#include "zodErrors.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

const std::string cDefaultHtml =
    "<!DOCTYPE html>\r\n"
    "<html<?pas if Project.Options.Linker.GenerateMobileManifest then Print(' manifest=\"app.manifest\"'); ?>>\r\n"
    "<head>\r\n"
    "<?pas=Project.MetaData.AsTags?>\r\n"
    "\r\n"
    "<title><?pas=Project.Title?></title>\r\n"
    "\r\n"
    "<?pas\r\n"
    "  PrintLn(Compiler.ThemeTag);\r\n"
    "  var s: String;\r\n"
    "  for s in Compiler.Resources('text/css') do\r\n"
    "    PrintLn('<link rel=\"stylesheet\" type=\"text/css\" href=\"' + s + '\"/>');\r\n"
    "  for s in Compiler.Resources('text/javascript') do\r\n"
    "    PrintLn('<script type=\"text/javascript\" src=\"' + s + '\"></script>');\r\n"
    "  (* This template is not complete: it is more or less\r\n"
    "     identical to a simple template, which prints the\r\n"
    "     theme, the style sheets and the scripts of the\r\n"
    "     project and then boots the application.\r\n"
    "     To control the boot loader (for example to wait\r\n"
    "     until the style sheets are loaded) you need a\r\n"
    "     custom template in your project. *) ?>\r\n"
    "\r\n"
    "<?pas=Compiler.InlineScriptTag?>\r\n"
    "</head>\r\n"
    "\r\n"
    "<body><?pas=Compiler.LinkedScriptTag?></body>\r\n"
    "\r\n"
    "</html>\r\n";

const std::string cDefaultJs = "%appcode%";

const char* const cDefaultFiles[] = {"default.html", "default.js"};

// The folder's files named "default.*" in any case.
std::vector<std::string> DefaultFiles(const std::string& folder) {
    std::vector<std::string> list;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return list;
    // The mask is appended directly, so the folder must end with a path delimiter; the constructor
    // sees to that for FFolder.
    for (const std::string& file : EnumerateFiles(folder + "*"))
        if (LowerCaseAscii(ExtractFileNameEx(file)).starts_with("default.")) list.push_back(file);
    return list;
}

} // namespace

const std::string& TTemplates::DefaultResource(const std::string& name) {
    std::string key = LowerCaseAscii(name);
    if (key == "html") return cDefaultHtml;
    if (key == "js") return cDefaultJs;
    throw zod::Exception("Resource " + name + " not found");
}

// Extraction has to come before loading, otherwise the files just written would be missing from
// the map.
TTemplates::TTemplates(const std::string& folder, bool extract) : FFolder(IncludeTrailingPathDelimiter(folder)) {
    if (extract) ExtractDefaults();
    LoadFromFolder();
}

void TTemplates::ExtractDefaults() {
    for (const char* file : cDefaultFiles) {
        std::string name = file;
        // The part after the dot is the resource name: "default.html" asks for "html". A new entry
        // in cDefaultFiles therefore needs a matching case in DefaultResource, or the constructor
        // raises.
        const std::string& text = DefaultResource(name.substr(name.find('.') + 1));
        std::string target = FFolder + name;
        if (fs::exists(target)) continue;
        fs::create_directories(FFolder);
        SaveTextFile(target, text);
    }
}

void TTemplates::LoadFromFolder() {
    for (const std::string& file : DefaultFiles(FFolder)) {
        std::string key = LowerCaseAscii(ExtractFileNameEx(file));
        // Where names differ only in case, the file enumerated last wins the key.
        FTemplates[key] = {file, LoadTextFile(file)};
    }
}

void TTemplates::GetTemplate(const std::string& extension, std::string& text) const {
    // The extension brings its own dot: ".HTML" becomes the key "default.html".
    std::string key = LowerCaseAscii("default" + extension);
    if (auto it = FTemplates.find(key); it != FTemplates.end()) {
        text = it->second.Text;
        return;
    }
    // A template created after start-up is read, not kept.
    for (const std::string& file : DefaultFiles(FFolder))
        if (LowerCaseAscii(ExtractFileNameEx(file)) == key) {
            text = LoadTextFile(file);
            return;
        }
}

} // namespace orvel
