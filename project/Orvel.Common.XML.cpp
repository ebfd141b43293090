/*
 * Moves objects between memory and XML documents. Loading parses a file, stream or text into a
 * pugixml tree, finds the object's own element and hands it to ReadFromNode; saving builds a tree
 * through WriteToNode and prints it. Whole documents wrap that element in a shared root, while the
 * string methods do without it. Fields pass through the value functions below, which use text that
 * does not follow regional settings. There, Find answers nothing for a missing or unreadable
 * value, Get puts the caller's default in its place, and Set reuses a child or attribute that
 * exists.
 */
#include "Orvel.Common.XML.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "zodXPlatform.h"

namespace orvel {

namespace {

// Text values keep their line ends as stored; white space between elements
// is dropped.
constexpr unsigned cParseOptions = pugi::parse_default & ~pugi::parse_eol;

// Fills in the first "%s" only; without one, arg is dropped. Joining by hand means that a "%"
// inside arg has no effect.
std::string formatMessage(const char* fmt, std::string_view arg) {
    std::string out;
    std::string_view f(fmt);
    std::size_t p = f.find("%s");
    out.append(f.substr(0, p));
    if (p != std::string_view::npos) {
        out.append(arg);
        out.append(f.substr(p + 2));
    }
    return out;
}

// Control characters count as blanks too. Without the unsigned cast, bytes of non-ASCII UTF-8
// characters could be negative and be trimmed away.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result points into the caller's text, so it must not outlive it.
std::string_view trimView(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Prepended, because XML allows the declaration only at the very start.
void addDeclaration(pugi::xml_document& document) {
    pugi::xml_node decl = document.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
}

const zod::TFormatSettings& invariant() {
    static const zod::TFormatSettings settings = zod::TFormatSettings::Invariant();
    return settings;
}

// On failure s stays where it was, but value may hold part of a number, so callers use it only
// after true.
bool readDigits(std::string_view& s, int count, int& value) {
    if (s.size() < static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

bool readChar(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// hh:nn[:ss[.fraction]]
bool readTime(std::string_view& s, zod::TDateTime& time) {
    // Seconds and milliseconds start at 0, so "10:30" is a complete time. After a second colon the
    // seconds are required, and after a fraction sign at least one digit.
    int h, n, sec = 0, ms = 0;
    if (!readDigits(s, 2, h) || !readChar(s, ':') || !readDigits(s, 2, n)) return false;
    if (readChar(s, ':')) {
        if (!readDigits(s, 2, sec)) return false;
        if (readChar(s, '.') || readChar(s, ',')) {
            double scale = 100, frac = 0;
            bool any = false;
            while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
                // Each digit weighs a tenth of the one before: ".25" gives 200 + 50 = 250 ms, and
                // ".5" gives 500, not 5.
                frac += (s.front() - '0') * scale;
                scale /= 10;
                s.remove_prefix(1);
                any = true;
            }
            if (!any) return false;
            ms = static_cast<int>(std::lround(frac));
            // Rounding can reach 1000, which is no millisecond: ".9996" adds up to 999.6, rounds
            // to 1000 and is cut to 999.
            if (ms > 999) ms = 999;
        }
    }
    return zod::TryEncodeTime(h, n, sec, ms, time);
}

// A trailing "Z" or numeric offset is accepted and ignored: values are
// stored as local times.
bool readZone(std::string_view s) {
    if (s.empty()) return true;
    if (s == "Z") return true;
    int h, m;
    if (s.front() != '+' && s.front() != '-') return false;
    s.remove_prefix(1);
    if (!readDigits(s, 2, h)) return false;
    // The colon and the minutes are optional: "+02:00", "+0200" and "+02" all pass.
    readChar(s, ':');
    return s.empty() || (readDigits(s, 2, m) && s.empty());
}

// A character's place is the six-bit value it stands for; base64Value must keep the same order.
const char cBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 'c' gives 2 + 26 = 28, its place in cBase64. "=" gives -1 like a foreign character, so
// Base64Decode takes padding out first.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Reusing the first child of that name avoids duplicates, which the readers would not see because
// they take the first one too.
pugi::xml_node valueChild(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    if (!child) child = node.append_child(name);
    return child;
}

} // namespace

void RaiseExpectedTag(std::string_view name) { throw EXMLException(formatMessage(cXmlExpectedTag, name)); }

// ---------------------------------------------------------------------------
// TXmlBase

void TXmlBase::ReadFromNode(pugi::xml_node node) {
    // TXmlVersion calls this before reading its values, so a wrong element is refused before a
    // field changes. The name must match exactly, capitals included.
    if (!node) throw EXMLException(cXmlNodeIsNil);
    std::string name = GetElementName();
    if (name != node.name()) RaiseExpectedTag(name);
}

void TXmlBase::LoadFromDocument(const pugi::xml_document& document) {
    pugi::xml_node root = document.document_element();
    // The root may be the outermost element or a direct child of it; deeper levels are not
    // searched.
    if (root && std::string_view(root.name()) != cXmlRootName) root = root.child(cXmlRootName);
    if (!root) RaiseExpectedTag(cXmlRootName);
    ReadElement(root, false);
}

void TXmlBase::LoadFromFile(const std::string& fileName) {
    std::string text;
    // Neither the result of loading nor that of parsing is looked at. A tree without the root ends
    // in the expected-tag exception; LoadFromCheckedFile gives the reason instead.
    TryLoadTextFile(fileName, text);
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), cParseOptions, pugi::encoding_utf8);
    LoadFromDocument(document);
}

void TXmlBase::LoadFromCheckedFile(const std::string& fileName, const std::string& what) {
    std::error_code ec;
    // With an error code the test does not throw, so a path that cannot be examined is reported
    // like a missing file.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec))
        throw EXMLException("The " + what + " " + fileName + " cannot be read: it does not exist");
    zod::TBytes bytes = zod::LoadBytesFromFile(zod::UnicodeString(fileName));
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        ParseXml(document, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The offset counts in the text ParseXml decoded, which can differ from the position in the
    // file.
    if (!parsed)
        throw EXMLException("The " + what + " " + fileName + " cannot be read: " + parsed.description() +
                            " at offset " + std::to_string(parsed.offset));
    LoadFromDocument(document);
}

void TXmlBase::LoadFromStream(std::istream& stream) {
    // Reads from the current position to the end. The extra parentheses keep this line from being
    // taken as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    pugi::xml_document document;
    ParseXml(document, bytes);
    LoadFromDocument(document);
}

void TXmlBase::LoadFromString(std::string_view text) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), cParseOptions, pugi::encoding_utf8);
    // The counterpart of SaveToString: the object's element is at the top of the text, so the
    // document itself is the parent.
    ReadElement(document, false);
}

