// The projected-shadow state: set by the shadow-map projector's pass and by the props it falls on.
#include "display/qdProjectedShadow.h"

namespace
{
ProjectedShadowState sShadow;
} // namespace

const ProjectedShadowState& qdProjectedShadow()
{
    return sShadow;
}

void qdSetShadowGeneration(bool on, float bias)
{
    sShadow.generating = on;
    sShadow.bias = on ? bias : 0.0f;
}

void qdSetProjectedShadow(RenderTarget* texture, const void* light, const Matrix44& viewProjection,
                          const Matrix44& projection)
{
    sShadow.texture = texture;
    sShadow.light = light;
    sShadow.matrices[0] = viewProjection;
    sShadow.matrices[1] = projection;
}

void qdClearProjectedShadow()
{
    sShadow.texture = nullptr;
    sShadow.light = nullptr;
}
