// The call stack, scope and variable items read the browser's JSON on demand.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"

namespace orvel {
namespace {

// Parses the text and boxes the result, the form in which the items take their JSON.
zod::RefPtr<zod::IBoxedJSONValue> boxed(const std::string& json) {
    zod::RefPtr<zod::IBoxedJSONValue> box;
    zod::BoxJSONValue(test::ParseJson(json), box);
    return box;
}

// The debugger is neither started nor given a build, so no source map applies: the unit name stays
// empty and the source line equals the browser's line.
TEST(DebuggerItems, StackItemsReadTheirCallFrame) {
    auto debugger = zod::MakeRef<TChromeDebugger>();
    // The cases tell missing members apart. An empty function name becomes "(anonymous)", a
    // missing one "undefined". A location without a column gives column 0, but no location at all
    // gives -1 for line and column.
    struct TCase {
        const char* Frame;
        const char* Function;
        const char* ScriptId;
        int32_t Line, Column;
        const char* Unit;
        int32_t SourceLine;
    } cases[] = {
        {R"({"callFrameId":"f1","functionName":"Run","location":{"scriptId":"7","lineNumber":30,"columnNumber":4}})",
         "Run", "7", 30, 4, "", 30},
        {R"({"functionName":"","location":{"scriptId":"7","lineNumber":0}})", "(anonymous)", "7", 0, 0, "", 0},
        {R"({"callFrameId":"f3"})", "undefined", "", -1, -1, "", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Frame);
        auto item = zod::MakeRef<TStackItem>(debugger.get(), boxed(c.Frame));
        EXPECT_EQ(item->GetFunctionName(), c.Function);
        EXPECT_EQ(item->GetScriptId(), c.ScriptId);
        EXPECT_EQ(item->GetLineNumber(), c.Line);
        EXPECT_EQ(item->GetColumnNumber(), c.Column);
        EXPECT_EQ(item->GetUnitName(), c.Unit);
        EXPECT_EQ(item->GetSourceLine(), c.SourceLine);
    }
    // A member that is an object where a value is expected.
    auto odd = zod::MakeRef<TStackItem>(debugger.get(), boxed(R"({"functionName":{"a":1}})"));
    // The exception comes from the getter, not from creating the item, because the JSON is read
    // only when asked for.
    EXPECT_THROW(odd->GetFunctionName(), zod::EzodJSONException);
}

TEST(DebuggerItems, ScopeItemsWithAndWithoutTheirObject) {
    auto scope = zod::MakeRef<TScopeItem>(boxed(
        R"({"type":"local","object":{"type":"object","objectId":"{\"id\":3}","className":"Object","description":"Object"}})"));
    EXPECT_EQ(scope->GetScopeType(), "local");
    EXPECT_EQ(scope->GetObjectType(), "object");
    // The id is itself JSON text; it must come back as the plain string with its escapes resolved.
    EXPECT_EQ(scope->GetObjectId(), "{\"id\":3}");
    EXPECT_EQ(scope->GetClassName(), "Object");
    EXPECT_EQ(scope->GetDescription(), "Object");
    auto bare = zod::MakeRef<TScopeItem>(boxed(R"({"type":"global"})"));
    // Joining the four texts checks at once that each is empty when the scope has no object.
    EXPECT_EQ(bare->GetObjectType() + bare->GetObjectId() + bare->GetClassName() + bare->GetDescription(), "");
    EXPECT_EQ(bare->GetScopeType(), "global");
}

// Covers a primitive, an object and a property without any value.
TEST(DebuggerItems, VariableItemsAndTheirObjects) {
    auto debugger = zod::MakeRef<TChromeDebugger>();
    auto number = zod::MakeRef<TVariableItem>(
        debugger.get(),
        boxed(R"({"name":"count","value":{"type":"number","value":42,"description":"42"},"writable":true,"isOwn":true})"));
    EXPECT_EQ(number->GetName(), "count");
    EXPECT_EQ(number->GetValueType(), "number");
    EXPECT_EQ(number->GetValue(), "42");
    EXPECT_EQ(number->GetObjectId(), "");
    EXPECT_TRUE(number->IsWritable());
    EXPECT_TRUE(number->IsOwn());
    // The JSON does not mention these two flags, and a missing flag counts as false.
    EXPECT_FALSE(number->IsEnumerable());
    EXPECT_FALSE(number->IsConfigurable());
    EXPECT_FALSE(number->IsObject());
    bool called = false;
    // A primitive has no properties to ask the browser for, so the callback gets null before the
    // call returns. That is why the flag can be checked without waiting.
    number->GetObjectProperties([&](TVariableItemsRef items) {
        called = true;
        EXPECT_EQ(items, nullptr);
    });
    EXPECT_TRUE(called);

    auto object = zod::MakeRef<TVariableItem>(
        debugger.get(), boxed(R"({"name":"box","value":{"type":"OBJECT","objectId":"9","className":"TBox"}})"));
    // The type is compared without regard to case, so "OBJECT" counts as an object.
    EXPECT_TRUE(object->IsObject());
    EXPECT_EQ(object->GetObjectId(), "9");
    EXPECT_EQ(object->GetClassName(), "TBox");
    // Here the value's description is there but lacks its "value" member, which reads as
    // "undefined". Where the whole description is missing, as in the next item, the text is empty.
    EXPECT_EQ(object->GetValue(), "undefined");

    auto none = zod::MakeRef<TVariableItem>(debugger.get(), boxed(R"({"name":"x"})"));
    EXPECT_EQ(none->GetValueType() + none->GetObjectId() + none->GetClassName() + none->GetDescription() +
                  none->GetValue(),
              "");
}

} // namespace
} // namespace orvel
