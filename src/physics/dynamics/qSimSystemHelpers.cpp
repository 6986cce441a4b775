// Accessors of a simulation system, its triangle list refresh and the walks of a collision-node tree.
#include "physics/dynamics/qSimSystemHelpers.h"

#include "actor/qActorInstance.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>
#include <cstring>

namespace
{
// Reads and sets system-wide values (filter, position, orientation, tag, attachment), finds bodies
// and generators by id, refreshes a triangle list from predicted body positions, and walks
// collision-node trees. Position and orientation each pick a source by precedence, and the two
// orders differ. The tree walks share ShVisit, which recurses depth-first through each node's
// circular child ring up to depth 64.
constexpr uint32_t ShSystemDrivenByRoot = 0x100;
constexpr uint32_t ShNodeInUse = 0x8000;
constexpr uint32_t ShNodePassive = 0x10;

// A node is live when its handle is valid and its state has the in-use bit.
bool ShLive(const CollisionNodeHandle& n)
{
    return qCollisionNodeValid(n) && (qCollisionNodeState(n) & ShNodeInUse);
}

CollisionNodeHandle ShBodyNode(const SimulationBody* b)
{
    return {b->nodePage, b->nodeSlot, b->nodePageStorage};
}

// The ring of a node's children starts after the sentinel its child list names.
void ShVisit(SimulationSystem* owner, const CollisionNodeHandle& parent, SimNodeVisitor callback, void* user,
           bool all, int depth)
{
    const CollisionNodeHandle head = qCollisionNodeRef(parent, NodeChildList);
    // The depth check ends a very deep or cyclic tree after 65 levels (depths 0 to 64).
    if (!qCollisionNodeValid(head) || depth > 64)
        return;
    CollisionNodeHandle n = qCollisionNodeRef(head, NodeNext);
    while (qCollisionNodeValid(n) && !qCollisionNodeSame(n, head))
    {
        // next is taken before the callback and recursion, so the walk goes on from it even if n's
        // links change meanwhile.
        const CollisionNodeHandle next = qCollisionNodeRef(n, NodeNext);
        bool visit = all;
        // The filtered walk skips nodes not in use, nodes in category 0x10 and the owner's first
        // node, yet still recurses into their children.
        if (!all)
            visit =
                (qCollisionNodeState(n) & ShNodeInUse) && !(qCollisionNodeCategories(n) & ShNodePassive) &&
                !(owner && qCollisionNodeValid(owner->nodes[0]) && qCollisionNodeSame(n, owner->nodes[0]));
        if (visit)
            callback(owner, &n, user);
        ShVisit(owner, n, callback, user, all, depth + 1);
        n = next;
    }
}
} // namespace

// The filter comes from the first live candidate in the order system node 0, root body node, nodes
// 1 and 2; with none, every category and no exclusions.
SimSystemFilter* qSimSystemGetFilter(SimSystemFilter* out, const SimulationSystem* s)
{
    CollisionNodeHandle candidates[4] = {s->nodes[0], qCollisionNodeInvalid(), s->nodes[1], s->nodes[2]};
    if (s->rootBody)
        candidates[1] = ShBodyNode(s->rootBody);
    for (const CollisionNodeHandle& n : candidates)
        if (ShLive(n))
        {
            out->categories = qCollisionNodeCategories(n);
            out->exclusions = qCollisionNodeExcludes(n);
            return out;
        }
    out->categories = 0xFFFFFFFFu;
    out->exclusions = 0;
    return out;
}

