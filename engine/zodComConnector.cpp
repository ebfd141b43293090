/*
 * Builds the script unit COM in two halves that share the connector interfaces. For ComVariant,
 * the compile-time lookups accept any member name and hand back call or member objects; when such
 * an object runs, it checks for a nil base, for calls also the arguments, and then raises that
 * automation is not available. For ComVariantArray, the lookups pick ready-made objects that read,
 * write, measure and resize the variant array in the base value. The unit constructor registers
 * the functions with their evaluators, and AddUnitSymbols places the types around them, since
 * functions name ComVariant as a result type.
 */
#include "zodComConnector.h"

#include <array>
#include <string>

#include "zodSymbolsExecution.h"
#include "zodUnitSymbols.h"
#include "zodUtils.h"
#include "zodVariant.h"

namespace zod {

const char16_t* const cComNotAvailable = u"COM automation is not available on this platform";

namespace {

// The requested name goes in brackets after the fixed text, so asking for "X.Y" ends the message
// with "(X.Y)".
[[noreturn]] void NotAvailable(const UnicodeString& what) {
    throw EScriptError(UnicodeString(cComNotAvailable) + u" (" + what + u")");
}

// An argument without cells counts as an empty Variant, which CheckArguments lets through.
Variant First(const TData& data) { return data.empty() ? Variant() : data[0]; }

// What Invoke would pass for each argument; refuses what cannot be passed.
void CheckArguments(const TConnectorArgs& args) {
    // The count is tested before the types: 64 arguments pass, 65 raise even if one of them also
    // has a bad type.
    if (args.size() > 64) throw EScriptError(u"Too many arguments for COM Connector (at most 64)");
    for (const TData& arg : args) {
        Variant v = First(arg);
        TVarType vt = v.VarType();
        // An array passes whatever its element type is; the list below judges single values.
        if (vt & varArray) continue;
        // The mask drops the flag bits, so the bare type decides; the message below still shows
        // the unmasked number.
        switch (vt & varTypeMask) {
        case varEmpty: case varNull: case varVariant: case varSmallint: case varInteger: case varSingle:
        case varDouble: case varDate: case varOleStr: case varDispatch: case varBoolean: case varInt64:
        case varError: case varUString: case varUnknown:
            break;
        default:
            throw Exception(UnicodeString("Unsupported data type (" + std::to_string(vt) +
                                          ") for ZEVeroru COM Connector!"));
        }
    }
}

// The dispatch object of a ComVariant, which cannot exist here: nil raises
// the nil message, anything else that automation is not available.
[[noreturn]] void Dispatch(const Variant& base, const char16_t* nilMessage, const UnicodeString& member) {
    // Unassigned, empty and null all count as nil, and this test comes first so that a nil object
    // is reported as such.
    if (base.IsClear() || base.IsEmpty() || base.IsNull()) throw EScriptError(nilMessage);
    NotAvailable(member.empty() ? UnicodeString(u"default member") : member);
}

// The object a compiled ComVariant call or index access runs. Invoke ends in an exception on each
// path, so it needs no return statement.
class TComConnectorCall : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
public:
    TComConnectorCall(UnicodeString name, uint16_t flags) : Name(std::move(name)), Flags(flags) {}
    bool NeedsBaseRef() override { return false; }
    TData Invoke(Variant& base, TConnectorArgs& args) override {
        if (base.IsClear() || base.IsEmpty() || base.IsNull()) throw EScriptError(u"Attempt to call on a nil connector");
        // Arguments are checked between the nil test and Dispatch, so an unsupported argument gets
        // its own error instead of the general one.
        CheckArguments(args);
        Dispatch(base, u"Attempt to call on a nil connector", Name);
    }
    UnicodeString Name;
    uint16_t Flags; // 3: method or property get, 4: property put
};

// Reads and writes differ only in their nil message; for a base that is not nil both end in the
// same error naming the member.
class TComConnectorMember : public TInterfacedSelfObject, public virtual IConnectorDataMember {
public:
    explicit TComConnectorMember(UnicodeString name) : Name(std::move(name)) {}
    TData ReadMember(const Variant& base) override { Dispatch(base, u"Attempt to read on a nil connector", Name); }
    void WriteMember(Variant& base, const TData&) override {
        Dispatch(base, u"Attempt to write on a nil connector", Name);
    }
    UnicodeString Name;
};

// Each argument must fit one data cell. The size test alone would let through a static array that
// is one cell wide or a routine type, so those are refused by kind, after aliases are resolved.
bool AcceptsOneSlotTypes(const TConnectorParamArray& params) {
    for (const TConnectorParam& p : params) {
        TTypeSymbol* t = p.ParamType;
        if (!t || t->Size != 1) return false;
        TTypeSymbol* u = t->UnAliasedType();
        if (Is<TStaticArraySymbol>(u) || Is<TFuncSymbol>(u)) return false;
    }
    return true;
}

// Connector type behind ComVariant. Its lookups refuse no name and type each result as ComVariant,
// so chained access compiles and an error shows up only when the script runs.
class TComConnectorType : public TInterfacedSelfObject, public virtual IConnectorType, public virtual IConnectorEnumerator {
public:
    explicit TComConnectorType(TSymbolTable* table) : Table(table) {}

