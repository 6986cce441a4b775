// Portals: the portal record, linking the two rooms, the portal graph entry and the distance fade.
#include "behaviours/CFBehaviourPortal.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "behaviours/CFBehaviourRoom.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/PortalViews.h"
#include "world/RoomPortalStore.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{

// The four render phase bits that ApplyFadeStep replaces as a group.
constexpr uint32_t kPtRenderPhases = NODE_RENDER0 | NODE_RENDER1 | NODE_RENDER2 | NODE_RENDER3;
constexpr uint32_t kPtWorldNoLinks = 0x2;         // the world's rooms are linked elsewhere
// Set on the world by LinkRooms once it has run.
constexpr uint32_t kPtWorldPortalsLinked = 0x10040;
constexpr int kPtStrip[4] = {0, 1, 3, 2};         // corners 1, 2, 4, 3
// UVs per strip vertex: vertex 0 (0,0), 1 (0,1), 2 (1,0), 3 (1,1).
constexpr float kPtUv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

// A stream counts as broken when it failed or already carries load state 2, the mark Load leaves
// on a damaged record.
bool PtBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}

Vec4 PtSub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}

float PtDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 PtCross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

float PtSegmentDistance(const Vec4& p, const Vec4& a, const Vec4& b)
{
    // t is clamped to 0..1, and a zero-length segment gives the distance to a. Example: p (2,1,0),
    // a at the origin, b (4,0,0) give t 0.5, closest point (2,0,0), distance 1.
    const Vec4 ab = PtSub(b, a);
    const float len = PtDot(ab, ab);
    float t = len > 0 ? PtDot(PtSub(p, a), ab) / len : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const Vec4 c = {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t, 0};
    const Vec4 d = PtSub(p, c);
    return std::sqrt(PtDot(d, d));
}

// The world's colour tables turn engine channels into device colours; filled once when nothing has.
void PtEnsureColourTables()
{
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
}

} // namespace

// Without fade-in the step is 0, and beyond marks a distance past fadeOut. With fade-in the step
// is 0 up to fadeIn, 127 with beyond from fadeOut, and linear between: fadeIn 10, fadeOut 30,
// distance 20 gives int(127 × 10 / 20) = 63. A zero span gives 127.
int32_t PortalFadeStep(float distance, bool hasFadeIn, float fadeIn, float fadeOut, bool* beyond)
{
    *beyond = false;
    if (!hasFadeIn)
    {
        *beyond = distance > fadeOut;
        return 0;
    }
    if (distance <= fadeIn)
        return 0;
    if (distance >= fadeOut)
    {
        *beyond = true;
        return 127;
    }
    const float span = fadeOut - fadeIn;
    return span > 0 ? int32_t(127.0f * (distance - fadeIn) / span) : 127;
}

CFBehaviourPortal::CFBehaviourPortal(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_PORTAL) {}

CFBehaviourPortal::~CFBehaviourPortal()
{
    // Each linked room drops this portal before the fade quad is freed.
    for (CFBehaviourRoom* r : rooms)
        if (r)
            r->RemovePortal(this);
    delete[] fadeQuad;
}

