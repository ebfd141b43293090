// Dedicated emitters of intrinsic calls that a fixed template cannot write
// as the interpreter computes them, Format splitting, and the hints that
// run-time functions receive after their arguments.
#include "zodJSRTLMagic.h"

#include "zodConstExprs.h"
#include "zodCoreExprsArith.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodMagicExprs.h"
#include "zodFunctions.h"
#include "zodJSRTL.h"
#include "zodSymbols.h"

namespace zod {

namespace {

// The cast is unchecked, so the emitters here must be handed function call expressions and nothing
// else.
TFuncExprBase* Call(TExprBase* expr) { return static_cast<TFuncExprBase*>(expr); }

// The string value of a constant argument, or false.
bool ConstString(TTypedExpr* arg, UnicodeString& value) {
    if (auto* s = As<TConstStringExpr>(arg)) {
        value = s->Value;
        return true;
    }
    // A constant may also be held as a data list. It counts as a string only when the list has
    // exactly one item and that item is a string; otherwise value stays as the caller set it.
    auto* c = As<TConstExpr>(arg);
    if (!c || c->Data.size() != 1 || !c->Data[0].IsString()) return false;
    value = c->Data[0].AsStringUnchecked();
    return true;
}

// On false, value is not assigned. Callers that declare it without an initial value must read it
// only after a true result.
bool ConstInt(TTypedExpr* arg, int64_t& value) {
    if (auto* c = As<TConstIntExpr>(arg)) {
        value = c->Value;
        return true;
    }
    return false;
}

// The run-time function called as any other: its arguments, then the
// location when it takes one.
void WriteRuntimeCall(TzodCodeGen* codeGen, TExprBase* expr, const UnicodeString& name) {
    // The fallback for the emitters below when an inline form does not fit. Arguments go out in
    // source order, so the run-time function must take them as the source call does.
    auto* call = Call(expr);
    codeGen->Dependencies.Add(name);
    codeGen->WriteString(name);
    codeGen->WriteChar(u'(');
    for (int32_t i = 0; i < call->ArgCount(); ++i) {
        if (i > 0) codeGen->WriteChar(u',');
        codeGen->CompileValue(call->Arg(i));
    }
    if (JSRTLTakesLocation(name)) {
        codeGen->WriteChar(u',');
        TJSExprCodeGen::WriteLocation(codeGen, expr);
    }
    codeGen->WriteChar(u')');
}

// Used for functions that have no inline form: whatever the arguments are, the call goes to the
// run-time function whose name was fixed at registration.
class TJSRuntimeMagicExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSRuntimeMagicExpr, TzodExprCodeGen)
public:
    explicit TJSRuntimeMagicExpr(const char16_t* name) : FName(name) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override { WriteRuntimeCall(codeGen, expr, FName); }

private:
    UnicodeString FName;
};

// Copy(s, index, count): characters before the first are none, as a
// negative count is.
class TJSStrCopyFuncExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSStrCopyFuncExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        codeGen->Compile(call->Arg(0));
        codeGen->WriteString(u".substr(");
        int64_t start;
        // The source index counts from 1 and substr from 0, so Copy(s,3,2) becomes s.substr(2,2).
        // Indexes 1, 0 and -4 all give 0; an unclamped negative start would make substr count from
        // the end of the text.
        if (ConstInt(call->Arg(1), start)) {
            codeGen->WriteInteger(start > 1 ? start - 1 : 0);
        } else {
            // The same clamp for an index known only at run time: Math.max(i-1,0).
            codeGen->WriteString(u"Math.max(");
            codeGen->Compile(call->Arg(1));
            codeGen->WriteString(u"-1,0)");
        }
        if (call->ArgCount() > 2) {
            TTypedExpr* count = call->Arg(2);
            auto* len = As<TStringLengthExpr>(count);
            // When the count is the length of the very text being copied, it reaches the end from
            // any start, so it is left out: Copy(s,2,Length(s)) becomes s.substr(1). A missing
            // count also runs to the end.
            bool toEnd = len && len->Expr && call->Arg(0)->SameDataExpr(len->Expr.get());
            if (!toEnd) {
                codeGen->WriteChar(u',');
                codeGen->Compile(count);
            }
        }
        codeGen->WriteChar(u')');
    }
};

