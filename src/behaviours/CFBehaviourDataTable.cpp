// The data-table behaviour: its rows come from the world file and follow it into copies.
#include "behaviours/CFBehaviourDataTable.h"

// Registers only the base class and the class name; the rows stay empty until Load reads them.
CFBehaviourDataTable::CFBehaviourDataTable(CFWorldNode* owner) : CFBehaviour(owner, 10) {}

void CFBehaviourDataTable::Load(TokenStream* stream)
{
    table.Load(stream);
}

void CFBehaviourDataTable::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // The base stage runs first, then the rows resolve their references for the same stage,
    // against this world and node.
    CFBehaviour::InitialiseStage(world, stage);
    table.ResolveReferences(world, node, stage);
}

void CFBehaviourDataTable::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    // The rows are activated only after the base, with the same two context values passed through
    // unchanged.
    table.Activate(world, a, b);
}

void CFBehaviourDataTable::Deactivate()
{
    CFBehaviour::Deactivate();
    table.Deactivate();
}

void CFBehaviourDataTable::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Only a target of this class, or one derived from it by the IsA hash test, gets the rows; any
    // other target gets just the base copy.
    if (target && target->IsA(ClassNameHash()))
        table.CopyTo(&static_cast<CFBehaviourDataTable*>(target)->table, desc);
}

ClassFactoryEntry* RegisterDataTableBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourDataTable", uint32_t(sizeof(CFBehaviourDataTable)),
                                  uint32_t(alignof(CFBehaviourDataTable)), 0,
                                  CreateBehaviourOf<CFBehaviourDataTable>);
}
