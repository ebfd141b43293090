/*
 * Reads packages from XML, writes them back, and compiles the Pascal units they carry into one
 * script program. A package holds files (units or glyphs, embedded or named as external) and
 * components. Compiling builds a one-line source whose uses clause names the units, and the
 * compiler then asks for each unit's text through the OnGetSource callback. The process-wide
 * collection keeps the loaded packages, a shared compiler and the resulting Program. LoadPackages
 * drives it all: it reads a folder, compiles everything held so far, and raises one exception
 * naming what was left out, after the rest is ready for use.
 */
#include "Orvel.Common.Packages.h"

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "zodXPlatform.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a path that cannot be queried from throwing; it simply counts as
// no file.
bool isFile(const std::string& name) {
    std::error_code ec;
    return !name.empty() && fs::is_regular_file(name, ec);
}

// A file a package names, below one of the folders only: a package does not
// read what lies elsewhere (an absolute name inside them is accepted).
std::string inFolders(std::initializer_list<std::string> folders, const std::string& name) {
    if (name.empty()) return {};
    // The name is normalised first, because the test for an absolute name below looks only for a
    // leading '/'.
    std::string normal = NormalizePathSeparators(name);
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        // An absolute name resolves to the same candidate for each folder, so the folder matters
        // only in the inside test. A relative one is joined to each folder in turn, and the first
        // hit wins: list order is precedence.
        std::string candidate = normal.front() == '/' ? ResolveFileName(normal)
                                                      : ResolveFileName(IncludeTrailingPathDelimiter(folder) + normal);
        if (isFile(candidate) && IsInsideFolder(candidate, folder)) return candidate;
    }
    return {};
}

// These texts are the file format: TOrvelPackage::ReadFromNode compares against the same three
// strings, so a change here has to be made there too.
const char* encryptionText(TOrvelPackage::TEncryption e) {
    switch (e) {
    case TOrvelPackage::TEncryption::Password: return "Password";
    case TOrvelPackage::TEncryption::UserId: return "User ID";
    default: return "None";
    }
}

// The program of a package compile; raises EOrvelPackageCompile when there
// is none or it has errors.
zod::RefPtr<zod::IzodProgram> compilePackageUnits(TOrvelPackageCompiler& compiler, const std::string& source) {
    compiler.Compile(source);
    zod::RefPtr<zod::IzodProgram> program = compiler.Program();
    if (!program) throw EOrvelPackageCompile("Package compilation failed: No program available");
    // A program object can exist and still carry errors, so having one is not enough; the
    // compiler's messages decide.
    if (program->Msgs().ErrorCount() > 0)
        throw EOrvelPackageCompile("Package compilation failed: " + program->Msgs().AllMessagesText().toUtf8());
    return program;
}

// Raised from inside the OnGetSource callbacks once neither the packages nor OnNeedUnit has
// supplied any text for the unit.
[[noreturn]] void unitNotFound(const std::string& name) {
    throw zod::Exception("Package Unit (" + name + ") not found");
}

} // namespace

// ---------------------------------------------------------------------------
// TOrvelPackageFile

void TOrvelPackageFile::Change() {
    if (OnChange) OnChange(*this);
}

// Cuts a path below the library or glyphs folder down to its bare file name, so that the stored
// name does not depend on where that folder lies. With the library in /lib/rtl/,
// "/Lib/RTL/Classes.pas" is kept as "Classes.pas", which ReadFromNode finds again by joining it to
// the folder. Which folder is tested depends on FMediaType, so the media type has to be set before
// this is called.
void TOrvelPackageFile::SetExternal(const std::string& value) {
    std::string v = value;
    std::string lower = LowerCaseAscii(NormalizePathSeparators(value));
    if (FMediaType == cMediaTypePascal) {
        if (lower.find(LowerCaseAscii(TGlobalFiles::GetRTLFolder())) != std::string::npos) v = ExtractFileNameEx(value);
    } else if (FMediaType == cMediaTypeBitmap || FMediaType == cMediaTypePng) {
        if (lower.find(LowerCaseAscii(TGlobalFiles::GetGlyphsFolder())) != std::string::npos) v = ExtractFileNameEx(value);
    }
    if (SetIfChanged(FExternal, v)) Change();
}

