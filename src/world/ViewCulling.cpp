// Node view culling: the view's planes, the node's view test and preparation, the sector's visibility
// pass, and the per-view draw gates of a model instance.
#include "world/ViewCulling.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/contexts/CFCamera.h"
#include "display/qdTransform.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Frustum.h"
#include "world/PortalViews.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldDrawList.h"
#include "world/WorldNodePools.h"
#include "world/WorldRooms.h"

namespace
{
constexpr uint32_t VckNodeInRoomOnly = 0x2000000;
constexpr uint32_t VckNodeBoundsChanging = 0x1000000;

float VcLargestScale(const Transform* t)
{
    if (!t->IsScaled())
        return 1.0f;
    const float a = std::fabs(t->scale.x), b = std::fabs(t->scale.y), c = std::fabs(t->scale.z);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

bool VcInCurrentRoom(CFMode_World* w, CFWorldNode* n)
{
    return n->Region() == w->currentRoom;
}

NodeViewFadeHooks VcFadeHooks = {nullptr, nullptr};

// The range's group side by side when it is one frustum group of six planes (a plain view's).
void VcTakeSixPlanes(ViewTestContext* out)
{
    ViewSixPlanes& six = out->six;
    six.taken = false;
    const ConvexVolume& v = out->volume;
    const VolumeRange r = out->range;
    if (r.planes != 6 || r.first >= v.used || v.used - r.first < 6)
        return;
    const uint32_t entry = v.entries[r.first];
    if ((entry & VOLUME_ENTRY_COUNT_MASK) != 6 || (entry & VOLUME_ENTRY_OCCLUDER) ||
        (entry >> VOLUME_ENTRY_SKIP_SHIFT) != 0)
        return;
    // Lanes 6 and 7 hold a plane nothing is outside of or crosses: 0 . p + infinity is infinity, or NaN
    // for an infinite centre, and neither is below any radius.
    const float infinity = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 8; ++i)
    {
        const Vec4 p = i < 6 ? v.planes[r.first + i] : Vec4{0.0f, 0.0f, 0.0f, -infinity};
        six.x[i] = p.x;
        six.y[i] = p.y;
        six.z[i] = p.z;
        six.w[i] = p.w;
    }
    six.generation = v.generation;
    six.range = r;
    six.taken = true;
}

// Whether the side-by-side planes still stand for the view's group.
inline bool VcSixPlanesHold(const ViewTestContext& view)
{
    const ViewSixPlanes& six = view.six;
    uint32_t taken, now;
    memcpy(&taken, &six.range, sizeof taken);
    memcpy(&now, &view.range, sizeof now);
    return six.taken & (six.generation == view.volume.generation) & (taken == now);
}

// The sphere against the six planes, four at a time. Each distance is summed as the plane-by-plane test
// sums it, so the answers are the same.
inline int32_t VcSphereAgainstSix(const ViewSixPlanes& six, const Vec4& c, float radius)
{
    const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
    const __m128 in = _mm_set1_ps(radius), out = _mm_set1_ps(-radius);
    const __m128 d0 = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(six.x), cx), _mm_mul_ps(_mm_load_ps(six.y), cy)),
                   _mm_mul_ps(_mm_load_ps(six.z), cz)),
        _mm_load_ps(six.w));
    const __m128 d1 = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(six.x + 4), cx), _mm_mul_ps(_mm_load_ps(six.y + 4), cy)),
                   _mm_mul_ps(_mm_load_ps(six.z + 4), cz)),
        _mm_load_ps(six.w + 4));
    if (_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(d0, out), _mm_cmplt_ps(d1, out))))
        return VOLUME_OUTSIDE;
    if (_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(d0, in), _mm_cmplt_ps(d1, in))))
        return VOLUME_CROSSING;
    return VOLUME_INSIDE;
}

// The node's room hides what lies wholly behind one of its windows, seen from the eye.
bool VcBehindRoomWindows(CFWorldNode* n, const Transform& t, const Vec4& eye)
{
    CFBehaviour* room = n->Region();
    if (!room)
        return false;
    const WorldRoomHooks& h = GetWorldRoomHooks();
    if (!h.boxInWindows)
        return false;
    const NodeBox& box = n->data->box[n->slot];
    Matrix44 m;
    t.GetMatrix(m);
    return h.boxInWindows(room, box.min, box.max, m, eye);
}
} // namespace

