/*
 * Holds the behaviour of a project's options: default values, reading from and writing to the
 * project file's XML, and copying between objects. TProjectOptions passes each of these jobs on to
 * its sections, and every section works on its own XML element. Reading leaves a setting alone
 * when its element is missing, so the values set beforehand, normally those of SetDefaults, act as
 * the fallback. A project with the older lower-case "options" element is read into a temporary
 * TOldProjectOptions, whose AssignTo translates it into the current sections.
 */
#include "Orvel.Project.Options.h"

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// For settings that hold a path: the text passes through NormalizePathSeparators on its way in,
// while a missing element leaves the value as it was.
void readPath(pugi::xml_node node, const char* name, std::string& value) {
    if (auto v = FindNodeText(node, name)) value = NormalizePathSeparators(*v);
}
// Suits only settings whose default is empty. An empty value leaves no element behind, so the next
// read falls back to the default; with a non-empty default, a deliberately emptied setting would
// come back filled. Settings of that kind, such as Theme and OutputFilePath, are written with
// SetNodeText instead.
void writeTextIfAny(pugi::xml_node node, const char* name, const std::string& value) {
    if (!value.empty()) SetNodeText(node, name, value);
}

} // namespace

// ---------------------------------------------------------------------------
// Build events

void TProjectOptions::TCustomBuild::SetDefaults() {
    // An event starts switched off and without a script. Both parts are independent: a script can
    // be kept while Enabled is false.
    Enabled = false;
    Script.clear();
}

void TProjectOptions::TCustomBuild::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "Enabled", Enabled);
    ReadNodeValue(node, "Script", Script);
}

void TProjectOptions::TCustomBuild::WriteToNode(pugi::xml_node node) {
    // Enabled is written even when false, so an event that has a script but is switched off keeps
    // that state when read again.
    SetNodeBoolean(node, "Enabled", Enabled);
    writeTextIfAny(node, "Script", Script);
}

// Compares the exact class, not just the common base, so that for different event classes the copy
// is not made here but left to the inherited Assign. The equal class is also what makes the
// static_cast below valid.
void TProjectOptions::TCustomBuild::Assign(const TXmlBase& source) {
    if (source.ClassType() == ClassType()) {
        const auto& s = static_cast<const TCustomBuild&>(source);
        Enabled = s.Enabled;
        Script = s.Script;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Compiler

void TProjectOptions::TCompilerOptions::SetDefaults() {
    Assertions = true;
    Optimize = true;
    HintsLevel = zod::hlNormal;
}

void TProjectOptions::TCompilerOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "Assertions", Assertions);
    ReadNodeValue(node, "Optimize", Optimize);
    // The number is cast to an enumeration, so it is accepted only from hlDisabled to hlPedantic.
    // A missing element or a number outside that range keeps the level already set, which after
    // SetDefaults is hlNormal.
    if (auto v = FindNodeInteger(node, "HintsLevel"); v && *v >= zod::hlDisabled && *v <= zod::hlPedantic)
        HintsLevel = static_cast<zod::TzodHintsLevel>(*v);
}

void TProjectOptions::TCompilerOptions::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "Assertions", Assertions);
    SetNodeBoolean(node, "Optimize", Optimize);
    SetNodeInteger(node, "HintsLevel", HintsLevel);
}

