#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Protect.h"
#include "Orvel.IDE.PrefsFile.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::errorOf;
using orveltest::dataFile;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

class PreferencesTest : public orveltest::AppFoldersTest {
protected:
    std::string prefsFile() const { return TGlobalFiles::GetPreferencesFileName(); }
    // Sealing uses a fresh random nonce each time: compare documents without the sealed text.
    static std::string withoutPassword(const std::string& xml) {
        return std::regex_replace(xml, std::regex("<Password>[^<]*</Password>"), "<Password/>");
    }
};


void changeEverything(TIDEPreferences& p) {
    p.Browser.Position.StoreFrom(1, 2, 300, 400);
    p.Browser.GotoLineNumber.Recent = {10, -1, 70000};
    p.Browser.ViewModel = "iPad standard vertical (768 x 1024)";
    p.CodeInsight.HighlightWord = true;
    p.CodeInsight.PairMatching = false;
    p.Editor.ActiveLineColor = 0x00123456;
    p.Editor.GutterGradientStartColor = clWindow;
    p.Editor.GutterFontStyle = fsBold | fsStrikeOut;
    p.Editor.AutoIndent = false;
    p.Editor.FontName = "DejaVu Sans Mono";
    // Every optional value holds one after reading.
    p.Editor.GutterGradientEndColor = 0x00FFFFFF;
    p.Editor.GutterFontColor = clNone;
    p.Editor.FontSize = 11;
    p.Editor.GroupUndo = p.Editor.ScrollHint = p.Editor.SmartTabs = p.Editor.TabIndent = false;
    p.Editor.ScrollPastEOL = p.Editor.TabsToSpaces = true;
    p.Editor.RightEdge = 120;
    p.Editor.TabSize = 3;
    p.Editor.SetUndoBuffer(4096);
    p.Editor.CaretType = 3;
    p.Editor.UpdateInterval.Scan = 6;
    p.Export.ExportType = 2;
    p.Export.TargetType = 1;
    p.Export.TargetFolder = "/srv/www";
    p.Export.Ftp.Server = "ftp.example.org";
    p.Export.Ftp.SetPassword("pa<ss>&word");
    p.Export.Ftp.SetPort(2121);
    p.FileCompare.DiffTool = 1;
    p.FileCompare.ExternalTool = "meld $1 $2";
    p.Highlighter.CommentAttr.SetColorsAndStyle(clGreen, clNone, fsItalic);
    p.Highlighter.PascalHighlighter.KeywordAttr.SetColorsAndStyle(clNavy, clWhite, fsBold);
    p.Highlighter.CSSHighlighter.ValueAttr.SetColors(0x00ABCDEF, clBlack);
    p.IDE.BackupExternalFiles = false;
    p.IDE.DefaultProjectFolder = "/home/u/Work";
    p.IDE.RecentFilesCount = 3;
    p.IDE.BuildScriptTimeout = 45;
    p.Paths.CompilerMessages = "/tmp/msgs";
    p.SearchReplace.CaseSensitive = true;
    p.SearchReplace.Direction = srdBackward;
    p.SearchReplace.RecentSearch = "Zm9v";
    p.FindInFiles.WholeWords = false;
    p.FindInFiles.RecentFileMask = "*.js";
    p.GotoLineNumber.Recent = {5};
    p.Server.Address = "127.0.0.1";
    p.Server.Port = 8091;
    p.Layouts.DebugDesktop = "Debugging";
}

} // namespace

TEST_F(PreferencesTest, SaveAndLoadBackEqual) {
    TIDEPreferences original;
    original.SaveOnDestroy = false;
    changeEverything(original);
    original.Save();
    TIDEPreferences loaded;
    loaded.SaveOnDestroy = false;
    loaded.LoadFromFile(prefsFile());
    EXPECT_EQ(withoutPassword(loaded.SaveToString()), withoutPassword(original.SaveToString()));
    EXPECT_EQ(loaded.Export.Ftp.Password(), "pa<ss>&word");
    EXPECT_EQ(loaded.Browser.GotoLineNumber.Recent, (std::vector<int32_t>{10, -1, 70000}));
    EXPECT_EQ(loaded.Editor.AutoIndent, false);
    EXPECT_EQ(loaded.IDE.BackupExternalFiles, false);
    EXPECT_EQ(loaded.IDE.BuildScriptTimeout, 45);
    EXPECT_EQ(loaded.Export.TargetType, 1);
    EXPECT_EQ(loaded.Export.Ftp.Server, "ftp.example.org");

    std::string bytes = readFile(prefsFile());
    EXPECT_EQ(bytes.find("pa&lt;ss"), std::string::npos); // never in clear text
    EXPECT_NE(bytes.find("<GutterFontStyle>fsBold,fsStrikeOut</GutterFontStyle>"), std::string::npos);
    EXPECT_NE(bytes.find("<ActiveLineColor>$00123456</ActiveLineColor>"), std::string::npos);
    EXPECT_NE(bytes.find("<GutterGradientStartColor>clWindow</GutterGradientStartColor>"), std::string::npos);
}