void SetNodeViewFadeHooks(const NodeViewFadeHooks* hooks)
{
    VcFadeHooks = hooks ? *hooks : NodeViewFadeHooks{nullptr, nullptr};
}

bool BuildViewTestContext(ViewTestContext* out, CFCamera* camera, int32_t viewIndex)
{
    if (!out || !camera)
        return false;
    Matrix44 m;
    camera->GetViewProjectionMatrix(&m);
    return BuildViewTestContextFrom(out, m, camera->position, viewIndex);
}

bool BuildDisplayViewTestContext(ViewTestContext* out, int32_t viewIndex)
{
    if (!out)
        return false;
    Matrix44 m;
    qdGetCameraViewProjection(m);
    return BuildViewTestContextFrom(out, m, qdGetCameraPosition(), viewIndex);
}

bool BuildViewTestContextFrom(ViewTestContext* out, const Matrix44& m, const Vec4& viewpoint, int32_t viewIndex)
{
    out->viewpoint = viewpoint;
    auto column = [&m](int j) { return Vec4{m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}; };
    const Vec4 c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    const Vec4 raw[6] = {
        {c3.x + c0.x, c3.y + c0.y, c3.z + c0.z, c3.w + c0.w},
        {c3.x - c0.x, c3.y - c0.y, c3.z - c0.z, c3.w - c0.w},
        {c3.x - c1.x, c3.y - c1.y, c3.z - c1.z, c3.w - c1.w},
        {c3.x + c1.x, c3.y + c1.y, c3.z + c1.z, c3.w + c1.w},
        {c3.x - c2.x, c3.y - c2.y, c3.z - c2.z, c3.w - c2.w},
        c2,
    };
    Vec4 planes[6];
    for (int i = 0; i < 6; ++i)
    {
        const float l = std::sqrt(raw[i].x * raw[i].x + raw[i].y * raw[i].y + raw[i].z * raw[i].z);
        const float s = l > 0.0f ? 1.0f / l : 0.0f;
        // a x + b y + c z + d >= 0 inside becomes n . p - w >= 0 with w = -d.
        planes[i] = {raw[i].x * s, raw[i].y * s, raw[i].z * s, -raw[i].w * s};
    }
    out->volume.Clear();
    out->range = {0, 0};
    out->volume.AddPlanes(&out->range, planes, 6, false, nullptr, 0.0f);
    out->nearPlane = planes[5];
    out->alongView = out->nearPlane.x != 0.0f || out->nearPlane.y != 0.0f || out->nearPlane.z != 0.0f;
    out->viewBit = 1u << (viewIndex & 7);
    VcTakeSixPlanes(out);
    return out->range.planes == 6;
}

void BuildViewTestContextFromFrustum(ViewTestContext* out, const Frustum& frustum, uint32_t viewBit)
{
    out->volume.Clear();
    out->range = {0, 0};
    out->volume.AddPlanes(&out->range, frustum.planes, 6, false, nullptr, 0.0f);
    out->viewBit = viewBit;
    out->noView = out->range.planes != 6;
    out->viewpoint = frustum.eye;
    out->alongView = false;
    VcTakeSixPlanes(out);
}

namespace
{
// The node's own test: 1 or 2 puts it in view, 3 culls it, 0 leaves it to the bounds tests (-1 here).
__attribute__((noinline)) int32_t VcOwnTest(CFWorldNode* node, DrawRecord* d, uint32_t viewBit)
{
    const int32_t own = node->Behaviours().RunTestVisibility(nullptr, nullptr, nullptr);
    if (own == 1 || own == 2)
    {
        d->cullResult = uint8_t(own);
        d->viewMask = uint8_t(d->viewMask | viewBit);
        return 1;
    }
    if (own == 3)
    {
        d->cullResult = 0;
        return 0;
    }
    return -1;
}

// Partly in: the box, placed by the transform, decides.
__attribute__((noinline)) int32_t VcBoxTest(CFWorldNode* node, const Transform* t, const ViewTestContext& view)
{
    const NodeBox& box = node->data->box[node->slot];
    Vec4 half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f,
                 0.0f};
    Vec4 local = {(box.max.x + box.min.x) * 0.5f, (box.max.y + box.min.y) * 0.5f, (box.max.z + box.min.z) * 0.5f,
                  1.0f};
    if (t->IsScaled())
    {
        half = {half.x * t->scale.x, half.y * t->scale.y, half.z * t->scale.z, 0.0f};
        local = {local.x * t->scale.x, local.y * t->scale.y, local.z * t->scale.z, 1.0f};
    }
    Matrix44 m;
    t->GetMatrixNoScale(m);
    const Vec4 c = {local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0] + m.m[3][0],
                    local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1] + m.m[3][1],
                    local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2] + m.m[3][2], 1.0f};
    return view.volume.TestOrientedBox(c, half, m, view.range);
}

