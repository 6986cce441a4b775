// The simulation thread of a world created with flag 0x20000000: a requested step, a stop without any
// request, no thread without the flag, and a start that fails leaving nothing behind.
#include "SimStepWorld.h"

#include "support/WaitUntil.h"
#include "kernel/services/qkThread.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationThread.h"

#include <atomic>

namespace
{
std::atomic<int> gStepsDone{0};

void CountStep(SimulationWorld*)
{
    gStepsDone.fetch_add(1);
}

class SimThread : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_EQ(qkInitThreads(), 1);
        gStepsDone.store(0);
    }
    void TearDown() override
    {
        SimStepWorld::TearDown();
        qkShutdownThreads();
    }
    alignas(SimulationWorld) unsigned char header[sizeof(SimulationWorld)];
    SimulationWorld* Header() { return reinterpret_cast<SimulationWorld*>(header); }
};
} // namespace

TEST_F(SimThread, RequestedStepRunsOnTheThread)
{
    world = qSimulationCreate(nullptr, 8, SimCreateThreaded, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->threadRecord, &world->thread);
    world->stepDoneCallback = CountStep;
    ASSERT_EQ(qSimulationRequestStep(world, 1.0f / 60.0f, SimStepOneSubStep, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return qSimulationThreadIdle(world) == 1; }));
    EXPECT_EQ(gStepsDone.load(), 2);
    EXPECT_NEAR(world->worldTime, 1.0f / 60.0f, 1e-6f);
    qSimulationDestroy(world);
    world = nullptr;
    EXPECT_EQ(gStepsDone.load(), 2);
}

TEST_F(SimThread, StopWithoutARequestStepsNothing)
{
    SimulationWorld* w = qSimulationCreate(Header(), 8, SimCreateThreaded, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_EQ(w, Header());
    w->stepDoneCallback = CountStep;
    ASSERT_NE(w->thread.semaphore, nullptr);
    EXPECT_EQ(w->thread.semaphoreCreated, 1);
    qSimulationDestroy(w);
    // The thread saw the stop, left without a step and cleared its quit request.
    EXPECT_EQ(gStepsDone.load(), 0);
    EXPECT_EQ(w->thread.running, 0);
    EXPECT_EQ(w->thread.stopRequest, 0);
    EXPECT_EQ(w->thread.semaphore, nullptr);
    EXPECT_EQ(w->thread.semaphoreCreated, 0);
    EXPECT_EQ(w->thread.memoryBlock, nullptr);
    EXPECT_TRUE(w->createFlags & SimCreateReleased);
}

TEST_F(SimThread, NoFlagNoThreadAndAFailedStartLeavesNothing)
{
    world = qSimulationCreate(nullptr, 8, 0, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->threadRecord, nullptr);
    EXPECT_EQ(world->thread.semaphore, nullptr);
    EXPECT_EQ(qSimulationRequestStep(world, 1.0f / 60.0f, -1, 0), 0);
    qSimulationDestroy(world);
    world = nullptr;

    // Without the kernel's thread table the thread cannot start: no world, no semaphore, no block.
    qkShutdownThreads();
    EXPECT_EQ(qSimulationCreate(Header(), 8, SimCreateThreaded, nullptr, 0, 0, 0, 0, -1, 0), nullptr);
    EXPECT_EQ(Header()->thread.semaphore, nullptr);
    EXPECT_EQ(Header()->thread.semaphoreCreated, 0);
    EXPECT_EQ(Header()->thread.memoryBlock, nullptr);
    EXPECT_EQ(Header()->thread.running, 0);
    EXPECT_EQ(qSimulationCreate(nullptr, 8, SimCreateThreaded, nullptr, 0, 0, 0, 0, -1, 0), nullptr);
}
