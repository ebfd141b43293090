/*
 * Builds the script unit through which a build's templates read the project, its options and the
 * results of the build. The constructor runs Declare once, which registers script types together
 * with closures that hold this module. Project data is not copied into script objects: a getter
 * goes through BoundCompiler when a script reads the property, so Compiler has to be set before
 * that read but not before construction. Nested script objects such as Options or Version are
 * therefore mere paths to the same project, and it does not matter how many of them exist. The tag
 * methods assemble HTML text from the same source and serve as getters themselves.
 */
#include "Orvel.API.Compiler.h"

#include <tuple>

#include "Orvel.Common.ProjectCompiler.h"
#include "zodScriptObjects.h"
#include "zodSymbols.h"
#include "zodXPlatform.h"

using namespace zod;

namespace orvel {

namespace {

// Host strings are UTF-8 and script strings are UTF-16, so text crosses the border here or through
// toUtf8 on the way back.
UnicodeString U16(const std::string& s) { return UnicodeString::fromUtf8(s); }

// The words are written into the content of the meta tags, so they are part of the HTML output and
// not just display text.
const char* YesNo(bool v) { return v ? "yes" : "no"; }

// Sets a script array as the result of the running function. The element type comes from that
// function's own declaration: for a result of type TStringArray the first Typ is the array and the
// second its element, String. An empty list gives an array of length 0, not an unset result.
void ReturnStrings(TProgramInfo& info, const std::vector<std::string>& items) {
    TTypeSymbol* elementType = info.FuncSym() && info.FuncSym()->Typ ? info.FuncSym()->Typ->Typ : nullptr;
    RefPtr<TScriptDynamicArray> arr = TScriptDynamicArray::CreateNewArray(elementType);
    // The length is set before the loop because the items are stored by index and not appended.
    arr->SetArrayLength(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) arr->SetAsString(static_cast<int32_t>(i), U16(items[i]));
    // The cast hands the Variant the array's script interface instead of a pointer to the
    // implementing class.
    info.SetResultAsVariant(Variant(static_cast<IScriptDynArray*>(arr.get())));
}

// The object in Self's field, made by its class's constructor on first read.
void ReturnField(TProgramInfo& info, const char16_t* field, const char16_t* className) {
    // Self is the script object whose getter is running, so the made object is kept per script
    // object. The class named here has to fit the declared type of the field, as the new value is
    // stored in it without a further check here.
    RefPtr<IInfo> member = info.GetVars(u"Self")->Member(field);
    if (member->Value().IsClear()) {
        // The constructor gets nullptr as its host object. That is enough for these classes,
        // because their getters ignore the host object and reach the project through their
        // closures.
        RefPtr<IInfo> made = info.GetVars(className)->GetConstructor(u"Create", nullptr)->Call();
        member->SetValue(made->Value());
    }
    // Read back from the field on both paths, so the first read and later ones return the same
    // object.
    info.SetResultAsVariant(member->Value());
}

} // namespace

// Compiler is still null at this point. Declare only registers closures and calls none of them,
// which is why the unit can be built before a build is bound.
TCompilerAPI::TCompilerAPI() {
    TzodUnit& unit = AddUnit(u"OrvelAPI.ProjectCompiler");
    Declare(unit);
}

// Detaches the module from its script while the object is still whole, since the closures of the
// unit refer to it.
TCompilerAPI::~TCompilerAPI() { SetScript(nullptr); }

// The one gate to the build for the getters and the tag methods. An unbound module ends in an
// exception with a readable text instead of a null dereference.
TCustomProjectCompiler& TCompilerAPI::BoundCompiler() const {
    if (!Compiler) throw zod::Exception("The template is not bound to a build");
    return *Compiler;
}

std::string TCompilerAPI::InlineScriptTag() const {
    TCustomProjectCompiler& c = BoundCompiler();
    // Tests the same option as LinkedScriptTag with the opposite sense, so with a project exactly
    // one of the two gives text and a page template can name both. A build without a project gives
    // an empty text from both.
    if (!c.Project() || !c.Project()->Options.Linker.EmbedJavaScript) return {};
    // No line break follows the opening tag, so the first line of the list below continues on the
    // same line after a tab.
    std::string s = "\t<script type=\"text/javascript\">";
    for (const char* line : {"/* This prevents the window being moved by touches,", "  to give the impression of a native app */",
                             "document.ontouchmove = function(e) { e.preventDefault(); }"})
        s += std::string("\t") + line + "\r\n";
    s += "\r\n";
    // The list forms a single JavaScript comment: the first line opens it and the last one closes
    // it, so the lines have to stay together and in this order.
    for (const char* line : {"/* Note: If you build with the CSS as an external file,",
                             "the app may execute before the CSS has been properly loaded.",
                             "You may want to use a different bootstrap mechanism. jQuery",
                             "provides a good preloading mechanism for instance. */"})
        s += std::string("\t") + line + "\r\n";
    s += "\r\n";
    // The generated code becomes the body of a function. It runs when onload calls bootstrap,
    // after the page has loaded, and its top-level declarations are local to that function.
    s += "\tfunction bootstrap() { " + c.GeneratedJavaScript + " }\r\n";
    s += "\twindow.onload = function () { bootstrap(); }\r\n";
    s += "\t</script>\r\n";
    return s;
}

std::string TCompilerAPI::LinkedScriptTag() const {
    TCustomProjectCompiler& c = BoundCompiler();
    if (!c.Project() || c.Project()->Options.Linker.EmbedJavaScript) return {};
    std::string s = "  <script type=\"text/javascript\">";
    // The closing tag is the last entry of this list, because the linked file needs a script
    // element of its own: browsers ignore inline code in an element that has a src attribute.
    for (const char* line : {"/* This prevents the window being moved by touches,", "  to give the impression of a native app */",
                             "document.ontouchmove = function(e) { e.preventDefault(); }", "  </script>"})
        s += std::string("\t") + line + "\r\n";
    s += "\r\n";
    // The file the link writes: the option may be empty (the page's name with
    // ".js") or name the project.
    std::string file = c.LinkedJavaScriptName().empty() ? c.Project()->Options.Output.JavaScriptFileName : c.LinkedJavaScriptName();
    // A name reported by the compiler wins over the option. With "main.js" from
    // LinkedJavaScriptName and "app.js" in the options the tag says src="main.js"; only an empty
    // reported name falls back to "app.js".
    s += "\t<script type=\"text/javascript\" src=\"" + file + "\"></script>\r\n";
    return s;
}

std::string TCompilerAPI::MetaDataTags() const {
    TCustomProjectCompiler& c = BoundCompiler();
    // Without a project the tags are an empty text, whereas the sibling getters of TMetaData throw
    // through the project lookup. Without a bound compiler both throw.
    if (!c.Project()) return {};
    const TOrvelProject::TAppleSpecific& a = c.Project()->AppleSpecific;
    // The first tag has no indent and the last one no line break, so the place in the template
    // that takes the text supplies both. The lines between start with a tab and end with CR LF.
    std::string s = "<meta charset=\"UTF-8\" />\r\n";
    // The same setting is written twice, once under Apple's name and once under the general one,
    // as browsers differ in which they read.
    s += std::string("\t<meta name=\"apple-mobile-web-app-capable\" content=\"") + YesNo(a.WebAppCapable()) + "\">\r\n";
    s += std::string("\t<meta name=\"mobile-web-app-capable\" content=\"") + YesNo(a.WebAppCapable()) + "\">\r\n";
    s += std::string("\t<meta name=\"format-detection\" content=\"telephone=") + YesNo(a.FormatDetection()) + "\">\r\n";
    s += "\t<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"" + a.StatusBarStyle() + "\">\r\n";
    s += "\t<meta name=\"viewport\" content=\"width=device-width, maximum-scale=1.0, initial-scale=1.0, user-scalable=no\"/>";
    return s;
}

// Fills the unit from the ground up: arrays and enumerations, then the option classes, then the
// classes that contain them, and the global objects last. The local helpers that capture by
// reference are used only while this method runs; whatever a closure needs later is captured by
// value.
void TCompilerAPI::Declare(TzodUnit& unit) {
    TzodArray& strings = unit.Arrays.Add(u"TStringArray");
    strings.DataType = u"String";
    strings.SetIsDynamic(true);
    auto enumeration = [&unit](const char16_t* name, std::initializer_list<const char16_t*> elements) {
        // Elements are added without explicit numbers, so their order is their meaning. The
        // getters for HintsLevel and Verbosity return the host's number unchanged, and reordering
        // a list here would make scripts see another element for the same setting.
        TzodEnumeration& e = unit.Enumerations.Add(name);
        for (const char16_t* element : elements) e.Element(element);
    };
    enumeration(u"THintLevel", {u"hlDisabled", u"hlNormal", u"hlStrict", u"hlPedantic"});
    enumeration(u"TVerbosity", {u"vbNone", u"vbNormal", u"vbVerbose"});
    enumeration(u"TExecuteType", {u"etInternalBrowser", u"etExternalBrowser", u"etCustomBrowser", u"etNodeJs",
                                   u"etEspruino", u"etChromeDebugger"});
    enumeration(u"TzodCompilerOptions", {u"coOptimize", u"coSymbolDictionary", u"coContextMap", u"coAssertion",
                                          u"coHintsDisabled", u"coWarningsDisabled", u"coExplicitUnitUses",
                                          u"coAllowClosures"});

    // The explicit reference in the return type matters: with a deduced type the lambda would
    // return a copy of the whole project on each property read.
    auto project = [this]() -> TOrvelProject& {
        TCustomProjectCompiler& c = BoundCompiler();
        if (!c.Project()) throw zod::Exception("The build has no project");
        return *c.Project();
    };
    using TGetter = std::function<void(TProgramInfo&)>;
    // A read-only property over a private getter method.
    auto property = [](TzodClass& cls, const char16_t* name, const char16_t* type, const char16_t* getter, TGetter get,
                       TzodVisibility visibility = cvPrivate) {
        // The same type name goes to the getter and to the property, so the two cannot drift
        // apart. The getter is a script method of its own, hence its name must differ from the
        // other members of the class.
        TzodMethod& m = cls.Methods.Add(getter);
        m.Returns(type);
        m.Visibility = visibility;
        // The host object is dropped on purpose: get already knows its source, so the property
        // works on whichever script object it is read.
        m.Eval([get](TProgramInfo& info, TObject*) { get(info); });
        cls.Properties.Add(name).Type(type).Read(getter);
    };
    // The three wrappers text, flag and number turn a plain host function into a getter with the
    // matching result setter. They copy the function into the getter, which is called long after
    // Declare has returned.
    auto text = [](std::function<std::string()> f) -> TGetter {
        return [f](TProgramInfo& info) { info.SetResultAsString(U16(f())); };
    };
    auto flag = [](std::function<bool()> f) -> TGetter {
        return [f](TProgramInfo& info) { info.SetResultAsBoolean(f()); };
    };
    auto number = [](std::function<int64_t()> f) -> TGetter {
        return [f](TProgramInfo& info) { info.SetResultAsInteger(f()); };
    };
    // Looks the options up anew on each call and returns them by reference, so a changed option
    // shows at the next read.
    auto opts = [project]() -> TProjectOptions& { return project().Options; };

    // --- the project's parts (leaves first: members name only declared types)
    TzodClass& version = unit.Classes.Add(u"TVersion");
    property(version, u"Major", u"Integer", u"GetMajor", number([project]() { return project().Version.Major(); }));
    property(version, u"Minor", u"Integer", u"GetMinor", number([project]() { return project().Version.Minor(); }));
    property(version, u"Revision", u"Integer", u"GetRevision", number([project]() { return project().Version.Revision(); }));

    TzodClass& meta = unit.Classes.Add(u"TMetaData");
    property(meta, u"Author", u"String", u"GetAuthor", text([project]() { return project().MetaData.Author(); }));
    property(meta, u"Company", u"String", u"GetCompany", text([project]() { return project().MetaData.Company(); }));
    property(meta, u"Description", u"String", u"GetDescription",
             text([project]() { return project().MetaData.Description(); }));
    property(meta, u"Keywords", u"String", u"GetKeywords", text([project]() { return project().MetaData.Keywords(); }));
    property(meta, u"Notes", u"String", u"GetNotes", text([project]() { return project().MetaData.Notes(); }));
    property(meta, u"Url", u"String", u"GetUrl", text([project]() { return project().MetaData.Url(); }));
    property(meta, u"AsTags", u"String", u"GetAsTags", text([this]() { return MetaDataTags(); }));

    TzodClass& apple = unit.Classes.Add(u"TAppleSpecific");
    property(apple, u"WebAppCapable", u"Boolean", u"GetWebAppCapable",
             flag([project]() { return project().AppleSpecific.WebAppCapable(); }));
    property(apple, u"WebAppStatusBarStyle", u"String", u"GetWebAppStatusBarStyle",
             text([project]() { return project().AppleSpecific.StatusBarStyle(); }));
    property(apple, u"FormatDetection", u"Boolean", u"GetFormatDetection",
             flag([project]() { return project().AppleSpecific.FormatDetection(); }));
    TzodClass& vendor = unit.Classes.Add(u"TVendorSpecific");
    vendor.Fields.Add(u"AppleSpecific").Type(u"TAppleSpecific");

    TzodClass& compilerOptions = unit.Classes.Add(u"TCompilerOptions");
    property(compilerOptions, u"Assertions", u"Boolean", u"GetAssertions", flag([opts]() { return opts().Compiler.Assertions; }));
    property(compilerOptions, u"Optimize", u"Boolean", u"GetOptimize", flag([opts]() { return opts().Compiler.Optimize; }));
    // The host value is passed on as its number with no shift, unlike ExecuteType below, so host
    // and script have to number the levels alike.
    property(compilerOptions, u"HintsLevel", u"THintLevel", u"GetHintsLevel",
             number([opts]() { return int64_t(opts().Compiler.HintsLevel); }));

    TzodClass& codegen = unit.Classes.Add(u"TCodegenOptions");
    using TCodegen = TProjectOptions::TCodegenOptions;
    using TLinker = TProjectOptions::TLinkerOptions;
    // Switches of one options section, each read through its getter.
    auto switches = [&]<class TSection>(TzodClass& cls, TSection TProjectOptions::*section,
                                       std::initializer_list<std::tuple<const char16_t*, const char16_t*, bool TSection::*>> list) {
        // Each entry gives the property name, the getter name and a pointer to the bool member.
        // The section pointer fixes TSection, so a list cannot mix members of two sections.
        for (const auto& entry : list) {
            // Copied out of the entry because the list lives only as long as the call. The getter
            // keeps both member pointers by value: for Inlining it ends up reading
            // project().Options.Codegen.InlineMagics.
            bool TSection::*field = std::get<2>(entry);
            property(cls, std::get<0>(entry), u"Boolean", std::get<1>(entry),
                     flag([opts, section, field]() { return (opts().*section).*field; }));
        }
    };
    switches(codegen, &TProjectOptions::Codegen,
             {{u"RangeChecking", u"GetRangeChecking", &TCodegen::RangeChecking},
              {u"InstanceChecking", u"GetInstanceChecking", &TCodegen::InstanceChecking},
              {u"ConditionChecking", u"GetConditionChecking", &TCodegen::ConditionChecking},
              {u"LoopChecking", u"GetLoopChecking", &TCodegen::LoopChecking},
              {u"Inlining", u"GetInlining", &TCodegen::InlineMagics},
              {u"EmitRTTI", u"GetEmitRTTI", &TCodegen::EmitRTTI},
              {u"Devirtualize", u"GetDevirtualize", &TCodegen::Devirtualize},
              {u"EmitSourceLocation", u"GetEmitSourceLocation", &TCodegen::EmitSourceLocation},
              {u"SmartLinking", u"GetSmartLinking", &TCodegen::SmartLinking},
              {u"CodePacking", u"GetCodePacking", &TCodegen::CodePacking},
              {u"Obfuscation", u"GetObfuscation", &TCodegen::Obfuscation},
              {u"MainBody", u"GetMainBody", &TCodegen::MainBody}});
    property(codegen, u"Verbosity", u"TVerbosity", u"GetVerbosity", number([opts]() { return int64_t(opts().Codegen.Verbosity); }));

    // The getters of this class are protected instead of private; the properties over them are
    // declared like the others.
    TzodClass& defines = unit.Classes.Add(u"TConditionalDefines");
    property(defines, u"AutoRefresh", u"Boolean", u"GetAutoRefresh",
             flag([opts]() { return opts().ConditionalDefines.AutoRefresh; }), cvProtected);
    property(defines, u"HandleExceptions", u"Boolean", u"GetHandleExceptions",
             flag([opts]() { return opts().ConditionalDefines.HandleExceptions; }), cvProtected);
    property(defines, u"Custom", u"String", u"GetCustom", text([opts]() { return opts().ConditionalDefines.Defines; }), cvProtected);

    TzodClass& linker = unit.Classes.Add(u"TLinkerOptions");
    property(linker, u"Theme", u"String", u"GetTheme", text([opts]() { return opts().Linker.Theme; }));
    switches(linker, &TProjectOptions::Linker,
             {{u"SourceMap", u"GetSourceMap", &TLinker::SourceMap},
              {u"UseCustomTheme", u"GetUseCustomTheme", &TLinker::CustomTheme},
              {u"GenerateMobileManifest", u"GetGenMobileManifest", &TLinker::GenerateMobileManifest},
              {u"GenerateChromeManifest", u"GetGenChromeManifest", &TLinker::GenerateChromeManifest},
              {u"GenerateFireFoxManifest", u"GetGenFireFoxManifest", &TLinker::GenerateFireFoxManifest},
              {u"ExternalCSS", u"GetExternalCSS", &TLinker::ExternalCSS},
              {u"CompressCSS", u"GetCompressCSS", &TLinker::CompressCSS},
              {u"EmbedJavaScript", u"GetEmbedJavaScript", &TLinker::EmbedJavaScript}});

    TzodClass& output = unit.Classes.Add(u"TOutputOptions");
    property(output, u"JavaScriptFileName", u"String", u"GetJSFileName", text([opts]() { return opts().Output.JavaScriptFileName; }));
    property(output, u"HtmlFileName", u"String", u"GetHtmlFileName", text([opts]() { return opts().Output.HtmlFileName; }));
    property(output, u"OutputFilePath", u"String", u"GetOutputFilePath", text([opts]() { return opts().Output.OutputFilePath; }));

    TzodClass& import = unit.Classes.Add(u"TImportOptions");
    property(import, u"RemObjectsRODLFile", u"String", u"GetRODL", text([opts]() { return opts().Import.RODLFile; }));
    property(import, u"DataSnapServiceUrl", u"String", u"GetDSUrl", text([opts]() { return opts().Import.DataSnapUrl; }));
    property(import, u"DataSnapUnitName", u"String", u"GetDSUnit", text([opts]() { return opts().Import.DataSnapUnit; }));

    TzodClass& execution = unit.Classes.Add(u"TExecutionOptions");
    // The host numbers "none" first; the script type starts at the internal browser.
    property(execution, u"ExecuteType", u"TExecuteType", u"GetExecuteType", number([opts]() {
                 // Host 1 becomes 0, etInternalBrowser, and host 4 becomes 3, etNodeJs. Host 0
                 // would give -1, which is no element of the script type, so it is raised to 0 and
                 // reads as the internal browser too.
                 int64_t t = int64_t(opts().Execution.ExecuteType) - 1;
                 return t < 0 ? 0 : t;
             }));
    property(execution, u"ExecuteableName", u"String", u"GetExecuteableName", text([opts]() { return opts().Execution.ExecuteableName; }));
    property(execution, u"ExecuteableParams", u"String", u"GetExecuteableParams",
             text([opts]() { return opts().Execution.ExecuteableParams; }));
    property(execution, u"ServeManifest", u"Boolean", u"GetServeManifest", flag([opts]() { return opts().Execution.ServeManifest; }));
    property(execution, u"UseServer", u"Boolean", u"GetUseServer", flag([opts]() { return opts().Execution.Server; }));
    property(execution, u"PauseAfterExecution", u"Boolean", u"GetPauseAfterExecution",
             flag([opts]() { return opts().Execution.PauseAfterExecution; }));
    property(execution, u"ChromeDebuggingPort", u"Integer", u"GetChromeDebuggingPort",
             number([opts]() { return int64_t(opts().Execution.ChromeDebuggingPort); }));

    TzodClass& options = unit.Classes.Add(u"TOptions");
    // Static, so the constructor's closure can use the table without capturing it and still find
    // it after Declare has returned. The same table drives the fields and their creation, which
    // keeps the two in step.
    static const std::pair<const char16_t*, const char16_t*> cSections[] = {
        {u"Compiler", u"TCompilerOptions"}, {u"Codegen", u"TCodegenOptions"}, {u"ConditionalDefines", u"TConditionalDefines"},
        {u"Linker", u"TLinkerOptions"},     {u"Output", u"TOutputOptions"},   {u"Import", u"TImportOptions"},
        {u"Execution", u"TExecutionOptions"}};
    for (auto [name, type] : cSections) options.Fields.Add(name).Type(type);
    // The sections are plain fields without a getter that could make them on demand, so the
    // constructor has to fill each one. A section left out would be unset when a template reads
    // something like Options.Linker.Theme.
    options.Constructors.Add(u"Create").Eval([](TProgramInfo& info, TObject*&) {
        RefPtr<IInfo> self = info.GetVars(u"Self");
        for (auto [name, type] : cSections)
            self->Member(name)->SetValue(info.GetVars(type)->GetConstructor(u"Create", nullptr)->Call()->Value());
    });

    TzodClass& proj = unit.Classes.Add(u"TProject");
    for (auto [name, type] : {std::pair{u"FOptions", u"TOptions"}, std::pair{u"FVersion", u"TVersion"},
                              std::pair{u"FMetaData", u"TMetaData"}, std::pair{u"FVendorSpecific", u"TVendorSpecific"}})
        proj.Fields.Add(name).Type(type).Visibility = cvPrivate;
    // Creates the options at once; the version and the metadata wait for ReturnField. GetOptions
    // goes through ReturnField as well, which makes the object if the field is still clear at that
    // time.
    proj.Constructors.Add(u"Create").Eval([](TProgramInfo& info, TObject*&) {
        info.GetVars(u"Self")->Member(u"FOptions")->SetValue(info.GetVars(u"TOptions")->GetConstructor(u"Create", nullptr)->Call()->Value());
    });
    property(proj, u"Title", u"String", u"GetTitle", text([project]() { return project().Name(); }));
    property(proj, u"Options", u"TOptions", u"GetOptions", [](TProgramInfo& info) { ReturnField(info, u"FOptions", u"TOptions"); });
    property(proj, u"MetaData", u"TMetaData", u"GetMetaData", [](TProgramInfo& info) { ReturnField(info, u"FMetaData", u"TMetaData"); });
    property(proj, u"Version", u"TVersion", u"GetVersion", [](TProgramInfo& info) { ReturnField(info, u"FVersion", u"TVersion"); });

    // --- TCompiler
    TzodClass& compiler = unit.Classes.Add(u"TCompiler");
    compiler.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*&) {});
    TzodMethod& resources = compiler.Methods.Add(u"Resources");
    resources.Param(u"mimeType", u"String").Returns(u"TStringArray").SetOverloaded();
    resources.ClassMethod();
    // The parameter is a mask compared with the type half of each resource entry, and the result
    // holds the name halves in the order of the build's list. No match gives an empty array.
    resources.Eval([this](TProgramInfo& info, TObject*) {
        std::string mask = info.GetParamAsString(0).toUtf8();
        std::vector<std::string> names;
        for (const std::string& entry : BoundCompiler().Resources) {
            auto [name, type] = TCustomProjectCompiler::SplitResource(entry);
            if (MatchesMask(U16(type), U16(mask))) names.push_back(name);
        }
        ReturnStrings(info, names);
    });
    TzodMethod& icons = compiler.Methods.Add(u"AppleTouchIcons");
    icons.Returns(u"TStringArray").ClassMethod();
    icons.Eval([](TProgramInfo& info, TObject*) { ReturnStrings(info, {}); });
    // Returns the global Project object and makes no second one. The name is looked up when the
    // method runs, so the instance may be declared further down.
    TzodMethod& getProject = compiler.Methods.Add(u"GetProject");
    getProject.Returns(u"TProject");
    getProject.Eval([](TProgramInfo& info, TObject*) { info.SetResultAsVariant(info.GetVars(u"Project")->Value()); });
    property(compiler, u"GeneratedJavaScript", u"String", u"GetGeneratedJavaScript",
             text([this]() { return BoundCompiler().GeneratedJavaScript; }));
    property(compiler, u"ThemeTag", u"String", u"GetThemeTag", text([this]() { return BoundCompiler().ThemeTag; }));
    property(compiler, u"InlineScriptTag", u"String", u"GetInlineScriptTag", text([this]() { return InlineScriptTag(); }));
    property(compiler, u"LinkedScriptTag", u"String", u"GetLinkedScriptTag", text([this]() { return LinkedScriptTag(); }));

    unit.Functions.Add(u"ThemeDependent").Param(u"Text", u"String").Param(u"Themes", u"TStringArray").Returns(u"String")
        .Eval([](TProgramInfo& info) { info.SetResultAsString(UnicodeString()); });
    // The variable has no storage of its own: each read asks the project for its current theme,
    // and a read without a project throws.
    unit.Variables.Add(u"Theme").Type(u"String").ReadVar([project](TProgramInfo&, Variant& value) {
        value = Variant(U16(project().Options.Linker.Theme));
    });
    // The objects carry the module: what they answer comes from its build.
    unit.Instances.Add(u"Compiler").Type(u"TCompiler").Instantiate([this](TProgramInfo&, TObject*& ext) { ext = this; });
    unit.Instances.Add(u"Project").Type(u"TProject").Instantiate([this](TProgramInfo&, TObject*& ext) { ext = this; });
}

} // namespace orvel
