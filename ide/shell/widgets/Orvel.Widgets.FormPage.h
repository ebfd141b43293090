// Makes the widget of a form page; without one installed a form opens as
// a source page.
#pragma once

#include <functional>

#include "Orvel.Widgets.Pages.h"

namespace orvel {

using TFormPageFactory = std::function<TFramePlainText*(QWidget* parent)>;
void SetFormPageFactory(TFormPageFactory factory);
const TFormPageFactory& FormPageFactory();

} // namespace orvel
