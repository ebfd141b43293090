// The environment's source rewrites as the main window's project commands
// use them: the editors provide them (they edit open pages, undoably); the
// window asks for one object per call and drops it. Without the editors
// (a window driven without them) there is none, and the commands rename
// only the items.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zod {
class TSymbol;
}

namespace orvel {

class TOrvelProject;
class TOrvelProjectFile;
class TPageInfoList;

class IOrvelRefactor {
public:
    virtual ~IOrvelRefactor() = default;
    // Adds the unit to the uses clause of the main program of that name;
    // true when the unit is named there afterwards (or used anywhere).
    virtual bool AddUnitToProgramUses(const std::string& programName, const std::string& unitName) = 0;
    // The unit leaves the main program's uses clause / takes the new name
    // there; false when this service cannot (the window then edits the
    // program's text itself).
    virtual bool RemoveUnitFromProgramUses(const std::string& /*programName*/, const std::string& /*unitName*/) {
        return false;
    }
    virtual bool RenameUnitInProgramUses(const std::string& /*programName*/, const std::string& /*oldName*/,
                                         const std::string& /*newName*/) {
        return false;
    }
    // The unit leaves every uses clause of the item's text (the item's
    // source, or its page's); false when no clause listed it.
    virtual bool RemoveUnitFromUses(TOrvelProjectFile* /*item*/, const std::string& /*unitName*/) { return false; }
    // Every identifier of the unit (empty: of every unit of the project)
    // spelled as declared. Raises "Unit not found [%s]" for an unknown unit.
    virtual void SynchronizeIdentifierCase(const std::string& /*unitName*/) {}
    virtual void RenameProject(const std::string& /*newName*/) {}
    // An empty new name asks for one.
    virtual void RenameSymbol(zod::TSymbol* symbol, const std::string& newName) = 0;
    // The unit's header, every reference to it (uses clauses included), the
    // texts generated with its name, the item and its page. Raises "The
    // program can not be compiled internally" without a compiled program.
    virtual void RenameUnitFile(TOrvelProjectFile* item, const std::string& newName) = 0;
};

using TRefactorFactory = std::function<std::unique_ptr<IOrvelRefactor>(TOrvelProject* project, TPageInfoList* pages)>;
void SetRefactorFactory(TRefactorFactory factory);
// Null while no factory is installed.
std::unique_ptr<IOrvelRefactor> CreateRefactorService(TOrvelProject* project, TPageInfoList* pages);

} // namespace orvel
