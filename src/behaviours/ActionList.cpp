// Action lists: reading, binding, the per-frame runner, immediate runs and cloning.
#include "behaviours/ActionList.h"

#include "behaviours/ActionContext.h"
#include "behaviours/ActionListBinding.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "world/TokenStream.h"

namespace
{

// The default is 1/60 s until SetActionListFrameStep replaces it.
float sFrameStep = 1.0f / 60.0f;

// Stands in for an entry whose class has no registry record: it runs through its timing only.
class PlaceholderAction : public CFAction
{
  public:
    PlaceholderAction() : CFAction(0xFFFFFFFFu) {}
};

// Each stored value takes at least one byte, so a count beyond the bytes left cannot be real.
bool CountFits(TokenStream* stream, int64_t count, const char* what)
{
    // Negative counts fail. For example, with 10 bytes left a count of 11 is refused and a count
    // of 10 passes.
    if (count >= 0 && uint64_t(count) <= stream->BytesLeft())
        return true;
    qkLog("ReadActionList: %s count %lld exceeds the data left\n", what, static_cast<long long>(count));
    // Load state 2 is what ReadBehaviourParamValue checks to report a failed list read, since the
    // stream itself is not marked failed here.
    stream->loadState = 2;
    return false;
}

void SkipTokens(TokenStream* stream, int32_t n)
{
    // Stops early once the stream has failed, so a huge n does not spin over dead input.
    for (int32_t i = 0; i < n && !stream->Failed(); ++i)
        stream->Skip();
}

// Walks from the head to turn each m_waitForIndex into a pointer, with index 0 being the head. For
// example, in a ring of 3, index 2 gives the third entry; index 5 stops the walk at i = 2, because
// the walk is back at the head, so the entry waits for nothing; negative indices and the entry's
// own index also give null.
void ResolveWaitFor(CFAction* head)
{
    CFAction* entry = head;
    do
    {
        // Cleared first, so a pointer left over from an earlier bind or from a source ring does
        // not survive.
        entry->m_waitFor = nullptr;
        if (entry->m_waitForIndex >= 0)
        {
            CFAction* target = head;
            int32_t i = 0;
            for (; i < entry->m_waitForIndex && target->m_next != head; ++i)
                target = target->m_next;
            if (i == entry->m_waitForIndex && target != entry)
                entry->m_waitFor = target;
        }
        entry = entry->m_next;
    } while (entry != head);
}

bool Done(const CFAction* e)
{
    return (e->m_flags & ACTION_DONE) != 0;
}

// Stays with an entry whose stored parameters did not fit its class, so that resets keep it done.
constexpr uint32_t kParamsUnread = 0x0400;

// One execution of an entry (the runner's step 5 and 6). False when a pre-callback skipped it.
bool Execute(CFAction* e, ActionContext* context)
{
    // A pre-callback result of 1 marks the entry done and zeroes its repeats without running the
    // handler; 0 runs the handler with the context; any other value skips this run and leaves the
    // repeats as they were. With no record, pre stays 0.
    e->m_flags |= ACTION_EXECUTING;
    int pre = 0;
    if (e->m_record)
    {
        if (e->m_preCallback)
            pre = e->m_preCallback(e, e->m_preArgument);
        if (pre == 1)
        {
            e->m_flags |= ACTION_DONE;
            e->m_remainingRepeats = 0;
        }
        else if (pre == 0)
        {
            e->m_context = context;
            e->m_record->handler(e);
        }
    }
    // Entries without a record count their repeats too, or their list would never finish.
    if (pre == 0 && !(e->m_flags & ACTION_REPEAT_FOREVER) && e->m_remainingRepeats > 0)
        --e->m_remainingRepeats;
    e->m_flags &= ~ACTION_EXECUTING;
    // The post-callback fires only when this run makes the entry done; the pre == 1 path sets
    // ACTION_DONE earlier, so it gets no post-callback.
    if (!(e->m_flags & ACTION_REPEAT_FOREVER) && e->m_remainingRepeats == 0 && !Done(e))
    {
        e->m_flags |= ACTION_DONE;
        if (e->m_postCallback)
            e->m_postCallback(e, e->m_postArgument);
    }
    return pre == 0;
}

// Executes a due entry and re-arms it; true when it stays pending.
bool ExecuteAndRearm(CFAction* e, ActionContext* context)
{
    // Loops to catch up a seconds period. For example, with the countdown at -0.05 and a period of
    // 0.02, the entry runs and the countdown goes to -0.03, runs again to -0.01, runs again to
    // +0.01, then returns: three runs in one frame.
    for (;;)
    {
        const bool ran = Execute(e, context);
        if (Done(e))
            return false;
        // After the first run the countdown unit follows the period's unit, even when the start
        // delay was in the other unit.
        e->m_flags = (e->m_flags & ~ACTION_COUNTDOWN_IN_FRAMES) |
                     ((e->m_flags & ACTION_PERIOD_IN_FRAMES) ? uint32_t(ACTION_COUNTDOWN_IN_FRAMES) : 0u);
        if (e->m_flags & ACTION_PERIOD_IN_FRAMES)
        {
            // A period of 0 frames runs every frame: a countdown below 0 would never reach 0 again.
            e->m_countdown.frames = e->m_period.frames > 0 ? e->m_period.frames - 1 : 0;
            return true;
        }
        // A skipped run, or a repeat-forever entry without a positive period, would never leave this
        // loop: such an entry waits for the next frame.
        if (!ran || ((e->m_flags & ACTION_REPEAT_FOREVER) && e->m_period.seconds <= 0.0f))
        {
            e->m_countdown.seconds = 0.0f;
            return true;
        }
        e->m_countdown.seconds += e->m_period.seconds;
        if (e->m_countdown.seconds > 0.0f)
            return true;
    }
}

} // namespace

