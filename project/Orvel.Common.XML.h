// The base of every XML document the environment keeps (projects, options,
// packages, forms, preferences, presets, saved state, generators): how an
// object finds its element, reads and writes it, and how a whole document is
// loaded from and saved to a file, a stream or a string. Beside it the value
// encodings all documents share, option sections that apply their defaults
// before reading, the three-part version, and the gate that refuses
// documents written by a newer major version.
//
// Documents saved to files and streams wrap the object's element in the root
// "ORVEL"; strings hold the object's element alone. Files are read by
// byte-order mark and written as indented UTF-8 without one, through a
// temporary file renamed into place.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "zodBase.h"
#include "zodSysUtils.h"

namespace orvel {

class EXMLException : public zod::Exception {
    ZOD_CLASS(EXMLException, zod::Exception)
public:
    using Exception::Exception;
};

inline constexpr const char* cXmlRootName = "ORVEL";
inline constexpr const char* cXmlExpectedTag = "Failed to read XML element, expected tag %s";
inline constexpr const char* cXmlNodeIsNil = "Failed to read XML element, item node was nil.";

// EXMLException "Failed to read XML element, expected tag <name>".
[[noreturn]] void RaiseExpectedTag(std::string_view name);

class TXmlBase : public zod::TObject {
    ZOD_CLASS(TXmlBase, zod::TObject)
public:
    TXmlBase() = default;
    TXmlBase(const TXmlBase&) = delete;
    TXmlBase& operator=(const TXmlBase&) = delete;
    ~TXmlBase() override = default;

    virtual std::string GetElementName() const = 0;
    // Checks that node is this object's element; subclasses call it first,
    // then read their values.
    virtual void ReadFromNode(pugi::xml_node node);
    virtual void WriteToNode(pugi::xml_node node) = 0;

    // Reads the object from the "ORVEL" root: the document element of that
    // name, or a child of the document element named so.
    virtual void LoadFromDocument(const pugi::xml_document& document);
    // A missing or empty file fails as a document without "ORVEL". A syntax
    // error stops the parse there: what was read before it is used.
    virtual void LoadFromFile(const std::string& fileName);
    // Documents that carry work (projects, packages, generators) are refused
    // unless they parse whole: what was read before a cut would be saved or
    // built as if it were everything. EXMLException names the file.
    void LoadFromCheckedFile(const std::string& fileName, const std::string& what = "file");
    virtual void LoadFromStream(std::istream& stream);
    // The object's element at the top, without "ORVEL".
    virtual void LoadFromString(std::string_view text);
    // Reads the parent's first child named GetElementName; a missing one is
    // an error unless optional.
    virtual void ReadElement(pugi::xml_node parent, bool optional = false);

    virtual void SaveToFile(const std::string& fileName);
    virtual void SaveToStream(std::ostream& stream);
    // Appends this object's element to parent and writes into it.
    virtual void WriteElement(pugi::xml_node parent);
    // The object's element as the document element, with an XML declaration.
    virtual std::string SaveToString();

    // Copies source into this object: an object of exactly the same class is
    // copied through its document form; any other pairing raises
    // zod::EConvertError "Cannot assign a <source> to a <this>" unless a
    // class knows better.
    virtual void Assign(const TXmlBase& source);

protected:
    // The other half of Assign, asked by the destination (source.AssignTo(dest)).
    virtual void AssignTo(TXmlBase& dest) const;
    [[noreturn]] void AssignError(const TXmlBase& dest) const;
    // Writes the object under an "ORVEL" root of a fresh document.
    void BuildDocument(pugi::xml_document& document) const;
};

// An option section: complete with its defaults before anything is read;
// reading overwrites only what the document holds. Subclasses call
// SetDefaults from their constructor.
class TCustomXmlOptions : public TXmlBase {
    ZOD_CLASS(TCustomXmlOptions, TXmlBase)
public:
    virtual void SetDefaults() = 0;
};

// A three-part version: element "Version" with "Major", "Minor", "Revision".
class TXmlVersion : public TXmlBase {
    ZOD_CLASS(TXmlVersion, TXmlBase)
public:
    int32_t Revision() const noexcept { return revision_; }
    int32_t Minor() const noexcept { return minor_; }
    int32_t Major() const noexcept { return major_; }
    // Each setter calls Changed when the value differs.
    void SetRevision(int32_t v);
    void SetMinor(int32_t v);
    void SetMajor(int32_t v);
    bool Modified = false;

    // "Major.Minor.Revision".
    std::string GetAsText() const;

