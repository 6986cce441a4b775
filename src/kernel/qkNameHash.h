// Name hash and raw CRC-32: the identity of every named thing, stored in data files.
#pragma once

#include <cstddef>
#include <cstdint>

// maxLength -1 means no limit; seed 0 starts a fresh hash. Every variant continues
// from its seed, so a hash can be extended piecewise.
uint32_t qkNameHash(const char* name, uint32_t seed = 0, int maxLength = -1);
uint32_t qkCrc32(const void* data, size_t length, uint32_t seed = 0);
uint32_t qkStrCrc32(const char* text, uint32_t seed = 0, int maxLength = -1);
uint32_t qkNameHashReplaceChar(const char* text, char from, char to, uint32_t seed = 0, int maxLength = -1);
// '/' hashes as '\', so "Data/Abc" and "Data\Abc" agree.
uint32_t qkPathHash(const char* text, uint32_t seed = 0);

// The stored CRC table (polynomial 0x04C11DB7, most-significant bit first).
extern const uint32_t qkCrcTable[256];

// Continues a hash with "_" and the current language's suffix ("uk", "f", ... for languages
// 1-23); outside 1-23 only the "_" is added. The hash of name + "_" + suffix.
uint32_t qkLocalisedHash(uint32_t hash);
// The same for a given language.
uint32_t qkLocalisedHashFor(uint32_t hash, int language);
