// Reflection planes and their grouping into per-sector reflection records.
#include "behaviours/CFBehaviourReflectionPlane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/StartupOptions.h"
#include "app/contexts/CFCamera.h"
#include "behaviours/ReflectionGroupPasses.h"
#include "display/qdBuffers.h"
#include "display/qdImmediate.h"
#include "display/qdFrame.h"
#include "display/qdDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Frustum.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"
#include "world/ReflectionViews.h"
#include "world/Transform.h"

namespace
{
// Head of the circular, doubly linked list of every live reflection plane. Walks stop when next
// comes back round to sHead.
CFBehaviourReflectionPlane* sHead = nullptr;
// Live cross-generation planes. The first one made locks the colour-write state and the last one
// destroyed unlocks it.
int32_t sCrossGenCount = 0;
// Set when the hand-out must run again in the frame it already ran in: the pools were made again (the
// slots handed out are gone) or a plane went (its world's address may come back with a new world).
bool sHandOutStale = false;
constexpr int32_t kBlurFormat = 1; // position, colour, texture coordinates

constexpr float kNormalTolerance = 0.001f; // per component

// Only x, y and z are used; w is ignored, so points and directions mix freely.
float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Row r of the matrix, read as a direction with w 0. With the translation in row 3 (as
// SetUpCorners reads it), rows 0 to 2 are the local axes.
Vec4 Row(const Matrix44& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// A zero-length vector comes back as zero instead of dividing by zero.
Vec4 Unit(const Vec4& v)
{
    const float l = std::sqrt(Dot3(v, v));
    return l > 0.0f ? Vec4{v.x / l, v.y / l, v.z / l, 0.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}

// The sector's reflectionRecords field seen as a record block. A null sector gives null.
ReflectionRecordBlock* BlockOf(Sector* s)
{
    return s ? static_cast<ReflectionRecordBlock*>(s->reflectionRecords) : nullptr;
}

// The sector's block, made at the first leader's stage 4 for the groups counted at stage 2.
ReflectionRecordBlock* EnsureBlock(Sector* s)
{
    if (!s)
        return nullptr;
    if (ReflectionRecordBlock* b = BlockOf(s))
        return b;
    // Capacity is the number of groups counted in the sector at stage 2, and at least 1, so a
    // sector that counted none still gets one slot.
    const int32_t capacity = s->reflectionCount > 0 ? s->reflectionCount : 1;
    // The block type declares one record inline, so only capacity - 1 more are added. For example,
    // capacity 3 adds room for two extra records.
    const size_t size = sizeof(ReflectionRecordBlock) + size_t(capacity - 1) * sizeof(ReflectionRecord);
    auto* b =
        static_cast<ReflectionRecordBlock*>(qkAllocate(size, nullptr, QK_KIND_RAW, 16, "Reflection", 0));
    if (!b)
        return nullptr;
    // Zeroed so that taken starts at 0 and every record slot is blank.
    std::memset(b, 0, size);
    b->capacity = capacity;
    // Stored on the sector, so later leaders in the same sector reuse this block instead of making
    // another.
    s->reflectionRecords = b;
    return b;
}
} // namespace

CFBehaviourReflectionPlane* CFBehaviourReflectionPlane::Head()
{
    return sHead;
}

CFBehaviourReflectionPlane::CFBehaviourReflectionPlane(CFWorldNode* nodeIn) : CFBehaviourTriggerPlane(nodeIn)
{
    // The list is circular. The first plane becomes the head; each later plane is linked in just
    // before the head, which is the list's tail.
    if (!sHead)
        sHead = this;
    else
    {
        prev = sHead->prev;
        next = sHead;
        sHead->prev->next = this;
        sHead->prev = this;
    }
    // Starts with phase bits 0x40 and 0x80 cleared. ReflectionGroupBuild sets 0x40 again on a
    // leader, together with 0x8 or 0x10 and 0x800.
    SetPhaseFlags(0, 0x40 | 0x80);
    if (CFMode_World* w = nodeIn && nodeIn->data ? nodeIn->World() : nullptr)
        w->worldFlags |= WORLD_REFLECTION_PLANES;
}

CFBehaviourReflectionPlane::~CFBehaviourReflectionPlane()
{
    // Forces ReflectionHandOutFrame to run again even within the same frame, because a record this
    // plane held may have been handed slots.
    sHandOutStale = true;
    // When the head goes, the next plane becomes the head, or the list becomes empty if this plane
    // was alone in it.
    if (sHead == this)
        sHead = next != this ? next : nullptr;
    prev->next = next;
    next->prev = prev;
    // Self-linked after unlinking, the same shape as a lone plane.
    prev = next = this;
    // Members still pointing at this leader lose it; a record this leader owned forgets its members.
    for (CFBehaviourReflectionPlane* p = sHead; p;)
    {
        if (p->leader == this)
            p->leader = nullptr;
        p = p->next != sHead ? p->next : nullptr;
    }
    // The record is touched only while the sector still holds it.
    ReflectionRecordBlock* block = BlockOf(OwnSector());
    // The held record is used only if its address lies among the block's taken records. Without a
    // block or outside that range, it is left untouched.
    ReflectionRecord* held = Record();
    if (!block || !held || held < block->records || held >= block->records + block->taken)
        held = nullptr;
    if (held)
        for (int32_t i = 0; i < held->memberCount; ++i)
            if (held->members[i] == this)
            {
                // The last member is moved into the freed place, so member order is not kept.
                // ReflectionSortMembers orders the list again at the next prepare.
                held->members[i] = held->members[--held->memberCount];
                break;
            }
    // A leader clears its whole record, leader field included, so every check of the form
    // record->leader == plane skips that record afterwards.
    if (held && held->leader == this)
    {
        record = held;
        if (record->blurBuffer)
            qdDestroyVertexBuffer(record->blurBuffer);
        std::memset(record, 0, sizeof(ReflectionRecord));
    }
    qkFree(ownedMembers);
    // Balances the ReflectionGroupAdded made when this plane took its record at stage 4.
    if (countsGroup)
        ReflectionGroupRemoved();
}

Sector* CFBehaviourReflectionPlane::OwnSector() const
{
    // Null when the behaviour has no node or the node has no data, so a plane without a node
    // groups with nothing.
    return node && node->data ? node->NodeSector() : nullptr;
}

CFBehaviour* CFBehaviourReflectionPlane::OwnRoom() const
{
    return node && node->data ? node->Region() : nullptr;
}

// A leader answers with its own record and a member with its leader's record. A member whose
// leader has gone, or gave up leadership at stage 4, gets null.
ReflectionRecord* CFBehaviourReflectionPlane::Record() const
{
    if (planeFlags & REFLECTION_LEADER)
        return record;
    return leader ? leader->record : nullptr;
}

void CFBehaviourReflectionPlane::SetUpCorners()
{
    Matrix44 m;
    // The node's committed transform without scale. Without one, the identity is used, so the
    // plane sits at the world origin on the world axes.
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (t)
        t->GetMatrixNoScale(m);
    else
    {
        std::memset(&m, 0, sizeof m);
        m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    }
    // The axis word names the plane's normal: local Y, Z or X.
    const int n = axis == 1 ? 2 : (axis == 2 ? 0 : 1);
    // In-plane axes for each normal. For Y (n 1) they are X and Z (u 0, v 2); for Z (n 2) they are
    // X and Y; for X (n 0) they are Y and Z.
    const int u = n == 0 ? 1 : 0;
    const int v = n == 2 ? 1 : 2;
    origin = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    axisU = Unit(Row(m, u));
    axisV = Unit(Row(m, v));
    normal = Unit(Row(m, n));
    // A width or height of zero falls back to kReflectionDefaultSize. The values are halved into
    // half-extents.
    const float hu = (width != 0.0f ? width : kReflectionDefaultSize) * 0.5f;
    const float hv = (height != 0.0f ? height : kReflectionDefaultSize) * 0.5f;
    // The signs walk round the rectangle: (+u,+v), (+u,-v), (-u,-v), (-u,+v). With width 4 and
    // height 2, corner 0 is origin + 2u + 1v.
    const float su[4] = {1, 1, -1, -1}, sv[4] = {1, -1, -1, 1};
    for (int i = 0; i < 4; ++i)
        corners[i] = {origin.x + axisU.x * hu * su[i] + axisV.x * hv * sv[i],
                      origin.y + axisU.y * hu * su[i] + axisV.y * hv * sv[i],
                      origin.z + axisU.z * hu * su[i] + axisV.z * hv * sv[i], 1.0f};
}

void CFBehaviourReflectionPlane::TakeClassValues(CFEntityClass* ec)
{
    // The class hash is computed once, at the first call.
    static const uint32_t kPlaneClass = qkNameHash("ReflectionPlane");
    // The class must be ReflectionPlane or derive from it, and its values must read successfully;
    // otherwise every field keeps what it had.
    if (!ec || !(ec->classHash == kPlaneClass || ec->IsA(kPlaneClass)) ||
        !ReadReflectionPlaneClass(ec, classValues))
        return;
    const ReflectionPlaneClass& c = classValues;
    // Bits 0x2, 0x8 and 0x80 are cleared, then 0x2 and 0x8 come from the class's plane flags and
    // the two-sided group bit is added. Other member bits are kept.
    memberFlags =
        (memberFlags & ~0x8Au) | (c.planeFlags & 0xAu) | (c.groupFlags & REFLECTION_GROUP_TWO_SIDED);
    blurred = (c.groupFlags & REFLECTION_GROUP_BLURRED) != 0;
    nineTap = (c.groupFlags & REFLECTION_GROUP_NINE_TAP) != 0;
    layerNumber = c.layer;
    intensityPercentage = c.intensityPct;
    secondPercentage = c.secondPct;
    tintPercentage = c.tintPct;
    sortValue = c.sortValue;
    passMask = c.passMask;
    for (int k = 0; k < 6; ++k)
    {
        passBlend[k] = c.passBlend[k];
        passColour[k] = c.passColour[k];
    }
    for (int k = 0; k < 2; ++k)
    {
        stencilPair[k] = c.stencilPair[k];
        secondStencilPair[k] = c.secondStencilPair[k];
        stencilBytes[k] = c.planeStencil[k];
    }
    tintColours[0] = c.tintColourA;
    tintColours[1] = c.tintColourB;
    entityColour = c.entityColour;
    // Percentages become fractions: 50 gives 0.5.
    for (int k = 0; k < 4; ++k)
        textureFractions[k] = c.textureFractions[k] / 100.0f;
    drawsBothSides = (c.options & 0x2) != 0;
    unitQuad = (c.options & 0x4) != 0;
    meshShowsBlurred = (c.options & 0x8) != 0;
    target = c.target;
    blendMode = c.blendMode;
    // The cross-generation switch is only ever set here, never cleared.
    if (c.crossGenSwitch)
        planeFlags |= REFLECTION_CROSS_GEN_SWITCH;
}

int32_t CFBehaviourReflectionPlane::GetBounds(void* box, void* radiusOut)
{
    const ReflectionRecord* r = record;
    // Bounds exist only for a leader holding its own record with at least one member whose corners
    // have grown the extents. They start near -3.4e38.
    if (!(planeFlags & REFLECTION_LEADER) || !r || r->leader != this || r->memberCount <= 0 ||
        r->extents[0] < -1.0e37f)
        return 0;
    Matrix44 toNode = qmIdentityMatrix;
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (t)
    {
        Matrix44 m;
        t->GetMatrix(m);
        // Plane points are built in world space and taken into node space through the inverse node
        // matrix. A matrix with no inverse gives no bounds.
        if (!qmMatInverseAffine(toNode, m))
            return 0;
    }
    else
    {
        // Without a transform, node space is taken as world space shifted by the plane's origin.
        toNode.m[3][0] = -origin.x;
        toNode.m[3][1] = -origin.y;
        toNode.m[3][2] = -origin.z;
    }
    // Extents 0 and 2 reach along +u and +v; extents 1 and 3 are stored positive and reach along
    // -u and -v, hence the negation.
    const float su[2] = {r->extents[0], -r->extents[1]}, sv[2] = {r->extents[2], -r->extents[3]};
    // A thickness of 0.001 on each side of the plane keeps the flat box from having zero depth.
    const float sn[2] = {0.001f, -0.001f};
    Vec4 lo = {3.4e38f, 3.4e38f, 3.4e38f, 1.0f}, hi = {-3.4e38f, -3.4e38f, -3.4e38f, 1.0f};
    // The eight corners of that thin slab are each taken into node space, and their component-wise
    // minimum and maximum form the box.
    for (float u : su)
        for (float v : sv)
            for (float n : sn)
            {
                const Vec4 p = {origin.x + axisU.x * u + axisV.x * v + normal.x * n,
                                origin.y + axisU.y * u + axisV.y * v + normal.y * n,
                                origin.z + axisU.z * u + axisV.z * v + normal.z * n, 1.0f};
                Vec4 l;
                qmMatTransformPoint(l, toNode, p);
                lo = {std::fmin(lo.x, l.x), std::fmin(lo.y, l.y), std::fmin(lo.z, l.z), 1.0f};
                hi = {std::fmax(hi.x, l.x), std::fmax(hi.y, l.y), std::fmax(hi.z, l.z), 1.0f};
            }
    if (box)
    {
        Vec4* b = static_cast<Vec4*>(box);
        b[0] = lo;
        b[1] = hi;
    }
    if (radiusOut)
        *static_cast<float*>(radiusOut) = 0.0f; // from the box
    return 1;
}

bool CFBehaviourReflectionPlane::CoplanarWith(const CFBehaviourReflectionPlane& o) const
{
    // Normals must match component by component within 0.001, so planes facing opposite ways never
    // group.
    if (std::fabs(normal.x - o.normal.x) > kNormalTolerance || std::fabs(normal.y - o.normal.y) > kNormalTolerance ||
        std::fabs(normal.z - o.normal.z) > kNormalTolerance)
        return false;
    const Vec4 d = {o.origin.x - origin.x, o.origin.y - origin.y, o.origin.z - origin.z, 0.0f};
    // The other origin must lie within kReflectionGroupDistance of this plane, measured along the
    // normal. Two floors with normal (0,1,0) at heights 0 and 0.5 are 0.5 apart.
    return std::fabs(Dot3(normal, d)) <= kReflectionGroupDistance;
}

void CFBehaviourReflectionPlane::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Read again at every stage, since the node's sector decides which groups and which block the
    // plane can join.
    Sector* sector = OwnSector();
    switch (stage)
    {
    case 0:
    {
        // Entity class 1 decides both the cross-generation mark and the values TakeClassValues
        // reads.
        CFEntityClass* ec = GetEntityClass(1);
        static const uint32_t kCrossGen = qkNameHash("CrossGenReflectionPlane");
        if (ec && (ec->classHash == kCrossGen || ec->IsA(kCrossGen)))
            planeFlags |= REFLECTION_CROSS_GEN_CLASS;
        TakeClassValues(ec);
        SetUpCorners();
        if (node && node->data)
            node->TransformChanged(false, nullptr);
        if (world)
            world->worldFlags |= WORLD_REFLECTION_PLANES;
        break;
    }
    case 2:
    {
        // Groups are per sector: a record lives and dies with its sector. Only planes whose classes give the
        // same two group keys share one.
        for (CFBehaviourReflectionPlane* p = sHead; p && sector;)
        {
            // Joins the first leader found in list order that shares its sector, region and both
            // group keys, and is coplanar with it. The leader's memberCount tallies joiners, to
            // size its members array at stage 4.
            if (p != this && (p->planeFlags & REFLECTION_LEADER) && p->OwnSector() == sector &&
                p->OwnRoom() == OwnRoom() && p->classValues.groupKeyA == classValues.groupKeyA &&
                p->classValues.groupKeyB == classValues.groupKeyB && p->CoplanarWith(*this))
            {
                leader = p;
                ++p->memberCount;
                return;
            }
            p = p->next != sHead ? p->next : nullptr;
        }
        // No leader matched, so this plane leads, counting itself. Each leader adds one group to
        // its sector's count; that count sizes the sector's block at stage 4.
        planeFlags |= REFLECTION_LEADER;
        memberCount = 1;
        if (sector)
            ++sector->reflectionCount;
        break;
    }
    case 4:
    {
        // Only a leader that has no record yet takes one.
        if (!(planeFlags & REFLECTION_LEADER) || record)
            break;
        ReflectionRecordBlock* block = EnsureBlock(sector);
        if (!block || block->taken >= block->capacity)
        {
            qkLog("CFBehaviourReflectionPlane: no free reflection record in its sector; the plane stays "
                  "ungrouped\n");
            // The plane stops leading. Its members keep their leader pointer, but Record() then
            // gives null, so they join nothing at stage 5.
            planeFlags &= ~REFLECTION_LEADER;
            break;
        }
        // The next free slot of the block. Slots are handed out in order and never reused here.
        ReflectionRecord* r = &block->records[block->taken++];
        std::memset(r, 0, sizeof *r);
        // Sized by the stage-2 tally, which includes the leader itself. Three coplanar planes give
        // room for three members.
        ownedMembers = static_cast<CFBehaviourReflectionPlane**>(
            qkAllocate(sizeof(CFBehaviourReflectionPlane*) * size_t(memberCount), nullptr, QK_KIND_RAW, 8,
                       "Reflection", 0));
        if (!ownedMembers)
        {
            // The slot goes back to the block when the members array cannot be made.
            --block->taken;
            planeFlags &= ~REFLECTION_LEADER;
            break;
        }
        std::memset(ownedMembers, 0, sizeof(CFBehaviourReflectionPlane*) * size_t(memberCount));
        r->members = ownedMembers;
        r->memberCapacity = memberCount;
        // Extents start at the lowest float, so the first member's corners set them.
        for (float& e : r->extents)
            e = -3.4028235e38f;
        // Four blur quads, the count ReflectionChooseBlur uses for a group without nine taps.
        r->blurQuads = 4;
        r->leader = this;
        record = r;
        // A leader counts its group only once, even if it reaches stage 4 again without a record.
        if (!countsGroup)
        {
            countsGroup = true;
            ReflectionGroupAdded();
        }
        // The tally has done its work. From stage 5 on, record->memberCount counts the members
        // that have actually joined.
        memberCount = 0;
        break;
    }
    case 5:
    {
        // Every plane with a record joins it here, the leader included, unless the members array
        // is full.
        ReflectionRecord* r = Record();
        if (!r || !r->leader || r->memberCount >= r->memberCapacity)
            break;
        r->members[r->memberCount++] = this;
        const CFBehaviourReflectionPlane* l = r->leader;
        // Directions +u, -u, +v and -v of the leader's plane, matching the order of extents 0 to
        // 3.
        const Vec4 axes[4] = {l->axisU,
                              {-l->axisU.x, -l->axisU.y, -l->axisU.z, 0.0f},
                              l->axisV,
                              {-l->axisV.x, -l->axisV.y, -l->axisV.z, 0.0f}};
        // Each extent keeps the furthest reach of any member corner along its direction from the
        // leader's origin. A corner at u = 3, v = -2 raises extents 0 and 3 to at least 3 and 2.
        for (const Vec4& c : corners)
        {
            const Vec4 d = {c.x - l->origin.x, c.y - l->origin.y, c.z - l->origin.z, 0.0f};
            for (int a = 0; a < 4; ++a)
                if (Dot3(d, axes[a]) > r->extents[a])
                    r->extents[a] = Dot3(d, axes[a]);
            // The squared distance of the farthest member corner. ReflectionGroupBuild takes its
            // square root as the group radius.
            const float sq = Dot3(d, d);
            if (sq > r->largestDistanceSq)
                r->largestDistanceSq = sq;
        }
        break;
    }
    case 6:
        // The members have all joined: the group is set up, and the world draws off-screen views.
        if ((planeFlags & REFLECTION_LEADER) && record && record->leader == this)
        {
            ReflectionGroupBuild(*record);
            if (world)
                world->worldFlags |= WORLD_OFFSCREEN_VIEWS;
        }
        break;
    default:
        break;
    }
}

CFBehaviourCrossGenReflectionPlane::CFBehaviourCrossGenReflectionPlane(CFWorldNode* nodeIn)
    : CFBehaviourReflectionPlane(nodeIn)
{
    // While any cross-generation plane exists, state 30 is held at 14.
    if (sCrossGenCount++ == 0)
    {
        // The value is set before the lock, so the lock holds it at 14 for every later draw until
        // the last plane goes.
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
    }
}

CFBehaviourCrossGenReflectionPlane::~CFBehaviourCrossGenReflectionPlane()
{
    if (--sCrossGenCount == 0)
    {
        // Unlocked first, so the value can return to 1.
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
        qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
    }
}

int32_t CFBehaviourCrossGenReflectionPlane::LiveCount()
{
    return sCrossGenCount;
}

uint8_t ReflectionIntensityByte(uint32_t percentage)
{
    // The percentage is clamped to 100 and mapped inversely: 0 gives 127, 50 gives 127 - 63 = 64,
    // and 100 gives 0.
    const uint32_t p = percentage > 100 ? 100 : percentage;
    return uint8_t(127 - int32_t(float(p) * 1.27f));
}

void ReflectionChooseBlur(ReflectionRecord& r)
{
    static_assert(sizeof(ReflectionBlurVertex) == 24, "the blur grid is stock format 1");
    // Nine quads for a nine-tap blur, otherwise four.
    const uint32_t quads = (r.groupFlags & REFLECTION_GROUP_NINE_TAP) ? 9u : 4u;
    // A buffer made for the other quad count is dropped, to be made again at the new size.
    if (quads != r.blurQuads && r.blurBuffer)
    {
        qdDestroyVertexBuffer(r.blurBuffer);
        r.blurBuffer = nullptr;
    }
    r.blurQuads = quads;
    if ((r.groupFlags & REFLECTION_GROUP_BLURRED) && !r.blurBuffer)
    {
        VertexBuffer* made = nullptr;
        // Four vertices per quad in vertex format 1. On success, blurRefill makes
        // ReflectionBlurInto build the grid before its first use. On failure the buffer stays
        // null, and ReflectionBlurInto does nothing.
        if (qdCreateVertexBuffer("_reflectionBlur", &made, quads * 4, kBlurFormat, 0, nullptr, 0, 0) && made)
        {
            r.blurBuffer = made;
            r.blurRefill = true;
        }
    }
}

int32_t ReflectionTestVisibility(ReflectionRecord& r, const Vec4& normal, const ReflectionViewTest& view)
{
    const Vec4 d = {r.centre.x - view.eye.x, r.centre.y - view.eye.y, r.centre.z - view.eye.z, 0.0f};
    // m is the group centre's distance ahead of the eye along the view direction.
    const float m = Dot3(d, view.forward);
    // A group whose centre lies more than its radius behind the eye cannot be seen.
    if (m < -r.radius)
        return REFLECTION_CULLED;
    // Only an on-screen view marks the group as seen; off-screen views never do.
    if (!view.offscreen)
        r.groupFlags |= REFLECTION_GROUP_SEEN;
    // Front means the eye is on the side the normal points to: the centre lies against the normal,
    // as seen from the eye.
    const bool front = Dot3(d, normal) < 0.0f;
    if (front)
        r.groupFlags |= REFLECTION_GROUP_FRONT;
    else
        r.groupFlags &= ~REFLECTION_GROUP_FRONT;
    const bool twoSided = (r.groupFlags & REFLECTION_GROUP_TWO_SIDED) != 0;
    // Seen from behind, a one-sided group is culled. A two-sided group goes on, and on screen a
    // textured group without surfaces drops its seen mark. Off screen, a two-sided group skips
    // this whole block.
    if (!(view.offscreen && twoSided) && !front)
    {
        if (!twoSided || view.offscreen)
            return REFLECTION_CULLED;
        if ((r.groupFlags & REFLECTION_GROUP_TEXTURED) && !(r.groupFlags & REFLECTION_GROUP_SURFACES))
            r.groupFlags &= ~REFLECTION_GROUP_SEEN;
    }
    // Roughly the fraction of the view the group covers: radius / (distance x tan of half the view
    // angle). Radius 2 at m = 10 with tan 0.8 gives 0.25; at m = 25 it gives 0.1 and is culled.
    r.fraction = m <= 0.0f ? 1.0f : r.radius / (m * view.projection);
    if (r.fraction < 0.125f || !view.distanceOk)
        return REFLECTION_CULLED;
    // The frustum sphere test decides the rest: fully inside is visible, and any other result that
    // is not culled is partly visible.
    if (view.sphereTest == REFLECTION_CULLED)
        return REFLECTION_CULLED;
    return view.sphereTest == REFLECTION_VISIBLE ? REFLECTION_VISIBLE : REFLECTION_PARTLY;
}

uint32_t ReflectionPassMask(const ReflectionRecord& r, bool offscreen, bool hasSource, bool hasBlurred)
{
    // Bit 0x2 always; off-screen views also carry 0x1.
    uint32_t mask = offscreen ? 0x3u : 0x2u;
    // A group that needs its own source or a blurred target but lacks it adds bit 0x1, which the
    // draws treat as a skip.
    const bool missing = ((r.groupFlags & REFLECTION_GROUP_OWN_SOURCE) && !hasSource) ||
                         ((r.groupFlags & REFLECTION_GROUP_BLURRED) && !hasBlurred);
    if (missing)
        return mask | 0x1u;
    // On screen, a two-sided textured group seen from behind draws nothing (mask 0) when it has
    // surfaces, and is skipped (0x1) when it has none.
    if (!offscreen && (r.groupFlags & REFLECTION_GROUP_TWO_SIDED) && (r.groupFlags & REFLECTION_GROUP_TEXTURED) &&
        !(r.groupFlags & REFLECTION_GROUP_FRONT))
        mask = (r.groupFlags & REFLECTION_GROUP_SURFACES) ? 0u : 0x1u;
    return mask;
}

float ReflectionTintFactor(float v, uint32_t tint)
{
    // A curve rising from 0 at v = 0 to 1 at v = 1, scaled by the tint percentage. With v = 0.5
    // and tint 80: (1 - 0.25) x 0.8 = 0.6.
    float x = 1.0f - v;
    x = x * x;
    return (1.0f - x) * (float(tint) / 100.0f);
}

uint32_t ReflectionTintColour(uint32_t first, uint32_t second, float x)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // Each byte mixes the two colours as a x x + b x (1 - x). Each share is truncated to a
        // byte and the sum is clamped to 255. With a = 200, b = 100 and x = 0.6: 120 + 40 = 160.
        const uint32_t a = (first >> shift) & 0xFF, b = (second >> shift) & 0xFF;
        const uint32_t c = uint32_t(uint8_t(float(a) * x)) + uint32_t(uint8_t(float(b) * (1.0f - x)));
        out |= (c > 255 ? 255u : c) << shift;
    }
    return out;
}

