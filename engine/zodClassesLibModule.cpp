/*
 * Makes a unit named Classes available to scripts: lists, string lists, hash tables, a stack, a
 * queue and a string builder. The TzodClassesLib constructor runs the Declare functions once, and
 * these register classes, methods, properties and operators together with lambdas. When a script
 * calls a method, its lambda receives the arguments in info and the C++ object behind the script
 * object in ext, does the work there and writes the result back to info. The script constructor
 * puts that host object into ext and the class's clean-up deletes it, so the two belong together.
 * TzodUnitModule owns the units and passes the current script to them.
 */
#include "zodClassesLibModule.h"

#include <string>
#include <utility>

#include "zodClassesStringList.h"
#include "zodHashtables.h"
#include "zodVariant.h"

namespace zod {

// ---------------------------------------------------------------------------
// TzodUnitModule

TzodUnitModule::~TzodUnitModule() { SetScript(nullptr); }

// Each unit lives in its own heap allocation, so the returned reference stays valid when FUnits
// grows. The current script is not handed over here; a unit gets it from the next SetScript.
TzodUnit& TzodUnitModule::AddUnit(const UnicodeString& unitName) {
    auto unit = std::make_unique<TzodUnit>();
    unit->SetUnitName(unitName);
    FUnits.push_back(std::move(unit));
    return *FUnits.back();
}

// Registers for the script's end, so that Notification can drop the pointer in time. The old
// registration is removed before the new one is made; setting the same script twice therefore ends
// with it registered. The destructor passes nullptr to unregister while the units still exist.
void TzodUnitModule::SetScript(TDadadaVizAvador* script) {
    if (FScript) RemoveFreeNotification(FScript);
    if (script) FreeNotification(script);
    FScript = script;
    for (const std::unique_ptr<TzodUnit>& unit : FUnits) unit->SetScript(script);
}

// Forgets the script without calling RemoveFreeNotification on it. With FScript null, the later
// SetScript(nullptr) from the destructor also skips that call.
void TzodUnitModule::Notification(TzodComponent* component) {
    // The host is half destroyed: it must not be called. Each unit hears of
    // it on its own and forgets it.
    if (component == FScript) FScript = nullptr;
    TzodComponent::Notification(component);
}

// Reads parameter index as an object reference. A variant that holds no interface gives a null
// reference instead of an error, which is why the containers below can hold nil entries. The
// IsInterface test is what permits the unchecked access.
RefPtr<IInterface> ObjectParam(TProgramInfo& info, int32_t index) {
    const Variant& v = *info.GetParamAsPVariant(index);
    return v.IsInterface() ? RefPtr<IInterface>::Share(v.AsInterfaceUnchecked()) : nullptr;
}

void SetObjectResult(TProgramInfo& info, IInterface* obj) { info.SetResultAsVariant(Variant(obj)); }

// ---------------------------------------------------------------------------
// Host objects

namespace {

// Never returns, so callers can go on as if the index were valid. Index 3 in a list of three items
// raises "List index out of bounds (3)".
[[noreturn]] void ListIndexError(int64_t index) {
    throw EListError(UnicodeString("List index out of bounds (" + std::to_string(index) + ")"));
}

// The platform's interface list, as TList, TStack and TQueue use it.
class TInterfaceList : public TObject {
    ZOD_CLASS(TInterfaceList, TObject)
public:
    // In list order, nil entries included. For a stack the last entry is the top; for a queue the
    // first entry is the next to leave.
    std::vector<RefPtr<IInterface>> Items;

    // Accepts 0 to Items.size() - 1 and raises EListError otherwise, so on an empty list it raises
    // for any index. Take and direct access to Items do no check of their own and rely on this
    // one.
    size_t Checked(int64_t index) const {
        if (index < 0 || static_cast<uint64_t>(index) >= Items.size()) ListIndexError(index);
        return static_cast<size_t>(index);
    }
    // Compares by identity, not content, and returns the first match or -1. A null obj finds the
    // first nil entry.
    int64_t IndexOf(const IInterface* obj) const {
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].get() == obj) return static_cast<int64_t>(i);
        return -1;
    }
    // Removes the entry before releasing it, so that a destructor running
    // meanwhile sees the list without it.
    RefPtr<IInterface> Take(size_t index) {
        // The index must already be valid. Moving the reference out first means erase destroys an
        // empty slot, and the caller decides when the object is released.
        RefPtr<IInterface> item = std::move(Items[index]);
        Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }
    // Empties Items by the swap first; the references go when old leaves scope. A destructor that
    // reaches back into the list then finds it empty rather than half cleared.
    void Clear() {
        std::vector<RefPtr<IInterface>> old;
        old.swap(Items);
    }
};

