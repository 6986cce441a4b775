// The everyday scenes side by side with the reference library's discrete dynamics world and its default
// sequential-impulse solver, at the same step of 1/120 s: five and ten boxes stacked on a plane, a box
// dropped from 2 m, a ball-joint pendulum (1 kg, 1 m, radius 0.1, 30 degrees) and a head-on sphere pair of
// restitution 1. Besides the time, each scene reports what it is about as counters: rest_error (how far a
// body ends from its place, m), sink (the deepest a box went below its resting height, m) and
// energy_drift (the energy gained or lost, as a share: of the pendulum's swing energy, of the pair's
// kinetic energy). The world's own scenes run under the preset given as the argument.
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <benchmark/benchmark.h>

#if KORVO_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
// Runs each scene once per benchmark iteration, building, stepping and measuring it from scratch.
// RunOwn builds the scene in an OwnScene, which owns the world, shapes, bodies and joints and
// tears them down in order; RunReference builds the same bodies in the reference library. Both
// step at this fixed kSceneStep, fill a SceneFigures and pass it to SceneReport, which turns it
// into counters. Scene values index SceneName and serve as the benchmark arguments, so their
// orders must match.
constexpr float kSceneStep = 1.0f / 120.0f;
// The box and pendulum scenes run this many steps; the sphere pair runs 120 steps, 1 s.
constexpr int kSceneSteps = 1200;         // 10 s
constexpr float kSwingStart = 0.5235988f; // 30 degrees
// The bob's radius, also used in the solid-sphere inertia 0.4 r² of the energy sums.
constexpr float kBobRadius = 0.1f;

// The order of the values must match the names in SceneName.
enum Scene
{
    SceneStack5,
    SceneStack10,
    SceneDrop,
    ScenePendulum,
    SceneRestitution,
};

// There is no bounds check, so scene must be a Scene value.
const char* SceneName(int scene)
{
    static const char* names[] = {"stack5", "stack10", "drop", "pendulum", "restitution"};
    return names[scene];
}

// Each scene sets only the figures it is about; the others stay 0.
struct SceneFigures
{
    float restError = 0.0f;
    float sink = 0.0f;
    float energyDrift = 0.0f;
};

// Reports the figures from the last run, which is the only one since the benchmarks run one
// iteration.
void SceneReport(benchmark::State& state, const SceneFigures& f)
{
    state.counters["rest_error"] = f.restError;
    state.counters["sink"] = f.sink;
    state.counters["energy_drift"] = f.energyDrift;
}

// The world's own pipeline, as korvo creates its worlds (creation flags 0x40C).
class OwnScene
{
  public:
    // Boxes live in a world as korvo makes it (built-in materials, sleeping); the pendulum and the sphere
    // pair in one that never sleeps, with one material of its own.
    OwnScene(int preset, int contacts, bool boxes)
    {
        // The pools and the world layer are set up for each scene, and the destructor shuts the
        // pools down again.
        qCollisionPoolsInit(8, 256, 0, 0, nullptr);
        qSimulationWorldLayerInstall();
        // Only the non-box world receives materials_, a one-entry table that Restitution edits
        // later; box worlds get none.
        world_ = boxes ? qSimulationCreate(nullptr, contacts, 0x40Cu, nullptr, 0, 0, 8, 0, -1, 0)
                       : qSimulationCreate(nullptr, contacts, 0x40Cu | SimCreateNeverSleep, materials_, 1, 0,
                                           8, 0, -1, 0);
        // The preset argument is passed on with scales of 1 and the scenes' step.
        qSimulationSetScale(world_, preset, 1.0f, 1.0f, kSceneStep);
    }
    // Joints go before the bodies they link, every body leaves the world before any is destroyed,
    // and the pools shut down only after the world is gone.
    ~OwnScene()
    {
        for (JointRow* j : joints_)
        {
            qSimulationRemoveJoint(world_, j);
            qJointDestroy(j);
        }
        for (SimulationBody* b : bodies_)
            qSimulationRemoveBody(world_, b);
        for (SimulationBody* b : bodies_)
            qBodyDestroy(b);
        qSimulationDestroy(world_);
        qCollisionPoolsShutdown();
    }
    OwnScene(const OwnScene&) = delete;
    OwnScene& operator=(const OwnScene&) = delete;

