// The ribbon effects' shared drawing and node helpers.
#include "effects/EffectDraw.h"

#include <cmath>

#include "app/VertexPool.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "kernel/qmVector.h"
#include "kernel/services/qkResourceTable.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// Clears the run first, so every failed return leaves at null and room 0. The world's pool is used
// only when its stride matches the 36-byte EffectVertex. Otherwise the display's pool3d is tried
// under the same stride test, and false comes back when neither fits.
bool EffectVertexRun::Reserve(CFWorldNode* node, uint32_t count)
{
    at = nullptr;
    room = 0;
    world = node && node->data ? node->World() : nullptr;
    pool = world ? world->DynamicVertexPool() : nullptr;
    // inWorld picks both the reservation call here and the commit path in Commit, so a run always
    // commits to the pool it was reserved from.
    inWorld = pool && pool->Stride() == sizeof(EffectVertex);
    if (!inWorld)
    {
        DisplayManager* display = GetDisplayManager();
        pool = display && display->pool3d.Stride() == sizeof(EffectVertex) ? &display->pool3d : nullptr;
    }
    if (!pool)
        return false;
    // The two reserve calls take their arguments in opposite order: the world's takes the room
    // pointer first, the pool's takes the count first.
    uint8_t* memory = inWorld ? world->ReserveDynamicVertices(&room, count) : pool->Reserve(count, &room);
    if (!memory)
    {
        room = 0;
        return false;
    }
    at = reinterpret_cast<EffectVertex*>(memory);
    return true;
}

// Clamps count to the reserved room, so asking for 50 with room 40 draws 40. The world path
// commits even a count of 0, while the display pool path skips it. The run is emptied afterwards
// and must be reserved again before reuse.
void EffectVertexRun::Commit(uint32_t count, uint32_t primitive, const char* name)
{
    if (count > room)
        count = room;
    if (inWorld && world)
        world->CommitDynamicVertices(count, primitive, name);
    else if (pool && count)
        pool->Draw(count, primitive);
    at = nullptr;
    room = 0;
}

// A node whose ApplyRenderStates returns true, or that carries kEffectNodeKeepStates, gets no
// defaults. Otherwise blending is switched on for every mode but 4; mode 4 still goes through as
// the blend mode.
void EffectApplyStates(CFWorldNode* node, uint32_t depthWrites, uint32_t blendMode)
{
    const bool withNode = node && node->data;
    if (withNode && node->ApplyRenderStates())
        return;
    if (withNode && (node->StateFlags() & kEffectNodeKeepStates))
        return;
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, depthWrites, 0);
    qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
}

uint32_t EffectDeviceColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // The colour tables are filled lazily, on the first colour asked for.
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    return qdEngineColour(r, g, b, a);
}

TextureHandle* EffectTextureOf(void* bound)
{
    // Reads the record's type before casting, so the bound pointer must start with a
    // QkResourceRecord.
    auto* r = static_cast<QkResourceRecord*>(bound);
    return r && r->type == QK_RES_TEXTURE ? static_cast<TextureHandle*>(bound) : nullptr;
}

Vec4 EffectNodePosition(CFWorldNode* node)
{
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            return Vec4{t->position.x, t->position.y, t->position.z, 1.0f};
    return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

void EffectNodeRotation(CFWorldNode* node, Matrix44* out)
{
    *out = qmIdentityMatrix;
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
        {
            t->GetMatrixNoScale(*out);
            // Zeroing the translation row leaves a pure rotation; without a node or transform the
            // result stays the identity.
            out->m[3][0] = out->m[3][1] = out->m[3][2] = 0.0f;
        }
}

const Vec4* EffectNodeMotion(CFWorldNode* node)
{
    if (!node || !node->data)
        return nullptr;
    Transform* t = node->CommittedTransform();
    // Only moving transforms carry a velocity, so the flag is checked before the downcast.
    return t && (t->flags & TRANSFORM_MOVING) ? &static_cast<MovingTransform*>(t)->velocity : nullptr;
}

uint32_t EffectNodeState(CFWorldNode* node)
{
    return node && node->data ? node->StateFlags() : 0u;
}

void EffectSetNodeBounds(CFWorldNode* node, const Vec4& min, const Vec4& max, const float* radius)
{
    if (!node || !node->data || (node->StateFlags() & kEffectNodeKeepBounds))
        return;
    // Writes into the node data's per-slot box and radius arrays; a null radius leaves the stored
    // radius as it was.
    NodeBox& box = node->data->box[node->slot];
    box.min = min;
    box.max = max;
    if (radius)
        node->data->radius[node->slot] = *radius;
}

Vec4 EffectCameraRow(int row)
{
    // row must be 0, 1 or 2; the value is used as an index without a check.
    const Matrix44& m = qdDisplay.transforms.cameraOrientation;
    return {m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

Vec4 EffectCameraPosition()
{
    const Vec4& p = qdDisplay.transforms.cameraPosition;
    return {p.x, p.y, p.z, 1.0f};
}

Vec4 EffectUnit(const Vec4& a)
{
    Vec3 v = {a.x, a.y, a.z}, out = {0.0f, 0.0f, 0.0f};
    qmVec3Normalise(out, v);
    // The result is a direction, so w is set to 0.
    return {out.x, out.y, out.z, 0.0f};
}
