// The base of every compiler the environment runs over Pascal sources: one
// script host whose unit and include requests go to overridable operations,
// the built-in include chunks ("unit:chunk"), and the last compiled program.
// TBaseCompiler is the variant whose owner supplies every source through one
// event.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zodComp.h"
#include "zodCompiler.h"
#include "zodJSLibModule.h"

namespace orvel {

class TCustomBaseCompiler : public zod::TObject {
    ZOD_CLASS(TCustomBaseCompiler, zod::TObject)
public:
    using TGetOptionsEvent = std::function<void(TCustomBaseCompiler& sender, zod::TCompilerOptions& options)>;

    // Every option but coOptimize.
    static constexpr zod::TCompilerOptions cBaseCompilerOptions = 510;

    TCustomBaseCompiler();
    ~TCustomBaseCompiler() override;
    TCustomBaseCompiler(const TCustomBaseCompiler&) = delete;
    TCustomBaseCompiler& operator=(const TCustomBaseCompiler&) = delete;

    // True when the compile produced a program without errors; hints and
    // warnings do not count. Program() holds the messages either way.
    virtual bool Compile(const std::string& source);
    void AbortCompilation() { FScript->AbortCompilation(); }

    zod::TCompilerOptions GetCompilerOptions() const { return FScript->Config().CompilerOptions; }
    void SetCompilerOptions(zod::TCompilerOptions options) { FScript->Config().CompilerOptions = options; }
    zod::TDadadaVizAvador& Script() { return *FScript; }
    // The program of the last compile; empty before the first.
    const zod::RefPtr<zod::IzodProgram>& Program() const noexcept { return FProgram; }

    TGetOptionsEvent OnGetOptions;

protected:
    void SetProgram(zod::RefPtr<zod::IzodProgram> program) { FProgram = std::move(program); }
    virtual void ApplyOptions(zod::TDadadaVizAvador& script);
    // "name" and "author" of the unit "app" (exactly) give an empty string
    // literal; "intf" and "impl" are left to the project compilers.
    virtual void GetInternalChunk(const std::string& unitName, const std::string& chunk, std::string& text);
    // A name "unit:chunk" is answered by GetInternalChunk; any other is left
    // to subclasses (text stays empty, so the include fails).
    virtual void DoInclude(const std::string& name, std::string& text);
    virtual void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) = 0;
    // Whether the engine asks for name as the file of a unit that DoNeedUnit
    // could not serve (it then looks for "unit.pas" as an include): such a
    // request must stay unanswered, so the engine reports the unit unknown.
    bool IsUnitFileRequest(const std::string& name) const { return !FUnitFileRequest.empty() && name == FUnitFileRequest; }

private:
    std::string FUnitFileRequest;
    std::unique_ptr<zod::TDadadaVizAvador> FScript;
    // Raw JavaScript in the sources (asm blocks, JObject); attached to FScript.
    std::unique_ptr<zod::TzodJSLibModule> FJSLibModule;
    zod::RefPtr<zod::IzodProgram> FProgram;
};

class TBaseCompiler : public TCustomBaseCompiler {
    ZOD_CLASS(TBaseCompiler, TCustomBaseCompiler)
public:
    // Fills source with the text of the unit or include (empty: not found);
    // extension is ".pas" for units and empty for includes.
    using TGetSourceEvent = std::function<void(TBaseCompiler& sender, const std::string& name, std::string& source,
                                               const std::string& extension)>;

    TGetSourceEvent OnGetSource;

protected:
    void DoInclude(const std::string& name, std::string& text) override;
    void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) override;
};

} // namespace orvel
