// The path interface: a request's endpoints and status, and its answer as a polyline of knots that is
// evaluated at a fraction of its length.
#pragma once

#include <cstdint>

namespace tarsktech::gameai
{

struct PathRequestRecord;

// A knot as read and written; stored knots keep only their positions.
struct PathKnot
{
    float position[3];
    float direction[3];
    int32_t areaId; // -1: the default walkable area
    uint32_t userId;
    uint32_t polyFlags;
};

// {position 0, direction 0, area -1, user id 0, flags 0}.
void PathKnotClear(PathKnot* knot);

// Request statuses (16 is never produced).
enum : int32_t
{
    PATH_FREE = 0,
    PATH_ACQUIRED = 1,
    PATH_NO_PATH = 2,
    PATH_QUEUED = 3,
    PATH_IN_PROGRESS = 4,
    PATH_COMPLETE = 5,
    PATH_TRUNCATED = 6,
    PATH_PARTIAL = 7,
    PATH_PARTIAL_TRUNCATED = 8,
    PATH_ABORTED = 9,
    PATH_CANCEL_REQUESTED = 10,
    PATH_RELEASE_REQUESTED = 11,
    PATH_NO_NAVMESH = 12,
    PATH_NO_START_POLY = 13,
    PATH_NO_END_POLY = 14,
    PATH_QUERY_FAILED = 15,
    PATH_NAV_CHANGED = 17,
    PATH_FAILED = 18,
    PATH_FIRST_KNOT_FAILED = 19,
};

// Add-knot answers.
enum : int32_t
{
    PATH_KNOT_FULL = 0,
    PATH_KNOT_SAME = 1,
    PATH_KNOT_MERGED = 2,
    PATH_KNOT_APPENDED = 3,
};

// The sentinel of ownerRecord and navSource: set by construction and while queued.
const void* PathUnsetPointer();

// The family's type ids come from one counter, in the order they are first asked for.
int32_t PathTakeTypeId(int32_t* slot);

class Path
{
  public:
    virtual ~Path() = default;
    static int32_t ClassTypeId();
    virtual int32_t TypeId() const { return ClassTypeId(); }
    virtual const char* TypeName() const { return "Path"; }
    virtual bool IsA(int32_t typeId) const { return typeId == ClassTypeId(); }
    // The knot at 1.0 (a completed path may report an override instead).
    virtual void EndKnot(PathKnot* out) { Evaluate(out, 1.0f); }
    virtual void SetEndOverride(const PathKnot&) {}

    virtual PathRequestRecord* OwnerRecord() const = 0;
    virtual void SetOwnerRecord(PathRequestRecord* record) = 0;
    virtual const void* NavSource() const = 0;
    virtual void SetNavSource(const void* source) = 0;
    virtual int32_t RequestId() const = 0;
    virtual void SetRequestId(int32_t id) = 0;
    // Reads 10 or 11 while a cancel or release is pending. Any thread.
    virtual int32_t Status() const = 0;
    virtual void SetStatus(int32_t status) = 0;
    virtual double Time() const = 0;
    virtual void SetTime(double time) = 0;
    // cancel 1 leaves a queued or running path to the planner (pending cancel).
    virtual void Reset(int32_t cancel) = 0;
    virtual void RequestRelease() = 0;

    virtual void Evaluate(PathKnot* out, float t) = 0;
    virtual float Length() = 0;
    virtual float RemainingLength(float t) = 0;
    virtual float NextKnotParameter(float t) { return t; }

    virtual void GetStart(float* out) const = 0;
    virtual void GetEnd(float* out) const = 0;
    virtual void GetSnappedStart(float* out) const = 0;
    virtual void GetSnappedEnd(float* out) const = 0;
    virtual void SetStart(const float* p) = 0;
    virtual void SetEnd(const float* p) = 0;
    virtual void SetSnappedStart(const float* p) = 0;
    virtual void SetSnappedEnd(const float* p) = 0;

    // 0 copied; 3 this class copies nothing; 4 the other holds no knots; 5 a knot did not fit.
    virtual int32_t CopyFrom(Path*) { return 3; }
    virtual void ClearKnots() = 0;
};

} // namespace tarsktech::gameai
