// Reflection planes and their grouping into per-sector reflection records.
#include "behaviours/CFBehaviourReflectionPlane.h"

#include <cmath>
#include <cstring>

#include "display/qdBuffers.h"
#include "display/qdRenderState.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{
CFBehaviourReflectionPlane* sHead = nullptr;
int32_t sCrossGenCount = 0;

constexpr float kParallel = 0.999f; // |n1 . n2| above this: parallel
constexpr float kOnPlane = 0.01f;   // a point this close to the plane lies in it

float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Row(const Matrix44& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

Vec4 Unit(const Vec4& v)
{
    const float l = std::sqrt(Dot3(v, v));
    return l > 0.0f ? Vec4{v.x / l, v.y / l, v.z / l, 0.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}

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
    const int32_t capacity = s->reflectionCount > 0 ? s->reflectionCount : 1;
    const size_t size = sizeof(ReflectionRecordBlock) + size_t(capacity - 1) * sizeof(ReflectionRecord);
    auto* b =
        static_cast<ReflectionRecordBlock*>(qkAllocate(size, nullptr, QK_KIND_RAW, 16, "Reflection", 0));
    if (!b)
        return nullptr;
    std::memset(b, 0, size);
    b->capacity = capacity;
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
    if (!sHead)
        sHead = this;
    else
    {
        prev = sHead->prev;
        next = sHead;
        sHead->prev->next = this;
        sHead->prev = this;
    }
    SetPhaseFlags(0, 0x40 | 0x80);
    if (CFMode_World* w = nodeIn && nodeIn->data ? nodeIn->World() : nullptr)
        w->worldFlags |= WORLD_REFLECTION_PLANES;
}

CFBehaviourReflectionPlane::~CFBehaviourReflectionPlane()
{
    if (sHead == this)
        sHead = next != this ? next : nullptr;
    prev->next = next;
    next->prev = prev;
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
    ReflectionRecord* held = Record();
    if (!block || !held || held < block->records || held >= block->records + block->taken)
        held = nullptr;
    if (held)
        for (int32_t i = 0; i < held->memberCount; ++i)
            if (held->members[i] == this)
            {
                held->members[i] = held->members[--held->memberCount];
                break;
            }
    if (held && held->leader == this)
    {
        record = held;
        if (record->blurBuffer)
            qdDestroyVertexBuffer(record->blurBuffer);
        std::memset(record, 0, sizeof(ReflectionRecord));
    }
    qkFree(ownedMembers);
}

Sector* CFBehaviourReflectionPlane::OwnSector() const
{
    return node && node->data ? node->NodeSector() : nullptr;
}

ReflectionRecord* CFBehaviourReflectionPlane::Record() const
{
    if (planeFlags & REFLECTION_LEADER)
        return record;
    return leader ? leader->record : nullptr;
}

void CFBehaviourReflectionPlane::SetUpCorners()
{
    Matrix44 m;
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
    const int u = n == 0 ? 1 : 0;
    const int v = n == 2 ? 1 : 2;
    origin = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    axisU = Unit(Row(m, u));
    axisV = Unit(Row(m, v));
    normal = Unit(Row(m, n));
    const float hu = width * 0.5f, hv = height * 0.5f;
    const float su[4] = {1, 1, -1, -1}, sv[4] = {1, -1, -1, 1};
    for (int i = 0; i < 4; ++i)
        corners[i] = {origin.x + axisU.x * hu * su[i] + axisV.x * hv * sv[i],
                      origin.y + axisU.y * hu * su[i] + axisV.y * hv * sv[i],
                      origin.z + axisU.z * hu * su[i] + axisV.z * hv * sv[i], 1.0f};
}

bool CFBehaviourReflectionPlane::CoplanarWith(const CFBehaviourReflectionPlane& o) const
{
    if (std::fabs(Dot3(normal, o.normal)) < kParallel)
        return false;
    const Vec4 d = {o.origin.x - origin.x, o.origin.y - origin.y, o.origin.z - origin.z, 0.0f};
    return std::fabs(Dot3(normal, d)) < kOnPlane;
}

void CFBehaviourReflectionPlane::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    Sector* sector = OwnSector();
    switch (stage)
    {
    case 0:
    {
        CFEntityClass* ec = GetEntityClass(1);
        static const uint32_t kCrossGen = qkNameHash("CrossGenReflectionPlane");
        if (ec && (ec->classHash == kCrossGen || ec->IsA(kCrossGen)))
            planeFlags |= REFLECTION_CROSS_GEN_CLASS;
        SetUpCorners();
        if (node && node->data)
            node->TransformChanged(false, nullptr);
        if (world)
            world->worldFlags |= WORLD_REFLECTION_PLANES;
        break;
    }
    case 2:
    {
        // Groups are per sector: a record lives and dies with its sector.
        for (CFBehaviourReflectionPlane* p = sHead; p && sector;)
        {
            if (p != this && (p->planeFlags & REFLECTION_LEADER) && p->OwnSector() == sector &&
                p->CoplanarWith(*this))
            {
                leader = p;
                ++p->memberCount;
                return;
            }
            p = p->next != sHead ? p->next : nullptr;
        }
        planeFlags |= REFLECTION_LEADER;
        memberCount = 1;
        if (sector)
            ++sector->reflectionCount;
        break;
    }
    case 4:
    {
        if (!(planeFlags & REFLECTION_LEADER) || record)
            break;
        ReflectionRecordBlock* block = EnsureBlock(sector);
        if (!block || block->taken >= block->capacity)
        {
            qkLog("CFBehaviourReflectionPlane: no free reflection record in its sector; the plane stays "
                  "ungrouped\n");
            planeFlags &= ~REFLECTION_LEADER;
            break;
        }
        ReflectionRecord* r = &block->records[block->taken++];
        std::memset(r, 0, sizeof *r);
        ownedMembers = static_cast<CFBehaviourReflectionPlane**>(
            qkAllocate(sizeof(CFBehaviourReflectionPlane*) * size_t(memberCount), nullptr, QK_KIND_RAW, 8,
                       "Reflection", 0));
        if (!ownedMembers)
        {
            --block->taken;
            planeFlags &= ~REFLECTION_LEADER;
            break;
        }
        std::memset(ownedMembers, 0, sizeof(CFBehaviourReflectionPlane*) * size_t(memberCount));
        r->members = ownedMembers;
        r->memberCapacity = memberCount;
        for (float& e : r->extents)
            e = -3.4028235e38f;
        r->blurQuads = 4;
        r->leader = this;
        record = r;
        memberCount = 0;
        break;
    }
    case 5:
    {
        ReflectionRecord* r = Record();
        if (!r || !r->leader || r->memberCount >= r->memberCapacity)
            break;
        r->members[r->memberCount++] = this;
        const CFBehaviourReflectionPlane* l = r->leader;
        const Vec4 axes[4] = {l->axisU,
                              {-l->axisU.x, -l->axisU.y, -l->axisU.z, 0.0f},
                              l->axisV,
                              {-l->axisV.x, -l->axisV.y, -l->axisV.z, 0.0f}};
        for (const Vec4& c : corners)
        {
            const Vec4 d = {c.x - l->origin.x, c.y - l->origin.y, c.z - l->origin.z, 0.0f};
            for (int a = 0; a < 4; ++a)
                if (Dot3(d, axes[a]) > r->extents[a])
                    r->extents[a] = Dot3(d, axes[a]);
            const float sq = Dot3(d, d);
            if (sq > r->largestDistanceSq)
                r->largestDistanceSq = sq;
        }
        break;
    }
    default:
        break;
    }
}