TEST_F(PreferencesTest, WithoutAnyFileTheDefaultsStayAndOptionalValuesAreNotWritten) {
    {
        TIDEPreferences p;
        p.LoadFromFile(prefsFile());
        EXPECT_FALSE(p.Editor.FontName.has_value());
        EXPECT_FALSE(p.Server.Address.has_value());
        EXPECT_EQ(p.FindInFiles.RecentFileMask, "*.pas;*.kpr");
        EXPECT_EQ(p.Export.Ftp.Port(), 21);
        EXPECT_TRUE(p.Highlighter.ErrorAttr.IsSet);
        EXPECT_EQ(p.Highlighter.ErrorAttr.Background, 0xC0C0FF);
        EXPECT_EQ(p.Highlighter.GetBreakpointAttr(false).IsSet, false);
    } // destruction saves
    std::string xml = readFile(prefsFile());
    EXPECT_NE(xml.find("<Editor>\n      <GutterFontStyle></GutterFontStyle>\n      <CaretType>0</CaretType>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<Address>"), std::string::npos);
    EXPECT_NE(xml.find("<PascalHighlighter />"), std::string::npos); // no entry was ever set
    EXPECT_NE(xml.find("<LinkAttr>\n        <FontAttributes />"), std::string::npos);
    EXPECT_NE(xml.find("<Password></Password>"), std::string::npos); // nothing to seal
}