int32_t ReflectionFadeFactor(uint32_t n, float f, uint32_t q)
{
    const int32_t ni = int32_t(n), qi = int32_t(q);
    // In integer steps: the result is n x (q x 128 / 100 + 256) x (1 - f) / 100 - n x 256 / 100 +
    // 256. With n = 100, q = 0: f = 0 gives 256 and f = 1 gives 0; with q = 100 and f = 0 it gives
    // 384. An n of 0 always gives 256.
    const int32_t grown = int32_t(float(ni * (qi * 128 / 100 + 256)) * (1.0f - f));
    return grown / 100 - ni * 256 / 100 + 256;
}

uint32_t ReflectionFadedColour(uint32_t colour, uint32_t n, float f, uint32_t q)
{
    const int64_t k = ReflectionFadeFactor(n, f, q);
    const int64_t alpha = int64_t(colour >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // Every byte, alpha included, is scaled by alpha and the fade factor, and 16646400 is 255
        // x 255 x 256. With alpha 255 and factor 256 this is c x 127 / 255, so 255 becomes 127.
        // Results are clamped to 0 to 255.
        const int64_t c = int64_t((colour >> shift) & 0xFF) * alpha * k * 127 / 16646400;
        out |= uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c)) << shift;
    }
    return out;
}

void CFBehaviourReflectionPlane::RecomputeTint()
{
    // The tint strength comes from the view key set for this frame, so it follows how the camera
    // sees the plane.
    pass2Colour = ReflectionTintColour(tintColours[0], tintColours[1], ReflectionTintFactor(viewKey, tintPercentage));
}