void TProjectOptions::TCompilerOptions::Assign(const TXmlBase& source) {
    // As answers null for a source of another class; such a source goes to the inherited Assign at
    // the end. The other sections below follow the same pattern.
    if (const auto* s = zod::As<TCompilerOptions>(&source)) {
        Assertions = s->Assertions;
        Optimize = s->Optimize;
        HintsLevel = s->HintsLevel;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Code generator

void TProjectOptions::TCodegenOptions::SetDefaults() {
    // These values also apply to elements missing from a project file, so changing one changes the
    // meaning of projects that do not name the setting.
    CodePacking = false;
    ConditionChecking = true;
    Devirtualize = true;
    InstanceChecking = true;
    LoopChecking = true;
    InlineMagics = false;
    EmitRTTI = false;
    EmitSourceLocation = false;
    Obfuscation = false;
    RangeChecking = true;
    SmartLinking = true;
    MainBody = true;
    Verbosity = 1;
}

// Elements are looked up by name, so the order here need not match WriteToNode. A new switch needs
// a line in SetDefaults, ReadFromNode, WriteToNode and Assign; if one is left out, the setting is
// lost on that path without any error.
void TProjectOptions::TCodegenOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "CodePacking", CodePacking);
    ReadNodeValue(node, "ConditionChecking", ConditionChecking);
    ReadNodeValue(node, "Devirtualize", Devirtualize);
    ReadNodeValue(node, "InstanceChecking", InstanceChecking);
    ReadNodeValue(node, "LoopChecking", LoopChecking);
    ReadNodeValue(node, "InlineMagics", InlineMagics);
    ReadNodeValue(node, "EmitRTTI", EmitRTTI);
    ReadNodeValue(node, "EmitSourceLocation", EmitSourceLocation);
    ReadNodeValue(node, "Obfuscation", Obfuscation);
    ReadNodeValue(node, "RangeChecking", RangeChecking);
    ReadNodeValue(node, "SmartLinking", SmartLinking);
    ReadNodeValue(node, "MainBody", MainBody);
    ReadNodeValue(node, "Verbosity", Verbosity);
}

// Each switch is written whether or not it equals its default, so a saved project keeps its code
// generator settings even if the defaults change later.
void TProjectOptions::TCodegenOptions::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "Obfuscation", Obfuscation);
    SetNodeBoolean(node, "RangeChecking", RangeChecking);
    SetNodeBoolean(node, "InstanceChecking", InstanceChecking);
    SetNodeBoolean(node, "ConditionChecking", ConditionChecking);
    SetNodeBoolean(node, "LoopChecking", LoopChecking);
    SetNodeBoolean(node, "InlineMagics", InlineMagics);
    SetNodeBoolean(node, "EmitSourceLocation", EmitSourceLocation);
    SetNodeBoolean(node, "EmitRTTI", EmitRTTI);
    SetNodeBoolean(node, "Devirtualize", Devirtualize);
    SetNodeBoolean(node, "MainBody", MainBody);
    SetNodeBoolean(node, "CodePacking", CodePacking);
    SetNodeBoolean(node, "SmartLinking", SmartLinking);
    SetNodeInteger(node, "Verbosity", Verbosity);
}

void TProjectOptions::TCodegenOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TCodegenOptions>(&source)) {
        CodePacking = s->CodePacking;
        ConditionChecking = s->ConditionChecking;
        Devirtualize = s->Devirtualize;
        InstanceChecking = s->InstanceChecking;
        LoopChecking = s->LoopChecking;
        InlineMagics = s->InlineMagics;
        EmitRTTI = s->EmitRTTI;
        EmitSourceLocation = s->EmitSourceLocation;
        Obfuscation = s->Obfuscation;
        RangeChecking = s->RangeChecking;
        SmartLinking = s->SmartLinking;
        MainBody = s->MainBody;
        Verbosity = s->Verbosity;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Conditional defines

void TProjectOptions::TConditionalDefines::SetDefaults() {
    AutoRefresh = false;
    Defines.clear();
    HandleExceptions = false;
}

// Adds the defines to the caller's list without clearing it or removing duplicates. The two
// switches come first as fixed names, then the parts of Defines, split at blanks, commas and
// semicolons. For example "A, B;C" adds A, B and C: the blank after the comma gives an empty part
// at position 2, which is skipped. Other white space, such as a tab or a line break, does not
// separate and stays within a name.
void TProjectOptions::TConditionalDefines::AppendTo(std::vector<std::string>& list) const {
    if (AutoRefresh) list.push_back("ORVEL_INTERNAL_AUTO_REFRESH");
    if (HandleExceptions) list.push_back("ORVEL_INTERNAL_HANDLE_EXCEPTIONS");
    std::size_t start = 0;
    while (start < Defines.size()) {
        std::size_t end = Defines.find_first_of(" ,;", start);
        // The last part has no separator after it and ends at the end of the text. Without this
        // replacement, npos + 1 below would wrap round to 0 and the loop would start over for
        // ever.
        if (end == std::string::npos) end = Defines.size();
        // Neighbouring, leading or trailing separators give a part of length zero, which must not
        // reach the list as an empty define.
        if (end > start) list.push_back(Defines.substr(start, end - start));
        // Steps over the separator. After the last part, start becomes size + 1, which ends the
        // loop.
        start = end + 1;
    }
}

void TProjectOptions::TConditionalDefines::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "AutoRefresh", AutoRefresh);
    // The element is called "ConditionalDefines" although the field is Defines; WriteToNode has to
    // use the same element name.
    ReadNodeValue(node, "ConditionalDefines", Defines);
    ReadNodeValue(node, "HandleExceptions", HandleExceptions);
}

