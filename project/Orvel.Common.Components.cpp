/*
 * Keeps a form design as a tree of components and moves it to and from XML and into Pascal source.
 * A component's constructor takes its properties and events from the compiled class symbol and its
 * ancestors; later values pass through the conversion helpers, so a typed property holds the
 * variant type of its kind. TOrvelForm looks classes up in the packages' program, owns the root
 * and wires the callbacks that children copy from their parent when a file is read. Changes reach
 * the form through OnChange.
 */
#include "Orvel.Common.Components.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "Orvel.Common.Colors.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Packages.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Succeeds when the whole trimmed text is one decimal number that fits 64 bits. value counts only
// on true: "12a" stores 12 and still fails.
bool parseInteger(std::string_view text, int64_t& value) {
    std::string t = TrimBlanks(text);
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

// "." is the decimal point; files written under a decimal-comma locale by
// older versions hold "," instead.
bool parseFloat(std::string_view text, double& value) {
    std::string t = TrimBlanks(text);
    if (TextToFloat(t, value)) return true;
    std::size_t comma = t.find(',');
    // "1,5" is tried again as "1.5". Text with both marks, such as "1,234.5", is refused, because
    // the comma could not be the decimal point there.
    if (comma == std::string::npos || t.find('.') != std::string::npos) return false;
    t[comma] = '.';
    return TextToFloat(t, value);
}

// The words are tried first, then an integer, then a float, and any number other than zero is
// true: "-1" and "0.5" both are. Other text fails and leaves value untouched.
bool parseBoolean(std::string_view text, bool& value) {
    std::string t = TrimBlanks(text);
    if (SameText(t, "True")) value = true;
    else if (SameText(t, "False")) value = false;
    else if (int64_t i; parseInteger(t, i)) value = i != 0;
    else if (double d; parseFloat(t, d)) value = d != 0;
    else return false;
    return true;
}

// Ends in an exception on every path, so the callers have no return after it. "abc" gives the
// message "'abc' is not a valid integer value".
[[noreturn]] void notConvertible(const TOrvelValue& value, const char* kind) {
    throw zod::EConvertError("'" + OrvelValueToText(value) + "' is not a valid " + kind + " value");
}

// An empty variant and the empty string count as 0, and a boolean as 1 or 0. Other text must parse
// as a whole number or the call raises, so "1.5" held as text raises while the double 1.5 is
// rounded.
int64_t toInteger(const TOrvelValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v)) {
        // llround has no defined result outside the 64-bit range, so the limit lies just below
        // 2^63, about 9.22e18. NaN and the infinities are refused as well. Halves go away from
        // zero: 2.5 gives 3 and -2.5 gives -3.
        if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(std::llround(*d));
        notConvertible(v, "integer");
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        int64_t i;
        if (parseInteger(*s, i)) return i;
        if (s->empty()) return 0;
        notConvertible(v, "integer");
    }
    return 0;
}

// Follows the rules of toInteger, but text may also hold a decimal comma. An integer beyond 2^53
// may be rounded, since a double cannot hold all of them exactly.
double toFloat(const TOrvelValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&v)) {
        double d;
        if (parseFloat(*s, d)) return d;
        if (s->empty()) return 0;
        notConvertible(v, "floating point");
    }
    return 0;
}

bool toBoolean(const TOrvelValue& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&v)) {
        bool b;
        if (parseBoolean(*s, b)) return b;
        if (s->empty()) return false;
        notConvertible(v, "boolean");
    }
    return false;
}

// The value as the property's kind keeps it.
TOrvelValue convertTo(TOrvelPropertyKind kind, const TOrvelValue& v) {
    // Event handlers are kept as text, like strings. Other passes through unconverted, so a value
    // of a kind not known here is stored just as it came.
    switch (kind) {
    case TOrvelPropertyKind::Integer: return toInteger(v);
    case TOrvelPropertyKind::Boolean: return toBoolean(v);
    case TOrvelPropertyKind::Float: return toFloat(v);
    case TOrvelPropertyKind::String:
    case TOrvelPropertyKind::Event: return OrvelValueToText(v);
    case TOrvelPropertyKind::Other: return v;
    }
    return v;
}

// The kinds that have a literal form in Pascal source. Creation code leaves out Other for that
// reason and writes events from their own list.
bool isTyped(TOrvelPropertyKind k) { return k != TOrvelPropertyKind::Other && k != TOrvelPropertyKind::Event; }

