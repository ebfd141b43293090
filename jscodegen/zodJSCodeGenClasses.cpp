// Classes as objects carrying their methods and dispatch entries, records as
// copy and clone functions, helper methods, interface tables.
#include <algorithm>

#include "zodJSCodeGen.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

bool SharesInit(TFieldSymbol* a, TFieldSymbol* b) {
    TTypeSymbol* ta = TTypeSymbol::SafeUnAliasedType(a->Typ);
    TTypeSymbol* tb = TTypeSymbol::SafeUnAliasedType(b->Typ);
    auto referenceKind = [](TTypeSymbol* t) {
        return t && (t->Is<TClassSymbol>() || t->Is<TFuncSymbol>() || t->Is<TInterfaceSymbol>());
    };
    bool sameType = a->Typ == b->Typ || (referenceKind(ta) && referenceKind(tb));
    if (!sameType) return false;
    if (a->DefaultValue.empty() && b->DefaultValue.empty()) return true;
    return !a->DefaultValue.empty() && !b->DefaultValue.empty() &&
           SameDataCells(a->DefaultValue, b->DefaultValue, static_cast<int32_t>(a->DefaultValue.size())) &&
           a->DefaultValue.size() == b->DefaultValue.size();
}

bool IsChainable(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->IsBaseType() || t->Is<TClassSymbol>() || t->Is<TInterfaceSymbol>());
}

// Fields copied by reference: values of these types are immutable or shared.
bool CopiesByValue(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    if (!t) return false;
    if (t->IsBaseType() || t->Is<TClassSymbol>() || t->Is<TInterfaceSymbol>() || t->Is<TFuncSymbol>() ||
        t->Is<TDynamicArraySymbol>() || t->Is<TEnumerationSymbol>() || t->Is<TClassOfSymbol>())
        return true;
    auto* composite = As<TCompositeTypeSymbol>(t);
    return composite && composite->IsImmutable();
}

} // namespace

void TzodJSCodeGen::CompileClassSymbol(TClassSymbol* cls) {
    TzodTextCodeGen::CompileClassSymbol(cls);
    if (!IsSymbolUsed(cls)) return;
    WriteSymbolVerbosity(cls);
    if (cls->IsExternalRooted())
        throw ECodeGenUnsupportedSymbol(u"Class derived from an external class: " + cls->Name);
    TClassSymbol* parent = cls->ParentClass();
    WriteString(u"var ");
    WriteSymbolName(cls);
    WriteBlockBegin(u" = ");
    WriteString(u"$ClassName:");
    WriteLiteralString(cls->Name);
    WriteStringLn(u",");
    WriteString(u"$Parent:");
    if (parent) WriteSymbolName(parent);
    else WriteString(u"null");
    WriteLineEnd();
    Dependencies.Add(u"TObject");
    bool staticSealed = cls->IsStatic() && cls->IsSealed();
    if (!cls->IsStatic()) Dependencies.Add(u"$New");
    if (!staticSealed) {
        WriteBlockBegin(u",$Init:function ($) ");
        if (parent) WriteSymbolName(parent);
        else WriteString(u"TObject");
        WriteString(u".$Init($)");
        WriteStatementEnd();
        WriteFieldInits(cls);
        UnIndent();
        WriteStringLn(u"}");
    }
    if (cls->Members)
        for (int32_t i = 0; i < cls->Members->Count(); ++i)
            if (auto* method = As<TMethodSymbol>(cls->Members->GetSymbol(i))) WriteClassMethod(method);
    for (int32_t slot = 0; slot < cls->VMTCount(); ++slot) {
        TMethodSymbol* method = cls->VMTMethod(slot);
        if (!method || !CheckMethodKept(method) || !IsVirtualMethod(method)) continue;
        if (staticSealed && (method->Kind == fkConstructor || method->Kind == fkDestructor)) continue;
        UnicodeString name = SymbolMappedName(method, false);
        if (method->StructSymbol != cls) {
            WriteString(u"," + name + u":" + SymbolMappedName(method->StructSymbol, false) + u"." + name);
            WriteLineEnd();
            continue;
        }
        const char16_t* forwarder =
            method->IsClassMethod() && method->Kind != fkConstructor ? u"function($){return $." : u"function($){return $.ClassType.";
        WriteString(u"," + name + u"$:" + forwarder + name);
        WriteStringLn(method->ParamCount() > 0 ? u".apply($.ClassType, arguments)}" : u"($)}");
    }
    UnIndent();
    WriteChar(u'}');
    WriteStatementEnd();
    WriteInterfaces(cls);
}