// The steps after the sphere: the portal walk, the fade, the box when partly in, the room's windows.
// Answers false with the cull result 0 (or the box's 0) when one hides the node.
__attribute__((noinline)) bool VcAfterSphere(CFMode_World* world, CFWorldNode* node, DrawRecord* d,
                                             const Transform* t, const ViewTestContext& view, int32_t sphere,
                                             const Vec4& centre, float radius)
{
    // Only a node with a room can be hidden by the portal walk.
    if (node->Region() && PortalWalkHidesNode(world, node, centre, radius))
    {
        d->cullResult = 0;
        return false;
    }
    if (VcFadeHooks.screenFade && !VcFadeHooks.screenFade(node, view.viewpoint))
    {
        d->cullResult = 0;
        return false;
    }
    if (sphere == VOLUME_CROSSING)
    {
        const int32_t boxResult = VcBoxTest(node, t, view);
        d->cullResult = uint8_t(boxResult);
        if (boxResult == VOLUME_OUTSIDE)
            return false;
    }
    if (VcBehindRoomWindows(node, *t, view.viewpoint))
    {
        d->cullResult = 0;
        return false;
    }
    return true;
}
} // namespace

namespace
{
// The test itself, inlined into the preparation so that the per-node path makes no call of its own.
inline __attribute__((always_inline)) bool VcTestInView(CFMode_World* world, CFWorldNode* node,
                                                        const ViewTestContext& view)
{
    DrawRecord* d = node->data->drawRecord[node->slot];
    if (!d)
        return false;
    d->viewMask = uint8_t(d->viewMask & ~view.viewBit);
    const Transform* t = node->CommittedTransform();
    if (!t)
        return false;
    // The node's depth in the view, which the draw list orders by.
    if (view.renderViewIndex == 1)
        SetDrawRecordDepth(d, ViewDepthOf(view, t->position));
    if (node->FeatureFlags() & NODE_TEST_VISIBILITY)
    {
        const int32_t own = VcOwnTest(node, d, view.viewBit);
        if (own >= 0)
            return own != 0;
    }
    // Without a camera only a node's own test (a screen overlay's) can put it in view.
    if (view.noView)
        return false;
    const Vec4 centre = t->position;
    const float radius = node->data->radius[node->slot] * VcLargestScale(t);
    const int32_t sphere = view.volume.TestSphereFull(centre, radius, view.range);
    d->cullResult = uint8_t(sphere);
    if (sphere == VOLUME_OUTSIDE)
        return false;
    // Most nodes are fully in, without a room and without a fade: nothing more to test.
    const bool more = sphere == VOLUME_CROSSING || node->Region() || VcFadeHooks.screenFade;
    if (more && !VcAfterSphere(world, node, d, t, view, sphere, centre, radius))
        return false;
    d->viewMask = uint8_t(d->viewMask | view.viewBit);
    if (VcFadeHooks.shownInView)
        VcFadeHooks.shownInView(node);
    return true;
}
} // namespace

bool NodeTestInView(CFMode_World* world, CFWorldNode* node, const ViewTestContext& view)
{
    return VcTestInView(world, node, view);
}

