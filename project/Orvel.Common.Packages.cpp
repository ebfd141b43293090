#include "Orvel.Common.Packages.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "zodXPlatform.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

bool isFile(const std::string& name) {
    std::error_code ec;
    return !name.empty() && fs::is_regular_file(name, ec);
}

// A path of a package: written on Windows or here.
std::string existingFile(const std::string& name) {
    if (name.empty()) return {};
    std::string resolved = ResolveFileName(name);
    return isFile(resolved) ? resolved : std::string();
}

std::string inFolder(const std::string& folder, const std::string& name) {
    if (name.empty()) return {};
    return existingFile(IncludeTrailingPathDelimiter(folder) + NormalizePathSeparators(name));
}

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
    if (program->Msgs().ErrorCount() > 0)
        throw EOrvelPackageCompile("Package compilation failed: " + program->Msgs().AllMessagesText().toUtf8());
    return program;
}

[[noreturn]] void unitNotFound(const std::string& name) {
    throw zod::Exception("Package Unit (" + name + ") not found");
}

} // namespace

// ---------------------------------------------------------------------------
// TOrvelPackageFile

void TOrvelPackageFile::Change() {
    if (OnChange) OnChange(*this);
}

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

void TOrvelPackageFile::ReadEmbedded(pugi::xml_node node) {
    SetText(FindNodeCData(node, "Text").value_or(""));
    if (auto bytes = FindNodeBytes(node, "Data")) Data = std::move(*bytes);
}

void TOrvelPackageFile::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    CheckDocumentVersion(node, TVersionedDocument::Package);
    SetName(GetNodeText(node, "Name"));
    SetMediaType(GetNodeText(node, "MediaType"));
    SetExternal(GetNodeText(node, "External"));
    if (FMediaType == cMediaTypePascal) {
        if (std::string f = existingFile(FExternal); !f.empty()) SetText(LoadTextFile(f));
        else if (std::string r = inFolder(TGlobalFiles::GetRTLFolder(), FExternal); !r.empty())
            Data = zod::LoadBytesFromFile(zod::UnicodeString(r));
        else ReadEmbedded(node);
    } else if (FMediaType == cMediaTypeBitmap) {
        if (std::string f = existingFile(FExternal); !f.empty()) Data = zod::LoadBytesFromFile(zod::UnicodeString(f));
        else if (std::string g = inFolder(TGlobalFiles::GetGlyphsFolder(), FExternal); !g.empty())
            Data = zod::LoadBytesFromFile(zod::UnicodeString(g));
        else ReadEmbedded(node);
    }
    // Other media types (PNG glyphs) are loaded by the palette from the glyphs folder.
}

