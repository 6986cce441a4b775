// Node view culling: the view a node is tested against, the node's own test, the sphere and box tests,
// and the preparation that hands a node that passes to the world's draw list. Main thread only.
#pragma once

#include <cstdint>

#include "world/ConvexVolume.h"

class CFCamera;
class CFMode_World;
class CFWorldNode;
struct Frustum;
class Sector;
struct DrawList;

// A plain view's six planes side by side (x, y, z and w of each, two lanes unused), taken from the
// volume's group when the view was built: the per-node sphere test reads them four planes at a time.
// They stand for the group only while the volume's generation and the range are those they were taken at.
struct ViewSixPlanes
{
    alignas(16) float x[8];
    alignas(16) float y[8];
    alignas(16) float z[8];
    alignas(16) float w[8];
    uint32_t generation = 0;
    VolumeRange range = {0, 0};
    bool taken = false;
};

// The current view: its planes as one frustum group, and the view's bit.
struct ViewTestContext
{
    ConvexVolume volume{8};
    VolumeRange range = {0, 0};
    ViewSixPlanes six; // filled by the builders below
    uint32_t viewBit = 1;
    int32_t renderViewIndex = 1; // 0 and 1 select per-view fade factors
    bool noView = false;         // no camera: only nodes that are never view-tested can be drawn
    Vec4 viewpoint = {0.0f, 0.0f, 0.0f, 1.0f}; // the camera's position, for the fade test
    // The near plane (n . p - w is how far ahead of the camera p lies), when the view was built from a
    // camera's matrix: a node's depth is then measured along the view, else as its squared distance.
    Vec4 nearPlane = {0.0f, 0.0f, 0.0f, 0.0f};
    bool alongView = false;
};

// The depth a node at that position is drawn by: how far ahead of the camera it lies, or its squared
// distance from the viewpoint when the view has no near plane. Nearer is smaller.
inline float ViewDepthOf(const ViewTestContext& view, const Vec4& position)
{
    if (view.alongView)
        return view.nearPlane.x * position.x + view.nearPlane.y * position.y + view.nearPlane.z * position.z -
               view.nearPlane.w;
    const float dx = position.x - view.viewpoint.x, dy = position.y - view.viewpoint.y,
                dz = position.z - view.viewpoint.z;
    return dx * dx + dy * dy + dz * dz;
}

// The view test's fade step, from the layer that knows the node's props. screenFade: the node's
// draw-distance and screen-size fade seen from viewpoint, false when it is too far or faded out (its props'
// actors take the fade); shownInView: the node passed, its props' actors that kept a fade are shown.
struct NodeViewFadeHooks
{
    bool (*screenFade)(CFWorldNode* node, const Vec4& viewpoint);
    void (*shownInView)(CFWorldNode* node);
};
void SetNodeViewFadeHooks(const NodeViewFadeHooks* hooks); // null: every node passes, nothing is shown

// The six planes of the camera's view; false without a camera.
bool BuildViewTestContext(ViewTestContext* out, CFCamera* camera, int32_t viewIndex);
// The same from the display's camera (a world without a camera object draws with it), or from a
// view x projection matrix and the eye.
bool BuildDisplayViewTestContext(ViewTestContext* out, int32_t viewIndex);
bool BuildViewTestContextFrom(ViewTestContext* out, const Matrix44& viewProjection, const Vec4& viewpoint,
                              int32_t viewIndex);
// The frustum's planes (inside when n . p - w >= 0) under the view bit given.
void BuildViewTestContextFromFrustum(ViewTestContext* out, const Frustum& frustum, uint32_t viewBit);
// The node's own test, then the sphere and box against the view; the result goes to the draw record.
bool NodeTestInView(CFMode_World* world, CFWorldNode* node, const ViewTestContext& view);
// A node drawn only in its room is skipped outside it; a view-tested node's in-view bit is the test's
// result; a node in view that draws joins the draw list. Answers whether it joined.
bool NodePrepareForView(CFMode_World* world, CFWorldNode* node, const ViewTestContext& view);
// The sector's visibility pass (last pass 8): every visible drawable node of its drawing categories.
void CollectVisibleSectorNodes(CFMode_World* world, Sector* sector, const ViewTestContext* view);

// Draw flags of an animated model instance and the gates of its three passes.
enum : uint32_t
{
    MODEL_DRAW_PASS_ONE = 0x40,
    MODEL_DRAW_PASS_TWO = 0x80,
    MODEL_DRAW_PASS_THREE = 0x100,
    MODEL_DRAW_NEVER = 0x800,
    MODEL_HIDDEN_VIEW1 = 1u << 24,
    MODEL_HIDDEN_VIEW0 = 1u << 25,
};
struct ModelDrawGate
{
    uint32_t flags;
    uint16_t overrideHidden; // non-zero: the per-view hidden bits are ignored in passes one and two
};
// Whether pass 1, 2 or 3 draws the instance in render view viewIndex.
bool ModelPassDraws(const ModelDrawGate& gate, int32_t pass, int32_t viewIndex, bool hiddenPassSwitch);

// Builds the sector's three render arrays from the nodes of the drawing kinds' behaviour lists whose
// render mask is above 1 (drawn in other renders than the main view), each array ending with reserve
// empty entries. False without memory.
bool BuildSectorRenderArrays(Sector* sector, const uint8_t* drawingKinds, int32_t kindCount, uint32_t reserve);
