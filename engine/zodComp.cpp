#include "zodComp.h"

#include <mutex>

namespace zod {

TDadadaVizAvador::TDadadaVizAvador()
    : FCompiler(MakeRef<TzodCompiler>()), FConfig(std::make_unique<TzodConfiguration>(this)),
      FExtensions(std::make_unique<TzodLanguageExtensionAggregator>()) {}

TDadadaVizAvador::~TDadadaVizAvador() = default;

void TDadadaVizAvador::InstallExtensions() {
    FCompiler->InstallLanguageExtension(FExtensions->Count() > 0 ? FExtensions.get() : nullptr);
}

RefPtr<IzodProgram> TDadadaVizAvador::Compile(const UnicodeString& text, const UnicodeString& mainFileName) {
    std::lock_guard<TFixedCriticalSection> guard(FLock);
    InstallExtensions();
    return FCompiler->Compile(text, *FConfig, mainFileName);
}

void TDadadaVizAvador::RecompileInContext(IzodProgram* program, const UnicodeString& text) {
    std::lock_guard<TFixedCriticalSection> guard(FLock);
    InstallExtensions();
    FCompiler->RecompileInContext(program, text, *FConfig);
}

} // namespace zod
