// The camera plane: a rectangle in the world that shows what another camera sees. Each frame it draws
// the scene from a camera node into a render target through the world's off-screen view request and
// draws its quad textured with that target. Main thread only.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourTriggerPlane.h"
#include "effects/EffectDraw.h"
#include "kernel/qmTypes.h"
#include "registry/ParamValues.h"
#include "world/CFMode_World.h"

struct RenderTarget;

// "CameraPlane"'s parameters.
struct CameraPlaneParams
{
    int32_t requestMode = 1;
    NodeReference camera = {0, 0, kNoNodeHandle, 0, nullptr};
    void* renderTarget = nullptr; // bound render-target record
    void* mesh = nullptr;         // bound material record
    uint32_t meshName = 0;        // the mesh reference's name: set but unbound draws nothing
    int32_t blendMode = 0;
    bool depthTest = true;
    bool useClassColour = true;
    bool depthBias = false;
    float offset = 0.5f;
    uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    uint8_t clearColour[4] = {0x00, 0x00, 0x00, 0x7F};
    bool drawBehind = false;
};

void ReadCameraPlaneParams(CFEntityClass* entityClass, CameraPlaneParams* out);

// Plane flags.
enum : uint32_t
{
    CAMERA_PLANE_REFRESH_MATRIX = 0x1,
    CAMERA_PLANE_CLASS_COLOUR = 0x2,
};

// The request kind of a camera plane's off-screen view.
constexpr int32_t kCameraPlaneRequestKind = 3;

class CFBehaviourCameraPlane : public CFBehaviourTriggerPlane, public OffscreenSceneRequest
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTriggerPlane, "CFBehaviourCameraPlane")

  public:
    explicit CFBehaviourCameraPlane(CFWorldNode* node);

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void PrepareRender() override;                    // CameraPlaneRenderView
    void Render1(CFDisplayContext* context) override; // CameraPlaneDraw
    void Render2(CFDisplayContext* context) override; // forwards to CameraPlaneDraw

    virtual void CameraPlaneApplyClass();
    virtual void CameraPlaneComputeQuad();
    virtual bool CameraPlaneIsVisible();
    void CameraPlaneRenderView();
    void CameraPlaneDraw();
    // The target the view is drawn into: the bound record's, else one handed over by code.
    RenderTarget* Target() const;

    EffectVertex vertices[4] = {};
    Matrix44 matrix = {};
    const float* normal = matrix.m[1]; // the plane normal: the matrix's y row
    uint32_t planeFlags = 0;
    CameraPlaneParams params;
    RenderTarget* ownTarget = nullptr; // not owned
    uint32_t matrixRefreshes = 0;      // counted for the static-node rule
    CFMode_World* world = nullptr;

  private:
    void RefreshMatrix();
    bool Paused() const;
};