void TOrvelPackageFile::WriteToNode(pugi::xml_node node) {
    SetNodeText(node, "Name", FName);
    SetNodeText(node, "MediaType", FMediaType);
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

TOrvelPackageCompiler::~TOrvelPackageCompiler() { FUnit.SetScript(nullptr); }

void TOrvelPackageCompiler::ApplyOptions(zod::TDadadaVizAvador& script) {
    script.Config().CompilerOptions = cPackageCompilerOptions;
    script.Config().Conditionals.Clear();
    script.Config().Conditionals.Add(u"VisualDesigner");
}

// ---------------------------------------------------------------------------
// TOrvelPackage

void TOrvelPackage::SetCreated(zod::TDateTime value) {
    if (SetIfChanged(FCreated, value) && OnChange) OnChange(*this);
}

void TOrvelPackage::SetName(const std::string& value) {
    if (SetIfChanged(FName, value) && OnChange) OnChange(*this);
}

void TOrvelPackage::SetVendor(const std::string& value) {
    if (SetIfChanged(FVendor, value) && OnChange) OnChange(*this);
}

TOrvelPackageFile& TOrvelPackage::AddFile(const std::string& fileName, bool embed) {
    auto file = std::make_unique<TOrvelPackageFile>();
    std::string name = ExtractFileNameEx(fileName);
    file->SetName(IsWebFile(name) ? name : ChangeFileExt(name, ""));
    file->SetMediaType(cMediaTypePascal);
    file->SetText(LoadTextFile(fileName));
    if (!embed) file->SetExternal(fileName);
    Files.push_back(std::move(file));
    return *Files.back();
}

void TOrvelPackage::Compile() {
    if (Files.empty()) throw zod::Exception("No file available");
    std::string source = "uses OrvelCL.Components";
    for (auto& f : Files) source += ", " + f->Name();
    source += ";";
    TOrvelPackageCompiler compiler;
    compiler.OnGetSource = [this](TBaseCompiler&, const std::string& name, std::string& text, const std::string& ext) {
        for (auto& f : Files)
            if (f->Name() == name) {
                text = f->Text();
                return;
            }
        if (OnNeedUnit) OnNeedUnit(*this, name, text, ext);
        if (text.empty()) unitNotFound(name);
    };
    Program = compilePackageUnits(compiler, source);
}

void TOrvelPackage::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    CheckDocumentVersion(node, TVersionedDocument::Package);
    SetName(GetNodeText(node, "Name"));
    SetVendor(GetNodeText(node, "Vendor"));
    zod::TDateTime now = zod::Now();
    SetCreated(GetNodeDateTime(node, "Created", now));
    Modified = GetNodeDateTime(node, "Modified", now);
    Version.ReadElement(node, true);
    if (pugi::xml_node code = node.child("Code")) {
        if (auto e = FindNodeText(code, "Encryption")) {
            if (SameText(*e, "None")) Encryption = TEncryption::None;
            else if (SameText(*e, "Password")) Encryption = TEncryption::Password;
            else if (SameText(*e, "User ID")) Encryption = TEncryption::UserId;
        }
        ReadNodeValue(code, "Password", Password);
        for (pugi::xml_node f : code.child("Files").children("File")) {
            auto file = std::make_unique<TOrvelPackageFile>();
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

void TOrvelPackages::LoadFromFolder(const std::string& folder) {
    std::vector<std::string> names;
    FindFiles(folder, std::string("*") + ExtPackage, names);
    for (const std::string& name : names) {
        auto package = std::make_unique<TOrvelPackage>();
        try {
            package->LoadFromFile(name);
        } catch (const EXMLException&) {
            continue;
        }
        Items.push_back(std::move(package));
    }
}

void TOrvelPackages::Compile() {
    if (Items.empty()) return;
    std::string source = "uses OrvelCL.Components";
    for (auto& p : Items)
        for (auto& f : p->Files) source += ", " + f->Name();
    source += ";";
    FCompiler->OnGetSource = [this](TBaseCompiler&, const std::string& name, std::string& text,
                                    const std::string& ext) {
        for (auto& p : Items)
            for (auto& f : p->Files)
                if (f->Name() == name && !f->Text().empty()) {
                    text = f->Text();
                    return;
                }
        if (OnNeedUnit) OnNeedUnit(*this, name, text, ext);
        if (text.empty()) unitNotFound(name);
    };
    Program = nullptr;
    Program = compilePackageUnits(*FCompiler, source);
}

void TOrvelPackages::Clear() {
    Items.clear();
    Program = nullptr;
}

zod::TSymbol* TOrvelPackages::FindClassSymbol(const std::string& name) const {
    if (!Program) return nullptr;
    return Program->Table()->FindSymbol(zod::UnicodeString(name), zod::cvPublic);
}

TOrvelPackages& GlobalPackages() {
    static TOrvelPackages packages;
    return packages;
}

void LoadPackages(const std::string& folder) {
    std::string f = folder.empty() ? IncludeTrailingPathDelimiter(TGlobalFiles::GetPackagesFolder()) : folder;
    GlobalPackages().LoadFromFolder(f);
    GlobalPackages().Compile();
}

} // namespace orvel
