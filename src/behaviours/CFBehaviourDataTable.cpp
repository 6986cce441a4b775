// The data-table behaviour: its rows come from the world file and follow it into copies.
#include "behaviours/CFBehaviourDataTable.h"

CFBehaviourDataTable::CFBehaviourDataTable(CFWorldNode* owner) : CFBehaviour(owner, 10) {}

void CFBehaviourDataTable::Load(TokenStream* stream)
{
    table.Load(stream);
}

void CFBehaviourDataTable::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
        table.CopyTo(&static_cast<CFBehaviourDataTable*>(target)->table, desc);
}
