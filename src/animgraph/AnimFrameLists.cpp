// The frame step's lists and their bounded appends.
#include "animgraph/AnimFrameLists.h"

#include "animgraph/AnimGraphModule.h"
#include "kernel/qkNameHash.h"

#include <cstring>

// Zero-fills first, so the result is always terminated and a null text leaves it all zeros.
void CopyAnimName(char (&dst)[kAnimNameSize], const char* text)
{
    std::memset(dst, 0, sizeof dst);
    if (!text)
        return;
    size_t n = 0;
    while (n < kAnimNameSize - 1 && text[n])
        ++n;
    std::memcpy(dst, text, n);
}

uint32_t ClipEventKindForAction(uint32_t hash)
{
    const AnimGraphHashes& h = AnimGraphKnownHashes();
    if (hash == h.animGraphEvent)
        return CLIPEVENT_GRAPH_EVENT;
    if (hash == h.transitionPoint)
        return CLIPEVENT_TRANSITION_POINT;
    return CLIPEVENT_PLAIN;
}

// AddSubFrame and AddClipEvent stop appending at this same capacity, so those vectors never
// reallocate and the pointers they return stay valid until the list is cleared.
AnimFrameLists::AnimFrameLists()
{
    eventQueue.reserve(kAnimFrameListLimit);
    subFrames.reserve(kAnimFrameListLimit);
    clipEvents.reserve(kAnimFrameListLimit);
}

// The queue itself has no cap of 32; the caller supplies the limit.
bool AnimFrameLists::Queue(const char* text, uint32_t limit)
{
    if (eventQueue.size() >= limit)
        return false;
    AnimEventName name;
    CopyAnimName(name.text, text);
    eventQueue.push_back(name);
    return true;
}

TransitionPointRecord* AnimFrameLists::TransitionPoint(const char* text)
{
    if (!text || !text[0])
        return nullptr;
    char name[kAnimNameSize];
    CopyAnimName(name, text);
    // Hashes are compared first and strcmp confirms the match; texts that are equal in their first
    // 63 characters share one record.
    const uint32_t hash = qkNameHash(name);
    for (TransitionPointRecord& r : transitionPoints)
        if (r.nameHash == hash && std::strcmp(r.name, name) == 0)
            return &r;
    // A deque's emplace_back keeps earlier records at their addresses.
    TransitionPointRecord& r = transitionPoints.emplace_back();
    std::memcpy(r.name, name, sizeof name);
    r.nameHash = hash;
    return &r;
}

SubFrameEntry* AnimFrameLists::AddSubFrame()
{
    if (subFrames.size() >= kAnimFrameListLimit)
        return nullptr;
    return &subFrames.emplace_back();
}

ClipEventEntry* AnimFrameLists::AddClipEvent()
{
    if (clipEvents.size() >= kAnimFrameListLimit)
        return nullptr;
    return &clipEvents.emplace_back();
}
