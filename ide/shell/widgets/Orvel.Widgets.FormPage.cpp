/*
 * Keeps the form page factory in one function-local static, empty until SetFormPageFactory fills
 * it.
 */
#include "Orvel.Widgets.FormPage.h"

namespace orvel {

namespace {
TFormPageFactory& factory() {
    static TFormPageFactory f;
    return f;
}
} // namespace

void SetFormPageFactory(TFormPageFactory f) { factory() = std::move(f); }
const TFormPageFactory& FormPageFactory() { return factory(); }

} // namespace orvel
