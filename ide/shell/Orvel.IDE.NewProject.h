// What the main window needs of the new-project dialog: the generator the
// user chose, and the dialog's rules for picturing and ordering the types,
// kept here so they are tested without a window.
#pragma once

#include <string_view>

namespace orvel {

class TProjectGenerator;

// The class name the view makes the dialog by.
inline constexpr const char* cNewProjectDialog = "TfrmNewProjectDialog";

class INewProjectDialog {
public:
    virtual ~INewProjectDialog() = default;
    // The type last chosen alone; null until one was.
    virtual TProjectGenerator* SelectedGenerator() const = 0;
};

// The 32 x 32 picture of the type's category: canvas 1, console 2, library
// 3 (4 for a web worker), electronics 5, anything else 0.
int GeneratorImageIndex(const TProjectGenerator& generator);
// Column 0 orders by category, column 1 by name, both ignoring case; other
// columns leave the order as it is (never less).
bool GeneratorLess(int column, const TProjectGenerator& a, const TProjectGenerator& b);
// Incremental search: the typed text matches the name's start, ignoring case,
// over the shorter of the two.
bool GeneratorMatches(std::string_view typed, const TProjectGenerator& generator);

} // namespace orvel