void TOrvelPackageFile::SetMediaType(const std::string& value) {
    if (SetIfChanged(FMediaType, value)) Change();
}

void TOrvelPackageFile::SetName(const std::string& value) {
    if (SetIfChanged(FName, value)) Change();
}

void TOrvelPackageFile::SetText(const std::string& value) {
    if (SetIfChanged(FText, value)) Change();
}

// A missing Text element empties the text, while a missing Data element leaves Data as it was.
void TOrvelPackageFile::ReadEmbedded(pugi::xml_node node) {
    SetText(FindNodeCData(node, "Text").value_or(""));
    if (auto bytes = FindNodeBytes(node, "Data")) Data = std::move(*bytes);
}

void TOrvelPackageFile::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    CheckDocumentVersion(node, TVersionedDocument::Package);
    SetName(GetNodeText(node, "Name"));
    // Has to come before SetExternal, which picks the folder to shorten against by media type.
    SetMediaType(GetNodeText(node, "MediaType"));
    SetExternal(GetNodeText(node, "External"));
    // External names resolve below the package's folder and the run-time
    // library (glyphs: the glyphs folder), never against the current folder.
    std::string packages = PackageFolder.empty() ? TGlobalFiles::GetPackagesFolder() : PackageFolder;
    // A unit found in the package's folder is loaded as text. One found only in the run-time
    // library goes into Data as bytes and leaves the text alone, so CompileItems gets no source
    // from a freshly read entry and turns to OnNeedUnit. The embedded content is read when
    // External is empty or names nothing in either folder.
    if (FMediaType == cMediaTypePascal) {
        if (std::string f = inFolders({packages}, FExternal); !f.empty()) SetText(LoadTextFile(f));
        else if (std::string r = inFolders({TGlobalFiles::GetRTLFolder()}, FExternal); !r.empty())
            Data = zod::LoadBytesFromFile(zod::UnicodeString(r));
        else ReadEmbedded(node);
    } else if (FMediaType == cMediaTypeBitmap) {
        // For bitmaps the glyphs folder comes first, so a glyph there wins over one of the same
        // name beside the package.
        if (std::string g = inFolders({TGlobalFiles::GetGlyphsFolder(), packages}, FExternal); !g.empty())
            Data = zod::LoadBytesFromFile(zod::UnicodeString(g));
        else ReadEmbedded(node);
    }
    // Other media types (PNG glyphs) are loaded by the palette from the glyphs folder.
}

void TOrvelPackageFile::WriteToNode(pugi::xml_node node) {
    SetNodeText(node, "Name", FName);
    SetNodeText(node, "MediaType", FMediaType);
    // An external file is written as a reference only, even when its text or data is loaded. Its
    // content must therefore be found in one of the folders at the next read.
    if (!FExternal.empty()) {
        SetNodeText(node, "External", NormalizePathSeparators(FExternal));
        return;
    }
    if (!Data.empty()) SetNodeBytes(node, "Data", Data);
    // Stored as is: a "]]>" inside is split over two sections, which read back joined.
    if (!FText.empty()) SetNodeCData(node, "Text", FText);
}

// ---------------------------------------------------------------------------
// TOrvelPackageComponent

void TOrvelPackageComponent::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "Name", Name);
    ReadNodeValue(node, "Category", Category);
    Glyph.ReadElement(node, true);
}

void TOrvelPackageComponent::WriteToNode(pugi::xml_node node) {
    SetNodeText(node, "Name", Name);
    SetNodeText(node, "Category", Category);
    Glyph.WriteElement(node);
}

// ---------------------------------------------------------------------------
// TOrvelPackageCompiler

TOrvelPackageCompiler::TOrvelPackageCompiler() {
    SetCompilerOptions(cPackageCompilerOptions);
    FUnit.SetUnitName(u"Packages");
    FUnit.SetScript(&Script());
}

