// Process-wide named values shared by every script run: global variables
// (with an optional expiry) and named queues of values.
#pragma once

#include <cstdint>
#include <vector>

#include "zodBase.h"
#include "zodString.h"
#include "zodVariant.h"

namespace zod {

ZOD_EXCEPTION(EGlobalVarError, Exception);

// One global variable; Expire is a MillisecondClock time, 0 for never.
class TGlobalVar : public TObject {
    ZOD_CLASS(TGlobalVar, TObject)
public:
    Variant Value;
    int64_t Expire = 0;
};

// The store, callable from host code on any thread. Values holding objects,
// interfaces or arrays are refused with EGlobalVarError: they belong to the
// run that made them.
namespace GlobalVars {

Variant ReadGlobalVar(const UnicodeString& name);
Variant ReadGlobalVarDef(const UnicodeString& name, const Variant& def);
bool TryReadGlobalVar(const UnicodeString& name, Variant& value);
// expireSeconds <= 0: no expiry.
bool WriteGlobalVar(const UnicodeString& name, const Variant& value, double expireSeconds = 0);
int64_t IncrementGlobalVar(const UnicodeString& name, int64_t step = 1);
bool DeleteGlobalVar(const UnicodeString& name);
void CleanupGlobalVars(const UnicodeString& filter = u"*");
UnicodeString GlobalVarsNamesCommaText();
std::vector<UnicodeString> GlobalVarsNames(const UnicodeString& filter);
// One character per byte.
UnicodeString SaveGlobalVarsToString();
// All or nothing: bad data raises EGlobalVarError and keeps the store.
void LoadGlobalVarsFromString(const UnicodeString& data);

int64_t GlobalQueuePush(const UnicodeString& name, const Variant& value);
int64_t GlobalQueueInsert(const UnicodeString& name, const Variant& value);
bool GlobalQueuePull(const UnicodeString& name, Variant& value);
bool GlobalQueuePop(const UnicodeString& name, Variant& value);
int64_t GlobalQueueLength(const UnicodeString& name);
void CleanupGlobalQueues(const UnicodeString& filter = u"*");

} // namespace GlobalVars

// Declares the functions in the internal unit (called once at start-up by
// RegisterInternalFunctions).
void RegisterGlobalVarsFunctions();

// What a host places to link the library in: it has no behaviour of its own
// beyond making sure the functions are registered. The engine has no
// component layer, so it derives from TObject and only remembers its owner.
class TzodGlobalVarsFunctions : public TObject {
    ZOD_CLASS(TzodGlobalVarsFunctions, TObject)
public:
    explicit TzodGlobalVarsFunctions(TObject* owner = nullptr);

    TObject* Owner() const noexcept { return FOwner; }

private:
    TObject* FOwner; // not owned
};

} // namespace zod
