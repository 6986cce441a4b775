// Contact helpers of the world's contact passes.
#include "physics/dynamics/qContactHelpers.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
// True only for a non-null body with BodyDynamic set, so a null or non-dynamic side adds nothing
// to the inverse-mass sums below.
bool ContactDynamic(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic);
}

// A body's velocity at p: v + r x w (the handedness of the body helpers), linear only without rotation.
Vec4 PointVelocity(const SimulationBody* b, const Vec4& p, bool linearOnly)
{
    // Linear-only worlds and BodyNoRotation bodies leave angular velocity out, so the velocity is
    // the same at every point.
    if (linearOnly || (b->flags & BodyNoRotation))
        return b->linearVelocity;
    return qSimAdd3(b->linearVelocity, qSimCross3(qSimSub3(p, b->position), b->angularVelocity));
}

// The acceleration of a body's point p comes from one of two sources. With fromForces it is what
// the accumulated force and torque give: force times inverse mass, plus r x alpha with alpha the
// torque turned by the world inverse inertia. Otherwise it is the stored linear and angular
// accelerations. The r x alpha term counts only when rotation counts.
Vec4 PointAcceleration(const SimulationBody* b, const Vec4& p, bool fromForces, bool linearOnly)
{
    const Vec4 r = qSimSub3(p, b->position);
    const bool turn = !linearOnly && !(b->flags & BodyNoRotation);
    if (fromForces)
    {
        // A body without geometry gets zero inverse mass here, so its force contributes nothing.
        Vec4 a = qSimScale3(b->force, b->geometry ? b->geometry->inverseMass : 0.0f);
        if (turn)
        {
            Vec4 alpha = b->torque;
            // The rotation works on the local copy of the torque, turning it into angular
            // acceleration.
            qmMatRotateVectorInPlace(b->inverseInertiaWorld, alpha);
            a = qSimAdd3(a, qSimCross3(r, alpha));
        }
        return a;
    }
    Vec4 a = b->linearAcceleration;
    if (turn)
        a = qSimAdd3(a, qSimCross3(r, b->angularAcceleration));
    return a;
}

// The world's material rows: its own table, or the built-in one for a world without (or with an empty) one.
const SimMaterial* MaterialRows(const SimulationWorld* w, int* count)
{
    // A table pointer with a zero count falls back too, so qMaterialMix never indexes an empty
    // world table.
    if (w && w->materials && w->materialCount > 0)
    {
        *count = w->materialCount;
        return w->materials;
    }
    *count = SimMaterialCount;
    return SimMaterialTable;
}

// A body's material index in a table of n rows; a missing body, or an index beyond the table, uses row 0.
int MaterialOf(const SimulationBody* b, int n)
{
    // With 4 rows, index 3 stays 3 and index 6 falls back to row 0.
    const int m = b ? b->materialIndex : 0;
    return m < n ? m : 0;
}
} // namespace

void qBodyRelativePointVelocity(Vec4& out, const SimulationWorld* w, const SimulationBody* a,
                                const SimulationBody* b, const Vec4& p, int)
{
    // World step flag 0x10 drops the angular part for both bodies.
    const bool linearOnly = w && (w->stepFlags & 0x10u);
    // In the linear-only case with no second body, A's linear velocity is the answer as it stands.
    if (linearOnly && !b)
    {
        out = a->linearVelocity;
        return;
    }
    const Vec4 va = PointVelocity(a, p, linearOnly);
    // A missing B counts as still, so the result is A's point velocity alone.
    const Vec4 vb = b ? PointVelocity(b, p, linearOnly) : kSimZeroVector;
    out = qSimSub3(va, vb);
}

