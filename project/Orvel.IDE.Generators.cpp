/*
 * Loads and saves project generators as XML documents and builds the Pascal text of new units,
 * forms and main programs. A repository load creates one generator per file found, gives it its
 * root folder and then reads it; the script comes either from the document or from a separate file
 * that must lie under that root. The Generate methods are independent of this: they only return
 * text and write nothing to disk.
 */
#include "Orvel.IDE.Generators.h"

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Project.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The last line gets its line break too, and an empty list gives an empty text.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

} // namespace

// Unknown text falls back to the browser. Several spellings share one target, so "WebWorker" is
// read as ptNone and TargetToText writes it back as "None".
TProjectTarget TargetFromText(std::string_view text) {
    std::string t = LowerCaseAscii(text);
    if (t == "node.js") return ptNodeJS;
    if (t == "none" || t == "library" || t == "webworker") return ptNone;
    if (t == "espruino") return ptEspruino;
    return ptBrowser;
}

const char* TargetToText(TProjectTarget target) {
    switch (target) {
    case ptNone: return "None";
    case ptNodeJS: return "Node.js";
    case ptEspruino: return "Espruino";
    default: return "Browser";
    }
}

// ---------------------------------------------------------------------------
// TProjectGenerator

std::string TProjectGenerator::codeFile() const {
    // A relative name starts at the generator's own folder: with FileName "/repo/gen/a.xml",
    // "b.pas" becomes "/repo/gen/b.pas". An absolute name, or a generator without a file name,
    // goes to ResolveFileName unchanged.
    std::string name = NormalizePathSeparators(CodeFileName);
    std::string file = name.empty() || name[0] == '/' || FileName.empty()
                           ? ResolveFileName(name)
                           : ResolveFileName(ExtractFilePath(NormalizePathSeparators(FileName)) + name);
    // A generator reads and writes its script inside the repository only.
    std::string root = RepositoryFolder.empty() ? TGlobalFiles::GetRepositoryFolder() : RepositoryFolder;
    // The check looks at the resolved path, not at the name as written, and raises before a caller
    // has read or written the script.
    if (!IsInsideFolder(file, root))
        throw EXMLException("The script file " + CodeFileName + " lies outside the repository folder");
    return file;
}

void TProjectGenerator::LoadFromFile(const std::string& fileName) {
    std::error_code ec;
    if (!fs::exists(fileName, ec))
        throw EIDEError("Failed to load project repository inifile, file not found:\r" + fileName);
    // Must be set before the document is read, because codeFile resolves a relative script name
    // against it.
    FileName = fileName;
    LoadFromCheckedFile(fileName, "generator");
}

void TProjectGenerator::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    CheckDocumentVersion(node, TVersionedDocument::Generator);
    Name = GetNodeText(node, "Name");
    Category = GetNodeText(node, "Category");
    Description = GetNodeText(node, "Description");
    Vendor = GetNodeText(node, "Vendor");
    Created = GetNodeDateTime(node, "Created", zod::Now());
    Target = TargetFromText(GetNodeText(node, "Target", "Browser"));
    if (node.child("Version")) Version.ReadElement(node);
    Designer = GetAttrBoolean(node, "Designer", false);
    if (pugi::xml_node defaults = node.child("Default"); defaults && defaults.child("Options"))
        DefaultOptions.ReadElement(defaults);
    Options.ReadElement(node);

    // Cleared first so that a script from an earlier load cannot survive a document that fails
    // below. The fields read above have already changed by then.
    Code.clear();
    CodeFileName.clear();
    // A generator without its script would make a project without a main
    // program and call that a success.
    pugi::xml_node code = node.child("Code");
    if (!code) throw EXMLException("No script provided");
    // A missing media type is accepted; one that is present must match exactly.
    if (auto media = FindNodeText(code, "MediaType"); media && *media != "text/pascal")
        throw EXMLException("Media type mismatch (text/pascal expected)");
    // The file wins over inline text: when both elements are present, Text is never looked at.
    if (code.child("File")) {
        CodeFileName = GetNodeText(code, "File");
        Code = LoadTextFile(codeFile());
        if (TrimBlanks(Code).empty()) throw EXMLException("No script provided");
        return;
    }
    Code = FindNodeCData(code, "Text").value_or("");
    if (Code.empty()) throw EXMLException("No script provided");
}

