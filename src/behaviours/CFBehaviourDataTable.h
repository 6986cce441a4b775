// The data-table behaviour: gives its node a table of rows, each an entity-class record.
#pragma once

#include "behaviours/CFBehaviour.h"
#include "world/CFDataTable.h"

class CFBehaviourDataTable : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourDataTable")

  public:
    explicit CFBehaviourDataTable(CFWorldNode* node);

    // The rows: a count, then that many entity-class records.
    void Load(TokenStream* stream) override;
    // The copy holds the same rows, one more reference each.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    CFDataTable table;
};
