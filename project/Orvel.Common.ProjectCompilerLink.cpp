// The link stage of the project compiler: the output folder, the template
// host and the manifests.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>

#include <pugixml.hpp>

#include "Orvel.API.Compiler.h"
#include "Orvel.Common.BuildTools.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ScriptStop.h"
#include "Orvel.Common.ProjectCompiler.h"
#include "zodJSON.h"
#include "zodXPlatform.h"

namespace fs = std::filesystem;

using namespace zod;

namespace orvel {

namespace {

// Ends the link from the places that have no result to pass up: a refused name, a folder that
// cannot be made, a missing resource, a failed rename.
ZOD_EXCEPTION(ELinkError, Exception);

// True for "/a", "\a" and also "C:a": a colon as the second character counts as a drive whatever
// comes before it. Empty text is not absolute.
bool IsAbsolute(const std::string& path) {
    return !path.empty() && (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// Every "%projectname%" (exact case) replaced.
std::string ReplaceProjectName(std::string text, const std::string& name) {
    // The search goes on behind the inserted name. A project whose own name holds the key would
    // otherwise be expanded again without end.
    static const std::string key = "%projectname%";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + name.size()))
        text.replace(at, key.size(), name);
    return text;
}

// Every occurrence of key, ignoring ASCII case.
std::string ReplaceAllNoCase(const std::string& text, const std::string& key, const std::string& value) {
    // Lowering ASCII letters keeps every byte in its place, so an offset found in lowerText also
    // fits text. The key must not be empty, or pos would never move on. Example: in "A%AppCode%B"
    // the key "%appcode%" is found at 1, "A" and the value go out, pos becomes 1 + 9 = 10 and "B"
    // follows at the end. Inserted values are not searched again for the same key.
    std::string lowerText = LowerCaseAscii(text), lowerKey = LowerCaseAscii(key);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at = lowerText.find(lowerKey); at != std::string::npos; at = lowerText.find(lowerKey, pos)) {
        out.append(text, pos, at - pos);
        out += value;
        pos = at + key.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// A name from the project that becomes a file below the output folder.
void CheckOutputName(const std::string& what, const std::string& name) {
    if (!IsProjectRelativePath(name))
        throw ELinkError("The " + what + " \"" + name + "\" is refused: output files must stay inside the output folder");
}

void CreateFolder(const std::string& folder, const std::string& message) {
    std::error_code ec;
    // The error code is left unread on purpose of the next line: what counts is that a folder is
    // there afterwards, so one that existed before is a success. The message is followed directly
    // by the folder, so callers end it with ": ".
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) throw ELinkError(message + folder);
}

void SaveBytes(const std::string& fileName, const std::vector<uint8_t>& data) {
    SaveBytesToFile(UnicodeString(fileName), data.data(), data.size());
}

// Through a temporary file, like every other output.
void CopyFileInto(const std::string& source, const std::string& target) {
    TBytes bytes = LoadBytesFromFile(UnicodeString(source));
    SaveBytesToFile(UnicodeString(target), bytes.data(), bytes.size());
}

// Index of the first line holding key, counted from 0; -1 when none does.
int LineIndexOf(const std::string& text, std::string_view key) {
    std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    // Counts the line breaks before the match. CR LF counts once, at its LF; a lone CR or a lone
    // LF counts as well. Example: in "a\r\nb\n@ sourceMap" the CR at 1 is skipped, the LFs at 2
    // and 4 count, and the result is 2.
    int index = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++index;
    return index;
}

// The way from a file's folder back up to the output folder ("" or "../").
std::string UpToOutput(const std::string& relativeName) {
    // One step up for each "/": "app.js" gives "", "js/app.js" gives "../" and "a/b/app.js" gives
    // "../../". Only "/" is counted, so the name must have its separators normalized first, as
    // OutputPaths does.
    std::string up;
    for (char c : relativeName)
        if (c == '/') up += "../";
    return up;
}

// Nothing is written through a symbolic link below the target folder.
void CheckNoLink(const std::string& target, const std::string& path) {
    std::string link = FindLinkBelow(target, path);
    if (!link.empty())
        throw ELinkError("The output " + path + " is refused: " + link + " is a symbolic link");
}

// A fresh folder for the output under way, inside the output folder so
// that its files are renamed into place on the same file system.
std::string MakeStagingFolder(const std::string& output) {
    // Seeded once per process, so later links go on with the same sequence instead of starting
    // over.
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".orvel-link-%08x", unsigned(random()));
        std::string folder = output + name;
        std::error_code ec;
        // create_directory returns false when the folder already exists, so a name in use by
        // another link is never shared: the next attempt draws a new one. The number 42 gives
        // ".orvel-link-0000002a", 20 characters and the closing zero in a buffer of 32.
        if (fs::create_directory(folder, ec)) return folder + "/";
    }
    throw ELinkError("Failed to create library folder: " + output);
}

