// A sector's level-of-detail lists: the nodes of the sector whose draw record has more than one level
// of detail, kept while the sector's world asks for them.
#include <algorithm>
#include <new>

#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

bool Sector::WantsDetailLists(CFWorldNode* node) const
{
    if (!world || !(world->worldFlags & WORLD_DETAIL_LISTS) || !node || !node->data)
        return false;
    const DrawRecord* draw = node->data->drawRecord[node->slot];
    return draw && draw->lodCount > 1;
}

bool Sector::AddToDetailLists(CFWorldNode* node)
{
    if (!node || std::find(detailNodes.begin(), detailNodes.end(), node) != detailNodes.end())
        return false;
    try
    {
        detailNodes.push_back(node);
    }
    catch (const std::bad_alloc&)
    {
        qkLog("Sector %s: no memory for its level-of-detail lists\n", name);
        return false;
    }
    return true;
}

bool Sector::RemoveFromDetailLists(CFWorldNode* node)
{
    auto at = std::find(detailNodes.begin(), detailNodes.end(), node);
    if (at == detailNodes.end())
        return false;
    detailNodes.erase(at);
    return true;
}
