// The mesh overlay: its actor, its camera distance and the rectangle it draws in.
#include "behaviours/overlay/BehaviourMeshOverlay.h"

#include <algorithm>
#include <cmath>

#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

#include <cstring>
#include <new>

namespace tarsktech::overlay
{

BehaviourMeshOverlay::BehaviourMeshOverlay(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn) {}

BehaviourMeshOverlay::~BehaviourMeshOverlay()
{
    if (actor)
        actor->Release();
    actor = nullptr;
}

float MeshOverlayClassFieldOfView(float degrees)
{
    return degrees == 0.0f ? 45.0f : degrees;
}

void BehaviourMeshOverlay::Load(TokenStream* stream)
{
    BehaviourOverlay::Load(stream);
    if (!stream)
        return;
    if (stream->ReadInt())
    {
        meshKind = uint8_t(stream->ReadInt());
        if (meshKind)
        {
            meshFlags = stream->ReadInt() ? (meshFlags | 0x2) : (meshFlags & ~0x2u);
            animationHash = stream->ReadHex();
        }
        const int32_t count = stream->ReadInt();
        packageKey = uint32_t(stream->ReadInt());
        if (!ReadOverlayCount(stream, count, 2, "mesh"))
            return;
        for (int32_t i = 0; i < count; ++i)
        {
            char name[33] = {};
            stream->ReadString(name, sizeof name);
            name[sizeof name - 1] = 0;
            const float distance = stream->ReadFloat();
            if (!name[0] || std::strcmp(name, "<nomesh>") == 0)
                continue;
            if (!actor)
            {
                // Every mesh kind is drawn as a plain actor: the animated render objects are not made here.
                actor = new (std::nothrow) CFActorResource(packageKey, name, 0, 0, 0);
                if (!actor)
                    continue;
                // Unshared: the overlay's own actor (unregistered when the tables are full).
                if (ResourceManager* manager = ResourceManager::Instance())
                    manager->Register(actor, false, false);
            }
            actor->AddLOD(name, distance);
            meshFlags |= 0x1;
        }
    }
    cameraDistance = stream->ReadFloat();
    fieldOfView = stream->ReadFloat();
    cameraAngle = stream->ReadFloat();
    lightsEnabled = uint32_t(stream->ReadInt());
    if (lightsEnabled)
    {
        lightRigIndex = uint8_t(stream->ReadInt());
        lightRigId = uint16_t(stream->ReadHex() & 0xFFFF);
        lightRig = nullptr; // the world gives no light rigs yet: default object lighting
    }
    placementMode = uint32_t(stream->ReadInt());
    modelPosition.x = stream->ReadFloat();
    modelPosition.y = stream->ReadFloat();
    modelPosition.z = stream->ReadFloat();
    meshFlags |= 0x1;
    cameraChanged = 1;
}

void BehaviourMeshOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourOverlay::ApplyParameters(data, context);
    float v[2];
    if (ReadOverlayClassFloats(GetEntityClass(1), v, 2))
    {
        fieldOfView = MeshOverlayClassFieldOfView(v[0]);
        cameraDistance = v[1];
    }
    cameraChanged = 1;
}

void BehaviourMeshOverlay::Deactivate()
{
    if (actor)
        actor->Release();
    actor = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourMeshOverlay::SetMeshActor(CFActorResource* newActor)
{
    if (actor)
        actor->Release();
    actor = nullptr;
    if (newActor)
    {
        if (newActor->m_flags & RESF_SHARED)
        {
            newActor->AddRef();
            actor = newActor;
        }
        else
            actor = static_cast<CFActorResource*>(newActor->Clone(nullptr));
    }
    meshFlags |= 0x1;
    cameraChanged = 1;
}

void BehaviourMeshOverlay::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    BehaviourOverlay::CopyTo(target, context, targetNode, desc);
    auto* clone = static_cast<BehaviourMeshOverlay*>(target);
    clone->packageKey = packageKey;
    clone->fieldOfView = fieldOfView;
    clone->cameraDistance = cameraDistance;
    clone->modelRadius = modelRadius;
    clone->SetMeshActor(actor); // an unshareable actor gives the copy its own
    clone->cameraChanged = 1;
}

float BehaviourMeshOverlay::CameraDistance() const
{
    if (cameraDistance != 0.0f)
        return cameraDistance;
    if (!actor || modelRadius <= 0.0f)
        return 100.0f;
    return modelRadius / std::tan(fieldOfView * 0.017453292f * 0.5f);
}

void BehaviourMeshOverlay::SetCameraAngle(float angle)
{
    cameraAngle = angle;
    const float d = CameraDistance();
    cameraPosition = {0.0f, std::sin(angle) * d, -std::cos(angle) * d, 1.0f};
}

bool BehaviourMeshOverlay::ScreenRect(float* left, float* top, float* w, float* h)
{
    float dw = 0.0f, dh = 0.0f;
    OverlayDisplaySize(&dw, &dh);
    const ScreenParams& s = qdDisplay.screen;
    float rw = 640.0f, rh = 480.0f, sx = 1.0f, sy = 1.0f;
    GetScreenScale(&sx, &sy);
    rw = sx > 0.0f ? dw / sx : rw;
    rh = sy > 0.0f ? dh / sy : rh;
    const float kx = rw > 0.0f ? s.screenWidth / rw : 1.0f, ky = rh > 0.0f ? s.screenHeight / rh : 1.0f;
    const float width = values[OVERLAY_SCALE_X].value * this->width;
    const float height = values[OVERLAY_SCALE_Y].value * this->height;
    *left = matrix.m[3][0] * kx + s.centreX - pivotX * width * kx;
    *top = s.centreY - matrix.m[3][1] * ky - pivotY * height * ky;
    *w = width * kx;
    *h = height * ky;
    const float vx = s.originX, vy = s.originY;
    return !(*left >= vx + s.screenWidth || *top >= vy + s.screenHeight || *left + *w <= vx ||
             *top + *h <= vy);
}

void BehaviourMeshOverlay::DrawOverlay()
{
    float left = 0.0f, top = 0.0f, w = 0.0f, h = 0.0f;
    if (!ScreenRect(&left, &top, &w, &h))
        return; // off screen: nothing drawn, the viewport untouched
    qdSaveViewport();
    qdSetViewport(int32_t(left), int32_t(top), std::max(1, int32_t(w)), std::max(1, int32_t(h)));
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    if (!ApplyRenderStateBlock() && UsesDefaultRenderStates())
    {
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    }
    if (cameraChanged)
    {
        SetCameraAngle(cameraAngle);
        cameraChanged = 0;
    }
    if (actor && actor->Loaded())
    {
        qdSetCameraPosition(cameraPosition.x, cameraPosition.y, cameraPosition.z);
        qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
        actor->Render(0, 0.0f, nullptr);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
    }
    qdRestoreViewport();
    ForgetOverlayTexture();
}

} // namespace tarsktech::overlay