// Local time with milliseconds, or the date alone when the clock stands exactly at midnight. The
// milliseconds are the rest of the time since the epoch: 1234567 ms gives 567. tm_year counts from
// 1900 and tm_mon from 0, hence the two additions.
std::string NowAsText() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char buf[64];
    if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 && ms == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------
// Output folder

struct TCustomProjectCompiler::TOutputPaths {
    std::string Target;    // T, with a trailing "/"
    std::string Output;    // O, with a trailing "/"
    std::string Resources; // O + "res/"
    std::string Library;   // O + "lib/"
    // Since these stay relative, Link can point Output, Resources and Library at the staging
    // folder and keep the names: the same name then finds the staged file and its final place.
    std::string JavaScriptName, PageName; // relative to O; empty when not written
    // The file the source map describes: the JavaScript file when there is
    // one, else the page.
    std::string MappedName() const { return JavaScriptName.empty() ? PageName : JavaScriptName; }
};

// Works out every path from the target folder and the project's options without creating anything,
// so that Link can refuse a bad name while the disk is still untouched. Example: target "www" and
// output path "bin" give the project path + "www/" as Target, "www/bin/" below it as Output and
// "www/bin/res/" as Resources.
TCustomProjectCompiler::TOutputPaths TCustomProjectCompiler::OutputPaths(const std::string& targetFolder) const {
    TOutputPaths paths;
    std::string target = NormalizePathSeparators(targetFolder);
    if (!IsAbsolute(target)) target = FProject->GetProjectPath() + target;
    paths.Target = IncludeTrailingPathDelimiter(target);

    const TProjectOptions::TOutputOptions& out = FProject->Options.Output;
    const TProjectOptions::TLinkerOptions& linker = FProject->Options.Linker;
    std::string outputPath = NormalizePathSeparators(out.OutputFilePath);
    // An empty output path is allowed and makes the target folder itself the output folder.
    if (!outputPath.empty()) CheckOutputName("output path", outputPath);
    paths.Output = IncludeTrailingPathDelimiter(paths.Target + outputPath);
    paths.Resources = paths.Output + "res/";
    paths.Library = paths.Output + "lib/";

    const std::string& name = FProject->Name();
    // A JavaScript file name in the options wins, even when the code is embedded too. Without one,
    // the page's name is used with the extension ".js", unless the code is embedded. Example: the
    // page "%projectname%.html" of the project Demo gives "Demo.js". With neither name set,
    // JavaScriptName stays empty and no JavaScript file is written.
    if (!out.JavaScriptFileName.empty())
        paths.JavaScriptName = ReplaceProjectName(NormalizePathSeparators(out.JavaScriptFileName), name);
    else if (!out.HtmlFileName.empty() && !linker.EmbedJavaScript)
        paths.JavaScriptName = ReplaceProjectName(ChangeFileExt(NormalizePathSeparators(out.HtmlFileName), ".js"), name);
    if (!out.HtmlFileName.empty()) paths.PageName = ReplaceProjectName(NormalizePathSeparators(out.HtmlFileName), name);
    // The checks come after the project name is filled in, because that name becomes part of the
    // path and could itself bring in a separator or "..".
    if (!paths.JavaScriptName.empty()) CheckOutputName("JavaScript file name", paths.JavaScriptName);
    if (!paths.PageName.empty()) CheckOutputName("page file name", paths.PageName);
    // Item names become files below "res/" in CopyResources. A name that is not a valid item name
    // may still pass as a relative path, for instance one with subfolders.
    for (TOrvelProjectFile* item : FProject->Files.FilterByTypes({pftResource}))
        if (!IsValidItemName(item->Name())) CheckOutputName("resource name", item->Name());
    return paths;
}

