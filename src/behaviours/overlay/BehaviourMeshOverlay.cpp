// The mesh overlay: its actor, its camera distance and the rectangle it draws in.
#include "behaviours/overlay/BehaviourMeshOverlay.h"

#include <algorithm>
#include <cmath>

#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "behaviours/overlay/OverlayClassParams.h"
#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "world/CFMode_World.h"
#include "world/Transform.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "app/managers/DisplayManager.h"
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
    // The actor and animation are released before the light rig is freed. Each of these helpers
    // nulls its pointer, so calling them again does nothing.
    ReleaseActor();
    FreeLightRig();
}

void BehaviourMeshOverlay::ReleaseActor()
{
    // The animation link is dropped before the actor that uses it.
    if (animation)
        animation->Release();
    animation = nullptr;
    if (actor)
        actor->Release();
    actor = nullptr;
}

CFActorResource* BehaviourMeshOverlay::CreateActor(const char* name)
{
    CFActorResource* made = nullptr;
    // meshKind 0 builds a plain actor from the name. A nonzero kind builds a graph resource when
    // meshFlags bit 0x2 is set, else an animated one, both keyed by the name's hash.
    if (!meshKind)
        made = new (std::nothrow) CFActorResource(packageKey, name, 0, 0, 0);
    else if (meshFlags & 0x2)
        made = new (std::nothrow) CFActorGraphResource(packageKey, qkNameHash(name), 0, 0, 0);
    else
        made = new (std::nothrow) CFActorAnimResource(packageKey, qkNameHash(name), 0, 0, 0);
    if (!made)
        return nullptr;
    // Unshared: the overlay's own actor (unregistered when the tables are full).
    if (ResourceManager* manager = ResourceManager::Instance())
        manager->Register(made, false, false);
    if (meshKind)
    {
        // The animations come from anim data named after the mesh; the link keeps its own reference.
        animation = made->SetAnimData(packageKey, qkNameHash(name), (meshFlags & 0x4) != 0);
        // The extra reference matches the Release in ReleaseActor.
        if (animation)
            animation->AddRef();
    }
    return made;
}

void BehaviourMeshOverlay::FreeLightRig()
{
    qkFree(lightRig);
    lightRig = nullptr;
}

void BehaviourMeshOverlay::SetLightRig(uint8_t index, uint16_t id)
{
    // A changed id alone keeps the current rig and only stores the id. A changed index frees the
    // rig and asks the node's world for a new list of 10. Index 0, or no world, leaves no rig.
    if (index == lightRigIndex && id == lightRigId)
        return;
    lightRigId = id;
    if (index == lightRigIndex)
        return;
    FreeLightRig();
    lightRigIndex = index;
    CFMode_World* world = node && node->IsValid() && node->data ? node->World() : nullptr;
    if (index && world)
        lightRig = world->CreateLightList(index, 10);
}

float MeshOverlayClassFieldOfView(float degrees)
{
    // Zero means unset and gives 45 degrees.
    return degrees == 0.0f ? 45.0f : degrees;
}

