// The data-table behaviour: gives its node a table of rows, each an entity-class record.
#pragma once

#include "world/CFBehaviour.h"
#include "world/CFDataTable.h"

class CFBehaviourDataTable : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourDataTable")

  public:
    explicit CFBehaviourDataTable(CFWorldNode* node);

    // The rows: a count, then that many entity-class records.
    void Load(TokenStream* stream) override;
    // Each forwards to the entity class as the base does, then to the rows.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // The copy holds the same rows, one more reference each.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    CFDataTable table;
};

// Registers the class in the behaviour factory table, so world files make data tables.
ClassFactoryEntry* RegisterDataTableBehaviourClass();