class TStringBuilderHost : public TObject {
    ZOD_CLASS(TStringBuilderHost, TObject)
public:
    // Grows in place with each Append; a script string is made from it when ToString is called.
    std::u16string Text;
};

// The host object goes with its script object (Destroy or the last
// reference), through the class's clean-up: TObject's destructor serves.
TObjectDestroyEvent FreeHost() {
    // The unique_ptr takes the raw pointer over and deletes it as the lambda ends; a null pointer
    // does nothing. One function serves all the host types because TObject's destructor is
    // virtual.
    return [](TObject* obj) { std::unique_ptr<TObject> owned(obj); };
}

// Builds the script constructor for a host that needs no arguments. An ext that is already set is
// kept, so running Create again on a live object neither leaks nor replaces its host. Ownership
// passes to ext through release, and the class must therefore also have FreeHost as its clean-up.
template <class T> TAssignExternalObjectEvent MakeHost() {
    return [](TProgramInfo&, TObject*& ext) {
        if (!ext) ext = std::make_unique<T>().release();
    };
}

// Ties an operator, for a right or left operand of the given type, to a method by its name. The
// name must match one passed to Methods.Add for the class; the C++ compiler cannot check it.
void AddOperator(TzodClass& cls, TTokenType op, const UnicodeString& type, const UnicodeString& method) {
    TzodClassOperator& o = cls.Operators.Add();
    o.Operator = op;
    o.DataType = type;
    o.UsesAccess = method;
}

// Declares the script's TList over TInterfaceList. The accessors named in the properties and
// operators at the end are the methods declared before them, so renaming a method means changing
// both places.
void DeclareList(TzodClass& cls) {
    using L = TInterfaceList;
    cls.CleanUp(FreeHost());
    cls.Constructors.Add(u"Create").Eval(MakeHost<L>());
    cls.Methods.Add(u"Add").ConstParam(u"Obj", u"TObject").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        l.Items.push_back(ObjectParam(info, 0));
        // The size is taken after the push, so the result is the new entry's index: 0 for the
        // first object, 1 for the second.
        info.SetResultAsInteger(int64_t(l.Items.size()) - 1);
    });
    cls.Methods.Add(u"Clear").Eval([](TProgramInfo&, TObject* ext) { HostAs<L>(ext).Clear(); });
    cls.Methods.Add(u"Count").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(int64_t(HostAs<L>(ext).Items.size()));
    });
    cls.Methods.Add(u"Delete").ConstParam(u"Index", u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        // The reference returned by Take is dropped at the end of this statement, when the entry
        // has already left the list.
        l.Take(l.Checked(info.GetParamAsInteger(0)));
    });
    cls.Methods.Add(u"GetItems").ConstParam(u"Index", u"Integer").Returns(u"TObject").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        SetObjectResult(info, l.Items[l.Checked(info.GetParamAsInteger(0))].get());
    });
    cls.Methods.Add(u"IndexOf").ConstParam(u"Obj", u"TObject").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(HostAs<L>(ext).IndexOf(ObjectParam(info, 0).get()));
    });
    cls.Methods.Add(u"Insert").ConstParam(u"Index", u"Integer").ConstParam(u"Obj", u"TObject").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        int64_t index = info.GetParamAsInteger(0);
        // Checked does not fit here, since an index equal to the size is allowed and appends. With
        // three items 3 is accepted and 4 raises.
        if (index < 0 || static_cast<uint64_t>(index) > l.Items.size()) ListIndexError(index);
        l.Items.insert(l.Items.begin() + static_cast<std::ptrdiff_t>(index), ObjectParam(info, 1));
    });
    // Takes out the first matching entry and leaves later duplicates. The result is the index it
    // had, or -1 when the object is not in the list, which is no error.
    cls.Methods.Add(u"Remove").ConstParam(u"Obj", u"TObject").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        int64_t index = l.IndexOf(ObjectParam(info, 0).get());
        if (index >= 0) l.Take(size_t(index));
        info.SetResultAsInteger(index);
    });
    cls.Methods.Add(u"SetItems").ConstParam(u"Index", u"Integer").ConstParam(u"Value", u"TObject").Eval([](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        // Holds the replaced object until the lambda ends, so it is released after the new one is
        // in its slot. The index is checked here, which is why the next line can use it directly.
        RefPtr<IInterface> old = std::move(l.Items[l.Checked(info.GetParamAsInteger(0))]);
        l.Items[size_t(info.GetParamAsInteger(0))] = ObjectParam(info, 1);
    });
    cls.Methods.Add(u"Contains").Param(u"obj", u"TObject").Returns(u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(HostAs<L>(ext).IndexOf(ObjectParam(info, 0).get()) >= 0);
    });
    // The parameter x is passed on to GetItems and SetItems as their Index. Being the default
    // property, it lets a script write list[i] for list.Items[i].
    TzodProperty& items = cls.Properties.Add(u"Items").Type(u"TObject").Read(u"GetItems").Write(u"SetItems");
    items.Parameters.Add(u"x").DataType = u"Integer";
    items.SetIsDefault(true);
    AddOperator(cls, ttPLUS_ASSIGN, u"TObject", u"Add");
    AddOperator(cls, ttMINUS_ASSIGN, u"TObject", u"Remove");
    AddOperator(cls, ttIN, u"TObject", u"Contains");
}