void BehaviourMeshOverlay::Load(TokenStream* stream)
{
    BehaviourOverlay::Load(stream);
    if (!stream)
        return;
    // A zero first value skips the whole mesh block, leaving meshKind, packageKey and the actor as
    // they were.
    if (stream->ReadInt())
    {
        meshKind = uint8_t(stream->ReadInt());
        if (meshKind)
        {
            // The next value sets or clears bit 0x2, which CreateActor and Activate read.
            meshFlags = stream->ReadInt() ? (meshFlags | 0x2) : (meshFlags & ~0x2u);
            animationHash = stream->ReadHex();
        }
        const int32_t count = stream->ReadInt();
        packageKey = uint32_t(stream->ReadInt());
        // If the count is rejected, the rest of the record stays unread and the camera and light
        // fields keep their old values.
        if (!ReadOverlayCount(stream, count, 2, "mesh"))
            return;
        for (int32_t i = 0; i < count; ++i)
        {
            char name[33] = {};
            stream->ReadString(name, sizeof name);
            name[sizeof name - 1] = 0;
            const float distance = stream->ReadFloat();
            // The distance is read before the skip check, so skipped entries still use up their
            // tokens.
            if (!name[0] || std::strcmp(name, "<nomesh>") == 0)
                continue;
            // The first usable name makes the actor and every later name adds a level of detail.
            // If making fails, the next name tries again.
            if (!actor && !(actor = CreateActor(name)))
                continue;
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
        FreeLightRig();
        // The rig comes from the stream owner's world here, not the node's.
        if (auto* world = static_cast<CFMode_World*>(stream->Owner()); world && lightRigIndex)
            lightRig = world->CreateLightList(lightRigIndex, 10);
    }
    placementMode = uint32_t(stream->ReadInt());
    modelPosition.x = stream->ReadFloat();
    modelPosition.y = stream->ReadFloat();
    modelPosition.z = stream->ReadFloat();
    // Bit 0x1 is set whenever the mesh may have changed and is cleared once a loaded actor is
    // drawn. cameraChanged makes the next draw recompute the camera.
    meshFlags |= 0x1;
    cameraChanged = 1;
}

void BehaviourMeshOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourOverlay::ApplyParameters(data, context);
    // Nothing from the class applies unless it holds a "WorldNodeMeshOverlay" entry. cameraChanged
    // is set either way.
    CFEntityClass* c = OverlayClassOf(data, "WorldNodeMeshOverlay");
    if (c)
    {
        float degrees = 0.0f;
        if (OverlayClassFloat(c, "m_fieldOfView", &degrees))
            fieldOfView = MeshOverlayClassFieldOfView(degrees);
        OverlayClassFloat(c, "m_cameraDistance", &cameraDistance);
        uint32_t u = 0;
        if (OverlayClassUInt(c, "m_meshKind", &u))
            meshKind = uint8_t(u);
        OverlayClassUInt(c, "m_lightsEnabled", &lightsEnabled);
        OverlayClassUInt(c, "m_packageMode", &packageKey);
        uint32_t index = 0, id = 0;
        OverlayClassUInt(c, "m_lightRigIndex", &index);
        OverlayClassUInt(c, "m_lightRigId", &id);
        id &= 0xFFFF;
        // Only the low 16 bits of the id are used, and an id of 0 becomes 0xFFFF, the same value
        // CopyTo resets to.
        SetLightRig(uint8_t(index), uint16_t(id == 0 ? 0xFFFF : id));
        CFResource* model = OverlayClassResource(c, "m_model");
        if (model && model->m_type == RES_TYPE_ACTOR)
            SetMeshActor(static_cast<CFActorResource*>(model)); // shared when marked so, else its own copy
    }
    cameraChanged = 1;
}

void BehaviourMeshOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourOverlay::Activate(world, a, b);
    if (!actor)
        return;
    if (animation)
        actor->SetAnimSource(animation);
    // An animation is played only for an actor flagged as animated that really is a
    // CFActorAnimResource, and only when a hash was loaded. Play mode 2 is used when bit 0x2 is
    // set, else mode 1.
    auto* animated = (actor->m_flags2 & ACTOR2_ANIMATED) ? dynamic_cast<CFActorAnimResource*>(actor) : nullptr;
    if (!animated || !animationHash)
        return;
    if (const uint8_t* anim = animated->FindAnimByHashInTree(animationHash, 1))
        animated->PlayAnimation(anim, (meshFlags & 0x2) ? 2u : 1u, 0, 0.0f, 1.0f, 0.0f, nullptr);
}

void BehaviourMeshOverlay::Deactivate()
{
    // With the actor released, a later Activate does nothing here until a new actor is set or
    // loaded.
    ReleaseActor();
    BehaviourOverlay::Deactivate();
}

int BehaviourMeshOverlay::SetMesh(uint32_t meshHash)
{
    // Returns 0 without an actor, 1 once the mesh is set.
    if (!actor)
        return 0;
    actor->SetMesh(meshHash, 0);
    meshFlags |= 0x1;
    cameraChanged = 1;
    return 1;
}

void BehaviourMeshOverlay::UpdateOverlayTransform()
{
    BehaviourOverlay::UpdateOverlayTransform();
    // When Update returns false the actor is not animated this frame.
    if (!actor || !actor->Update(FrameDeltaTime))
        return;
    actor->Animate(FrameDeltaTime);
    if (!(actor->m_flags1 & ACTOR_SKIP_FRAME)) // the actor keeps its matrices
        actor->UpdateNodeMatrices(0, 1);
}

void BehaviourMeshOverlay::SetMeshActor(CFActorResource* newActor)
{
    // The old animation link is released too, so animation is null afterwards. A null newActor
    // just leaves the overlay without an actor.
    ReleaseActor(); // the old actor's animations go with it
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
    // target must be a BehaviourMeshOverlay.
    auto* clone = static_cast<BehaviourMeshOverlay*>(target);
    clone->packageKey = packageKey;
    clone->fieldOfView = fieldOfView;
    clone->cameraDistance = cameraDistance;
    clone->modelRadius = modelRadius;
    clone->meshKind = meshKind;
    clone->cameraAngle = cameraAngle;
    clone->placementMode = placementMode;
    clone->modelPosition = modelPosition;
    clone->lightsEnabled = lightsEnabled;
    // This also releases the copy's old actor and animation.
    clone->SetMeshActor(actor); // an unshareable actor gives the copy its own
    if (clone->animation)
        clone->animation->Release();
    clone->animation = animation ? animation->Clone(nullptr) : nullptr; // shared data: one more reference
    if (clone->actor && clone->animation)
        clone->actor->SetAnimSource(clone->animation);
    clone->animationHash = animationHash;
    // Bits 0x2 and 0x4 come from the source. The copy's bit 0x1 stays as SetMeshActor set it.
    clone->meshFlags = (clone->meshFlags & ~0x6u) | (meshFlags & 0x6u);
    // The copy asks its own world for its own rig.
    clone->FreeLightRig();
    // Resetting to index 0 and id 0xFFFF makes SetLightRig see a change. Example: a source rig of
    // index 3, id 5 makes a fresh index-3 list in the copy's world. A source index of 0 leaves the
    // copy with no rig.
    clone->lightRigIndex = 0;
    clone->lightRigId = 0xFFFF;
    clone->SetLightRig(lightRigIndex, lightRigId);
    clone->cameraChanged = 1;
}

