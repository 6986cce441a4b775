// The mesh overlay: a three-dimensional model drawn with its own camera inside the overlay's rectangle,
// which becomes the display viewport while the model draws.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

class CFActorResource;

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
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void DrawOverlay() override;
    int32_t GetOverlayType() override { return OVERLAY_TYPE_MESH; }

    // A shareable actor is held with one more reference; any other is cloned and the clone held.
    void SetMeshActor(CFActorResource* actor);
    // Places the camera at (0, sin(angle) d, -cos(angle) d) looking at the origin.
    void SetCameraAngle(float angle);
    // The configured distance, else 100 without a model, else radius / tan(fov / 2).
    float CameraDistance() const;
    // The overlay's rectangle in display pixels (before truncation); false when wholly off the viewport.
    bool ScreenRect(float* left, float* top, float* w, float* h);

    float cameraAngle = 0.0f;
    uint32_t cameraChanged = 0;
    uint32_t meshFlags = 4;
    CFActorResource* actor = nullptr;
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
    void* lightRig = nullptr; // the world's rig for the index (none are made yet)
    Vec4 modelPosition = {0.0f, 0.0f, 0.0f, 1.0f};
};

// A field of view from an entity class: 0 means 45 degrees.
float MeshOverlayClassFieldOfView(float degrees);

} // namespace tarsktech::overlay