// Both script classes, TStrings and TStringList, have a TzodStringList behind them, so the methods
// of either can use this.
TzodStringList& StringsOf(TObject* ext) { return HostAs<TzodStringList>(ext); }

// The file system of the running program, nil for the whole disk.
IzodFileSystem* FileSystemOf(TProgramInfo& info) {
    // Without a running execution there is no file system to ask either, and the result is null as
    // well.
    TzodProgramExecution* exec = info.ProgramExecution();
    return exec ? exec->FileSystem() : nullptr;
}

// Opens a file for a script, through the program's file system when it has one. Then the name that
// ValidateFileName returns is the one opened, while the messages quote the name the script gave.
// An empty validated name means access is denied, and a null stream is reported as a failed open.
// The caller owns the stream.
std::unique_ptr<TStream> OpenScriptFile(TProgramInfo& info, const UnicodeString& fileName, TzodFileOpenMode mode) {
    if (IzodFileSystem* fs = FileSystemOf(info)) {
        UnicodeString name = fs->ValidateFileName(fileName);
        if (name.empty())
            throw EFOpenError(UnicodeString(u"Cannot open file \"") + fileName + u"\". Access denied");
        if (std::unique_ptr<TStream> stream = fs->OpenFileStream(name, mode)) return stream;
        throw EFOpenError(UnicodeString(u"Cannot open file \"") + fileName + u"\"");
    }
    // Any mode other than fomRead becomes fmCreate, which empties an existing file. TFileStream
    // raises its own errors here.
    return std::make_unique<TFileStream>(fileName, mode == fomRead ? fmOpenRead : fmCreate);
}

