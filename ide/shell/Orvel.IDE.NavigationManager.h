// The back and forward history of source locations, like a browser's: each
// jump between locations records the one left; going back or forward moves
// the current location onto the other list. The two drop-down menus are
// kept as item lists (nearest location first) that the window's menus show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class TNavigationManager {
public:
    struct TFileLocationData {
        TFileLocationData(std::string unitName, int32_t column, int32_t line)
            : Column(column), Line(line), UnitName(std::move(unitName)) {}
        int32_t Column; // 1-based
        int32_t Line;   // 1-based
        std::string UnitName;
        // "unit #line".
        std::string ToString() const;
        // Identity of a recorded location, so a menu item finds its own one
        // even when the same place was recorded twice.
        uint64_t Id = 0;
    };
    using TLocationDataList = std::vector<TFileLocationData>;

    struct TMenuItem {
        std::string Caption;
        uint64_t Tag; // the location's Id
    };
    using TMenu = std::vector<TMenuItem>;

    TNavigationManager() = default;

    void Clear();
    void RecordJump(TFileLocationData from, TFileLocationData to);
    bool GoBack(TFileLocationData& location);
    bool GoForward(TFileLocationData& location);
    bool CanGoBack() const { return !BackList.empty(); }
    bool CanGoForward() const { return !ForwardList.empty(); }

    // An item of BackMenu or ForwardMenu chosen: steps there and goes to it.
    void MenuItemClick(bool backMenu, uint64_t tag);

    const TMenu& BackMenu() const { return backMenu_; }
    const TMenu& ForwardMenu() const { return forwardMenu_; }
    const std::optional<TFileLocationData>& Current() const { return current_; }
    bool HasCurrent() const { return hasCurrent_; }

    // Goes to a location without recording (default: the main window's
    // GotoUnitLocation).
    std::function<void(const TFileLocationData&)> OnGotoLocation;
    // The menus changed.
    std::function<void()> OnMenusChanged;

    TLocationDataList BackList;    // most recent last
    TLocationDataList ForwardList; // next one last

private:
    bool Step(TLocationDataList& from, TLocationDataList& to, TFileLocationData& location);
    void RebuildMenus();
    static void RebuildMenu(const TLocationDataList& list, TMenu& menu);
    TFileLocationData Stamped(TFileLocationData location);

    std::optional<TFileLocationData> current_;
    bool hasCurrent_ = false;
    TMenu backMenu_;
    TMenu forwardMenu_;
    uint64_t nextId_ = 1;
};

} // namespace orvel
