/*
 * Drives one script host for its whole life. The constructor installs two callbacks that turn the
 * engine's requests for units and includes into the virtual DoNeedUnit and DoInclude, converting
 * names and text between UTF-8 and the engine's strings. Compile applies the options event first,
 * then replaces the stored program and judges it by its error count. Built-in chunks are answered
 * here; the derived variant asks its source event for whatever is still empty.
 */
#include "Orvel.Common.Compiler.h"

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"

namespace orvel {

TCustomBaseCompiler::TCustomBaseCompiler() : FScript(std::make_unique<zod::TDadadaVizAvador>()) {
    zod::TzodConfiguration& config = FScript->Config();
    config.CompilerOptions = cBaseCompilerOptions;
    config.OnNeedUnit = [this](const zod::UnicodeString& name, zod::UnicodeString& source) {
        std::string text = source.toUtf8();
        zod::RefPtr<zod::IzodUnit> unit;
        DoNeedUnit(name.toUtf8(), text, unit);
        // Neither a unit object nor text means that the unit was not served. Its file name is then
        // kept, "Foo" giving "Foo.pas", so that IsUnitFileRequest can recognise the include that
        // follows.
        FUnitFileRequest = !unit && text.empty() ? name.toUtf8() + ".pas" : std::string();
        source = zod::UnicodeString(text);
        return unit;
    };
    config.OnInclude = [this](const zod::UnicodeString& name, zod::UnicodeString& source) {
        std::string text;
        DoInclude(name.toUtf8(), text);
        // Cleared after DoInclude, which may still compare its name with the mark.
        FUnitFileRequest.clear();
        source = zod::UnicodeString(text);
    };
    FJSLibModule = std::make_unique<zod::TzodJSLibModule>();
    FJSLibModule->SetScript(FScript.get());
}

TCustomBaseCompiler::~TCustomBaseCompiler() {
    // The program may refer to what the extension declared.
    FProgram = nullptr;
    FJSLibModule->SetScript(nullptr);
    FJSLibModule.reset();
}

void TCustomBaseCompiler::ApplyOptions(zod::TDadadaVizAvador& script) {
    if (!OnGetOptions) return;
    zod::TCompilerOptions options = script.Config().CompilerOptions;
    OnGetOptions(*this, options);
    script.Config().CompilerOptions = options;
}

bool TCustomBaseCompiler::Compile(const std::string& source) {
    ApplyOptions(*FScript);
    FProgram = FScript->Compile(zod::UnicodeString(source));
    return FProgram && FProgram->Msgs().ErrorCount() == 0;
}

void TCustomBaseCompiler::GetInternalChunk(const std::string& unitName, const std::string& chunk, std::string& text) {
    if (chunk == "name" || chunk == "author") {
        if (unitName == "app") text = "''";
        return;
    }
    if (chunk == "intf" || chunk == "impl") throw zod::Exception("Not supported in base compiler");
    throw zod::Exception("Unknown internal chunk type");
}

void TCustomBaseCompiler::DoInclude(const std::string& name, std::string& text) {
    text.clear();
    std::size_t colon = name.find(':');
    if (colon == std::string::npos) return;
    // The chunk is trimmed and lower-cased, the unit name is not: "app: Name" finds the chunk
    // "name", while "App:name" leaves the text empty.
    std::string chunk = LowerCaseAscii(TrimBlanks(std::string_view(name).substr(colon + 1)));
    GetInternalChunk(name.substr(0, colon), chunk, text);
}

void TBaseCompiler::DoInclude(const std::string& name, std::string& text) {
    TCustomBaseCompiler::DoInclude(name, text);
    if (text.empty() && OnGetSource) OnGetSource(*this, name, text, "");
}

void TBaseCompiler::DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>&) {
    if (source.empty() && OnGetSource) OnGetSource(*this, unitName, source, ".pas");
}

} // namespace orvel
