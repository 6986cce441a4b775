// Particle collisions with the bodies a particle system's body touches.
#include "physics/dynamics/qSimParticleCollide.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qCollisionTreeQueryBox.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qParticle.h"

#include <cmath>

namespace
{
// Collides a particle system's live, non-kinematic particles with another body.
// qSimParticleContactFilter dispatches by the other body's shape, to a mesh, a compound or a
// single shape. Each path first tests each particle's sphere against the body's bounding sphere,
// then runs the narrow test through qCollideShapes. A particle answers at most one contact per
// body per call. qSimParticleCollide then moves the particle out along the contact normal,
// reflects its velocity relative to the body with a restitution from PcRestitution, updates its
// rest flag, and can push a dynamic body back.
constexpr float kPcPushShare = 0.75f;
constexpr float kPcSeparation = 15.0f;
constexpr float kPcRest = 0.0002f;
constexpr uint32_t kPcTestFlags = 0x16;
// This sizes the contact array and caps how many contacts qCollideShapes writes, but only the
// first contact is answered.
constexpr int kPcContacts = 2;

// The particle's sphere and, unless at rest, its displacement.
struct PcSphere
{
    ShapeSphereData sphere;
    const Vec4* displacement;
};

// Empty slots (lifetime 0) and kinematic particles are never collided.
bool PcSkip(const SimulationSystem* s, int32_t i)
{
    return s->lifetimes[i] == 0.0f || (s->particles[i].particleFlags & ParticleKinematic);
}

PcSphere PcSphereOf(const SimulationSystem* s, const SimParticle& p)
{
    PcSphere out{};
    out.sphere.centre = p.position;
    // A particle radius of 0 means the system-wide particle radius is used.
    out.sphere.radius = p.radius != 0.0f ? p.radius : s->particleRadius;
    // A particle at rest passes no displacement, so its test uses the sphere where it stands.
    out.displacement = (p.particleFlags & ParticleAtRest) ? nullptr : &p.stepDisplacement;
    return out;
}

// 1 and the contact in *hit when the sphere touches the shape.
bool PcTest(const PcSphere& sphere, int type, const void* data, ContactRecord* contacts)
{
    if (!data)
        return false;
    return qCollideShapes(ShapeSphere, &sphere.sphere, type, data, sphere.displacement, kPcTestFlags,
                          contacts, kPcContacts, 0) > 0;
}

void PcAnswer(SimulationSystem* s, SimParticle& p, SimulationBody* body, int material,
              const ContactRecord& contact)
{
    const bool traced = (s->particleFlags & ParticleSystemTrace) && &p == s->tracedParticle;
    if (traced)
        qParticleTrace(&p, "Pre-collision");
    qSimParticleCollide(&p, body, s, s->particleMass, material, contact);
    if (traced)
        qParticleTrace(&p, "Post-collision");
}

// A non-zero system restitution overrides the materials. Indices past the world's material count
// get fixed values, and with no world every index is past the count.
float PcRestitution(const SimulationSystem* s, const SimulationWorld* w, int a, int b)
{
    if (s->restitution != 0.0f)
        return s->restitution;
    const int n = w ? w->materialCount : 0;
    if (a >= n)
        return 0.6f;
    if (b >= n)
        return 0.5f;
    // With create flag 0x2, a symmetric table stores only lo ≤ hi, row by row. For n = 4, a = 2
    // and b = 1, lo = 1 and hi = 2, so the index is 4 - 1 + 2 = 5.
    if (w->createFlags & 0x2u)
    {
        const int lo = a < b ? a : b, hi = a < b ? b : a;
        return w->materials[lo * n - lo * (lo + 1) / 2 + hi].restitution;
    }
    // Under flag 0x1 the table is a full n × n grid indexed b * n + a. With neither flag, the two
    // materials' own values are multiplied.
    if (w->createFlags & 0x1u)
        return w->materials[b * n + a].restitution;
    return w->materials[a].restitution * w->materials[b].restitution;
}
} // namespace

