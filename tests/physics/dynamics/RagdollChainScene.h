// Scenes of chain ragdolls for the pose-exchange tests and benchmark: twelve bodies on twelve nodes each,
// eleven pose-driving ball joints, every body turned its own way so each system's pose differs.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"

// One doll owns all of its storage, so the pointers between its members stay valid for as long as
// it lives.
struct RagdollChain
{
    static constexpr int kBodies = 12;
    SimulationSystem system;
    SimulationBody bodies[kBodies];
    SimulationBody* bodyList[kBodies];
    BodyNodeLink links[kBodies];
    NodeInstance nodes[kBodies];
    JointRow joints[kBodies - 1];
    JointRow* jointList[kBodies - 1];
    ActorInstance actor;
};

struct RagdollChainScene
{
    std::unique_ptr<SimulationWorld> world{new SimulationWorld};
    SimulationSystem head;
    std::vector<std::unique_ptr<RagdollChain>> dolls;

    explicit RagdollChainScene(int count)
    {
        // Everything starts zeroed. A head whose next and prev point to itself marks an empty
        // circular list, for the systems and for the active list alike.
        std::memset(static_cast<void*>(world.get()), 0, sizeof *world);
        std::memset(static_cast<void*>(&head), 0, sizeof head);
        head.listNext = head.listPrev = &head;
        world->systemList = &head;
        world->activeHead.activeNext = world->activeHead.activePrev = &world->activeHead;
        world->frameTime = 1.0f / 60;
        for (int d = 0; d < count; ++d)
        {
            // Each doll lives on the heap, so the internal pointers survive the vector growing.
            auto r = std::make_unique<RagdollChain>();
            std::memset(static_cast<void*>(r.get()), 0, sizeof *r);
            SimulationSystem& s = r->system;
            for (CollisionNodeHandle& n : s.nodes)
                n = qCollisionNodeInvalid();
            for (int i = 0; i < RagdollChain::kBodies; ++i)
            {
                SimulationBody& b = r->bodies[i];
                b.nodePage = b.nodeSlot = 0xFFFF;
                b.position = {float(d), float(i) * 0.3f, 0.01f * float(d % 7), 1.0f};
                // a and c vary with the doll and body index. n scales (a, c, 0, 1) to unit length;
                // for example, d = 0 and i = 1 give a = 0.35 and c = 0.03.
                const float a = 0.05f * float((d * 13 + i * 7) % 17), c = 0.03f * float((d + i) % 5);
                const float n = 1.0f / std::sqrt(a * a + c * c + 1.0f);
                b.orientation = {a * n, c * n, 0.0f, n};
                b.rotation.m[0][0] = b.rotation.m[1][1] = b.rotation.m[2][2] = b.rotation.m[3][3] = 1.0f;
                b.system = &s;
                // Each node's parent is the one before it, forming a chain with node 0 as its
                // root.
                r->nodes[i].parent = i ? &r->nodes[i - 1] : nullptr;
                r->nodes[i].orientation = {0.0f, 0.0f, 0.0f, 1.0f};
                r->links[i].flags = 0x11;
                r->links[i].node = &r->nodes[i];
                r->links[i].model = &r->actor;
                b.nodeLink = &r->links[i];
                r->bodyList[i] = &b;
            }
            for (int j = 0; j < RagdollChain::kBodies - 1; ++j)
            {
                // Joint j ties body j to body j + 1, giving eleven links for twelve bodies.
                JointRow& row = r->joints[j];
                row.kind = JointBall;
                row.flags = JointFirstRow | 0x100;
                row.bodyA = &r->bodies[j];
                row.bodyB = &r->bodies[j + 1];
                row.poseAngleScale[0] = row.poseAngleScale[1] = row.poseAngleScale[2] = 1.0f;
                r->jointList[j] = &row;
            }
            // Types cycle through 2, 3 and 4 from doll to doll.
            s.type = 2 + d % 3;
            s.bodies = r->bodyList;
            s.bodyCount = RagdollChain::kBodies;
            s.firstBody = &r->bodies[0];
            s.joints = r->jointList;
            s.jointCount = RagdollChain::kBodies - 1;
            s.actor = &r->actor;
            s.world = world.get();
            // Inserts s just before the head, which appends it at the tail of the circular system
            // list.
            s.listPrev = head.listPrev;
            s.listNext = &head;
            head.listPrev->listNext = &s;
            head.listPrev = &s;
            dolls.push_back(std::move(r));
        }
    }
};