TEST_F(PreferencesTest, AnOlderIniFileIsImportedOnceAndDeleted) {
    const std::string ini = data("preferences.ini");
    writeFile(ini, readFile(dataFile("preferences.ini")));
    // A second name for the same bytes shows what happened to them.
    ASSERT_EQ(::link(ini.c_str(), (tmp / "ini-bytes").c_str()), 0);

    TIDEPreferences p;
    p.SaveOnDestroy = false;
    p.LoadFromFile(prefsFile());

    EXPECT_FALSE(std::filesystem::exists(ini));
    EXPECT_TRUE(std::filesystem::exists(prefsFile()));
    std::string oldBytes = readFile(tmp / "ini-bytes");
    EXPECT_EQ(oldBytes.find("S3cret"), std::string::npos);
    EXPECT_EQ(oldBytes, std::string(oldBytes.size(), '\0')); // overwritten before it was removed
    EXPECT_EQ(readFile(prefsFile()).find("S3cret"), std::string::npos);

    EXPECT_EQ(p.Browser.ViewModel, "IAB: Leaderboard (728 x 90)");
    EXPECT_EQ(p.Browser.Position.Left, 10);
    EXPECT_EQ(p.Browser.Position.Width, 800);
    EXPECT_FALSE(p.Browser.Position.Top.has_value());
    EXPECT_FALSE(p.CodeInsight.CodeSuggestion);
    EXPECT_FALSE(p.CodeInsight.AutoInvokeSuggestion);
    EXPECT_TRUE(p.CodeInsight.ParameterInfo);
    EXPECT_EQ(p.Editor.AutoIndent, false);
    EXPECT_EQ(p.Editor.FontName, "Consolas");
    EXPECT_EQ(p.Editor.FontSize, 12);
    EXPECT_EQ(p.Editor.UndoBuffer(), 32);
    EXPECT_EQ(p.Editor.TabsToSpaces, true); // a default fills the optional value too
    EXPECT_TRUE(p.Editor.ShowMiniMap);
    EXPECT_FALSE(p.Editor.FullRecurseMiniMap);
    EXPECT_EQ(p.Editor.ActiveLineColor, 0x00FFEEDD);
    EXPECT_EQ(p.Editor.GutterFontColor, clRed);
    EXPECT_EQ(p.Editor.GutterGradientStartColor, clWindow); // not a colour: the default
    EXPECT_EQ(p.Editor.UpdateInterval.Mouse, 4);
    EXPECT_FALSE(p.Export.ExportAsZip);
    EXPECT_EQ(p.Export.TargetFolder, "C:/Export/Out");
    EXPECT_EQ(p.Export.Ftp.Password(), "S3cret!pass");
    EXPECT_EQ(p.Export.Ftp.Path, "webmaster/public_html");
    EXPECT_EQ(p.Export.Ftp.Port(), 21); // 0 is no port
    EXPECT_EQ(p.FileCompare.DiffTool, 1);
    EXPECT_EQ(p.FileCompare.ExternalTool, "meld \"$1\" \"$2\"");
    EXPECT_EQ(p.Highlighter.CommentAttr.Foreground, clGreen);
    EXPECT_EQ(p.Highlighter.CommentAttr.Background, clNone);
    EXPECT_EQ(p.Highlighter.KeywordAttr.Foreground, 0x0000FF);
    EXPECT_TRUE(p.Highlighter.WhitespaceAttr.IsSet);
    EXPECT_TRUE(p.Highlighter.PascalHighlighter.KeywordAttr.IsSet);
    EXPECT_EQ(p.Highlighter.PascalHighlighter.KeywordAttr.Foreground, clBlue);
    EXPECT_EQ(p.Highlighter.PascalHighlighter.KeywordAttr.Style, fsBold | fsItalic);
    EXPECT_FALSE(p.Highlighter.CSSHighlighter.ColorAttr.IsSet); // only one of its two keys
    EXPECT_FALSE(p.IDE.BackupExternalFiles);
    EXPECT_EQ(p.IDE.RecentFilesCount, 5);
    EXPECT_EQ(p.Paths.CompilerMessages, "/home/u/messages");
    EXPECT_EQ(p.SearchReplace.CaseSensitive, true);
    EXPECT_EQ(p.SearchReplace.Direction, srdBackward);
    EXPECT_EQ(p.SearchReplace.ConfirmReplace, true);
    EXPECT_EQ(p.SearchReplace.WrapAround, true);
    EXPECT_EQ(p.FindInFiles.RecentFileMask, "*.pas;*.kpr");
    EXPECT_FALSE(p.FindInFiles.CaseSensitive.has_value());
    EXPECT_EQ(p.Server.Address, "192.0.2.10");
    EXPECT_EQ(p.Server.Port, 8123);

    // Read back from the document it became; a second start imports nothing.
    TIDEPreferences again;
    again.SaveOnDestroy = false;
    writeFile(ini, "[editor]\nuse_fontname=Other\n");
    again.LoadFromFile(prefsFile());
    EXPECT_EQ(again.Editor.FontName, "Consolas");
    EXPECT_EQ(again.Export.Ftp.Password(), "S3cret!pass");
    EXPECT_TRUE(std::filesystem::exists(ini));
}

TEST_F(PreferencesTest, IniValuesExpandMacrosAndBars) {
    writeFile(tmp / "m.ini", "[export]\nuse_ftpuser=web\n[t]\nmacro= {export:use_ftpuser}/site \nplain={no colon}/x\n"
                             "open={export:use_ftpuser\nbars=one|two\nmissing={t:nothing}!\n");
    TIDEIniFile ini;
    EXPECT_EQ(ini.ReadString("t", "macro", "d"), "d"); // nothing open yet
    ini.Open(tmp / "m.ini", false);
    struct {
        const char* key;
        std::string value;
    } cases[] = {{"macro", "web/site"},
                 {"plain", "{no colon}/x"},
                 {"open", "{export:use_ftpuser"},
                 {"bars", "one\rtwo"},
                 {"missing", "!"}};
    for (auto& c : cases) EXPECT_EQ(ini.ReadString("t", c.key, ""), c.value) << c.key;
    EXPECT_EQ(errorOf([&] { ini.Open(tmp / "none.ini", false); }),
              "EIDEIniFile: The file [" + tmp / "none.ini" + "] does not exist error");
    ini.Open(tmp / "none.ini", true);
    EXPECT_TRUE(ini.IsOpen());
    std::filesystem::create_directories(tmp / "folder.ini");
    EXPECT_EQ(errorOf([&] { ini.Open(tmp / "folder.ini", false); }).rfind(
                  "EIDEIniFile: Failed to open file [" + tmp / "folder.ini" + "], system threw exception EOSError [", 0),
              0u);
    EXPECT_FALSE(ini.IsOpen());
}

