// The call stack, scope and variable items of a paused page.
#include "Orvel.ChromeDebugger.h"
#include "Orvel.ChromeDebugger.JSON.h"
#include "Orvel.Common.FileUtils.h"

namespace orvel {

using namespace debuggerjson;

// The item keeps its own reference to the boxed frame, so its getters go on reading the same JSON
// after the debugger has cleared its frame list. The owner serves the line mapping and the script
// URLs.
TStackItem::TStackItem(TChromeDebugger* owner, zod::RefPtr<zod::IBoxedJSONValue> frame)
    : FOwner(owner), FFrame(std::move(frame)) {
    ZOD_ASSERT(FFrame && "a stack item needs its call frame");
}

std::string TStackItem::GetCallFrameId() { return Text(Root(FFrame)[u"callFrameId"]); }

// Functions without a name arrive with an empty functionName and are shown as "(anonymous)". A
// frame that lacks the member altogether reads "undefined" and is returned like that.
std::string TStackItem::GetFunctionName() {
    std::string name = Text(Root(FFrame)[u"functionName"]);
    return name.empty() ? "(anonymous)" : name;
}

// The location is tested first because Text would turn a missing one into "undefined"; callers get
// an empty id instead.
std::string TStackItem::GetScriptId() {
    zod::TzodJSONRef location = Root(FFrame)[u"location"];
    return location ? Text(location[u"scriptId"]) : std::string();
}

// This is the browser's zero-based line in the generated script. A frame without a location gives
// -1, which the mapping methods take as "no entry".
int32_t TStackItem::GetLineNumber() {
    zod::TzodJSONRef location = Root(FFrame)[u"location"];
    return location ? Integer(location[u"lineNumber"]) : -1;
}

int32_t TStackItem::GetColumnNumber() {
    zod::TzodJSONRef location = Root(FFrame)[u"location"];
    return location ? Integer(location[u"columnNumber"]) : -1;
}

// A line that the source map knows gives its unit. Other frames, such as library scripts, fall
// back to the file name of the script's URL, which is empty for an unknown script id.
std::string TStackItem::GetUnitName() {
    std::string unit = FOwner->MapJSLineToUnit(GetLineNumber());
    if (!unit.empty()) return unit;
    std::string url;
    FOwner->GetScriptUrl(GetScriptId(), url);
    return ExtractFileNameEx(url);
}

int32_t TStackItem::GetSourceLine() {
    int32_t jsLine = GetLineNumber();
    int32_t line = FOwner->MapJSLineToSourceLine(jsLine);
    return line < 0 ? jsLine : line;
}

TScopeItem::TScopeItem(zod::RefPtr<zod::IBoxedJSONValue> scope) : FScope(std::move(scope)) {}

namespace {
std::string ObjectMember(zod::TzodJSONRef root, const char16_t* name) {
    zod::TzodJSONRef object = root[u"object"];
    return object ? Text(object[name]) : std::string();
}
} // namespace

std::string TScopeItem::GetObjectType() { return ObjectMember(Root(FScope), u"type"); }
std::string TScopeItem::GetObjectId() { return ObjectMember(Root(FScope), u"objectId"); }
std::string TScopeItem::GetClassName() { return ObjectMember(Root(FScope), u"className"); }
std::string TScopeItem::GetDescription() { return ObjectMember(Root(FScope), u"description"); }
std::string TScopeItem::GetScopeType() { return Text(Root(FScope)[u"type"]); }

TVariableItem::TVariableItem(TChromeDebugger* owner, zod::RefPtr<zod::IBoxedJSONValue> property)
    : FOwner(owner), FProperty(std::move(property)) {}

std::string TVariableItem::ValueMember(const char16_t* name) {
    zod::TzodJSONRef value = Root(FProperty)[u"value"];
    return value ? Text(value[name]) : std::string();
}

std::string TVariableItem::GetValueType() { return ValueMember(u"type"); }

// Primitive values have no objectId; the extra test makes them read as empty rather than
// "undefined", and GetObjectProperties relies on that.
std::string TVariableItem::GetObjectId() {
    zod::TzodJSONRef value = Root(FProperty)[u"value"];
    return value && value[u"objectId"] ? Text(value[u"objectId"]) : std::string();
}

std::string TVariableItem::GetClassName() { return ValueMember(u"className"); }
std::string TVariableItem::GetDescription() { return ValueMember(u"description"); }
bool TVariableItem::IsWritable() { return Root(FProperty)[u"writable"].GetAsBoolean(); }
bool TVariableItem::IsEnumerable() { return Root(FProperty)[u"enumerable"].GetAsBoolean(); }
bool TVariableItem::IsConfigurable() { return Root(FProperty)[u"configurable"].GetAsBoolean(); }
std::string TVariableItem::GetName() { return Text(Root(FProperty)[u"name"]); }
std::string TVariableItem::GetValue() { return ValueMember(u"value"); }
bool TVariableItem::IsOwn() { return Root(FProperty)[u"isOwn"].GetAsBoolean(); }
bool TVariableItem::IsObject() { return SameText(GetValueType(), "object"); }

// The first call asks the browser and later ones answer from FProperties. The callback gets null
// for a value that can't be expanded; JavaScript null, for example, has type "object" but no
// objectId. While the page isn't paused, no request goes out and the callback isn't called.
void TVariableItem::GetObjectProperties(const TVariableItemsProc& callback) {
    TVariableItemsRef cached;
    {
        std::lock_guard<std::mutex> guard(FLock);
        cached = FProperties;
    }
    if (cached) {
        callback(cached);
        return;
    }
    std::string objectId = GetObjectId();
    if (!IsObject() || objectId.empty()) {
        callback(nullptr);
        return;
    }
    // The shared reference keeps this item alive until the answer has come and the main-thread
    // step has run.
    zod::RefPtr<TVariableItem> self = zod::RefPtr<TVariableItem>::Share(this);
    FOwner->ws_GetObjectProperties(objectId, [self, callback](TVariableItemsRef items) {
        self->FOwner->RunOnMainThread([self, callback, items] {
            {
                // The lock covers just the store, so the callback may call GetObjectProperties
                // again without blocking on FLock.
                std::lock_guard<std::mutex> guard(self->FLock);
                self->FProperties = items;
            }
            callback(items);
        });
    });
}

} // namespace orvel
