// Node aiming, two-bone IK and physics springs.
#include "actor/qActorIk.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "display/qdMatrix_local.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// When true, qActorAimNode turns the node from the orientation it has now; when false, the node's
// orientation is replaced by a turn from the given rest direction. qActorSetAimSwitch sets it.
bool g_aimFromCurrent = true;

// Row vectors: p x A x B applies A first.
using qdm::Mul;

// Transforms a point as a row vector with w taken as 1, so the fourth row adds the translation;
// the result's w is forced to 1.
Vec4 Point(const Matrix44& m, const Vec4& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// Scales the first three rows by s.x, s.y and s.z and leaves the translation row alone, which
// gives a node's world matrix with its scale applied.
Matrix44 ScaledRows(const Matrix44& m, const Vec4& s)
{
    Matrix44 r = m;
    const float k[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] *= k[i];
    return r;
}

// qmMatInverseAffine is used, so only affine matrices (no projective fourth column) invert
// correctly here.
Matrix44 Inverse(const Matrix44& m)
{
    Matrix44 r;
    qmMatInverseAffine(r, m);
    return r;
}

Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 Add(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vec4 Scale(const Vec4& a, float k)
{
    return {a.x * k, a.y * k, a.z * k, 0.0f};
}
float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vec4& a)
{
    return std::sqrt(Dot(a, a));
}
Vec4 Cross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
Vec4 Normalised(const Vec4& a)
{
    const float l = Length(a);
    // Vectors no longer than QM_SMALL come back as the zero vector, so callers get no direction
    // rather than a division by a tiny length.
    return l > QM_SMALL ? Scale(a, 1.0f / l) : Vec4{0, 0, 0, 0};
}
Vec4 Translation(const Matrix44& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

float AngleBetween(const Vec4& a, const Vec4& b)
{
    const float l = Length(a) * Length(b);
    if (l <= QM_SMALL)
        return 0.0f;
    // The clamp keeps acos defined when rounding pushes the cosine slightly past ±1.
    return std::acos(std::clamp(Dot(a, b) / l, -1.0f, 1.0f));
}

// The shortest turn taking direction a onto direction b (both normalised).
Quaternion FromToRotation(const Vec4& a, const Vec4& b)
{
    Quaternion q{0, 0, 0, 1};
    const float d = std::clamp(Dot(a, b), -1.0f, 1.0f);
    Vec4 axis = Cross(a, b);
    // Parallel directions give a near-zero cross product. Same direction returns the identity;
    // opposite directions cross a with x, or with y when a lies close to x (|a.x| ≥ 0.9), so the
    // axis is never near zero, and the turn is acos(-1) = π.
    if (Length(axis) <= 1e-6f)
    {
        if (d > 0.0f)
            return q;
        // Opposite: any axis at right angles.
        axis = Cross(a, std::fabs(a.x) < 0.9f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0});
    }
    qmQuatFromAxisAngle(q, Normalised(axis), std::acos(d));
    return q;
}

// The frame a node's local position and orientation live in: the parent's world (rows scaled by its
// scale) under the actor's root, or the unscaled root for a root node.
Matrix44 ParentFrame(const ActorInstance* actor, const NodeInstance* node)
{
    if (!node->parent)
        return actor->unscaledRoot;
    return Mul(ScaledRows(node->parent->world, node->parent->scale), actor->root);
}

void ClampOrientation(NodeInstance* node, const Vec4& lower, const Vec4& upper)
{
    float x = 0, y = 0, z = 0;
    // Each angle the conversion returns is clamped to its own lower and upper bound, then the
    // orientation is rebuilt from the clamped angles.
    qmQuatToEulerYXZ(node->orientation, &x, &y, &z);
    x = std::clamp(x, lower.x, upper.x);
    y = std::clamp(y, lower.y, upper.y);
    z = std::clamp(z, lower.z, upper.z);
    qmQuatFromEulerZXY(node->orientation, x, y, z);
}

// Two bones from root through middle to end reaching for goal; the middle stays in the plane of the
// current bend.
void TwoBoneSolve(const Vec4& root, const Vec4& middle, const Vec4& end, const Vec4& goal, Vec4* newMiddle,
                  Vec4* newEnd)
{
    const float a = Length(Sub(middle, root));
    const float b = Length(Sub(end, middle));
    Vec4 toGoal = Sub(goal, root);
    float d = Length(toGoal);
    // When the goal sits on the root, the reach keeps the current root-to-end direction.
    Vec4 dir = d > QM_SMALL ? Scale(toGoal, 1.0f / d) : Normalised(Sub(end, root));
    // The reach is clamped so a triangle with sides a, b and d exists: with a = 3, b = 2 and a
    // goal 10 away, d becomes 5 and the chain lies fully stretched.
    d = std::clamp(d, std::fabs(a - b), a + b);
    *newEnd = Add(root, Scale(dir, d));
    newEnd->w = 1.0f;
    // The bend direction: the middle's offset at right angles to the new reach.
    Vec4 m = Sub(middle, root);
    Vec4 bend = Sub(m, Scale(dir, Dot(m, dir)));
    // A middle lying on the reach line gives no bend, so any axis at right angles to the reach is
    // used.
    if (Length(bend) <= 1e-6f)
        bend = Cross(dir, std::fabs(dir.x) < 0.9f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0});
    bend = Normalised(bend);
    // Law of cosines: the middle's distance along the reach. With a = 3, b = 2, d = 4: along = (9
    // - 4 + 16) / 8 = 2.625, up = sqrt(9 - 6.890625) ≈ 1.452; with d = 5, along = 3 and up = 0.
    const float along = d > QM_SMALL ? (a * a - b * b + d * d) / (2.0f * d) : 0.0f;
    const float up = std::sqrt(std::max(0.0f, a * a - along * along));
    *newMiddle = Add(root, Add(Scale(dir, along), Scale(bend, up)));
    newMiddle->w = 1.0f;
}