float BehaviourMeshOverlay::CameraDistance() const
{
    // A nonzero cameraDistance wins. Otherwise the distance fits the model's radius into the field
    // of view: radius / tan(fov / 2). Example: fov 90 and radius 10 give 10 / tan 45° = 10. With
    // no actor or no radius it is 100.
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
    // The camera sits on a circle in the Y-Z plane around the origin. Angle 0 puts it at (0, 0,
    // -d), and DrawOverlay aims it at the origin.
    cameraPosition = {0.0f, std::sin(angle) * d, -std::cos(angle) * d, 1.0f};
}

bool BehaviourMeshOverlay::ScreenRect(float* left, float* top, float* w, float* h)
{
    float dw = 0.0f, dh = 0.0f;
    OverlayDisplaySize(&dw, &dh);
    const ScreenParams& s = qdDisplay.screen;
    float rw = 640.0f, rh = 480.0f, sx = 1.0f, sy = 1.0f;
    GetScreenScale(&sx, &sy);
    // The reference size is the display size divided by the screen scale, falling back to 640 by
    // 480 only when a scale is not positive. Example: display width 1280 at scale 2 gives 640, and
    // a screen width of 1280 then gives kx = 2.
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
    // false only when the rectangle lies wholly outside the screen area.
    return !(*left >= vx + s.screenWidth || *top >= vy + s.screenHeight || *left + *w <= vx ||
             *top + *h <= vy);
}

Vec4 MeshOverlayFitPosition(const Vec4& boxMin, const Vec4& boxMax, float left, float top, float w, float h,
                            float cameraZ, float fovH, float fovV)
{
    constexpr float kRadians = 0.017453292f;
    // The box centre is moved to the origin. A fovV of 0 uses three quarters of the horizontal
    // angle.
    const float c = cameraZ * (1.4142135f * 0.5f);
    const float h1 = fovH * kRadians;
    const float v1 = fovV != 0.0f ? fovV * kRadians : h1 * 0.75f;
    // The part of a pixel the viewport lost when its corner was truncated.
    const float dx = w > 0.0f ? std::fmod(left, 1.0f) * c / (std::cos(h1 * 0.5f) * w) : 0.0f;
    const float dy = h > 0.0f ? std::fmod(top, 1.0f) * c / (std::cos(v1 * 0.5f) * h) : 0.0f;
    return {dx - (boxMin.x + boxMax.x) * 0.5f, dy - (boxMin.y + boxMax.y) * 0.5f, -(boxMin.z + boxMax.z) * 0.5f,
            1.0f};
}

bool BehaviourMeshOverlay::PlaceModel(float left, float top, float w, float h)
{
    ActorInstance* instance = actor ? actor->Instance() : nullptr;
    if (!instance)
        return false;
    // Mode 0 fits the model's box to the view, and any mode other than 0 or 2 uses the loaded
    // modelPosition. Mode 2 leaves the instance where it is and only applies the root transform,
    // without updating node matrices.
    if (placementMode != 2)
    {
        constexpr float kRadians = 3.1415927f / 180.0f;
        if (placementMode == 0)
            instance->position = MeshOverlayFitPosition(instance->boxMin, instance->boxMax, left, top, w, h,
                                                        cameraPosition.z, fieldOfView,
                                                        w > 0.0f ? fieldOfView * h / w : 0.0f);
        else
            instance->position = modelPosition;
        // Turned by the rotation channels in Y, X, Z order, scaled by the overlay's scale.
        Quaternion qy, qx, qz, yx;
        qmQuatFromAxisAngle(qy, {0.0f, 1.0f, 0.0f, 0.0f}, values[OVERLAY_ROTATION_Y].value * kRadians);
        qmQuatFromAxisAngle(qx, {1.0f, 0.0f, 0.0f, 0.0f}, values[OVERLAY_ROTATION_X].value * kRadians);
        qmQuatFromAxisAngle(qz, {0.0f, 0.0f, 1.0f, 0.0f}, values[OVERLAY_ROTATION_Z].value * kRadians);
        qmQuatMultiply(yx, qy, qx);
        qmQuatMultiply(instance->orientation, yx, qz);
        instance->scale = {values[OVERLAY_SCALE_X].value, values[OVERLAY_SCALE_Y].value, 1.0f, 1.0f};
        actor->m_flags1 |= ACTOR_DIRTY_B; // the root follows the new place
    }
    actor->ApplyRootTransform(0, 1);
    if (placementMode != 2)
        actor->UpdateNodeMatrices(0, 1);
    return true;
}