void CFBehaviourPortal::Load(TokenStream* s)
{
    // The rectangle is read as four (rect[0][i], rect[1][i]) pairs, interleaving the two rows.
    for (int i = 0; i < 4; ++i)
    {
        rect[0][i] = s->ReadFloat();
        rect[1][i] = s->ReadFloat();
    }
    portalKind = s->ReadInt();
    portalFlags = 0;
    // Four ints follow in this order, and each nonzero one sets its flag.
    const uint32_t flagOf[4] = {PORTAL_FLAG_1, PORTAL_FLAG_100, PORTAL_FLAG_2, PORTAL_FLAG_200};
    for (uint32_t f : flagOf)
        if (s->ReadInt())
            portalFlags |= f;
    roomHash[0] = s->ReadHex();
    // A zero after a room hash sets that side's open flag; a nonzero value leaves the flag clear.
    if (s->ReadInt() == 0)
        portalFlags |= PORTAL_FLAG_FIRST_OPEN;
    roomHash[1] = s->ReadHex();
    if (s->ReadInt() == 0)
        portalFlags |= PORTAL_FLAG_SECOND_OPEN;
    if (s->ReadInt())
        portalFlags |= PORTAL_FLAG_1000;
    // A fade distance only counts when above 0. The colour bytes follow only when fade-in is set,
    // so the record's length depends on it.
    fadeOut = s->ReadFloat();
    if (fadeOut > 0)
        portalFlags |= PORTAL_FADE_OUT;
    fadeIn = s->ReadFloat();
    if (fadeIn > 0)
        portalFlags |= PORTAL_FADE_IN;
    if (portalFlags & PORTAL_FADE_IN)
        for (uint8_t& c : colourIndex)
            c = s->ReadByte();
    // A broken record is logged with the node's name hash and marked with load state 2, and it
    // gets no fade quad and no update phase.
    if (PtBroken(s))
    {
        qkLog("CFBehaviourPortal::Load: ERROR - node %08x: portal record damaged\n",
              node && node->data ? node->NameHash() : 0u);
        s->loadState = 2;
        return;
    }
    if (portalFlags & PORTAL_FADE_IN)
    {
        // With fade-in but no positive fadeOut, fadeOut takes fadeIn's value, so PortalFadeStep
        // jumps from 0 straight to 127 at that distance.
        if (!(fadeOut > 0))
            fadeOut = fadeIn;
        BuildFadeQuad();
    }
    // Only portals with a fade-out keep the update phase; Update removes it otherwise.
    if (portalFlags & PORTAL_FADE_OUT)
        SetPhaseFlags(NODE_UPDATE, NODE_UPDATE, node && node->data);
}

void CFBehaviourPortal::BuildFadeQuad()
{
    // Any old quad is freed before rebuilding. If allocation fails, fadeQuad stays null and
    // ApplyFadeStep then only changes phases.
    delete[] fadeQuad;
    fadeQuad = new (std::nothrow) PortalFadeVertex[4]();
    if (!fadeQuad)
        return;
    PtEnsureColourTables();
    // All four vertices share one colour: the record's three colour indices looked up in the
    // device tables, plus alpha entry 0. ApplyFadeStep later replaces the top byte.
    const uint32_t colour = qdDisplay.red[colourIndex[0]] | qdDisplay.green[colourIndex[1]] |
                            qdDisplay.blue[colourIndex[2]] | qdDisplay.alpha[0];
    for (int v = 0; v < 4; ++v)
    {
        // kPtStrip reorders corners for the strip: vertex 2 takes corner 3 and vertex 3 takes
        // corner 2.
        const int c = kPtStrip[v];
        PortalFadeVertex& out = fadeQuad[v];
        out.position[0] = rect[0][c];
        out.position[1] = rect[1][c];
        out.position[2] = 0.0f;
        out.colour = colour;
        out.uv[0] = kPtUv[v][0];
        out.uv[1] = kPtUv[v][1];
    }
}

void CFBehaviourPortal::Corners(Vec4 out[4])
{
    // Corners are the four (rect[0][i], rect[1][i]) points on the node's z = 0 plane, moved by the
    // committed transform's matrix when there is one.
    Matrix44 m;
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (t)
        t->GetMatrix(m);
    for (int i = 0; i < 4; ++i)
    {
        const Vec4 local = {rect[0][i], rect[1][i], 0.0f, 1.0f};
        if (t)
            qmMatTransformPoint(out[i], m, local);
        else
            out[i] = local;
    }
}

float CFBehaviourPortal::DistanceTo(const Vec4& p)
{
    Vec4 c[4];
    Corners(c);
    // The normal comes from the edges at corner 0 toward corners 1 and 3. A degenerate quad with a
    // zero normal goes straight to the edge distances.
    const Vec4 normal = PtCross(PtSub(c[1], c[0]), PtSub(c[3], c[0]));
    const float nn = PtDot(normal, normal);
    if (nn > 0)
    {
        // height is p's signed distance from the plane, and q is p dropped onto that plane.
        const float height = PtDot(PtSub(p, c[0]), normal) / std::sqrt(nn);
        const Vec4 n = {normal.x / std::sqrt(nn), normal.y / std::sqrt(nn), normal.z / std::sqrt(nn), 0};
        const Vec4 q = {p.x - n.x * height, p.y - n.y * height, p.z - n.z * height, 1};
        bool inside = true;
        for (int i = 0; i < 4 && inside; ++i)
            inside = PtDot(PtCross(PtSub(c[(i + 1) % 4], c[i]), PtSub(q, c[i])), normal) >= 0;
        if (inside)
            return std::fabs(height);
    }
    // Outside the quad, the answer is the distance to the nearest of its four edges.
    float best = PtSegmentDistance(p, c[0], c[1]);
    for (int i = 1; i < 4; ++i)
        best = std::fmin(best, PtSegmentDistance(p, c[i], c[(i + 1) % 4]));
    return best;
}

