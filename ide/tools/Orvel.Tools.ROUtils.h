// Our own small RODL layer: a reader of RemObjects service descriptions
// (RODL XML) into a service library, the table from the description's type
// names to the dialect's types, and a template expander that writes the
// interface files from the shipped templates. The DataSnap generator uses
// the same expander and identifier checks.
//
// Template language (documented again at the head of each shipped
// template):
//   {{key}}           the value of key in the current item, else in the
//                     items around it
//   {{key|pas}}       the value escaped for the inside of a Pascal '...'
//   {{key|js}}        the value escaped for the inside of a JavaScript "..."
//   {{#list}}..{{/list}}  the text once per item of the list; a key that is
//                     no list: the text once when its value is not empty
//   {{^key}}..{{/key}}    the text when the list is empty or the value empty
//   {{! text !}}      a comment, left out (it may hold tags)
// Every item of a list has "first" and "last" ("1" or empty). A line that
// holds only a section tag is left out as a whole.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zodBase.h"

namespace orvel {

class EROUtils : public zod::Exception {
    ZOD_CLASS(EROUtils, zod::Exception)
public:
    using Exception::Exception;
};

struct TRODLParam {
    std::string Name, DataType, Flag; // Flag: "In", "Out", "InOut"
};

struct TRODLOperation {
    std::string Name;
    std::vector<TRODLParam> Params;
    std::string ResultType; // empty: none
};

struct TRODLService {
    std::string Name;
    std::vector<TRODLOperation> Operations;
};

struct TRODLField {
    std::string Name, DataType;
};

struct TRODLStruct {
    std::string Name;
    std::vector<TRODLField> Fields;
};

struct TRODLEnum {
    std::string Name;
    std::vector<std::string> Values;
};

struct TRODLArray {
    std::string Name, ElementType;
};

struct TRODLLibrary {
    std::string Name;
    std::vector<TRODLService> Services;
    std::vector<TRODLStruct> Structs;
    std::vector<TRODLEnum> Enums;
    std::vector<TRODLArray> Arrays;
};

// Reads an RODL document. Elements it does not know are skipped; a missing
// name or type raises EROUtils "<what> (line <n>)".
TRODLLibrary ReadRODL(const std::string& xmlText);
TRODLLibrary ReadRODLFile(const std::string& fileName);

// An identifier of the dialect that is also one of JavaScript: an ASCII
// letter or "_" first, then letters, digits and "_", and no reserved word
// of either language.
bool IsGeneratedIdentifier(const std::string& name);
// The names the generated classes use themselves, which no parameter may
// take: "ACallback", "LClient", "FClient" and "Result", in any case.
bool IsGeneratedMemberName(const std::string& name);
// A unit name for generated output: identifiers joined by ".".
bool IsGeneratedUnitName(const std::string& name);
// A unit name typed with an optional ".pas": the name without it, or empty
// when what is left is no valid unit name.
std::string GeneratedUnitNameOf(const std::string& typed);

// Text for the inside of a Pascal or JavaScript string literal.
std::string PascalStringText(const std::string& text);
std::string JSStringText(const std::string& text);

// The dialect's type of a description's type name: whole numbers
// "Integer", floats "Float", texts "String", "Boolean", date-time
// "TDateTime", binary "String" (Base64 text), "Variant"; structures,
// enumerations and arrays of the library by their names. An unknown type
// raises EROUtils naming it.
std::string DialectTypeOf(const TRODLLibrary& library, const std::string& typeName);

// What a template is expanded with.
struct TTemplateItem {
    std::map<std::string, std::string> Values;
    std::map<std::string, std::vector<TTemplateItem>> Lists;
};

// Expands the template; a malformed template raises EROUtils.
std::string ExpandTemplate(const std::string& templateText, const TTemplateItem& root);

// The library as template data, every name checked (a bad one raises
// EROUtils naming it) and every type mapped. Keys: "library", "unit",
// "namespace" (the JavaScript object of the unit: its name with "_" for
// "." and "_JS" after it), "jsfile"; lists "services"
// (name, "operations"), "operations" (name, service, resulttype,
// hasresult, "params"), "params" (name, type, flag), "structs" (name,
// "fields"), "fields" (name, type), "enums" (name, "values"), "values"
// (name), "arrays" (name, type).
TTemplateItem RODLTemplateData(const TRODLLibrary& library, const std::string& unitName);

// The Part's conversion: the RODL read, converted with the template for the
// unit name. Raises EROUtils with the texts of the import.
std::string GenerateFromRODL(const std::string& rodlFile, const std::string& templateFile,
                             const std::string& unitName);

} // namespace orvel