void SetActionListFrameStep(float seconds)
{
    sFrameStep = seconds;
}

float ActionListFrameStep()
{
    return sFrameStep;
}

// Per entry the stream holds: name hash, group key, one extra hex word unless the layout is
// compact, seven ints and n, then n tokens, which include the layout word and the stored
// parameters.
CFAction* ReadActionList(TokenStream* stream, int32_t count, const AllocDesc* desc)
{
    if (!stream || count == 0)
        return nullptr;
    if (!CountFits(stream, count, "action"))
        return nullptr;
    const int32_t immediate = stream->ReadInt();
    if (!desc)
        desc = qkAllocDesc(QK_AD_ACTION_LIST);
    const bool verbose = !(stream->flags & TOKEN_COMPACT_LAYOUT);
    CFAction* head = nullptr;
    for (int32_t i = 0; i < count && !stream->Failed(); ++i)
    {
        const uint32_t nameHash = stream->ReadHex();
        const uint32_t groupKey = stream->ReadHex();
        if (verbose)
            stream->ReadHex();
        const int32_t waitForIndex = stream->ReadInt();
        const int32_t delayInFrames = stream->ReadInt();
        const int32_t delay = stream->ReadInt();
        const int32_t periodInFrames = stream->ReadInt();
        const int32_t period = stream->ReadInt();
        const int32_t repeats = stream->ReadInt();
        const int32_t forever = stream->ReadInt();
        const int32_t n = stream->ReadInt();
        // A failed or oversized token count ends the whole read; entries already made are kept.
        if (stream->Failed() || !CountFits(stream, n, "token"))
            break;
        const ActionTableRecord* record = FindAction(nameHash, groupKey);
        // A missing record or a failed create both skip the entry's n tokens.
        CFAction* entry = record ? static_cast<CFAction*>(record->create(desc)) : nullptr;
        if (!entry)
        {
            SkipTokens(stream, n);
            continue;
        }
        entry->m_record = record;
        if (head)
            CFAction::InsertAtTail(head, entry);
        else
            head = entry;
        entry->m_waitForIndex = waitForIndex;
        // Clears whatever timing flags the class set, so only the stored values decide them.
        entry->m_flags &= ~(ACTION_DELAY_IN_FRAMES | ACTION_PERIOD_IN_FRAMES | ACTION_REPEAT_FOREVER);
        if (delayInFrames)
        {
            entry->m_flags |= ACTION_DELAY_IN_FRAMES;
            entry->m_startDelay.frames = delay;
        }
        else
            entry->m_startDelay.seconds = float(delay) * 0.001f;
        if (periodInFrames)
        {
            entry->m_flags |= ACTION_PERIOD_IN_FRAMES;
            entry->m_period.frames = period;
        }
        else
            entry->m_period.seconds = float(period) * 0.001f;
        // Truncated to 16 bits.
        entry->m_initialRepeats = uint16_t(repeats);
        if (forever)
            entry->m_flags |= ACTION_REPEAT_FOREVER;
        const uint32_t layout = stream->ReadHex();
        if (!entry->ReadStoredParams(stream, layout))
        {
            // The entry stays in the ring so that later indices still line up; kParamsUnread makes
            // every reset leave it done.
            entry->m_flags |= kParamsUnread;
            SkipTokens(stream, n - 1);
        }
    }
    if (!head)
        return nullptr;
    // Wait-for pointers are not resolved here; BindActionList does that.
    ResetActionList(head);
    // The instant flag lives on the head alone, which is the only entry the runner checks for it.
    head->m_flags = immediate ? head->m_flags | ACTION_INSTANT_LIST : head->m_flags & ~ACTION_INSTANT_LIST;
    return head;
}