// The first match wins. The pointer leads into the vector and is good only until the list grows,
// which happens in the component's constructor.
const TOrvelProperty* findIn(const std::vector<TOrvelProperty>& list, std::string_view name) {
    for (const TOrvelProperty& p : list)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

// Expects the result of BaseType(), so that a named type such as TColor is judged by the type
// beneath it.
TOrvelPropertyKind kindOf(const zod::TTypeSymbol* base) {
    if (zod::Is<zod::TBaseIntegerSymbol>(base)) return TOrvelPropertyKind::Integer;
    if (zod::Is<zod::TBaseBooleanSymbol>(base)) return TOrvelPropertyKind::Boolean;
    if (zod::Is<zod::TBaseFloatSymbol>(base)) return TOrvelPropertyKind::Float;
    if (zod::Is<zod::TBaseStringSymbol>(base)) return TOrvelPropertyKind::String;
    return TOrvelPropertyKind::Other;
}

// A typed property at its default is neither stored nor written as creation code, so these values
// have to agree with what the class starts with at run time. An opacity of 255 produces no output,
// 254 does. lowerName must already be in lower case.
TOrvelValue defaultOf(TOrvelPropertyKind kind, const std::string& lowerName) {
    switch (kind) {
    case TOrvelPropertyKind::Integer:
        if (lowerName == "opacity") return int64_t(255);
        if (lowerName == "borderradius") return int64_t(5);
        return int64_t(0);
    case TOrvelPropertyKind::Boolean: return lowerName == "visible" || lowerName == "enabled";
    case TOrvelPropertyKind::Float: return lowerName == "zoom" ? 1.0 : 0.0;
    case TOrvelPropertyKind::String:
    case TOrvelPropertyKind::Event: return std::string();
    case TOrvelPropertyKind::Other: return std::monostate();
    }
    return std::monostate();
}

// Element names of the older form format that name other properties now.
std::string legacyPropertyName(std::string name, const std::string& className) {
    // The dot is dropped before the comparisons, so "Font.Size" becomes "FontSize", and
    // "Style.Name" is caught as "stylename" and gives "StyleClass". Only the first dot goes.
    if (std::size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot, 1);
    std::string lower = LowerCaseAscii(name);
    if (lower == "stylename") return "StyleClass";
    if (lower == "progtotal") return "Total";
    if (lower == "progvalue") return "Value";
    if (lower == "resname") return "url";
    if (lower == "text" && (className == "TOvLabel" || className == "TOvToolButton")) return "Caption";
    return name;
}

const char* cCrLf = "\r\n";

// Designs deeper than this are refused: the tree is walked recursively.
constexpr int cMaxDepth = 256;

// Counts the parent and all its ancestors, so the root alone gives 1. A parent at level 255 may
// still take a child at level 256; a parent at level 256 is refused. Both readers call this before
// they create the child.
void checkDepth(const TOrvelComponent& parent) {
    int depth = 0;
    for (const TOrvelComponent* c = &parent; c; c = c->Parent()) ++depth;
    if (depth >= cMaxDepth)
        throw EXMLException("Components are nested more than " + std::to_string(cMaxDepth) + " levels deep");
}

} // namespace

// The text form shared by the XML files, the creation code and conversions to string. An empty
// variant gives "".
std::string OrvelValueToText(const TOrvelValue& value) {
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    if (auto* d = std::get_if<double>(&value)) return FloatToText(*d);
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    return {};
}

// Tracks whether a quote is open, because control characters must stand outside the quotes as #
// and their number, while a quote mark inside is doubled. The text it's, a carriage return and x
// become 'it''s'#13'x'. Text without characters gives the literal ''.
std::string PascalQuotedString(std::string_view text) {
    std::string out;
    bool quoted = false;
    for (char c : text) {
        // char may be signed. Without the cast the bytes of a UTF-8 sequence would be negative and
        // pass for control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 32) {
            if (quoted) out += '\'';
            quoted = false;
            out += '#';
            out += std::to_string(u);
            continue;
        }
        if (!quoted) out += '\'';
        quoted = true;
        out += c;
        if (c == '\'') out += '\'';
    }
    if (quoted) out += '\'';
    return out.empty() ? "''" : out;
}

// ---------------------------------------------------------------------------
// TOrvelComponent

