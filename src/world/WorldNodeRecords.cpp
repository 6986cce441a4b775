// Node records of a sector record: each node's type, name, class and children, created and linked
// into the sector's hierarchy as they are read.
#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/Sector.h"
#include "world/WorldFile.h"

namespace
{
constexpr int32_t kMaxNodeDepth = 64;
} // namespace

void CFMode_World::ReadNodeRecords(CFWorldNode* parent, Sector* sector, int32_t depth)
{
    TokenStream& s = worldStream;
    if (depth >= kMaxNodeDepth)
        return StopWorldFile("sector", "node children nested too deep");
    const int32_t count = s.ReadInt();
    if (s.Failed() || count < 0 || size_t(count) > s.BytesLeft())
        return StopWorldFile("sector", "node count beyond the data");
    for (int32_t i = 0; i < count; ++i)
    {
        s.currentNode = nullptr;
        char typeName[64], nodeName[64], className[128];
        s.ReadToken(typeName, sizeof typeName);
        s.ReadToken(nodeName, sizeof nodeName);
        s.ReadToken(className, sizeof className);
        const int32_t drawable = s.ReadInt();
        s.ReadInt(); // outside-region switch: the region is not split per node here
        char next[128] = {};
        s.Peek(next, sizeof next, 0);
        CFEntityClass* cls = ReadEntityClass(&s, this, true, false, nullptr);
        if (s.loadState == 2 || s.Failed())
        {
            if (cls)
                cls->Release();
            return StopWorldFile("sector", "node record damaged");
        }
        // Behaviour types live in a later layer: every typed node is made as a plain node here.
        const bool dummy = strcmp(typeName, "dummy") == 0;
        CFWorldNode* node = CFWorldNode::Create(drawable != 0);
        if (!node)
        {
            if (cls)
                cls->Release();
            s.flags |= TOKEN_NODES_INCOMPLETE;
            return StopWorldFile("sector", "node could not be created");
        }
        s.currentNode = node;
        node->NameHash() = qkNameHash(nodeName);
        node->EntityClass() = cls;
        if (parent)
            node->LinkAsChild(sector, parent);
        else
            node->LinkAsSibling(sector, nullptr);
        if (!dummy)
        {
            if (!ReadNodeData(this, &s, node))
                return;
            // Further behaviours (1 before each, 0 ends) and the simulation object need later layers.
            if (s.ReadInt() != 0)
                return StopWorldFile("sector", "further node behaviours need the behaviour layer");
            if (s.ReadInt() != 0)
                return StopWorldFile("sector", "simulation objects need the simulation layer");
        }
        s.lastNode = node;
        const int32_t children = s.ReadInt();
        if (s.Failed())
            return StopWorldFile("sector", "children flag damaged");
        if (children != 0)
        {
            ReadNodeRecords(node, sector, depth + 1);
            if (s.loadState == 2)
                return;
        }
    }
}