    // Looked up on demand because this object is created before the ComVariant symbol exists:
    // AddUnitSymbols passes it to that symbol's constructor.
    TTypeSymbol* ComVariant() { return Table->FindTypeLocal(u"ComVariant"); }

    UnicodeString DisplayName() override { return u"COM Connector 2.0"; }
    bool PassVarArgsByRef() override { return true; }
    bool AcceptsArguments(const TConnectorParamArray& params) override { return AcceptsOneSlotTypes(params); }
    RefPtr<IConnectorCall> LookupMethod(const UnicodeString& name, const TConnectorParamArray&,
                                        TTypeSymbol*& resultType) override {
        resultType = ComVariant();
        return MakeRef<TComConnectorCall>(name, 3);
    }
    RefPtr<IConnectorMember> LookupMember(const UnicodeString& name, TTypeSymbol*& memberType, bool) override {
        memberType = ComVariant();
        return MakeRef<TComConnectorMember>(name);
    }
    RefPtr<IConnectorCall> LookupIndex(const UnicodeString& name, const TConnectorParamArray&, TTypeSymbol*& resultType,
                                       bool isWrite) override {
        resultType = ComVariant();
        return MakeRef<TComConnectorCall>(name, isWrite ? 4 : 3);
    }
    RefPtr<IConnectorEnumerator> LookupEnumerator(TTypeSymbol*& elementType) override {
        elementType = ComVariant();
        // One object is both type and enumerator; it keeps no loop state, so sharing it is enough.
        return RefPtr<IConnectorEnumerator>::Share(this);
    }
    RefPtr<IConnectorCast> LookupCast(TTypeSymbol*) override { return nullptr; }

    RefPtr<IInterface> StartEnumeration(const Variant& base, const TConnectorArgs&) override {
        // Raises on each path, so no enumeration of a ComVariant starts and NextElement can simply
        // answer false.
        Dispatch(base, u"Attempt to call on a nil connector", u"_NewEnum");
    }
    bool NextElement(IInterface*, TData&) override { return false; }

    // A raw pointer, as a counted one would close a cycle from table to symbol to this type and
    // back.
    TSymbolTable* Table; // the unit's table, which owns this type through its symbol
};

// ---------------------------------------------------------------------------
// Variant arrays

int32_t Dim(const TConnectorArgs& args, size_t i) {
    // A missing argument means dimension 1, so high() and high(1) give the same result.
    return i < args.size() ? static_cast<int32_t>(First(args[i]).ToInt64()) : 1;
}

// Bounds of an array value; a value that is no array is refused as the
// platform refuses it.
int32_t Low(const Variant& a, int dim) { return VarArrayLowBound(a, dim); }
int32_t High(const Variant& a, int dim) { return VarArrayHighBound(a, dim); }

// Selects the query, so that one member class and one call class serve all of them through
// ArrayValue.
enum class TArrayOp { Length, Low, High, DimCount };

int64_t ArrayValue(TArrayOp op, const Variant& a, int dim) {
    switch (op) {
    // Widened to 64 bits before subtracting, so extreme bounds cannot wrap. Bounds 2 and 5 give 4;
    // the empty array 0 and -1 gives 0.
    case TArrayOp::Length: return int64_t(High(a, dim)) - Low(a, dim) + 1;
    case TArrayOp::Low: return Low(a, dim);
    case TArrayOp::High: return High(a, dim);
    // The dimension argument plays no part here.
    case TArrayOp::DimCount: return VarArrayDimCount(a);
    }
    return 0;
}

class TComVariantArrayMember : public TInterfacedSelfObject, public virtual IConnectorDataMember {
public:
    explicit TComVariantArrayMember(TArrayOp op) : Op(op) {}
    // Property reads have no argument and so ask about dimension 1; the method forms let the
    // script name another one.
    TData ReadMember(const Variant& base) override { return {Variant(ArrayValue(Op, base, 1))}; }
    // Only "high" is writable: the array is redimensioned in place.
    void WriteMember(Variant& base, const TData& data) override {
        int64_t high = First(data).ToInt64();
        // Reading the bound comes first, so a base that is no array fails here before anything is
        // built.
        int32_t low = Low(base, 1);
        if (VarArrayDimCount(base) != 1) throw EScriptError(u"Only one-dimensional arrays can be redimensioned");
        // One below the low bound is allowed and makes the array empty: with low 0, a high of -1
        // passes and -2 raises.
        if (high < int64_t(low) - 1 || high - low + 1 > int64_t(TVariantArray::MaxElements))
            throw EScriptError(u"Invalid array bound");
        Variant resized = VarArrayCreate({TVarArrayBound{low, static_cast<int32_t>(high)}});
        int32_t oldHigh = High(base, 1);
        // Copies the indexes both arrays have. Growing 0..2 to 0..4 copies 0 to 2; shrinking it to
        // 0..1 copies 0 and 1 and drops the last element.
        for (int32_t i = low; i <= std::min<int64_t>(oldHigh, high); ++i) VarArrayPut(resized, VarArrayGet(base, {i}), {i});
        // The base is replaced only after the copy is complete, so an exception on the way leaves
        // the old array in place.
        base = std::move(resized);
    }
    TArrayOp Op;
};

class TComVariantArrayCall : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
public:
    explicit TComVariantArrayCall(TArrayOp op) : Op(op) {}
    bool NeedsBaseRef() override { return false; }
    TData Invoke(Variant& base, TConnectorArgs& args) override { return {Variant(ArrayValue(Op, base, Dim(args, 0)))}; }
    TArrayOp Op;
};

