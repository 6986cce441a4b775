// Turns a read text world into the files korvo loads: "<name>_fetm.pc" holding "<name>.fetm" and
// "<name>_refm.pc" for the entity classes' records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WorldSource.h"
#include "writers/RefDataImage.h"

struct CompiledFile
{
    std::string name; // relative to the output folder
    std::vector<uint8_t> bytes;
};

// The world file alone, in the binary form or the text form (first byte '#').
std::vector<uint8_t> WorldFileBytes(const WorldSource& world, bool text);
// Every package of the world named `name`.
std::vector<CompiledFile> CompileWorld(const WorldSource& world, const std::string& name, bool text);
// The stored parameters of a framework data type, its ancestors' first (empty for an unknown name).
std::vector<RefDataParam> RefDataParamsOf(const std::string& className);
