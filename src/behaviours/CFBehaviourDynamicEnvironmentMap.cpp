// The dynamic environment map: its cube target and the faces rendered in turn.
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "app/contexts/CFCamera.h"
#include "app/support/Ease.h"

#include "display/qdRenderTarget.h"
#include "display/qdScreenshot.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Frustum.h"
#include "world/SectorRenderArrays.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{
// The face drawer shared by every map; RenderFaces calls it for each face whose bit is set in the
// face mask. While it is null, faces are still aimed, cleared and counted, but nothing is drawn
// into them.
EnvironmentFaceDrawer sDrawer = nullptr;

// One row per face, indexed by face: its look direction, then its up vector. The up vector is
// perpendicular to the direction in every row.
const float kFacePairs[6][2][3] = {
    {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
};

// The Render1 and Render3 phases (left empty) and the node counted in view.
constexpr uint32_t kEnvMapPhases = 0xA8;
constexpr uint32_t kEnvMapViewTested = 0x40;
// The map's ENVMAP_CLEAR_BIT30 and ENVMAP_CLEAR_BIT31 flags become these display clear bits in
// RenderFaces.
constexpr uint32_t kClearBit30 = QD_RTCLEAR_DEPTH;
constexpr uint32_t kClearBit31 = QD_RTCLEAR_COLOUR;

// The kinds whose listed nodes a face draws with draw mode 0.
const uint8_t kFaceDrawKinds[4] = {BK_TRIGGER, BK_EFFECT, BK_SKY_BOX, BK_PROP};

// Null when there is no node or the node has no data.
CFMode_World* WorldOf(CFWorldNode* node)
{
    return node && node->data ? node->World() : nullptr;
}

// The node's committed position with w set to 1. The origin is used when the node, its data or a
// committed transform is missing.
Vec4 MapPosition(CFWorldNode* node)
{
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            return {t->position.x, t->position.y, t->position.z, 1.0f};
    return {0.0f, 0.0f, 0.0f, 1.0f};
}
} // namespace

// The face wraps modulo 6, so face 7 gives the same pair as face 1.
void EnvironmentMapFacePair(uint32_t face, Vec4& direction, Vec4& up)
{
    const float(*p)[3] = kFacePairs[face % 6];
    direction = {p[0][0], p[0][1], p[0][2], 0.0f};
    up = {p[1][0], p[1][1], p[1][2], 0.0f};
}

// Example for face 1: f=(1,0,0) and u=(0,1,0) give r=(0,0,-1) and u2=(0,1,0). The rows are then
// (0,0,-1), (0,1,0) and (1,0,0).
void EnvironmentMapFaceRotation(uint32_t face, Matrix44& m)
{
    Vec4 f, u;
    EnvironmentMapFacePair(face, f, u);
    // right = up x forward, then up again = forward x right: rows right, up, forward.
    Vec4 r = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x, 0.0f};
    // Each table pair is a perpendicular pair of unit vectors, so l is 1 and never zero.
    const float l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    r = {r.x / l, r.y / l, r.z / l, 0.0f};
    const Vec4 u2 = {f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x, 0.0f};
    // Starting from identity keeps the translation row and the fourth column. Only the 3x3
    // rotation is overwritten.
    m = qmIdentityMatrix;
    const Vec4 rows[3] = {r, u2, f};
    for (int i = 0; i < 3; ++i)
    {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
}

// Replaces the drawer for every map at once.
void SetEnvironmentFaceDrawer(EnvironmentFaceDrawer drawer)
{
    sDrawer = drawer;
}