void Solve(ActorInstance* actor, IkChain* chain, const IkLimits* limits)
{
    // A chain missing any of its three nodes, or with a weight below 0.0001, is left untouched.
    if (!chain || !chain->root || !chain->middle || !chain->end || chain->weight < 0.0001f)
        return;
    // Saved before the aims below change it, so the end's world orientation can be restored
    // afterwards.
    const Matrix44 endWorld = chain->end->world;
    const Vec4 root = Translation(chain->root->world);
    const Vec4 middle = Translation(chain->middle->world);
    const Vec4 end = Translation(chain->end->world);
    // The goal lies between the current end and the target by weight; weight 0.5 aims halfway.
    Vec4 goal = Add(end, Scale(Sub(chain->target, end), chain->weight));
    goal.w = 1.0f;
    Vec4 newMiddle, newEnd;
    TwoBoneSolve(root, middle, end, goal, &newMiddle, &newEnd);
    // Node worlds are relative to the actor root, so the solved points are carried through
    // actor->root into the space the aim's target is given in.
    newMiddle = Point(actor->root, newMiddle);
    newEnd = Point(actor->root, newEnd);

    // Order matters: the root is aimed and clamped, then the world matrices between root and end
    // are refreshed, so the middle is aimed from its new position.
    qActorAimNodeAt(actor, chain->root, chain->middle, newMiddle, 0);
    if (limits)
        ClampOrientation(chain->root, limits->rootLower, limits->rootUpper);
    qActorUpdateNodePath(actor, chain->end, chain->root);
    qActorAimNodeAt(actor, chain->middle, chain->end, newEnd, 0);
    if (limits)
        ClampOrientation(chain->middle, limits->middleLower, limits->middleUpper);
    qActorUpdateNodePath(actor, chain->end, chain->middle);

    // The end keeps its world orientation.
    NodeInstance* parent = chain->end->parent;
    if (parent)
    {
        // The end's local orientation is its saved world orientation taken into the new parent's
        // scaled frame; the translation row is zeroed before the quaternion conversion.
        Matrix44 local = Mul(endWorld, Inverse(ScaledRows(parent->world, parent->scale)));
        local.m[3][0] = local.m[3][1] = local.m[3][2] = 0.0f;
        Quaternion q;
        qmMatToQuat(q, local);
        chain->end->orientation = {-q.x, -q.y, -q.z, q.w}; // the conversion answers the conjugate
    }
    qActorUpdateNodeSubtree(actor, chain->end, true, true, false);
}

