// The component through which a host compiles scripts.
#pragma once

#include <memory>

#include "zodCompiler.h"
#include "zodComponent.h"
#include "zodLanguageExtension.h"

namespace zod {

class TDadadaVizAvador : public TzodComponent {
    ZOD_CLASS(TDadadaVizAvador, TzodComponent)
public:
    TDadadaVizAvador();
    ~TDadadaVizAvador() override;

    // Serialised: one compilation at a time per component.
    RefPtr<IzodProgram> Compile(const UnicodeString& text, const UnicodeString& mainFileName = {});
    void RecompileInContext(IzodProgram* program, const UnicodeString& text);
    // Does not take the lock: only sets the compiler's abort flag.
    void AbortCompilation() { FCompiler->AbortCompilation(); }

    TzodConfiguration& Config() { return *FConfig; }
    void SetConfig(const TzodConfiguration& config) { FConfig->Assign(config); }
    TzodCompiler& Compiler() { return *FCompiler; }
    UnicodeString UnitName() const { return u"Default"; }
    UnicodeString Version() const { return u"2.3"; }

    // A unit is listed once: adding it again moves it to the end.
    void AddUnit(IzodUnit* unit);
    bool RemoveUnit(IzodUnit* unit);

    // Extensions are not owned; they must outlive their registration.
    void AddExtension(TzodLanguageExtension* extension) { FExtensions->Add(extension); }
    void RemoveExtension(TzodLanguageExtension* extension) { FExtensions->Remove(extension); }

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

private:
    void InstallExtensions();

    RefPtr<TzodCompiler> FCompiler;
    std::unique_ptr<TzodConfiguration> FConfig;
    std::unique_ptr<TzodLanguageExtensionAggregator> FExtensions;
    TFixedCriticalSection FLock;
};

} // namespace zod