void TXmlBase::ReadElement(pugi::xml_node parent, bool optional) {
    if (!parent) throw EXMLException(cXmlNodeIsNil);
    std::string name = GetElementName();
    pugi::xml_node node = parent.child(name.c_str());
    if (!node) {
        // The object keeps its present values; nothing is reset to a default.
        if (optional) return;
        RaiseExpectedTag(name);
    }
    ReadFromNode(node);
}

void TXmlBase::BuildDocument(pugi::xml_document& document) const {
    addDeclaration(document);
    pugi::xml_node root = document.append_child(cXmlRootName);
    // Writing may update fields that record the save (a project's Modified).
    const_cast<TXmlBase*>(this)->WriteElement(root);
}

void TXmlBase::SaveToFile(const std::string& fileName) {
    pugi::xml_document document;
    // The tree is complete before the file is written, so an exception while building it leaves
    // the file alone.
    BuildDocument(document);
    SaveXmlFile(document, fileName);
}

void TXmlBase::SaveToStream(std::ostream& stream) {
    pugi::xml_document document;
    BuildDocument(document);
    stream << XmlToText(document);
}

void TXmlBase::WriteElement(pugi::xml_node parent) {
    std::string name = GetElementName();
    // Appends without looking for an element of that name, so each call adds another one.
    WriteToNode(parent.append_child(name.c_str()));
}

