// The clip-plane add-on: trigger planes collected from the light data's nodes, uploaded in view space.
#include "render/lighting/LightClipPlanes.h"

#include <cmath>

#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFBehaviourTriggerPlane.h"
#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightList.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/NodeReferences.h"

namespace tarsktech::lighting
{
namespace
{
void ClipPlanesReset(float planes[LIGHT_CLIP_PLANES][4])
{
    for (uint32_t i = 0; i < LIGHT_CLIP_PLANES; ++i)
    {
        planes[i][0] = planes[i][1] = planes[i][2] = 0.0f;
        planes[i][3] = 1.0f;
    }
}
} // namespace

void LightClipPlanes::Collect(LightRenderObject& light, CFEntityClass* ec, CFWorldNode* context)
{
    // Computed once on the first call; classes derived from the stock light pass through IsA as
    // well as an exact hash match.
    static const uint32_t kLight = qkNameHash("ec_stock_Light");
    // An early return changes neither plane array nor clipPlaneCount, so they keep whatever an
    // earlier call left.
    if (!(light.OptionByte() & LIGHT_OPTION_CLIP_PLANES) || !ec ||
        (ec->classHash != kLight && !ec->IsA(kLight)))
        return;
    // Both arrays are reset before collecting, so no plane from an earlier collection survives
    // past the new count.
    ClipPlanesReset(light.clipPlanesWorld);
    ClipPlanesReset(light.clipPlanesView);
    uint8_t wanted = 0;
    ReflectedParam p;
    // The wanted count is the parameter's first byte (LightParam::ClipPlaneCount carries the same
    // hash); a missing or empty parameter leaves it 0 and nothing is collected.
    if (ec->FindParam(0x814a0b70, &p) && p.Element() && p.Size() >= 1)
        wanted = *static_cast<const uint8_t*>(p.Element());
    uint32_t count = 0;
    for (uint32_t i = 0; i < wanted && i < LIGHT_CLIP_PLANES; ++i)
    {
        // Skipped references do not advance count, so found planes pack to the front: with wanted
        // 3 and the second reference unresolved, references 0 and 2 land in slots 0 and 1 and the
        // count is 2.
        if (!ec->FindParam(LIGHT_CLIP_PLANE_NODES[i], &p))
            continue;
        NodeReference* ref = p.GetNodeReference(0);
        auto* plane =
            dynamic_cast<CFBehaviourTriggerPlane*>(NodeReferenceFindBehaviour(ref, BK_TRIGGER, context));
        // A plane node without a transform has no plane to give.
        Vec4 world;
        if (!plane || plane->shape != TRIGGER_PLANE || !plane->node || !plane->node->CommittedTransform() ||
            !plane->GetWorldPlane(&world))
            continue;
        light.clipPlanesWorld[count][0] = world.x;
        light.clipPlanesWorld[count][1] = world.y;
        light.clipPlanesWorld[count][2] = world.z;
        light.clipPlanesWorld[count][3] = world.w;
        ++count;
    }
    light.clipPlaneCount = uint8_t(count);
}

uint32_t LightClipPlanes::ViewRows(LightRenderObject& light, const LightCamera& camera)
{
    // Returning 0 leaves clipPlanesView as it was; stencil-object and full-screen lights upload no
    // planes even when some were collected.
    if (!light.clipPlaneCount ||
        (light.OptionByte() & (LIGHT_OPTION_STENCIL_OBJECT | LIGHT_OPTION_FULL_SCREEN)))
        return 0;
    const Matrix44& v = camera.view;
    for (uint32_t i = 0; i < light.clipPlaneCount && i < LIGHT_CLIP_PLANES; ++i)
    {
        const float* w = light.clipPlanesWorld[i];
        // The plane's point n x d and its normal (rotation only, made unit again) into view space.
        float n[3], q[3];
        for (int k = 0; k < 3; ++k)
        {
            // The normal goes through the view matrix's upper 3x3 only (row vectors), so the view
            // translation does not touch it.
            n[k] = w[0] * v.m[0][k] + w[1] * v.m[1][k] + w[2] * v.m[2][k];
            // The normal is already rotated, so d times it plus the view translation is the plane
            // point d*n carried into view space.
            q[k] = w[3] * n[k] + v.m[3][k];
        }
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero-length normal gives a zero scale rather than a division by zero, leaving a zero
        // normal and a zero w.
        const float k = len > 0.0f ? 1.0f / len : 0.0f;
        float* out = light.clipPlanesView[i];
        for (int c = 0; c < 3; ++c)
            out[c] = n[c] * k;
        // Example: world plane (0, 0, 1, 5), identity rotation, view translation (0, 0, -10): n =
        // (0, 0, 1), q = (0, 0, -5), row (0, 0, 1, 5).
        out[3] = -(out[0] * q[0] + out[1] * q[1] + out[2] * q[2]);
    }
    // Always the full LIGHT_CLIP_PLANES rather than clipPlaneCount, so the rows past the count are
    // uploaded as well.
    return LIGHT_CLIP_PLANES;
}
} // namespace tarsktech::lighting
