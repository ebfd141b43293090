/*
 * Keeps the project's items and carries their content between the XML project file, separate files
 * on disk and memory. ReadFromNode takes an item's content from its element or from its external
 * file; WriteToNode does the reverse and calls SaveExternal on the way. Setters mark what changed
 * and tell the project, and the source flag and the form's own flag decide which external files
 * are written. Item names and paths are checked on reading and again on writing, before a file is
 * touched. The list owns its items and finds them by name ignoring case.
 */
#include "Orvel.Project.Files.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "zodXPlatform.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Joins a type with its name in the "type" attribute and with the class names that the "clsid"
// attribute may hold. The second class name can be null, so a search has to test it.
struct TTypeEntry {
    TOrvelProjectFileType type;
    const char* name;
    const char* classNames[2];
};

// Serves both directions: a type without a row gets an empty name, and WriteToNode then leaves out
// the "type" attribute.
const TTypeEntry cTypes[] = {
    {pftProject, "main", {"TIDEProjectFileProjectSource", "TIDEProjectFileProjectSourceExternal"}},
    {pftUnit, "unit", {"TIDEProjectFileSource", "TIDEProjectFileSourceExternal"}},
    {pftForm, "form", {"TIDEProjectFileForm", "TIDEProjectFileFormExternal"}},
    {pftResource, "resource", {"TIDEProjectFileResource", nullptr}},
    {pftCss, "css", {"TIDEProjectFileCSS", nullptr}},
    {pftHtml, "html", {"TIDEProjectFileHTML", nullptr}},
    {pftJS, "javascript", {"TIDEProjectFileJScript", nullptr}},
};

bool validUtf8(const std::vector<uint8_t>& b) {
    for (std::size_t i = 0; i < b.size();) {
        uint8_t c = b[i];
        // The number of bytes that must follow the lead byte, or -1 when the byte cannot start a
        // character. C3 A9 gives 1 and is accepted; a lone E9 gives 2, finds no room and fails, so
        // decodeAnsi reads it as Windows-1252.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Checked before the loop, which would otherwise read past the end on a character that is
        // cut off.
        if (n < 0 || i + std::size_t(n) >= b.size()) return false;
        for (int k = 1; k <= n; ++k)
            if ((b[i + std::size_t(k)] & 0xC0) != 0x80) return false;
        i += std::size_t(n) + 1;
    }
    return true;
}

// Texts that older versions stored as Base64 of the Windows code page:
// UTF-8 when the bytes are, else Windows-1252.
std::string decodeAnsi(const std::vector<uint8_t>& bytes) {
    if (validUtf8(bytes)) return std::string(bytes.begin(), bytes.end());
    static const char16_t c80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::u16string wide;
    // Bytes outside 0x80 to 0x9F equal their code point, such as 0xE9 for U+00E9; the table covers
    // the 32 in between.
    for (uint8_t c : bytes) wide += c >= 0x80 && c < 0xA0 ? c80[c - 0x80] : char16_t(c);
    return zod::Utf16ToUtf8(wide);
}

// A Base64 text of the older forms, line feeds ignored; nothing when it does not decode.
std::optional<std::string> decodeBase64Text(std::string text) {
    RemoveLineFeeds(text);
    std::vector<uint8_t> bytes;
    // Nothing, instead of an empty text, lets the caller tell damaged content from empty content.
    if (!Base64Decode(text, bytes)) return std::nullopt;
    return decodeAnsi(bytes);
}

// The older lower-case element when present, else the current one.
pugi::xml_node olderOrCurrent(pugi::xml_node node, const char* older, const char* current) {
    // The result may be a null node; pugixml gives an empty text for it, so callers that read text
    // need no test.
    pugi::xml_node n = node.child(older);
    return n ? n : node.child(current);
}

bool hasCData(pugi::xml_node node) {
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_cdata) return true;
    return false;
}