CFBehaviourDynamicEnvironmentMap::CFBehaviourDynamicEnvironmentMap(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_DYNAMIC_ENVIRONMENT_MAP)
{
    for (uint32_t k = 0; k < 6; ++k)
        EnvironmentMapFaceRotation(k, faceRotation[k]);
    SetPhaseFlags(kEnvMapPhases, kEnvMapPhases);
    if (node && node->data)
        node->SetFlags(0, kEnvMapViewTested, false, false);
    for (uint32_t k = 0; k < 6; ++k)
    {
        // If allocation fails, the slot stays null. AimFaceCamera then builds that face's frustum
        // from faceRotation and the far clip alone.
        CFCamera* c = new (std::nothrow) CFCamera();
        if (!c)
            continue;
        // A 90 by 90 degree view per face, so the six faces together cover the whole cube.
        c->SetFieldOfView(90.0f, 90.0f, EASE_AT_ONCE, 0.0f);
        Vec4 forward, up;
        EnvironmentMapFacePair(k, forward, up);
        Transform t;
        t.LookAt(forward, &up);
        CameraPose& pose = c->ownPose;
        pose.rotation = t.rotation;
        const Quaternion& q = pose.rotation;
        // The rotated flag is set only when the vector part of the quaternion is nonzero.
        if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f)
            pose.flags |= TRANSFORM_ROTATED;
        pose.flags |= TRANSFORM_CHANGED;
        c->SetTransform(&pose);
        cameras[k] = c;
    }
}

CFBehaviourDynamicEnvironmentMap::~CFBehaviourDynamicEnvironmentMap()
{
    // Only a target this behaviour created is destroyed. A cube it did not create is left to its
    // owner.
    if (cube && ownsCube)
        qdDestroyRenderTarget(cube);
    for (CFCamera*& c : cameras)
        if (c)
        {
            c->Release();
            c = nullptr;
        }
}

void CFBehaviourDynamicEnvironmentMap::OnAddedToWorld(CFMode_World* world)
{
    if (world)
        world->worldFlags |= WORLD_OFFSCREEN_VIEWS;
}

// Colour class 1 needs both the format flag and 32 bits; every other case uses class 4.
uint8_t CFBehaviourDynamicEnvironmentMap::TargetFormat() const
{
    return ((settings.flags & ENVMAP_FORMAT_ONE) && settings.bits == 32) ? 1 : 4;
}

uint32_t CFBehaviourDynamicEnvironmentMap::TargetKind() const
{
    return (settings.flags & ENVMAP_KIND_ELEVEN) ? 11u : 10u;
}

// Stage 0 registers the map's offscreen views with the world. Stage 2 creates the cube, at most
// once: not when the target comes from elsewhere and not when the size is 0. Stage 2 also restarts
// the face cycle and copies the clip planes. Clip values applied later only take effect at the
// next stage 2.
void CFBehaviourDynamicEnvironmentMap::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage == 0)
        OnAddedToWorld(world);
    if (stage != 2)
        return;
    if (!(settings.flags & ENVMAP_TARGET_ELSEWHERE) && !cube && settings.size)
    {
        RenderTargetDesc d = {};
        d.width = d.height = settings.size;
        d.colourClass = TargetFormat();
        d.colourBits = settings.bits;
        d.depthBits = settings.targetByte;
        d.flags = 0;
        d.surfaceCount = 1;
        cube = qdCreateCubeRenderTargetFromDesc(d);
        ownsCube = cube != nullptr;
    }
    nextFace = 0;
    for (uint32_t k = 0; k < 6; ++k)
    {
        faceNear[k] = settings.nearClip;
        faceFar[k] = settings.farClip;
    }
}

void CFBehaviourDynamicEnvironmentMap::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    // Without a class given, the class from GetEntityClass(1) is read.
    CFEntityClass* ec = entityClass ? entityClass : GetEntityClass(1);
    if (!ec)
        return;
    ReflectedParam p{};
    // Every lookup reuses p. A setting changes only when its name is found and the typed getter
    // returns a value. Any other setting keeps what it held before.
    auto find = [&](const char* name) { return ec->FindParam(qkNameHash(name), &p) != 0; };
    EnvironmentMapSettings& s = settings;
    if (find("m_flags"))
        if (const uint32_t* v = p.GetFlagWord(0))
            s.flags = *v;
    if (find("m_size"))
        if (const uint16_t* v = p.GetUInt16(0))
            s.size = *v;
    if (find("m_bits"))
        if (const uint8_t* v = p.GetUInt8(0))
            s.bits = *v;
    if (find("m_targetByte"))
        if (const uint8_t* v = p.GetUInt8(0))
            s.targetByte = *v;
    if (find("m_facesPerUpdate"))
        if (const uint32_t* v = p.GetUInt32(0))
            s.facesPerUpdate = *v;
    if (find("m_faceMask"))
        if (const uint32_t* v = p.GetUInt32(0))
            s.faceMask = *v;
    static const char* const kClearColours[6] = {"m_clearColour0", "m_clearColour1", "m_clearColour2",
                                                 "m_clearColour3", "m_clearColour4", "m_clearColour5"};
    for (int k = 0; k < 6; ++k)
        if (find(kClearColours[k]))
            if (const uint8_t* v = p.GetColour(0))
                std::memcpy(s.clearColour[k], v, 4);
    if (find("m_clearDepth"))
        if (const float* v = p.GetFloat(0))
            s.clearDepth = *v;
    if (find("m_drawMode"))
        if (const uint32_t* v = p.GetUInt32(0))
            s.drawMode = *v;
    if (find("m_offscreenValue"))
        if (const int32_t* v = p.GetInt32(0))
            s.offscreenValue = *v;
    if (find("m_nearClip"))
        if (const float* v = p.GetFloat(0))
            s.nearClip = *v;
    if (find("m_farClip"))
        if (const float* v = p.GetFloat(0))
            s.farClip = *v;
}