void ReflectionSetMemberViewKeys(ReflectionRecord& r, const Vec4& eye)
{
    // Only members that are both of the cross-generation class and tinted get a view key from the
    // eye position.
    const uint32_t both = REFLECTION_CROSS_GEN_CLASS | REFLECTION_TINTED;
    for (int32_t i = r.memberCount - 1; i >= 0; --i)
    {
        CFBehaviourReflectionPlane* m = r.members[i];
        if (m && (m->planeFlags & both) == both)
            m->viewKey = ReflectionViewKey(eye, m->origin, m->normal);
    }
}

bool ReflectionAcceptsNode(const ReflectionRecord& r, bool skyBox, bool distanceCulling, const Vec4& centre,
                           float radius)
{
    // Sky-box nodes, or any node when distance culling is off, are always accepted.
    if (skyBox || !distanceCulling)
        return true;
    const Vec4 d = {centre.x - r.reference.x, centre.y - r.reference.y, centre.z - r.reference.z, 0.0f};
    // A node whose sphere, shrunk by the radius offset, still reaches the reference point is
    // accepted whatever side of the plane it is on.
    const float reach = radius - r.radiusOffset;
    if (Dot3(d, d) <= reach * reach && reach > 0.0f)
        return true;
    // Otherwise, a node more than 10 units on the far side of the group plane from the viewer is
    // rejected. With the viewer behind, that is along > 10; with the viewer in front, along < -10.
    const float along = Dot3(d, r.groupNormal);
    if (!(r.groupFlags & REFLECTION_GROUP_FRONT) && along > 10.0f)
        return false;
    if ((r.groupFlags & REFLECTION_GROUP_FRONT) && along < -10.0f)
        return false;
    return true;
}