void qSimSystemGetPosition(const SimulationSystem* s, Vec4& out, int reference)
{
    // Only a bodyless system reports its attachment position.
    if (s->bodyCount <= 0 && s->attachmentValue)
    {
        out = s->attached.position;
        return;
    }
    if (s->type == 0 && s->actor)
    {
        out = s->actor->position;
        return;
    }
    if ((s->flags & ShSystemDrivenByRoot) && s->rootBody)
    {
        // The reference argument is used only here, for the root.
        qBodyGetPosition(s->rootBody, out, reference);
        return;
    }
    const SimulationBody* b = s->firstBody;
    if (!b)
    {
        out = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    // Otherwise the first body's position minus bodyOffset turned by its rotation: body (0,1.2,0),
    // unturned, with offset (0,0.2,0) gives (0,1,0).
    Vec4 offset;
    qmMatRotateVector(offset, b->rotation, s->bodyOffset);
    out = {b->position.x - offset.x, b->position.y - offset.y, b->position.z - offset.z, 1.0f};
    if (s->actor)
    {
        // The first body's node sits at position in the model's frame: the system position is the model's root.
        Vec4 node;
        // Subtracting the node's rest position turned by the actor's orientation then gives the
        // model's root, e.g. (0,1,0) minus (0,1,0) is the origin.
        qmQuatRotateVector(node, s->actor->orientation, s->position);
        out = {out.x - node.x, out.y - node.y, out.z - node.z, 1.0f};
    }
}

void qSimSystemGetOrientation(const SimulationSystem* s, Quaternion& out)
{
    // Unlike position, the attachment is used here even when the system has bodies, though a
    // root-driven root comes first.
    if ((s->flags & ShSystemDrivenByRoot) && s->rootBody)
        out = s->rootBody->orientation;
    else if (s->attachmentValue)
        out = s->attached.orientation;
    else if (s->firstBody)
        out = s->firstBody->orientation;
    else
        out = {0.0f, 0.0f, 0.0f, 1.0f};
}

void qSimSystemSetTag(SimulationSystem* s, int32_t value)
{
    // The tag is written to the system, every non-null body and the root.
    s->tag = value;
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
        if (s->bodies[i])
            s->bodies[i]->tag = value;
    if (s->rootBody)
        s->rootBody->tag = value;
}

// Returns the first body in array order with the id, or null.
SimulationBody* qSimSystemFindBody(const SimulationSystem* s, int32_t bodyId)
{
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
        if (s->bodies[i] && s->bodies[i]->bodyId == bodyId)
            return s->bodies[i];
    return nullptr;
}

SimulationForceGenerator* qSimSystemFindGenerator(const SimulationSystem* s, int32_t id)
{
    for (int32_t i = 0; s->generators && i < s->generatorCount; ++i)
        if (s->generators[i] && s->generators[i]->generatorId == id)
            return s->generators[i];
    return nullptr;
}

void qSimSystemSetAttachment(SimulationSystem* s, int32_t value, const Vec4* position,
                             const Quaternion* orientation)
{
    // A zero value only clears the switch and leaves the stored pose; a missing position or
    // orientation stores zeros.
    s->attachmentValue = value;
    if (!value)
        return;
    s->attached.position = position ? *position : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    s->attached.orientation = orientation ? *orientation : Quaternion{0.0f, 0.0f, 0.0f, 0.0f};
}

int qSimSystemAllocTable(void** holder, uint32_t count, const AllocDesc* desc)
{
    // Only the low 16 bits of count are used, at 32 bytes each: count 0x10003 allocates 96 bytes.
    // Returns 1 on success and 0 on failure.
    const size_t bytes = size_t(count & 0xFFFFu) * 32;
    *holder = qkAllocate(bytes, desc, QK_KIND_RAW, 16, "Unknown");
    return *holder ? 1 : 0;
}

void qSimSystemUpdateTriangles(SimulationSystem* s)
{
    ShapeTriangleListData* list = s->triangleList;
    if (!list || !list->triangles || !s->triangleBodies || !s->bodies)
        return;
    for (int32_t i = 0; i < list->count; ++i)
    {
        ShapeTriangleData& t = list->triangles[i];
        const int32_t* triple = s->triangleBodies + 3 * i;
        // A triangle is refreshed only when all three indices name existing bodies; others keep
        // their old data.
        bool whole = true;
        for (int k = 0; k < 3; ++k)
            whole = whole && triple[k] >= 0 && triple[k] < s->bodyCount && s->bodies[triple[k]];
        if (!whole)
            continue;
        for (int k = 0; k < 3; ++k)
            t.vertex[k] = s->bodies[triple[k]]->predictedPosition;
        // The normal is the normalised cross product of the two edges, and w holds its plane
        // distance, the dot with vertex 0; a degenerate triangle keeps its old normal with w
        // recomputed.
        const Vec4 n = qSimCross3(qSimSub3(t.vertex[1], t.vertex[0]), qSimSub3(t.vertex[2], t.vertex[0]));
        const float len = std::sqrt(qSimDot3(n, n));
        if (len > 0.0f)
            t.normal = {n.x / len, n.y / len, n.z / len, 0.0f};
        t.normal.w = qSimDot3(t.normal, t.vertex[0]);
    }
    // Bounds are recomputed once, after every triangle.
    qTriangleListComputeBounds(list);
}

// The root itself is never passed to the callback, only its descendants, filtered as in ShVisit.
void qCollisionNodeVisitTree(SimulationSystem* owner, const CollisionNodeHandle& root,
                             SimNodeVisitor callback, void* user)
{
    if (callback && qCollisionNodeValid(root))
        ShVisit(owner, root, callback, user, false, 0);
}

// Every descendant of the root is visited, with no filtering.
void qCollisionNodeVisitTreeAll(SimulationSystem* owner, const CollisionNodeHandle& root,
                                SimNodeVisitor callback, void* user)
{
    if (callback && qCollisionNodeValid(root))
        ShVisit(owner, root, callback, user, true, 0);
}
