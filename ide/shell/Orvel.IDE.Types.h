// Records the tool windows hand the main window with their requests.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

// One node of the unit structure view. The view owns it for as long as the
// node lives; a record whose magic is gone is stale and never read.
struct TUnitNodeData {
    static constexpr uint32_t cMagic = 0xBABECAFE;
    // 0 a group (or a structured type of no other kind), 1 the unit, 2 a
    // class, 3 a record, 4 an interface, 5 a procedure, 6 a function, 7 a field.
    enum TKind : uint8_t { nkGroup, nkUnit, nkClass, nkRecord, nkInterface, nkProcedure, nkFunction, nkField };

    uint32_t Magic = cMagic;
    uint8_t Kind = nkGroup;
    std::string Name;
    // 1-based; -1 when unknown.
    int32_t DeclarationLine = -1;
    int32_t DeclarationColumn = -1;
    int32_t ImplementationLine = -1;
    int32_t ImplementationColumn = -1;
    std::string TypeText;
    uint8_t Attributes = 0;
    // 0 private, 1 protected, 2 public, 3 published.
    uint8_t Visibility = 0;
    std::string ParameterText;

    bool IsValid() const { return Magic == cMagic; }
};

} // namespace orvel
