// Emitters of JavaScript values (the JS connector) and of asm blocks.
#include <algorithm>

#include "zodConnectorExprs.h"
#include "zodJSCodeGenExprs.h"
#include "zodJSLibModule.h"
#include "zodTextCodeGen.h"

namespace zod {

void TJSConnectorCallExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* call = static_cast<TConnectorCallExpr*>(expr);
    codeGen->Compile(call->Arg(0));
    int32_t n = call->Args.Count();
    if (call->Flags & TConnectorCallExpr::cfIndex) {
        bool write = call->IsWrite || (call->Flags & TConnectorCallExpr::cfWrite);
        if (!call->Name.empty()) codeGen->WriteString(u"." + call->Name);
        codeGen->WriteChar(u'[');
        for (int32_t i = 1; i < n - (write ? 1 : 0); ++i) {
            if (i > 1) codeGen->WriteChar(u',');
            codeGen->CompileNoWrap(call->Arg(i));
        }
        codeGen->WriteChar(u']');
        if (write && n > 1) {
            codeGen->WriteString(u" = ");
            codeGen->CompileValue(call->Arg(n - 1));
        }
        return;
    }
    codeGen->WriteString(u"." + call->Name + u"(");
    for (int32_t i = 1; i < n; ++i) {
        if (i > 1) codeGen->WriteChar(u',');
        codeGen->CompileValue(call->Arg(i));
    }
    codeGen->WriteChar(u')');
}

void TJSConnectorReadExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* read = static_cast<TConnectorReadMemberExpr*>(expr);
    codeGen->Compile(read->BaseExpr.get());
    codeGen->WriteString(u"." + read->MemberName);
}

void TJSConnectorWriteExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* write = static_cast<TConnectorWriteMemberExpr*>(expr);
    codeGen->Compile(write->BaseExpr.get());
    codeGen->WriteString(u"." + write->MemberName + u" = ");
    TTypedExpr* value = write->ValueExpr.get();
    auto* record = As<TRecordSymbol>(TTypeSymbol::SafeUnAliasedType(value->Typ()));
    if (!record) {
        codeGen->CompileValue(value);
    } else {
        // A record goes over as its published members when it has any, else
        // as a copy of its fields: never as an empty object.
        codeGen->WriteString(TzodJSCodeGen::HasPublishedMembers(record) ? u"Pub$" : u"Clone$");
        codeGen->WriteSymbolName(record);
        codeGen->WriteChar(u'(');
        codeGen->CompileNoWrap(value);
        codeGen->WriteChar(u')');
    }
}

void TJSConnectorForInExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* loop = static_cast<TConnectorForInExpr*>(expr);
    codeGen->WriteString(u"for (");
    codeGen->Compile(loop->LoopVar.get());
    codeGen->WriteString(u" in ");
    codeGen->Compile(loop->InExpr.get());
    codeGen->WriteBlockBegin(u") ");
    codeGen->CompileStatement(loop->DoBlock.get());
    codeGen->WriteBlockEndLn();
}

void TJSConnectorCastExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->Compile(static_cast<TConnectorCastExpr*>(expr)->Expr.get());
}

void TJSRAWBlockExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* block = static_cast<TzodJSBlockExpr*>(expr);
    std::u16string text(block->Code.view());
    // From the last to the first, so that earlier offsets stay valid.
    for (int32_t i = block->SymbolsCount() - 1; i >= 0; --i) {
        UnicodeString name = codeGen->SymbolMappedName(block->GetSymbol(i), false);
        if (TSymbol* prefix = block->GetPrefixSymbol(i))
            name = codeGen->SymbolMappedName(prefix, false) + u"." + name;
        size_t at = std::min(text.size(), size_t(std::max(0, block->GetOffset(i) - 1)));
        text.insert(at, name.view());
    }
    // Every line of the block stands on its own line of the Pascal source
    // below "asm", so the source map gives each of them, not only the first.
    auto* textGen = As<TzodTextCodeGen>(codeGen);
    TScriptPos pos = block->GetScriptPos();
    std::u16string_view rest(text);
    for (int32_t k = 0; textGen && pos.IsDefined() && !rest.empty(); ++k) {
        size_t end = rest.find(u'\n');
        if (k > 0) textGen->SourceMap.Add(codeGen->OutputLine, TScriptPos::Create(pos.SourceFile, pos.Line + k, 1));
        codeGen->WriteString(rest.substr(0, end == rest.npos ? rest.npos : end + 1));
        rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
    }
    codeGen->WriteString(rest);
    // The next statement starts on a line of its own: JavaScript ends a
    // statement that lacks its semicolon only at a line break.
    if (text.empty() || text.back() != u'\n') codeGen->WriteLineEnd();
}

} // namespace zod
