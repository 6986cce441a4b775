// "PathBasics": a request's data and status; knots are a subclass's.
#pragma once

#include <atomic>

#include "navigation/Path.h"

namespace tarsktech::gameai
{

class PathBasics : public Path
{
  public:
    static int32_t ClassTypeId();
    int32_t TypeId() const override { return ClassTypeId(); }
    const char* TypeName() const override { return "PathBasics"; }
    bool IsA(int32_t typeId) const override { return typeId == ClassTypeId() || Path::IsA(typeId); }

    PathRequestRecord* OwnerRecord() const override { return ownerRecord; }
    void SetOwnerRecord(PathRequestRecord* record) override { ownerRecord = record; }
    // Starts as the unset sentinel, and Submit puts it back to that value on each submission.
    const void* NavSource() const override { return navSource.load(std::memory_order_acquire); }
    void SetNavSource(const void* source) override { navSource.store(source, std::memory_order_release); }
    int32_t RequestId() const override { return requestId.load(std::memory_order_acquire); }
    void SetRequestId(int32_t id) override { requestId.store(id, std::memory_order_release); }
    int32_t Status() const override;
    void SetStatus(int32_t s) override { status.store(s, std::memory_order_release); }
    double Time() const override { return time.load(std::memory_order_acquire); }
    void SetTime(double t) override { time.store(t, std::memory_order_release); }
    void Reset(int32_t cancel) override;
    // Only records the wish. The planner's HandlePendingActions reads the 2 at the end of its next
    // update, then resets the path, marks it free and may delete its record.
    void RequestRelease() override { pendingAction.store(2, std::memory_order_release); }

    void GetStart(float* out) const override;
    void GetEnd(float* out) const override;
    void GetSnappedStart(float* out) const override;
    void GetSnappedEnd(float* out) const override;
    // The plain float arrays are not atomic. The planner writes them in Submit and PickNext and
    // reads them in FillQuery, and all three run while currentLock is held when locks are on.
    void SetStart(const float* p) override;
    void SetEnd(const float* p) override;
    void SetSnappedStart(const float* p) override;
    void SetSnappedEnd(const float* p) override;

    // The stored status, without the pending action.
    int32_t StoredStatus() const { return status.load(std::memory_order_acquire); }

    // Starts as the unset sentinel. The planner's ownership check needs a record in its list equal
    // to this pointer, so it rejects a path it did not make.
    PathRequestRecord* ownerRecord =
        reinterpret_cast<PathRequestRecord*>(const_cast<void*>(PathUnsetPointer()));
    // Read by both threads while the planner runs in a task.
    std::atomic<const void*> navSource{PathUnsetPointer()};
    // Stays -1 until a submission; Submit then writes the generator's next id, or -1 when there is
    // no generator.
    std::atomic<int32_t> requestId{-1};
    std::atomic<double> time{-1.0};
    std::atomic<int32_t> status{PATH_FREE};
    float start[3] = {}, end[3] = {};
    float snappedStart[3] = {}, snappedEnd[3] = {};
    std::atomic<uint8_t> pendingAction{0}; // 0 none, 1 cancel, 2 release
};

} // namespace tarsktech::gameai
