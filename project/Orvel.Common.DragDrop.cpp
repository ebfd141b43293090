/*
 * Remembers the answer given when a drag enters, so DragOver repeats it without asking the handler
 * again, and keeps handler exceptions from reaching the window.
 */
#include "Orvel.Common.DragDrop.h"

namespace orvel {

TDropTarget::TDropTarget(IDragDrop* handler, std::function<void(const std::exception&)> onDropError)
    : handler_(handler), onDropError_(std::move(onDropError)) {}

TDropEffect TDropTarget::DragEnter(const std::vector<std::string>& names) {
    accepted_ = false;
    try {
        // Evaluation order matters: after Revoke, or for an empty list, the handler is not called.
        accepted_ = handler_ && !names.empty() && handler_->CanDropFiles(names);
    } catch (const std::exception&) {
        accepted_ = false;
    }
    return DragOver();
}

void TDropTarget::Drop(const std::vector<std::string>& names) {
    if (!handler_ || names.empty()) return;
    try {
        handler_->DropFiles(names);
    } catch (const std::exception& e) {
        if (onDropError_) onDropError_(e);
    }
}

} // namespace orvel
