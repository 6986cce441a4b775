// Particle systems handed to the simulation (Simulate): the system made in the node's simulation world,
// particles added to it and read back from it, removal with the buffers, and the plain run without a world.
#include <gtest/gtest.h>

#include "ParticleTestWorld.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "physics/collision/CollisionPools.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationWorld.h"

namespace
{
class ParticleSimulation : public ParticleWorld
{
  protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // The collision pools are set up before the simulation world is created, and are shut down
        // after it is destroyed in TearDown.
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        // The hooks are saved before the layer installs its own, so TearDown can put back whatever
        // was there.
        savedHooks = SimWorldHooks;
        qSimulationWorldLayerInstall();
        simWorld = qSimulationCreate(nullptr, 32, 0, nullptr, 0, 0, 8, 0, -1, 0);
        ASSERT_NE(simWorld, nullptr);
    }
    void TearDown() override
    {
        // simWorld stays null when the ASSERT in SetUp stopped early, and then there is nothing to
        // destroy.
        if (simWorld)
            qSimulationDestroy(simWorld);
        SimWorldHooks = savedHooks;
        qCollisionPoolsShutdown();
        ParticleWorld::TearDown();
    }
    // The world's default simulation behaviour over simWorld while it lives (the fixture destroys the world).
    struct ListedSimulation
    {
        // Listing the behaviour in the sector's kind list is what lets the particle system reach
        // simWorld when its buffers are made. The destructor unlists it and clears the pointer. As
        // a local in the test, it runs before the fixture destroys the world.
        ListedSimulation(CFWorldNode* n, SimulationWorld* w, Sector* s) : b(n), sector(s)
        {
            b.world = w;
            sector->AddToKindList(&b);
        }
        ~ListedSimulation()
        {
            sector->RemoveFromKindList(&b);
            b.world = nullptr;
        }
        CFBehaviourSimulation b;
        Sector* sector;
    };
    SimWorldOps savedHooks{};
    SimulationWorld* simWorld = nullptr;
};
} // namespace

TEST_F(ParticleSimulation, SimulatedParticlesLiveInTheWorldsParticleSystem)
{
    CFWorldNode* n = Placed("fx", {10, 20, 30, 1});
    ListedSimulation simulation(n, simWorld, world->mainSector);
    CFBehaviourParticleSystem s(n);
    s.params.simulate = true;
    s.params.maxParticles = 8;
    Start(s);
    SimulationSystem* system = s.simulation;
    ASSERT_NE(system, nullptr);
    // Kind 5 and flag 0x40 are the values the system is checked to be created with. maxParticles 8
    // becomes its particle capacity.
    EXPECT_EQ(system->kind, 5);
    EXPECT_EQ(system->particleCapacity, 8);
    EXPECT_EQ(system->world, simWorld);
    ASSERT_NE(system->firstBody, nullptr);
    EXPECT_TRUE(system->firstBody->flags & 0x40u);
    EXPECT_EQ(system->userId, n->Handle()) << "the node owns the system";

    // One frame at 60 Hz. The first Update emits exactly one particle, and the simulation counts
    // it as live.
    FrameDeltaTime = 1.0f / 60.0f;
    s.Update();
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(system->liveParticles, 1);
    auto* sp = static_cast<SimParticle*>(s.particles[0].simParticle);
    ASSERT_NE(sp, nullptr);
    // Both the simulated position and its previous position start equal to the particle's
    // position. The velocity is copied over as well.
    for (const Vec4* v : {&sp->position, &sp->prevPosition})
    {
        EXPECT_FLOAT_EQ(v->x, s.particles[0].position.x);
        EXPECT_FLOAT_EQ(v->y, s.particles[0].position.y);
        EXPECT_FLOAT_EQ(v->z, s.particles[0].position.z);
    }
    EXPECT_FLOAT_EQ(sp->velocity.x, s.particles[0].velocity.x);
    EXPECT_FLOAT_EQ(sp->velocity.y, s.particles[0].velocity.y);
    EXPECT_FLOAT_EQ(sp->velocity.z, s.particles[0].velocity.z);

    // The simulation moves it; the update takes that place (w 1) and adds no force or velocity of its own.
    sp->position = {1, 2, 3, 7};
    // The velocity is saved so the next Update can be shown to leave y unchanged.
    const Vec4 velocity = s.particles[0].velocity;
    // Update takes the simulated position back into the record and writes w as 1, although it was
    // set to 7.
    s.Update();
    EXPECT_EQ(s.particles[0].position.x, 1.0f);
    EXPECT_EQ(s.particles[0].position.y, 2.0f);
    EXPECT_EQ(s.particles[0].position.z, 3.0f);
    EXPECT_EQ(s.particles[0].position.w, 1.0f);
    EXPECT_EQ(s.particles[0].velocity.y, velocity.y);

    // The buffers' release takes the system out of the world and destroys it.
    const int32_t systemsBefore = simWorld->systemCount;
    // After release, the system pointer is null and the world holds one system fewer.
    s.ReleaseBuffers();
    EXPECT_EQ(s.simulation, nullptr);
    EXPECT_EQ(simWorld->systemCount, systemsBefore - 1);
}

TEST_F(ParticleSimulation, WithoutASimulationWorldSimulateRunsPlainWithOneLogLine)
{
    CFWorldNode* n = Placed("fx", {0, 0, 0, 1});
    CFBehaviourParticleSystem s(n);
    s.params.simulate = true;
    std::string text;
    {
        // The capture spans the start and a second release and create of the buffers. A warning
        // given per creation would appear twice in the text.
        StderrLog log;
        Start(s);
        s.ReleaseBuffers();
        s.CreateBuffers();
        text = log.Text();
    }
    EXPECT_EQ(s.simulation, nullptr);
    const std::string line = "no simulation world, Simulate runs plain";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searching again from one past the first hit finds any second copy of the line.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "once per system";
    FrameDeltaTime = 1.0f / 60.0f;
    s.Update();
    ASSERT_EQ(s.count, 1);
    // No simulated particle is attached, so the plain update moves the particle itself.
    EXPECT_EQ(s.particles[0].simParticle, nullptr);
    const float y = s.particles[0].position.y;
    s.Update();
    // The default force is (0, -980, 0), so y changes between two plain updates.
    EXPECT_NE(s.particles[0].position.y, y) << "force and velocity still move it";
}