void ResetActionList(CFAction* head)
{
    if (!head)
        return;
    CFAction* e = head;
    do
    {
        // ACTION_DONE is cleared unless the params were unread, and the countdown unit is taken
        // from the delay unit.
        e->m_flags = (e->m_flags & ~(ACTION_COUNTDOWN_IN_FRAMES | ACTION_DONE)) |
                     ((e->m_flags & ACTION_DELAY_IN_FRAMES) ? uint32_t(ACTION_COUNTDOWN_IN_FRAMES) : 0u) |
                     ((e->m_flags & kParamsUnread) ? uint32_t(ACTION_DONE) : 0u);
        e->m_countdown = e->m_startDelay;
        e->m_remainingRepeats = e->m_initialRepeats;
        e = e->m_next;
    } while (e != head);
}

int UpdateActionList(CFAction* head, ActionContext* context)
{
    return UpdateActionList(head, context, sFrameStep);
}

int UpdateActionList(CFAction* head, ActionContext* context, float dt)
{
    if (!head)
        return 1;
    // An instant list is run through RunActionListNow while its head is not done, and always
    // reports finished.
    if (head->m_flags & (ACTION_INSTANT_LIST | ACTION_INSTANT_LIST_B))
    {
        if (!Done(head))
            RunActionListNow(head, context, 0);
        return 1;
    }
    int pending = 0;
    CFAction* e = head;
    do
    {
        // next is read before the entry runs.
        CFAction* next = e->m_next;
        if (Done(e))
        {
        }
        else if (e->m_waitFor && !Done(e->m_waitFor))
            ++pending;
        else if (e->m_flags & ACTION_COUNTDOWN_IN_FRAMES)
        {
            // A frame countdown of N holds the entry for N frames, and it runs on the frame after.
            if (e->m_countdown.frames != 0)
            {
                --e->m_countdown.frames;
                ++pending;
            }
            else if (ExecuteAndRearm(e, context))
                ++pending;
        }
        else
        {
            // For example, a countdown of 0.02 with dt 1/60 leaves about 0.0033, still pending;
            // the next frame goes below zero and the entry runs.
            e->m_countdown.seconds -= dt;
            if (e->m_countdown.seconds > 0.0f)
                ++pending;
            else if (ExecuteAndRearm(e, context))
                ++pending;
        }
        e = next;
    } while (e != head);
    // Returns 1 only when no entry is pending; an entry blocked on its wait-for target counts as
    // pending.
    return pending == 0 ? 1 : 0;
}