TOrvelComponent::TOrvelComponent(zod::TClassSymbol* classSymbol, zod::RefPtr<zod::IzodProgram> program)
    : FClass(classSymbol), FProgram(std::move(program)) {
    ZOD_ASSERT(FClass);
    std::string defaultName = GetDefaultName();
    // Goes from the class up to its ancestors, so a redeclared property is met first in its most
    // derived form; the lookups below then drop the inherited versions.
    for (zod::TCompositeTypeSymbol* c = FClass; c; c = c->Parent) {
        zod::TMembersSymbolTable* members = c->Members.get();
        if (!members) continue;
        for (int32_t i = 0; i < members->Count(); ++i) {
            auto* prop = zod::As<zod::TPropertySymbol>(members->GetSymbol(i));
            // A design value has to be read and assigned, so both accessors must exist. An indexed
            // property has no single value and is passed over next.
            if (!prop || prop->Visibility != zod::cvPublished || !prop->ReadSym || !prop->WriteSym) continue;
            if (prop->HasArrayIndices() || !prop->Typ) continue;
            zod::TTypeSymbol* base = prop->Typ->BaseType();
            std::string name = prop->Name.toUtf8();
            TOrvelProperty p;
            p.Name = name;
            // The declared type is kept beside the kind: a TColor is an Integer by its base type,
            // and the older format stores it differently.
            p.TypeSymbol = prop->Typ;
            // A base type that is neither a function nor a base symbol matches neither branch, and
            // the property gets no entry at all.
            if (zod::Is<zod::TFuncSymbol>(base)) {
                if (FindEvent(name)) continue;
                p.Kind = TOrvelPropertyKind::Event;
                p.Value = p.DefaultValue = std::string();
                FEvents.push_back(std::move(p));
            } else if (zod::Is<zod::TBaseSymbol>(base)) {
                if (FindProperty(name)) continue;
                std::string lower = LowerCaseAscii(name);
                p.Kind = kindOf(base);
                p.DefaultValue = defaultOf(p.Kind, lower);
                // The run-time library starts a colour as clNone: an unstored
                // colour is none, and black (0) is a colour that is stored.
                if (p.Kind == TOrvelPropertyKind::Integer && SameText(prop->Typ->Name.toUtf8(), "TColor"))
                    p.DefaultValue = int64_t(clNone);
                p.Value = p.DefaultValue;
                // Only the current value is set and the default stays "", so the initial name
                // counts as a change and is written out. A TOvLabel starts as "OvLabel".
                if (p.Kind == TOrvelPropertyKind::String && (lower == "name" || lower == "caption" || lower == "text"))
                    p.Value = defaultName;
                FProperties.push_back(std::move(p));
            }
        }
    }
}

TOrvelComponent::~TOrvelComponent() = default;

std::string TOrvelComponent::GetClassName() const { return FClass->Name.toUtf8(); }

const TOrvelProperty* TOrvelComponent::FindProperty(std::string_view name) const { return findIn(FProperties, name); }
const TOrvelProperty* TOrvelComponent::FindEvent(std::string_view name) const { return findIn(FEvents, name); }

const TOrvelProperty* TOrvelComponent::FindPropertyOrEvent(std::string_view name) const {
    if (const TOrvelProperty* p = FindProperty(name)) return p;
    return FindEvent(name);
}

TOrvelProperty* TOrvelComponent::findMutable(std::vector<TOrvelProperty>& list, std::string_view name) {
    // Casting const away is valid because the list passed in is itself not const.
    return const_cast<TOrvelProperty*>(findIn(list, name));
}

// Searches the properties only; an event name raises here and has to go through eventOrRaise.
TOrvelProperty& TOrvelComponent::propertyOrRaise(std::string_view name) {
    if (TOrvelProperty* p = findMutable(FProperties, name)) return *p;
    throw EPropertyInvalid("Property '" + std::string(name) + "' not found!");
}

const TOrvelProperty& TOrvelComponent::propertyOrRaise(std::string_view name) const {
    // The other overload only looks the name up, so calling it on a const object changes nothing.
    return const_cast<TOrvelComponent*>(this)->propertyOrRaise(name);
}

TOrvelProperty& TOrvelComponent::eventOrRaise(std::string_view name) {
    if (TOrvelProperty* p = findMutable(FEvents, name)) return *p;
    throw EPropertyInvalid("Property '" + std::string(name) + "' not found!");
}

TOrvelValue TOrvelComponent::GetPropertyAsVariant(std::string_view name) const { return propertyOrRaise(name).Value; }
// Can raise in two ways: EPropertyInvalid for an unknown name, and EConvertError when the property
// holds text that is no number.
int64_t TOrvelComponent::GetPropertyAsInteger(std::string_view name) const {
    return toInteger(propertyOrRaise(name).Value);
}
double TOrvelComponent::GetPropertyAsFloat(std::string_view name) const { return toFloat(propertyOrRaise(name).Value); }
std::string TOrvelComponent::GetPropertyAsString(std::string_view name) const {
    return OrvelValueToText(propertyOrRaise(name).Value);
}

// The setters for integer, float and string end here. The value is converted before it is stored:
// "42" for an Integer property is kept as the number 42, and if the conversion raises, the old
// value stays. No change is announced, so that callers can set several properties and then call
// Changed once.
void TOrvelComponent::SetPropertyAsVariant(std::string_view name, const TOrvelValue& value) {
    TOrvelProperty& p = propertyOrRaise(name);
    p.Value = convertTo(p.Kind, value);
}
void TOrvelComponent::SetPropertyAsInteger(std::string_view name, int64_t value) { SetPropertyAsVariant(name, value); }
void TOrvelComponent::SetPropertyAsFloat(std::string_view name, double value) { SetPropertyAsVariant(name, value); }
void TOrvelComponent::SetPropertyAsString(std::string_view name, const std::string& value) {
    SetPropertyAsVariant(name, value);
}

std::string TOrvelComponent::GetEventAsString(std::string_view name) const {
    return OrvelValueToText(const_cast<TOrvelComponent*>(this)->eventOrRaise(name).Value);
}

