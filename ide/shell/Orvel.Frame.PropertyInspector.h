// What the property inspector decides, without a window: the kind of editor
// a property gets, the text a row shows, what a typed value stores, and
// whether a component may take a name. The frame in widgets/ shows the rows
// and calls these.
//
// Colours are held as the run-time library reads them: 0x00BBGGRR with red
// in the low byte, clNone for no colour. The swatch, the colour dialog and
// the running page all read the same value, so choosing pure red stores
// clRed.
#pragma once

#include <cstdint>
#include <string>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.Components.h"

namespace orvel {

// The kind of a row, from the property's type.
enum class TInspectorDataType : uint8_t { Color, Integer, Single, String, Boolean, Event, Variant };

// An integer type named "TColor" (any case) is a colour; events are events;
// the property's kind gives the rest.
TInspectorDataType InspectorDataTypeOf(const TOrvelProperty& property);

// "$" and six upper-case hexadecimal digits ("$0000FF" for clRed); clNone by
// its name, which the row also takes back, rather than as eight digits.
std::string InspectorColorText(TColor color);
// The colour a swatch shows, as red, green and blue; false for clNone,
// which has no swatch.
bool ColorToRgb(TColor color, uint8_t& red, uint8_t& green, uint8_t& blue);
TColor RgbToColor(uint8_t red, uint8_t green, uint8_t blue);

// The text a row shows for the property's value: "True"/"False" for
// Boolean, the colour text for a colour, the value's text otherwise.
std::string InspectorValueText(const TOrvelComponent& component, const TOrvelProperty& property);

// Stores the text typed into the row into the component (not its Name:
// see CheckComponentRename). Integer and colour take a decimal or "$"
// hexadecimal number, Single a number with "." as the point, Boolean
// "True"/"False"/"1"/"0" stored as 1 or 0. A text that does not convert
// raises zod::EConvertError and leaves the value as it was.
void WriteInspectorValue(TOrvelComponent& component, const TOrvelProperty& property, const std::string& text);

// An identifier of the language: two characters or more, an ASCII letter
// or "_" first, then ASCII letters and digits, and no reserved word.
bool IsComponentIdentifier(const std::string& name);
bool IsReservedWord(const std::string& name);

// Empty when the component may take the name, else the message saying why
// not: not an identifier, a reserved word, its own name already, or the
// name of another component of the form (ignoring case, as the language
// compares names).
std::string CheckComponentRename(const TOrvelComponent& component, const std::string& newName);

} // namespace orvel