void DeclareStrings(TzodClass& cls) {
    using S = TzodStringList;
    cls.CleanUp(FreeHost());
    cls.Constructors.Add(u"Create").Eval(MakeHost<S>());
    // These two helpers are locals of this function, but the method lambdas run long after it has
    // returned. The lambdas must therefore capture them by copy with [=], never by reference.
    auto str = [](TProgramInfo& info, int32_t i) { return info.GetParamAsString(i); };
    auto intp = [](TProgramInfo& info, int32_t i) { return static_cast<int32_t>(info.GetParamAsInteger(i)); };
    cls.Methods.Add(u"Add").ConstParam(u"Str", u"String").Returns(u"Integer").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(StringsOf(ext).Add(str(info, 0)));
    });
    cls.Methods.Add(u"AddObject").ConstParam(u"S", u"String").ConstParam(u"AObject", u"TObject").Returns(u"Integer")
        .Eval([=](TProgramInfo& info, TObject* ext) {
            info.SetResultAsInteger(StringsOf(ext).AddObject(str(info, 0), ObjectParam(info, 1)));
        });
    cls.Methods.Add(u"AddStrings").ConstParam(u"Strings", u"TStringList").Eval([](TProgramInfo& info, TObject* ext) {
        TObject* other = info.GetParamAsObject(0);
        // A nil argument has no host object to read from, so it is refused before StringsOf makes
        // a reference of it.
        if (!other) throw Exception(u"AddStrings needs a string list");
        StringsOf(ext).AddStrings(StringsOf(other));
    });
    cls.Methods.Add(u"Clear").Eval([](TProgramInfo&, TObject* ext) { StringsOf(ext).Clear(); });
    cls.Methods.Add(u"Delete").ConstParam(u"Index", u"Integer").Eval([=](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).Delete(intp(info, 0));
    });
    cls.Methods.Add(u"Exchange").ConstParam(u"Index1", u"Integer").ConstParam(u"Index2", u"Integer")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).Exchange(intp(info, 0), intp(info, 1)); });
    // Shared by Get and GetStrings, which are two names for the same access; the Strings property
    // reads through GetStrings.
    auto getString = [=](TProgramInfo& info, TObject* ext) { info.SetResultAsString(StringsOf(ext).Get(intp(info, 0))); };
    cls.Methods.Add(u"Get").ConstParam(u"Index", u"Integer").Returns(u"String").Eval(getString);
    cls.Methods.Add(u"GetCommaText").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(StringsOf(ext).GetCommaText());
    });
    cls.Methods.Add(u"GetCount").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(StringsOf(ext).GetCount());
    });
    cls.Methods.Add(u"GetNames").ConstParam(u"s", u"Integer").Returns(u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(StringsOf(ext).GetNames(intp(info, 0)));
    });
    cls.Methods.Add(u"GetObjects").ConstParam(u"Index", u"Integer").Returns(u"TObject").Eval([=](TProgramInfo& info, TObject* ext) {
        SetObjectResult(info, StringsOf(ext).GetObject(intp(info, 0)).get());
    });
    cls.Methods.Add(u"GetStrings").ConstParam(u"Index", u"Integer").Returns(u"String").Eval(getString);
    cls.Methods.Add(u"GetText").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(StringsOf(ext).GetText());
    });
    cls.Methods.Add(u"GetValues").ConstParam(u"Str", u"String").Returns(u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(StringsOf(ext).GetValues(str(info, 0)));
    });
    cls.Methods.Add(u"InsertObject").ConstParam(u"Index", u"Integer").ConstParam(u"S", u"String")
        .ConstParam(u"AObject", u"TObject").Eval([=](TProgramInfo& info, TObject* ext) {
            StringsOf(ext).InsertObject(intp(info, 0), str(info, 1), ObjectParam(info, 2));
        });
    cls.Methods.Add(u"IndexOf").ConstParam(u"Str", u"String").Returns(u"Integer").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(StringsOf(ext).IndexOf(str(info, 0)));
    });
    cls.Methods.Add(u"IndexOfName").ConstParam(u"Str", u"String").Returns(u"Integer").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(StringsOf(ext).IndexOfName(str(info, 0)));
    });
    cls.Methods.Add(u"IndexOfObject").ConstParam(u"AObject", u"TObject").Returns(u"Integer")
        .Eval([](TProgramInfo& info, TObject* ext) {
            info.SetResultAsInteger(StringsOf(ext).IndexOfObject(ObjectParam(info, 0).get()));
        });
    cls.Methods.Add(u"Insert").ConstParam(u"Index", u"Integer").ConstParam(u"Str", u"String")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).Insert(intp(info, 0), str(info, 1)); });
    cls.Methods.Add(u"LoadFromFile").ConstParam(u"FileName", u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        // The temporary that owns the stream lives to the end of this statement, so the file stays
        // open for the whole load and is closed even when loading raises.
        StringsOf(ext).LoadFromStream(*OpenScriptFile(info, str(info, 0), fomRead));
    });
    cls.Methods.Add(u"Move").ConstParam(u"CurIndex", u"Integer").ConstParam(u"NewIndex", u"Integer")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).Move(intp(info, 0), intp(info, 1)); });
    cls.Methods.Add(u"SaveToFile").ConstParam(u"FileName", u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        // The target is opened with fomCreate before any text is written, and the stream is closed
        // at the end of the statement.
        StringsOf(ext).SaveToStream(*OpenScriptFile(info, str(info, 0), fomCreate));
    });
    cls.Methods.Add(u"SetCommaText").ConstParam(u"Value", u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).SetCommaText(str(info, 0));
    });
    cls.Methods.Add(u"SetObjects").ConstParam(u"Index", u"Integer").ConstParam(u"Value", u"TObject")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).PutObject(intp(info, 0), ObjectParam(info, 1)); });
    cls.Methods.Add(u"SetStrings").ConstParam(u"Index", u"Integer").ConstParam(u"Value", u"String")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).Put(intp(info, 0), str(info, 1)); });
    cls.Methods.Add(u"SetText").ConstParam(u"Value", u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).SetText(str(info, 0));
    });
    cls.Methods.Add(u"SetValues").ConstParam(u"Str", u"String").ConstParam(u"Value", u"String")
        .Eval([=](TProgramInfo& info, TObject* ext) { StringsOf(ext).SetValues(str(info, 0), str(info, 1)); });
    // Unlike Remove of TList this declares no result, so a script does not learn whether the text
    // was there.
    cls.Methods.Add(u"Remove").Param(u"str", u"String").Eval([=](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).Remove(str(info, 0));
    });
    cls.Methods.Add(u"Contains").Param(u"str", u"String").Returns(u"Boolean").Eval([=](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(StringsOf(ext).IndexOf(str(info, 0)) >= 0);
    });
    cls.Properties.Add(u"Text").Type(u"String").Read(u"GetText").Write(u"SetText");
    // No Write accessor is named, which makes Count read-only.
    cls.Properties.Add(u"Count").Type(u"Integer").Read(u"GetCount");
    cls.Properties.Add(u"CommaText").Type(u"String").Read(u"GetCommaText").Write(u"SetCommaText");
    // Declares a property with one index parameter. A null write leaves it read-only, as for
    // Names. Capturing by reference is fine here because the helper is called only while this
    // function runs.
    auto indexed = [&](const char16_t* name, const char16_t* type, const char16_t* read, const char16_t* write,
                       const char16_t* param, const char16_t* paramType) -> TzodProperty& {
        TzodProperty& p = cls.Properties.Add(name).Type(type).Read(read);
        if (write) p.Write(write);
        p.Parameters.Add(param).DataType = paramType;
        return p;
    };
    indexed(u"Strings", u"String", u"GetStrings", u"SetStrings", u"x", u"Integer").SetIsDefault(true);
    indexed(u"Objects", u"TObject", u"GetObjects", u"SetObjects", u"x", u"Integer");
    indexed(u"Names", u"String", u"GetNames", nullptr, u"s", u"Integer");
    // Indexed by a name, not a position: list.Values['a'] reads through GetValues with 'a',
    // whereas the three properties above take an Integer.
    indexed(u"Values", u"String", u"GetValues", u"SetValues", u"s", u"String");
    AddOperator(cls, ttPLUS_ASSIGN, u"String", u"Add");
    AddOperator(cls, ttMINUS_ASSIGN, u"String", u"Remove");
    AddOperator(cls, ttIN, u"String", u"Contains");
}

