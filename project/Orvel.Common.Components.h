// The designer's model of a form: a tree of components, each built from a
// component class of the packages program. Published properties of a base
// type become typed properties with defaults, published properties of a
// procedural type become events. A form holds the root component, its
// auto-create settings and its dates, and is stored as a form document
// (".kfm", or inside the project for an internal form); older designs
// ("DFM"/"KFM" with an "OvForm" element) are imported with property renames.
//
// The compilers turn a tree into Pascal: the field declarations of the form
// class and the creation code of its components.
//
// Floats are written with "." whatever the locale, in documents and in the
// creation code alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Orvel.Common.XML.h"
#include "zodExprs.h"
#include "zodSymbols.h"

namespace orvel {

class TOrvelPackages;

class EPropertyInvalid : public zod::Exception {
    ZOD_CLASS(EPropertyInvalid, zod::Exception)
public:
    using Exception::Exception;
};

// A component class the packages program lacks.
class EClassInvalid : public zod::Exception {
    ZOD_CLASS(EClassInvalid, zod::Exception)
public:
    using Exception::Exception;
};

// The value of a property: unassigned, an integer, a boolean, a float or a
// text (events hold their handler's name as a text).
using TOrvelValue = std::variant<std::monostate, int64_t, bool, double, std::string>;

// "True"/"False" for booleans, floats with ".", nothing for unassigned.
std::string OrvelValueToText(const TOrvelValue& value);
// A Pascal string literal: single quotes, inner quotes doubled, control
// characters as #nn outside the quotes.
std::string PascalQuotedString(std::string_view text);

enum class TOrvelPropertyKind : uint8_t { Integer, Boolean, Float, String, Other, Event };

class TOrvelProperty {
public:
    std::string Name;
    zod::TTypeSymbol* TypeSymbol = nullptr; // of the packages program
    TOrvelPropertyKind Kind = TOrvelPropertyKind::Other;
    TOrvelValue Value;
    TOrvelValue DefaultValue;

    bool IsDefault() const { return Value == DefaultValue; }
};

// The designer's drawing of a component.
class IOrvelComponentLayer {
public:
    virtual void Repaint() = 0;

protected:
    ~IOrvelComponentLayer() = default;
};

class TOrvelComponent : public TXmlBase {
    ZOD_CLASS(TOrvelComponent, TXmlBase)
public:
    // What a reading handler decides: go on (skip the element), stop reading
    // the list, stop reading the component.
    enum TNotFoundAction : int { naSkip = 0, naStopList = 1, naStop = 2 };

    using TFindClassEvent = std::function<zod::TClassSymbol*(TOrvelComponent& sender, const std::string& className)>;
    using TPropertyNotFoundEvent =
        std::function<void(TOrvelComponent& sender, const std::string& elementName, int& action)>;
    using TClassNotFoundEvent = std::function<void(TOrvelComponent& sender, const std::string& className, int& action)>;
    using TChangeEvent = std::function<void(TOrvelComponent& sender)>;

    // Properties and events from the class and its ancestors; program keeps
    // the symbols alive.
    TOrvelComponent(zod::TClassSymbol* classSymbol, zod::RefPtr<zod::IzodProgram> program);
    ~TOrvelComponent() override;

    zod::TClassSymbol* ClassSymbol() const noexcept { return FClass; }
    std::string GetClassName() const;
    const std::vector<TOrvelProperty>& Properties() const noexcept { return FProperties; }
    const std::vector<TOrvelProperty>& Events() const noexcept { return FEvents; }

    // Ignoring case; none when missing.
    const TOrvelProperty* FindProperty(std::string_view name) const;
    const TOrvelProperty* FindEvent(std::string_view name) const;
    const TOrvelProperty* FindPropertyOrEvent(std::string_view name) const;
    bool HasProperty(std::string_view name) const { return FindProperty(name) != nullptr; }
    bool HasEvent(std::string_view name) const { return FindEvent(name) != nullptr; }

