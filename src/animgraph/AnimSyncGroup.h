// Named clip entries of a run context: synchronisation groups whose members play at one shared phase.
#pragma once

#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimPlayState.h"

#include <cstdint>
#include <deque>
#include <vector>

class CFPlaybackGraphNodeAnim;

struct AnimSyncGroup
{
    char name[kAnimNameSize] = {};
    uint32_t nameHash = 0;
    int32_t mode = ANIM_PLAY_LOOP; // 1: stops at the end
    float phase = 0.0f;
    float previousPhase = 0.0f;
    AnimStepResult result;
    std::vector<CFPlaybackGraphNodeAnim*> members;

    // Adds a member; a group with none yet restarts at phase 0.
    void Join(CFPlaybackGraphNodeAnim* node);
    void Drop(CFPlaybackGraphNodeAnim* node);
    // Advances the shared clock by a graph step (members' weighted mean cycle duration sets the rate).
    void Advance(float step, float endThreshold);
};

struct AnimClipTable
{
    std::deque<AnimSyncGroup> entries; // members keep pointers: never reallocated

    AnimSyncGroup* Find(const char* name);
    // Created with phase 0 and the given mode; an existing entry keeps its mode.
    AnimSyncGroup* FindOrCreate(const char* name, int32_t mode);
    void Advance(float step, float endThreshold);
};
