// Files dragged from the desktop onto the main window. The window's drag
// events hand the dropped file names to a TDropTarget, which asks the
// window's IDragDrop handler whether it takes them and passes them on when
// they are dropped.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

class IDragDrop {
public:
    virtual ~IDragDrop() = default;
    // Whether the window takes these files (full names, in the order given).
    virtual bool CanDropFiles(const std::vector<std::string>& names) = 0;
    virtual void DropFiles(const std::vector<std::string>& names) = 0;
};

enum class TDropEffect { None, Copy };

class TDropTarget {
public:
    // onDropError receives what the handler raises while files are dropped
    // (the application shows it); the drop itself still completes.
    explicit TDropTarget(IDragDrop* handler, std::function<void(const std::exception&)> onDropError = {});
    ~TDropTarget() { Revoke(); }

    // names: the files the drag carries (empty when it carries none). The
    // handler is asked only for a non-empty list; an exception refuses the drag.
    TDropEffect DragEnter(const std::vector<std::string>& names);
    TDropEffect DragOver() const { return accepted_ ? TDropEffect::Copy : TDropEffect::None; }
    void DragLeave() {}
    void Drop(const std::vector<std::string>& names);
    // From now on the handler is never called.
    void Revoke() { handler_ = nullptr; }
    bool Accepted() const noexcept { return accepted_; }

private:
    IDragDrop* handler_;
    std::function<void(const std::exception&)> onDropError_;
    bool accepted_ = false;
};

} // namespace orvel