void CFBehaviourDynamicEnvironmentMap::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                              const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Only the settings go across. The target creates its own cameras in its constructor and its
    // own cube at its stage 2.
    if (target && target->IsA(ClassNameHash()))
        static_cast<CFBehaviourDynamicEnvironmentMap*>(target)->settings = settings;
}

void CFBehaviourDynamicEnvironmentMap::BindTexture(uint32_t stage)
{
    // Without a cube, nothing is bound to the stage.
    if (cube)
        qdSetRenderTargetTexture(cube, stage, 0);
}

// The display's camera and projection, put back once the faces are drawn.
struct SavedDisplayCamera
{
    Matrix44 rotation;
    Vec4 position;
    float fovH, fovV, nearDistance, farDistance;
};

// Captures the display camera before the face cameras overwrite it, so RenderFaces can put it back
// exactly.
static SavedDisplayCamera SaveDisplayCamera()
{
    const TransformState& t = qdDisplay.transforms;
    return {t.cameraOrientation, t.cameraPosition, t.fovH, t.fovV, t.nearDistance, t.farDistance};
}

static void RestoreDisplayCamera(const SavedDisplayCamera& s)
{
    qdSetNearFar(s.nearDistance, s.farDistance);
    qdSetFieldOfView(s.fovH, s.fovV);
    qdSetCameraRotation(s.rotation);
    qdSetCameraPosition(s.position.x, s.position.y, s.position.z);
    qdUpdateCameraView();
}

// Places the face camera at the map node's position and applies it to the display. It becomes
// CurrentCamera while its frustum is taken. RenderFaces restores the previous camera and the
// display afterwards.
void CFBehaviourDynamicEnvironmentMap::AimFaceCamera(uint32_t face, Frustum& frustum)
{
    CFCamera* c = cameras[face];
    if (!c)
    {
        frustum.SetFromDefaultAngles(faceRotation[face], MapPosition(node), faceFar[face]);
        return;
    }
    CameraPose& pose = c->ownPose;
    pose.position = MapPosition(node);
    pose.flags |= TRANSFORM_CHANGED;
    c->SetNearFar(faceNear[face], faceFar[face]);
    c->flags |= CAMERA_SETS_FOV | CAMERA_SETS_NEAR_FAR;
    c->Activate(1);
    c->Apply(nullptr);
    CurrentCamera = c;
    frustum.SetFromCamera(c);
    c->Deactivate();
}

