// A world made by qSimulationCreate with the world layer's hooks installed, and sphere bodies linked into
// it: the fixture of the step pipeline, the joints in the world and the body stages.
#pragma once

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

class SimStepWorld : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
    }
    void TearDown() override
    {
        for (SimulationBody* b : bodies_)
            qBodyDestroy(b);
        if (world)
            qSimulationDestroy(world);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    SimulationWorld* Make(uint32_t createFlags = 0, int contacts = 32, int joints = 8)
    {
        world = qSimulationCreate(nullptr, contacts, createFlags, nullptr, 0, 0, joints, 0, -1, 0);
        return world;
    }

    // A sphere of radius r; mass 0 or dynamic false gives a static body.
    SimulationBody* Sphere(const Vec4& p, float mass = 1.0f, float r = 0.5f, bool dynamic = true)
    {
        ShapeSphereData& s = spheres_.emplace_back();
        s = {{0, 0, 0, 1}, r};
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeSphere, &s, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &p, dynamic && mass > 0.0f ? BodyDynamic : 0u, 0, 0, nullptr);
        qSimulationLinkBody(world, b, qCollisionNodeInvalid());
        bodies_.push_back(b);
        return b;
    }

    SimulationWorld* world = nullptr;

  private:
    SimWorldOps saved_{};
    std::deque<ShapeSphereData> spheres_;
    std::deque<CollisionGeometry> geometries_;
    std::vector<SimulationBody*> bodies_;
};
