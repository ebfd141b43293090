/*
 * Builds the palette in one pass over the packages: each categorised component finds or creates
 * the page of its category and adds its button there. Only the creation of a page changes the page
 * order. The name helper is independent of that pass.
 */
#include "Orvel.Frame.ComponentPalette.h"

#include <filesystem>

#include "Orvel.Common.Packages.h"

namespace orvel {

std::vector<TPalettePage> BuildPalettePages(const TOrvelPackages& packages, const std::string& glyphsFolder) {
    std::vector<TPalettePage> pages;
    for (const auto& package : packages.Items) {
        for (const auto& component : package->Components) {
            if (component->Category.empty()) continue;
            TPalettePage* page = nullptr;
            for (TPalettePage& p : pages)
                if (p.Category == component->Category) page = &p;
            if (!page) {
                pages.push_back({component->Category, {}});
                size_t at = pages.size() - 1;
                size_t to = at;
                if (component->Category == "Common") to = 0;
                else if (component->Category == "Mobile" && pages.size() >= 2) to = 1;
                // The new page was appended last and is now moved. Standard, Common, Mobile met in
                // that order give Common, Standard, then Common, Mobile, Standard.
                if (to != at) {
                    TPalettePage moved = std::move(pages[at]);
                    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(at));
                    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
                }
                // Taken after the erase and insert, which shift pages; an earlier pointer could
                // name another page.
                page = &pages[to];
            }
            TPaletteButton button;
            button.Caption = component->Name;
            button.MediaType = component->Glyph.MediaType();
            const std::string& glyph = component->Glyph.External();
            if (!glyph.empty()) {
                // A folder stored with the glyph is ignored.
                std::filesystem::path file = std::filesystem::path(glyphsFolder) / std::filesystem::path(glyph).filename();
                std::error_code ec;
                // With the error code, a file that cannot be examined leaves the picture empty
                // instead of throwing.
                if (std::filesystem::is_regular_file(file, ec)) button.GlyphFile = file.string();
            }
            page->Buttons.push_back(std::move(button));
        }
    }
    return pages;
}

std::string PaletteControlName(const std::string& category) {
    std::string name = category;
    for (char& c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) c = '_';
    }
    return name;
}

} // namespace orvel
