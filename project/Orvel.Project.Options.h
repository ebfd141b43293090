// Everything a project says about how it is compiled, generated, linked,
// written out, imported and run: ten sections with their own elements and
// defaults, kept by the project document as its element "Options". Projects
// of the older format carry an element "options" with flat keys, which
// TOldProjectOptions reads and converts.
//
// Paths in the options are written with "/" and read with "\" or "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orvel.Common.XML.h"
#include "zodErrors.h"

namespace orvel {

enum TExecuteType : int32_t {
    etNone,
    etInternalBrowser,
    etExternalBrowser,
    etCustomBrowser,
    etNodeJs,
    etEspruino,
    etChromeDebugger
};

class TProjectOptions : public TXmlBase {
    ZOD_CLASS(TProjectOptions, TXmlBase)
public:
    // A script run before or after a build stage. An empty one (disabled,
    // without script) is not written.
    class TCustomBuild : public TCustomXmlOptions {
        ZOD_CLASS(TCustomBuild, TCustomXmlOptions)
    public:
        bool Enabled = false;
        std::string Script;

        bool IsEmpty() const { return !Enabled && Script.empty(); }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };
    class TPostBuild : public TCustomBuild {
        ZOD_CLASS(TPostBuild, TCustomBuild)
    public:
        TPostBuild() { SetDefaults(); }
        std::string GetElementName() const override { return "PostBuild"; }
    };
    class TPreBuild : public TCustomBuild {
        ZOD_CLASS(TPreBuild, TCustomBuild)
    public:
        TPreBuild() { SetDefaults(); }
        std::string GetElementName() const override { return "PreBuild"; }
    };
    class TPreLink : public TCustomBuild {
        ZOD_CLASS(TPreLink, TCustomBuild)
    public:
        TPreLink() { SetDefaults(); }
        std::string GetElementName() const override { return "PreLink"; }
    };

    class TCompilerOptions : public TCustomXmlOptions {
        ZOD_CLASS(TCompilerOptions, TCustomXmlOptions)
    public:
        TCompilerOptions() { SetDefaults(); }
        bool Assertions;
        bool Optimize;
        zod::TzodHintsLevel HintsLevel;