    std::string GetElementName() const override { return "Version"; }
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;

protected:
    virtual void Changed() { Modified = true; }

private:
    int32_t revision_ = 0;
    int32_t minor_ = 0;
    int32_t major_ = 0;
};

// ---------------------------------------------------------------------------
// Versioned documents (projects, packages, forms, generators) carry the
// attributes "version" and "subversion": Major and Minor of the program's
// version when written. A "version" above the program's Major is refused with
// the document kind's own text; "subversion" is not read.

enum class TVersionedDocument { Project, Package, Form, Generator };

// "This project is too new for this version of the Orvel" and its kinds.
const char* TooNewText(TVersionedDocument kind);
void WriteDocumentVersion(pugi::xml_node node);
// Raises the kind's text: an EXMLException for generators, a plain
// zod::Exception for the others. A missing "version" passes.
void CheckDocumentVersion(pugi::xml_node node, TVersionedDocument kind);

// ---------------------------------------------------------------------------
// Value encodings. A value element is a child whose content is one text
// node. Reading a missing element, or text that does not convert, gives the
// caller's default; the Find forms answer nothing instead. Writing reuses an
// existing child of the name, replacing its text, or appends one.
//   text     the text node, read trimmed of leading and trailing blanks
//   integer  decimal, 32-bit
//   boolean  "1"/"0"; read "1", "true" / "0", "false" exactly
//   float    15 significant digits, "." whatever the locale
//   date     yyyy-mm-ddThh:nn:ss.zzz; no time part: the date alone; no date
//            part: the time alone
//   bytes    Base64
//   CDATA    one CDATA section (earlier ones of the element removed first);
//            a "]]>" inside is split over adjacent sections, which read back
//            joined

std::string TrimBlanks(std::string_view text);

bool TextToInteger(std::string_view text, int32_t& value);
bool TextToBoolean(std::string_view text, bool& value);
std::string FloatToText(double value);
bool TextToFloat(std::string_view text, double& value);
std::string DateTimeToText(zod::TDateTime value);
bool TextToDateTime(std::string_view text, zod::TDateTime& value);
std::string Base64Encode(const void* data, std::size_t count);
inline std::string Base64Encode(const std::vector<uint8_t>& bytes) { return Base64Encode(bytes.data(), bytes.size()); }
// Line breaks and blanks inside are ignored; false for anything else that is
// not Base64.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes);

std::optional<std::string> FindNodeText(pugi::xml_node node, const char* name);
std::optional<int32_t> FindNodeInteger(pugi::xml_node node, const char* name);
std::optional<bool> FindNodeBoolean(pugi::xml_node node, const char* name);
std::optional<double> FindNodeFloat(pugi::xml_node node, const char* name);
std::optional<zod::TDateTime> FindNodeDateTime(pugi::xml_node node, const char* name);
std::optional<std::vector<uint8_t>> FindNodeBytes(pugi::xml_node node, const char* name);
std::optional<std::string> FindNodeCData(pugi::xml_node node, const char* name);

std::string GetNodeText(pugi::xml_node node, const char* name, std::string_view defaultValue = {});
int32_t GetNodeInteger(pugi::xml_node node, const char* name, int32_t defaultValue);
bool GetNodeBoolean(pugi::xml_node node, const char* name, bool defaultValue);
double GetNodeFloat(pugi::xml_node node, const char* name, double defaultValue);
zod::TDateTime GetNodeDateTime(pugi::xml_node node, const char* name, zod::TDateTime defaultValue);

pugi::xml_node SetNodeText(pugi::xml_node node, const char* name, std::string_view value);
pugi::xml_node SetNodeInteger(pugi::xml_node node, const char* name, int32_t value);
pugi::xml_node SetNodeBoolean(pugi::xml_node node, const char* name, bool value);
pugi::xml_node SetNodeFloat(pugi::xml_node node, const char* name, double value);
pugi::xml_node SetNodeDateTime(pugi::xml_node node, const char* name, zod::TDateTime value);
pugi::xml_node SetNodeBytes(pugi::xml_node node, const char* name, const std::vector<uint8_t>& value);
pugi::xml_node SetNodeCData(pugi::xml_node node, const char* name, std::string_view value);

// Reads into a value that keeps what it holds when the element is missing
// or does not convert.
void ReadNodeValue(pugi::xml_node node, const char* name, bool& value);
void ReadNodeValue(pugi::xml_node node, const char* name, int32_t& value);
void ReadNodeValue(pugi::xml_node node, const char* name, double& value);
void ReadNodeValue(pugi::xml_node node, const char* name, std::string& value);
// Settings that may be absent: written only when they hold a value.
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<bool>& value);
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<int32_t>& value);
void SetNodeOptional(pugi::xml_node node, const char* name, const std::optional<std::string>& value);

// Attributes: the same encodings for text, integer, boolean and float.
std::optional<std::string> FindAttrText(pugi::xml_node node, const char* name);
std::string GetAttrText(pugi::xml_node node, const char* name, std::string_view defaultValue = {});
int32_t GetAttrInteger(pugi::xml_node node, const char* name, int32_t defaultValue);
bool GetAttrBoolean(pugi::xml_node node, const char* name, bool defaultValue);
double GetAttrFloat(pugi::xml_node node, const char* name, double defaultValue);
void SetAttrText(pugi::xml_node node, const char* name, std::string_view value);
void SetAttrInteger(pugi::xml_node node, const char* name, int32_t value);
void SetAttrBoolean(pugi::xml_node node, const char* name, bool value);
void SetAttrFloat(pugi::xml_node node, const char* name, double value);

// "]]" gets a blank after it, so the text can stand in a CDATA section
// ("]]>" becomes "]] >"); UnescapeCData removes one blank after every "]] ".
std::string EscapeCData(std::string_view text);
std::string UnescapeCData(std::string_view text);

// ---------------------------------------------------------------------------
// Documents without the "ORVEL" wrapping (presets) use the same parsing and
// writing. ParseXml decodes bytes by byte-order mark; the result tells
// whether the whole text parsed (the nodes before an error are kept).
pugi::xml_parse_result ParseXml(pugi::xml_document& document, std::string_view bytes);
// Indented UTF-8 with an XML declaration.
std::string XmlToText(const pugi::xml_document& document);
void SaveXmlFile(const pugi::xml_document& document, const std::string& fileName);

} // namespace orvel