void TOrvelComponent::SetEventAsString(std::string_view name, const std::string& handler) {
    // The handler's name is stored as it comes, without a check that such a method exists. An
    // empty string equals the default, which means no handler.
    eventOrRaise(name).Value = handler;
}

void TOrvelComponent::repaint() {
    if (Layer) Layer->Repaint();
}

// Children count their coordinates from the parent and keep them, but their absolute place moves
// along, so they are notified too.
void TOrvelComponent::SetPosition(int64_t left, int64_t top) {
    SetPropertyAsInteger("Left", left);
    SetPropertyAsInteger("Top", top);
    Changed(true);
}

// Negative extents are allowed, as when a rectangle is drawn towards the top left: left 100 with
// width -40 is stored as left 60 and width 40. A zero width becomes 128 and a zero height 32, each
// independently of the other.
void TOrvelComponent::SetBounds(int64_t left, int64_t top, int64_t width, int64_t height) {
    if (width == 0) width = 128;
    if (height == 0) height = 32;
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    SetPropertyAsInteger("Left", left);
    SetPropertyAsInteger("Top", top);
    SetPropertyAsInteger("Width", width);
    SetPropertyAsInteger("Height", height);
    Changed(true);
}

void TOrvelComponent::SnapToGrid(int64_t grid, bool withChildren) {
    // A grid below 1 snaps nothing.
    if (grid > 0) {
        // The division cuts towards zero: on a grid of 8 a Left of 13 becomes 8, and a Left of -5
        // becomes 0.
        SetPropertyAsInteger("Left", grid * (GetLeft() / grid));
        SetPropertyAsInteger("Top", grid * (GetTop() / grid));
    }
    repaint();
    // Passing false stops after the direct children; deeper levels keep their positions.
    if (withChildren)
        for (auto& c : FChildren) c->SnapToGrid(grid, false);
}

// The flag is passed on as true, so the whole tree below is notified, each parent before its
// children. In a component with three descendants OnChange runs four times, once on each of them.
void TOrvelComponent::Changed(bool withChildren) {
    repaint();
    if (OnChange) OnChange(*this);
    if (withChildren)
        for (auto& c : FChildren) c->Changed(true);
}

// Takes ownership and puts the child last. The child must have no parent yet. The returned
// reference stays good when the vector grows, since the vector holds pointers and not the
// components.
TOrvelComponent& TOrvelComponent::AddChild(std::unique_ptr<TOrvelComponent> child) {
    ZOD_ASSERT(child && !child->FParent);
    child->FParent = this;
    FChildren.push_back(std::move(child));
    return *FChildren.back();
}

// Hands ownership to the caller; dropping the result destroys the component with everything below
// it. A root gives null and stays as it is.
std::unique_ptr<TOrvelComponent> TOrvelComponent::Detach() {
    if (!FParent) return nullptr;
    auto& siblings = FParent->FChildren;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() != this) continue;
        // Moved out before the erase, which would otherwise destroy this object while its own
        // method is still running.
        std::unique_ptr<TOrvelComponent> self = std::move(*it);
        siblings.erase(it);
        FParent = nullptr;
        return self;
    }
    ZOD_ASSERT(!"component missing from its parent's children");
    return nullptr;
}

// Moves a component within a tree; a root cannot be moved and a null parent is not allowed. The
// loop asserts that the new parent does not lie below this component, since the two would then own
// each other and be cut off from the root. Naming the present parent changes nothing, while a real
// move puts the component last among its new siblings.
void TOrvelComponent::SetParent(TOrvelComponent* parent) {
    ZOD_ASSERT(parent != this);
    if (parent == FParent) return;
    ZOD_ASSERT(parent && FParent);
    for (TOrvelComponent* p = parent; p; p = p->FParent) ZOD_ASSERT(p != this); // not below itself
    parent->AddChild(Detach());
}

TOrvelComponent& TOrvelComponent::GetRoot() {
    TOrvelComponent* c = this;
    while (c->FParent) c = c->FParent;
    return *c;
}

// The root's own Left is part of the sum: a root at 10, a panel at 20 and a button at 5 give 35.
int64_t TOrvelComponent::GetAbsoluteLeft() const {
    int64_t v = 0;
    for (const TOrvelComponent* c = this; c; c = c->FParent) v += c->GetLeft();
    return v;
}

int64_t TOrvelComponent::GetAbsoluteTop() const {
    int64_t v = 0;
    for (const TOrvelComponent* c = this; c; c = c->FParent) v += c->GetTop();
    return v;
}

const TOrvelProperty* TOrvelComponent::GetDefaultEvent() const {
    // The order is the preference: a component with both OnChange and OnClick gives OnChange.
    for (const char* name : {"OnChange", "OnClick", "OnCreate"})
        if (const TOrvelProperty* e = FindEvent(name)) return e;
    return nullptr;
}