// Pos and PosEx: indexOf finds an empty text everywhere, the interpreter
// nowhere; inline only for a constant text that is not empty.
class TJSPosExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSPosExpr, TzodExprCodeGen)
public:
    explicit TJSPosExpr(bool withOffset) : FWithOffset(withOffset) {}
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        UnicodeString sub;
        int64_t offset = 1;
        // Arg(0) is the text to find and Arg(1) the text to search. For Pos the offset test is
        // skipped and offset keeps its initial 1. PosEx needs a constant offset of at least 1 to
        // be written inline; otherwise the run-time function decides.
        if (!ConstString(call->Arg(0), sub) || sub.empty() ||
            (FWithOffset && (!ConstInt(call->Arg(2), offset) || offset < 1))) {
            WriteRuntimeCall(codeGen, expr, FWithOffset ? u"PosEx" : u"Pos");
            return;
        }
        // indexOf counts from 0 and answers -1 for no match, so adding 1 gives the 1-based
        // position, or 0 when nothing is found. PosEx with constant offset 4 starts indexOf at 3.
        // The outer parentheses keep the +1 together inside a larger expression.
        codeGen->WriteChar(u'(');
        codeGen->Compile(call->Arg(1));
        codeGen->WriteString(u".indexOf(");
        codeGen->CompileNoWrap(call->Arg(0));
        if (FWithOffset && offset > 1) {
            codeGen->WriteChar(u',');
            codeGen->WriteInteger(offset - 1);
        }
        codeGen->WriteString(u")+1)");
    }

private:
    bool FWithOffset;
};

class TJSIntToHexExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSIntToHexExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        int64_t digits;
        // A constant width of 2 has its own run-time function, which takes just the number. Any
        // other width, or one not known here, goes to the general IntToHex with both arguments.
        if (ConstInt(call->Arg(1), digits) && digits == 2) {
            codeGen->Dependencies.Add(u"IntToHex2");
            codeGen->WriteString(u"IntToHex2(");
            codeGen->CompileNoWrap(call->Arg(0));
            codeGen->WriteChar(u')');
            return;
        }
        WriteRuntimeCall(codeGen, expr, u"IntToHex");
    }
};

// FloatToStr: JavaScript's own text of numbers is not the interpreter's.
class TJSFloatToStrExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSFloatToStrExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        // This emitter is registered under both overload names, so the argument count, not the
        // registered name, picks the run-time function.
        WriteRuntimeCall(codeGen, expr,
                         Call(expr)->ArgCount() >= 2 ? u"FloatToStr$_Float_Integer_" : u"FloatToStr$_Float_");
    }
};

class TJSStrBeginsWithExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSStrBeginsWithExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        UnicodeString prefix;
        if (!ConstString(call->Arg(1), prefix)) {
            WriteRuntimeCall(codeGen, expr, u"StrBeginsWith");
            return;
        }
        // Any text begins with the empty prefix, so the answer is known without a comparison.
        if (prefix.empty()) {
            codeGen->WriteString(u"true");
            return;
        }
        codeGen->WriteChar(u'(');
        codeGen->Compile(call->Arg(0));
        // Both one-character forms give the same answer; the option decides whether a number or a
        // string literal appears in the output. For prefix "A" they are charCodeAt(0)==65 and
        // charAt(0)=="A". On an empty text the first gives NaN and the second "", and neither
        // equals the prefix.
        if (prefix.length() == 1 && codeGen->HasOption(cgoObfuscation)) {
            codeGen->WriteString(u".charCodeAt(0)==");
            codeGen->WriteInteger(prefix[0]);
        } else if (prefix.length() == 1) {
            codeGen->WriteString(u".charAt(0)==");
            codeGen->WriteLiteralString(prefix);
        } else {
            codeGen->WriteString(u".substr(0,");
            // The length counts UTF-16 units, as substr does, so prefix "abc" becomes
            // s.substr(0,3)=="abc". A shorter text yields a shorter piece and compares unequal.
            codeGen->WriteInteger(prefix.length());
            codeGen->WriteString(u")==");
            codeGen->WriteLiteralString(prefix);
        }
        codeGen->WriteChar(u')');
    }
};

