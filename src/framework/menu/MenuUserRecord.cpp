// The menu system's user record: stepping the sequential runner and the running lists.
#include "framework/menu/MenuUserRecord.h"

#include "behaviours/ActionList.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/user/CUser.h"

namespace
{
// One update step of a list with the record current; 1 when it finished.
int StepList(UserRecord* record, CFAction* list, CFWorldNode* node, intptr_t value)
{
    // The list sees the node, the world, this record as its user and the value, for example the
    // local user pointer.
    FrameworkActionContext context;
    context.node = node;
    context.GetWorld();
    context.user = record;
    context.value = value;
    // The global current user is swapped in only for this update and restored afterwards, so a
    // nested step leaves it as it was.
    UserRecord* const saved = CurrentUser;
    CurrentUser = record;
    const int done = UpdateActionList(list, &context);
    CurrentUser = saved;
    return done;
}
} // namespace

MenuSequentialRunner::MenuSequentialRunner(int32_t pool)
{
    // The queue and the delay values share one pool. Only the queue is reserved up front; delays
    // grows as needed.
    const AllocDesc* desc = GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool));
    queue.SetDescriptor(desc);
    delays.SetDescriptor(desc);
    queue.Reserve(kSequentialRunnerCapacity);
}

void MenuSequentialRunner::Clear()
{
    // Delay entries have a null list and are skipped. Held lists are only reset, so they can be
    // queued again.
    for (const SequentialEntry& e : queue)
        if (e.list)
            ResetActionList(e.list);
    queue.Free();
    delays.Free();
    delayClock.Stop();
}

bool MenuSequentialRunner::Add(CFAction* list, CFWorldNode* node, CUser* user)
{
    if (!list || queue.Count() >= kSequentialRunnerCapacity)
        return false;
    ResetActionList(list);
    return queue.PushBack(SequentialEntry{list, node, AsLocalUser(user)});
}

bool MenuSequentialRunner::AddDelay(float seconds)
{
    // Each null queue entry pairs with the delay value at the same rank. If the queue push fails,
    // the delay just pushed is erased so the two stay paired.
    if (queue.Count() >= kSequentialRunnerCapacity || !delays.PushBack(seconds))
        return false;
    if (!queue.PushBack(SequentialEntry{nullptr, nullptr, nullptr}))
    {
        delays.Erase(delays.Count() - 1);
        return false;
    }
    return true;
}

void MenuSequentialRunner::Step(UserRecord* record)
{
    if (queue.Empty())
        return;
    // This is a copy, because the stepped list may add or cancel entries and shift the queue.
    const SequentialEntry front = queue[0];
    if (!front.list)
    {
        // The clock starts on the first step that reaches the delay and stops when the delay ends.
        // Seconds are compared in milliseconds: AddDelay(0.25) holds the queue until 250 ms have
        // passed.
        if (!(delayClock.flags & 0x2))
            delayClock.Restart();
        const float wait = delays.Empty() ? 0.0f : delays[0];
        if (delayClock.ElapsedMilliseconds() < wait * 1000.0f)
            return;
        delayClock.Stop();
        delays.Erase(0);
        queue.Erase(0);
        return;
    }
    // The acting user is overwritten only for entries that carry a user. Otherwise the previous
    // one is kept.
    if (front.user)
        record->actingUser = front.user;
    if (!StepList(record, front.list, front.node, reinterpret_cast<intptr_t>(front.user)))
        return;
    ResetActionList(front.list);
    // The front is erased only if it is still this list. The list may have cancelled itself while
    // it ran, and then there is nothing left to remove.
    if (!queue.Empty() && queue[0].list == front.list)
        queue.Erase(0);
}

void MenuSequentialRunner::Cancel(CFAction* list)
{
    // The walk goes backwards so erasing does not skip the following entry. Every queued copy of
    // the list is removed.
    for (uint32_t i = queue.Count(); i-- > 0;)
        if (queue[i].list == list)
        {
            ResetActionList(list);
            queue.Erase(i);
        }
}

MenuUserRecord::MenuUserRecord(int32_t pool) : runner(pool)
{
    running.SetDescriptor(GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool)));
    running.Reserve(kRunningListCapacity);
}

MenuUserRecord::~MenuUserRecord()
{
    runner.Clear();
    for (const RunningActionList& r : running)
        ResetActionList(r.list);
    running.Free();
}

void MenuUserRecord::Step()
{
    runner.Step(this);
    // Lists may add or cancel lists while they run: walk by position and find the entry again after.
    for (uint32_t i = 0; i < running.Count();)
    {
        // Copied, because stepping the list may change the running entries.
        const RunningActionList entry = running[i];
        const int done = StepList(this, entry.list, entry.node, entry.value);
        // The entry is looked for at its old position first, then by a full search, since lists
        // run earlier may have shifted it.
        uint32_t at = i < running.Count() && running[i].list == entry.list ? i : running.Count();
        if (at == running.Count())
            for (uint32_t k = 0; k < running.Count(); ++k)
                if (running[k].list == entry.list)
                {
                    at = k;
                    break;
                }
        if (at == running.Count())
            continue; // cancelled while it ran
        // A finished list is reset and erased. If it sat before i, i moves back one so the entry
        // that slid into place is not skipped.
        if (done)
        {
            ResetActionList(entry.list);
            running.Erase(at);
            if (at < i)
                --i;
        }
        else
            i = at + 1;
    }
}

void MenuUserRecord::RunList(CFAction* list, CFWorldNode* node, CUser* user)
{
    if (!list)
        return;
    // Not queued directly. The value passed is the local user, and none for a remote one.
    RunActionListOnNode(list, node, reinterpret_cast<intptr_t>(AsLocalUser(user)), false);
}

void MenuUserRecord::CancelList(CFAction* list)
{
    if (!list)
        return;
    runner.Cancel(list);
    // Backwards, so every entry of the list is erased without skipping.
    for (uint32_t i = running.Count(); i-- > 0;)
        if (running[i].list == list)
            running.Erase(i);
    ResetActionList(list);
}
