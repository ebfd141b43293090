/*
 * Loads, holds and saves one project document, and answers where its output goes and which style
 * sheet, templates and defines it uses. Loading runs from LoadFromFile through ReadElement to
 * ReadFromNode, which accepts current and older element names and hands the sections to their own
 * readers. Setters of the parts report to the project's Changed only when a value differs. Output
 * paths build on GetProjectPath, so they depend on FileName being set first. The style sheet item
 * is cached and must be forgotten when that item is removed.
 */
#include "Orvel.Project.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Accepts a leading slash of either kind or a colon in second place: "/srv/out" and "C:/out" are
// absolute, "www/" and the empty string are not.
bool isAbsolutePath(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

bool isFile(const std::string& name) {
    // The error_code overload makes a missing or unreadable path answer false instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(name, ec);
}

} // namespace

// ---------------------------------------------------------------------------
// Parts

void TOrvelProject::TCustomProjectProperties::set(std::string& field, const std::string& value) {
    if (SetIfChanged(field, value)) Changed();
}

void TOrvelProject::TCustomProjectProperties::set(bool& field, bool value) {
    if (SetIfChanged(field, value)) Changed();
}

void TOrvelProject::TMetaData::ReadFromNode(pugi::xml_node node) {
    if (!node) throw EXMLException(cXmlNodeIsNil);
    // The older lower-case element is looked up first and serves as the default, so the
    // capitalised one wins when both exist. Url has no older spelling.
    SetAuthor(GetNodeText(node, "Author", GetNodeText(node, "author")));
    SetCompany(GetNodeText(node, "Company", GetNodeText(node, "company")));
    SetDescription(GetNodeText(node, "Description", GetNodeText(node, "description")));
    SetKeywords(GetNodeText(node, "Keywords", GetNodeText(node, "keywords")));
    SetNotes(GetNodeText(node, "Notes", GetNodeText(node, "notes")));
    SetUrl(GetNodeText(node, "Url"));
}

void TOrvelProject::TMetaData::WriteToNode(pugi::xml_node node) {
    const std::pair<const char*, const std::string*> values[] = {
        {"Author", &FAuthor},     {"Company", &FCompany}, {"Description", &FDescription},
        {"Keywords", &FKeywords}, {"Notes", &FNotes},     {"Url", &FUrl},
    };
    // Empty values get no element.
    for (auto& [name, value] : values)
        if (!value->empty()) SetNodeText(node, name, *value);
}

void TOrvelProject::TAppleSpecific::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The current value is the default, so an element missing here keeps what
    // TOrvelProject::ReadFromNode set just before from the older names.
    SetFormatDetection(GetNodeBoolean(node, "FormatDetection", FFormatDetection));
    SetStatusBarStyle(GetNodeText(node, "StatusBarStyle", FStatusBarStyle));
    SetWebAppCapable(GetNodeBoolean(node, "WebAppCapable", FWebAppCapable));
}

void TOrvelProject::TAppleSpecific::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "FormatDetection", FFormatDetection);
    SetNodeText(node, "StatusBarStyle", FStatusBarStyle);
    SetNodeBoolean(node, "WebAppCapable", FWebAppCapable);
}

// ---------------------------------------------------------------------------
// TOrvelProject

TOrvelProject::TOrvelProject() {
    // The callback captures this, so it is tied to this very object and must not outlive it.
    Files.OnRemove = [this](TOrvelProjectFile& item) { FileRemoved(item); };
}

TOrvelProject::~TOrvelProject() = default;

void TOrvelProject::SetName(const std::string& name) {
    if (name == FName) return;
    // The main item is renamed before FName changes; if that throws, the project keeps its old
    // name and reports no change.
    if (TOrvelProjectFile* main = Files.FindByType(pftProject)) main->SetName(name);
    FName = name;
    Changed();
}

std::string TOrvelProject::GetProjectPath() const {
    if (FileName.empty()) return {};
    // The trailing delimiter is a rule others rely on: GetOutputPath appends to this result
    // without adding one.
    return IncludeTrailingPathDelimiter(ExtractFilePath(NormalizePathSeparators(FileName)));
}

