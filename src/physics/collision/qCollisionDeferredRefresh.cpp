// The deferred refresh of collision worlds: a process-wide switch and a queue of worlds waiting for one
// bottom-up refresh. Main thread only: the package handler brackets a package's loading with it.
#include "physics/collision/CollisionWorld.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkThread.h"

namespace
{
int gDeferral = 0;
CollisionWorld* gFirst = nullptr;
CollisionWorld* gLast = nullptr;

bool OnMainThread()
{
    const uint32_t main = qkGetMainThreadId();
    return main == 0 || qkCurrentThreadId() == main;
}

void RefreshOne(void* context, const CollisionNodeHandle& node, void*)
{
    qCollisionNodeRefresh(static_cast<CollisionWorld*>(context), node, RefreshBounds | RefreshWords);
}
} // namespace

int qCollisionDeferralOn()
{
    return gDeferral;
}

void qCollisionBeginDeferredRefresh()
{
    QK_ASSERT(OnMainThread());
    gDeferral = 1;
}

void qCollisionQueueWorld(CollisionWorld* w)
{
    QK_ASSERT(OnMainThread());
    if (!w || w == gLast || w->nextDeferred)
        return;
    if (gLast)
        gLast->nextDeferred = w;
    else
        gFirst = w;
    gLast = w;
}

void qCollisionUnqueueWorld(CollisionWorld* w)
{
    CollisionWorld* previous = nullptr;
    for (CollisionWorld* q = gFirst; q; previous = q, q = q->nextDeferred)
    {
        if (q != w)
            continue;
        if (previous)
            previous->nextDeferred = q->nextDeferred;
        else
            gFirst = q->nextDeferred;
        if (gLast == q)
            gLast = previous;
        q->nextDeferred = nullptr;
        return;
    }
}

void qCollisionEndDeferredRefresh()
{
    QK_ASSERT(OnMainThread());
    gDeferral = 0;
    for (CollisionWorld* w = gFirst; w;)
    {
        qCollisionNodeWalk(w, w->topLevel, RefreshOne, nullptr);
        CollisionWorld* next = w->nextDeferred;
        w->nextDeferred = nullptr;
        w = next;
    }
    gFirst = nullptr;
    gLast = nullptr;
}