// Drops the first character, the customary T of a class name: "TOvLabel" gives "OvLabel". The
// constructor calls this before the property lists are filled, so it may rely on the class symbol
// only.
std::string TOrvelComponent::GetDefaultName() const {
    std::string name = GetClassName();
    return name.empty() ? name : name.substr(1);
}

std::string TOrvelComponent::GetUnitName() const { return FClass->UnitSymbol ? FClass->UnitSymbol->Name.toUtf8() : ""; }

// Adds to what list already holds, a parent's unit before those of its children, and each unit
// once whatever its case. An empty unit name is marked as known from the start, which keeps it
// out.
void TOrvelComponent::CollectUnitNames(std::vector<std::string>& list) const {
    std::string unit = GetUnitName();
    bool known = unit.empty();
    for (const std::string& u : list) known = known || SameText(u, unit);
    if (!known) list.push_back(unit);
    for (auto& c : FChildren) c->CollectUnitNames(list);
}

// Looks at this component and everything below it, so the answer covers a whole form only when the
// root is asked, as CreateComponent does.
bool TOrvelComponent::IsNameUnused(const std::string& name) const {
    if (const TOrvelProperty* p = FindProperty("Name"); p && OrvelValueToText(p->Value) == name) return false;
    for (auto& c : FChildren)
        if (!c->IsNameUnused(name)) return false;
    return true;
}

// Destroys the children, so pointers to them end here. String properties return to "", including
// the names and captions that the constructor had filled in.
void TOrvelComponent::Reset() {
    FChildren.clear();
    for (TOrvelProperty& p : FProperties) p.Value = p.DefaultValue;
    for (TOrvelProperty& e : FEvents) e.Value = e.DefaultValue;
}

// Flattens the tree into one list of fields, each parent before its children, as in "OvLabel1:
// TOvLabel;". The component itself is left out, since for the root it is the form class that holds
// these fields.
std::string TOrvelComponent::GetDeclarations() const {
    std::string out;
    for (auto& c : FChildren) {
        out += c->GetName() + ": " + c->GetClassName() + ";" + cCrLf;
        out += c->GetDeclarations();
    }
    return out;
}

std::string TOrvelComponent::GetCreationCode(bool withEvents) const {
    std::string out;
    appendCreationCode(out, withEvents);
    return out;
}

// The root is the form itself and appears as Self, without a Create line. Each component's lines
// precede those of its children, so the parent named in a Create call already exists. A label on
// the form starts with "OvLabel1 := TOvLabel.Create(Self);".
void TOrvelComponent::appendCreationCode(std::string& out, bool withEvents) const {
    std::string owner = FParent ? GetName() : "Self";
    if (FParent) {
        // A parent that is the root has no variable of its own, so its direct children name Self.
        std::string parent = FParent->FParent ? FParent->GetName() : "Self";
        out += owner + " := " + GetClassName() + ".Create(" + parent + ");" + cCrLf;
    }
    for (const TOrvelProperty& p : FProperties) {
        if (!isTyped(p.Kind) || p.IsDefault()) continue;
        // Only strings need quoting; the text of the other kinds, such as 42 or True, is already a
        // literal.
        std::string value =
            p.Kind == TOrvelPropertyKind::String ? PascalQuotedString(OrvelValueToText(p.Value)) : OrvelValueToText(p.Value);
        out += owner + "." + p.Name + " := " + value + ";" + cCrLf;
    }
    // Handlers are written without quotes, because they name methods.
    if (withEvents)
        for (const TOrvelProperty& e : FEvents)
            if (!e.IsDefault()) out += owner + "." + e.Name + " := " + OrvelValueToText(e.Value) + ";" + cCrLf;
    for (auto& c : FChildren) c->appendCreationCode(out, withEvents);
}

// The callbacks are copied at this moment: one assigned to the parent later does not reach
// children that already exist. The parent link is left to AddChild.
std::unique_ptr<TOrvelComponent> TOrvelComponent::makeChild(zod::TClassSymbol* cls) const {
    auto child = std::make_unique<TOrvelComponent>(cls, FProgram);
    child->OnFindClass = OnFindClass;
    child->OnPropertyNotFound = OnPropertyNotFound;
    child->OnClassNotFound = OnClassNotFound;
    child->OnChange = OnChange;
    return child;
}