ReflectionRecord* ReflectionHandOutSlots(ReflectionRecord* const* groups, int32_t count)
{
    ReflectionTargetPool& source = ReflectionSourcePool();
    ReflectionTargetPool& blurred = ReflectionBlurredPool();
    int32_t nextSource = 0, nextBlurred = 0;
    ReflectionRecord* last = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        ReflectionRecord* r = groups[i];
        if (!r)
            continue;
        // Slots are cleared first, so a group that gets none this time holds none.
        r->sourceSlot = r->blurredSlot = nullptr;
        const bool blur = (r->groupFlags & REFLECTION_GROUP_BLURRED) != 0;
        const bool own = (r->groupFlags & REFLECTION_GROUP_OWN_SOURCE) != 0;
        // The first group with its own source is returned.
        if (own && !last)
            last = r;
        // A blurred group without its own source shares source slot 0 once that slot is given.
        // Every other group takes the next free source slot until the pool runs out. For groups
        // [own, blurred, own] and two source slots: 0, 0 and 1.
        if (blur && !own && nextSource > 0)
            r->sourceSlot = &source.slots[0];
        else if (nextSource < source.count)
            r->sourceSlot = &source.slots[nextSource++];
        // Blurred slots go one per blurred group, in order, until the pool runs out.
        if (blur && nextBlurred < blurred.count)
            r->blurredSlot = &blurred.slots[nextBlurred++];
    }
    return last;
}

CFWorldNode* ReflectionFindTarget(ReflectionRecord& r)
{
    CFBehaviourReflectionPlane* l = r.leader;
    // A leader whose target has neither a name hash nor a handle has no target.
    if (!l || (l->target.nameHash == 0 && l->target.handle == kNoNodeHandle))
        return nullptr;
    CFWorldNode* context = l->node && l->node->data ? l->node : nullptr;
    // Resolved relative to the leader's node when it has data. A found node without data counts as
    // no target.
    CFWorldNode* found = NodeReferenceResolve(&l->target, context);
    return found && found->data ? found : nullptr;
}

void ReflectionSortMembers(ReflectionRecord& r)
{
    if (!r.members || r.memberCount < 2)
        return;
    std::stable_sort(r.members, r.members + r.memberCount,
                     [](const CFBehaviourReflectionPlane* a, const CFBehaviourReflectionPlane* b)
                     {
                         if (!a || !b)
                             return a != nullptr; // a hole left by a plane that went sorts last
                         const bool fittedA = (a->memberFlags & 0x2) != 0,
                                    fittedB = (b->memberFlags & 0x2) != 0;
                         // Fitted members (member bit 0x2) come first, then higher sort values.
                         // The stable sort keeps the order of equal members.
                         if (fittedA != fittedB)
                             return fittedA;
                         return a->sortValue > b->sortValue;
                     });
}

