/*
 * Guards a breakpoint's unit and line with its own lock, so the editor and the debugger can share
 * one object; the XML methods turn the pair into child elements and back.
 */
#include "Orvel.Debugger.Breakpoints.h"

#include "Orvel.Common.XML.h"

namespace orvel {

int32_t TBreakpoint::GetLine() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLine;
}

std::string TBreakpoint::GetUnitName() {
    std::lock_guard<std::mutex> guard(FLock);
    return FUnitName;
}

void TBreakpoint::SetLine(int32_t line) {
    std::lock_guard<std::mutex> guard(FLock);
    FLine = line;
}

void TBreakpoint::SetUnitName(const std::string& name) {
    std::lock_guard<std::mutex> guard(FLock);
    FUnitName = name;
}

void TBreakpoint::ReadFromXml(pugi::xml_node node) {
    std::string unit = GetNodeText(node, "unit");
    int32_t line = GetNodeInteger(node, "line", 0);
    // Both fields change under one lock, after parsing, so WriteToXml cannot save a new unit with
    // an old line.
    std::lock_guard<std::mutex> guard(FLock);
    FUnitName = std::move(unit);
    FLine = line;
}

void TBreakpoint::WriteToXml(pugi::xml_node node) {
    std::lock_guard<std::mutex> guard(FLock);
    SetNodeText(node, "unit", FUnitName);
    SetNodeText(node, "line", std::to_string(FLine));
}

} // namespace orvel