// Converts the first count arguments to indexes, one per dimension. The caller must keep count
// within args.size().
std::vector<int32_t> Indexes(const TConnectorArgs& args, size_t count) {
    std::vector<int32_t> r;
    for (size_t i = 0; i < count; ++i) r.push_back(static_cast<int32_t>(First(args[i]).ToInt64()));
    return r;
}

class TComVariantArrayReadIndex : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
public:
    bool NeedsBaseRef() override { return false; }
    TData Invoke(Variant& base, TConnectorArgs& args) override {
        // Each argument is an index here: a[i, j] arrives as two arguments and gives the list {i,
        // j}.
        std::vector<int32_t> ix = Indexes(args, args.size());
        return {VarArrayGet(base, std::span<const int32_t>(ix))};
    }
};

class TComVariantArrayWriteIndex : public TInterfacedSelfObject, public virtual IConnectorArgsCall {
public:
    // The element is stored into base itself, so the call needs the variable and not just its
    // value.
    bool NeedsBaseRef() override { return true; }
    TData Invoke(Variant& base, TConnectorArgs& args) override {
        // The last argument is the value to store: a[2] := x arrives as {2, x}, leaving {2} as
        // indexes. LookupIndex demands at least one index plus the value, so the subtraction
        // cannot wrap.
        std::vector<int32_t> ix = Indexes(args, args.size() - 1);
        VarArrayPut(base, First(args.back()), std::span<const int32_t>(ix));
        return {};
    }
};

// State of one running loop. It lives outside the shared connector type, so nested loops over the
// same array keep separate positions.
class TArrayCursor : public TInterfacedSelfObject {
public:
    explicit TArrayCursor(Variant a) : Array(std::move(a)) {}
    Variant Array;
    int32_t Index = 0;
};

bool IntegerAccepts(TSystemSymbolTable* sys, TTypeSymbol* t) { return t && sys->TypInteger->IsCompatible(t); }
bool VariantAccepts(TSystemSymbolTable* sys, TTypeSymbol* t) { return t && sys->TypVariant->IsCompatible(t); }

class TComVariantArrayType : public TInterfacedSelfObject, public virtual IConnectorType, public virtual IConnectorEnumerator {
public:
    explicit TComVariantArrayType(TSystemSymbolTable* sys) : Sys(sys) {}

