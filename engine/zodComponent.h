// A small component layer: named objects that refer to each other without
// owning and hear when the other goes (free notification), with the
// designing and loading states that host components consult.
#pragma once

#include <vector>

#include "zodBase.h"
#include "zodString.h"

namespace zod {

class TzodComponent : public TObject {
    ZOD_CLASS(TzodComponent, TObject)
public:
    TzodComponent() = default;
    TzodComponent(const TzodComponent&) = delete;
    TzodComponent& operator=(const TzodComponent&) = delete;
    // Tells every component that asked for a free notification.
    ~TzodComponent() override;

    UnicodeString Name;

    bool Designing() const noexcept { return FDesigning; }
    bool Loading() const noexcept { return FLoading; }
    void SetDesigning(bool v) noexcept { FDesigning = v; }
    void SetLoading(bool v) noexcept { FLoading = v; }

    // other->Notification(this) runs when this component is destroyed; the
    // link goes both ways, so either side may go first.
    void FreeNotification(TzodComponent* other);
    void RemoveFreeNotification(TzodComponent* other);

protected:
    // component is being destroyed.
    virtual void Notification(TzodComponent* component) { (void)component; }

private:
    void Link(TzodComponent* other);
    void Unlink(TzodComponent* other) noexcept;

    std::vector<TzodComponent*> FFreeNotifies;
    bool FDesigning = false;
    bool FLoading = false;
};

} // namespace zod
