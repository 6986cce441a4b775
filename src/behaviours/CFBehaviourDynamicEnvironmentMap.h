// The dynamic environment map (kind 12): renders the world around its node into the six faces of a cube
// render target, a few faces a frame. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"

class CFCamera;
class Sector;
struct Frustum;
struct ClassFactoryEntry;
struct RenderTarget;

// Entity-class flags of a map.
constexpr uint32_t ENVMAP_TARGET_ELSEWHERE = 0x1;
constexpr uint32_t ENVMAP_FORMAT_ONE = 0x2; // with 32 bits per pixel
constexpr uint32_t ENVMAP_KIND_ELEVEN = 0x4;
constexpr uint32_t ENVMAP_CLEAR_BIT31 = 0x8;
constexpr uint32_t ENVMAP_CLEAR_BIT30 = 0x10;

struct EnvironmentMapSettings
{
    uint32_t flags = 0;
    uint16_t size = 128;
    uint8_t bits = 32;
    uint8_t targetByte = 0;
    uint32_t facesPerUpdate = 1;
    uint32_t faceMask = 0x3F;
    uint8_t clearColour[6][4] = {};
    float clearDepth = 1.0f;
    uint32_t drawMode = 0;
    int32_t offscreenValue = 0;
    float nearClip = 1.0f, farClip = 1000.0f;
};

class CFBehaviourDynamicEnvironmentMap : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourDynamicEnvironmentMap")

  public:
    explicit CFBehaviourDynamicEnvironmentMap(CFWorldNode* node);
    ~CFBehaviourDynamicEnvironmentMap() override;

    void OnAddedToWorld(CFMode_World* world) override;
    // The settings from a "DynamicEnvironmentMap" class, read by key; what it lacks keeps its value.
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // 0: the world renders offscreen views; 2: the cube target, the first face, the face clips.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    void BindTexture(uint32_t stage);
    // The frame's faces (once a frame while the node is enabled): each face's camera moves to the node and
    // its frustum is built, the face is cleared, and a face in the face mask is drawn. Answers the faces
    // rendered.
    uint32_t RenderFaces();
    // The faces as "Cube_%u_%s.bmp" under the display's screenshot path only.
    int32_t SaveFaces();

    // The target's format (1 or 4) and kind (11 or 10) from the settings.
    uint8_t TargetFormat() const;
    uint32_t TargetKind() const;
    // Face k's camera moved to the node and applied to the display; out: its frustum.
    void AimFaceCamera(uint32_t face, Frustum& frustum);

    EnvironmentMapSettings settings;
    RenderTarget* cube = nullptr;
    Matrix44 faceRotation[6];
    float faceNear[6] = {}, faceFar[6] = {};
    uint32_t nextFace = 0;
    bool ownsCube = false;
    // The world's off-screen request while the faces render (kind 2).
    OffscreenSceneRequest offscreen;
    // One camera per face at the node, 90 by 90 degrees, turned to the face's pair.
    CFCamera* cameras[6] = {};
};

// The (direction, up) pair of face k and its rotation (rows right, up, forward).
void EnvironmentMapFacePair(uint32_t face, Vec4& direction, Vec4& up);
void EnvironmentMapFaceRotation(uint32_t face, Matrix44& rotation);

// Draws the world into the current face against the face's frustum. None installed: faces are only
// cleared (tests install a recorder).
using EnvironmentFaceDrawer = void (*)(CFBehaviourDynamicEnvironmentMap* map, uint32_t face,
                                       const Frustum& frustum);
void SetEnvironmentFaceDrawer(EnvironmentFaceDrawer drawer);
// The game's drawer: the world's off-screen view of the map's request (with draw mode 0 the nodes of the
// sectors' trigger, effect, sky-box and prop lists, else the sectors' whole draw).
void EnvironmentMapDrawWorld(CFBehaviourDynamicEnvironmentMap* map, uint32_t face, const Frustum& frustum);
// The world's pre-render step for a sector: every environment map of the sector renders its faces.
void EnvironmentMapsPreRender(CFMode_World* world, Sector* sector);

ClassFactoryEntry* RegisterDynamicEnvironmentMapClass();
