// Contact pruning and matching, and casts against one body.
#include "physics/dynamics/qBodyQueries.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionRay.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qContactList.h"
#include "physics/collision/qShapeBounds.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qCollisionNode.h"
#include "physics/dynamics/qSimVector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Size of the scratch arrays a cast fills before pruning and copying out, so a cast never reports
// more than this many contacts, whatever capacity the caller gives.
constexpr int kCastContacts = 8;
constexpr float kSurfaceSlack = 1e-6f; // about eight roundings of the largest value in play

// Largest absolute coordinate among x, y and z, with w ignored; it sets the scale of the slack in
// Drop and of the reach in CastReach.
float MaxAbs3(const Vec4& v)
{
    return std::fmax(std::fmax(std::fabs(v.x), std::fabs(v.y)), std::fabs(v.z));
}

// True only when the point lies beyond the box by more than slack on some axis; a body without
// bounds never counts as outside, so only the radius test can drop its contacts.
bool OutsideBounds(const SimulationBody* b, const Vec4& p, float slack)
{
    if (!b->bounds)
        return false;
    const BodyBounds& box = *b->bounds;
    return p.x < box.min.x - slack || p.x > box.max.x + slack || p.y < box.min.y - slack ||
           p.y > box.max.y + slack || p.z < box.min.z - slack || p.z > box.max.z + slack;
}

// A point on a surface comes out of float arithmetic some roundings off it, in proportion to the values it
// was worked out from: the body's place and radius, the point itself and, for a cast, where the moving
// shape started and how far it moved (reach). That much beyond the radius or the box is still on it.
bool Drop(const SimulationBody* b, const ContactRecord& c, float reach)
{
    // A body without geometry counts as radius 0, so only points within the slack of its position
    // survive.
    const float r = b->geometry ? b->geometry->boundingRadius : 0.0f;
    // Example: point (1000,2,3), position (998,0,0), radius 2 and reach 0 give (1000 + 2 + 0) *
    // 1e-6, about 0.001 of slack.
    const float slack = (std::fmax(MaxAbs3(c.point), MaxAbs3(b->position)) + r + reach) * kSurfaceSlack;
    // The box test runs only for bodies with flag 0x800000; the others are judged by the bounding
    // sphere alone.
    if ((b->flags & 0x800000u) && OutsideBounds(b, c.point, slack))
        return true;
    const Vec4 d = qSimSub3(c.point, b->position);
    const float limit = r + slack;
    // Squared lengths are compared to avoid a square root; a point exactly at radius + slack is
    // kept.
    return qSimDot3(d, d) > limit * limit;
}

// Caps contacts against a mesh body first, then compacts the array in place, keeping order and
// removing what Drop rejects; entries past the returned count are left as they were.
int Prune(const SimulationBody* a, const SimulationBody* b, uint32_t flags, ContactRecord* contacts, int count,
          uint32_t mode, float reach)
{
    if (b && b->shapeType == ShapeMesh && a)
    {
        // A per-body limit of 0 falls back to the tunable for the shape of a: sphere takes entry
        // 0, oriented capsule entry 1, any other shape no cap.
        int limit = a->meshContactLimit;
        if (limit == 0)
            limit = a->shapeType == ShapeSphere            ? SimMeshContactLimits[0]
                    : a->shapeType == ShapeOrientedCapsule ? SimMeshContactLimits[1]
                                                           : 0;
        // Trims only when the limit is below count; with flag 0x10 the survivors follow the order
        // qContactsSortByDepth gives, otherwise the first contacts in arrival order are kept.
        if (limit > 0 && limit < count)
        {
            if (flags & 0x10u)
                qContactsSortByDepth(contacts, count);
            count = limit;
        }
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        contacts[i].status &= ~0x4u;
        // Dropping needs b to be given and not dynamic, and mode bit 0x4 set; contacts on a
        // dynamic body are all kept.
        if (b && !(b->flags & BodyDynamic) && (mode & 0x4u) && Drop(b, contacts[i], reach))
            continue;
        // kept never exceeds i, so compaction never overwrites an entry not yet read.
        if (kept != i)
            contacts[kept] = contacts[i];
        ++kept;
    }
    return kept;
}

// How far from the origin a cast's moving shape starts and ends, by the largest coordinate.
float CastReach(int type, const void* data, const Vec4* motion)
{
    // Example: motion (0,-5,0) and a shape whose box runs from (-1,9,-1) to (1,11,1) give 5 + 11 =
    // 16.
    float reach = motion ? MaxAbs3(*motion) : 0.0f;
    if (const ShapeBoundsFn bounds = type >= 0 && type < ShapeTypeCount ? ShapeBoundsTable[size_t(type)] : nullptr)
    {
        ShapeBoxData box{};
        bounds(data, &box);
        reach += std::fmax(MaxAbs3(box.min), MaxAbs3(box.max));
    }
    else if (type == ShapePoint)
        reach += MaxAbs3(static_cast<const ShapePointData*>(data)->position);
    return reach;
}
} // namespace

int qContactsPrune(const SimulationBody* a, const SimulationBody* b, uint32_t flags, ContactRecord* contacts,
                   int count, uint32_t mode)
{
    // Contacts from a step rather than a cast, so reach adds nothing to the slack.
    return Prune(a, b, flags, contacts, count, mode, 0.0f);
}

