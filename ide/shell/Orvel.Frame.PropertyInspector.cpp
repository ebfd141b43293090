/*
 * Turns a component's property into an editor kind, a row text and back into a stored value, and
 * judges new component names. InspectorDataTypeOf picks the kind for both reading and writing, so
 * a row is parsed as the same type it was shown as. A refused value leaves as an exception before
 * any setter runs, while a refused name comes back as a message.
 */
#include "Orvel.Frame.PropertyInspector.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "zodErrors.h"
#include "zodPascalTokenizer.h"

namespace orvel {

TInspectorDataType InspectorDataTypeOf(const TOrvelProperty& property) {
    switch (property.Kind) {
    case TOrvelPropertyKind::Integer:
        // The symbol may be null, in which case the property stays a plain integer.
        if (property.TypeSymbol && SameText(property.TypeSymbol->Name.toUtf8(), "TColor"))
            return TInspectorDataType::Color;
        return TInspectorDataType::Integer;
    case TOrvelPropertyKind::Float: return TInspectorDataType::Single;
    case TOrvelPropertyKind::String: return TInspectorDataType::String;
    case TOrvelPropertyKind::Boolean: return TInspectorDataType::Boolean;
    case TOrvelPropertyKind::Event: return TInspectorDataType::Event;
    case TOrvelPropertyKind::Other: return TInspectorDataType::Variant;
    }
    // Reached only when Kind holds a value outside the enumerators; the switch has no default.
    return TInspectorDataType::Variant;
}

std::string InspectorColorText(TColor color) {
    if (color == clNone) return "clNone";
    char buffer[16];
    // Six is a minimum width: a value with its top byte set prints up to eight digits, which still
    // fit the buffer with "$" and the terminator.
    std::snprintf(buffer, sizeof buffer, "$%06X", static_cast<unsigned>(static_cast<uint32_t>(color)));
    return buffer;
}

bool ColorToRgb(TColor color, uint8_t& red, uint8_t& green, uint8_t& blue) {
    if (color == clNone) return false;
    auto v = static_cast<uint32_t>(color);
    // 0x00563412 gives red 0x12, green 0x34 and blue 0x56; the top byte is ignored.
    red = static_cast<uint8_t>(v & 0xFF);
    green = static_cast<uint8_t>((v >> 8) & 0xFF);
    blue = static_cast<uint8_t>((v >> 16) & 0xFF);
    return true;
}

TColor RgbToColor(uint8_t red, uint8_t green, uint8_t blue) {
    // Each byte is widened before its shift, and the top byte stays zero, so ColorToRgb gives the
    // same three values back.
    return static_cast<TColor>(uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16);
}

std::string InspectorValueText(const TOrvelComponent& component, const TOrvelProperty& property) {
    switch (InspectorDataTypeOf(property)) {
    case TInspectorDataType::Color:
        return InspectorColorText(static_cast<TColor>(component.GetPropertyAsInteger(property.Name)));
    case TInspectorDataType::Boolean: return component.GetPropertyAsInteger(property.Name) != 0 ? "True" : "False";
    case TInspectorDataType::Event: return component.GetEventAsString(property.Name);
    default: return OrvelValueToText(component.GetPropertyAsVariant(property.Name));
    }
}

namespace {

// Being noreturn, it lets callers use their converted variable right after the check. The message
// quotes the text as typed, blanks included.
[[noreturn]] void notA(const std::string& text, const char* kind) {
    throw zod::EConvertError("'" + text + "' is not a valid " + kind + " value");
}

// Accepts the number only if all of the trimmed text is used: "12x" fails because end stops at the
// "x". On false, value may already have been overwritten, so callers must not use it.
bool parseInteger(const std::string& text, int64_t& value) {
    std::string t = TrimBlanks(text);
    if (t.empty()) return false;
    bool hex = t[0] == '$';
    const char* b = t.c_str() + (hex ? 1 : 0);
    // Refuses a lone "$", which has no digits to convert.
    if (!*b) return false;
    char* end = nullptr;
    // strtoll and strtoull set errno on overflow but never reset it, so an old error would make a
    // good number fail.
    errno = 0;
    // The unsigned conversion lets all 64 bits be typed: "$FFFFFFFFFFFFFFFF" is stored as -1
    // instead of overflowing.
    if (hex) value = static_cast<int64_t>(std::strtoull(b, &end, 16));
    else value = std::strtoll(b, &end, 10);
    return errno == 0 && end && *end == 0;
}

} // namespace

// Every case that converts does so before it calls the setter; keep that order, since it is what
// leaves the old value in place when notA throws.
void WriteInspectorValue(TOrvelComponent& component, const TOrvelProperty& property, const std::string& text) {
    const std::string& name = property.Name;
    switch (InspectorDataTypeOf(property)) {
    case TInspectorDataType::Color: {
        TColor color;
        if (!TryStringToColor(text, color)) notA(text, "colour");
        component.SetPropertyAsInteger(name, color);
        break;
    }
    case TInspectorDataType::Integer: {
        int64_t v;
        if (!parseInteger(text, v)) notA(text, "integer");
        component.SetPropertyAsInteger(name, v);
        break;
    }
    case TInspectorDataType::Single: {
        double v;
        if (!TextToFloat(TrimBlanks(text), v)) notA(text, "floating point");
        component.SetPropertyAsFloat(name, v);
        break;
    }
    case TInspectorDataType::Boolean: {
        std::string t = TrimBlanks(text);
        if (SameText(t, "True") || t == "1") component.SetPropertyAsInteger(name, 1);
        else if (SameText(t, "False") || t == "0") component.SetPropertyAsInteger(name, 0);
        else notA(text, "boolean");
        break;
    }
    // A handler name loses its surrounding blanks, whereas the text of a string or variant below
    // is stored exactly as typed.
    case TInspectorDataType::Event: component.SetEventAsString(name, TrimBlanks(text)); break;
    case TInspectorDataType::String:
    case TInspectorDataType::Variant: component.SetPropertyAsString(name, text); break;
    }
}

bool IsReservedWord(const std::string& name) {
    // Built on the first call and shared by later ones.
    static const zod::TPascalTokenizerStateRules rules;
    zod::TTokenType t = zod::TokenTypeOfText(zod::UnicodeString(name));
    // A word is refused only when it has a token type of its own and the rules list that type as
    // reserved; one with its own type outside that set may still be used as a name.
    return t != zod::ttNAME && t != zod::ttNone && rules.ReservedNames.Contains(t);
}

bool IsComponentIdentifier(const std::string& name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() < 2) return false;
    // The underscore is accepted in first place only: "_a1" passes, "a_1" does not.
    if (!letter(name[0]) && name[0] != '_') return false;
    for (size_t i = 1; i < name.size(); ++i)
        if (!letter(name[i]) && !(name[i] >= '0' && name[i] <= '9')) return false;
    return !IsReservedWord(name);
}

