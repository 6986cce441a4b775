#include "NodeDrawing.h"

#include "framework/data/RuntimeClassRows.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourTypeTable.h"

bool RegisteredBehaviourFlags(uint32_t classHash, uint32_t* flags)
{
    bool found = false;
    // A later registration of a name replaces the earlier one.
    for (const RuntimeClassRow& row : kRuntimeClassRows)
        if (row.registry == kClassRowBehaviour && qkNameHash(row.className) == classHash)
        {
            *flags = row.flags;
            found = true;
        }
    return classHash != 0 && found;
}

bool NodeIsDrawable(const std::string& nodeType, uint32_t runtimeClassHash, bool asked)
{
    if (nodeType == "dummy")
        return false;
    uint32_t flags = 0;
    // The node is made with its entity class's behaviour class when that one is registered ...
    if (RegisteredBehaviourFlags(runtimeClassHash, &flags))
        return asked || flags != 0;
    // ... else with its type's class.
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->typeName; ++row)
        if (nodeType == row->typeName && RegisteredBehaviourFlags(qkNameHash(row->className), &flags))
            return asked || flags != 0;
    return asked;
}