void TProjectOptions::TConditionalDefines::WriteToNode(pugi::xml_node node) {
    writeTextIfAny(node, "ConditionalDefines", Defines);
    SetNodeBoolean(node, "HandleExceptions", HandleExceptions);
    SetNodeBoolean(node, "AutoRefresh", AutoRefresh);
}

void TProjectOptions::TConditionalDefines::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TConditionalDefines>(&source)) {
        AutoRefresh = s->AutoRefresh;
        Defines = s->Defines;
        HandleExceptions = s->HandleExceptions;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Linker

void TProjectOptions::TLinkerOptions::SetDefaults() {
    CompressCSS = false;
    EmbedJavaScript = true;
    ExternalCSS = false;
    GenerateMobileManifest = true;
    GenerateChromeManifest = false;
    GenerateFireFoxManifest = false;
    GenerateWidgetPackageConfigXML = false;
    SourceMap = false;
    // Not empty, unlike most text defaults here, which is why WriteToNode writes Theme without the
    // test for empty text.
    Theme = "iOS.css";
    CustomTheme = false;
}

void TProjectOptions::TLinkerOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "CompressCSS", CompressCSS);
    ReadNodeValue(node, "EmbedJavaScript", EmbedJavaScript);
    ReadNodeValue(node, "ExternalCSS", ExternalCSS);
    // The older name first, so that the current one wins.
    ReadNodeValue(node, "GenerateManifest", GenerateMobileManifest);
    // With "GenerateManifest" false and "GenerateMobileManifest" true the result is true; with
    // only the older element present, its value stays. WriteToNode writes the current name only.
    ReadNodeValue(node, "GenerateMobileManifest", GenerateMobileManifest);
    ReadNodeValue(node, "GenerateChromeManifest", GenerateChromeManifest);
    ReadNodeValue(node, "GenerateFireFoxManifest", GenerateFireFoxManifest);
    ReadNodeValue(node, "GenerateWidgetPackageConfigXML", GenerateWidgetPackageConfigXML);
    ReadNodeValue(node, "SourceMap", SourceMap);
    ReadNodeValue(node, "Theme", Theme);
    ReadNodeValue(node, "CustomTheme", CustomTheme);
}

void TProjectOptions::TLinkerOptions::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "SourceMap", SourceMap);
    SetNodeBoolean(node, "CompressCSS", CompressCSS);
    SetNodeBoolean(node, "GenerateMobileManifest", GenerateMobileManifest);
    SetNodeBoolean(node, "GenerateChromeManifest", GenerateChromeManifest);
    SetNodeBoolean(node, "GenerateFireFoxManifest", GenerateFireFoxManifest);
    SetNodeBoolean(node, "GenerateWidgetPackageConfigXML", GenerateWidgetPackageConfigXML);
    SetNodeBoolean(node, "ExternalCSS", ExternalCSS);
    // Written even when empty: a missing element would leave "iOS.css" in place on the next read,
    // and a cleared theme would return.
    SetNodeText(node, "Theme", Theme);
    SetNodeBoolean(node, "CustomTheme", CustomTheme);
    SetNodeBoolean(node, "EmbedJavaScript", EmbedJavaScript);
}

void TProjectOptions::TLinkerOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TLinkerOptions>(&source)) {
        CompressCSS = s->CompressCSS;
        EmbedJavaScript = s->EmbedJavaScript;
        ExternalCSS = s->ExternalCSS;
        GenerateMobileManifest = s->GenerateMobileManifest;
        GenerateChromeManifest = s->GenerateChromeManifest;
        GenerateFireFoxManifest = s->GenerateFireFoxManifest;
        GenerateWidgetPackageConfigXML = s->GenerateWidgetPackageConfigXML;
        SourceMap = s->SourceMap;
        Theme = s->Theme;
        CustomTheme = s->CustomTheme;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Output

void TProjectOptions::TOutputOptions::SetDefaults() {
    // An HTML page in "www/" is the normal output. AssignTo of the older options gives the same
    // folder to projects that are not JavaScript only.
    HtmlFileName = "index.html";
    JavaScriptFileName.clear();
    OutputFilePath = "www/";
}

void TProjectOptions::TOutputOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "HtmlFileName", HtmlFileName);
    ReadNodeValue(node, "JavaScriptFileName", JavaScriptFileName);
    readPath(node, "OutputFilePath", OutputFilePath);
}

