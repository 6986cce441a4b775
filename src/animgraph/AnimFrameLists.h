// The per-context lists a frame step works on: queued event names, sub-frame entries, clip event entries
// and transition point records.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class CFDesignerGraphNode;
class CFPlaybackGraphNode;

// Nodes add sub-frame entries, and keys clip event entries, only while a list holds fewer than this.
constexpr uint32_t kAnimFrameListLimit = 32;
constexpr uint32_t kAnimNameSize = 64;

// Copies text into a 64-byte field, cut at 63 characters.
void CopyAnimName(char (&dst)[kAnimNameSize], const char* text);

// A queued event name, copied: the queue outlives the graph sets whose nodes named it.
struct AnimEventName
{
    char text[kAnimNameSize];
};

enum : uint32_t
{
    SUBFRAME_OPEN = 0,
    SUBFRAME_TAKEN = 1,
    SUBFRAME_DROPPED = 2,
    SUBFRAME_DUPLICATE = 3,
};

struct SubFrameEntry
{
    CFDesignerGraphNode* designer = nullptr; // null for an entry made from a clip key
    CFPlaybackGraphNode* playback = nullptr;
    char name[kAnimNameSize] = {};
    uint32_t nameHash = 0;
    float time = 0.0f; // fraction of the frame step
    float finishLead = 0.0f;
    uint32_t state = SUBFRAME_OPEN;
    uint32_t source = 0; // 1 event key, 2 transition point key, 0 raised by a node
    uint32_t transitionPoint = 0;
};

enum : uint32_t
{
    CLIPEVENT_OPEN = 0,
    CLIPEVENT_DUE = 1,
    CLIPEVENT_DROPPED = 2,
    CLIPEVENT_DONE = 3,
};

enum : uint32_t
{
    CLIPEVENT_PLAIN = 0,
    CLIPEVENT_GRAPH_EVENT = 1,     // the key's action is "faAnimGraphEvent"
    CLIPEVENT_TRANSITION_POINT = 2 // the key's action is "faTransitionPoint"
};

struct ClipEventEntry
{
    CFPlaybackGraphNode* playback = nullptr;
    CFDesignerGraphNode* designer = nullptr;
    const uint8_t* key = nullptr;
    const void* animRecord = nullptr;
    const uint8_t* clip = nullptr;
    int32_t start = 0;
    int32_t end = 0;
    float time = 0.0f;
    uint32_t state = CLIPEVENT_OPEN;
    uint32_t kind = CLIPEVENT_PLAIN;
    uint32_t live = 1;
    const char* eventName = nullptr; // the name the key's action holds (kinds 1 and 2)
};

enum : uint32_t
{
    TRANSITION_IDLE = 0,
    TRANSITION_WAITING = 1,
    TRANSITION_REACHED = 2,
    TRANSITION_CONSUMED = 3,
};

struct TransitionPointRecord
{
    char name[kAnimNameSize] = {};
    uint32_t nameHash = 0;
    uint32_t state = TRANSITION_IDLE;
    uintptr_t word = 0;
    char eventName[kAnimNameSize] = {};
    uint32_t eventNameHash = 0;
};

// The kind of a clip key from the name hash of its action's class.
uint32_t ClipEventKindForAction(uint32_t actionClassHash);

struct AnimFrameLists
{
    std::vector<AnimEventName> eventQueue;
    std::vector<SubFrameEntry> subFrames;
    std::vector<ClipEventEntry> clipEvents;
    std::deque<TransitionPointRecord> transitionPoints; // nodes keep pointers: never reallocated
    // The event being offered to a behaviour state machine (null outside the offer).
    const char* eventCursor = nullptr;

    AnimFrameLists();
    // Appends a copy of text; false when limit entries are queued already.
    bool Queue(const char* text, uint32_t limit);
    // The record named text, added when missing; null for empty text.
    TransitionPointRecord* TransitionPoint(const char* text);
    // Appends a sub-frame entry while fewer than 32 are listed.
    SubFrameEntry* AddSubFrame();
    // Appends a clip event entry while fewer than 32 are listed.
    ClipEventEntry* AddClipEvent();
};
