// Turns a read text world into the files korvo loads: "<name>_fetm.pc" holding "<name>.fetm" and
// "<name>_refm.pc" for the entity classes' records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PackageBundle.h"
#include "WorldSource.h"
#include "writers/RefDataImage.h"

struct CompiledFile
{
    std::string name; // relative to the output folder
    std::vector<uint8_t> bytes;
};

// The world file alone, in the binary form or the text form (first byte '#').
std::vector<uint8_t> WorldFileBytes(const WorldSource& world, bool text);
// Every package of the world named `name`; sectors that bundle packages are left without one.
std::vector<CompiledFile> CompileWorld(const WorldSource& world, const std::string& name, bool text);
// The built package of a bundle name (false: not built).
using BundleReader = std::function<bool(const std::string& name, std::vector<BundleEntry>* entries)>;
// The same, and for sectors that bundle built packages, their package as the loader names it: the world's
// name for an empty path, else the path's file name. False with "file:line: reason" for a missing bundle
// or an entry two bundles of one package both hold, or a model no built package holds. A texture no built
// package holds is added to `warnings` (when given) instead.
bool CompileWorld(const WorldSource& world, const std::string& name, bool text, const std::string& path,
                  const BundleReader& bundles, std::vector<CompiledFile>* files, SourceError* error,
                  std::vector<SourceError>* warnings = nullptr);
// The stored parameters of a framework data type, its ancestors' first (empty for an unknown name).
std::vector<RefDataParam> RefDataParamsOf(const std::string& className);
