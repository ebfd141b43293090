// The one place that names the environment's folders and files outside a
// project. Two roots: the data folder (the environment's own settings,
// libraries, packages and templates) and the documents folder (the user's
// projects and snippets). Nothing here creates a folder.
//
// Data folder: $ORVEL_DATA_DIR, else $XDG_DATA_HOME (default ~/.local/share)
// + "Brennic/Orvel". Documents folder: $ORVEL_PROJECTS_DIR, else the user's
// documents folder ($XDG_DOCUMENTS_DIR, the user-dirs setting, default
// ~/Documents) + "Orvel Projects". Both roots end in "/"; every other folder
// comes back without a trailing "/".
#pragma once

#include <string>

namespace orvel {

class TGlobalFiles {
public:
    TGlobalFiles() = delete;

    static std::string GetDataFolder();
    static std::string GetSymbolDatabaseFileName();    // data + "rtldb.dbx"
    static std::string GetHistoryFileName();           // data + "history.txt"
    static std::string GetPreferencesFileName();       // data + "preferences.xml"
    static std::string GetPresetsFileName();           // data + "presets.xml"
    static std::string GetDefaultThemeFileName();      // Themes + "default.css"
    static std::string GetKeyboardShortcutsFileName(); // data + "keyboard_shortcuts.xml"
    // Layouts + name + ".layout"; the name is used unchanged.
    static std::string GetLayoutFileName(const std::string& layoutName);
    static std::string GetJSInterfaceTemplateFileName();     // ROTemplates + "template.intf.js"
    static std::string GetPascalInterfaceTemplateFileName(); // ROTemplates + "template.intf.orvel.pas"
    static std::string GetBuildScriptsFolder();              // data + "Build Scripts"
    static std::string GetLayoutsFolder();                   // data + "Layouts"
    static std::string GetLibrariesFolder();                 // data + "Libraries"
    static std::string GetPackagesFolder();                  // data + "Packages"
    static std::string GetGlyphsFolder();                    // Packages + "Glyphs"
    static std::string GetRepositoryFolder();                // data + "Repository"
    static std::string GetROTemplatesFolder();               // data + "ROTemplates"
    static std::string GetRTLFolder();                       // data + "RTL"
    static std::string GetHighlighterColorsFolder();         // data + "Source Highlighter Colors"
    static std::string GetTemplatesFolder();                 // data + "Templates"
    static std::string GetThemesFolder();                    // data + "Themes"

    static std::string GetDocumentsFolder();
    static std::string GetSnippetsFileName(); // documents + "snippets.xml"
    static std::string GetProjectsFolder();   // documents + "Projects"
    static std::string GetSnippetsFolder();   // documents + "Snippets"

    // The user's own configuration folder for the environment
    // ($XDG_CONFIG_HOME, default ~/.config, + "Brennic/Orvel"; with "/"):
    // what must not be shared with other users of the machine lives there.
    static std::string GetUserConfigFolder();
};

} // namespace orvel