void qBodyRelativePartVelocity(Vec4& out, const SimulationWorld* w, const SimulationBody* a,
                               const SimulationBody* b, const Vec4& p, const void* part)
{
    qBodyRelativePointVelocity(out, w, a, b, p, 0);
    // The plain relative velocity stands unless part is given, B has geometry and is a mesh body
    // not flagged BodyNotHierarchyShape, and world flag 0x800 is clear.
    if (!part || !b || !b->geometry || b->shapeType != ShapeMesh || (b->flags & BodyNotHierarchyShape) ||
        (w && (w->stepFlags & 0x800u)))
        return;
    const auto* mesh = static_cast<const ShapeMeshData*>(b->geometry->shapeData);
    if (!mesh || mesh->kind != MeshGroup)
        return;
    const auto* m = static_cast<const ShapeMeshData*>(part);
    // The part's position is the translation of its localToWorld matrix, elements 12 to 14.
    const Vec4 at = {m->localToWorld[12], m->localToWorld[13], m->localToWorld[14], 1.0f};
    const Vec4 v = {m->linearVelocity[0], m->linearVelocity[1], m->linearVelocity[2], 0.0f};
    const Vec4 spin = {m->angularVelocity[0], m->angularVelocity[1], m->angularVelocity[2], 0.0f};
    // r x w: the same handedness as the bodies' point velocities and the parts' own spin.
    const Vec4 moving = qSimAdd3(v, qSimCross3(qSimSub3(p, at), spin));
    // Taking off the part's velocity at p makes the result relative to the moving part; w keeps
    // the body result's value.
    out = {out.x - moving.x, out.y - moving.y, out.z - moving.z, out.w};
}

void qBodyRelativePointAcceleration(Vec4& out, const SimulationWorld* w, const SimulationBody* a,
                                    const SimulationBody* b, const Vec4& p, int fromForces)
{
    const bool linearOnly = w && (w->stepFlags & 0x10u);
    // A body that is not moving contributes zero, and if neither is moving the result is zero at
    // once.
    const bool countA = qBodyIsMoving(a), countB = qBodyIsMoving(b);
    if (!countA && !countB)
    {
        out = kSimZeroVector;
        return;
    }
    const Vec4 aa = countA ? PointAcceleration(a, p, fromForces != 0, linearOnly) : kSimZeroVector;
    const Vec4 ab = countB ? PointAcceleration(b, p, fromForces != 0, linearOnly) : kSimZeroVector;
    out = qSimSub3(aa, ab);
}

// Returns 1 when B is over 99 times A's mass and the normal points against gravity by more than
// 0.71. Returns 2 for the mirror case, where A is the heavy side and the normal runs along
// gravity. Otherwise it returns 0, and it returns 0 at once unless B is dynamic and both have
// geometry.
int qContactSupportSide(const SimulationContact* c, const SimulationBody* a, const SimulationBody* b)
{
    if (!ContactDynamic(b) || !a || !a->geometry || !b->geometry)
        return 0;
    Vec4 g;
    qBodyGetGravityDirection(a, g);
    // With gravity (0,-1,0) and normal (0,1,0), s = 1, so a heavy B gives 1.
    const float s = -qSimDot3(c->record.normal, g);
    if (b->geometry->mass > 99.0f * a->geometry->mass && s > 0.71f)
        return 1;
    if (a->geometry->mass > 99.0f * b->geometry->mass && s < -0.71f)
        return 2;
    return 0;
}

// Sums d·dv over the dynamic sides, where dv is qBodyPointVelocityChange for direction d at arm p
// minus position. The sum is 0 when neither side is dynamic.
float qContactInverseMass(const SimulationBody* a, const SimulationBody* b, const Vec4& p, const Vec4& d)
{
    float k = 0.0f;
    for (const SimulationBody* x : {a, b})
        if (ContactDynamic(x))
        {
            Vec4 dv;
            qBodyPointVelocityChange(x, dv, qSimSub3(p, x->position), d);
            k += qSimDot3(d, dv);
        }
    return k;
}