namespace {

// Searches depth first and returns the first match. The excepted component is skipped itself, but
// its children are still searched.
const TOrvelComponent* findNamed(const TOrvelComponent& c, const std::string& name, const TOrvelComponent* except) {
    if (&c != except && SameText(c.GetName(), name)) return &c;
    for (int i = 0; i < c.ChildCount(); ++i)
        if (const TOrvelComponent* found = findNamed(*c.Child(i), name, except)) return found;
    return nullptr;
}

} // namespace

// The specific reasons are tested before the general one, because IsComponentIdentifier also fails
// for short and reserved names and would hide them behind its message.
std::string CheckComponentRename(const TOrvelComponent& component, const std::string& newName) {
    const std::string quoted = "'" + newName + "'";
    if (newName.size() < 2) return quoted + " is not a valid name: a name has at least two characters";
    if (IsReservedWord(newName)) return quoted + " is not a valid name: it is a reserved word";
    if (!IsComponentIdentifier(newName))
        return quoted + " is not a valid name: it begins with a letter or \"_\" and goes on with letters and digits";
    // Compared with case, unlike the search below: "button1" may become "Button1", as findNamed
    // passes over the component itself.
    if (component.GetName() == newName) return "The component is already named " + quoted;
    // The search starts at the root so that it covers the whole tree, not just the component's own
    // branch; the cast serves the GetRoot call and the result is only read.
    const TOrvelComponent& root = const_cast<TOrvelComponent&>(component).GetRoot();
    if (findNamed(root, newName, &component)) return "A component named " + quoted + " already exists";
    return {};
}

} // namespace orvel
