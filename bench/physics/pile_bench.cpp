// 1,000 boxes dropped into a pile on a plane, 600 fixed steps of 1/120 s: the world's fixed-step pipeline
// beside the reference library's discrete dynamics world on the same bodies and step. A time ratio counts
// only when both worlds end alike: each side reports its end (mean height, boxes still moving, boxes sunk
// into the ground) and labels its time when the other side ended otherwise, and PileEndsAlike fails then.
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationWorld.h"

#if KORVO_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace
{
constexpr int kPileBoxes = 1000;
constexpr int kPileSteps = 600;
constexpr float kPileStep = 1.0f / 120.0f;
// The solver preset every korvo world gets by default, which answers contacts as the reference does:
// preset 0 holds them by a depth spring alone, under which ten-box columns sink into themselves.
constexpr int kPilePreset = 3;

// A 10 x 10 grid of columns, ten boxes high, each box offset a little so the pile topples.
Vec4 PileStart(int i)
{
    const int column = i % 100, level = i / 100;
    return {float(column % 10) * 1.1f - 5.0f + 0.05f * float(level % 3), 0.6f + 1.2f * float(level),
            float(column / 10) * 1.1f - 5.0f, 1.0f};
}

// How a pile ended. A box moves at 5 cm/s or 0.05 rad/s and more; it has sunk when its lowest corner is
// more than 5 cm below the ground.
struct PileEnd
{
    double meanHeight = 0.0;
    int moving = 0;
    int sunk = 0;

    void Add(float y, float lowest, float speed, float spin)
    {
        meanHeight += double(y) / kPileBoxes;
        moving += (speed >= 0.05f) | (spin >= 0.05f);
        sunk += lowest < -0.05f;
    }
    // Alike: mean heights within 10%, moving and sunk counts within 5% and 0.5% of the boxes.
    bool Like(const PileEnd& o) const
    {
        return std::fabs(meanHeight - o.meanHeight) <= 0.1 * std::fmax(std::fabs(o.meanHeight), 0.1) &&
               std::abs(moving - o.moving) <= kPileBoxes / 20 && std::abs(sunk - o.sunk) <= kPileBoxes / 200;
    }
    std::string Text() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "mean height %.2f, %d moving, %d sunk", meanHeight, moving, sunk);
        return text;
    }
    void Report(benchmark::State& state, const char* prefix) const
    {
        state.counters[std::string(prefix) + "mean_height"] = meanHeight;
        state.counters[std::string(prefix) + "moving"] = moving;
        state.counters[std::string(prefix) + "sunk"] = sunk;
    }
};

