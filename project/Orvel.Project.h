// The project: its name, dates, descriptive metadata, application version,
// settings for home-screen web apps, options and items, stored as one XML
// file (".kproj", root "ORVEL", element "Project"). Projects of the older
// format (".kpp": lower-case element names, flat options) are read by the
// same reader. The environment's own project derives from this class and
// answers sources and forms from the open editors.
#pragma once

#include <string>
#include <vector>

#include "Orvel.Common.XML.h"
#include "Orvel.Project.Files.h"
#include "Orvel.Project.Options.h"

namespace orvel {

class TOrvelProject : public TXmlBase, public IOrvelProject {
    ZOD_CLASS(TOrvelProject, TXmlBase)
public:
    // A part of the project whose changes are the project's.
    class TCustomProjectProperties : public TXmlBase {
        ZOD_CLASS(TCustomProjectProperties, TXmlBase)
    public:
        explicit TCustomProjectProperties(TOrvelProject& project) : FProject(project) {}
        void Changed() { FProject.Changed(); }

    protected:
        void set(std::string& field, const std::string& value);
        void set(bool& field, bool value);
        TOrvelProject& FProject;
    };

    // Stored as direct children of the project element.
    class TMetaData : public TCustomProjectProperties {
        ZOD_CLASS(TMetaData, TCustomProjectProperties)
    public:
        using TCustomProjectProperties::TCustomProjectProperties;
        const std::string& Author() const noexcept { return FAuthor; }
        const std::string& Company() const noexcept { return FCompany; }
        const std::string& Description() const noexcept { return FDescription; }
        const std::string& Keywords() const noexcept { return FKeywords; }
        const std::string& Notes() const noexcept { return FNotes; }
        const std::string& Url() const noexcept { return FUrl; }
        void SetAuthor(const std::string& v) { set(FAuthor, v); }
        void SetCompany(const std::string& v) { set(FCompany, v); }
        void SetDescription(const std::string& v) { set(FDescription, v); }
        void SetKeywords(const std::string& v) { set(FKeywords, v); }
        void SetNotes(const std::string& v) { set(FNotes, v); }
        void SetUrl(const std::string& v) { set(FUrl, v); }

        std::string GetElementName() const override { return "Meta"; }
        // Both take the project element.
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;

    private:
        std::string FAuthor, FCompany, FDescription, FKeywords, FNotes, FUrl;
    };

    class TAppleSpecific : public TCustomProjectProperties {
        ZOD_CLASS(TAppleSpecific, TCustomProjectProperties)
    public:
        using TCustomProjectProperties::TCustomProjectProperties;
        bool FormatDetection() const noexcept { return FFormatDetection; }
        const std::string& StatusBarStyle() const noexcept { return FStatusBarStyle; }
        bool WebAppCapable() const noexcept { return FWebAppCapable; }
        void SetFormatDetection(bool v) { set(FFormatDetection, v); }
        void SetStatusBarStyle(const std::string& v) { set(FStatusBarStyle, v); }
        void SetWebAppCapable(bool v) { set(FWebAppCapable, v); }

        std::string GetElementName() const override { return "Apple"; }
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;

    private:
        bool FFormatDetection = true;
        std::string FStatusBarStyle = "black";
        bool FWebAppCapable = true;
    };

    // The application's version; a change is the project's.
    class TVersion : public TXmlVersion {
        ZOD_CLASS(TVersion, TXmlVersion)
    public:
        explicit TVersion(TOrvelProject& project) : FProject(project) {}

    protected:
        void Changed() override { FProject.Changed(); }

    private:
        TOrvelProject& FProject;
    };

    TOrvelProject();
    ~TOrvelProject() override;

    TAppleSpecific AppleSpecific{*this};
    TMetaData MetaData{*this};
    TVersion Version{*this};
    TProjectOptions Options;
    TOrvelProjectFiles Files{*this};
    zod::TDateTime Created = 0;
    zod::TDateTime Modified = 0; // set to now by every write
    // Full name of the project file; empty while unsaved.
    std::string FileName;

    const std::string& Name() const noexcept { return FName; }
    // Renames the main program item too (an external one moves on disk).
    void SetName(const std::string& name);

    // IOrvelProject; the environment's project marks itself modified and
    // keeps backups.
    void Changed() override {}
    std::string GetProjectPath() const override;
    void BackupFile(const std::string&) override {}

    virtual void EnsureProjectFolder();
    virtual TOrvelForm* GetForm(const TOrvelProjectFile& item) const { return item.Form(); }
    virtual std::string GetSource(const TOrvelProjectFile& item) const { return item.Source(); }
    virtual void SetSource(TOrvelProjectFile& item, const std::string& text) { item.SetSource(text); }

    void LoadFromFile(const std::string& fileName) override;
    // Raises "A name must be specified!" for a project without a name (the
    // new file name is taken and its folder made first).
    void SaveToFile(const std::string& fileName) override;

    // Output.OutputFilePath when absolute, else the base (the project folder
    // when empty) followed directly by it.
    std::string GetOutputPath(const std::string& baseFolder = {}) const;
    std::string GetLibraryPath(const std::string& baseFolder = {}) const;  // output + "lib/"
    std::string GetResourcePath(const std::string& baseFolder = {}) const; // output + "res/"
    std::string GetHtmlFileName(const std::string& baseFolder = {}) const;
    std::string GetJavaScriptFileName(const std::string& baseFolder = {}) const;

    // The first style sheet item.
    TOrvelProjectFile* GetStyleSheetFile() const;
    // The project's own style sheet (custom theme), else the theme of the
    // themes folder, else its "default.css".
    std::string GetStyleSheet() const;
    std::string GetTemplateSource(TOrvelProjectFileType type) const;
    // The unit and form names in project order, joined by ", ".
    std::string GetUnitNames() const;
    std::vector<std::string> GetDefines() const;
    void FileRemoved(TOrvelProjectFile& item);

    std::string GetElementName() const override { return "Project"; }
    // "Project" and then the older "project", each when present.
    void ReadElement(pugi::xml_node parent, bool optional = false) override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

private:
    std::string FName;
    mutable TOrvelProjectFile* FStyleSheet = nullptr;
};

} // namespace orvel
