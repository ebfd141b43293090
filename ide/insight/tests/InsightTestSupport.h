// Fixture programs compiled by the engine with a symbol dictionary and a
// context map, as the background compiler hands them to the services.
#pragma once

#include <map>
#include <string>

#include "zodComp.h"

namespace orvel::insighttest {

struct TCompiled {
    zod::TDadadaVizAvador host;
    zod::RefPtr<zod::IzodProgram> prog;
    std::map<std::string, std::string> units;

    // Units are served by name to the compiler.
    explicit TCompiled(bool withDictionary = true) {
        if (withDictionary)
            host.Config().CompilerOptions |= zod::CompilerOptions(zod::coSymbolDictionary, zod::coContextMap);
        host.Config().OnNeedUnit = [this](const zod::UnicodeString& name, zod::UnicodeString& source) {
            for (auto& [n, text] : units)
                if (zod::FastSameText(zod::UnicodeString::fromUtf8(n), name)) source = zod::UnicodeString::fromUtf8(text);
            return zod::RefPtr<zod::IzodUnit>();
        };
    }
    zod::IzodProgram* Compile(const std::string& text) {
        prog = host.Compile(zod::UnicodeString::fromUtf8(text));
        return prog.get();
    }
    std::string Messages() const {
        std::string r;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return r;
    }
};

} // namespace orvel::insighttest
