// The call stacks of generated code. Calls cost nothing extra: when an
// exception is made or raised the run-time library takes the engine's own
// stack (Error().stack) and maps each frame's line and column back to the
// script through a table written after the program: the position of every
// call the interpreter counts as a frame (and of calls back from Map and
// Sort), the constructor calls of exception classes and the code of every
// routine.
#include <algorithm>
#include <map>
#include <string>

#include "zodCodeGenKinds.h"
#include "zodCoreExprs.h"
#include "zodCoreExprsArrays.h"
#include "zodExprsCalls.h"
#include "zodJSCodeGenExprs.h"
#include "zodJSMinifier.h"
#include "zodMethodExprs.h"
#include "zodSymbols.h"

namespace zod {

namespace {

bool IsIdentChar(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c > 127;
}

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u';'; }

// Where the engine places a call written in text[start, end): the name of
// the called property or function, "new", or else the "(" of the arguments;
// -1 when the text does not end with a call.
int64_t CallPoint(std::u16string_view text, int64_t start, int64_t end) {
    while (start < end && IsBlank(text[size_t(start)])) ++start;
    while (end > start && IsBlank(text[size_t(end - 1)])) --end;
    if (end - start < 3 || text[size_t(end - 1)] != u')') return -1;
    // The "(" that the last ")" closes, string literals skipped.
    std::vector<int64_t> open;
    int64_t args = -1;
    for (int64_t i = start; i < end; ++i) {
        char16_t c = text[size_t(i)];
        if (c == u'"' || c == u'\'') {
            for (++i; i < end && text[size_t(i)] != c; ++i)
                if (text[size_t(i)] == u'\\') ++i;
        } else if (c == u'(') {
            open.push_back(i);
        } else if (c == u')') {
            if (open.empty()) return -1;
            if (i == end - 1) args = open.back();
            open.pop_back();
        }
    }
    if (args < 0 || !open.empty()) return -1;
    bool nested = false; // a call within the callee
    for (int64_t i = start; i < args; ++i)
        if (text[size_t(i)] == u'(') nested = true;
    if (!nested && text.substr(size_t(start), 4) == u"new ") return start;
    int64_t q = args;
    while (q > start && (text[size_t(q - 1)] == u' ' || text[size_t(q - 1)] == u'\t')) --q;
    if (q == start || !IsIdentChar(text[size_t(q - 1)])) return args;
    while (q > start && IsIdentChar(text[size_t(q - 1)])) --q;
    return q;
}

// Line and column (from 1, in UTF-16 units) of offsets of a text, with the
// line ends JavaScript knows.
class TLineIndex {
public:
    explicit TLineIndex(std::u16string_view text) {
        FStarts.push_back(0);
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
            if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') FStarts.push_back(int64_t(i) + 1);
        }
    }
    void Write(std::u16string& out, int64_t offset) const {
        auto it = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
        int64_t line = it - FStarts.begin();
        out += UnicodeString(std::to_string(line)).view();
        out += u',';
        out += UnicodeString(std::to_string(offset - *(it - 1) + 1)).view();
    }

private:
    std::vector<int64_t> FStarts;
};

bool IsExceptionClass(TzodProgram* prog, TTypeSymbol* typ) {
    auto* cls = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(typ));
    TClassSymbol* exception = prog && prog->Root ? prog->Root->TypException : nullptr;
    return cls && exception && cls->IsOfType(exception);
}

} // namespace

namespace {

enum : uint64_t { wkCall = 1 << 0, wkMap = 1 << 1, wkSort = 1 << 2 };

constexpr TKindTest cWrittenKinds[] = {
    {TFuncExpr::StaticClass(), wkCall},
    {TArrayMapExpr::StaticClass(), wkMap},
    {TArraySortExpr::StaticClass(), wkSort},
};

} // namespace

void TzodJSCodeGen::ExprWritten(TExprBase* expr, int64_t start) {
    const uint64_t kinds = KindsOf<cWrittenKinds>(expr);
    auto* call = (kinds & wkCall) ? static_cast<TFuncExpr*>(expr) : nullptr;
    if (!call || !call->FuncSym) {
        // The routine that Map or Sort calls back runs in a frame of its
        // own, called from where the routine is named.
        TExprBase* callback = nullptr;
        if (kinds & wkMap) callback = static_cast<TArrayMapExpr*>(expr)->MapFuncExpr.get();
        else if (kinds & wkSort) callback = static_cast<TArraySortExpr*>(expr)->CompareExpr.get();
        if (callback)
            FCallSites.push_back({start / 2, Output.Size() / 2, callback, Context(), nullptr, TCallSite::csCallback});
        return;
    }
    TzodProgram* prog = Context();
    const int64_t end = Output.Size() / 2;
    if (auto* meth = As<TMethodSymbol>(call->FuncSym)) {
        auto* owner = As<TClassSymbol>(meth->StructSymbol);
        if (!owner || !owner->UnitSymbol) {
            if (FastSameText(meth->Name, u"StackTrace") && IsExceptionClass(prog, owner)) FReadsStackTrace = true;
        }
        if (meth->Kind == fkConstructor && (IsExceptionClass(prog, call->Typ()) || IsExceptionClass(prog, owner)))
            FCallSites.push_back({start / 2, end, expr, prog, nullptr, TCallSite::csExceptionConstructor});
    }
    FCallSites.push_back({start / 2, end, expr, prog, nullptr, TCallSite::csCall});
}

void TzodJSCodeGen::ClearCallSites() {
    FCallSites.clear();
    FCallSites.shrink_to_fit();
    FReadsStackTrace = false;
}