void TzodJSCodeGen::WriteFieldInits(TClassSymbol* cls) {
    std::vector<TFieldSymbol*> fields;
    if (cls->Members)
        for (int32_t i = 0; i < cls->Members->Count(); ++i)
            if (auto* f = As<TFieldSymbol>(cls->Members->GetSymbol(i)))
                if (f->Visibility == cvPublished || IsSymbolUsed(f)) fields.push_back(f);
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldSymbol* f = fields[i];
        if (!f) continue;
        bool chain = IsChainable(f->Typ);
        for (size_t j = i; j < fields.size(); ++j) {
            TFieldSymbol* g = fields[j];
            if (!g || !SharesInit(f, g)) continue;
            WriteString(u"$.");
            WriteSymbolName(g);
            WriteString(u" = ");
            fields[j] = nullptr;
            if (!chain) break;
        }
        if (!f->DefaultValue.empty()) WriteConstantValue(f->Typ, f->DefaultValue, 0);
        else WriteDefaultValue(f->Typ, false);
        WriteStatementEnd();
    }
}

void TzodJSCodeGen::WriteClassMethod(TMethodSymbol* method) {
    TzodProcedure* proc = ProcedureOf(method);
    if (!proc || !CheckMethodKept(method)) return;
    bool ordinary = method->Kind == fkFunction || method->Kind == fkProcedure || method->Kind == fkMethod;
    if (!IsVirtualMethod(method) && !method->IsInterfaced() && ordinary &&
        !(method->Visibility == cvPublished && !HasOption(cgoNoRTTI)) && !IsSymbolUsed(method))
        return;
    WriteSymbolVerbosity(method);
    WriteChar(u',');
    WriteSymbolName(method);
    TzodScopeGuard scope(this, method);
    TzodContextGuard context(this, proc);
    WriteString(u":function(");
    WriteParams(method);
    WriteBlockBegin(u") ");
    WriteFunctionBody(method);
    if (method->Kind == fkConstructor) {
        WriteString(u"return ");
        WriteStringLn(SelfSymbolName);
    }
    WriteBlockEndLn();
}

void TzodJSCodeGen::WriteInterfaces(TClassSymbol* cls) {
    bool any = false;
    for (TClassSymbol* c = cls; c && !any; c = c->ParentClass()) any = c->Interfaces && c->Interfaces->Count() > 0;
    if (!any) return;
    WriteSymbolName(cls);
    WriteBlockBegin(u".$Intf=");
    std::vector<const TInterfaceSymbol*> written;
    bool first = true;
    for (TClassSymbol* c = cls; c; c = c->ParentClass()) {
        if (!c->Interfaces) continue;
        std::vector<const TResolvedInterface*> entries;
        c->Interfaces->Enumerate([&](const TResolvedInterface& r) { entries.push_back(&r); });
        std::sort(entries.begin(), entries.end(), [](const TResolvedInterface* a, const TResolvedInterface* b) {
            return a->InterfaceSym->Name < b->InterfaceSym->Name;
        });
        for (const TResolvedInterface* r : entries) {
            if (std::find(written.begin(), written.end(), r->InterfaceSym) != written.end()) continue;
            written.push_back(r->InterfaceSym);
            if (!first) WriteChar(u',');
            first = false;
            WriteSymbolName(r->InterfaceSym);
            WriteString(u":[");
            for (size_t i = 0; i < r->MethodTable.size(); ++i) {
                if (i > 0) WriteChar(u',');
                WriteSymbolName(c);
                WriteChar(u'.');
                if (r->MethodTable[i]) WriteSymbolName(r->MethodTable[i]);
            }
            WriteStringLn(u"]");
        }
    }
    WriteBlockEndLn();
}