uint32_t CFBehaviourDynamicEnvironmentMap::RenderFaces()
{
    // A disabled node draws no face and reports 0.
    if (node && node->data && !(node->StateFlags() & NODE_STATE_ENABLED))
        return 0;
    CFMode_World* world = WorldOf(node);
    // Draw mode 0 limits the offscreen request to the four listed kinds. Any other mode leaves the
    // kind list empty.
    if (settings.drawMode == 0)
    {
        offscreen.kinds = kFaceDrawKinds;
        offscreen.kindCount = int32_t(sizeof kFaceDrawKinds);
    }
    else
    {
        offscreen.kinds = nullptr;
        offscreen.kindCount = 0;
    }
    // The request opens only when there is a world. It is closed only if it was opened.
    const bool opened = world && world->BeginOffscreenSceneRender(&offscreen, 2, settings.offscreenValue);
    const SavedDisplayCamera saved = SaveDisplayCamera();
    CFCamera* const previous = CurrentCamera;
    uint32_t clear = 0;
    if (settings.flags & ENVMAP_CLEAR_BIT30)
        clear |= kClearBit30;
    if (settings.flags & ENVMAP_CLEAR_BIT31)
        clear |= kClearBit31;
    uint32_t rendered = 0;
    // At most six faces per call, continuing from nextFace. Example: with facesPerUpdate 2 and
    // nextFace 5, faces 5 and 0 are rendered and nextFace becomes 1.
    const uint32_t count = settings.facesPerUpdate < 6 ? settings.facesPerUpdate : 6;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t face = nextFace;
        Frustum frustum;
        AimFaceCamera(face, frustum);
        if (cube)
        {
            const uint8_t* c = settings.clearColour[face];
            qdSetRenderTargetFace(cube, c[0], c[1], c[2], c[3], settings.clearDepth, 0, clear, face);
        }
        // A face outside the mask is still cleared when there is a cube, still counted, and still
        // advances the cycle.
        if ((settings.faceMask & (1u << face)) && sDrawer)
            sDrawer(this, face, frustum);
        ++rendered;
        nextFace = face >= 5 ? 0 : face + 1;
    }
    // The camera state is put back before the request closes and before the default target is
    // selected again.
    CurrentCamera = previous;
    RestoreDisplayCamera(saved);
    if (opened)
        world->EndOffscreenSceneRender(&offscreen);
    if (cube)
        qdSelectDefaultTarget();
    return rendered;
}

void EnvironmentMapsPreRender(CFMode_World*, Sector* sector)
{
    if (!sector)
        return;
    // A copy: a face's draw may enter nodes into the sector's lists.
    const std::vector<CFBehaviour*> maps = sector->KindList(BK_DYNAMIC_ENVIRONMENT_MAP);
    // The IsA check guards the cast: only entries of this class render their faces.
    for (CFBehaviour* b : maps)
        if (b && b->IsA(CFBehaviourDynamicEnvironmentMap::ClassNameHash()))
            static_cast<CFBehaviourDynamicEnvironmentMap*>(b)->RenderFaces();
}

void EnvironmentMapDrawWorld(CFBehaviourDynamicEnvironmentMap* map, uint32_t, const Frustum& frustum)
{
    // Only inside the map's own request: the world draws what the request selects.
    CFMode_World* world = map ? WorldOf(map->node) : nullptr;
    // Draws only while this map's own request is the open one. A call at any other time does
    // nothing.
    if (!world || CFMode_World::OpenOffscreenRequest() != &map->offscreen)
        return;
    if (map->settings.drawMode == 0)
    {
        // Draw mode 0 hands the frustum to the world's offscreen views, which draw the kinds the
        // request selected.
        world->RenderOffscreenViews(frustum);
        return;
    }
    // The map's own node stays out of its faces: it would sample the target being drawn.
    CFWorldNode* const excluded = RenderArraysExcludedNode();
    // The previously excluded node is saved and restored, so an exclusion set by an outer caller
    // survives this draw.
    SetRenderArraysExcludedNode(map->node);
    DrawWorldRenderArrays(world, frustum, 1);
    SetRenderArraysExcludedNode(excluded);
}

// 1 when the cube was dumped, 0 when the map has no cube.
int32_t CFBehaviourDynamicEnvironmentMap::SaveFaces()
{
    if (!cube)
        return 0;
    qdDumpRenderTarget(cube);
    return 1;
}

ClassFactoryEntry* RegisterDynamicEnvironmentMapClass()
{
    return RegisterBehaviourClass("CFBehaviourDynamicEnvironmentMap",
                                  uint32_t(sizeof(CFBehaviourDynamicEnvironmentMap)),
                                  uint32_t(alignof(CFBehaviourDynamicEnvironmentMap)), 1,
                                  CreateBehaviourOf<CFBehaviourDynamicEnvironmentMap>);
}
