// The user's snippets: named pieces of code kept one XML file per snippet
// in the snippets folder ("ORVEL" / "TSnippetObject" with author, title,
// made and text). The older single file ("root" / "TSnippetLib" /
// "TSnippetObject"...) is still read.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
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

    // Texts are trimmed; a missing or unreadable date is now.
    void ReadFromNode(pugi::xml_node element);
    void WriteToNode(pugi::xml_node element) const;
    // The title without \ / : " * ? < > |, its last "." part replaced by ".xml".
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
    // Every "*.xml" of the folder with a "TSnippetObject" under its root;
    // other files are skipped.
    void LoadFromFolder(const std::string& folder);
    // One file per snippet; "*.xml" files of the folder that belong to no
    // snippet are deleted. File-system failures raise.
    void SaveToFolder(const std::string& folder) const;

private:
    std::vector<std::unique_ptr<TSnippetObject>> items_;
};

} // namespace orvel
