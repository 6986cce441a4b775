// Writes an output under a temporary name beside it, then renames it into place: a failed or cut-short
// run leaves no half file under the real name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);