// Unlike SetPropertyAsVariant this does not raise on unsuitable text, so one bad value does not
// end the loading of a design.
void TOrvelComponent::readValue(TOrvelProperty& p, const std::string& text, bool legacy) {
    // A value that does not convert: 0 or false, or in older designs the default.
    switch (p.Kind) {
    case TOrvelPropertyKind::Event:
    case TOrvelPropertyKind::String:
    case TOrvelPropertyKind::Other: p.Value = text; return;
    case TOrvelPropertyKind::Integer: {
        int64_t i;
        TColor color;
        // The older format holds a colour as text, "clRed" giving 255. The current format writes
        // the plain decimal number, which parseInteger reads below.
        if (legacy && p.TypeSymbol && SameText(p.TypeSymbol->Name.toUtf8(), "TColor")) {
            if (TryStringToColor(TrimBlanks(text), color)) p.Value = int64_t(color);
        } else if (parseInteger(text, i)) p.Value = i;
        else if (!legacy) p.Value = int64_t(0);
        return;
    }
    case TOrvelPropertyKind::Boolean: {
        bool b;
        if (parseBoolean(text, b)) p.Value = b;
        else if (!legacy) p.Value = false;
        return;
    }
    case TOrvelPropertyKind::Float: {
        double d;
        if (parseFloat(text, d)) p.Value = d;
        else if (!legacy) p.Value = 0.0;
        return;
    }
    }
}

void TOrvelComponent::ReadFromNode(pugi::xml_node node) {
    // Accepts the "object" element itself, as the recursion passes it, or a node that contains
    // one, as the form passes it.
    pugi::xml_node obj = std::string_view(node.name()) == "object" ? node : node.child("object");
    if (!obj) throw zod::Exception("Item node 'object' could not be located");
    std::string type = obj.attribute("type").value();
    // The class was fixed when this component was created, so a file cannot turn it into another.
    // The comparison includes case.
    if (type != GetClassName())
        throw zod::Exception("Class type mismatch! Should be " + GetClassName() + ", but was " + type);
    // Reading replaces the tree below this component.
    FChildren.clear();
    // Values at their default are missing from the file; without this step such a property would
    // keep what it held before the read.
    for (TOrvelProperty& p : FProperties) p.Value = p.DefaultValue;
    for (pugi::xml_node child : obj.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        if (SameText(name, "object")) {
            pugi::xml_attribute childType = child.attribute("type");
            if (!childType) throw EXMLException("Component element without the attribute \"type\"");
            zod::TClassSymbol* cls = OnFindClass ? OnFindClass(*this, childType.value()) : nullptr;
            // With a handler the preset answer skips the component and its whole subtree, and any
            // other answer ends the reading of this element with what has been read so far.
            // Without a handler a missing class raises below.
            if (!cls && OnClassNotFound) {
                int action = naSkip;
                OnClassNotFound(*this, childType.value(), action);
                if (action == naSkip) continue;
                if (action == naStopList) break;
                return;
            }
            if (!cls)
                throw EClassInvalid(std::string("Component class ") + childType.value() +
                                    " is not available in the installed packages");
            checkDepth(*this);
            // Added to the tree before it is read: checkDepth can then count the ancestors at
            // deeper levels, and the tree already owns the child if reading raises.
            AddChild(makeChild(cls)).ReadFromNode(child);
            continue;
        }
        auto* p = const_cast<TOrvelProperty*>(FindPropertyOrEvent(name));
        if (!p) {
            // Without a handler an unknown element is skipped. An answer other than naSkip ends
            // the reading of this component and keeps the values read until then.
            int action = naSkip;
            if (OnPropertyNotFound) OnPropertyNotFound(*this, name, action);
            if (action != naSkip) return;
            continue;
        }
        readValue(*p, child.text().get(), false);
    }
}

// Children are nested in their parent's own element, where ReadFromNode finds them by the name
// "object".
void TOrvelComponent::WriteToNode(pugi::xml_node node) {
    pugi::xml_node obj = node.append_child("object");
    obj.append_attribute("type") = GetClassName().c_str();
    for (const TOrvelProperty& p : FProperties) {
        // An Other property is written even at its default, as an element without text when its
        // value is empty.
        if (isTyped(p.Kind) && p.IsDefault()) continue;
        obj.append_child(p.Name.c_str()).text().set(OrvelValueToText(p.Value).c_str());
    }
    for (const TOrvelProperty& e : FEvents)
        if (!e.IsDefault()) obj.append_child(e.Name.c_str()).text().set(OrvelValueToText(e.Value).c_str());
    for (auto& c : FChildren) c->WriteToNode(obj);
}

// Here the children sit in an element of their own and name their class in "clsid". Nothing is
// reset first, so properties that the file lacks keep the values the component already has.
void TOrvelComponent::ReadLegacyNode(pugi::xml_node node) {
    std::string className = GetClassName();
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (SameText(child.name(), "children")) {
            for (pugi::xml_node entry : child.children()) {
                if (entry.type() != pugi::node_element) continue;
                pugi::xml_attribute clsid = entry.attribute("clsid");
                if (!clsid) throw EXMLException("Attribute \"clsid\" of a child component not found");
                zod::TClassSymbol* cls = OnFindClass ? OnFindClass(*this, clsid.value()) : nullptr;
                if (!cls) {
                    // Without a handler the answer stays naSkip, so a missing class is passed over
                    // here, where ReadFromNode would raise.
                    int action = naSkip;
                    if (OnClassNotFound) OnClassNotFound(*this, clsid.value(), action);
                    if (action == naSkip) continue;
                    // Leaves only the loop over this list of children; properties that follow it
                    // are still read.
                    if (action == naStopList) break;
                    return;
                }
                checkDepth(*this);
                AddChild(makeChild(cls)).ReadLegacyNode(entry);
            }
            continue;
        }
        std::string name = legacyPropertyName(child.name(), className);
        auto* p = const_cast<TOrvelProperty*>(FindPropertyOrEvent(name));
        if (!p) {
            int action = naSkip;
            // The handler gets the name as the file has it, not the translated one.
            if (OnPropertyNotFound) OnPropertyNotFound(*this, child.name(), action);
            if (action != naSkip) return;
            continue;
        }
        readValue(*p, child.text().get(), true);
    }
}

