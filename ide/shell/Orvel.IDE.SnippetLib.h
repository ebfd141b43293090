// The user's snippets: named pieces of code kept one XML file per snippet
// in the snippets folder ("ORVEL" / "TSnippetObject" with author, title,
// made and text). The older single file ("root" / "TSnippetLib" /
// "TSnippetObject"...) is still read.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "zodSysUtils.h"

namespace orvel {

class TSnippetObject {
public:
    TSnippetObject();
    std::string Author;
    std::string Title;
    zod::TDateTime Made;
    std::string Text;

    // The file in the snippets folder it was last read from or written to;
    // empty until then. A save keeps it while the title still gives it.
    std::string FileName;

    // Title and author are trimmed, the code keeps its indentation; a
    // missing or unreadable date is now.
    void ReadFromNode(pugi::xml_node element);
    void WriteToNode(pugi::xml_node element) const;
    // The title without \ / : " * ? < > |, its last "." part replaced by
    // ".xml", without leading full stops and surrounding blanks, at most 200
    // bytes before ".xml"; a name that would be empty is "Snippet.xml".
    std::string GetFileName() const;
};

class TSnippetLib {
public:
    void Clear() { items_.clear(); }
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TSnippetObject& GetItem(int index) const { return *items_.at(static_cast<size_t>(index)); }
    // Outside 0..Count-1 nothing happens.
    void Delete(int index);
    int IndexOf(const TSnippetObject* snippet) const;
    void Remove(const TSnippetObject* snippet) { Delete(IndexOf(snippet)); }
    TSnippetObject& Add();

    // The older single file. A text that does not parse leaves the library empty.
    void LoadFromStream(std::istream& stream);
    void SaveToStream(std::ostream& stream) const;
    // A missing or unreadable file raises the operating-system error.
    void LoadFromFile(const std::string& fileName);
    // Every "*.xml" of the folder with a "TSnippetObject" under its root.
    // A file that cannot be read is skipped and named in LoadErrors; it is
    // never overwritten nor deleted by a later save.
    void LoadFromFolder(const std::string& folder);
    // One file per snippet. Snippets whose titles give the same name get
    // "name (2).xml" and so on. Only files this library read or wrote in that
    // folder and that now belong to no snippet are deleted. File-system
    // failures raise, a folder that cannot be made too.
    void SaveToFolder(const std::string& folder);

    // "file: reason" for each file the last LoadFromFolder skipped.
    std::vector<std::string> LoadErrors;

private:
    std::vector<std::unique_ptr<TSnippetObject>> items_;
    // The folder of the last load or save and the names of the snippet files
    // this library holds there.
    std::string ownedFolder_;
    std::set<std::string> owned_;
};

} // namespace orvel