// A constant mask is translated to a regular expression while generating, so "a*" becomes
// /^a[\s\S]*$/iu.test(s). A mask known only at run time goes to the run-time StrMatches.
class TJSStrMatchesFuncExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSStrMatchesFuncExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        UnicodeString mask;
        if (!ConstString(call->Arg(1), mask)) {
            WriteRuntimeCall(codeGen, expr, u"StrMatches");
            return;
        }
        codeGen->WriteChar(u'(');
        if (mask.empty()) {
            // The empty mask matches the empty text only.
            codeGen->Compile(call->Arg(0));
            codeGen->WriteString(u"==\"\"");
        } else {
            codeGen->WriteString(MaskToJSRegExp(mask));
            codeGen->WriteString(u".test(");
            codeGen->CompileNoWrap(call->Arg(0));
            codeGen->WriteChar(u')');
        }
        codeGen->WriteChar(u')');
    }
};

bool IsType(TTypedExpr* e, bool (*test)(TTypeSymbol*)) {
    // Aliases are resolved first, so a type declared as another name for an integer or string
    // still passes. A missing expression or type fails the test.
    TTypeSymbol* t = e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr;
    return t && test(t);
}
bool IsIntegerType(TTypeSymbol* t) { return t->Is<TBaseIntegerSymbol>(); }
bool IsStringType(TTypeSymbol* t) { return t->Is<TBaseStringSymbol>(); }

// What the interpreter's Format takes: an array literal, an open array
// parameter, or a constant array.
bool IsFormatArgs(TTypedExpr* args) {
    if (args->Is<TArrayConstantExpr>()) return true;
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(args->Typ());
    if (t && t->Is<TOpenArraySymbol>()) return true;
    return args->Is<TConstExpr>() && t && t->Is<TStaticArraySymbol>();
}

class TJSFormatExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSFormatExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        auto* call = Call(expr);
        TTypedExpr* args = call->Arg(1);
        if (!IsFormatArgs(args)) {
            // For a second argument of the wrong kind, only the location is passed; neither the
            // format nor the arguments are written.
            codeGen->Dependencies.Add(u"$FormatArgs");
            codeGen->WriteString(u"$FormatArgs(");
            TJSExprCodeGen::WriteLocation(codeGen, expr);
            codeGen->WriteChar(u')');
            return;
        }
        UnicodeString format;
        auto* list = As<TArrayConstantExpr>(args);
        // WriteSplit stands last because it writes output. It returns false only before its first
        // write, so the run-time call below starts from an untouched position.
        if (!codeGen->HasOption(cgoNoInlineMagics) && list && ConstString(call->Arg(0), format) &&
            WriteSplit(codeGen, format, list))
            return;
        WriteRuntimeCall(codeGen, expr, u"Format");
    }

private:
    // Literal pieces and plain %d of integers and %s of strings joined by
    // "+"; anything else the run-time Format writes (widths, precisions,
    // floats, errors).
    static bool WriteSplit(TzodCodeGen* codeGen, const UnicodeString& format, TArrayConstantExpr* list) {
        // An empty format splits into no pieces, and the loop below would then write "()", which
        // is not a JavaScript expression.
        if (format.empty()) {
            codeGen->WriteString(u"\"\"");
            return true;
        }
        // The first loop checks every piece and the second writes them, since output already
        // written could not be taken back for the run-time call. As a result, Format('x=%d,
        // %s',[n,t]) becomes ("x="+n.toString()+", "+t).
        TFormatSplitInfos split(format);
        if (!split.Valid) return false;
        for (const TFormatSplitInfo& piece : split.Items) {
            // A "%" that ends the format is refused when the call runs.
            if (!(piece.Flags & TFormatSplitInfo::cSpecifier) && piece.Text.indexOf(u'%') >= 0) return false;
            if (!(piece.Flags & TFormatSplitInfo::cSpecifier)) continue;
            // An explicit index is not refused here: "%1:s" has already been resolved to ArgIndex
            // 1 and can be written inline.
            if (piece.Flags & (TFormatSplitInfo::cLeft | TFormatSplitInfo::cWidth | TFormatSplitInfo::cPrecision))
                return false;
            // A specifier without a matching argument is left to the run-time Format, and
            // GetSubExpr is not asked for an element beyond the list.
            if (piece.ArgIndex >= list->ElementCount()) return false;
            TTypedExpr* arg = static_cast<TTypedExpr*>(list->GetSubExpr(piece.ArgIndex));
            if (!(piece.TypeChar == u'd' && IsType(arg, IsIntegerType)) &&
                !(piece.TypeChar == u's' && IsType(arg, IsStringType)))
                return false;
        }
        codeGen->WriteChar(u'(');
        bool first = true;
        for (const TFormatSplitInfo& piece : split.Items) {
            if (!first) codeGen->WriteChar(u'+');
            first = false;
            if (!(piece.Flags & TFormatSplitInfo::cSpecifier)) {
                codeGen->WriteLiteralString(piece.Text);
                continue;
            }
            auto* arg = static_cast<TTypedExpr*>(list->GetSubExpr(piece.ArgIndex));
            if (arg->Is<TConstExpr>()) {
                // A number literal cannot be followed directly by a method call in JavaScript:
                // 5.toString() does not parse, (5).toString() does.
                codeGen->WriteChar(u'(');
                codeGen->Compile(arg);
                codeGen->WriteChar(u')');
            } else {
                codeGen->Compile(arg);
            }
            // Without the conversion, neighbouring integers would be added: "%d%d" with 1 and 2
            // must give "12", not 3.
            if (piece.TypeChar == u'd') codeGen->WriteString(u".toString()");
        }
        codeGen->WriteChar(u')');
        return true;
    }
};

