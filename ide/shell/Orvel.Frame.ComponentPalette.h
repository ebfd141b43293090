// The component palette's pages as the installed packages give them, without
// a window: one page per category, each listing its components with their
// glyph files. The frame in widgets/ shows them as tabbed tool bars.
#pragma once

#include <string>
#include <vector>

namespace orvel {

class TOrvelPackages;

struct TPaletteButton {
    std::string Caption;   // the component's class name
    std::string GlyphFile; // in the glyphs folder; empty: no picture
    std::string MediaType; // "image/png" or a bitmap's
};

struct TPalettePage {
    std::string Category;
    std::vector<TPaletteButton> Buttons;
};

// Each package in order, each of its components in order; a component
// without a category gets no button. A category's page is appended when
// first met (categories compare case-sensitively); at its creation a page
// for "Common" moves to the front and one for "Mobile" to the second place
// (when there are two pages or more); the others stay where they came.
std::vector<TPalettePage> BuildPalettePages(const TOrvelPackages& packages, const std::string& glyphsFolder);

// A category as part of a control's name ("Scroller" + it): characters
// other than ASCII letters, digits and "_" become "_".
std::string PaletteControlName(const std::string& category);

} // namespace orvel