float PileLength(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Each side's latest end, kept so that the other side and the check need not run it again.
std::optional<PileEnd> gOwnPileEnd, gReferencePileEnd;

// Labels the time with the other side's end when the two differ.
void PileLabel(benchmark::State& state, const PileEnd& mine, const std::optional<PileEnd>& other)
{
    mine.Report(state, "");
    if (!other)
    {
        state.SetLabel("no reference end to compare with");
        return;
    }
    other->Report(state, "other_");
    state.SetLabel(mine.Like(*other) ? "both piles end alike"
                                     : "PILES END UNLIKE, no time ratio: " + mine.Text() + " here, " +
                                           other->Text() + " on the other side");
}

// One run of the world's pile; the steps alone are timed when a state is given. False: the pile gathered
// no contacts.
bool RunOwnPile(benchmark::State* state, PileEnd* end)
{
    if (state)
        state->PauseTiming();
    if (qCollisionPoolsInit(8, 256, 0, 0, nullptr) != 1)
    {
        if (state)
            state->ResumeTiming();
        return false;
    }
    const SimWorldOps saved = SimWorldHooks;
    qSimulationWorldLayerInstall();
    SimulationWorld* world = qSimulationCreate(nullptr, 8192, 0, nullptr, 0, 0, 0, 0, -1, 0);
    qSimulationSetScale(world, kPilePreset, 1.0f, 1.0f, kPileStep);
    ShapeOrientedBoxData box = {{0, 0, 0, 1}, qmIdentityQuat, {0.5f, 0.5f, 0.5f}};
    ShapePlaneData planeData = {0, 1, 0, 0}; // the ground: normal up through the origin
    CollisionGeometry boxGeometry, planeGeometry;
    std::memset(static_cast<void*>(&boxGeometry), 0, sizeof boxGeometry);
    std::memset(static_cast<void*>(&planeGeometry), 0, sizeof planeGeometry);
    qCollisionGeometryInit(&boxGeometry, ShapeOrientedBox, &box, 1.0f, 0, 0, nullptr);
    qCollisionGeometryComputeRadius(&boxGeometry);
    qCollisionGeometryComputeInertia(&boxGeometry);
    qCollisionGeometryInit(&planeGeometry, ShapePlane, &planeData, 0.0f, 0, 0, nullptr);
    std::vector<SimulationBody*> bodies;
    const Vec4 origin = {0, 0, 0, 1};
    bodies.push_back(qBodyCreate(nullptr, &planeGeometry, nullptr, &origin, 0, 0, 0, nullptr));
    for (int i = 0; i < kPileBoxes; ++i)
    {
        const Vec4 p = PileStart(i);
        bodies.push_back(qBodyCreate(nullptr, &boxGeometry, nullptr, &p, BodyDynamic, 0, 0, nullptr));
    }
    for (SimulationBody* b : bodies)
        qSimulationAddBody(world, b, qCollisionNodeInvalid());
    if (state)
        state->ResumeTiming();
    int contacts = 0;
    for (int s = 0; s < kPileSteps; ++s)
    {
        qSimulationStep(world, kPileStep, -1, 0);
        contacts += world->contactCount;
    }
    if (state)
        state->PauseTiming();
    // A pile needs contacts: without them the boxes fall through the plane and nothing was measured.
    const float lowest = bodies[1]->position.y;
    *end = PileEnd{};
    for (size_t i = 1; i < bodies.size(); ++i)
    {
        const SimulationBody* b = bodies[i];
        // The box's axes in the world as the box tests form them: rows of this matrix.
        Matrix44 m{};
        qmQuatToMatrix3x3Transposed(m, b->orientation);
        const float reach = box.halfExtents[0] * std::fabs(m.m[0][1]) +
                            box.halfExtents[1] * std::fabs(m.m[1][1]) +
                            box.halfExtents[2] * std::fabs(m.m[2][1]);
        end->Add(b->position.y, b->position.y - reach, PileLength(b->linearVelocity),
                 PileLength(b->angularVelocity));
    }
    for (SimulationBody* b : bodies)
        qBodyDestroy(b);
    qSimulationDestroy(world);
    SimWorldHooks = saved;
    qCollisionPoolsShutdown();
    if (state)
        state->ResumeTiming();
    return contacts != 0 && lowest >= 0.0f;
}

#if KORVO_BENCH_BULLET
void RunReferencePile(benchmark::State* state, PileEnd* end);
#endif

void PileOwnPipeline(benchmark::State& state)
{
    PileEnd end;
    for (auto _ : state)
        if (!RunOwnPile(&state, &end))
        {
            state.SkipWithError("no contacts were gathered: the pile needs the collision pass");
            return;
        }
    gOwnPileEnd = end;
#if KORVO_BENCH_BULLET
    if (!gReferencePileEnd)
    {
        PileEnd other;
        RunReferencePile(nullptr, &other);
        gReferencePileEnd = other;
    }
#endif
    PileLabel(state, end, gReferencePileEnd);
}
BENCHMARK(PileOwnPipeline)->Unit(benchmark::kMillisecond)->Iterations(1);

#if KORVO_BENCH_BULLET
void RunReferencePile(benchmark::State* state, PileEnd* end)
{
    if (state)
        state->PauseTiming();
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto dynamics = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                              solver.get(), config.get());
    dynamics->setGravity(btVector3(0, -9.8f, 0));
    btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::deque<btDefaultMotionState> motions;
    std::deque<btRigidBody> bodies;
    btTransform at;
    at.setIdentity();
    motions.emplace_back(at);
    bodies.emplace_back(btRigidBody::btRigidBodyConstructionInfo(0.0f, &motions.back(), &plane));
    dynamics->addRigidBody(&bodies.back());
    for (int i = 0; i < kPileBoxes; ++i)
    {
        const Vec4 p = PileStart(i);
        at.setOrigin(btVector3(p.x, p.y, p.z));
        motions.emplace_back(at);
        bodies.emplace_back(
            btRigidBody::btRigidBodyConstructionInfo(1.0f, &motions.back(), &boxShape, inertia));
        dynamics->addRigidBody(&bodies.back());
    }
    if (state)
        state->ResumeTiming();
    for (int s = 0; s < kPileSteps; ++s)
        dynamics->stepSimulation(kPileStep, 1, kPileStep);
    if (state)
        state->PauseTiming();
    *end = PileEnd{};
    for (size_t i = 1; i < bodies.size(); ++i)
    {
        const btRigidBody& b = bodies[i];
        // The box's axes in the world are the basis's columns.
        const btMatrix3x3& basis = b.getWorldTransform().getBasis();
        const float reach = 0.5f * (std::fabs(basis[1][0]) + std::fabs(basis[1][1]) + std::fabs(basis[1][2]));
        const float y = b.getCenterOfMassPosition().y();
        end->Add(y, y - reach, b.getLinearVelocity().length(), b.getAngularVelocity().length());
    }
    for (btRigidBody& b : bodies)
        dynamics->removeRigidBody(&b);
    if (state)
        state->ResumeTiming();
}

void PileReference(benchmark::State& state)
{
    PileEnd end;
    for (auto _ : state)
        RunReferencePile(&state, &end);
    gReferencePileEnd = end;
    if (!gOwnPileEnd)
    {
        PileEnd other;
        RunOwnPile(nullptr, &other);
        gOwnPileEnd = other;
    }
    PileLabel(state, end, gOwnPileEnd);
}
BENCHMARK(PileReference)->Unit(benchmark::kMillisecond)->Iterations(1);

// Not timed: the check that the two piles' times compare like with like. It fails while the world's pile
// ends unlike the reference's (its columns topple where the reference's stand and sleep).
void PileEndsAlike(benchmark::State& state)
{
    if (!gOwnPileEnd)
    {
        PileEnd end;
        if (!RunOwnPile(nullptr, &end))
        {
            state.SkipWithError("no contacts were gathered: the pile needs the collision pass");
            return;
        }
        gOwnPileEnd = end;
    }
    if (!gReferencePileEnd)
    {
        PileEnd end;
        RunReferencePile(nullptr, &end);
        gReferencePileEnd = end;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(gOwnPileEnd->moving);
    gOwnPileEnd->Report(state, "");
    gReferencePileEnd->Report(state, "reference_");
    if (!gOwnPileEnd->Like(*gReferencePileEnd))
        state.SkipWithError(("the piles end unlike, their times do not compare: " + gOwnPileEnd->Text() +
                             " here, " + gReferencePileEnd->Text() + " in the reference")
                                .c_str());
}
BENCHMARK(PileEndsAlike)->Iterations(1);
#endif
} // namespace
