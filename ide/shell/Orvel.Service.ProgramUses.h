// The small editor of uses clauses: of the main program's text, which
// answers the clause edits while no refactoring service is installed (or
// when it cannot compile the program), and of every clause of a unit's text.
// Headers and clauses are found with the engine's lexer, so comments and
// strings never count, names match whole (never as patterns), and an edit
// changes only the one name; every other byte stays as it was.
#pragma once

#include <optional>
#include <string>

namespace orvel {

class TOrvelProject;

class TProgramUsesEditor {
public:
    // Each returns the edited text, or nothing when the header or the uses
    // clause (or the name) cannot be found. Adding a name already there, in
    // any letter case, returns the text unchanged.
    static std::optional<std::string> AddUnit(const std::string& text, const std::string& unitName);
    static std::optional<std::string> RemoveUnit(const std::string& text, const std::string& unitName);
    static std::optional<std::string> RenameUnit(const std::string& text, const std::string& oldName,
                                                 const std::string& newName);
    static std::optional<std::string> RenameProgram(const std::string& text, const std::string& newName);
    // The name leaves every uses clause of a unit's or program's text (the
    // interface's and the implementation's); nothing when no clause lists it.
    static std::optional<std::string> RemoveUnitFromClauses(const std::string& text, const std::string& unitName);
    static std::optional<std::string> RenameUnitInClauses(const std::string& text, const std::string& oldName,
                                                          const std::string& newName);

    // The same on the project's main program item; false when it could not.
    static bool AddToProgram(TOrvelProject& project, const std::string& unitName);
    static bool RemoveFromProgram(TOrvelProject& project, const std::string& unitName);
    static bool RenameInProgram(TOrvelProject& project, const std::string& oldName, const std::string& newName);
};

} // namespace orvel
