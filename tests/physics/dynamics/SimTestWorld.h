// A small simulation world for the dynamics tests: solver arrays for a row capacity, the sentinel lists, box
// bodies, contacts from the box pair test, and a fixed-order step (forces, groups, the force, velocity and
// position passes, integration). It fills the hooks the core calls upwards (qBodyCreate, qBodyWake) for the
// world it runs; the world layer's own step is not this.
#pragma once

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/dynamics/SimSolverArrays.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSolverIsland.h"
#include "physics/dynamics/qSolverLcp.h"
#include "physics/dynamics/qSimulationIntegrate.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

class SimTestWorld
{
  public:
    SimulationWorld world;
    float restitution = 0.0f;
    int stepCount = 0;

    explicit SimTestWorld(int rowCapacity = 64, int contactCapacity = 64)
    {
        qSimulationWorldSetDefaults(&world);
        world.gravity = {0.0f, 0.0f, 0.0f, 1.0f};
        // Contacts and joint rows in all three passes.
        world.solverPassMask = 0x3F;
        world.solverTolerance[0] = world.solverTolerance[1] = world.solverTolerance[2] = 0.0001f;
        arrays_.resize(qSolverArraysSize(rowCapacity) + 16);
        qSolverArraysBind(&world, rowCapacity, Aligned(arrays_.data()));
        contacts_.resize(size_t(contactCapacity));
        std::memset(static_cast<void*>(contacts_.data()), 0, sizeof(SimulationContact) * contacts_.size());
        world.contacts = contacts_.data();
        world.contactCapacity = contactCapacity;
        pairs_.assign(size_t(contactCapacity), SimBodyPair{nullptr, nullptr});
        world.pairs = pairs_.data();
        savedHooks_ = SimWorldHooks;
        savedTolerance_ = SimSolverTolerance;
        savedRecycled_ = SimRecycledGroupId;
        SimSolver.overflowWorld = nullptr;
        current_ = this;
        SimWorldHooks.bodyCreate = CreateHook;
        SimWorldHooks.bodyWake = WakeHook;
    }
    ~SimTestWorld()
    {
        SimWorldHooks = savedHooks_;
        // Process-wide values the passes and the grouping change.
        SimSolverTolerance = savedTolerance_;
        SimRecycledGroupId = savedRecycled_;
        current_ = nullptr;
        qSolverSetWorld(nullptr);
    }
    SimTestWorld(const SimTestWorld&) = delete;
    SimTestWorld& operator=(const SimTestWorld&) = delete;

