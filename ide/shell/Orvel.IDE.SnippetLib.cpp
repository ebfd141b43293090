/*
 * Keeps code snippets in memory and stores them as XML, either as one stream holding the whole
 * list or as a folder with one file per snippet. Loading a folder and saving to it record in
 * owned_ the names of the files that hold snippets, and a save overwrites or deletes on that
 * basis; other files merely block their names. Saving first settles a name for each snippet, then
 * writes, then removes owned files that no snippet uses any more. FileName carries a snippet's
 * name from one load or save to the next.
 */
#include "Orvel.IDE.SnippetLib.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Files.h"
#include "zodErrors.h"
#include "zodXPlatform.h"

namespace orvel {

namespace {

constexpr const char* cDefaultAuthor = "Orvel user";
// Room for " (999).xml" and the temporary name of a save within NAME_MAX.
constexpr size_t cMaxStemBytes = 200;

// Names are compared in this folded form, so "Sort.xml" and "sort.xml" clash even where the file
// system tells them apart.
std::string Lower(const std::string& text) { return zod::LowerCaseText(zod::UnicodeString(text)).toUtf8(); }

std::string FileNameOnly(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Whether name is stem + ".xml" or stem + " (n).xml".
bool IsNameOfStem(const std::string& name, const std::string& stem) {
    if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0) return false;
    std::string rest = name.substr(stem.size());
    if (rest == ".xml") return true;
    // The shortest numbered ending, " (2).xml", has 8 characters: two before the digit and five
    // after it. Hence rest.size() - 7 is the digit count, and " (12).xml" gives "12".
    if (rest.size() < 8 || rest.compare(0, 2, " (") != 0 || rest.compare(rest.size() - 5, 5, ").xml") != 0) return false;
    std::string digits = rest.substr(2, rest.size() - 7);
    return !digits.empty() && digits[0] != '0' && digits.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TSnippetObject::TSnippetObject() : Author(cDefaultAuthor), Title("New Snippet #"), Made(zod::Now()) {}

void TSnippetObject::ReadFromNode(pugi::xml_node element) {
    Author = GetNodeText(element, "SnippetAuthor");
    Title = GetNodeText(element, "SnippetTitle");
    double made = 0;
    Made = TextToFloat(GetNodeText(element, "SnippetMade"), made) ? made : zod::Now();
    // Leading blanks of code are its indentation.
    Text = element.child("SnippetText").text().get();
}

// FileName is left out, since loading or saving a folder sets it from the file itself.
void TSnippetObject::WriteToNode(pugi::xml_node element) const {
    element.append_child("SnippetAuthor").text().set(Author.c_str());
    element.append_child("SnippetTitle").text().set(Title.c_str());
    element.append_child("SnippetMade").text().set(FloatToText(Made).c_str());
    element.append_child("SnippetText").text().set(Text.c_str());
}

std::string TSnippetObject::GetFileName() const {
    std::string name;
    for (char c : Title)
        if (std::string_view("\\/:\"*?<>|").find(c) == std::string_view::npos) name += c;
    // The last dot counts as the start of an extension: "sort.pas" gives "sort", "v1.2 draft"
    // gives "v1", and ".profile" leaves nothing and ends as "Snippet".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    // A leading full stop would hide the file; a name the file system cannot
    // hold would fail every save.
    name.erase(0, name.find_first_not_of(". \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name.size() > cMaxStemBytes) {
        // name[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
        // back, so a two-byte character at 199 and 200 goes whole and 199 bytes remain.
        size_t cut = cMaxStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name.empty()) name = "Snippet";
    return name + ".xml";
}

void TSnippetLib::Delete(int index) {
    // IndexOf answers -1 for a snippet not in the list, so this check also makes Remove do nothing
    // then. A deleted snippet's file stays on disk until the next save to its folder.
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

int TSnippetLib::IndexOf(const TSnippetObject* snippet) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].get() == snippet) return i;
    return -1;
}

TSnippetObject& TSnippetLib::Add() {
    // Each snippet has its own heap allocation, so the reference returned stays valid when the
    // vector grows; deleting the snippet or clearing the list ends it.
    items_.push_back(std::make_unique<TSnippetObject>());
    return *items_.back();
}

void TSnippetLib::LoadFromStream(std::istream& stream) {
    Clear();
    std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    pugi::xml_document document;
    if (!ParseXml(document, bytes)) return;
    // A missing element gives a null node whose children are null too, so a document of another
    // shape yields no snippets.
    for (pugi::xml_node e = document.child("root").child("TSnippetLib").child("TSnippetObject"); e;
         e = e.next_sibling("TSnippetObject"))
        Add().ReadFromNode(e);
}

void TSnippetLib::SaveToStream(std::ostream& stream) const {
    pugi::xml_document document;
    pugi::xml_node lib = document.append_child("root").append_child("TSnippetLib");
    for (const auto& s : items_) s->WriteToNode(lib.append_child("TSnippetObject"));
    stream << XmlToText(document);
}

void TSnippetLib::LoadFromFile(const std::string& fileName) {
    std::ifstream stream(fileName, std::ios::binary);
    if (!stream) zod::EOSError::RaiseLastOSError(errno, zod::UnicodeString(fileName));
    LoadFromStream(stream);
}

void TSnippetLib::LoadFromFolder(const std::string& folder) {
    Clear();
    LoadErrors.clear();
    owned_.clear();
    ownedFolder_ = IncludeTrailingPathDelimiter(folder);
    for (const std::string& file : EnumerateFiles(ownedFolder_ + "*.xml")) {
        std::string reason;
        std::ifstream stream(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), {});
        pugi::xml_document document;
        pugi::xml_parse_result parsed;
        // A failed open sets failbit without eofbit and is caught here. An empty file opens
        // normally and goes on to the parser.
        if (!stream.good() && !stream.eof()) {
            reason = "the file cannot be read";
        } else if (!(parsed = ParseXml(document, bytes))) {
            reason = std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        } else if (!document.document_element()) {
            reason = "no root element";
        } else if (pugi::xml_node e = document.document_element().child("TSnippetObject")) {
            // The root's name is not checked, but the element must sit directly below it. The
            // older single file has a "TSnippetLib" level between, so it ends up in LoadErrors.
            TSnippetObject& snippet = Add();
            snippet.ReadFromNode(e);
            snippet.FileName = FileNameOnly(file);
            owned_.insert(snippet.FileName);
            continue;
        } else {
            reason = "no \"TSnippetObject\" element under its root";
        }
        LoadErrors.push_back(file + ": " + reason);
    }
}

void TSnippetLib::SaveToFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Returning quietly would let the caller think the snippets were kept.
    if (!std::filesystem::is_directory(folder))
        zod::EOSError::RaiseLastOSError(ec ? ec.value() : ENOTDIR, zod::UnicodeString(folder));
    std::string base = IncludeTrailingPathDelimiter(folder);
    // The comparison is textual: the same folder spelled differently counts as another one, and
    // the files already there are then treated as foreign.
    if (base != ownedFolder_) {
        ownedFolder_ = base;
        owned_.clear();
    }
    // Files that are not ours (unreadable snippets, files put there since the
    // load) are neither overwritten nor deleted.
    std::set<std::string> taken;
    for (const std::string& file : EnumerateFiles(base + "*.xml")) {
        std::string name = FileNameOnly(file);
        if (!owned_.count(name)) taken.insert(Lower(name));
    }
    // A snippet keeps its file while its title still gives that name, so
    // snippets that share a name do not swap files; the others get the first
    // free "name.xml", "name (2).xml", ...
    std::vector<std::string> names(items_.size());
    // Kept names are claimed before new ones are given out. With a new snippet "A" listed ahead of
    // one loaded from "A.xml", the loaded one keeps its file and the new one becomes "A (2).xml".
    for (size_t i = 0; i < items_.size(); ++i) {
        const TSnippetObject& s = *items_[i];
        std::string stem = s.GetFileName();
        stem.resize(stem.size() - 4);
        if (!s.FileName.empty() && IsNameOfStem(s.FileName, stem) && !taken.count(Lower(s.FileName))) {
            names[i] = s.FileName;
            taken.insert(Lower(s.FileName));
        }
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!names[i].empty()) continue;
        std::string stem = items_[i]->GetFileName();
        stem.resize(stem.size() - 4);
        std::string name = stem + ".xml";
        // Owned names that nobody kept are not in taken and can be reused: two snippets that
        // exchange titles also exchange files.
        for (int n = 2; taken.count(Lower(name)); ++n) name = stem + " (" + std::to_string(n) + ").xml";
        names[i] = name;
        taken.insert(Lower(name));
    }
    std::set<std::string> written;
    for (size_t i = 0; i < items_.size(); ++i) {
        TSnippetObject& s = *items_[i];
        pugi::xml_document document;
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "utf-8";
        s.WriteToNode(document.append_child(cXmlRootName).append_child("TSnippetObject"));
        // FileName and owned_ change after the write, so if it raises, they still describe the
        // files written so far and no stale file has been deleted.
        SaveXmlFile(document, base + names[i]);
        s.FileName = names[i];
        written.insert(names[i]);
        owned_.insert(names[i]);
    }
    // Stale files by exact name; one that is a written file under another
    // spelling (a case-insensitive file system) stays.
    for (auto it = owned_.begin(); it != owned_.end();) {
        if (written.count(*it)) {
            ++it;
            continue;
        }
        // Retitling "sort" to "Sort" writes "Sort.xml" while owned_ still lists "sort.xml". Where
        // case is ignored both are one file, and removing the old name would delete what was just
        // written.
        std::string stale = base + *it;
        bool same = false;
        for (const std::string& name : written)
            if (std::filesystem::equivalent(stale, base + name, ec)) same = true;
        // A removal that fails throws before the erase below, so the name stays owned and the next
        // save to this folder tries again.
        if (!same) std::filesystem::remove(stale);
        it = owned_.erase(it);
    }
}

} // namespace orvel
