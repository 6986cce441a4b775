// Foot IK of the characters: naming schemes and the hand-over to the simulation object.
#include "behaviours/CharacterFootIk.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "world/CFWorldNode.h"

namespace
{
struct FootIkScheme
{
    const char* chains[4][3]; // (end, middle, root)
    uint32_t count;
    const char* rootKind; // null: kFootIkRootKind
};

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
    if (object->footIk.count)
        return false;
    SimFootIkSetup chosen;
    if (!ChooseFootIkChains(model, &chosen))
        return false;
    object->footIk = chosen;
    return true;
}