// Runs the steps in the order they depend on each other. CopyResources fills the script elements
// and resource names that the page and the cache manifest use; the JavaScript file must exist
// before the page step, which copies it for the source maps; CommitOutput comes last. Failed
// templates return false, other failures arrive as exceptions, and both are logged.
bool TCustomProjectCompiler::Link(const std::string& targetFolder) {
    // Declared before the cleanup and outside the try block, so the folder is removed on every way
    // out. It stays empty until MakeStagingFolder has returned, and an empty name removes nothing.
    std::string staging;
    // A link that fails leaves the last good output as it was: everything is
    // written to a staging folder first and renamed into place at the end.
    struct TCleanup {
        // A reference, because the folder gets its name only after this object is made. After a
        // successful link the files have been renamed away and what is removed is the folders left
        // behind.
        std::string& Folder;
        ~TCleanup() {
            std::error_code ec;
            if (!Folder.empty()) fs::remove_all(Folder, ec);
        }
    } cleanup{staging};
    try {
        // Every name is checked before the first folder or file is made.
        TOutputPaths paths = OutputPaths(targetFolder);
        // Set before any template runs, so that a template and ReplacePagePlaceholders see the
        // name of this link and not of the one before.
        FLinkedJavaScriptName = paths.JavaScriptName;
        CreateFolder(paths.Target, "The specified target path could not be found: ");
        // Must come before the output folder is created: create_directories would follow a link on
        // the way and make folders behind it.
        CheckNoLink(paths.Target, paths.Output);
        CreateFolder(paths.Output, "Failed to create library folder: ");
        staging = MakeStagingFolder(paths.Output);
        // Only the three folders change. From here on the steps write as if staging were the
        // output folder, and the files already there are not touched before CommitOutput.
        TOutputPaths staged = paths;
        staged.Output = staging;
        staged.Resources = staging + "res/";
        staged.Library = staging + "lib/";
        CopyResources(staged);
        if (!WriteJavaScriptFile(staged)) {
            Log("[ERROR] Failed to write JavaScript output");
            return false;
        }
        if (!WriteHtmlPage(staged)) {
            Log("[ERROR] Failed to write HTML output");
            return false;
        }
        CommitOutput(staged, paths);
        Log("[INFO] Linking successfull");
        return true;
    } catch (const std::exception& e) {
        Log("[ERROR] Linking failed: " + std::string(e.what()));
        return false;
    }
}

