// The unit "Pseudo.CreateForms" that no project item holds: generated from
// the project's form items whenever a compiler asks for it, it registers
// every form with the application in the order of their auto-create
// settings.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

class TOrvelProject;

inline constexpr const char* cCreateFormsUnitName = "Pseudo.CreateForms";

// The name, with or without ".pas", ignoring case.
bool IsCreateFormsUnit(std::string_view name);
// For the name without ".pas" (ignoring case): the unit's text into source
// and true; else false and source is left alone.
bool GetCreateFormsSource(const TOrvelProject& project, std::string_view name, std::string& source);
std::string BuildCreateFormsUnit(const TOrvelProject& project);

} // namespace orvel
