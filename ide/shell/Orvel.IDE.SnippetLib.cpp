#include "Orvel.IDE.SnippetLib.h"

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

std::string Lower(const std::string& text) { return zod::LowerCaseText(zod::UnicodeString(text)).toUtf8(); }

} // namespace

TSnippetObject::TSnippetObject() : Author(cDefaultAuthor), Title("New Snippet #"), Made(zod::Now()) {}

void TSnippetObject::ReadFromNode(pugi::xml_node element) {
    Author = GetNodeText(element, "SnippetAuthor");
    Title = GetNodeText(element, "SnippetTitle");
    double made = 0;
    Made = TextToFloat(GetNodeText(element, "SnippetMade"), made) ? made : zod::Now();
    Text = GetNodeText(element, "SnippetText");
}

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
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".xml";
}

void TSnippetLib::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

int TSnippetLib::IndexOf(const TSnippetObject* snippet) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].get() == snippet) return i;
    return -1;
}

TSnippetObject& TSnippetLib::Add() {
    items_.push_back(std::make_unique<TSnippetObject>());
    return *items_.back();
}

void TSnippetLib::LoadFromStream(std::istream& stream) {
    Clear();
    std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    pugi::xml_document document;
    if (!ParseXml(document, bytes)) return;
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
    for (const std::string& file : EnumerateFiles(IncludeTrailingPathDelimiter(folder) + "*.xml")) {
        pugi::xml_document document;
        if (!TryLoadXmlDocument(file, document)) continue;
        if (pugi::xml_node e = document.document_element().child("TSnippetObject")) Add().ReadFromNode(e);
    }
}

void TSnippetLib::SaveToFolder(const std::string& folder) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::string base = IncludeTrailingPathDelimiter(folder);
    std::set<std::string> written;
    for (const auto& s : items_) {
        pugi::xml_document document;
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "utf-8";
        s->WriteToNode(document.append_child(cXmlRootName).append_child("TSnippetObject"));
        std::string file = base + s->GetFileName();
        SaveXmlFile(document, file);
        written.insert(Lower(file));
    }
    for (const std::string& file : EnumerateFiles(base + "*.xml"))
        if (!written.count(Lower(file))) std::filesystem::remove(file);
}

} // namespace orvel