void CFBehaviourPortal::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Rooms are linked only at stage 0, and only when the world does not link its rooms elsewhere.
    if (stage == 0 && world && !(world->worldFlags & kPtWorldNoLinks))
        LinkRooms(world);
}

void CFBehaviourPortal::LinkRooms(CFMode_World* world)
{
    for (int side = 0; side < 2; ++side)
    {
        // A side that is already linked or has a zero hash is skipped, so calling again only fills
        // the missing sides.
        if (rooms[side] || !roomHash[side])
            continue;
        CFWorldNode* found = world->FindNode(roomHash[side], nullptr, node, 0);
        CFBehaviour* room = found ? found->GetRoom() : nullptr;
        // The found node's room must be a CFBehaviourRoom, and the room records this portal so it
        // can drop it later.
        if (room && room->IsA(CFBehaviourRoom::ClassNameHash()))
        {
            rooms[side] = static_cast<CFBehaviourRoom*>(room);
            rooms[side]->AddPortal(this);
        }
    }
    // The world is marked even if a side found no room; Register then refuses until both sides are
    // linked.
    world->worldFlags |= kPtWorldPortalsLinked;
    Register(world);
}

bool CFBehaviourPortal::Register(CFMode_World* world)
{
    // 0xFFFF marks no graph entry. Registering needs both rooms already in the room graph and this
    // portal not yet in it.
    if (!rooms[0] || !rooms[1] || graphIndex != 0xFFFF || !world || !world->roomStore)
        return false;
    if (rooms[0]->graphIndex == 0xFFFF || rooms[1]->graphIndex == 0xFFFF)
        return false;
    uint32_t flags = 0;
    // The portal's two direction flags map crosswise onto the graph's bits: PORTAL_FLAG_1 gives
    // 0x2 and PORTAL_FLAG_100 gives 0x1.
    if (portalFlags & PORTAL_FLAG_1)
        flags |= 0x2;
    if (portalFlags & PORTAL_FLAG_100)
        flags |= 0x1;
    Vec4 corners[4];
    Corners(corners);
    const int32_t index = world->roomStore->graph.AddPortal(rooms[0]->graphIndex, rooms[1]->graphIndex, flags, corners);
    // A negative index means the graph refused the portal, and graphIndex stays 0xFFFF.
    if (index < 0)
        return false;
    graphIndex = uint16_t(index);
    RegisterInStore(world);
    return true;
}

void CFBehaviourPortal::RegisterInStore(CFMode_World* world)
{
    RoomPortalStore* store = WorldRoomPortalStore(world);
    // Does nothing without a store, when already stored, or without both rooms.
    if (!store || storeIndex != kStoreNone || !rooms[0] || !rooms[1])
        return;
    ComputeCorners();
    StorePortalDesc d = {};
    d.user = node && node->data ? node->NameHash() : 0u;
    d.roomA = rooms[0]->graphIndex;
    d.roomB = rooms[1]->graphIndex;
    // Seen from the near room (0x1) the way runs from room B; from the far room (0x100), from room A.
    d.directions = ((portalFlags & PORTAL_FLAG_1) ? STORE_B_TO_A : 0u) |
                   ((portalFlags & PORTAL_FLAG_100) ? STORE_A_TO_B : 0u);
    // The rectangle is stored as an origin plus two edges. The origin is corner 3, at (r[1],
    // r[2]); the edges run to corner 0 at (r[0], r[2]) and to corner 2 at (r[1], r[3]), as
    // ComputeCorners places them.
    const Vec4& origin = worldCorners[3];
    const Vec4 a = PtSub(worldCorners[0], origin), b = PtSub(worldCorners[2], origin);
    const float rect[9] = {origin.x, origin.y, origin.z, a.x, a.y, a.z, b.x, b.y, b.z};
    std::memcpy(d.rect, rect, sizeof rect);
    storeIndex = store->AddPortal(d, 1);
}

