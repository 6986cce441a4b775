// The cascade views of a cascaded shadow: up to four shadow cameras, remade when the count changes.
#pragma once

#include <cstdint>

#include "render/lighting/ShadowCamera.h"

namespace tarsktech::lighting
{
class CascadeSet
{
  public:
    static constexpr uint32_t MaxCascades = 4;

    CascadeSet() = default;
    CascadeSet(const CascadeSet&) = delete;
    CascadeSet& operator=(const CascadeSet&) = delete;
    ~CascadeSet();

    // A count other than the current one frees the cascades and makes min(n, 4) new ones (from the
    // "Render" descriptor); false when that allocation failed (no cascades then).
    bool SetCount(uint32_t n);
    // Split distances over the cascades (at least one): out needs count + 1 floats.
    void SplitDistances(float* out, float lambda, float n, float f) const;

    ShadowCamera* cascades = nullptr;
    uint32_t count = 0;
    uint32_t requested = 0;
};
} // namespace tarsktech::lighting
