/*
 * Checks where global files and folders are placed, how file names are taken apart and resolved,
 * how folders are searched and how text files are decoded. Locations are derived from environment
 * variables, so those tests set or clear them before asking for a path. The search and text tests
 * build their files in a temporary folder and compare complete result lists, which makes the order
 * of the results part of the check.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::EnvironmentGuard;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {

// Removes the root and the slash after it, so root must come without a trailing slash and each
// path must lie below it. With root "/t/x", "/t/x/sub/d.pas" becomes "sub/d.pas".
std::vector<std::string> relative(const std::vector<std::string>& list, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& f : list) out.push_back(f.substr(root.size() + 1));
    return out;
}

// Searching backwards from position 0 can match only at the start. It is a plain text prefix, so
// folder should end in a slash; otherwise "/srv/data" would also accept "/srv/data2".
bool below(const std::string& path, const std::string& folder) { return path.rfind(folder, 0) == 0; }

} // namespace

TEST(GlobalFiles, NamesBelowTheTwoRoots) {
    EnvironmentGuard env;
    // One root is given without a trailing slash and the other with one; both come back with
    // exactly one.
    env.set("ORVEL_DATA_DIR", "/srv/orvel-data");
    env.set("ORVEL_PROJECTS_DIR", "/home/u/Orvel Projects/");
    EXPECT_EQ(TGlobalFiles::GetDataFolder(), "/srv/orvel-data/");
    EXPECT_EQ(TGlobalFiles::GetDocumentsFolder(), "/home/u/Orvel Projects/");
    EXPECT_EQ(TGlobalFiles::GetPackagesFolder(), "/srv/orvel-data/Packages");
    EXPECT_EQ(TGlobalFiles::GetGlyphsFolder(), "/srv/orvel-data/Packages/Glyphs");
    EXPECT_EQ(TGlobalFiles::GetLayoutFileName("Debug"), "/srv/orvel-data/Layouts/Debug.layout");
    EXPECT_EQ(TGlobalFiles::GetDefaultThemeFileName(), "/srv/orvel-data/Themes/default.css");
    EXPECT_EQ(TGlobalFiles::GetPascalInterfaceTemplateFileName(),
              "/srv/orvel-data/ROTemplates/template.intf.orvel.pas");
    EXPECT_EQ(TGlobalFiles::GetProjectsFolder(), "/home/u/Orvel Projects/Projects");

    const std::string data[] = {TGlobalFiles::GetSymbolDatabaseFileName(), TGlobalFiles::GetHistoryFileName(),
                                TGlobalFiles::GetPreferencesFileName(), TGlobalFiles::GetPresetsFileName(),
                                TGlobalFiles::GetKeyboardShortcutsFileName(), TGlobalFiles::GetBuildScriptsFolder(),
                                TGlobalFiles::GetLibrariesFolder(), TGlobalFiles::GetRepositoryFolder(),
                                TGlobalFiles::GetRTLFolder(), TGlobalFiles::GetHighlighterColorsFolder(),
                                TGlobalFiles::GetTemplatesFolder(), TGlobalFiles::GetJSInterfaceTemplateFileName()};
    const std::string documents[] = {TGlobalFiles::GetSnippetsFileName(), TGlobalFiles::GetProjectsFolder(),
                                     TGlobalFiles::GetSnippetsFolder()};
    for (const std::string& d : data) {
        EXPECT_TRUE(below(d, "/srv/orvel-data/")) << d;
        EXPECT_FALSE(below(d, "/home/u/Orvel Projects/")) << d;
        // Unlike the two roots, these names have no trailing slash, so a caller has to add one
        // before appending a file name.
        EXPECT_NE(d.back(), '/') << d;
    }
    for (const std::string& d : documents) EXPECT_TRUE(below(d, "/home/u/Orvel Projects/")) << d;
}

TEST(GlobalFiles, WithoutOverridesTheDesktopFoldersAreUsed) {
    TempFolder tmp;
    EnvironmentGuard env;
    env.set("ORVEL_DATA_DIR", std::nullopt);
    env.set("ORVEL_PROJECTS_DIR", std::nullopt);
    env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    // HOME points into the temporary folder, so the real user's folders and settings cannot affect
    // the result.
    env.set("HOME", tmp.path());
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(TGlobalFiles::GetDataFolder(), tmp / ".local/share/Brennic/Orvel/");
    EXPECT_EQ(TGlobalFiles::GetDocumentsFolder(), tmp / "Documents/Orvel Projects/");
    EXPECT_EQ(TGlobalFiles::GetUserConfigFolder(), tmp / ".config/Brennic/Orvel/");

    // Found through HOME because XDG_CONFIG_HOME is unset. The reader has to pass over the comment
    // line, remove the quotes and expand $HOME.
    writeFile(tmp / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    env.set("XDG_DATA_HOME", tmp / "share");
    // The changed results show that the folders are worked out anew for each call and not
    // remembered from the first one.
    EXPECT_EQ(TGlobalFiles::GetDataFolder(), tmp / "share/Brennic/Orvel/");
    EXPECT_EQ(TGlobalFiles::GetDocumentsFolder(), tmp / "Dokumente/Orvel Projects/");
}

TEST(FileNames, ItemNamesAndKinds) {
    // Web files keep their extension in the item name, others lose it. Both kinds of slash
    // separate folders, case does not matter for the kind, and a leading dot as in ".hidden" does
    // not start an extension.
    struct {
        std::string path, item;
        bool web, media;
    } cases[] = {
        {"C:\\P\\Unit1.pas", "Unit1", false, false}, {"/p/app.css", "app.css", true, false},
        {"index.html", "index.html", true, false},  {"src/Main.kpr", "Main", false, false},
        {"a\\b/Script.JS", "Script.JS", true, false}, {"pic.JPEG", "pic", false, true},
        {"clip.mp4", "clip", false, true},           {".hidden", ".hidden", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ExtractItemName(c.path), c.item) << c.path;
        EXPECT_EQ(IsWebFile(c.path), c.web) << c.path;
        EXPECT_EQ(IsMediaFile(c.path), c.media) << c.path;
    }
    EXPECT_TRUE(HasFileExt("Project.KPROJ", ExtProject));
    // Only a dot in the last path part counts: the one in the folder "a.b" is left alone, and a
    // name without an extension gets the new one appended.
    EXPECT_EQ(ChangeFileExt("a.b/prefs.xml", ".ini"), "a.b/prefs.ini");
    EXPECT_EQ(ChangeFileExt("a.b/prefs", ".ini"), "a.b/prefs.ini");
}

TEST(FileNames, DocumentPathsAcceptBackslashesAndAnyCase) {
    TempFolder tmp;
    writeFile(tmp / "Units/Main.pas", "unit Main;");
    EXPECT_EQ(ResolveFileName(tmp.path() + "\\Units\\Main.pas"), tmp / "Units/Main.pas");
    // The result has the spelling found on disk, not the one asked for.
    EXPECT_EQ(ResolveFileName(tmp / "units/MAIN.PAS"), tmp / "Units/Main.pas");
    EXPECT_EQ(ResolveFileName(tmp / "units/Other.pas"), tmp / "units/Other.pas"); // nothing found: as given
}

TEST(FolderSearch, MasksAndDotFolders) {
    TempFolder tmp;
    for (const char* f : {"a.htm", "b.html", "c.pas", "sub/d.pas", "sub/.svn/e.pas", ".git/f.pas", ".git/inner/g.pas",
                          "sub/.git/h.pas", "skip/i.pas"})
        writeFile(tmp / f, "x");
    std::vector<std::string> list;

    // The empty mask between the two semicolons matches nothing, and "*.htm" does not take b.html.
    FindFilesByMasks(list, tmp.path(), "*.htm;;*.pas", false, false);
    EXPECT_EQ(relative(list, tmp.path()), (std::vector<std::string>{"a.htm", "c.pas"}));

    list.clear();
    // Dot-folders are searched at the top when not skipped, never below it.
    FindFilesByMasks(list, tmp.path(), "*.pas", true, false);
    // The top folder's own file comes before those from its subfolders.
    EXPECT_EQ(relative(list, tmp.path()),
              (std::vector<std::string>{"c.pas", ".git/f.pas", ".git/inner/g.pas", "skip/i.pas", "sub/d.pas"}));

    list.clear();
    // FindFiles: the top's dot-folders are skipped, deeper ones are searched;
    // a folder the callback skips is left out with everything below it.
    FindFiles(tmp.path(), "*.PAS", list, true,
              [](const std::string& folder, bool& skip) { skip = folder.ends_with("/skip/"); }, true);
    // Here the order differs: sub/d.pas follows the files from the dot-folders inside sub. The
    // upper-case mask also shows that case is ignored.
    EXPECT_EQ(relative(list, tmp.path()),
              (std::vector<std::string>{"c.pas", "sub/.git/h.pas", "sub/.svn/e.pas", "sub/d.pas"}));

    std::string first;
    EXPECT_TRUE(FindFile(tmp.path(), "*.pas", first, true));
    // Dot-folders at the top take part here, and .git/f.pas is found ahead of c.pas.
    EXPECT_EQ(first, tmp / ".git/f.pas");
    EXPECT_FALSE(FindFile("", "*.pas", first));
    // A failed search empties the result, so the earlier hit does not linger.
    EXPECT_EQ(first, "");

    EXPECT_EQ(EnumerateFiles(tmp / "*.*", TEnumerateKind::Files, false),
              (std::vector<std::string>{"a.htm", "b.html", "c.pas"}));
    EXPECT_EQ(EnumerateFiles(tmp / "*", TEnumerateKind::Folders, false, true),
              (std::vector<std::string>{".git", ".git/inner", "skip", "sub", "sub/.git", "sub/.svn"}));
    // The final 1 limits the search to one level, which removes .git/inner and the folders inside
    // sub.
    EXPECT_EQ(EnumerateFiles(tmp / "*", TEnumerateKind::Folders, false, true, 1),
              (std::vector<std::string>{".git", "skip", "sub"}));
    // The first true asks for full paths; the calls above pass false there and get paths relative
    // to the searched folder.
    EXPECT_EQ(EnumerateFiles(tmp / "s*", TEnumerateKind::Folders, true, true, 0, true),
              (std::vector<std::string>{tmp / "skip", tmp / "sub"}));
}

TEST(TextFiles, ReadByMarkWrittenWithoutOne) {
    TempFolder tmp;
    // A big-endian UTF-16 mark followed by two characters of two bytes each. The length 6 is
    // needed because the text contains zero bytes, at which a plain C string would end.
    writeFile(tmp / "be.txt", std::string("\xFE\xFF\x00\xC4\x00x", 6));
    writeFile(tmp / "bom.txt", "\xEF\xBB\xBFok");
    EXPECT_EQ(LoadTextFile(tmp / "be.txt"), "Äx");
    EXPECT_EQ(LoadTextFile(tmp / "bom.txt"), "ok");
    SaveTextFile(tmp / "out.txt", "Äx");
    // The file holds the bare UTF-8 bytes, with no mark in front.
    EXPECT_EQ(readFile(tmp / "out.txt"), "Äx");
    std::string text = "keep";
    EXPECT_FALSE(TryLoadTextFile(tmp / "none.txt", text));
    // A failed load clears the text, so a caller cannot mistake old content for the file's.
    EXPECT_EQ(text, "");
}
