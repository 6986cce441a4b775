// Stencil shadow volumes.
#include "actor/qActorShadow.h"

#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"

#include <cmath>

namespace
{
// Engine codes of the stencil states.
constexpr uint32_t kAlways = 1, kNotEqual = 7;
constexpr uint32_t kKeep = 0, kIncr = 6, kDecr = 7;
// Begin pushes counter-clockwise culling; a mesh volume draws with culling off and two-sided
// stencil, a soft-skin volume draws each primitive twice, clockwise then counter-clockwise.
constexpr uint32_t kCullNone = 0, kCullCcw = 1, kCullCw = 2;
constexpr uint32_t kTriangleList = 4;

// Vertex and pixel shader per light type; qActorSetShadowShaders only fills types 1 to 3.
ShaderRecord* g_shadowShaders[4][2] = {};

// Every public entry does nothing (or returns 0) when the display has no stencil bits.
bool HasStencil()
{
    return qdDisplay.stencilBits != 0;
}

void SetStencil(uint32_t id, uint32_t value)
{
    qdApplyRenderState(id, value, 0);
}

// The light vector and type of the shadow light; false without a light.
bool ShadowLight(float out[4], uint32_t* type)
{
    // Directional lights give the negated, normalised position with w 0, point lights the raw
    // position with w 1, other types their normalised second vector; a zero-length vector gives
    // zeros instead of a division by zero.
    const ActorLight* light = qActorShadowLight();
    if (!light || light->type == QA_LIGHT_NONE)
        return false;
    auto normalised = [&](const Vec4& v)
    {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float k = l > 0.0f ? 1.0f / l : 0.0f;
        out[0] = v.x * k, out[1] = v.y * k, out[2] = v.z * k, out[3] = 0.0f;
    };
    switch (light->type)
    {
    case QA_LIGHT_DIRECTIONAL:
        normalised({-light->position.x, -light->position.y, -light->position.z, 0});
        break;
    case QA_LIGHT_POINT:
        out[0] = light->position.x, out[1] = light->position.y, out[2] = light->position.z, out[3] = 1.0f;
        break;
    default:
        normalised(light->second);
        break;
    }
    *type = light->type;
    return true;
}

// A missing shader or a constant the shader lacks (blockKind 0) is skipped without error.
void SetConstant(ShaderRecord* shader, const char* name, const float* v, bool matrix)
{
    if (!shader)
        return;
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, shader, name, 0);
    if (!h.blockKind)
        return;
    if (matrix)
        qdSetShaderConstantMatrix(shader, h, *reinterpret_cast<const Matrix44*>(v));
    else
        qdSetShaderConstantVector(shader, h, v);
}

// Shaders and constants of a volume draw; false without a light.
bool PrepareVolume(const Matrix44& world)
{
    // Shaders are bound only when registered for the light's type, otherwise the current ones
    // stay; the constants go to whatever vertex shader is current afterwards.
    float light[4];
    uint32_t type = 0;
    if (!ShadowLight(light, &type))
        return false;
    if (ShaderRecord* vs = g_shadowShaders[type][0])
        qdSetVertexShader(vs, 0);
    if (ShaderRecord* ps = g_shadowShaders[type][1])
        qdSetPixelShader(ps, 0);
    qdSetProjectionMode(1, 0);
    qdSetWorldMatrix(world);
    ShaderRecord* vs = qdGetVertexShader();
    const ActorRenderState& r = qActorRenderModuleState();
    // cExtrude carries extrude and extrudeScale in x and y, zeros in z and w.
    const float extrude[4] = {r.extrude, r.extrudeScale, 0.0f, 0.0f};
    // Refreshed first so cProj gets the current view-projection, not a stale one.
    qRefreshViewProjection();
    SetConstant(vs, "cProj", &qdDisplay.transforms.viewProjection.m[0][0], true);
    SetConstant(vs, "cLightData", light, false);
    SetConstant(vs, "cExtrude", extrude, false);
    return true;
}
} // namespace

void qActorSetExtrude(float value)
{
    // Read by PrepareVolume into cExtrude on the next volume draw.
    qActorRenderModuleState().extrude = value;
}

void qActorSetExtrudeScale(float value)
{
    qActorRenderModuleState().extrudeScale = value;
}

void qActorSetShadowColour(uint8_t red, uint8_t green, uint8_t blue)
{
    // Used by qActorShadowFill, each component scaled by 127.
    uint8_t* c = qActorRenderModuleState().shadowColour;
    c[0] = red, c[1] = green, c[2] = blue;
}

void qActorSetShadowShaders(uint32_t lightType, ShaderRecord* vertex, ShaderRecord* pixel)
{
    // Any other light type is ignored.
    if (lightType >= 1 && lightType <= 3)
        g_shadowShaders[lightType][0] = vertex, g_shadowShaders[lightType][1] = pixel;
}