std::string TXmlBase::SaveToString() {
    pugi::xml_document document;
    addDeclaration(document);
    WriteElement(document);
    return XmlToText(document);
}

void TXmlBase::Assign(const TXmlBase& source) { source.AssignTo(*this); }

void TXmlBase::AssignTo(TXmlBase& dest) const {
    // The classes must be equal, not merely related, because dest has to read the very element
    // this object writes.
    if (dest.ClassType() != ClassType()) AssignError(dest);
    if (&dest == this) return;
    // Copying through a document carries over just what WriteToNode writes and ReadFromNode reads.
    // A new field needs a line in both before Assign copies it.
    pugi::xml_document document;
    BuildDocument(document);
    dest.LoadFromDocument(document);
}

void TXmlBase::AssignError(const TXmlBase& dest) const {
    throw zod::EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + dest.ClassName());
}

// ---------------------------------------------------------------------------
// TXmlVersion

void TXmlVersion::SetRevision(int32_t v) {
    // Changed is called only for a real difference and after the field holds the new value; the
    // other two setters do the same.
    if (v == revision_) return;
    revision_ = v;
    Changed();
}

void TXmlVersion::SetMinor(int32_t v) {
    if (v == minor_) return;
    minor_ = v;
    Changed();
}

void TXmlVersion::SetMajor(int32_t v) {
    if (v == major_) return;
    major_ = v;
    Changed();
}

std::string TXmlVersion::GetAsText() const {
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(revision_);
}

void TXmlVersion::ReadFromNode(pugi::xml_node node) {
    TXmlBase::ReadFromNode(node);
    // The present number is the default, so a missing or unreadable element leaves it alone. One
    // load can call Changed up to three times, once per setter.
    SetMajor(GetNodeInteger(node, "Major", major_));
    SetMinor(GetNodeInteger(node, "Minor", minor_));
    SetRevision(GetNodeInteger(node, "Revision", revision_));
}

void TXmlVersion::WriteToNode(pugi::xml_node node) {
    SetNodeInteger(node, "Major", major_);
    SetNodeInteger(node, "Minor", minor_);
    SetNodeInteger(node, "Revision", revision_);
}

// ---------------------------------------------------------------------------
// Versioned documents

const char* TooNewText(TVersionedDocument kind) {
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a text. The empty text serves only values outside the enumeration.
    switch (kind) {
    case TVersionedDocument::Project: return "This project is too new for this version of the Orvel";
    case TVersionedDocument::Package: return "This package is too new for this version of the Orvel";
    case TVersionedDocument::Form: return "This form is too new for this version of the Orvel";
    case TVersionedDocument::Generator: return "This generator is too new for this version of the Orvel";
    }
    return "";
}

void WriteDocumentVersion(pugi::xml_node node) {
    SetAttrInteger(node, "version", ProgramVersion().Major);
    SetAttrInteger(node, "subversion", ProgramVersion().Minor);
}

void CheckDocumentVersion(pugi::xml_node node, TVersionedDocument kind) {
    int32_t major = ProgramVersion().Major;
    // A missing or unreadable version counts as the program's own and passes. With Major 2, "2"
    // passes and "3" is refused; "subversion" is not compared, so a higher minor number still
    // opens.
    if (GetAttrInteger(node, "version", major) <= major) return;
    // Only a generator's refusal is an EXMLException; a handler for that type does not catch the
    // refusal of the other kinds.
    if (kind == TVersionedDocument::Generator) throw EXMLException(TooNewText(kind));
    throw zod::Exception(TooNewText(kind));
}

// ---------------------------------------------------------------------------
// Conversions

std::string TrimBlanks(std::string_view text) { return std::string(trimView(text)); }