void BehaviourMeshOverlay::LightModel(CFMode_World* world)
{
    if (!world)
        return;
    // Without a rig, or unless the world manages lights in mode 2, the world's default list and
    // ambient colour are used instead.
    if (lightRig && world->manageLights == 2)
    {
        // The rig's lights are chosen around the model, not around the overlay's node.
        Transform* t = node && node->IsValid() && node->data ? node->CommittedTransform() : nullptr;
        // The node's committed position is moved to the model for light selection and then put
        // back, so the node ends where it started.
        const Vec4 saved = t ? t->position : Vec4{};
        if (t && actor && actor->Instance())
            t->position = actor->Instance()->position;
        world->SelectLights(node, lightRig, lightRigId, 0.0f);
        world->ApplyLightList(lightRig, node);
        if (t)
            t->position = saved;
        return;
    }
    if (world->defaultLightList)
        world->ApplyLightList(world->defaultLightList, node);
    qSetAmbientColour(world->ambientColour[0], world->ambientColour[1], world->ambientColour[2]);
}

void BehaviourMeshOverlay::DrawOverlay()
{
    float left = 0.0f, top = 0.0f, w = 0.0f, h = 0.0f;
    if (!ScreenRect(&left, &top, &w, &h))
        return; // off screen: nothing drawn, the viewport untouched
    qdSaveViewport();
    // The viewport corner is truncated to whole pixels, which is the fraction
    // MeshOverlayFitPosition adds back. Size is at least 1 by 1.
    qdSetViewport(int32_t(left), int32_t(top), std::max(1, int32_t(w)), std::max(1, int32_t(h)));
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    // ApplyRenderStateBlock always runs. UsesDefaultRenderStates is asked only when it returns
    // false. Either way, own states stop the fixed depth settings below.
    const bool ownStates = ApplyRenderStateBlock() || !UsesDefaultRenderStates();
    if (!ownStates)
    {
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    }
    // The camera position is recomputed only after a change, using the current distance rule.
    if (cameraChanged)
    {
        SetCameraAngle(cameraAngle);
        cameraChanged = 0;
    }
    // If the actor is not loaded, nothing is drawn but the viewport is still restored and the
    // overlay texture forgotten.
    if (actor && actor->Loaded())
    {
        meshFlags &= ~0x1u;
        // The overlay's own camera; the scene's comes back after the model.
        TransformState& view = qdDisplay.transforms;
        const Vec4 savedPosition = view.cameraPosition;
        const Matrix44 savedOrientation = view.cameraOrientation;
        const float savedH = view.fovH, savedV = view.fovV;
        constexpr float kRadians = 0.017453292f;
        // The vertical angle follows the rectangle's aspect. Example: 45 degrees at 200 by 100
        // gives 22.5.
        const float vertical = w > 0.0f ? fieldOfView * h / w : fieldOfView;
        qdSetFieldOfView(fieldOfView * kRadians, vertical * kRadians);
        qdCameraLookAt({cameraPosition.x, cameraPosition.y, cameraPosition.z}, {0.0f, 0.0f, 0.0f}, 0.0f);
        PlaceModel(left, top, w, h);
        LightModel(node && node->IsValid() && node->data ? node->World() : nullptr);
        if (!ownStates)
        {
            qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
            qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
            qdSetRenderState(QD_RS_BLEND, 0, 0);
            qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
            qdSetRenderState(QD_RS_LIGHTING, lightRigIndex != 0 ? 1 : 0, 0);
        }
        actor->Render(1, 0.0f, nullptr);
        actor->Render(2, 0.0f, nullptr);
        // Passes 1 and 2 draw with the depth settings above. Pass 4 then draws with depth writes
        // off and blending on.
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
        qdSetRenderState(QD_RS_BLEND, 1, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
        actor->Render(4, 0.0f, nullptr);
        // The scene's field of view and camera are restored from the saved values.
        qdSetFieldOfView(savedH, savedV);
        qdSetCameraRotation(savedOrientation);
        qdSetCameraPosition(savedPosition.x, savedPosition.y, savedPosition.z);
    }
    qdRestoreViewport();
    ForgetOverlayTexture();
}

} // namespace tarsktech::overlay