// ---------------------------------------------------------------------------
// TOrvelForm::TAutoCreate

void TOrvelForm::TAutoCreate::ReadElement(pugi::xml_node parent, bool optional) {
    if (!parent) throw EXMLException(cXmlNodeIsNil);
    // Both spellings are accepted. If both are present, "AutoCreate" is read second and overrides
    // the older element; if both are missing, that is an error unless optional is set.
    pugi::xml_node older = parent.child("auto_create");
    if (older) {
        ReadNodeValue(older, "is_auto_create", IsAutoCreate);
        ReadNodeValue(older, "is_main_form", IsMainForm);
        ReadNodeValue(older, "order", Order);
    }
    pugi::xml_node node = parent.child("AutoCreate");
    if (node) ReadFromNode(node);
    else if (!older && !optional) RaiseExpectedTag(GetElementName());
}

void TOrvelForm::TAutoCreate::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    IsAutoCreate = GetNodeBoolean(node, "IsAutoCreate", false);
    IsMainForm = GetNodeBoolean(node, "IsMainForm", false);
    Order = GetNodeInteger(node, "Order", 0);
}

void TOrvelForm::TAutoCreate::WriteToNode(pugi::xml_node node) {
    SetNodeBoolean(node, "IsAutoCreate", IsAutoCreate);
    SetNodeBoolean(node, "IsMainForm", IsMainForm);
    SetNodeInteger(node, "Order", Order);
}

void TOrvelForm::TAutoCreate::Assign(const TXmlBase& source) {
    // A source of another type is left to the base class.
    auto* s = zod::As<TAutoCreate>(&source);
    if (!s) {
        TXmlBase::Assign(source);
        return;
    }
    IsAutoCreate = s->IsAutoCreate;
    IsMainForm = s->IsMainForm;
    Order = s->Order;
}

// ---------------------------------------------------------------------------
// TOrvelForm

TOrvelForm::TOrvelForm(const std::string& rootClassName) : FProgram(GlobalPackages().Program) { init(rootClassName); }

TOrvelForm::TOrvelForm(const std::string& rootClassName, const TOrvelPackages& packages)
    : FProgram(packages.Program) {
    init(rootClassName);
}

TOrvelForm::~TOrvelForm() = default;

// Both constructors come here with FProgram already set, which FindClass needs. A missing root
// class raises, so a form that was constructed has a root.
void TOrvelForm::init(const std::string& rootClassName) {
    zod::TClassSymbol* cls = FindClass(rootClassName);
    if (!cls) throw EClassInvalid("Form class " + rootClassName + " not found");
    FRoot = std::make_unique<TOrvelComponent>(cls, FProgram);
    wire(*FRoot);
    Created = Modified = zod::Now();
}

// The callbacks hold a pointer to this form, so a wired component must not use them after the form
// is gone. The two not-found events stay unset: until someone sets them, a missing class raises in
// the current format and is skipped in the older one.
void TOrvelForm::wire(TOrvelComponent& component) {
    component.OnFindClass = [this](TOrvelComponent&, const std::string& name) { return FindClass(name); };
    component.OnChange = [this](TOrvelComponent&) { Changed(); };
}

// Gives null without a program, and also when the name belongs to something other than a class.
zod::TClassSymbol* TOrvelForm::FindClass(const std::string& name) const {
    if (!FProgram) return nullptr;
    return zod::As<zod::TClassSymbol>(FProgram->Table()->FindSymbol(zod::UnicodeString(name), zod::cvPublic));
}

// The caller owns the result and has to add it to the tree. Until then its name is not seen by the
// search, so two components made before either is added can receive the same one.
std::unique_ptr<TOrvelComponent> TOrvelForm::CreateComponent(const std::string& className) {
    zod::TClassSymbol* cls = FindClass(className);
    if (!cls) throw EClassInvalid("Component " + className + " does not appear to be available");
    auto component = std::make_unique<TOrvelComponent>(cls, FProgram);
    wire(*component);
    std::string base = component->GetDefaultName();
    // Takes the first free number: with OvLabel1 and OvLabel3 in the form, the next label becomes
    // OvLabel2.
    for (int n = 1;; ++n) {
        std::string name = base + std::to_string(n);
        if (FRoot->IsNameUnused(name)) {
            if (component->HasProperty("Name")) component->SetName(name);
            break;
        }
    }
    return component;
}

