// Simulation-data blocks through the check and, when it passes, the whole build of a system: bodies with
// their geometries, links, joints, generators and node records. The world's calls are small stand-ins that
// keep what was made so that it can be freed.
#include "actor/qActorIk.h"
#include "actor/qActorNodes.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationData.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// No animated model here: the node records find no node.
NodeInstance* qActorFindNodeByHash(NodeInstance*, uint32_t)
{
    return nullptr;
}

NodePhysicsBlock* qActorEnableNodePhysics(NodeInstance*, const Matrix44&, int, float, float, float, float,
                                          QaSpringCallback, uint32_t, uint32_t, const float*)
{
    return nullptr;
}

namespace
{
std::vector<SimulationBody*> gBodies;
std::vector<SimulationForceGenerator*> gGenerators;

SimulationBody* CreateBody(void*, CollisionGeometry* g, const Quaternion* q, const Vec4* p, uint32_t flags,
                           int, int32_t, const AllocDesc*)
{
    auto* b = static_cast<SimulationBody*>(std::aligned_alloc(16, sizeof(SimulationBody)));
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->flags = flags;
    b->geometry = g;
    b->position = *p;
    b->orientation = *q;
    b->nodePage = b->nodeSlot = 0xFFFF;
    gBodies.push_back(b);
    return b;
}

SimulationForceGenerator* CreateGenerator(void*, int kind, const void* block, int, int32_t)
{
    auto* g =
        static_cast<SimulationForceGenerator*>(std::aligned_alloc(16, sizeof(SimulationForceGenerator)));
    std::memset(static_cast<void*>(g), 0, sizeof *g);
    g->kind = kind;
    std::memcpy(g->parameters, block, sizeof g->parameters);
    gGenerators.push_back(g);
    return g;
}

void Bind(SimulationForceGenerator* g, SimulationBody* b, void*, void*)
{
    g->body = b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    // The loader hands over 4-byte aligned memory of its own.
    std::vector<uint32_t> copy((size + 3) / 4 + 1, 0);
    std::memcpy(copy.data(), data, size);
    const auto* block = reinterpret_cast<const uint8_t*>(copy.data());
    const SimDataView view = qSimDataView(block, uint32_t(size));
    if (!view.base)
        return 0;
    SimWorldHooks = {};
    SimWorldHooks.bodyCreate = CreateBody;
    SimWorldHooks.forceGeneratorCreate = CreateGenerator;
    SimWorldHooks.forceGeneratorBind = Bind;
    SimulationSystem system{};
    SimDataBuildArgs args;
    args.massScale = 1.5f;
    qSimDataBuildSystem(&system, view, args);
    for (int32_t i = 0; i < system.jointCount; ++i)
        qJointRelease(system.joints[i]);
    qSimDataReleaseSystem(&system);
    for (SimulationBody* b : gBodies)
    {
        if (b->geometry)
            qCollisionGeometryDestroy(b->geometry);
        std::free(b);
    }
    for (SimulationForceGenerator* g : gGenerators)
        std::free(g);
    gBodies.clear();
    gGenerators.clear();
    return 0;
}