// Moves two anchor points toward each other by fraction f of their gap. j = l·f/k, where k is the
// inverse mass along the unit gap n from A to B. A is corrected by +j along n and B by -j. With
// l=0.2, f=0.5 and k=2, j = 0.05.
void qBodyPairCorrectDistance(SimulationBody* a, SimulationBody* b, const Vec4& offsetA, const Vec4& offsetB,
                              float f)
{
    // A null body's offset stands as a world point.
    const Vec4 pa = a ? qSimAdd3(a->position, offsetA) : offsetA;
    const Vec4 pb = b ? qSimAdd3(b->position, offsetB) : offsetB;
    const Vec4 e = qSimSub3(pb, pa);
    const float l = std::sqrt(qSimDot3(e, e));
    // Coincident anchors give no direction, so nothing moves.
    if (l == 0.0f)
        return;
    const Vec4 n = qSimScale3(e, 1.0f / l);
    float k = 0.0f;
    if (ContactDynamic(a))
    {
        Vec4 dv;
        qBodyPointVelocityChange(a, dv, offsetA, n);
        k += qSimDot3(n, dv);
    }
    if (ContactDynamic(b))
    {
        Vec4 dv;
        qBodyPointVelocityChange(b, dv, offsetB, n);
        k += qSimDot3(n, dv);
    }
    // With neither side dynamic, k stays 0 and there is no correction to share out.
    if (k == 0.0f)
        return;
    const float j = l * f / k;
    if (a)
        qBodyApplyPositionCorrection(a, j, n, &offsetA);
    if (b)
        qBodyApplyPositionCorrection(b, -j, n, &offsetB);
}

void qMaterialMix(const SimulationWorld* w, int, const SimulationBody* a, const SimulationBody* b,
                  float* outFriction, float* outRestitution)
{
    int n = 0;
    const SimMaterial* rows = MaterialRows(w, &n);
    const int ma = MaterialOf(a, n), mb = MaterialOf(b, n);
    // Pair rows apply only to a world's own table created square or triangular; the built-in table
    // is always mixed per side.
    const bool pairs = rows != SimMaterialTable && w &&
                       (w->createFlags & (SimCreateSquareMaterials | SimCreateTriangularMaterials));
    const bool overA = a && a->frictionOverride >= 0.0f, overB = b && b->frictionOverride >= 0.0f;
    if (pairs)
    {
        // A table of pairs: the pair's own row, no product; a side's friction override stands for the row.
        const int lo = ma < mb ? ma : mb, hi = ma < mb ? mb : ma;
        // The triangular layout stores the upper triangle row by row with lo ≤ hi. With n=4, (1,1)
        // lands at 4-1+1 = 4 and (1,2) at 5, after row 0's four entries.
        const SimMaterial& row = (w->createFlags & SimCreateTriangularMaterials)
                                     ? rows[lo * n - lo * (lo + 1) / 2 + hi]
                                     : rows[ma * n + mb];
        if (outFriction)
            *outFriction = overA || overB
                               ? (overA ? a->frictionOverride : 1.0f) * (overB ? b->frictionOverride : 1.0f)
                               : row.friction;
        if (outRestitution)
            *outRestitution = row.restitution;
        return;
    }
    if (outFriction)
        *outFriction = (overA ? a->frictionOverride : rows[ma].friction) *
                       (overB ? b->frictionOverride : rows[mb].friction);
    if (outRestitution)
        *outRestitution = rows[ma].restitution * rows[mb].restitution;
}