// Moves each regular file of the staging folder to the same relative place in the output folder.
// Files there that this link did not produce stay as they are, and staged folders without files
// are not carried over.
void TCustomProjectCompiler::CommitOutput(const TOutputPaths& staged, const TOutputPaths& paths) {
    std::vector<std::string> files;
    std::error_code ec;
    // The forms with an error code do not throw; an error while listing ends the loop and is
    // reported behind it. generic_string gives "/" as separator, the form that PageName must have
    // to be found below.
    for (fs::recursive_directory_iterator it(staged.Output, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(fs::path(it->path()).lexically_relative(staged.Output).generic_string());
    if (ec) throw ELinkError("Failed to write the output: " + ec.message());
    // Directory listings come in no fixed order; sorting makes the order of the renames the same
    // from link to link.
    std::sort(files.begin(), files.end());
    // The page last: until it is there the old page loads the old files.
    auto page = std::find(files.begin(), files.end(), paths.PageName);
    // Moves the page to the end and keeps the order of the others: "app.js", "index.html",
    // "res/app.css" becomes "app.js", "res/app.css", "index.html". With an empty PageName nothing
    // is found and the order stays.
    if (page != files.end()) std::rotate(page, page + 1, files.end());
    // All or nothing as far as the checks go.
    for (const std::string& file : files) CheckNoLink(paths.Target, paths.Output + file);
    // A second loop of its own: a file refused by the checks above stops the commit before the
    // first rename.
    for (const std::string& file : files) {
        std::string target = paths.Output + file;
        // A name may hold subfolders, such as "res/img/a.png", that do not exist in the output
        // folder yet.
        CreateFolder(ExtractFilePath(target), "Failed to create library folder: ");
        fs::rename(staged.Output + file, target, ec);
        if (ec) throw ELinkError("Failed to write " + target + ": " + ec.message());
    }
}

// Handles two kinds of resource. The project's resource items carry their data and are written to
// "res/" under their own names; the resources declared in Resources are looked up as files and
// copied to "lib/". On the way it rebuilds FWrittenResourceItems and FResourceScript and rewrites
// the entries of Resources, so it must run before the page and the manifests.
void TCustomProjectCompiler::CopyResources(const TOutputPaths& paths) {
    FWrittenResourceItems.clear();
    bool resourceFolder = false, libraryFolder = false;
    for (TOrvelProjectFile* item : FProject->Files.FilterByTypes({pftResource})) {
        if (!resourceFolder) {
            CreateFolder(paths.Resources, "Failed to create resource folder: ");
            resourceFolder = true;
        }
        std::string file = paths.Resources + NormalizePathSeparators(item->Name());
        CreateFolder(ExtractFilePath(file), "Failed to create resource folder: ");
        SaveBytes(file, item->Data());
        FWrittenResourceItems.push_back(NormalizePathSeparators(item->Name()));
    }

    auto nameOf = [](const std::string& entry) { return SplitResource(entry).first; };
    // Brings the first entry with this file name to the front, since the script elements are built
    // in list order and a browser runs such scripts in that order. The entry is copied before the
    // erase destroys it, and the break is needed because the indexes have shifted.
    for (std::size_t i = 0; i < Resources.size(); ++i)
        if (SameText(ExtractFileNameEx(nameOf(Resources[i])), "remobjectssdk.js")) {
            std::string entry = Resources[i];
            Resources.erase(Resources.begin() + std::ptrdiff_t(i));
            Resources.insert(Resources.begin(), entry);
            break;
        }

    // Built up with "+=" below, so without this a second link would repeat the elements of the
    // first.
    FResourceScript.clear();
    // Missing files are counted and skipped instead of ending the loop, so the log names each of
    // them before the link fails at the end.
    int missing = 0;
    for (std::string& entry : Resources) {
        auto [name, type] = SplitResource(entry);
        // An address is neither looked up nor copied; it goes into the script element as it was
        // declared.
        if (!IsUrl(name)) {
            bool found = false;
            std::string path;
            FindResourceFile(name, found, path);
            std::error_code ec;
            if (path.empty() || !fs::is_regular_file(path, ec)) {
                Log("Resource file [" + name + "] not found");
                ++missing;
                continue;
            }
            // A link must not bring a file from elsewhere into the output.
            if (!IsInsideFolder(path, FProject->GetProjectPath()) && !IsInsideFolder(path, TGlobalFiles::GetDataFolder()))
                throw ELinkError("The resource file " + path +
                                 " is refused: it leads out of the project and library folders");
            if (!libraryFolder) {
                CreateFolder(paths.Library, "Failed to create library folder: ");
                libraryFolder = true;
            }
            std::string fileName = ExtractFileNameEx(path);
            CopyFileInto(path, paths.Library + fileName);
            name = "lib/" + fileName;
            // name and type are copies made by SplitResource, so the entry has to be put together
            // again to take the new path. Example: "js/x.js=text/javascript" becomes
            // "lib/x.js=text/javascript", the path that WriteCacheManifest later looks for.
            entry = name + "=" + type;
        }
        if (SameText(type, "text/javascript"))
            FResourceScript += " <script language=\"javascript\" src=\"" + name + "\" type=\"" + type + "\"></script>";
    }
    if (missing > 0) throw ELinkError("Error: Some resources (" + std::to_string(missing) + ") were not found");
}

void TCustomProjectCompiler::TemplateFailed(const TProjectZODFilter& host, const std::string& kind) {
    // Asks about the host's last Process, so this must be called before the host runs another
    // template.
    if (host.TimedOut())
        Log("[ERROR] The " + kind + " template did not end within " + TimeText(TemplateTimeoutMilliseconds) +
            " and was stopped");
    else
        Log("[ERROR] Failed to process " + kind + " template");
}

bool TCustomProjectCompiler::WriteJavaScriptFile(const TOutputPaths& paths) {
    // No name means that there is no JavaScript file to write, which is a success, not a failure.
    if (paths.JavaScriptName.empty()) return true;
    std::string text;
    GetCustomTemplate(0, text);
    // The JavaScript file is what the map describes, so it names the map.
    bool mapped = FProject->Options.Linker.SourceMap && !CodeGen().HasOption(zod::cgoCodePacking);
    std::string code = GeneratedJavaScript;
    // Only the local copy gets the line; GeneratedJavaScript stays as generated. The map lies in
    // the same folder, so its bare name is enough: "js/app.js" names "app.js.map".
    if (mapped) code = "//@ sourceMappingURL=" + ExtractFileNameEx(paths.JavaScriptName) + ".map\r\n" + code;
    // The code goes in before the template runs, so it passes through the template host as part of
    // the template's text. The page does it the other way round.
    text = ReplaceAllNoCase(text, "%appcode%", code);
    TProjectZODFilter host(*this);
    std::string output;
    if (!host.Process(text, output, TemplateTimeoutMilliseconds, TemplateOutputLimit)) {
        ShowMessages(host.FailureMessages(), msJavaScriptTemplate);
        TemplateFailed(host, "JavaScript");
        return false;
    }
    if (mapped) {
        // Searched in the finished output, because the template may print lines of its own above
        // the code. Example: with the mapping line at index 3 and 10 lines of JavaScript items, 3
        // + 1 + 10 = 14 is added. When the template prints no such line, the count stays as it
        // was.
        int line = LineIndexOf(output, "@ sourceMap");
        if (line >= 0) CodeGen().PreambleLineCount += int32_t(line + 1) + FJavaScriptItemLines;
    }
    std::string file = paths.Output + paths.JavaScriptName;
    CreateFolder(ExtractFilePath(file), "Failed to create library folder: ");
    SaveTextFile(file, output);
    return true;
}

// Processes the style sheet first, since ThemeTag has to be ready when the page template runs and
// its placeholders are filled. One host serves both runs in turn. The source maps, manifests and
// timestamp follow once the page is saved, as several of them read what was written. An empty page
// name skips all of this and counts as success.
bool TCustomProjectCompiler::WriteHtmlPage(const TOutputPaths& paths) {
    if (paths.PageName.empty()) return true;
    const TProjectOptions::TLinkerOptions& linker = FProject->Options.Linker;
    TProjectZODFilter host(*this);
    std::string pageTemplate;
    GetCustomTemplate(1, pageTemplate);

    std::string styleSheet = FProject->GetStyleSheet();
    if (!styleSheet.empty()) {
        std::string processed;
        if (!host.Process(styleSheet, processed, TemplateTimeoutMilliseconds, TemplateOutputLimit)) {
            ShowMessages(host.FailureMessages(), msCssTemplate);
            TemplateFailed(host, "CSS");
            return false;
        }
        styleSheet = processed;
        // Packing works on what the template printed, not on the template text, whose script parts
        // must reach the host unchanged.
        if (linker.CompressCSS) styleSheet = PackStyleSheet(styleSheet);
        if (linker.ExternalCSS) {
            CreateFolder(paths.Resources, "Failed to create resource folder: ");
            SaveTextFile(paths.Resources + "app.css", styleSheet);
            StyleSheetLink = "res/app.css";
            ThemeTag = "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + StyleSheetLink + "\"/>";
        } else {
            ThemeTag = "<style type=\"text/css\">" + styleSheet + "</style>";
        }
    }

    std::string pageBase = ExtractFileNameEx(paths.PageName);
    // Packing joins the lines the map describes. A JavaScript file of its
    // own carries the map instead.
    if (linker.SourceMap && !CodeGen().HasOption(zod::cgoCodePacking) && paths.JavaScriptName.empty())
        GeneratedJavaScript = "//@ sourceMappingURL=" + pageBase + ".map\r\n" + GeneratedJavaScript;

    std::string page;
    if (!host.Process(pageTemplate, page, TemplateTimeoutMilliseconds, TemplateOutputLimit)) {
        ShowMessages(host.FailureMessages(), msHtmlTemplate);
        TemplateFailed(host, "HTML");
        return false;
    }
    // After the template run, so the style sheet and code put in here are not run as template
    // text, and before the line search below, since they push later lines down.
    page = ReplacePagePlaceholders(page);
    if (linker.SourceMap && paths.JavaScriptName.empty()) {
        // The map's lines count from the top of the page.
        int line = LineIndexOf(page, "@ sourceMap");
        // Added to the count that the generator already holds, and only when the mapping line made
        // it into the page; WriteSourceMaps relies on it a few steps later.
        if (line >= 0) CodeGen().PreambleLineCount += int32_t(line + 1) + FJavaScriptItemLines;
    }
    std::string pageFile = paths.Output + paths.PageName;
    CreateFolder(ExtractFilePath(pageFile), "Failed to create library folder: ");
    SaveTextFile(pageFile, page);
    // WriteCacheManifest takes the page's name from here, so it must be set before the manifests
    // are written.
    FPageFileName = paths.PageName;

    // Needs the saved page, which it copies, and the final line count, which it puts into the map.
    if (linker.SourceMap) WriteSourceMaps(paths);

    // The cache manifest lists only files that exist, so it has to come after the resources, the
    // style sheet and the page.
    if (linker.GenerateMobileManifest) WriteCacheManifest(paths.Output);
    if (linker.GenerateChromeManifest) WriteChromeManifest(paths.Output);
    if (linker.GenerateFireFoxManifest) WriteFirefoxManifest(paths.Output);
    if (linker.GenerateWidgetPackageConfigXML) WriteWidgetConfig(paths.Output);

    SaveTextFile(paths.Output + "timestamp.txt", NowAsText());
    return true;
}

std::string TCustomProjectCompiler::ReplacePagePlaceholders(const std::string& page) {
    const TProjectOptions& o = FProject->Options;
    std::string code = o.Linker.EmbedJavaScript || o.Output.JavaScriptFileName.empty()
                           ? GeneratedJavaScript
                           : "<script src=\"" + FLinkedJavaScriptName + "\"></script>";
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Cuts the page into lines without their breaks, taking LF and CR LF alike. A last line
    // without a break is kept, and a break at the very end adds no empty line.
    while (pos < page.size()) {
        std::size_t end = page.find('\n', pos);
        std::string line = page.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    bool changed = false;
    for (std::string& line : lines) {
        // Every placeholder holds a "%", so other lines need none of the four searches. Since the
        // work goes line by line, a placeholder broken over two lines is not found.
        if (line.find('%') == std::string::npos) continue;
        std::string before = line;
        line = ReplaceAllNoCase(line, "<%stylecode%>", ThemeTag);
        line = ReplaceAllNoCase(line, "<%rescode%>", FResourceScript);
        line = ReplaceAllNoCase(line, "%apptitle%", FProject->Name());
        // Last on purpose: text inserted by the steps above is still searched by those below, but
        // the code is not, so a "%apptitle%" inside the program's JavaScript stays as it is.
        line = ReplaceAllNoCase(line, "%appcode%", code);
        changed = changed || line != before;
    }
    std::string result = page;
    // A page without replacements is returned byte for byte. Otherwise each line, the last one
    // too, ends with CR LF: "a\n%apptitle%" in the project Demo becomes "a\r\nDemo\r\n".
    if (changed) {
        result.clear();
        for (const std::string& line : lines) result += line + "\r\n";
    }
    return result;
}

void TCustomProjectCompiler::WriteSourceMaps(const TOutputPaths& paths) {
    std::string debugFolder = paths.Output + "debug";
    CreateFolder(debugFolder, "Failed to create debug folder: ");
    Log("[INFO] Generating Source Maps...");
    // The page goes to the debug folder under its own name: only what was
    // written can be copied.
    std::string pageBase = ExtractFileNameEx(paths.PageName);
    CopyFileInto(paths.Output + paths.PageName, debugFolder + "/" + pageBase);
    // The map lies beside the file it describes and names it; its sources
    // are the debug copies, seen from there.
    std::string mappedName = paths.MappedName();
    // When the map describes the page itself, the copy above has already been made.
    if (mappedName != paths.PageName)
        CopyFileInto(paths.Output + mappedName, debugFolder + "/" + ExtractFileNameEx(mappedName));
    // The path to the sources is seen from the map: for "js/app.js" it is "../debug". The suffix
    // ".pas" and the project name passed here must match the file names written below, or a
    // debugger would not find the sources.
    if (Program() && !CodeGen().HasOption(zod::cgoCodePacking))
        SaveTextFile(paths.Output + mappedName + ".map",
                     CodeGen()
                         .CompiledSourceMap(zod::UnicodeString(FProject->Name()),
                                            zod::UnicodeString(ExtractFileNameEx(mappedName)),
                                            zod::UnicodeString(UpToOutput(mappedName) + "debug"), u".pas")
                         .toUtf8());
    if (Program()) {
        TScriptSourceList& sources = Program()->GetSourceList();
        for (int32_t i = 0; i < sources.Count(); ++i) {
            TScriptSourceItem* item = sources.Items(i);
            std::string name = item->Name.toUtf8();
            // The main program is listed under a placeholder name; its copy gets the project's
            // name, so that of Demo becomes "debug/Demo.pas".
            name = ReplaceAllNoCase(name, "*MainModule*", FProject->Name());
            // A unit name never leaves the debug folder.
            if (!IsProjectRelativePath(name)) continue;
            std::string file = debugFolder + "/" + name + ".pas";
            CreateFolder(ExtractFilePath(file), "Failed to create debug folder: ");
            SaveTextFile(file, CodeGen().MappedSourceCode(item->SourceFile.get()).toUtf8());
        }
    }
    Log("[INFO] Source Maps Complete");
}

// ---------------------------------------------------------------------------
// Manifests

void TCustomProjectCompiler::WriteCacheManifest(const std::string& outputFolder) {
    static std::mt19937 random(std::random_device{}());
    // Browsers fetch the cached files again only when the text of the manifest changes. The random
    // id, from 12 to 100011, changes it even when the list of files is the same as last time.
    std::string text = "CACHE MANIFEST\r\n# Offline cache version 0.0.1\r\n# id:" +
                       std::to_string(12 + int(std::uniform_int_distribution<int>(0, 99999)(random))) +
                       "\r\n\r\nCACHE:\r\n";
    std::error_code ec;
    // Only what the output folder holds: a cache listing a missing file fails
    // in the browser as a whole.
    auto exists = [&](const std::string& relative) { return fs::exists(outputFolder + relative, ec); };
    // Falls back to "index.html" as long as no page has been written; like the other files it is
    // listed only if it exists.
    std::string page = FPageFileName.empty() ? std::string("index.html") : FPageFileName;
    if (exists(page)) text += page + "\r\n";
    if (exists("res/app.css")) text += "res/app.css\r\n";
    for (const std::string& name : FWrittenResourceItems)
        if (exists("res/" + name)) text += "res/" + name + "\r\n";
    for (const std::string& entry : Resources) {
        std::string name = SplitResource(entry).first;
        // An address cannot be looked up in the output folder and is listed as it is. Other names
        // must already be the copies' paths, as CopyResources leaves them.
        if (IsUrl(name) || exists(name)) text += name + "\r\n";
    }
    SaveTextFile(outputFolder + "app.manifest", text);
}

void TCustomProjectCompiler::WriteChromeManifest(const std::string& outputFolder) {
    const TOrvelProject& p = *FProject;
    RefPtr<TzodJSONObject> json = TzodJSONObject::Create();
    json->AddNumberValue(u"manifest_version", 2);
    json->AddStringValue(u"name", UnicodeString(p.Name()));
    json->AddStringValue(u"version", UnicodeString(p.Version.GetAsText()));
    json->AddStringValue(u"description", UnicodeString(p.MetaData.Description()));
    json->AddStringValue(u"author", UnicodeString(p.MetaData.Author()));
    json->AddArray(u"permissions")->AddValue()->SetAsString(u"app.window");
    TzodJSONObject* background = json->AddObject(u"app")->AddObject(u"background");
    background->AddBooleanValue(u"persistent", false);
    // Must name the script file that is written at the end of this method: the browser starts it,
    // and it opens the window with the page.
    background->AddArray(u"scripts")->AddValue()->SetAsString(u"background.js");
    // Embedded code is an inline script, which the content security policy has to allow or the
    // browser would not run it.
    if (p.Options.Linker.EmbedJavaScript)
        json->AddStringValue(u"content_security_policy",
                             u"default-src 'self' data: chrome-extension-resource: 'unsafe-inline'");
    SaveTextFile(outputFolder + "manifest.json", json->ToBeautifiedJSONString().toUtf8());
    std::string script = "chrome.app.runtime.onLaunched.addListener(function() {\r\n"
                         "  chrome.app.window.create('" +
                         p.Options.Output.HtmlFileName +
                         "', {\r\n"
                         "    width: 640,\r\n"
                         "    height: 720,\r\n"
                         "    singleton: true\r\n"
                         "  });\r\n"
                         "})\r\n";
    SaveTextFile(outputFolder + "background.js", script);
}

void TCustomProjectCompiler::WriteFirefoxManifest(const std::string& outputFolder) {
    const TOrvelProject& p = *FProject;
    RefPtr<TzodJSONObject> json = TzodJSONObject::Create();
    json->AddStringValue(u"name", UnicodeString(p.Name()));
    json->AddStringValue(u"description", UnicodeString(p.MetaData.Description()));
    json->AddStringValue(u"version", UnicodeString(p.Version.GetAsText()));
    json->AddStringValue(u"launch_path", u"/");
    json->AddStringValue(u"default_locale", u"en");
    TzodJSONObject* developer = json->AddObject(u"developer");
    developer->AddStringValue(u"name", UnicodeString(p.MetaData.Author()));
    developer->AddStringValue(u"url", UnicodeString(p.MetaData.Url()));
    // As in the Chrome manifest, inline code runs only when the policy allows it; without
    // embedding no policy is written.
    if (p.Options.Linker.EmbedJavaScript) json->AddStringValue(u"content_security_policy", u"default-src 'self' 'unsafe-inline'");
    SaveTextFile(outputFolder + "manifest.webapp", json->ToBeautifiedJSONString().toUtf8());
}

void TCustomProjectCompiler::WriteWidgetConfig(const std::string& outputFolder) {
    const TOrvelProject& p = *FProject;
    pugi::xml_document doc;
    pugi::xml_node widget = doc.append_child("widget");
    widget.append_attribute("xmlns") = "http://www.w3.org/ns/widgets";
    widget.append_attribute("version") = "2.1";
    widget.append_attribute("viewmodes") = "fullscreen";
    // pugixml copies the text, so the pointer need only last for this statement, and escapes it on
    // saving: a name with "&" or "<" still gives well-formed XML.
    widget.append_child("name").text() = p.Name().c_str();
    widget.append_child("description").text() = p.MetaData.Description().c_str();
    pugi::xml_node author = widget.append_child("author");
    author.text() = p.MetaData.Author().c_str();
    author.append_attribute("href") = p.MetaData.Url().c_str();
    widget.append_child("content").append_attribute("src") = p.Options.Output.HtmlFileName.c_str();
    std::ostringstream out;
    doc.save(out, "  ");
    SaveTextFile(outputFolder + "config.xml", out.str());
}

// ---------------------------------------------------------------------------
// Template host

TProjectZODFilter::TProjectZODFilter(TCustomProjectCompiler& compiler)
    : FScript(std::make_unique<TDadadaVizAvador>()), FFilter(std::make_unique<TzodHtmlFilter>()),
      FAPI(std::make_unique<TCompilerAPI>()) {
    // The configuration keeps plain pointers to the filter and the result type, which this host
    // owns; the destructor takes them out again. The compiler is held by pointer too and must
    // outlive the host.
    FScript->Config().SetFilter(FFilter.get());
    FScript->Config().SetResultType(&FResultType);
    FAPI->SetScript(FScript.get());
    FAPI->Compiler = &compiler;
}

TProjectZODFilter::~TProjectZODFilter() {
    // The run and the program refer to the unit's declarations.
    FExecution = nullptr;
    FProgram = nullptr;
    FAPI.reset();
    // Members are destroyed in reverse order, so the filter and the result type go before the
    // script. Without these two lines the script would hold pointers to destroyed objects for that
    // time.
    FScript->Config().SetFilter(nullptr);
    FScript->Config().SetResultType(nullptr);
}

bool TProjectZODFilter::Process(const std::string& text, std::string& output, int timeoutMilliseconds,
                                std::size_t outputLimit) {
    // Forgets the run before. If the compile below fails, TimedOut and FailureMessages would
    // otherwise report on the previous template.
    FExecution = nullptr;
    FResultType.Limit = outputLimit;
    // The host may be used again, as for the style sheet and then the page; each run starts with
    // the full limit.
    FResultType.Used = 0;
    FProgram = FScript->Compile(UnicodeString(text));
    if (!FProgram || FProgram->Msgs().ErrorCount() > 0) return false;
    FExecution = FProgram->Execute(timeoutMilliseconds);
    // Set even when the run failed, so the caller must go by the result and not by the text. A run
    // message of whatever kind makes the result false.
    output = FExecution->Result() ? FExecution->Result()->ToUTF8String() : std::string();
    return FExecution->RuntimeMsgs().Count() == 0;
}

bool TProjectZODFilter::TimedOut() const {
    // After a failed compile there is no run, and the answer is false.
    return FExecution && StoppedAtTimeLimit(FExecution->RuntimeMsgs());
}

TzodMessageList& TProjectZODFilter::FailureMessages() {
    // Messages of the run come first, because a program that ran had no compile errors. Without a
    // program there is no list to refer to, hence the exception.
    if (FExecution && FExecution->RuntimeMsgs().Count() > 0) return FExecution->RuntimeMsgs();
    if (!FProgram) throw zod::Exception("No template was processed");
    return FProgram->Msgs();
}

} // namespace orvel
