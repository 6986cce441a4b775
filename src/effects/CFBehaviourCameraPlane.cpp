// The camera plane: its class, quad, view into the render target and draw.
#include "effects/CFBehaviourCameraPlane.h"

#include <cstddef>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTransform.h"
#include "effects/ParticleSystemParams.h"
#include "app/contexts/CFCamera.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Frustum.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"
#include "world/WorldFrame.h"

// Each row pairs a parameter hash and kind with the byte offset of the CameraPlaneParams field it
// fills, and leaves the name string empty.
#define PLANE_ROW(hash, kind, field)                                                                         \
    {                                                                                                        \
        "", hash, kind, uint16_t(offsetof(CameraPlaneParams, field))                                         \
    }

static const ParticleParamRow kPlaneRows[] = {
    PLANE_ROW(0x0A9E569Cu, PPK_INT32, requestMode), PLANE_ROW(0x85899DCDu, PPK_RESOURCE, renderTarget),
    PLANE_ROW(0x5FBF1999u, PPK_RESOURCE, mesh),     PLANE_ROW(0x68830339u, PPK_ENUM, blendMode),
    PLANE_ROW(0xD97420FFu, PPK_BOOL, depthTest),    PLANE_ROW(0xFB013CCEu, PPK_BOOL, useClassColour),
    PLANE_ROW(0x49CCEABDu, PPK_BOOL, depthBias),    PLANE_ROW(0xFC242717u, PPK_FLOAT, offset),
    PLANE_ROW(0x30EDDDA8u, PPK_COLOUR, colour),     PLANE_ROW(0xAC82E4BAu, PPK_COLOUR, clearColour),
    PLANE_ROW(0x4A956024u, PPK_BOOL, drawBehind),
};

#undef PLANE_ROW

void ReadCameraPlaneParams(CFEntityClass* ec, CameraPlaneParams* out)
{
    *out = CameraPlaneParams{};
    ReadParticleParams(ec, kPlaneRows, sizeof(kPlaneRows) / sizeof(kPlaneRows[0]), out);
    // The mesh hash is read a second time, as PPK_RESOURCE_NAME into a separate struct at offset
    // 0. This yields the reference's name hash even when no resource is bound, and CameraPlaneDraw
    // draws nothing when that name is non-zero but no material record is bound.
    ParticleResourceName mesh;
    const ParticleParamRow name{"", 0x5FBF1999u, PPK_RESOURCE_NAME, 0};
    ReadParticleParams(ec, &name, 1, &mesh);
    out->meshName = mesh.nameHash;
    // The camera comes from element 0 of a node-kind parameter. If the class, the parameter or the
    // element is missing, camera keeps its default, whose name hash is 0.
    ReflectedParam p{};
    if (ec && ec->FindParam(0x646EB265u, &p))
        if (const auto* r = static_cast<const NodeReference*>(p.ElementOf(ParamKindHash::Node, 0)))
            out->camera = *r;
}

// The depth bias the plane draws with when asked: enough to win against the surface it lies on.
static const float kCameraPlaneDepthBias = -0.00005f;

CFBehaviourCameraPlane::CFBehaviourCameraPlane(CFWorldNode* nodeIn) : CFBehaviourTriggerPlane(nodeIn)
{
    // The node's view bit and the prepare phase (the view is drawn before the scene).
    SetPhaseFlags(0x840, 0x840, nodeIn && nodeIn->data);
    // Starting from identity means normal, which points at the matrix's y row, already reads (0,
    // 1, 0) before the first refresh.
    matrix = qmIdentityMatrix;
}

bool CFBehaviourCameraPlane::Paused() const
{
    // Before stage 0 there is no world, and the plane then counts as not paused.
    return world && world->IsPaused();
}

RenderTarget* CFBehaviourCameraPlane::Target() const
{
    // A bound render-target record wins. ownTarget is used only when there is no record or the
    // record yields no target.
    if (auto* r = static_cast<const QkResourceRecord*>(params.renderTarget))
        if (RenderTarget* t = qdRenderTargetOfRecord(r))
            return t;
    return ownTarget;
}

void CFBehaviourCameraPlane::InitialiseStage(CFMode_World* worldIn, int32_t stage)
{
    // Stage 0 reads the parameters, and stage 9 applies them. CameraPlaneApplyClass relies on
    // params having been filled at the earlier stage.
    CFBehaviourTriggerPlane::InitialiseStage(worldIn, stage);
    if (stage == 0)
    {
        world = worldIn;
        ReadCameraPlaneParams(GetEntityClass(1), &params);
    }
    if (stage == 9)
    {
        world = worldIn;
        if (worldIn)
            worldIn->worldFlags |= WORLD_OFFSCREEN_VIEWS;
        CameraPlaneApplyClass();
    }
}