CFBehaviourCrossGenReflectionPlane::CFBehaviourCrossGenReflectionPlane(CFWorldNode* nodeIn)
    : CFBehaviourReflectionPlane(nodeIn)
{
    ++sCrossGenCount;
}

CFBehaviourCrossGenReflectionPlane::~CFBehaviourCrossGenReflectionPlane()
{
    if (--sCrossGenCount == 0)
        qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
}

int32_t CFBehaviourCrossGenReflectionPlane::LiveCount()
{
    return sCrossGenCount;
}

uint8_t ReflectionIntensityByte(uint32_t percentage)
{
    const uint32_t p = percentage > 100 ? 100 : percentage;
    return uint8_t(127 - int32_t(float(p) * 1.27f));
}

void ReflectionChooseBlur(ReflectionRecord& r)
{
    const uint32_t quads = (r.groupFlags & REFLECTION_GROUP_NINE_TAP) ? 9u : 4u;
    if (quads != r.blurQuads && r.blurBuffer)
    {
        qdDestroyVertexBuffer(r.blurBuffer);
        r.blurBuffer = nullptr;
    }
    r.blurQuads = quads;
    if ((r.groupFlags & REFLECTION_GROUP_BLURRED) && !r.blurBuffer)
    {
        VertexBuffer* made = nullptr;
        if (qdCreateVertexBuffer("_reflectionBlur", &made, quads * 4, 0, 0, nullptr, 0, 0) && made)
        {
            r.blurBuffer = made;
            r.blurRefill = true;
        }
    }
}

bool RegisterReflectionPlaneClasses()
{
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
