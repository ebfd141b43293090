/*
 * Turns a RODL service description into generated source text. TRODLReader parses the XML into a
 * TRODLLibrary, RODLTemplateData checks its names, maps its types and lays it out as nested items,
 * and ExpandTemplate parses a template into a TNode tree and renders it against those items.
 * GenerateFromRODL runs these steps in order on two files. Each step hands its result on as a
 * return value and reports bad input by raising EROUtils, with a line number where the reader or
 * the template parser has one.
 */
#include "Orvel.Tools.ROUtils.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Orvel.Common.FileUtils.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

// Changes ASCII letters only and does not depend on the locale. The bytes of UTF-8 sequences stay
// as they are, so names outside ASCII compare by exact bytes.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ---------------------------------------------------------------------------
// Reader

class TRODLReader {
public:
    // Keeps a reference, not a copy, because LineOf counts the newlines in the text later. The
    // text must outlive the reader; ReadRODL sees to that by building and using the reader in one
    // expression.
    explicit TRODLReader(const std::string& text) : text_(text) {}

    // Walks the children of Library and chooses the branch by tag name; a tag that matches no
    // branch falls through and is skipped. Each branch appends, so two groups of the same tag add
    // up. The first missing name or type throws, so a half-filled library does not reach the
    // caller.
    TRODLLibrary Read() {
        pugi::xml_document doc;
        pugi::xml_parse_result parsed = doc.load_buffer(text_.data(), text_.size());
        if (!parsed) throw EROUtils(std::string(parsed.description()) + " (line " + LineOf(parsed.offset) + ")");
        pugi::xml_node lib = doc.child("Library");
        if (!lib) throw EROUtils("No Library element (line 1)");
        TRODLLibrary library;
        library.Name = Need(lib, "Name", "library");
        for (pugi::xml_node group : lib.children()) {
            std::string tag = group.name();
            if (tag == "Services") {
                for (pugi::xml_node s : group.children("Service")) library.Services.push_back(ReadService(s));
            } else if (tag == "Structs") {
                for (pugi::xml_node s : group.children("Struct")) {
                    TRODLStruct st;
                    st.Name = Need(s, "Name", "structure");
                    // Braced initializers run from left to right, so the name is checked first and
                    // the message about a missing type can quote it. A structure without Elements
                    // gives a null node here, the loop runs zero times and the structure has no
                    // fields.
                    for (pugi::xml_node e : s.child("Elements").children("Element"))
                        st.Fields.push_back({Need(e, "Name", "field"), Need(e, "DataType", "field " + AttributeOf(e, "Name"))});
                    library.Structs.push_back(std::move(st));
                }
            } else if (tag == "Enums") {
                for (pugi::xml_node s : group.children("Enum")) {
                    TRODLEnum en;
                    en.Name = Need(s, "Name", "enumeration");
                    for (pugi::xml_node v : s.child("EnumValues").children("EnumValue"))
                        en.Values.push_back(Need(v, "Name", "enumeration value"));
                    library.Enums.push_back(std::move(en));
                }
            } else if (tag == "Arrays") {
                for (pugi::xml_node s : group.children("Array")) {
                    TRODLArray ar;
                    ar.Name = Need(s, "Name", "array");
                    pugi::xml_node element = s.child("ElementType");
                    // Tested apart from Need, which could give only "?" as the line of a null
                    // node; the array's own node still has a position.
                    if (!element) throw EROUtils("Missing element type of array " + ar.Name + " (line " + LineOf(s.offset_debug()) + ")");
                    ar.ElementType = Need(element, "DataType", "array " + ar.Name);
                    library.Arrays.push_back(std::move(ar));
                }
            }
        }
        return library;
    }

private:
    // Joins the operations of every interface of the service into one list, in document order. The
    // interfaces themselves leave no trace in the result.
    TRODLService ReadService(pugi::xml_node s) {
        TRODLService service;
        service.Name = Need(s, "Name", "service");
        for (pugi::xml_node intf : s.child("Interfaces").children("Interface"))
            for (pugi::xml_node o : intf.child("Operations").children("Operation")) {
                TRODLOperation op;
                op.Name = Need(o, "Name", "operation");
                for (pugi::xml_node p : o.child("Parameters").children("Parameter")) {
                    std::string name = Need(p, "Name", "parameter");
                    std::string type = Need(p, "DataType", "parameter " + name);
                    // A parameter without Flag counts as "In". The flag "Result", in exactly this
                    // spelling, makes no parameter: its type becomes the result type of the
                    // operation, though its name is still required above.
                    std::string flag = p.attribute("Flag").as_string("In");
                    if (flag == "Result") op.ResultType = type;
                    else op.Params.push_back({name, type, flag});
                }
                service.Operations.push_back(std::move(op));
            }
        return service;
    }

