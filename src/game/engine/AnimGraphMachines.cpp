// A graph's state machine node names the world node whose script (a CFStateMachine behaviour) describes
// its states; the node is looked up in the world that is active while the graph attaches.
#include "game/engine/AnimGraphMachines.h"

#include "animgraph/CFStateMachineAdapter.h"
#include "behaviours/CFStateMachine.h"
#include "registry/WorldSystem.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
const CFStateMachine* WorldMachine(void*, const char* nodeName, uintptr_t)
{
    auto* world = dynamic_cast<CFMode_World*>(GetActiveWorld());
    if (!world || !nodeName || !nodeName[0])
        return nullptr;
    CFWorldNode* node = world->FindNodeByName(nodeName, 0);
    CFBehaviour* b = node ? node->FindBehaviourByClass(CFStateMachine::ClassNameHash(), 0, nullptr) : nullptr;
    return b ? static_cast<const CFStateMachine*>(b) : nullptr;
}
} // namespace

void InstallAnimGraphMachineSource()
{
    SetAnimStateMachineSource(&WorldMachine, nullptr);
}