    UnicodeString DisplayName() override { return u"ComVariantArray"; }
    bool PassVarArgsByRef() override { return true; }
    bool AcceptsArguments(const TConnectorParamArray& params) override {
        // The size test comes first so that params[0] exists. The second type is not judged here,
        // since in an indexed write it is the stored value, which LookupIndex tests.
        return (params.size() == 1 || params.size() == 2) && IntegerAccepts(Sys, params[0].ParamType);
    }
    RefPtr<IConnectorCall> LookupMethod(const UnicodeString& name, const TConnectorParamArray&,
                                        TTypeSymbol*& resultType) override {
        // Set before the name is known to be valid; a null return is what tells the caller that
        // there is no such method.
        resultType = Sys->TypInteger;
        if (FastSameText(name, u"length")) return LengthCall;
        if (FastSameText(name, u"low")) return LowCall;
        if (FastSameText(name, u"high")) return HighCall;
        return nullptr;
    }
    RefPtr<IConnectorMember> LookupMember(const UnicodeString& name, TTypeSymbol*& memberType, bool isWrite) override {
        memberType = Sys->TypInteger;
        // Tested before isWrite because it is the one member that can be written; the rest are
        // offered for reading alone.
        if (FastSameText(name, u"high")) return HighMember;
        if (isWrite) return nullptr;
        if (FastSameText(name, u"length")) return LengthMember;
        if (FastSameText(name, u"low")) return LowMember;
        if (FastSameText(name, u"dimcount")) return DimCountMember;
        return nullptr;
    }
    RefPtr<IConnectorCall> LookupIndex(const UnicodeString&, const TConnectorParamArray& params,
                                       TTypeSymbol*& resultType, bool isWrite) override {
        // For a write the last parameter is the value. With no parameters this would wrap, which
        // is why the next line tests for an empty list before using the count.
        size_t indexCount = params.size() - (isWrite ? 1 : 0);
        if (params.empty() || indexCount == 0) return nullptr;
        if (isWrite && !VariantAccepts(Sys, params.back().ParamType)) return nullptr;
        for (size_t i = 0; i < indexCount; ++i)
            if (!IntegerAccepts(Sys, params[i].ParamType)) return nullptr;
        if (isWrite) {
            // An indexed write yields no value, hence no result type.
            resultType = nullptr;
            return WriteIndex;
        }
        resultType = Sys->TypVariant;
        return ReadIndex;
    }
    RefPtr<IConnectorEnumerator> LookupEnumerator(TTypeSymbol*& elementType) override {
        elementType = Sys->TypVariant;
        return RefPtr<IConnectorEnumerator>::Share(this);
    }
    RefPtr<IConnectorCast> LookupCast(TTypeSymbol*) override { return nullptr; }

    RefPtr<IInterface> StartEnumeration(const Variant& base, const TConnectorArgs&) override {
        // A base that is no array gives a null enumerator, which NextElement answers with false,
        // so no element is delivered.
        if (!VarIsArray(base)) return nullptr;
        auto cursor = MakeRef<TArrayCursor>(base);
        cursor->Index = Low(base, 1);
        return RefPtr<IInterface>(std::move(cursor));
    }
    bool NextElement(IInterface* enumerator, TData& data) override {
        auto* cursor = dynamic_cast<TArrayCursor*>(enumerator);
        // An empty array starts at 0 with high bound -1 and ends at once; bounds 0 and 1 deliver
        // two elements, then index 2 ends the loop.
        if (!cursor || cursor->Index > High(cursor->Array, 1)) return false;
        // The caller provides data with at least one cell.
        data[0] = VarArrayGet(cursor->Array, {cursor->Index++});
        return true;
    }

    TSystemSymbolTable* Sys;
    // Created once and handed out by each lookup. They hold nothing but their query, so many
    // compiled expressions can share them.
    RefPtr<IConnectorMember> LengthMember = MakeRef<TComVariantArrayMember>(TArrayOp::Length);
    RefPtr<IConnectorMember> LowMember = MakeRef<TComVariantArrayMember>(TArrayOp::Low);
    RefPtr<IConnectorMember> HighMember = MakeRef<TComVariantArrayMember>(TArrayOp::High);
    RefPtr<IConnectorMember> DimCountMember = MakeRef<TComVariantArrayMember>(TArrayOp::DimCount);
    RefPtr<IConnectorCall> LengthCall = MakeRef<TComVariantArrayCall>(TArrayOp::Length);
    RefPtr<IConnectorCall> LowCall = MakeRef<TComVariantArrayCall>(TArrayOp::Low);
    RefPtr<IConnectorCall> HighCall = MakeRef<TComVariantArrayCall>(TArrayOp::High);
    RefPtr<IConnectorCall> ReadIndex = MakeRef<TComVariantArrayReadIndex>();
    RefPtr<IConnectorCall> WriteIndex = MakeRef<TComVariantArrayWriteIndex>();
};