// Adds what TStringList has beyond TStrings. It declares no constructor and no clean-up and relies
// on those inherited from TStrings, whose host is already a TzodStringList.
void DeclareStringList(TzodClass& cls) {
    cls.Methods.Add(u"Sort").Eval([](TProgramInfo&, TObject* ext) { StringsOf(ext).Sort(); });
    cls.Methods.Add(u"Find").ConstParam(u"S", u"String").VarParam(u"Index", u"Integer").Returns(u"Boolean")
        .Eval([](TProgramInfo& info, TObject* ext) {
            // Index is purely an output: the script's incoming value is not read. A local is
            // needed because Find fills a 32-bit reference, and it is copied back whether or not
            // the text was found.
            int32_t index = 0;
            info.SetResultAsBoolean(StringsOf(ext).Find(info.GetParamAsString(0), index));
            info.SetParamAsInteger(1, index);
        });
    // Scripts see the setting as a plain Integer, to be compared with the dupIgnore, dupAccept and
    // dupError constants of this unit.
    cls.Methods.Add(u"GetDuplicates").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(StringsOf(ext).Duplicates());
    });
    cls.Methods.Add(u"SetDuplicates").ConstParam(u"Value", u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).SetDuplicates(static_cast<uint8_t>(info.GetParamAsInteger(0)));
    });
    cls.Methods.Add(u"GetSorted").Returns(u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(StringsOf(ext).Sorted());
    });
    cls.Methods.Add(u"SetSorted").ConstParam(u"Value", u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).SetSorted(info.GetParamAsBoolean(0));
    });
    cls.Methods.Add(u"GetCaseSensitive").Returns(u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(StringsOf(ext).CaseSensitive());
    });
    cls.Methods.Add(u"SetCaseSensitive").Param(u"value", u"Boolean").Eval([](TProgramInfo& info, TObject* ext) {
        StringsOf(ext).SetCaseSensitive(info.GetParamAsBoolean(0));
    });
    cls.Properties.Add(u"Duplicates").Type(u"Integer").Read(u"GetDuplicates").Write(u"SetDuplicates");
    cls.Properties.Add(u"Sorted").Type(u"Boolean").Read(u"GetSorted").Write(u"SetSorted");
    cls.Properties.Add(u"CaseSensitive").Type(u"Boolean").Read(u"GetCaseSensitive").Write(u"SetCaseSensitive");
}

