// The mesh overlay: a three-dimensional model drawn with its own camera inside the overlay's rectangle,
// which becomes the display viewport while the model draws.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

class CFActorResource;
class CFResource;

namespace tarsktech::overlay
{

class BehaviourMeshOverlay : public BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::overlay::BehaviourMeshOverlay")

  public:
    explicit BehaviourMeshOverlay(CFWorldNode* node);
    ~BehaviourMeshOverlay() override;

    // After the overlay's data: the model's meshes, camera, light rig and placement.
    void Load(TokenStream* stream) override;
    // The class's field of view (0 gives 45 degrees) and camera distance.
    void ApplyParameters(CFEntityClass* data, void* context) override;
    // Links the animation to the actor and, for an animated actor, starts the animation hash (looped
    // with mesh flag 0x2).
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void DrawOverlay() override;
    // The overlay's update, then the actor's: its time step and, when that changed it, its animation
    // and (unless it keeps its matrices) its node matrices.
    void UpdateOverlayTransform() override;
    int32_t GetOverlayType() override { return OVERLAY_TYPE_MESH; }

    // A shareable actor is held with one more reference; any other is cloned and the clone held.
    void SetMeshActor(CFActorResource* actor);
    // Level of detail 0 of the actor takes the mesh and the actor is registered again under it; the
    // actor is marked changed and the camera placement pending. 0 without an actor.
    int SetMesh(uint32_t meshHash);
    // Places the camera at (0, sin(angle) d, -cos(angle) d) looking at the origin.
    void SetCameraAngle(float angle);
    // The configured distance, else 100 without a model, else radius / tan(fov / 2).
    float CameraDistance() const;
    // The overlay's rectangle in display pixels (before truncation); false when wholly off the viewport.
    bool ScreenRect(float* left, float* top, float* w, float* h);
    // Index and id of the world's light rig: nothing when both are unchanged; a new index frees the old
    // rig and, when not 0, asks the world for one.
    void SetLightRig(uint8_t index, uint16_t id);
    // Places the model by the placement mode inside the rectangle (pixels before truncation) and
    // refreshes it; false without an instance.
    bool PlaceModel(float left, float top, float w, float h);

    float cameraAngle = 0.0f;
    uint32_t cameraChanged = 0;
    uint32_t meshFlags = 4; // 0x1 actor changed, 0x2 animated variant looping, 0x4 anim data shared
    CFActorResource* actor = nullptr;
    CFResource* animation = nullptr; // the animated actor's anim data (one reference held), else null
    uint32_t packageKey = 0;
    float cameraDistance = 0.0f;
    float fieldOfView = 70.0f;
    uint32_t placementMode = 1;
    Vec4 cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float modelRadius = 0.0f; // the model's bounding radius (0: none known)
    uint8_t meshKind = 0;      // 0 static model
    uint32_t animationHash = 0;
    uint32_t lightsEnabled = 0;
    uint8_t lightRigIndex = 0; // 0: no light rig
    uint16_t lightRigId = 0xFFFF;
    void* lightRig = nullptr; // the world's light list for the index (owned), null without one
    Vec4 modelPosition = {0.0f, 0.0f, 0.0f, 1.0f};

  private:
    void FreeLightRig();
    void ReleaseActor();
    // The actor for the first mesh name: plain for mesh kind 0, else animated (the graph-driven
    // variant with mesh flag 0x2) over anim data of the same name.
    CFActorResource* CreateActor(const char* name);
    // The world's lighting for the model: the rig's lights around the model, else the default ones.
    void LightModel(CFMode_World* world);
};

// A field of view from an entity class: 0 means 45 degrees.
float MeshOverlayClassFieldOfView(float degrees);
// Where placement mode 0 puts the model: its box centred on the origin, corrected for the fraction of a
// pixel the viewport lost to truncation (c = camera z x 0.70710677; fields of view in degrees, a
// vertical one of 0 taken as 3/4 of the horizontal).
Vec4 MeshOverlayFitPosition(const Vec4& boxMin, const Vec4& boxMax, float left, float top, float w, float h,
                            float cameraZ, float fovH, float fovV);

} // namespace tarsktech::overlay