// Sources and designs: a CDATA section, escaped; older versions wrote Base64
// text instead. The older lower-case element wins when both hold CDATA.
// A text that does not decode raises, naming the item: an empty source in
// its place would build (or save) as if the item were empty.
std::optional<std::string> readStoredText(pugi::xml_node node, const char* older, const char* current,
                                          const char* what, const std::string& itemName) {
    // Both elements are tried for CDATA before any Base64 is read: Base64 in the older element
    // gives way to CDATA in the current one.
    for (const char* name : {older, current}) {
        pugi::xml_node n = node.child(name);
        if (n && hasCData(n)) return UnescapeCData(FindNodeCData(node, name).value_or(""));
    }
    pugi::xml_node n = olderOrCurrent(node, older, current);
    // No element at all is not an error; ReadFromNode then takes an empty source or keeps the new
    // design.
    if (!n) return std::nullopt;
    std::optional<std::string> text = decodeBase64Text(n.text().get());
    if (!text) throw EXMLException(std::string("Can not decode ") + what + " of the project item " + itemName + " properly!");
    return text;
}

std::string formatted(const char* fmt, const std::string& arg) {
    std::string f(fmt);
    // The first "%s" is replaced and the argument goes in as it is, so a percent sign in a file
    // name does no harm.
    std::size_t p = f.find("%s");
    return p == std::string::npos ? f : f.substr(0, p) + arg + f.substr(p + 2);
}

bool exists(const std::string& name) {
    // A failed query counts as a missing file instead of throwing.
    std::error_code ec;
    return !name.empty() && fs::exists(name, ec);
}

// An item's file may lie in a sub-folder of the project that is not there yet.
void makeFolderOf(const std::string& file) {
    // A failure is not raised here; the caller goes on to its write or move.
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
}

// Moves a file unless the target is taken; failures are left alone.
void moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (from == to || !fs::exists(from, ec) || fs::exists(to, ec)) return;
    makeFolderOf(to);
    fs::rename(from, to, ec);
}

} // namespace