void CFBehaviourCameraPlane::RefreshMatrix()
{
    // Once the flag is cleared, the matrix is frozen until CameraPlaneApplyClass assigns
    // planeFlags again and so re-arms the refresh.
    if (!(planeFlags & CAMERA_PLANE_REFRESH_MATRIX))
        return;
    // Resetting to identity first means a node without data or a committed transform yields an
    // unscaled identity basis. The quad's size then comes only from width and height.
    matrix = qmIdentityMatrix;
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->GetMatrixNoScale(matrix);
    ++matrixRefreshes;
    // A static node never moves: its matrix is computed once.
    if (EffectNodeState(node) & kEffectNodeStatic)
        planeFlags &= ~CAMERA_PLANE_REFRESH_MATRIX;
}

void CFBehaviourCameraPlane::CameraPlaneApplyClass()
{
    // planeFlags is assigned outright, so applying the class re-arms the matrix refresh even for a
    // static node whose refresh had been switched off.
    planeFlags = CAMERA_PLANE_REFRESH_MATRIX | (params.useClassColour ? CAMERA_PLANE_CLASS_COLOUR : 0u);
    // Leaves at most one of bias and offset in effect. Without a depth test, neither applies. With
    // a bias, the offset is dropped: depthTest true, depthBias true and offset 0.5 end with offset
    // 0.
    if (!params.depthTest)
    {
        params.depthBias = false;
        params.offset = 0.0f;
    }
    else if (params.depthBias)
        params.offset = 0.0f;
    if (params.useClassColour)
    {
        const uint8_t* c = params.colour;
        const uint32_t colour = EffectDeviceColour(c[0], c[1], c[2], c[3]);
        // The UVs follow the corner order that CameraPlaneComputeQuad writes: (0,0) and (1,0)
        // along the top edge, then (0,1) and (1,1) along the bottom edge, for the triangle strip.
        // Without the class colour, the vertex colours and UVs are left as they were.
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
        {
            vertices[i].colour = colour;
            vertices[i].u = uv[i][0];
            vertices[i].v = uv[i][1];
        }
    }
    CameraPlaneComputeQuad();
    const bool statik = (EffectNodeState(node) & kEffectNodeStatic) != 0;
    // A moving plane always asks for the view phase (0x800). A static one asks only if it has both
    // a camera name and a target. Any blend mode other than 0 or 4, or a colour alpha other than
    // 127, selects 0x10 instead of 0x8. The mask 0x818 touches only these three bits.
    const bool view = !statik || (params.camera.nameHash != 0 && Target() != nullptr);
    const bool blended = (params.blendMode != 0 && params.blendMode != 4) || params.colour[3] != 127;
    const bool withNode = node && node->data;
    SetPhaseFlags((view ? 0x800u : 0u) | (blended ? 0x10u : 0x8u), 0x818, withNode);
}

void CFBehaviourCameraPlane::CameraPlaneComputeQuad()
{
    RefreshMatrix();
    // The quad spans the x row across and the z row upward, and the normal (the y row) points out
    // of it.
    const Vec4 x = {matrix.m[0][0], matrix.m[0][1], matrix.m[0][2], 0.0f};
    const Vec4 y = {normal[0], normal[1], normal[2], 0.0f};
    const Vec4 z = {matrix.m[2][0], matrix.m[2][1], matrix.m[2][2], 0.0f};
    // a is minus half the width along x and h is half the height along z. With width 4, height 2,
    // centre at the origin, x = (1,0,0) and z = (0,0,1), the corners come out as (-2,0,1),
    // (2,0,1), (-2,0,-1) and (2,0,-1).
    const Vec4 a = EffectScale(x, -width * 0.5f), h = EffectScale(z, height * 0.5f);
    Vec4 centre = EffectNodePosition(node);
    // The offset lifts the centre along the normal. The default of 0.5 puts the quad half a unit
    // off the node.
    if (params.offset != 0.0f)
        centre = EffectAdd(centre, EffectScale(y, params.offset));
    const Vec4 corners[4] = {EffectAdd(centre, EffectAdd(a, h)), EffectSub(centre, EffectSub(a, h)),
                             EffectAdd(centre, EffectSub(a, h)), EffectSub(centre, EffectAdd(a, h))};
    for (int i = 0; i < 4; ++i)
    {
        vertices[i].x = corners[i].x, vertices[i].y = corners[i].y, vertices[i].z = corners[i].z;
        vertices[i].nx = y.x, vertices[i].ny = y.y, vertices[i].nz = y.z;
    }
}

bool CFBehaviourCameraPlane::CameraPlaneIsVisible()
{
    if (params.drawBehind)
        return true;
    RefreshMatrix();
    const Vec4 y = {normal[0], normal[1], normal[2], 0.0f};
    // The plane is visible when the camera lies on the normal's side. For example, with normal
    // (0,1,0), the node at y 0 and the camera at y 5, the dot product is -5 and the plane is
    // visible. A camera at y -5 gives 5, and the plane is hidden unless drawBehind is set.
    return EffectDot(y, EffectSub(EffectNodePosition(node), EffectCameraPosition())) < 0.0f;
}