// Lower-case digits without leading zeros, built from the lowest digit up: 46 gives "e", then
// "2e". The loop tests at its end so that 0 gives "0" and not an empty text.
UnicodeString Hex(uint32_t v) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string r;
    do {
        r.insert(r.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return UnicodeString(r);
}

// JavaScript reads this braced form as a code point only in a regular expression with the u flag,
// which MaskToJSRegExp sets.
UnicodeString CodePointEscape(uint32_t c) { return u"\\u{" + Hex(c) + u"}"; }

} // namespace

// ---------------------------------------------------------------------------

TFormatSplitInfos::TFormatSplitInfos(const UnicodeString& format) {
    // Cuts the format into literal pieces and specifiers in source order. "a%5.2fb" gives the
    // literal "a", a specifier of type f with width 5 and precision 2, and the literal "b".
    const int32_t n = format.length();
    if (n == 0) return;
    // implicit is the argument the next specifier without an index takes, pending the start of
    // text not yet stored, and i the scanning position.
    int32_t implicit = 0, pending = 0, i = 0;
    auto literal = [&](int32_t end) {
        if (end > pending) Items.push_back({0, 0, 0, 0, 0, format.substr(pending, end - pending)});
    };
    auto digits = [&](int32_t& at, int32_t& value) {
        bool any = false;
        value = 0;
        while (at < n && format[at] >= u'0' && format[at] <= u'9') {
            // Further digits are consumed but no longer added once the value reaches 100000000, so
            // it stays at or below 999999999 and cannot overflow 32 bits, even after the +1
            // applied to an index.
            if (value < 100000000) value = value * 10 + (format[at] - u'0');
            ++at;
            any = true;
        }
        return any;
    };
    // Stopping before the last character leaves a final "%" inside the closing literal, where
    // WriteSplit looks for it.
    while (i < n - 1) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        TFormatSplitInfo piece{TFormatSplitInfo::cSpecifier, 0, 0, 0, 0, {}};
        int32_t at = i + 1;
        // "%%" is marked invalid and ends the splitting, so WriteSplit declines and the run-time
        // Format handles such a format.
        if (format[at] == u'%') {
            piece.Flags |= TFormatSplitInfo::cInvalid;
        } else {
            literal(i);
            // Leading digits are an index only if a colon follows. In "%5d" the 5 is read, no
            // colon is found, and the position goes back so that the same digit is read again as
            // the width.
            int32_t v, save = at;
            if (digits(at, v) && at < n && format[at] == u':') {
                piece.Flags |= TFormatSplitInfo::cIndex;
                piece.ArgIndex = v;
                ++at;
            } else {
                at = save;
            }
            if (at < n && format[at] == u'-') {
                piece.Flags |= TFormatSplitInfo::cLeft;
                ++at;
            }
            if (digits(at, v)) {
                piece.Flags |= TFormatSplitInfo::cWidth;
                piece.Width = v;
            }
            if (at < n && format[at] == u'.') {
                ++at;
                // The result is not tested because digits sets v to 0 first: "%.f" has precision
                // 0.
                digits(at, v);
                piece.Flags |= TFormatSplitInfo::cPrecision;
                piece.Precision = v;
            }
            // A format that ends inside a specifier, such as "%5", has type 0 here and is marked
            // invalid, as is a letter outside the list, upper case included.
            char16_t type = at < n ? format[at] : 0;
            if (type && std::u16string_view(u"defgmnpsux").find(type) != std::u16string_view::npos)
                piece.TypeChar = type;
            else piece.Flags |= TFormatSplitInfo::cInvalid;
        }
        // An explicit index also moves the implicit count: in "%2:s %s" the specifiers take
        // arguments 2 and 3, and in "%s%0:s%s" they take 0, 0 and 1.
        if (piece.Flags & TFormatSplitInfo::cIndex) {
            implicit = piece.ArgIndex + 1;
        } else {
            piece.ArgIndex = implicit++;
        }
        // The piece is stored before the validity test, so an invalid specifier is the last item
        // and the text after it is not split.
        Items.push_back(piece);
        if (piece.Flags & TFormatSplitInfo::cInvalid) {
            Valid = false;
            return;
        }
        pending = i = at + 1;
    }
    literal(n);
}