bool TextToInteger(std::string_view text, int32_t& value) {
    text = trimView(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Covers an empty text as well as a sign with nothing after it.
    if (text.empty()) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Stops before many digits could overflow v, yet lets 2147483648 through: with a minus
        // sign it is INT32_MIN, and without one the check after the loop refuses it.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// The match is exact, so "True" or "1 " is refused and value stays as it was. Trimming is left to
// the caller; FindNodeText and FindAttrText do it for the functions below.
bool TextToBoolean(std::string_view text, bool& value) {
    if (text == "1" || text == "true") {
        value = true;
        return true;
    }
    if (text == "0" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

std::string FloatToText(double value) { return zod::FloatToStr(value, invariant()).toUtf8(); }

bool TextToFloat(std::string_view text, double& value) {
    return zod::TryStrToFloat(zod::UnicodeString(text), value, invariant());
}

std::string DateTimeToText(zod::TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    zod::DecodeDate(value, y, mo, d);
    zod::DecodeTime(value, h, mi, s, ms);
    bool noTime = h == 0 && mi == 0 && s == 0 && ms == 0;
    bool noDate = std::trunc(value) == 0;
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, mo, d);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", h, mi, s, ms);
    // Midnight leaves a date alone, and a value below one whole day a time alone. This test comes
    // first, so 0, which fits both, is written as a date.
    if (noTime) return date;
    if (noDate) return time;
    return std::string(date) + "T" + time;
}

bool TextToDateTime(std::string_view text, zod::TDateTime& value) {
    std::string_view s = trimView(text);
    zod::TDateTime date = 0, time = 0;
    // A colon in third place tells a time alone ("14:07") from a date ("2024-03-05"), which has a
    // digit there.
    if (s.size() >= 3 && s[2] == ':') {
        if (!readTime(s, time) || !readZone(s)) return false;
        value = time;
        return true;
    }
    int y, m, d;
    if (!readDigits(s, 4, y) || !readChar(s, '-') || !readDigits(s, 2, m) || !readChar(s, '-') ||
        !readDigits(s, 2, d))
        return false;
    if (!zod::TryEncodeDate(y, m, d, date)) return false;
    // A date alone means midnight, but after "T" or a blank a time must follow.
    if (readChar(s, 'T') || readChar(s, ' ')) {
        if (!readTime(s, time)) return false;
    }
    if (!readZone(s)) return false;
    // value is set only after the zone has been checked too, so a refused text leaves it
    // unchanged.
    value = zod::ComposeDateTime(date, time);
    return true;
}

std::string Base64Encode(const void* data, std::size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        // Three bytes make 24 bits, taken out six at a time from the top. A single byte 77 gives
        // 19 and 16, "T" and "Q", and "=" stands for each missing byte: "TQ==".
        uint32_t n = uint32_t(p[i]) << 16;
        if (i + 1 < count) n |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < count) n |= p[i + 2];
        out += cBase64[(n >> 18) & 63];
        out += cBase64[(n >> 12) & 63];
        out += i + 1 < count ? cBase64[(n >> 6) & 63] : '=';
        out += i + 2 < count ? cBase64[n & 63] : '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char c : text) {
        // Lets encoded text be broken into lines or indented.
        if (isBlank(c)) continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        int v = base64Value(c);
        if (v < 0 || pad) return false; // data after padding
        // The low end of acc holds the bits not yet handed out; the cast to a byte cuts off older
        // ones. "TQ" gives 19 * 64 + 16 = 1232 in 12 bits: 1232 >> 4 = 77 goes out and 4 bits
        // remain.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    // Two or four bits left over are filler of a short last group. Six mean that the group had a
    // single character, too little for a byte. Absent padding is accepted.
    if (pad > 2 || bits >= 6) return false;
    bytes = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------
// Value elements

std::optional<std::string> FindNodeText(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    if (!child) return std::nullopt;
    // An empty element gives an empty text, not nullopt, so it can be told from a missing one.
    return TrimBlanks(child.text().get());
}

std::optional<int32_t> FindNodeInteger(pugi::xml_node node, const char* name) {
    int32_t v;
    auto text = FindNodeText(node, name);
    // The order matters: text is read only when the element exists, and v only once it has been
    // set. The other typed Find functions rely on the same order.
    if (text && TextToInteger(*text, v)) return v;
    return std::nullopt;
}

std::optional<bool> FindNodeBoolean(pugi::xml_node node, const char* name) {
    bool v;
    auto text = FindNodeText(node, name);
    if (text && TextToBoolean(*text, v)) return v;
    return std::nullopt;
}

std::optional<double> FindNodeFloat(pugi::xml_node node, const char* name) {
    double v;
    auto text = FindNodeText(node, name);
    if (text && TextToFloat(*text, v)) return v;
    return std::nullopt;
}

std::optional<zod::TDateTime> FindNodeDateTime(pugi::xml_node node, const char* name) {
    zod::TDateTime v;
    auto text = FindNodeText(node, name);
    if (text && TextToDateTime(*text, v)) return v;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> FindNodeBytes(pugi::xml_node node, const char* name) {
    std::vector<uint8_t> v;
    auto text = FindNodeText(node, name);
    if (text && Base64Decode(*text, v)) return v;
    return std::nullopt;
}

// Unlike FindNodeText, this keeps blanks at both ends, and an element holding only plain text
// gives nullopt.
std::optional<std::string> FindNodeCData(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    if (!child) return std::nullopt;
    for (pugi::xml_node c = child.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_cdata) continue;
        // A text holding "]]>" is written as adjacent sections split inside it.
        std::string text = c.value();
        // "a]]>b" is stored as the sections "a]]" and ">b" and joined here. A node of another type
        // ends the value, and later sections are not added.
        for (c = c.next_sibling(); c && c.type() == pugi::node_cdata; c = c.next_sibling()) text += c.value();
        return text;
    }
    return std::nullopt;
}

// The default stands in for a missing element only; an empty one answers an empty text.
std::string GetNodeText(pugi::xml_node node, const char* name, std::string_view defaultValue) {
    auto v = FindNodeText(node, name);
    return v ? *v : std::string(defaultValue);
}

// The default covers a missing element and one whose text is no valid number; FindNodeInteger does
// not tell them apart either.
int32_t GetNodeInteger(pugi::xml_node node, const char* name, int32_t defaultValue) {
    return FindNodeInteger(node, name).value_or(defaultValue);
}

bool GetNodeBoolean(pugi::xml_node node, const char* name, bool defaultValue) {
    return FindNodeBoolean(node, name).value_or(defaultValue);
}

double GetNodeFloat(pugi::xml_node node, const char* name, double defaultValue) {
    return FindNodeFloat(node, name).value_or(defaultValue);
}

zod::TDateTime GetNodeDateTime(pugi::xml_node node, const char* name, zod::TDateTime defaultValue) {
    return FindNodeDateTime(node, name).value_or(defaultValue);
}

pugi::xml_node SetNodeText(pugi::xml_node node, const char* name, std::string_view value) {
    pugi::xml_node child = valueChild(node, name);
    // Copied into a string because this call needs a zero-terminated text, which a view does not
    // promise.
    child.text().set(std::string(value).c_str());
    return child;
}

pugi::xml_node SetNodeInteger(pugi::xml_node node, const char* name, int32_t value) {
    return SetNodeText(node, name, std::to_string(value));
}

pugi::xml_node SetNodeBoolean(pugi::xml_node node, const char* name, bool value) {
    return SetNodeText(node, name, value ? "1" : "0");
}

pugi::xml_node SetNodeFloat(pugi::xml_node node, const char* name, double value) {
    return SetNodeText(node, name, FloatToText(value));
}

pugi::xml_node SetNodeDateTime(pugi::xml_node node, const char* name, zod::TDateTime value) {
    return SetNodeText(node, name, DateTimeToText(value));
}

pugi::xml_node SetNodeBytes(pugi::xml_node node, const char* name, const std::vector<uint8_t>& value) {
    return SetNodeText(node, name, Base64Encode(value));
}

pugi::xml_node SetNodeCData(pugi::xml_node node, const char* name, std::string_view value) {
    pugi::xml_node child = valueChild(node, name);
    for (pugi::xml_node c = child.first_child(); c;) {
        // Taken before the removal, since a removed node no longer leads to its sibling. Children
        // other than CDATA sections stay.
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_cdata) child.remove_child(c);
        c = next;
    }
    child.append_child(pugi::node_cdata).set_value(std::string(value).c_str());
    return child;
}

// value is both default and target, so what the caller put there survives a missing or unreadable
// element. The overloads below work alike.
void ReadNodeValue(pugi::xml_node node, const char* name, bool& value) { value = GetNodeBoolean(node, name, value); }
void ReadNodeValue(pugi::xml_node node, const char* name, int32_t& value) { value = GetNodeInteger(node, name, value); }
void ReadNodeValue(pugi::xml_node node, const char* name, double& value) { value = GetNodeFloat(node, name, value); }
void ReadNodeValue(pugi::xml_node node, const char* name, std::string& value) { value = GetNodeText(node, name, value); }

// An empty optional writes nothing, and a child already there is not removed.
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<bool>& value) {
    if (value) SetNodeBoolean(node, name, *value);
}
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<int32_t>& value) {
    if (value) SetNodeInteger(node, name, *value);
}
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<std::string>& value) {
    if (value) SetNodeText(node, name, *value);
}

