// What a path request carries and whom it asks: agent parameters, the submission and request records,
// the progress and policy listeners and the filter object. Listeners and filters are the caller's; the
// planner calls them on the thread it runs on (pool 4 when it has a task).
#pragma once

#include <cstdint>

namespace tarsktech::gameai
{

class PathPlanner;
class PathKnotsDynamicAlloc;
class Path;
class PathFilter;
class PathProgressListener;
class PathPolicyListener;

constexpr float kPathNoLimit = 3.4028235e38f;

// Passed through to the listeners; the filter object decides pass and cost.
struct PathAgentParams
{
    float width = kPathNoLimit;
    float height = kPathNoLimit;
    uint32_t callerA[7] = {};
    PathFilter* filter = nullptr;
    int32_t unset = -1;
    void* userObject = nullptr;
    uint32_t callerB[3] = {};
};

// Request flags.
enum : uint32_t
{
    PATH_ACCEPT_PARTIAL = 0x1,
};

struct PathSubmission
{
    float start[3];
    float end[3];
    const PathAgentParams* agent;
    double queueTime;
    uint32_t flags;
    Path* path;
    PathProgressListener* progress;
    PathPolicyListener* policy;
};

// One per acquired path, kept for reuse; in creation order.
struct PathRequestRecord
{
    PathKnotsDynamicAlloc* path = nullptr;
    PathProgressListener* progress = nullptr;
    PathPolicyListener* policy = nullptr;
    PathAgentParams agent;
    double queueTime = 3.4028234663852886e38;
    uint32_t flags = 0;
    PathRequestRecord* next = nullptr;
};

// {area id (63 reads as -1), user id of an off-mesh connection (else 0), polygon flags}.
struct PathPolyInfo
{
    int32_t areaId;
    uint32_t userId;
    uint32_t polyFlags;
};

struct PathFilterPassRecord
{
    PathPlanner* planner;
    PathPolyInfo poly;
};

struct PathFilterCostRecord
{
    PathPlanner* planner;
    const float* from;
    const float* to;
    PathPolyInfo previous;
    PathPolyInfo current;
    PathPolyInfo next;
};

class PathFilter
{
  public:
    virtual ~PathFilter() = default;
    // 0 excludes the polygon.
    virtual int32_t Pass(const PathFilterPassRecord& record) = 0;
    virtual float Cost(const PathFilterCostRecord& record) = 0;
};

struct PathPriorityRecord
{
    PathPlanner* planner;
    Path* path;
    const PathAgentParams* agent;
    double queueTime;
};

enum : int32_t
{
    PATH_EVENT_QUEUED = 0,
    PATH_EVENT_UPDATE_STARTED = 1,
    PATH_EVENT_FINISHED = 2,
};

struct PathNotifyRecord
{
    int32_t event;
    double time;
};

class PathProgressListener
{
  public:
    virtual ~PathProgressListener() = default;
    // typeId: the priority record's type id, one value per program.
    virtual float Priority(const PathPriorityRecord& record, uint32_t typeId) = 0;
    virtual void Notify(const PathNotifyRecord& record) = 0;
};

// The prepare, continue and may-start record. On accept-with-changes the path takes start and end from
// it, the request record its agent parameters.
struct PathQueryRecord
{
    Path* path;
    PathAgentParams* agentParams;
    float start[3];
    float end[3];
    PathAgentParams agent;
    int32_t results;
};

struct PathSnappedRecord
{
    int32_t which; // 0 start, 1 end
    Path* path;
    const PathAgentParams* agent;
    float point[3];
    int32_t one;
};

struct PathSnapFailedRecord
{
    int32_t which;
    Path* path;
    const PathAgentParams* agent;
    int32_t error;
};

struct PathFinishedRecord
{
    Path* path;
    const PathAgentParams* agent;
};

struct PathResubmitRecord
{
    const PathAgentParams* agent;
    Path* path;
    int32_t answer;
};

class PathPolicyListener
{
  public:
    virtual ~PathPolicyListener() = default;
    // 0 reject, 1 accept with the record's changes, other accept.
    virtual int32_t Prepare(PathQueryRecord*) { return 2; }
    // 0 rejects the snapped point.
    virtual int32_t Snapped(const PathSnappedRecord&) { return 1; }
    virtual void SnapFailed(const PathSnapFailedRecord&) {}
    // 0 aborts.
    virtual int32_t Continue(PathQueryRecord*) { return 1; }
    virtual int32_t MayStart(PathQueryRecord*) { return 1; }
    virtual void Finished(const PathFinishedRecord&) {}
    // Sets record->answer: 0 go on, 1 go on without the queued notice, n > 1 refuse with n - 1.
    virtual void Resubmit(PathResubmitRecord*) {}
};

} // namespace tarsktech::gameai