void SolveWithWorldTarget(ActorInstance* actor, IkChain* chain, const IkLimits* limits)
{
    if (!chain->worldSpace)
    {
        Solve(actor, chain, limits);
        return;
    }
    // A world-space target is moved into the actor's model space for the solve, then put back, so
    // the caller's chain keeps its world target.
    const Vec4 saved = chain->target;
    chain->target = Point(Inverse(actor->root), saved);
    Solve(actor, chain, limits);
    chain->target = saved;
}
} // namespace

void qActorSetAimSwitch(bool on)
{
    g_aimFromCurrent = on;
}

void qActorAimNode(ActorInstance* actor, NodeInstance* node, const Vec4& direction, const Vec4& target,
                   uint32_t flags)
{
    if (!actor || !node)
        return;
    // The target is brought into the frame the node's local position lives in, so the aim
    // direction runs from node->position.
    const Vec4 local = Point(Inverse(ParentFrame(actor, node)), target);
    const Vec4 dir = Normalised(Sub(local, node->position));
    Quaternion q;
    // The rest direction is first turned by the current orientation; the shortest turn from there
    // to the target is then composed onto the current orientation.
    if (g_aimFromCurrent)
    {
        Vec4 current;
        qmQuatRotateVector(current, node->orientation, direction);
        const Quaternion r = FromToRotation(Normalised(current), dir);
        qmQuatMultiply(q, r, node->orientation); // r turns what the current orientation gives
    }
    else
        q = FromToRotation(Normalised(direction), dir);
    // Only the orientation is set; the position argument is null.
    qActorSetNodeTransform(actor, node, nullptr, &q, (flags & QA_AIM_RECOMPUTE) != 0, true);
}

void qActorAimNodeAt(ActorInstance* actor, NodeInstance* node, NodeInstance* other, const Vec4& target,
                     uint32_t flags)
{
    if (!actor || !node || !other)
        return;
    Vec4 direction;
    // A direct child's local position already points along the bone in the node's frame; any other
    // node's world position is taken into the node's scaled frame.
    if (other->parent == node)
        direction = other->position;
    else
        direction = Point(Inverse(ScaledRows(node->world, node->scale)), Translation(other->world));
    qActorAimNode(actor, node, direction, target, flags);
}

void qActorSolveTwoBoneIk(ActorInstance* actor, IkChain* chain)
{
    if (actor)
        Solve(actor, chain, nullptr);
}

void qActorSolveTwoBoneIkLimited(ActorInstance* actor, IkChain* chain, const IkLimits* limits)
{
    if (actor)
        Solve(actor, chain, limits);
}

void qActorApplyIkChains(ActorInstance* actor)
{
    if (!actor)
        return;
    // A null chain array means no chains, whatever the count.
    for (uint32_t i = 0; actor->ikChains && i < actor->ikChainCount; ++i)
        SolveWithWorldTarget(actor, &actor->ikChains[i], nullptr);
}

void qActorApplyIkList(ActorInstance* actor, IkChainList* list)
{
    if (!actor || !list || !list->chains)
        return;
    for (int32_t i = 0; i < list->count; ++i)
    {
        IkChain* chain = &list->chains[i];
        // Limits apply only when the chain asks for them and the list holds them; limits entry i
        // belongs to chain i.
        const IkLimits* limits = chain->useLimits && list->limits ? &list->limits[i] : nullptr;
        SolveWithWorldTarget(actor, chain, limits);
    }
}

bool qActorAppendIkRequest(IkChainList* list, int32_t capacity, const IkChain& chain, const IkLimits* limits)
{
    // A negative count or a full list is refused, and nothing is written.
    if (!list || !list->chains || list->count < 0 || list->count >= capacity)
        return false;
    IkChain& c = list->chains[list->count];
    c = chain;
    c.weight = chain.weight < 0.0f ? 0.0f : (chain.weight > 1.0f ? 1.0f : chain.weight);
    // When the list holds limits but none are given, useLimits is cleared, so whatever sits in
    // that limits slot is never read.
    if (list->limits)
    {
        if (limits)
            list->limits[list->count] = *limits;
        else
            c.useLimits = 0;
    }
    ++list->count;
    return true;
}