    // A box of half extents h through the hook; mass 0 makes it static.
    SimulationBody* AddBox(const Vec4& position, const Vec4& half, float mass,
                           const Vec4& velocity = {0, 0, 0, 1})
    {
        halfExtents_.push_back(half);
        ShapeOrientedBoxData& local = boxes_.emplace_back();
        local = {{0, 0, 0, 1}, qmIdentityQuat, {half.x, half.y, half.z}};
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeOrientedBox, &local, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &position, mass > 0.0f ? BodyDynamic : 0u, 0, 0, nullptr);
        b->linearVelocity = velocity;
        return b;
    }

    // A contact record of the world's array.
    SimulationContact* AddContact(SimulationBody* a, SimulationBody* b, const Vec4& point, const Vec4& normal,
                                  float depth, uint32_t flags = ContactActive)
    {
        const int i = world.contactLast + 1;
        SimulationContact& c = contacts_[size_t(i)];
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.bodyA = a;
        c.bodyB = b;
        c.flags = flags;
        c.record.point = point;
        c.record.normal = normal;
        c.record.depth = depth;
        world.contactLast = i;
        world.contactCount += 1;
        return &c;
    }

    // Links a joint row into the world's joint ring.
    void AddJoint(JointRow* row)
    {
        JointRow* last = world.jointHead.prevJoint;
        row->prevJoint = last;
        row->nextJoint = &world.jointHead;
        last->nextJoint = row;
        world.jointHead.prevJoint = row;
    }

    void ClearContacts()
    {
        world.contactLast = -1;
        world.contactCount = 0;
    }

    // Contacts of every moving box against every other box: each corner of one box inside the other, from
    // the point-box pair test (a face on a face gives its four corners).
    void Collide()
    {
        ClearContacts();
        for (size_t i = 0; i < bodies_.size(); ++i)
            for (size_t j = 0; j < bodies_.size(); ++j)
            {
                SimulationBody* a = bodies_[i];
                SimulationBody* b = bodies_[j];
                if (a == b || !qBodyIsMoving(a) || (qBodyIsMoving(b) && j < i))
                    continue;
                CornerContacts(i, j, false);
                CornerContacts(j, i, true);
            }
    }

    // One step: collide, gravity, force pass, velocities, velocity pass, positions, collide again, position
    // pass, rest.
    void Step(float dt)
    {
        dt_ = dt;
        Collide();
        for (SimulationBody* b : bodies_)
            if (qBodyIsMoving(b))
            {
                Vec4 g;
                qBodyGetGravity(b, g);
                qBodyAddForceAtPoint(b, b->geometry->mass, g, nullptr);
            }
        RunPass(0);
        qSimulationApplyForces(&world, dt);
        RunPass(1);
        for (SimulationBody* b : bodies_)
            if (qBodyIsMoving(b))
            {
                qSimulationIntegrateBody(&world, b, dt);
                b->position = b->predictedPosition;
                b->orientation = b->predictedOrientation;
                Refresh(b);
            }
        // The position pass works on the depths where the bodies are now.
        Collide();
        RunPass(2);
        for (SimulationBody* b : bodies_)
            if (qBodyIsMoving(b))
            {
                Refresh(b);
                qBodyUpdateRest(&world, b);
            }
        ++stepCount;
        world.worldTime += dt;
    }

    // Every island of one pass (0 force, 1 velocity, 2 position).
    void RunPass(int pass)
    {
        qSimulationBuildGroups(&world, pass);
        qSolverSetPass(&world, pass);
        for (int guard = 0; guard < 1000; ++guard)
        {
            int n;
            if (pass == 0)
                n = qSolverSolveIsland(0, &world, qSolverApplyForces, ForceRhs);
            else if (pass == 1)
                n = qSolverSolveIsland(0, &world, ApplyImpulses, VelocityRhs);
            else
                n = qSolverProjectPositions(&world, 0);
            if (n == 0)
                break;
            ++islands;
        }
    }

    // Rotation matrices and world inverse inertia from the orientation.
    static void Refresh(SimulationBody* b)
    {
        // The stored quaternion turns world directions into the body's frame; R takes body to world.
        qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, b->orientation);
        qBodyUpdateWorldInertia(b);
    }

    float KineticEnergy() const
    {
        float e = 0.0f;
        for (const SimulationBody* b : bodies_)
        {
            if (!qBodyIsMoving(b))
                continue;
            e += 0.5f * b->geometry->mass * qSimDot3(b->linearVelocity, b->linearVelocity);
            // 1/2 w . I w with I the inverse of the world inverse inertia (isotropic boxes here).
            const float k = b->geometry->inertia.m[0][0];
            e += 0.5f * k * qSimDot3(b->angularVelocity, b->angularVelocity);
        }
        return e;
    }

    Vec4 LinearMomentum() const
    {
        Vec4 p = kSimZeroVector;
        for (const SimulationBody* b : bodies_)
            if (qBodyIsMoving(b))
                qSimAddScaled3(p, b->linearVelocity, b->geometry->mass);
        return p;
    }

    // About the origin: sum of m x cross v minus I w (w is stored with the opposite sense, v = v0 + r x w).
    Vec4 AngularMomentum() const
    {
        Vec4 l = kSimZeroVector;
        for (const SimulationBody* b : bodies_)
            if (qBodyIsMoving(b))
            {
                qSimAddScaled3(l, qSimCross3(b->position, b->linearVelocity), b->geometry->mass);
                Vec4 spin = b->angularVelocity;
                const float k = b->geometry->inertia.m[0][0];
                qSimAddScaled3(l, spin, -k);
            }
        return l;
    }

    int islands = 0;

  private:
    static inline SimTestWorld* current_ = nullptr;
    SimWorldOps savedHooks_{};
    float savedTolerance_ = 0.0f;
    int32_t savedRecycled_ = -1;
    std::vector<unsigned char> arrays_;
    std::vector<SimulationContact> contacts_;
    std::vector<SimBodyPair> pairs_;
    std::deque<ShapeOrientedBoxData> boxes_;
    std::deque<Vec4> halfExtents_;
    std::deque<CollisionGeometry> geometries_;
    std::deque<SimulationBody> bodyStore_;
    std::vector<SimulationBody*> bodies_;
    float dt_ = 0.0f;

    static void* Aligned(void* p) { return reinterpret_cast<void*>((uintptr_t(p) + 15) & ~uintptr_t(15)); }

    // Corners of box i inside box j; swapped: the contact is recorded as (j, i) with the normal turned.
    void CornerContacts(size_t i, size_t j, bool swapped)
    {
        const ShapeOrientedBoxData box = Placed(j);
        const Vec4& h = halfExtents_[i];
        const SimulationBody* bi = bodies_[i];
        for (int k = 0; k < 8; ++k)
        {
            const Vec4 local = {(k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z, 1.0f};
            Vec4 turned;
            qmMatRotateVector(turned, bi->rotation, local);
            const ShapePointData corner = {qSimAdd3(bi->position, turned)};
            ContactRecord rec[1];
            if (qCollideShapes(ShapePoint, &corner, ShapeOrientedBox, &box, nullptr,
                               CollidePoint | CollideNormal | CollideDepth, rec, 1, 0) != 1 ||
                world.contactLast + 1 >= world.contactCapacity)
                continue;
            if (swapped)
                AddContact(bodies_[j], bodies_[i], rec[0].point, qSimScale3(rec[0].normal, -1.0f),
                           rec[0].depth);
            else
                AddContact(bodies_[i], bodies_[j], rec[0].point, rec[0].normal, rec[0].depth);
        }
    }

    ShapeOrientedBoxData Placed(size_t i) const
    {
        const SimulationBody* b = bodies_[i];
        const Vec4& h = halfExtents_[i];
        return {b->position, b->orientation, {h.x, h.y, h.z}};
    }

    static SimulationBody* CreateHook(void*, CollisionGeometry* g, const Quaternion* q, const Vec4* p,
                                      uint32_t flags, int material, int32_t, const AllocDesc*)
    {
        SimTestWorld& t = *current_;
        SimulationBody& b = t.bodyStore_.emplace_back();
        std::memset(static_cast<void*>(&b), 0, sizeof b);
        b.flags = flags;
        b.geometry = g;
        b.shapeType = g ? g->shapeType : ShapeNone;
        b.world = &t.world;
        b.position = *p;
        b.orientation = *q;
        b.restPosition = *p;
        b.restOrientation = *q;
        b.gravityScale = 1.0f;
        b.interactionMask = 0xFFFF;
        b.materialIndex = uint8_t(material);
        b.frictionOverride = -1.0f;
        b.maxAcceleration = -1.0f; // the world's
        b.linearVelocity = b.angularVelocity = b.force = b.torque = kSimZeroVector;
        b.linearAcceleration = b.angularAcceleration = kSimZeroVector;
        b.bodyId = int32_t(t.bodies_.size());
        Refresh(&b);
        // The end of the active list and of the list of all bodies.
        SimulationBody* slot = nullptr;
        qSimulationActiveListSlot(&t.world, &b, &slot);
        b.activeNext = slot->activeNext;
        b.activePrev = slot;
        slot->activeNext->activePrev = &b;
        slot->activeNext = &b;
        SimulationBody& all = t.world.allHead;
        b.allPrev = all.allPrev;
        b.allNext = &all;
        all.allPrev->allNext = &b;
        all.allPrev = &b;
        t.bodies_.push_back(&b);
        return &b;
    }

    static void WakeHook(SimulationBody* b)
    {
        if ((b->state & BodyAsleep) && (b->flags & BodyDynamic))
        {
            b->state &= ~BodyAsleep;
            b->linearVelocity = b->angularVelocity = kSimZeroVector;
        }
    }

    // Relative velocity along each row: (1 + e) times the approach speed.
    static void VelocityRhs(SimulationWorld* w, int n)
    {
        const float e = current_->restitution;
        for (int i = 0; i < n; ++i)
            w->rhs[i] = (1.0f + e) * RowRate(w, i, false);
    }

    // Relative acceleration along each row from the accumulated forces.
    static void ForceRhs(SimulationWorld* w, int n)
    {
        for (int i = 0; i < n; ++i)
            w->rhs[i] = RowRate(w, i, true);
    }

    // Velocity (or acceleration) of A's point minus B's along the row direction.
    static float RowRate(const SimulationWorld* w, int i, bool acceleration)
    {
        const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
        const Vec4& d = w->rowDirection[i];
        auto pointRate = [&](const SimulationBody* b, const Vec4& lever)
        {
            if (!qBodyIsMoving(b))
                return kSimZeroVector;
            Vec4 lin, ang;
            if (acceleration)
            {
                lin = qSimScale3(b->force, b->geometry->inverseMass);
                ang = b->torque;
                qmMatRotateVectorInPlace(b->inverseInertiaWorld, ang);
            }
            else
            {
                lin = b->linearVelocity;
                ang = b->angularVelocity;
            }
            return qSimAdd3(lin, qSimCross3(lever, ang));
        };
        const Vec4 va = pointRate(c->bodyA, w->rowLeverA[i]);
        const Vec4 vb = pointRate(c->bodyB, w->rowLeverB[i]);
        return qSimDot3(d, qSimSub3(va, vb));
    }

    static void ApplyImpulses(SimulationWorld* w, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float v = w->lambda[i];
            if (std::fabs(v) < SimSolverTolerance)
                continue;
            const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
            const Vec4& d = w->rowDirection[i];
            auto push = [&](SimulationBody* b, float s, const Vec4& lever)
            {
                if (!qBodyIsMoving(b))
                    return;
                qSimAddScaled3(b->linearVelocity, d, s * b->geometry->inverseMass);
                Vec4 dw;
                qBodyAngularResponse(b, dw, qSimScale3(d, s), lever);
                qSimAddScaled3(b->angularVelocity, dw, 1.0f);
            };
            push(c->bodyA, v, w->rowLeverA[i]);
            push(c->bodyB, -v, w->rowLeverB[i]);
        }
    }
};
