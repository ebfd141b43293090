/*
 * Works out a project type's picture index, its order in a sorted column and its match with typed
 * text, ignoring case except for the exact word "Worker" in a library's name.
 */
#include "Orvel.IDE.NewProject.h"

#include <algorithm>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Generators.h"

namespace orvel {

int GeneratorImageIndex(const TProjectGenerator& generator) {
    const std::string category = LowerCaseAscii(generator.Category);
    if (category == "canvas") return 1;
    if (category == "console") return 2;
    if (category == "library") return generator.Name.find("Worker") != std::string::npos ? 4 : 3;
    if (category == "electronics") return 5;
    return 0;
}

bool GeneratorLess(int column, const TProjectGenerator& a, const TProjectGenerator& b) {
    if (column == 0) return LowerCaseAscii(a.Category) < LowerCaseAscii(b.Category);
    if (column == 1) return LowerCaseAscii(a.Name) < LowerCaseAscii(b.Name);
    return false;
}

bool GeneratorMatches(std::string_view typed, const TProjectGenerator& generator) {
    const size_t n = std::min(typed.size(), generator.Name.size());
    // Typing "canv" against a type named "Canvas" compares four characters; typing "canvas2"
    // compares six and still matches. Empty text matches nothing.
    return !typed.empty() && SameText(typed.substr(0, n), std::string_view(generator.Name).substr(0, n));
}

} // namespace orvel
