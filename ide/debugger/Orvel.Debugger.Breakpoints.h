// Breakpoints by unit name and Pascal line, independent of any browser, and
// the list that owns them. The list is changed by the editor's thread and read
// by the debugger's threads, so every access goes through its lock; events
// run outside it.
#pragma once

#include <mutex>
#include <vector>

#include "Orvel.Service.Debugger.h"
#include "Orvel.Common.FileUtils.h"

namespace orvel {

// One position, shared by reference count. Each getter locks separately, so reading line and unit
// in two calls may straddle a change made between them.
class TBreakpoint : public zod::TInterfacedSelfObject, public virtual IBreakpoint {
    ZOD_CLASS(TBreakpoint, zod::TInterfacedSelfObject)
public:
    TBreakpoint() = default;
    TBreakpoint(std::string unitName, int32_t line) : FUnitName(std::move(unitName)), FLine(line) {}

    int32_t GetLine() override;
    std::string GetUnitName() override;
    void SetLine(int32_t line) override;
    void SetUnitName(const std::string& name) override;

    // The "unit" and "line" children of a "bkpt" element.
    void ReadFromXml(pugi::xml_node node);
    void WriteToXml(pugi::xml_node node);

protected:
    ~TBreakpoint() override = default;
    // Open to derived classes for their own fields. It is not recursive: code holding it must not
    // call GetLine or another locking method.
    std::mutex FLock;

private:
    std::string FUnitName;
    int32_t FLine = 0;
};

// T needs a default constructor, one taking unit and line, and the two XML methods of TBreakpoint.
template <class T>
class TBreakpointList : public zod::TInterfacedSelfObject, public virtual IBreakpointList {
    ZOD_CLASS(TBreakpointList, zod::TInterfacedSelfObject)
public:
    using TEvent = std::function<void(T* breakpoint)>;

    // Called before a new breakpoint is appended; raising refuses it.
    void SetOnAdd(TEvent event) {
        std::lock_guard<std::mutex> guard(FLock);
        FOnAdd = std::move(event);
    }
    // Called before a breakpoint is taken out.
    void SetOnRemove(TEvent event) {
        std::lock_guard<std::mutex> guard(FLock);
        FOnRemove = std::move(event);
    }

    void AddBreakpoint(const std::string& unitName, int32_t line) override {
        TEvent onAdd;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FindLocked(unitName, line)) return;
            onAdd = FOnAdd;
        }
        auto breakpoint = zod::MakeRef<T>(unitName, line);
        // Runs unlocked, so the handler may use the list; if it raises, nothing has been appended
        // yet.
        if (onAdd) onAdd(breakpoint.get());
        std::lock_guard<std::mutex> guard(FLock);
        // Looks again because the lock was free during the handler, and the same position may have
        // been added meanwhile.
        if (!FindLocked(unitName, line)) FItems.push_back(std::move(breakpoint));
    }

    void RemoveBreakpoint(const std::string& unitName, int32_t line) override {
        zod::RefPtr<T> found;
        TEvent onRemove;
        {
            std::lock_guard<std::mutex> guard(FLock);
            found = FindLocked(unitName, line);
            onRemove = FOnRemove;
        }
        // An unknown position ends here, without calling the handler.
        if (!found) return;
        if (onRemove) onRemove(found.get());
        std::lock_guard<std::mutex> guard(FLock);
        // Searches by identity, since positions in the vector may have shifted while the lock was
        // free; found keeps the object alive past the erase.
        for (auto it = FItems.begin(); it != FItems.end(); ++it)
            if (*it == found) {
                FItems.erase(it);
                break;
            }
    }

    // Goes through RemoveBreakpoint for each entry so that FOnRemove runs, and starts again from
    // the front because the list may change in between. A handler that raises stops the clearing
    // with its breakpoint still listed.
    void Clear() override {
        for (;;) {
            zod::RefPtr<T> first;
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (FItems.empty()) return;
                first = FItems.front();
            }
            std::string unitName = first->GetUnitName();
            int32_t line = first->GetLine();
            RemoveBreakpoint(unitName, line);
        }
    }

    // Appends to what the list already holds, in document order and without calling FOnAdd.
    void LoadFromXml(pugi::xml_node node) override {
        for (pugi::xml_node child = node.child("bkpt"); child; child = child.next_sibling("bkpt")) {
            auto breakpoint = zod::MakeRef<T>();
            breakpoint->ReadFromXml(child);
            std::lock_guard<std::mutex> guard(FLock);
            FItems.push_back(std::move(breakpoint));
        }
    }

    void SaveToXml(pugi::xml_node node) override {
        for (const zod::RefPtr<T>& breakpoint : Items()) breakpoint->WriteToXml(node.append_child("bkpt"));
    }

    // Walks a copy, so the callback may add or remove breakpoints; one removed during the walk is
    // still visited.
    void ForEach(const TBreakpointCallback& callback) override {
        for (const zod::RefPtr<T>& breakpoint : Items()) callback(breakpoint.get());
    }

    void ForEach(const std::string& unitName, const TBreakpointCallback& callback) override {
        for (const zod::RefPtr<T>& breakpoint : Items())
            if (SameText(breakpoint->GetUnitName(), unitName)) callback(breakpoint.get());
    }

    // A copy of the list, in order.
    std::vector<zod::RefPtr<T>> Items() {
        std::lock_guard<std::mutex> guard(FLock);
        return FItems;
    }

protected:
    ~TBreakpointList() override = default;

private:
    zod::RefPtr<T> FindLocked(const std::string& unitName, int32_t line) const {
        for (const zod::RefPtr<T>& breakpoint : FItems)
            if (breakpoint->GetLine() == line && breakpoint->GetUnitName() == unitName) return breakpoint;
        return nullptr;
    }

    std::mutex FLock;
    std::vector<zod::RefPtr<T>> FItems;
    TEvent FOnAdd;
    TEvent FOnRemove;
};

} // namespace orvel