void CFBehaviourPortal::LeaveStore(CFMode_World* world)
{
    // A second call does nothing, because storeIndex is already kStoreNone.
    if (storeIndex == kStoreNone)
        return;
    if (RoomPortalStore* store = WorldRoomPortalStore(world))
        store->RemovePortal(storeIndex);
    storeIndex = kStoreNone;
}

void CFBehaviourPortal::ForgetRoom(CFBehaviourRoom* room, CFMode_World* world)
{
    // Only the sides pointing at this room are cleared, and the room itself is not told. The other
    // side keeps its room pointer, while the graph and store entries go.
    for (CFBehaviourRoom*& r : rooms)
        if (r == room)
            r = nullptr;
    if (graphIndex != 0xFFFF && world && world->roomStore)
        world->roomStore->graph.RemovePortal(graphIndex);
    graphIndex = 0xFFFF;
    if (world)
        LeaveStore(world);
}

void CFBehaviourPortal::OnRemovedFromWorld(CFMode_World* world)
{
    // Each linked room is told to drop this portal, and the side is cleared.
    for (CFBehaviourRoom*& r : rooms)
        if (r)
        {
            r->RemovePortal(this);
            r = nullptr;
        }
    if (graphIndex != 0xFFFF && world && world->roomStore)
        world->roomStore->graph.RemovePortal(graphIndex);
    graphIndex = 0xFFFF;
    LeaveStore(world);
}

void CFBehaviourPortal::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Copies only onto another portal. The record data is copied, but rooms, graph and store
    // indices are not, so the copy links itself.
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* p = static_cast<CFBehaviourPortal*>(target);
    std::memcpy(p->rect, rect, sizeof rect);
    p->portalKind = portalKind;
    // PORTAL_BEYOND is cleared so the copy's first Update decides it afresh.
    p->portalFlags = portalFlags & ~PORTAL_BEYOND;
    p->roomHash[0] = roomHash[0];
    p->roomHash[1] = roomHash[1];
    p->fadeOut = fadeOut;
    p->fadeIn = fadeIn;
    std::memcpy(p->colourIndex, colourIndex, sizeof colourIndex);
    if (fadeQuad)
        p->BuildFadeQuad();
}

void CFBehaviourPortal::ApplyFadeStep(int32_t step)
{
    // When the step is unchanged, phases and colours are left untouched.
    if (step == fadeStep)
        return;
    fadeStep = step;
    if (step == 0)
    {
        SetPhaseFlags(0, kPtRenderPhases, node && node->data);
        return;
    }
    // The full step 127 selects NODE_RENDER1 and any partial step NODE_RENDER2; the other render
    // phases are cleared.
    const uint32_t phase = step == 127 ? NODE_RENDER1 : NODE_RENDER2;
    SetPhaseFlags(phase, kPtRenderPhases, node && node->data);
    if (!fadeQuad)
        return;
    PtEnsureColourTables();
    // The step indexes the alpha table (step 63 uses entry 63), and only the alpha byte of each
    // vertex colour changes.
    const uint32_t alpha = qdDisplay.alpha[uint32_t(step) & 0xFF];
    for (int v = 0; v < 4; ++v)
        fadeQuad[v].colour = (fadeQuad[v].colour & 0x00FFFFFFu) | (alpha & 0xFF000000u);
}

void CFBehaviourPortal::Update()
{
    // A portal without a fade-out drops its update phase and returns.
    if (!(portalFlags & PORTAL_FADE_OUT))
    {
        SetPhaseFlags(0, NODE_UPDATE);
        return;
    }
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    CFCamera* camera = world && world->cameraContext ? world->cameraContext->activeCamera : nullptr;
    // Without an active camera, the previous step and beyond mark stay as they were.
    if (!camera)
        return;
    // The fade distances are compared with the distance itself, not its square.
    const float distance = DistanceTo(camera->position);
    bool beyond = false;
    const int32_t step = PortalFadeStep(distance, (portalFlags & PORTAL_FADE_IN) != 0, fadeIn, fadeOut, &beyond);
    // beyond is recomputed each time the camera is checked; TestPortalVisibility returns 1 early
    // while it is set.
    portalFlags = beyond ? (portalFlags | PORTAL_BEYOND) : (portalFlags & ~PORTAL_BEYOND);
    ApplyFadeStep(step);
}

