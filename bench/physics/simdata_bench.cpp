// Building a 20-body, 19-joint ragdoll system from a simulation-data block, beside the same system made by
// direct body and joint creation calls from values already in native records. Both use the same body hook and
// free what they made each iteration.
#include "PhysicsBench.h"

#include "kernel/qkMemory.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationData.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"

#include "../../tests/physics/dynamics/SimDataWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Twenty bodies give nineteen joints, one per neighbouring pair; the count checks and the last
// joint's index (kBodies - 2 = 18) derive from this.
constexpr int kBodies = 20;

// This list holds every body CreateBody makes, in either benchmark, so FreeBodies can free them
// once an iteration is done.
std::vector<SimulationBody*> gMade;

// The body hook allocates a 16-byte aligned body, zeroes it and fills only the fields the shown
// arguments supply. The context pointer, the int32_t argument and the AllocDesc are ignored.
SimulationBody* CreateBody(void*, CollisionGeometry* g, const Quaternion* q, const Vec4* p, uint32_t flags,
                           int material, int32_t, const AllocDesc*)
{
    auto* b = static_cast<SimulationBody*>(std::aligned_alloc(16, sizeof(SimulationBody)));
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->flags = flags;
    b->geometry = g;
    // A body without geometry gets ShapeNone instead of reading through a null pointer.
    b->shapeType = g ? g->shapeType : ShapeNone;
    b->position = *p;
    b->orientation = *q;
    b->materialIndex = uint8_t(material);
    b->gravityScale = 1.0f;
    gMade.push_back(b);
    return b;
}

void FreeBodies()
{
    for (SimulationBody* b : gMade)
    {
        // The geometry is destroyed before the body's memory goes back through free, which pairs
        // with the aligned_alloc in CreateBody.
        if (b->geometry)
            qCollisionGeometryDestroy(b->geometry);
        std::free(b);
    }
    // Clearing the list lets the next iteration start empty, so no body is freed twice.
    gMade.clear();
}

// The ragdoll: a chain of boxes and spheres, each joined to the one before by a limited ball joint.
struct Ragdoll
{
    // Shape parameters are kept as raw floats: a sphere uses 5 floats (20 bytes) and a box 11 (44
    // bytes), so both fit in the 48-byte data.
    struct alignas(16) NativeBody
    {
        int32_t shapeType;
        alignas(16) unsigned char data[48];
        float mass;
        Quaternion orientation;
        Vec4 position;
        int32_t bodyId;
    };
    struct NativeJoint
    {
        // These are indices into bodies; the joint built for body i links a = i - 1 with b = i.
        int a, b;
        Vec4 anchorA, anchorB;
        JointCreateParams params;
    };
    std::vector<NativeBody> bodies;
    std::vector<NativeJoint> joints;
    std::vector<uint8_t> block;

    // Each body and joint is written twice from the same numbers, once into the SimDataWriter
    // block and once into the native records, so both benchmarks build the same system.
    Ragdoll()
    {
        SimDataWriter w;
        for (int i = 0; i < kBodies; ++i)
        {
            NativeBody n{};
            n.position = {0.0f, 0.3f * float(i), 0.0f, 1.0f};
            n.orientation = {0, 0, 0, 1};
            n.bodyId = i;
            // Masses rise by 0.1 per body, so body 5 weighs 1.5; odd bodies are spheres of radius
            // 0.12 and even ones are boxes.
            n.mass = 1.0f + 0.1f * float(i);
            if (i % 2)
            {
                n.shapeType = ShapeSphere;
                const float d[5] = {0, 0, 0, 1, 0.12f};
                std::memcpy(n.data, d, sizeof d);
                w.AddSphere(n.mass, 0, 0, 0, 0.12f);
            }
            else
            {
                n.shapeType = ShapeOrientedBox;
                const float d[11] = {0, 0, 0, 1, 0, 0, 0, 1, 0.1f, 0.15f, 0.1f};
                std::memcpy(n.data, d, sizeof d);
                w.AddBox(n.mass, 0.1f, 0.15f, 0.1f);
            }
            w.AddBody(i, n.position.x, n.position.y, n.position.z, i);
            bodies.push_back(n);
        }
        for (int i = 1; i < kBodies; ++i)
        {
            NativeJoint j{};
            j.a = i - 1;
            j.b = i;
            // The anchors sit 0.15 above body i - 1 and 0.15 below body i, and the bodies are 0.3
            // apart, so both anchors land on one world point: for i = 1, both are at y = 0.15.
            j.anchorA = {0.0f, 0.15f, 0.0f, 1.0f};
            j.anchorB = {0.0f, -0.15f, 0.0f, 1.0f};
            const float p[11] = {0, 1, 0, 0, 0, 1, 0, 0, 0.6f, -0.3f, 0.3f};
            std::memcpy(j.params.p, p, sizeof p);
            SimDataWriter::Joint& r =
                w.AddJoint(JointBallLimited, i - 1, i, {0, 0.15f, 0, 1}, {0, -0.15f, 0});
            // The same eleven parameters go into the block's joint record at byte offsets 80, 84,
            // ..., 120.
            for (int k = 0; k < 11; ++k)
                SimDataWriter::PutF(r, 80 + 4 * uint32_t(k), p[k]);
            joints.push_back(j);
        }
        block = w.Build();
    }
};