    SimulationWorld* World() { return world_; }
    // Edits the one material handed to the non-box world; only the sphere pair uses it.
    void Restitution(float e) { materials_[0].restitution = e; }

    // Mass 0 gives a body with no BodyDynamic flag and no inertia; a positive mass gets inertia
    // from its shape. Geometry and shape data live in deques, so the pointers bodies keep stay
    // valid.
    SimulationBody* Add(int type, void* data, const Vec4& p, float mass)
    {
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        if (mass > 0.0f)
            qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &p, mass > 0.0f ? BodyDynamic : 0u, 0, 0, nullptr);
        qSimulationAddBody(world_, b, qCollisionNodeInvalid());
        bodies_.push_back(b);
        return b;
    }
    // A massless body with plane_ as its shape, placed at the origin.
    SimulationBody* Plane() { return Add(ShapePlane, &plane_, {0, 0, 0, 1}, 0.0f); }
    // A 1 kg cube with half extents 0.5, so the i-th box of a stack rests with its centre at 0.5 +
    // i.
    SimulationBody* Box(const Vec4& p)
    {
        boxes_.push_back({{0, 0, 0, 1}, qmIdentityQuat, {0.5f, 0.5f, 0.5f}});
        return Add(ShapeOrientedBox, &boxes_.back(), p, 1.0f);
    }
    SimulationBody* Ball(const Vec4& p, float mass, float r)
    {
        balls_.push_back({{0, 0, 0, 1}, r});
        return Add(ShapeSphere, &balls_.back(), p, mass);
    }
    void Joint(JointRow* j)
    {
        qSimulationAddJoint(world_, j, 1);
        joints_.push_back(j);
    }

  private:
    SimulationWorld* world_ = nullptr;
    // Default member initializers run before the constructor body, so this table is filled when it
    // is passed to qSimulationCreate.
    SimMaterial materials_[1] = {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
    ShapePlaneData plane_ = {0, 1, 0, 0};
    std::deque<ShapeOrientedBoxData> boxes_;
    std::deque<ShapeSphereData> balls_;
    std::deque<CollisionGeometry> geometries_;
    std::vector<SimulationBody*> bodies_;
    std::vector<JointRow*> joints_;
};