int qActorShadowBegin()
{
    if (!HasStencil())
        return 0;
    // Stencil cleared to 128 so volume increments and decrements move pixels away from it and
    // back; the fill later draws where the value is not 128.
    qdClear(0, 0, 0, 0, 1.0f, 128, QD_CLEAR_STENCIL);
    // Culling and depth writes are pushed and locked here and unlocked and popped in
    // qActorShadowEnd, so the two must be called as a pair.
    qdPushRenderState(QD_RS_CULL, kCullCcw, 0);
    qdLockRenderState(QD_RS_CULL);
    qdPushRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    qdLockRenderState(QD_RS_DEPTH_WRITE);
    SetStencil(QD_RS_STENCIL_MODE, 1);
    SetStencil(QD_RS_STENCIL_FAIL, kKeep);
    SetStencil(QD_RS_STENCIL_ZFAIL, kKeep);
    SetStencil(QD_RS_STENCIL_PASS, kKeep);
    SetStencil(QD_RS_STENCIL_FUNC, kAlways);
    SetStencil(QD_RS_STENCIL_READ_MASK, 0xFF);
    SetStencil(QD_RS_STENCIL_WRITE_MASK, 0xFF);
    SetStencil(QD_RS_STENCIL_REF, 0);
    return 1;
}

void qActorShadowEnd()
{
    if (!HasStencil())
        return;
    SetStencil(QD_RS_STENCIL_MODE, 0);
    SetStencil(QD_RS_STENCIL_FAIL, kKeep);
    qdUnlockRenderState(QD_RS_CULL);
    qdUnlockRenderState(QD_RS_DEPTH_WRITE);
    // Marked dirty after unlocking so the popped values are sent to the display again.
    qdMarkRenderStateDirty(QD_RS_CULL);
    qdMarkRenderStateDirty(QD_RS_DEPTH_WRITE);
    qdPopRenderState(QD_RS_CULL);
    qdPopRenderState(QD_RS_DEPTH_WRITE);
}

void qActorShadowFill(uint32_t alpha)
{
    if (!HasStencil())
        return;
    // Draws only where the stencil was left different from 128, which is where front and back
    // volume faces did not cancel.
    SetStencil(QD_RS_STENCIL_FUNC, kNotEqual);
    SetStencil(QD_RS_STENCIL_REF, 128);
    SetStencil(QD_RS_STENCIL_PASS, kKeep);
    qdPushRenderState(QD_RS_LIGHTING, 0, 0);
    qdPushRenderState(QD_RS_DEPTH_TEST, kAlways, 0);
    const uint8_t* c = qActorRenderModuleState().shadowColour;
    // Colour values 0..127 map to 0..1 and 127 or more clamps to 1; 64 becomes about 0.504.
    auto unit = [](uint32_t v) { return v >= 127 ? 1.0f : float(v) / 127.0f; };
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0); // the quad covers the screen
    qdFillScreen(unit(c[0]), unit(c[1]), unit(c[2]), unit(alpha), 0.1f, 0, 0.0f, 0.0f);
    qdPopProjectionMode();
    qdPopRenderState(QD_RS_DEPTH_TEST);
    qdPopRenderState(QD_RS_LIGHTING);
}

// Null world uses the identity. Front faces increment and back faces decrement in one two-sided
// stencil draw; the volume's index count must be at least 3 and within the index buffer.
int qActorDrawMeshShadow(const ActorModel* model, uint8_t* mesh, const Matrix44* world)
{
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, mesh);
    const uint8_t* volume = model->image.Link(mesh, QA_MESH_SHADOW);
    if (!refs || !volume || !refs->shadowVertices || !refs->shadowIndices)
        return 0;
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (!PrepareVolume(world ? *world : identity))
        return 0;
    const uint32_t indices = qaU32(volume, QA_SHADOW_INDEX_COUNT);
    if (refs->shadowIndices->count < indices || indices < 3)
        return 0; // the buffer holds less than the volume asks
    qdSetVertexBuffer(refs->shadowVertices);
    qdSetIndexBuffer(refs->shadowIndices);
    qdApplyRenderState(QD_RS_CULL, kCullNone, 0);
    SetStencil(QD_RS_STENCIL_MODE, 2);
    SetStencil(QD_RS_STENCIL_PASS, kIncr);
    SetStencil(QD_RS_BACK_STENCIL_PASS, kDecr);
    SetStencil(QD_RS_STENCIL_FUNC, kAlways);
    SetStencil(QD_RS_BACK_STENCIL_FUNC, kAlways);
    SetStencil(QD_RS_STENCIL_FAIL, kKeep);
    SetStencil(QD_RS_BACK_STENCIL_FAIL, kKeep);
    SetStencil(QD_RS_STENCIL_ZFAIL, kKeep);
    SetStencil(QD_RS_BACK_STENCIL_ZFAIL, kKeep);
    qdCommitShaderConstants(qdGetVertexShader());
    // indices / 3 triangles are drawn, so leftover indices are ignored.
    const int drew = qdDrawIndexedPrimitive(kTriangleList, 0, refs->shadowVertices->count, 0, indices / 3);
    // Back to the one-sided stencil mode Begin set.
    SetStencil(QD_RS_STENCIL_MODE, 1);
    return drew;
}