    static std::string AttributeOf(pugi::xml_node n, const char* attribute) { return n.attribute(attribute).as_string(); }

    std::string Need(pugi::xml_node n, const char* attribute, const std::string& what) {
        std::string value = n.attribute(attribute).as_string();
        if (value.empty())
            throw EROUtils("Missing " + std::string(Lower(attribute) == "datatype" ? "type" : "name") + " of " + what +
                           " (line " + LineOf(n.offset_debug()) + ")");
        return value;
    }

    std::string LineOf(std::ptrdiff_t offset) const {
        if (offset < 0) return "?";
        std::size_t end = std::min<std::size_t>(std::size_t(offset), text_.size());
        return std::to_string(1 + std::count(text_.begin(), text_.begin() + std::ptrdiff_t(end), '\n'));
    }

    const std::string& text_;
};

// ---------------------------------------------------------------------------
// Template expander

struct TNode {
    // The kind tells which members count: Text uses Text_, Var uses Name and Filter, Section and
    // Inverse use Name and Children. ParseTemplate fills nodes by position, so the order of the
    // members must stay. The root keeps the kind Text, which does no harm because Render looks at
    // the children of the node it gets.
    enum TKind { Text, Var, Section, Inverse } Kind = Text;
    std::string Name, Filter, Text_;
    std::vector<TNode> Children;
};

