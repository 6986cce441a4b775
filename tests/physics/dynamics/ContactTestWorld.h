// A real simulation world for the contact tests: collision pools, the world layer's hooks, spheres, boxes
// and planes made through body creation and linked into the world, raw contacts written by hand.
#pragma once

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

class ContactTestWorld
{
  public:
    SimulationWorld* world = nullptr;

    // Pools are set up first. The current hooks are saved before the world layer installs its own,
    // and then the world is created. contacts and scratch go straight to qSimulationCreate.
    explicit ContactTestWorld(int contacts = 64, int scratch = 8)
    {
        EXPECT_EQ(qCollisionPoolsInit(8, 64, 0, 0, nullptr), 1);
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, contacts, 0, nullptr, 0, scratch, 0, 0, -1, 0);
        EXPECT_NE(world, nullptr);
    }
    ~ContactTestWorld()
    {
        // Bodies are destroyed before their world. The saved hooks are restored before the pools
        // shut down, so later tests see the hooks as they were.
        for (SimulationBody* b : bodies_)
            qBodyDestroy(b);
        qSimulationDestroy(world);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }
    ContactTestWorld(const ContactTestWorld&) = delete;
    ContactTestWorld& operator=(const ContactTestWorld&) = delete;

    SimulationBody* Sphere(const Vec4& centre, float radius, float mass, int material = 0)
    {
        // emplace_back on a deque never moves earlier elements, so each shape-data address passed
        // to a body stays valid while this object lives.
        auto& data = spheres_.emplace_back();
        // The sphere sits at the shape's local origin; its world place comes from the body
        // position.
        data = {{0, 0, 0, 1}, radius};
        return Add(ShapeSphere, &data, centre, mass, material);
    }

    SimulationBody* Box(const Vec4& centre, const Vec4& half, float mass, int material = 0)
    {
        auto& data = boxes_.emplace_back();
        data = {{0, 0, 0, 1}, qmIdentityQuat, {half.x, half.y, half.z}};
        return Add(ShapeOrientedBox, &data, centre, mass, material);
    }

    // The plane y = level.
    SimulationBody* Floor(float level = 0.0f, int material = 0)
    {
        auto& data = planes_.emplace_back();
        data = {0.0f, 1.0f, 0.0f, level};
        // A mass of 0 makes the plane a body without BodyDynamic, and Add skips its inertia.
        return Add(ShapePlane, &data, {0, 0, 0, 1}, 0.0f, material);
    }

    // A raw contact slot of the world, appended.
    WorldContact& Raw(SimulationBody* a, SimulationBody* b, const Vec4& point, const Vec4& normal,
                      float depth, uint32_t flags = 0x1)
    {
        // Appends at contactSlotCount. Zeroing the slot first leaves every field not set here as
        // zero.
        WorldContact& s = world->contactSlots[world->contactSlotCount++];
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.record.point = point;
        s.record.normal = normal;
        s.record.depth = depth;
        s.flags = flags;
        s.bodyA = a;
        s.bodyB = b;
        return s;
    }

    int UsedPartners(const SimulationBody* b) const
    {
        int n = 0;
        // Counts the partner entries that hold a body.
        for (const BodyPartner& p : b->partners)
            n += p.body != nullptr;
        return n;
    }

  private:
    SimulationBody* Add(int type, void* data, const Vec4& position, float mass, int material)
    {
        CollisionGeometry& g = geometries_.emplace_back();
        // The geometry is zeroed, so init starts from a clean record each time.
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        // The radius is always computed; inertia only for a positive mass, which also selects
        // BodyDynamic below.
        if (mass > 0.0f)
            qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &position, mass > 0.0f ? BodyDynamic : 0u, material, 0, nullptr);
        EXPECT_NE(b, nullptr);
        qSimulationAddBody(world, b, qCollisionNodeInvalid());
        bodies_.push_back(b);
        return b;
    }

    SimWorldOps saved_{};
    std::deque<CollisionGeometry> geometries_;
    std::deque<ShapeSphereData> spheres_;
    std::deque<ShapeOrientedBoxData> boxes_;
    std::deque<ShapePlaneData> planes_;
    std::vector<SimulationBody*> bodies_;
};