// Returns 0 when the system has collision turned off or the other body belongs to a particle
// system. Otherwise it returns 1, after running particle collisions when the body has a system
// with live particles.
int qSimParticleContactFilter(SimulationWorld*, SimulationBody* systemBody, SimulationBody* other, void*, int,
                              int)
{
    SimulationSystem* s = systemBody ? systemBody->system : nullptr;
    if (!s || !other || s->liveParticles == 0)
        return 1;
    if (s->flags & SimSystemNoCollision)
        return 0;
    if (other->system && other->system->kind == SimKindParticles)
        return 0;
    if (other->shapeType == ShapeMesh)
        qSimParticlesCollideMesh(s, other);
    else if (other->shapeType == ShapeCompound)
        qSimParticlesCollideCompound(s, other);
    else
        qSimParticlesCollideShape(s, other);
    return 1;
}

void qSimParticlesCollideMesh(SimulationSystem* s, SimulationBody* body)
{
    if (!body->shapeInstance || !s->firstBody || s->meshCandidateCapacity <= 0)
        return;
    const int material = s->firstBody->materialIndex;
    // The candidate triangles are those the system's first body's bounds touch. Their count is
    // capped by meshCandidateCapacity, and their boxes are written to meshCandidateBounds.
    const ShapeBoxData box = {s->firstBody->bounds->min, s->firstBody->bounds->max};
    const int n = qCollisionTreeQueryBox(static_cast<const ShapeMeshData*>(body->shapeInstance), &box,
                                         s->meshCandidates, s->meshCandidateCapacity, nullptr,
                                         s->meshCandidateBounds, 0);
    if (n <= 0)
        return;
    ContactRecord contacts[kPcContacts];
    for (int32_t i = 0; i < s->particleCapacity; ++i)
    {
        if (PcSkip(s, i))
            continue;
        SimParticle& p = s->particles[i];
        const PcSphere sphere = PcSphereOf(s, p);
        if (!qBodySphereTest(body, sphere.sphere.centre, sphere.sphere.radius))
            continue;
        for (int j = 0; j < n; ++j)
        {
            const ShapeBoxData& b = s->meshCandidateBounds[j];
            const float prev[3] = {p.prevPosition.x, p.prevPosition.y, p.prevPosition.z};
            const float now[3] = {p.position.x, p.position.y, p.position.z};
            const float lo[3] = {b.min.x, b.min.y, b.min.z};
            const float hi[3] = {b.max.x, b.max.y, b.max.z};
            bool outside = false;
            // A triangle is skipped when, on some axis, both the previous and the current position
            // lie beyond the same side of its box. The move then cannot have crossed it.
            for (int k = 0; k < 3 && !outside; ++k)
                outside = (prev[k] < lo[k] && now[k] < lo[k]) || (prev[k] > hi[k] && now[k] > hi[k]);
            if (outside)
                continue;
            if (PcTest(sphere, ShapeTriangle, &s->meshCandidates[j], contacts))
            {
                PcAnswer(s, p, body, material, contacts[0]);
                // The first touching triangle ends the search for this particle.
                break;
            }
        }
    }
}

void qSimParticlesCollideCompound(SimulationSystem* s, SimulationBody* body)
{
    const CollisionGeometry* g = body->geometry;
    if (!g || !body->shapeInstance || !s->firstBody)
        return;
    const int material = s->firstBody->materialIndex;
    void* const* instances = static_cast<void* const*>(body->shapeInstance);
    ContactRecord contacts[kPcContacts];
    for (int32_t i = 0; i < s->particleCapacity; ++i)
    {
        if (PcSkip(s, i))
            continue;
        SimParticle& p = s->particles[i];
        const PcSphere sphere = PcSphereOf(s, p);
        if (!qBodySphereTest(body, sphere.sphere.centre, sphere.sphere.radius))
            continue;
        for (int32_t c = 0; c < g->childCount; ++c)
        {
            const CollisionGeometry* child = g->children[c];
            // The instance pointers are indexed in step with the geometry's children.
            if (child && PcTest(sphere, child->shapeType, instances[c], contacts))
            {
                PcAnswer(s, p, body, material, contacts[0]);
                break;
            }
        }
    }
}

