// The path planner: request records with their paths, the queue ordered by the listeners' priorities
// and queue times, and the update that plans the most urgent request in budgeted steps. The steps are a
// subclass's (Process and the started/queued/finished hooks).
//
// Threads: without locks everything runs on one thread. With locks on (the planner task of pool 4),
// Update runs on a worker while the main thread may call Acquire, Release, Submit and ForgetObject:
// listLock guards the record list, currentLock is held by Update for its whole run and by callers that
// change a request the planner may be working on; they raise abort first so that Update returns soon.
#pragma once

#include <atomic>
#include <cstdint>

#include "navigation/PathRequest.h"

struct AllocDesc;
struct KernelLock;

namespace tarsktech::gameai
{

class NavTimeBudget;
struct NavRequestIdGenerator;

// Objects that the records may no longer name; null fields match nothing.
struct PathForgetRecord
{
    PathPolicyListener* policy;
    PathFilter* filter;
    PathProgressListener* progress;
    void* userObject;
    int32_t mode; // 1: lock the planner before a queued or running request loses one
};

class PathPlanner
{
  public:
    PathPlanner();
    virtual ~PathPlanner();
    PathPlanner(const PathPlanner&) = delete;
    PathPlanner& operator=(const PathPlanner&) = delete;

    virtual void Update(double time, NavTimeBudget* budget);
    virtual void EnableLocks(bool on);
    // 0 (also when the path is not one of ours), or the policy's resubmit answer: 1 queued without the
    // queued notice, n > 0 from a refusal n + 1.
    virtual int32_t Submit(const PathSubmission& submission);
    // A path with status 1, or null when maxRecords is reached and no record is free.
    virtual Path* Acquire();
    virtual void Release(Path* path);
    virtual int32_t RecordCount() const { return recordCount.load(std::memory_order_acquire); }
    virtual int32_t CountActive();
    virtual bool HasCapacity() const { return maxRecords < 0 || RecordCount() < maxRecords; }
    // Raises abort, enters currentLock, clears abort. Nothing without locks.
    virtual void Lock();
    virtual void Unlock();
    virtual void ForgetObject(const PathForgetRecord& forget);
    // Advances the current request while its status is 4 and the budget allows.
    virtual void Process(PathRequestRecord* record, NavTimeBudget* budget, double time) = 0;
    virtual void RequestFinished(PathRequestRecord*) {}
    virtual void RequestStarted(PathRequestRecord*) {}
    virtual void RequestQueued(PathRequestRecord*) {}

    // Deletes every record and its path (no request may be running).
    void FreeRecords();
    bool LocksOn() const { return listLock != nullptr; }
    PathRequestRecord* Current() const { return current; }
    PathRequestRecord* FirstRecord() const { return head; }

    NavRequestIdGenerator* idGenerator = nullptr;
    int32_t maxRecords = -1;
    const AllocDesc* listAllocDesc;
    uint8_t deleteOnRelease = 0;
    const AllocDesc* lockAllocDesc;

  protected:
    void EnterList();
    void LeaveList();
    // Tells the progress listener of every queued request.
    void NotifyQueued(int32_t event, double time);
    // Ends the current request: its time, the queued notice, request finished.
    void EndCurrent(double time, bool notify);
    // Status 9 through the policy: its time, policy finished, the queued notice, request finished.
    void AbortCurrent(double time);
    PathRequestRecord* PickNext(NavTimeBudget* budget);
    void HandlePendingActions(double time);
    void Unlink(PathRequestRecord* record);
    void DeleteRecord(PathRequestRecord* record);
    bool Owns(const Path* path, PathRequestRecord** record);
    void FillQuery(PathQueryRecord* query, PathRequestRecord* record);

    PathRequestRecord* current = nullptr;
    PathRequestRecord* head = nullptr;
    PathRequestRecord* tail = nullptr;
    std::atomic<int32_t> recordCount{0};
    KernelLock* listLock = nullptr;
    KernelLock* currentLock = nullptr;
    std::atomic<uint8_t> abort{0};
};

// The type id of the priority record handed to progress listeners (one value per program).
uint32_t PathPriorityTypeId();

} // namespace tarsktech::gameai
