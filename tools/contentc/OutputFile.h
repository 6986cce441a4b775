// contentc's file access: sources read whole, and outputs written under a temporary name beside them, then
// renamed into place, so a failed or cut-short run leaves no half file under the real name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads a source file whole; false when it cannot be opened.
bool ReadSourceFile(const std::string& path, std::string* text);