// Turns the penetration depth into a push speed. It takes stiffness times the depth, or times the
// curve's value of the depth, and divides by dt. The speed is shared among a chain's aligned
// contacts and damped when the normal speed exceeds the approach limit.
float qContactRecoverySpeed(const SimulationWorld* w, const SimulationContact* c, float dt)
{
    float d = c->record.depth;
    float s;
    if (SimPenetrationCurveEnabled)
    {
        float sum = 0.0f;
        // Each piece takes up to its length of depth at its slope. Pieces (0.01, 0.5) and (0.1, 1)
        // with depth 0.03 give 0.005 + 0.02 = 0.025. Depth beyond the last piece adds nothing.
        for (const SimCurvePiece& piece : SimPenetrationCurve)
        {
            if (d > piece.length)
            {
                sum += piece.length * piece.slope;
                d -= piece.length;
                continue;
            }
            sum += d * piece.slope;
            break;
        }
        s = w->penetrationStiffness * sum;
    }
    else
        s = w->penetrationStiffness * d;
    const bool signA = c->bodyA && (c->bodyA->interactionMask & 0x80000000u);
    const bool signB = c->bodyB && (c->bodyB->interactionMask & 0x80000000u);
    float v;
    // A chained contact splits the push among the contacts facing its way, unless either body has
    // mask bit 31 set; three aligned contacts each get a third.
    if (!c->chainNext || signA || signB)
        v = s / dt;
    else
        v = s / (dt * float(qContactsCountAligned(c, 0.94f)));
    if (SimApproachSpeedLimitEnabled)
    {
        const float t = qSimDot3(c->relativeVelocity, c->record.normal);
        if (t > SimApproachSpeedLimit)
        {
            const float k = SimApproachSpeedLimit / t;
            // The fall-off is quadratic: a normal speed of twice the limit keeps a quarter of the
            // push.
            v *= k * k;
        }
    }
    return v;
}

// Counts c plus each contact on its chain whose normal has a dot product with c's above limit;
// 0.94 allows about 20 degrees. The walk stops on returning to c or at a null link.
int qContactsCountAligned(const SimulationContact* c, float limit)
{
    int n = 1;
    for (const SimulationContact* x = c->chainNext; x && x != c; x = x->chainNext)
        if (qSimDot3(x->record.normal, c->record.normal) > limit)
            ++n;
    return n;
}

// Keeps whichever normal gives the smaller normal component of the relative velocity and returns
// that value; a tie goes to the second normal.
float qContactChooseNormal(const SimulationContact* c, Vec4& out)
{
    const float first = qSimDot3(c->relativeVelocity, c->record.normal);
    const float second = qSimDot3(c->relativeVelocity, c->secondNormal);
    if (first < second)
    {
        out = c->record.normal;
        return first;
    }
    out = c->secondNormal;
    return second;
}

int qContactSnapNormal(Vec4& n, float v, float h)
{
    if (v != 0.0f)
    {
        if (n.y > 1.0f - v)
        {
            n = {0.0f, 1.0f, 0.0f, 1.0f};
            return 1;
        }
        if (n.y < v - 1.0f)
        {
            n = {0.0f, -1.0f, 0.0f, 1.0f};
            return 1;
        }
    }
    if (h != 0.0f && std::fabs(n.y) < h)
    {
        n.y = 0.0f;
        qmVectorNormalise(n, n);
        return 1;
    }
    return 0;
}

// Returns 0 to skip a pair. A pair is skipped when, under flag 0x4, both share a non-zero joint
// group. It is also skipped for flag 0x10 across systems of equal group value, for flag 0x8 within
// one system, or when both node links carry 0x2. Last, under system flag 0x4, a joint row linking
// the two bodies skips the pair.
int qBodiesMayCollide(const SimulationBody* a, const SimulationBody* b)
{
    const uint32_t f = a->flags | b->flags;
    if ((f & 0x4u) && a->jointGroup == b->jointGroup && a->jointGroup != 0)
        return 0;
    const SimulationSystem* sa = a->system;
    const SimulationSystem* sb = b->system;
    if (!sa || !sb || sa->groupValue != sb->groupValue)
        return 1;
    if (f & 0x10u)
        return 0;
    if (sa != sb)
        return 1;
    if (f & 0x8u)
        return 0;
    if (!a->nodeLink || !b->nodeLink)
        return 1;
    if ((a->nodeLink->flags & 0x2u) && (b->nodeLink->flags & 0x2u))
        return 0;
    if (!(sa->flags & 0x4u))
        return 1;
    // A joint row matches the pair in either order.
    for (int i = 0; i < sa->jointCount; ++i)
    {
        const JointRow* r = sa->joints[i];
        if (r && ((r->bodyA == a && r->bodyB == b) || (r->bodyA == b && r->bodyB == a)))
            return 0;
    }
    return 1;
}