        std::string GetElementName() const override { return "Compiler"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TCodegenOptions : public TCustomXmlOptions {
        ZOD_CLASS(TCodegenOptions, TCustomXmlOptions)
    public:
        TCodegenOptions() { SetDefaults(); }
        bool CodePacking;
        bool ConditionChecking;
        bool Devirtualize;
        bool InstanceChecking;
        bool LoopChecking;
        bool InlineMagics;
        bool EmitRTTI;
        bool EmitSourceLocation;
        bool Obfuscation;
        bool RangeChecking;
        bool SmartLinking;
        bool MainBody;
        int32_t Verbosity;

        std::string GetElementName() const override { return "Codegen"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TConditionalDefines : public TCustomXmlOptions {
        ZOD_CLASS(TConditionalDefines, TCustomXmlOptions)
    public:
        TConditionalDefines() { SetDefaults(); }
        bool AutoRefresh;
        std::string Defines;
        bool HandleExceptions;

        // Appends "ORVEL_INTERNAL_AUTO_REFRESH" and
        // "ORVEL_INTERNAL_HANDLE_EXCEPTIONS" when their flags are set, then
        // every piece of Defines between blanks, commas and semicolons.
        void AppendTo(std::vector<std::string>& list) const;

        std::string GetElementName() const override { return "ConditionalDefines"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TLinkerOptions : public TCustomXmlOptions {
        ZOD_CLASS(TLinkerOptions, TCustomXmlOptions)
    public:
        TLinkerOptions() { SetDefaults(); }
        bool CompressCSS;
        bool EmbedJavaScript;
        bool ExternalCSS;
        bool GenerateMobileManifest;
        bool GenerateChromeManifest;
        bool GenerateFireFoxManifest;
        bool GenerateWidgetPackageConfigXML;
        bool SourceMap;
        std::string Theme; // a style sheet of the themes folder
        bool CustomTheme;  // the project's own style sheet item instead

        std::string GetElementName() const override { return "Linker"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TOutputOptions : public TCustomXmlOptions {
        ZOD_CLASS(TOutputOptions, TCustomXmlOptions)
    public:
        TOutputOptions() { SetDefaults(); }
        std::string HtmlFileName;
        // Empty: the JavaScript is not written to a file of its own.
        std::string JavaScriptFileName;
        // Relative to the project folder, or absolute.
        std::string OutputFilePath;

        std::string GetElementName() const override { return "Output"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TImportOptions : public TCustomXmlOptions {
        ZOD_CLASS(TImportOptions, TCustomXmlOptions)
    public:
        TImportOptions() { SetDefaults(); }
        std::string DataSnapUnit;
        std::string DataSnapUrl;
        std::string RODLFile;

        std::string GetElementName() const override { return "Import"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    class TExecutionOptions : public TCustomXmlOptions {
        ZOD_CLASS(TExecutionOptions, TCustomXmlOptions)
    public:
        TExecutionOptions() { SetDefaults(); }
        // Edited by the options dialog, used when Chrome starts for
        // debugging; not part of the document and not copied by Assign.
        int32_t ChromeDebuggingPort;
        TExecuteType ExecuteType; // stored as its ordinal minus one
        bool PauseAfterExecution;
        bool ServeManifest;
        bool Server; // serve the output through the built-in HTTP server
        std::string ExecuteableName;
        std::string ExecuteableParams;

        std::string GetElementName() const override { return "Execute"; }
        void SetDefaults() override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    TProjectOptions() = default;

    TPostBuild PostBuild;
    TPreBuild PreBuild;
    TPreLink PreLink;
    TCompilerOptions Compiler;
    TCodegenOptions Codegen;
    TConditionalDefines ConditionalDefines;
    TLinkerOptions Linker;
    TOutputOptions Output;
    TImportOptions Import;
    TExecutionOptions Execution;

    void SetDefaults();

    std::string GetElementName() const override { return "Options"; }
    // The child "Options"; else the older "options", converted; else the
    // defaults stay, without an error.
    void ReadElement(pugi::xml_node parent, bool optional = false) override;
    // The build events and "Output" may be missing; the other sections are required.
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    // From options: section by section. From older options: the conversion.
    void Assign(const TXmlBase& source) override;
};

// The flat options of the older project format, one value element per key.
class TOldProjectOptions : public TXmlBase {
    ZOD_CLASS(TOldProjectOptions, TXmlBase)
public:
    TOldProjectOptions() = default;

    bool UseObfuscation = false;
    bool UseCodePacking = false;
    bool UseRangeChecking = true;
    bool UseInstanceChecking = true;
    bool UseConditionChecking = true;
    bool UseLoopChecking = true;
    bool UseNoInlineMagics = true;
    bool UseNoSourceLocation = false;
    bool UseNoRTTI = false;
    bool UseSmartLinking = true;
    bool UseSourceMap = false;
    bool UseCompressCSS = true;
    bool UseAssertions = true;
    bool UseOptimize = true;
    bool UseClosures = true;
    bool UseDevirtualize = true;
    bool UseGenerateManifest = true;
    bool UseServeManifest = false;
    bool UseServer = true;
    bool PauseAfterExecution = false;
    bool UseCssExternal = false;
    int32_t UseVerbosity = 1;
    std::string UseCssTheme;
    std::string UseRORodl;
    int32_t UseHintsLevel = 1;
    bool UseMainBody = true;
    bool JavaScriptOnly = false;
    bool UseCustomTemplate = true;
    bool UseCustomTheme = true;
    std::string OutputName;
    int32_t ExecuteType = 0;
    std::string ExecuteableName;
    std::string ExecuteableParams;
    bool UsePreBuildScript = false;
    std::string PreBuildScript;
    bool UsePreLinkScript = false;
    std::string PreLinkScript;
    bool UsePostBuildScript = false;
    std::string PostBuildScript;
    std::string ConditionalDefines;
    bool HandleExceptions = true;
    bool AutoRefresh = false;

    std::string GetElementName() const override { return "options"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

protected:
    void AssignTo(TXmlBase& dest) const override;

private:
    template <class F> void ForEachKey(F&& f);
};

} // namespace orvel