std::optional<std::string> FindAttrText(pugi::xml_node node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return TrimBlanks(a.value());
}

std::string GetAttrText(pugi::xml_node node, const char* name, std::string_view defaultValue) {
    auto v = FindAttrText(node, name);
    return v ? *v : std::string(defaultValue);
}

int32_t GetAttrInteger(pugi::xml_node node, const char* name, int32_t defaultValue) {
    int32_t v;
    auto text = FindAttrText(node, name);
    // The conversion is tested before the choice, so v is read only when it was set.
    return text && TextToInteger(*text, v) ? v : defaultValue;
}

bool GetAttrBoolean(pugi::xml_node node, const char* name, bool defaultValue) {
    bool v;
    auto text = FindAttrText(node, name);
    return text && TextToBoolean(*text, v) ? v : defaultValue;
}

double GetAttrFloat(pugi::xml_node node, const char* name, double defaultValue) {
    double v;
    auto text = FindAttrText(node, name);
    return text && TextToFloat(*text, v) ? v : defaultValue;
}

void SetAttrText(pugi::xml_node node, const char* name, std::string_view value) {
    pugi::xml_attribute a = node.attribute(name);
    // An element may not hold two attributes of one name, so an existing one is overwritten.
    if (!a) a = node.append_attribute(name);
    a.set_value(std::string(value).c_str());
}