TEST_F(PreferencesTest, OneBadValueSpoilsNothingElse) {
    writeFile(prefsFile(), R"(<ORVEL><Preferences>
      <Browser><Position><Left>x</Left><Top>5</Top></Position><ViewModel>v</ViewModel></Browser>
      <CodeInsight><PairMatching>0</PairMatching></CodeInsight>
      <Editor><ActiveLineColor>purple-ish</ActiveLineColor><GutterFontStyle>fsHuge</GutterFontStyle>
        <AutoIndent>0</AutoIndent><UndoBuffer>10</UndoBuffer><UpdateInterval/></Editor>
      <Export><ExportType>300</ExportType><Ftp><Port>-4</Port><Password>plain old</Password><User>u</User></Ftp></Export>
      <FileCompare/>
      <Highlighter>
        <CommentAttr><FontAttributes/></CommentAttr>
        <KeywordAttr><FontAttributes><Background>clYellow</Background></FontAttributes></KeywordAttr>
        <StringAttr><FontAttributes><Background>??</Background><Foreground>clRed</Foreground></FontAttributes></StringAttr>
      </Highlighter>
      <IDE><RecentFilesCount>7</RecentFilesCount><BuildScriptTimeout>0</BuildScriptTimeout></IDE><Paths/><SearchReplace><Direction>9</Direction></SearchReplace>
      <FindInFiles/><Server><Address>10.0.0.1</Address></Server>
    </Preferences></ORVEL>)");
    TIDEPreferences p;
    p.SaveOnDestroy = false;
    p.LoadFromFile(prefsFile());
    EXPECT_FALSE(p.Browser.Position.Left.has_value());
    EXPECT_EQ(p.Browser.Position.Top, 5);
    EXPECT_FALSE(p.CodeInsight.PairMatching);
    EXPECT_EQ(p.Editor.ActiveLineColor, 0xE6FFFA);
    EXPECT_EQ(p.Editor.GutterFontStyle, 0);
    EXPECT_EQ(p.Editor.AutoIndent, false);
    EXPECT_EQ(p.Editor.UndoBuffer(), 32);
    EXPECT_EQ(p.Export.ExportType, 0);
    EXPECT_EQ(p.Export.Ftp.Port(), 21);
    EXPECT_EQ(p.Export.Ftp.Password(), "plain old");
    EXPECT_EQ(p.Export.Ftp.User, "u");
    // An empty entry: unset, black on white; a "Background" child sets it.
    EXPECT_FALSE(p.Highlighter.CommentAttr.IsSet);
    EXPECT_EQ(p.Highlighter.CommentAttr.Background, clBlack);
    EXPECT_EQ(p.Highlighter.CommentAttr.Foreground, clWhite);
    EXPECT_TRUE(p.Highlighter.KeywordAttr.IsSet);
    EXPECT_EQ(p.Highlighter.KeywordAttr.Background, clYellow);
    EXPECT_TRUE(p.Highlighter.StringAttr.IsSet);
    EXPECT_EQ(p.Highlighter.StringAttr.Background, clBlack);
    EXPECT_EQ(p.Highlighter.StringAttr.Foreground, clRed);
    EXPECT_TRUE(p.Highlighter.HintAttr.IsSet); // not in the file: as it was
    EXPECT_EQ(p.Highlighter.HintAttr.Background, 0xFFD8C0);
    EXPECT_EQ(p.IDE.RecentFilesCount, 7);
    EXPECT_EQ(p.IDE.BuildScriptTimeout, 600); // a script is never left to run without end
    EXPECT_EQ(p.SearchReplace.Direction, srdForward);
    EXPECT_EQ(p.FindInFiles.RecentFileMask, "*.pas;*.kpr");
    EXPECT_EQ(p.Server.Address, "10.0.0.1");
    EXPECT_EQ(p.Layouts.DefaultDesktop, "Default");

    // The clear password of the older file is sealed at the next save.
    p.Save();
    std::string bytes = readFile(prefsFile());
    EXPECT_EQ(bytes.find("plain old"), std::string::npos);
    EXPECT_NE(bytes.find("<Password>protected:v1:"), std::string::npos);

    EXPECT_EQ(errorOf([&] { p.Export.Ftp.SetPort(0); }), "Exception: Port must be positive, but is (0)!");

    // The key's misspelt form of an older file is read when the right one is missing.
    TIDEPrefsEditor editor;
    editor.LoadFromString("<Editor><AutoIdent>0</AutoIdent><UpdateInterval/></Editor>");
    EXPECT_EQ(editor.AutoIndent, false);
    editor.LoadFromString("<Editor><AutoIdent>0</AutoIdent><AutoIndent>1</AutoIndent><UpdateInterval/></Editor>");
    EXPECT_EQ(editor.AutoIndent, true);
    EXPECT_EQ(editor.SaveToString().find("AutoIdent"), std::string::npos);
}

