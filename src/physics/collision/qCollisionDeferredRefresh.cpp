// The deferred refresh of collision worlds: a process-wide switch and a queue of worlds waiting for one
// bottom-up refresh. Main thread only: the package handler brackets a package's loading with it.
#include "physics/collision/CollisionWorld.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkThread.h"

namespace
{
// Holds a process-wide deferral switch and a singly linked queue of collision worlds threaded
// through their nextDeferred field, with the head and tail kept here. Ending deferral clears the
// switch, refreshes the bounds and words of every node in each queued world while unlinking it,
// and then empties the queue.
int gDrDeferral = 0;
CollisionWorld* gDrFirst = nullptr;
CollisionWorld* gDrLast = nullptr;

[[maybe_unused]] bool DrOnMainThread()
{
    const uint32_t main = qkGetMainThreadId();
    // A main thread id of 0, meaning none is recorded yet, passes the check.
    return main == 0 || qkCurrentThreadId() == main;
}

void DrRefreshOne(void* context, const CollisionNodeHandle& node, void*)
{
    qCollisionNodeRefresh(static_cast<CollisionWorld*>(context), node, RefreshBounds | RefreshWords);
}
} // namespace

int qCollisionDeferralOn()
{
    return gDrDeferral;
}

void qCollisionBeginDeferredRefresh()
{
    QK_ASSERT(DrOnMainThread());
    gDrDeferral = 1;
}

void qCollisionQueueWorld(CollisionWorld* w)
{
    QK_ASSERT(DrOnMainThread());
    // A world that is the tail or has a successor is already queued, so a duplicate is ignored.
    if (!w || w == gDrLast || w->nextDeferred)
        return;
    if (gDrLast)
        gDrLast->nextDeferred = w;
    else
        gDrFirst = w;
    gDrLast = w;
}

void qCollisionUnqueueWorld(CollisionWorld* w)
{
    CollisionWorld* previous = nullptr;
    // Linear search, and a world that is not queued is left alone.
    for (CollisionWorld* q = gDrFirst; q; previous = q, q = q->nextDeferred)
    {
        if (q != w)
            continue;
        if (previous)
            previous->nextDeferred = q->nextDeferred;
        else
            gDrFirst = q->nextDeferred;
        if (gDrLast == q)
            gDrLast = previous;
        q->nextDeferred = nullptr;
        return;
    }
}

void qCollisionEndDeferredRefresh()
{
    QK_ASSERT(DrOnMainThread());
    gDrDeferral = 0;
    for (CollisionWorld* w = gDrFirst; w;)
    {
        qCollisionNodeWalk(w, w->topLevel, DrRefreshOne, nullptr);
        CollisionWorld* next = w->nextDeferred;
        w->nextDeferred = nullptr;
        w = next;
    }
    gDrFirst = nullptr;
    gDrLast = nullptr;
}
