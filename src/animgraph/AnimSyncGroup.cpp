// Sync groups: a shared clock whose rate follows the weighted cycle durations of its members.
#include "animgraph/AnimSyncGroup.h"

#include "animgraph/CFAnimClipNode.h"
#include "kernel/qkNameHash.h"

#include <algorithm>
#include <cstring>

void AnimSyncGroup::Join(CFPlaybackGraphNodeAnim* node)
{
    // A null node or one already in the group is ignored, so binding again never adds a member
    // twice; only the first member restarts the clock at phase 0.
    if (!node || std::find(members.begin(), members.end(), node) != members.end())
        return;
    if (members.empty())
        phase = previousPhase = 0.0f;
    members.push_back(node);
}

void AnimSyncGroup::Drop(CFPlaybackGraphNodeAnim* node)
{
    members.erase(std::remove(members.begin(), members.end(), node), members.end());
}

void AnimSyncGroup::Advance(float step, float endThreshold)
{
    // Members with no positive cycle duration add neither weight nor duration, so a member without
    // a clip cannot slow the group down.
    float total = 0.0f;
    for (CFPlaybackGraphNodeAnim* m : members)
        if (m->CycleDuration() > 0.0f)
            total += m->accumulatedWeight;
    float mean = 0.0f;
    if (total > 0.0f)
        for (CFPlaybackGraphNodeAnim* m : members)
        {
            const float d = m->CycleDuration();
            if (d > 0.0f)
                mean += d * (m->accumulatedWeight / total);
        }
    // Example: a 1 s member at weight 3 and a 2 s member at weight 1 give a mean of 1.25, so
    // frames is 75 and a step of 1 moves the phase by 0.5 / 75. With no weighted members the phase
    // stays put, yet the result still reports a step.
    const float frames = mean * 60.0f;
    const float phaseStep = frames > 0.0f ? step * 0.5f / frames : 0.0f;
    result.advanced = 1;
    result.previousPhase = phase;
    previousPhase = phase;
    float e = phase + phaseStep;
    result.unclampedPhase = e;
    if (mode == 1 && e > 1.0f)
        e = 1.0f;
    WrapPhase(e, endThreshold, result.newPhase, result.wraps);
    phase = result.newPhase;
}

AnimSyncGroup* AnimClipTable::Find(const char* name)
{
    char key[kAnimNameSize];
    CopyAnimName(key, name);
    // The copied key is hashed, matching how FindOrCreate stores names; a hash match is confirmed
    // with strcmp.
    const uint32_t hash = qkNameHash(key);
    for (AnimSyncGroup& g : entries)
        if (g.nameHash == hash && std::strcmp(g.name, key) == 0)
            return &g;
    return nullptr;
}

AnimSyncGroup* AnimClipTable::FindOrCreate(const char* name, int32_t mode)
{
    if (AnimSyncGroup* g = Find(name))
        return g;
    AnimSyncGroup& g = entries.emplace_back();
    CopyAnimName(g.name, name);
    g.nameHash = qkNameHash(g.name);
    g.mode = mode;
    return &g;
}

void AnimClipTable::Advance(float step, float endThreshold)
{
    // Every group advances, including one with no members left.
    for (AnimSyncGroup& g : entries)
        g.Advance(step, endThreshold);
}
