// The entries of built packages, read back so that a world's sector package can carry them (its
// strings, fonts and textures): one loaded place for what a sector needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BundleEntry
{
    uint32_t nameHash = 0;
    uint32_t tag = 0;
    uint32_t languages = 0;
    uint32_t value = 0;
    bool compressed = false; // stored compressed in its package, so kept compressed where it is carried
    std::vector<uint8_t> data; // unpacked
};

// Reads every entry of the package file; false when it is missing or damaged.
bool ReadPackageEntries(const std::string& path, std::vector<BundleEntry>* entries);