void TProjectOptions::TOutputOptions::WriteToNode(pugi::xml_node node) {
    // Empty is the default here, so leaving the element out loses nothing, unlike the two settings
    // below.
    writeTextIfAny(node, "JavaScriptFileName", JavaScriptFileName);
    // Empty is a choice here (no page; the project folder itself), not the
    // default: an element that is missing would read back as the default.
    SetNodeText(node, "HtmlFileName", HtmlFileName);
    SetNodeText(node, "OutputFilePath", OutputFilePath);
}

void TProjectOptions::TOutputOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TOutputOptions>(&source)) {
        HtmlFileName = s->HtmlFileName;
        JavaScriptFileName = s->JavaScriptFileName;
        OutputFilePath = s->OutputFilePath;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Import

void TProjectOptions::TImportOptions::SetDefaults() {
    // All three texts are empty by default, which lets WriteToNode leave out the unset ones.
    DataSnapUnit.clear();
    DataSnapUrl.clear();
    RODLFile.clear();
}

void TProjectOptions::TImportOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ReadNodeValue(node, "DataSnapUnit", DataSnapUnit);
    ReadNodeValue(node, "DataSnapUrl", DataSnapUrl);
    // A file path, so it goes through readPath; the unit name and the URL above are taken as they
    // stand.
    readPath(node, "RODLFile", RODLFile);
}

void TProjectOptions::TImportOptions::WriteToNode(pugi::xml_node node) {
    writeTextIfAny(node, "RODLFile", RODLFile);
    writeTextIfAny(node, "DataSnapUrl", DataSnapUrl);
    writeTextIfAny(node, "DataSnapUnit", DataSnapUnit);
}

void TProjectOptions::TImportOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TImportOptions>(&source)) {
        DataSnapUnit = s->DataSnapUnit;
        DataSnapUrl = s->DataSnapUrl;
        RODLFile = s->RODLFile;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// Execution

void TProjectOptions::TExecutionOptions::SetDefaults() {
    ChromeDebuggingPort = 9222;
    ExecuteType = etInternalBrowser;
    PauseAfterExecution = false;
    ServeManifest = false;
    Server = true;
    ExecuteableName.clear();
    ExecuteableParams.clear();
}

void TProjectOptions::TExecutionOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The file holds the type one lower than the enumeration: a stored 2 becomes the enumeration
    // value 3. The bounds are therefore shifted by one as well, and the test comes before the
    // cast. A missing or out-of-range number keeps the current type.
    if (auto v = FindNodeInteger(node, "ExecuteType"); v && *v >= etNone - 1 && *v <= etChromeDebugger - 1)
        ExecuteType = static_cast<TExecuteType>(*v + 1);
    ReadNodeValue(node, "PauseAfterExecution", PauseAfterExecution);
    ReadNodeValue(node, "ServeManifest", ServeManifest);
    ReadNodeValue(node, "Server", Server);
    readPath(node, "ExecuteableName", ExecuteableName);
    ReadNodeValue(node, "ExecuteableParams", ExecuteableParams);
}

void TProjectOptions::TExecutionOptions::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "ServeManifest", ServeManifest);
    SetNodeBoolean(node, "Server", Server);
    SetNodeBoolean(node, "PauseAfterExecution", PauseAfterExecution);
    // Counterpart of the + 1 in ReadFromNode: the enumeration value 3 is stored as 2. Both shifts
    // must change together, or existing projects would start with a different execution type.
    SetNodeInteger(node, "ExecuteType", ExecuteType - 1);
    writeTextIfAny(node, "ExecuteableName", ExecuteableName);
    writeTextIfAny(node, "ExecuteableParams", ExecuteableParams);
}