void CFBehaviourPortal::SetPassable(bool on)
{
    portalFlags = on ? (portalFlags | PORTAL_PASSABLE) : (portalFlags & ~PORTAL_PASSABLE);
}

void CFBehaviourPortal::SetTransparent(bool on)
{
    portalFlags = on ? (portalFlags | PORTAL_TRANSPARENT) : (portalFlags & ~PORTAL_TRANSPARENT);
}

bool CFBehaviourPortal::PassableFrom(const CFBehaviourRoom* room) const
{
    // Crossing from the far room needs PORTAL_FLAG_200. Crossing from the near room, or from any
    // other or null room, needs PORTAL_FLAG_2.
    return (portalFlags & (room == FarRoom() ? PORTAL_FLAG_200 : PORTAL_FLAG_2)) != 0;
}

void CFBehaviourPortal::ComputePlane()
{
    // Local normal per portal kind: 0 is y, 1 is -z, 2 is x; any other kind uses kind 0's normal.
    static const Vec4 kAxisNormal[3] = {{0, 1, 0, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}};
    const Vec4 axis = kAxisNormal[portalKind >= 0 && portalKind < 3 ? portalKind : 0];
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    Vec4 position = {0, 0, 0, 1};
    planeNormal = axis;
    if (t)
    {
        Matrix44 m;
        // The normal is rotated by the matrix without scale, so node scale does not stretch it.
        t->GetMatrixNoScale(m);
        qmMatRotateVector(planeNormal, m, axis);
        planeNormal.w = 0.0f;
        position = t->position;
        t->flags |= TRANSFORM_CHANGED;
    }
    // planeDistance = normal · position, so a point p lies in front when normal · p exceeds it.
    // Without a transform the plane passes through the origin.
    planeDistance = PtDot(planeNormal, position);
    // The plane is cached: IntersectSegment and TestPortalVisibility compute it only while this
    // flag is clear.
    portalFlags |= PORTAL_PLANE_COMPUTED;
}

namespace
{
// A point of the rectangle's plane in the node's space: (u, v) on the portal's axis, the third 0.
Vec4 PtAxisPoint(int32_t axis, float u, float v)
{
    // Kind 1 lays the rectangle in x-y, kind 2 in z-y with u on z, and any other kind in x-z;
    // these match the normals in ComputePlane.
    switch (axis)
    {
    case 1:
        return {u, v, 0, 1};
    case 2:
        return {0, v, u, 1};
    default:
        return {u, 0, v, 1};
    }
}
} // namespace

void CFBehaviourPortal::ComputeCorners()
{
    const float* r = rect[PORTAL_CORNER_RECT];
    // With u running r[0]..r[1] and v running r[2]..r[3], the corners go (umin, vmin), (umin,
    // vmax), (umax, vmax), (umax, vmin).
    const float uv[4][2] = {{r[0], r[2]}, {r[0], r[3]}, {r[1], r[3]}, {r[1], r[2]}};
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    Matrix44 m;
    if (t)
        t->GetMatrix(m);
    for (int i = 0; i < 4; ++i)
    {
        const Vec4 local = PtAxisPoint(portalKind, uv[i][0], uv[i][1]);
        if (t)
            qmMatTransformPoint(worldCorners[i], m, local);
        else
            worldCorners[i] = local;
    }
}

bool CFBehaviourPortal::ContainsPoint(const Vec4& point, int rectIndex)
{
    // The point is brought into node space through the inverse committed matrix, and u and v are
    // then picked the way PtAxisPoint lays them out.
    Vec4 local = point;
    if (Transform* t = node && node->data ? node->CommittedTransform() : nullptr)
    {
        Matrix44 inverse;
        t->GetInverseMatrix(inverse);
        qmMatTransformPoint(local, inverse, point);
    }
    float u = local.x, v = local.z;
    if (portalKind == 1)
        v = local.y;
    else if (portalKind == 2)
        u = local.z, v = local.y;
    // PORTAL_PASSAGE_RECT tests rect[1] and any other index tests rect[0]; the bounds are
    // inclusive.
    const float* r = rect[rectIndex == PORTAL_PASSAGE_RECT ? 1 : 0];
    return !(u < r[0] || u > r[1] || v < r[2] || v > r[3]);
}

