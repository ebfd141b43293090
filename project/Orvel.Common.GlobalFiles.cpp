/*
 * Works out where the environment keeps its files by building path strings from environment
 * variables and, failing those, from the account's home folder. The two roots pass through root,
 * which lets one variable replace the whole location, and the other data and documents names hang
 * below them through in. The user configuration folder has no such override and follows the XDG
 * setting alone. Nothing is cached, so a changed variable shows in the next call.
 */
#include "Orvel.Common.GlobalFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Tries HOME, then the password database entry of the real user, and last /tmp, so the callers get
// a non-empty base even in a bare environment without HOME.
std::string homeFolder() {
    std::string home = env("HOME");
    if (!home.empty()) return ExcludeTrailingPathDelimiter(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string xdgFolder(const char* variable, const char* fallback) {
    std::string v = env(variable);
    // A relative value is passed over, since it would make the folder depend on the current
    // directory.
    if (!v.empty() && v[0] == '/') return ExcludeTrailingPathDelimiter(v);
    return homeFolder() + "/" + fallback;
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string userDirsDocuments() {
    std::ifstream f(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(f, line)) {
        // compare clips its range to the line's length, so an empty or short line just fails to
        // match and does not throw.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is expanded: with the home folder /home/ann, "$HOME/Documents"
        // becomes "/home/ann/Documents".
        if (value.compare(0, 5, "$HOME") == 0) value = homeFolder() + value.substr(5);
        // A value that is still not absolute does not end the search; a later line with the same
        // key can supply the folder.
        if (!value.empty() && value[0] == '/') return ExcludeTrailingPathDelimiter(value);
    }
    return {};
}

// A non-empty override stands for the complete root, with nothing of the fallback appended to it.
// Either way the result has "/" separators and ends in one, which the callers that append names
// rely on.
std::string root(const char* overrideVariable, const std::string& fallback) {
    std::string v = env(overrideVariable);
    return IncludeTrailingPathDelimiter(NormalizePathSeparators(v.empty() ? fallback : v));
}

// Takes a folder with or without its closing "/": the roots carry one, while folders made by this
// function do not.
std::string in(const std::string& folder, const char* name) { return IncludeTrailingPathDelimiter(folder) + name; }

} // namespace

std::string TGlobalFiles::GetDataFolder() {
    return root("ORVEL_DATA_DIR", xdgFolder("XDG_DATA_HOME", ".local/share") + "/Brennic/Orvel");
}

std::string TGlobalFiles::GetDocumentsFolder() {
    std::string documents = env("XDG_DOCUMENTS_DIR");
    // The variable counts only when absolute; otherwise the user-dirs setting is read, and an
    // empty answer from there leads to the default below.
    if (documents.empty() || documents[0] != '/') documents = userDirsDocuments();
    if (documents.empty()) documents = homeFolder() + "/Documents";
    return root("ORVEL_PROJECTS_DIR", ExcludeTrailingPathDelimiter(documents) + "/Orvel Projects");
}

std::string TGlobalFiles::GetUserConfigFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config") + "/Brennic/Orvel/";
}

std::string TGlobalFiles::GetSymbolDatabaseFileName() { return in(GetDataFolder(), "rtldb.dbx"); }
std::string TGlobalFiles::GetHistoryFileName() { return in(GetDataFolder(), "history.txt"); }
std::string TGlobalFiles::GetPreferencesFileName() { return in(GetDataFolder(), "preferences.xml"); }
std::string TGlobalFiles::GetPresetsFileName() { return in(GetDataFolder(), "presets.xml"); }
std::string TGlobalFiles::GetDefaultThemeFileName() { return in(GetThemesFolder(), "default.css"); }
std::string TGlobalFiles::GetKeyboardShortcutsFileName() { return in(GetDataFolder(), "keyboard_shortcuts.xml"); }
std::string TGlobalFiles::GetLayoutFileName(const std::string& layoutName) {
    // The layouts folder comes without a closing "/", so it has to be added before the name.
    return IncludeTrailingPathDelimiter(GetLayoutsFolder()) + layoutName + ".layout";
}
std::string TGlobalFiles::GetJSInterfaceTemplateFileName() { return in(GetROTemplatesFolder(), "template.intf.js"); }
std::string TGlobalFiles::GetPascalInterfaceTemplateFileName() {
    return in(GetROTemplatesFolder(), "template.intf.orvel.pas");
}
std::string TGlobalFiles::GetBuildScriptsFolder() { return in(GetDataFolder(), "Build Scripts"); }
std::string TGlobalFiles::GetLayoutsFolder() { return in(GetDataFolder(), "Layouts"); }
std::string TGlobalFiles::GetLibrariesFolder() { return in(GetDataFolder(), "Libraries"); }
std::string TGlobalFiles::GetPackagesFolder() { return in(GetDataFolder(), "Packages"); }
std::string TGlobalFiles::GetGlyphsFolder() { return in(GetPackagesFolder(), "Glyphs"); }
std::string TGlobalFiles::GetRepositoryFolder() { return in(GetDataFolder(), "Repository"); }
std::string TGlobalFiles::GetROTemplatesFolder() { return in(GetDataFolder(), "ROTemplates"); }
std::string TGlobalFiles::GetRTLFolder() { return in(GetDataFolder(), "RTL"); }
std::string TGlobalFiles::GetHighlighterColorsFolder() { return in(GetDataFolder(), "Source Highlighter Colors"); }
std::string TGlobalFiles::GetTemplatesFolder() { return in(GetDataFolder(), "Templates"); }
std::string TGlobalFiles::GetThemesFolder() { return in(GetDataFolder(), "Themes"); }

std::string TGlobalFiles::GetSnippetsFileName() { return in(GetDocumentsFolder(), "snippets.xml"); }
std::string TGlobalFiles::GetProjectsFolder() { return in(GetDocumentsFolder(), "Projects"); }
std::string TGlobalFiles::GetSnippetsFolder() { return in(GetDocumentsFolder(), "Snippets"); }

} // namespace orvel