    // By name, ignoring case; a name the component lacks raises
    // EPropertyInvalid. Setters convert to the property's kind (a text that
    // does not convert raises zod::EConvertError).
    TOrvelValue GetPropertyAsVariant(std::string_view name) const;
    int64_t GetPropertyAsInteger(std::string_view name) const;
    double GetPropertyAsFloat(std::string_view name) const;
    std::string GetPropertyAsString(std::string_view name) const;
    void SetPropertyAsVariant(std::string_view name, const TOrvelValue& value);
    void SetPropertyAsInteger(std::string_view name, int64_t value);
    void SetPropertyAsFloat(std::string_view name, double value);
    void SetPropertyAsString(std::string_view name, const std::string& value);
    std::string GetEventAsString(std::string_view name) const;
    void SetEventAsString(std::string_view name, const std::string& handler);

    int64_t GetLeft() const { return GetPropertyAsInteger("Left"); }
    int64_t GetTop() const { return GetPropertyAsInteger("Top"); }
    int64_t GetWidth() const { return GetPropertyAsInteger("Width"); }
    int64_t GetHeight() const { return GetPropertyAsInteger("Height"); }
    std::string GetName() const { return GetPropertyAsString("Name"); }
    void SetName(const std::string& name) { SetPropertyAsString("Name", name); }
    void SetPosition(int64_t left, int64_t top);
    // A width of 0 becomes 128 and a height of 0 becomes 32; a negative size
    // moves the origin by it and is made positive.
    void SetBounds(int64_t left, int64_t top, int64_t width, int64_t height);
    // Left and Top down to the grid (truncating toward zero); withChildren:
    // the direct children too.
    void SnapToGrid(int64_t grid, bool withChildren);
    // Repaints and fires OnChange, for every descendant too withChildren.
    void Changed(bool withChildren);

    // The tree. A component owns its children.
    TOrvelComponent* Parent() const noexcept { return FParent; }
    int ChildCount() const noexcept { return static_cast<int>(FChildren.size()); }
    TOrvelComponent* Child(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
    // Appends child (taking it) as the last child.
    TOrvelComponent& AddChild(std::unique_ptr<TOrvelComponent> child);
    // Moves a component of a tree to the end of another parent's children.
    // A component cannot move below itself.
    void SetParent(TOrvelComponent* parent);
    // Takes the component out of its parent.
    std::unique_ptr<TOrvelComponent> Detach();
    TOrvelComponent& GetRoot();
    int64_t GetAbsoluteLeft() const;
    int64_t GetAbsoluteTop() const;

    // The first of "OnChange", "OnClick", "OnCreate" the component has.
    const TOrvelProperty* GetDefaultEvent() const;
    // The class name without its first letter (TOvButton: OvButton).
    std::string GetDefaultName() const;
    // The unit that declares the class.
    std::string GetUnitName() const;
    // The units of the subtree, each once, appended to list.
    void CollectUnitNames(std::vector<std::string>& list) const;
    // No component of the subtree has exactly that Name.
    bool IsNameUnused(const std::string& name) const;
    // Frees the children; every property and event back to its default.
    void Reset();
    // The designer orders its layers; nothing changes in the model.
    void BringToFront() {}
    void SendToBack() {}

    // "Name: Class;" CR LF for every component below this one, depth first.
    std::string GetDeclarations() const;
    // Pascal statements that create the subtree's components and set their
    // changed properties (and, withEvents, their handlers).
    std::string GetCreationCode(bool withEvents) const;

    IOrvelComponentLayer* Layer = nullptr; // not owned
    TFindClassEvent OnFindClass;
    TPropertyNotFoundEvent OnPropertyNotFound;
    TClassNotFoundEvent OnClassNotFound;
    TChangeEvent OnChange;

    // The element "object" is read and written whatever the element name says.
    std::string GetElementName() const override { return "Component"; }
    // Reads the element "object": node itself, or its child of that name.
    void ReadFromNode(pugi::xml_node node) override;
    // Appends an "object" element to node.
    void WriteToNode(pugi::xml_node node) override;
    // Reads a component element of the older format.
    void ReadLegacyNode(pugi::xml_node node);

private:
    TOrvelProperty* findMutable(std::vector<TOrvelProperty>& list, std::string_view name);
    TOrvelProperty& propertyOrRaise(std::string_view name);
    const TOrvelProperty& propertyOrRaise(std::string_view name) const;
    TOrvelProperty& eventOrRaise(std::string_view name);
    std::unique_ptr<TOrvelComponent> makeChild(zod::TClassSymbol* cls) const;
    void readValue(TOrvelProperty& p, const std::string& text, bool legacy);
    void repaint();
    void appendCreationCode(std::string& out, bool withEvents) const;

    zod::TClassSymbol* FClass;
    zod::RefPtr<zod::IzodProgram> FProgram;
    std::vector<TOrvelProperty> FProperties;
    std::vector<TOrvelProperty> FEvents;
    std::vector<std::unique_ptr<TOrvelComponent>> FChildren;
    TOrvelComponent* FParent = nullptr;
};

class TOrvelForm : public TXmlBase {
    ZOD_CLASS(TOrvelForm, TXmlBase)
public:
    // How the application creates the form at start-up; stored with the
    // project item, not in the form document.
    class TAutoCreate : public TXmlBase {
        ZOD_CLASS(TAutoCreate, TXmlBase)
    public:
        bool IsAutoCreate = false;
        bool IsMainForm = false;
        int32_t Order = 0;