// Holds what does not depend on the key type. There is no constructor or clean-up here; each keyed
// table declares its own, as each has a different host.
void DeclareHashtable(TzodClass& cls) {
    cls.Methods.Add(u"Size").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(HostAs<THashTable>(ext).Size());
    });
    cls.Methods.Add(u"Capacity").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(HostAs<THashTable>(ext).Capacity());
    });
    cls.Methods.Add(u"Clear").Eval([](TProgramInfo&, TObject* ext) { HostAs<THashTable>(ext).Clear(); });
}

// Declares a hash table class for one key type. Table is the host, keyType the script's name for
// the key, and key reads it from the call. The lambdas copy the function pointer, since the
// parameter is gone by the time they run.
template <class Table, class Key>
void DeclareKeyedHashtable(TzodClass& cls, const char16_t* keyType, Key (*key)(TProgramInfo&)) {
    cls.Inherits(u"THashtable");
    cls.CleanUp(FreeHost());
    cls.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
        // Follows the same rule as MakeHost, written out because the tables take constructor
        // arguments.
        if (!ext) ext = std::make_unique<Table>(256, 75).release();
    });
    cls.Methods.Add(u"Put").ConstParam(u"Key", keyType).ConstParam(u"Value", u"TObject").Eval([key](TProgramInfo& info, TObject* ext) {
        HostAs<Table>(ext).Put(key(info), ObjectParam(info, 1));
    });
    cls.Methods.Add(u"Get").ConstParam(u"Key", keyType).Returns(u"TObject").Eval([key](TProgramInfo& info, TObject* ext) {
        SetObjectResult(info, HostAs<Table>(ext).Get(key(info)).get());
    });
    cls.Methods.Add(u"HasKey").ConstParam(u"Key", keyType).Returns(u"Boolean").Eval([key](TProgramInfo& info, TObject* ext) {
        info.SetResultAsBoolean(HostAs<Table>(ext).HasKey(key(info)));
    });
    cls.Methods.Add(u"RemoveKey").ConstParam(u"Key", keyType).Returns(u"TObject").Eval([key](TProgramInfo& info, TObject* ext) {
        // RemoveKey's result may be the last reference to the object. The temporary keeps it alive
        // until the statement ends, by which time the result has been set.
        SetObjectResult(info, HostAs<Table>(ext).RemoveKey(key(info)).get());
    });
    // The operator tests for a key, not for a stored object.
    AddOperator(cls, ttIN, keyType, u"HasKey");
}