TEST_F(PreferencesTest, MissingSectionsFailTheLoadButEverythingPresentIsRead) {
    const std::string text = R"(<ORVEL><Preferences>
      <Browser><ViewModel>kept</ViewModel></Browser><CodeInsight/>
      <Export><Ftp/></Export><FileCompare/><Highlighter/><IDE><RecentFilesCount>4</RecentFilesCount></IDE>
      <Paths/><SearchReplace/><Server><Port>9000</Port></Server>
      <Layouts><DebugDesktop>Mine</DebugDesktop></Layouts>
    </Preferences></ORVEL>)";
    writeFile(prefsFile(), text);
    TIDEPreferences p;
    p.SaveOnDestroy = false;
    EXPECT_EQ(errorOf([&] { p.LoadFromFile(prefsFile()); }),
              "EXMLException: Failed to read XML element, expected tag Position");
    EXPECT_EQ(p.Browser.ViewModel, "kept");
    EXPECT_EQ(p.IDE.RecentFilesCount, 4);
    EXPECT_EQ(p.Server.Port, 9000);
    EXPECT_EQ(p.Layouts.DebugDesktop, "Mine");
    EXPECT_EQ(readFile(data("preferences.bak")), text);

    // A file that breaks off: what came before the break is read, and the
    // file is kept beside before anything overwrites it.
    const std::string cut = R"(<ORVEL><Preferences><Browser><Position/></Browser><IDE><RecentFilesCount>6</Recent)";
    writeFile(prefsFile(), cut);
    TIDEPreferences q;
    q.SaveOnDestroy = false;
    EXPECT_EQ(errorOf([&] { q.LoadFromFile(prefsFile()); }),
              "EXMLException: Failed to read XML element, expected tag CodeInsight");
    EXPECT_EQ(q.IDE.RecentFilesCount, 6);
    EXPECT_EQ(readFile(data("preferences.bak")), cut);

    writeFile(prefsFile(), "<ORVEL><Other/></ORVEL>");
    EXPECT_EQ(errorOf([&] { q.LoadFromFile(prefsFile()); }),
              "EXMLException: Failed to read XML element, expected tag Preferences");
}

TEST_F(PreferencesTest, PasswordsOpenOnlyForTheUserWhoSealedThem) {
    {
        TIDEPreferences p;
        p.Export.Ftp.SetPassword("top secret");
    }
    const std::string sealed = readFile(prefsFile());
    EXPECT_EQ(sealed.find("top secret"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat((TGlobalFiles::GetUserConfigFolder() + "user.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another user: the password reads as empty and stays as it was in the file.
    env.set("XDG_CONFIG_HOME", tmp / "other-user");
    {
        TIDEPreferences p;
        p.LoadFromFile(prefsFile());
        EXPECT_EQ(p.Export.Ftp.Password(), "");
        EXPECT_TRUE(p.Export.Ftp.HasUnreadablePassword());
        p.IDE.RecentFilesCount = 2;
    }
    std::string blob = std::regex_replace(sealed, std::regex("[^]*<Password>([^<]*)</Password>[^]*"), "$1");
    EXPECT_NE(readFile(prefsFile()).find("<Password>" + blob + "</Password>"), std::string::npos);

    env.set("XDG_CONFIG_HOME", tmp / "config");
    TIDEPreferences p;
    p.SaveOnDestroy = false;
    p.LoadFromFile(prefsFile());
    EXPECT_EQ(p.Export.Ftp.Password(), "top secret");
    EXPECT_EQ(p.IDE.RecentFilesCount, 2);

    std::string plain;
    std::string altered = blob;
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(UnprotectText(altered, plain));
    EXPECT_TRUE(UnprotectText(blob, plain));
}