float SceneLength(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Builds and runs one scene in a fresh OwnScene, which is destroyed on return.
SceneFigures RunOwn(int scene, int preset)
{
    SceneFigures f;
    const bool boxes = scene == SceneStack5 || scene == SceneStack10 || scene == SceneDrop;
    // The ten-box stack gets 64 contacts and the other scenes 16.
    OwnScene s(preset, scene == SceneStack10 ? 64 : 16, boxes);
    SimulationWorld* w = s.World();
    if (boxes)
    {
        s.Plane();
        std::vector<SimulationBody*> boxes;
        const int count = scene == SceneStack5 ? 5 : scene == SceneStack10 ? 10 : 1;
        for (int i = 0; i < count; ++i)
            boxes.push_back(s.Box({0, scene == SceneDrop ? 2.0f : 0.5f + float(i), 0, 1}));
        for (int step = 0; step < kSceneSteps; ++step)
        {
            qSimulationStep(w, kSceneStep, -1, 0);
            for (int i = 0; i < count; ++i)
            {
                const float place = 0.5f + float(i);
                // sink keeps the deepest any box went below its place over all steps; a box above
                // its place adds nothing, since sink starts at 0.
                f.sink = std::max(f.sink, place - boxes[size_t(i)]->position.y);
            }
        }
        for (int i = 0; i < count; ++i)
        {
            // rest_error is the largest distance, over all three axes, of any box from its place
            // at the end.
            const Vec4 d = qSimSub3(boxes[size_t(i)]->position, {0, 0.5f + float(i), 0, 1});
            f.restError = std::max(f.restError, SceneLength(d));
        }
        return f;
    }
    if (scene == ScenePendulum)
    {
        // The bob starts 1 m from the pivot at the origin, 30 degrees off straight down, at (0.5,
        // -0.866).
        const Vec4 at = {std::sin(kSwingStart), -std::cos(kSwingStart), 0, 1};
        SimulationBody* bob = s.Ball(at, 1.0f, kBobRadius);
        // The pivot as seen from the bob's centre.
        const Vec4 anchorB = qSimScale3(at, -1.0f);
        const Vec4 pivot = {0, 0, 0, 1};
        s.Joint(qJointCreateBall(nullptr, nullptr, bob, &pivot, &anchorB, JointEnabled, 0));
        const float inertia = 0.4f * kBobRadius * kBobRadius;
        // Energy per kilogram of the 1 kg bob: motion, spin with inertia 0.4 r² = 0.004, and
        // height with g = 9.8.
        auto energy = [&]
        {
            const Vec4& v = bob->linearVelocity;
            const Vec4& av = bob->angularVelocity;
            return 0.5f * qSimDot3(v, v) + 0.5f * inertia * qSimDot3(av, av) + 9.8f * bob->position.y;
        };
        // Example: at rest e0 = 9.8 * -0.866 = -8.487, so swing = 1.313, the energy above the
        // lowest point, 9.8 * (1 - cos 30°).
        const float e0 = energy(), swing = e0 + 9.8f;
        for (int step = 0; step < kSceneSteps; ++step)
        {
            qSimulationStep(w, kSceneStep, -1, 0);
            // rest_error here is the largest stretch or shrink of the 1 m rod over the run.
            f.restError = std::max(f.restError, std::fabs(SceneLength(bob->position) - 1.0f));
        }
        f.energyDrift = (energy() - e0) / swing;
        return f;
    }
    // Restitution 1, no gravity and no drag, so the pair should keep its kinetic energy.
    s.Restitution(1.0f);
    qSimulationSetGravity(w, {0, 0, 0, 1});
    w->stepFlags |= 0x200u; // no drag
    SimulationBody* a = s.Ball({-1, 0, 0, 1}, 1.0f, 0.25f);
    SimulationBody* b = s.Ball({1, 0, 0, 1}, 3.0f, 0.25f);
    // 1 kg at 2 m/s meets 3 kg at -1 m/s: 0.5 * 4 + 0.5 * 3 = 3.5 J, the divisor below. The 1.5 m
    // gap closes at 3 m/s, so the balls meet at 0.5 s.
    a->linearVelocity = {2, 0, 0, 1};
    b->linearVelocity = {-1, 0, 0, 1};
    for (int step = 0; step < 120; ++step)
        qSimulationStep(w, kSceneStep, -1, 0);
    // An ideal bounce leaves -2.5 and 0.5 m/s, giving 3.125 + 0.375 = 3.5 J, so kept is 1 and
    // drift is 0; 1.5 is half of the 3 kg mass.
    const float kept = (0.5f * qSimDot3(a->linearVelocity, a->linearVelocity) +
                        1.5f * qSimDot3(b->linearVelocity, b->linearVelocity)) /
                       3.5f;
    f.energyDrift = kept - 1.0f;
    return f;
}

void SceneOwn(benchmark::State& state)
{
    // range(0) is the scene and range(1) the preset; the single iteration times one full run.
    const int scene = int(state.range(0)), preset = int(state.range(1));
    state.SetLabel(SceneName(scene));
    SceneFigures f;
    for (auto _ : state)
        f = RunOwn(scene, preset);
    SceneReport(state, f);
}
// Every scene under each of six presets, 30 cases.
BENCHMARK(SceneOwn)
    ->ArgsProduct({{SceneStack5, SceneStack10, SceneDrop, ScenePendulum, SceneRestitution},
                   {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"scene", "preset"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#if KORVO_BENCH_BULLET
// The same scenes in the reference library's discrete dynamics world with its default solver.
SceneFigures RunReference(int scene)
{
    SceneFigures f;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Built on the stack in dependency order; bodies and constraints are removed at the end,
    // before the world is destroyed.
    btDiscreteDynamicsWorld dynamics(&dispatcher, &broadphase, &solver, &config);
    dynamics.setGravity(btVector3(0, -9.8f, 0));
    btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btSphereShape bobShape(kBobRadius), smallBall(0.25f);
    // Deques keep the motion states and bodies at fixed addresses as more are added, since the
    // world holds pointers to them.
    std::deque<btDefaultMotionState> motions;
    std::deque<btRigidBody> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& p) -> btRigidBody*
    {
        btTransform at;
        at.setIdentity();
        at.setOrigin(p);
        motions.emplace_back(at);
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        bodies.emplace_back(btRigidBody::btRigidBodyConstructionInfo(mass, &motions.back(), shape, inertia));
        // The pendulum and the pair never sleep, as in the own world created with
        // SimCreateNeverSleep for them.
        if (scene == ScenePendulum || scene == SceneRestitution)
            bodies.back().setActivationState(DISABLE_DEACTIVATION);
        dynamics.addRigidBody(&bodies.back());
        return &bodies.back();
    };
    if (scene == SceneStack5 || scene == SceneStack10 || scene == SceneDrop)
    {
        add(&plane, 0.0f, btVector3(0, 0, 0));
        std::vector<btRigidBody*> boxes;
        const int count = scene == SceneStack5 ? 5 : scene == SceneStack10 ? 10 : 1;
        for (int i = 0; i < count; ++i)
            boxes.push_back(
                add(&boxShape, 1.0f, btVector3(0, scene == SceneDrop ? 2.0f : 0.5f + float(i), 0)));
        for (int step = 0; step < kSceneSteps; ++step)
        {
            // One fixed substep of kSceneStep per call, the same step the own scene takes.
            dynamics.stepSimulation(kSceneStep, 1, kSceneStep);
            for (int i = 0; i < count; ++i)
                f.sink = std::max(f.sink, 0.5f + float(i) - boxes[size_t(i)]->getCenterOfMassPosition().y());
        }
        for (int i = 0; i < count; ++i)
        {
            const btVector3 d =
                boxes[size_t(i)]->getCenterOfMassPosition() - btVector3(0, 0.5f + float(i), 0);
            f.restError = std::max(f.restError, float(d.length()));
        }
    }
    else if (scene == ScenePendulum)
    {
        const btVector3 at(std::sin(kSwingStart), -std::cos(kSwingStart), 0);
        btRigidBody* bob = add(&bobShape, 1.0f, at);
        // The pivot in the bob's frame: -at is the world origin as seen from the bob.
        joints.push_back(std::make_unique<btPoint2PointConstraint>(*bob, -at));
        dynamics.addConstraint(joints.back().get());
        const float inertia = 0.4f * kBobRadius * kBobRadius;
        auto energy = [&]
        {
            const btVector3 v = bob->getLinearVelocity(), av = bob->getAngularVelocity();
            return 0.5f * float(v.length2()) + 0.5f * inertia * float(av.length2()) +
                   9.8f * float(bob->getCenterOfMassPosition().y());
        };
        const float e0 = energy(), swing = e0 + 9.8f;
        for (int step = 0; step < kSceneSteps; ++step)
        {
            dynamics.stepSimulation(kSceneStep, 1, kSceneStep);
            f.restError =
                std::max(f.restError, std::fabs(float(bob->getCenterOfMassPosition().length()) - 1.0f));
        }
        f.energyDrift = (energy() - e0) / swing;
    }
    else
    {
        // No gravity; both balls then get restitution 1, no friction and no damping, like the own
        // pair.
        dynamics.setGravity(btVector3(0, 0, 0));
        btRigidBody* a = add(&smallBall, 1.0f, btVector3(-1, 0, 0));
        btRigidBody* b = add(&smallBall, 3.0f, btVector3(1, 0, 0));
        for (btRigidBody* x : {a, b})
        {
            x->setRestitution(1.0f);
            x->setFriction(0.0f);
            x->setDamping(0.0f, 0.0f);
        }
        a->setLinearVelocity(btVector3(2, 0, 0));
        b->setLinearVelocity(btVector3(-1, 0, 0));
        for (int step = 0; step < 120; ++step)
            dynamics.stepSimulation(kSceneStep, 1, kSceneStep);
        const float kept = (0.5f * float(a->getLinearVelocity().length2()) +
                            1.5f * float(b->getLinearVelocity().length2())) /
                           3.5f;
        f.energyDrift = kept - 1.0f;
    }
    // Constraints and bodies leave the world before the locals they point into are destroyed.
    for (auto& j : joints)
        dynamics.removeConstraint(j.get());
    for (btRigidBody& b : bodies)
        dynamics.removeRigidBody(&b);
    return f;
}

void SceneReference(benchmark::State& state)
{
    // No preset: each reference scene runs with its library defaults.
    const int scene = int(state.range(0));
    state.SetLabel(SceneName(scene));
    SceneFigures f;
    for (auto _ : state)
        f = RunReference(scene);
    SceneReport(state, f);
}
// Scenes 0 to 4, one case each.
BENCHMARK(SceneReference)
    ->DenseRange(SceneStack5, SceneRestitution)
    ->ArgName("scene")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif
} // namespace
