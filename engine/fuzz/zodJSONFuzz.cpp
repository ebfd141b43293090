// libFuzzer target of the JSON parser. The first byte chooses how the rest is
// read (UTF-8 or raw UTF-16 units) and the duplicates option. Whatever parses
// must write out, read back and write out again to the same text, compactly,
// beautified and cloned.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zodJSON.h"

using namespace zod;

namespace {

[[noreturn]] void Fail(const char* what, const UnicodeString& text) {
    std::fprintf(stderr, "zodJSONFuzz: %s\n%s\n", what, text.toUtf8().c_str());
    std::abort();
}

RefPtr<TzodJSONValue> Reparse(const UnicodeString& text, const char* what) {
    try {
        return TzodJSONValue::ParseString(text);
    } catch (const EzodJSONParseError& e) {
        Fail(what, text + u"\n" + e.Message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UnicodeString text;
    if (mode & 1) {
        std::u16string units(size / 2, u'\0');
        std::memcpy(units.data(), data, units.size() * 2);
        text = UnicodeString(units);
    } else {
        text = UnicodeString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    const TzodJSONDuplicatesOption option = (mode & 2) ? jdoOverwrite : jdoKeep;

    RefPtr<TzodJSONValue> value;
    try {
        value = TzodJSONValue::ParseString(text, option);
    } catch (const EzodJSONParseError&) {
        return 0;
    }
    if (!value) return 0;

    const UnicodeString compact = value->ToJSONString();
    RefPtr<TzodJSONValue> back = Reparse(compact, "compact output does not parse");
    if (!back || back->ToJSONString() != compact) Fail("compact output does not round-trip", compact);

    RefPtr<TzodJSONValue> pretty = Reparse(value->ToBeautifiedJSONString(0, 1), "beautified output does not parse");
    if (!pretty || pretty->ToJSONString() != compact) Fail("beautified output differs", compact);

    RefPtr<TzodJSONValue> clone = value->Clone();
    value.reset();
    if (clone->ToJSONString() != compact) Fail("clone differs", compact);
    return 0;
}