void Install()
{
    // All hooks are cleared before bodyCreate is set, so no hook left by an earlier benchmark
    // stays installed.
    SimWorldHooks = {};
    SimWorldHooks.bodyCreate = CreateBody;
}

void BM_SimDataBuildRagdoll(benchmark::State& state)
{
    Ragdoll r;
    const SimDataView view = qSimDataView(r.block.data(), uint32_t(r.block.size()));
    // The view is checked once, outside the timed loop; a null base means the block was rejected.
    if (!view.base)
    {
        state.SkipWithError("the ragdoll block did not pass its check");
        return;
    }
    Install();
    SimDataBuildArgs args;
    for (auto _ : state)
    {
        // Each iteration builds into a fresh zeroed system, so the counts checked below start from
        // zero.
        SimulationSystem s{};
        qSimDataBuildSystem(&s, view, args);
        // A partial build would time less work, so the run is stopped instead of reported.
        if (s.bodyCount != kBodies || s.jointCount != kBodies - 1)
        {
            state.SkipWithError("the ragdoll was not built whole");
            break;
        }
        benchmark::DoNotOptimize(s.joints[kBodies - 2]);
        // Teardown (joints, then the system, then the bodies the hook made) sits inside the loop
        // and is timed along with the build.
        for (int32_t i = 0; i < s.jointCount; ++i)
            qJointRelease(s.joints[i]);
        qSimDataReleaseSystem(&s);
        FreeBodies();
    }
    // This frees any bodies left behind when the loop broke out after a failed build.
    FreeBodies();
    // Clearing the hooks leaves later benchmarks without CreateBody installed.
    SimWorldHooks = {};
}
BENCHMARK(BM_SimDataBuildRagdoll);

void BM_DirectBuildRagdoll(benchmark::State& state)
{
    Ragdoll r;
    Install();
    // The pointer arrays are sized once, outside the loop, and overwritten on each iteration.
    std::vector<SimulationBody*> bodies(kBodies);
    std::vector<JointRow*> joints(kBodies - 1);
    for (auto _ : state)
    {
        for (int i = 0; i < kBodies; ++i)
        {
            const Ragdoll::NativeBody& n = r.bodies[size_t(i)];
            // The geometry copies n.data, and the body is flagged as its owner; FreeBodies still
            // destroys it through the body's geometry pointer.
            CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, n.shapeType, n.data, n.mass, 0,
                                                              GeometryOwnsData, nullptr);
            bodies[size_t(i)] = qBodyCreate(nullptr, g, &n.orientation, &n.position,
                                            BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
            // qBodyCreate as called here takes no id, so the id from the native record is set
            // afterwards.
            bodies[size_t(i)]->bodyId = n.bodyId;
        }
        for (int i = 0; i < kBodies - 1; ++i)
        {
            const Ragdoll::NativeJoint& j = r.joints[size_t(i)];
            // j.a and j.b index the bodies made just above in this same iteration.
            joints[size_t(i)] =
                qJointCreateOfKind(nullptr, bodies[size_t(j.a)], bodies[size_t(j.b)], &j.anchorA, &j.anchorB,
                                   JointEnabled | JointWorldParams, JointBallLimited, &j.params, 0);
        }
        // This keeps the joint creation from being discarded as unused.
        benchmark::DoNotOptimize(joints[kBodies - 2]);
        for (JointRow* j : joints)
            qJointRelease(j);
        FreeBodies();
    }
    // The hooks are cleared so that later benchmarks do not create bodies through CreateBody.
    SimWorldHooks = {};
}
BENCHMARK(BM_DirectBuildRagdoll);
} // namespace