void TzodJSCodeGen::WriteWithCallSites(TWriteOnlyBlockStream& destination, const UnicodeString& text, bool pack) {
    const std::u16string_view source = text.view();
    // Output is the end of the text.
    const int64_t base = int64_t(source.size()) - Output.Size() / 2;
    UnicodeString packed;
    std::vector<int64_t> packedAt; // offset in the packed text of each source offset, -1 when dropped
    if (pack) {
        std::vector<int32_t> origins;
        packed = JSMinify(text, origins);
        packedAt.assign(source.size() + 1, -1);
        for (size_t i = 0; i < origins.size(); ++i)
            if (origins[i] >= 0) packedAt[size_t(origins[i])] = int64_t(i);
    }
    const std::u16string_view final = pack ? packed.view() : source;
    auto place = [&](int64_t sourceOffset) -> int64_t {
        if (!pack) return sourceOffset;
        return sourceOffset >= 0 && sourceOffset < int64_t(packedAt.size()) ? packedAt[size_t(sourceOffset)] : -1;
    };
    // The first and last characters of a range that the packed text keeps.
    auto first = [&](int64_t from, int64_t to) -> int64_t {
        for (; from < to; ++from)
            if (!IsBlank(source[size_t(from)]) && place(from) >= 0) return place(from);
        return -1;
    };
    auto last = [&](int64_t from, int64_t to) -> int64_t {
        for (; to > from; --to)
            if (!IsBlank(source[size_t(to - 1)]) && place(to - 1) >= 0) return place(to - 1);
        return -1;
    };

    TLineIndex lines(final);
    std::map<std::u16string, int32_t> nameIndex;
    std::u16string names, points, constructors, routines, callbacks;
    auto nameOf = [&](const UnicodeString& name) {
        auto [it, added] = nameIndex.emplace(std::u16string(name.view()), int32_t(nameIndex.size()));
        if (added) {
            if (!names.empty()) names += u',';
            names += JSONString(name).view();
        }
        return std::u16string(UnicodeString(std::to_string(it->second)).view());
    };
    auto add = [](std::u16string& list, std::u16string_view item) {
        if (!list.empty()) list += u',';
        list += item;
    };
    for (const TCallSite& site : FCallSites) {
        const int64_t from = base + site.Start, to = base + site.End;
        if (from < base || to > int64_t(source.size()) || from > to) continue;
        if (site.Kind == TCallSite::csCallback) {
            int64_t at = CallPoint(source, from, to);
            if (at < 0 || (at = place(at)) < 0) continue;
            std::u16string item;
            lines.Write(item, at);
            item += u',';
            item += nameOf(site.Expr->ScriptLocation(site.Prog));
            add(callbacks, item);
            continue;
        }
        if (site.Kind == TCallSite::csCall) {
            int64_t at = CallPoint(source, from, to);
            if (at < 0) continue;
            const std::u16string name = nameOf(site.Expr->ScriptLocation(site.Prog));
            auto addPoint = [&](int64_t point) {
                if ((point = place(point)) < 0) return;
                std::u16string item;
                lines.Write(item, point);
                item += u',';
                item += name;
                add(points, item);
            };
            addPoint(at);
            // The interpreter checks a class reference once in the call:
            // its error has the call's frame.
            int64_t args = at;
            while (args < to && source[size_t(args)] != u'(') ++args;
            static constexpr std::u16string_view kCheckClass = u"$CheckClass(";
            if (args + 1 < to && source.substr(size_t(args + 1), kCheckClass.size()) == kCheckClass) addPoint(args + 1);
            continue;
        }
        const int64_t a = first(from, to), b = last(from, to);
        if (a < 0 || b < a) continue;
        std::u16string item;
        lines.Write(item, a);
        item += u',';
        lines.Write(item, b);
        item += u',';
        item += site.Kind == TCallSite::csRoutine ? nameOf(site.Func->QualifiedName())
                                                  : nameOf(site.Expr->ScriptLocation(site.Prog));
        add(site.Kind == TCallSite::csRoutine ? routines : constructors, item);
    }
    int64_t start = -1;
    for (int64_t o = base; o < int64_t(source.size()) && start < 0; ++o)
        if (!IsBlank(source[size_t(o)])) start = place(o);
    if (start < 0) start = int64_t(final.size());

    // The table's own line tells where the engine counts the lines from.
    std::u16string tail(final);
    tail += u"\r\n";
    const int64_t trailer = int64_t(tail.size());
    std::u16string startText;
    lines.Write(startText, start);
    TLineIndex all(tail);
    std::u16string trailerAt;
    all.Write(trailerAt, trailer);
    std::u16string trailerLine = trailerAt.substr(0, trailerAt.find(u','));
    tail += u"function $CallSites(){return[new Error()," + trailerLine + u",[" + names + u"],[" + points + u"],[" +
            constructors + u"],[" + routines + u"],[" + startText + u"],[" + callbacks + u"]]}\r\n";
    destination.WriteString(std::u16string_view(tail));
}

void TJSRaiseExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TRaiseExpr*>(expr);
    TExprBase* obj = e->ExceptionExpr.get();
    codeGen->WriteString(u"throw ");
    if (JS(codeGen)->ReportCallStacks) {
        // Where it was raised: the uncaught error names that place and the
        // calls that led there.
        WriteJSCall(codeGen, u"$Raise", {ArgNoWrap(obj), ArgLocation(expr)});
    } else if (obj && (obj->Is<TVarExpr>() || obj->Is<TFieldExpr>())) {
        codeGen->CompileNoWrap(obj);
    } else {
        codeGen->Compile(obj);
    }
    codeGen->WriteStatementEnd();
}

} // namespace zod