void ReflectionGroupPrepare(ReflectionRecord& r)
{
    CFBehaviourReflectionPlane* l = r.leader;
    ReflectionSortMembers(r);
    // The group's flags, layer mask, tint and colour are rebuilt from the members on every
    // prepare.
    r.groupFlags = 0;
    r.layerMask = 0;
    r.tint = 0;
    r.colour = 0;
    uint32_t second = 0;
    if (!ReflectionFindTarget(r))
        r.groupFlags |= REFLECTION_GROUP_NO_TARGET;
    const bool withNode = l && l->node && l->node->data;
    // Node bits: 0x8 draws in Render1, 0x10 in Render2.
    if (l)
        l->SetPhaseFlags(0, 0x10, withNode);
    uint32_t intensity = 0;
    // Walks back from the last member, so for any value written on every match, the first member
    // wins.
    for (int32_t i = r.memberCount - 1; i >= 0; --i)
    {
        const CFBehaviourReflectionPlane* m = r.members[i];
        if (!m)
            continue;
        // A blurred member adds the blurred bits and an unblurred one the own-source bit; a mixed
        // group has both.
        if (m->blurred)
            r.groupFlags |= REFLECTION_GROUP_BLURRED | (m->nineTap ? REFLECTION_GROUP_NINE_TAP : 0u);
        else
            r.groupFlags |= REFLECTION_GROUP_OWN_SOURCE;
        if (m->memberFlags & 0x80)
            r.groupFlags |= 0x40;
        if ((m->memberFlags & 0x8) && l)
            l->SetPhaseFlags(0x10, 0x10, withNode);
        // Fitted members add 0x18 when two-sided (member bit 0x80) and 0x28 otherwise. Other
        // members add 0x3 or 0x5.
        if (m->memberFlags & 0x2)
            r.groupFlags |= (m->memberFlags & 0x80) ? 0x18u : 0x28u;
        else
            r.groupFlags |= (m->memberFlags & 0x80) ? 0x3u : 0x5u;
        // Intensity and the second percentage keep the members' largest values.
        if (m->intensityPercentage > intensity)
            intensity = m->intensityPercentage;
        if (m->secondPercentage > second)
            second = m->secondPercentage;
        // Each member sets the bit of its layer; layer numbers of 32 and above set none.
        if (m->layerNumber < 32)
            r.layerMask |= 1u << m->layerNumber;
        if (m->planeFlags & REFLECTION_CROSS_GEN_CLASS)
        {
            // Walking back, the last one written is the first cross-generation member.
            if (m->tintPercentage > r.tint)
                r.tint = uint8_t(m->tintPercentage < 255 ? m->tintPercentage : 255);
            r.colour = m->colourWords[1];
            // The member is marked prepared.
            r.members[i]->planeFlags |= REFLECTION_PREPARED;
            // Two in a row drawn over the same target in the same mode draw as one.
            CFBehaviourReflectionPlane* next = i + 1 < r.memberCount ? r.members[i + 1] : nullptr;
            if (next && (next->planeFlags & REFLECTION_CROSS_GEN_CLASS) && m->classValues.target.nameHash &&
                m->classValues.target.nameHash == next->classValues.target.nameHash &&
                m->classValues.blendMode == next->classValues.blendMode)
            {
                // The next member was visited earlier in this backward walk, so its mark is undone
                // here along with this one's.
                r.members[i]->planeFlags &= ~REFLECTION_PREPARED;
                next->planeFlags &= ~REFLECTION_PREPARED;
            }
        }
    }
    // Both maxima are clamped to a byte.
    r.maxima[0] = uint8_t(intensity < 255 ? intensity : 255);
    r.maxima[1] = uint8_t(second < 255 ? second : 255);
    // The draw intensity is the inverse byte of the largest member percentage: 100 gives 0.
    r.intensity = ReflectionIntensityByte(intensity);
    // The last fitted member's class gives the node filter its radius offset.
    if (r.groupFlags & REFLECTION_GROUP_TEXTURED)
        for (int32_t i = r.memberCount - 1; i >= 0; --i)
            if (const CFBehaviourReflectionPlane* m = r.members[i]; m && (m->memberFlags & 0x2))
            {
                r.radiusOffset = m->classValues.propRadiusOffset;
                break;
            }
    // A leader that does not draw in Render2 draws in Render1.
    if (l && !(l->phaseFlags & PHASE_RENDER2))
        l->SetPhaseFlags(0x8, 0x8, withNode);
    // The blur buffer is matched to the blur bits just rebuilt.
    ReflectionChooseBlur(r);
    // The leader's node takes the group rectangle as its bounds, and its draw record the size.
    if (withNode)
        l->node->UpdateBounds();
}

void ReflectionGroupBuild(ReflectionRecord& r)
{
    CFBehaviourReflectionPlane* l = r.leader;
    if (!l)
        return;
    // Member bit 0x8 on the leader moves the group's drawing to Render2.
    const bool updates = (l->memberFlags & 0x8) != 0;
    // Node bits 0x48 (0x50 drawing in Render2); 0x800: the group's view is drawn before the frame.
    const uint32_t phases = (updates ? 0x50u : 0x48u) | 0x800u;
    l->SetPhaseFlags(phases, phases, l->node && l->node->data);
    // Flags are prepared before the geometry, which reads the leader and the textured bit.
    ReflectionGroupPrepare(r);
    // Corners in strip order: (+u, +v), (-u, +v), (+u, -v), (-u, -v).
    const float su[4] = {r.extents[0], -r.extents[1], r.extents[0], -r.extents[1]};
    const float sv[4] = {r.extents[2], r.extents[2], -r.extents[3], -r.extents[3]};
    for (int k = 0; k < 4; ++k)
    {
        // With no members, all four corners fall on the leader's origin.
        const float u = r.memberCount > 0 ? su[k] : 0.0f, v = r.memberCount > 0 ? sv[k] : 0.0f;
        r.bounds[k][0] = l->origin.x + l->axisU.x * u + l->axisV.x * v;
        r.bounds[k][1] = l->origin.y + l->axisU.y * u + l->axisV.y * v;
        r.bounds[k][2] = l->origin.z + l->axisU.z * u + l->axisV.z * v;
    }
    r.centre = l->origin;
    // The bounding radius reaches the farthest member corner seen at stage 5.
    r.radius = std::sqrt(r.largestDistanceSq);
    Matrix44 leaderMatrix = qmIdentityMatrix;
    if (Transform* t = l->node && l->node->data ? l->node->CommittedTransform() : nullptr)
        t->GetMatrixNoScale(leaderMatrix);
    else
    {
        leaderMatrix.m[3][0] = l->origin.x;
        leaderMatrix.m[3][1] = l->origin.y;
        leaderMatrix.m[3][2] = l->origin.z;
    }
    // The mirror matrix comes from the leader's unscaled placement. If it cannot be made, the
    // identity is used.
    if (!ReflectionMirrorMatrix(r.mirror, leaderMatrix))
        r.mirror = qmIdentityMatrix;
    Matrix44& m = r.targetTransform;
    std::memset(&m, 0, sizeof m);
    // The target transform is the identity until a target node supplies one.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    CFWorldNode* target = ReflectionFindTarget(r);
    if (!target)
    {
        // Without a target node the group is culled by the leader's own plane values.
        r.reference = l->origin;
        r.groupNormal = l->normal;
        // A textured group keeps the radius offset ReflectionGroupPrepare took from its last
        // fitted member; any other group has none.
        if (!(r.groupFlags & REFLECTION_GROUP_TEXTURED))
            r.radiusOffset = 0.0f;
        return;
    }
    float scale = 1.0f;
    if (Transform* t = target->CommittedTransform())
    {
        t->GetMatrixNoScale(m);
        // A scaled target takes its largest axis scale, so its radius covers the widest direction.
        if (t->IsScaled())
            scale = std::fmax(std::fmax(t->scale.x, t->scale.y), t->scale.z);
    }
    // For a plane-shaped trigger, row 1 takes row 2 and row 2 takes the negated row 1. That is a
    // quarter turn about row 0 that keeps the matrix a rotation, and it sets the row read as the
    // group normal below.
    CFBehaviour* trigger = target->FirstBehaviourOfKind(BK_TRIGGER);
    if (trigger && trigger->IsA(CFBehaviourTrigger::ClassNameHash()) &&
        static_cast<CFBehaviourTrigger*>(trigger)->shape == TRIGGER_PLANE)
        for (int c = 0; c < 3; ++c)
        {
            const float second = m.m[1][c];
            m.m[1][c] = m.m[2][c];
            m.m[2][c] = -second;
        }
    // The target's position becomes the reference point, and its row 1 the normal that
    // ReflectionAcceptsNode measures against.
    r.reference = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    r.groupNormal = Row(m, 1);
    // The target node's radius, scaled by its largest axis scale.
    r.radiusOffset = target->data->radius[target->slot] * scale;
}