bool IsProjectRelativePath(std::string_view path) {
    std::string p = NormalizePathSeparators(path);
    // A zero character would end the path early in a system call, which would then see another
    // name than the one checked.
    if (p.empty() || p.front() == '/' || p.find('\0') != std::string::npos) return false;
    if (p.size() >= 2 && p[1] == ':') return false; // a drive of a Windows path
    std::size_t start = 0;
    // The bound includes the end, so the piece after the last slash is tested too, even when it is
    // empty. Whole pieces are compared: "a/../b" is refused, "a..b/c" passes.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (p.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// A name that is "." or ends in a slash would stand for a folder, not a file.
bool IsValidItemName(std::string_view name) {
    // Web files and resources may be known by a path below the project folder.
    if (name.empty() || name == "." || name.back() == '/' || name.back() == '\\') return false;
    return IsProjectRelativePath(name);
}

// ---------------------------------------------------------------------------
// TOrvelProjectFileTypeMapper

TOrvelProjectFileType TOrvelProjectFileTypeMapper::TypeFromName(std::string_view name) {
    // The case has to match. For an unknown name ReadFromNode keeps the text in FTypeName, so that
    // saving writes it back unchanged.
    for (const TTypeEntry& e : cTypes)
        if (name == e.name) return e.type;
    return pftUnknown;
}

TOrvelProjectFileType TOrvelProjectFileTypeMapper::TypeFromClassName(std::string_view className) {
    // The two class names of a row give the same type; whether the item is external is not told
    // from here.
    for (const TTypeEntry& e : cTypes)
        for (const char* c : e.classNames)
            if (c && className == c) return e.type;
    return pftUnknown;
}

std::string TOrvelProjectFileTypeMapper::NameFromType(TOrvelProjectFileType type) {
    for (const TTypeEntry& e : cTypes)
        if (e.type == type) return e.name;
    return {};
}

// ---------------------------------------------------------------------------
// TOrvelProjectFile

TOrvelProjectFile::TOrvelProjectFile(IOrvelProject& project, TOrvelProjectFileType fileType)
    : FProject(project), FFileType(fileType) {
    Created = Modified = zod::Now();
    // An item that starts with another type has no form; ReadFromNode makes one when the element
    // turns out to be a form.
    if (fileType == pftForm) FForm = std::make_unique<TOrvelForm>("TOvForm");
}

TOrvelProjectFile::~TOrvelProjectFile() = default;

void TOrvelProjectFile::Changed() {
    Modified = zod::Now();
    FModified = true;
    FProject.Changed();
}

void TOrvelProjectFile::SetFileName(const std::string& fileName) {
    if (fileName == FFileName) return;
    FFileName = fileName;
    // The content has to be written to the new place, even if the text itself did not change.
    FSourceDirty = true;
    Changed();
}

void TOrvelProjectFile::SetNotes(const std::string& notes) {
    if (SetIfChanged(FNotes, notes)) Changed();
}

void TOrvelProjectFile::SetIsTemplate(bool value) {
    if (SetIfChanged(FIsTemplate, value)) Changed();
}

void TOrvelProjectFile::SetSource(const std::string& source) {
    // Unlike SetNotes, this makes no comparison: the same text set again still marks the item for
    // writing.
    FSource = source;
    FSourceDirty = true;
    Changed();
}

void TOrvelProjectFile::SetData(std::vector<uint8_t> data) {
    FData = std::move(data);
    FSourceDirty = true;
    Changed();
}

void TOrvelProjectFile::SetName(const std::string& name) {
    if (name == FName) return;
    // Comes before the moves, so a refused name leaves both the item and the files as they were.
    if (!IsValidItemName(name))
        throw EProjectFileName("The project item name \"" + name + "\" is not a valid file name");
    if (IsExternal()) {
        // The old paths must be taken before SetFileName, because they are derived from the stored
        // file name.
        std::string oldFull = GetFullFileName();
        std::string oldForm = FForm ? GetFormFileName() : std::string();
        // The extension comes from the present file: Unit1.pas renamed to Unit2 becomes Unit2.pas,
        // and logo.png renamed to img/logo.png gets no second one.
        std::string ext = ExtractFileExt(oldFull);
        // A name that already carries the extension (web files, resources) keeps it once.
        std::string fileName = HasFileExt(name, ext) ? name : name + ext;
        std::string newFull = FProject.GetProjectPath() + fileName;
        moveFile(oldFull, newFull);
        if (FForm) moveFile(oldForm, ChangeFileExt(newFull, ExtForm));
        // Whatever the moves did, the next save writes the content to the new place.
        SetFileName(fileName);
        // SetFileName marks the source alone; without this the design would not be written beside
        // it at the next save.
        if (FForm) FForm->SetModified(true);
    }
    FName = name;
    Changed();
}

std::string TOrvelProjectFile::GetFullFileName() const {
    if (FFileName.empty()) return {};
    std::string name = NormalizePathSeparators(FFileName);
    // An absolute name or one with ".." is returned without joining it to the project folder;
    // CheckNames refuses such names on load and save.
    if (!IsProjectRelativePath(name)) return name;
    // The two are joined without a separator, so a project path that is not empty must end with
    // one.
    return ResolveFileName(fs::path(FProject.GetProjectPath() + name).lexically_normal().string());
}

void TOrvelProjectFile::CheckInsideProject(const std::string& fileName) const {
    std::string folder = FProject.GetProjectPath();
    // Complements CheckNames, which sees the text alone: a link below the folder shows its target
    // after the path is resolved. Without a project folder there is nothing to compare with.
    if (folder.empty() || IsInsideFolder(fileName, folder)) return;
    throw zod::Exception("The file " + fileName + " of the project item \"" + FName +
                         "\" leads out of the project folder (a symbolic link): refused");
}

std::string TOrvelProjectFile::GetFormFileName() const { return ChangeFileExt(GetFullFileName(), ExtForm); }

std::string TOrvelProjectFile::ReadTextFile(const std::string& fileName) {
    // A missing file and an unreadable one get different messages; the cause reported by
    // LoadTextFile is not passed on.
    if (!exists(fileName)) throw zod::Exception(formatted("File %s doesn't exist.", fileName));
    try {
        return LoadTextFile(fileName);
    } catch (const std::exception&) {
        throw zod::Exception(formatted("Cannot read from file %s.", fileName));
    }
}

void TOrvelProjectFile::CheckNames() const {
    if (!IsValidItemName(FName))
        throw EProjectFileName("The project item name \"" + FName + "\" is not a valid file name");
    // An empty file name is valid: the content then lies in the project file.
    if (!FFileName.empty() && !IsProjectRelativePath(FFileName))
        throw EProjectFileName("The file name \"" + FFileName + "\" of the project item \"" + FName +
                               "\" lies outside the project folder");
}

void TOrvelProjectFile::writeExternalResource() {
    if (!FSourceDirty || FData.empty()) return;
    std::string full = GetFullFileName();
    // Comes before the backup and the new folder, so a refused path leaves the disk unchanged.
    CheckInsideProject(full);
    FProject.BackupFile(full);
    makeFolderOf(full);
    zod::SaveBytesToFile(zod::UnicodeString(full), FData.data(), FData.size());
    // Reset after the write: when that throws, the data stays marked and the next save tries
    // again.
    FSourceDirty = false;
}

void TOrvelProjectFile::SaveExternal() {
    if (!IsExternal()) return;
    CheckNames();
    if (FFileType == pftResource) {
        writeExternalResource();
        return;
    }
    // Source and design have separate flags, so a change in the design alone rewrites just the
    // form file.
    if (FSourceDirty) {
        std::string full = GetFullFileName();
        CheckInsideProject(full);
        FSourceDirty = false;
        FProject.BackupFile(full);
        makeFolderOf(full);
        SaveTextFile(full, FSource);
    }
    if (FForm && FForm->IsModified()) {
        std::string formFile = GetFormFileName();
        CheckInsideProject(formFile);
        FProject.BackupFile(formFile);
        makeFolderOf(formFile);
        FForm->SaveToFile(formFile);
    }
}

void TOrvelProjectFile::loadExternalForm() {
    std::string kfm = GetFormFileName();
    // The legacy file is a fallback for when the current form file is missing. Saving writes the
    // current one, which is then found first at the next load.
    std::string dfm = ChangeFileExt(kfm, ExtLegacyForm);
    // A form whose design was never saved keeps the new design.
    if (exists(kfm)) {
        CheckInsideProject(kfm);
        FForm->LoadFromFile(kfm);
    } else if (exists(dfm)) {
        CheckInsideProject(dfm);
        FForm->LoadFromFile(dfm);
    }
}

void TOrvelProjectFile::Reload() {
    if (!IsExternal()) return;
    // Reading passes the same check as writing, so a link cannot bring in a file from elsewhere.
    CheckInsideProject(GetFullFileName());
    if (FFileType == pftResource) {
        FData = zod::LoadBytesFromFile(zod::UnicodeString(GetFullFileName()));
        FSourceDirty = false;
        return;
    }
    FSource = ReadTextFile(GetFullFileName());
    // Text and file are now equal, so there is nothing to write back, and the project is not told
    // of a change.
    FSourceDirty = false;
    if (FForm) loadExternalForm();
}

void TOrvelProjectFile::readCreated(pugi::xml_node node) {
    pugi::xml_node n = node.child("Created");
    if (!n) n = node.child("created");
    // Without a time in the element, Created keeps the value it had before.
    if (!n) return;
    std::string text = TrimBlanks(n.text().get());
    if (text.empty()) return;
    // Written as UTC with a "Z"; older entries without it hold local times.
    bool utc = text.back() == 'Z' || text.back() == 'z';
    // The mark is taken off so that the bare time is left to convert; WriteToNode adds it again
    // after converting to UTC.
    if (utc) text.pop_back();
    zod::TDateTime value;
    if (!TextToDateTime(text, value)) throw EXMLException("The creation time \"" + text + "\" is not valid");
    Created = utc ? zod::UTCToLocalDateTime(value) : value;
}

void TOrvelProjectFile::ReadFromNode(pugi::xml_node node) {
    if (!node) throw EXMLException(cXmlNodeIsNil);
    if (std::string_view(node.name()) != "File" && std::string_view(node.name()) != "file")
        RaiseExpectedTag(GetElementName());

    // The class name of the older form decides when it is present, and the "type" attribute is
    // then not looked at.
    if (auto clsid = FindAttrText(node, "clsid")) {
        FFileType = TOrvelProjectFileTypeMapper::TypeFromClassName(*clsid);
        FTypeName.clear();
    } else {
        FTypeName = GetAttrText(node, "type");
        FFileType = TOrvelProjectFileTypeMapper::TypeFromName(FTypeName);
    }
    FIsTemplate = node.attribute("template") ? GetAttrBoolean(node, "template", false)
                                             : GetAttrBoolean(node, "Template", false);
    // Read early, because the error messages below name the item.
    FName = TrimBlanks(olderOrCurrent(node, "name", "Name").text().get());
    if (FName.empty()) throw EXMLException("Project name not found!");
    readCreated(node);
    // Falls back to Created, so the creation time must be read first.
    Modified = GetNodeDateTime(node, "Modified", Created);
    if (pugi::xml_node notes = olderOrCurrent(node, "notes", "Notes")) {
        if (auto text = decodeBase64Text(TrimBlanks(notes.text().get()))) FNotes = *text;
        else throw EXMLException("Can not decode notes of the project item " + FName + " properly!");
    }
    FFileName = NormalizePathSeparators(TrimBlanks(olderOrCurrent(node, "filename", "Filename").text().get()));
    // Has to come before the file name is used to open anything; the link check below needs a name
    // that has passed this one.
    CheckNames();
    if (IsExternal()) CheckInsideProject(GetFullFileName());

    if (FFileType == pftResource) {
        FData.clear();
        if (IsExternal()) {
            FData = zod::LoadBytesFromFile(zod::UnicodeString(GetFullFileName()));
            FSourceDirty = false; // the file holds it: nothing to write back
        } else if (pugi::xml_node data = olderOrCurrent(node, "data", "Data")) {
            std::string text = data.text().get();
            RemoveLineFeeds(text);
            if (!Base64Decode(text, FData))
                throw EXMLException(formatted("Can not decode data for resource %s properly!", FName));
        }
        // A resource holds bytes, with neither source nor design, so the text steps below do not
        // apply.
        return;
    }

    // An embedded item without a source element is simply empty, whereas a missing external file
    // raises.
    if (IsExternal()) FSource = ReadTextFile(GetFullFileName());
    else FSource = readStoredText(node, "source", "Source", "source", FName).value_or("");

    if (FFileType == pftForm) {
        if (!FForm) FForm = std::make_unique<TOrvelForm>("TOvForm");
        // Read for external forms too: these settings lie in the project file, not in the form
        // file.
        FForm->AutoCreate.ReadElement(node, true);
        if (IsExternal()) {
            loadExternalForm();
        } else if (auto design = readStoredText(node, "design", "Design", "design", FName); design && !design->empty()) {
            FForm->LoadFromString(*design);
        }
    }
    // Cleared last, so that filling the item from its stored content does not count as a change.
    FModified = false;
    FSourceDirty = false;
}

void TOrvelProjectFile::WriteToNode(pugi::xml_node node) {
    CheckNames();
    // An unknown type is written back under the name it was read with, so a load and save does not
    // lose it.
    std::string typeName = FFileType == pftUnknown ? FTypeName : TOrvelProjectFileTypeMapper::NameFromType(FFileType);
    if (!typeName.empty()) SetAttrText(node, "type", typeName);
    SetNodeText(node, "Name", FName);
    SetNodeText(node, "Created", DateTimeToText(zod::LocalDateTimeToUTC(Created)) + "Z");
    SetNodeDateTime(node, "Modified", Modified);
    if (!FNotes.empty()) SetNodeText(node, "Notes", Base64Encode(FNotes.data(), FNotes.size()));
    if (IsExternal()) SetNodeText(node, "Filename", NormalizePathSeparators(FFileName));
    if (FIsTemplate) SetAttrBoolean(node, "Template", true);
    if (FFileType == pftResource && !IsExternal() && !FData.empty()) SetNodeBytes(node, "Data", FData);
    // Saving the project thus also writes the changed external files. If this throws, the rest of
    // the element is not written.
    SaveExternal();
    if (FFileType != pftResource && !IsExternal() && !FSource.empty())
        SetNodeCData(node, "Source", EscapeCData(FSource));
    if (FForm) {
        // An external design lives in its own file, so the element gets just the auto-create
        // settings.
        if (!IsExternal()) SetNodeCData(node, "Design", EscapeCData(FForm->SaveToString()));
        FForm->AutoCreate.WriteElement(node);
    }
}

// ---------------------------------------------------------------------------
// TOrvelProjectFiles

int TOrvelProjectFiles::Add(std::unique_ptr<TOrvelProjectFile> item) {
    // The list takes over the item, whose index is then the last one. Names are not compared here,
    // as readEntries does.
    FItems.push_back(std::move(item));
    FProject.Changed();
    return Count() - 1;
}

void TOrvelProjectFiles::Insert(int index, std::unique_ptr<TOrvelProjectFile> item) {
    // With three items, -1 inserts at the front and 9 at the end.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, std::move(item));
}

int TOrvelProjectFiles::IndexOf(const TOrvelProjectFile* item) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == item) return i;
    return -1;
}