UnicodeString MaskToJSRegExp(const UnicodeString& mask) {
    // Code points, so that "?" takes a surrogate pair as one character.
    std::vector<uint32_t> m;
    for (int32_t i = 0; i < mask.length(); ++i) {
        uint32_t c = mask[i];
        // A high surrogate joins only with a low one right after it, which ++i then consumes: D83D
        // DE00 becomes 1F600. An unpaired surrogate is kept as a character of its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < mask.length() && mask[i + 1] >= 0xDC00 && mask[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (mask[++i] - 0xDC00);
        m.push_back(c);
    }
    UnicodeString r = u"/^";
    bool star = false;
    for (size_t i = 0; i < m.size(); ++i) {
        uint32_t c = m[i];
        if (c == u'*') {
            // A run of stars means the same as one, so "a**b" writes a single wildcard and spares
            // the matcher needless backtracking.
            if (!star) r += u"[\\s\\S]*";
            star = true;
            continue;
        }
        star = false;
        if (c == u'?') {
            // The class [\s\S] also takes line breaks, which a plain dot would not match without
            // the s flag.
            r += u"[\\s\\S]";
            continue;
        }
        if (c == u'[') {
            size_t j = i + 1;
            bool negate = j < m.size() && m[j] == u'!';
            if (negate) ++j;
            UnicodeString set;
            bool first = true;
            // The first member is taken even if it is "]", so "[]a]" matches "]" or "a". A closed
            // set therefore has at least one member.
            while (j < m.size() && (first || m[j] != u']')) {
                uint32_t lo = m[j], hi = lo;
                // A "-" just before the closing bracket is an ordinary member: "[a-]" matches "a"
                // or "-".
                if (j + 2 < m.size() && m[j + 1] == u'-' && m[j + 2] != u']') {
                    hi = m[j + 2];
                    j += 2;
                }
                // JavaScript rejects a class whose range runs backwards, so "[z-a]" is written as
                // a to z.
                if (lo > hi) std::swap(lo, hi);
                // A single character is written as a range from itself to itself. Escaping both
                // ends keeps "^", "-" or "\" from having a special meaning inside the class.
                set += CodePointEscape(lo) + u"-" + CodePointEscape(hi);
                ++j;
                first = false;
            }
            // Without a closing bracket the collected set is dropped and i stays put. The "[" then
            // falls through to be escaped as a literal, and the characters after it are translated
            // one by one.
            if (j < m.size()) {
                r += UnicodeString(negate ? u"[^" : u"[") + set + u"]";
                i = j;
                continue;
            }
        }
        // Everything but ASCII letters and digits is escaped, so a "." matches only itself and a
        // "/" cannot end the literal early.
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (plain) r += UnicodeString::fromChar(static_cast<char16_t>(c));
        else r += CodePointEscape(c);
    }
    // The anchors make the mask cover the whole text, i ignores case, and u enables the braced
    // escapes and matches by code point.
    return r + u"$/iu";
}

