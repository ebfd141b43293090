/*
 * Gives the connector type symbol its default behaviour: it matches other Variant types, assigns
 * through the ordinary assignment node and answers itself when specialized.
 */
#include "zodConnectorSymbols.h"

#include "zodCoreExprsAssign.h"

namespace zod {

TConnectorSymbol::TConnectorSymbol(const UnicodeString& name, RefPtr<IConnectorType> connectorType)
    : TBaseVariantSymbol(name), ConnectorType(std::move(connectorType)) {}

bool TConnectorSymbol::DoIsOfType(const TTypeSymbol* other) const {
    // The alias is resolved first, so an alias of a Variant type matches as well as the type
    // itself.
    return TTypeSymbol::DoIsOfType(other) || zod::Is<TBaseVariantSymbol>(other->UnAliasedType());
}

RefPtr<TProgramExpr> TConnectorSymbol::CreateAssignExpr(TzodProgram* prog, const TScriptPos& pos,
                                                        TzodExecution* exec, RefPtr<TDataExpr> left,
                                                        RefPtr<TTypedExpr> right) {
    return MakeRef<TAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
}

RefPtr<TTypeSymbol> TConnectorSymbol::Specialize(TSymbolTable*, const UnicodeString&) {
    return RefPtr<TTypeSymbol>::Share(this);
}

} // namespace zod
