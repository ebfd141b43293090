// The window's focused control as the Edit menu's target. Line edits (the
// tree's in-place editor among them), editable combo boxes and text edits
// are known here; other areas register their own controls (the source
// editor), asked first.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Orvel.IDE.EditCommands.h"

namespace orvel {

class TFocusedEditTarget {
public:
    // The target for the focus widget, or null when it is no control of
    // the resolver's kind.
    using TResolver = std::function<std::unique_ptr<IEditTarget>(QWidget* focus)>;

    explicit TFocusedEditTarget(QWidget* window) : window_(window) {}
    void Register(TResolver resolver) { resolvers_.push_back(std::move(resolver)); }
    // The focused control of the window; the target lives until the next call.
    IEditTarget* Current();

private:
    QPointer<QWidget> window_;
    std::vector<TResolver> resolvers_;
    std::unique_ptr<IEditTarget> current_;
};

} // namespace orvel