// The constructor gave FUnit a pointer to the script. It is taken back here because the destructor
// body runs before members and base classes are torn down.
TOrvelPackageCompiler::~TOrvelPackageCompiler() { FUnit.SetScript(nullptr); }

void TOrvelPackageCompiler::ApplyOptions(zod::TDadadaVizAvador& script) {
    script.Config().CompilerOptions = cPackageCompilerOptions;
    // Conditionals are replaced, not extended: whatever the script had defined before this call is
    // gone, and VisualDesigner is the only one left.
    script.Config().Conditionals.Clear();
    script.Config().Conditionals.Add(u"VisualDesigner");
}

// ---------------------------------------------------------------------------
// TOrvelPackage

void TOrvelPackage::SetCreated(zod::TDateTime value) {
    // The assignment is the left operand, so the value is stored even when no OnChange handler is
    // set. The two setters below rely on the same order.
    if (SetIfChanged(FCreated, value) && OnChange) OnChange(*this);
}

void TOrvelPackage::SetName(const std::string& value) {
    if (SetIfChanged(FName, value) && OnChange) OnChange(*this);
}

void TOrvelPackage::SetVendor(const std::string& value) {
    if (SetIfChanged(FVendor, value) && OnChange) OnChange(*this);
}

// The returned reference points to an object owned by Files through a unique_ptr, so it stays
// valid when the vector grows and ends when the entry is removed.
TOrvelPackageFile& TOrvelPackage::AddFile(const std::string& fileName, bool embed) {
    auto file = std::make_unique<TOrvelPackageFile>();
    std::string name = ExtractFileNameEx(fileName);
    // The unit name is normally the file name without extension, "Unit1.pas" giving "Unit1". Names
    // that IsWebFile accepts keep theirs.
    file->SetName(IsWebFile(name) ? name : ChangeFileExt(name, ""));
    file->SetMediaType(cMediaTypePascal);
    // The text is loaded even when the file is not embedded, so the package can be compiled at
    // once; SetExternal then makes WriteToNode store just the reference.
    file->SetText(LoadTextFile(fileName));
    if (!embed) file->SetExternal(fileName);
    Files.push_back(std::move(file));
    return *Files.back();
}

void TOrvelPackage::Compile() {
    if (Files.empty()) throw zod::Exception("No file available");
    // For files A and B the source becomes "uses OrvelCL.Components, A, B;". It has no code of its
    // own; it only makes the compiler pull in each unit.
    std::string source = "uses OrvelCL.Components";
    for (auto& f : Files) source += ", " + f->Name();
    source += ";";
    TOrvelPackageCompiler compiler;
    // The package's own files answer first, by exact name, and OnNeedUnit is asked only for names
    // that none of them has.
    compiler.OnGetSource = [this](TBaseCompiler&, const std::string& name, std::string& text, const std::string& ext) {
        for (auto& f : Files)
            if (f->Name() == name) {
                text = f->Text();
                return;
            }
        if (OnNeedUnit) OnNeedUnit(*this, name, text, ext);
        if (text.empty()) unitNotFound(name);
    };
    // Assigned only on success, so a failed compile leaves the previous Program in place. The
    // reference keeps the program alive after the local compiler is gone.
    Program = compilePackageUnits(compiler, source);
}