bool CFBehaviourPortal::IntersectSegment(const Vec4& a, const Vec4& b, bool directed, int rectIndex, Vec4* point)
{
    if (!(portalFlags & PORTAL_PLANE_COMPUTED))
        ComputePlane();
    const float d1 = PtDot(planeNormal, a) - planeDistance;
    const float d2 = PtDot(planeNormal, b) - planeDistance;
    // Directed: a must be behind the plane (distance below 0) and b on it or in front. Undirected:
    // the two ends must be on opposite sides.
    if (directed ? !(d1 < 0.0f && d2 >= 0.0f) : !((d1 < 0.0f) != (d2 < 0.0f)))
        return false;
    // t measures from b toward a. For d1 -1 and d2 3, t is 0.75 and the point is 0.25 b + 0.75 a,
    // whose plane distance is 0. The sign test keeps d2 - d1 nonzero.
    const float t = d2 / (d2 - d1);
    const Vec4 p = {b.x * (1.0f - t) + a.x * t, b.y * (1.0f - t) + a.y * t, b.z * (1.0f - t) + a.z * t, 1.0f};
    if (point)
        *point = p;
    return ContainsPoint(p, rectIndex);
}

int32_t CFBehaviourPortal::TestPortalVisibility(const PortalViewRecord& record, const ConvexVolume& volume,
                                                const PortalWalkView& view)
{
    // The culled and window marks are cleared on every test; PORTAL_TESTED is set once the beyond
    // check is passed.
    portalFlags &= ~(PORTAL_CULLED | PORTAL_IN_WINDOWS);
    if (portalFlags & PORTAL_BEYOND)
        return 1;
    portalFlags |= PORTAL_TESTED;
    if (!(portalFlags & PORTAL_PLANE_COMPUTED))
        ComputePlane();
    ComputeCorners();
    float side = PtDot(planeNormal, view.eye) - planeDistance;
    const float facing = PtDot(planeNormal, view.direction);
    // An eye exactly on the plane takes its side from the view direction.
    if (side == 0.0f)
        side = facing;
    // The portal is culled when the eye is in front and looks along the normal by more than
    // view.limit, or is behind and looks against it by more than view.limit.
    if (side > 0.0f)
    {
        portalFlags |= PORTAL_CAMERA_FRONT;
        if (facing > view.limit)
        {
            portalFlags |= PORTAL_CULLED;
            return 1;
        }
    }
    else
    {
        portalFlags &= ~PORTAL_CAMERA_FRONT;
        if (-facing > view.limit)
        {
            portalFlags |= PORTAL_CULLED;
            return 1;
        }
    }
    // A quad outside the view volume returns 1 without the culled mark.
    if (volume.TestPolygon(worldCorners, 4, record.region) == VOLUME_OUTSIDE)
        return 1;
    CFBehaviourRoom* room = record.room && record.room->IsA(CFBehaviourRoom::ClassNameHash())
                                ? static_cast<CFBehaviourRoom*>(record.room)
                                : nullptr;
    // 0 is returned only when the quad is inside the volume and not covered by the record room's
    // windows; a quad inside those windows is marked and returns 1.
    if (!room || room->windowCount == 0 || !room->QuadInWindows(worldCorners, view.eye, true))
        return 0;
    portalFlags |= PORTAL_IN_WINDOWS;
    return 1;
}

CFBehaviourRoom* CFBehaviourPortal::CrossToRoom(const Vec4& from, const Vec4& to, CFBehaviourRoom* start, Vec4* point)
{
    // From the near room the segment is tested reversed (to, then from), so it must run from the
    // front side to the back to reach the far room. From any other room, a segment running back to
    // front leads to the near room.
    if (start == NearRoom())
        return IntersectSegment(to, from, true, PORTAL_PASSAGE_RECT, point) ? FarRoom() : nullptr;
    return IntersectSegment(from, to, true, PORTAL_PASSAGE_RECT, point) ? NearRoom() : nullptr;
}

ClassFactoryEntry* RegisterPortalBehaviourClass()
{
    // Registers the class's size and alignment with CreateBehaviourOf<CFBehaviourPortal> as its
    // factory.
    return RegisterBehaviourClass("CFBehaviourPortal", uint32_t(sizeof(CFBehaviourPortal)),
                                  uint32_t(alignof(CFBehaviourPortal)), 1, CreateBehaviourOf<CFBehaviourPortal>);
}