void TProjectOptions::TExecutionOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TExecutionOptions>(&source)) {
        ExecuteType = s->ExecuteType;
        PauseAfterExecution = s->PauseAfterExecution;
        ServeManifest = s->ServeManifest;
        Server = s->Server;
        ExecuteableName = s->ExecuteableName;
        ExecuteableParams = s->ExecuteableParams;
        return;
    }
    TCustomXmlOptions::Assign(source);
}

// ---------------------------------------------------------------------------
// The whole options

void TProjectOptions::SetDefaults() {
    // Resets each section in turn. The conversion from the older options begins with this call, so
    // a section added to TProjectOptions has to be reset here too, or values of an earlier project
    // could survive the conversion.
    PostBuild.SetDefaults();
    PreBuild.SetDefaults();
    PreLink.SetDefaults();
    Compiler.SetDefaults();
    Codegen.SetDefaults();
    ConditionalDefines.SetDefaults();
    Linker.SetDefaults();
    Output.SetDefaults();
    Import.SetDefaults();
    Execution.SetDefaults();
}

// Chooses the format by the element's case, as XML names are case-sensitive. "Options" is read the
// normal way and wins if both elements exist; a null parent also takes that path, leaving its
// handling to the base class. Only without "Options" is the older "options" used. With neither of
// them, the current values stay untouched.
void TProjectOptions::ReadElement(pugi::xml_node parent, bool optional) {
    if (!parent || parent.child("Options")) {
        TXmlBase::ReadElement(parent, optional);
        return;
    }
    if (parent.child("options")) {
        // The older format has flat keys instead of sections, so it is read into an object of its
        // own first. Assign does not find a TProjectOptions in it and hands it to the base class;
        // the translation itself is in TOldProjectOptions::AssignTo.
        TOldProjectOptions old;
        old.ReadElement(parent);
        Assign(old);
    }
}

void TProjectOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // Each section looks for its own child element below this node, so the order of these calls
    // does not matter. The build events are read as optional because WriteToNode leaves out empty
    // ones.
    PostBuild.ReadElement(node, true);
    PreBuild.ReadElement(node, true);
    PreLink.ReadElement(node, true);
    Compiler.ReadElement(node);
    Codegen.ReadElement(node);
    ConditionalDefines.ReadElement(node);
    Linker.ReadElement(node);
    Output.ReadElement(node, true);
    Import.ReadElement(node);
    Execution.ReadElement(node);
}

void TProjectOptions::WriteToNode(pugi::xml_node node) {
    // The casts give the braced list one common element type, which the loop needs to visit the
    // three events through their base class. Events that answer IsEmpty get no element at all.
    for (TCustomBuild* event : {static_cast<TCustomBuild*>(&PostBuild), static_cast<TCustomBuild*>(&PreBuild),
                                static_cast<TCustomBuild*>(&PreLink)})
        if (!event->IsEmpty()) event->WriteElement(node);
    Compiler.WriteElement(node);
    Codegen.WriteElement(node);
    ConditionalDefines.WriteElement(node);
    Linker.WriteElement(node);
    Output.WriteElement(node);
    Import.WriteElement(node);
    Execution.WriteElement(node);
}

void TProjectOptions::Assign(const TXmlBase& source) {
    if (const auto* s = zod::As<TProjectOptions>(&source)) {
        // Assigning the options to themselves changes nothing and ends here.
        if (s == this) return;
        // Copies section by section through their own Assign. Each pair has the same class, which
        // the exact class test in TCustomBuild::Assign requires for the build events.
        PostBuild.Assign(s->PostBuild);
        PreBuild.Assign(s->PreBuild);
        PreLink.Assign(s->PreLink);
        Compiler.Assign(s->Compiler);
        Codegen.Assign(s->Codegen);
        ConditionalDefines.Assign(s->ConditionalDefines);
        Linker.Assign(s->Linker);
        Output.Assign(s->Output);
        Import.Assign(s->Import);
        Execution.Assign(s->Execution);
        return;
    }
    // Reached for any source that is not a TProjectOptions, among them the TOldProjectOptions
    // passed by ReadElement.
    TXmlBase::Assign(source);
}

// ---------------------------------------------------------------------------
// Older options

