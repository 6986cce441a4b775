// The planner's records, queue, update loop and locks.
#include "navigation/PathPlanner.h"

#include <new>

#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLock.h"
#include "kernel/services/qkLog.h"
#include "navigation/NavRequestIds.h"
#include "navigation/NavTimeBudget.h"
#include "navigation/PathKnotsDynamicAlloc.h"
#include "navigation/RecastBuildContext.h"

namespace tarsktech::gameai
{

namespace
{

template <class T> T* PpMake(const AllocDesc* desc)
{
    // Value-initialises T in aligned memory from the descriptor and gives null on a failed
    // allocation. Objects made this way go back through PpDestroy.
    void* memory = qkAllocate(sizeof(T), desc, QK_KIND_RAW, uint32_t(alignof(T)), nullptr, 0, 1);
    return memory ? new (memory) T() : nullptr;
}

template <class T> void PpDestroy(T* object)
{
    if (!object)
        return;
    object->~T();
    qkFree(object);
}

bool PpQueuedOrRunning(int32_t status)
{
    return status == PATH_QUEUED || status == PATH_IN_PROGRESS;
}

} // namespace

uint32_t PathPriorityTypeId()
{
    // Masked to 31 bits so that the id also stays non-negative when read as an int32_t.
    static const uint32_t id = qkNextUniqueId() & 0x7FFFFFFFu;
    return id;
}

PathPlanner::PathPlanner() : listAllocDesc(PathingAllocDesc()), lockAllocDesc(PathingAllocDesc()) {}

PathPlanner::~PathPlanner()
{
    // Records are freed before the locks; FreeRecords itself takes no lock.
    FreeRecords();
    EnableLocks(false);
}

void PathPlanner::FreeRecords()
{
    PathRequestRecord* r = head;
    while (r)
    {
        // next is saved first, because DeleteRecord frees r.
        PathRequestRecord* next = r->next;
        DeleteRecord(r);
        r = next;
    }
    head = tail = current = nullptr;
    recordCount.store(0, std::memory_order_release);
}

void PathPlanner::DeleteRecord(PathRequestRecord* record)
{
    // The path is destroyed first, while the record that points to it is still valid.
    PpDestroy(record->path);
    PpDestroy(record);
}

void PathPlanner::EnableLocks(bool on)
{
    if (on && !listLock)
    {
        listLock = PpMake<KernelLock>(lockAllocDesc);
        currentLock = PpMake<KernelLock>(lockAllocDesc);
        // Both locks or neither. LocksOn tests listLock alone, so a half-made pair would look
        // enabled.
        if (!listLock || !currentLock)
        {
            PpDestroy(listLock);
            PpDestroy(currentLock);
            listLock = currentLock = nullptr;
            qkLog("PathFinder: the planner's locks could not be made\n");
            return;
        }
        qkConstructLock(listLock, QK_LOCK_SPIN);
        qkConstructLock(currentLock, QK_LOCK_SPIN);
    }
    else if (!on && listLock)
    {
        qkDeleteLock(listLock);
        qkDeleteLock(currentLock);
        PpDestroy(listLock);
        PpDestroy(currentLock);
        listLock = currentLock = nullptr;
    }
}

void PathPlanner::EnterList()
{
    if (listLock)
        qkEnterLock(listLock);
}

void PathPlanner::LeaveList()
{
    if (listLock)
        qkLeaveLock(listLock);
}

void PathPlanner::Lock()
{
    if (!currentLock)
        return;
    // Raising abort makes a running Update leave its loop at its next check and give up
    // currentLock; abort is cleared once this caller holds the lock.
    abort.store(1, std::memory_order_release);
    qkEnterLock(currentLock);
    abort.store(0, std::memory_order_release);
}

void PathPlanner::Unlock()
{
    if (currentLock)
        qkLeaveLock(currentLock);
}

bool PathPlanner::Owns(const Path* path, PathRequestRecord** record)
{
    *record = nullptr;
    if (!path)
        return false;
    // The owner pointer is read before the list lock is taken. A match needs both the record in
    // the list and that record naming this path, so a foreign path or a stale owner fails.
    PathRequestRecord* owner = path->OwnerRecord();
    EnterList();
    for (PathRequestRecord* r = head; r; r = r->next)
        if (r == owner && r->path == path)
            *record = r;
    LeaveList();
    return *record != nullptr;
}

void PathPlanner::Unlink(PathRequestRecord* record)
{
    // The caller holds listLock. A record not in the list leaves the count and the links
    // untouched.
    PathRequestRecord* prev = nullptr;
    for (PathRequestRecord* r = head; r; prev = r, r = r->next)
    {
        if (r != record)
            continue;
        (prev ? prev->next : head) = r->next;
        if (tail == r)
            tail = prev;
        recordCount.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
}

Path* PathPlanner::Acquire()
{
    Path* found = nullptr;
    EnterList();
    // Records are reused in list order. The status change under listLock stops two callers from
    // taking the same record.
    for (PathRequestRecord* r = head; r && !found; r = r->next)
        if (r->path->Status() == PATH_FREE)
        {
            r->path->SetStatus(PATH_ACQUIRED);
            found = r->path;
        }
    if (!found && (maxRecords < 0 || RecordCount() < maxRecords))
    {
        PathRequestRecord* r = PpMake<PathRequestRecord>(listAllocDesc);
        PathKnotsDynamicAlloc* path = r ? PpMake<PathKnotsDynamicAlloc>(listAllocDesc) : nullptr;
        // Either failure leaves nothing behind: the path is made only after the record, and a
        // record without a path is destroyed.
        if (r && path)
        {
            r->path = path;
            path->SetOwnerRecord(r);
            path->SetStatus(PATH_ACQUIRED);
            (tail ? tail->next : head) = r;
            tail = r;
            recordCount.fetch_add(1, std::memory_order_acq_rel);
            found = path;
        }
        else
            PpDestroy(r);
    }
    LeaveList();
    return found;
}

void PathPlanner::Release(Path* path)
{
    PathRequestRecord* record;
    if (!Owns(path, &record))
        return;
    const int32_t status = path->Status();
    // With locks on, a request the worker may touch is not changed here; pendingAction 2 lets the
    // next Update's HandlePendingActions free it. Without locks this check is skipped.
    if (LocksOn() &&
        (PpQueuedOrRunning(status) || status == PATH_CANCEL_REQUESTED || status == PATH_RELEASE_REQUESTED))
    {
        path->RequestRelease();
        return;
    }
    // A request the planner has just finished may still be closing: wait for its update.
    Lock();
    if (record == current)
    {
        // Released between two budgeted updates: ended here, so that no update follows a freed record.
        RequestFinished(record);
        current = nullptr;
    }
    // Takes currentLock, then listLock, the same order Update holds them in.
    EnterList();
    path->Reset(0);
    path->SetStatus(PATH_FREE);
    // After DeleteRecord the path is freed too, so nothing below touches it.
    if (deleteOnRelease)
    {
        Unlink(record);
        DeleteRecord(record);
    }
    LeaveList();
    Unlock();
}

int32_t PathPlanner::CountActive()
{
    int32_t n = 0;
    EnterList();
    for (PathRequestRecord* r = head; r; r = r->next)
        if (r->path->Status() != PATH_FREE)
            ++n;
    LeaveList();
    return n;
}

void PathPlanner::NotifyQueued(int32_t event, double time)
{
    EnterList();
    for (PathRequestRecord* r = head; r; r = r->next)
        if (r->path->Status() == PATH_QUEUED && r->progress)
            r->progress->Notify(PathNotifyRecord{event, time});
    LeaveList();
}

void PathPlanner::EndCurrent(double time, bool notify)
{
    // Requires a current record.
    current->path->SetTime(time);
    if (notify)
        NotifyQueued(PATH_EVENT_FINISHED, time);
    RequestFinished(current);
    current = nullptr;
}

void PathPlanner::AbortCurrent(double time)
{
    PathRequestRecord* r = current;
    r->path->SetStatus(PATH_ABORTED);
    r->path->SetTime(time);
    // The policy hears of the abort before the queued requests and the subclass do.
    if (r->policy)
        r->policy->Finished(PathFinishedRecord{r->path, &r->agent});
    NotifyQueued(PATH_EVENT_FINISHED, time);
    RequestFinished(r);
    current = nullptr;
}

void PathPlanner::FillQuery(PathQueryRecord* query, PathRequestRecord* record)
{
    query->path = record->path;
    // agentParams points at the record's own parameters, while agent is a copy the policy may
    // change; PickNext adopts that copy on answer 1.
    query->agentParams = &record->agent;
    record->path->GetStart(query->start);
    record->path->GetEnd(query->end);
    query->agent = record->agent;
    query->results = 0;
}

PathRequestRecord* PathPlanner::PickNext(NavTimeBudget* budget)
{
    for (;;)
    {
        PathRequestRecord* best = nullptr;
        float bestPriority = 0.0f;
        EnterList();
        for (PathRequestRecord* r = head; r; r = r->next)
        {
            if (r->path->Status() != PATH_QUEUED)
                continue;
            const float priority =
                r->progress
                    ? r->progress->Priority(PathPriorityRecord{this, r->path, &r->agent, r->queueTime},
                                            PathPriorityTypeId())
                    : 0.0f;
            // The first queued record always starts as best, so a lone queued record is picked
            // whatever its priority, and a record without a progress listener ranks at 0. With
            // priorities 2 at queue time 5 and 2 at queue time 3, the second is picked.
            if (!best || priority > bestPriority ||
                (priority == bestPriority && r->queueTime < best->queueTime))
            {
                best = r;
                bestPriority = priority;
            }
        }
        LeaveList();
        // The policy is asked outside listLock.
        if (!best || !best->policy)
            return best;
        PathQueryRecord query;
        FillQuery(&query, best);
        const int32_t answer = best->policy->Prepare(&query);
        if (answer == 0)
        {
            // The record is no longer queued, so the next scan skips it; the search retries only
            // while abort is clear and the budget allows.
            best->path->SetStatus(PATH_ABORTED);
            if (abort.load(std::memory_order_acquire) || !NavBudgetAllows(budget, 0.0))
                return nullptr;
            continue;
        }
        if (answer == 1)
        {
            best->path->SetStart(query.start);
            best->path->SetEnd(query.end);
            best->agent = query.agent;
        }
        else if (answer < 0)
            qkLog("PathFinder: prepare answered %d; the request is accepted\n", answer);
        // Any answer other than 0 and 1 takes the request as submitted.
        return best;
    }
}

void PathPlanner::HandlePendingActions(double time)
{
    EnterList();
    PathRequestRecord* r = head;
    while (r)
    {
        // next is read first, because deleteOnRelease may free r.
        PathRequestRecord* next = r->next;
        PathKnotsDynamicAlloc* path = r->path;
        const uint8_t pending = path->pendingAction.load(std::memory_order_acquire);
        if (pending == 2)
        {
            // A released current request ends without the queued notice; a cancelled one (pending
            // 1) ends with it.
            if (r == current)
                EndCurrent(time, false);
            path->Reset(0);
            path->SetStatus(PATH_FREE);
            if (deleteOnRelease)
            {
                Unlink(r);
                DeleteRecord(r);
            }
        }
        else if (pending == 1)
        {
            if (r == current)
                EndCurrent(time, true);
            path->Reset(0);
        }
        r = next;
    }
    LeaveList();
}

void PathPlanner::Update(double time, NavTimeBudget* budget)
{
    // Entered directly rather than through Lock, so Update never raises abort for itself. It is
    // held for the whole run, which keeps callers of Lock waiting.
    if (currentLock)
        qkEnterLock(currentLock);
    NotifyQueued(PATH_EVENT_UPDATE_STARTED, time);
    for (;;)
    {
        if (current)
        {
            // A status other than in progress means it was changed outside Update since the last
            // step, so the request is ended with the queued notice.
            if (current->path->Status() != PATH_IN_PROGRESS)
                EndCurrent(time, true);
            else if (current->policy)
            {
                PathQueryRecord query;
                FillQuery(&query, current);
                // A zero from MayStart aborts the request; AbortCurrent clears current, so a new
                // pick follows.
                if (current->policy->MayStart(&query) == 0)
                    AbortCurrent(time);
            }
        }
        if (!current)
        {
            current = PickNext(budget);
            if (!current)
                break;
            // Marked in progress before RequestStarted, so the hook sees the running status.
            current->path->SetStatus(PATH_IN_PROGRESS);
            RequestStarted(current);
        }
        if (current->path->Status() == PATH_IN_PROGRESS)
        {
            // Process may leave the request running when the budget is spent; it then stays
            // current into the next Update.
            Process(current, budget, time);
            if (current->path->Status() == PATH_IN_PROGRESS)
            {
                if (current->policy)
                {
                    PathQueryRecord query;
                    FillQuery(&query, current);
                    if (current->policy->Continue(&query) == 0)
                        AbortCurrent(time);
                }
            }
            else
            {
                // Process changed the status, so the request is finished: the policy, the queued
                // requests and the subclass hear of it in that order.
                PathRequestRecord* r = current;
                r->path->SetTime(time);
                if (r->policy)
                    r->policy->Finished(PathFinishedRecord{r->path, &r->agent});
                NotifyQueued(PATH_EVENT_FINISHED, time);
                RequestFinished(r);
                current = nullptr;
            }
        }
        // Tested after each step, so a picked request is stepped before the budget is checked; a
        // raised abort ends the run early.
        if (abort.load(std::memory_order_acquire) || !NavBudgetAllows(budget, 0.0))
            break;
    }
    // Deferred releases and cancels are applied while currentLock is still held, so the worker is
    // between steps.
    HandlePendingActions(time);
    if (currentLock)
        qkLeaveLock(currentLock);
}

int32_t PathPlanner::Submit(const PathSubmission& submission)
{
    PathRequestRecord* record;
    if (!Owns(submission.path, &record))
        return 0;
    PathKnotsDynamicAlloc* path = record->path;
    int32_t answer = 0;
    // The lock keeps Update from stepping this request while its fields are rewritten.
    Lock();
    const int32_t status = path->Status();
    if (PpQueuedOrRunning(status) && record->policy)
    {
        PathResubmitRecord resubmit{submission.agent, path, 0};
        record->policy->Resubmit(&resubmit);
        answer = resubmit.answer;
        if (answer < 0)
        {
            qkLog("PathFinder: resubmit answered %d; the submission is accepted\n", answer);
            answer = 0;
        }
        // An answer n above 1 refuses the submission and returns n - 1; for example, 3 gives 2,
        // and the request keeps running unchanged.
        if (answer > 1)
        {
            Unlock();
            return answer - 1;
        }
    }
    // A current request, even one paused between budgets, is ended as aborted at its old queue
    // time, which is read before queueTime is overwritten.
    if (record == current)
    {
        path->SetStatus(PATH_ABORTED);
        path->SetTime(record->queueTime);
        NotifyQueued(PATH_EVENT_FINISHED, record->queueTime);
        RequestFinished(record);
        current = nullptr;
    }
    path->Reset(0);
    path->SetRequestId(idGenerator ? idGenerator->Next() : -1);
    path->SetStart(submission.start);
    path->SetEnd(submission.end);
    path->SetNavSource(PathUnsetPointer());
    record->progress = submission.progress;
    record->policy = submission.policy;
    // Without agent parameters the record gets default ones.
    record->agent = submission.agent ? *submission.agent : PathAgentParams();
    record->queueTime = submission.queueTime;
    record->flags = submission.flags;
    // Queued last: a reader that sees 3 finds the record filled.
    path->SetStatus(PATH_QUEUED);
    // Answer 1 queues silently; answer 0 sends the queued notice.
    if (answer != 1 && record->progress)
        record->progress->Notify(PathNotifyRecord{PATH_EVENT_QUEUED, submission.queueTime});
    RequestQueued(record);
    Unlock();
    return answer;
}

void PathPlanner::ForgetObject(const PathForgetRecord& forget)
{
    auto names = [&](const PathRequestRecord* r)
    {
        return (forget.progress && r->progress == forget.progress) ||
               (forget.policy && r->policy == forget.policy) ||
               (forget.filter && r->agent.filter == forget.filter) ||
               (forget.userObject && r->agent.userObject == forget.userObject);
    };
    // Only mode 1 can take currentLock, and only when a named record is queued or running;
    // StoredStatus ignores any pending action.
    bool locked = false;
    if (forget.mode == 1)
    {
        // currentLock before listLock, as the update takes them.
        bool needed = false;
        EnterList();
        for (PathRequestRecord* r = head; r && !needed; r = r->next)
            needed = names(r) && PpQueuedOrRunning(r->path->StoredStatus());
        LeaveList();
        if (needed)
        {
            Lock();
            locked = true;
        }
    }
    EnterList();
    // Each field is cleared on its own, so a record naming two forgotten objects loses both.
    for (PathRequestRecord* r = head; r; r = r->next)
    {
        if (forget.progress && r->progress == forget.progress)
            r->progress = nullptr;
        if (forget.policy && r->policy == forget.policy)
            r->policy = nullptr;
        if (forget.filter && r->agent.filter == forget.filter)
            r->agent.filter = nullptr;
        if (forget.userObject && r->agent.userObject == forget.userObject)
            r->agent.userObject = nullptr;
    }
    LeaveList();
    if (locked)
        Unlock();
}

} // namespace tarsktech::gameai