// Works from the leaves upwards and from the last child to the first, so OnComponentDelete sees
// each component without children but still attached to its parent. The root cannot be deleted
// this way.
void TOrvelForm::DeleteComponent(TOrvelComponent* component) {
    ZOD_ASSERT(component && component != FRoot.get());
    while (component->ChildCount() > 0) DeleteComponent(component->Child(component->ChildCount() - 1));
    if (OnComponentDelete) OnComponentDelete(*this, *component);
    component->Detach(); // freed here
}

void TOrvelForm::Changed() {
    if (OnChange) OnChange(*this);
    // Set after the event, so a handler still sees the time of the previous change.
    Modified = zod::Now();
}

void TOrvelForm::SetName(const std::string& name) {
    FRoot->SetName(name);
    Changed();
}

void TOrvelForm::ReadElement(pugi::xml_node parent, bool) {
    if (!parent) throw EXMLException(cXmlNodeIsNil);
    // Read independently of the chain below: if "OrvelForm" is there too, it is read afterwards
    // and prevails. When none of the names is found, the form stays as it was, without an error.
    if (pugi::xml_node f = parent.child("Form")) ReadFromNode(f);
    if (pugi::xml_node f = parent.child("OrvelForm")) ReadFromNode(f);
    else if (pugi::xml_node d = parent.child("DFM")) importLegacy(d);
    else if (pugi::xml_node k = parent.child("KFM")) importLegacy(k);
}

void TOrvelForm::ReadFromNode(pugi::xml_node node) {
    if (!node) throw EXMLException(cXmlNodeIsNil);
    std::string_view name = node.name();
    if (name != "Form" && name != "OrvelForm") RaiseExpectedTag(GetElementName());
    // Checked before the first field changes.
    CheckDocumentVersion(node, TVersionedDocument::Form);
    // The present dates are passed as the fallback for a file that holds none.
    Created = GetNodeDateTime(node, "Created", Created);
    Modified = GetNodeDateTime(node, "Modified", Modified);
    if (node.child("object")) FRoot->ReadFromNode(node);
    FModified = false;
}

void TOrvelForm::importLegacy(pugi::xml_node node) {
    // Makes SaveToFile set the older file aside; SaveToString clears it again.
    Converted = true;
    if (pugi::xml_node form = node.child("OvForm")) FRoot->ReadLegacyNode(form);
}

void TOrvelForm::LoadFromDocument(const pugi::xml_document& document) {
    pugi::xml_node root = document.document_element();
    // The common root element holds the form as a child, while the other names are the form
    // itself. Unlike in ReadElement, an unknown name raises.
    std::string_view name = root.name();
    if (name == cXmlRootName) ReadElement(root);
    else if (name == "OrvelForm") ReadFromNode(root);
    else if (name == "KFM" || name == "DFM") importLegacy(root);
    else throw EXMLException("Form can not be loaded");
}

void TOrvelForm::WriteToNode(pugi::xml_node node) {
    WriteDocumentVersion(node);
    SetNodeDateTime(node, "Created", Created);
    SetNodeDateTime(node, "Modified", Modified);
    FRoot->WriteToNode(node);
    FModified = false;
}

void TOrvelForm::SaveToFile(const std::string& fileName) {
    // With an error code exists and rename report failure instead of raising, so a backup that
    // cannot be made does not prevent the save.
    std::error_code ec;
    if (Converted && fs::exists(fileName, ec)) {
        // "Main.kfm" is kept as "Main.kfm.old" before the new format is written. A backup that
        // already exists is not replaced, so the earliest one survives.
        std::string old = ChangeFileExt(fileName, ".kfm.old");
        if (!fs::exists(old, ec)) fs::rename(fileName, old, ec); // a failure keeps the file in place
    }
    TXmlBase::SaveToFile(fileName);
}

std::string TOrvelForm::SaveToString() {
    Converted = false;
    return TXmlBase::SaveToString();
}

void TOrvelForm::Assign(const TXmlBase& source) {
    // The cast is needed because SaveToString changes its object: it clears Converted in the
    // source.
    auto* s = const_cast<TOrvelForm*>(zod::As<TOrvelForm>(&source));
    if (!s) {
        TXmlBase::Assign(source);
        return;
    }
    if (s == this) return;
    // The design is copied by way of its text, so this form builds components of its own and
    // shares none with the source.
    std::string design = s->SaveToString();
    Clear();
    LoadFromString(design);
    // WriteToNode does not store these settings, so the text lacks them and they are copied
    // separately.
    AutoCreate.Assign(s->AutoCreate);
    // Has to follow the loading, which clears the flag.
    FModified = true;
    s->FModified = false;
}

} // namespace orvel