namespace
{
// A node in view that draws joins the draw list; answers whether it joined.
bool VcJoinDrawList(CFMode_World* world, CFWorldNode* node)
{
    const uint32_t features = node->FeatureFlags();
    if (!(features & NODE_IN_VIEW) || !(features & NODE_RENDER_ANY))
        return false;
    // A node with neither room nor far room is clipped by no portal record.
    int32_t clip = -1, secondClip = -1;
    const DrawRecord* d = node->data->drawRecord[node->slot];
    if (node->Region() || (d && d->farRoom))
        PortalWalkClipIndices(world, node, &clip, &secondClip);
    world->AddNodeToDrawList(node, clip, secondClip);
    return true;
}

// The fast path's node in view after the hook that shows it: read again, then the draw list.
__attribute__((noinline)) bool VcShownThenJoin(CFMode_World* world, CFWorldNode* node)
{
    VcFadeHooks.shownInView(node);
    node->FeatureFlags() |= NODE_IN_VIEW;
    return VcJoinDrawList(world, node);
}

// The fast path's node in view that draws, when its item is not simply refreshed: the far room's clip
// records, a new item or several variants.
__attribute__((noinline)) bool VcAddInView(CFMode_World* world, CFWorldNode* node, const DrawRecord* d)
{
    int32_t clip = -1, secondClip = -1;
    if (d->farRoom)
        PortalWalkClipIndices(world, node, &clip, &secondClip);
    world->AddNodeToDrawList(node, clip, secondClip);
    return true;
}

// Every step in order, for any node: the fast path below takes the common cases.
__attribute__((noinline)) bool VcPrepareInFull(CFMode_World* world, CFWorldNode* node,
                                               const ViewTestContext& view)
{
    uint32_t& features = node->FeatureFlags();
    if ((node->StateFlags() & VckNodeInRoomOnly) && !VcInCurrentRoom(world, node))
    {
        if (features & NODE_VIEW_TESTED)
            features &= ~NODE_IN_VIEW;
        return false;
    }
    if (node->StateFlags() & VckNodeBoundsChanging)
        node->UpdateBounds();
    if (features & NODE_VIEW_TESTED)
    {
        if (VcTestInView(world, node, view))
            features |= NODE_IN_VIEW;
        else
            features &= ~NODE_IN_VIEW;
    }
    return VcJoinDrawList(world, node);
}
} // namespace

namespace
{
// The preparation of a node read from its page and slot. The common cases without a call: a view-tested
// node that tests nothing itself, in the plain six planes of a view. Everything is read before anything
// is written, so a case left to the full path finds the node as it was. Outside is the same answer for
// every node; fully inside is done here for a node without a room while no fade hook asks.
inline __attribute__((always_inline)) bool VcPrepareAt(CFMode_World* world, CFWorldNode* node, NodePage* data,
                                                       uint32_t slot, const ViewTestContext& view)
{
    const uint32_t state = data->stateFlags[slot];
    const uint32_t features = data->featureFlags[slot];
    DrawRecord* d = data->drawRecord[slot];
    const Transform* t = data->transform[slot];
    if ((state & (VckNodeInRoomOnly | VckNodeBoundsChanging)) ||
        (features & (NODE_VIEW_TESTED | NODE_TEST_VISIBILITY)) != NODE_VIEW_TESTED || !d || !t || view.noView ||
        !VcSixPlanesHold(view))
        return VcPrepareInFull(world, node, view);
    const float radius = data->radius[slot] * VcLargestScale(t);
    const int32_t sphere = VcSphereAgainstSix(view.six, t->position, radius);
    CFBehaviour* region = data->region[slot];
    if (sphere == VOLUME_CROSSING || (sphere == VOLUME_INSIDE && (region || VcFadeHooks.screenFade)))
        return VcPrepareInFull(world, node, view);
    const uint8_t others = uint8_t(d->viewMask & ~view.viewBit);
    if (view.renderViewIndex == 1)
        SetDrawRecordDepth(d, ViewDepthOf(view, t->position));
    d->cullResult = uint8_t(sphere);
    if (sphere == VOLUME_OUTSIDE)
    {
        d->viewMask = others;
        data->featureFlags[slot] = features & ~NODE_IN_VIEW;
        return false;
    }
    d->viewMask = uint8_t(others | view.viewBit);
    if (VcFadeHooks.shownInView)
        return VcShownThenJoin(world, node);
    // Drawn in one variant, clipped by no far room, held in the list since an earlier frame: the item is
    // refreshed in place, as the draw list's add does.
    const uint32_t render = features & NODE_RENDER_ANY;
    auto* list = static_cast<DrawList*>(world->drawList);
    if (list && render && !(render & (render - 1)) && !d->farRoom)
    {
        const uint32_t v = uint32_t(__builtin_ctz(render)) - 2;
        const DrawItem item = MakeDrawItem(node, DrawRecordDepth(d), d->renderWord, v,
                                           DrawItemCommonFlags(-1, -1, world->visibilityFrame, world->currentViewport),
                                           DrawRecordSeeThrough(d));
        if (RefreshDrawItem(list, d, item, v))
        {
            data->featureFlags[slot] = (features | NODE_IN_VIEW) & ~NODE_PREPARED_IN_SHADOW_PASS;
            return true;
        }
    }
    data->featureFlags[slot] = features | NODE_IN_VIEW;
    if (!render)
        return false;
    return VcAddInView(world, node, d);
}
} // namespace