// True for an empty view as well, so a tag with nothing at all beside it counts as alone on its
// line.
bool OnlyBlanks(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string Trim(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// Goes from tag to tag: the text before a tag becomes a Text node, then the tag's first character
// decides what the tag does. Opening a section pushes its node on the stack and closing pops it,
// so new nodes always go to the innermost open section.
TNode ParseTemplate(const std::string& t) {
    TNode root;
    // The pointers lead into the Children vectors of their parents. They stay valid because nodes
    // are added only to the top of the stack: a parent's vector cannot grow, and so cannot move
    // its elements, while one of its sections is open.
    std::vector<TNode*> stack{&root};
    std::size_t pos = 0;
    auto lineOf = [&t](std::size_t at) { return std::to_string(1 + std::count(t.begin(), t.begin() + std::ptrdiff_t(at), '\n')); };
    while (pos < t.size()) {
        std::size_t open = t.find("{{", pos);
        std::string text = t.substr(pos, open == std::string::npos ? std::string::npos : open - pos);
        if (open == std::string::npos) {
            if (!text.empty()) stack.back()->Children.push_back({TNode::Text, {}, {}, text, {}});
            break;
        }
        // A comment runs to "!}}", so that it may show tags.
        const bool comment = t.compare(open + 2, 1, "!") == 0;
        std::size_t close = comment ? t.find("!}}", open + 3) : t.find("}}", open + 2);
        // Steps over the "!" so that close points at the braces, as it does for the other tags,
        // and next lands right behind them.
        if (comment && close != std::string::npos) ++close;
        if (close == std::string::npos) throw EROUtils("Template: unclosed tag at line " + lineOf(open));
        std::string tag = Trim(t.substr(open + 2, close - open - 2));
        std::size_t next = close + 2;
        // An empty tag gets 0, matches none of the special kinds and is refused in the last branch
        // below.
        char kind = tag.empty() ? 0 : tag[0];
        if (kind == '#' || kind == '^' || kind == '/' || kind == '!') {
            // A tag alone on its line takes the line with it.
            std::size_t lineStart = text.rfind('\n');
            std::string_view before = lineStart == std::string::npos ? std::string_view(text) : std::string_view(text).substr(lineStart + 1);
            // The tag starts its line if the text since the last tag holds a newline, if nothing
            // was read before, or if the last tag took its own line with it. In "{{#a}}{{#b}}"
            // followed by a newline neither tag is alone: the first has a tag behind it, the
            // second one before it. So that newline stays in the output.
            bool atLineStart = lineStart != std::string::npos || pos == 0 || (pos > 0 && t[pos - 1] == '\n');
            std::size_t eol = t.find('\n', next);
            std::string_view after = std::string_view(t).substr(next, (eol == std::string::npos ? t.size() : eol) - next);
            // With CRLF line ends the "\r" stands before the newline and would otherwise make the
            // rest of the line look used.
            if (!after.empty() && after.back() == '\r') after.remove_suffix(1);
            if (atLineStart && OnlyBlanks(before) && OnlyBlanks(after)) {
                // Drops the indent before the tag and skips the newline after it. For "a",
                // newline, two blanks, "{{#list}}", newline, the text shrinks from four characters
                // to two and next moves behind the second newline.
                text.resize(text.size() - before.size());
                next = eol == std::string::npos ? t.size() : eol + 1;
            }
        }
        // Must follow the cut above, which may leave the text empty; an empty text gets no node.
        if (!text.empty()) stack.back()->Children.push_back({TNode::Text, {}, {}, text, {}});
        pos = next;
        if (kind == '!') continue;
        if (kind == '#' || kind == '^') {
            TNode node{kind == '#' ? TNode::Section : TNode::Inverse, Trim(tag.substr(1)), {}, {}, {}};
            stack.back()->Children.push_back(std::move(node));
            // Takes the address of the node inside the vector, since the local one has been moved
            // from.
            stack.push_back(&stack.back()->Children.back());
        } else if (kind == '/') {
            std::string name = Trim(tag.substr(1));
            // With only the root on the stack no section is open. The names must match too, so
            // sections nest and cannot overlap.
            if (stack.size() < 2 || stack.back()->Name != name)
                throw EROUtils("Template: unexpected {{/" + name + "}} at line " + lineOf(open));
            stack.pop_back();
        } else {
            if (tag.empty()) throw EROUtils("Template: empty tag at line " + lineOf(open));
            TNode node{TNode::Var, tag, {}, {}, {}};
            if (std::size_t bar = tag.find('|'); bar != std::string::npos) {
                node.Name = Trim(tag.substr(0, bar));
                node.Filter = Trim(tag.substr(bar + 1));
                // Checked while parsing, so a wrong filter fails even in a section that is not
                // rendered. An unknown key, in contrast, shows only when Render reaches it.
                if (node.Filter != "pas" && node.Filter != "js")
                    throw EROUtils("Template: unknown filter " + node.Filter + " at line " + lineOf(open));
            }
            stack.back()->Children.push_back(std::move(node));
        }
    }
    if (stack.size() > 1) throw EROUtils("Template: section " + stack.back()->Name + " is not closed");
    return root;
}

using TScope = std::vector<const TTemplateItem*>;

// Searches from the innermost item outwards, so inside an operation "name" is the operation's
// name, not the service's. The pointer leads into the item and lasts only as long as the data.
const std::string* FindValue(const TScope& scope, const std::string& name) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        auto v = (*it)->Values.find(name);
        if (v != (*it)->Values.end()) return &v->second;
    }
    return nullptr;
}

// The nearest item that knows the name decides. If it holds the name as a value, the search stops
// with nullptr, so an outer list of the same name is hidden and the caller falls back to the
// value.
const std::vector<TTemplateItem>* FindList(const TScope& scope, const std::string& name) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        auto l = (*it)->Lists.find(name);
        if (l != (*it)->Lists.end()) return &l->second;
        if ((*it)->Values.count(name)) return nullptr;
    }
    return nullptr;
}

