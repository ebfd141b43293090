// The items of a project: the main program, units, forms, resources, style
// sheets, HTML pages and JavaScript files. An item is internal (its content
// stored inside the project file) or external (a file of the project folder,
// with a ".kfm" design beside a form unit).
//
// Item names and file names never reach outside the project folder: an
// absolute file name or a ".." part is refused (EProjectFileName) when a
// project is read, saved or an item renamed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.XML.h"

namespace orvel {

enum TOrvelProjectFileType : uint8_t { pftUnknown, pftProject, pftUnit, pftForm, pftResource, pftCss, pftHtml, pftJS };

// A project item's name or file name that would reach outside the project folder.
class EProjectFileName : public zod::Exception {
    ZOD_CLASS(EProjectFileName, zod::Exception)
public:
    using Exception::Exception;
};

// A relative path that stays inside its folder: not absolute, no drive, no "..".
bool IsProjectRelativePath(std::string_view path);
// An item name usable as a file name below the project folder: a relative
// path without "..", not "." and not ending in a separator.
bool IsValidItemName(std::string_view name);

// What an item needs of its project.
class IOrvelProject {
public:
    virtual void Changed() = 0;
    // The project file's folder with a trailing "/"; empty while unsaved.
    virtual std::string GetProjectPath() const = 0;
    // Called before an external file is overwritten.
    virtual void BackupFile(const std::string& fileName) = 0;

protected:
    ~IOrvelProject() = default;
};

// The type names of the "type" attribute and the class names of the older
// "clsid" attribute, compared case-sensitively.
class TOrvelProjectFileTypeMapper {
public:
    static TOrvelProjectFileType TypeFromName(std::string_view name);
    static TOrvelProjectFileType TypeFromClassName(std::string_view className);
    // Empty for pftUnknown.
    static std::string NameFromType(TOrvelProjectFileType type);
};

class TOrvelProjectFile : public TXmlBase {
    ZOD_CLASS(TOrvelProjectFile, TXmlBase)
public:
    // A form item gets a new "TOvForm" form: the packages must be compiled.
    TOrvelProjectFile(IOrvelProject& project, TOrvelProjectFileType fileType);
    ~TOrvelProjectFile() override;

    IOrvelProject& Project() const noexcept { return FProject; }
    TOrvelProjectFileType FileType() const noexcept { return FFileType; }
    TOrvelForm* Form() const noexcept { return FForm.get(); }

    const std::string& Name() const noexcept { return FName; }
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& Notes() const noexcept { return FNotes; }
    const std::string& Source() const noexcept { return FSource; }
    bool IsTemplate() const noexcept { return FIsTemplate; }
    // The content of a resource item.
    const std::vector<uint8_t>& Data() const noexcept { return FData; }

    // A new name of an external item moves its file (and a form's design)
    // into the project folder under that name.
    void SetName(const std::string& name);
    void SetFileName(const std::string& fileName);
    void SetNotes(const std::string& notes);
    void SetSource(const std::string& source);
    void SetIsTemplate(bool value);
    void SetData(std::vector<uint8_t> data);

    zod::TDateTime Created = 0;
    zod::TDateTime Modified = 0;
    bool IsModified() const noexcept { return FModified; }
    void SetModified(bool value) noexcept { FModified = value; }
    // The content must still be written to the external file.
    bool IsSourceDirty() const noexcept { return FSourceDirty; }

    bool IsExternal() const noexcept { return !FFileName.empty(); }
    // Empty for an internal item, else the file below the project folder.
    std::string GetFullFileName() const;
    std::string GetFormFileName() const;
    void Changed();
    // Writes a changed external content and a modified design of an external item.
    void SaveExternal();
    // Reads an external item's content and design again.
    void Reload();
    // "File %s doesn't exist." or "Cannot read from file %s.".
    static std::string ReadTextFile(const std::string& fileName);

    // Reads "File" (or the older "file").
    std::string GetElementName() const override { return "File"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    // Raises EProjectFileName for a name or file name that may not be saved.
    void CheckNames() const;
    // Raises when fileName, its links resolved, lies outside the project
    // folder: an item reads and writes only inside it.
    void CheckInsideProject(const std::string& fileName) const;

private:
    void readCreated(pugi::xml_node node);
    void loadExternalForm();
    void writeExternalResource();

    IOrvelProject& FProject;
    TOrvelProjectFileType FFileType;
    std::string FTypeName; // as read, written back for a type this version does not know
    std::unique_ptr<TOrvelForm> FForm;
    std::vector<uint8_t> FData;
    std::string FName, FFileName, FNotes, FSource;
    bool FIsTemplate = false;
    bool FModified = true;
    bool FSourceDirty = true;
};

class TOrvelProjectFiles : public TXmlBase {
    ZOD_CLASS(TOrvelProjectFiles, TXmlBase)
public:
    using TItems = std::vector<std::unique_ptr<TOrvelProjectFile>>;

    explicit TOrvelProjectFiles(IOrvelProject& project) : FProject(project) {}

    const TItems& Items() const noexcept { return FItems; }
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TOrvelProjectFile* GetFiles(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TOrvelProjectFile* operator[](int index) const { return GetFiles(index); }

    // Appends and tells the project; answers the index.
    int Add(std::unique_ptr<TOrvelProjectFile> item);
    // Inserts without telling the project.
    void Insert(int index, std::unique_ptr<TOrvelProjectFile> item);
    int IndexOf(const TOrvelProjectFile* item) const;
    // Fires OnRemove, frees the item and tells the project; nothing for an
    // item not in the list.
    void Remove(TOrvelProjectFile* item);
    void Clear() { FItems.clear(); }

    // Ignoring case.
    TOrvelProjectFile* FindByName(std::string_view name) const;
    TOrvelProjectFile* FindByType(TOrvelProjectFileType type) const;
    TOrvelProjectFile* FindTemplate(TOrvelProjectFileType type) const;
    std::vector<TOrvelProjectFile*> FilterByTypes(std::initializer_list<TOrvelProjectFileType> types) const;
    bool ContainsExternal(bool external) const;
    // The highest Order of the auto-created forms, 0 when none.
    int32_t GetMaxAutoCreateOrder() const;

    std::function<void(TOrvelProjectFile&)> OnRemove;
    // The entries the last read dropped, as "entry: reason" (an entry that
    // cannot be read is left out of the project).
    std::vector<std::string> LoadErrors;

    std::string GetElementName() const override { return "Files"; }
    // "Files" with "File" entries and the older "files" with "file" entries,
    // both optional.
    void ReadElement(pugi::xml_node parent, bool optional = true) override;
    void ReadFromNode(pugi::xml_node node) override;
    // Every name is checked before anything is written.
    void WriteToNode(pugi::xml_node node) override;

private:
    void readEntries(pugi::xml_node list, const char* entryName);

    IOrvelProject& FProject;
    TItems FItems;
};

} // namespace orvel