// Hands each emitter, with its ownership, to add under the name of the source function. MidStr
// gets the Copy emitter, so both must keep the same argument order.
void AddJSRTLMagicEmitters(const std::function<void(const char16_t*, std::unique_ptr<TzodExprCodeGen>)>& add) {
    add(u"Copy", std::make_unique<TJSStrCopyFuncExpr>());
    add(u"MidStr", std::make_unique<TJSStrCopyFuncExpr>());
    add(u"Pos", std::make_unique<TJSPosExpr>(false));
    add(u"PosEx", std::make_unique<TJSPosExpr>(true));
    add(u"IntToHex", std::make_unique<TJSIntToHexExpr>());
    add(u"FloatToStr$_Float_", std::make_unique<TJSFloatToStrExpr>());
    add(u"FloatToStr$_Float_Integer_", std::make_unique<TJSFloatToStrExpr>());
    add(u"StrBeginsWith", std::make_unique<TJSStrBeginsWithExpr>());
    add(u"StrMatches", std::make_unique<TJSStrMatchesFuncExpr>());
    add(u"Format", std::make_unique<TJSFormatExpr>());
    // parseInt and parseFloat take what the interpreter refuses, and
    // Math.round rounds halves up: these are run-time calls.
    add(u"HexToInt", std::make_unique<TJSRuntimeMagicExpr>(u"HexToInt"));
    add(u"StrToInt", std::make_unique<TJSRuntimeMagicExpr>(u"StrToInt"));
    add(u"StrToFloat", std::make_unique<TJSRuntimeMagicExpr>(u"StrToFloat"));
    add(u"Round", std::make_unique<TJSRuntimeMagicExpr>(u"Round"));
}

void WriteJSVariantText(TzodCodeGen* codeGen, TExprBase* operand) {
    codeGen->Dependencies.Add(u"$VarCat");
    codeGen->WriteString(u"$VarCat(");
    // The operand is the sole argument between the parentheses, so it needs no wrapping of its
    // own.
    codeGen->CompileNoWrap(operand);
    codeGen->WriteChar(u')');
}

// Returns true when it has written the whole concatenation, and false with nothing written, so the
// caller must then emit the addition itself. With a string s and a variant v, s+v becomes
// s+$VarCat(v).
bool WriteJSVariantConcat(TzodCodeGen* codeGen, TBinaryOpExpr* add) {
    auto typeOf = [](TTypedExpr* e) { return TTypeSymbol::SafeUnAliasedType(e->Typ()); };
    auto is = [](TTypeSymbol* t, bool variant) {
        return t && (variant ? t->Is<TBaseVariantSymbol>() : t->Is<TBaseStringSymbol>());
    };
    TTypeSymbol* left = typeOf(add->Left.get());
    TTypeSymbol* right = typeOf(add->Right.get());
    // Adding two variants without a static string side is declined, since whether it joins text or
    // sums numbers depends on their run-time values.
    bool text = add->Is<TAddStrExpr>() || (add->Is<TAddVariantExpr>() && (is(left, false) || is(right, false)));
    // Two plain strings need no variant conversion and are declined too.
    if (!text || !(is(left, true) || is(right, true))) return false;
    auto operand = [&](TTypedExpr* e, TTypeSymbol* t) {
        if (e->ClassType() == add->ClassType()) codeGen->CompileNoWrap(e);
        else if (is(t, true)) WriteJSVariantText(codeGen, e);
        else TJSExprCodeGen::CompileOperand(codeGen, e);
    };
    operand(add->Left.get(), left);
    codeGen->WriteChar(u'+');
    operand(add->Right.get(), right);
    return true;
}

void WriteJSRTLHints(TzodCodeGen* codeGen, TFuncExprBase* call, const UnicodeString& name) {
    // A global variable keeps the kind of its value: 1 and 1.0 differ.
    if (name.view().starts_with(u"WriteGlobalVar$_") && call->ArgCount() >= 2) {
        // Conversions to variant would hide the static type, so the loop peels them off, however
        // many are nested, and the kind comes from the innermost value.
        TTypedExpr* value = call->Arg(1);
        while (auto* conv = As<TConvVariantExpr>(value)) value = conv->Expr.get();
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(value->Typ());
        // The first matching type decides: an integer value gives 20 and a floating one 5. A
        // missing type, or one not listed, gives 0.
        int kind = !t                              ? 0
                   : t->Is<TBaseIntegerSymbol>()   ? 20
                   : t->Is<TBaseFloatSymbol>()     ? 5
                   : t->Is<TBaseStringSymbol>()    ? 258
                   : t->Is<TBaseBooleanSymbol>()   ? 11
                                                   : 0;
        // The hint starts with its own comma, so this must run after the arguments are written and
        // before the closing parenthesis. It is written even when the kind is 0.
        codeGen->WriteChar(u',');
        codeGen->WriteInteger(kind);
    }
}

} // namespace zod