void TOrvelProject::EnsureProjectFolder() {
    std::string folder = ExtractFilePath(NormalizePathSeparators(FileName));
    if (folder.empty()) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
}

void TOrvelProject::LoadFromFile(const std::string& fileName) {
    // Absolute from the start: the project path, the target folder and the
    // output must not move when a build script changes the current folder.
    std::error_code ec;
    std::string name = NormalizePathSeparators(fileName);
    fs::path absolute = fs::absolute(name, ec);
    // An empty name, or one that cannot be made absolute, is kept as it is. Normalising works on
    // the text alone: "/work/x/../a.kproj" becomes "/work/a.kproj".
    FileName = ec || name.empty() ? name : absolute.lexically_normal().string();
    LoadFromCheckedFile(FileName, "project file");
}

void TOrvelProject::SaveToFile(const std::string& fileName) {
    if (fileName != FileName) {
        // Must precede EnsureProjectFolder, which takes the folder from FileName.
        FileName = fileName;
        EnsureProjectFolder();
    }
    if (FName.empty()) throw zod::Exception("A name must be specified!");
    TXmlBase::SaveToFile(fileName);
}

std::string TOrvelProject::GetOutputPath(const std::string& baseFolder) const {
    const std::string& out = Options.Output.OutputFilePath;
    if (isAbsolutePath(out)) return out;
    // Plain concatenation, so a given base folder must end with a delimiter. With project folder
    // "/work/demo/" and option "www/" the output is "/work/demo/www/", and GetLibraryPath gives
    // "/work/demo/www/lib/".
    return (baseFolder.empty() ? GetProjectPath() : baseFolder) + out;
}

std::string TOrvelProject::GetLibraryPath(const std::string& baseFolder) const {
    return GetOutputPath(baseFolder) + "lib/";
}

std::string TOrvelProject::GetResourcePath(const std::string& baseFolder) const {
    return GetOutputPath(baseFolder) + "res/";
}

std::string TOrvelProject::GetHtmlFileName(const std::string& baseFolder) const {
    return GetOutputPath(baseFolder) + Options.Output.HtmlFileName;
}

std::string TOrvelProject::GetJavaScriptFileName(const std::string& baseFolder) const {
    return GetOutputPath(baseFolder) + Options.Output.JavaScriptFileName;
}

TOrvelProjectFile* TOrvelProject::GetStyleSheetFile() const {
    // Looked up on first use; when there is no style sheet item, null is not remembered and the
    // next call searches again.
    if (!FStyleSheet) FStyleSheet = Files.FindByType(pftCss);
    return FStyleSheet;
}

std::string TOrvelProject::GetStyleSheet() const {
    // Without a style sheet item, a custom theme falls through to the themes below.
    if (Options.Linker.CustomTheme)
        if (TOrvelProjectFile* css = GetStyleSheetFile()) return css->Source();
    // The theme is a file of the themes folder, whatever folder the option names.
    std::string theme = ExtractFileNameEx(Options.Linker.Theme);
    if (!theme.empty()) {
        std::string file = ResolveFileName(IncludeTrailingPathDelimiter(TGlobalFiles::GetThemesFolder()) + theme);
        if (isFile(file)) return LoadTextFile(file);
    }
    // Reached when no theme is named and also when the named theme has no file.
    std::string fallback = ResolveFileName(TGlobalFiles::GetDefaultThemeFileName());
    if (isFile(fallback)) return LoadTextFile(fallback);
    throw zod::Exception("Failed to obtain any CSS code from project or disk error");
}

std::string TOrvelProject::GetTemplateSource(TOrvelProjectFileType type) const {
    TOrvelProjectFile* item = Files.FindTemplate(type);
    // A missing template gives an empty string, the same as an empty one.
    return item ? item->Source() : std::string();
}

std::string TOrvelProject::GetUnitNames() const {
    std::string names;
    for (TOrvelProjectFile* f : Files.FilterByTypes({pftUnit, pftForm})) {
        if (!names.empty()) names += ", ";
        names += f->Name();
    }
    return names;
}