void TOrvelPackage::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    CheckDocumentVersion(node, TVersionedDocument::Package);
    SetName(GetNodeText(node, "Name"));
    SetVendor(GetNodeText(node, "Vendor"));
    // Taken once, so that a package with neither date gets the same moment for both.
    zod::TDateTime now = zod::Now();
    SetCreated(GetNodeDateTime(node, "Created", now));
    Modified = GetNodeDateTime(node, "Modified", now);
    Version.ReadElement(node, true);
    if (pugi::xml_node code = node.child("Code")) {
        // A text that matches none of the three leaves Encryption at its current value.
        if (auto e = FindNodeText(code, "Encryption")) {
            if (SameText(*e, "None")) Encryption = TEncryption::None;
            else if (SameText(*e, "Password")) Encryption = TEncryption::Password;
            else if (SameText(*e, "User ID")) Encryption = TEncryption::UserId;
        }
        ReadNodeValue(code, "Password", Password);
        for (pugi::xml_node f : code.child("Files").children("File")) {
            auto file = std::make_unique<TOrvelPackageFile>();
            // Set before the file is read, since reading resolves external names at once. Without
            // a FileName the folder stays empty and the general packages folder is used.
            if (!FileName.empty()) file->PackageFolder = ExtractFilePath(NormalizePathSeparators(FileName));
            file->ReadFromNode(f);
            Files.push_back(std::move(file));
        }
    }
    if (pugi::xml_node components = node.child("Components")) {
        for (pugi::xml_node c : components.children("Component")) {
            auto component = std::make_unique<TOrvelPackageComponent>();
            component->ReadFromNode(c);
            Components.push_back(std::move(component));
        }
    }
}

void TOrvelPackage::WriteToNode(pugi::xml_node node) {
    WriteDocumentVersion(node);
    SetNodeText(node, "Name", FName);
    SetNodeText(node, "Vendor", FVendor);
    SetNodeDateTime(node, "Created", FCreated);
    // Writing changes the object too: Modified becomes the time of this write.
    Modified = zod::Now();
    SetNodeDateTime(node, "Modified", Modified);
    Version.WriteElement(node);
    node.append_child("OrvelVersion");
    pugi::xml_node code = node.append_child("Code");
    SetNodeText(code, "Encryption", encryptionText(Encryption));
    SetNodeText(code, "Password", Password);
    pugi::xml_node files = code.append_child("Files");
    for (auto& f : Files) f->WriteElement(files);
    pugi::xml_node components = node.append_child("Components");
    for (auto& c : Components) c->WriteElement(components);
}

// ---------------------------------------------------------------------------
// TOrvelPackages

// The compiler is made here rather than on first use: the engine's
// process-wide objects it relies on must be made first, so that they are
// still there when the process-wide packages go at exit.
TOrvelPackages::TOrvelPackages() : FCompiler(std::make_unique<TOrvelPackageCompiler>()) {}
TOrvelPackages::~TOrvelPackages() = default;

void TOrvelPackage::LoadFromFile(const std::string& fileName) {
    // Set before loading, because ReadFromNode derives each file's PackageFolder from it.
    FileName = fileName;
    LoadFromCheckedFile(fileName, "package");
}

void TOrvelPackages::LoadFromFolder(const std::string& folder) {
    std::vector<std::string> names;
    FindFiles(folder, std::string("*") + ExtPackage, names);
    for (const std::string& name : names) {
        auto package = std::make_unique<TOrvelPackage>();
        // One package that cannot be read must not take the others with it.
        try {
            package->LoadFromFile(name);
        } catch (const std::exception& e) {
            // The partly read package is dropped with its unique_ptr; only the file name and the
            // reason remain, for LoadPackages to report.
            LoadErrors.push_back(name + ": " + e.what());
            continue;
        }
        Items.push_back(std::move(package));
    }
}

// Compiles the units of all given packages as one program with the shared compiler, without
// touching Items or Program. That lets Compile use it for trial runs.
zod::RefPtr<zod::IzodProgram> TOrvelPackages::CompileItems(const std::vector<TOrvelPackage*>& packages) {
    std::string source = "uses OrvelCL.Components";
    for (TOrvelPackage* p : packages)
        for (auto& f : p->Files) source += ", " + f->Name();
    source += ";";
    FCompiler->OnGetSource = [this, &packages](TBaseCompiler&, const std::string& name, std::string& text,
                                               const std::string& ext) {
        // When two packages have a unit of the same name, the first in list order that has text
        // supplies it. Entries without text are passed over, so OnNeedUnit can provide those
        // units.
        for (TOrvelPackage* p : packages)
            for (auto& f : p->Files)
                if (f->Name() == name && !f->Text().empty()) {
                    text = f->Text();
                    return;
                }
        if (OnNeedUnit) OnNeedUnit(*this, name, text, ext);
        if (text.empty()) unitNotFound(name);
    };
    return compilePackageUnits(*FCompiler, source);
}

