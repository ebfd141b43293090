#include "zodComp.h"

namespace zod {

TDadadaVizAvador::TDadadaVizAvador()
    : FCompiler(MakeRef<TzodCompiler>()), FConfig(std::make_unique<TzodConfiguration>()) {}

TDadadaVizAvador::~TDadadaVizAvador() = default;

RefPtr<IzodProgram> TDadadaVizAvador::Compile(const UnicodeString& text, const UnicodeString& mainFileName) {
    std::lock_guard<std::mutex> guard(FLock);
    return FCompiler->Compile(text, *FConfig, mainFileName);
}

} // namespace zod
