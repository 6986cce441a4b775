// Clip keys crossed by playing clip nodes, scanned over the actor's node timelines.
#include "animgraph/AnimClipKeyScanner.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimPlayState.h"
#include "animgraph/AnimRunContext.h"
#include "animgraph/CFAnimClipNode.h"
#include "kernel/qkNameHash.h"

#include <cstring>

namespace
{
// Only space and tab count as blanks; a newline or other whitespace stays part of the word around
// it.
bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// One stretch of clip time a step passed through; a step that wraps is split into several of these
// so each cycle's keys are found in order.
struct KeyWindow
{
    int32_t from; // exclusive, clip units
    int32_t to;   // inclusive
    float before; // phase travelled before this window
};

// Walks every actor node's event keys and adds an entry for each action key inside the window.
// Each entry records the whole step's from and to, not the window's bounds. Its time is how far
// along the step's travelled phase the key lies: with previous phase 0.25, new phase 0.5 and no
// wrap, travelled is 0.25, so a key at phase 0.375 gives along 0.125 and time 0.5.
void AddKeys(AnimRunContext& run, CFPlaybackGraphNodeAnim& node, const uint8_t* clip, const KeyWindow& w,
             float travelled, int32_t windowStart, int32_t windowEnd)
{
    ActorInstance* actor = run.actor;
    const ActorImage& image = actor->model->image;
    const int32_t start = ClipStart(clip), length = ClipEnd(clip) - start;
    for (uint32_t i = 0; i < actor->nodeCount; ++i)
    {
        const uint8_t* m = actor->nodes[i].modelNode;
        const uint32_t count = m ? qaU32(m, QA_NODE_EVENT_COUNT) : 0;
        const uint8_t* key = count ? image.Link(m, QA_NODE_EVENTS) : nullptr;
        for (uint32_t k = 0; key && k < count; ++k, key += QA_EVENT_SIZE)
        {
            if (qaU8(key, QA_EVENT_KIND) != 1)
                continue; // no action
            // Widened to 64 bits before scaling, so the product cannot overflow int32 before it is
            // compared with the window.
            const int64_t at = static_cast<int64_t>(qaI32(key, QA_EVENT_FRAME)) * 1024;
            // The lower bound is exclusive and the upper inclusive, so a key exactly on the
            // previous step's end is not added a second time.
            if (at <= w.from || at > w.to)
                continue;
            const char* name = nullptr;
            const uint32_t action = ClipKeyAction(qActorEventText(actor->model, key), &name);
            // Key text with no first word hashes to 0 and is skipped.
            if (!action)
                continue;
            ClipEventEntry* e = run.lists->AddClipEvent();
            // A full list ends the whole scan for this call, not just this key.
            if (!e)
                return;
            const float phase =
                length > 0 ? static_cast<float>(at - start) / static_cast<float>(length) : 0.0f;
            const float along = w.before + phase;
            e->playback = &node;
            e->designer = node.designer;
            e->key = key;
            e->animRecord = clip;
            e->clip = clip;
            e->start = windowStart;
            e->end = windowEnd;
            // Keys past the travelled distance are clamped to 1; zero travelled gives 0.
            e->time = travelled > 0.0f ? (along > travelled ? 1.0f : along / travelled) : 0.0f;
            e->kind = ClipEventKindForAction(action);
            e->eventName = name;
        }
    }
}
} // namespace

// Example: "  Fire Now" hashes "Fire" and points eventName at "Now"; blanks after the name are
// kept. A first word longer than 63 characters is cut before hashing, but the event name still
// starts after the whole word.
uint32_t ClipKeyAction(const char* text, const char** eventName)
{
    // Set before any return, so a caller that passes eventName never finds it left unset.
    if (eventName)
        *eventName = "";
    if (!text)
        return 0;
    while (Blank(*text))
        ++text;
    const char* end = text;
    while (*end && !Blank(*end))
        ++end;
    if (end == text)
        return 0;
    char word[kAnimNameSize];
    const size_t n =
        static_cast<size_t>(end - text) < sizeof word - 1 ? static_cast<size_t>(end - text) : sizeof word - 1;
    std::memcpy(word, text, n);
    word[n] = '\0';
    while (Blank(*end))
        ++end;
    if (eventName)
        *eventName = end;
    return qkNameHash(word);
}

void CollectClipKeys(AnimRunContext& run, float)
{
    if (!run.lists || !run.actor || !run.actor->model || !run.actor->nodes)
        return;
    // Pass 1's members form a ring around a head sentinel; the walk stops on returning to the head
    // or on a null link.
    const PassMember* head = &run.passes[1].head;
    for (PassMember* m = head->next; m && m != head; m = m->next)
    {
        auto* node = dynamic_cast<CFPlaybackGraphNodeAnim*>(m->node);
        // keysScannedAt is set before the advance check, so a node that did not move still counts
        // as scanned for this step counter and is not looked at again until the counter changes.
        if (!node || !node->settings.clip || node->keysScannedAt == node->stepCounter)
            continue;
        node->keysScannedAt = node->stepCounter;
        const AnimStepResult& r = node->StepResult();
        if (!r.advanced || node->state.mode == ANIM_PLAY_MANUAL)
            continue;
        const uint8_t* clip = node->settings.clip;
        // Phase distance including whole wraps: previous 0.75, new 0.25 and one wrap give 0.25 + 1
        // - 0.75 = 0.5.
        const float travelled = r.newPhase + static_cast<float>(r.wraps) - r.previousPhase;
        // Written as a negated test so that NaN is rejected too.
        if (!(travelled > 0.0f))
            continue;
        const int32_t from = ClipTimeAtPhase(clip, r.previousPhase), to = ClipTimeAtPhase(clip, r.newPhase);
        const int32_t start = ClipStart(clip), end = ClipEnd(clip);
        // The path: the rest of the first cycle, whole cycles, then the last one up to the new phase. The
        // phase a key lies at, less the previous phase, plus the cycles before it, is how far along it is.
        if (r.wraps == 0)
        {
            AddKeys(run, *node, clip, KeyWindow{from, to, -r.previousPhase}, travelled, from, to);
            continue;
        }
        // With wraps, the first window runs from the previous time to the clip end; in the example
        // above, a key at phase 0.875 gives along 0.125 and time 0.25.
        AddKeys(run, *node, clip, KeyWindow{from, end, -r.previousPhase}, travelled, from, to);
        // Whole cycles past the list's room add nothing: a step of very many cycles is not walked through.
        const int32_t cycles = r.wraps - 1 < static_cast<int32_t>(kAnimFrameListLimit)
                                   ? r.wraps - 1
                                   : static_cast<int32_t>(kAnimFrameListLimit);
        // Whole-cycle windows begin at start - 1 because the lower bound is exclusive, so a key
        // exactly on the clip start is included.
        for (int32_t c = 1; c <= cycles; ++c)
            AddKeys(run, *node, clip, KeyWindow{start - 1, end, static_cast<float>(c) - r.previousPhase},
                    travelled, from, to);
        // The last window is offset by the wraps: after one wrap from 0.75, a key at phase 0.125
        // gives along 0.25 + 0.125 = 0.375 and time 0.75.
        AddKeys(run, *node, clip, KeyWindow{start - 1, to, static_cast<float>(r.wraps) - r.previousPhase},
                travelled, from, to);
    }
}