void TOrvelProjectFiles::Remove(TOrvelProjectFile* item) {
    int index = IndexOf(item);
    if (index < 0) return;
    // Called while the item is still alive and in the list; the erase below destroys it, so
    // pointers to it must be given up here.
    if (OnRemove) OnRemove(*item);
    FItems.erase(FItems.begin() + index);
    FProject.Changed();
}

TOrvelProjectFile* TOrvelProjectFiles::FindByName(std::string_view name) const {
    for (auto& f : FItems)
        if (SameText(f->Name(), name)) return f.get();
    return nullptr;
}

TOrvelProjectFile* TOrvelProjectFiles::FindByType(TOrvelProjectFileType type) const {
    for (auto& f : FItems)
        if (f->FileType() == type) return f.get();
    return nullptr;
}

TOrvelProjectFile* TOrvelProjectFiles::FindTemplate(TOrvelProjectFileType type) const {
    for (auto& f : FItems)
        if (f->FileType() == type && f->IsTemplate()) return f.get();
    return nullptr;
}

std::vector<TOrvelProjectFile*> TOrvelProjectFiles::FilterByTypes(
    std::initializer_list<TOrvelProjectFileType> types) const {
    // The pointers keep the list's order and remain owned by it; they are valid until their item
    // is removed.
    std::vector<TOrvelProjectFile*> out;
    for (auto& f : FItems)
        if (std::find(types.begin(), types.end(), f->FileType()) != types.end()) out.push_back(f.get());
    return out;
}