template <class F> void TOldProjectOptions::ForEachKey(F&& f) {
    // The single table that ties each older key to its field. Reading and writing both walk it, so
    // a key cannot differ between the two. The function object f receives the key and the field
    // itself, and the field's type (bool, int32_t or std::string) selects the overload in
    // TOldReader or TOldWriter. The keys are part of the file format and must stay exactly as
    // spelled, hyphens included.
    f("use_obfuscation", UseObfuscation);
    f("use_codepacking", UseCodePacking);
    f("use_rangechecking", UseRangeChecking);
    f("use_instancechecking", UseInstanceChecking);
    f("use_conditionchecking", UseConditionChecking);
    f("use_loopchecking", UseLoopChecking);
    f("use_noinlinemagics", UseNoInlineMagics);
    f("use_nosourcelocation", UseNoSourceLocation);
    f("use_nortti", UseNoRTTI);
    f("use_smartlinking", UseSmartLinking);
    f("use_sourcemap", UseSourceMap);
    f("use_compresscss", UseCompressCSS);
    f("use_assertions", UseAssertions);
    f("use_optimize", UseOptimize);
    f("use_closures", UseClosures);
    f("use_devirtualize", UseDevirtualize);
    f("use_generate_manifest", UseGenerateManifest);
    f("use_serve_manifest", UseServeManifest);
    f("use_server", UseServer);
    f("pause_after_execution", PauseAfterExecution);
    f("use_css_external", UseCssExternal);
    f("use_verbosity", UseVerbosity);
    f("use_css_theme", UseCssTheme);
    f("use_ro_rodl", UseRORodl);
    f("use_hints_level", UseHintsLevel);
    f("use_main_body", UseMainBody);
    f("javascript_only", JavaScriptOnly);
    f("use_custom_template", UseCustomTemplate);
    f("use_custom_theme", UseCustomTheme);
    f("output_name", OutputName);
    f("execute_type", ExecuteType);
    f("executeable_name", ExecuteableName);
    f("executeable_params", ExecuteableParams);
    f("use_pre-build_script", UsePreBuildScript);
    f("pre-build_script", PreBuildScript);
    f("use_pre-link_script", UsePreLinkScript);
    f("pre-link_script", PreLinkScript);
    f("use_post-build_script", UsePostBuildScript);
    f("post-build_script", PostBuildScript);
    f("conditional_defines", ConditionalDefines);
    f("handle_exceptions", HandleExceptions);
    f("auto_refresh", AutoRefresh);
}

namespace {

// Each overload passes the field's present value as the fallback, so a missing key leaves the
// field unchanged. The parameters are non-const references: a field of a type without an overload
// fails to compile instead of being converted.
struct TOldReader {
    pugi::xml_node node;
    void operator()(const char* key, bool& v) const { v = GetNodeBoolean(node, key, v); }
    void operator()(const char* key, int32_t& v) const { v = GetNodeInteger(node, key, v); }
    void operator()(const char* key, std::string& v) const { v = GetNodeText(node, key, v); }
};

// Takes the same calls as TOldReader but only reads the fields. The overloads must match the field
// types exactly: a plain character pointer, for example, would choose the bool overload over the
// string one.
struct TOldWriter {
    pugi::xml_node node;
    void operator()(const char* key, bool v) const { SetNodeBoolean(node, key, v); }
    void operator()(const char* key, int32_t v) const { SetNodeInteger(node, key, v); }
    void operator()(const char* key, const std::string& v) const { SetNodeText(node, key, v); }
};

} // namespace

void TOldProjectOptions::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    ForEachKey(TOldReader{node});
}

// Unlike the current sections, the older format writes empty texts too, as every key in the table
// gets its element.
void TOldProjectOptions::WriteToNode(pugi::xml_node node) { ForEachKey(TOldWriter{node}); }

