// The JavaScript generator as its host sees it: settings, program-level
// text, the sections of the output, names and the obfuscating name map.
#include "zodJSCodeGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zodCodeGenKinds.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodJSMinifier.h"
#include "zodJSRTL.h"
#include "zodSysUtils.h"
#include "zodXPlatform.h"

namespace zod {

void RegisterJSCodeGens(TzodJSCodeGen* codeGen); // zodJSCodeGenRegister.cpp

TzodJSCodeGen::TzodJSCodeGen() {
    RegisterJSCodeGens(this);
    Clear();
}

TzodJSCodeGen::~TzodJSCodeGen() = default;

// Drops what was gathered for one output, so the next one starts empty. Several of these sets are
// keyed by the addresses of symbols and expressions. Kept beyond the life of those objects, an
// entry could match a different object placed at the same address.
void TzodJSCodeGen::Clear() {
    FMissingRoutines.clear();
    FScanned.clear();
    FBoxed.clear();
    FKnownLive.clear();
    FKnownNotDestroyed.clear();
    FDestroysNothing.clear();
    FFieldsTouched.clear();
    FExceptionCount = 0;
    FRTTIWritten = false;
    FWrittenClasses.clear();
    FConstructorFunctions.clear();
    FDestroyedKeys.clear();
    FProgramFacts = TProgramFacts();
    FDeclaredLocals.clear();
    // Reseeding here makes the random names repeatable: without it, a second output from the same
    // generator would continue the number sequence and get different names.
    FRandom.seed(ObfuscationSeed);
    ClearCallSites();
    TzodTextCodeGen::Clear();
}

// ---------------------------------------------------------------------------
// Names

namespace {

// Names of the platform that no output name may take: the language's words,
// the browser's and Node's globals.
const char16_t* const cReservedNames[] = {
    u"break", u"case", u"catch", u"continue", u"debugger", u"default", u"delete", u"do", u"else", u"finally",
    u"for", u"function", u"if", u"in", u"instanceof", u"new", u"return", u"switch", u"this", u"throw", u"try",
    u"typeof", u"var", u"void", u"while", u"with", u"class", u"enum", u"export", u"extends", u"import", u"super",
    u"implements", u"interface", u"let", u"package", u"private", u"protected", u"public", u"static", u"yield",
    u"null", u"true", u"false", u"Anchor", u"anchors", u"Applet", u"applets", u"Area", u"Array", u"Body",
    u"Button", u"Checkbox", u"Date", u"Error", u"EvalError", u"FileUpload", u"Form", u"forms", u"frame",
    u"frames", u"Function", u"Hidden", u"History", u"history", u"Image", u"images", u"Link", u"links",
    u"location", u"Math", u"MimeType", u"mimetypes", u"navigator", u"Number", u"Object", u"Option", u"options",
    u"Password", u"Plugin", u"plugins", u"Radio", u"RangeError", u"ReferenceError", u"RegExp", u"Reset",
    u"screen", u"Script", u"Select", u"String", u"Style", u"StyleSheet", u"Submit", u"SyntaxError", u"Text",
    u"Textarea", u"TypeError", u"URIError", u"window", u"Infinity", u"NaN", u"undefined", u"decodeURI",
    u"decodeURIComponent", u"encodeURI", u"encodeURIComponent", u"eval", u"isFinite", u"isNaN", u"parseFloat",
    u"parseInt", u"closed", u"Components", u"content", u"controllers", u"crypto", u"defaultstatus",
    u"directories", u"document", u"innerHeight", u"innerWidth", u"length", u"locationbar", u"menubar", u"name",
    u"opener", u"outerHeight", u"outerWidth", u"pageXOffset", u"pageYOffset", u"parent", u"personalbar",
    u"pkcs11", u"prompter", u"screenX", u"screenY", u"scrollbars", u"scrollX", u"scrollY", u"self",
    u"statusbar", u"toolbar", u"top", u"alert", u"back", u"blur", u"captureevents", u"clearinterval",
    u"cleartimeout", u"close", u"confirm", u"dump", u"escape", u"focus", u"forward", u"getAttention",
    u"getSelection", u"home", u"moveBy", u"moveTo", u"open", u"print", u"prompt", u"releaseevents", u"resizeBy",
    u"resizeTo", u"scroll", u"scrollBy", u"scrollByLines", u"scrollByPages", u"scrollTo", u"setCursor",
    u"setinterval", u"settimeout", u"sizeToContents", u"stop", u"unescape", u"updateCommands", u"onabort",
    u"onblur", u"onchange", u"onclick", u"onclose", u"ondragdrop", u"onerror", u"onfocus", u"onkeydown",
    u"onkeypress", u"onkeyup", u"onload", u"onmousedown", u"onmousemove", u"onmouseout", u"onmouseover",
    u"onmouseup", u"onpaint", u"onreset", u"onresize", u"onscroll", u"onselect", u"onsubmit", u"onunload",
    u"JSON",
    // Words and globals of newer browsers and of Node.js.
    u"const", u"await", u"async", u"arguments", u"globalThis", u"global", u"console", u"Map", u"Set",
    u"WeakMap", u"WeakSet", u"WeakRef", u"FinalizationRegistry", u"Promise", u"Symbol", u"Proxy", u"Reflect",
    u"BigInt", u"Intl", u"Atomics", u"WebAssembly", u"ArrayBuffer", u"SharedArrayBuffer", u"DataView",
    u"Int8Array", u"Uint8Array", u"Uint8ClampedArray", u"Int16Array", u"Uint16Array", u"Int32Array",
    u"Uint32Array", u"Float32Array", u"Float64Array", u"BigInt64Array", u"BigUint64Array", u"AggregateError",
    u"URL", u"URLSearchParams", u"fetch", u"Headers", u"Request", u"Response", u"FormData", u"Blob", u"File",
    u"FileReader", u"TextEncoder", u"TextDecoder", u"AbortController", u"AbortSignal", u"Event", u"EventTarget",
    u"CustomEvent", u"WebSocket", u"Worker", u"MessageChannel", u"BroadcastChannel", u"localStorage",
    u"sessionStorage", u"indexedDB", u"performance", u"queueMicrotask", u"structuredClone", u"setTimeout",
    u"setInterval", u"clearTimeout", u"clearInterval", u"setImmediate", u"clearImmediate",
    u"requestAnimationFrame", u"cancelAnimationFrame", u"atob", u"btoa", u"require", u"module", u"exports",
    u"process", u"Buffer", u"__dirname", u"__filename", u"Element", u"HTMLElement", u"Node", u"Iterator",
    // Names that objects and their prototypes give a meaning of their own:
    // a field, method or record member of one of these names would not read
    // back what was stored, or would break what the platform calls.
    u"__proto__", u"__defineGetter__", u"__defineSetter__", u"__lookupGetter__", u"__lookupSetter__",
    u"constructor", u"prototype", u"hasOwnProperty", u"isPrototypeOf", u"propertyIsEnumerable",
    u"toLocaleString", u"toString", u"valueOf", u"toJSON",
    // Functions of the run-time library's own files.
    u"stringRepeat", u"sprintf", u"vsprintf", u"strToDateTimeDef",
};

// Only the 52 letters, because a JavaScript identifier cannot start with a digit. cBase62 serves
// the later positions, where digits are allowed.
const char16_t cFirstChars[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char16_t cBase62[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Short random names instead of names made from the script's.
class TzodCodeGenSymbolMapJSObfuscating : public TzodCodeGenSymbolMap {
    ZOD_CLASS(TzodCodeGenSymbolMapJSObfuscating, TzodCodeGenSymbolMap)
public:
    TzodCodeGenSymbolMapJSObfuscating(TzodJSCodeGen* codeGen, TzodCodeGenSymbolMap* parent, TSymbol* symbol)
        : TzodCodeGenSymbolMap(codeGen, parent, symbol), FJSCodeGen(codeGen) {}

    bool SequentialCandidates(bool canObfuscate) const override { return !canObfuscate; }

    // Draws one number per call and limits it by attempt, so early tries give the shortest names
    // and later ones leave more room when names collide. Each random candidate advances the
    // generator's shared sequence, so the names depend on the order in which symbols are mapped.
    UnicodeString MakeCandidateName(TSymbol* symbol, int32_t attempt, bool canObfuscate) override {
        if (!canObfuscate) return TzodCodeGenSymbolMap::MakeCandidateName(symbol, attempt, canObfuscate);
        // The generator's raw output, not a library distribution: the same
        // seed gives the same names with every standard library.
        uint32_t r = static_cast<uint32_t>(FJSCodeGen->ObfuscationRandom()() % 2147483647u);
        // The limits follow the lengths ShortName produces: 52 values fit one character, 52 * 62 =
        // 3224 fit up to two, and 52 * 62 * 62 = 199888 up to three. From attempt 31 on, the mask
        // allows up to 524287, which takes up to four characters.
        if (attempt < 5) r %= 52;
        else if (attempt < 16) r %= 3224;
        else if (attempt < 31) r %= 199888;
        else r &= 0x7FFFF;
        return Prefix + ShortName(r);
    }

    // Turns a number into a distinct identifier: the remainder by 52 picks the first letter, and
    // the quotient follows in base 62, lowest digit first. 51 gives "z", 52 gives "A1", 3223 gives
    // "zz" and 3224 gives "A01". A zero quotient adds nothing, so "A0" does not occur and no two
    // numbers share a name.
    static UnicodeString ShortName(uint32_t r) {
        std::u16string s(1, cFirstChars[r % 52]);
        r /= 52;
        while (r != 0) {
            s += cBase62[r % 62];
            r /= 62;
        }
        return UnicodeString(s);
    }

private:
    // A plain pointer to the generator, whose random source the maps share. The generator must
    // therefore still exist whenever a map is asked for a random candidate.
    TzodJSCodeGen* FJSCodeGen;
};

} // namespace

// The map class is local to this source file; this function gives other code the same
// number-to-name rule without exposing the class.
UnicodeString JSObfuscatedShortName(uint32_t r) { return TzodCodeGenSymbolMapJSObfuscating::ShortName(r); }

// The option is read when each map is created, so changing it later does not affect maps that
// already exist.
RefPtr<TzodCodeGenSymbolMap> TzodJSCodeGen::CreateSymbolMap(TzodCodeGenSymbolMap* parent, TSymbol* symbol) {
    if (HasOption(cgoObfuscation)) return MakeRef<TzodCodeGenSymbolMapJSObfuscating>(this, parent, symbol);
    return TzodTextCodeGen::CreateSymbolMap(parent, symbol);
}

// Reserves names on the root map and also settles how Self and Result are spelled.
// SymbolMappedName returns these two fields directly, so this has to run before any code that
// mentions them is written. Values the host put into the two fields are overwritten.
void TzodJSCodeGen::ReserveSymbolNames() {
    TzodCodeGenSymbolMap* root = SymbolMap();
    for (const char16_t* name : cReservedNames) root->ReserveName(name);
    if (!MainBodyName.empty()) root->ReserveName(MainBodyName);
    if (HasOption(cgoCodePacking)) {
        SelfSymbolName = u"S";
        ResultSymbolName = u"R";
    } else {
        // Set again even though they equal the field defaults, because an earlier run with packing
        // may have left "S" and "R" in place.
        SelfSymbolName = u"Self";
        ResultSymbolName = u"Result";
    }
    root->ReserveName(SelfSymbolName);
    root->ReserveName(ResultSymbolName);
}

bool TzodJSCodeGen::IsHostRoutine(const UnicodeString& name) const {
    return std::find(HostRoutines.begin(), HostRoutines.end(), name) != HostRoutines.end();
}

// Records a routine only if the host does not define it and the library has no entry under either
// its given or its renamed form. A null func is ignored.
void TzodJSCodeGen::NoteBuiltinRoutine(TFuncSymbol* func, const UnicodeString& jsName, TExprBase* at) {
    if (!func || IsHostRoutine(jsName) || FindJSRTLDependency(jsName) || FindJSRTLDependency(JSRTLRenamed(jsName)))
        return;
    // One entry per routine: later calls return here, so the position kept is that of the first
    // call noted.
    for (const TMissingRoutine& m : FMissingRoutines)
        if (m.Func == func) return;
    FMissingRoutines.push_back({func, at ? at->GetScriptPos() : NullScriptPos});
}

// Leaves the list as it is, so a second call before Clear would add the same errors again.
bool TzodJSCodeGen::ReportMissingRoutines(TzodCompileMessageList& msgs) const {
    for (const TMissingRoutine& m : FMissingRoutines)
        msgs.AddErrorFmt(m.Pos, u"\"%s\" has no JavaScript implementation in this target", {m.Func->QualifiedName()});
    return !FMissingRoutines.empty();
}

// The base class maps the system's own symbols first. Reserving library names before that would
// take away the very names those symbols need.
void TzodJSCodeGen::MapInternalSymbolNames(TSymbolTable* rootTable, TSymbolTable* systemTable) {
    TzodTextCodeGen::MapInternalSymbolNames(rootTable, systemTable);
    // The run-time library's functions are global names of the output: the
    // system's own symbols have taken theirs, no name of the program may
    // take another (IntToHex2 of the script would replace the library's).
    // Types of the system and of host units keep their names for the
    // library's code of them, whenever they are mapped (their routines are
    // written under the library's names, never mapped).
    std::vector<TSymbolTable*> hostTables{systemTable};
    // Besides the system table, the tables of units with a static or linked symbol table count as
    // host tables; units declared in script source are not collected here.
    if (MainProgram()) {
        TUnitMainSymbols& units = MainProgram()->UnitMains();
        for (int32_t i = 0; i < units.Count(); ++i)
            if (TUnitMainSymbol* unit = units[i]; unit && unit->DeclTable &&
                                                  (unit->DeclTable->Is<TStaticSymbolTable>() ||
                                                   unit->DeclTable->Is<TLinkedSymbolTable>()))
                hostTables.push_back(unit->DeclTable.get());
    }
    TzodCodeGenSymbolMap* root = SymbolMap();
    // Reserves one library name unless there is a reason to leave it. Names containing "$" or ".",
    // such as "$Check", are skipped, as are names that already have an owner. A name that a host
    // table gives to something other than a routine also stays free, so that this symbol can still
    // take it when it is mapped later.
    auto reserve = [&](const char16_t* name) {
        UnicodeString n(name);
        for (char16_t c : n.view())
            if (c == u'$' || c == u'.') return;
        if (n.empty() || root->FindNameOwner(n)) return;
        for (TSymbolTable* t : hostTables)
            if (TSymbol* s = t ? t->FindSymbol(n, cvPrivate) : nullptr; s && !s->AsFuncSymbol()) return;
        root->ReserveName(n);
    };
    // Both library tables are walked because either may hold a name; one that appears in both is
    // harmless, since the second pass finds it taken or skips it for the same reason.
    for (int32_t i = 0; i < JSRTLLibraryRowCount(); ++i) reserve(JSRTLLibraryRowAt(i).Name);
    for (int32_t i = 0; i < JSRTLDependencyCount(); ++i) reserve(JSRTLDependencyAt(i).Name);
}

namespace {

// One bit per kind, so a single lookup of the symbol answers the tests below. The static_casts in
// SymbolMappedName rely on a set bit meaning that the symbol really is of the class listed with
// it.
enum : uint64_t { jnSelf = 1 << 0, jnResult = 1 << 1, jnClass = 1 << 2, jnMagic = 1 << 3 };

constexpr TKindTest cJSNameKinds[] = {
    {TSelfSymbol::StaticClass(), jnSelf},
    {TResultSymbol::StaticClass(), jnResult},
    {TClassSymbol::StaticClass(), jnClass},
    {TMagicFuncSymbol::StaticClass(), jnMagic},
};

} // namespace

// Asking for a name has a side effect: for library classes and magic functions it also adds the
// name to Dependencies, which brings the matching snippet into the output. An alias is resolved
// first, so that the kind tests see the symbol it stands for; aliases are followed one step only.
UnicodeString TzodJSCodeGen::SymbolMappedName(TSymbol* symbol, bool lookupOnly) {
    if (!FAliases.empty())
        if (auto it = FAliases.find(symbol); it != FAliases.end()) symbol = it->second;
    const uint64_t kinds = KindsOf<cJSNameKinds>(symbol);
    if (kinds & jnSelf) return SelfSymbolName;
    if (kinds & jnResult) return ResultSymbolName;
    // The run-time library defines the system's own classes.
    if (auto* cls = (kinds & jnClass) ? static_cast<TClassSymbol*>(symbol) : nullptr;
        cls && !cls->UnitSymbol && FindJSRTLDependency(cls->Name))
        Dependencies.Add(cls->Name);
    // Magic functions are written under their library name and bypass the symbol maps, so the name
    // must match the snippet's exactly.
    if (kinds & jnMagic) {
        auto* magic = static_cast<TMagicFuncSymbol*>(symbol);
        UnicodeString name = MagicFunctionName(magic);
        Dependencies.Add(name);
        return name;
    }
    return TzodTextCodeGen::SymbolMappedName(symbol, lookupOnly);
}

// ---------------------------------------------------------------------------
// Literals

UnicodeString TzodJSCodeGen::JSONString(const UnicodeString& text) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    const std::u16string_view view = text.view();
    // Tells whether a character can stand in the literal unchanged. It has to agree with the
    // switch below: anything escaped there must fail this test, or the short path would write it
    // raw.
    auto plain = [](char16_t c) { return c >= 32 && c < 256 && c != u'"' && c != u'\\'; };
    if (std::all_of(view.begin(), view.end(), plain)) {
        // Most texts (names, positions) need no escape: quoted in one piece.
        UnicodeString quoted = UnicodeString::ofLengthForOverwrite(static_cast<int32_t>(view.size()) + 2);
        // The buffer has exactly two places more than the text, and the writes below fill each of
        // them: for "ab" the quotes go to 0 and 3 and the letters to 1 and 2. An empty text also
        // takes this path and gives two quotes.
        char16_t* out = quoted.uniqueData();
        out[0] = u'"';
        std::copy(view.begin(), view.end(), out + 1);
        out[view.size() + 1] = u'"';
        return quoted;
    }
    std::u16string s;
    s.reserve(static_cast<size_t>(text.length()) + 2);
    s += u'"';
    for (char16_t c : text.view()) {
        switch (c) {
        case u'"': s += u"\\\""; break;
        case u'\\': s += u"\\\\"; break;
        case u'\b': s += u"\\b"; break;
        case u'\t': s += u"\\t"; break;
        case u'\n': s += u"\\n"; break;
        case u'\f': s += u"\\f"; break;
        case u'\r': s += u"\\r"; break;
        default:
            // Every unit outside printable Latin-1 as an escape: the text
            // stays intact whatever the file's encoding, NUL included.
            if (c < 32 || c >= 256) {
                s += u"\\u";
                s += hex[(c >> 12) & 15];
                s += hex[(c >> 8) & 15];
                s += hex[(c >> 4) & 15];
                s += hex[c & 15];
            } else {
                s += c;
            }
        }
    }
    s += u'"';
    return UnicodeString(s);
}

void TzodJSCodeGen::WriteLiteralString(const UnicodeString& text) {
    WriteIndentIfNeeded();
    WriteString(JSONString(text));
}

UnicodeString TzodJSCodeGen::FloatToJS(double value) {
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value > 0 ? u"Infinity" : u"(-Infinity)";
    // Catches negative zero too, as it compares equal to 0; without this line it would come out as
    // "-0".
    if (value == 0) return u"0";
    // The fewest significant digits from 15 up that read back as the same
    // double: with 15 alone, constants such as 39.47841760435743 would
    // change their value in the generated program.
    char buf[40];
    for (int precision = 15; precision <= 17; ++precision) {
        // One digit stands before the point, hence precision - 1. The longest result, such as
        // -1.7976931348623157e+308, has 24 characters and fits buf. Seventeen digits identify any
        // double, so the loop leaves a valid text even when it ends without the break.
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    // buf: [-]d.ddd...e[+-]xx
    std::string text(buf);
    size_t e = text.find('e');
    int exponent = std::atoi(text.c_str() + e + 1);
    bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    // Very small and very large values use exponent form: 1e15 becomes "1E15" and 0.000001 becomes
    // "1E-6", while 0.00001, with exponent -5, is still written in full.
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0.";
        // The zeros between the point and the first digit: 0.00125 has exponent -3 and digits
        // "125", so two zeros are added.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // The number of digits before the point. 1200 has digits "12" and exponent 3, so two zeros
        // pad it to four places; 1234.5 has digits "12345" and is split after the fourth.
        size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return UnicodeString(out);
}

void TzodJSCodeGen::WriteFloat(double value) { WriteString(FloatToJS(value)); }

// Packed names write the counter in base 62, lowest digit first: 1 gives "$t1", 61 gives "$tz" and
// 62 gives "$t01". Different counts give different names.
UnicodeString TzodJSCodeGen::GetNewTempSymbol() {
    int32_t n = IncTempSymbolCounter();
    if (!HasOption(cgoCodePacking)) return u"$temp" + IntToStr(n);
    std::u16string s = u"$t";
    for (uint32_t v = static_cast<uint32_t>(n); v != 0; v /= 62) s += cBase62[v % 62];
    return UnicodeString(s);
}

// ---------------------------------------------------------------------------
// Program sections

void TzodJSCodeGen::CompileProgramBody(TProgramExpr* expr) {
    // An empty program writes nothing at all, not even the wrapping function or its call.
    if (!expr || expr->IsExactly<TNullExpr>()) return;
    if (!MainBodyName.empty()) {
        WriteString(u"var ");
        WriteString(MainBodyName);
        WriteBlockBegin(u" = function() ");
    }
    // Has to come before the statements are compiled, since the code for field accesses looks up
    // its results through IsKnownLive and IsKnownNotDestroyed to decide which checks to write.
    FindKnownLiveChecks(nullptr, expr);
    CompileStatement(expr);
    if (!MainBodyName.empty()) {
        WriteBlockEndLn();
        // A body that asks for the RTTI table runs only after this point:
        // the table still comes before it runs.
        if (!FRTTIWritten && Dependencies.Contains(u"RTTIRawAttributes") && MainProgram())
            CompileRTTIRawAttributes(&MainProgram()->Attributes);
        // The call comes after the assignment because var only hoists the name: called any
        // earlier, the variable would still be undefined.
        WriteString(MainBodyName);
        WriteString(u"()");
        WriteStatementEnd();
    }
}

void TzodJSCodeGen::WriteResourceStrings(TWriteOnlyBlockStream& destination, IzodProgram* program) {
    // With unused code eliminated, the table is left out unless something asked for "$R". This has
    // to be tested while the name is still in Dependencies, as WriteDependencies removes the names
    // it handles.
    if (HasOption(cgoEliminateUnused) && !Dependencies.Contains(u"$R")) return;
    TzodMainProgram* main = program->ProgramObject();
    destination.WriteString(u"var $R = [");
    // The list order is kept, so a string's index in ResourceStringList is also its index in $R.
    // An empty list still gives a valid empty array.
    for (int32_t i = 0; i < main->ResourceStringList.Count(); ++i) {
        destination.WriteString(i == 0 ? u"\r\n\t" : u",\r\n\t");
        destination.WriteString(JSONString(main->ResourceStringList[i]->Value));
    }
    destination.WriteString(u"];\r\n");
}

// Writes one library entry at most once, remembering it in FlushedDependencies across calls. Names
// that the host defines or the library does not know are passed over silently; NoteBuiltinRoutine
// is what records missing routines.
void TzodJSCodeGen::WriteDependency(TWriteOnlyBlockStream& destination, const UnicodeString& name,
                                    std::vector<UnicodeString>& handled) {
    if (FlushedDependencies.Contains(name)) return;
    if (IsHostRoutine(name)) return;
    const TJSRTLDependency* row = FindJSRTLDependency(name);
    if (!row) return;
    UnicodeString dependency(row->Dependency);
    if (!dependency.empty() && std::find(handled.begin(), handled.end(), dependency) == handled.end()) {
        handled.push_back(dependency);
        // A leading "!" marks a whole library resource, which is written here ahead of the
        // snippet. Any other dependency is only noted as handled: WriteDependencies has already
        // added it to the set, where it gets its own turn.
        if (dependency[0] == u'!') {
            UnicodeString resourceName = dependency.substr(1);
            // Upper case in the key makes two spellings of the same resource count as one, so its
            // text is not written twice.
            UnicodeString key = UnicodeString(u"!") + UpperCaseText(resourceName);
            if (!FlushedDependencies.Contains(key)) {
                destination.WriteString(JSRTLResource(resourceName));
                FlushedDependencies.Add(key);
            }
        }
    }
    if (row->Code && *row->Code) {
        destination.WriteString(row->Code);
        // The semicolon ends the snippet even if its own text does not, so that it cannot run
        // together with the next one.
        destination.WriteString(u";\r\n");
    }
    FlushedDependencies.Add(name);
}

void TzodJSCodeGen::WriteDependencies(TWriteOnlyBlockStream& destination, IzodProgram* program) {
    // Close the set over the snippets' own needs.
    for (bool added = true; added;) {
        added = false;
        // Names are added while the loop runs and may land before the current index, so passes
        // repeat until one adds nothing. Needs that form a circle still end, because a name
        // already in the set does not raise the count.
        for (int32_t i = 0; i < Dependencies.Count(); ++i) {
            UnicodeString name = Dependencies.Items(i);
            const TJSRTLDependency* row = FindJSRTLDependency(name);
            // A host routine's needs are not followed, since its library snippet will not be
            // written either.
            if (!row || !row->Dependency || !*row->Dependency || IsHostRoutine(name)) continue;
            int32_t before = Dependencies.Count();
            Dependencies.Add(UnicodeString(row->Dependency));
            if (Dependencies.Count() != before) added = true;
        }
    }
    std::vector<UnicodeString> handled;
    // Runs from the end so that deleting an entry does not shift those still to be visited.
    for (int32_t i = Dependencies.Count() - 1; i >= 0; --i) {
        UnicodeString name = Dependencies.Items(i);
        if (FlushedDependencies.Contains(name)) continue;
        handled.push_back(name);
        // This entry's text depends on the program, so it is built here from the conditional
        // defines instead of being taken from a library row. Without defines the array is empty
        // but still declared.
        if (name == u"$ConditionalDefines") {
            destination.WriteString(u"var $ConditionalDefines=[");
            TzodMainProgram* main = program->ProgramObject();
            if (main->ConditionalDefines) {
                TStringList& defines = main->ConditionalDefines->Value();
                for (int32_t j = 0; j < defines.Count(); ++j) {
                    if (j > 0) destination.WriteChar(u',');
                    destination.WriteString(JSONString(defines.Strings(j)));
                }
            }
            destination.WriteString(u"];\r\n");
        } else {
            WriteDependency(destination, name, handled);
        }
        Dependencies.Delete(i);
    }
}

void TzodJSCodeGen::WriteCompiledOutput(TWriteOnlyBlockStream& destination, IzodProgram* program) {
    const bool stacks = CallStacksWanted();
    // Added before the base class writes anything, so that the snippet is in the set when the
    // dependencies are written.
    if (stacks) Dependencies.Add(u"$CallStack");
    if (WritesBodyAsItStands()) {
        TzodTextCodeGen::WriteCompiledOutput(destination, program);
        return;
    }
    // Both remaining cases work on the complete text, so it is collected here before anything
    // reaches destination.
    TWriteOnlyBlockStream whole;
    TzodTextCodeGen::WriteCompiledOutput(whole, program);
    // Call sites are recorded as character offsets into the unpacked text, so packing is passed on
    // as a flag and not done beforehand. The other branch is reached only with packing on, because
    // output with neither packing nor call stacks has already returned above.
    if (stacks) WriteWithCallSites(destination, whole.ToString(), HasOption(cgoCodePacking));
    else JSMinify(whole.ToString(), destination);
}

} // namespace zod
