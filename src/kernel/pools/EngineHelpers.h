// Small engine helpers that live beside the pools: an ordered dot product and the extension-less path hash.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// ((0 + ax bx) + ay by) + az bz, each partial sum rounded to float.
void qmVec3DotOrdered(float* out, const Vec3& a, const Vec3& b);
// The name hash of path with '/' hashed as '\', up to (not including) the last '.' when that dot is in
// the last path component, else over the whole path. Continues from seed.
uint32_t qkPathHashNoExtension(const char* path, uint32_t seed = 0);