void TzodJSCodeGen::CompileRecordSymbol(TRecordSymbol* record) {
    if (!IsSymbolUsed(record)) return;
    WriteSymbolVerbosity(record);
    std::vector<TFieldSymbol*> fields;
    if (record->Members)
        for (int32_t i = 0; i < record->Members->Count(); ++i)
            if (auto* f = As<TFieldSymbol>(record->Members->GetSymbol(i)))
                if (IsSymbolUsed(f)) fields.push_back(f);

    auto staticArrayCopy = [&](TStaticArraySymbol* sa) {
        TTypeSymbol* element = TTypeSymbol::SafeUnAliasedType(sa->Typ);
        if (element && element->Is<TRecordSymbol>()) return u".map(Clone$" + SymbolMappedName(element, false) + u")";
        return UnicodeString(u".slice(0)");
    };

    WriteString(u"function Copy$");
    WriteSymbolName(record);
    WriteBlockBegin(u"(s,d) ");
    for (TFieldSymbol* f : fields) {
        UnicodeString name = SymbolMappedName(f, false);
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(f->Typ);
        if (CopiesByValue(t)) {
            WriteString(u"d." + name + u"=s." + name);
        } else if (t && t->Is<TRecordSymbol>()) {
            WriteString(u"Copy$" + SymbolMappedName(t, false) + u"(s." + name + u",d." + name + u")");
        } else if (auto* sa = As<TStaticArraySymbol>(t)) {
            WriteString(u"d." + name + u"=s." + name + staticArrayCopy(sa));
        } else if (t && t->Is<TSetOfSymbol>()) {
            WriteString(u"d." + name + u"=s." + name + u".slice(0)");
        } else {
            throw ECodeGenUnsupportedSymbol(
                Format(u"Copy record field type %s", {UnicodeString(t ? t->ClassName() : "nil")}));
        }
        WriteStringLn(u";");
    }
    WriteString(u"return d");
    WriteStatementEnd();
    WriteBlockEndLn();

    WriteString(u"function Clone$");
    WriteSymbolName(record);
    WriteBlockBegin(u"($) ");
    WriteBlockBegin(u"return ");
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldSymbol* f = fields[i];
        if (i > 0) WriteStringLn(u",");
        UnicodeString name = SymbolMappedName(f, false);
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(f->Typ);
        WriteString(name + u":");
        if (CopiesByValue(t)) {
            WriteString(u"$." + name);
        } else if (t && t->Is<TRecordSymbol>()) {
            WriteString(u"Clone$" + SymbolMappedName(t, false) + u"($." + name + u")");
        } else if (auto* sa = As<TStaticArraySymbol>(t)) {
            WriteString(u"$." + name + staticArrayCopy(sa));
        } else if (t && t->Is<TSetOfSymbol>()) {
            WriteString(u"$." + name + u".slice(0)");
        } else {
            throw ECodeGenUnsupportedSymbol(
                Format(u"Clone record field type %s", {UnicodeString(t ? t->ClassName() : "nil")}));
        }
    }
    WriteLineEnd();
    WriteBlockEndLn();
    WriteBlockEndLn();

    if (record->Members)
        for (int32_t i = 0; i < record->Members->Count(); ++i)
            if (auto* method = As<TMethodSymbol>(record->Members->GetSymbol(i))) WriteRecordMethod(method);
}

namespace {

void WriteStructMethod(TzodJSCodeGen* js, TCompositeTypeSymbol* owner, TMethodSymbol* method) {
    TzodProcedure* proc = ProcedureOf(method);
    if (!proc || !js->IsSymbolUsed(method)) return;
    js->WriteSymbolVerbosity(method);
    js->WriteString(u"function ");
    if (!method->IsClassMethod()) {
        js->WriteSymbolName(owner);
        js->WriteChar(u'$');
    }
    js->WriteSymbolName(method);
    TzodScopeGuard scope(js, method);
    TzodContextGuard context(js, proc);
    js->WriteChar(u'(');
    js->WriteParams(method);
    js->WriteBlockBegin(u") ");
    js->WriteFunctionBody(method);
    if (method->Kind == fkConstructor) {
        js->WriteString(u"return ");
        js->WriteStringLn(js->SelfSymbolName);
    }
    js->WriteBlockEndLn();
}

} // namespace

void TzodJSCodeGen::WriteRecordMethod(TMethodSymbol* method) {
    WriteStructMethod(this, method->StructSymbol, method);
}

void TzodJSCodeGen::WriteHelperMethod(TMethodSymbol* method) {
    WriteStructMethod(this, method->StructSymbol, method);
}

void TzodJSCodeGen::CompileHelperMethods(THelperSymbol* helper) {
    if (!helper->Members) return;
    for (int32_t i = 0; i < helper->Members->Count(); ++i)
        if (auto* method = As<TMethodSymbol>(helper->Members->GetSymbol(i))) WriteHelperMethod(method);
}

} // namespace zod