// Each shadow primitive reads its slot count at byte 0, first index at 4, index count at 8 and
// slot bytes from 16, then draws twice, clockwise culling with increment and counter-clockwise
// with decrement.
int qActorDrawSoftSkinShadow(ActorInstance* instance, const ActorModel* model, uint8_t* skin)
{
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, skin);
    const uint8_t* volume = model->image.Link(skin, QA_SKIN_SHADOW);
    if (!refs || !volume || !refs->shadowVertices || !refs->shadowIndices || !instance)
        return 0;
    if (!PrepareVolume(instance->root))
        return 0;
    qdSetVertexBuffer(refs->shadowVertices);
    qdSetIndexBuffer(refs->shadowIndices);
    const uint8_t* prims = model->image.Link(volume, QA_SHADOW_PRIMS);
    const uint32_t count = qaU32(volume, QA_SHADOW_PRIM_COUNT);
    const uint32_t available = refs->shadowIndices->count;
    int drew = 0;
    for (uint32_t i = 0; prims && i < count; ++i)
    {
        const uint8_t* p = prims + size_t(i) * QA_SHADOW_PRIM_SIZE;
        if (!(qActorFlags(model) & QA_MF_NO_BONE_UPLOAD))
        {
            // The shadow primitive's slot list sits where a skin primitive keeps its own.
            uint8_t asSkin[QA_SKIN_PRIM_SIZE] = {};
            // A slot count at or above the maximum becomes 0, so no slots are copied.
            asSkin[QA_SKIN_PRIM_SLOT_COUNT] = uint8_t(qaU32(p, 0) < QA_SKIN_PRIM_MAX_SLOTS ? qaU32(p, 0) : 0);
            for (uint32_t s = 0; s < asSkin[QA_SKIN_PRIM_SLOT_COUNT] && 16 + s < QA_SHADOW_PRIM_SIZE; ++s)
                asSkin[QA_SKIN_PRIM_SLOTS + s] = p[16 + s];
            qActorUploadBonePalette(qdGetVertexShader(), asSkin, instance->skinning, instance->skinningCount);
        }
        const uint32_t first = qaU32(p, 4), n = qaU32(p, 8);
        // Primitives with fewer than 3 indices or reaching past the index buffer are skipped;
        // comparing with available - first avoids an overflow in first + n.
        if (n < 3 || first > available || n > available - first)
            continue;
        qdCommitShaderConstants(qdGetVertexShader());
        SetStencil(QD_RS_STENCIL_PASS, kIncr);
        qdApplyRenderState(QD_RS_CULL, kCullCw, 0);
        drew |= qdDrawIndexedPrimitive(kTriangleList, 0, refs->shadowVertices->count, first, n / 3);
        SetStencil(QD_RS_STENCIL_PASS, kDecr);
        qdApplyRenderState(QD_RS_CULL, kCullCcw, 0);
        drew |= qdDrawIndexedPrimitive(kTriangleList, 0, refs->shadowVertices->count, first, n / 3);
    }
    return drew;
}

// Only the first call of a pass begins; later calls return 0 until qActorShadowPassStop, and the
// flag is set even when Begin returns 0 for lack of stencil.
int qActorShadowPassStart()
{
    ActorRenderState& r = qActorRenderModuleState();
    if (r.shadowPassStarted)
        return 0;
    r.shadowPassStarted = true;
    return qActorShadowBegin();
}

void qActorShadowVolumeStates()
{
    if (!qActorRenderModuleState().shadowPassStarted || !HasStencil())
        return;
    // Colour writes are pushed off and locked and texture stage 0 is cleared, so volume draws
    // touch only the stencil.
    qdPushRenderState(QD_RS_COLOUR_WRITE, 0, 0);
    qdLockRenderState(QD_RS_COLOUR_WRITE);
    qdPushRenderState(QD_RS_DEPTH_TEST, 4, 0);
    qdLockRenderState(QD_RS_DEPTH_TEST);
    qdSetTexture(0, nullptr);
}

void qActorShadowPassStop()
{
    ActorRenderState& r = qActorRenderModuleState();
    // Stop without a started pass does nothing, so Begin and End stay paired.
    if (!r.shadowPassStarted)
        return;
    qActorShadowEnd();
    r.shadowPassStarted = false;
}

void qActorShadowPassFill(uint32_t pass)
{
    // Fills only between qActorShadowPassStart and qActorShadowPassStop.
    if (qActorRenderModuleState().shadowPassStarted)
        qActorShadowFill(pass);
}