// Translates the flat older settings into the sections of a TProjectOptions; any other destination
// is left to the base class. The steps below rely on the defaults being set first and then
// overwritten.
void TOldProjectOptions::AssignTo(TXmlBase& dest) const {
    auto* o = zod::As<TProjectOptions>(&dest);
    if (!o) {
        TXmlBase::AssignTo(dest);
        return;
    }
    // Clears out whatever the destination held. Settings without an older key, such as
    // GenerateFireFoxManifest, get their value from here, and so does HintsLevel when the older
    // number is out of range.
    o->SetDefaults();
    o->Codegen.Obfuscation = UseObfuscation;
    o->Codegen.CodePacking = UseCodePacking;
    o->Codegen.RangeChecking = UseRangeChecking;
    o->Codegen.InstanceChecking = UseInstanceChecking;
    o->Codegen.ConditionChecking = UseConditionChecking;
    o->Codegen.LoopChecking = UseLoopChecking;
    // The older key is a negative switch and the current one positive, so the value is turned
    // round: "use_noinlinemagics" true gives InlineMagics false. The same holds for the source
    // location and RTTI below.
    o->Codegen.InlineMagics = !UseNoInlineMagics;
    o->Codegen.EmitSourceLocation = !UseNoSourceLocation;
    o->Codegen.EmitRTTI = !UseNoRTTI;
    o->Codegen.SmartLinking = UseSmartLinking;
    o->Codegen.Devirtualize = UseDevirtualize;
    o->Codegen.Verbosity = UseVerbosity;
    o->Codegen.MainBody = UseMainBody;
    o->Linker.SourceMap = UseSourceMap;
    o->Linker.CompressCSS = UseCompressCSS;
    o->Linker.GenerateMobileManifest = UseGenerateManifest;
    o->Linker.ExternalCSS = UseCssExternal;
    // Despite its prefix, UseCssTheme is not a switch but the text of the theme; the switch is
    // UseCustomTheme.
    o->Linker.Theme = UseCssTheme;
    o->Linker.CustomTheme = UseCustomTheme;
    // The older format has no key for this setting or the next, so both get fixed values, equal to
    // the defaults of TLinkerOptions.
    o->Linker.EmbedJavaScript = true;
    o->Linker.GenerateChromeManifest = false;
    o->Compiler.Assertions = UseAssertions;
    o->Compiler.Optimize = UseOptimize;
    // Same range test as in TCompilerOptions::ReadFromNode, needed because the older field is a
    // plain integer.
    if (UseHintsLevel >= zod::hlDisabled && UseHintsLevel <= zod::hlPedantic)
        o->Compiler.HintsLevel = static_cast<zod::TzodHintsLevel>(UseHintsLevel);
    o->Execution.ServeManifest = UseServeManifest;
    o->Execution.Server = UseServer;
    // The older number is also one below the enumeration, so 2 becomes 3, just as in
    // TExecutionOptions::ReadFromNode.
    if (ExecuteType >= etNone - 1 && ExecuteType + 1 <= etChromeDebugger)
        o->Execution.ExecuteType = static_cast<TExecuteType>(ExecuteType + 1);
    o->Execution.ExecuteableName = NormalizePathSeparators(ExecuteableName);
    o->Execution.ExecuteableParams = ExecuteableParams;
    // UseRORodl holds a path rather than a switch and gets the same separator treatment that
    // readPath gives the current element.
    o->Import.RODLFile = NormalizePathSeparators(UseRORodl);
    o->Import.DataSnapUnit.clear();
    o->Import.DataSnapUrl.clear();
    // The switch and the script are carried over separately, so a script that was switched off is
    // kept and can be enabled again.
    o->PreBuild.Enabled = UsePreBuildScript;
    o->PreBuild.Script = PreBuildScript;
    o->PreLink.Enabled = UsePreLinkScript;
    o->PreLink.Script = PreLinkScript;
    o->PostBuild.Enabled = UsePostBuildScript;
    o->PostBuild.Script = PostBuildScript;

    // The older format has one output name for either kind of project. If it is empty, the
    // fallback depends on the kind: "output.js" for JavaScript only, otherwise "index.html".
    std::string base = OutputName.empty() ? (JavaScriptOnly ? "output.js" : "index.html") : OutputName;
    // The current format has no JavaScript-only switch; an empty HtmlFileName says that no page is
    // made. An output name "app.html" thus becomes the script "app.js" in "output/", with no page.
    if (JavaScriptOnly) {
        o->Output.HtmlFileName.clear();
        o->Output.JavaScriptFileName = ChangeFileExt(base, ExtJs);
        o->Output.OutputFilePath = "output/";
    } else {
        // Here the page gets the name and the script name stays empty: "app.js" as the older
        // output name becomes "app.html" in "www/".
        o->Output.HtmlFileName = ChangeFileExt(base, ExtHtml);
        o->Output.JavaScriptFileName.clear();
        o->Output.OutputFilePath = "www/";
    }
}

} // namespace orvel