void TOrvelPackages::Compile() {
    // Dropped first, so that after a failure no program built from an earlier set of packages is
    // still in use.
    Program = nullptr;
    if (Items.empty()) return;
    std::vector<TOrvelPackage*> all;
    for (auto& p : Items) all.push_back(p.get());
    try {
        Program = CompileItems(all);
        return;
    } catch (const std::exception&) {
        // Found below, package by package.
    }
    // Each package joins those that compiled before it; one that breaks the
    // program is named and left out, and the others still serve.
    std::vector<TOrvelPackage*> good;
    std::vector<std::string> skipped;
    // With A, B and C where B is broken, the trials are {A}, {A, B} and {A, C}, leaving A and C in
    // good.
    for (TOrvelPackage* p : all) {
        good.push_back(p);
        try {
            CompileItems(good);
        } catch (const std::exception& e) {
            good.pop_back();
            std::string name = p->FileName.empty() ? p->Name() : p->FileName;
            LoadErrors.push_back(name + ": " + e.what());
            skipped.push_back(name + ": " + e.what());
        }
    }
    // This destroys the packages left out, so their names and messages were copied into strings
    // beforehand. The pointers in good stay valid, as those packages remain in Items.
    std::erase_if(Items, [&good](const std::unique_ptr<TOrvelPackage>& p) {
        return std::find(good.begin(), good.end(), p.get()) == good.end();
    });
    // The trial programs were discarded, and the last trial may have been a failed one, so the
    // remaining set is compiled once more to obtain Program.
    if (!good.empty()) Program = CompileItems(good);
    std::string text;
    for (const std::string& line : skipped) text += (text.empty() ? "" : "\r\n") + line;
    // Thrown even though the remaining packages compiled: here the exception is a report, and
    // Program can already be used when a caller catches it.
    throw EOrvelPackageCompile("Package compilation failed, left out: " + text);
}

void TOrvelPackages::Clear() {
    Items.clear();
    LoadErrors.clear();
    Program = nullptr;
}

zod::TSymbol* TOrvelPackages::FindClassSymbol(const std::string& name) const {
    // There is nothing to search before a compile has succeeded or after Clear.
    if (!Program) return nullptr;
    return Program->Table()->FindSymbol(zod::UnicodeString(name), zod::cvPublic);
}

TOrvelPackages& GlobalPackages() {
    // Created at the first call and destroyed at process exit, which is why the constructor's
    // order of creation matters.
    static TOrvelPackages packages;
    return packages;
}

void LoadPackages(const std::string& folder) {
    std::string f = folder.empty() ? IncludeTrailingPathDelimiter(TGlobalFiles::GetPackagesFolder()) : folder;
    TOrvelPackages& packages = GlobalPackages();
    // LoadErrors also holds entries from earlier calls. With two already there and one new
    // unreadable file, before is 2 and only the third is reported. The copy is taken before
    // Compile, which appends its own entries and reports them through its exception.
    std::size_t before = packages.LoadErrors.size();
    packages.LoadFromFolder(f);
    std::vector<std::string> unread(packages.LoadErrors.begin() + std::ptrdiff_t(before), packages.LoadErrors.end());
    std::string text;
    for (const std::string& line : unread) text += (text.empty() ? "" : "\r\n") + line;
    if (!text.empty()) text = "Packages not loaded: " + text;
    try {
        // Compiles all packages held, including those from folders loaded earlier, not just the
        // ones read by this call.
        packages.Compile();
    } catch (const EOrvelPackageCompile& e) {
        text += (text.empty() ? "" : "\r\n") + std::string(e.what());
    }
    // The packages that serve are compiled; those that do not are named.
    if (!text.empty()) throw EOrvelPackageCompile(text);
}

} // namespace orvel
