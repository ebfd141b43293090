/*
 * Links components in pairs, each in the other's list, so that whichever is destroyed first can
 * unlink itself from its partners and then notify them.
 */
#include "zodComponent.h"

#include <algorithm>

namespace zod {

TzodComponent::~TzodComponent() {
    // Each notified component may drop its own links meanwhile: take the
    // list first.
    std::vector<TzodComponent*> others = std::move(FFreeNotifies);
    FFreeNotifies.clear();
    // All back links go first, so no partner still lists this object when notifications start.
    for (TzodComponent* c : others) c->Unlink(this);
    for (TzodComponent* c : others) c->Notification(this);
}

void TzodComponent::Link(TzodComponent* other) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
}

void TzodComponent::Unlink(TzodComponent* other) noexcept { std::erase(FFreeNotifies, other); }

void TzodComponent::FreeNotification(TzodComponent* other) {
    // A self link would make the destructor notify the object being destroyed.
    if (!other || other == this) return;
    Link(other);
    other->Link(this);
}

void TzodComponent::RemoveFreeNotification(TzodComponent* other) {
    if (!other) return;
    Unlink(other);
    other->Unlink(this);
}

} // namespace zod