bool TOrvelProjectFiles::ContainsExternal(bool external) const {
    // With false this asks for an embedded item; an empty list answers false either way.
    for (auto& f : FItems)
        if (f->IsExternal() == external) return true;
    return false;
}

int32_t TOrvelProjectFiles::GetMaxAutoCreateOrder() const {
    // Forms that are not created automatically do not count: orders 1 and 4 that are and 7 that is
    // not give 4. Without such a form the result is 0.
    int32_t order = 0;
    for (auto& f : FItems)
        if (f->FileType() == pftForm && f->Form() && f->Form()->AutoCreate.IsAutoCreate)
            order = std::max(order, f->Form()->AutoCreate.Order);
    return order;
}

void TOrvelProjectFiles::readEntries(pugi::xml_node list, const char* entryName) {
    for (pugi::xml_node entry : list.children(entryName)) {
        // The type is not known until the element is read, so the item starts as unknown.
        auto item = std::make_unique<TOrvelProjectFile>(FProject, pftUnknown);
        try {
            item->ReadFromNode(entry);
        } catch (const EProjectFileName&) {
            // A bad name or a path outside the project stops the whole load, while other errors
            // cost just the one item. This handler must stay ahead of the general one, which would
            // catch it too.
            throw;
        } catch (const std::exception& e) {
            // Taken from the element, because the item may have failed before its own name was
            // set.
            std::string name = TrimBlanks(olderOrCurrent(entry, "name", "Name").text().get());
            LoadErrors.push_back((name.empty() ? std::string("(no name)") : name) + ": " + e.what());
            continue;
        }
        // Names are looked up ignoring case: a second item of the same name
        // would never be used.
        if (TOrvelProjectFile* first = FindByName(item->Name())) {
            LoadErrors.push_back(item->Name() + ": Duplicate item names \"" + first->Name() + "\" and \"" +
                                 item->Name() + "\"");
            continue;
        }
        // Added directly instead of through Add, so loading is not reported to the project as a
        // change.
        FItems.push_back(std::move(item));
    }
}

void TOrvelProjectFiles::ReadElement(pugi::xml_node parent, bool) {
    if (!parent) throw EXMLException(cXmlNodeIsNil);
    // Cleared here and not in readEntries, which can run twice and would drop the errors of its
    // first run.
    LoadErrors.clear();
    // Both spellings are read, this one first, so of two items with the same name the one from
    // "Files" is kept.
    if (pugi::xml_node files = parent.child("Files")) readEntries(files, "File");
    if (pugi::xml_node files = parent.child("files")) readEntries(files, "file");
}

void TOrvelProjectFiles::ReadFromNode(pugi::xml_node node) {
    if (!node) throw EXMLException(cXmlNodeIsNil);
    LoadErrors.clear();
    // Here the node is the list itself, not its parent as in ReadElement.
    readEntries(node, "File");
    readEntries(node, "file");
}

void TOrvelProjectFiles::WriteToNode(pugi::xml_node node) {
    // A separate pass, because writing an element also saves the item's external files: a bad name
    // in the last item must stop the save before the first file is changed.
    for (auto& f : FItems) f->CheckNames();
    for (auto& f : FItems) f->WriteElement(node);
}

} // namespace orvel
