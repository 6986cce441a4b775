// Request data, status and reset of a path.
#include "navigation/PathBasics.h"

#include <cstring>

namespace tarsktech::gameai
{

int32_t PathBasics::ClassTypeId()
{
    static int32_t id = -1;
    return PathTakeTypeId(&id);
}

int32_t PathBasics::Status() const
{
    // A pending action outranks the stored status: 1 reads as PATH_CANCEL_REQUESTED and 2 as
    // PATH_RELEASE_REQUESTED.
    const uint8_t pending = pendingAction.load(std::memory_order_acquire);
    if (pending == 1)
        return PATH_CANCEL_REQUESTED;
    if (pending == 2)
        return PATH_RELEASE_REQUESTED;
    return status.load(std::memory_order_acquire);
}

void PathBasics::Reset(int32_t cancel)
{
    // A cancel on a queued or running path only marks it pending and leaves it to the planner. A
    // cancel while a cancel or release is already pending changes nothing.
    if (cancel == 1)
    {
        const int32_t read = Status();
        if (read == PATH_CANCEL_REQUESTED || read == PATH_RELEASE_REQUESTED)
            return;
        if (read == PATH_QUEUED || read == PATH_IN_PROGRESS)
        {
            pendingAction.store(1, std::memory_order_release);
            return;
        }
    }
    // A full reset clears the pending action and sets PATH_ACQUIRED, id -1 and time -1. It also
    // zeroes all four endpoints and clears the knots.
    pendingAction.store(0, std::memory_order_release);
    status.store(PATH_ACQUIRED, std::memory_order_release);
    requestId.store(-1, std::memory_order_release);
    time.store(-1.0, std::memory_order_release);
    std::memset(start, 0, sizeof(start));
    std::memset(end, 0, sizeof(end));
    std::memset(snappedStart, 0, sizeof(snappedStart));
    std::memset(snappedEnd, 0, sizeof(snappedEnd));
    ClearKnots();
}

void PathBasics::GetStart(float* out) const
{
    std::memcpy(out, start, sizeof(start));
}
void PathBasics::GetEnd(float* out) const
{
    std::memcpy(out, end, sizeof(end));
}
void PathBasics::GetSnappedStart(float* out) const
{
    std::memcpy(out, snappedStart, sizeof(snappedStart));
}
void PathBasics::GetSnappedEnd(float* out) const
{
    std::memcpy(out, snappedEnd, sizeof(snappedEnd));
}
void PathBasics::SetStart(const float* p)
{
    std::memcpy(start, p, sizeof(start));
}
void PathBasics::SetEnd(const float* p)
{
    std::memcpy(end, p, sizeof(end));
}
void PathBasics::SetSnappedStart(const float* p)
{
    std::memcpy(snappedStart, p, sizeof(snappedStart));
}
void PathBasics::SetSnappedEnd(const float* p)
{
    std::memcpy(snappedEnd, p, sizeof(snappedEnd));
}

} // namespace tarsktech::gameai