        std::string GetElementName() const override { return "AutoCreate"; }
        // "AutoCreate" (missing values false or 0), or the older
        // "auto_create" (missing values unchanged).
        void ReadElement(pugi::xml_node parent, bool optional = false) override;
        void ReadFromNode(pugi::xml_node node) override;
        void WriteToNode(pugi::xml_node node) override;
        void Assign(const TXmlBase& source) override;
    };

    // The root of the given form class; its classes come from the packages'
    // program ("Form class %s not found" when it lacks the class).
    explicit TOrvelForm(const std::string& rootClassName = "TOvForm");
    TOrvelForm(const std::string& rootClassName, const TOrvelPackages& packages);
    ~TOrvelForm() override;

    TAutoCreate AutoCreate;
    zod::TDateTime Created = 0;
    zod::TDateTime Modified = 0;
    // The design was imported from the older format.
    bool Converted = false;
    std::function<void(TOrvelForm&)> OnChange;
    std::function<void(TOrvelForm&, TOrvelComponent&)> OnComponentDelete;

    TOrvelComponent& Root() const { return *FRoot; }
    bool IsModified() const noexcept { return FModified; }
    void SetModified(bool value) { FModified = value; }
    // A class of the form's packages program, or none.
    zod::TClassSymbol* FindClass(const std::string& name) const;

    // A new component, not attached, named after its class with the lowest
    // free number (OvButton1, OvButton2 ...).
    std::unique_ptr<TOrvelComponent> CreateComponent(const std::string& className);
    // Frees the component and its subtree, children first, telling
    // OnComponentDelete before each goes.
    void DeleteComponent(TOrvelComponent* component);
    void Changed();
    std::string GetName() const { return FRoot->GetName(); }
    void SetName(const std::string& name);
    void Clear() { FRoot->Reset(); }

    std::string GetElementName() const override { return "Form"; }
    void ReadElement(pugi::xml_node parent, bool optional = false) override;
    void ReadFromNode(pugi::xml_node node) override;
    void WriteToNode(pugi::xml_node node) override;
    void LoadFromDocument(const pugi::xml_document& document) override;
    // A converted design keeps the file it replaces as ".kfm.old".
    void SaveToFile(const std::string& fileName) override;
    std::string SaveToString() override;
    void Assign(const TXmlBase& source) override;

private:
    void init(const std::string& rootClassName);
    void importLegacy(pugi::xml_node node);
    void wire(TOrvelComponent& component);

    zod::RefPtr<zod::IzodProgram> FProgram;
    std::unique_ptr<TOrvelComponent> FRoot;
    bool FModified = false;
};

} // namespace orvel
