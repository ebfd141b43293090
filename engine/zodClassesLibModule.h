// The script unit "Classes": an object list, string lists, integer- and
// string-keyed hash tables, a stack, a queue and a string builder. The
// containers hold script objects as counted references, so an object stays
// alive while a container holds it.
//
// TzodUnitModule is the common shape of such libraries: a component owning
// host units that all attach to one script component at a time.
#pragma once

#include <memory>
#include <vector>

#include "zodComp.h"
#include "zodCompUnit.h"

namespace zod {

class TzodUnitModule : public TzodComponent {
    ZOD_CLASS(TzodUnitModule, TzodComponent)
public:
    TzodUnitModule() = default;
    ~TzodUnitModule() override;

    TDadadaVizAvador* Script() const noexcept { return FScript; }
    // Leaves the previous host and registers every unit with the new one
    // (nil: none).
    void SetScript(TDadadaVizAvador* script);

protected:
    // The module's units, in the order they register.
    TzodUnit& AddUnit(const UnicodeString& unitName);
    void Notification(TzodComponent* component) override;

private:
    TDadadaVizAvador* FScript = nullptr;
    std::vector<std::unique_ptr<TzodUnit>> FUnits;
};

// Script values of object type as the containers keep them.
RefPtr<IInterface> ObjectParam(TProgramInfo& info, int32_t index);
void SetObjectResult(TProgramInfo& info, IInterface* obj);
// The host object of the method's script object checked to be a T; raises
// when the object has none (a script made it with a bare constructor).
template <class T> T& HostAs(TObject* ext) {
    if (T* host = As<T>(ext)) return *host;
    throw Exception(UnicodeString(u"Object has no ") + UnicodeString(T::StaticClass()->name) + u" behind it");
}

class TzodClassesLib : public TzodUnitModule {
    ZOD_CLASS(TzodClassesLib, TzodUnitModule)
public:
    TzodClassesLib();
    TzodUnit& Unit() noexcept { return *FUnit; }

private:
    TzodUnit* FUnit;
};

} // namespace zod