std::vector<std::string> TOrvelProject::GetDefines() const {
    std::vector<std::string> list;
    Options.ConditionalDefines.AppendTo(list);
    return list;
}

void TOrvelProject::FileRemoved(TOrvelProjectFile& item) {
    // Without this the cache would keep pointing at the removed item; the next GetStyleSheetFile
    // searches afresh.
    if (FStyleSheet == &item) FStyleSheet = nullptr;
}

void TOrvelProject::ReadElement(pugi::xml_node parent, bool optional) {
    if (!parent) throw EXMLException(cXmlNodeIsNil);
    pugi::xml_node current = parent.child("Project");
    pugi::xml_node older = parent.child("project");
    if (!current && !older) {
        if (optional) return;
        RaiseExpectedTag(GetElementName());
    }
    if (current) ReadFromNode(current);
    // With both elements present the older is read last, so its values override those it shares
    // with the current one.
    if (older) ReadFromNode(older);
}

void TOrvelProject::ReadFromNode(pugi::xml_node node) {
    if (!node) throw EXMLException(cXmlNodeIsNil);
    // A missing attribute counts as the running program's major version.
    int32_t version = GetAttrInteger(node, "version", ProgramVersion().Major);
    CheckDocumentVersion(node, TVersionedDocument::Project);

    // Assigned directly, not through SetName, so loading neither renames the main item nor reports
    // a change.
    FName = GetNodeText(node, "Name", GetNodeText(node, "name", FName));
    Created = GetNodeDateTime(node, "Created", Created);
    Modified = GetNodeDateTime(node, "Modified", Modified);
    MetaData.ReadFromNode(node);

    // The older format keeps the numbers in a "version" child or directly in the project element.
    // They are read first, with 0 for missing ones, so that the optional current element can then
    // override them.
    pugi::xml_node v = node.child("version");
    if (!v) v = node;
    Version.SetMajor(GetNodeInteger(v, "major", 0));
    Version.SetMinor(GetNodeInteger(v, "minor", 0));
    Version.SetRevision(GetNodeInteger(v, "revision", 0));
    Version.ReadElement(node, true);

    // Same order as for the version. These defaults replace the class's own, so a document naming
    // no status bar style ends with "default", not "black".
    pugi::xml_node apple = node.child("apple_specific");
    if (!apple) apple = node;
    AppleSpecific.SetFormatDetection(GetNodeBoolean(apple, "format_detection", true));
    AppleSpecific.SetStatusBarStyle(GetNodeText(apple, "statusbar_style", "default"));
    AppleSpecific.SetWebAppCapable(GetNodeBoolean(apple, "webapp_capable", true));
    AppleSpecific.ReadElement(node, true);

    Options.ReadElement(node);
    Files.ReadElement(node);

    // Before version 2 the output file names alone chose the templates.
    if (version < 2) {
        // Needs Options and Files already read. In a version 1 document with the script name
        // "main.js", the JavaScript item found becomes a template; with an empty name it stays
        // unmarked.
        if (!Options.Output.JavaScriptFileName.empty())
            if (TOrvelProjectFile* js = Files.FindByType(pftJS)) js->SetIsTemplate(true);
        if (!Options.Output.HtmlFileName.empty())
            if (TOrvelProjectFile* html = Files.FindByType(pftHtml)) html->SetIsTemplate(true);
    }
}

void TOrvelProject::WriteToNode(pugi::xml_node node) {
    WriteDocumentVersion(node);
    SetNodeText(node, "Name", FName);
    SetNodeDateTime(node, "Created", Created);
    // Set before writing, so the object and the document carry the same time.
    Modified = zod::Now();
    SetNodeDateTime(node, "Modified", Modified);
    MetaData.WriteToNode(node);
    Version.WriteElement(node);
    AppleSpecific.WriteElement(node);
    Options.WriteElement(node);
    Files.WriteElement(node);
}

} // namespace orvel