// ---- springs ----

NodePhysicsBlock* qActorEnableNodePhysics(NodeInstance* node, const Matrix44& actorMatrix, int enable,
                                          float damping, float stiffness, float cone, float gravity,
                                          QaSpringCallback callback, uint32_t user, uint32_t flags,
                                          const float limits[4])
{
    if (!node)
        return nullptr;
    auto* block = reinterpret_cast<NodePhysicsBlock*>(node->physics);
    // Disabling only clears the flag; the block and its spring state stay for a later enable.
    if (!enable)
    {
        node->flags &= ~QA_NI_ACTOR_PHYSICS;
        return block;
    }
    if (!block)
    {
        // A second block is made only for a node without children that asks for it; later calls
        // keep QA_SPRING_HAS_SECOND matching what was allocated.
        const bool two = !node->firstChild && (flags & QA_SPRING_WANT_SECOND);
        block = new (std::nothrow) NodePhysicsBlock[two ? 2 : 1]();
        if (!block)
            return nullptr;
        if (two)
            flags |= QA_SPRING_HAS_SECOND;
        node->physics = reinterpret_cast<uint8_t*>(block);
    }
    else if (block->flags & QA_SPRING_HAS_SECOND)
        flags |= QA_SPRING_HAS_SECOND; // the block was made with room for it
    else
        flags &= ~QA_SPRING_HAS_SECOND;
    const float none[4] = {};
    // A null limits array reads as four zeros.
    const float* l = limits ? limits : none;
    auto fill = [&](NodePhysicsBlock& b)
    {
        b.damping = damping;
        b.stiffness = stiffness;
        b.cone = cone;
        b.gravity = gravity;
        for (int i = 0; i < 4; ++i)
            b.limits[i] = l[i];
    };
    fill(block[0]);
    block[0].flags = flags;
    block[0].nameHash = node->nameHash;
    block[0].user = user;
    block[0].callback = callback;
    node->flags |= QA_NI_ACTOR_PHYSICS;
    if (flags & QA_SPRING_HAS_SECOND)
    {
        fill(block[1]);
        // The second block drops both second-block bits, and its hash, user and callback are
        // cleared, so only the first block calls back.
        block[1].flags = flags & ~(QA_SPRING_WANT_SECOND | QA_SPRING_HAS_SECOND);
        block[1].nameHash = 0;
        block[1].user = 0;
        block[1].callback = nullptr;
    }
    // The tip starts where the node is.
    const Vec4 tip = Point(actorMatrix, Translation(node->world));
    for (int i = 0; i < ((flags & QA_SPRING_HAS_SECOND) ? 2 : 1); ++i)
    {
        block[i].tip = tip;
        block[i].velocity = {0, 0, 0, 0};
        block[i].resultPosition = node->position;
        // A root node starts with the identity orientation.
        block[i].resultOrientation = node->parent ? node->parent->orientation : Quaternion{0, 0, 0, 1};
    }
    return block;
}

void qActorFreeNodePhysics(NodeInstance* node)
{
    if (!node)
        return;
    // delete[] matches the new[] of one or two blocks.
    delete[] reinterpret_cast<NodePhysicsBlock*>(node->physics);
    node->physics = nullptr;
    node->flags &= ~QA_NI_ACTOR_PHYSICS;
}