int qContactsMatch(SimulationContact* chain, int n, const ContactRecord* probes, int m,
                   SimulationContact** out)
{
    int missing = 0;
    for (int i = 0; i < m; ++i)
    {
        SimulationContact* best = nullptr;
        float bestD = FLT_MAX;
        SimulationContact* c = chain;
        // Walks at most n entries along chainNext and stops early at a null link; with strict <
        // the first of equally near contacts wins.
        for (int k = 0; k < n && c; ++k, c = c->chainNext)
        {
            // Written as a negated > so that a NaN dot product also rejects the candidate.
            if (!(qSimDot3(c->record.normal, probes[i].normal) > 0.866f))
                continue;
            const Vec4 d = qSimSub3(c->record.point, probes[i].point);
            const float d2 = qSimDot3(d, d);
            if (d2 < bestD)
            {
                bestD = d2;
                best = c;
            }
        }
        // out may be null when only the yes-or-no answer is wanted.
        if (out)
            out[i] = best;
        if (!best)
            missing = 1;
    }
    return missing;
}

int qBodyCastShape(const SimulationBody* body, int type, const void* data, const Vec4* motion, uint32_t flags,
                   ContactRecord* out, int capacity, uint32_t mode, uint32_t excludeBits)
{
    // A user shape, a body without a shape instance or no room gives 0 without colliding anything.
    if (!body || body->shapeType == ShapeUser || !body->shapeInstance || capacity <= 0)
        return 0;
    ContactRecord found[kCastContacts];
    int n = 0;
    // For a compound, shapeInstance is read as an array of child instances parallel to
    // geometry->children; each child is cast alone, tagged with its index in childB, and merged by
    // time into found, capped at kCastContacts.
    if (body->shapeType == ShapeCompound && body->geometry)
    {
        void* const* children = static_cast<void* const*>(body->shapeInstance);
        for (int i = 0; i < body->geometry->childCount; ++i)
        {
            const CollisionGeometry* child = body->geometry->children[i];
            if (!child || !children[i])
                continue;
            ContactRecord part[kCastContacts];
            const int k = qCollideShapes(type, data, child->shapeType, children[i], motion, flags, part,
                                         kCastContacts, 0);
            for (int j = 0; j < k; ++j)
                part[j].childB = uint16_t(i);
            n = qContactsMergeByTime(found, n, kCastContacts, part, k);
        }
    }
    else
        n = qCollideShapes(type, data, body->shapeType, body->shapeInstance, motion, flags, found,
                           kCastContacts, 0);
    // A static body always has its cast contacts go through Drop; a dynamic one only when the
    // caller set bit 0x4, and even then Prune keeps them all.
    if (!(body->flags & BodyDynamic))
        mode |= 0x4u;
    // With a null first body the mesh cap never applies to a cast; reach is worked out only when
    // there are contacts and dropping is possible.
    n = Prune(nullptr, body, flags, found, n, mode, n > 0 && (mode & 0x4u) ? CastReach(type, data, motion) : 0.0f);
    int copied = 0;
    // Mesh contacts whose userB shares a bit with excludeBits are skipped without using up
    // capacity.
    for (int i = 0; i < n && copied < capacity; ++i)
    {
        if (body->shapeType == ShapeMesh && excludeBits && (found[i].userB & excludeBits))
            continue;
        out[copied++] = found[i];
    }
    return copied;
}

int qBodyCastRay(const SimulationBody* body, const CollisionRay& ray, uint32_t flags, ContactRecord* out,
                 int capacity, uint32_t mode, uint32_t excludeBits)
{
    // The ray becomes a moving point: direction.w scales the direction, so direction (0,0,1,50)
    // moves the point by (0,0,50).
    const ShapePointData origin = {{ray.origin.x, ray.origin.y, ray.origin.z, 1.0f}};
    const Vec4 motion = {ray.direction.x * ray.direction.w, ray.direction.y * ray.direction.w,
                         ray.direction.z * ray.direction.w, 1.0f};
    return qBodyCastShape(body, ShapePoint, &origin, &motion, flags, out, capacity, mode, excludeBits);
}

int qSimSystemCollisionActive(const SimulationSystem* s, bool force)
{
    // These cases give 0 even with force.
    if (!s || (s->type != 0 && s->type != 1) || s->bodyCount <= 0)
        return 0;
    if (force)
        return 1;
    const CollisionNodeHandle& third = s->nodes[2];
    const CollisionNodeHandle& second = s->nodes[1];
    const bool thirdLive = qCollisionNodeValid(third), secondLive = qCollisionNodeValid(second);
    // A node counts as enabled when it is valid and its state lacks NodeOutOfRing200.
    const bool thirdOn = thirdLive && !(qCollisionNodeState(third) & NodeOutOfRing200);
    const bool secondOn = secondLive && !(qCollisionNodeState(second) & NodeOutOfRing200);
    if (thirdOn || secondOn)
        return 1;
    // With both nodes live but disabled, flag 0x1 decides; with one missing and the other
    // disabled, the system is inactive.
    return thirdLive && secondLive && !(s->flags & 0x1u) ? 1 : 0;
}
