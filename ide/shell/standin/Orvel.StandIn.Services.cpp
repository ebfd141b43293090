#include "Orvel.StandIn.Services.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "zodXPlatform.h"

namespace orvel::standin {

namespace {

std::string Lower(const std::string& text) { return zod::LowerCaseText(zod::UnicodeString(text)).toUtf8(); }

// The unit's file name as the folders hold it: ".pas" added unless the name
// ends in ".pas" or ".inc" (a dotted unit name such as OrvelCL.Components
// has no extension).
std::string UnitFileName(const std::string& unitName) {
    return HasFileExt(unitName, ExtPascal) || HasFileExt(unitName, ExtInclude) ? unitName : unitName + ExtPascal;
}

} // namespace

const char* TTemplates::DefaultHtml() {
    return "<!DOCTYPE html>\r\n"
           "<html<?pas if Project.Options.Linker.GenerateMobileManifest then Print(' manifest=\"app.manifest\"'); "
           "?>>\r\n"
           "<head>\r\n"
           "<?pas=Project.MetaData.AsTags ?>\r\n"
           "\r\n"
           "<title><?pas=Project.Title ?></title>\r\n"
           "\r\n"
           "<?pas var s: String;\r\n"
           "  PrintLn(Compiler.ThemeTag);\r\n"
           "  for s in Compiler.Resources('text/css') do\r\n"
           "    PrintLn('<link rel=\"stylesheet\" type=\"text/css\" href=\"' + s + '\">');\r\n"
           "  for s in Compiler.Resources('text/javascript') do\r\n"
           "    PrintLn('<script src=\"' + s + '\" type=\"text/javascript\"></script>');\r\n"
           "  (* This default template is not complete.\r\n"
           "     It is more or less identical to a simple\r\n"
           "     template: it loads the theme, the style\r\n"
           "     sheets and the scripts of the project.\r\n"
           "     To control the boot loader (how and when\r\n"
           "     the application starts), give the project\r\n"
           "     a custom template of its own. *)\r\n"
           "?>\r\n"
           "\r\n"
           "<?pas=Compiler.InlineScriptTag ?>\r\n"
           "</head>\r\n"
           "\r\n"
           "<body><?pas=Compiler.LinkedScriptTag ?></body>\r\n"
           "\r\n"
           "</html>\r\n";
}

const char* TTemplates::DefaultJs() { return "%appcode%"; }

TTemplates::TTemplates(const std::string& folder, bool extract) : folder_(IncludeTrailingPathDelimiter(folder)) {
    if (extract) ExtractDefaults();
    LoadFromFolder();
}

void TTemplates::ExtractDefaults() {
    const std::pair<const char*, const char*> defaults[] = {{"default.html", DefaultHtml()},
                                                            {"default.js", DefaultJs()}};
    for (const auto& [name, text] : defaults) {
        std::string file = folder_ + name;
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) continue; // a user's edits are never replaced
        std::filesystem::create_directories(folder_, ec);
        SaveTextFile(file, text);
    }
}

void TTemplates::LoadFromFolder() {
    for (const std::string& file : EnumerateFiles(folder_ + "default.*")) {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) continue;
        templates_[Lower(ExtractFileNameEx(file))] = LoadTextFile(file);
    }
}

void TTemplates::GetTemplate(const std::string& extension, std::string& text) const {
    std::string key = Lower("default" + extension);
    if (auto it = templates_.find(key); it != templates_.end()) {
        text = it->second;
        return;
    }
    // A template made after start-up.
    for (const std::string& file : EnumerateFiles(folder_ + "default.*")) {
        if (Lower(ExtractFileNameEx(file)) == key) {
            text = LoadTextFile(file);
            return;
        }
    }
}

bool TSourceCodeRepository::GetFileName(const std::string& unitName, std::string& fileName) const {
    std::string name = UnitFileName(unitName);
    for (const std::string& folder : {TGlobalFiles::GetRTLFolder(), TGlobalFiles::GetLibrariesFolder()})
        if (FindFile(folder, name, fileName, true, true)) return true;
    fileName.clear();
    return false;
}

bool TSourceCodeRepository::GetSource(const std::string& unitName, std::string& source) const {
    std::string fileName;
    if (!GetFileName(unitName, fileName)) return false;
    return TryLoadTextFile(fileName, source);
}

std::string TSourceCodeRepository::FindData(int, const std::string&) const { return {}; }

void TZODSymbolDB::LoadFromFile(const std::string& fileName) {
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    (void)bytes;
    fileName_ = fileName;
}

} // namespace orvel::standin
