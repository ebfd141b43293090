/*
 * Keeps the history of editor jumps as two stacks, back and forward, around one current location.
 * Recording a jump pushes its origin on the back stack; going back or forward moves locations
 * between the stacks through one shared step. The menus are rebuilt from the stacks after changes,
 * and their entries carry location ids.
 */
#include "Orvel.IDE.NavigationManager.h"

#include <algorithm>

#include "Orvel.IDE.Interfaces.h"

namespace orvel {

std::string TNavigationManager::TFileLocationData::ToString() const {
    return UnitName + " #" + std::to_string(Line);
}

TNavigationManager::TFileLocationData TNavigationManager::Stamped(TFileLocationData location) {
    location.Id = nextId_++;
    return location;
}

void TNavigationManager::Clear() {
    BackList.clear();
    ForwardList.clear();
    current_.reset();
    hasCurrent_ = false;
    RebuildMenus();
}

void TNavigationManager::RecordJump(TFileLocationData from, TFileLocationData to) {
    BackList.push_back(Stamped(std::move(from)));
    RebuildMenu(BackList, backMenu_);
    current_ = Stamped(std::move(to));
    hasCurrent_ = true;
    if (OnMenusChanged) OnMenusChanged();
}

// Pops the newest entry of one list into current, after the old current went onto the other list,
// so a later step the opposite way returns to it. Ids travel along unchanged. An empty list
// changes nothing.
bool TNavigationManager::Step(TLocationDataList& from, TLocationDataList& to, TFileLocationData& location) {
    if (from.empty()) return false;
    TFileLocationData taken = std::move(from.back());
    from.pop_back();
    if (hasCurrent_ && current_) to.push_back(std::move(*current_));
    current_ = taken;
    hasCurrent_ = true;
    location = std::move(taken);
    return true;
}

bool TNavigationManager::GoBack(TFileLocationData& location) {
    if (!Step(BackList, ForwardList, location)) return false;
    RebuildMenus();
    return true;
}

bool TNavigationManager::GoForward(TFileLocationData& location) {
    if (!Step(ForwardList, BackList, location)) return false;
    RebuildMenus();
    return true;
}

void TNavigationManager::MenuItemClick(bool backMenu, uint64_t tag) {
    TLocationDataList& from = backMenu ? BackList : ForwardList;
    TLocationDataList& to = backMenu ? ForwardList : BackList;
    // A tag no longer in the list must stop here, or the loop below would drain the whole list
    // looking for it.
    if (std::none_of(from.begin(), from.end(), [tag](const TFileLocationData& l) { return l.Id == tag; })) return;
    TFileLocationData location("", 0, 0);
    // With ids 1, 3, 5 behind current 6, choosing 3 takes 5, then 3: back keeps 1, forward holds
    // 6, 5.
    while (Step(from, to, location) && location.Id != tag) {
    }
    RebuildMenus();
    if (OnGotoLocation) {
        OnGotoLocation(location);
    } else if (IIDEService* ide = IDEService()) {
        ide->GotoUnitLocation(location.UnitName, location.Column, location.Line, {}, false);
    }
}

void TNavigationManager::RebuildMenu(const TLocationDataList& list, TMenu& menu) {
    menu.clear();
    // The list's end is its newest entry, so walking backwards puts the nearest location first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) menu.push_back({it->ToString(), it->Id});
}

void TNavigationManager::RebuildMenus() {
    RebuildMenu(BackList, backMenu_);
    RebuildMenu(ForwardList, forwardMenu_);
    if (OnMenusChanged) OnMenusChanged();
}

} // namespace orvel
