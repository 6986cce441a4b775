// Foot IK of the characters: naming schemes and the hand-over to the simulation object.
#include "behaviours/CharacterFootIk.h"

#include "actor/qActorGraphPose.h"
#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qAnimPlayers.h"
#include "actor/qActorNodes.h"
#include "behaviours/CFBehaviourPlayer3rdPerson.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/SimulationServices.h"
#include "world/CFWorldNode.h"

#include <cmath>
#include <cstring>

namespace
{
// One bone-naming scheme: up to four limb chains, each named end, middle, root, and how many of
// them are used.
struct FootIkScheme
{
    const char* chains[4][3]; // (end, middle, root)
    uint32_t count;
    const char* rootKind; // null: kFootIkRootKind
};

// Tried in order, and the first whose first chain exists wins; a model with "lrearpaw", "lankle"
// and "lknee" gets the four-chain scheme even if it also has "lhip".
const FootIkScheme kFootIkSchemes[] = {
    {{{"lrearpaw", "lankle", "lknee"},
      {"rrearpaw", "rankle", "rknee"},
      {"lwrist", "lelbow", "lshoulder"},
      {"rwrist", "relbow", "rshoulder"}},
     4,
     nullptr},
    {{{"lankle", "lknee", "lhip"}, {"rankle", "rknee", "rhip"}}, 2, nullptr},
    {{{"lf_foot", "lf_knee", "lf_thigh"}, {"rt_foot", "rt_knee", "rt_thigh"}}, 2, "pelvis"},
};

// A bone's place in model space in the reference pose: its model's base poses composed from the root down;
// a bone without a base pose stands at its own position, unturned (the pose it holds may be bent by the foot
// IK of the last update).
Vec4 FootIkReferencePosition(const ActorInstance* actor, const NodeInstance* node)
{
    // At most 64 bones are gathered, walking up from the bone and stopping before the motion node;
    // a deeper bone is placed relative to the 64th ancestor.
    const NodeInstance* path[64];
    int32_t depth = 0;
    for (const NodeInstance* n = node; n && n != actor->motionNode && depth < 64; n = n->parent)
        path[depth++] = n;
    Vec4 position = {0, 0, 0, 1};
    Quaternion orientation = {0, 0, 0, 1};
    // Composes from the topmost gathered bone down: each local offset is turned by the orientation
    // built above it and added, then the bone's own turn is appended.
    for (int32_t i = depth - 1; i >= 0; --i)
    {
        Vec4 local = path[i]->position;
        Quaternion turn = {0, 0, 0, 1};
        if (const uint8_t* base = qActorBasePose(actor->model, path[i]->modelNode))
        {
            // Base pose layout as read here: the position in the first 16 bytes, the rotation
            // quaternion from byte 16.
            std::memcpy(&local, base, sizeof local);
            std::memcpy(&turn, base + 16, sizeof turn);
        }
        Vec4 moved;
        // w is set to 0 so the offset is rotated as a direction.
        qmQuatRotateVector(moved, orientation, {local.x, local.y, local.z, 0.0f});
        position = {position.x + moved.x, position.y + moved.y, position.z + moved.z, 1.0f};
        qmQuatMultiply(orientation, orientation, turn);
    }
    return position;
}

float FootIkDistance(const Vec4& a, const Vec4& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

float FootIkDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct FootIkRay
{
    SimulationWorld* world;
    SimulationBody* own;
};

// Adapts the simulation's ray test to FootIkRayFn; the test takes a start and a displacement, and
// the owning body is passed so it is left out of the test.
bool FootIkWorldRay(void* user, const Vec4& from, const Vec4& to, Vec4* hit)
{
    const auto* r = static_cast<const FootIkRay*>(user);
    SimRayHit nearest{};
    const Vec4 along = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    // A result of zero or less means nothing was hit.
    if (Sim().RayTest(r->world, from, along, nullptr, nullptr, nullptr, r->own, &nearest) <= 0)
        return false;
    *hit = nearest.point;
    return true;
}

bool FootIkModelHasBone(const void* user, const char* name)
{
    const auto* model = static_cast<const ActorInstance*>(user);
    return model && model->nodes && qActorFindNodeByName(model->nodes, name);
}
} // namespace

bool ChooseFootIkChains(const ActorInstance* model, SimFootIkSetup* out)
{
    return ChooseFootIkChains(&FootIkModelHasBone, model, out);
}

bool ChooseFootIkChains(FootIkBoneTest hasBone, const void* user, SimFootIkSetup* out)
{
    *out = SimFootIkSetup{};
    for (const FootIkScheme& s : kFootIkSchemes)
    {
        // The scheme is told by its first chain's three bones.
        if (!hasBone(user, s.chains[0][0]) || !hasBone(user, s.chains[0][1]) ||
            !hasBone(user, s.chains[0][2]))
            continue;
        for (uint32_t c = 0; c < s.count; ++c)
            for (uint32_t b = 0; b < 3; ++b)
                out->chains[c][b] = qkNameHash(s.chains[c][b]);
        out->count = s.count;
        out->root = s.rootKind ? qkNameHash(s.rootKind) : kFootIkRootKind;
        return true;
    }
    return false;
}

bool SetUpCharacterFootIk(CFWorldNode* node, const ActorInstance* model)
{
    if (!node || !node->IsValid() || !model)
        return false;
    CFBehaviour* b = node->data->simulationObject[node->slot];
    if (!b || b->kind != BK_SIMULATION_OBJECT || !b->IsA(CFSimulationObject::ClassNameHash()))
        return false;
    auto* object = static_cast<CFSimulationObject*>(b);
    // A simulation object that already has chains keeps them; this returns false instead of
    // overwriting.
    if (object->footIk.count)
        return false;
    SimFootIkSetup chosen;
    if (!ChooseFootIkChains(model, &chosen))
        return false;
    object->footIk = chosen;
    return true;
}

uint32_t ComputeFootIkTargets(const SimFootIkSetup& setup, const ActorInstance* actor, const Vec4& up,
                              FootIkRayFn ray, void* user, IkChain out[2])
{
    if (!actor || !actor->nodes || !ray)
        return 0;
    Matrix44 toModel;
    // World-to-model transform, used to hand the targets back in model space.
    qmMatInverse(toModel, actor->root);
    uint32_t queued = 0;
    // out holds two requests, so only the first two chains are used; a four-chain scheme drops its
    // last two.
    const uint32_t chains = setup.count < 2 ? setup.count : 2;
    for (uint32_t c = 0; c < chains; ++c)
    {
        NodeInstance* end = qActorFindNodeByHash(actor->nodes, setup.chains[c][0]);
        NodeInstance* middle = qActorFindNodeByHash(actor->nodes, setup.chains[c][1]);
        NodeInstance* root = qActorFindNodeByHash(actor->nodes, setup.chains[c][2]);
        if (!end || !middle || !root)
            continue;
        const Vec4 refEnd = FootIkReferencePosition(actor, end);
        // Half the summed upper and lower limb lengths in the reference pose; e.g. lengths 0.45
        // and 0.40 give 0.425, so the ray runs from 0.425 above the foot to 0.425 below.
        const float half = 0.5f * (FootIkDistance(FootIkReferencePosition(actor, root),
                                                  FootIkReferencePosition(actor, middle)) +
                                   FootIkDistance(FootIkReferencePosition(actor, middle), refEnd));
        Vec4 model, at;
        // End bone origin into model space, then through the actor root into world space.
        qmMatTransformPoint(model, end->world, {0, 0, 0, 1});
        qmMatTransformPoint(at, actor->root, model);
        const Vec4 from = {at.x + up.x * half, at.y + up.y * half, at.z + up.z * half, 1.0f};
        const Vec4 to = {at.x - up.x * half, at.y - up.y * half, at.z - up.z * half, 1.0f};
        Vec4 hit;
        if (!ray(user, from, to, &hit))
            continue;
        // The end bone's reference height along up is added back to the hit, so the foot keeps its
        // rest height above the ground.
        const float height = FootIkDot(refEnd, up);
        const Vec4 target = {hit.x + up.x * height, hit.y + up.y * height, hit.z + up.z * height, 1.0f};
        // queued advances only on a hit, so the requests are packed from out[0] with no gaps.
        IkChain& chain = out[queued++];
        chain = IkChain{};
        qmMatTransformPoint(chain.target, toModel, target);
        chain.root = root;
        chain.middle = middle;
        chain.end = end;
        chain.weight = 1.0f;
        chain.worldSpace = 0;
    }
    return queued;
}

bool UpdateCharacterFootIk(CFWorldNode* node, const ActorInstance* actor, AnimGraphDriver* graph,
                           int32_t binding)
{
    if (!node || !node->IsValid() || !graph)
        return false;
    CFBehaviour* b = node->data->simulationObject[node->slot];
    if (!b || b->kind != BK_SIMULATION_OBJECT || !b->IsA(CFSimulationObject::ClassNameHash()))
        return false;
    const SimFootIkSetup& setup = static_cast<CFSimulationObject*>(b)->footIk;
    if (!setup.count)
        return false;
    SimulationBody* body = PlayerDrivenBody(node);
    SimGroundContact ground;
    IkChain chains[2];
    uint32_t count = 0;
    // A body at rest keeps no contacts: it stays on the ground it came to rest on.
    if (body && actor && (Sim().BodyGroundContact(body, &ground) || Sim().BodyIsAsleep(body)))
    {
        // The ray context lives on the stack and is used only during this call.
        FootIkRay ray{Sim().BodyWorld(body), body};
        // Up is world +Y here.
        count = ComputeFootIkTargets(setup, actor, {0, 1, 0, 0}, &FootIkWorldRay, &ray, chains);
    }
    // Called even when count is 0, which empties the graph's request list for this binding.
    graph->SetFootIkRequests(binding, chains, count);
    return true;
}