void SetAttrInteger(pugi::xml_node node, const char* name, int32_t value) {
    SetAttrText(node, name, std::to_string(value));
}

void SetAttrBoolean(pugi::xml_node node, const char* name, bool value) { SetAttrText(node, name, value ? "1" : "0"); }

void SetAttrFloat(pugi::xml_node node, const char* name, double value) { SetAttrText(node, name, FloatToText(value)); }

// A blank after each pair of "]" keeps "]]>" from occurring: "a]]>b" becomes "a]] >b". Pairs are
// taken from the left without overlap, so "]]]" becomes "]] ]".
std::string EscapeCData(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == ']' && i + 1 < text.size() && text[i + 1] == ']') {
            out += ']';
            out += ' ';
            ++i;
        }
    }
    return out;
}

// Drops one blank after each pair, so a blank that stood there before escaping survives. Use it
// only on text from EscapeCData; other text would lose a blank of its own after "]]".
std::string UnescapeCData(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text.substr(i, 3) == "]] ") {
            out += ']';
            i += 2; // the blank is dropped
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Whole documents

pugi::xml_parse_result ParseXml(pugi::xml_document& document, std::string_view bytes) {
    // DecodeText settles the encoding; the parser is then told UTF-8 and does not go by the one
    // named in the declaration. load_buffer keeps its own copy, so text may end with this
    // function.
    std::string text = DecodeText(bytes.data(), bytes.size());
    return document.load_buffer(text.data(), text.size(), cParseOptions, pugi::encoding_utf8);
}

std::string XmlToText(const pugi::xml_document& document) {
    // The two-blank indentation is not read back as content, because cParseOptions drops white
    // space between elements.
    std::ostringstream os;
    // The declaration is part of the tree when wanted; the library's own is not added.
    document.save(os, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return os.str();
}

void SaveXmlFile(const pugi::xml_document& document, const std::string& fileName) {
    SaveTextFile(fileName, XmlToText(document));
}

} // namespace orvel