namespace
{
// The world and frame slots were last handed out for: later leaders of that frame find them given.
CFMode_World* sHandOutWorld = nullptr;
uint32_t sHandOutFrame = 0;

CFMode_World* WorldOf(const CFBehaviourReflectionPlane* p)
{
    // The world of a plane whose node has data, otherwise null, so planes without a node never
    // match a world.
    return p && p->node && p->node->data ? p->node->World() : nullptr;
}

// The view test of the display's current camera.
ReflectionViewTest CameraViewTest(const ReflectionRecord& r)
{
    const TransformState& t = qdDisplay.transforms;
    ReflectionViewTest view{};
    view.eye = t.cameraPosition;
    // Row 2 of the camera orientation is the view direction.
    view.forward = Row(t.cameraOrientation, 2);
    // A zero or negative half-angle tangent falls back to 1, so the fraction test never divides by
    // zero.
    view.projection = t.tanHalfH > 0.0f ? t.tanHalfH : 1.0f;
    // The view counts as off screen while an off-screen request is open, which keeps the seen mark
    // from being set.
    view.offscreen = CFMode_World::OpenOffscreenRequest() != nullptr;
    // Distance is always accepted here; only the fraction and frustum tests cull.
    view.distanceOk = true;
    const Vec3 centre = {r.centre.x, r.centre.y, r.centre.z};
    // Gives only visible or culled, never partly visible.
    view.sphereTest = qdSphereInFrustum(centre, r.radius) ? REFLECTION_VISIBLE : REFLECTION_CULLED;
    return view;
}
} // namespace

void ReflectionHandOutFrame(CFMode_World* world)
{
    // Runs once per world per frame. Later leaders in the same frame return at once, unless a
    // destroyed plane or new pools marked the hand-out stale.
    if (!world || (!sHandOutStale && sHandOutWorld == world && sHandOutFrame == qdDisplay.frameCounter))
        return;
    sHandOutStale = false;
    sHandOutWorld = world;
    sHandOutFrame = qdDisplay.frameCounter;
    qdSetWorldIdentity(); // the sphere test is against the view alone
    std::vector<ReflectionRecord*> seen;
    for (CFBehaviourReflectionPlane* p = sHead; p;)
    {
        ReflectionRecord* r = p->record;
        if ((p->planeFlags & REFLECTION_LEADER) && r && r->leader == p && WorldOf(p) == world)
        {
            // Seen is cleared before the test, so only groups seen by this frame's camera keep it.
            r->groupFlags &= ~REFLECTION_GROUP_SEEN;
            r->sourceSlot = r->blurredSlot = nullptr;
            // Only groups not culled and seen on screen compete for slots.
            if (ReflectionTestVisibility(*r, p->normal, CameraViewTest(*r)) != REFLECTION_CULLED &&
                (r->groupFlags & REFLECTION_GROUP_SEEN))
                seen.push_back(r);
        }
        p = p->next != sHead ? p->next : nullptr;
    }
    // Slots go to the seen groups in list order; unseen groups keep the null slots set above.
    ReflectionHandOutSlots(seen.data(), int32_t(seen.size()));
    // The tinted members fade by how squarely the camera sees them this frame.
    for (ReflectionRecord* r : seen)
        ReflectionSetMemberViewKeys(*r, qdDisplay.transforms.cameraPosition);
}

bool ReflectionBlurInto(ReflectionRecord& r)
{
    RenderTarget* source = r.sourceSlot ? r.sourceSlot->target : nullptr;
    ReflectionTargetSlot* slot = r.blurredSlot;
    // Blurring needs a blurred group, a source target, a blurred slot with its target, and a blur
    // buffer.
    if (!(r.groupFlags & REFLECTION_GROUP_BLURRED) || !source || !slot || !slot->target || !r.blurBuffer)
        return false;
    const float width = float(slot->actualWidth);
    // The inverse of the screen aspect, or 1 for a zero aspect.
    const float aspect = qdDisplay.screen.aspect != 0.0f ? 1.0f / qdDisplay.screen.aspect : 1.0f;
    // The grid is rebuilt only after ReflectionChooseBlur made a new buffer.
    if (r.blurRefill)
    {
        auto* v = static_cast<ReflectionBlurVertex*>(qdLockVertexBuffer(r.blurBuffer, 0));
        if (!v)
            return false;
        const uint32_t n = ReflectionBuildBlurGrid(v, r.blurQuads * 4, r.blurQuads, *slot, aspect, 1.0f);
        // The colour tables must be filled before qdEngineColour is used.
        if (!qdDisplay.colourTablesFilled)
            qdFillColourTables();
        for (uint32_t i = 0; i < n; ++i) // the grid's intensities are engine colour values
        {
            const uint32_t c = v[i].colour & 0xFF;
            // The grid's low byte becomes a grey of that level, with alpha 127.
            v[i].colour = qdEngineColour(c, c, c, 127);
        }
        qdVertexBufferUnlock(r.blurBuffer, 0, 0);
        // If no vertices were written, refill stays set, so the next call builds the grid again.
        if (n == 0)
            return false;
        r.blurRefill = false;
    }
    // The grid spans plus and minus the target's width (and width x aspect): scaled onto the whole target.
    // The half sizes the screen projection divides by.
    const float hw = qdDisplay.halfWidth ? float(qdDisplay.halfWidth) : qdDisplay.screen.halfWidth;
    const float hh = qdDisplay.halfHeight ? float(qdDisplay.halfHeight) : qdDisplay.screen.halfHeight;
    Matrix44 fit;
    // Example: a 256-wide target with half width 320 scales x by 1.25.
    qmMatScaling(fit, width != 0.0f ? hw / width : 1.0f, width * aspect != 0.0f ? hh / (width * aspect) : 1.0f,
                 1.0f);
    // The blurred target is cleared to colour, and the source target is then sampled into it.
    qdSetRenderTarget(slot->target, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR);
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdSetWorldMatrix(fit);
    qdSetRenderTargetTexture(source, 0, 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, 7, 0); // each shifted copy adds its share
    qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
    qdDrawVertexBuffer(QD_PRIM_QUAD_STRIPS, r.blurBuffer, 0, r.blurQuads * 4);
    qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 0, 0);
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    // Depth test goes back to 3.
    qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    qdSetTexture(0, nullptr);
    qdSetWorldIdentity();
    qdPopProjectionMode();
    return true;
}