void qSimParticlesCollideShape(SimulationSystem* s, SimulationBody* body)
{
    if (!body->shapeInstance || !s->firstBody)
        return;
    const int material = s->firstBody->materialIndex;
    ContactRecord contacts[kPcContacts];
    for (int32_t i = 0; i < s->particleCapacity; ++i)
    {
        if (PcSkip(s, i))
            continue;
        SimParticle& p = s->particles[i];
        const PcSphere sphere = PcSphereOf(s, p);
        if (!qBodySphereTest(body, sphere.sphere.centre, sphere.sphere.radius))
            continue;
        if (PcTest(sphere, body->shapeType, body->shapeInstance, contacts))
            PcAnswer(s, p, body, material, contacts[0]);
    }
}

void qSimParticleCollide(SimParticle* x, SimulationBody* body, SimulationSystem* s, float mass, int material,
                         const ContactRecord& k)
{
    // A callback that returns non-zero replaces the whole built-in response.
    if (s->collisionCallback && s->collisionCallback(s, x, mass, material, body, &k) != 0)
        return;
    if (s->particleFlags & ParticleSystemCountCollisions)
        x->collisionCount += 1;
    const SimulationWorld* w = s->world;
    const float e = PcRestitution(s, w, material, body->materialIndex);
    const float d = k.depth;
    const Vec4 n = k.normal;
    // The position moved by depth along the normal, and r runs from the body's position to it. u
    // adds the cross product r × angularVelocity to the body's linear velocity.
    const Vec4 q = {x->position.x + n.x * d, x->position.y + n.y * d, x->position.z + n.z * d, 1.0f};
    const Vec4 r = {q.x - body->position.x, q.y - body->position.y, q.z - body->position.z, 0.0f};
    const Vec4& om = body->angularVelocity;
    const Vec4 u = {body->linearVelocity.x + (r.y * om.z - r.z * om.y),
                    body->linearVelocity.y + (r.z * om.x - r.x * om.z),
                    body->linearVelocity.z + (r.x * om.y - r.y * om.x), 0.0f};
    // The particle is moved out by only 75% of the depth plus the skin. The rest is left to the
    // separation velocity below.
    const float push = d * kPcPushShare + s->collisionSkin;
    x->position.x += n.x * push;
    x->position.y += n.y * push;
    x->position.z += n.z * push;
    const Vec4 before = x->velocity;
    Vec4 rel = {x->velocity.x - u.x, x->velocity.y - u.y, x->velocity.z - u.z, 0.0f};
    const float vn = rel.x * n.x + rel.y * n.y + rel.z * n.z;
    // Only an approaching normal component is reflected. With vn = -2 and e = 0.5, m = 3 and the
    // normal component becomes +1.
    if (vn < 0.0f)
    {
        const float m = -vn * (1.0f + e);
        rel.x += n.x * m;
        rel.y += n.y * m;
        rel.z += n.z * m;
    }
    // Separation speed grows with depth, so a depth of 0.01 adds 0.15 along the normal.
    const float sep = d * kPcSeparation;
    x->velocity.x = rel.x + u.x + n.x * sep;
    x->velocity.y = rel.y + u.y + n.y * sep;
    x->velocity.z = rel.z + u.z + n.z * sep;
    // With no world the time step is 0, so the displacement is zero and the particle is marked at
    // rest.
    const float dt = w ? w->subStepTime : 0.0f;
    x->stepDisplacement = {x->velocity.x * dt, x->velocity.y * dt, x->velocity.z * dt, 1.0f};
    if (std::fabs(x->stepDisplacement.x) <= kPcRest && std::fabs(x->stepDisplacement.y) <= kPcRest &&
        std::fabs(x->stepDisplacement.z) <= kPcRest)
        x->particleFlags |= ParticleAtRest;
    else
        x->particleFlags &= ~ParticleAtRest;
    if ((s->particleFlags & ParticleSystemPushBodies) && (body->flags & BodyDynamic))
    {
        // The impulse is the particle's mass times its velocity change from this contact, with the
        // lever running from the body's position to the contact point.
        const Vec4 j = {(x->velocity.x - before.x) * mass, (x->velocity.y - before.y) * mass,
                        (x->velocity.z - before.z) * mass, 0.0f};
        const Vec4 lever = {k.point.x - body->position.x, k.point.y - body->position.y,
                            k.point.z - body->position.z, 0.0f};
        qBodyWakeBody(body, false);
        qBodyApplyImpulse(body, -1.0f, j, &lever);
    }
}
