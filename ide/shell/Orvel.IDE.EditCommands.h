// The Edit menu's commands act on whatever control has the keyboard focus:
// the window system tells which control that is and what it allows.
#pragma once

namespace orvel {

enum class TEditCommand { Undo, Cut, Copy, Paste, Delete, SelectAll };

class IEditTarget {
public:
    virtual ~IEditTarget() = default;
    virtual bool CanExecute(TEditCommand command) = 0;
    virtual void Execute(TEditCommand command) = 0;
};

} // namespace orvel