// Appends the children of node to out, calling itself for sections. The scope holds the items
// around the current place, innermost last, and is back to its former length whenever a call
// returns normally.
void Render(const TNode& node, TScope& scope, std::string& out) {
    for (const TNode& child : node.Children) {
        switch (child.Kind) {
        case TNode::Text: out += child.Text_; break;
        case TNode::Var: {
            const std::string* v = FindValue(scope, child.Name);
            if (!v) throw EROUtils("Template: unknown key " + child.Name);
            out += child.Filter == "pas" ? PascalStringText(*v) : child.Filter == "js" ? JSStringText(*v) : *v;
            break;
        }
        case TNode::Section:
        case TNode::Inverse: {
            const std::vector<TTemplateItem>* list = FindList(scope, child.Name);
            const std::string* value = list ? nullptr : FindValue(scope, child.Name);
            // A list counts as filled when it has items, a value when it is not empty. A name
            // found nowhere counts as empty, so a section on it is left out, whereas a {{key}}
            // with an unknown name raises.
            bool any = list ? !list->empty() : value && !value->empty();
            if (child.Kind == TNode::Inverse) {
                if (!any) Render(child, scope, out);
            } else if (list) {
                for (const TTemplateItem& item : *list) {
                    scope.push_back(&item);
                    Render(child, scope, out);
                    scope.pop_back();
                }
            } else if (any) {
                // A value opens no new item, so the scope stays as it is and the section is
                // rendered once.
                Render(child, scope, out);
            }
            break;
        }
        }
    }
}

// Sets "first" and "last" on the items of every list, all the way down.
void MarkFirstLast(TTemplateItem& item) {
    // The marks are texts because Render tests values for being empty. Of three items the first
    // gets "1" and "", the second "" and "", the third "" and "1"; a single item gets "1" for
    // both. Values already stored under these two keys are overwritten.
    for (auto& [name, list] : item.Lists)
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i].Values["first"] = i == 0 ? "1" : "";
            list[i].Values["last"] = i + 1 == list.size() ? "1" : "";
            MarkFirstLast(list[i]);
        }
}

// Entries must be in lower case, because IsGeneratedIdentifier compares them with the lowered
// name. Words that both languages reserve stand in the first group only.
const char* const cReserved[] = {
    // The dialect's.
    "and", "array", "as", "asm", "begin", "case", "class", "const", "constructor", "destructor", "div", "do", "downto",
    "else", "end", "except", "exit", "external", "false", "finally", "for", "function", "if", "implementation", "implies",
    "in", "inherited", "initialization", "finalization", "interface", "is", "lambda", "method", "mod", "new", "nil",
    "not", "object", "of", "on", "operator", "or", "private", "procedure", "program", "property", "protected", "public",
    "published", "raise", "record", "repeat", "resourcestring", "result", "self", "set", "shl", "shr", "string", "then",
    "to", "true", "try", "type", "unit", "until", "uses", "var", "while", "with", "xor",
    // JavaScript's.
    "arguments", "await", "break", "catch", "continue", "debugger", "default", "delete", "enum", "eval", "export",
    "extends", "import", "instanceof", "let", "null", "return", "static", "super", "switch", "this", "throw",
    "typeof", "void", "yield"};

void CheckName(const std::string& name, const char* what) {
    if (!IsGeneratedIdentifier(name)) throw EROUtils("Invalid " + std::string(what) + " name: " + name);
}

} // namespace

TRODLLibrary ReadRODL(const std::string& xmlText) { return TRODLReader(xmlText).Read(); }

TRODLLibrary ReadRODLFile(const std::string& fileName) {
    // Binary mode keeps the bytes unchanged, so the positions in messages match the file.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EROUtils("Cannot open " + fileName);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return ReadRODL(buffer.str());
}

// Reserved words are compared without regard to case for both languages, so "Delete" is refused
// although JavaScript itself would tell it from "delete". A name may have at most 255 characters.
bool IsGeneratedIdentifier(const std::string& name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || name.size() > 255 || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    const std::string lower = Lower(name);
    return std::none_of(std::begin(cReserved), std::end(cReserved), [&](const char* r) { return lower == r; });
}

bool IsGeneratedMemberName(const std::string& name) {
    const std::string lower = Lower(name);
    return lower == "acallback" || lower == "lclient" || lower == "fclient" || lower == "result";
}

