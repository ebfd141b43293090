// The script unit "OrvelAPI.ProjectCompiler" of the build's templates: the
// global objects Compiler and Project through which the page template, the
// JavaScript template and the style sheet read the project, its options and
// the results of the build.
#pragma once

#include "zodClassesLibModule.h"

namespace orvel {

class TCustomProjectCompiler;

class TCompilerAPI : public zod::TzodUnitModule {
    ZOD_CLASS(TCompilerAPI, zod::TzodUnitModule)
public:
    TCompilerAPI();
    ~TCompilerAPI() override;

    TCustomProjectCompiler* Compiler = nullptr; // not owned

    // The inline bootstrap of the generated code and the linked script; each
    // empty when the project links the other way.
    std::string InlineScriptTag() const;
    std::string LinkedScriptTag() const;
    std::string MetaDataTags() const;

private:
    void Declare(zod::TzodUnit& unit);
    TCustomProjectCompiler& BoundCompiler() const;
};

} // namespace orvel
