// Simulation objects' further bodies and shared state: the companion, the sub-bodies, copied state,
// the material and the contacts with a system.
#include <cstring>
#include <vector>

#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"

namespace
{
// Returns the behaviour's node only while it is set and still valid, otherwise null, so callers
// test a single pointer.
CFWorldNode* SobNode(CFBehaviour* b)
{
    return b->node && b->node->IsValid() ? b->node : nullptr;
}

// Treats the matrix as row-vector with translation in row 3. Each output component is the point's
// x, y, z dotted with a column plus that column's translation entry, and w is forced to 1.
// Example: identity with row 3 = (5, 0, 0) maps (1, 2, 3) to (6, 2, 3, 1).
Vec4 SobTransformPoint(const Matrix44& m, const Vec4& l)
{
    return {l.x * m.m[0][0] + l.y * m.m[1][0] + l.z * m.m[2][0] + m.m[3][0],
            l.x * m.m[0][1] + l.y * m.m[1][1] + l.z * m.m[2][1] + m.m[3][1],
            l.x * m.m[0][2] + l.y * m.m[1][2] + l.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// The first behaviour of the kind on the node; null without one.
CFBehaviour* SobKindOn(CFWorldNode* n, uint8_t kind)
{
    CFBehaviour* found = nullptr;
    ForEachNodeBehaviour(n,
                         [&](CFBehaviour* b)
                         {
                             // The lambda returns nothing, so the walk cannot stop early; the
                             // !found test keeps the first match rather than the last.
                             if (!found && b->kind == kind)
                                 found = b;
                         });
    return found;
}

// Copies count packed records starting at record index first, each SimSubBodyRecordBytes long:
// bytes 0-15 go to the local position and 16-31 to the local rotation. The output is cleared
// first, and w is set to 1 so the position transforms as a point. Bounds are the caller's job, and
// the result is always true. Example: first 2 reads from offset 2 * SimSubBodyRecordBytes.
bool SobReadRecords(const uint8_t* bytes, uint32_t first, uint32_t count, std::vector<SimSubBody>* out)
{
    out->clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* at = bytes + size_t(first + i) * SimSubBodyRecordBytes;
        SimSubBody s{};
        std::memcpy(&s.localPosition, at, 16);
        std::memcpy(&s.localRotation, at + 16, 16);
        s.localPosition.w = 1.0f;
        out->push_back(s);
    }
    return true;
}
} // namespace

// The base object always answers the simulation's default material. A null out is ignored.
void SimulationObjectBase::GetMaterial(SimMaterialHandle* out)
{
    if (out)
        *out = Sim().DefaultMaterial();
}

// Picks, in order: the object's own material when its index is non-negative and valid, then the
// first acceptable collision-node material found walking up from the node, else the default.
void CFSimulationObject::GetMaterial(SimMaterialHandle* out)
{
    if (!out)
        return;
    const SimMaterialHandle own = {materialIndex, materialTable};
    if (own.index >= 0 && Sim().MaterialValid(own, nullptr))
    {
        *out = own;
        return;
    }
    // A moving body takes a collision node's material only where the table allows it on moving bodies.
    const bool awakeDynamic =
        mode == 1 && body && (createFlags & SIMCREATE_DYNAMIC_STATE) && !Sim().BodyIsAsleep(body);
    CFWorldNode* n = SobNode(this);
    // The walk ends after a node carrying a BK_SIMULATION behaviour, at a missing or invalid
    // parent, or after 256 levels, which bounds it even on a malformed chain.
    for (uint32_t depth = 0; n && n->IsValid() && depth < 256; ++depth)
    {
        CFBehaviour* k7 = SobKindOn(n, BK_COLLISION_NODE);
        if (k7 && k7->IsA(CFBehaviourCollisionNode::ClassNameHash()))
        {
            auto* c = static_cast<CFBehaviourCollisionNode*>(k7);
            const SimMaterialHandle h = {c->materialIndex, c->materialTable};
            if (h.index >= 0 && Sim().MaterialValid(h, nullptr) && (!awakeDynamic || Sim().MaterialMarked(h)))
            {
                *out = h;
                return;
            }
        }
        // This test comes after the collision-node check, so the stopping node's own collision
        // node still counts.
        if (SobKindOn(n, BK_SIMULATION))
            break;
        n = CFWorldNode::FromLink(n->Parent());
    }
    *out = Sim().DefaultMaterial();
}

// Takes the other simulation object's filter words and package word, plus its body properties when
// both are in body mode with bodies. A null argument, this object itself, or a behaviour that is
// not a simulation object changes nothing.
void CFSimulationObject::CopyStateFrom(CFBehaviour* otherIn)
{
    if (!otherIn || otherIn == this || otherIn->kind != BK_SIMULATION_OBJECT ||
        !otherIn->IsA(CFSimulationObject::ClassNameHash()))
        return;
    auto* other = static_cast<CFSimulationObject*>(otherIn);
    // The upper group half and the masked (and upper 18) mask bits are the other's, body and companion alike.
    const uint32_t maskBits = collisionMask | 0xFFFFC000u;
    SetCollisionFilter(0xFFFF0000u, other->collisionGroup, maskBits, other->collisionMask);
    const uint32_t companionBits = companionMask | 0xFFFFC000u;
    SetCompanionFilter(0xFFFF0000u, other->companionGroup, companionBits, other->companionMask);
    packageWord = other->packageWord;
    if (mode == 1 && body && other->body)
        Sim().BodyCopyProperties(body, other->body);
}

// Returns the first contact index the simulation reports between any of the other system's bodies
// and ours, or -1 for none or a null system. In body mode only the main body is tested. In system
// mode the root stands in when it is in a world; otherwise every body from Bodies() is tested.
int32_t CFSimulationObject::FindSystemContactWith(SimulationSystem* other)
{
    if (!other)
        return -1;
    std::vector<SimulationBody*> ours;
    if (mode == 1)
    {
        if (body)
            ours.push_back(body);
    }
    else if (system)
    {
        SimulationBody* root = Sim().SystemRoot(system);
        if (root && Sim().BodyWorld(root))
            ours.push_back(root); // the root in a world answers for the whole system
        else
            ours = Bodies();
    }
    // The count is read once, and null bodies in the other system are skipped.
    const int32_t count = Sim().SystemBodyCount(other);
    for (SimulationBody* mine : ours)
        for (int32_t i = 0; i < count; ++i)
            if (SimulationBody* theirs = Sim().SystemBody(other, i))
            {
                const int32_t c = Sim().ContactBetween(theirs, mine);
                if (c >= 0)
                    return c;
            }
    return -1;
}

// Builds a kinematic, non-dynamic body with the main body's shape at the node's committed
// transform, owned by this object and filtered by the companion words. It needs a committed
// transform and a main body, and does nothing when a companion already exists or the class gives
// no shape.
void CFSimulationObject::CreateCompanion()
{
    CFWorldNode* n = SobNode(this);
    Transform* t = n ? n->CommittedTransform() : nullptr;
    if (!t || !body || companion)
        return;
    SimBodySetup setup{};
    FillShape(classData, &setup);
    if (!setup.shape)
        return;
    setup.dynamic = false;
    // These are the same creation bits CreateBody uses for a non-dynamic body.
    setup.creationBits = 0x30000000u;
    setup.position = t->position;
    setup.rotation = t->rotation;
    companion = Sim().BodyCreate(setup);
    if (!companion)
        return;
    Sim().BodySetUser(companion, static_cast<CFBehaviour*>(this));
    Sim().BodySetFlags(companion, SIM_BODY_KINEMATIC, SIM_BODY_KINEMATIC);
    Sim().BodySetFilter(companion, companionGroup, companionMask);
}

// Both counts and the data size are checked before either list is touched, so a rejected call
// keeps the previous records. A records come first, then B records. Null bytes pass only with both
// counts zero. Example: countA 2 and countB 1 need 3 * SimSubBodyRecordBytes bytes, and B starts
// at record 2.
bool CFSimulationObject::SetSubBodyRecords(const uint8_t* bytes, size_t size, uint32_t countA,
                                           uint32_t countB)
{
    const uint32_t nodeHash = SobNode(this) ? node->NameHash() : 0u;
    if (countA > SimSubBodyLimit || countB > SimSubBodyLimit)
    {
        qkLog("CFSimulationObject::SetSubBodyRecords: ERROR - node %08x: %u and %u sub-bodies are too many\n",
              nodeHash, countA, countB);
        return false;
    }
    if (size_t(countA + countB) * SimSubBodyRecordBytes > size || (!bytes && countA + countB))
    {
        qkLog("CFSimulationObject::SetSubBodyRecords: ERROR - node %08x: sub-body records run past their "
              "data\n",
              nodeHash);
        return false;
    }
    SobReadRecords(bytes, 0, countA, &subBodyRecordsA);
    SobReadRecords(bytes, countA, countB, &subBodyRecordsB);
    return true;
}

// Makes one non-dynamic body per record, placed at the node's transform composed with the record's
// local placement. It runs only while both made lists are empty and some record exists. A record
// whose body fails to create is still appended with a null body, so each made list stays parallel
// to its records.
void CFSimulationObject::CreateSubBodies()
{
    CFWorldNode* n = SobNode(this);
    Transform* t = n ? n->CommittedTransform() : nullptr;
    if (!t || !subBodiesA.empty() || !subBodiesB.empty() ||
        (subBodyRecordsA.empty() && subBodyRecordsB.empty()))
        return;
    Matrix44 m;
    t->GetMatrix(m);
    SimBodySetup setup{};
    FillShape(classData, &setup);
    if (!setup.shape)
        return;
    setup.dynamic = false;
    setup.creationBits = 0x30000000u;
    struct Side
    {
        const std::vector<SimSubBody>* records;
        std::vector<SimSubBody>* made;
        uint32_t group, mask;
    };
    // A sub-bodies take the main body's filter words, B the companion's.
    const Side sides[2] = {{&subBodyRecordsA, &subBodiesA, collisionGroup, collisionMask},
                           {&subBodyRecordsB, &subBodiesB, companionGroup, companionMask}};
    for (const Side& side : sides)
        for (const SimSubBody& record : *side.records)
        {
            SimSubBody s = record;
            setup.position = SobTransformPoint(m, record.localPosition);
            qmQuatMultiply(setup.rotation, t->rotation, record.localRotation);
            s.body = Sim().BodyCreate(setup);
            s.group = side.group;
            s.mask = side.mask;
            if (s.body)
            {
                Sim().BodySetUser(s.body, static_cast<CFBehaviour*>(this));
                Sim().BodySetFilter(s.body, side.group, side.mask);
            }
            side.made->push_back(s);
        }
}

// Moves every created sub-body to its local placement under the source transform, then wakes it
// and syncs its collision. Entries with a null body are skipped.
void CFSimulationObject::PlaceSubBodies()
{
    Transform* t = SourceTransform();
    if (!t)
        return;
    Matrix44 m;
    t->GetMatrix(m);
    for (std::vector<SimSubBody>* list : {&subBodiesA, &subBodiesB})
        for (SimSubBody& s : *list)
        {
            if (!s.body)
                continue;
            Sim().BodySetPosition(s.body, SobTransformPoint(m, s.localPosition), SIM_REFERENCE_ORIGIN);
            Quaternion q;
            qmQuatMultiply(q, t->rotation, s.localRotation);
            Sim().BodySetOrientation(s.body, q, SIM_REFERENCE_ORIGIN);
            Sim().BodyWake(s.body);
            Sim().BodySyncCollision(s.body);
        }
}

// Stores the handler and user, then installs them on every body Bodies() returns, plus the system
// root in system mode.
void CFSimulationObject::SetContactHandler(SimContactHandlerFn handler, void* user)
{
    contactHandler = handler;
    contactUser = user;
    std::vector<SimulationBody*> all = Bodies();
    if (mode == 2 && system)
        if (SimulationBody* root = Sim().SystemRoot(system))
            all.push_back(root);
    for (SimulationBody* b : all)
        Sim().BodySetContactHandler(b, handler, user);
}
