// The ordered dot product and the extension-less path hash.
#include "kernel/pools/EngineHelpers.h"

#include "kernel/qkNameHash.h"

#include <cstring>

void qmVec3DotOrdered(float* out, const Vec3& a, const Vec3& b)
{
    float sum = 0.0f; // float steps, no contraction: each partial sum is rounded
    sum = sum + a.x * b.x;
    sum = sum + a.y * b.y;
    sum = sum + a.z * b.z;
    *out = sum;
}

uint32_t qkPathHashNoExtension(const char* path, uint32_t seed)
{
    if (!path)
        return seed;
    const char* dot = std::strrchr(path, '.');
    if (dot)
        for (const char* c = dot + 1; *c; ++c)
            if (*c == '/' || *c == '\\')
            {
                dot = nullptr; // the dot belongs to a folder name
                break;
            }
    int length = dot ? int(dot - path) : -1;
    return qkNameHashReplaceChar(path, '/', '\\', seed, length);
}