void TProjectGenerator::WriteToNode(pugi::xml_node node) {
    WriteDocumentVersion(node);
    SetNodeText(node, "Name", Name);
    SetNodeText(node, "Category", Category);
    SetNodeText(node, "Description", Description);
    SetNodeText(node, "Vendor", Vendor);
    SetNodeDateTime(node, "Created", Created);
    SetNodeText(node, "Target", TargetToText(Target));
    Version.WriteElement(node);
    // Written only when true, since reading takes a missing attribute as false.
    if (Designer) SetAttrBoolean(node, "Designer", true);
    DefaultOptions.WriteElement(node.append_child("Default"));
    Options.WriteElement(node);
    pugi::xml_node code = node.append_child("Code");
    SetNodeText(code, "MediaType", "text/pascal");
    if (!CodeFileName.empty()) {
        // Saving the document also overwrites the script file. A name outside the repository
        // folder raises here, with the node already partly filled.
        SaveTextFile(codeFile(), Code);
        SetNodeText(code, "File", NormalizePathSeparators(CodeFileName));
    } else {
        SetNodeCData(code, "Text", Code);
    }
}

// ---------------------------------------------------------------------------
// TProjectGeneratorRepository

void TProjectGeneratorRepository::LoadFromFolder() { LoadFromFolder(TGlobalFiles::GetRepositoryFolder()); }

// A generator that fails to load is noted in LoadErrors and the others still load. LoadErrors
// describes the latest call only, while Items keeps growing from call to call.
void TProjectGeneratorRepository::LoadFromFolder(const std::string& folder) {
    LoadErrors.clear();
    std::error_code ec;
    std::string root = IncludeTrailingPathDelimiter(NormalizePathSeparators(folder));
    // A missing folder is not an error: the list stays as it was.
    if (!fs::is_directory(root, ec)) return;
    for (const std::string& file :
         EnumerateFiles(root + "*" + ExtGenerator, TEnumerateKind::Files, true, true, 0, true)) {
        auto generator = std::make_unique<TProjectGenerator>();
        // Needed before loading, as codeFile otherwise checks the script against the global
        // repository folder.
        generator->RepositoryFolder = root;
        try {
            generator->LoadFromFile(file);
        } catch (const std::exception& e) {
            LoadErrors.push_back(file + ": " + e.what());
            continue;
        }
        Items.push_back(std::move(generator));
    }
}

// The first match in load order wins when names repeat. The repository keeps ownership of the
// result.
TProjectGenerator* TProjectGeneratorRepository::FindByName(std::string_view name) const {
    for (auto& g : Items)
        if (SameText(g->Name, name)) return g.get();
    return nullptr;
}

TProjectGeneratorRepository& ProjectGenerators() {
    static TProjectGeneratorRepository repository;
    return repository;
}

// ---------------------------------------------------------------------------
// Source generators

std::string TSourceGeneratorUnit::Generate(const std::string& name) {
    std::vector<std::string> lines = {"unit " + name + ";", "", "interface", ""};
    // Node.js and Espruino units get no uses clause; the other targets start with OrvelCL.System.
    if (Target != ptNodeJS && Target != ptEspruino) lines.insert(lines.end(), {"uses ", "  OrvelCL.System;", ""});
    lines.insert(lines.end(), {"implementation", "", "", "", "end."});
    return joinLines(lines);
}

