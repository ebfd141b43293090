/*
 * Writes the Pascal source of a generated unit from the project's present form items, anew on each
 * request. GetCreateFormsSource checks the name and hands over to BuildCreateFormsUnit, which
 * gathers the forms, sorts them and adds one registration call for each.
 */
#include "Orvel.Project.CreateForms.h"

#include <algorithm>
#include <vector>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Project.h"

namespace orvel {

bool IsCreateFormsUnit(std::string_view name) {
    return SameText(name, cCreateFormsUnitName) || SameText(name, std::string(cCreateFormsUnitName) + ExtPascal);
}

bool GetCreateFormsSource(const TOrvelProject& project, std::string_view name, std::string& source) {
    if (!SameText(name, cCreateFormsUnitName)) return false;
    source = BuildCreateFormsUnit(project);
    return true;
}

std::string BuildCreateFormsUnit(const TOrvelProject& project) {
    std::string text =
        "unit Pseudo.CreateForms;\r\n"
        "\r\n"
        "//this unit is automatically generated each time the project is recompiled\r\n"
        "//source code below is displayed for informational purposes only\r\n"
        "\r\n"
        "interface\r\n"
        "\r\n"
        "uses OrvelCL.Application;\r\n"
        "\r\n"
        "implementation\r\n"
        "\r\n"
        "initialization";
    struct Entry {
        const TOrvelProjectFile* item;
        TOrvelForm* form;
    };
    std::vector<Entry> forms;
    // The name comes from the item and the settings from its form, so both are kept; an item
    // without a form is left out.
    for (TOrvelProjectFile* item : project.Files.FilterByTypes({pftForm}))
        if (TOrvelForm* form = project.GetForm(*item)) forms.push_back({item, form});
    // Forms with equal orders stay in project order: orders 2, 1, 1 give the second, the third,
    // then the first item.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const Entry& a, const Entry& b) { return a.form->AutoCreate.Order < b.form->AutoCreate.Order; });
    // Each call brings its own line break in front, so without forms "end." directly follows
    // "initialization".
    for (const Entry& e : forms) {
        // The name is a Pascal literal: a quote in it cannot end the string.
        text += "\r\n  Forms.RegisterAutoCreate(" + PascalQuotedString(e.item->Name()) + ", " +
                (e.form->AutoCreate.IsAutoCreate ? "True" : "False") + ", " +
                (e.form->AutoCreate.IsMainForm ? "True" : "False") + ");";
    }
    text += "\r\nend.";
    return text;
}

} // namespace orvel
