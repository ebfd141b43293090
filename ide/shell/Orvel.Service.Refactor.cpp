/*
 * Keeps the installed factory in one function-local static, created on first use, and calls it
 * anew for each service requested.
 */
#include "Orvel.Service.Refactor.h"

namespace orvel {

namespace {
TRefactorFactory& factory() {
    static TRefactorFactory f;
    return f;
}
} // namespace

void SetRefactorFactory(TRefactorFactory f) { factory() = std::move(f); }

std::unique_ptr<IOrvelRefactor> CreateRefactorService(TOrvelProject* project, TPageInfoList* pages) {
    return factory() ? factory()(project, pages) : nullptr;
}

} // namespace orvel