bool ReflectionGroupDraw(ReflectionRecord& r, CFMode_World* world)
{
    CFBehaviourReflectionPlane* l = r.leader;
    RenderTarget* target = r.sourceSlot ? r.sourceSlot->target : nullptr;
    // Draws only for a group seen this frame that holds a source target, with a world.
    if (!l || !world || !target || !(r.groupFlags & REFLECTION_GROUP_SEEN))
        return false;
    // A blurred group also needs its blurred target, or nothing is drawn.
    if ((r.groupFlags & REFLECTION_GROUP_BLURRED) && !(r.blurredSlot && r.blurredSlot->target))
        return false;
    CFCamera* camera = world->viewCamera;
    if (!camera)
        return false;
    // A failed off-screen begin leaves the camera and targets untouched.
    if (!world->BeginOffscreenSceneRender(&l->offscreen, 1, 0))
        return false;
    // The scene's camera mirrored in the plane, or seen from the linked target node through the mirror
    // matrix and the target transform; it comes back once the view is drawn.
    const TransformState& t = qdDisplay.transforms;
    const Matrix44 savedRotation = t.cameraOrientation;
    const Vec4 savedPosition = t.cameraPosition;
    Matrix44 linked;
    // The linked view is used only when the group has a target and the linked camera can be
    // computed.
    const bool isLinked = !(r.groupFlags & REFLECTION_GROUP_NO_TARGET) &&
                          ReflectionLinkedCameraToWorld(linked, t.view, r.mirror, r.targetTransform);
    Frustum frustum;
    if (isLinked)
    {
        const Vec4 eye = {linked.m[3][0], linked.m[3][1], linked.m[3][2], 1.0f};
        // The translation is taken out, so the matrix passed as the camera rotation is a rotation
        // alone.
        linked.m[3][0] = linked.m[3][1] = linked.m[3][2] = 0.0f;
        qdSetCameraRotation(linked);
        qdSetCameraPosition(eye.x, eye.y, eye.z);
        qdUpdateCameraView();
        frustum.SetFromDefaultAngles(linked, eye, camera->farDistance);
    }
    else
    {
        // Without a link, the camera rotation and position are mirrored through the leader's
        // plane.
        Matrix44 mirrored = savedRotation;
        ReflectionMirrorRows(mirrored, l->normal);
        const Vec4 eye = ReflectionMirrorPoint(savedPosition, l->origin, l->normal);
        qdSetCameraRotation(mirrored);
        qdSetCameraPosition(eye.x, eye.y, eye.z);
        qdUpdateCameraView();
        frustum.SetMirrored(camera, l->origin, l->normal);
    }
    // Colour and depth are cleared, so no earlier view shows through.
    qdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH);
    // A mirrored view turns every triangle's winding round: culling swaps sides while it draws. The
    // linked view's two axis flips cancel.
    uint32_t cullParameter = 0;
    // The cull state and its parameter are read once and set again after each mirror switch.
    const uint32_t cull = qdGetRenderStateValue(QD_RS_CULL, &cullParameter);
    qdSetRenderStateMirror(isLinked ? 0 : 1);
    qdSetRenderState(QD_RS_CULL, cull, cullParameter);
    world->RenderOffscreenViews(frustum);
    qdSetRenderStateMirror(0);
    qdSetRenderState(QD_RS_CULL, cull, cullParameter);
    // The blur runs after the scene is drawn into the source target, and sets its own target.
    ReflectionBlurInto(r);
    qdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
    world->EndOffscreenSceneRender(&l->offscreen);
    // The saved camera comes back, so the rest of the frame draws from the real view.
    qdSetCameraRotation(savedRotation);
    qdSetCameraPosition(savedPosition.x, savedPosition.y, savedPosition.z);
    qdUpdateCameraView();
    return true;
}

void ReflectionGroupScreenQuad(const ReflectionRecord& r, ReflectionScreenQuad& out)
{
    const TransformState& t = qdDisplay.transforms;
    const CFBehaviourReflectionPlane* l = r.leader;
    ReflectionViewInput in{};
    in.eye = t.cameraPosition;
    in.right = Row(t.cameraOrientation, 0);
    in.up = Row(t.cameraOrientation, 1);
    in.forward = Row(t.cameraOrientation, 2);
    in.tanX = t.tanHalfH > 0.0f ? t.tanHalfH : 1.0f;
    in.tanY = t.tanHalfV > 0.0f ? t.tanHalfV : 1.0f;
    in.viewportWidth = float(qdDisplay.width);
    in.viewportHeight = float(qdDisplay.height);
    // Without a leader, the plane normal and point stay zero.
    if (l)
    {
        in.normal = l->normal;
        in.planePoint = l->origin;
    }
    // The four group corners in the strip order ReflectionGroupBuild wrote them.
    for (int k = 0; k < 4; ++k)
        in.corners[k] = {r.bounds[k][0], r.bounds[k][1], r.bounds[k][2], 1.0f};
    in.groupFlags = r.groupFlags;
    in.tint = r.tint;
    in.source = r.sourceSlot;
    ReflectionComputeScreenQuad(in, out);
}

void CFBehaviourReflectionPlane::PrepareRender()
{
    // Only a leader holding its own record draws a view, and never while an off-screen view is
    // open.
    if (!(planeFlags & REFLECTION_LEADER) || !record || record->leader != this ||
        CFMode_World::OpenOffscreenRequest())
        return;
    CFMode_World* w = WorldOf(this);
    // Slots must be handed out before the draw, which needs a source slot.
    ReflectionHandOutFrame(w);
    ReflectionGroupDraw(*record, w);
}

namespace
{
// The pass mask of a leader's frame: the group's (0x2, 0x3 offscreen, 0x1 for a missing target), with
// the members' passes 2, 4 and 5.
uint32_t FramePassMask(ReflectionRecord& r, bool offscreen)
{
    const bool source = r.sourceSlot && r.sourceSlot->target;
    const bool blurred = r.blurredSlot && r.blurredSlot->target;
    uint32_t mask = ReflectionPassMask(r, offscreen, source, blurred);
    for (int32_t i = 0; i < r.memberCount; ++i)
        if (r.members && r.members[i])
            mask |= r.members[i]->passMask & 0x34u;
    r.passMask = mask;
    return mask;
}

bool LeadsItsRecord(const CFBehaviourReflectionPlane* p)
{
    return (p->planeFlags & REFLECTION_LEADER) && p->record && p->record->leader == p;
}
} // namespace