std::string TSourceGeneratorForm::Generate(const std::string& name) {
    // Dots are allowed in a unit name but not in a class identifier, so "Main.Form1" gives the
    // class "TMain_Form1" while the unit line keeps the dot.
    std::string c = "T" + name;
    for (char& ch : c)
        if (ch == '.') ch = '_';
    // For the name "Form1" and the chunk "intf" this gives {$I 'Form1:intf'}. The quotes are
    // swapped at the end, which would also change a double quote inside the name.
    auto include = [&](const char* indent, const char* chunk) {
        std::string line = std::string(indent) + "{$I \"" + name + ":" + chunk + "\"}";
        for (char& ch : line)
            if (ch == '"') ch = '\'';
        return line;
    };
    // The two includes pull in text kept outside the unit, so it can change without this source
    // being rewritten. The "impl" chunk comes after the inherited call in InitializeObject.
    return joinLines({
        "unit " + name + ";",
        "",
        "interface",
        "",
        "uses ",
        "  System.Types, OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components, OrvelCL.Forms,",
        "  OrvelCL.Fonts, OrvelCL.Borders, OrvelCL.Application;",
        "",
        "type",
        "  " + c + "=class(TOvform)",
        "  private",
        include("    ", "intf"),
        "  protected",
        "    procedure InitializeForm; override;",
        "    procedure InitializeObject; override;",
        "    procedure Resize; override;",
        "  end;",
        "",
        "implementation",
        "",
        "{ " + c + "}",
        "",
        "procedure " + c + ".InitializeForm;",
        "begin",
        "  inherited;",
        "  // this is a good place to initialize components",
        "end;",
        "",
        "procedure " + c + ".InitializeObject;",
        "begin",
        "  inherited;",
        include("  ", "impl"),
        "end;",
        " ",
        "procedure " + c + ".Resize;",
        "begin",
        "  inherited;",
        "end;",
        " ",
        "initialization",
        "  Forms.RegisterForm({$I %FILE%}, " + c + ");",
        "end.",
    });
}

std::string TSourceGeneratorProjectUnit::Generate(const std::string& name) {
    // Project must be set by the caller. The name passed on is not used, as the main program gets
    // no header line.
    ZOD_ASSERT(Project);
    return GenerateProgram(name, *Project);
}

std::string TSourceGeneratorProjectUnit::GenerateProgram(const std::string&, const TOrvelProject& project) {
    std::vector<std::string> lines;
    std::string units = project.GetUnitNames();
    // Without units both uses clauses are left out, the conditional one included.
    if (!units.empty())
        lines.insert(lines.end(), {"uses " + units + ";", "", "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}",
                                   "uses OrvelCL.System;", "{$ENDIF}", ""});
    // An Espruino program ends after its uses clauses: no main object and no exception handler.
    if (Target == ptEspruino) return joinLines(lines);
    // The name serves as both variable and class: for Node.js the text declares "var Server:
    // TServer;" and then assigns "Server := TServer.Create;".
    std::string v = Target == ptNodeJS ? "Server" : Target == ptNone ? "Thread" : "Application";
    // The conditional blocks are copied into the text, so the defines decide at compile time, not
    // here. The "try" opened under the exception define needs the "except" and "end;" added below
    // under the same define.
    lines.insert(lines.end(), {"{$IFDEF ORVEL_INTERNAL_AUTO_REFRESH}", "uses OrvelCL.AutoRefresh;",
                               "TOvAutoRefresh.Create.Start;", "{$ENDIF}", "", "var " + v + ": T" + v + ";", "",
                               "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}", "try", "{$ENDIF}", "",
                               "  " + v + " := T" + v + ".Create;"});
    // A Node.js program gets no run call; it only creates its object.
    if (Target == ptBrowser) lines.push_back("  " + v + ".RunApp;");
    else if (Target == ptNone) lines.push_back("  " + v + ".Run;");
    lines.insert(lines.end(), {"", "{$IFDEF ORVEL_INTERNAL_HANDLE_EXCEPTIONS}", "except", "  on e: Exception do"});
    // Only the browser target shows a message box; the others log to the console. The "end" on
    // that line closes the asm block, not the "try".
    lines.push_back(Target == ptBrowser ? "    ShowMessage(e.Message);" : "    asm console.error(e) end;");
    lines.insert(lines.end(), {"end;", "{$ENDIF}"});
    return joinLines(lines);
}

} // namespace orvel