Variant FastArg(const TExprBaseListExec& args) {
    Variant v;
    args.ExprBase(0)->EvalAsVariant(args.Execution, v);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------

TComVariantArraySymbol::TComVariantArraySymbol(const UnicodeString& name, RefPtr<IConnectorType> connectorType,
                                               TTypeSymbol* elementType)
    : TConnectorSymbol(name, std::move(connectorType)), ElementType(elementType) {}

// With low bound 0 from the start, a script can assign high straight away: setting it to 2 makes
// three elements.
void TComVariantArraySymbol::InitData(TData& data, int32_t offset) const {
    data[size_t(offset)] = VarArrayCreate({TVarArrayBound{0, -1}});
}

bool TComVariantArraySymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    if (other == this) return true;
    TTypeSymbol* u = other->UnAliasedType();
    if (u == this) return true;
    // Apart from this very type, only base types are accepted: a variant type, or one that the
    // element type accepts.
    return u->IsBaseType() && (zod::Is<TBaseVariantSymbol>(u->BaseType()) || ElementType->IsCompatible(u));
}

TzodComConnector::TzodComConnector() {
    SetUnitName(u"COM");
    // Shared by the functions that would need an automation server; their first parameter becomes
    // the bracketed part of the message.
    auto unavailable = [](TProgramInfo& info) { NotAvailable(info.GetParamAsString(0)); };
    Functions.Add(u"CreateOleObject").Param(u"ClassName", u"String").Returns(u"ComVariant").Eval(unavailable);
    Functions.Add(u"ClassIDToProgID").Param(u"ClassID", u"String").Returns(u"String").Eval(unavailable);
    Functions.Add(u"GetActiveOleObject").Param(u"ClassName", u"String").Returns(u"ComVariant").Eval(unavailable);
    auto integer = [](TVarType vt) {
        // The type is captured by value, as the evaluator is called long after this constructor
        // has returned.
        return [vt](const TExprBaseListExec& args) {
            int64_t v = args.GetAsInteger(0);
            // Keeps the low 16 bits, so 40000 becomes -25536; no range error is raised.
            if (vt == varSmallint) return Variant::OfInteger(vt, static_cast<int16_t>(v));
            if (vt == varInteger) return Variant::OfInteger(vt, static_cast<int32_t>(v));
            return Variant::OfInteger(vt, v);
        };
    };
    Functions.Add(u"OleInt16").Param(u"v", u"Integer").Returns(u"ComVariant").FastEval(integer(varSmallint));
    Functions.Add(u"OleInt32").Param(u"v", u"Integer").Returns(u"ComVariant").FastEval(integer(varInteger));
    Functions.Add(u"OleInt64").Param(u"v", u"Integer").Returns(u"ComVariant").FastEval(integer(varInt64));
    Functions.Add(u"OleCurrency").Param(u"v", u"Variant").Returns(u"ComVariant").FastEval([](const TExprBaseListExec& args) {
        Variant v = FastArg(args);
        // A value that is already currency is returned as it is, without a conversion.
        return v.VarType() == varCurrency ? v : VarAsType(v, varCurrency);
    });
    Functions.Add(u"OleDate").Param(u"v", u"Float").Returns(u"ComVariant").FastEval([](const TExprBaseListExec& args) {
        return Variant::FromDate(args.ExprBase(0)->EvalAsFloat(args.Execution));
    });
    Functions.Add(u"OleSingle").Param(u"v", u"Float").Returns(u"ComVariant").FastEval([](const TExprBaseListExec& args) {
        return Variant::FromSingle(static_cast<float>(args.ExprBase(0)->EvalAsFloat(args.Execution)));
    });
    Functions.Add(u"OleDouble").Param(u"v", u"Float").Returns(u"ComVariant").FastEval([](const TExprBaseListExec& args) {
        return Variant(args.ExprBase(0)->EvalAsFloat(args.Execution));
    });
}

void TzodComConnector::AddUnitSymbols(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators) {
    auto comVariant = MakeRef<TConnectorSymbol>(u"ComVariant", MakeRef<TComConnectorType>(table));
    // Taken before the move below empties the counted reference; the table then keeps the symbol
    // alive for the alias.
    TTypeSymbol* comVariantType = comVariant.get();
    table->AddSymbol(std::move(comVariant));
    table->AddSymbol(MakeRef<TAliasSymbol>(u"OleVariant", comVariantType));
    table->AddSymbol(MakeRef<TConstSymbol>(u"ComOpt", Variant::FromError(0), systemTable->TypVariant));
    // Must follow ComVariant: the functions find their result type by name while they are
    // generated, and would fail with "not found" otherwise.
    TzodUnit::AddUnitSymbols(systemTable, table, operators);
    table->AddSymbol(MakeRef<TComVariantArraySymbol>(u"ComVariantArray", MakeRef<TComVariantArrayType>(systemTable),
                                                     systemTable->TypVariant));
}

} // namespace zod
