// The animation graph module: node class registration, the module's options and its well-known hashes.
#pragma once

#include <cstdint>

// Registers and finalises the designer and playback classes once; every call re-reads the two epsilons.
void RegisterAnimGraphModule();
// Frees both class tables (playback first); a later registration fills them again.
void UnregisterAnimGraphModule();
bool AnimGraphDesignerClassesRegistered();
bool AnimGraphPlaybackClassesRegistered();
int32_t AnimGraphDesignerClassCount();
int32_t AnimGraphPlaybackClassCount();

// "animgraphdeltaepsilon": a frame step this close to 1 or 2 snaps to it.
float AnimGraphStepSnap();
// 1 - "animgraphanimtimeepsilon": a clip phase that reaches it snaps to the clip's end.
float AnimGraphEndThreshold();
// "animgraphplaybacknodesmax": the capacity of an instance's playback node pools.
int32_t AnimGraphPlaybackNodesMax();

// Name hashes kept from start-up for quick class and action tests.
struct AnimGraphHashes
{
    uint32_t designerAnim;
    uint32_t designerReference;
    uint32_t designerSplitter;
    uint32_t designerStateMachine;
    uint32_t designerStateMachineEngine;
    uint32_t designerSwitcher;
    uint32_t playbackAnim;
    uint32_t animGraphEvent;  // "faAnimGraphEvent"
    uint32_t transitionPoint; // "faTransitionPoint"
};
const AnimGraphHashes& AnimGraphKnownHashes();
