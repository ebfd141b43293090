// The component through which a host compiles scripts.
#pragma once

#include <mutex>

#include "zodCompiler.h"

namespace zod {

class TDadadaVizAvador : public TObject {
    ZOD_CLASS(TDadadaVizAvador, TObject)
public:
    TDadadaVizAvador();
    ~TDadadaVizAvador() override;

    // Serialised: one compilation at a time per component.
    RefPtr<IzodProgram> Compile(const UnicodeString& text, const UnicodeString& mainFileName = {});
    // Does not take the lock: only sets the compiler's abort flag.
    void AbortCompilation() { FCompiler->AbortCompilation(); }

    TzodConfiguration& Config() { return *FConfig; }
    UnicodeString UnitName() const { return u"Default"; }
    UnicodeString Version() const { return u"2.3"; }

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

private:
    RefPtr<TzodCompiler> FCompiler;
    std::unique_ptr<TzodConfiguration> FConfig;
    std::mutex FLock;
};

} // namespace zod
