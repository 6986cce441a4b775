// Group book-keeping the sound and video stream managers share: a group plays a current record with at
// most one next record waiting behind it, and pushes raise its depth.
#pragma once

#include <cstdint>
#include <vector>

template <class Group> Group* FindStreamGroup(const std::vector<Group*>& groups, uint32_t key)
{
    for (Group* g : groups)
        if (g->key == key)
            return g;
    return nullptr;
}

// Takes a record out of its group's current/next pair, the next one moving up when the current leaves.
// False when the record held neither place.
template <class Group, class Record> bool LeaveStreamGroupPair(Group* g, Record* r)
{
    if (g->current == r)
    {
        g->current = g->next;
        g->next = nullptr;
        return true;
    }
    if (g->next == r)
    {
        g->next = nullptr;
        return true;
    }
    return false;
}

// After a pop, the playing pair moves down to the group's new depth.
template <class Group> void ClampStreamGroupPair(Group* g)
{
    if (g->current && g->current->level > g->depth)
        g->current->level = g->depth;
    if (g->next && g->next->level > g->depth)
        g->next->level = g->depth;
}