void qActorStepNodeSpring(NodePhysicsBlock* block, NodeInstance* node, NodeInstance* pivot,
                          ActorInstance* actor, int subSteps)
{
    if (!block || !node || !pivot || !actor || subSteps <= 0)
        return;
    // These defaults stand when the spring yields no turn.
    block->resultPosition = node->position;
    block->resultOrientation = pivot->orientation;
    const Vec4 scaled{pivot->scale.x * node->position.x, pivot->scale.y * node->position.y,
                      pivot->scale.z * node->position.z, 1.0f};
    // Rest point: the node's local offset scaled by the pivot's scale, through the pivot's world
    // and the actor root, in world space.
    const Vec4 rest = Point(actor->root, Point(pivot->world, scaled));
    const Matrix44 frame = Mul(ScaledRows(pivot->world, pivot->scale), actor->root);
    const Vec4 pivotPosition = Translation(frame);
    // Arm length, scaled by the actor's x scale only.
    const float length = Length(scaled) * actor->scale.x;

    Vec4 p = block->tip, v = block->velocity;
    for (int i = 0; i < subSteps; ++i)
    {
        const Vec4 d = Sub(rest, p);
        // The velocity moves toward the rest offset by the stiffness fraction: stiffness 0.1, d =
        // (1, 0, 0) and v = 0 give v = (0.1, 0, 0).
        v = Add(v, Scale(Sub(d, v), block->stiffness));
        v.y -= block->gravity * 0.27222222f;
        // Only the last sub-step applies the cone bound, the callback and the length constraint.
        if (i == subSteps - 1)
        {
            const Vec4 offset = Sub(v, d);
            // The chord of the cone angle at the arm's length: cone π/3 and length 1 give a bound
            // of 1.
            const float bound = 2.0f * std::sin(block->cone * 0.5f) * length;
            if (!(block->flags & QA_SPRING_LIMITS) && Length(offset) > bound)
                p = Add(rest, Scale(Normalised(offset), bound));
            else
                p = Add(p, v);
            p.w = 1.0f;
            if (block->callback)
                block->callback(actor, node, block, &p, &v, &pivotPosition);
            // After the callback may move it, the tip is put back on the sphere of the arm's
            // length around the pivot.
            p = Add(pivotPosition, Scale(Normalised(Sub(p, pivotPosition)), length));
            p.w = 1.0f;
        }
        else
        {
            p = Add(p, v);
            p.w = 1.0f;
        }
        // Damping 0.2 keeps 80% of the velocity for the next sub-step.
        v = Scale(v, 1.0f - block->damping);
    }
    block->velocity = v;

    Vec4 local = Point(Inverse(frame), p);
    // A single child's sibling link points back to itself, so this is true only when the pivot has
    // several children; then the node's position moves instead of the shared pivot turning.
    const bool siblings = pivot->firstChild && pivot->firstChild->nextSibling != pivot->firstChild;
    if (node != pivot && siblings)
        block->resultPosition = {local.x, local.y, local.z, 1.0f};
    else
    {
        const Vec4 axis = Cross(local, node->position);
        // A tip parallel to the rest offset gives no axis, and the defaults stand.
        if (Length(axis) > 0.0f)
        {
            Vec4 a = Normalised(axis);
            a.w = AngleBetween(local, node->position);
            Quaternion r;
            qmQuatFromAxisAngleVec4(r, a);
            if (block->flags & QA_SPRING_LIMITS)
            {
                float x = 0, y = 0, z = 0;
                qmQuatToEulerYXZ(r, &x, &y, &z);
                y = std::clamp(y, block->limits[0], block->limits[1]);
                z = std::clamp(z, block->limits[2], block->limits[3]);
                // With limits, the x angle is dropped and y and z are clamped to limits[0..1] and
                // limits[2..3].
                qmQuatFromEulerZXY(r, 0.0f, y, z);
            }
            qmQuatMultiply(block->resultOrientation, r, pivot->orientation);
        }
    }
    // The tip carries over to the next call.
    block->tip = p;
}

void qActorStepNodePhysics(NodeInstance* node, ActorInstance* actor, int subSteps)
{
    // The parent is the first spring's pivot, so root nodes are skipped.
    if (!node || !node->physics || !node->parent)
        return;
    auto* block = reinterpret_cast<NodePhysicsBlock*>(node->physics);
    qActorStepNodeSpring(block, node, node->parent, actor, subSteps);
    qActorNodeFromBlock(actor, node);
    // The second spring uses the node as its own pivot; node->physics is restored afterwards so
    // later steps and qActorFreeNodePhysics see the array start.
    if ((block->flags & QA_SPRING_WANT_SECOND) && (block->flags & QA_SPRING_HAS_SECOND))
    {
        qActorStepNodeSpring(&block[1], node, node, actor, subSteps);
        node->physics = reinterpret_cast<uint8_t*>(&block[1]); // the apply reads the node's block
        qActorNodeFromBlock(actor, node);
        node->physics = reinterpret_cast<uint8_t*>(block);
    }
}
