// A JSON value held through a counted interface, so that it can sit in
// interface lists and be passed around by reference; the value is released
// when the last holder of the box lets go.
#pragma once

#include "zodBase.h"
#include "zodJSON.h"

namespace zod {

class IBoxedJSONValue : public virtual IInterface {
public:
    static constexpr const char* IID = "{585B989C-220C-4120-B5F4-2819A0708A80}";
    virtual TzodJSONValue* Value() = 0;

protected:
    ~IBoxedJSONValue() override = default;
};

class TBoxedJSONValue : public TInterfacedSelfObject, public virtual IBoxedJSONValue {
    ZOD_CLASS(TBoxedJSONValue, TInterfacedSelfObject)
public:
    // Takes over the caller's reference (nil allowed).
    explicit TBoxedJSONValue(RefPtr<TzodJSONValue> value) : FValue(std::move(value)) {}

    TzodJSONValue* Value() override { return FValue.get(); }
    // The compact JSON text; empty for nil.
    UnicodeString ToString() override { return FValue ? FValue->ToJSONString() : UnicodeString(); }

protected:
    ~TBoxedJSONValue() override = default;

private:
    RefPtr<TzodJSONValue> FValue;
};

// Callers hand over a value they own outright, typically a fresh clone.
inline void BoxJSONValue(RefPtr<TzodJSONValue> value, RefPtr<IBoxedJSONValue>& box) {
    box = MakeRef<TBoxedJSONValue>(std::move(value));
}

} // namespace zod