// Checks each piece between the dots as an identifier. "A..B", "A." and the empty name fail
// because they contain an empty piece, and "My.Class" fails because of the reserved word.
bool IsGeneratedUnitName(const std::string& name) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        if (!IsGeneratedIdentifier(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

std::string GeneratedUnitNameOf(const std::string& typed) {
    std::string name = Trim(typed);
    // Cuts the ending in any case, so " My.Unit.PAS " gives "My.Unit". The name ".pas" alone is
    // not cut, but then fails on its empty first piece.
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".pas") name.resize(name.size() - 4);
    return IsGeneratedUnitName(name) ? name : std::string();
}

std::string PascalStringText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\'') out += "''";
        else if (c == '\r' || c == '\n') out += "'#" + std::to_string(int(c)) + "'";
        else out += c;
    }
    return out;
}

std::string JSStringText(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 end a line in older JavaScript.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\x3c"; break; // no "</script>" in a page
        default:
            // Other control characters become two hex digits: 0x1F gives 1 from the upper four
            // bits and f from the lower four, written \x1f. Bytes from 0x80 up pass unchanged, so
            // UTF-8 text stays whole.
            if (c < 0x20) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

// Compares without regard to case. The built-in names come first, so a structure called "Binary"
// would not be found by its name; after them structures win over enumerations, and enumerations
// over arrays.
std::string DialectTypeOf(const TRODLLibrary& library, const std::string& typeName) {
    const std::string t = Lower(typeName);
    for (const char* n : {"integer", "int64", "byte", "word", "cardinal", "shortint", "smallint", "longint", "longword"})
        if (t == n) return "Integer";
    for (const char* n : {"double", "single", "currency", "decimal", "extended", "float"})
        if (t == n) return "Float";
    for (const char* n : {"string", "ansistring", "utf8string", "widestring", "unicodestring", "guid", "xml"})
        if (t == n) return "String";
    if (t == "boolean") return "Boolean";
    if (t == "datetime") return "TDateTime";
    if (t == "binary") return "String";
    if (t == "variant") return "Variant";
    // Returns the spelling of the declaration, not that of the reference, so the generated code
    // names a type in one way throughout.
    for (const auto& s : library.Structs)
        if (Lower(s.Name) == t) return s.Name;
    for (const auto& e : library.Enums)
        if (Lower(e.Name) == t) return e.Name;
    for (const auto& a : library.Arrays)
        if (Lower(a.Name) == t) return a.Name;
    throw EROUtils("Unknown type " + typeName);
}

std::string ExpandTemplate(const std::string& templateText, const TTemplateItem& root) {
    TNode tree = ParseTemplate(templateText);
    // MarkFirstLast writes into the items, so it works on a copy and the caller's data stays as it
    // was. The scope points into this copy, which must therefore outlive Render.
    TTemplateItem marked = root;
    MarkFirstLast(marked);
    TScope scope{&marked};
    std::string out;
    Render(tree, scope, out);
    return out;
}

// Builds the items level by level, with the keys that templates ask for. Names are checked before
// they are stored, because they end up in source code as identifiers and not as quoted text.
TTemplateItem RODLTemplateData(const TRODLLibrary& library, const std::string& unitName) {
    if (!IsGeneratedUnitName(unitName)) throw EROUtils("Invalid unit name: " + unitName);
    CheckName(library.Name, "library");
    TTemplateItem root;
    root.Values["library"] = library.Name;
    root.Values["unit"] = unitName;
    // "My.Unit" gives the namespace "My_Unit_JS" and the file "My.Unit.js".
    std::string ns = unitName;
    std::replace(ns.begin(), ns.end(), '.', '_');
    root.Values["namespace"] = ns + "_JS";
    root.Values["jsfile"] = unitName + ".js";
    // Mapped types are the table's or the library's checked names.
    auto typeOf = [&library](const std::string& name) { return DialectTypeOf(library, name); };
    for (const TRODLEnum& e : library.Enums) {
        CheckName(e.Name, "enumeration");
        TTemplateItem item;
        item.Values["name"] = e.Name;
        auto& values = item.Lists["values"];
        for (const std::string& v : e.Values) {
            CheckName(v, "enumeration value");
            TTemplateItem value;
            value.Values["name"] = v;
            values.push_back(std::move(value));
        }
        root.Lists["enums"].push_back(std::move(item));
    }
    for (const TRODLStruct& s : library.Structs) {
        CheckName(s.Name, "structure");
        TTemplateItem item;
        item.Values["name"] = s.Name;
        auto& fields = item.Lists["fields"];
        for (const TRODLField& f : s.Fields) {
            CheckName(f.Name, "field");
            TTemplateItem field;
            field.Values["name"] = f.Name;
            field.Values["type"] = typeOf(f.DataType);
            fields.push_back(std::move(field));
        }
        root.Lists["structs"].push_back(std::move(item));
    }
    for (const TRODLArray& a : library.Arrays) {
        CheckName(a.Name, "array");
        TTemplateItem item;
        item.Values["name"] = a.Name;
        item.Values["type"] = typeOf(a.ElementType);
        root.Lists["arrays"].push_back(std::move(item));
    }
    // This list is created even when the library has no services. The reference stays valid
    // because a std::map does not move its elements when others are added.
    auto& services = root.Lists["services"];
    for (const TRODLService& s : library.Services) {
        CheckName(s.Name, "service");
        TTemplateItem item;
        item.Values["name"] = s.Name;
        // Inside "operations" the key "name" means the operation, so the service's name is stored
        // a second time under a key that is not hidden there.
        item.Values["service"] = s.Name;
        auto& operations = item.Lists["operations"];
        for (const TRODLOperation& o : s.Operations) {
            CheckName(o.Name, "operation");
            TTemplateItem op;
            op.Values["name"] = o.Name;
            // Set to an empty text when there is no result, so that a template may write
            // {{resulttype}} without raising an unknown key.
            op.Values["resulttype"] = o.ResultType.empty() ? std::string() : typeOf(o.ResultType);
            op.Values["hasresult"] = o.ResultType.empty() ? "" : "1";
            auto& params = op.Lists["params"];
            for (const TRODLParam& p : o.Params) {
                CheckName(p.Name, "parameter");
                // CheckName cannot catch these names, except "Result": they are valid identifiers
                // that clash only with the generated code.
                if (IsGeneratedMemberName(p.Name)) throw EROUtils("Invalid parameter name: " + p.Name + " (taken by the generated code)");
                TTemplateItem param;
                param.Values["name"] = p.Name;
                param.Values["type"] = typeOf(p.DataType);
                param.Values["flag"] = p.Flag;
                params.push_back(std::move(param));
            }
            operations.push_back(std::move(op));
        }
        services.push_back(std::move(item));
    }
    return root;
}

// Checks both files before any work, so a missing template is reported even if the RODL is faulty
// too. The two try blocks give their failures different prefixes, which tell reading the
// description from converting it; a bad unit name belongs to the second.
std::string GenerateFromRODL(const std::string& rodlFile, const std::string& templateFile, const std::string& unitName) {
    std::error_code ec;
    if (Trim(rodlFile).empty()) throw EROUtils("Invalid RODL filename error");
    // With the error code argument a path that cannot be examined gives false instead of throwing,
    // and so ends in the same message.
    if (!fs::is_regular_file(rodlFile, ec)) throw EROUtils("RODL file does not exist error");
    if (Trim(templateFile).empty()) throw EROUtils("Invalid template filename error");
    if (!fs::is_regular_file(templateFile, ec)) throw EROUtils("Template file does not exist error");
    TRODLLibrary library;
    try {
        library = ReadRODLFile(rodlFile);
    } catch (const std::exception& e) {
        throw EROUtils("Failed to load RODL file: " + std::string(e.what()));
    }
    try {
        std::string text;
        if (!TryLoadTextFile(templateFile, text)) throw EROUtils("Cannot read " + templateFile);
        return ExpandTemplate(text, RODLTemplateData(library, unitName));
    } catch (const std::exception& e) {
        throw EROUtils("Failed to convert RODL file error: " + std::string(e.what()));
    }
}

} // namespace orvel
