// The animation graph module: node class registration, the module's options and its well-known hashes.
#pragma once

#include <cstdint>

// The stored component object's header (56 bytes, the parameters follow): layout hash at 0, class-name hash
// at 40, flags at 44 (0x40: parameters loaded), behaviour-class hash at 48.
constexpr uint32_t kComponentLayoutHashAt = 0, kComponentClassNameAt = 40, kComponentFlagsAt = 44,
                   kComponentHeaderSize = 56;
constexpr uint32_t kComponentParamsLoaded = 0x40;

// The graph item callbacks (installed by the registration). An item is a component data record whose second
// word is its component object's offset in the image. Bind sets the object's 0x40 when its class names a
// type record, the image holds the header and the record's data size, and the layout hashes agree; else it
// clears 0x40 with one log line. Unbind clears 0x40.
void BindAnimGraphItem(uint8_t* item, uint8_t* image, uint32_t imageSize);
void UnbindAnimGraphItem(uint8_t* item, uint8_t* image, uint32_t imageSize);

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