void CFBehaviourReflectionPlane::Render1(CFDisplayContext*)
{
    if (!LeadsItsRecord(this) || CFMode_World::OpenOffscreenRequest())
        return;
    ReflectionRecord& r = *record;
    // A skipped group (bit 0x1) draws nothing in this pass.
    if (FramePassMask(r, false) & 0x1)
        return;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    // Drawing in Render2, the plane blends with mode 0; otherwise it writes depth without
    // blending.
    if (phaseFlags & PHASE_RENDER2)
    {
        qdSetRenderState(QD_RS_BLEND, 1, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
    }
    else
    {
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
        qdSetRenderState(QD_RS_BLEND, 0, 0);
    }
    const bool twoSided = (r.groupFlags & REFLECTION_GROUP_TWO_SIDED) != 0;
    // A two-sided group turns culling off until the pop after the quad.
    if (twoSided)
        qdPushRenderState(QD_RS_CULL, 0, 0);
    RenderTarget* texture = ReflectionGroupTexture(r);
    // Surfaces draw in pass 1, and a textured group then draws its reflected props over the group
    // texture.
    if (r.groupFlags & REFLECTION_GROUP_SURFACES)
        ReflectionDrawSurfaces(r, 1, texture);
    if (r.groupFlags & REFLECTION_GROUP_TEXTURED)
    {
        if (texture)
            qdSetRenderTargetTexture(texture, 0, 0);
        ReflectionDrawReflectedProps(r, this, true);
    }
    qdSetTexture(0, nullptr);
    // The mirrored scene laid over the plane's place on the screen.
    DrawGroupQuad();
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    if (twoSided)
        qdPopRenderState(QD_RS_CULL);
    // Alpha test 7 and depth bias 0 are left set after the draw.
    qdSetRenderState(QD_RS_ALPHA_TEST, 7, 0);
    qdSetDepthBias(0.0f);
}

void CFBehaviourReflectionPlane::Render2(CFDisplayContext* context)
{
    // Render2 draws exactly as Render1 does; the phase bits decide which one the node calls.
    Render1(context);
}

void CFBehaviourCrossGenReflectionPlane::Render1(CFDisplayContext*)
{
    if (!LeadsItsRecord(this))
        return;
    ReflectionRecord& r = *record;
    const bool offscreen = CFMode_World::OpenOffscreenRequest() != nullptr;
    const uint32_t mask = FramePassMask(r, offscreen);
    const bool skip = (mask & 0x1) != 0;
    const uint32_t g = r.groupFlags;
    const bool seen = (g & REFLECTION_GROUP_SEEN) != 0;
    RenderTarget* texture = ReflectionGroupTexture(r);
    // On screen, the colour-write lock the constructor set is lifted for this draw, and set again
    // at 14 at the end.
    if (!offscreen)
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    // The state block all cross-generation planes share, with the display's fog as it is.
    qdSetRenderState(QD_RS_FOG, qdGetRenderStateValue(QD_RS_FOG, nullptr), 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
    qdSetRenderState(QD_RS_CULL, 0, 0);
    // Cull is pushed only for a two-sided group that is drawn, and popped under the same test.
    const bool pushCull = (g & REFLECTION_GROUP_TWO_SIDED) && !skip;
    if (pushCull)
        qdPushRenderState(QD_RS_CULL, 0, 0);
    if (!(phaseFlags & PHASE_RENDER2))
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
    // Stencil and depth made ready under the planes: a full-screen fill just short of the far plane.
    static const uint32_t kPrepare[5][2] = {
        {QD_RS_COLOUR_WRITE, 16}, {QD_RS_ALPHA_TEST, 1}, {QD_RS_BLEND_MODE, 4}, {QD_RS_DEPTH_WRITE, 0},
        {QD_RS_DEPTH_TEST, 1}};
    for (const auto& e : kPrepare)
        qdPushRenderState(e[0], e[1], 0);
    // The fill sits at depth 0.999, just short of the far plane.
    qdFillScreen(0.0f, 0.0f, 0.0f, 0.0f, 0.999f, 0, 0.0f, 0.0f);
    // The prepare states are popped in the reverse of the order they were pushed.
    for (int i = 4; i >= 0; --i)
        qdPopRenderState(kPrepare[i][0]);
    // A skipped group draws its pass-0 surfaces and its unblended props with colour write 14 only.
    if (skip)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        if (mask & 0x1)
        {
            if (g & REFLECTION_GROUP_SURFACES)
                ReflectionDrawSurfaces(r, 0, texture);
            if (g & 0x20)
                ReflectionDrawReflectedProps(r, this, false);
        }
    }
    else
    {
        if (g & REFLECTION_GROUP_SURFACES)
        {
            qdSetRenderState(QD_RS_COLOUR_WRITE, 16, 0);
            ReflectionDrawSurfaces(r, 1, texture);
        }
        // Props draw with colour write 1 and no depth bias. The states they may change are then
        // set again for the passes after them.
        if (g & 0x20)
        {
            qdSetDepthBias(0.0f);
            qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
            ReflectionDrawReflectedProps(r, this, false);
            qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
            qdSetRenderState(QD_RS_BLEND, 1, 0);
            qdSetRenderState(QD_RS_LIGHTING, 0, 0);
            qdSetRenderState(QD_RS_CULL, 0, 0);
        }
        // Member pass bit 0x4 draws surface pass 2.
        if (mask & 0x4)
            ReflectionDrawSurfaces(r, 2, texture);
        // A seen group draws pass 3: surfaces for bit 0x4 and the group quad over the group
        // texture for bit 0x20.
        if (seen && (g & (0x4 | 0x20)))
        {
            qdSetSamplerState(0, 1, 3, 0);
            if (g & 0x4)
                ReflectionDrawSurfaces(r, 3, texture);
            if (g & 0x20)
            {
                if (texture)
                    qdSetRenderTargetTexture(texture, 0, 0);
                ReflectionDrawGroupQuad(r, 3);
            }
        }
        // Member pass bit 0x10 draws pass 4 untextured; the quad also needs the group's bit 0x2.
        if (seen && (mask & 0x10))
        {
            qdSetRenderState(QD_RS_COLOUR_WRITE, 16, 0);
            qdSetTexture(0, nullptr);
            if (g & REFLECTION_GROUP_SURFACES)
                ReflectionDrawSurfaces(r, 4, texture);
            if ((g & 0x20) && (mask & 0x2))
                ReflectionDrawGroupQuad(r, 4);
        }
    }
    // Member pass bit 0x20 draws pass 5 whether or not the group was skipped.
    if (mask & 0x20)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        ReflectionDrawSurfaces(r, 5, texture);
    }
    // Groups with bit 0x40, seen and not skipped, draw their surface meshes (bit 0x2) and textured
    // props (bit 0x10).
    if ((g & 0x40) && seen && !skip)
    {
        if (g & 0x2)
            ReflectionDrawSurfaceMeshes(r);
        if (g & 0x10)
        {
            if (texture)
                qdSetRenderTargetTexture(texture, 0, 0);
            ReflectionDrawReflectedProps(r, this, true);
        }
    }
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetTexture(0, nullptr);
    if (pushCull)
        qdPopRenderState(QD_RS_CULL);
    // Alpha test 5 and depth bias 0 are left set after the draw.
    qdSetRenderState(QD_RS_ALPHA_TEST, 5, 0);
    qdSetDepthBias(0.0f);
    if (!offscreen)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
    }
}

void CFBehaviourReflectionPlane::DrawGroupQuad()
{
    // Never inside an off-screen view: the target would be drawn into itself.
    if (!(planeFlags & REFLECTION_LEADER) || !record || record->leader != this ||
        CFMode_World::OpenOffscreenRequest())
        return;
    ReflectionRecord& r = *record;
    RenderTarget* target = r.sourceSlot ? r.sourceSlot->target : nullptr;
    // A group without a target, unseen, or whose pass mask says skip draws no quad. The source is
    // known here, so only the blurred slot is checked.
    if (!target || !(r.groupFlags & REFLECTION_GROUP_SEEN) ||
        (ReflectionPassMask(r, false, true, r.blurredSlot != nullptr) & 0x1))
        return;
    ReflectionScreenQuad quad;
    ReflectionGroupScreenQuad(r, quad);
    // Position, normal, colour and texture coordinates, in that order.
    struct QuadVertex
    {
        float x, y, z;
        float nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    const uint32_t grey = qdEngineColour(127, 127, 127, 127); // the target as it is
    QuadVertex v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = {quad.vertex[k][0], quad.vertex[k][1], quad.vertex[k][2], 0, 0, 1, grey,
                quad.uv[k][0],     quad.uv[k][1]};
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdSetWorldIdentity();
    // The blurred target is used when the group has one, otherwise the sharp source.
    const bool blurred = (r.groupFlags & REFLECTION_GROUP_BLURRED) && r.blurredSlot && r.blurredSlot->target;
    qdSetRenderTargetTexture(blurred ? r.blurredSlot->target : target, 0, 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, v, 4);
    qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    qdSetTexture(0, nullptr);
    qdPopProjectionMode();
}

void AllocateReflectionSlots(CFMode_World* world)
{
    int32_t sources = 0, blurred = 0, examined = 0;
    // Caps how many groups, across all sectors, are counted for the pools.
    const int32_t limit = StartupOptionInt("reflectionplanerts");
    for (WorldSectorCell* c = world ? world->sectorHead : nullptr; c && examined < limit; c = c->next)
    {
        ReflectionRecordBlock* b = BlockOf(c->sector);
        if (!b)
            continue;
        for (int32_t i = b->taken - 1; i >= 0 && examined < limit; --i)
        {
            const ReflectionRecord& r = b->records[i];
            // The first group examined always counts a source, for the slot 0 that blurred groups
            // share; later ones count only with their own source. For [blurred, own, own+blurred]:
            // three sources and two blurred.
            if (examined == 0 || (r.groupFlags & REFLECTION_GROUP_OWN_SOURCE))
                ++sources;
            if (r.groupFlags & REFLECTION_GROUP_BLURRED)
                ++blurred;
            ++examined;
        }
    }
    CreateReflectionPools(sources, blurred);
    // New pools make the slots already handed out invalid, so the next hand-out runs again.
    sHandOutStale = true;
}

void ReflectionFinishGroupRendering()
{
    // The lock is noted, lifted for the clear, and set again at 14 only if it was held.
    const bool locked = qdIsRenderStateLocked(QD_RS_COLOUR_WRITE) != 0;
    if (locked)
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
    if (StartupOptionInt("reflectionplaneclearmode") != 0)
        qdClear(0, 0, 0, 0, 1.0f, 0, QD_CLEAR_DEPTH);
    // Only a world holding cross-generation planes keeps state 30 at 14; elsewhere it is left as it was.
    if (locked)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
    }
    qdSetRenderState(4, 7, 0);
}

bool RegisterReflectionPlaneClasses()
{
    // Both classes register with flags 1. The second is tried even if the first fails, and the
    // result is true only if both succeed.
    bool ok =
        RegisterBehaviourClass("CFBehaviourReflectionPlane", uint32_t(sizeof(CFBehaviourReflectionPlane)),
                               uint32_t(alignof(CFBehaviourReflectionPlane)), 1,
                               CreateBehaviourOf<CFBehaviourReflectionPlane>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourCrossGenReflectionPlane",
                                 uint32_t(sizeof(CFBehaviourCrossGenReflectionPlane)),
                                 uint32_t(alignof(CFBehaviourCrossGenReflectionPlane)), 1,
                                 CreateBehaviourOf<CFBehaviourCrossGenReflectionPlane>) != nullptr;
    return ok;
}