bool NodePrepareForView(CFMode_World* world, CFWorldNode* node, const ViewTestContext& view)
{
    return VcPrepareAt(world, node, node->data, node->slot, view);
}

void CollectVisibleSectorNodes(CFMode_World* world, Sector* sector, const ViewTestContext* view)
{
    if (!world || !sector || !view)
        return;
    const NodePagePool& pool = GetNodePagePool();
    bool any = false;
    for (int32_t c = 0; c < kSectorCategoryCount; ++c)
    {
        if (!(sector->categoryFlags[c] & NODE_RENDER_ANY))
            continue;
        // The ring is followed by page and slot: each node's fields are read from its page once. The next
        // link is read after the node is prepared, and the walk ends at a free slot or back at the head.
        for (NodeLink link = sector->categoryHead[c]; !link.IsNone();)
        {
            if (!pool.IsSlotUsed(link.page, link.slot))
                break;
            NodePage* data = pool.PageData(link.page);
            const uint32_t slot = link.slot;
            CFWorldNode* n = data->object[slot];
            if (!n)
                break;
            if ((data->stateFlags[slot] & NODE_STATE_VISIBLE) && (data->featureFlags[slot] & NODE_RENDER_ANY) &&
                data->drawRecord[slot])
                any |= VcPrepareAt(world, n, data, slot, *view);
            link = data->categoryNext[slot];
            if (link == sector->categoryHead[c])
                break;
        }
    }
    if (any)
        sector->activityFlags |= 0x80;
    sector->lastPass = SECTOR_PASS_VISIBILITY;
}

bool ModelPassDraws(const ModelDrawGate& gate, int32_t pass, int32_t viewIndex, bool hiddenPassSwitch)
{
    if (gate.flags & MODEL_DRAW_NEVER)
        return false;
    const bool hidden = (viewIndex == 0 && (gate.flags & MODEL_HIDDEN_VIEW0)) ||
                        (viewIndex == 1 && (gate.flags & MODEL_HIDDEN_VIEW1));
    switch (pass)
    {
    case 1:
        return (gate.overrideHidden || !hidden) && (gate.flags & MODEL_DRAW_PASS_ONE);
    case 2:
        return (gate.overrideHidden || !hidden) && (gate.flags & MODEL_DRAW_PASS_TWO);
    case 3:
        if (gate.flags & MODEL_DRAW_PASS_THREE)
            return true;
        return hiddenPassSwitch && hidden;
    default:
        return false;
    }
}

bool BuildSectorRenderArrays(Sector* sector, const uint8_t* kinds, int32_t kindCount, uint32_t reserve)
{
    if (!sector || (kindCount > 0 && !kinds))
        return false;
    static const uint32_t bits[3] = {NODE_RENDER0, NODE_RENDER1, NODE_RENDER2};
    // Each node once: through its first behaviour of a drawing kind.
    std::vector<CFWorldNode*> taken;
    for (int32_t k = 0; k < kindCount; ++k)
        for (CFBehaviour* b : sector->KindList(kinds[k]))
        {
            CFWorldNode* n = b ? b->node : nullptr;
            if (!n || !n->data)
                continue;
            bool seen = false;
            for (CFWorldNode* t : taken)
                seen |= t == n;
            const DrawRecord* r = n->GetDrawRecord(false);
            if (!seen && r && r->renderMask > 1)
                taken.push_back(n);
        }
    uint32_t counts[3] = {};
    for (CFWorldNode* n : taken)
        for (int i = 0; i < 3; ++i)
            counts[i] += (n->FeatureFlags() & bits[i]) ? 1u : 0u;
    uint32_t capacity = 0;
    for (uint32_t c : counts)
        capacity = c > capacity ? c : capacity;
    if (!sector->AllocateRenderArrays(capacity + reserve))
        return false;
    uint32_t filled[3] = {};
    for (CFWorldNode* n : taken)
        for (int i = 0; i < 3; ++i)
            if (n->FeatureFlags() & bits[i])
                sector->renderArrays[i].nodes[filled[i]++] = n;
    return true;
}