void CFBehaviourCameraPlane::PrepareRender()
{
    CameraPlaneRenderView();
}

void CFBehaviourCameraPlane::CameraPlaneRenderView()
{
    // The view needs a target, a camera behaviour found through the camera reference, and a world,
    // taken from the member or else from the node. Each missing piece returns before any camera
    // state is changed.
    if (Paused() || !CameraPlaneIsVisible())
        return;
    CameraPlaneComputeQuad();
    RenderTarget* target = Target();
    if (!target)
        return;
    CFBehaviour* behaviour = NodeReferenceFindBehaviour(&params.camera, BK_CAMERA, node);
    CFCamera* camera = behaviour ? CameraOfBehaviour(behaviour) : nullptr;
    CFMode_World* into = world ? world : (node && node->data ? node->World() : nullptr);
    if (!camera || !into)
        return;
    // The request is made before any camera or render-target change, so a declined request leaves
    // nothing to restore.
    if (!into->BeginOffscreenSceneRender(this, kCameraPlaneRequestKind, params.requestMode))
        return; // declined: the target keeps its last image
    // The scene's own camera comes back once the view is drawn.
    const TransformState& t = qdDisplay.transforms;
    const Matrix44 savedRotation = t.cameraOrientation;
    const Vec4 savedPosition = t.cameraPosition;
    const CameraPose* pose = camera->Transform();
    // The camera's pose from Transform is preferred; its own rotation and position are used only
    // when that pose is null.
    const Quaternion rotation = pose ? pose->rotation : camera->rotation;
    const Vec4 position = pose ? pose->position : camera->position;
    Matrix44 m;
    Transform::RotationMatrix(m, rotation);
    qdSetCameraRotation(m);
    qdSetCameraPosition(position.x, position.y, position.z);
    qdUpdateCameraView();
    Frustum frustum;
    frustum.SetFromCamera(camera);
    const uint8_t* c = params.clearColour;
    // Colour and depth are cleared (colour from clearColour, depth to 1.0f) before the off-screen
    // views are drawn, culled by the other camera's frustum. The render target is then reset to
    // nullptr with no clear flags, and the request is ended before the saved camera comes back.
    qdSetRenderTarget(target, c[0], c[1], c[2], c[3], 1.0f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH);
    into->RenderOffscreenViews(frustum);
    qdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
    into->EndOffscreenSceneRender(this);
    qdSetCameraRotation(savedRotation);
    qdSetCameraPosition(savedPosition.x, savedPosition.y, savedPosition.z);
    qdUpdateCameraView();
}

void CFBehaviourCameraPlane::Render1(CFDisplayContext*)
{
    // Render1 and Render2 draw the same way. Which of them runs depends on the phase bits
    // CameraPlaneApplyClass sets.
    CameraPlaneDraw();
}

void CFBehaviourCameraPlane::Render2(CFDisplayContext*)
{
    CameraPlaneDraw();
}

void CFBehaviourCameraPlane::CameraPlaneDraw()
{
    if (Paused() || !CameraPlaneIsVisible())
        return;
    auto* record = static_cast<QkResourceRecord*>(params.mesh);
    // The mesh is used only when the bound record's type is QD_RES_MATERIAL. Any other record is
    // treated as no mesh.
    Mesh* mesh = record && record->type == QD_RES_MATERIAL ? static_cast<Mesh*>(params.mesh) : nullptr;
    if (params.meshName != 0 && !mesh)
        return;
    qdSetWorldIdentity();
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    // The bias applies only to this draw and is set back to 0 right after it.
    if (params.depthBias)
        qdSetDepthBias(kCameraPlaneDepthBias);
    // The view's target is bound as a texture, so the quad shows what the other camera last
    // rendered.
    if (RenderTarget* target = Target())
        qdSetRenderTargetTexture(target, 0, 0);
    if (mesh)
    {
        qdMeshBegin(mesh, nullptr, 0);
        qdApplyMeshMaterial(nullptr, mesh, 0, mesh->currentSet, nullptr, 0);
    }
    else
    {
        // Without a mesh, the states come from the parameters. Lighting is off. Blending is on for
        // every mode except 4. The depth test state is 3 when testing and 1 otherwise. Depth is
        // written only when the plane runs in the Render1 phase.
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_BLEND, params.blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, uint32_t(params.blendMode), 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, params.depthTest ? 3 : 1, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, (phaseFlags & PHASE_RENDER1) ? 1 : 0, 0);
    }
    qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, vertices, 4);
    if (params.depthBias)
        qdSetDepthBias(0.0f);
    if (mesh)
    {
        qdMeshMaterialEnd(nullptr, mesh, 0);
        qdMeshEnd(mesh, nullptr, 1, 0);
    }
    else if (!params.depthTest)
        qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
}