// Ignores timing, repeats and wait-for. A nonzero pre-callback result skips the handler. The
// result is overwritten by each post-callback, so it is 0 when none ran.
int RunActionListNow(CFAction* head, ActionContext* context, int mark)
{
    int result = 0;
    if (!head)
        return result;
    CFAction* e = head;
    do
    {
        CFAction* next = e->m_next;
        if (!Done(e))
        {
            // The mark flag is set or cleared for the duration of the run, and cleared again
            // afterwards.
            e->m_flags = (mark ? e->m_flags | ACTION_IMMEDIATE_MARK : e->m_flags & ~ACTION_IMMEDIATE_MARK) |
                         ACTION_EXECUTING;
            if (e->m_record && (!e->m_preCallback || e->m_preCallback(e, e->m_preArgument) == 0))
            {
                e->m_context = context;
                e->m_record->handler(e);
                if (e->m_postCallback)
                    result = e->m_postCallback(e, e->m_postArgument);
            }
            e->m_flags &= ~(ACTION_IMMEDIATE_MARK | ACTION_EXECUTING);
        }
        e = next;
    } while (e != head);
    return result;
}

CFAction* CloneActionList(CFAction* head, void* context, CFWorldNode* node, const AllocDesc* desc)
{
    if (!head)
        return nullptr;
    if (!desc)
        desc = qkAllocDesc(QK_AD_WORLD_NODE);
    CFAction* copyHead = nullptr;
    const CFAction* source = head;
    do
    {
        // Entries without a record or create function become PlaceholderAction, so the copy has as
        // many entries as the source and wait-for indices still match.
        CFAction* copy = source->m_record && source->m_record->create
                             ? static_cast<CFAction*>(source->m_record->create(desc))
                             : CreateActionEntry<PlaceholderAction>(desc);
        if (copy)
        {
            copy->InitParams();
            if (copyHead)
                CFAction::InsertAtTail(copyHead, copy);
            else
                copyHead = copy;
            copy->m_countdown = source->m_countdown;
            copy->m_period = source->m_period;
            copy->m_startDelay = source->m_startDelay;
            copy->m_flags = source->m_flags;
            copy->m_initialRepeats = source->m_initialRepeats;
            copy->m_remainingRepeats = source->m_remainingRepeats;
            copy->m_record = source->m_record;
            copy->m_waitForIndex = source->m_waitForIndex;
            // An entry caught executing has had this run: the copy starts after it.
            if ((source->m_flags & ACTION_EXECUTING) && !(source->m_flags & ACTION_REPEAT_FOREVER))
            {
                copy->m_flags &= ~ACTION_EXECUTING;
                if (copy->m_remainingRepeats > 0)
                    --copy->m_remainingRepeats;
                if (copy->m_remainingRepeats == 0)
                    copy->m_flags |= ACTION_DONE;
            }
            // Parameters are copied last, after the timing fields have been copied.
            const_cast<CFAction*>(source)->CopyParamsTo(copy, context, node, const_cast<AllocDesc*>(desc));
        }
        source = source->m_next;
    } while (source != head);
    if (copyHead)
        ResolveWaitFor(copyHead);
    return copyHead;
}

void BindActionList(CFAction* head, CFMode_World* world, CFWorldNode* node)
{
    if (!head)
        return;
    CFAction* e = head;
    do
    {
        // Entries without a record are not bound, but still take part in wait-for resolution.
        if (e->m_record)
            e->Bind(world, node);
        e = e->m_next;
    } while (e != head);
    ResolveWaitFor(head);
}

void ActivateActionList(CFAction* head, void* a, void* b, void* c)
{
    if (!head)
        return;
    CFAction* e = head;
    do
    {
        // Every entry, record or not, gets UpdateParams.
        e->UpdateParams(a, b, c);
        e = e->m_next;
    } while (e != head);
}

void DeactivateActionList(CFAction* head)
{
    if (!head)
        return;
    CFAction* e = head;
    do
    {
        e->ReleaseParamRefs();
        e = e->m_next;
    } while (e != head);
}

void DestroyActionList(CFAction* head)
{
    // The whole ring goes through the head's Destroy.
    if (head)
        head->Destroy();
}