// Stack and queue share everything but the end they take from: both push at the back. After
// pushing A, B and C, a stack takes index 2 (C) and a queue index 0 (A).
void DeclareStackOrQueue(TzodClass& cls, bool queue) {
    using L = TInterfaceList;
    cls.CleanUp(FreeHost());
    cls.Constructors.Add(u"Create").Eval(MakeHost<L>());
    cls.Methods.Add(u"Push").ConstParam(u"Obj", u"TObject").Eval([](TProgramInfo& info, TObject* ext) {
        HostAs<L>(ext).Items.push_back(ObjectParam(info, 0));
    });
    // An empty stack names -1, an empty queue 0.
    auto top = [queue](L& l) { return l.Checked(queue ? 0 : int64_t(l.Items.size()) - 1); };
    cls.Methods.Add(u"Pop").Returns(u"TObject").Eval([top](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        // The local reference keeps the object alive between leaving the list and being stored as
        // the result. For a queue, erasing at the front moves all the remaining entries, so Pop
        // costs time in proportion to its length.
        RefPtr<IInterface> item = l.Take(top(l));
        SetObjectResult(info, item.get());
    });
    cls.Methods.Add(u"Peek").Returns(u"TObject").Eval([top](TProgramInfo& info, TObject* ext) {
        L& l = HostAs<L>(ext);
        SetObjectResult(info, l.Items[top(l)].get());
    });
    cls.Methods.Add(u"Count").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsInteger(int64_t(HostAs<L>(ext).Items.size()));
    });
}

void DeclareStringBuilder(TzodClass& cls) {
    using B = TStringBuilderHost;
    cls.CleanUp(FreeHost());
    cls.Constructors.Add(u"Create").Eval(MakeHost<B>());
    // Takes a Variant, so numbers and other values are turned into text by VarToStr. Returning the
    // builder's own script object allows chained calls such as b.Append(1).Append('x').
    cls.Methods.Add(u"Append").Param(u"value", u"Variant").Returns(u"TStringBuilder").Eval([](TProgramInfo& info, TObject* ext) {
        UnicodeString s = VarToStr(info.GetParamAsVariant(0));
        HostAs<B>(ext).Text += s.view();
        SetObjectResult(info, info.ScriptObj());
    });
    cls.Methods.Add(u"Length").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
        // Counts bytes, two for each 16-bit unit: the text abc gives 6.
        info.SetResultAsInteger(int64_t(HostAs<B>(ext).Text.size()) * 2);
    });
    cls.Methods.Add(u"Clear").Eval([](TProgramInfo&, TObject* ext) { HostAs<B>(ext).Text.clear(); });
    cls.Methods.Add(u"ToString").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(UnicodeString(HostAs<B>(ext).Text));
    });
    AddOperator(cls, ttPLUS_ASSIGN, u"Variant", u"Append");
}

// Both key readers use parameter 0, so Key has to stay the first parameter of the methods in
// DeclareKeyedHashtable.
UnicodeString StringKey(TProgramInfo& info) { return info.GetParamAsString(0); }
int64_t IntegerKey(TProgramInfo& info) { return info.GetParamAsInteger(0); }

} // namespace

TzodClassesLib::TzodClassesLib() {
    TzodUnit& unit = AddUnit(u"Classes");
    // A borrowed pointer; FUnits owns the unit.
    FUnit = &unit;
    DeclareList(unit.Classes.Add(u"TList"));
    DeclareStrings(unit.Classes.Add(u"TStrings"));
    // Inherits supplies the constructor, clean-up and text methods that DeclareStringList leaves
    // out.
    DeclareStringList(unit.Classes.Add(u"TStringList").Inherits(u"TStrings"));
    DeclareHashtable(unit.Classes.Add(u"THashtable"));
    DeclareKeyedHashtable<TIntegerHashTable, int64_t>(unit.Classes.Add(u"TIntegerHashtable"), u"Integer", IntegerKey);
    DeclareKeyedHashtable<TStringHashTable, UnicodeString>(unit.Classes.Add(u"TStringHashtable"), u"String", StringKey);
    DeclareStackOrQueue(unit.Classes.Add(u"TStack"), false);
    DeclareStackOrQueue(unit.Classes.Add(u"TQueue"), true);
    DeclareStringBuilder(unit.Classes.Add(u"TStringBuilder"));
    // The values agree with the order of TDuplicates: 0, 1 and 2. The first entry must keep its
    // std::pair, because the element type of the list is deduced from it.
    for (auto [name, value] : {std::pair{u"dupIgnore", 0}, {u"dupAccept", 1}, {u"dupError", 2}})
        unit.Constants.Add(name).Type(u"Integer").SetValue(Variant(int64_t(value)));
}

} // namespace zod
