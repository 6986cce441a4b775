// Cascade views.
#include "render/lighting/CascadeSet.h"

#include <new>

#include "kernel/qkMemory.h"

namespace tarsktech::lighting
{
namespace
{
// Each camera is destroyed before the raw block is freed, and the pointer and count are reset so
// that a second call does nothing.
void FreeCascades(ShadowCamera*& cascades, uint32_t& count)
{
    for (uint32_t i = 0; i < count; ++i)
        cascades[i].~ShadowCamera();
    qkFree(cascades);
    cascades = nullptr;
    count = 0;
}
} // namespace

CascadeSet::~CascadeSet()
{
    FreeCascades(cascades, count);
}

bool CascadeSet::SetCount(uint32_t n)
{
    // Nothing changes when n is the requested count and cascades exist or n is 0; a requested
    // count whose allocation failed is tried again.
    if (n == requested && (count || n == 0))
        return true;
    FreeCascades(cascades, count);
    requested = n;
    // Counts over MaxCascades are clamped while requested keeps n, e.g. 6 makes 4 cameras and
    // records 6.
    const uint32_t wanted = n < MaxCascades ? n : MaxCascades;
    if (wanted == 0)
        return true;
    // Raw 16-byte-aligned storage; the cameras are constructed in place below and destroyed by
    // FreeCascades.
    void* storage = qkAllocate(sizeof(ShadowCamera) * wanted, qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 16,
                               "CascadeSet", 0);
    if (!storage)
        return false;
    cascades = static_cast<ShadowCamera*>(storage);
    for (uint32_t i = 0; i < wanted; ++i)
        new (&cascades[i]) ShadowCamera();
    count = wanted;
    return true;
}

void CascadeSet::SplitDistances(float* out, float lambda, float n, float f) const
{
    ShadowCamera::SplitDistances(out, static_cast<int>(count), lambda, n, f);
}
} // namespace tarsktech::lighting
