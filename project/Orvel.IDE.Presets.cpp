/*
 * Keeps an ordered list of named sizes and carries it to and from an XML document. AddPreset looks
 * a name up before it appends, and the built-in table goes through it, so a name already present
 * is not added again. LoadFromFile appends entries directly, so repeated titles in a file stay in
 * the list and a lookup gives the first. Callers hold references and pointers to heap objects
 * owned by the list; these survive growth and reordering, but not Clear, Delete or a load.
 */
#include "Orvel.IDE.Presets.h"

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"

namespace orvel {

namespace {
constexpr const char* cPresetClass = "TIDEPresetSize";
}

// 768 by 1024 named "iPad standard vertical" gives "iPad standard vertical (768 x 1024)".
// FindPreset compares against this text, so a change of format also changes which list texts it
// recognises.
std::string TIDEPresetSize::ToString() const {
    return Name + " (" + std::to_string(Width) + " x " + std::to_string(Height) + ")";
}

TIDEPresetSize& TIDEPresetSizes::AddPreset(const std::string& name, int32_t width, int32_t height) {
    // A match returns with its own size; the width and height passed in are then ignored.
    if (TIDEPresetSize* existing = FindPreset(name)) return *existing;
    auto preset = std::make_unique<TIDEPresetSize>();
    preset->Name = name;
    preset->Width = width;
    preset->Height = height;
    items_.push_back(std::move(preset));
    return *items_.back();
}

TIDEPresetSize* TIDEPresetSizes::FindPreset(const std::string& text) {
    std::string wanted = TrimBlanks(text);
    for (auto& p : items_)
        if (SameText(p->Name, wanted) || SameText(p->ToString(), wanted)) return p.get();
    return nullptr;
}

void TIDEPresetSizes::AddBuiltInPresets() {
    static const struct {
        const char* name;
        int32_t width, height;
    } builtIn[] = {
        {"iPhone standard vertical", 320, 460}, {"iPad standard vertical", 768, 1024},
        {"Horizontal advert", 728, 90},        {"Vertical advert", 168, 600},
        {"IAB: Medium Rectangle", 300, 250},   {"IAB: Square Pop-Up", 250, 250},
        {"IAB: Vertical Rectangle", 240, 400}, {"IAB: Large Rectangle", 336, 280},
        {"IAB: Rectangle", 180, 150},          {"IAB: 3:1 Rectangle", 300, 100},
        {"IAB: Pop-Under", 720, 300},          {"IAB: Full banner", 468, 60},
        {"IAB: Half banner", 234, 60},         {"IAB: Micro bar", 88, 31},
        {"IAB: Button 1", 120, 90},            {"IAB: Button 2", 120, 60},
        {"IAB: Vertical banner", 120, 240},    {"IAB: Square button", 125, 125},
        {"IAB: Leaderboard", 728, 90},         {"IAB: Wide skyscraper", 160, 600},
        {"IAB: Skyscraper", 120, 600},         {"IAB: Half page ad", 300, 600},
    };
    // Calling this on a filled list adds just the names it lacks, and a preset of the same name
    // keeps its size.
    for (const auto& p : builtIn) AddPreset(p.name, p.width, p.height);
}

void TIDEPresetSizes::LoadFromFile(const std::string& fileName) {
    Clear();
    std::string text;
    try {
        if (!TryLoadTextFile(fileName, text)) return;
    } catch (const zod::EOSError&) {
        return; // cannot be opened
    }
    pugi::xml_document document;
    if (!ParseXml(document, text)) return;
    for (pugi::xml_node e : document.document_element().children("preset")) {
        // SaveToFile writes this same class name; an entry without it would be dropped at the next
        // load.
        if (!SameText(GetAttrText(e, "clsid"), cPresetClass)) continue;
        auto preset = std::make_unique<TIDEPresetSize>();
        preset->Width = GetNodeInteger(e, "width", 0);
        preset->Height = GetNodeInteger(e, "height", 0);
        preset->Name = GetNodeText(e, "title");
        // Appended without a lookup, which keeps the order and the duplicates of the file.
        items_.push_back(std::move(preset));
    }
}

void TIDEPresetSizes::SaveToFile(const std::string& fileName) const {
    pugi::xml_document document;
    pugi::xml_node decl = document.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = document.append_child("presets");
    for (const auto& p : items_) {
        pugi::xml_node e = root.append_child("preset");
        SetAttrText(e, "clsid", cPresetClass);
        SetNodeInteger(e, "width", p->Width);
        SetNodeInteger(e, "height", p->Height);
        SetNodeText(e, "title", p->Name);
    }
    SaveXmlFile(document, fileName);
}

} // namespace orvel
